// Reference math, image statistics, orientation copies, the readout under
// the cursor (also while another thread replaces the image), the settings
// reload and the lap timers.
#include "ckamtest.h"

#include "camera/imagekernels.h"
#include "formats/textmodule.h"
#include "os/bitmap.h"
#include "os/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

using nyx::test::CKamTest;

namespace {

class KamReadout : public ::testing::Test {
protected:
    void SetUp() override {
        InitLib(TEXTMODULE_ROW_VELMORA);
        cam = std::make_unique<CKamTest>();
    }
    void TearDown() override {
        cam->stActImage.pixels = nullptr;
        cam->pImageBase = nullptr;
        cam.reset();
        InitLib(TEXTMODULE_ROW_RELEASE);
    }
    // width x height current image with pixel i = i (plus base).
    void setImage(int width, int height, int base = 0) {
        cam->iActWidth = width;
        cam->iActHeight = height;
        current.resize(std::size_t(width) * height);
        for (std::size_t i = 0; i < current.size(); ++i) current[i] = std::uint16_t(base + i);
        cam->stActImage.pixels = current.data();
        cam->pImageBase = current.data();
    }
    std::unique_ptr<CKamTest> cam;
    std::vector<std::uint16_t> current;
};

TEST(ImageKernels, ReferenceMathTable) {
    struct Case {
        int function, offset;
        std::uint16_t pixel, reference, want;
    } cases[] = {
        {1, 100, 50, 200, 0},          // negative results become 0
        {0, 100, 50, 200, 250},
        {0, 100, 0, 65535, 65535},     // clamped, not wrapped
        {1, INT_MAX, 10, 0, 65535},    // any offset stays in range
        {0, INT_MIN, 10, 65535, 0},
        {1, -5, 300, 100, 195},
        {2, 100, 50, 200, 50},         // other functions change nothing
        {-1, 100, 50, 200, 50},
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> image(37, c.pixel), reference(37, c.reference);
        nyx::camera::SubtractReferencePixels(image.data(), reference.data(), image.size(), c.function, c.offset);
        EXPECT_EQ(image, std::vector<std::uint16_t>(37, c.want)) << c.function << " " << c.offset;
    }
}

TEST_F(KamReadout, SubtractReferenceNeedsAReferenceAndStaysInsideIt) {
    setImage(4, 4);
    cam->iMathFunction = 1;
    cam->iMathOffset = 1000;
    cam->SubtractReference();  // no reference: unchanged
    EXPECT_EQ(current[3], 3);
    std::vector<std::uint16_t> ref(8, 5);  // a smaller reference: only its pixels
    cam->stRefImage.pixels = ref.data();
    cam->stRefImage.info.iWidth = 4;
    cam->stRefImage.info.iHeight = 2;
    cam->SubtractReference();
    cam->stRefImage.pixels = nullptr;
    EXPECT_EQ(current[7], 7 + 1000 - 5);
    EXPECT_EQ(current[8], 8);
}

TEST_F(KamReadout, MeanAndRmsOfAnImageOrOneHalf) {
    setImage(4, 4);
    for (int i = 0; i < 8; ++i) current[i] = 100;
    for (int i = 8; i < 16; ++i) current[i] = i % 2 ? 400 : 200;
    std::uint16_t mean = 0;
    double rms = -1;
    cam->bDoubleImage = 1;
    cam->GetMeanAndRms(&mean, &rms, 1);
    EXPECT_EQ(mean, 300);
    EXPECT_DOUBLE_EQ(rms, 100.0);
    cam->GetMeanAndRms(&mean, &rms, 0);
    EXPECT_EQ(mean, 100);
    EXPECT_DOUBLE_EQ(rms, 0.0);
    cam->bDoubleImage = 0;
    cam->GetMeanAndRms(&mean, nullptr, 0);
    EXPECT_EQ(mean, 200);
    // Upper-aligned 12-bit data are measured in 12-bit units.
    cam->iAlignUpper = 1;
    cam->iBitDepth = 12;
    std::fill(current.begin(), current.end(), 1600);
    cam->GetMeanAndRms(&mean, &rms, 0);
    EXPECT_EQ(mean, 100);
    EXPECT_DOUBLE_EQ(rms, 0.0);
}

TEST_F(KamReadout, OrientedCopiesAndTheirShift) {
    setImage(4, 2, 1);  // rows 1 2 3 4 / 5 6 7 8
    struct Case {
        bool mirror, flip;
        std::vector<std::uint16_t> copy, shifted;
    } cases[] = {
        {true, false, {4, 3, 2, 1, 8, 7, 6, 5}, {3, 2, 1, 1, 7, 6, 5, 5}},
        {false, true, {5, 6, 7, 8, 1, 2, 3, 4}, {1, 2, 3, 4, 1, 2, 3, 4}},
        {true, true, {8, 7, 6, 5, 4, 3, 2, 1}, {3, 2, 1, 1, 3, 2, 1, 1}},
    };
    for (const Case& c : cases) {
        cam->bMirror = c.mirror;
        cam->bFlip = c.flip;
        std::uint16_t* copy = cam->MakeOrientedCopy(current.data());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::vector<std::uint16_t>(copy, copy + 8), c.copy);
        cam->ShiftOrientedCopy(copy);
        EXPECT_EQ(std::vector<std::uint16_t>(copy, copy + 8), c.shifted);
        CKamBase::FreePixels(copy);
    }
    cam->bMirror = cam->bFlip = 0;
    EXPECT_EQ(cam->MakeOrientedCopy(current.data()), nullptr);
}

TEST_F(KamReadout, PixelValueAtTheCursor) {
    setImage(4, 4);  // value = row * 4 + column
    struct Case {
        int x, y, half;
        std::uint8_t doubleImage, mirror, flip;
        int want;
    } cases[] = {
        {1, 2, 0, 0, 0, 0, 9},
        {4, 1, 0, 0, 0, 0, 7},    // x = W reads the last column
        {2, 4, 0, 0, 0, 0, 14},   // y = H reads the last row
        {1, 0, 1, 1, 0, 0, 9},    // half 1 of a double image starts at row H/2
        {1, 0, 0, 1, 0, 0, 1},
        {0, 1, 0, 0, 1, 0, 7},    // mirrored display: x = W - x - 1
        {0, 0, 0, 0, 0, 1, 12},   // flipped: y = H - y - 1
        {0, 0, 1, 1, 0, 1, 12},   // flipped double image: y = H/2 - y - 1, then half B
    };
    for (const Case& c : cases) {
        cam->bDoubleImage = c.doubleImage;
        cam->bMirror = c.mirror;
        cam->bFlip = c.flip;
        EXPECT_EQ(cam->GetPixelValue(c.x, c.y, c.half), c.want) << c.x << "," << c.y << " half " << c.half;
    }
    cam->bDoubleImage = cam->bMirror = cam->bFlip = 0;

    // The work image is read while a run processes its images, the current
    // image otherwise; upper-aligned data are scaled.
    std::vector<std::uint16_t> work(16, 160);
    cam->stWorkImage.pixels = work.data();
    EXPECT_EQ(cam->GetPixelValue(1, 2, 0), 9) << "the current image, no run active";
    cam->iAlignUpper = 1;
    cam->iBitDepth = 12;
    cam->bRunning = 1;
    EXPECT_EQ(cam->GetPixelValue(0, 0, 0), 10);
    cam->bRunning = 0;
    cam->stWorkImage.pixels = nullptr;
    // While the buffers are rebuilt the last value is kept.
    cam->bBufferBusy = 1;
    EXPECT_EQ(cam->GetPixelValue(3, 3, 0), 10);
    cam->bBufferBusy = 0;
    cam->stActImage.pixels = nullptr;
    EXPECT_EQ(cam->GetPixelValue(3, 3, 0), 0);
}

TEST_F(KamReadout, ColourAtTheCursorFromTheDisplayBitmap) {
    setImage(4, 4);
    auto* whole = new nyx::Bitmap(4, 4, 24);
    auto* halfB = new nyx::Bitmap(4, 2, 24);
    cam->hDibColor = whole;  // owned by the camera from here
    cam->hDibColorB = halfB;
    auto put = [](nyx::Bitmap* b, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t bl) {
        std::uint8_t* p = b->bits() + std::size_t(b->height() - 1 - y) * b->stride() + x * 3;
        p[0] = bl;
        p[1] = g;
        p[2] = r;
    };
    put(whole, 3, 0, 10, 20, 30);
    put(halfB, 1, 1, 40, 50, 60);
    int r = 0, g = 0, b = 0;
    EXPECT_EQ(cam->GetPixelRGB(7, 0, 0, &r, &g, &b), 0);  // limited to the last column
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{10, 20, 30}));
    cam->bDoubleImage = 1;
    cam->GetPixelRGB(1, 1, 1, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{40, 50, 60}));
    cam->GetPixelRGB(1, 3, 1, &r, &g, &b);  // beyond the half's rows: its last row
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{40, 50, 60}));
}

TEST_F(KamReadout, ReadoutWhileAnotherThreadReplacesTheImage) {
    setImage(64, 64);
    std::vector<std::uint16_t> block(2 * 4096);
    ASSERT_EQ(cam->SetupRecorder(block.data(), 2, 0, 1, 0), 0);
    std::fill(block.begin(), block.begin() + 4096, 1);
    std::fill(block.begin() + 4096, block.end(), 2);
    ASSERT_EQ(cam->GetRecorderImage(0, 64 * 64 * 2, 0), 0);  // every pixel 1 before the reader starts
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        int x = 0;
        while (!done) {
            const int v = cam->GetPixelValue(x % 64, (x / 64) % 64, 0);
            if (v != 1 && v != 2) ++bad;
            ++x;
        }
    });
    for (int i = 0; i < 3000; ++i) {
        cam->GetRecorderImage(i % 2, 64 * 64 * 2, 0);
        if (i % 100 == 0) cam->PrepareWorkImage();
    }
    done = true;
    reader.join();
    EXPECT_EQ(bad, 0);
}

TEST_F(KamReadout, ReloadSettingsTriggerRules) {
    struct Case {
        int kamType, mode, trigger;
        const char* timing;
        int triggerIn;
        int wantOut, wantWritten;
        const char* wantText;
    } cases[] = {
        {KAM_VQ4, 0, 2, "1,2,3", 4, 2, 4, "1,2,3"},
        {KAM_QORUM, 0, 0, "1,2,3", 0, 1, 1, "1,2,3"},  // bit 0 inverted both ways
        {KAM_QORUM, 0, 3, "1,2,3", 1, 0, 0, "1,2,3"},
        {KAM_LORVA, 5, 0, "10,20,1,abc,def", 3, 1, 0, "10,20,3,abc,def"},
        {KAM_LORVA, 7, 9, "10,20,2", 6, 2, 0, "10,20,6"},
        {KAM_LORVA, 1, 9, "10,20,2", 6, 9, 6, "10,20,2"},  // mode without bit 2
    };
    for (const Case& c : cases) {
        cam->iKamType = c.kamType;
        cam->ClearCalls();
        CKamTest::Answer read;
        read.outs = {c.mode, c.trigger, 2, 3, 1, 4, 1, 2, 100, 0, 0};
        read.text = c.timing;
        cam->Script("getsettings", read);
        int in = c.triggerIn, out = -1;
        EXPECT_EQ(cam->ReloadSettings(1, &in, &out), 0);
        EXPECT_EQ(out, c.wantOut) << c.timing;
        ASSERT_EQ(cam->CallCount("setcoc"), 1);
        const auto call = cam->Calls("setcoc")[0];
        EXPECT_EQ(call.args[1], c.wantWritten) << c.timing;
        EXPECT_EQ(call.text, c.wantText);
    }
    EXPECT_EQ((std::vector<int>(cam->stActRoi, cam->stActRoi + 10)),
              (std::vector<int>{32, 2, 96, 3, 0, 1, 128, 4, 1, 2}));

    // A failed read ends the call with its result and writes nothing.
    cam->ClearCalls();
    CKamTest::Answer failed;
    failed.result = -5;
    cam->Script("getsettings", failed);
    EXPECT_EQ(cam->ReloadSettings(1, nullptr, nullptr), -5);
    EXPECT_EQ(cam->CallCount("setcoc"), 0);
}

TEST_F(KamReadout, LapTimers) {
    EXPECT_EQ(cam->GetLapTime(0), 0.0);  // the first call of all starts timer 0
    const double before = nyx::os::perfCounter() / 1e9;
    const double fromOrigin = cam->GetLapTime(3);
    const double after = nyx::os::perfCounter() / 1e9;
    EXPECT_GE(fromOrigin, before);
    EXPECT_LE(fromOrigin, after);
    const double lap = cam->GetLapTime(0);
    EXPECT_GE(lap, 0.0);
    EXPECT_LT(lap, fromOrigin);
    EXPECT_EQ(cam->GetLapTime(10), -1.0);
}

}  // namespace
