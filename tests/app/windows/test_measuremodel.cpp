// The measurement window's arithmetic and the area noise measurement without
// a widget: averaging and damping, the log's limits and line, the graph's
// zoom, the averaged histogram, the log file's opening rule, and the area
// mean, high-pass and variance passes.
#include "formats_test_util.h"
#include "formats/tiffwriter.h"
#include "image_source.h"
#include "windows/areanoise.h"
#include "windows/measuremodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace measure;

namespace {

// Every derived field follows from the mean by a different rule, so a mix-up between fields shows
// in the result. Record(100) gives left 99, right 101, noise 10, gain 1 and a first variance of
// 10000 with the root 100. Dark mean and dark RMS stay 0 unless given.
std::unique_ptr<TestResult> Record(double mean, double dark = 0, double darkRms = 0) {
    auto r = std::make_unique<TestResult>();
    *r = TestResult{};
    r->dMean = mean;
    r->dMeanLeft = mean - 1;
    r->dMeanRight = mean + 1;
    r->dNoiseRms = mean / 10;
    r->dGain = mean / 100;
    r->dDarkMean = dark;
    r->dDarkRms = darkRms;
    r->dSampleVar[0] = mean * mean;            // RMS centre = mean
    r->dSampleVar[TEST_SAMPLE_COUNT + 1] = 4;  // RMS of 100 = 2
    r->dTemp[0] = 30;
    r->dTemp[1] = -10;
    r->dTemp[2] = 45;
    return r;
}

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

// In counting mode n is the divisor for the next result and grows by one per call. The three means
// run 100, then (100 + 200) / 2 = 150, then (150 x 2 + 600) / 3 = 300, so the old average is
// weighted by n - 1.
TEST(MeasureAverage, CountingTakesTheFirstUnchangedThenTheMeanOfAll) {
    Values v;
    Damping d;
    d.Select(0);  // "N++"
    AddResult(v, d, *Record(100), false);
    EXPECT_DOUBLE_EQ(v.mean, 100);
    EXPECT_DOUBLE_EQ(d.n, 2);
    AddResult(v, d, *Record(200), false);
    EXPECT_DOUBLE_EQ(v.mean, 150);
    // The variances put in are 10000 and 40000. Averaging those first would give the root of
    // 25000, about 158.1, so 150 proves that the root is taken before the average.
    EXPECT_DOUBLE_EQ(v.rmsCentre, 150);  // roots averaged, not variances
    EXPECT_DOUBLE_EQ(v.rms100, 2);
    EXPECT_DOUBLE_EQ(d.n, 3);
    AddResult(v, d, *Record(600), false);
    EXPECT_DOUBLE_EQ(v.mean, 300);
    // The gains of the three records are 1, 2 and 6, which average to 3 by the same running rule
    // as the mean.
    EXPECT_DOUBLE_EQ(v.electronsPerCount, 3);
}

// With a fixed N the new average is (old x (N - 1) + new) / N. For N = 10, an old value of 0 and a
// new one of 1000 this gives 1000 / 10 = 100; for N = 1 the old value has no weight.
TEST(MeasureAverage, DampingTable) {
    struct Case {
        int selection;
        double first, second, expected;
        bool on;
    } cases[] = {
        {1, 100, 400, 400, false},                  // "1": no averaging
        {3, 100, 400, (100.0 * 2 + 400) / 3, true}, // "3": (v x 2 + new) / 3
        {10, 0, 1000, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        Values v;
        Damping d;
        d.Select(c.selection);
        EXPECT_EQ(d.on, c.on);
        EXPECT_FALSE(d.counting);
        // The mean is set by hand to stand for an earlier average, so that a single AddResult
        // shows the weight of old against new.
        v.mean = c.first;
        AddResult(v, d, *Record(c.second), false);
        EXPECT_DOUBLE_EQ(v.mean, c.expected);
        EXPECT_DOUBLE_EQ(d.n, c.selection);  // a fixed N does not grow
    }
}

// With N = 2 and offset mode on, the dark offset becomes (10 + 20) / 2 = 15 and the RMS offset (1
// + 3) / 2 = 2. With the mode off the record's 20 and 3 replace the old values outright. The
// temperature of 99 gives way to the record's 30 in both modes.
TEST(MeasureAverage, OffsetsAreAveragedOnlyInOffsetModeAndTemperaturesNever) {
    for (bool offsetMode : {false, true}) {
        Values v;
        Damping d;
        d.Select(2);
        v.darkOffset = 10;
        v.rmsOffset = 1;
        v.elTemp = 99;
        AddResult(v, d, *Record(100, 20, 3), offsetMode);
        EXPECT_DOUBLE_EQ(v.darkOffset, offsetMode ? 15 : 20);
        EXPECT_DOUBLE_EQ(v.rmsOffset, offsetMode ? 2 : 3);
        EXPECT_DOUBLE_EQ(v.elTemp, 30);
        EXPECT_DOUBLE_EQ(v.ccdTemp, -10);
    }
}

// Left and right differ by 2 in both records. Over a mean of 50 that is 4 percent. A mean of 0
// cannot be a divisor, so the difference itself is multiplied by 100. The second result of exactly
// 200 also shows that a default Damping mixes nothing of the first 4 percent into it.
TEST(MeasureAverage, LeftRightPercentOfTheMeanOrAbsoluteWithoutOne) {
    Values v;
    Damping d;
    AddResult(v, d, *Record(50), false);
    EXPECT_DOUBLE_EQ(v.leftRightPercent, 2.0 / 50 * 100);
    AddResult(v, d, *Record(0), false);
    EXPECT_DOUBLE_EQ(v.leftRightPercent, 200);
}

// A value beyond 123456.7 in either direction is logged as 0, not cut to the limit, and NaN
// becomes 0 as well. The limit itself still passes, hence the pair 123456.7 and 123456.8.
TEST(MeasureLog, LimitsAndLineFormat) {
    struct Case {
        double in, out;
    } limits[] = {{123456.7, 123456.7}, {-123456.7, -123456.7}, {123456.8, 0}, {-1e9, 0}, {NAN, 0}, {-5.5, -5.5}};
    for (const Case& c : limits) EXPECT_EQ(LimitForLog(c.in), c.out) << c.in;

    Values v;
    v.darkOffset = 1.5;
    v.rmsOffset = 0.25;
    v.mean = 1000;
    v.meanLeft = 999.123456;
    v.meanRight = 1000.5;
    v.rms = 3;
    v.electronsPerCount = 1e6;  // beyond the limit
    v.elTemp = 31.456;
    v.ccdTemp = -9.999;
    v.pwrTemp = 40;
    // The limits change v in place, so this call has to come before LogLine for the 1e6 to be
    // printed as 0.00000.
    LimitLoggedValues(v);
    EXPECT_EQ(v.electronsPerCount, 0);
    // Measured values take five decimals padded to nine characters, and 1000.00000 simply grows to
    // ten. Temperatures take two decimals, so -9.999 is rounded to -10.00. The running number is
    // filled to three digits, and the line ends in CR LF.
    EXPECT_EQ(LogLine(v, 7, 5, 3, 42),
              "07:05:03\t042\t  1.50000\t  0.25000\t1000.00000\t999.12346\t1000.50000\t  3.00000\t  0.00000\t"
              "31.46\t-10.00\t40.00\r\n");
}

// The expected zoom drops by one each time the half length doubles: 15 minus the whole part of its
// base-2 logarithm. So 500 lies between 256 and 512 and gives 15 - 8 = 7. The zoom is 10 at 63 and
// also at 0, which has no logarithm, and it turns negative from 65536 on.
TEST(MeasureGraph, ZoomFromHalfTheLength) {
    struct Case {
        int half, zoom;
    } cases[] = {{0, 10}, {63, 10}, {64, 9}, {500, 7}, {2047, 5}, {32767, 1}, {32768, 0}, {65536, -1}};
    for (const Case& c : cases) EXPECT_EQ(ZoomForHalf(c.half), c.zoom) << c.half;
}

TEST(MeasureGraph, HistogramAverageClearsOutsideTheWindowButKeepsTheTop) {
    // Both arrays have 65536 entries because the top value 65535 is itself used as an index.
    std::vector<std::int32_t> graph(65536, 0), histogram(65536, 9);
    AverageHistogram(graph.data(), histogram.data(), 65535, 3, 100, 4095);
    EXPECT_EQ(graph[99], 0);
    EXPECT_EQ(graph[100], 3);  // (0 x 2 + 9) / 3
    EXPECT_EQ(graph[4095], 3);
    EXPECT_EQ(graph[4096], 0);
    EXPECT_EQ(graph[65534], 0);
    EXPECT_EQ(graph[65535], 3);  // the top value keeps its count
    AverageHistogram(graph.data(), histogram.data(), 65535, 3, 100, 4095);
    // The second pass takes the 3 left by the first one as its old value: (3 x 2 + 9) / 3 = 5. The
    // graph array is therefore both input and output and must be kept between calls.
    EXPECT_EQ(graph[200], (3 * 2 + 9) / 3);

    // no images counts as one: the histogram itself
    for (int images : {0, -4, 1}) {
        // The graph starts at 77 so that any weight given to the old content would show. The
        // counts 0 and -4 must not reach the division as they are.
        std::vector<std::int32_t> g(65536, 77);
        AverageHistogram(g.data(), histogram.data(), 4095, images, 0, 4095);
        EXPECT_EQ(g[10], 9) << images;
        EXPECT_EQ(g[4095], 9) << images;
    }
}

// The presence of Meas.txt decides whether a log is written: Open fails without the file and does
// not create it. When it exists, its content goes to Meas.txt.bak and a new log begins with the
// header.
TEST(MeasureLogFile, OpenedOnlyWhenPresentAndTheOldContentKept) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("w05meas" + std::to_string(::getpid()));
    // A folder left over under the same process id could already hold a Meas.txt, and the first
    // Open would then succeed.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string folder = dir.string() + "/";
    {
        MeasLog log;
        EXPECT_FALSE(log.Open(folder));
        EXPECT_FALSE(std::filesystem::exists(dir / "Meas.txt"));
    }
    { std::ofstream(dir / "Meas.txt") << "earlier run\n"; }
    {
        MeasLog log;
        ASSERT_TRUE(log.Open(folder));
        log.Append("line\r\n");
    }
    // The files are read after the inner block has destroyed the log, so the test doesn't read
    // them while the log is still in use.
    EXPECT_EQ(ReadFile(dir / "Meas.txt.bak"), "earlier run\n");
    EXPECT_EQ(ReadFile(dir / "Meas.txt"), std::string(kLogHeader) + "line\r\n");
    // a folder named like the log is not a log
    std::filesystem::remove(dir / "Meas.txt");
    // The name exists again, but as a directory, so a bare check for existence would not be enough
    // for Open to decide.
    std::filesystem::create_directory(dir / "Meas.txt");
    MeasLog log;
    EXPECT_FALSE(log.Open(folder));
    std::filesystem::remove_all(dir);
}

// ---- area noise ----

namespace {

// Pixels lie row by row, so the pixel (x, y) is px[y * w + x].
struct Img {
    std::vector<std::uint16_t> px;
    int w, h;
};

// f is a plain function pointer, so the lambdas passed in cannot capture anything. Its result is
// cut to 16 bits. A width and height of 0 give an empty pixel vector, which the test of tiny
// images relies on.
Img Make(int w, int h, int (*f)(int, int)) {
    Img i{std::vector<std::uint16_t>(static_cast<std::size_t>(w) * h), w, h};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) i.px[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint16_t>(f(x, y));
    return i;
}

// The tests make a new copy for each Measure call, so no measurement starts from an image that an
// earlier one has worked on.
areanoise::Image Copy(const Img& i, int bits = 16, bool upper = false) {
    areanoise::Image img;
    areanoise::CopyImage(img, i.px.data(), i.w, i.h, bits, upper);
    return img;
}

}  // namespace

TEST(AreaNoise, DefaultBordersMeanOverAllAndDeviationWithoutTheFrame) {
    // 10 x 10: 1000 inside the 2-pixel frame, 0 on it
    const Img i = Make(10, 10, [](int x, int y) { return x >= 2 && x < 8 && y >= 2 && y < 8 ? 1000 : 0; });
    areanoise::State s;
    s.highPass = false;
    areanoise::Image img = Copy(i);
    areanoise::Measure(s, img, areanoise::Kind::Dsnu);
    ASSERT_TRUE(s.mean && s.rms && s.dsnu);
    // The default borders take in the whole image: 36 inner pixels of 1000 make 36000, divided by
    // all 100 pixels.
    EXPECT_DOUBLE_EQ(*s.mean, 36000.0 / 100);
    // the deviation sees only the 1000s: each 640 from the mean 360
    EXPECT_DOUBLE_EQ(*s.rms, 640);
    // A DSNU measurement leaves its mean and deviation in the state as the dark offset and the
    // reference, which a later PRNU measurement on the same state uses.
    EXPECT_EQ(s.darkOffset, 360);
    EXPECT_DOUBLE_EQ(s.dsnuReference, 640);
}

TEST(AreaNoise, FlatImageHasNoDeviationAndEveryPixelBeyondTheBands) {
    const Img i = Make(20, 10, [](int, int) { return 500; });
    for (bool include : {false, true}) {
        areanoise::State s;
        s.highPass = false;
        s.includeExtremes = include;
        areanoise::Image img = Copy(i);
        areanoise::Measure(s, img, areanoise::Kind::Prnu);
        ASSERT_TRUE(s.rms);
        EXPECT_EQ(*s.rms, 0);
        // With a deviation of 0 the bands shrink to the mean itself, and all 96 pixels sit exactly
        // on the limit. The expected counts fix how equality is treated: beyond5 includes such a
        // pixel, beyond6 does not.
        EXPECT_EQ(s.beyond5, 16 * 6);  // the area without the frame
        EXPECT_EQ(s.beyond6, 0);       // on the band's edge, not outside it
        // a flat bright image has no response non-uniformity, when its pixels count at all
        if (include) {
            ASSERT_TRUE(s.prnu);
            EXPECT_EQ(*s.prnu, 0);
        } else {
            EXPECT_FALSE(s.prnu);  // the second pass kept no pixel
        }
    }
}

// On a linear ramp the mean of the 5 x 5 neighbourhood equals its centre. At (5, 5) the value is
// 100 + 35 + 15 = 150 and so is the local mean, so 150 - 150 + m leaves just m. The edge pixels
// agree too, because they are taken from inner ones.
TEST(AreaNoise, HighPassFlattensARamp) {
    const Img i = Make(16, 12, [](int x, int y) { return 100 + 7 * x + 3 * y; });
    const areanoise::Image img = Copy(i);
    const auto mean = areanoise::AreaMean(img, {});
    ASSERT_TRUE(mean);
    const areanoise::Image hp = areanoise::HighPass(img, mean->integer);
    for (int v : hp.pixels) ASSERT_EQ(v, mean->integer);
    areanoise::State s;  // high-pass is on by default
    areanoise::Image work = Copy(i);
    areanoise::Measure(s, work, areanoise::Kind::Dsnu);
    ASSERT_TRUE(s.rms);
    EXPECT_EQ(*s.rms, 0);
}

TEST(AreaNoise, HighPassOfOnePixelAndItsBorders) {
    // a single bright pixel at (4, 4) of 9 x 9: itself + m - 25/25 = 24 + m - 1; neighbours m - 1
    const Img i = Make(9, 9, [](int x, int y) { return x == 4 && y == 4 ? 25 : 0; });
    const areanoise::Image hp = areanoise::HighPass(Copy(i), 100);
    EXPECT_EQ(hp.at(4, 4), 25 + 100 - 1);
    EXPECT_EQ(hp.at(3, 4), 99);
    // The window around (6, 6) runs from 4 to 8 in both directions, so its corner still touches
    // the bright pixel: 0 + 100 - 25/25 = 99.
    EXPECT_EQ(hp.at(6, 6), 99);
    // A full 5 x 5 window fits only around the coordinates 2 to 6 here. The outer two rows and
    // columns take the nearest computed pixel.
    EXPECT_EQ(hp.at(0, 0), hp.at(2, 2));  // corners repeat their inner neighbours
    EXPECT_EQ(hp.at(8, 4), hp.at(6, 4));
    EXPECT_EQ(hp.at(4, 8), hp.at(4, 6));
}

// One state serves all three measurements, and the order matters: the dark image must come first,
// because it supplies the offset 100 and the reference 2 that the PRNU steps subtract.
TEST(AreaNoise, DsnuThenPrnu) {
    areanoise::State s;
    s.highPass = false;
    // dark: 100 +- 2 in a checkerboard
    const Img dark = Make(20, 20, [](int x, int y) { return (x + y) % 2 ? 102 : 98; });
    areanoise::Image img = Copy(dark);
    areanoise::Measure(s, img, areanoise::Kind::Dsnu);
    ASSERT_TRUE(s.dsnu);
    EXPECT_DOUBLE_EQ(*s.dsnu, 2);
    EXPECT_EQ(s.darkOffset, 100);
    // bright: 1100 +- 10 -> sqrt(100 - 4) / 1000 x 100
    const Img bright = Make(20, 20, [](int x, int y) { return (x + y) % 2 ? 1110 : 1090; });
    img = Copy(bright);
    areanoise::Measure(s, img, areanoise::Kind::Prnu);
    ASSERT_TRUE(s.prnu);
    // The variance 100 less the squared reference 4 leaves 96. Its root, about 9.8, over the
    // signal 1100 - 100 = 1000 makes about 0.98 percent.
    EXPECT_NEAR(*s.prnu, std::sqrt(96.0) / 1000 * 100, 1e-12);
    EXPECT_DOUBLE_EQ(s.dsnuReference, 2);  // a PRNU measurement keeps the reference
    // the same dark image as PRNU: the mean equals the dark offset
    img = Copy(dark);
    areanoise::Measure(s, img, areanoise::Kind::Prnu);
    ASSERT_TRUE(s.prnu);
    // The signal above the dark offset is 0 here and cannot be a divisor, so the result is set to
    // 0 rather than left empty.
    EXPECT_EQ(*s.prnu, 0);
}

// Normalise puts a reversed pair back to the full range 0 to 100. It does not swap the two ends,
// which would give 40 and 60 for the first pair.
TEST(AreaNoise, BordersAndWhatCannotBeComputed) {
    areanoise::Borders b{60, 40, 70, 30};
    b.Normalise();
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.right, 100);
    EXPECT_EQ(b.top, 0);
    EXPECT_EQ(b.bottom, 100);

    const Img noisy = Make(20, 20, [](int x, int y) { return (x * 7 + y * 13) % 17; });
    {  // an empty mean area
        areanoise::State s;
        // Left and right are equal, so the area has no column. Measure then leaves its results
        // unset instead of dividing by a pixel count of 0.
        s.borders = {50, 50, 0, 100};
        areanoise::Image img = Copy(noisy);
        areanoise::Measure(s, img, areanoise::Kind::Dsnu);
        EXPECT_FALSE(s.mean);
        EXPECT_FALSE(s.rms);
        EXPECT_FALSE(s.dsnu);
    }
    {  // a deviation below the reference: no real root
        areanoise::State s;
        s.highPass = false;
        // The pixels run from 0 to 16, so their variance is far below the squared reference of
        // 1000000 and the difference under the root is negative.
        s.dsnuReference = 1000;
        areanoise::Image img = Copy(noisy);
        areanoise::Measure(s, img, areanoise::Kind::Prnu);
        EXPECT_TRUE(s.mean);
        EXPECT_FALSE(s.prnu);
    }
    {  // images below 5 x 5 and of no pixel at all: nothing read outside
        // The frame of two pixels on each side uses up a width of 4 completely, so the deviation
        // has no pixel left at any of these sizes.
        for (int n : {0, 1, 3, 4}) {
            const Img tiny = Make(n, n, [](int x, int y) { return x + y; });
            areanoise::State s;
            areanoise::Image img;
            areanoise::CopyImage(img, tiny.px.data(), n, n, 16, false);
            areanoise::Measure(s, img, areanoise::Kind::Dsnu);
            EXPECT_FALSE(s.dsnu) << n;
            EXPECT_FALSE(s.rms) << n;
        }
    }
    {  // a border beyond 100 stays inside the image
        areanoise::State s;
        s.borders = {0, 101, 0, 100};
        areanoise::Image img = Copy(noisy);
        areanoise::Measure(s, img, areanoise::Kind::Dsnu);
        EXPECT_TRUE(s.mean);
    }
}

// Twelve bits aligned to the top of a 16-bit word are moved down by 16 - 12 = 4, turning 0xABC0
// into 0xABC. Without the flag the value stays as it is, even though it exceeds twelve bits.
TEST(AreaNoise, UpperAlignedValuesAreShiftedDown) {
    const Img i = Make(8, 8, [](int, int) { return 0xABC0; });
    const areanoise::Image img = Copy(i, 12, true);
    EXPECT_EQ(img.at(3, 3), 0xABC);
    EXPECT_EQ(Copy(i, 12, false).at(3, 3), 0xABC0);
}

// The mean and the deviation of an area of a simulated camera's frame agree
// with numpy on the same frame saved as TIFF and read by tifffile.
TEST(AreaNoise, AgreesWithNumpyOnASavedFrame) {
    REQUIRE_PYTHON_MODULE("tifffile");
    constexpr int w = 320, h = 240;
    fmt_test::OwnedImage frame(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            frame.pixels[static_cast<std::size_t>(y) * w + x] = nyx::sim::patternValue(x, y, 3, 12);
    frame.rec.info.iBitDepth = 12;
    const std::string dir = ::testing::TempDir() + "w05_area" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string tif = dir + "/frame.tif", py = dir + "/area.py";
    ASSERT_EQ(WriteTif16(tif.c_str(), &frame.rec, 0), 0);

    areanoise::State s;
    s.highPass = false;
    // The script below repeats these four percentages as l, r, t, b, so both places must change
    // together. They select columns 32 to 271 and rows 48 to 167, well inside the two-pixel frame,
    // so mean and deviation cover the same pixels.
    s.borders = {10, 85, 20, 70};
    areanoise::Image img;
    areanoise::CopyImage(img, frame.pixels.data(), w, h, 12, false);
    areanoise::Measure(s, img, areanoise::Kind::Dsnu);
    ASSERT_TRUE(s.mean && s.rms);

    { std::ofstream(py) << R"PY(
import sys, numpy, tifffile
a = tifffile.imread(sys.argv[1]).astype(numpy.int64)
h, w = a.shape
l, r, t, b = 10, 85, 20, 70
area = a[h * t // 100:h * b // 100, w * l // 100:w * r // 100]
m = int(area.sum() // area.size)
dev = a[max(2, h * t // 100):min(h - 2, h * b // 100), max(2, w * l // 100):min(w - 2, w * r // 100)]
print('%.9f %.9f' % (area.mean(), numpy.sqrt(((dev - m) ** 2).mean())))
)PY"; }
    const fmt_test::ToolResult r = fmt_test::run("/usr/bin/python3 '" + py + "' '" + tif + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    double mean = 0, rms = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "%lf %lf", &mean, &rms), 2) << r.out;
    EXPECT_NEAR(*s.mean, mean, 1e-6);
    // The script measures deviations from the mean rounded down to a whole number, not from the
    // exact mean, and the result has to follow the same rule to agree within the tolerance.
    EXPECT_NEAR(*s.rms, rms, 1e-6);
    EXPECT_GT(rms, 0);  // the frame is not flat
    std::filesystem::remove_all(dir);
}
