// CHistWindow: the tool window that shows the histogram of one image channel
// of one camera (template 798, with the sigma and tolerance lines) or the
// profile of the image along a line drawn in the analysis window (template
// 515). It hosts one histogram control, reads everything it shows from its
// camera, remembers its position per camera and channel ("HistX%d%d",
// "HistY%d%d") and deletes itself when the user closes it.
#pragma once

#include "controls/toolwinbase.h"
#include "windows/camwinframe.h"
#include "windows/histbase.h"
#include "windows/histcamera.h"

#include <memory>
#include <string>
#include <vector>

inline constexpr int IDD_HISTOGRAM = 798;
inline constexpr int IDD_PROFILE = 515;

namespace hist {
// A profile line: its length (truncated) and the step per sample.
struct ProfileLine {
    int length = 0;
    double ux = 0.0, uy = 0.0;
};
ProfileLine MeasureLine(CamWinPoint start, CamWinPoint end);
// The zoom exponent that fits a profile of `length` samples on the axis.
int ProfileZoom(int length);
// The "HistX%d%d"/"HistY%d%d" value names of a camera and channel.
std::string PositionValueName(bool x, int camera, int channel);
}  // namespace hist

class CHistWindow : public CToolWinBase {
public:
    enum : int { kSigmaCheck = 2101, kToleranceCheck = 2118, kGetOffset = 2119, kOffsetEdit = 2120, kControlId = 2 };

    // windowKind: the frame's selector (1 from a colour window, 0 from a
    // black-and-white one); a line with a negative coordinate asks for a
    // histogram. The camera count is not used.
    CHistWindow(ICamWinFrame* mainFrame, std::unique_ptr<HistCamera> camera, int cameraIndex, int channel,
                int windowKind, int cameraCount, CamWinPoint lineStart, CamWinPoint lineEnd, int templateId,
                QWidget* owner = nullptr);
    // The window on a camera slot (not owned), as the frame creates it.
    template <class Slot>
    CHistWindow(ICamWinFrame* mainFrame, Slot* slot, int cameraIndex, int channel, int windowKind, int cameraCount,
                CamWinPoint lineStart, CamWinPoint lineEnd, int templateId, QWidget* owner = nullptr)
        : CHistWindow(mainFrame, MakeHistCamera(slot), cameraIndex, channel, windowKind, cameraCount, lineStart, lineEnd,
                      templateId, owner) {}
    ~CHistWindow() override;

    bool Create(const std::string& title);
    bool OnInitDialog() override;

    void UpdateHistogram(HWND parent, int channel, int vertExp, int zoomExp, int offset);
    void UpdateProfile(bool redrawOnly);
    void Refresh();
    void GetMarkers(int* minimum, int* maximum) const;
    void SetMarkers(int minimum, int maximum, int mean);

    bool IsProfile() const;
    CamWinPoint lineStart() const { return lineStart_; }
    CamWinPoint lineEnd() const { return lineEnd_; }
    CHistBase* control() const { return control_; }
    int cameraIndex() const { return camIndex_; }
    int channel() const { return channel_; }
    int toleranceBase() const { return toleranceBase_; }
    int optionBits() const { return optionBits_; }
    const std::vector<std::int32_t>& profile() const { return profile_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void SavePosition();
    void DestroyControl();

    int minimum_ = 0, maximum_ = 0;
    int mean_ = 0;
    int bits_ = 16;
    int alignUpper_ = 0;
    int templateId_;
    CamWinPoint lineStart_, lineEnd_;
    ICamWinFrame* mainFrame_;
    std::string title_;
    CHistBase* control_ = nullptr;
    std::unique_ptr<HistCamera> camera_;
    std::shared_ptr<const ShownImage> image_;  // what the control counts: held until the next one
    int camIndex_;
    int channel_;
    int windowKind_;
    int vertExp_ = 10, zoomExp_ = 1, horzOffset_ = 0;
    bool sigmaLine_ = false;
    bool toleranceLine_ = false;
    std::vector<std::int32_t> profile_;
    bool profileAllocated_ = false;
    int optionBits_ = 0;
    int toleranceBase_ = 30;
    bool positionSaved_ = false;
};
