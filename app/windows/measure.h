// CMeasure: the measurement tool window. Template 757 shows the camera's
// per-image test results (optionally averaged), logs them to "Meas.txt" when
// the user has put such a file in the log folder, and draws the noise
// spectrum or the conversion-factor curve; template 797 draws the value
// histogram averaged over images. The analysis options the user switches go
// to the frame as WM_MEASURE_CMD (code 0 posted, the others sent).
#pragma once

#include "camera/testresult.h"
#include "controls/toolwinbase.h"
#include "windows/camwinframe.h"
#include "windows/histbase.h"
#include "windows/measuremodel.h"

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QAbstractButton;
namespace velmora_controls {
class CMButton;
}
namespace nyx::qt {
class DataExchange;
}

inline constexpr int IDD_MEASURE = 757;
inline constexpr int IDD_MEASURE_HIST = 797;

namespace measure {
inline constexpr std::uint32_t WM_MEASURE_CMD = 0x8000 + 200;

enum Command : int {
    kCmdClosed = 0,
    kCmdOffsetOn = 1, kCmdOffsetOff = 2,
    kCmdFftOn = 3, kCmdFftOff = 4,
    kCmdOffsetSubOn = 5, kCmdOffsetSubOff = 6,
    kCmdHanningOn = 7, kCmdHanningOff = 8,
    kCmdVerticalOn = 9, kCmdVerticalOff = 10,
    kCmdAverageFirst = 11, kCmdTransformFirst = 12,
    kCmdNoiseOn = 13, kCmdNoiseOff = 14,
    kCmdMedianFile = 101,
};
}  // namespace measure

class CMeasure : public CToolWinBase {
public:
    enum : int {
        kOffsetButton = 2056, kFft = 2091, kLines = 2092, kOffsetSub = 2093, kDamping = 2094, kHanning = 2095,
        kVertical = 2096, kAverageFirst = 2097, kTransformFirst = 2098, kConversionGraph = 2099, kNoise = 2100,
        kClear = 2110, kCopy = 2111, kMedianFile = 2115, kSampleFrom = 2115, kSampleTo = 2116, kImages = 2117,
        kDarkOffsetEdit = 2009, kGraphId = 2,
    };

    CMeasure(int templateId, QWidget* parent);
    ~CMeasure() override;

    void SetMainFrame(ICamWinFrame* frame) { mainFrame_ = frame; }
    // Builds the window with its title; the creator shows it.
    bool Create(const std::string& title);
    bool OnInitDialog() override;
    void AddMeasurement(const TestResult& r);

    // What the window shows and the state behind it.
    const measure::Values& values() const { return values_; }
    const measure::Damping& damping() const { return damping_; }
    CHistBase* graph() const { return graph_; }
    const std::vector<std::int32_t>& graphValues() const { return graphValues_; }
    int graphCount() const { return graphCount_; }
    bool offsetMode() const { return offsetMode_; }
    bool logging() const { return log_.IsOpen(); }
    velmora_controls::CMButton* offsetButton() const { return offsetButton_; }
    int sampleFrom() const { return sampleFrom_; }
    int sampleTo() const { return sampleTo_; }
    int numImages() const { return numImages_; }

    // Local time of a log line (a seam for tests).
    struct Clock {
        int hour, minute, second, millisecond;
    };
    void SetClock(std::function<Clock()> clock) { clock_ = std::move(clock); }

protected:
    void closeEvent(QCloseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void DoDataExchange(nyx::qt::DataExchange& dx);
    void Command(int code);
    void ReadControls();
    void ShowValues();
    void OnOffset();
    void OnFft();
    void OnConversionGraph();
    void OnDamping();
    void ApplyFftLayout(bool send);
    void CutWindow();
    void RestoreWindow();
    void ShapeGraph(int count, int modeValue, int half);
    void ReadHistogramFields();
    Clock Now() const;

    measure::Values values_;
    int fft_ = 0, conversionGraph_ = 0;
    bool histogramMeasurement_ = false;
    int offsetSub_ = 0;
    int order_ = 0;
    int hanning_ = 0, vertical_ = 0;
    measure::Damping damping_;
    int sampleFrom_ = 0, sampleTo_ = 4095, numImages_ = 10;
    ICamWinFrame* mainFrame_ = nullptr;
    QComboBox* linesList_ = nullptr;
    QComboBox* dampingList_ = nullptr;
    QAbstractButton* noiseButton_ = nullptr;
    velmora_controls::CMButton* offsetButton_ = nullptr;
    measure::MeasLog log_;
    CHistBase* graph_ = nullptr;
    int templateId_;
    std::vector<std::int32_t> graphValues_;
    bool offsetMode_ = false;
    bool initialised_ = false;
    int spectrumCount_ = 0, pixelRate_ = 0;
    int graphCount_ = 0;
    bool cut_ = false;
    bool positionSaved_ = false;
    std::function<Clock()> clock_;
};
