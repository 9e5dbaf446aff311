// Test analysis: the two-image comparison, dark subtraction, the line
// spectrum against numpy's rfft, the transform sizes, the text files and the
// record that WM_KAM_TEST delivers; two cameras analysing at once.
#include "kamtoolscam.h"

#include "camera/ffthelper.h"
#include "os/hwnd.h"
#include "services/logfile.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using nyx::test::ToolsCam;

namespace {

std::vector<std::uint16_t> noiseImage(int width, int height, std::uint32_t seed, int base = 1000, int spread = 400) {
    std::vector<std::uint16_t> image(static_cast<std::size_t>(width) * height);
    for (auto& v : image) {
        // The generator is a plain linear congruence that wraps at 32 bits, so equal seeds give
        // equal images and a failure can be repeated.
        seed = seed * 1664525u + 1013904223u;
        // The upper half of the state is used because the low bits of such a generator repeat
        // after few steps. With the defaults the pixels lie in 1000..1399.
        v = static_cast<std::uint16_t>(base + (seed >> 16) % spread);
    }
    return image;
}

// The folder comes with its trailing separator; callers append a file name directly.
std::string logFolder() {
    char folder[1024] = {};
    CLogFile::GetLogFolder(folder, sizeof folder);
    return folder;
}

// One analysed image per call; the first of a run restarts the comparison.
void analyse(ToolsCam& cam, std::vector<std::uint16_t>& image, bool first) {
    cam.bFirstTestImage = first ? 1 : 0;
    cam.TestAnalysis(image.data());
}

TEST(FftSizes, TableFollowsTheSmallPrimeRule) {
    const std::vector<int>& table = nyx::fft::SizeTable();
    EXPECT_EQ(table.size(), 564u);
    EXPECT_EQ(table.front(), 20);
    EXPECT_EQ(table.back(), 5940);
    // Between 20 and 36 the numbers 23, 29, 31 and 34 are missing, since each has a prime factor
    // above 13, while 22, 26 and 33 show that 11 and 13 are allowed.
    const std::vector<int> head{20, 21, 22, 24, 25, 26, 27, 28, 30, 32, 33, 35, 36};
    EXPECT_EQ(std::vector<int>(table.begin(), table.begin() + 13), head);
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
}

class KamTestAnalysis : public ::testing::Test {
protected:
    void SetUp() override { cam.SetImage(8, 4, 0); }
    ToolsCam cam;
};

TEST_F(KamTestAnalysis, FirstImageOnlyStoresTheSecondGivesMeanAndNoise) {
    std::vector<std::uint16_t> a(32, 100), b(32, 104);
    // Even indices become 96 and odd ones stay 104, so columns alternate. The image mean remains
    // 100, and each pixel differs from the first image by 4.
    for (int i = 0; i < 32; i += 2) b[i] = 96;  // left and right halves differ
    analyse(cam, a, true);
    // Noise needs a pair of images, so after the first one the results are still zero.
    EXPECT_EQ(cam.stTestResult.dMean, 0.0);
    EXPECT_EQ(cam.stTestResult.dNoiseRms, 0.0);
    analyse(cam, b, false);
    EXPECT_DOUBLE_EQ(cam.stTestResult.dMean, 100.0);
    // The squared difference is 16 at each pixel. It is halved because the difference of two
    // images carries the noise of both, which gives a variance of 8 and, with the mean of 100, a
    // gain of 12.5.
    EXPECT_DOUBLE_EQ(cam.stTestResult.dNoiseRms, std::sqrt(16.0 / 2.0));
    EXPECT_DOUBLE_EQ(cam.stTestResult.dNoiseVar, 8.0);
    EXPECT_DOUBLE_EQ(cam.stTestResult.dGain, 100.0 / 8.0);
    EXPECT_DOUBLE_EQ(cam.stTestResult.dMeanLeft + cam.stTestResult.dMeanRight, 200.0);
    EXPECT_EQ(cam.iTestImageCount, 2);
    // The centre sample follows its pixel (4, 2): values 100 then 96.
    EXPECT_DOUBLE_EQ(cam.stTestResult.dSampleMean[0], 98.0);
    // The variance is built up image by image against the mean reached so far. 100 adds 0, then 96
    // against the new mean 98 adds 4, and 4 / 2 = 2. Taking both values against the final mean
    // would give 4.
    EXPECT_DOUBLE_EQ(cam.stTestResult.dSampleVar[0], (0.0 + 4.0) / 2.0);
    EXPECT_EQ(cam.stTestResult.iFullScale, 65535);
}

TEST_F(KamTestAnalysis, DarkMeasurementIsSubtractedByALaterRun) {
    cam.iKamType = KAM_VQ4;
    // The scripted status supplies the raw temperatures 250, 31 and 42. The first and the last are
    // expected divided by ten.
    cam.SetDefault("GetStatus", {0, {1, 250, 31, 42}, "", nullptr});
    std::vector<std::uint16_t> d1(32, 50), d2(32, 52), a(32, 100), b(32, 104);
    cam.bTestMode = 1;
    analyse(cam, d1, true);
    analyse(cam, d2, false);
    EXPECT_DOUBLE_EQ(cam.dDarkMean, 51.0);
    // The level difference between the two images is not removed: two flat images 2 counts apart
    // count as noise of sqrt(2 * 2 / 2).
    EXPECT_DOUBLE_EQ(cam.dDarkRms, std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(cam.stTestResult.dDarkRms, std::sqrt(2.0));
    // In test mode the measurement goes into the dark values, and the mean of the ordinary result
    // stays 0.
    EXPECT_EQ(cam.stTestResult.dMean, 0.0);
    EXPECT_DOUBLE_EQ(cam.stTestResult.dTemp[0], 25.0);  // tenths of a degree on a VQ4 camera
    EXPECT_DOUBLE_EQ(cam.stTestResult.dTemp[2], 4.2);

    cam.bTestMode = 0;
    cam.bDarkSubtract = 1;
    // Restarting the comparison must not clear the dark values, because the subtraction depends on
    // those from the run before.
    analyse(cam, a, true);
    analyse(cam, b, false);
    // Variances are subtracted, not noise values: 16 / 2 = 8 less the dark variance of 2 leaves 6.
    // The gain is then the dark-corrected mean, 102 - 51 = 51, over 6.
    EXPECT_DOUBLE_EQ(cam.stTestResult.dNoiseRms, std::sqrt(8.0 - 2.0));
    EXPECT_NEAR(cam.stTestResult.dGain, (102.0 - 51.0) / 6.0, 1e-9);
    // Less noise than the dark reference: -0.1.
    std::vector<std::uint16_t> c(32, 104);
    analyse(cam, c, false);
    // This image equals the one before it, so its variance is 0 and 0 - 2 is negative. The fixed
    // value -0.1 marks that case instead of the root of a negative number.
    EXPECT_DOUBLE_EQ(cam.stTestResult.dNoiseRms, -0.1);
}

// The spectrum against numpy: the image goes to a file, python transforms
// the same lines.
struct SpectrumCase {
    int width, height;
    bool columns, hann, average;
    int mode;
    std::vector<int> lines;  // the lines the analysis must take
    int size;                // the transform size it must use
};

std::vector<double> numpySpectrum(const std::vector<std::uint16_t>& image, const SpectrumCase& c) {
    const std::string dir = nyx::test::makeTempDir("fft");
    const std::string raw = dir + "/image.raw";
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before python opens it. The script written further down relies on the same.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size() * 2));
    std::string lines;
    for (int l : c.lines) lines += (lines.empty() ? "" : ",") + std::to_string(l);
    // Two kinds of averaging are told apart here: with avg the lines are averaged before one
    // transform, otherwise the magnitudes of separate transforms are averaged. The window is laid
    // over the full line length n and cut afterwards, and the bin at size / 2 is left out.
    const std::string script = R"(
import sys, numpy as np
raw, w, h, cols, lines, size, hann, avg = sys.argv[1:]
w, h, size = int(w), int(h), int(size)
img = np.fromfile(raw, dtype='<u2').reshape(h, w).astype(np.float64)
sel = [img[:, l] if cols == '1' else img[l, :] for l in map(int, lines.split(','))]
n = len(sel[0]); used = min(n, 5000)
win = 0.5 * (1 - np.cos(2 * np.pi * np.arange(used) / n)) if hann == '1' else np.ones(used)
if avg == '1':
    sel = [np.mean([s[:used] for s in sel], axis=0)]
mags = np.mean([np.abs(np.fft.rfft((s[:used] * win)[:size]))[:size // 2] for s in sel], axis=0)
print('\n'.join(repr(float(m)) for m in mags))
)";
    std::ofstream(dir + "/ref.py") << script;
    const std::string cmd = "/usr/bin/python3 " + dir + "/ref.py " + raw + " " + std::to_string(c.width) + " " +
                            std::to_string(c.height) + " " + (c.columns ? "1" : "0") + " " + lines + " " +
                            std::to_string(c.size) + " " + (c.hann ? "1" : "0") + " " + (c.average ? "1" : "0");
    // Parsing stops at the first text that is not a number. If the script fails, the list is too
    // short and the size check in the caller reports it.
    std::istringstream out(nyx::test::runCommand(cmd));
    std::vector<double> values;
    for (double v; out >> v;) values.push_back(v);
    return values;
}

TEST_F(KamTestAnalysis, SpectrumEqualsNumpyRfftMagnitudes) {
    const SpectrumCase cases[] = {
        {64, 30, false, false, false, 1, {10, 20}, 64},
        {64, 30, false, true, false, 1, {10, 20}, 64},
        {64, 30, false, false, true, 1, {10, 20}, 64},
        {64, 30, false, true, true, 1, {10, 20}, 64},
        {30, 64, true, true, false, 2, {6, 12, 18, 24}, 64},
        // mode 7 on 30 rows: 6 lines 5 apart; the sixth would be row 30, past the image
        {50, 30, false, false, false, 7, {5, 10, 15, 20, 25}, 50},
        {16, 1000, false, false, false, 0, {500}, 16},  // mode 0: the middle row only
        {2049, 3, false, true, false, 0, {1}, 2048},    // rounded down; the window spans 2049
        {15, 3, false, false, false, 0, {1}, 15},
    };
    for (const auto& c : cases) {
        // A fresh camera per case, hiding the fixture's, keeps plans and flags of one case out of
        // the next.
        ToolsCam cam;
        cam.SetImage(c.width, c.height, 0);
        std::vector<std::uint16_t> image = noiseImage(c.width, c.height, 7u + c.width);
        cam.bFftOn = 1;
        cam.bFftColumns = c.columns;
        cam.bHannWindow = c.hann;
        cam.bFftAverageLines = c.average;
        cam.iMeasureMode = c.mode;
        analyse(cam, image, true);
        const TestResult& r = cam.stTestResult;
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mode " << c.mode);
        // This must stop the case when it fails, because the loop below takes its bounds and the
        // position of the second half from c.size.
        ASSERT_EQ(r.iFftSize, c.size);
        EXPECT_EQ(r.iLineLength, c.columns ? c.height : c.width);
        const std::vector<double> want = numpySpectrum(image, c);
        ASSERT_EQ(want.size(), std::size_t(c.size / 2));
        for (int k = 0; k < c.size / 2; ++k) {
            // The tolerance is relative for large magnitudes and falls back to 1e-6 absolute for
            // those under 1, where a relative limit would be too strict.
            EXPECT_NEAR(r.dSpectrum[k], want[k], 1e-6 * std::max(std::fabs(want[k]), 1.0)) << k;
            // The upper half of the record repeats the lower one in the same order, so bin size /
            // 2 + k equals bin k; it is not a reversed mirror.
            EXPECT_EQ(r.dSpectrum[c.size / 2 + k], r.dSpectrum[k]);
        }
    }
}

// A line of 15 keeps its own length although the size table starts at 20, while 10 gives -1 and no
// transform. 6000 is held to 5000, but the reported line length stays the full width.
TEST_F(KamTestAnalysis, TransformSizes) {
    struct Case {
        int width, size;
    } cases[] = {{2048, 2048}, {2049, 2048}, {15, 15}, {10, -1}, {6000, 5000}};
    for (const auto& c : cases) {
        ToolsCam cam;
        cam.SetImage(c.width, 2, 0);
        std::vector<std::uint16_t> image = noiseImage(c.width, 2, 3);
        cam.bFftOn = 1;
        analyse(cam, image, true);
        EXPECT_EQ(cam.stTestResult.iFftSize, c.size) << c.width;
        EXPECT_EQ(cam.stTestResult.iLineLength, c.width);
        if (c.size < 0) {
            EXPECT_EQ(cam.stTestResult.dSpectrum[0], 0.0);
        }
    }
}

TEST_F(KamTestAnalysis, FilesLiveInTheLogFolder) {
    const std::string log = logFolder();
    ASSERT_FALSE(log.empty());
    const std::string work = nyx::test::makeTempDir("cwd");
    char old[1024];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // Working from an empty folder elsewhere separates the log folder from the current one, so a
    // file written by bare name would be found in the wrong place.
    ASSERT_EQ(chdir(work.c_str()), 0);

    // PixelVar.txt is written because it exists; PixelDiff.txt is not created.
    ASSERT_TRUE(nyx::test::writeFile(log + "PixelVar.txt", "old"));
    // A file left by an earlier run would switch on its own output, as the existence of these
    // files decides whether rows are written.
    std::remove((log + "PixelDiff.txt").c_str());
    cam.bPixelStats = 1;
    cam.bWriteMedianFile = 1;
    std::vector<std::uint16_t> img100(32, 100), img120(32, 120);
    analyse(cam, img100, true);   // stores only
    analyse(cam, img100, false);  // mean 100: stored, no row
    analyse(cam, img100, false);  // row
    analyse(cam, img120, false);  // mean 110: skipped
    analyse(cam, img120, false);  // mean 120: skipped
    analyse(cam, img120, false);  // row
    // The folder is restored before the checks, since a failing ASSERT would otherwise leave later
    // tests in the temporary one.
    ASSERT_EQ(chdir(old), 0);

    std::istringstream var(nyx::test::readFile(log + "PixelVar.txt"));
    std::vector<std::string> rows;
    for (std::string line; std::getline(var, line);) rows.push_back(line);
    // One heading and two rows. The images with means 110 and 120 that were skipped show that a
    // row needs a level that has settled.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].rfind("Mean\tVal000\tVal001\t", 0), 0u);
    EXPECT_NE(rows[0].find("Val099\t\r"), std::string::npos);
    EXPECT_EQ(rows[1].rfind("100.00\t000000\t", 0), 0u);
    EXPECT_EQ(rows[2].rfind("120.00\t000000\t", 0), 0u);
    EXPECT_FALSE(std::ifstream(log + "PixelDiff.txt").good());

    // median.txt: written once, in the log folder only.
    EXPECT_FALSE(std::ifstream(work + "/median.txt").good());
    // The request clears itself once the file is written, so later images don't write it again.
    EXPECT_EQ(cam.bWriteMedianFile, 0);
    std::istringstream median(nyx::test::readFile(log + "median.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(median, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u + 4197u + 1u);  // bins 0..4096 and 100 empty ones after them
    EXPECT_EQ(lines[0], "RMS noise [cnt*100.0] (see end of file for Median and RMS value)\r");
    EXPECT_EQ(lines[2], "32\r");  // the first statistics image: every pixel's noise is 0
    EXPECT_EQ(lines.back(), "Median  0.01 RMS  0.00\r");
    // Six images were analysed, but the first only starts the comparison and is not counted.
    EXPECT_EQ(cam.stTestResult.iPixelStatCount, 5);
}

TEST_F(KamTestAnalysis, PixelStatisticsMedianAndRms) {
    cam.bPixelStats = 1;
    std::vector<std::uint16_t> a(32, 100), b(32, 104), c(32, 100);
    analyse(cam, a, true);
    analyse(cam, b, false);  // statistics image 1: variance 0
    // The per-pixel variance grows in the same way as that of the centre sample: 104 adds 0, then
    // 100 against the mean 102 adds 4.
    analyse(cam, c, false);  // image 2: mean 102, variance (0 + 4) / 2 = 2
    EXPECT_EQ(cam.stTestResult.iPixelStatCount, 2);
    EXPECT_DOUBLE_EQ(cam.stTestResult.dMeanRms, std::sqrt(2.0));
    // The median is read from a histogram with bins of 0.01, so 1.4142 falls into bin 141 and
    // comes out as 1.41, while the mean RMS keeps its full precision.
    EXPECT_DOUBLE_EQ(cam.stTestResult.dMedianRms, 1.41);  // bin floor(sqrt(2) * 100)
    cam.bPixelStats = 0;
    analyse(cam, a, false);
    EXPECT_EQ(cam.stTestResult.iPixelStatCount, 0);
    EXPECT_EQ(cam.stTestResult.dMeanRms, 0.0);
}

TEST_F(KamTestAnalysis, PostedRecordIsACopyOfTheAnalysedImagesResult) {
    std::vector<nyx::os::WndMessage> got;
    // The sink is there for its message queue. The messages are taken out below with peekMessage,
    // so this handler has nothing to do.
    HWND sink = nyx::os::createSink([](HWND, const nyx::os::WndMessage&) -> LRESULT { return 0; });
    cam.hWndMain = sink;
    cam.iCamIndex = 3;
    std::vector<std::uint16_t> a(32, 100), b(32, 104), c(32, 120);
    analyse(cam, a, true);
    analyse(cam, b, false);
    analyse(cam, c, false);  // overwrites the camera's record
    // Passing true removes each message as it is read, which is what ends the loop.
    for (nyx::os::WndMessage m; nyx::os::peekMessage(sink, &m, true);) got.push_back(m);
    nyx::os::destroySink(sink);
    ASSERT_EQ(got.size(), 3u);
    TestResult second{};
    EXPECT_EQ(got[1].msg, WM_KAM_TEST);
    EXPECT_EQ(got[1].wParam, 0u);
    EXPECT_EQ(got[1].lParam, 3);
    ASSERT_TRUE(got[1].payloadAs(&second));
    // The mean is that of a pair, (100 + 104) / 2 = 102. The camera's own record has moved on to
    // (104 + 120) / 2 = 112, so a message that only pointed to it would show 112.
    EXPECT_DOUBLE_EQ(second.dMean, 102.0);
    EXPECT_DOUBLE_EQ(cam.stTestResult.dMean, 112.0);
}

// Two cameras' acquisition threads analysing lines of different lengths:
// their plans are made concurrently (run under tsan, label threads).
TEST(KamTestAnalysisThreads, TwoCamerasPlanAndTransformAtOnce) {
    auto run = [](int width, int* sizeGot) {
        ToolsCam cam;
        cam.SetImage(width, 20, 0);
        cam.bFftOn = 1;
        cam.bPixelStats = 1;
        cam.iMeasureMode = 3;
        for (int i = 0; i < 6; ++i) {
            // The width changes in the middle of a run without a restart, so the analysis also has
            // to cope with a stored image of another size. The buffer below is sized from the
            // camera after this call.
            if (i == 3) cam.SetImage(width + 12, 20, 0);  // a new line length: planned again
            std::vector<std::uint16_t> image = noiseImage(cam.iActWidth, 20, 11u * i + width);
            analyse(cam, image, i == 0);
        }
        *sizeGot = cam.stTestResult.iFftSize;
    };
    int a = 0, b = 0;
    std::thread t1(run, 64, &a), t2(run, 100, &b);
    // The results are written by the threads and may only be read after both joins.
    t1.join();
    t2.join();
    EXPECT_EQ(a, 75);   // 64 + 12 = 76 = 4 x 19: rounded down to 75
    EXPECT_EQ(b, 112);  // 112 = 16 x 7
}

}  // namespace
