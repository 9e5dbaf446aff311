// "Options" (template 513): a tree of four pages, "File settings",
// "View settings", "Toolbar" and "Misc", shown one at a time in the page area.
// The caller sets every member, runs DoModal and reads them back after OK;
// "Clear Logfiles" and "Explore Logfiles" act at once.
//
// Every object, the dialog and each page, carries the same members; a page
// exchanges only the controls of its own page, and OK copies each member from
// the page that edits it into the dialog once every page has validated.
#pragma once

#include "controls/dialogs/colourpickerxp.h"
#include "qt/dialog.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CChildDialog;
class CDialogHelpFilter;
class CColourPickerXP;

class COptionsDlg : public nyx::qt::Dialog {
    Q_OBJECT

public:
    enum Page { kFileSettings = 0, kViewSettings, kToolbar, kMisc, kPageCount };

    explicit COptionsDlg(QWidget* parent);
    ~COptionsDlg() override;

    int DoModal() { return doModal(); }

    // ---- File settings (730)
    int m_TiffAlignUpper = 0;      // 2066
    int m_TiffRaw16BitRGB = 0;     // 2101
    int m_ASCIISeparator = 0;      // 2057, 0..7
    int m_JpegQuality = 1;         // 2105
    int m_DirectFifoSize = 10;     // 2111, 10..400
    int m_PreserveLastRecord = 1;  // 2103
    int m_Use6Digits = 0;          // 2112
    // ---- View settings (728)
    int m_BrowserBW = 0;           // 2037 / 2046: 0 colour, 1 black and white
    int m_LiveMinMax = 0;          // 2073
    int m_DSUpdateBoth = 0;        // 2065
    int m_UpdateAll = 0;           // 2064
    int m_ViewMarker = 0;          // 2042
    std::int32_t m_MarkerColor = 0;  // 2041, a COLORREF; -1 after OK when the marker is off
    int m_MarkerLen = 0;           // 2067, 10..4500
    // ---- Toolbar (734)
    int m_ToolbarMain = 0;         // 2038
    int m_ToolbarCursor = 0;       // 2039
    int m_ToolbarMath = 0;         // 2040
    int m_ToolbarRecorder = 0;     // 2050
    int m_ReplaySpeedBar = 0;      // 2070
    // ---- Misc (732)
    int m_InfoAtStartup = 0;       // 2049
    int m_ScrollSync = 0;          // 2048
    int m_ViewImageInfo = 0;       // 2044
    int m_MultiWinOrder = 0;       // 2051 / 2052: 0 camera order, 1 time stamps
    int m_AppLogFile = 0;          // 2076
    int m_DriverLogFile = 0;       // 2080
    // ---- further
    int m_KamType = 0;             // the selected camera's kind (3: VQ4)
    int m_LogFilesCleared = 0;     // set by "Clear Logfiles"
    int m_PageIndex = -1;          // -1 the dialog, 0..3 a page

    // The page of an index while the dialog is open, else null.
    COptionsDlg* page(int index) const;

    // Opens a folder in the desktop's file manager; the default hands it to
    // QDesktopServices. Replaceable (tests).
    using FolderOpener = std::function<void(const std::string& folder)>;
    static void SetFolderOpener(FolderOpener opener);

protected:
    // A page: template and index.
    COptionsDlg(int templateId, int pageIndex, QWidget* parent);

    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;
    void onOK() override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void CopyMembersTo(COptionsDlg& to) const;
    void TakeMembersFromPages();
    void PlacePages();
    void OnTreeSelChanged();
    void ShowFailedPage(int index);
    // page handlers
    void InitPage();
    void OnViewMarker();
    void OnColourSelEnd(COLORREF colour);
    void OnClearLogfiles();
    void OnExploreLogfiles();
    void OnSelectInfo();
    COptionsDlg* Owner() const;

    std::array<CChildDialog*, kPageCount> m_pages{};
    CDialogHelpFilter* m_help = nullptr;
};

// A page of the options: Enter and Escape typed on it do nothing.
class CChildDialog : public COptionsDlg {
    Q_OBJECT

public:
    CChildDialog(int templateId, int pageIndex, QWidget* parent) : COptionsDlg(templateId, pageIndex, parent) {}

protected:
    void onOK() override {}
    void onCancel() override {}
};
