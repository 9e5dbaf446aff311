// The camera control dialog (template 145): the window each open dialog of
// the library shows. It chooses its option pages from the camera's type and
// capabilities, keeps its place per camera, shows three status lines, watches
// the camera's temperatures, writes every changed setting group through
// VQ4_Cam (or only reports it), and closes one way whether the user closes it
// or the caller does.
#pragma once

#include "nyx_structures.h"
#include "nyx_types.h"
#include "page_choice.h"
#include "qt/dialog.h"

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace nyx::dlg {

class COptionsDlgChildBase;
class CMEdit1;

constexpr std::uint32_t WM_DLG_ENABLE = 0x80C8;     // WM_APP+200, wParam 1 enable / 0 disable; answers 0
constexpr std::uint32_t WM_DLG_REFRESH = 0x80C9;    // WM_APP+201; answers 1
constexpr std::uint32_t WM_DLG_GETSTATUS = 0x80CA;  // WM_APP+202; answers the status
constexpr std::uint32_t WM_DLG_NEXT_LINE = 0x80CB;  // WM_APP+203, from the status box

constexpr DWORD kStatusOpen = 0x1, kStatusEnabled = 0x2, kStatusPending = 0x4, kStatusRefreshing = 0x10000;
constexpr DWORD kFlagNotifyOnly = 0x1;
// The tabs' style sheet: padding left and right of a tab's text, and the width of its border.
constexpr int kTabPaddingX = 2, kTabBorder = 1;

// What one periodic read brought back (read on a worker, applied here).
struct CameraReadings {
    NYX_ErrorCode temperatureResult = 0;
    SHORT sensor = 0, electronics = 0, power = 0;
    bool runtimeOk = false;
    DWORD seconds = 0, nanoseconds = 0;
    WORD width = 0, height = 0;
};

class CVQ4OptionsDlg : public nyx::qt::Dialog {
    Q_OBJECT

public:
    struct Setup {
        std::uint64_t handle = 0;  // the dialog handle the caller got
        HANDLE camera = nullptr;
        HWND parent = nullptr;
        DWORD flags = 0, msgAccept = 0, msgChange = 0;
        int x = -1, y = -1;
        QString title;
        std::vector<std::uint8_t> settings;  // the whole camera structure
    };

    // `owner`: the parent window when it is a widget of this process.
    CVQ4OptionsDlg(Setup setup, QWidget* owner);
    ~CVQ4OptionsDlg() override;

    DWORD status() const { return status_; }
    std::vector<std::uint8_t>& settings() { return setup_.settings; }
    NYX_Camera& copy() { return *reinterpret_cast<NYX_Camera*>(setup_.settings.data()); }
    const Setup& setup() const { return setup_; }
    // Runs once when the dialog starts to close (it is unregistered there).
    std::function<void(std::uint64_t handle)> onDialogClosed;

    // The one close path: the close box and NYX_CloseDialogCam.
    void closeDialog();
    // Every page reloads from the copy.
    void refreshFromCopy();

    // ---- pages ----
    const std::vector<PageChoice>& pageChoice() const { return choice_; }
    COptionsDlgChildBase* page(PageSlot slot) const { return pages_[static_cast<int>(slot)].get(); }
    void PushStatusToPages();
    // A page's edited setting: Accept, the other pages, the camera write.
    void OnSettingChanged(WORD group, DWORD item, bool pending = true);

    // ---- what the dialog shows ----
    QString statusLine(int index) const { return index >= 0 && index < 10 ? lines_[index] : QString(); }
    int shownLine() const { return shownLine_; }
    bool acceptShown() const;
    int x() const { return x_; }
    int y() const { return y_; }
    // Periodic camera reads still running on a worker.
    bool readPending() const { return readPending_; }
    // The text of the camera version balloon.
    QString CameraInfoText();
    const char* camInfoName(int row, int column) const { return camInfoNames_[row][column].data(); }

    // Button-face colour for the indicators' light grey (0x00BBGGRR ranges).
    static QImage ReplaceGreyBackground(const QImage& image, QColor face);

protected:
    bool onInitDialog() override;
    void onOK() override;
    void onCancel() override;
    void reject() override;
    void closeEvent(QCloseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    LRESULT onEnable(bool enable);
    LRESULT onRefresh();
    LRESULT onGetStatus();
    void postToParent(std::uint32_t msg, LPARAM lParam) const;
    void createPages();
    void placePages();
    void loadIndicators();
    void showAccept(bool show);
    void OnTabChanged();
    void OnAccept();
    void OnNextStatusLine();
    void ShowStatusLine();
    void OnTimer();
    void startReads();
    void applyReadings(const CameraReadings& r);
    void checkTemperatureLimits(SHORT electronics, SHORT power);
    void UpdateStatusLines();
    void LoadCamInfoNames();

    NYX_ErrorCode WriteTimingGroup(DWORD item);
    NYX_ErrorCode WriteSizeGroup(DWORD item);
    NYX_ErrorCode WriteSensorMiscGroup(DWORD item);
    NYX_ErrorCode WriteMemoryGroup(DWORD item);
    NYX_ErrorCode WriteRecordingGroup(DWORD item);
    NYX_ErrorCode WriteCameraLinkGroup(DWORD item);
    NYX_ErrorCode WriteHwioGroup(DWORD item);
    NYX_ErrorCode logged(const char* call, NYX_ErrorCode result) const;

    Setup setup_;
    std::vector<PageChoice> choice_;
    std::array<std::unique_ptr<COptionsDlgChildBase>, kPageSlots> pages_;
    CMEdit1* statusBox_ = nullptr;
    QImage bmpRecording_, bmpIdle_, bmpNotRecording_, bmpPending_;
    DWORD status_ = kStatusOpen | kStatusEnabled;
    bool closing_ = false;
    bool positioned_ = false;
    std::uint8_t tempCountdown_ = 0, overLimit_ = 0;
    int x_ = 0, y_ = 0;
    DWORD serial_ = 0;
    std::array<QString, 10> lines_;
    std::array<std::array<std::array<char, 30>, 7>, 9> camInfoNames_{};
    QString cameraName_;
    NYX_ErrorCode lastTempResult_ = 0;
    int shownLine_ = 0, lastLine_ = 0;
    SHORT sensorTemp_ = 0, electronicsTemp_ = 0, powerTemp_ = 0;
    CameraReadings readings_;
    bool readPending_ = false;
    std::shared_ptr<bool> alive_;
};

}  // namespace nyx::dlg
