/*
 * Runs a tool window in one of two layouts chosen by the template id: test figures per image with
 * an optional spectrum or conversion curve, or a value histogram averaged over images. Create
 * leads to OnInitDialog, which fills the lists, builds the graph and connects the handlers. Option
 * changes are read into members by ReadControls and passed to the frame by Command. Results arrive
 * through AddMeasurement, which folds them into values_, logs them, rewrites graphValues_ in place
 * and redraws. ShapeGraph gives the graph the address of graphValues_, so that vector must keep
 * its size while the graph lives.
 */
#include "windows/measure.h"

#include "controls/monitorrect.h"
#include "controls/velmora_controls.h"
#include "qt/exchange.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "services/registryvalues.h"

#include "os/hwnd.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QAbstractItemView>
#include <QComboBox>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

using nyx::qt::DataExchange;

namespace {
// One slot for each 16-bit value, 0 to 65535. The indexes and counts in AddMeasurement are clamped
// against this size.
constexpr int kGraphValues = 65536;
constexpr int kCaptionGap = 12;
// A graph value from a double, truncated and held inside the int range.
std::int32_t GraphValue(double v) {
    // NaN has to be caught first: it fails both range comparisons below and would reach the cast,
    // which is undefined for it. Otherwise 2.9 gives 2 and 3e9 gives INT32_MAX.
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}  // below "Noise Analysis" when the window is cut
// The position in this list is what OnDamping hands to damping_.Select. The text of entry 0 is
// temporary, because AddMeasurement replaces it with the running count.
const char* const kDampingItems[] = {"N++", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
const char* const kLinesItems[] = {"1", "2", "4", "8", "16", "32", "YRes/8", "YRes/4", "YRes/2", "YRes"};
}  // namespace

// Sets up state only; the controls and graph_ stay null until OnInitDialog. graphValues_ gets its
// full size here, so later code can index it without growing it.
CMeasure::CMeasure(int templateId, QWidget* parent)
    : CToolWinBase(templateId, parent),
      histogramMeasurement_(templateId == IDD_MEASURE_HIST),
      templateId_(templateId),
      graphValues_(kGraphValues, 0) {
    // The hook must be in place before Create, since OnInitDialog depends on the exchange to fill
    // the control pointers.
    body().exchange = [this](DataExchange& dx) { DoDataExchange(dx); };
}

CMeasure::~CMeasure() {
    // A window that never finished OnInitDialog has no position worth keeping and must not
    // overwrite the stored one.
    if (initialised_ && !positionSaved_) {
        positionSaved_ = true;
        const QPoint at = geometry().topLeft();
        SetRegistryDword("MeasX", static_cast<DWORD>(at.x()));
        SetRegistryDword("MeasY", static_cast<DWORD>(at.y()));
    }
    OnDestroy();
    // The graph holds a pointer into graphValues_, so it goes here, before the members are
    // destroyed.
    delete graph_;
    graph_ = nullptr;
    // the frame ignores it when it has closed the window already
    if (mainFrame_ && nyx::os::isWindow(mainFrame_->FrameWindow()))
        nyx::os::postMessage(mainFrame_->FrameWindow(), measure::WM_MEASURE_CMD, 0, measure::kCmdClosed);
    log_.Close();
}

bool CMeasure::Create(const std::string& title) {
    CToolWinBase::Create();
    setWindowTitle(QString::fromStdString(title));
    // graph_ is assigned only in OnInitDialog, so a non-null pointer tells the caller that the
    // initialisation ran.
    return graph_ != nullptr;
}

// Moves data both ways: from the fields into the members when dx.save is set, otherwise from the
// members into the fields. ReadControls and ShowValues are the two directions.
void CMeasure::DoDataExchange(DataExchange& dx) {
    using namespace nyx::qt;
    // six significant digits: the values fit their fields
    // (read-only: never read back, so the averages keep their precision)
    auto ddxValue = [&dx](int id, double& v) {
        if (!dx.save) ddxText(dx, id, v, "%.6g");
    };
    if (histogramMeasurement_) {
        ddxText(dx, kSampleFrom, sampleFrom_);
        ddxText(dx, kSampleTo, sampleTo_);
        ddxText(dx, kImages, numImages_);
        // Leaving here keeps fft_ and conversionGraph_ at 0 and the list pointers null in the
        // histogram layout. AddMeasurement relies on that to skip the curve and spectrum branches.
        return;
    }
    ddxControl(dx, kLines, linesList_);
    ddxControl(dx, kDamping, dampingList_);
    ddxControl(dx, kNoise, noiseButton_);
    ddxValue(2075, values_.meanLeft);
    ddxValue(2077, values_.meanRight);
    ddxValue(2008, values_.electronsPerCount);
    ddxValue(2009, values_.darkOffset);
    ddxValue(2076, values_.leftRightPercent);
    ddxValue(2074, values_.mean);
    ddxValue(2007, values_.rms);
    ddxValue(2011, values_.rmsOffset);
    ddxValue(2079, values_.elTemp);
    ddxValue(2078, values_.ccdTemp);
    ddxValue(2010, values_.pwrTemp);
    ddxCheck(dx, kOffsetSub, offsetSub_);
    ddxCheck(dx, kFft, fft_);
    ddxValue(2080, values_.meanCentre);
    ddxValue(2012, values_.rmsCentre);
    ddxValue(2081, values_.mean100);
    ddxValue(2013, values_.rms100);
    ddxCheck(dx, kHanning, hanning_);
    ddxCheck(dx, kVertical, vertical_);
    // order_ becomes the index within the radio group: 0 for kAverageFirst, 1 for kTransformFirst.
    // The click handlers compare against these numbers.
    ddxRadio(dx, kAverageFirst, order_);
    ddxCheck(dx, kConversionGraph, conversionGraph_);
    ddxValue(2014, values_.medianNoise);
    ddxValue(2015, values_.rmsNoise);
    ddxText(dx, 2016, values_.noiseImages);
}

bool CMeasure::OnInitDialog() {
    // Must come first: linesList_ and dampingList_ are set by the ddxControl calls in
    // DoDataExchange and are used right below.
    CToolWinBase::OnInitDialog();
    nyx::qt::Dialog& d = body();

    int x = GetRegistryDword("MeasX");
    int y = GetRegistryDword("MeasY");

    if (!histogramMeasurement_) {
        for (const char* item : kDampingItems) dampingList_->addItem(QString::fromLatin1(item));
        for (const char* item : kLinesItems) linesList_->addItem(QString::fromLatin1(item));
        // the "Offset" button right of the dark offset, scaled with the window
        const double s = width() / 599.0;
        // QRect::right() is the last pixel inside the rectangle, hence the + 1 to get past the
        // edge. At a window width of 599 the scale is 1, and an edit field whose right() is 200
        // puts the button from x = 204 to x = 251.
        const QRect edit = d.item(kDarkOffsetEdit)->geometry();
        const int left = edit.right() + 1 + static_cast<int>(3 * s);
        const int right = edit.right() + 1 + static_cast<int>(50 * s);
        offsetButton_ = new velmora_controls::CMButton();
        offsetButton_->Create(QStringLiteral("Offset"),
                              velmora_controls::BS_PUSHLIKE | velmora_controls::BS_CHECKBOX | velmora_controls::WS_VISIBLE,
                              QRect(QPoint(left, 5), QPoint(right, 24)), &d, kOffsetButton, 0);
        offsetButton_->SetThemeHelper(&velmora_controls::g_ThemeHelper);
        QObject::connect(offsetButton_, &QAbstractButton::clicked, this, [this] { OnOffset(); });
    }

    char folder[4096];
    if (CLogFile::GetLogFolder(folder, sizeof folder) == 0 && !histogramMeasurement_) log_.Open(folder);

    d.updateData(false);
    if (!histogramMeasurement_) ApplyFftLayout(false);
    // placed with the size it opens with (the live measurement opens cut)
    g_DesktopRect.ClampPosition(x, y, width(), height());
    placeAt(PlaceNewWindow(QPoint(x, y), size(), nullptr, this));

    // The graph is made wider by the style's scroll bar, so the bar does not take space from the
    // hist::kWidth pixels of the plot.
    const int sbw = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const int bottom = d.height();
    graph_ = new CHistBase(IDB_HIST_GREY, -1, -1, -1);
    graph_->Create(hist::WS_CHILD | hist::WS_VISIBLE | hist::WS_VSCROLL | hist::WS_TABSTOP,
                   QRect(0, bottom - hist::kHeight, hist::kWidth + sbw, hist::kHeight), &d, kGraphId);
    graph_->identity = 0;

    if (!histogramMeasurement_) {
        // Preselects "32" lines and damping "1". This happens before the selection handlers are
        // registered below, so OnDamping does not run for it.
        linesList_->setCurrentIndex(5);
        dampingList_->setCurrentIndex(1);
        d.checkButton(kNoise, 0);
        // Ties a check box to a pair of commands. The members are read first because Command
        // delivers these codes synchronously, and the frame may look at the window while handling
        // them. The stored handler calls body() again instead of keeping the reference d.
        auto onCheck = [this, &d](int id, int onCode, int offCode) {
            d.onCommand(id, nyx::qt::BN_CLICKED, [this, id, onCode, offCode](nyx::qt::Notification&) {
                ReadControls();
                Command(body().isButtonChecked(id) == 1 ? onCode : offCode);
            });
        };
        d.onCommand(kFft, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) { OnFft(); });
        d.onCommand(kConversionGraph, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) { OnConversionGraph(); });
        d.onCommand(kClear, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) {
            // Zeroes the values but keeps the graph's shape and graphCount_, so the next image
            // goes on filling the same axis.
            std::fill(graphValues_.begin(), graphValues_.end(), 0);
            if (graph_) graph_->Redraw(true);
        });
        d.onCommand(kDamping, nyx::qt::CBN_SELCHANGE, [this](nyx::qt::Notification&) { OnDamping(); });
        d.onCommand(kLines, nyx::qt::CBN_SELCHANGE, [this](nyx::qt::Notification&) { ReadControls(); });
        onCheck(kOffsetSub, measure::kCmdOffsetSubOn, measure::kCmdOffsetSubOff);
        onCheck(kHanning, measure::kCmdHanningOn, measure::kCmdHanningOff);
        onCheck(kVertical, measure::kCmdVerticalOn, measure::kCmdVerticalOff);
        d.onCommand(kAverageFirst, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) {
            // Read first, then send only if this button really is the selected one of the group.
            ReadControls();
            if (order_ == 0) Command(measure::kCmdAverageFirst);
        });
        d.onCommand(kTransformFirst, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) {
            ReadControls();
            if (order_ == 1) Command(measure::kCmdTransformFirst);
        });
        onCheck(kNoise, measure::kCmdNoiseOn, measure::kCmdNoiseOff);
        d.onCommand(kMedianFile, nyx::qt::BN_CLICKED,
                    [this](nyx::qt::Notification&) { Command(measure::kCmdMedianFile); });
    }
    d.onCommand(kCopy, nyx::qt::BN_CLICKED, [this](nyx::qt::Notification&) {
        // graphCount_ is 0 until the graph has been shaped by a first image.
        if (graph_) graph_->CopyToClipboard(graphValues_.data(), graphCount_);
    });

    damping_.n = std::floor(damping_.n);
    damping_.on = damping_.n > 1;
    // Set last, so that Command holds back option codes while the controls are still being filled.
    initialised_ = true;
    return true;
}

// Sends one code to the frame. Without a frame, or too early, the code is dropped and not queued.
void CMeasure::Command(int code) {
    // before initialisation only the offset button and the one-shot request go out
    if (!initialised_ && code != measure::kCmdOffsetOn && code != measure::kCmdOffsetOff &&
        code != measure::kCmdMedianFile)
        return;
    if (!mainFrame_) return;
    const HWND frame = mainFrame_->FrameWindow();
    // Closing is posted, not sent: the frame deletes this window in response, and that must not
    // happen while closeEvent is still on the stack. The other codes are sent, so the frame has
    // handled them when this returns.
    if (code == measure::kCmdClosed) {
        nyx::os::postMessage(frame, measure::WM_MEASURE_CMD, 0, code);
        return;
    }
    nyx::os::WndMessage m;
    m.msg = measure::WM_MEASURE_CMD;
    m.wParam = 0;
    m.lParam = code;
    LRESULT result = 0;
    nyx::os::sendMessage(frame, m, {}, &result);
}

void CMeasure::ReadControls() { body().updateData(true); }

void CMeasure::ShowValues() { body().updateData(false); }

void CMeasure::OnOffset() {
    // The mode follows the button's state and is not toggled here, so the two cannot drift apart.
    // AddMeasurement passes it to AddResult and writes no log lines while it is on.
    offsetMode_ = offsetButton_->check() != 0;
    Command(offsetMode_ ? measure::kCmdOffsetOn : measure::kCmdOffsetOff);
}

void CMeasure::OnFft() {
    ReadControls();
    ApplyFftLayout(true);
}

// Fits the window to fft_, which must be current: the spectrum needs the full height, the figures
// alone do not. OnInitDialog passes send = false to set the layout without reporting a change.
void CMeasure::ApplyFftLayout(bool send) {
    nyx::qt::Dialog& d = body();
    if (fft_) {
        RestoreWindow();
        d.enableItem(kConversionGraph, false);
        d.enableItem(kClear, false);
        if (send) Command(measure::kCmdFftOn);
    } else {
        CutWindow();
        if (send) Command(measure::kCmdFftOff);
    }
}

void CMeasure::CutWindow() {
    // cut_ makes a repeated call harmless, as both the spectrum and the conversion curve switch
    // the height.
    if (cut_) return;
    const QRect noise = body().item(kNoise)->geometry();
    // the body's top inside the window is the caption's height
    const int h = body().y() + noise.bottom() + 1 + kCaptionGap;
    // Only the height changes and the top left corner stays, so cutting does not alter the
    // position that the destructor saves. With the body at y = 30 and the noise item ending at
    // 299, the height is 30 + 299 + 1 + 12 = 342.
    QRect r = geometry();
    r.setHeight(h);
    setGeometry(r);
    SetFullRect(&r);
    cut_ = true;
}

void CMeasure::RestoreWindow() {
    if (!cut_) return;
    // The cut rectangle is withdrawn before fullSize() is asked for the size to return to.
    SetFullRect(nullptr);
    QRect r = geometry();
    r.setSize(fullSize());
    setGeometry(r);
    cut_ = false;
}

// Sends nothing to the frame: the curve is built in AddMeasurement from mean and conversion values
// that arrive with each result anyway.
void CMeasure::OnConversionGraph() {
    ReadControls();
    nyx::qt::Dialog& d = body();
    if (conversionGraph_) {
        RestoreWindow();
        for (int id : {kFft, kHanning, kVertical, kAverageFirst, kTransformFirst}) d.enableItem(id, false);
    } else {
        CutWindow();
    }
}

void CMeasure::OnDamping() {
    ReadControls();
    const int k = dampingList_->currentIndex();
    damping_.Select(k);
    if (k > 0) {
        // Changing the list from code would otherwise emit its signals and could lead back into
        // this handler. Entry 0 gets its "N++" label back because AddMeasurement may have left a
        // count there.
        const QSignalBlocker quiet(dampingList_);
        dampingList_->setItemText(0, QStringLiteral("N++"));
        dampingList_->setCurrentIndex(k);
    }
}

void CMeasure::closeEvent(QCloseEvent* e) {
    // the frame destroys and deletes the window
    e->ignore();
    // Before initialisation has finished this posts nothing, and the ignored event leaves the
    // window open.
    Command(measure::kCmdClosed);
}

void CMeasure::wheelEvent(QWheelEvent* e) {
    if (graph_) {
        // Translates Qt's Ctrl modifier into the Windows MK_CONTROL bit that wheel messages carry.
        const unsigned flags = e->modifiers() & Qt::ControlModifier ? 0x0008u : 0u;
        graph_->OnMouseWheel(flags, e->angleDelta().y(), e->position().toPoint());
    }
    // Accepted even without a graph, so the wheel event does not travel on to the parent widget.
    e->accept();
}

CMeasure::Clock CMeasure::Now() const {
    if (clock_) return clock_();
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    // Taken from the same instant as the seconds, so the two parts of a log time belong together:
    // 12345 ms since the epoch leaves 345.
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    return {local.tm_hour, local.tm_min, local.tm_sec, ms};
}

// Tells the graph its mode, its number of values and where they lie. Needed when the graph has no
// data yet or the spectrum's axis changes; after that, rewriting graphValues_ and calling Redraw
// is enough. The zoom is derived from half the axis.
void CMeasure::ShapeGraph(int count, int modeValue, int half) {
    graph_->SetMode(hist::kModeGraph, modeValue);
    graph_->SetData(count, 1, 1, graphValues_.data(), 10, measure::ZoomForHalf(half), 0, false);
}

void CMeasure::ReadHistogramFields() {
    // read quietly: a half-typed field keeps its last value instead of a
    // message box for every image
    nyx::qt::Dialog& d = body();
    int v = 0;
    if (nyx::qt::parseIntText(d.itemText(kSampleFrom).toStdString(), v)) sampleFrom_ = v;
    if (nyx::qt::parseIntText(d.itemText(kSampleTo).toStdString(), v)) sampleTo_ = v;
    if (nyx::qt::parseIntText(d.itemText(kImages).toStdString(), v)) numImages_ = v;
}

// Takes in one image's results. The order matters: damping first, then the log, then the graphs
// and fields, which all use the updated values_.
void CMeasure::AddMeasurement(const TestResult& r) {
    if (!graph_) return;
    nyx::qt::Dialog& d = body();
    measure::AddResult(values_, damping_, r, offsetMode_);
    // The text of entry 0 shows how many images are averaged so far. It is left alone while the
    // user has the list open, and dampingList_ is null in the histogram layout.
    if (damping_.on && damping_.counting && dampingList_ && !dampingList_->view()->isVisible()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", damping_.n);
        const QSignalBlocker quiet(dampingList_);
        dampingList_->setItemText(0, QString::fromLatin1(text));
        dampingList_->setCurrentIndex(0);
    }
    // in the histogram measurement that id is the "Sample from" field
    if (!histogramMeasurement_) d.enableItem(kMedianFile, values_.noiseImages > 25);

    if (log_.IsOpen() && !offsetMode_) {
        // Limits values_ itself, not a copy, so the fields that ShowValues fills afterwards show
        // the limited numbers too.
        measure::LimitLoggedValues(values_);
        const Clock c = Now();
        log_.Append(measure::LogLine(values_, c.hour, c.minute, c.second, c.millisecond));
    }

    if (conversionGraph_) {
        // Done once, while the graph has no data: the axis takes its length from the first image's
        // full scale, and old values are cleared.
        if (!graph_->model().data()) {
            const int top = std::clamp(r.iFullScale, 0, kGraphValues - 1);
            graphCount_ = top;
            std::fill(graphValues_.begin(), graphValues_.end(), 0);
            ShapeGraph(top, top, top / 2);
        }
        // The mean, truncated, is the index, so it is kept inside the vector first. A mean of
        // 1200.7 with 2.5 electrons per count stores 25000 at index 1200; the factor 10000 keeps
        // four decimals in an integer graph.
        if (values_.mean > 0 && values_.mean < 65535)
            graphValues_[static_cast<std::size_t>(values_.mean)] =
                GraphValue(values_.electronsPerCount * 10000.0);
        graph_->Redraw(true);
    }

    if (fft_) {
        // The axis is rebuilt only when the transform size or pixel rate differs from the one it
        // was made for. A line length of 4096 gives 2049 values, from zero frequency up to and
        // including the half.
        if (!graph_->model().data() || r.iFftSize != spectrumCount_ || r.iPixelRate != pixelRate_) {
            const int length = std::clamp(r.iLineLength, 0, 2 * (kGraphValues - 1));
            graphCount_ = length / 2 + 1;
            ShapeGraph(graphCount_, r.iPixelRate, length / 2);
            spectrumCount_ = r.iFftSize;
            pixelRate_ = r.iPixelRate;
        }
        // Three limits at once: the useful half of the transform, the size of dSpectrum and the
        // size of graphValues_. The loop includes last, so each array size is reduced by one.
        const int last = std::min({r.iFftSize / 2, TEST_SPECTRUM_SIZE - 1, kGraphValues - 1});
        for (int i = 0; i <= last; ++i)
            graphValues_[static_cast<std::size_t>(i)] = GraphValue(std::fabs(r.dSpectrum[i]));
        graph_->Redraw(true);
    }

    // The histogram layout must not call ShowValues, as that would write the stored numbers over a
    // field the user is typing in.
    if (!histogramMeasurement_) {
        ShowValues();
        return;
    }
    // Read for each image, so a changed range or image count takes effect without a button.
    ReadHistogramFields();
    if (!graph_->model().data()) {
        const int top = std::clamp(r.iFullScale, 0, kGraphValues - 1);
        graphCount_ = top;
        std::fill(graphValues_.begin(), graphValues_.end(), 0);
        ShapeGraph(top, top, top / 2);
    }
    measure::AverageHistogram(graphValues_.data(), r.iHistogram, std::clamp(r.iFullScale, 0, kGraphValues - 1),
                              numImages_, sampleFrom_, sampleTo_);
    graph_->Redraw(true);
}
