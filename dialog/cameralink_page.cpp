/*
 * Shows the five-word transfer-parameter record of the dialog's camera copy as lists and check
 * boxes, and writes the user's changes back into it. RefreshFromCopy goes from record to controls
 * and replaces values the page cannot show; such corrections are sent to the camera at once. The
 * handlers wired up in the constructor go the other way: they change one word of the record and
 * call NotifyChange, without sending anything themselves. Both directions work on copy_, so they
 * do nothing while it is null.
 */
#include "cameralink_page.h"

#include "vq4_cam.h"

#include "qt/controls.h"
#include "qt/notify.h"

#include <cstdlib>

namespace nyx::dlg {
namespace {

using nyx::qt::ComboBox;

// Group number passed to NotifyChange by this page's handlers; the item number beside it tells the
// settings apart, from 1 for the baud rate to 5 for continuous transmission.
constexpr WORD kGroupCameralinkPage = 6;
constexpr WORD kTypeLowClock = 0x0260;
constexpr DWORD kCapsDualTap = 0x10;
// These bits share the kTransmit word with the continuous flag in bit 0, so that word must be
// changed bit by bit and not overwritten.
constexpr DWORD kTransmit19200 = 1u << 9, kTransmit38400 = 1u << 10;
constexpr DWORD kBaudDefault = 9600;

// Fields of the transfer-parameter record.
enum Field { kBaudrate = 0, kClock = 1, kCCline = 2, kDataFormat = 3, kTransmit = 4 };

constexpr int kBaudList = 1109, kClockList = 1111, kCC1 = 1113, kCC2 = 1115, kCC4 = 1119, kSingleTap = 1121,
              kDualTap = 1122, kContinuous = 1123, k16bit = 1124, k12bit = 1125;

// The number an entry's text stands for (leading blanks skipped); 0 when none.
DWORD entryNumber(const QString& text) { return DWORD(std::strtoul(text.trimmed().toLatin1().constData(), nullptr, 10)); }

// Selects the entry whose number is `value`; otherwise entry 0, and the
// value becomes `fallback`. Returns whether the value had to change.
bool selectNumber(ComboBox* box, DWORD& value, DWORD fallback) {
    // Without a list box the value stays as it is and counts as unchanged.
    if (!box) return false;
    for (int i = 0; i < box->count(); ++i)
        if (entryNumber(box->itemText(i)) == value) {
            box->setCurSel(i);
            return false;
        }
    // Callers pass the number of entry 0 as fallback, so that list and record agree afterwards.
    // With the entries 32000000, 64000000 and 80000000, a stored 66666000 selects entry 0, becomes
    // 32000000 and returns true.
    box->setCurSel(box->count() > 0 ? 0 : -1);
    if (value == fallback) return false;
    value = fallback;
    return true;
}

}  // namespace

COptionsDlgCameralink::COptionsDlgCameralink(QWidget* parent) : COptionsDlgChildBase(151, parent) {
    onCommand(kBaudList, nyx::qt::CBN_SELCHANGE, [this](auto&) { OnListChanged(kBaudList, kBaudrate, 1); });
    onCommand(kClockList, nyx::qt::CBN_SELCHANGE, [this](auto&) { OnListChanged(kClockList, kClock, 2); });
    onCommand(kCC1, nyx::qt::BN_CLICKED, [this](auto&) { OnCheckChanged(kCC1, kCCline, 1u << 0, 3); });
    onCommand(kCC2, nyx::qt::BN_CLICKED, [this](auto&) { OnCheckChanged(kCC2, kCCline, 1u << 1, 3); });
    // CC4 is bit 3 of the word. Bit 2 has no box on this page and keeps its value.
    onCommand(kCC4, nyx::qt::BN_CLICKED, [this](auto&) { OnCheckChanged(kCC4, kCCline, 1u << 3, 3); });
    onCommand(kSingleTap, nyx::qt::BN_CLICKED, [this](auto&) { OnFormatChanged(); });
    onCommand(kDualTap, nyx::qt::BN_CLICKED, [this](auto&) { OnFormatChanged(); });
    onCommand(kContinuous, nyx::qt::BN_CLICKED, [this](auto&) { OnCheckChanged(kContinuous, kTransmit, 1u << 0, 5); });
}

// Reads through copy_ without a null check, so copy_ must be set before the call.
bool COptionsDlgCameralink::dualTapOffered() const {
    return (copy_->strSensor.strDescription.dwGeneralCapsDESC1 & kCapsDualTap) != 0;
}

void COptionsDlgCameralink::RefreshFromCopy() {
    if (!copy_) return;
    // Set after the null check, so the early return cannot leave the flag on.
    refreshing_ = true;
    DWORD* rec = copy_->strAPIManager.dwTransferParams;
    const bool lowClock = copy_->strGeneral.strCamType.wCameraType == kTypeLowClock;
    auto* baud = itemAs<ComboBox>(kBaudList);
    auto* clock = itemAs<ComboBox>(kClockList);
    bool correct = false;
    // The lists are filled once: later refreshes only select.
    if (!filled_) {
        // The rates offered depend on the transmit bits found at the first fill; 9600 is there in
        // any case, as the fallback needs it.
        if (baud) {
            baud->addString(QStringLiteral(" 9600"));
            if (rec[kTransmit] & kTransmit19200) baud->addString(QStringLiteral("19200"));
            if (rec[kTransmit] & kTransmit38400) baud->addString(QStringLiteral("38400"));
        }
        if (clock) {
            // The first entry has to match the fallback given to selectNumber for the clock
            // further down.
            clock->addString(lowClock ? QStringLiteral("32000000") : QStringLiteral("40000000"));
            clock->addString(lowClock ? QStringLiteral("64000000") : QStringLiteral("66666000"));
            clock->addString(QStringLiteral("80000000"));
        }
        filled_ = true;
    }
    correct |= selectNumber(baud, rec[kBaudrate], kBaudDefault);
    correct |= selectNumber(clock, rec[kClock], lowClock ? 32000000u : 40000000u);
    checkButton(kCC1, (rec[kCCline] >> 0) & 1);
    checkButton(kCC2, (rec[kCCline] >> 1) & 1);
    checkButton(kCC4, (rec[kCCline] >> 3) & 1);
    // 0 is no format: it is shown and stored as single tap.
    if (rec[kDataFormat] == 0) {
        rec[kDataFormat] = 1;
        correct = true;
    }
    // A format other than 1 or 2 leaves both boxes unchecked and stays in the record.
    checkButton(kSingleTap, rec[kDataFormat] == 1 ? 1 : 0);
    checkButton(kDualTap, rec[kDataFormat] == 2 ? 1 : 0);
    checkButton(kContinuous, rec[kTransmit] & 1);
    // The 20 bytes are the five DWORD fields. The call is made once, after all corrections, and is
    // skipped when nothing was corrected or no camera handle is set.
    if (correct && camera_) NYX_SetTransferParameter(camera_, rec, 20);
    if (dualTapOffered()) {
        enableItem(kDualTap, true);
        enableItem(k12bit, true);
    }
    refreshing_ = false;
}

void COptionsDlgCameralink::OnListChanged(int id, int field, DWORD item) {
    auto* box = itemAs<ComboBox>(id);
    if (!box || box->curSel() < 0 || !copy_) return;
    // Stores the number in the entry's text, not its index: " 9600" gives 9600.
    copy_->strAPIManager.dwTransferParams[field] = entryNumber(box->itemText(box->curSel()));
    NotifyChange(kGroupCameralinkPage, item);
}

void COptionsDlgCameralink::OnCheckChanged(int id, int field, DWORD bit, DWORD item) {
    if (!copy_) return;
    DWORD& v = copy_->strAPIManager.dwTransferParams[field];
    // Changes the one bit and keeps the rest. Unchecking continuous turns 0x601 into 0x600, so the
    // two baud rate bits survive.
    v = isButtonChecked(id) == 1 ? (v | bit) : (v & ~bit);
    NotifyChange(kGroupCameralinkPage, item);
}

void COptionsDlgCameralink::OnFormatChanged() {
    if (!copy_) return;
    // The index is one less than the stored format: single tap gives 0 and is stored as 1, dual
    // tap gives 1 and is stored as 2. With neither box checked, the record is left alone.
    const int index = isButtonChecked(kSingleTap) == 1 ? 0 : isButtonChecked(kDualTap) == 1 ? 1 : -1;
    if (index < 0) return;
    copy_->strAPIManager.dwTransferParams[kDataFormat] = DWORD(index + 1);
    NotifyChange(kGroupCameralinkPage, 4);
}

void COptionsDlgCameralink::EnablePage(bool enable) {
    enableItem(kBaudList, enable);
    enableItem(kSingleTap, enable);
    enableItem(k16bit, enable);
    // Dual tap also needs the camera's capability bit. When disabling, the && skips
    // dualTapOffered(), so copy_ is not read here.
    enableItem(kDualTap, enable && dualTapOffered());
    COptionsDlgChildBase::EnablePage(enable);
}

}  // namespace nyx::dlg
