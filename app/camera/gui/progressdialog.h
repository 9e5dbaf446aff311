// The memory recorder's allocation progress (template 105): the "Allocated"
// and "Commited" bars, and Cancel, which the recorder enables once every
// image is allocated, so that it only stops the zeroing. The recorder pumps
// messages while it commits: while the window is open the program is in a
// busy phase (messages to the main window wait, commands are refused), so
// nothing touches the recorders under the allocation.
#pragma once

#include "camera/recorderprogress.h"
#include "qt/dialog.h"

#include <cstdint>
#include <memory>

namespace nyx::qt {
class BusyScope;
}

class CProgressDialog : public nyx::qt::Dialog, public IRecorderProgress {
public:
    explicit CProgressDialog(QWidget* owner);
    ~CProgressDialog() override;

    void SetAllocated(int percent) override;
    void SetCommitted(int percent) override;
    void EnableCancel() override;
    bool IsCancelled() override { return m_bCancel != 0; }
    void PumpMessages() override;

    std::uint8_t m_bCancel = 0;

protected:
    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;
    void onCancel() override;
    void onOK() override {}

private:
    void SetBar(int id, int percent);

    std::unique_ptr<nyx::qt::BusyScope> busy_;
};

// Makes this window the progress window of every memory recorder allocation.
void InstallRecorderProgressDialog();
