// CBrowserControl: the image browser's small modeless panel (template 789):
// how many recorder images one thumbnail steps on (the skip, 1..1000) and
// which page to show. It tells the application's main window with
// WM_BROWSER_PAGE (-1, -1); the frame then reads skip and page from it.
#pragma once

#include "qt/dialog.h"

class QComboBox;

inline constexpr int IDD_BROWSER_CONTROL = 789;
inline constexpr int IDC_BROWSER_SKIP = 2102;
inline constexpr int IDC_BROWSER_PAGE = 2104;

namespace browser {
// Pages of `blockCount` 40-image blocks shown with every skip-th image.
unsigned PageCount(unsigned blockCount, unsigned skip);
}  // namespace browser

class CBrowserControl : public nyx::qt::Dialog {
public:
    CBrowserControl(unsigned skip, unsigned blockCount, QWidget* parent = nullptr);

    // Skip and page from the arguments; the page list is filled again when the block count changed.
    void SetState(unsigned skip, unsigned page, unsigned blockCount);
    int FillPageList();
    void NotifyFrame();

    // Read by the frame.
    unsigned m_uSkip = 1;
    unsigned m_uBlockCount = 0;
    unsigned m_uPage = 0;
    QComboBox* m_cbPage = nullptr;

protected:
    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;
    void onOK() override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void OnSkipChanged();
    void OnPageSelected();
    bool m_inSkipChange = false;
};
