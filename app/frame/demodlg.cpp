/*
 * Runs two modal-style dialogs whose public members are both input and result: the caller sets
 * them first and reads them afterwards. In the demo dialog, doDataExchange moves most values
 * between controls and members, while the two combo boxes are handled by their own handlers. The
 * row number of the preset list equals the index in kDemoPresets, and selection and lookup both
 * depend on that. Mouse moves, caught by an event filter, and a 100 ms timer share the hover
 * members that decide when the large picture is shown.
 */
#include "frame/demodlg.h"

#include "controls/monitorrect.h"
#include "services/gui/aboutdlg.h"
#include "os/hwnd.h"
#include "qt/clock.h"
#include "qt/controls.h"
#include "qt/exchange.h"
#include "qt/help.h"
#include "qt/message.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {
// Runs as an argument of the base class constructor, so the dialogs are registered before the base
// receives the module name and IDD.
const char* velmoraModule() {
    RegisterVelmoraDialogs();
    return "velmora";
}
}  // namespace

// Row 0 stands for any size not listed; its zeros are never applied. Order matters where sizes
// repeat, since the lookup takes the first match.
const DemoPreset kDemoPresets[kDemoPresetCount] = {
    {0, 0, "custom", 12, 0},
    {640, 480, "vga", 12, 0},
    {1004, 1002, "lorvanta em", 12, 0},
    {1000, 1000, "nyx.zefta hs1", 12, 1},
    {1280, 1024, "svga", 12, 0},
    {1360, 1024, "hvga", 12, 0},
    {1376, 1040, "lorvanta qe", 12, 0},
    {1392, 1024, "brevisto qe", 12, 0},
    {1392, 1040, "nyx.brevisto usb", 14, 1},
    {1392, 1040, "nyx.3200", 14, 1},
    {1392, 1040, "nyx.3300", 14, 1},
    {1400, 1050, "nyx.zefta hs2", 12, 1},
    {1600, 1200, "nyx.3500", 14, 1},
    {1648, 1214, "nyx.3500 ext", 14, 1},
    {1920, 1080, "nyx.zefta hd", 12, 1},
    {1920, 1440, "nyx.zefta hd+", 12, 1},
    {2000, 2000, "nyx.zefta hs4", 12, 1},
    {2016, 2016, "nyx.zefta", 12, 1},
    {2016, 2016, "nyx.zefta s", 12, 1},
    {2048, 2048, "nyx.vano 2.8", 16, 1},
    {2048, 2048, "nyx.5000", 14, 1},
    {2112, 2072, "nyx.5000 ext", 14, 1},
    {2560, 2160, "nyx.vano 9.1", 16, 1},
    {4008, 2672, "nyx.7000", 14, 1},
    {4072, 2720, "nyx.7000 ext", 14, 1},
};

namespace {

enum : int {
    IDC_DEMO_X = 2059, IDC_DEMO_Y = 2060, IDC_DEMO_COLOR = 2061, IDC_DEMO_BW = 2062, IDC_DEMO_LOWER = 2063,
    IDC_DEMO_UPPER = 2072, IDC_DEMO_DS = 2086, IDC_DEMO_PRESET = 2087, IDC_DEMO_BITS = 2088,
    IDC_DEMO_RESTART = 2098, IDC_DEMO_HINT = 2099, IDC_DEMO_PICTURE = 2100, IDC_DEMO_REASON = 2101,
    IDC_INFO_CHECK = 2008, IDC_INFO_TEXT = 2012,
};
constexpr std::uintptr_t kDemoTimer = 1;
constexpr std::uint32_t kHelpIdOffset = 0x50000;

}  // namespace

// Starts at 1 to skip the "custom" row. 1392 x 1040 is in rows 8, 9 and 10 and gives 8; 1000 x
// 1024 is in none and gives 0.
int MatchingDemoPreset(int width, int height, int presetCount) {
    for (int row = 1; row < presetCount && row < kDemoPresetCount; ++row)
        if (kDemoPresets[row].width == width && kDemoPresets[row].height == height) return row;
    return 0;
}

CDemoMode::CDemoMode(QWidget* parent) : nyx::qt::Dialog(velmoraModule(), IDD, parent) {
    onCommand(IDC_DEMO_PRESET, nyx::qt::CBN_SELCHANGE, [this](nyx::qt::Notification&) { OnPresetChosen(); });
    onCommand(IDC_DEMO_BITS, nyx::qt::CBN_SELCHANGE, [this](nyx::qt::Notification&) { OnBitsChosen(); });
    // Checked when the field loses the focus, so a half-typed number is not rejected.
    for (int id : {IDC_DEMO_X, IDC_DEMO_Y})
        onCommand(id, nyx::qt::EN_KILLFOCUS, [this](nyx::qt::Notification&) { SelectMatchingPreset(); });
    onCommand(IDC_DEMO_RESTART, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) {
        restartLog = 1;
        onOK();
    });
    nyx::qt::onMessage(this, nyx::os::WM_TIMER, [this](const nyx::os::WndMessage& m) -> LRESULT {
        if (m.wParam == kDemoTimer) OnTimer();
        return 0;
    });
    // Without tracking Qt reports moves only while a button is held. The controls are filtered
    // too, because a move over a child goes to that child and not to the dialog.
    setMouseTracking(true);
    for (QWidget* w : findChildren<QWidget*>()) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
    installEventFilter(this);
}

CDemoMode::~CDemoMode() {
    if (timerId) nyx::qt::killTimer(nyx::qt::handleOf(this), timerId);
}

// The limits equal the largest preset, 4072 x 2720; a larger preset needs them raised here and in
// onInitDialog. Each range check follows the exchange of its own field.
void CDemoMode::doDataExchange(nyx::qt::DataExchange& dx) {
    nyx::qt::ddxRadio(dx, IDC_DEMO_BW, color);  // b/w first, then colour
    nyx::qt::ddxText(dx, IDC_DEMO_X, xRes);
    nyx::qt::ddvMinMaxInt(dx, xRes, 120, 4072);
    nyx::qt::ddxText(dx, IDC_DEMO_Y, yRes);
    nyx::qt::ddvMinMaxInt(dx, yRes, 120, 2720);
    nyx::qt::ddxCheck(dx, IDC_DEMO_DS, doubleShutter);
    nyx::qt::ddxRadio(dx, IDC_DEMO_LOWER, align);
}

bool CDemoMode::onInitDialog() {
    // Brings the caller's size into the range checked by doDataExchange, otherwise the first
    // SelectMatchingPreset would fail: 100 x 3000 becomes 120 x 2720.
    xRes = xRes < 120 ? 120 : (xRes > 4072 ? 4072 : xRes);
    yRes = yRes < 120 ? 120 : (yRes > 2720 ? 2720 : yRes);
    Dialog::onInitDialog();

    // beside the owner, pulled onto the desktop first
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr) {
        const QRect normal = owner->isMaximized() || owner->isMinimized() ? owner->normalGeometry() : owner->frameGeometry();
        int x = normal.left(), y = normal.top();
        g_DesktopRect.ClampPosition(x, y, width(), height());
        move(x + 50, y + 100);
    }
    // timerId stays 0 when the timer could not be started, and the destructor then has nothing to
    // stop.
    if (nyx::qt::setTimer(nyx::qt::handleOf(this), kDemoTimer, 100)) timerId = kDemoTimer;
    // the scan found cameras, each held by another program, and has said so in its boxes
    if (camerasHeld)
        setItemText(IDC_DEMO_REASON, QStringLiteral("No free camera! Every camera found is held by another program. "
                                                    "Starting without camera functions. "
                                                    "Please select color and resolution for demo mode."));

    auto* presets = itemAs<nyx::qt::ComboBox>(IDC_DEMO_PRESET);
    if (presets) {
        presets->addString(QStringLiteral("custom"));
        // Row 0 was added by hand above, as the format would show it as "0x0 custom". Starting at
        // 1 keeps list row and table index equal.
        for (int row = 1; row < presetCount && row < kDemoPresetCount; ++row)
            presets->addString(QString::asprintf("%dx%d %s", kDemoPresets[row].width, kDemoPresets[row].height,
                                                 kDemoPresets[row].name));
    }
    SelectMatchingPreset();
    if (auto* list = itemAs<nyx::qt::ComboBox>(IDC_DEMO_BITS)) {
        for (int b : kDemoBitList) list->addString(QString::asprintf("%dbit", b));
        for (int i = 0; i < 4; ++i)
            if (kDemoBitList[i] == bits) list->setCurSel(i);
    }
    if (logActive) {
        setItemText(IDC_DEMO_RESTART, QStringLiteral("SUPPORT"));
        setItemText(IDC_DEMO_HINT, QStringLiteral("Press SUPPORT to open the 'about box' for contacting nyx."));
    }
    return true;
}

// Reads the typed size, selects its row and writes the members back. Bits and alignment stay as
// they are, even when a preset matches.
void CDemoMode::SelectMatchingPreset() {
    if (!updateData(true)) return;  // the range check's message was shown
    if (auto* presets = itemAs<nyx::qt::ComboBox>(IDC_DEMO_PRESET))
        presets->setCurSel(MatchingDemoPreset(xRes, yRes, presetCount));
    updateData(false);
}

void CDemoMode::OnPresetChosen() {
    auto* presets = itemAs<nyx::qt::ComboBox>(IDC_DEMO_PRESET);
    const int row = presets ? presets->currentIndex() : 0;
    if (row <= 0 || row >= kDemoPresetCount) return;  // "custom" keeps what is set
    // Fetches colour and double shutter first, because updateData(false) below writes all
    // exchanged members and would undo what the user has just set.
    if (!updateData(true)) return;
    const DemoPreset& p = kDemoPresets[row];
    xRes = p.width;
    yRes = p.height;
    bits = p.bits;
    align = p.align;
    if (auto* list = itemAs<nyx::qt::ComboBox>(IDC_DEMO_BITS)) {
        // Index 0 is only the fallback; the table's depths 12, 14 and 16 give 1, 2 and 3.
        int index = 0;
        for (int i = 0; i < 4; ++i)
            if (kDemoBitList[i] == bits) index = i;
        list->setCurSel(index);
    }
    updateData(false);
}

// The depth is not part of doDataExchange, so this handler is what carries the user's choice into
// bits.
void CDemoMode::OnBitsChosen() {
    auto* list = itemAs<nyx::qt::ComboBox>(IDC_DEMO_BITS);
    const int i = list ? list->currentIndex() : -1;
    if (i >= 0 && i < 4) bits = kDemoBitList[i];
}

// Takes global coordinates because the moves come from different widgets. Ticks restart on
// entering the picture, not on each move inside it; leaving it arms the next showing.
void CDemoMode::OnMouseAt(const QPoint& globalPos) {
    QWidget* picture = item(IDC_DEMO_PICTURE);
    const bool inside = picture && picture->rect().contains(picture->mapFromGlobal(globalPos));
    if (inside) {
        if (!hoverActive) hoverTicks = 0;
        hoverActive = 1;
    } else {
        hoverActive = 0;
        hoverArmed = 1;
    }
}

void CDemoMode::OnTimer() {
    if (!hoverActive) return;
    const int noted = hoverTicks++;
    // noted is the count before this tick, so the sixth tick after entering (noted 5) fires,
    // roughly 500 to 600 ms later.
    if (noted > 4 && hoverArmed) {
        // Disarmed before the callback: should the timer tick while the picture is up, it can't
        // open a second one. The mouse must leave the small picture to arm it again.
        hoverArmed = 0;
        if (onShowHoverPicture) onShowHoverPicture(*this);
        hoverActive = 0;
    }
}

bool CDemoMode::OnHelp(QWidget* w, const QPoint& globalPos) {
    int id = controlId(w);
    // A control may be built of inner widgets without an id of their own; the parent's id then
    // selects the topic. For the width field that is 2059 + 0x50000 = 329739.
    if (id <= 0) id = controlId(w ? w->parentWidget() : nullptr);
    if (id <= 0) return false;
    nyx::qt::showHelp(static_cast<std::uint32_t>(id) + kHelpIdOffset, globalPos);
    return true;
}

// Moves are only observed and still reach their widget; a help request ends here once a topic was
// found.
bool CDemoMode::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseMove) {
        OnMouseAt(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
    } else if (e->type() == QEvent::WhatsThis) {
        if (OnHelp(qobject_cast<QWidget*>(watched), static_cast<QHelpEvent*>(e)->globalPos())) return true;
    }
    return Dialog::eventFilter(watched, e);
}

CInfo::CInfo(QWidget* parent, std::uint8_t lockCheck) : nyx::qt::Dialog(velmoraModule(), IDD, parent), lockCheck_(lockCheck) {
    // Each click flips the value, as doDataExchange does not read the check box.
    onCommand(IDC_INFO_CHECK, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) { dontShowAgain ^= 1; });
}

void CInfo::doDataExchange(nyx::qt::DataExchange& dx) {
    nyx::qt::ddxText(dx, IDC_INFO_TEXT, text);
    nyx::qt::ddvMaxChars(dx, text, 15000);
}

bool CInfo::onInitDialog() {
    Dialog::onInitDialog();
    // With the box disabled no click arrives, so dontShowAgain keeps the value the caller gave it.
    if (lockCheck_) enableItem(IDC_INFO_CHECK, false);
    return true;
}
