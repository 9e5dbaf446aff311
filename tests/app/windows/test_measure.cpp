// The measurement window and the area noise dialog driven headless: the
// option commands seen by a message spy, the fold-down layout, averaging as
// the user sees it, the log file read by python3, the spectrum, conversion
// and histogram graphs fed by the camera base's test analysis, and the area
// noise dialog's buttons, range message and "n/a" results.
#include "fake_frame.h"
#include "gui_fixture.h"
#include "image_source.h"
#include "kamtoolscam.h"
#include "controls/velmora_controls.h"
#include "formats/textmodule.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "windows/measure.h"
#include "windows/measure2.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using nyx::qt::testing::GuiTest;
using nyx::qt::testing::MessageSpy;
using nyx::os::SpyRecord;

namespace {

// Callers append the file name directly, so the returned text has to end with a path separator.
std::string LogFolder() {
    char folder[4096] = {};
    CLogFile::GetLogFolder(folder, sizeof folder);
    return folder;
}

// A record with the values the window reads.
std::unique_ptr<TestResult> Record(double mean) {
    // Fields not set below keep the values of an empty TestResult. The left and right means equal
    // the overall mean, so a test that needs to tell them apart sets them itself.
    auto r = std::make_unique<TestResult>();
    *r = TestResult{};
    r->dMean = mean;
    r->dMeanLeft = mean;
    r->dMeanRight = mean;
    r->dNoiseRms = 2;
    r->dGain = 0.5;
    r->iFullScale = 65535;
    return r;
}

// Frame n of the simulated camera's sensor, 12 bits.
std::vector<std::uint16_t> SimFrame(int width, int height, std::uint32_t n) {
    // Pixels are stored row by row, so x, y is at y * width + x. Another n gives another frame of
    // the same pattern, which the analysis test uses for its pair of images.
    std::vector<std::uint16_t> image(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image[static_cast<std::size_t>(y) * width + x] = nyx::sim::patternValue(x, y, n, 12);
    return image;
}

// The camera base's test analysis with its spectrum switch and pixel rate at hand.
class AnalysisCam : public nyx::test::ToolsCam {
public:
    using CKamBase::bFftOn;
    using CKamBase::iPixelRate;
};

class MeasureTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        frame = std::make_unique<FakeFrame>();
    }
    // The windows were given the frame's raw pointer and go before it. The log files are removed
    // last because the mere presence of Meas.txt switches logging on, and a leftover would change
    // the next test's window.
    void TearDown() override {
        for (auto& w : windows)
            if (w) delete w.data();
        pump();
        frame.reset();
        std::filesystem::remove(LogFolder() + "Meas.txt");
        std::filesystem::remove(LogFolder() + "Meas.txt.bak");
        GuiTest::TearDown();
    }
    // The window gets its frame before Create, so the frame is known during initialisation. The
    // QPointer in windows lets a test delete the window itself without TearDown deleting it twice.
    CMeasure* open(int templateId = IDD_MEASURE) {
        auto* w = new CMeasure(templateId, nullptr);
        w->SetMainFrame(frame.get());
        EXPECT_TRUE(w->Create(templateId == IDD_MEASURE ? "Live Measurement of RMS, Mean, e/count"
                                                        : "Histogram Measurement"));
        w->show();
        windows.push_back(w);
        return w;
    }
    void click(CMeasure* w, int id) { QTest::mouseClick(w->body().item(id), Qt::LeftButton); }
    // The WM_MEASURE_CMD codes the spy saw, each with whether it was posted.
    static std::vector<std::pair<LPARAM, bool>> commands(const MessageSpy& spy) {
        std::vector<std::pair<LPARAM, bool>> out;
        for (const auto& rec : spy.records()) {
            if (rec.r.msg != measure::WM_MEASURE_CMD) continue;
            if (rec.r.kind == SpyRecord::Post) out.emplace_back(rec.r.lParam, true);
            else if (rec.r.kind == SpyRecord::Send || rec.r.kind == SpyRecord::SendDirect)
                out.emplace_back(rec.r.lParam, false);
        }
        return out;
    }
    std::unique_ptr<FakeFrame> frame;
    std::vector<QPointer<QWidget>> windows;
};

}  // namespace

TEST_F(MeasureTest, OptionCommandsGoToTheFrameSentOrPosted) {
    // The spy has to exist before the window is opened, or commands sent during initialisation
    // would go unnoticed.
    MessageSpy spy;
    CMeasure* w = open();
    EXPECT_TRUE(commands(spy).empty());  // the initialisation sends nothing
    nyx::qt::Dialog& d = w->body();
    EXPECT_EQ(d.isButtonChecked(CMeasure::kAverageFirst), 1);
    EXPECT_FALSE(d.item(CMeasure::kMedianFile)->isEnabled());

    // The order matters because each click acts on the state left by the one before. Most controls
    // are clicked twice, on and off again, with two successive codes. "Transform first" comes
    // before "Average first" because the latter is already selected at the start.
    struct Case {
        int id;  // 0: the offset button
        LPARAM code;
    } cases[] = {
        {0, 1}, {0, 2},
        {CMeasure::kFft, 3}, {CMeasure::kFft, 4},
        {CMeasure::kOffsetSub, 5}, {CMeasure::kOffsetSub, 6},
        {CMeasure::kHanning, 7}, {CMeasure::kHanning, 8},
        {CMeasure::kVertical, 9}, {CMeasure::kVertical, 10},
        {CMeasure::kTransformFirst, 12}, {CMeasure::kAverageFirst, 11},
        {CMeasure::kNoise, 13}, {CMeasure::kNoise, 14},
    };
    for (const Case& c : cases) {
        // A new spy for each click sees that click's command alone, so exactly one entry is
        // expected.
        MessageSpy one;
        if (c.id == 0) QTest::mouseClick(w->offsetButton(), Qt::LeftButton);
        else click(w, c.id);
        pump();
        const auto seen = commands(one);
        ASSERT_EQ(seen.size(), 1u) << c.id << " " << c.code;
        EXPECT_EQ(seen[0].first, c.code);
        EXPECT_FALSE(seen[0].second) << "sent, so the frame has set the option when the call returns";
    }
    EXPECT_FALSE(w->offsetMode());

    // "Create 'Median.txt'" is enabled by more than 25 images in the noise analysis
    auto r = Record(100);
    // 26 is the smallest count that enables the button. The later record with 25 shows that each
    // new measurement decides again, so the button can also become disabled.
    r->iPixelStatCount = 26;
    w->AddMeasurement(*r);
    ASSERT_TRUE(d.item(CMeasure::kMedianFile)->isEnabled());
    {
        MessageSpy one;
        click(w, CMeasure::kMedianFile);
        const auto seen = commands(one);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], std::make_pair(LPARAM{101}, false));
    }
    r->iPixelStatCount = 25;
    w->AddMeasurement(*r);
    EXPECT_FALSE(d.item(CMeasure::kMedianFile)->isEnabled());

    // closing posts 0 and leaves the window to the frame
    {
        MessageSpy one;
        w->close();
        pump();
        const auto seen = commands(one);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], std::make_pair(LPARAM{0}, true));
        EXPECT_FALSE(windows.back().isNull());
    }
    // the frame deletes it: the place is remembered and 0 is posted once more
    w->move(120, 90);
    // The place is read before the delete, as the window is gone when the registry values are
    // compared. Its QPointer becomes null, so TearDown skips it.
    const QPoint at = w->geometry().topLeft();
    MessageSpy one;
    delete w;
    const auto seen = commands(one);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(LPARAM{0}, true));
    EXPECT_EQ(GetRegistryDword("MeasX"), at.x());
    EXPECT_EQ(GetRegistryDword("MeasY"), at.y());
}

TEST_F(MeasureTest, FftOffCutsTheWindowAndTheConversionGraphLocksTheFftOptions) {
    CMeasure* w = open();
    nyx::qt::Dialog& d = w->body();
    // Taken before the first click, this is the least height expected of the window in both
    // unfolded layouts, spectrum and conversion graph.
    const int fullHeight = d.height() + d.y();
    const QRect noise = d.item(CMeasure::kNoise)->geometry();
    // QRect::bottom() is the last row inside the box, hence the + 1, and 12 is the margin below
    // it. d.y() turns body coordinates into window coordinates: with a body at 20 and a box ending
    // at row 116, the cut is 20 + 116 + 1 + 12 = 149.
    const int cut = d.y() + noise.bottom() + 1 + 12;
    EXPECT_EQ(w->height(), cut);
    EXPECT_EQ(w->fullSize().height(), cut);
    // the cut leaves the options above it whole and hides the graph
    EXPECT_LE(d.item(CMeasure::kMedianFile)->geometry().bottom() + d.y(), cut);
    EXPECT_GE(w->graph()->geometry().top() + d.y(), cut);
    keepGrab(grab(w), "measure_small");

    click(w, CMeasure::kFft);
    EXPECT_GE(w->height(), fullHeight);
    EXPECT_EQ(w->fullSize().height(), w->height());
    EXPECT_FALSE(d.item(CMeasure::kConversionGraph)->isEnabled());
    EXPECT_FALSE(d.item(CMeasure::kClear)->isEnabled());
    // the lower controls sit between "Noise Analysis" and the graph
    EXPECT_GT(d.item(CMeasure::kHanning)->geometry().top(), noise.bottom());
    EXPECT_LE(d.item(CMeasure::kHanning)->geometry().bottom(), w->graph()->geometry().top());
    // As bottom() is inclusive, height - 1 means that the graph reaches the very last row of the
    // body.
    EXPECT_EQ(w->graph()->geometry().bottom(), d.height() - 1);
    keepGrab(grab(w), "measure_fft");
    click(w, CMeasure::kFft);
    EXPECT_EQ(w->height(), cut);

    // a fresh window: the conversion graph
    delete w;
    w = open();
    // The reference d pointed into the window just deleted, so the new window needs its own.
    nyx::qt::Dialog& d2 = w->body();
    click(w, CMeasure::kConversionGraph);
    EXPECT_GE(w->height(), fullHeight);
    // The graph locks the spectrum switch and the options that go with it. Switching the graph off
    // folds the window again but does not release the lock.
    for (int id : {CMeasure::kFft, CMeasure::kHanning, CMeasure::kVertical, CMeasure::kAverageFirst,
                   CMeasure::kTransformFirst})
        EXPECT_FALSE(d2.item(id)->isEnabled()) << id;
    click(w, CMeasure::kConversionGraph);
    EXPECT_EQ(w->height(), cut);
    EXPECT_FALSE(d2.item(CMeasure::kFft)->isEnabled());  // for the window's life
}

TEST_F(MeasureTest, CountingAveragesAndShowsNInTheList) {
    CMeasure* w = open();
    auto* list = w->body().itemAs<QComboBox>(CMeasure::kDamping);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentText(), "1");
    list->setCurrentIndex(0);  // "N++"
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // emits it by hand to make the window react.
    emit list->activated(0);
    w->AddMeasurement(*Record(100));
    EXPECT_EQ(w->values().mean, 100);
    // The first entry shows the divisor for the next image. After 100 it reads 2, so 200 gives
    // (100 x 1 + 200) / 2 = 150, and the entry moves on to 3.
    EXPECT_EQ(list->itemText(0), "2");
    w->AddMeasurement(*Record(200));
    EXPECT_EQ(w->values().mean, 150);
    EXPECT_EQ(list->itemText(0), "3");
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(w->body().itemText(2074), "150");

    // "3": the first entry goes back to "N++" and the average is (v x 2 + new) / 3
    list->setCurrentIndex(3);
    emit list->activated(3);
    EXPECT_EQ(list->itemText(0), "N++");
    EXPECT_EQ(list->currentIndex(), 3);
    w->AddMeasurement(*Record(300));
    // The average reached so far is carried into the new setting: 150 x 2 + 300 is 600, and a
    // third of it is 200.
    EXPECT_EQ(w->values().mean, (150.0 * 2 + 300) / 3);
    // "1": no averaging
    list->setCurrentIndex(1);
    emit list->activated(1);
    w->AddMeasurement(*Record(42));
    EXPECT_EQ(w->values().mean, 42);
}

TEST_F(MeasureTest, LogWrittenOnlyWhenPresentAndReadByPython) {
    const std::string folder = LogFolder();
    std::filesystem::remove(folder + "Meas.txt");
    {  // no file: no log, and none is created
        CMeasure* w = open();
        EXPECT_FALSE(w->logging());
        w->AddMeasurement(*Record(100));
        delete w;
        EXPECT_FALSE(std::filesystem::exists(folder + "Meas.txt"));
    }
    { std::ofstream(folder + "Meas.txt") << "yesterday\n"; }
    // The existing file turns logging on. Its old text must end up in Meas.txt.bak, while Meas.txt
    // starts afresh with the header line; the script below checks both.
    CMeasure* w = open();
    ASSERT_TRUE(w->logging());
    // A fixed clock makes the time columns predictable: 9, 8, 7, 6 is written as 09:08:07 and 006.
    w->SetClock([] { return CMeasure::Clock{9, 8, 7, 6}; });
    auto r = Record(1234.5);
    r->dDarkMean = 100.25;
    r->dDarkRms = 1.5;
    r->dMeanLeft = 1230;
    r->dMeanRight = 1239;
    r->dGain = 2.125;
    r->dTemp[0] = 31.5;
    r->dTemp[1] = -999999;  // not reported by the camera
    r->dTemp[2] = 44;
    w->AddMeasurement(*r);
    EXPECT_EQ(w->values().ccdTemp, 0);
    EXPECT_EQ(w->body().itemText(2078), "0");  // shown as 0 as well
    // offset mode writes no line
    QTest::mouseClick(w->offsetButton(), Qt::LeftButton);
    ASSERT_TRUE(w->offsetMode());
    w->AddMeasurement(*r);
    QTest::mouseClick(w->offsetButton(), Qt::LeftButton);
    // The list still stands at "1", so this mean is logged as 200 and not mixed with 1234.5. Of
    // the three measurements, only the first and this one leave a line.
    r->dMean = 200;
    w->AddMeasurement(*r);
    // The window is deleted first, so the script reads the log after its writer is gone.
    delete w;

    // The file is read as bytes to check the CR LF endings; the empty last piece proves that the
    // final line has one too. Values are compared as text with their padding, so 1.5 must appear
    // as 1.50000 with two blanks before it, and the temperatures with two decimals.
    const std::string script = R"PY(
import sys
lines = open(sys.argv[1], 'rb').read().split(b'\r\n')
assert lines[-1] == b'', lines[-1]
lines = [l.decode() for l in lines[:-1]]
assert lines[0] == 'Time (h:m:s)\t(ms)\tDarkOffs\tRMSOffs\tMean\tMeanL\tMeanR\tRMS\tECnt\tEl.Temp\tCCD Temp\tPwr Temp', lines[0]
assert len(lines) == 3, len(lines)
expect = [[100.25, 1.5, 1234.5, 1230, 1239, 2, 2.125, 31.5, 0, 44],
          [100.25, 1.5, 200, 1230, 1239, 2, 2.125, 31.5, 0, 44]]
for line, values in zip(lines[1:], expect):
    f = line.split('\t')
    assert len(f) == 12, f
    assert f[0] == '09:08:07' and f[1] == '006', f[:2]
    for text, value in zip(f[2:9], values[:7]):
        assert text == '%9.5f' % value, (text, value)
    for text, value in zip(f[9:], values[7:]):
        assert text == '%4.2f' % value, (text, value)
assert open(sys.argv[2]).read() == 'yesterday\n'
print('ok')
)PY";
    const std::string py = ::testing::TempDir() + "meas_check.py";
    { std::ofstream(py) << script; }
    const std::string cmd = "/usr/bin/python3 " + py + " '" + folder + "Meas.txt' '" + folder + "Meas.txt.bak'";
    // A failed Python assert ends the script with a non-zero status, so 0 means that all its
    // checks held.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::filesystem::remove(py);
}

TEST_F(MeasureTest, SpectrumAndConversionGraphsFromTheTestAnalysis) {
    AnalysisCam cam;
    cam.SetImage(1000, 40, 0, 12);
    cam.bFftOn = 1;
    cam.iPixelRate = 20000000;
    std::vector<std::uint16_t> a = SimFrame(1000, 40, 1), b = SimFrame(1000, 40, 2);
    // The analysis is fed a pair of different frames: the flag marks the first, and is cleared
    // before the second. The asserts below make sure a spectrum came out before the window is
    // tested with it.
    cam.bFirstTestImage = 1;
    cam.TestAnalysis(a.data());
    cam.bFirstTestImage = 0;
    cam.TestAnalysis(b.data());
    ASSERT_EQ(cam.stTestResult.iLineLength, 1000);
    ASSERT_GT(cam.stTestResult.iFftSize, 0);

    CMeasure* w = open();
    click(w, CMeasure::kFft);
    w->AddMeasurement(cam.stTestResult);
    // A line of 1,000 pixels gives 1000 / 2 + 1 = 501 points. The zoom of 7 is the largest that
    // fits: 501 << 7 is 64,128, within 65,536, and one step more would exceed it.
    EXPECT_EQ(w->graphCount(), 501);
    EXPECT_EQ(w->graph()->model().count(), 501);
    EXPECT_EQ(w->graph()->model().zoomExp(), 7);
    EXPECT_EQ(w->graph()->model().mode(), hist::kModeGraph);
    EXPECT_EQ(w->graph()->model().modeValue(), 20000000);
    // The graph holds whole numbers without sign, so a spectrum value of -7.9 would be stored as
    // 7. The indices include both ends of the spectrum.
    for (int i : {0, 1, 250, cam.stTestResult.iFftSize / 2})
        EXPECT_EQ(w->graphValues()[static_cast<std::size_t>(i)],
                  static_cast<std::int32_t>(std::fabs(cam.stTestResult.dSpectrum[i])))
            << i;
    keepGrab(grab(w), "measure_spectrum");
    // a new pixel rate shapes the graph again
    cam.iPixelRate = 40000000;
    // The analysis runs again so that the result handed to the window comes from the changed pixel
    // rate.
    cam.TestAnalysis(a.data());
    w->AddMeasurement(cam.stTestResult);
    EXPECT_EQ(w->graph()->model().modeValue(), 40000000);
    delete w;

    // the conversion graph: e/cnt x 10,000 at the mean's index
    w = open();
    // This needs a new window, because switching the spectrum on disables the conversion graph's
    // button.
    click(w, CMeasure::kConversionGraph);
    w->AddMeasurement(cam.stTestResult);
    const TestResult& r = cam.stTestResult;
    ASSERT_GT(r.dMean, 0);
    EXPECT_EQ(w->graphCount(), 4095);  // the largest value of a 12-bit camera
    // Both casts cut off the fraction: a mean of 2047.6 with a gain of 0.5 would put 5,000 at
    // index 2047.
    EXPECT_EQ(w->graphValues()[static_cast<std::size_t>(r.dMean)], static_cast<std::int32_t>(r.dGain * 10000));
    // a mean outside 0 .. 65,535 leaves the graph as it is
    const std::vector<std::int32_t> before = w->graphValues();
    auto out = Record(-5);
    w->AddMeasurement(*out);
    EXPECT_EQ(w->graphValues(), before);
    click(w, CMeasure::kClear);
    EXPECT_EQ(w->graphValues()[static_cast<std::size_t>(r.dMean)], 0);
}

TEST_F(MeasureTest, HistogramMeasurementKeepsItsWindowAndTheTopValue) {
    CMeasure* w = open(IDD_MEASURE_HIST);
    EXPECT_EQ(w->body().itemText(CMeasure::kSampleTo), "4095");
    EXPECT_EQ(w->body().itemText(CMeasure::kImages), "10");
    auto r = Record(100);
    for (auto& v : r->iHistogram) v = 50;
    w->body().setItemText(CMeasure::kImages, "0");  // counts as one
    w->AddMeasurement(*r);
    // g refers to the window's own values, so the checks after the second measurement see the new
    // contents without fetching them again.
    const auto& g = w->graphValues();
    EXPECT_EQ(g[0], 50);
    EXPECT_EQ(g[4095], 50);
    EXPECT_EQ(g[4096], 0);
    EXPECT_EQ(g[65534], 0);
    // The sample range ends at 4095, so 4096 to 65534 stay empty, but the topmost value is kept
    // outside that range.
    EXPECT_EQ(g[65535], 50);
    EXPECT_EQ(w->graphCount(), 65535);
    w->body().setItemText(CMeasure::kImages, "2");
    w->body().setItemText(CMeasure::kSampleFrom, "10");
    for (auto& v : r->iHistogram) v = 150;
    w->AddMeasurement(*r);
    // Entry 9 held 50 and is now below the range, so it is cleared rather than left. Entry 10
    // averages over two images: (50 x 1 + 150) / 2 = 100.
    EXPECT_EQ(g[9], 0);
    EXPECT_EQ(g[10], 100);
    keepGrab(grab(w), "measure_histogram");
}

// ---- the area noise dialog ----

namespace {

// Deriving from MeasureTest brings its frame, its list of windows and their deletion in the right
// order to the dialog's tests.
class Measure2Test : public MeasureTest {
protected:
    CMeasure2* open2() {
        auto* d = new CMeasure2(frame.get());
        d->createModeless();
        windows.push_back(d);
        return d;
    }
    static void type(CMeasure2* d, int id, const char* text) { d->setItemText(id, QString::fromLatin1(text)); }
    // Counts only posted messages with an lParam of 0. The dialog posts wParam 0 to ask for an
    // image and 1 when it closes.
    int measureRequests(const MessageSpy& spy, WPARAM w) {
        int n = 0;
        for (const auto& rec : spy.records())
            if (rec.r.msg == measure::WM_MEASURE2_CMD && rec.r.kind == SpyRecord::Post && rec.r.wParam == w &&
                rec.r.lParam == 0)
                ++n;
        return n;
    }
};

}  // namespace

// The test plays the frame's part: a button only posts a request, and the results appear once
// SetImageData hands over an image.
TEST_F(Measure2Test, ButtonsAskForTheImageAndShowTheResults) {
    CMeasure2* d = open2();
    keepGrab(grab(d), "measure2_empty");
    EXPECT_EQ(d->itemText(CMeasure2::kRight), "100");
    EXPECT_EQ(d->isButtonChecked(CMeasure2::kHighPass), 1);
    EXPECT_EQ(d->isButtonChecked(CMeasure2::kIncludeExtremes), 0);

    // borders in the wrong order are reset before the measurement
    type(d, CMeasure2::kLeft, "60");
    type(d, CMeasure2::kRight, "40");
    MessageSpy spy;
    QTest::mouseClick(d->item(CMeasure2::kCalcDsnu), Qt::LeftButton);
    EXPECT_EQ(measureRequests(spy, 0), 1);
    EXPECT_EQ(d->measurement(), areanoise::Kind::Dsnu);
    std::vector<std::uint16_t> dark(40 * 30);
    // The even width puts 98 in each even column and 102 in each odd one. The mean is therefore
    // 100 and each pixel is 2 away from it, which makes the RMS exactly 2.
    for (int i = 0; i < 40 * 30; ++i) dark[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i % 2 ? 102 : 98);
    // The high-pass box starts checked. With it off, the expected RMS is the plain deviation from
    // the mean.
    QTest::mouseClick(d->item(CMeasure2::kHighPass), Qt::LeftButton);  // off
    d->SetImageData(dark.data(), 40, 30, 16, false);
    EXPECT_EQ(d->itemText(CMeasure2::kLeft), "0");
    EXPECT_EQ(d->itemText(CMeasure2::kRight), "100");
    EXPECT_EQ(d->itemText(CMeasure2::kMean), "100");
    EXPECT_EQ(d->itemText(CMeasure2::kDsnuResult), "2");
    // The dark result is also copied into the input fields for the PRNU measurement. PRNU itself
    // stays n/a because no bright image has been measured yet.
    EXPECT_EQ(d->itemText(CMeasure2::kDsnuInput), "2");
    EXPECT_EQ(d->itemText(CMeasure2::kOffset), "100");
    EXPECT_EQ(d->itemText(CMeasure2::kPrnu), "n/a");

    // a flat image as PRNU with extremes left out: every area pixel beyond 5 RMS, PRNU n/a
    QTest::mouseClick(d->item(CMeasure2::kCalcPrnu), Qt::LeftButton);
    std::vector<std::uint16_t> flat(40 * 30, 700);
    d->SetImageData(flat.data(), 40, 30, 16, false);
    EXPECT_EQ(d->itemText(CMeasure2::kRms), "0");
    // Two pixels on each side are left out, so the area is (40 - 4) x (30 - 4) = 936. The RMS is
    // 0, so the limit is 0 as well and a deviation of 0 already counts as beyond it; no pixel
    // remains for PRNU.
    EXPECT_EQ(d->itemText(CMeasure2::kBeyond5), QString::number(36 * 26));
    EXPECT_EQ(d->itemText(CMeasure2::kPrnu), "n/a");
    keepGrab(grab(d), "measure2_results");

    // a border of 101: the range message, and the measurement still runs
    type(d, CMeasure2::kBottom, "101");
    // The expected answer has to be registered before the click, because the message box appears
    // while the click is being handled.
    script().expectMessageBox("Enter an integer between 0 and 100.", 1);
    MessageSpy again;
    QTest::mouseClick(d->item(CMeasure2::kCalcPrnu), Qt::LeftButton);
    pump();
    EXPECT_EQ(measureRequests(again, 0), 1);
    d->SetImageData(flat.data(), 40, 30, 16, false);
    EXPECT_EQ(d->itemText(CMeasure2::kMean), "700");

    // an image below 5 x 5 reads nothing outside and shows n/a
    type(d, CMeasure2::kBottom, "100");
    QTest::mouseClick(d->item(CMeasure2::kCalcDsnu), Qt::LeftButton);
    pump();
    // The mean of 1 to 9 is 45 / 9 = 5 and needs no border. The RMS does: with two pixels off each
    // side a 5 x 5 image leaves one pixel, and a 3 x 3 image none.
    const std::uint16_t tiny[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    d->SetImageData(tiny, 3, 3, 16, false);
    EXPECT_EQ(d->itemText(CMeasure2::kMean), "5");
    EXPECT_EQ(d->itemText(CMeasure2::kRms), "n/a");
    EXPECT_EQ(d->itemText(CMeasure2::kDsnuResult), "n/a");

    // closing tells the frame and remembers the place
    d->move(33, 44);
    // The position is read before closing so that it can be compared with what the dialog stores
    // under its own value names.
    const QPoint at = d->pos();
    MessageSpy closing;
    d->close();
    pump();
    EXPECT_EQ(measureRequests(closing, 1), 1);
    EXPECT_EQ(GetRegistryDword("2MeasX"), at.x());
    EXPECT_EQ(GetRegistryDword("2MeasY"), at.y());
}
