/*
 * Runs the overlay panel and the arithmetic behind it. Each change of a list or of the enable
 * check is read from the controls into the members, packed into one word by SettingsWord and
 * posted to the main window. Reference points take a separate path: SetReferencePoints stores them
 * per camera, and ComputeDistances, run when the points mode ends, sorts them and shows the
 * distances between the two chosen cameras.
 */
#include "windows/overlay.h"

#include "os/hwnd.h"
#include "qt/exchange.h"
#include "qt/notify.h"
#include "services/gui/aboutdlg.h"

#include <QComboBox>

#include <cmath>
#include <utility>

namespace {

// The reference-point controls that the enable check switches.
constexpr int kPointControls[] = {2170, 2171, 2172, 2173, 2174, IDC_OVERLAY_COUNT_FIRST, IDC_OVERLAY_COUNT_SECOND,
                                  IDC_OVERLAY_POINTS};
// OnNumberChanged converts the entry's text to the number it sends, so every entry has to remain a
// plain integer.
const char* const kNumberEntries[] = {"0", "1", "2", "4", "8", "16", "32", "64", "128"};
const char* const kIndexEntries[] = {"Mode 1", "Mode 2", "Mode 3", "Mode 4"};

// Used as a base class argument in the constructor, so the dialogs are registered before the base
// class is built with template 731.
const char* registered() {
    RegisterVelmoraDialogs();
    return "velmora";
}

}  // namespace

// ---- arithmetic ---------------------------------------------------------------------------

std::int32_t overlay::SettingsWord(int first, int second, int number, int index, bool enabled) {
    // The casts to unsigned come before the masks and shifts, so a negative argument cannot spill
    // into its neighbours. First 0, second 1, number 8, index 2 and enabled give 0x10 + 0x800 +
    // 0x2000000 + 0x10000000 = 0x12000810.
    const std::uint32_t word = (static_cast<std::uint32_t>(first) & 0xF) |
                               (static_cast<std::uint32_t>(second) & 0xF) << 4 |
                               (static_cast<std::uint32_t>(number) & 0xFFFF) << 8 |
                               (static_cast<std::uint32_t>(index) & 0xF) << 24 | (enabled ? 1u << 28 : 0u);
    return static_cast<std::int32_t>(word);
}

void overlay::SortFivePoints(int x[kPoints], int y[kPoints]) {
    // Both coordinates move together, so a point is never torn apart. Points of equal y keep their
    // order.
    auto exchange = [&](int i) {
        if (y[i] > y[i + 1]) {
            std::swap(y[i], y[i + 1]);
            std::swap(x[i], x[i + 1]);
        }
    };
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < kPoints - 1; ++i) exchange(i);
        for (int i = kPoints - 2; i >= 0; --i) exchange(i);
    }
    // After the sort by y, entries 0 and 1 are the top pair and 3 and 4 the bottom pair, with the
    // middle point at 2. A top pair (90,10), (10,12) is exchanged here to put the left point
    // first, although it lies lower.
    for (int i : {0, 3})
        if (x[i] > x[i + 1]) {
            std::swap(x[i], x[i + 1]);
            std::swap(y[i], y[i + 1]);
        }
}

void overlay::PointDistances(const int x1[kPoints], const int y1[kPoints], const int x2[kPoints],
                             const int y2[kPoints], int out[kPoints]) {
    for (int i = 0; i < kPoints; ++i) {
        // Converting before subtracting keeps a large difference from overflowing int. Differences
        // of 3 and 4 give 5; 1 and 1 give 1.41, stored as 1.
        const double dx = static_cast<double>(x2[i]) - x1[i];
        const double dy = static_cast<double>(y2[i]) - y1[i];
        out[i] = static_cast<int>(std::sqrt(dx * dx + dy * dy));
    }
}

// ---- the dialog ---------------------------------------------------------------------------

COverlay::COverlay(QWidget* mainFrame, const std::uint8_t* present)
    : nyx::qt::Dialog(registered(), IDD_OVERLAY, mainFrame) {
    for (int i = 0; i < overlay::kCameras; ++i) m_bPresent[i] = present && present[i] == 1;
    using nyx::qt::Notification;
    onCommand(IDC_OVERLAY_FIRST, nyx::qt::CBN_SELCHANGE, [this](Notification&) { OnFirstChanged(); });
    onCommand(IDC_OVERLAY_SECOND, nyx::qt::CBN_SELCHANGE, [this](Notification&) { OnSecondChanged(); });
    onCommand(IDC_OVERLAY_ENABLE, nyx::qt::BN_CLICKED, [this](Notification&) { OnEnableClicked(); });
    onCommand(IDC_OVERLAY_NUMBER, nyx::qt::CBN_SELCHANGE, [this](Notification&) { OnNumberChanged(); });
    onCommand(IDC_OVERLAY_INDEX, nyx::qt::CBN_SELCHANGE, [this](Notification&) { OnIndexChanged(); });
    onCommand(IDC_OVERLAY_POINTS, nyx::qt::BN_CLICKED, [this](Notification&) { OnPointsClicked(); });
}

void COverlay::doDataExchange(nyx::qt::DataExchange& dx) {
    nyx::qt::ddxControl(dx, IDC_OVERLAY_INDEX, m_cbIndex);
    nyx::qt::ddxControl(dx, IDC_OVERLAY_NUMBER, m_cbNumber);
    nyx::qt::ddxCheck(dx, IDC_OVERLAY_ENABLE, m_bEnable);
    nyx::qt::ddxText(dx, IDC_OVERLAY_COUNT_SECOND, m_iCountSecond);
    nyx::qt::ddxText(dx, IDC_OVERLAY_COUNT_FIRST, m_iCountFirst);
    // This check has to be exchanged before the test below, so that the state just read decides
    // whether the cameras and distances take part.
    nyx::qt::ddxCheck(dx, IDC_OVERLAY_POINTS, m_bPointsMode);
    // While points are being set the cameras stay as they are and the
    // distances are not touched.
    if (m_bPointsMode) return;
    nyx::qt::ddxControl(dx, IDC_OVERLAY_SECOND, m_cbSecond);
    nyx::qt::ddxControl(dx, IDC_OVERLAY_FIRST, m_cbFirst);
    // The index comes from the control's id, so the order of this list does not decide which
    // distance goes to which field.
    for (int id : {2172, 2171, 2170, 2174, 2173})
        nyx::qt::ddxText(dx, id, m_iDistance[id - IDC_OVERLAY_DIST_TOPLEFT]);
}

bool COverlay::onInitDialog() {
    nyx::qt::Dialog::onInitDialog();
    int entries = 0;
    for (int cam = 0; cam < overlay::kCameras; ++cam) {
        if (!m_bPresent[cam]) continue;
        const QString text = QString::asprintf("%d", cam + 1);
        if (m_cbFirst) m_cbFirst->addItem(text);
        if (m_cbSecond) m_cbSecond->addItem(text);
        // The lists hold only the cameras present, so an entry's position is not a camera index.
        // With cameras 0 and 2 present the entries read 1 and 3 and the map starts 0, 2.
        m_iListMap[entries++] = cam;
    }
    // With no camera present the map is still all zeros: camera 0 is kept in the members while the
    // lists show no selection.
    m_iFirstCamera = m_iListMap[0];
    if (m_cbFirst) m_cbFirst->setCurrentIndex(entries > 0 ? 0 : -1);
    const int second = m_bPresent[1] && entries > 1 ? 1 : 0;
    m_iSecondCamera = m_iListMap[second];
    if (m_cbSecond) m_cbSecond->setCurrentIndex(entries > 0 ? second : -1);
    if (m_cbNumber) {
        for (const char* e : kNumberEntries) m_cbNumber->addItem(e);
        m_cbNumber->setCurrentIndex(0);
        m_iNumber = m_cbNumber->currentText().toInt();
    }
    if (m_cbIndex) {
        for (const char* e : kIndexEntries) m_cbIndex->addItem(e);
        m_cbIndex->setCurrentIndex(0);
        m_iIndex = m_cbIndex->currentIndex();
    }
    EnableControls();
    PostSettings(0);
    return true;
}

// Translates a list position back through the map filled in onInitDialog. A missing list or an
// empty selection gives camera 0.
int COverlay::CameraOfEntry(const QComboBox* list) const {
    const int entry = list ? list->currentIndex() : -1;
    return entry >= 0 && entry < overlay::kCameras ? m_iListMap[entry] : 0;
}

// The word is rebuilt from the members on every call, so a handler has to update its member first.
void COverlay::PostSettings(WPARAM wParam) {
    m_iSettings = overlay::SettingsWord(m_iFirstCamera, m_iSecondCamera, m_iNumber, m_iIndex, m_bEnable != 0);
    nyx::os::postMessage(nyx::os::mainWindow(), WM_OVERLAY_CHANGED, wParam, m_iSettings);
}

void COverlay::EnableControls() {
    for (int id : kPointControls) enableItem(id, m_bEnable != 0);
}

void COverlay::OnFirstChanged() {
    updateData(true);
    m_iFirstCamera = CameraOfEntry(m_cbFirst);
    PostSettings(0);
}

void COverlay::OnSecondChanged() {
    updateData(true);
    m_iSecondCamera = CameraOfEntry(m_cbSecond);
    PostSettings(0);
}

void COverlay::OnEnableClicked() {
    updateData(true);
    EnableControls();
    PostSettings(0);
}

// The value sent is the entry's number, not its position: the sixth entry sends 16. OnIndexChanged
// sends the position instead.
void COverlay::OnNumberChanged() {
    updateData(true);
    if (m_cbNumber) m_iNumber = m_cbNumber->currentText().toInt();
    PostSettings(0);
}

void COverlay::OnIndexChanged() {
    updateData(true);
    if (m_cbIndex) m_iIndex = m_cbIndex->currentIndex();
    PostSettings(0);
}

void COverlay::OnPointsClicked() {
    if (m_bPointsMode) {
        // The mode is cleared first because ComputeDistances returns at once while it is on, and
        // the data exchange would skip the distances.
        m_bPointsMode = 0;
        ComputeDistances();
    } else {
        updateData(true);  // a checked box starts the points mode
    }
}

void COverlay::ComputeDistances() {
    if (m_bPointsMode) return;
    m_iCountFirst = m_iPointCount[m_iFirstCamera];
    m_iCountSecond = m_iPointCount[m_iSecondCamera];
    // The counts are shown even when the distances cannot be computed, which needs exactly five
    // points for each camera.
    updateData(false);
    if (m_iCountFirst != overlay::kPoints || m_iCountSecond != overlay::kPoints) return;
    const int a = m_iFirstCamera;
    const int b = m_iSecondCamera;
    // The stored points themselves are reordered, so that equal positions in both cameras mean the
    // same corner. If both lists name one camera, one sort is enough and all distances are 0.
    overlay::SortFivePoints(m_iFirstCoord[a], m_iSecondCoord[a]);
    if (b != a) overlay::SortFivePoints(m_iFirstCoord[b], m_iSecondCoord[b]);
    overlay::PointDistances(m_iFirstCoord[a], m_iSecondCoord[a], m_iFirstCoord[b], m_iSecondCoord[b], m_iDistance);
    updateData(false);
}

// Bad arguments are refused before anything is stored. A count of 0 is valid even with null
// pointers and leaves the camera without points. The shown distances do not change until
// ComputeDistances runs.
bool COverlay::SetReferencePoints(int camera, const int* x, const int* y, int count) {
    if (camera < 0 || camera >= overlay::kCameras || count < 0 || (count > 0 && (!x || !y))) return false;
    if (count > overlay::kMaxPoints) count = overlay::kMaxPoints;
    for (int i = 0; i < count; ++i) {
        m_iFirstCoord[camera][i] = x[i];
        m_iSecondCoord[camera][i] = y[i];
    }
    m_iPointCount[camera] = count;
    return true;
}

// Deliberately empty: an OK command does not close the panel, which is left through onCancel.
void COverlay::onOK() {}

void COverlay::onCancel() {
    // Posted before the base class closes the panel; the word still carries the last settings.
    PostSettings(static_cast<WPARAM>(-1));
    nyx::qt::Dialog::onCancel();
}
