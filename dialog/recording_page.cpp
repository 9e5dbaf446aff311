/*
 * Runs the page for storage, recorder mode, time stamp, bit alignment, acquire mode and stop
 * event. A control's handler stores the choice in a member and in the shared camera copy, then
 * reports it with NotifyChange. RefreshFromCopy goes the other way: it corrects values in the
 * copy, loads the members, sets which controls can be used and ends in writeFields. refreshing_
 * keeps controls filled by code from being taken for user edits. OnOtherPageChanged adjusts the
 * acquire mode when settings on other pages rule it out.
 */
#include "recording_page.h"

#include "options_dlg.h"
#include "page_choice.h"
#include "translate_dialog.h"

#include "qt/balloon.h"
#include "qt/controls.h"
#include "qt/notify.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

namespace nyx::dlg {
namespace {

using nyx::qt::ComboBox;

// The group reported with each change of this page. The item numbers are 1 storage, 2 recorder
// mode, 3 acquire mode and its image count, 4 time stamp, 5 alignment, 6 stop event and its delay.
constexpr WORD kGroup = 5;
constexpr DWORD kCapsAsciiStamp = 0x8, kCapsStopEvent = 0x20, kCapsNoTimestamp = 0x100, kCapsNoExtAcquire = 0x200,
                kCapsNoRecorder = 0x1000;
// Both bits must be set; frameTriggerExists compares with the whole mask.
constexpr DWORD kCaps2FrameTrigger = 0x1 | 0x8;
constexpr DWORD kOpenFlagRecorderChoice = 0x4;
constexpr WORD kRecordingInterfaceCameraLink = 10;
constexpr std::size_t kRecordingSignalNameBytes = 25;

// Controls.
enum : int {
    kFifoBuffer = 1094, kRecorder = 1093, kNoStamp = 1095, kBinary = 1096, kAscii = 1097, kBinaryAscii = 1098,
    kRingBuffer = 1099, kSequence = 1100, kMsb = 1101, kLsb = 1102, kStorageGroup = 1103, kAlignmentGroup = 1104,
    kStopGroup = 1105, kStopList = 1106, kDelayImages = 1107, kDelayImagesLabel = 1108, kDelayPercentLabel = 1112,
    kDelayPercent = 1114, kAuto = 1091, kExternal = 1092, kFrameTrigger = 1110, kAcquireList = 1116,
    kAcquireImages = 1120,
};

// Acquire modes by value (3 has no text), and record stop events by value.
constexpr const char* kAcquireTexts[] = {"Auto", "External", "Ext. frame trig.", "", "Sequence trig."};
constexpr const char* kStopTexts[] = {"Off", "Software Event", "Ext. or Soft. Event"};

QString tr5(const char* text) { return translate(QString::fromLatin1(text), u"Options5"); }

// Unreadable or negative text gives 0, and large numbers stop at INT_MAX: 3000000000 becomes
// 2147483647.
int clampedNumber(const QString& text) {
    bool ok = false;
    const long long v = text.trimmed().toLongLong(&ok);
    if (!ok || v < 0) return 0;
    return static_cast<int>(std::min<long long>(v, INT_MAX));
}

bool noRecorderType(WORD t) {
    switch (t) {
    case 0x0200: case 0x0800: case 0x0820: case 0x0830: case 0x0840:
    case 0x1200: case 0x1210: case 0x1220: case 0x1300: case 0x1310: return true;
    default: return false;
    }
}

bool noTimestampType(WORD t) { return t == 0x0200 || t == 0x0800 || t == 0x0820 || t == 0x0830 || t == 0x0840; }

// Whether the selected name of signal line `line` contains "Acquire" and the line is off.
bool acquireLineOff(const NYX_Camera& c, int line) {
    if (line < 0 || line > 3) return false;
    const NYX_Signal& s = c.strTiming.strSignal[line];
    // The selector is checked before it indexes the signal's names.
    if (s.wSelector > 3 || s.wEnable != 0) return false;
    const char* name = c.strSensor.strSignalDesc.strSingleSignalDesc[line].szSignalName[s.wSelector];
    return std::string_view(name, strnlen(name, kRecordingSignalNameBytes)).find("Acquire") != std::string_view::npos;
}

}  // namespace

COptionsDlgRecording::COptionsDlgRecording(int templateId, QWidget* parent)
    : COptionsDlgChildBase(templateId, parent), templateId_(templateId) {
    const std::pair<int, int> storage[] = {{kRecorder, 0}, {kFifoBuffer, 1}};
    // The init capture v = v is needed because a structured binding cannot be captured by its
    // plain name before C++20.
    for (auto [id, v] : storage) onCommand(id, nyx::qt::BN_CLICKED, [this, v = v](auto&) { OnStorageChosen(v); });
    const std::pair<int, int> recorder[] = {{kSequence, 0}, {kRingBuffer, 1}};
    for (auto [id, v] : recorder) onCommand(id, nyx::qt::BN_CLICKED, [this, v = v](auto&) { OnRecorderChosen(v); });
    // The values do not follow the control ids: kBinaryAscii has the higher id but value 2, while
    // kAscii is 3. The stamps table in writeFields must keep the same order.
    const std::pair<int, int> stamp[] = {{kNoStamp, 0}, {kBinary, 1}, {kBinaryAscii, 2}, {kAscii, 3}};
    for (auto [id, v] : stamp) onCommand(id, nyx::qt::BN_CLICKED, [this, v = v](auto&) { OnTimestampChosen(v); });
    const std::pair<int, int> align[] = {{kMsb, 0}, {kLsb, 1}};
    for (auto [id, v] : align) onCommand(id, nyx::qt::BN_CLICKED, [this, v = v](auto&) { OnAlignmentChosen(v); });
    onCommand(kStopList, nyx::qt::CBN_SELCHANGE, [this](auto&) { OnStopEventChosen(); });
    // The extended page offers the acquire mode as a list, the other one as three radio buttons,
    // so only the matching controls are bound.
    if (extended()) {
        onCommand(kAcquireList, nyx::qt::CBN_SELCHANGE, [this](auto&) { OnAcquireChosen(acquireOfSelection()); });
    } else {
        const std::pair<int, int> acquire[] = {{kAuto, 0}, {kExternal, 1}, {kFrameTrigger, 2}};
        for (auto [id, v] : acquire) onCommand(id, nyx::qt::BN_CLICKED, [this, v = v](auto&) { OnAcquireChosen(v); });
    }
    for (int id : {kAcquireImages, kDelayImages, kDelayPercent}) {
        onCommand(id, nyx::qt::EN_CHANGE, [this, id](auto&) { OnNumberChanged(id); });
        onCommand(id, nyx::qt::EN_KILLFOCUS, [this, id](auto&) { OnNumberLeft(id); });
    }
}

// Reads copy_ without a test, as do the helpers built on it, so callers must make sure the copy is
// set.
DWORD COptionsDlgRecording::caps() const { return copy_->strSensor.strDescription.dwGeneralCapsDESC1; }

bool COptionsDlgRecording::frameTriggerExists() const {
    return (copy_->strSensor.strDescription2.dwValuesDESC2[15] & kCaps2FrameTrigger) == kCaps2FrameTrigger;
}

bool COptionsDlgRecording::noRecorder() const {
    return (caps() & kCapsNoRecorder) || noRecorderType(copy_->strGeneral.strCamType.wCameraType);
}

bool COptionsDlgRecording::noTimestamp() const {
    return (caps() & kCapsNoTimestamp) || noTimestampType(copy_->strGeneral.strCamType.wCameraType);
}

// copy_ must be set before the page is initialised: RefreshFromCopy tolerates null, but the
// interface and capability tests after it do not.
bool COptionsDlgRecording::onInitDialog() {
    RefreshFromCopy();
    ready_ = true;
    if (copy_->strAPIManager.wInterfaceType == kRecordingInterfaceCameraLink)
        for (int id : {kStorageGroup, kRecorder, kFifoBuffer, kAlignmentGroup, kMsb, kLsb}) showItem(id, true);
    if (caps() & kCapsStopEvent)
        for (int id : {kStopGroup, kStopList, kDelayImages, kDelayImagesLabel, kDelayPercent, kDelayPercentLabel})
            showItem(id, true);
    translateDialog(*this, Section(), 1000, 1200);
    return true;
}

void COptionsDlgRecording::RefreshFromCopy() {
    if (!copy_) return;
    // The old value is restored at the end rather than false, so a nested call such as writeFields
    // does not lift the guard while the outer one is still filling controls.
    const bool wasRefreshing = refreshing_;
    refreshing_ = true;
    NYX_Recording& r = copy_->strRecording;
    const bool en = enabledLook_;
    // Out-of-range values are corrected in the copy itself, not only on the page, so the copy and
    // the controls agree.
    if (r.wStorageMode > 1) r.wStorageMode = 0;
    if (r.wRecSubmode > 1) r.wRecSubmode = 0;
    storage_ = r.wStorageMode;
    recorder_ = r.wRecSubmode;

    // The list is rebuilt on each refresh, and its positions are not the modes: the sequence entry
    // (mode 4) is at index 3 with the frame trigger and at index 2 without it. That is why
    // selections are matched by text.
    auto* list = itemAs<ComboBox>(kAcquireList);
    if (extended() && list) {
        list->resetContent();
        list->addString(tr5(kAcquireTexts[0]));
        list->addString(tr5(kAcquireTexts[1]));
    }
    int highest = 0;
    if (frameTriggerExists()) {
        if (extended() && list) list->addString(tr5(kAcquireTexts[2]));
        highest = extended() ? 4 : 2;
        if (!extended()) enableItem(kFrameTrigger, en && copy_->strTiming.wModulationMode == 1);
    } else {
        highest = extended() ? 4 : 1;
        if (!extended()) enableItem(kFrameTrigger, false);
    }
    // A mode above the highest falls back to auto: on the radio page without a frame trigger, mode
    // 2 becomes 0.
    if (r.wAcquMode > highest) r.wAcquMode = 0;
    acquire_ = r.wAcquMode;
    acquireImages_ = static_cast<int>(std::min<DWORD>(r.dwAcquModeExNumberImages, INT_MAX));
    if (extended() && list) {
        list->addString(tr5(kAcquireTexts[4]));
        if (list) enableItem(kAcquireImages, en && acquire_ == 4);
    }

    // Modes 0 to 2 are the normal range; the ASCII capability raises it to 3, and a camera without
    // time stamps allows only 0.
    int highestStamp = 2;
    if (noTimestamp()) {
        for (int id : {kNoStamp, kBinary, kBinaryAscii, kAscii}) enableItem(id, false);
        highestStamp = 0;
    } else if (caps() & kCapsAsciiStamp) {
        highestStamp = 3;
    } else {
        enableItem(kAscii, false);
    }
    if (r.wTimeStampMode > highestStamp) r.wTimeStampMode = 0;
    timestamp_ = r.wTimeStampMode;
    alignment_ = copy_->strImage.wBitAlignment;

    if (caps() & kCapsNoExtAcquire) {
        if (extended()) {
            enableItem(kAcquireList, false);
            enableItem(kAcquireImages, false);
        } else {
            for (int id : {kAuto, kExternal, kFrameTrigger}) enableItem(id, false);
        }
    }
    // FIFO storage (1) leaves no recorder mode to choose. The open flag lifts only the restriction
    // for cameras without a recorder, not the one for FIFO storage.
    if ((!(dialogFlags() & kOpenFlagRecorderChoice) && noRecorder()) || storage_ == 1) {
        enableItem(kRingBuffer, false);
        enableItem(kSequence, false);
    }

    if (caps() & kCapsStopEvent) {
        DWORD images[4] = {};
        EstimateImagesPerSegment(&images[0], &images[1], &images[2], &images[3]);
        const WORD seg = copy_->strStorage.wActSeg;
        // Segments count from 1, so segment 2 reads images[1]. A number outside 1 to 4 gives 0
        // images, and the percentage then stays 0.
        activeImages_ = seg >= 1 && seg <= 4 ? static_cast<int>(std::min<DWORD>(images[seg - 1], INT_MAX)) : 0;
        if (auto* stop = itemAs<ComboBox>(kStopList)) {
            stop->resetContent();
            for (const char* t : kStopTexts) stop->addString(tr5(t));
        }
        stopEvent_ = r.wRecordStopEventMode;
        delayImages_ = static_cast<int>(std::min<DWORD>(r.dwRecordStopDelayImages, INT_MAX));
        // A delay of 250 images in a segment of 1000 is 25 percent. The product is formed in 64
        // bits because a large delay times 100 would overflow an int.
        delayPercent_ = activeImages_ < 1 ? 0 : static_cast<int>(std::int64_t(delayImages_) * 100 / activeImages_);
        // A stop event works only with auto acquire here, so the mode is reset in the copy too.
        // stopEvent_ is set before EnablePage, which reads it to disable the acquire controls.
        if (stopEvent_ != 0) {
            acquire_ = 0;
            r.wAcquMode = 0;
            EnablePage(en);
        }
    } else {
        stopEvent_ = 0;
    }
    writeFields();
    refreshing_ = wasRefreshing;
}

DWORD COptionsDlgRecording::dialogFlags() const { return dialog_ ? dialog_->setup().flags : 0; }

void COptionsDlgRecording::writeFields() {
    const bool wasRefreshing = refreshing_;
    refreshing_ = true;
    checkRadioButton(kRecorder, kFifoBuffer, storage_ == 1 ? kFifoBuffer : kRecorder);
    checkRadioButton(kRingBuffer, kSequence, recorder_ == 1 ? kRingBuffer : kSequence);
    const int stamps[] = {kNoStamp, kBinary, kBinaryAscii, kAscii};
    if (timestamp_ >= 0 && timestamp_ <= 3) checkRadioButton(kNoStamp, kBinaryAscii, stamps[timestamp_]);
    if (alignment_ == 0 || alignment_ == 1) checkRadioButton(kMsb, kLsb, alignment_ == 1 ? kLsb : kMsb);
    if (extended()) {
        if (auto* list = itemAs<ComboBox>(kAcquireList)) {
            // Finds the entry by its translated text. Mode 3 has no text and so finds nothing, and
            // -1 leaves the list without a selection.
            int found = -1;
            const QString wanted = acquire_ >= 0 && acquire_ <= 4 ? tr5(kAcquireTexts[acquire_]) : QString();
            for (int i = 0; i < std::min(list->count(), 5) && !wanted.isEmpty(); ++i)
                if (list->itemText(i) == wanted) {
                    found = i;
                    break;
                }
            list->setCurSel(found);
        }
    } else {
        // the acquire radios' ids enclose those of other groups: checked one by one
        const int acquire[] = {kAuto, kExternal, kFrameTrigger};
        if (acquire_ >= 0 && acquire_ <= 2)
            for (int i = 0; i < 3; ++i) checkButton(acquire[i], i == acquire_ ? 1 : 0);
    }
    if (auto* stop = itemAs<ComboBox>(kStopList)) stop->setCurSel(stopEvent_ >= 0 && stopEvent_ <= 2 ? stopEvent_ : -1);
    const std::pair<int, int> numbers[] = {
        {kAcquireImages, acquireImages_}, {kDelayImages, delayImages_}, {kDelayPercent, delayPercent_}};
    for (auto [id, v] : numbers) {
        const QString text = QString::number(v);
        // A text that is already right is not set again, so the field the user is typing in is
        // normally left alone.
        if (item(id) && itemText(id) != text) setItemText(id, text);
    }
    refreshing_ = wasRefreshing;
}

// An empty field keeps the last number, which OnNumberLeft can then put back.
void COptionsDlgRecording::readFields() {
    const std::pair<int, int*> numbers[] = {
        {kAcquireImages, &acquireImages_}, {kDelayImages, &delayImages_}, {kDelayPercent, &delayPercent_}};
    for (auto [id, v] : numbers)
        if (item(id) && !itemText(id).trimmed().isEmpty()) *v = clampedNumber(itemText(id));
}

// Works out each control's state anew from the camera's abilities, the current members and en, so
// a page that is enabled again does not offer what the camera lacks. RefreshFromCopy applies the
// same conditions; a changed rule has to be changed in both.
void COptionsDlgRecording::EnablePage(bool en) {
    if (copy_) {
        const bool blocked = (caps() & kCapsNoExtAcquire) || stopEvent_ != 0;
        if (extended()) {
            enableItem(kAcquireList, !blocked && en);
            enableItem(kAcquireImages, !blocked && en && acquire_ == 4);
        } else if (blocked) {
            for (int id : {kAuto, kExternal, kFrameTrigger}) enableItem(id, false);
        } else {
            enableItem(kAuto, en);
            enableItem(kExternal, en);
            enableItem(kFrameTrigger, en && frameTriggerExists() && copy_->strTiming.wModulationMode == 1);
        }
        enableItem(kRecorder, en);
        enableItem(kFifoBuffer, en);
        if (noTimestamp()) {
            for (int id : {kNoStamp, kBinary, kBinaryAscii, kAscii}) enableItem(id, false);
        } else {
            for (int id : {kNoStamp, kBinary, kBinaryAscii}) enableItem(id, en);
            enableItem(kAscii, en && (caps() & kCapsAsciiStamp));
        }
        const bool recorderChoice =
            storage_ != 1 && ((dialogFlags() & kOpenFlagRecorderChoice) || !noRecorder()) && en;
        enableItem(kRingBuffer, recorderChoice);
        enableItem(kSequence, recorderChoice);
        // Must come after the general lines above, because on this interface it replaces the state
        // of the storage radios: they also need a camera with a recorder.
        if (copy_->strAPIManager.wInterfaceType == kRecordingInterfaceCameraLink) {
            enableItem(kRecorder, en && !noRecorder());
            enableItem(kFifoBuffer, en && !noRecorder());
            enableItem(kMsb, en);
            enableItem(kLsb, en);
        }
        if (caps() & kCapsStopEvent)
            for (int id : {kStopGroup, kStopList, kDelayImages, kDelayImagesLabel, kDelayPercent, kDelayPercentLabel})
                enableItem(id, en);
    }
    COptionsDlgChildBase::EnablePage(en);
}

// The copy is written before the notice, so whoever handles the notice finds the new value there.
// The other handlers keep the same order.
void COptionsDlgRecording::OnStorageChosen(int mode) {
    if (refreshing_) return;
    storage_ = mode;
    copy_->strRecording.wStorageMode = static_cast<WORD>(mode);
    const bool recorderChoice =
        mode == 0 && ((dialogFlags() & kOpenFlagRecorderChoice) || !noRecorder()) && enabledLook_;
    enableItem(kRingBuffer, recorderChoice);
    enableItem(kSequence, recorderChoice);
    NotifyChange(kGroup, 1);
}

void COptionsDlgRecording::OnRecorderChosen(int mode) {
    if (refreshing_) return;
    recorder_ = mode;
    copy_->strRecording.wRecSubmode = static_cast<WORD>(mode);
    NotifyChange(kGroup, 2);
}

void COptionsDlgRecording::OnTimestampChosen(int mode) {
    if (refreshing_) return;
    timestamp_ = mode;
    copy_->strRecording.wTimeStampMode = static_cast<WORD>(mode);
    NotifyChange(kGroup, 4);
}

void COptionsDlgRecording::OnAlignmentChosen(int mode) {
    if (refreshing_) return;
    alignment_ = mode;
    copy_->strImage.wBitAlignment = static_cast<WORD>(mode);
    NotifyChange(kGroup, 5);
}

// Any event other than off forces auto acquire and the ring buffer. These two are reported first,
// as items 2 and 3, while the copy still holds the old stop event; the event itself is stored and
// reported last.
void COptionsDlgRecording::OnStopEventChosen() {
    if (refreshing_) return;
    auto* stop = itemAs<ComboBox>(kStopList);
    const int sel = stop ? stop->curSel() : -1;
    if (sel < 0) return;
    stopEvent_ = sel;
    if (sel != 0) {
        acquire_ = 0;
        recorder_ = 1;
        copy_->strRecording.wAcquMode = 0;
        copy_->strRecording.wRecSubmode = 1;
        writeFields();
        NotifyChange(kGroup, 2);
        NotifyChange(kGroup, 3);
    }
    copy_->strRecording.wRecordStopEventMode = static_cast<WORD>(sel);
    // Called for off as well: it locks the acquire controls while an event is chosen and frees
    // them again, as far as the camera allows, when it is not.
    EnablePage(true);
    NotifyChange(kGroup, 6);
}

// Turns the selected text back into its mode: without a frame trigger, index 2 holds the sequence
// text and gives 4. No selection or an unknown text gives -1, which OnAcquireChosen ignores.
int COptionsDlgRecording::acquireOfSelection() const {
    auto* list = itemAs<ComboBox>(kAcquireList);
    const int sel = list ? list->curSel() : -1;
    if (sel < 0) return -1;
    const QString text = list->itemText(sel);
    for (int mode = 0; mode < 5; ++mode)
        if (kAcquireTexts[mode][0] != '\0' && tr5(kAcquireTexts[mode]) == text) return mode;
    return -1;
}

void COptionsDlgRecording::showAcquireRefused() {
    const QString text = tr5("Acquire mode not possible") + QStringLiteral(",\r\n") +
                         tr5("because acquire input is disabled") + QStringLiteral(".\r\n") +
                         tr5("Please enable acquire signal under I/O signals") + QStringLiteral(".");
    nyx::qt::Balloon::showAt(item(extended() ? kAcquireList : kAuto), tr5("Acquire signal info!"), text,
                             nyx::qt::BalloonIcon::Information,
                             nyx::qt::BALLOON_CLOSE_ON_LBUTTON | nyx::qt::BALLOON_CLOSE_ON_KEY | nyx::qt::BALLOON_NO_FADE,
                             5500);
}

void COptionsDlgRecording::OnAcquireChosen(int mode) {
    if (refreshing_ || mode < 0) return;  // a list without a selection chooses nothing
    acquire_ = mode;
    // Every mode but auto needs the acquire input. The choice is refused only when the query
    // succeeds and says the signal is off; if the query fails, the choice stands.
    if (mode != 0) {
        bool on = true;
        if (IsSignalEnabled("Acquire", &on) == 0 && !on) {
            showAcquireRefused();
            acquire_ = 0;
            // Set before RefreshFromCopy, which loads the mode from the copy and so moves the
            // control back to auto.
            copy_->strRecording.wAcquMode = 0;
            RefreshFromCopy();
        }
    }
    // Uses acquire_ instead of mode, because a refusal has set it to 0. The change is reported in
    // that case too.
    copy_->strRecording.wAcquMode = static_cast<WORD>(acquire_);
    if (extended()) enableItem(kAcquireImages, enabledLook_ && acquire_ == 4);
    NotifyChange(kGroup, 3);
}

void COptionsDlgRecording::OnNumberChanged(int id) {
    // An emptied field is ignored so that the user can clear it and type a new number without a 0
    // being stored in between.
    if (refreshing_ || itemText(id).trimmed().isEmpty()) return;
    readFields();
    NYX_Recording& r = copy_->strRecording;
    DWORD reported = 0;
    switch (id) {
    case kAcquireImages:
        r.dwAcquModeExNumberImages = static_cast<DWORD>(acquireImages_);
        reported = 3;
        break;
    case kDelayImages:
        r.dwRecordStopDelayImages = static_cast<DWORD>(delayImages_);
        // Count and percentage are kept in step from whichever was edited. Both divisions cut off:
        // 10 of 30 images shows 33 percent, while typing 33 gives 9 images.
        delayPercent_ = activeImages_ < 1 ? 0 : static_cast<int>(std::int64_t(delayImages_) * 100 / activeImages_);
        reported = 6;
        break;
    default:
        delayImages_ = static_cast<int>(std::min<std::int64_t>(std::int64_t(delayPercent_) * activeImages_ / 100, INT_MAX));
        r.dwRecordStopDelayImages = static_cast<DWORD>(delayImages_);
        reported = 6;
        break;
    }
    // Shows the derived partner field; refreshing_ is set meanwhile, so its change notice does not
    // come back in here.
    writeFields();
    NotifyChange(kGroup, reported);
}

void COptionsDlgRecording::OnNumberLeft(int id) {
    if (!itemText(id).trimmed().isEmpty()) return;
    const int v = id == kAcquireImages ? acquireImages_ : id == kDelayImages ? delayImages_ : delayPercent_;
    const bool wasRefreshing = refreshing_;
    refreshing_ = true;
    setItemText(id, QString::asprintf("%d", v));
    refreshing_ = wasRefreshing;
}

// Reacts to three sources: a modulation change (group 1, item 5), group 4 items 1 and 2, after
// which the refresh estimates the images per segment again, and the four signal lines (group 7).
void COptionsDlgRecording::OnOtherPageChanged(int group, int changed) {
    if (!copy_) return;
    NYX_Recording& r = copy_->strRecording;
    if (group == 1 && changed == 5) {
        // The frame trigger mode is offered on the radio page only while modulation is on, so
        // switching modulation off sends mode 2 back to auto.
        if (copy_->strTiming.wModulationMode == 0 && r.wAcquMode == 2) {
            acquire_ = 0;
            r.wAcquMode = 0;
            writeFields();
            QWidget* anchor = nullptr;
            // The balloon points at a control of the timing page if that page and control exist,
            // otherwise at this page's acquire control.
            if (dialog_)
                if (auto* timing = dialog_->page(PageSlot::Timing)) anchor = timing->item(1126);
            if (!anchor) anchor = item(extended() ? kAcquireList : kAuto);
            const QString text = tr5("Acquire mode forced to 'auto'") + QStringLiteral(",\r\n") +
                                 tr5("due to a change of modulation mode to 'off'") + QStringLiteral("!");
            nyx::qt::Balloon::showAt(anchor, tr5("Acquire mode info!"), text, nyx::qt::BalloonIcon::Information,
                                     nyx::qt::BALLOON_CLOSE_ON_MOUSEMOVE | nyx::qt::BALLOON_CLOSE_ON_KEY |
                                         nyx::qt::BALLOON_NO_FADE,
                                     nyx::qt::kBalloonNoticeMs);
            NotifyChange(kGroup, 3);
        }
        RefreshFromCopy();
    } else if (group == 4 && (changed == 1 || changed == 2)) {
        RefreshFromCopy();
    } else if (group == 7 && changed >= 1 && changed <= 4) {
        if (acquireLineOff(*copy_, changed - 1) && r.wAcquMode != 0) {
            r.wAcquMode = 0;
            acquire_ = 0;
            NotifyChange(kGroup, 3);
            RefreshFromCopy();
        }
    }
}

}  // namespace nyx::dlg
