/*
 * Gives the option pages their shared ground: the link to the settings copy and the caller, the
 * report of an edit, and two calculations on the copy. SetContext has to come before onInitDialog,
 * which loads the controls from that copy straight away. A report goes first to the dialog, then
 * as a posted message to the caller's window. EstimateImagesPerSegment also asks the camera for
 * its region, while IsSignalEnabled works from the copy alone.
 */
#include "option_page.h"

#include "options_dlg.h"
#include "translate_dialog.h"

#include "vq4_cam.h"

#include "os/hwnd.h"

#include <QKeyEvent>

#include <cmath>
#include <cstring>
#include <string_view>

namespace nyx::dlg {
namespace {

constexpr DWORD kCapsMetadata = 0x4000, kOptionCapsCdi = 0x10000;
constexpr std::size_t kSignalNameBytes = 25;

}  // namespace

COptionsDlgChildBase::COptionsDlgChildBase(int templateId, QWidget* parent)
    : nyx::qt::Dialog("vq4_dlg", templateId, parent) {
    hide();
}

COptionsDlgChildBase::~COptionsDlgChildBase() = default;

void COptionsDlgChildBase::SetContext(NYX_Camera* copy, HWND parent, HANDLE camera, DWORD msgAccept,
                                      DWORD msgChange) {
    copy_ = copy;
    callerWindow_ = parent;
    camera_ = camera;
    msgAccept_ = msgAccept;
    msgChange_ = msgChange;
}

bool COptionsDlgChildBase::onInitDialog() {
    RefreshFromCopy();
    // Set after the first load, so that control changes caused by loading are not reported as
    // edits: NotifyChange returns at once until then.
    ready_ = true;
    translateDialog(*this, Section(), 1000, 1200);
    return true;
}

void COptionsDlgChildBase::OnOtherPageChanged(int, int) {}

void COptionsDlgChildBase::UpdateTemperature(SHORT, SHORT) {}

void COptionsDlgChildBase::keyPressEvent(QKeyEvent* e) {
    // An ignored key event travels on to the parent widget, which is how the dialog's own
    // keyPressEvent gets these keys from a focused page.
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: e->ignore(); return;
    default: nyx::qt::Dialog::keyPressEvent(e);
    }
}

void COptionsDlgChildBase::EnablePage(bool enable) {
    enabledLook_ = enable;
    update();
}

void COptionsDlgChildBase::NotifyChange(WORD group, DWORD item, bool pending) {
    if (!ready_) return;
    if (dialog_) dialog_->OnSettingChanged(group, item, pending);
    if (callerWindow_ != nullptr && msgChange_ != 0 && !(status_ & kStatusRefreshing)) {
        // Group in the high byte, item in the low one: group 4, item 2 is sent as 0x0402.
        const LPARAM lParam = static_cast<LPARAM>(((group & 0xFFu) << 8) | (item & 0xFFu));
        os::postMessage(callerWindow_, msgChange_, static_cast<WPARAM>(dialogHandle_ & 0xFFFFFFFFu), lParam);
    }
}

DWORD COptionsDlgChildBase::EstimateImagesPerSegment(DWORD* images1, DWORD* images2, DWORD* images3,
                                                     DWORD* images4) {
    DWORD* out[4] = {images1, images2, images3, images4};
    const NYX_Camera& c = *copy_;
    WORD x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // When the camera does not answer, the region in the settings copy stands in.
    if (NYX_GetROI(camera_, &x0, &y0, &x1, &y1) != 0) {
        x0 = c.strSensor.wRoiX0, y0 = c.strSensor.wRoiY0, x1 = c.strSensor.wRoiX1, y1 = c.strSensor.wRoiY1;
    }
    const DWORD caps = c.strSensor.strDescription.dwGeneralCapsDESC1;
    const WORD pageSize = c.strStorage.wPageSize;
    const long long w = static_cast<long long>(x1) - x0, h = static_cast<long long>(y1) - y0;
    double pixels = static_cast<double>((w + 1) * (h + 1));
    double extra = 0;
    const WORD type = c.strGeneral.strCamType.wCameraType;
    if (type == 0x1000 || type == 0x1010 || type == 0x1020) {
        if ((caps & kCapsMetadata) && pageSize != 0)
            extra = (c.strRecording.wMetaDataSize + pageSize - 1) / pageSize;
        const int sub = c.strGeneral.strCamType.wCameraSubType >> 8;
        // Integer divisions make this count move in steps: 1920 x 1080 gives w = 1919 and h =
        // 1079, so 21 * 271 * 192 = 1092672.
        if (sub == 0x20 || sub == 0x21 || sub == 0x23)
            pixels = static_cast<double>(((w + 98) / 96) * ((h + 6) / 4) * 192);
    }
    if (c.strSensor.wDoubleImage == 1) pixels *= 2;
    if ((caps & kOptionCapsCdi) && c.strSensor.wCDIMode == 1) pixels *= 2;
    // No page size, or no pixels: no page count, no images.
    long long pages = 0;
    if (pageSize != 0 && pixels > 0) {
        const double p = (extra + pixels) / pageSize;
        double whole = std::floor(p);
        // A started page counts as a whole one, but an excess of up to 1e-6 does not: 307200
        // pixels at 1000 per page are 307.2, so 308 pages.
        if (p - whole > 1e-6) whole += 1;
        pages = static_cast<long long>(whole);
    }
    for (int k = 0; k < 4; ++k) {
        const DWORD seg = c.strStorage.dwRamSegSize[k];
        // The division drops an image that fits only in part: 10000 pages at 308 per image give
        // 32.
        if (out[k]) *out[k] = pages > 0 ? static_cast<DWORD>(seg / pages) : 0;
    }
    return 0;
}

DWORD COptionsDlgChildBase::IsSignalEnabled(const char* text, bool* enabled) const {
    const std::string_view wanted(text ? text : "");
    const NYX_SignalDescriptors& descs = copy_->strSensor.strSignalDesc;
    for (int i = 0; i < 4; ++i) {
        const NYX_SignalDescriptor& d = descs.strSingleSignalDesc[i];
        for (int k = 0; k < 4; ++k) {
            // names need not end in a NUL within their 25 bytes
            const char* name = d.szSignalName[k];
            const std::string_view n(name, strnlen(name, kSignalNameBytes));
            if (n.find(wanted) == std::string_view::npos) continue;
            const NYX_Signal& s = copy_->strTiming.strSignal[i];
            if (k == s.wSelector) {
                if (enabled) *enabled = s.wEnable == 1;
                return 0;
            }
            break;  // the first matching name decides for this signal
        }
    }
    // The caller's flag is untouched on this path, so it must not be read without checking the
    // result.
    return NYX_ERROR_SDK_NOTAVAILABLE;
}

}  // namespace nyx::dlg
