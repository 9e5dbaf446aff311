/*
 * Builds the timing page with modulation on top of the plain timing page, and holds its refresh,
 * enabling and range checks. RefreshFromCopy takes the values from the camera copy into members,
 * writeControls shows them, readControls brings them back, and the Check methods clamp them to the
 * camera's limits. Units change on the way: the period entry and the copy hold microseconds, most
 * limits nanoseconds, the diagram its own time base. Control texts are written with notifications
 * locked, and the base page must have created its controls and the timing book first.
 */
#include "timing_mod_page.h"

#include "translate_dialog.h"

#include "qt/balloon.h"
#include "qt/exchange.h"
#include "qt/message.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>
#include <climits>
#include <cmath>

namespace nyx::dlg {

using namespace vq4dlg_controls;
using nyx::controls::ConvertTime;

namespace {
// Bits of caps2(): the first decides whether the period has a step at all, the other two whether
// radios 1010 and 1011 may be used while modulating.
constexpr DWORD kCaps2Modulation = 0x1, kCaps2ExtStart = 0x2, kCaps2ExtCtrl = 0x4;
// Has to be both the entry's deltaMessage and the message registered in the constructor, or steps
// made in the entry never reach onPeriodSpin.
constexpr std::uint32_t kPeriodDeltaMessage = 0x8007;
constexpr int kPeriodTextLength = 14;
// 49 ms in nanoseconds, given to exposure and delay alike when each of them alone exceeds the
// longest period.
constexpr std::int64_t kFixedTimeNs = 49000000;

}  // namespace

// Passing false stops the base's onInitDialog after it has built the controls, because this page
// has its own limits and its own refresh.
COptionsDlgTimingMod::COptionsDlgTimingMod(QWidget* parent) : COptionsDlgTiming(152, parent, false) {
    period_ = dynamic_cast<CTimeEdit*>(item(1022));
    popupExposureRoundField_ = 0;
    onCommand(1126, qt::BN_CLICKED, [this](qt::Notification&) { onModulate(); });
    for (int id : {1009, 1010, 1011}) onCommand(id, qt::BN_CLICKED, [this](qt::Notification&) { onModTrigger(); });
    onCommand(1022, qt::EN_CHANGE, [this](qt::Notification&) { onPeriodChange(); });
    onNotify(1028, qt::UDN_DELTAPOS, [this](qt::Notification& n) -> LRESULT {
        onPeriodSpin(n.delta);
        return 0;
    });
    // A step can come from the spin control or from the entry itself; both end in onPeriodSpin. A
    // message without a valid record is ignored.
    qt::onMessage(this, kPeriodDeltaMessage, [this](const os::WndMessage& m) -> LRESULT {
        nyx::controls::UpDownRecord rec{};
        if (m.payloadAs(&rec)) onPeriodSpin(static_cast<int>(rec.iDelta));
        return 0;
    });
    onCommand(1127, qt::EN_CHANGE, [this](qt::Notification&) { onExposuresChange(); });
    onCommand(1025, qt::EN_CHANGE, [this](qt::Notification&) { onMonitorOffsetChange(); });
    onNotify(1031, qt::UDN_DELTAPOS, [this](qt::Notification& n) -> LRESULT {
        onMonitorOffsetSpin(n.delta);
        return 0;
    });
}

COptionsDlgTimingMod::~COptionsDlgTimingMod() = default;

// The order matters: the base builds the controls and the book, then the period entry is set up,
// and only then does the refresh fill it.
bool COptionsDlgTimingMod::onInitDialog() {
    COptionsDlgTiming::onInitDialog();  // the controls only: this page initialises itself
    const int cx = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (QWidget* b = item(1033)) b->move(period_->geometry().right() + 1 + cx, period_->y());
    period_->notifyId = 1035, period_->deltaId = 1028, period_->deltaMessage = kPeriodDeltaMessage;
    // The largest value a DWORD holds, since the period is stored in one.
    period_->SetMaxValue(4294967295LL);
    makeUnitLabel(1035);
    // Skips the direct base on purpose: its onInitDialog would run initControls again and make a
    // second set of step buttons and a second book.
    COptionsDlgChildBase::onInitDialog();  // RefreshFromCopy, ready, translation
    EnableModulation(true);
    translateDialog(*this, Section(), 1000, 1200);
    // Set last, so that onPeriodChange and onPeriodSpin ignore whatever the set-up does to the
    // entry.
    initialised_ = true;
    return true;
}

// With dx.save set, values go from the controls to the members, and only then are ranges checked.
// The camera's exposure maximum is capped at INT_MAX because a larger DWORD would turn negative as
// an int. The radio group starts at 1008, so trigger_ is the distance from that id.
void COptionsDlgTimingMod::doDataExchange(qt::DataExchange& dx) {
    qt::ddxCheck(dx, 1126, modulate_);
    qt::ddxText(dx, 1127, exposures_);
    if (dx.save) qt::ddvMinMaxInt(dx, exposures_, 1, static_cast<int>(std::min<DWORD>(desc2(kMaxExposures), INT_MAX)));
    qt::ddxRadio(dx, 1008, trigger_);
    qt::ddxText(dx, 1025, monitorOffset_, "%.1f");
    if (dx.save) qt::ddvMinMaxDouble(dx, monitorOffset_, -20, 20);
}

// The period is written separately because doDataExchange doesn't cover it. The former lock state
// is restored instead of simply unlocking, so a caller that already holds the lock keeps it.
void COptionsDlgTimingMod::writeControls() {
    const bool locked = notifyLocked();
    setNotifyLocked(true);
    updateData(false);
    period_->setText(period_->GetText());
    setNotifyLocked(locked);
}

bool COptionsDlgTimingMod::readControls() {
    const bool locked = notifyLocked();
    setNotifyLocked(true);
    const bool ok = updateData(true);
    setNotifyLocked(locked);
    return ok;
}

void COptionsDlgTimingMod::showPeriodText() {
    const bool locked = notifyLocked();
    setNotifyLocked(true);
    period_->setText(period_->GetText());
    setNotifyLocked(locked);
}

// Time base 0 is nanoseconds, the common unit in which the checks compare exposure, delay, offset
// and period.
std::int64_t COptionsDlgTimingMod::diagramNs(std::int64_t v) const {
    return ConvertTime(v, book_->bases().diagram, 0);
}

// ---- limits, refresh, enabling ----

void COptionsDlgTimingMod::LoadLimits() {
    // The ordinary limits come first: they stay in force without modulation or with IR sensitivity
    // on, and otherwise supply any field not replaced below.
    book_->LoadLimits();
    if (copy_->strSensor.wIRSensitivity == 1 || timing().wModulationMode == 0) return;
    nyx::controls::TimingLimits l = book_->limits();
    // Widened before multiplying: 5000 ms is 5,000,000,000 ns, more than a DWORD holds.
    l.maxExposure = static_cast<std::int64_t>(desc2(kModMaxExposureMs)) * 1000000;
    l.minExposure = desc2(kModMinExposure);
    l.maxDelay = static_cast<std::int64_t>(desc2(kModMaxDelayMs)) * 1000000;
    l.minDelay = desc2(kModMinDelay);
    l.exposureStep = desc2(kModExposureStep);
    l.delayStep = desc2(kModDelayStep);
    book_->setLimits(l);
}

void COptionsDlgTimingMod::RefreshFromCopy() {
    if (!book_) return;
    refreshing_ = true;
    LoadLimits();
    COptionsDlgTiming::RefreshFromCopy();
    // The base's refresh clears the flag when it ends, so it is set again for the rest of this
    // one; onPeriodChange then doesn't parse text the page wrote itself.
    refreshing_ = true;
    NYX_Timing& t = timing();
    periodStep_ = (caps2() & kCaps2Modulation) ? desc2(kPeriodStep) : 0;
    // The copy keeps a signed nanosecond count in a DWORD, so the cast must come before the
    // division: a stored -1500 becomes -1.5 microseconds.
    monitorOffset_ = static_cast<std::int32_t>(t.dwMonitorOffset) / 1000.0;
    const bool en = pageEnabled_;
    if (t.wModulationMode == 1) {
        modulate_ = 1;
        enableItem(1127, copy_->strRecording.wAcquMode != 1 && en);
        enableTriggerRadios(en);
    } else {
        modulate_ = 0;
        for (int id : {1009, 1010, 1011}) enableItem(id, en);
    }
    exposures_ = static_cast<int>(std::clamp<DWORD>(t.dwNumberOfExposures, 1, INT_MAX));
    // the copy holds what the page shows: a camera refuses modulation with no exposure
    if (t.dwNumberOfExposures == 0) t.dwNumberOfExposures = 1;
    // Brings the period to microseconds, the only unit this page's entry works in: 2500 ns becomes
    // 2 and 5 ms becomes 5000. The time base is then set to match.
    if (t.wTimebasePeriodical == 0) t.dwPeriodicalTime /= 1000;
    else if (t.wTimebasePeriodical == 2) t.dwPeriodicalTime *= 1000;
    t.wTimebasePeriodical = 1;
    BuildPeriodEntry();
    period_->SetValue(t.dwPeriodicalTime);
    writeControls();
    // The fields had to exist before SetValue; this second pass puts the caret at the end again
    // and marks the matching unit in the label.
    BuildPeriodEntry();
    CheckPeriodTime(t.dwPeriodicalTime);
    writeControls();
    refreshing_ = false;
}

// Radios 1009 to 1011 while modulating: no soft trigger; the external modes
// as the description allows them with modulation.
void COptionsDlgTimingMod::enableTriggerRadios(bool en) {
    enableItem(1009, false);
    enableItem(1010, en && (caps2() & kCaps2ExtStart) != 0);
    enableItem(1011, en && (caps2() & kCaps2ExtCtrl) != 0);
}

// Enables controls by modulation state: without modulation the offset, period and exposure count
// stay disabled whatever en says, while the trigger radios follow it. It ends in the child base's
// EnablePage, because the timing page's version would enable the radios by the ordinary
// capabilities.
void COptionsDlgTimingMod::EnableModulation(bool en) {
    pageEnabled_ = en;
    if (modulate_) {
        for (int id : {1025, 1031, 1022, 1028, 1033}) enableItem(id, en);
        enableItem(1127, copy_->strRecording.wAcquMode != 1 && en);
        enableGroup({1018, 1016, 15005, 15006, 1012, 1019, 1017, 15007, 15008, 1013}, en);
        diagram_->setEnabled(en);
        enableItem(1008, en);
        enableTriggerRadios(en);
    } else {
        for (int id : {1025, 1031, 1127, 1022, 1028, 1033}) enableItem(id, false);
        for (int id : {1008, 1009, 1010, 1011}) enableItem(id, en);
    }
    COptionsDlgChildBase::EnablePage(en);
}

// Adds the "Modulate" box, which EnableModulation leaves alone.
void COptionsDlgTimingMod::EnablePage(bool en) {
    pageEnabled_ = en;
    EnableModulation(en);
    enableItem(1126, en);
    COptionsDlgChildBase::EnablePage(en);
}

// ---- the periodical time ----

void COptionsDlgTimingMod::BuildPeriodEntry() {
    // Values are in microseconds, so field 0 counts ones and field 1 thousands: 12345 shows as 12
    // ms and 345 us. The two empty specs below clear the larger fields.
    const nyx::controls::TimeFieldSpec us{3, 1, 0, 1000, true, QStringLiteral("us")};
    const nyx::controls::TimeFieldSpec ms{3, 1000, 0, 1000, true, QStringLiteral("ms")};
    period_->SetField(0, us);
    period_->SetField(1, ms);
    period_->SetField(2, nyx::controls::TimeFieldSpec{});
    period_->SetField(3, nyx::controls::TimeFieldSpec{});
    showPeriodText();
    period_->SetLength(kPeriodTextLength);
    period_->SetCaretPos(kPeriodTextLength);
    // the label names all four units of the time base, the caret's marked
    const auto units = nyx::controls::EntryFields(1);
    QString line;
    const int current = period_->FieldAtPos(period_->caretPos());
    // Runs from the largest unit down, with a colon after each one except the last.
    for (int i = 3; i >= 0; --i) {
        QString name = units[i].label;
        if (i == current) name = QString::fromLatin1(nyx::controls::kCurrentFieldOpen) + name +
                                 QString::fromLatin1(nyx::controls::kCurrentFieldClose);
        line += name;
        if (i) line += u':';
    }
    setUnitLabel(1035, line);
}

// Takes p in microseconds and compares it in nanoseconds with the camera's own period limits. With
// a minimum of 20000 ns, p = 5 becomes 20. The copy is written in either case; the entry is
// touched, and true returned, only after a correction.
bool COptionsDlgTimingMod::CheckPeriodTime(std::int64_t p) {
    const std::int64_t minimum = desc2(kMinPeriod), maximumMs = desc2(kMaxPeriodMs);
    std::int64_t n = p * 1000;
    bool changed = false;
    if (n < minimum) {
        p = minimum / 1000;
        n = minimum;
        changed = true;
    }
    if (n > maximumMs * 1000000) {
        p = maximumMs * 1000;
        changed = true;
    }
    if (changed) {
        period_->UpdateCurrentField(false, true);
        period_->SetValue(p);
        showPeriodText();
        timing().wTimebasePeriodical = 1;
    }
    timing().dwPeriodicalTime = static_cast<DWORD>(std::clamp<std::int64_t>(p, 0, 4294967295LL));
    return changed;
}

// Keeps the offset between -(delay + margin) and exposure - step, narrowed by the camera's own
// limits, then rounds it towards zero to a whole step. With delay 5000, margin 1000, exposure
// 10000 and step 100 ns the range is -6000 to 9900, if the camera allows that much: 12.3 us
// becomes 9.9. Only the member changes; callers write the controls and the copy.
bool COptionsDlgTimingMod::CheckMonitorOffset() {
    const std::int64_t e = diagramNs(diagram_->GetTime(0)), d = diagramNs(diagram_->GetDelay(0));
    const std::int64_t margin = desc2(kMonitorMargin), step = desc2(kOffsetStep);
    const std::int64_t lower = std::max<std::int64_t>(-(d + margin), static_cast<std::int32_t>(desc2(kMinOffset)));
    const std::int64_t upper = std::min<std::int64_t>(e - step, desc2(kMaxOffset));
    const auto typed = static_cast<std::int64_t>(std::trunc(monitorOffset_ * 1000));
    // The upper bound is applied last, so it wins if the two bounds cross.
    std::int64_t o = std::min(std::max(typed, lower), upper);
    if (step > 0) o = o / step * step;  // no step: no rounding
    if (o == typed) return false;
    monitorOffset_ = static_cast<double>(o) / 1000.0;
    return true;
}

// Raises the period to at least delay + condition + exposure: with 2000, 1000 and 5000 ns a period
// of 7 us becomes 8, if no step or other limit interferes. The result speaks of the period alone;
// a shortened exposure or delay doesn't make it true.
bool COptionsDlgTimingMod::CheckPeriod() {
    if (!modulate_) return false;
    NYX_Timing& t = timing();
    std::int64_t e = diagramNs(diagram_->GetTime(0)), d = diagramNs(diagram_->GetDelay(0));
    const std::int64_t p = period_->GetValue() * 1000;
    const std::int64_t condition = desc2(kPeriodCondition);
    const std::int64_t minP = std::max<std::int64_t>(d + condition + e, desc2(kMinPeriod));
    const std::int64_t maxP = static_cast<std::int64_t>(desc2(kMaxPeriodMs)) * 1000000;
    std::int64_t q = std::min(std::max(p, minP), maxP);
    if (periodStep_ > 0) q = q / periodStep_ * periodStep_;  // no step: no rounding

    // Not even the longest period has room, so exposure or delay must give way.
    if (minP > maxP) {
        const char* message = nullptr;
        QWidget* anchor = exposure_;
        bool fixDelay = false, fixExposure = false;
        if (d > maxP && e > maxP) {
            d = e = kFixedTimeNs;
            fixDelay = fixExposure = true;
            message = "Fixed delay and exposure!";
        } else if (d > e) {
            // The longer of the two is cut to what the other leaves: with a maximum of 100 ms, a
            // condition of 1 ms and an exposure of 30 ms, a delay of 90 ms becomes 69. Zero is the
            // floor.
            d = std::max<std::int64_t>(maxP - condition - e, 0);
            fixDelay = true;
            message = "Fixed delay!";
            anchor = delay_;
        } else {
            e = std::max<std::int64_t>(maxP - condition - d, 0);
            fixExposure = true;
            message = "Fixed exposure!";
        }
        const bool locked = notifyLocked();
        setNotifyLocked(true);
        // Diagram, copy and entry each get the new time in their own time base; missing one would
        // leave them showing different times.
        if (fixExposure) {
            diagram_->SetTime(ConvertTime(e, 0, bases().diagram), 0);
            t.dwExposureTable[0] = static_cast<DWORD>(ConvertTime(e, 0, bases().exposure));
            exposure_->SetValue(t.dwExposureTable[0]);
            exposure_->setText(exposure_->GetText());
        }
        if (fixDelay) {
            diagram_->SetDelay(ConvertTime(d, 0, bases().diagram), 0);
            t.dwDelayTable[0] = static_cast<DWORD>(ConvertTime(d, 0, bases().delay));
            delay_->SetValue(t.dwDelayTable[0]);
            delay_->setText(delay_->GetText());
        }
        setNotifyLocked(locked);
        diagram_->DrawDiagram();
        writeControls();
        const QString text = options1("[Exposure + Delay] must not be longer") + QStringLiteral("\r\n") +
                             options1("than [periodical time - periodical condition]!") + QStringLiteral("\r\n") +
                             options1(message);
        showModulationBalloon(anchor, text, 5500);
        // these reports come back to this page: no second check while they run
        fixing_ = true;
        NotifyChange(1, 3);
        NotifyChange(1, 4);
        fixing_ = false;
    }
    if (q == p) return false;
    period_->SetValue(q / 1000);
    showPeriodText();
    t.dwPeriodicalTime = static_cast<DWORD>(q / 1000);
    NotifyChange(1, 6);
    return true;
}

void COptionsDlgTimingMod::showModulationBalloon(QWidget* anchor, const QString& text, std::uint32_t timeoutMs) {
    qt::Balloon::showAt(anchor, options1("Modulation mode info!"), text, qt::BalloonIcon::Information,
                        qt::BALLOON_CLOSE_ON_MOUSEMOVE | qt::BALLOON_CLOSE_ON_KEY | qt::BALLOON_NO_FADE, timeoutMs);
}

}  // namespace nyx::dlg
