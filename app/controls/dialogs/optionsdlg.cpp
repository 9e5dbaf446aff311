/*
 * Runs the options dialog and its four pages with one class, where m_PageIndex decides which role
 * an object plays. At start the dialog copies its members into each page and then creates the
 * page's controls from them; selecting a tree entry hides the pages and shows the matching one.
 * While the dialog is open, edits live in the pages, except the marker colour, which goes straight
 * to the dialog. OK validates the pages in order and only then collects their members, so a
 * refused value leaves the dialog's copies as they were.
 */
#include "controls/dialogs/optionsdlg.h"

#include "controls/dialogs/dialoghelp.h"
#include "controls/dialogs/dialogsmodule.h"
#include "controls/dialogs/treectrl.h"
#include "qt/exchange.h"
#include "os/prompt.h"
#include "qt/message.h"
#include "services/framecommands.h"
#include "services/kamtype.h"
#include "services/logfile.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

constexpr int kTemplate = 513;
// Indexed by the Page enum, so the order must follow it and not the template numbers:
// kViewSettings is 1 and gives 728.
constexpr std::array<int, COptionsDlg::kPageCount> kPageTemplates = {730, 728, 734, 732};
// These labels fill the tree and are also the key by which OnTreeSelChanged finds the page, so
// they must stay distinct and in the order of the Page enum; ShowFailedPage relies on that order
// too.
constexpr std::array<const char*, COptionsDlg::kPageCount> kPageNames = {"File settings", "View settings", "Toolbar",
                                                                         "Misc"};
// The position in this list is the value kept in m_ASCIISeparator, so reordering changes the
// meaning of existing settings: 0 is TAB, 2 is SEMICOLON.
constexpr std::array<const char*, 8> kSeparators = {"TAB",     "SPACE",    "SEMICOLON ;", "COLON :",
                                                    "COMMA ,", "HYPHEN -", "SLASH /",     "BACKSLASH \\"};

constexpr int IDC_TREE = 2068, IDC_PAGE_AREA = 2069;
// File settings
constexpr int IDC_TIFF_MSB = 2066, IDC_TIFF_RAW_RGB = 2101, IDC_ASCII_SEP = 2057, IDC_JPEG_HQ = 2105,
              IDC_FIFO_SIZE = 2111, IDC_PRESERVE = 2103, IDC_SIX_DIGITS = 2112;
// View settings
constexpr int IDC_BROWSER_COLOR = 2037, IDC_LIVE_MINMAX = 2073, IDC_DS_BOTH = 2065, IDC_UPDATE_ALL = 2064,
              IDC_VIEW_MARKER = 2042, IDC_MARKER_COLOR = 2041, IDC_MARKER_LEN = 2067;
// Toolbar
constexpr int IDC_TB_MAIN = 2038, IDC_TB_CURSOR = 2039, IDC_TB_MATH = 2040, IDC_TB_RECORDER = 2050,
              IDC_SPEED_BAR = 2070;
// Misc
constexpr int IDC_INFO = 2049, IDC_SCROLL_SYNC = 2048, IDC_VIEW_IMAGE_INFO = 2044, IDC_SELECT_INFO = 2047,
              IDC_ORDER_CAMERA = 2051, IDC_APP_LOG = 2076, IDC_DRIVER_LOG = 2080, IDC_CLEAR_LOGS = 2078,
              IDC_EXPLORE_LOGS = 2079;

constexpr int kFifoMin = 10, kFifoMax = 400, kMarkerLenMin = 10, kMarkerLenMax = 4500;
constexpr unsigned kMaxPath = 260;

// The desktop's file manager, never a shell.
void openInFileManager(const std::string& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

COptionsDlg::FolderOpener& folderOpener() {
    // A function-local static is built on first use and shared by all options dialogs, so a
    // replacement stays in force until the next SetFolderOpener.
    static COptionsDlg::FolderOpener opener = openInFileManager;
    return opener;
}

}  // namespace

void COptionsDlg::SetFolderOpener(FolderOpener opener) {
    // An empty opener restores the default, so the stored function stays callable.
    folderOpener() = opener ? std::move(opener) : FolderOpener(openInFileManager);
}

COptionsDlg::COptionsDlg(QWidget* parent) : COptionsDlg(kTemplate, -1, parent) {}

COptionsDlg::COptionsDlg(int templateId, int pageIndex, QWidget* parent)
    : nyx::qt::Dialog(VelmoraDialogsModule(), templateId, parent), m_PageIndex(pageIndex) {
    using nyx::qt::BN_CLICKED;
    using nyx::qt::Notification;
    // Handlers are connected by role: the dialog gets the tree, command routing and help filter,
    // and a page gets only its own buttons. The file and toolbar pages need none.
    switch (m_PageIndex) {
    case -1: {
        onNotify(IDC_TREE, TVN_SELCHANGED, [this](Notification&) -> LRESULT {
            OnTreeSelChanged();
            return 0;
        });
        onNotify(IDC_TREE, nyx::qt::NM_CLICK, [](Notification&) -> LRESULT { return 0; });
        // commands the dialog does not handle go on to its owner, the main frame
        nyx::qt::onMessageRouted(this, nyx::os::WM_COMMAND, [this](const nyx::os::WndMessage& m, LRESULT* result) {
            const int id = static_cast<int>(m.wParam & 0xFFFF);
            // Declined here are messages that carry a control handle in lParam, OK and Cancel, and
            // ids of the dialog's own controls. What remains, such as the command sent by
            // OnSelectInfo, is passed on.
            if (m.lParam != 0 || id == nyx::os::IDOK || id == nyx::os::IDCANCEL || item(id)) return false;
            // Without a parent the main window stands in as the receiver.
            const HWND owner = parentWidget() ? nyx::qt::handleOf(parentWidget()->window()) : nyx::os::mainWindow();
            *result = 0;
            nyx::os::sendMessage(owner, m, {}, result);
            return true;
        });
        m_help = new CDialogHelpFilter(this);
        break;
    }
    case kViewSettings:
        onCommand(IDC_VIEW_MARKER, BN_CLICKED, [this](Notification&) { OnViewMarker(); });
        nyx::qt::onMessage(this, CPN_SELENDOK, [this](const nyx::os::WndMessage&) -> LRESULT {
            if (auto* picker = dynamic_cast<CColourPickerXP*>(item(IDC_MARKER_COLOR))) OnColourSelEnd(picker->GetColor());
            return 0;
        });
        break;
    case kMisc:
        onCommand(IDC_CLEAR_LOGS, BN_CLICKED, [this](Notification&) { OnClearLogfiles(); });
        onCommand(IDC_EXPLORE_LOGS, BN_CLICKED, [this](Notification&) { OnExploreLogfiles(); });
        onCommand(IDC_SELECT_INFO, BN_CLICKED, [this](Notification&) { OnSelectInfo(); });
        break;
    default: break;
    }
}

COptionsDlg::~COptionsDlg() {
    // The filter is a child object that outlives this destructor body, so it is taken off the
    // application before the pages go.
    if (m_help) m_help->Detach();
    // The pages are Qt children too, but deleting them here removes them from the parent's child
    // list, so they are not deleted twice. Binding by reference clears the array slot itself, and
    // page() then returns null.
    for (CChildDialog*& p : m_pages) {
        delete p;
        p = nullptr;
    }
}

COptionsDlg* COptionsDlg::page(int index) const {
    // Also null for a valid index until onInitDialog has created that page.
    return index >= 0 && index < kPageCount ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

COptionsDlg* COptionsDlg::Owner() const {
    // The dialog is its own owner; a page finds it as the parent it was constructed with.
    if (m_PageIndex < 0) return const_cast<COptionsDlg*>(this);
    return qobject_cast<COptionsDlg*>(parentWidget());
}

// ---- data ------------------------------------------------------------------------------------

void COptionsDlg::CopyMembersTo(COptionsDlg& to) const {
    // m_PageIndex is left out on purpose of role: a page given -1 would behave as the dialog.
    // m_LogFilesCleared is not copied either, so a new page starts with 0.
    to.m_TiffAlignUpper = m_TiffAlignUpper;
    to.m_TiffRaw16BitRGB = m_TiffRaw16BitRGB;
    to.m_ASCIISeparator = m_ASCIISeparator;
    to.m_JpegQuality = m_JpegQuality;
    to.m_DirectFifoSize = m_DirectFifoSize;
    to.m_PreserveLastRecord = m_PreserveLastRecord;
    to.m_Use6Digits = m_Use6Digits;
    to.m_BrowserBW = m_BrowserBW;
    to.m_LiveMinMax = m_LiveMinMax;
    to.m_DSUpdateBoth = m_DSUpdateBoth;
    to.m_UpdateAll = m_UpdateAll;
    to.m_ViewMarker = m_ViewMarker;
    to.m_MarkerColor = m_MarkerColor;
    to.m_MarkerLen = m_MarkerLen;
    to.m_ToolbarMain = m_ToolbarMain;
    to.m_ToolbarCursor = m_ToolbarCursor;
    to.m_ToolbarMath = m_ToolbarMath;
    to.m_ToolbarRecorder = m_ToolbarRecorder;
    to.m_ReplaySpeedBar = m_ReplaySpeedBar;
    to.m_InfoAtStartup = m_InfoAtStartup;
    to.m_ScrollSync = m_ScrollSync;
    to.m_ViewImageInfo = m_ViewImageInfo;
    to.m_MultiWinOrder = m_MultiWinOrder;
    to.m_AppLogFile = m_AppLogFile;
    to.m_DriverLogFile = m_DriverLogFile;
    to.m_KamType = m_KamType;
}

// Each member from the page that edits it; the marker colour is the dialog's own.
void COptionsDlg::TakeMembersFromPages() {
    // Needs all four pages, as they exist once onInitDialog has run, and their members must be
    // current, which the updateData(true) calls in onOK see to.
    const COptionsDlg& file = *m_pages[kFileSettings];
    m_TiffAlignUpper = file.m_TiffAlignUpper;
    m_TiffRaw16BitRGB = file.m_TiffRaw16BitRGB;
    m_ASCIISeparator = file.m_ASCIISeparator;
    m_JpegQuality = file.m_JpegQuality;
    m_DirectFifoSize = file.m_DirectFifoSize;
    m_PreserveLastRecord = file.m_PreserveLastRecord;
    m_Use6Digits = file.m_Use6Digits;
    const COptionsDlg& view = *m_pages[kViewSettings];
    m_BrowserBW = view.m_BrowserBW;
    m_LiveMinMax = view.m_LiveMinMax;
    m_DSUpdateBoth = view.m_DSUpdateBoth;
    m_UpdateAll = view.m_UpdateAll;
    m_ViewMarker = view.m_ViewMarker;
    m_MarkerLen = view.m_MarkerLen;
    const COptionsDlg& bars = *m_pages[kToolbar];
    m_ToolbarMain = bars.m_ToolbarMain;
    m_ToolbarCursor = bars.m_ToolbarCursor;
    m_ToolbarMath = bars.m_ToolbarMath;
    m_ToolbarRecorder = bars.m_ToolbarRecorder;
    m_ReplaySpeedBar = bars.m_ReplaySpeedBar;
    const COptionsDlg& misc = *m_pages[kMisc];
    m_InfoAtStartup = misc.m_InfoAtStartup;
    m_ScrollSync = misc.m_ScrollSync;
    m_ViewImageInfo = misc.m_ViewImageInfo;
    m_MultiWinOrder = misc.m_MultiWinOrder;
    m_AppLogFile = misc.m_AppLogFile;
    m_DriverLogFile = misc.m_DriverLogFile;
    m_LogFilesCleared = misc.m_LogFilesCleared;
}

void COptionsDlg::doDataExchange(nyx::qt::DataExchange& dx) {
    using namespace nyx::qt;
    switch (m_PageIndex) {
    case -1: {
        CTreeCtrl* tree = nullptr;
        ddxControl(dx, IDC_TREE, tree);
        break;
    }
    case kFileSettings:
        ddxCheck(dx, IDC_TIFF_MSB, m_TiffAlignUpper);
        ddxCheck(dx, IDC_TIFF_RAW_RGB, m_TiffRaw16BitRGB);
        ddxCBIndex(dx, IDC_ASCII_SEP, m_ASCIISeparator);
        ddxCheck(dx, IDC_JPEG_HQ, m_JpegQuality);
        ddxText(dx, IDC_FIFO_SIZE, m_DirectFifoSize);
        // The check comes after the exchange so that it judges the number just read: 9 and 401 are
        // refused, 10 and 400 pass.
        ddvMinMaxInt(dx, m_DirectFifoSize, kFifoMin, kFifoMax);
        ddxCheck(dx, IDC_PRESERVE, m_PreserveLastRecord);
        ddxCheck(dx, IDC_SIX_DIGITS, m_Use6Digits);
        break;
    case kViewSettings:
        ddxRadio(dx, IDC_BROWSER_COLOR, m_BrowserBW);
        ddxCheck(dx, IDC_LIVE_MINMAX, m_LiveMinMax);
        ddxCheck(dx, IDC_DS_BOTH, m_DSUpdateBoth);
        ddxCheck(dx, IDC_UPDATE_ALL, m_UpdateAll);
        ddxCheck(dx, IDC_VIEW_MARKER, m_ViewMarker);
        ddxText(dx, IDC_MARKER_LEN, m_MarkerLen);
        ddvMinMaxInt(dx, m_MarkerLen, kMarkerLenMin, kMarkerLenMax);
        break;
    case kToolbar:
        ddxCheck(dx, IDC_TB_MAIN, m_ToolbarMain);
        ddxCheck(dx, IDC_TB_CURSOR, m_ToolbarCursor);
        ddxCheck(dx, IDC_TB_MATH, m_ToolbarMath);
        ddxCheck(dx, IDC_TB_RECORDER, m_ToolbarRecorder);
        ddxCheck(dx, IDC_SPEED_BAR, m_ReplaySpeedBar);
        break;
    case kMisc:
        ddxCheck(dx, IDC_INFO, m_InfoAtStartup);
        ddxCheck(dx, IDC_SCROLL_SYNC, m_ScrollSync);
        ddxCheck(dx, IDC_VIEW_IMAGE_INFO, m_ViewImageInfo);
        ddxRadio(dx, IDC_ORDER_CAMERA, m_MultiWinOrder);
        ddxCheck(dx, IDC_APP_LOG, m_AppLogFile);
        ddxCheck(dx, IDC_DRIVER_LOG, m_DriverLogFile);
        break;
    default: break;
    }
}

// ---- life ------------------------------------------------------------------------------------

bool COptionsDlg::onInitDialog() {
    // Pages come through the same virtual call from createModeless and must branch off here, or
    // each would build pages of its own.
    if (m_PageIndex >= 0) {
        InitPage();
        return true;
    }
    Dialog::onInitDialog();
    auto* tree = dynamic_cast<CTreeCtrl*>(item(IDC_TREE));
    // No page exists yet, so a selection change raised during these insertions would find null
    // slots in OnTreeSelChanged and show nothing.
    for (const char* name : kPageNames) tree->InsertItem(QString::fromLatin1(name));

    QWidget* previous = tree;
    for (int i = 0; i < kPageCount; ++i) {
        auto* p = new CChildDialog(kPageTemplates[static_cast<std::size_t>(i)], i, this);
        // The members must be in place before createModeless, because the page fills its controls
        // from its own copies while it initialises.
        CopyMembersTo(*p);
        p->createModeless();  // its own initialisation
        p->hide();            // no page shows before the first selection
        // Chains the keyboard order as tree, file, view, toolbar, misc and finally OK.
        QWidget::setTabOrder(previous, p);
        previous = p;
        m_pages[static_cast<std::size_t>(i)] = p;
    }
    if (QWidget* ok = item(nyx::os::IDOK)) QWidget::setTabOrder(previous, ok);

    if (m_KamType == KAM_VQ4) {
        // the VQ4 cameras record by themselves and cannot burn in image information
        COptionsDlg& bars = *m_pages[kToolbar];
        // The page's controls are already filled at this point, so member and check box are set
        // together. With the box disabled the user cannot change it, and OK hands back 1 for the
        // recorder bar and 0 for the image information.
        bars.m_ToolbarRecorder = 1;
        bars.checkButton(IDC_TB_RECORDER, 1);
        bars.enableItem(IDC_TB_RECORDER, false);
        COptionsDlg& misc = *m_pages[kMisc];
        misc.m_ViewImageInfo = 0;
        misc.checkButton(IDC_VIEW_IMAGE_INFO, 0);
        misc.enableItem(IDC_VIEW_IMAGE_INFO, false);
        misc.enableItem(IDC_SELECT_INFO, false);
    }
    PlacePages();
    return true;
}

void COptionsDlg::InitPage() {
    // The separators go in before the base initialisation, so that the stored index has an entry
    // to select when the data is exchanged.
    if (m_PageIndex == kFileSettings)
        if (auto* combo = itemAs<nyx::qt::ComboBox>(IDC_ASCII_SEP))
            for (const char* s : kSeparators) combo->addString(QString::fromLatin1(s));
    Dialog::onInitDialog();
    // The colour picker has no line in doDataExchange, so its start colour is set by hand.
    if (m_PageIndex == kViewSettings)
        if (auto* picker = dynamic_cast<CColourPickerXP*>(item(IDC_MARKER_COLOR))) picker->SetColor(static_cast<COLORREF>(m_MarkerColor));
}

void COptionsDlg::onOK() {
    // every page validates before any value is taken
    for (int i = 0; i < kPageCount; ++i) {
        CChildDialog* p = m_pages[static_cast<std::size_t>(i)];
        // Reads the controls into the page's own members and checks them. If the marker length is
        // 5, the file page passes, the view page fails at i = 1, and the dialog stays open with
        // its own members untouched.
        if (p && !p->updateData(true)) {
            ShowFailedPage(i);
            return;
        }
    }
    TakeMembersFromPages();
    // Has to follow TakeMembersFromPages, since it tests the marker state the user has just
    // confirmed.
    if (!m_ViewMarker) m_MarkerColor = -1;
    done(nyx::os::IDOK);
}

void COptionsDlg::showEvent(QShowEvent* e) {
    Dialog::showEvent(e);
    if (m_PageIndex >= 0) return;
    PlacePages();
    // Attaching at each show puts this filter ahead of those installed earlier; a second show
    // without a hide changes nothing.
    if (m_help) m_help->Attach();
}

void COptionsDlg::hideEvent(QHideEvent* e) {
    if (m_help) m_help->Detach();
    Dialog::hideEvent(e);
}

void COptionsDlg::moveEvent(QMoveEvent* e) {
    Dialog::moveEvent(e);
    if (m_PageIndex < 0 && isVisible()) PlacePages();
}

void COptionsDlg::PlacePages() {
    QWidget* area = item(IDC_PAGE_AREA);
    if (!area) return;
    // The pages share one rectangle, that of the placeholder control, so whoever shows a page must
    // hide the others.
    for (CChildDialog* p : m_pages)
        if (p) p->setGeometry(area->geometry());
    update();
}

// A value refused on a page that is not shown: that page comes up, chosen in
// the tree, with the refused control focused, so that what the user types
// next lands where it can be seen.
void COptionsDlg::ShowFailedPage(int index) {
    CChildDialog* p = m_pages[static_cast<std::size_t>(index)];
    // Remembered before the selection changes, because hiding and showing pages can move the
    // focus.
    QWidget* failed = p->focusWidget();  // the control the check focused and selected
    if (auto* tree = dynamic_cast<CTreeCtrl*>(item(IDC_TREE)))
        if (QTreeWidgetItem* entry = tree->topLevelItem(index); entry && tree->GetSelectedItem() != entry)
            tree->SelectItem(entry);
    // Covers the cases where the tree did not bring the page up, for example when its entry was
    // already selected.
    if (!p->isVisible()) {
        for (CChildDialog* other : m_pages)
            if (other && other != p) other->hide();
        p->show();
    }
    if (failed) failed->setFocus(Qt::OtherFocusReason);
}

void COptionsDlg::OnTreeSelChanged() {
    // Hiding first keeps at most one page visible; a selection whose text matches no label leaves
    // the area empty.
    for (CChildDialog* p : m_pages)
        if (p) p->hide();
    auto* tree = dynamic_cast<CTreeCtrl*>(item(IDC_TREE));
    const QString text = CTreeCtrl::GetItemText(tree ? tree->GetSelectedItem() : nullptr);
    for (int i = 0; i < kPageCount; ++i)
        if (text.compare(QString::fromLatin1(kPageNames[static_cast<std::size_t>(i)]), Qt::CaseInsensitive) == 0 &&
            m_pages[static_cast<std::size_t>(i)])
            m_pages[static_cast<std::size_t>(i)]->show();
}

// ---- page handlers ---------------------------------------------------------------------------

void COptionsDlg::OnViewMarker() { enableItem(IDC_MARKER_COLOR, isButtonChecked(IDC_VIEW_MARKER) != 0); }

void COptionsDlg::OnColourSelEnd(COLORREF colour) {
    if (COptionsDlg* owner = Owner()) {
        // Written to the dialog rather than the page, which is why TakeMembersFromPages passes
        // over the colour.
        owner->m_MarkerColor = static_cast<std::int32_t>(colour);
        owner->update();
    }
}

void COptionsDlg::OnClearLogfiles() {
    g_LogFile.Delete();
    // Fetches the check boxes as they stand now, so a tick not yet confirmed with OK already
    // decides whether the program's log is started again.
    updateData(true);
    if (m_AppLogFile) g_LogFile.Recreate();
    g_LogFile.DeleteInterfaceLogs();
    // Marks the page's copy, which reaches the dialog with the other members on OK.
    m_LogFilesCleared = 1;
}

void COptionsDlg::OnExploreLogfiles() {
    char folder[kMaxPath];
    // A nonzero result means there is no folder to open, and the buffer is not used.
    if (CLogFile::GetLogFolder(folder, sizeof folder) != 0) return;
    if (folderOpener()) folderOpener()(folder);
}

void COptionsDlg::OnSelectInfo() {
    if (COptionsDlg* owner = Owner())
        nyx::os::sendMessage(nyx::qt::handleOf(owner), {nyx::os::WM_COMMAND, ID_VIEW_EMBEDDED_INFO, 0, {}}, {}, nullptr);
}
