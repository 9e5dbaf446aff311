// Display conversion through the camera base: orientation, pattern repair,
// the busy guard, failed calls, rotation, rectangle mapping, the time-stamp
// repaint, exported files and the change sums that reach the converters.
#include "convfixture.h"

#include "formats/bmpfile.h"
#include "formats/tiffwriter.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

using convtest::ConvCam;
using convtest::storedByte;

class KamConvert : public convtest::ConvFixture {};

TEST_F(KamConvert, ModeWordPutsAMarkedPixelWhereTheOrientationSays) {
    struct Case {
        std::uint8_t flip, mirror;
        int mode;
        int storedRow, column;  // of image pixel (1, 0) in the 6 x 4 bitmap
    } const cases[] = {
        {0, 0, 1, 3, 1},  // neither: image row 0 is the last stored row
        {0, 1, 3, 3, 4},  // mirror only
        {1, 0, 0, 0, 1},  // flip only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        auto cam = Open(12, 0, 0, 6, 4);
        cam->bFlip = c.flip;
        cam->bMirror = c.mirror;
        EXPECT_EQ(cam->ConversionMode(), c.mode);
        cam->Pixel(1, 0) = 4095;
        cam->Convert(nullptr, 0);
        for (int r = 0; r < 4; ++r)
            for (int x = 0; x < 6; ++x) {
                const bool marked = r == c.storedRow && x == c.column;
                EXPECT_EQ(storedByte(cam->hDibBW, r, x), marked ? 255 : 0) << "B/W row " << r << " column " << x;
                // Pseudo colour of a monochrome camera: white at the top of its table.
                EXPECT_EQ(storedByte(cam->hDibColor, r, 3 * x + 2), marked ? 255 : 0)
                    << "pseudo row " << r << " column " << x;
            }
    }
}

TEST_F(KamConvert, PatternOutsideTheRangeConvertsAsZeroAndStaysZero) {
    auto cam = Open(12, 1, 0, 4, 4);
    // Only red sites of pattern 0 lit: red everywhere when read as pattern 0.
    for (int y = 0; y < 4; y += 2)
        for (int x = 0; x < 4; x += 2) cam->Pixel(x, y) = 4095;
    cam->stActImage.info.iColorPattern = 7;
    cam->Convert(nullptr, 0);
    EXPECT_EQ(cam->stActImage.info.iColorPattern, 0);
    EXPECT_EQ(storedByte(cam->hDibColor, 1, 3 * 1 + 2), 255);  // red
    EXPECT_EQ(storedByte(cam->hDibColor, 1, 3 * 1 + 0), 0);    // blue
}

TEST_F(KamConvert, SecondConvertWhileOneRunsDoesNothing) {
    auto cam = Open(12, 0, 0, 4, 4);
    cam->Pixel(0, 0) = 4095;
    ASSERT_FALSE(cam->bConvertBusy.test_and_set());  // a conversion is running
    cam->Convert(nullptr, 0);
    EXPECT_EQ(storedByte(cam->hDibBW, 3, 0), 0);
    cam->bConvertBusy.clear();
    cam->Convert(nullptr, 0);
    EXPECT_EQ(storedByte(cam->hDibBW, 3, 0), 255);
    EXPECT_FALSE(cam->bConvertBusy.test_and_set()) << "released after the conversion";
}

// The GUI and a board camera's completion may convert at once: one of them
// skips, and the bitmaps are never written by two.
TEST_F(KamConvert, ConcurrentConvertsNeverOverlap) {
    auto cam = Open(12, 1, 0, 64, 32);
    for (int i = 0; i < 64 * 32; ++i) cam->stActImage.pixels[i] = static_cast<std::uint16_t>(i);
    std::atomic<bool> go{false};
    auto run = [&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < 30; ++i) cam->Convert(nullptr, 0);
    };
    std::thread a(run), b(run);
    go = true;
    a.join();
    b.join();
    EXPECT_FALSE(cam->bConvertBusy.test_and_set());
    EXPECT_EQ(storedByte(cam->hDibBW, 31, 63), static_cast<std::uint8_t>(std::lround(63 * 255.0 / 4095)));
}

TEST_F(KamConvert, FailedCallLogsOneLineAndLeavesTheSourceIntact) {
    auto cam = Open(12, 0, 0, 4, 4);
    cam->bDoubleImage = 1;
    cam->MakeBitmaps();
    for (int i = 0; i < 16; ++i) cam->stActImage.pixels[i] = static_cast<std::uint16_t>(100 * i + 1);
    std::vector<std::uint16_t> before(cam->stActImage.pixels, cam->stActImage.pixels + 16);
    std::memset(cam->pBitsBWB, 0x55, cam->hDibBWB->sizeImage());
    cam->pBitsBWA = nullptr;  // half A's bits are missing
    cam->Convert(nullptr, 0);

    EXPECT_EQ(std::vector<std::uint16_t>(cam->stActImage.pixels, cam->stActImage.pixels + 16), before);
    const std::string text = log();
    const std::string line = "Try/catch error in convert (KamBase::Convert)!";
    const auto first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "one line for one failed call";
    // Half B was still converted.
    EXPECT_EQ(storedByte(cam->hDibBWB, 0, 3), static_cast<std::uint8_t>(std::lround(1501 * 255.0 / 4095)));
}

TEST_F(KamConvert, RecorderImageShownWithoutBecomingCurrent) {
    auto cam = Open(12, 0, 0, 4, 2);
    std::vector<std::uint16_t> pixels(3 * 8);
    ImageRecord entries[3];
    ImageRecord* table[3];
    for (int n = 0; n < 3; ++n) {
        std::memset(static_cast<void*>(&entries[n]), 0, sizeof entries[n]);
        entries[n].pixels = pixels.data() + 8 * n;
        entries[n].info = cam->stActImage.info;
        entries[n].pixels[0] = static_cast<std::uint16_t>(1000 * (n + 1));
        table[n] = &entries[n];
    }
    RecorderDesc& d = cam->stRecDesc[REC_DESC_ACTIVE];
    d.ppEntries = table;
    d.iEntryCount = 3;
    d.iLastValid = 1;
    std::uint16_t* current = cam->stActImage.pixels;
    cam->ShowRecorderImage(1, 0, 0);
    EXPECT_EQ(storedByte(cam->hDibBW, 1, 0), std::lround(2000 * 255.0 / 4095));
    EXPECT_EQ(cam->stActImage.pixels, current);
    cam->ShowRecorderImage(2, 0, 0);  // beyond the last valid index
    cam->ShowRecorderImage(-1, 0, 0);
    EXPECT_EQ(storedByte(cam->hDibBW, 1, 0), std::lround(2000 * 255.0 / 4095));
    d.ppEntries = nullptr;
    d.iEntryCount = 0;
}

TEST_F(KamConvert, RotatedImageAndRotateBufferReuse) {
    for (const bool right : {false, true}) {
        SCOPED_TRACE(right ? "right" : "left");
        auto cam = Open(12, 0, 0, 10, 6);
        (right ? cam->bRotRight : cam->bRotLeft) = 1;
        cam->MakeBitmaps();
        ASSERT_EQ(cam->hDibBW->width(), 6);
        ASSERT_EQ(cam->hDibBW->height(), 10);
        cam->Pixel(9, 0) = 4095;  // top right corner of the image
        cam->Convert(nullptr, 0);
        // In the unrotated DIB the pixel is at stored row 5, column 9.
        // Left: destination row j, column k = source row 5 - k, column j -> row 9, column 0.
        // Right: destination row i, column k = source row k, column 9 - i -> row 0, column 5.
        const int row = right ? 0 : 9, col = right ? 5 : 0;
        for (int r = 0; r < 10; ++r)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(storedByte(cam->hDibBW, r, x), r == row && x == col ? 255 : 0) << r << "," << x;
    }

    RotateBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(10, 6, 3));
    buffer.pixels[17] = 42;
    std::uint8_t* kept = buffer.pixels;
    ASSERT_TRUE(buffer.Allocate(10, 6, 3));
    EXPECT_EQ(buffer.pixels, kept);
    EXPECT_EQ(buffer.pixels[17], 42);
    ASSERT_TRUE(buffer.Allocate(6, 10, 3));
    EXPECT_EQ(buffer.width, 6);
    EXPECT_EQ(buffer.pixels[17], 0);
}

TEST_F(KamConvert, TransformRectMapsAndClamps) {
    auto cam = Open(12, 0, 0, 40, 20);
    cam->bDoubleImage = 1;
    int x0 = 0, y0 = 0, x1 = 10, y1 = 10;
    cam->TransformRect(&x0, &y0, &x1, &y1, 1);
    EXPECT_EQ(y0, 10);
    EXPECT_EQ(y1, 20);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 10);
    x0 = 0, y0 = 0, x1 = 10, y1 = 15;
    cam->TransformRect(&x0, &y0, &x1, &y1, 0);
    EXPECT_EQ(y1, 10) << "half A ends at H/2";
    cam->bDoubleImage = 0;
    cam->bMirror = 1;
    cam->bFlip = 1;
    x0 = 2, y0 = 3, x1 = 12, y1 = 8;
    cam->TransformRect(&x0, &y0, &x1, &y1, 0);
    EXPECT_EQ(x0, 40 - 12);
    EXPECT_EQ(x1, 40 - 2);
    EXPECT_EQ(y0, 20 - 8);
    EXPECT_EQ(y1, 20 - 3);
    x0 = -50, y0 = -5, x1 = 500, y1 = 500;
    cam->bMirror = cam->bFlip = 0;
    cam->TransformRect(&x0, &y0, &x1, &y1, 0);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y0, 0);
    EXPECT_EQ(x1, 40);
    EXPECT_EQ(y1, 20);
}

// The time-stamp text repainted into colour images reads left to right and
// top to bottom whatever the orientation.
TEST_F(KamConvert, TimeStampRepaintIsReadableWithFlipAndMirror) {
    for (int flip = 0; flip < 2; ++flip)
        for (int mirror = 0; mirror < 2; ++mirror) {
            SCOPED_TRACE(testing::Message() << "flip " << flip << " mirror " << mirror);
            auto cam = Open(12, 1, 0, 32, 16);
            cam->bFlip = static_cast<std::uint8_t>(flip);
            cam->bMirror = static_cast<std::uint8_t>(mirror);
            cam->rcTimeStamp = KamRect{4, 0, 12, 6};
            cam->Pixel(5, 1) = 4000;  // glyph pixel: second row, second column of the stamp
            cam->Pixel(5, 5) = 4000;  // in the last two rows: drawn black
            cam->Convert(nullptr, 0);
            const int first = mirror ? 32 - 12 : 4;
            const int r0 = flip ? 5 : 15;
            auto red = [&](int imageRow, int i) { return storedByte(cam->hDibColor, r0 - imageRow, 3 * (first + i) + 2); };
            EXPECT_EQ(red(1, 1), 255);
            EXPECT_EQ(red(1, 0), 0);
            EXPECT_EQ(red(1, 2), 0);
            EXPECT_EQ(red(0, 1), 0);
            EXPECT_EQ(red(5, 1), 0);
        }
}

TEST_F(KamConvert, ExportedBitmapsReadBackInIndependentReaders) {
    auto cam = Open(12, 1, 0, 7, 5);
    // Red sites lit: a red picture; the 48-bit image and the 24-bit bitmap
    // must both say red in RGB order.
    for (int y = 0; y < 5; y += 2)
        for (int x = 0; x < 7; x += 2) cam->Pixel(x, y) = 4095;
    cam->Convert(nullptr, 0);
    ASSERT_NE(cam->ConvertToColor16(1), 0);
    const std::string dir = nyx::test::makeTempDir("export");
    ASSERT_EQ(WriteBmp((dir + "/grey.bmp").c_str(), 7, 5, 0, cam->pBitsBW), 0);
    ASSERT_EQ(WriteBmp((dir + "/colour.bmp").c_str(), 7, 5, 1, cam->pBitsColor), 0);
    ASSERT_EQ(WriteTif48((dir + "/colour.tif").c_str(), 7, 5, 1, cam->GetRgb16()), 0);

    int status = -1;
    const std::string id = nyx::test::runCommand("identify -format '%w %h %[fx:int(255*p{2,0}.r)] %[fx:int(255*p{1,0}.r)]\\n' '" + dir + "/grey.bmp' '" +
                                                 dir + "/colour.bmp' 2>&1", &status);
    EXPECT_EQ(status, 0) << id;
    // Grey: lit at the red sites of the top row only; colour: red everywhere.
    EXPECT_EQ(id, "7 5 255 0\n7 5 255 255\n") << "upright";
    const std::string px = nyx::test::runCommand(
        "convert '" + dir + "/colour.bmp' -format '%[fx:int(255*p{3,2}.r)],%[fx:int(255*p{3,2}.g)],%[fx:int(255*p{3,2}.b)]' info: 2>&1");
    EXPECT_EQ(px, "255,0,0") << "RGB order";

    const std::string py = nyx::test::runCommand(
        "/usr/bin/python3 -c \"import tifffile; a = tifffile.imread('" + dir +
        "/colour.tif'); print(a.shape, a.dtype, a[2,3].tolist(), a[0,0].tolist())\" 2>&1", &status);
    EXPECT_EQ(status, 0) << py;
    EXPECT_NE(py.find("(5, 7, 3) uint16 [65535, 0, 0] [65535, 0, 0]"), std::string::npos) << py;
}

// Which converter receives which settings, read from the recording build.
class ChangeSums : public convtest::ConvFixture {
protected:
    void SetUp() override {
        ConvFixture::SetUp();
        std::snprintf(g_szLibFolder, sizeof g_szLibFolder, "%s", CONVTEST_DIR "/record");
        trace = nyx::test::makeTempDir("trace") + "/calls.txt";
        ::setenv("NYX_CONV_TRACE", trace.c_str(), 1);
        cam = Open(12, 1, 0, 8, 8);
        cam->Convert(nullptr, 0);  // the first conversion applies everything
    }
    void TearDown() override {
        ::unsetenv("NYX_CONV_TRACE");
        cam.reset();
        ConvFixture::TearDown();
    }
    // Converters that received display values in the next conversion.
    std::set<std::string> Applied() {
        std::remove(trace.c_str());
        cam->Convert(nullptr, 0);
        std::map<const void*, std::string> names = {
            {cam->hConvBW[0], "bwA"},       {cam->hConvBW[1], "bwB"},       {cam->hConvColor[0], "colA"},
            {cam->hConvColor[1], "colB"},   {cam->hConvPseudo[0], "pseA"}, {cam->hConvPseudo[1], "pseB"},
            {cam->hConvColor16, "col16"}};
        std::set<std::string> out;
        std::ifstream in(trace);
        std::string entry, handle;
        while (in >> entry >> handle) {
            if (entry != "NYX_ConvertSetDisplay") continue;
            void* p = nullptr;
            std::sscanf(handle.c_str(), "%p", &p);
            out.insert(names.count(p) ? names[p] : handle);
        }
        return out;
    }
    std::string trace;
    std::unique_ptr<ConvCam> cam;
};

TEST_F(ChangeSums, OnlyTheConvertersWhoseSettingsChanged) {
    EXPECT_EQ(Applied(), std::set<std::string>{}) << "nothing changed";
    cam->stConvBW[1].stApplied.stDisplay.iGamma = 150;
    EXPECT_EQ(Applied(), (std::set<std::string>{"bwB", "pseB"}));
    cam->stConvColor[1].stApplied.stDisplay.iTint = 20;
    EXPECT_EQ(Applied(), (std::set<std::string>{"colB"}));
    cam->stConvColor[1].stApplied.stDisplay.iMin = 30;
    EXPECT_EQ(Applied(), (std::set<std::string>{"bwB", "pseB", "colB"}));
    // A change in half A re-applies the same kinds for half B.
    cam->stConvBW[0].stApplied.stDisplay.iContrast = 10;
    EXPECT_EQ(Applied(), (std::set<std::string>{"bwA", "pseA", "bwB", "pseB"}));
    cam->stConvColor[0].stApplied.stDisplay.iSaturation = 10;
    EXPECT_EQ(Applied(), (std::set<std::string>{"colA", "colB"}));
    // A new colour matrix reaches the colour converters through its first coefficient.
    cam->stConvColor[1].stApplied.stSensor.dColorMatrix[0] = 1.5;
    EXPECT_EQ(Applied(), (std::set<std::string>{"colB"}));
}

// The open dialogs get the image (or the active half) and its display image.
TEST_F(ChangeSums, OpenDialogsReceiveTheActiveHalf) {
    void* dialog = nullptr;
    ASSERT_EQ(cam->stConvFn.OpenConvertDialog(&dialog, nullptr, "BW", 0x8096, cam->hConvBW[2], 0, 0), 0);
    cam->hConvDlgBW = dialog;
    cam->bConvDlgOpenBW = 1;
    cam->bDoubleImage = 1;
    cam->MakeBitmaps();
    auto expect = [&](int height, const void* image, const void* display) {
        char line[200];
        std::snprintf(line, sizeof line, "NYX_SetDataToDialog %p 8 %d %p %p", dialog, height, image, display);
        return std::string(line);
    };
    auto dataCalls = [&] {
        std::vector<std::string> out;
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("NYX_SetDataToDialog", 0) == 0) out.push_back(line);
        return out;
    };
    const std::uint16_t* pixels = cam->stActImage.pixels;
    std::remove(trace.c_str());
    cam->ResizeBuffers(0);
    EXPECT_EQ(dataCalls(), std::vector<std::string>{expect(4, pixels, cam->pBitsBWA)});
    cam->iActiveHalf = 1;
    std::remove(trace.c_str());
    cam->ResizeBuffers(0);
    cam->Convert(nullptr, 0);
    const std::string halfB = expect(4, pixels + 8 * 4, cam->pBitsBWB);
    EXPECT_EQ(dataCalls(), (std::vector<std::string>{halfB, halfB}));
}

}  // namespace
