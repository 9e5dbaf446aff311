/*
 * Runs a camera settings window that keeps radio buttons, combos, exposure text and a timing
 * diagram in step with one set of member values. User input goes through readControls into the
 * members, then ApplySettings stores the exposure and posts a message to the main window. The
 * other way, SetValues parks values in m_pending and posts a message to the window itself, whose
 * handler copies them into members and controls; until then GetValues answers from m_pending.
 * m_updating marks text changes made by the code. The registry is read when the window is
 * initialised and written when it is destroyed.
 */
#include "drivers/board/qorumdialog.h"

#include "controls/monitorrect.h"
#include "services/registryvalues.h"

#include "os/number_format.h"
#include "qt/clock.h"
#include "qt/message.h"
#include "qt/resources.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <cstring>

using velmora_controls::CMButton;
using velmora_controls::CTimeWin;
namespace qt = nyx::qt;

namespace {

// The index is the mode number kept in m_mode: 0 is control 1008, 2 is 1010 and 3 is 1021. The ids
// are not consecutive, so the table is needed to get from one to the other.
constexpr int kRadioModes[4] = {1008, 1009, 1010, 1021};
// One thousandth of the unit shown, seconds or milliseconds, plus a tiny excess of 0.00000001.
constexpr double kStep = 0.00100001;

// An auto-repeat button with a bitmap of the program drawn over its face.
class BitmapMButton : public CMButton {
public:
    explicit BitmapMButton(int bitmapId) : image_(qt::resourceBitmap("velmora", bitmapId)) {}

protected:
    // The base class paints the button first, since the image would otherwise be covered. Without
    // a bitmap the plain button remains.
    void paintEvent(QPaintEvent* e) override {
        CMButton::paintEvent(e);
        if (image_.isNull()) return;
        QPainter p(this);
        if (!isEnabled()) p.setOpacity(0.35);
        // The image gets at most the button's size less 2 pixels in each direction: a 20 by 20
        // button leaves 18 by 18. Width and height are limited separately, so a larger image may
        // be drawn out of proportion.
        QRect r(QPoint(0, 0), image_.size().boundedTo(size() - QSize(2, 2)));
        r.moveCenter(rect().center());
        // Shifting by one pixel while the button is held makes the image follow the pressed face.
        if (held() || isDown()) r.translate(1, 1);
        p.drawImage(r, image_);
    }

private:
    QImage image_;
};

CMButton* makeButton(int bitmapId, const QRect& r, QWidget* parent, int id, bool visible) {
    auto* b = new BitmapMButton(bitmapId);
    const DWORD style = velmora_controls::BS_PUSHBUTTON | (visible ? DWORD{velmora_controls::WS_VISIBLE} : DWORD{0});
    b->Create(QString(), style, r, parent,
              static_cast<UINT>(id), 0);
    return b;
}

// One registry key per camera index, for example "Brevisto 2" for index 2. Changing the format
// would lose the settings stored so far.
std::string keyName(int index) { return nyx::os::stringFormatC("Brevisto %d", index); }

DWORD readDword(const std::string& key, const char* name, DWORD fallback) {
    DWORD v = 0;
    unsigned size = sizeof v;
    // size is set to the room available before the call and holds the stored length after it, so a
    // value of another length is refused and fallback is used.
    if (ReadRegistryValue(key.c_str(), name, &v, &size, nyx::os::HKEY_CURRENT_USER) != 0 || size != sizeof v)
        return fallback;
    return v;
}

void writeDword(const std::string& key, const char* name, DWORD v) {
    WriteRegistryValue(key.c_str(), name, nyx::os::REG_DWORD, &v, sizeof v, nyx::os::HKEY_CURRENT_USER);
}

}  // namespace

CQorumDialog::CQorumDialog(QWidget* mainWindow, const QorumDialogCamera& camera)
    : CToolWinBase(kTemplateId, mainWindow), m_main(mainWindow), m_cam(camera) {
    m_row = qorum::cameraTypeRow(m_cam.cameraType);
    // the diagram's window is made with the others in OnInitDialog
    m_diagram = new CTimeWin(0, 0, 0xFFFF, 2);
    connectHandlers();
}

CQorumDialog::~CQorumDialog() { destroyWindow(); }

// The cast is needed because body() is not const, and GetValues is. Callers test the result for
// null before using it.
QComboBox* CQorumDialog::combo(int id) const { return const_cast<CQorumDialog*>(this)->body().itemAs<QComboBox>(id); }

void CQorumDialog::connectHandlers() {
    qt::Dialog& d = body();
    d.onCommand(1008, qt::BN_CLICKED, [this](qt::Notification&) { onShortMode(); });
    d.onCommand(1009, qt::BN_CLICKED, [this](qt::Notification&) { onShortMode(); });
    d.onCommand(1010, qt::BN_CLICKED, [this](qt::Notification&) { onVideoMode(); });
    d.onCommand(1021, qt::BN_CLICKED, [this](qt::Notification&) { onAutoExposure(); });
    for (int id : {1006, 1007}) {
        d.onCommand(id, qt::BN_CLICKED, [this](qt::Notification&) {
            readControls();
            ApplySettings();
        });
    }
    d.onCommand(1018, qt::CBN_SELCHANGE, [this](qt::Notification&) {
        readControls();
        ApplySettings();
    });
    // Applies without readControls, so m_hbin and m_vbin keep their former values until the next
    // readControls. GetValues reads the combos themselves once m_valuesShown is set.
    for (int id : {1011, 1012}) {
        d.onCommand(id, qt::CBN_SELCHANGE, [this](qt::Notification&) { ApplySettings(); });
    }
    d.onCommand(1015, qt::EN_CHANGE, [this](qt::Notification&) { onExposureChanged(); });
    // Leaving the field takes the text into m_text and completes an unfinished number, but does
    // not apply it.
    d.onCommand(1015, qt::EN_KILLFOCUS, [this](qt::Notification&) { readControls(); });
    d.onCommand(1002, qt::EN_CHANGE, [this](qt::Notification&) { onLevelChanged(); });
    for (int id : {kApplyButton, 1}) {  // 1: Enter, which applies and leaves the window open
        d.onCommand(id, qt::BN_CLICKED, [this](qt::Notification&) {
            readControls();
            ApplySettings();
        });
    }
    d.onNotify(1020, qt::UDN_DELTAPOS, [this](qt::Notification& n) -> LRESULT {
        onSpin(n.delta);
        return 1;  // the window steps the text itself
    });
    d.onCommand(kStepDown, qt::BN_CLICKED, [this](qt::Notification&) { onStep(false); });
    d.onCommand(kStepUp, qt::BN_CLICKED, [this](qt::Notification&) { onStep(true); });
    d.onCommand(1013, qt::BN_CLICKED, [this](qt::Notification&) {
        // Steps through the six information lines, 0 to 5, and then starts again at 0. Clearing
        // m_ticks puts off the timer's next refresh.
        m_line = m_line >= 5 ? 0 : m_line + 1;
        m_ticks = 0;
        showInfoLine();
    });
    qt::onMessage(&d, velmora_controls::WM_CTRL_CHANGED, [this](const nyx::os::WndMessage& m) -> LRESULT {
        // A change made in the diagram is copied to the controls at once, but passed on to the
        // main window just when lParam is 514.
        if (static_cast<int>(m.wParam) == kDiagramId) syncExposure(m.lParam == 514);
        return 0;
    });
    qt::onMessage(&d, WM_DIAGRAM_VALUE, [this](const nyx::os::WndMessage& m) -> LRESULT {
        // lParam is in the diagram's unit, thousandths of the value shown. The change goes to the
        // controls without being applied.
        m_diagram->SetTime(static_cast<std::int64_t>(m.lParam), 0);
        syncExposure(false);
        return 0;
    });
    qt::onMessage(&d, WM_SHOW_VALUES, [this](const nyx::os::WndMessage&) -> LRESULT {
        showValues();
        // Set after showValues and not before: from here on GetValues reads the controls, which
        // must already show the pending values.
        m_valuesShown = true;
        return 0;
    });
    qt::onMessage(&d, nyx::os::WM_TIMER, [this](const nyx::os::WndMessage& m) -> LRESULT {
        onInfoTimer();
        OnTimer(static_cast<std::uintptr_t>(m.wParam));  // fold and unfold
        return 0;
    });
}

void CQorumDialog::createControls() {
    qt::Dialog& d = body();
    m_diagram->SetNoDelay(true);
    m_diagram->SetWideLayout(true);
    m_diagram->Create(QRect(29, 15, 334, 55), &d, kDiagramId);
    m_diagram->show();
    m_stepDown = makeButton(972, QRect(8, 34, 20, 20), &d, kStepDown, true);
    m_stepUp = makeButton(973, QRect(365, 34, 20, 20), &d, kStepUp, true);
    // the template's button 1000 becomes the hidden auto-repeat apply button
    if (QWidget* placeholder = d.item(kApplyButton)) placeholder->hide();
    // Position 0, 0 is provisional; showApplyAt moves the button beside the edited field before
    // showing it.
    m_apply = makeButton(971, QRect(0, 0, 18, 18), &d, kApplyButton, false);
    m_apply->hide();
}

// The members and the registry hold the index of an entry, not its number: vertical "4" is index
// 2. That entry exists only for camera types that allow it, which readRegistry checks in the same
// way.
void CQorumDialog::fillCombos() {
    QComboBox* h = combo(1011);
    QComboBox* v = combo(1012);
    QComboBox* g = combo(1018);
    if (h) h->addItems({"1", "2"});
    if (v) {
        v->addItems({"1", "2"});
        if (qorum::allowsBinning4(m_cam.cameraType)) v->addItem("4");
    }
    if (g) g->addItems({"normal", "high"});
}

bool CQorumDialog::OnInitDialog() {
    CToolWinBase::OnInitDialog();
    hide();
    // one 1000 ms timer drives the information text and the folding
    qt::killTimer(qt::handleOf(this), 1);
    createControls();
    m_line = 0;
    qt::Dialog& d = body();
    d.setItemText(1014, QString::fromLatin1(kInitialInfo));
    qt::setTimer(qt::handleOf(&d), 1, kInfoTimerMs);
    // A value above 9 makes the first timer message refresh and show the information at once
    // instead of counting up first.
    m_ticks = 10;
    fillCombos();
    readRegistry();
    // The steps below depend on m_longMode, so it must be settled first: the time base, the
    // minimum and the choice of the stored exposure.
    m_longMode = m_mode == 2;
    m_diagram->SetTimebase(m_longMode ? 1 : 2);
    m_min = m_longMode ? qorum::kMinLongS : qorum::kMinShortMs;
    // Stored values are thousandths of the unit shown: 100 in m_shortUs becomes 0.1 ms, and 20 in
    // m_longMs becomes 0.02 s. The registry value is not range checked on reading, so it is
    // clamped here.
    const double stored = (m_longMode ? m_longMs : m_shortUs) / 1000.0;
    m_text = qorum::formatExposure(std::clamp(stored, m_min, qorum::kExposureMax));
    m_diagram->SetTime(static_cast<std::int64_t>(std::lround(qorum::exposureValue(m_text) * 1000)), 0);
    if (!m_cam.doubleImage) {
        d.enableItem(1009, false);
        // Mode 1 needs double images. Falling back to 0 leaves m_longMode right, since both modes
        // use the short time range.
        if (m_mode == 1) m_mode = 0;
    }
    if (!m_cam.autoExposure) {
        d.enableItem(1021, false);
        d.enableItem(1002, false);
    }
    writeControls();
    // The position is stored without a camera index in its name, unlike the settings. It is
    // clamped to the desktop because the stored place may no longer be on a screen.
    int x = GetRegistryDword("CamXPos"), y = GetRegistryDword("CamYPos");
    g_DesktopRect.ClampPosition(x, y, width(), height());
    move(PlaceNewWindow(QPoint(x, y), size(), nullptr, this));
    setLabel();
    updateInfoText();
    return true;
}

void CQorumDialog::readRegistry() {
    const std::string key = keyName(m_cam.index);
    // The limit is applied while the value is still unsigned, so a stored 0xFFFFFFFF becomes 1 and
    // not -1.
    m_hbin = static_cast<int>(std::min<DWORD>(readDword(key, "BinHorz", 0), 1));
    DWORD bv = std::min<DWORD>(readDword(key, "BinVert", 0), 2);
    // Index 2 stands for the entry "4", which fillCombos leaves out for cameras that do not allow
    // it.
    if (bv > 1 && !qorum::allowsBinning4(m_cam.cameraType)) bv = 1;
    m_vbin = static_cast<int>(bv);
    m_gain = static_cast<int>(std::min<DWORD>(readDword(key, "AnalogGain", 0), 1));
    m_mode = static_cast<int>(std::min<DWORD>(readDword(key, "CamMode", 2), 2));
    m_trig = static_cast<int>(std::min<DWORD>(readDword(key, "TriggerMode", 1), 1));
    m_level = static_cast<int>(std::min<DWORD>(readDword(key, "ExposureLevel", 0), 255));
    m_shortUs = static_cast<int>(readDword(key, "Exposure", 100));
    m_longMs = static_cast<int>(readDword(key, "ExposureVideo", 20));
}

void CQorumDialog::writeRegistry() {
    const std::string key = keyName(m_cam.index);
    writeDword(key, "BinVert", static_cast<DWORD>(m_vbin));
    writeDword(key, "BinHorz", static_cast<DWORD>(m_hbin));
    writeDword(key, "CamMode", static_cast<DWORD>(m_mode));
    writeDword(key, "TriggerMode", static_cast<DWORD>(m_trig));
    writeDword(key, "ExposureLevel", static_cast<DWORD>(m_level));
    writeDword(key, "Exposure", static_cast<DWORD>(m_shortUs));
    writeDword(key, "ExposureVideo", static_cast<DWORD>(m_longMs));
    writeDword(key, "AnalogGain", static_cast<DWORD>(m_gain));
    const QRect normal = geometry();
    SetRegistryDword("CamXPos", static_cast<DWORD>(normal.left()));
    SetRegistryDword("CamYPos", static_cast<DWORD>(normal.top()));
}

// Takes the controls into the members without applying anything. Text in the level field that is
// no number leaves m_level as it was, and a combo without a selection, index -1, counts as 0.
void CQorumDialog::readControls() {
    qt::Dialog& d = body();
    for (int i = 0; i < 4; ++i) {
        if (d.isButtonChecked(kRadioModes[i])) m_mode = i;
    }
    if (d.isButtonChecked(1006)) m_trig = 0;
    if (d.isButtonChecked(1007)) m_trig = 1;
    bool ok = false;
    const int level = d.itemText(1002).trimmed().toInt(&ok);
    if (ok) m_level = std::clamp(level, 0, 255);
    if (QComboBox* c = combo(1011)) m_hbin = std::max(c->currentIndex(), 0);
    if (QComboBox* c = combo(1012)) m_vbin = std::max(c->currentIndex(), 0);
    if (QComboBox* c = combo(1018)) m_gain = std::max(c->currentIndex(), 0);
    m_text = d.itemText(1015).toStdString();
    // A number still being typed when the values are taken is completed
    // to the minimum.
    if (qorum::isExposureStart(m_text)) {
        m_text = qorum::formatExposure(m_min);
        // Writing the text raises a change notification; with m_updating set, onExposureChanged
        // ignores it and does not bring up the apply button.
        m_updating = true;
        d.setItemText(1015, QString::fromStdString(m_text));
        m_updating = false;
        m_diagram->SetTime(static_cast<std::int64_t>(std::lround(m_min * 1000)), 0);
    }
}

void CQorumDialog::writeControls() {
    qt::Dialog& d = body();
    // Held through the whole method, as both the level and the exposure text would otherwise be
    // taken for typing by the user.
    m_updating = true;
    d.checkRadioButton(1008, 1021, kRadioModes[std::clamp(m_mode, 0, 3)]);
    d.checkRadioButton(1006, 1007, m_trig ? 1007 : 1006);
    d.setItemText(1002, QString::number(m_level));
    // Limits the index to the entries present: with two entries, index 2 becomes 1. An empty combo
    // gives -1, no selection.
    if (QComboBox* c = combo(1011)) c->setCurrentIndex(std::min(m_hbin, c->count() - 1));
    if (QComboBox* c = combo(1012)) c->setCurrentIndex(std::min(m_vbin, c->count() - 1));
    if (QComboBox* c = combo(1018)) c->setCurrentIndex(std::min(m_gain, c->count() - 1));
    d.setItemText(1015, QString::fromStdString(m_text));
    m_updating = false;
}

void CQorumDialog::setLabel() {
    body().setItemText(1016, m_longMode ? QStringLiteral("Exposure [s]") : QStringLiteral("Exposure [ms]"));
}

// Files the exposure in m_text under the member of the current mode, so the other mode's value
// survives. m_longMode must therefore be right before the call, and m_text up to date.
void CQorumDialog::ApplySettings() {
    const int value = qorum::exposureThousandths(m_text);
    if (m_longMode) m_longMs = value;
    else m_shortUs = value;
    // The message carries no values, so its receiver has to fetch them, for which GetValues is
    // there.
    if (m_main) qt::post(m_main, WM_CAMERA_DIALOG, 0, 0);
    if (m_apply) m_apply->hide();
    updateInfoText();
}

void CQorumDialog::onShortMode() {
    readControls();
    m_diagram->setEnabled(true);
    // Done just when leaving the long range; changing between the modes of 1008 and 1009 keeps the
    // exposure.
    if (m_longMode) {
        m_diagram->SetTimebase(2);
        m_longMode = false;
        m_min = qorum::kMinShortMs;
        // The text still holds the value in seconds, so it must be saved before m_text is
        // replaced. With 0.02 on show, m_longMs becomes 20; an m_shortUs of 100 then puts 0.1 into
        // the field.
        m_longMs = qorum::exposureThousandths(m_text);
        m_text = qorum::formatExposure(std::clamp(m_shortUs / 1000.0, m_min, qorum::kExposureMax));
        m_diagram->SetTime(static_cast<std::int64_t>(std::lround(qorum::exposureValue(m_text) * 1000)), 0);
        writeControls();
    }
    ApplySettings();
    setLabel();
}

void CQorumDialog::onVideoMode() {
    readControls();
    m_diagram->setEnabled(true);
    if (!m_longMode) {
        m_longMode = true;
        m_min = qorum::kMinLongS;
        // Mirror image of onShortMode: the text is still in milliseconds and has to go into
        // m_shortUs before m_longMs replaces it.
        m_shortUs = qorum::exposureThousandths(m_text);
        m_text = qorum::formatExposure(std::clamp(m_longMs / 1000.0, m_min, qorum::kExposureMax));
        m_diagram->SetTimebase(1);
        m_diagram->SetTime(static_cast<std::int64_t>(std::lround(qorum::exposureValue(m_text) * 1000)), 0);
        writeControls();
    }
    ApplySettings();
    setLabel();
}

void CQorumDialog::onAutoExposure() {
    readControls();
    if (m_mode == 3 && m_cam.autoExposure) {
        // The exposure is no longer the user's to set in this mode. onShortMode and onVideoMode
        // enable the diagram again.
        m_diagram->setEnabled(false);
    } else if (!m_cam.autoExposure) {
        m_mode = 0;
        writeControls();
    }
    ApplySettings();
}

void CQorumDialog::showApplyAt(int x, int y) {
    // A button already on show stays where it is, so after editing the exposure and then the level
    // it remains beside the exposure. ApplySettings hides it again.
    if (!m_apply || m_apply->isVisible()) return;
    m_apply->setGeometry(x, y, 18, 18);
    m_apply->show();
    m_apply->raise();
}

void CQorumDialog::onExposureChanged() {
    if (m_updating) return;
    showApplyAt(145, 100);
    const std::string text = body().itemText(1015).toStdString();
    std::string corrected;
    // The text may be corrected while it is typed. m_updating keeps the replacement from calling
    // this handler again, and the cursor is put at the end so that typing goes on there.
    if (qorum::correctTypedExposure(text, m_min, corrected)) {
        m_updating = true;
        body().setItemText(1015, QString::fromStdString(corrected));
        if (auto* e = body().itemAs<QLineEdit>(1015)) e->setCursorPosition(static_cast<int>(corrected.size()));
        m_updating = false;
    }
    // Read afresh because the correction may have changed the text. If it is no number yet, the
    // diagram keeps its time; m_text is not touched until readControls.
    const std::string now = body().itemText(1015).toStdString();
    double v = 0;
    if (qorum::parseExposure(now, v)) m_diagram->SetTime(static_cast<std::int64_t>(std::lround(v * 1000)), 0);
}

void CQorumDialog::onLevelChanged() {
    if (m_updating) return;
    showApplyAt(127, 147);
}

void CQorumDialog::setExposureText(const std::string& text) {
    m_text = text;
    m_updating = true;
    body().setItemText(1015, QString::fromStdString(text));
    m_updating = false;
}

void CQorumDialog::onSpin(int delta) {
    readControls();
    // A delta of 0 or less counts up: from 0.5 the sum is 0.50100001, which is then clamped and
    // formatted.
    double v = qorum::exposureValue(m_text) + (delta <= 0 ? kStep : -kStep);
    v = std::clamp(v, m_min, qorum::kExposureMax);
    setExposureText(qorum::formatExposure(v));
    // Uses the formatted text and not v, so that diagram and field show the same rounded value.
    m_diagram->SetTime(static_cast<std::int64_t>(std::lround(qorum::exposureValue(m_text) * 1000)), 0);
    ApplySettings();
}

void CQorumDialog::onStep(bool up) {
    if (up) m_diagram->IncrementTime(0);
    else m_diagram->DecrementTime(0);
    syncExposure(true);
}

void CQorumDialog::syncExposure(bool apply) {
    double v = m_diagram->GetTime(0) / 1000.0;
    // The diagram can be moved outside the mode's range. The limited value is written back to it,
    // so that it agrees with the text.
    if (v < m_min || v > qorum::kExposureMax) {
        v = std::clamp(v, m_min, qorum::kExposureMax);
        m_diagram->SetTime(static_cast<std::int64_t>(std::lround(v * 1000)), 0);
    }
    // Must come before writeControls, which rewrites the controls from the members and would undo
    // entries not yet taken in. It also fetches the old exposure text, so setExposureText has to
    // follow it.
    readControls();
    setExposureText(qorum::formatExposure(v));
    writeControls();
    if (apply) ApplySettings();
}

// Parks the values and lets the posted message show them later. mode carries its number from bit
// 16 up; trig carries the level there and the trigger in bit 0. A null text becomes an empty one.
void CQorumDialog::SetValues(int mode, int trig, int hbin, int vbin, const char* text, int gain) {
    m_pending.mode = mode;
    m_pending.trig = trig;
    m_pending.hbin = hbin;
    m_pending.vbin = vbin;
    m_pending.gain = gain;
    m_pending.text = text ? text : "";
    m_valuesShown = false;
    qt::post(&body(), WM_SHOW_VALUES, 0, 0);
}

void CQorumDialog::showValues() {
    // There is one pending set: if SetValues runs twice before the first message arrives, both
    // messages show the second set.
    const Pending& p = m_pending;
    m_hbin = std::clamp(p.hbin, 0, 1);
    m_vbin = std::clamp(p.vbin, 0, 2);
    m_gain = std::clamp(p.gain, 0, 1);
    // Undoes the packing: 0x20000 gives mode 2. The mask keeps the result within the four radio
    // buttons.
    m_mode = (p.mode >> 16) & 3;
    if (m_mode == 1 && !m_cam.doubleImage) m_mode = 0;
    const double value = qorum::exposureValue(p.text);
    // The mode decides the unit of the text: seconds for mode 2, milliseconds otherwise. The
    // stored exposure of the other range is left alone.
    if (m_mode == 2) {
        m_longMs = qorum::exposureThousandths(p.text);
        m_longMode = true;
        m_min = qorum::kMinLongS;
        m_diagram->SetTimebase(1);
    } else {
        m_shortUs = qorum::exposureThousandths(p.text);
        m_longMode = false;
        m_min = qorum::kMinShortMs;
        m_diagram->SetTimebase(2);
    }
    m_trig = p.trig & 1;
    // For example, 0x640001 gives level 100, with trigger 1 from the lowest bit.
    m_level = std::clamp(p.trig >> 16, 0, 255);
    m_text = p.text;
    m_diagram->SetTime(static_cast<std::int64_t>(std::lround(value * 1000)), 0);
    writeControls();
    setLabel();
    updateInfoText();
}

// Any output pointer may be null. The controls are read directly instead of the members, so a
// choice not yet taken in by readControls is reported too. text must have room for 320 bytes: up
// to 319 characters and the end mark.
void CQorumDialog::GetValues(int* mode, int* trig, int* hbin, int* vbin, char* text, int* gain, int* value11,
                             int* flags) const {
    int m, t, h, v, g;
    std::string s;
    if (m_valuesShown) {
        const qt::Dialog& d = const_cast<CQorumDialog*>(this)->body();
        int modeIndex = m_mode, trigIndex = m_trig, level = m_level;
        for (int i = 0; i < 4; ++i) {
            if (d.isButtonChecked(kRadioModes[i])) modeIndex = i;
        }
        if (d.isButtonChecked(1006)) trigIndex = 0;
        if (d.isButtonChecked(1007)) trigIndex = 1;
        bool ok = false;
        const int typed = d.itemText(1002).trimmed().toInt(&ok);
        if (ok) level = std::clamp(typed, 0, 255);
        // The same packing as SetValues takes: mode 2 becomes 131072, and level 100 with trigger 1
        // becomes 6553601.
        m = modeIndex << 16;
        t = (level << 16) + trigIndex;
        h = combo(1011) ? std::max(combo(1011)->currentIndex(), 0) : m_hbin;
        v = combo(1012) ? std::max(combo(1012)->currentIndex(), 0) : m_vbin;
        g = combo(1018) ? std::max(combo(1018)->currentIndex(), 0) : m_gain;
        s = d.itemText(1015).toStdString();
    } else {
        m = m_pending.mode;
        t = m_pending.trig;
        h = m_pending.hbin;
        v = m_pending.vbin;
        g = m_pending.gain;
        s = m_pending.text;
    }
    if (mode) *mode = m;
    if (trig) *trig = t;
    if (hbin) *hbin = h;
    if (vbin) *vbin = v;
    if (gain) *gain = g;
    if (text) {
        const std::size_t n = std::min<std::size_t>(s.size(), 319);
        std::memcpy(text, s.data(), n);
        text[n] = '\0';
    }
    if (value11) *value11 = 0;
    if (flags) *flags = 0;
}

int CQorumDialog::Lock(bool) {
    qt::Dialog& d = body();
    // While locked, the user cannot cross between the double image mode and the others, but may
    // still change among modes 0, 2 and 3 where enabled.
    if (m_mode == 1) {
        for (int id : {1008, 1010, 1021}) d.enableItem(id, false);
    } else {
        d.enableItem(1009, false);
    }
    for (int id : {1011, 1012, 1006, 1007, 1018}) d.enableItem(id, false);
    m_locked = true;
    updateInfoText();
    // Written after updateInfoText and kept on show, because onInfoTimer does not replace the line
    // while m_locked is set.
    d.setItemText(1014, QString::fromLatin1(kLockedInfo));
    return 0;
}

void CQorumDialog::Unlock() {
    qt::Dialog& d = body();
    d.enableItem(1008, true);
    d.enableItem(1010, true);
    // These two depend on what the camera can do, so unlocking must not simply enable them.
    d.enableItem(1021, m_cam.autoExposure);
    d.enableItem(1009, m_cam.doubleImage);
    for (int id : {1011, 1012, 1006, 1007, 1018}) d.enableItem(id, true);
    m_locked = false;
    updateInfoText();
    showInfoLine();
}

void CQorumDialog::updateInfoText() {
    qorum::InfoState s;
    s.cameraType = m_cam.cameraType;
    s.doubleImage = m_cam.doubleImage;
    // The callbacks are optional: without one the temperature is 0, and the sensor size keeps the
    // initial values of InfoState.
    s.temperature = m_cam.temperature ? m_cam.temperature() : 0;
    s.modeIndex = m_mode;
    s.longMode = m_longMode;
    s.exposure = qorum::exposureValue(m_text);
    s.hbinIndex = m_hbin;
    s.vbinIndex = m_vbin;
    if (m_cam.sensorSize) m_cam.sensorSize(s.sensorWidth, s.sensorHeight);
    s.triggerIndex = m_trig;
    s.gainIndex = m_gain;
    for (int i = 0; i < 6; ++i) m_info[static_cast<std::size_t>(i)] = qorum::infoLine(s, i);
}

void CQorumDialog::showInfoLine() {
    body().setItemText(1014, QString::fromUtf8(m_info[static_cast<std::size_t>(m_line)].c_str()));
}

void CQorumDialog::onInfoTimer() {
    // After a refresh the counter runs from 0 to 10, so the next one comes on the eleventh timer
    // message. The lines are refreshed even while locked, but not shown.
    if (m_ticks > 9) {
        m_ticks = 0;
        updateInfoText();
        if (!m_locked) showInfoLine();
    } else {
        ++m_ticks;
    }
}

void CQorumDialog::destroyWindow() {
    // Called by the destructor too, so a second run must do nothing: the diagram is already
    // deleted by then.
    if (m_destroyed) return;
    m_destroyed = true;
    // the controls' last notifications (focus leaving as the window goes) find nobody
    body().setNotifyLocked(true);
    // A window that was not initialised has not read its settings, and writing the members would
    // replace the stored ones.
    if (initialised()) {
        qt::killTimer(qt::handleOf(&body()), 1);
        // what the controls show is what the user chose last (the binning
        // choices apply without being taken into the data)
        if (m_valuesShown) readControls();
        writeRegistry();
    }
    // Comes after readControls, which may still set the diagram's time.
    delete m_diagram;
    m_diagram = nullptr;
    OnDestroy();
}
