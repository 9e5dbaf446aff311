/*
 * Builds the ordinary timing page and keeps its exposure, delay, optional frame rate, trigger and
 * synchronisation controls in step with the camera copy and a timing diagram. The constructor
 * finds the entries and connects the handlers, initControls places everything and creates the
 * timing book, and RefreshFromCopy then fills the page. Trigger, synchronisation and frame rate
 * mode together decide which controls are enabled, so the enabling steps run in a fixed order,
 * later ones overriding earlier ones. A derived page can take over initialisation after the
 * controls are built.
 */
#include "timing_page.h"

#include "icon_button.h"
#include "translate_dialog.h"

#include "qt/balloon.h"
#include "qt/control_classes.h"
#include "qt/message.h"
#include "qt/resources.h"

#include <QApplication>
#include <QLabel>
#include <QStyle>

#include <cstring>

namespace nyx::dlg {

using namespace vq4dlg_controls;
using nyx::controls::ConvertTime;

namespace {
// The first bit, when set, takes away radio 1011; the second, when set, makes radio 1032 available
// on template 155.
constexpr DWORD kCapsNoExpCtrl = 0x80, kCapsExtSynch = 0x40000;
constexpr std::int64_t kMaxEntry = 4294967295LL;
// Exposure down and up, then delay down and up; the rectangles and bitmaps in createStepButtons
// follow the same order.
constexpr int kStepIds[4] = {15005, 15006, 15007, 15008};
}  // namespace

// Has to run before a page is created from its template, because the constructor looks for its
// entries as CTimeEdit objects.
void COptionsDlgTiming::registerClasses() {
    // The static's initialiser runs once, however many pages call this.
    static const bool done = [] {
        registerSliderButtonClass();
        qt::registerControlClass("CTimeEdit", [](const qt::ControlClassContext& ctx) -> QWidget* {
            auto* e = new CTimeEdit(ctx.parent, ctx.sink, ctx.tpl.id);
            if (ctx.tpl.has(qt::CF_RIGHT)) e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            return e;
        });
        return true;
    }();
    (void)done;
}

COptionsDlgTiming::COptionsDlgTiming(int templateId, QWidget* parent) : COptionsDlgTiming(templateId, parent, true) {}

// With initialiseHere false, onInitDialog stops after initControls and the derived page must load
// the limits and refresh.
COptionsDlgTiming::COptionsDlgTiming(int templateId, QWidget* parent, bool initialiseHere)
    : COptionsDlgChildBase(templateId, parent), templateId_(templateId), initialiseHere_(initialiseHere) {
    // Created without a parent; it gets the page as parent only in initControls.
    diagram_ = new CTimeWin(0, 0, kMaxEntry, 2);
    exposure_ = dynamic_cast<CTimeEdit*>(item(1012));
    delay_ = dynamic_cast<CTimeEdit*>(item(1013));
    // Stays null on templates without a frame rate, so its uses depend on hasFrameRate().
    frameRate_ = hasFrameRate() ? dynamic_cast<CTimeEdit*>(item(1023)) : nullptr;
    connectHandlers();
}

// Qt deletes child widgets with their parent, so the diagram is deleted here only if it never got
// one.
COptionsDlgTiming::~COptionsDlgTiming() {
    delete popup_.slider;
    if (diagram_ && !diagram_->parent()) delete diagram_;
}

DWORD COptionsDlgTiming::caps() const { return copy_->strSensor.strDescription.dwGeneralCapsDESC1; }
bool COptionsDlgTiming::noDelay() const { return copy_->strSensor.strDescription.dwMaxDelayDESC == 0; }

bool COptionsDlgTiming::onInitDialog() {
    initControls();
    if (!initialiseHere_) return true;
    // On template 146 this box is for camera type 0x100 only, the one type for which
    // RefreshFromCopy reads the FPS exposure mode.
    if (templateId_ == 146 && copy_->strGeneral.strCamType.wCameraType != 0x100) showItem(1020, false);
    // The limits must be in the book before the base's onInitDialog triggers the refresh that
    // checks against them.
    book_->LoadLimits();
    initialised_ = true;
    // base: RefreshFromCopy, ready, translation
    return COptionsDlgChildBase::onInitDialog();
}

// Notes the template's row positions before anything moves, since ArrangeRows later switches
// between them, then places the controls and creates the diagram, step buttons, book and entries.
void COptionsDlgTiming::initControls() {
    const int cx = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    exposureRowY_ = item(1012)->y();
    delayRowY_ = item(1013)->y();
    if (const QWidget* label = item(1150)) labelOffsetY_ = label->y() - exposureRowY_;
    auto besideEntry = [&](int button, int entry) {
        QWidget* b = item(button);
        QWidget* e = item(entry);
        // Leaves room for a spin control one scroll bar wide. Qt's right() is the last pixel
        // inside the rectangle, hence the extra 1.
        if (b && e) b->move(e->geometry().right() + 1 + cx, e->y());
    };
    besideEntry(1018, 1012);
    besideEntry(1019, 1013);

    const QRect r = templateRect(1007);
    if (noDelay()) diagram_->SetNoDelay(true);
    diagram_->Create(r, this, 15009);
    diagram_->SetLanguageTable(&languageTable());
    diagram_->SetWideLayout(true);
    diagram_->show();
    createStepButtons();

    // These numbers tie the entry to its unit label, its spin control and its step message; the
    // messages must match the table in connectHandlers.
    exposure_->notifyId = 1014, exposure_->deltaId = 1016, exposure_->deltaMessage = 0x8004;
    exposure_->SetMaxValue(kMaxEntry);
    delay_->notifyId = 1015, delay_->deltaId = 1017, delay_->deltaMessage = 0x8005;
    delay_->SetMaxValue(kMaxEntry);
    if (hasFrameRate()) {
        besideEntry(1021, 1023);
        frameRate_->notifyId = 1029, frameRate_->deltaId = 1027, frameRate_->deltaMessage = 0x8006;
        frameRate_->SetMaxValue(kMaxEntry);
        // The frame rate takes the exposure's row and the delay gets the second one; ArrangeRows
        // shows one or the other.
        for (int id : {1154, 1023, 1027, 1021}) moveControlToY(id, exposureRowY_);
        moveControlToY(1029, exposureRowY_ + 20);
        for (int id : {1152, 1013, 1017, 1019}) moveControlToY(id, delayRowY_);
        moveControlToY(1015, delayRowY_ + 20);
    }
    for (int id : {1014, 1015, 1029}) makeUnitLabel(id);

    // The book comes first because the entries work on it. Until it exists RefreshFromCopy returns
    // at once.
    book_ = std::make_unique<nyx::controls::TimingBook>(*copy_);
    entries_ = std::make_unique<CTimingEntries>(*book_, *exposure_, *delay_, *diagram_, frameRate_);
}

void COptionsDlgTiming::makeUnitLabel(int id) {
    if (auto* l = itemAs<QLabel>(id)) {
        // The label line carries marks around the unit at the caret, which need rich text to show
        // as formatting.
        l->setTextFormat(Qt::RichText);
        l->setAutoFillBackground(true);
        QPalette p = l->palette();
        p.setColor(QPalette::Window, p.color(QPalette::Button));
        l->setPalette(p);
    }
}

// Places the four buttons around the diagram on a grid of 333 by 52 units laid over it. For a
// diagram of 333 by 52 pixels at (20, 100) the middle row is 126: the exposure buttons sit at x 0
// and 357 with top 106, the delay buttons at the same x with top 130.
void COptionsDlgTiming::createStepButtons() {
    const QRect r = templateRect(1007);
    const double w = r.width(), h = r.height();
    const double gx = w / 333.0, gy = h / 52.0;
    const int c = static_cast<int>(r.left() / gx);
    const int W = static_cast<int>(w / gx);
    const int row = static_cast<int>((static_cast<int>(h / 2) + r.top()) / gy);
    const int left = static_cast<int>(c * gx) - 20;
    const int right = static_cast<int>((c + W + 4) * gx);
    const int bottom = static_cast<int>(row * gy);
    const int top = static_cast<int>((row + 4) * gy);
    const QRect rects[4] = {QRect(left, bottom - 20, 20, 20), QRect(right, bottom - 20, 20, 20),
                            QRect(left, top, 20, 20), QRect(right, top, 20, 20)};
    for (int i = 0; i < 4; ++i) {
        auto* b = new StepButton;
        b->Create(QString(), BS_PUSHBUTTON | WS_VISIBLE, rects[i], this, kStepIds[i]);
        b->setIconImage(qt::resourceBitmap("vq4_dlg", 971 + i));  // exposure -, +; delay -, +
        steps_[i] = b;
    }
}

// Connects the controls of all templates alike, so handlers exist here even for ids that only some
// of them use.
void COptionsDlgTiming::connectHandlers() {
    for (int id : {1008, 1009, 1010, 1011, 1032}) onCommand(id, qt::BN_CLICKED, [this](qt::Notification&) { onTrigger(); });
    for (int id : {1149, 1156, 1159}) onCommand(id, qt::BN_CLICKED, [this](qt::Notification&) { onSync(); });
    onCommand(1020, qt::BN_CLICKED, [this](qt::Notification&) { onFpsExposure(); });
    onCommand(1145, qt::BN_CLICKED, [this](qt::Notification&) { onFpsBased(); });
    for (int id : {1012, 1013}) {
        onCommand(id, qt::EN_CHANGE, [this, id](qt::Notification&) { onEntryChange(id); });
        onCommand(id, qt::EN_KILLFOCUS, [this, id](qt::Notification&) { onEntryKillFocus(id); });
    }
    onCommand(1023, qt::EN_CHANGE, [this](qt::Notification&) { onFrameRateChange(); });
    onCommand(1023, qt::EN_KILLFOCUS, [this](qt::Notification&) { onEntryKillFocus(1023); });
    for (int id : kStepIds) onCommand(id, qt::BN_CLICKED, [this, id](qt::Notification&) { onStep(id); });
    for (int id : {1016, 1017, 1027})
        onNotify(id, qt::UDN_DELTAPOS, [this, id](qt::Notification& n) -> LRESULT {
            onSpin(id, n.delta);
            return 1;  // the page steps the entry itself
        });
    const std::pair<std::uint32_t, int> keys[] = {{0x8004, 1016}, {0x8005, 1017}, {0x8006, 1027}};
    // The init capture is needed because a structured binding can't be captured by its own name
    // before C++20.
    for (const auto& [msg, id] : keys)
        qt::onMessage(this, msg, [this, spin = id](const os::WndMessage& m) -> LRESULT {
            nyx::controls::UpDownRecord rec{};
            if (m.payloadAs(&rec)) onSpin(spin, static_cast<int>(rec.iDelta));
            return 0;
        });
    qt::onMessage(this, WM_CTRL_CHANGED, [this](const os::WndMessage& m) -> LRESULT {
        const auto flags = static_cast<std::uint32_t>(m.lParam);
        // Bit 2 wins over bit 1, and bit 0 is handed on separately: flags of 5 give
        // DiagramChanged(true, 2), while 1 alone does nothing.
        const int which = (flags & 4) ? 2 : (flags & 2) ? 1 : 0;
        if (which) DiagramChanged((flags & 1) != 0, which);
        return 1;
    });
    qt::onMessage(this, WM_CTRL_PRESSED, [this](const os::WndMessage& m) -> LRESULT {
        OpenPopup(static_cast<int>(m.wParam));
        return 1;
    });
    qt::onMessage(this, WM_SLIDER_MOVED, [this](const os::WndMessage& m) -> LRESULT {
        onPopupMoved(static_cast<int>(m.wParam));
        return 1;
    });
    qt::onMessage(this, WM_SLIDER_CLOSED, [this](const os::WndMessage&) -> LRESULT {
        onPopupClosed();
        return 1;
    });
    qt::onMessage(this, WM_TIMEEDIT_CHANGED, [this](const os::WndMessage& m) -> LRESULT {
        setUnitLabel(static_cast<int>(m.wParam), CTimeEdit::labelLineOf(m));
        return 1;
    });
}

// Row labels sit slightly off their entries, so the offset measured in initControls is added for
// them. Ids without a control are skipped.
void COptionsDlgTiming::moveControlToY(int id, int y) {
    const bool rowLabel = id == 1150 || id == 1152 || id == 1154;
    if (QWidget* w = item(id)) w->move(w->x(), rowLabel ? y + labelOffsetY_ : y);
}

void COptionsDlgTiming::setUnitLabel(int id, const QString& line) {
    if (auto* l = itemAs<QLabel>(id)) l->setText(line);
}

// The step buttons are made in code, not by the template, so each id is first looked up among
// them.
void COptionsDlgTiming::enableGroup(std::initializer_list<int> ids, bool enable) {
    for (int id : ids) {
        if (CMButton* b = stepButton(id)) b->setEnabled(enable);
        else enableItem(id, enable);
    }
}
void COptionsDlgTiming::enableExposure(bool en) { enableGroup({1018, 1016, 15005, 15006, 1012}, en); }
void COptionsDlgTiming::enableDelay(bool en) { enableGroup({1019, 1017, 15007, 15008, 1013}, en); }
void COptionsDlgTiming::enableFrameRate(bool en) {
    if (hasFrameRate()) enableGroup({1021, 1027, 1023}, en);
}

void COptionsDlgTiming::buildEntries() {
    entries_->BuildEntries();
    setUnitLabel(1014, entries_->exposureLabel);
    setUnitLabel(1015, entries_->delayLabel);
    if (hasFrameRate()) setUnitLabel(1029, entries_->frameRateLabel);
}

// Writes the radios and check boxes only; the time entries get their text from the callers.
// Triggers 0 to 3 are radios 1008 to 1011, so 2 selects 1010, but 4 is the separate radio 1032.
void COptionsDlgTiming::writeEntries() {
    const bool locked = notifyLocked();
    setNotifyLocked(true);
    checkRadioButton(1008, templateId_ == 155 ? 1032 : 1011, trigger_ == 4 ? 1032 : 1008 + trigger_);
    if (templateId_ == 155) checkRadioButton(1149, 1159, sync_ == 0 ? 1149 : sync_ == 1 ? 1156 : 1159);
    if (templateId_ == 146) checkButton(1020, fpsExposure_);
    if (hasFrameRate()) checkButton(1145, fpsBased_);
    setNotifyLocked(locked);
}

// Both times are passed by reference and may come back changed. The unit labels are then set again
// from the entries.
bool COptionsDlgTiming::checkLimits(std::int64_t& e, std::int64_t& d) {
    const bool changed = entries_->CheckLimits(e, d);
    if (changed) {
        setUnitLabel(1014, entries_->exposureLabel);
        setUnitLabel(1015, entries_->delayLabel);
    }
    return changed;
}

// Loads the page from the copy and also corrects the copy where modes exclude each other. The time
// bases must be refreshed before times are converted, and the final disabling comes after
// everything that may enable.
void COptionsDlgTiming::RefreshFromCopy() {
    if (!book_) return;
    refreshing_ = true;
    NYX_Timing& t = timing();
    trigger_ = t.wTriggerMode;
    if (templateId_ == 146) {
        // FPS exposure goes only with trigger 0, so any other trigger switches it off in the copy.
        if (trigger_ != 0) t.wFPSExposureMode = 0;
        enableItem(1020, trigger_ == 0);
    }
    if (copy_->strGeneral.strCamType.wCameraType == 0x100) {
        const int before = fpsExposure_;
        fpsExposure_ = t.wFPSExposureMode ? 1 : 0;
        // In this mode the exposure comes from dwFPSExposureTime in nanoseconds and the delay is
        // zero, so neither can be edited and the other trigger radios are disabled.
        if (fpsExposure_) {
            t.dwDelayTable[0] = 0;
            t.wTimeBaseDelay = 0;
            t.wTimeBaseExposure = 0;
            t.dwExposureTable[0] = t.dwFPSExposureTime;
            enableExposure(false);
            enableDelay(false);
            diagram_->setEnabled(false);
            enableGroup({1009, 1010, 1011}, false);
        }
        // Reported only when the mode really changed, not on each refresh.
        if (before != fpsExposure_) NotifyChange(1, 2);
    } else {
        fpsExposure_ = 0;
    }
    if (hasFrameRate()) {
        if (templateId_ == 155) {
            sync_ = t.wCameraSynchMode;
            enableItem(1032, (caps() & kCapsExtSynch) != 0);
        }
        book_->RoundFrameRate(t.dwFrameRate, 0);
        fpsBased_ = t.wTimingControlMode == 1 ? 1 : 0;
        // ApplyFpsBased converts times with these bases, so they must match the copy first.
        book_->RefreshBases();
        ApplyFpsBased();
        UpdateSyncState(false, pageEnabled_);
    }
    if (caps() & kCapsNoExpCtrl) enableItem(1011, false);
    if (noDelay()) enableDelay(false);

    book_->RefreshBases();
    buildEntries();
    diagram_->SetTime(toDiagram(t.dwExposureTable[0], bases().exposure), 0);
    diagram_->SetDelay(toDiagram(t.dwDelayTable[0], bases().delay), 0);
    // The exposure now comes from the frame rate settings in nanoseconds, so the entries are built
    // again for the changed time base.
    if (hasFrameRate() && fpsBased_) {
        t.wTimeBaseExposure = 0;
        bases().exposure = 0;
        t.dwExposureTable[0] = t.dwFrameRateExposure;
        buildEntries();
    }
    std::int64_t e = t.dwExposureTable[0], d = t.dwDelayTable[0];
    checkLimits(e, d);
    // Read from the copy again, not from e and d, because the limit check may have changed the
    // time base as well as the value.
    exposure_->SetValue(timing().dwExposureTable[0]);
    delay_->SetValue(timing().dwDelayTable[0]);
    const bool locked = notifyLocked();
    setNotifyLocked(true);
    exposure_->setText(exposure_->GetText());
    if (hasFrameRate() && fpsBased_) {
        // A blank instead of a number, because the delay isn't used while the frame rate controls
        // the timing.
        delay_->setText(QStringLiteral(" "));
        frameRate_->SetValue(t.dwFrameRate);
        frameRate_->setText(frameRate_->GetText());
        enableItem(1027, true);
    } else {
        delay_->setText(delay_->GetText());
    }
    setNotifyLocked(locked);
    diagram_->DrawDiagram();
    // Comes after the enabling above, which would otherwise undo it.
    if (trigger_ == 3) {
        enableExposure(false);
        enableDelay(false);
        enableItem(1027, false);
        diagram_->setEnabled(false);
    }
    writeEntries();
    refreshing_ = false;
}

// Switches between exposure with delay and exposure with frame rate. Without frame rate control
// the diagram is filled from the copy again; with it the delay is hidden and the exposure is taken
// from dwFrameRateExposure.
void COptionsDlgTiming::ApplyFpsBased() {
    if (!hasFrameRate()) return;
    NYX_Timing& t = timing();
    if (!fpsBased_) {
        enableDelay(!noDelay());
        enableFrameRate(false);
        diagram_->SetNoDelay(noDelay());
        diagram_->SetTime(toDiagram(t.dwExposureTable[0], bases().exposure), 0);
        diagram_->SetDelay(toDiagram(t.dwDelayTable[0], bases().delay), 0);
    } else {
        t.wTimeBaseExposure = 0;
        bases().exposure = 0;
        // The diagram uses the coarser of the two bases; with the exposure at 0 that is the
        // delay's.
        bases().diagram = std::max(bases().exposure, bases().delay);
        buildEntries();
        t.dwExposureTable[0] = t.dwFrameRateExposure;
        exposure_->SetValue(t.dwExposureTable[0]);
        frameRate_->SetValue(t.dwFrameRate);
        enableDelay(false);
        const bool locked = notifyLocked();
        setNotifyLocked(true);
        exposure_->setText(exposure_->GetText());
        delay_->setText(QStringLiteral(" "));
        frameRate_->setText(frameRate_->GetText());
        setNotifyLocked(locked);
        enableFrameRate(true);
        diagram_->SetNoDelay(true);
        diagram_->SetTime(toDiagram(t.dwExposureTable[0], 0), 0);
        frameRate_->UpdateCurrentField(false, true);
    }
    diagram_->DrawDiagram();
    ArrangeRows(fpsBased_ != 0);
}

// In frame rate mode the exposure moves to the lower row, where the hidden delay was, and the
// frame rate appears above it. Otherwise the exposure returns to the upper row.
void COptionsDlgTiming::ArrangeRows(bool fps) {
    const int y = fps ? delayRowY_ : exposureRowY_;
    for (int id : {1150, 1012, 1016, 1018}) moveControlToY(id, y);
    moveControlToY(1014, y + 20);
    for (int id : {1154, 1023, 1027, 1021, 1029}) showItem(id, fps);
    for (int id : {1152, 1013, 1017, 1019, 1015}) showItem(id, !fps);
}

// Sets what synchronisation and trigger allow, in three steps. Modes 0 and 1 enable the times,
// modes 1 and 2 take away the trigger choice, and mode 2 or trigger 3 disables the times as well.
// The last step must stay last, since the first may just have enabled the same controls.
void COptionsDlgTiming::UpdateSyncState(bool keepTrigger, bool en) {
    if (!hasFrameRate()) return;
    const bool extSynch = templateId_ == 155 && (caps() & kCapsExtSynch);
    if (sync_ == 0 || sync_ == 1) {
        diagram_->setEnabled(true);
        if (sync_ == 0) {
            enableItem(1008, en);
            if (!fpsExposure_) {
                enableGroup({1009, 1010}, en);
                enableItem(1011, en && !(caps() & kCapsNoExpCtrl));
                if (extSynch) enableItem(1032, en);
            }
        }
        enableExposure(true);
        if (fpsBased_) enableFrameRate(true);
        else enableDelay(!noDelay());
        enableItem(1145, trigger_ != 4 && en);
    }
    if (sync_ == 1 || sync_ == 2) {
        enableGroup({1008, 1009, 1010, 1011}, false);
        if (extSynch) enableItem(1032, false);
        // EnablePage passes true so that merely enabling the page doesn't alter the trigger in the
        // copy; a refresh passes false and resets it to 0.
        if (!keepTrigger) {
            // Remembered before the reset, so that a trigger that was already 0 isn't reported as
            // changed.
            const bool wasSet = trigger_ != 0;
            timing().wTriggerMode = 0;
            trigger_ = 0;
            writeEntries();
            if (wasSet) NotifyChange(1, 1);
        }
    }
    if (sync_ == 2 || trigger_ == 3) {
        diagram_->setEnabled(false);
        enableExposure(false);
        enableDelay(false);
        enableFrameRate(false);
        enableItem(1145, false);
    }
}

// Remembers the state for the next RefreshFromCopy, which hands it to UpdateSyncState. Radios 1009
// to 1011 are left alone during FPS exposure, which disabled them. The book is tested because the
// synchronisation state is set only once the controls are initialised.
void COptionsDlgTiming::EnablePage(bool en) {
    pageEnabled_ = en;
    enableItem(1008, en);
    if (!fpsExposure_) {
        enableGroup({1009, 1010}, en);
        enableItem(1011, en && !(caps() & kCapsNoExpCtrl));
    }
    if (hasFrameRate() && book_) {
        if (templateId_ == 155) {
            enableGroup({1149, 1156, 1159}, en);
            if (caps() & kCapsExtSynch) enableItem(1032, en);
        }
        UpdateSyncState(true, en);
    }
    COptionsDlgChildBase::EnablePage(en);
}

}  // namespace nyx::dlg
