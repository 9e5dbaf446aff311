// The busy window of the recorder memory's allocation (template 104): a
// picture, a running bar and Cancel. Its first timer tick tells the owner to
// allocate (WM_MEMALLOC_START); Cancel tells it WM_MEMALLOC_CANCEL and ends
// at once; WM_MEMALLOC_DONE from the allocation's worker ends it, and so does
// the end of its owner. While it is open the program is in a busy phase:
// messages to the main frame and to the owner wait until it ends, commands
// are refused.
//
// Its ticks are wall-clock time, whatever clock the program runs on: they
// stand for a window animating on a thread of its own, and the allocation
// waits for the first of them, so a clock that only moves when told to (a
// test's) must not hold them.
#pragma once

#include "qt/dialog.h"

#include <cstdint>
#include <memory>

class QProgressBar;
class QTimer;

namespace nyx::qt {
class BusyScope;
}

class CMemAlloc : public nyx::qt::Dialog {
public:
    explicit CMemAlloc(HWND owner);
    ~CMemAlloc() override;

    QProgressBar* bar() const;

    HWND m_hOwner = nullptr;
    std::uint8_t m_bStarted = 0;
    std::int32_t m_iPos = 0;

protected:
    bool onInitDialog() override;
    void onCancel() override;
    void onOK() override {}  // Enter does not end the window

private:
    void OnTimer();
    void End(int result);

    std::unique_ptr<nyx::qt::BusyScope> busy_;
    QTimer* tick_ = nullptr;
    bool ended_ = false;
};

// Makes this window the busy side of every recorder memory allocation.
void InstallMemAllocBusyDialog();
