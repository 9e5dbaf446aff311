/*
 * Tool window that shows either the histogram of a camera image or the grey values along a line,
 * depending on whether both line ends have non-negative coordinates. OnInitDialog places the
 * window and creates the child control. UpdateHistogram then hands over data and view together,
 * while Refresh swaps in the current image and keeps the view. The control gets pointers into
 * image_ or profile_, so these members have to outlive its use of them. Closing and destruction
 * share SavePosition and DestroyControl, which both tolerate a second call.
 */
#include "windows/histwindow.h"

#include "controls/monitorrect.h"
#include "services/registryvalues.h"
#include "windows/camwinbase.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace hist {

// The length is cut to whole pixels and the step is the distance divided by it, so (0,0) to (3,4)
// gives 5 samples with steps 0.6 and 0.8. A length of 0 skips the division.
ProfileLine MeasureLine(CamWinPoint start, CamWinPoint end) {
    const double dx = end.x - start.x, dy = end.y - start.y;
    ProfileLine l;
    l.length = static_cast<int>(std::sqrt(dx * dx + dy * dy));
    if (l.length > 0) {
        l.ux = dx / l.length;
        l.uy = dy / l.length;
    }
    return l;
}

// Lowers the zoom by one for each doubling from 64 on, so that the whole line fits the plot. A
// length of 500 passes 64, 128 and 256, which gives exponent 7 and 512 visible values.
int ProfileZoom(int length) {
    int k = 0;
    for (int threshold = 64; threshold <= 65536; threshold *= 2)
        if (length >= threshold) ++k;
    return 10 - k;
}

// Loading and saving both build the name here, so a change affects both alike but loses positions
// already stored. Camera 1 and channel 0 give HistX10.
std::string PositionValueName(bool x, int camera, int channel) {
    char name[32];
    std::snprintf(name, sizeof name, x ? "HistX%d%d" : "HistY%d%d", camera, channel);
    return name;
}

}  // namespace hist

CHistWindow::CHistWindow(ICamWinFrame* mainFrame, std::unique_ptr<HistCamera> camera, int cameraIndex, int channel,
                         int windowKind, int /*cameraCount*/, CamWinPoint lineStart, CamWinPoint lineEnd,
                         int templateId, QWidget* owner)
    : CToolWinBase(templateId, owner),
      templateId_(templateId),
      lineStart_(lineStart),
      lineEnd_(lineEnd),
      mainFrame_(mainFrame),
      camera_(std::move(camera)),
      camIndex_(cameraIndex),
      channel_(channel),
      windowKind_(windowKind) {}

// After a normal close both calls find their work done; they matter when the window is destroyed
// without a close event.
CHistWindow::~CHistWindow() {
    SavePosition();
    DestroyControl();
}

// A single negative coordinate is enough to make this a histogram window.
bool CHistWindow::IsProfile() const {
    return lineStart_.x >= 0 && lineStart_.y >= 0 && lineEnd_.x >= 0 && lineEnd_.y >= 0;
}

bool CHistWindow::Create(const std::string& title) {
    // Has to be set before the dialog is created, because OnInitDialog puts it into the title bar.
    title_ = title;
    CToolWinBase::Create();  // its FALSE only says that the focus was set
    return control_ != nullptr;
}

bool CHistWindow::OnInitDialog() {
    CToolWinBase::OnInitDialog();

    // the remembered corner, pulled back onto the desktop
    int x = GetRegistryDword(hist::PositionValueName(true, camIndex_, channel_).c_str());
    int y = GetRegistryDword(hist::PositionValueName(false, camIndex_, channel_).c_str());
    g_DesktopRect.ClampPosition(x, y, width(), height());
    placeAt(PlaceNewWindow(QPoint(x, y), size(), nullptr, this));
    update();

    bits_ = camera_->GetBitDepth();
    alignUpper_ = camera_->GetAlignUpper();
    // The pattern is asked for only in window kind 1 with a colour camera; -1 selects grey
    // counting.
    const int pattern = windowKind_ == 1 && camera_->IsColor(0) != 0 ? camera_->IsColor(1) : -1;

    // A profile passes -1 as bit depth, so the model takes its range from the number of samples
    // instead of from the pixel depth.
    if (IsProfile()) control_ = new CHistBase(IDB_HIST_GREY, -1, -1, -1);
    else if (pattern == -1) control_ = new CHistBase(IDB_HIST_GREY, bits_, alignUpper_, -1);
    else control_ = new CHistBase(IDB_HIST_COLOR, bits_, alignUpper_, pattern);
    // The scroll bar's width is added on top, so the plot keeps its full fixed width beside it.
    const int sbw = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    control_->Create(hist::WS_CHILD | hist::WS_VISIBLE | hist::WS_VSCROLL, QRect(0, 0, hist::kWidth + sbw, hist::kHeight),
                     &body(), kControlId);
    // Packs both numbers into one, with the camera in the low byte: channel 1 of camera 2 becomes
    // 258.
    control_->identity = channel_ * 256 + camIndex_;

    setWindowTitle(QString::fromStdString(title_));
    if (templateId_ == IDD_HISTOGRAM) {
        nyx::qt::Dialog& d = body();
        // The check boxes just store their state; Refresh turns it into lines the next time it
        // runs.
        d.onCommand(kSigmaCheck, nyx::qt::BN_CLICKED,
                    [this](nyx::qt::Notification&) { sigmaLine_ = body().isButtonChecked(kSigmaCheck) == 1; });
        d.onCommand(kToleranceCheck, nyx::qt::BN_CLICKED,
                    [this](nyx::qt::Notification&) { toleranceLine_ = body().isButtonChecked(kToleranceCheck) == 1; });
        d.onCommand(kGetOffset, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) {
            // Uses the mean of the last update as the base from which Refresh measures the
            // tolerance.
            toleranceBase_ = mean_;
            body().setItemText(kOffsetEdit, QString::number(toleranceBase_));
        });
        d.onCommand(kOffsetEdit, nyx::qt::EN_CHANGE, [this](nyx::qt::Notification&) {
            // the leading integer of the text, 0 without one
            const std::string text = body().itemText(kOffsetEdit).toStdString();
            toleranceBase_ = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
        });
        d.setItemText(kOffsetEdit, QString::number(toleranceBase_));
    }
    return false;
}

// Sets new data and a new view together. A profile window keeps just the offset from the
// arguments, since UpdateProfile replaces the zoom and the vertical exponent with its own.
void CHistWindow::UpdateHistogram(HWND, int channel, int vertExp, int zoomExp, int offset) {
    if (!control_ || IsProfile()) {
        vertExp_ = vertExp;
        zoomExp_ = zoomExp;
        horzOffset_ = offset;
        if (control_) UpdateProfile(false);
        return;
    }
    // the window counts, zooms and paints its own copy of the image shown
    image_ = camera_->CurrentImage();
    const int w = image_ ? image_->width : 0;
    int h = image_ ? image_->height : 0;
    const std::uint16_t* pixels = image_ ? image_->pixels.data() : nullptr;
    const bool doubleLayout = image_ && image_->doubleLayout;
    // Computed in 64 bits so that large dimensions cannot overflow; the count is limited to the
    // int range when passed on.
    long long n = static_cast<long long>(std::max(w, 0)) * std::max(h, 0);
    // A double image holds two pictures one above the other, so one channel gets half the rows.
    // For 1000 x 800 that is 400000 pixels, and channel 1 starts at pixel 400000.
    if (doubleLayout) {
        n /= 2;
        h /= 2;
    }
    optionBits_ = 0;
    if (doubleLayout && channel == 1) {
        optionBits_ |= 1;
        if (pixels) pixels += n;
    }
    vertExp_ = vertExp;
    zoomExp_ = zoomExp;
    horzOffset_ = offset;
    // The model keeps this pointer, so image_ must hold the same image until new data are passed.
    control_->SetData(static_cast<int>(std::min<long long>(n, INT32_MAX)), w, h, pixels, vertExp, zoomExp, offset,
                      true);
    minimum_ = camera_->GetConvertMin(channel);
    maximum_ = camera_->GetConvertMax(channel);
    std::uint16_t mean = 0;
    camera_->GetMeanAndRms(&mean, nullptr, optionBits_);
    mean_ = mean;
    control_->DrawMarkers(nullptr, minimum_, maximum_, mean_);
    control_->update();
}

// Samples the line into profile_. With redrawOnly the control still has the buffer from an earlier
// full call, so a repaint is enough and the user's zoom survives.
void CHistWindow::UpdateProfile(bool redrawOnly) {
    if (!control_) return;
    const hist::ProfileLine line = hist::MeasureLine(lineStart_, lineEnd_);
    // The buffer is sized once and then refilled in place, which keeps the pointer given to the
    // control valid.
    if (!profileAllocated_) {
        profile_.assign(static_cast<std::size_t>(line.length), 0);
        profileAllocated_ = true;
    }
    // samples stay inside the image (or the shown half of a double image)
    const int w = camera_->GetWidth();
    int h = camera_->GetHeight();
    std::uint8_t dbl = 0;
    camera_->GetDoubleImage(&dbl);
    if (dbl || (camera_->IsFileImage() && camera_->IsFileDoubleImage())) h /= 2;
    double x = lineStart_.x, y = lineStart_.y;
    for (std::size_t i = 0; i < profile_.size(); ++i) {
        if (w > 0 && h > 0) {
            // Positions beyond the border repeat the nearest edge pixel instead of reading outside
            // the image.
            const int px = std::clamp(static_cast<int>(x), 0, w - 1);
            const int py = std::clamp(static_cast<int>(y), 0, h - 1);
            profile_[i] = camera_->GetPixelValue(px, py, channel_);
        } else {
            profile_[i] = 0;
        }
        x += line.ux;
        y += line.uy;
    }
    if (redrawOnly) {
        control_->Redraw(false);
        return;
    }
    zoomExp_ = hist::ProfileZoom(line.length);
    // A full bar stands for 2^bits, so the value 2048 of a 12-bit camera reaches half the height.
    vertExp_ = bits_;
    control_->SetMode(hist::kModeProfile, line.length);
    control_->SetData(line.length, 1, 1, profile_.empty() ? nullptr : profile_.data(), bits_, zoomExp_, horzOffset_,
                      false);
    control_->update();
}

// Live update: it replaces the pixels, the mean and the extra lines, but not the zoom, the offset
// or the minimum and maximum markers.
void CHistWindow::Refresh() {
    if (!control_) return;
    if (IsProfile()) {
        UpdateProfile(true);
        return;
    }
    image_ = camera_->CurrentImage();
    const int w = image_ ? image_->width : 0;
    int h = image_ ? image_->height : 0;
    const std::uint16_t* pixels = image_ ? image_->pixels.data() : nullptr;
    long long n = static_cast<long long>(std::max(w, 0)) * std::max(h, 0);
    const bool doubleLayout = image_ && image_->doubleLayout;
    if (doubleLayout) {
        n /= 2;
        h /= 2;
    }
    optionBits_ = 0;
    std::uint16_t mean = 0;
    double rms = 0.0;
    // Statistics are first fetched for the whole image or first half, then replaced if the window
    // shows the second half.
    camera_->GetMeanAndRms(&mean, &rms, 0);
    if (doubleLayout && channel_ == 1) {
        optionBits_ |= 1;
        camera_->GetMeanAndRms(&mean, &rms, 1);
        if (pixels) pixels += n;
    }
    // The new pointer has to follow the change of image_ above, because the model would otherwise
    // go on reading the image held before.
    control_->model().ReplaceData(static_cast<int>(std::min<long long>(n, INT32_MAX)), w, h, pixels);
    mean_ = mean;
    // In the model a negative value means unchanged, so markers set by the user stay where they
    // are.
    control_->SetMarkers(-1, -1, mean_);
    const double sigma = sigmaLine_ ? rms : 0.0;
    // One tenth of the distance from the base to the mean: mean 1100 and base 100 give 100, drawn
    // at 100 and 150 to both sides of the mean. The model draws no tolerance lines for 0 or less.
    const double tolerance = toleranceLine_ ? (mean_ - toleranceBase_) * 0.1 : 0.0;
    control_->SetLines(sigma, tolerance);
    control_->Redraw(false);
}

// Without a control the caller's variables stay untouched, so they should be initialised
// beforehand.
void CHistWindow::GetMarkers(int* minimum, int* maximum) const {
    if (control_) control_->GetMarkers(minimum, maximum);
}

void CHistWindow::SetMarkers(int minimum, int maximum, int mean) {
    if (control_ && !IsProfile()) control_->SetMarkers(minimum, maximum, mean);
}

void CHistWindow::changeEvent(QEvent* e) {
    CToolWinBase::changeEvent(e);
    // The event also arrives when the window loses activation, so the second test keeps that case
    // from changing the active camera.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (control_) control_->setFocus(Qt::ActiveWindowFocusReason);
        if (mainFrame_) mainFrame_->SetActiveCamera(camIndex_, channel_);
    }
}

void CHistWindow::closeEvent(QCloseEvent* e) {
    CToolWinBase::closeEvent(e);
    // The base class may refuse to close; then the window has to stay whole, with its control and
    // its entry in the frame.
    if (!e->isAccepted()) return;
    if (mainFrame_) {
        // the frame tells its windows apart by kind, camera and channel
        CCamWinBase descriptor(mainFrame_, camIndex_, channel_, 0, 1);
        descriptor.bNoCloseNotify = true;
        descriptor.iWindowKind = kCamWinHistogram;
        mainFrame_->ChildWindowClosed(&descriptor);
    }
    SavePosition();
    DestroyControl();
    // Deletion is left to the event loop, because the object is still handling its own event here.
    deleteLater();
}

void CHistWindow::SavePosition() {
    // A window that was not initialised has no position worth keeping and would overwrite the
    // stored one.
    if (positionSaved_ || !initialised()) return;
    positionSaved_ = true;
    const QPoint at = geometry().topLeft();
    // A negative coordinate, as on a screen left of the main one, wraps in the unsigned value and
    // comes back negative when it is read into an int.
    SetRegistryDword(hist::PositionValueName(true, camIndex_, channel_).c_str(), static_cast<DWORD>(at.x()));
    SetRegistryDword(hist::PositionValueName(false, camIndex_, channel_).c_str(), static_cast<DWORD>(at.y()));
}

void CHistWindow::DestroyControl() {
    delete control_;
    // Other methods test this pointer before use, and a second call then deletes null, which does
    // nothing.
    control_ = nullptr;
}
