// Automatic exposure against a scripted camera whose image level follows
// the exposure (polled single images, no acquisition thread), on a test
// clock.
#include "ckamtest.h"
#include "convfixture.h"

#include "formats/textmodule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

using nyx::test::CKamTest;

namespace {

// Nanoseconds in a millisecond. Exposures are in nanoseconds, while the test clock counts
// milliseconds.
constexpr std::int64_t kMs = 1'000'000;

// Closes the control loop without hardware: a written exposure is kept, the next CamReady fills
// the image with level(exposure) and moves the clock on, and AutoExposure reacts to that image. A
// test sets level before it starts, or replaces CamReady.
class AutoExposure : public ::testing::Test {
protected:
    void SetUp() override {
        InitLib(TEXTMODULE_ROW_VELMORA);
        cam = std::make_unique<CKamTest>();
        cam->iKamType = KAM_VQ4;
        cam->iActWidth = 100;
        cam->iActHeight = 10;
        cam->iBitDepth = 12;
        image.assign(1000, 0);
        cam->stActImage.pixels = image.data();
        // While images arrive, only they move the clock. Without them each reading adds 50 ms,
        // otherwise a wait for an image would never reach its time-out.
        CKamBase::SetAutoExposureTickSource([this] { return deliver ? now.load() : now += 50; });

        CKamTest::Answer ready;
        ready.result = 1;
        ready.action = [this](CKamTest&) {
            now += msPerImage;
            // 3 % of the pixels at the level, the rest at half of it: the
            // 98 % level is the level itself.
            const int L = level(exposure);
            for (std::size_t i = 0; i < image.size(); ++i)
                image[i] = std::uint16_t((i % 100 < 3 ? L : L / 2) * scale);
            ++images;
        };
        cam->SetDefault("CamReady", ready);
        CKamTest::Answer stop;
        // The exposure an image was taken with becomes visible on the camera when it is stopped,
        // as the simulation's current value.
        stop.action = [this](CKamTest& c) { c.qwImageExposureNs = exposure; };
        cam->SetDefault("StopCam", stop);
        CKamTest::Answer set;
        set.action = [this](CKamTest& c) {
            // Relies on the call being recorded before its action runs: the last entry is then the
            // call in progress, with the delay first and the exposure second.
            const auto call = c.Calls("SetExposureDelayNs").back();
            delays.push_back(call.args[0]);
            exposure = call.args[1];
            written.push_back(exposure);
        };
        cam->SetDefault("SetExposureDelayNs", set);
    }
    void TearDown() override {
        // The tick source is set on the class and captures this fixture, so it must be removed
        // before the fixture is gone.
        CKamBase::SetAutoExposureTickSource({});
        // The pixels belong to the image vector; the camera is detached from them before it is
        // destroyed.
        cam->stActImage.pixels = nullptr;
        cam.reset();
        InitLib(TEXTMODULE_ROW_RELEASE);
    }
    // A camera that never delivers: CamReady answers 0, the clock runs.
    void neverDeliver() {
        deliver = false;
        cam->SetDefault("CamReady", CKamTest::Answer{});
    }

    std::unique_ptr<CKamTest> cam;
    std::vector<std::uint16_t> image;
    std::atomic<DWORD> now{1000};
    bool deliver = true;
    DWORD msPerImage = 100;
    int scale = 1;
    std::int64_t exposure = 10 * kMs;
    // Maps an exposure to a pixel level before scaling. An empty function would throw when the
    // default CamReady calls it.
    std::function<int(std::int64_t)> level;
    std::vector<std::int64_t> written, delays;
    int images = 0;
};

TEST_F(AutoExposure, LevelCases) {
    // New exposures follow start x target / level, with targets 1450 for 12 bits, 5800 for 14 and
    // 340 for 10. Level 725 at 10 ms gives 20 ms. A constant 1600 gives 9.0625 ms, then 8.212891
    // ms, and the adjustment ends after the third pass with success.
    struct Case {
        const char* name;
        int bits, alignUpper;
        std::int64_t start;
        std::function<int(std::int64_t)> level;
        int want;
        std::int64_t firstWrite, lastWrite;
        int passes;
    } cases[] = {
        {"12-bit level in the band", 12, 0, 10 * kMs, [](std::int64_t) { return 1300; }, 0, 10 * kMs, 10 * kMs, 1},
        {"linear camera at 725", 12, 0, 10 * kMs, [](std::int64_t e) { return int(725 * e / (10 * kMs)); }, 0,
         20 * kMs, 20 * kMs, 2},
        {"black image counts as level 10", 12, 0, 10 * kMs, [](std::int64_t e) { return e < 20 * kMs ? 0 : 1300; },
         0, 1450 * kMs, 1450 * kMs, 2},
        {"three settle passes", 12, 0, 10 * kMs, [](std::int64_t) { return 1600; }, 0, 9'062'500, 8'212'891, 3},
        {"too dark at the maximum", 12, 0, 2000 * kMs, [](std::int64_t) { return 100; }, 101, 999 * kMs, 999 * kMs,
         1},
        {"too bright at the minimum", 12, 0, 2 * kMs, [](std::int64_t) { return 4000; }, 102, 2 * kMs, 2 * kMs, 1},
        {"14-bit band", 14, 0, 10 * kMs, [](std::int64_t) { return 5000; }, 0, 10 * kMs, 10 * kMs, 1},
        {"14-bit target 5800", 14, 0, 10 * kMs, [](std::int64_t e) { return int(2900 * e / (10 * kMs)); }, 0,
         20 * kMs, 20 * kMs, 2},
        {"16-bit data use the 12-bit band", 16, 0, 10 * kMs, [](std::int64_t) { return 1300; }, 0, 10 * kMs,
         10 * kMs, 1},
        {"10-bit band", 10, 0, 10 * kMs, [](std::int64_t e) { return int(170 * e / (10 * kMs)); }, 0, 20 * kMs,
         20 * kMs, 2},
        {"upper-aligned 12-bit data", 12, 1, 10 * kMs, [](std::int64_t) { return 1300; }, 0, 10 * kMs, 10 * kMs,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cam->ClearCalls();
        written.clear();
        delays.clear();
        cam->iBitDepth = c.bits;
        cam->iAlignUpper = c.alignUpper;
        // Upper-aligned 12-bit pixels are multiplied by 16, so 1300 is stored as 20800. It must be
        // shifted back before it is compared with the band.
        scale = c.alignUpper ? 1 << (16 - c.bits) : 1;
        exposure = c.start;
        level = c.level;
        EXPECT_EQ(cam->AutoExposure(), c.want);
        ASSERT_FALSE(written.empty());
        // The tolerance is 1000 ns, one microsecond, for rounding in the exposure arithmetic.
        EXPECT_NEAR(double(written.front()), double(c.firstWrite), 1000.0);
        EXPECT_NEAR(double(written.back()), double(c.lastWrite), 1000.0);
        // A pass takes two images, and each one is started on its own.
        EXPECT_EQ(cam->CallCount("PreStartCam"), 2 * c.passes);
        for (std::int64_t d : delays) EXPECT_EQ(d, 0);  // the delay is always cleared
    }
    // Each image polled as a single image without the acquisition thread.
    EXPECT_EQ(cam->Calls("PreStartCam")[0].args, (std::vector<std::int64_t>{0x40, 0, 0, 1}));
    EXPECT_EQ(cam->Calls("CamReady")[0].args[1], 0);  // buffer 0
}

TEST_F(AutoExposure, HotPixelsBelowTwoPercentDoNotCount) {
    level = [](std::int64_t) { return 0; };
    // Replaces the default answer, so neither level nor the clock plays a part. If the bright
    // pixels counted, the level would be 4095 and the exposure would be lowered; at 1300 the 10 ms
    // stay.
    CKamTest::Answer ready;
    ready.result = 1;
    ready.action = [this](CKamTest&) {
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = i < 20 ? 4095 : 1300;  // 20 of 1000: exactly 2 %
    };
    cam->SetDefault("CamReady", ready);
    EXPECT_EQ(cam->AutoExposure(), 0);
    EXPECT_EQ(written, (std::vector<std::int64_t>{10 * kMs}));
}

TEST_F(AutoExposure, TimeOutsAndFailures) {
    // A camera that never delivers: two 5000 ms waits, then the error; the
    // exposure is still written.
    neverDeliver();
    EXPECT_EQ(cam->AutoExposure(), KAM_ERR_TIMEOUT);
    EXPECT_EQ(cam->CallCount("PreStartCam"), 2);
    EXPECT_EQ(cam->CallCount("StopCam"), 2);
    EXPECT_GE(now.load(), 1000u + 10000u);
    // The 300 ms of slack allow for six extra clock readings of 50 ms around the two waits.
    EXPECT_LE(now.load(), 1000u + 10300u);
    ASSERT_FALSE(written.empty());
}

TEST_F(AutoExposure, OverallBudgetOf24Seconds) {
    // Never settles: the level jumps between too dark and too bright; each
    // image takes 4 s, so the fourth pass ends past 24 s.
    msPerImage = 4000;
    int n = 0;
    // Two images make a pass, so the level changes after every second call: 300 for a whole pass,
    // then 5000 for the next. With 8 s per pass the third ends at exactly 24 s, which is not yet
    // over the limit, and the fourth at 32 s.
    level = [&n](std::int64_t) { return (n++ / 2) % 2 ? 5000 : 300; };
    EXPECT_EQ(cam->AutoExposure(), -2);
    EXPECT_EQ(cam->CallCount("PreStartCam"), 8);
}

TEST_F(AutoExposure, RefusalsAndSetFailure) {
    level = [](std::int64_t e) { return int(725 * e / (10 * kMs)); };
    cam->iKamType = KAM_LORVA;
    for (int model : {2, 7, 3}) {
        cam->iCamModel = model;
        cam->ClearCalls();
        const int r = cam->AutoExposure();
        if (model == 3) {
            // The code has its top bit set, hence the cast: as an int it is negative. The refusal
            // comes before an image is started.
            EXPECT_EQ(r, static_cast<int>(0x80104006u));
            EXPECT_EQ(cam->CallCount("PreStartCam"), 0);
        } else {
            EXPECT_EQ(r, 0);
        }
    }
    cam->iKamType = KAM_VQ4;
    CKamTest::Answer fail;
    fail.result = -7;
    // The scripted answer has no action, so the simulated exposure stays as it is. The camera's
    // own -7 is not passed on: the caller gets -2, as it does when the time budget runs out.
    cam->Script("SetExposureDelayNs", fail);
    exposure = 10 * kMs;
    cam->ClearCalls();
    EXPECT_EQ(cam->AutoExposure(), -2);
    EXPECT_EQ(cam->CallCount("GetDialogCam"), 1);
}

TEST_F(AutoExposure, BusyHookAroundTheAdjustment) {
    level = [](std::int64_t) { return 1300; };
    std::vector<bool> states;
    // The hook is shared by the whole class and captures locals by reference, so the previous one
    // is put back before the test returns.
    auto previous = CKamBase::SetAutoExposureBusyHook([&](bool busy) {
        states.push_back(busy);
        if (busy) {
            // Busy must be reported before the first image is taken, not once the adjustment is
            // already under way.
            EXPECT_EQ(images, 0);
        }
    });
    cam->AutoExposure();
    CKamBase::SetAutoExposureBusyHook(previous);
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
}

// The display range of both halves follows the band: 100 .. target + 200.
class AutoExposureRange : public convtest::ConvFixture {};

TEST_F(AutoExposureRange, DisplayRangeOfBothHalvesFollowsTheBand) {
    // The levels lie inside their bands, so the exposure needs no change and the range must be set
    // all the same. The maxima are 1450 + 200, 5800 + 200 and 340 + 200.
    struct Case {
        int bits;
        int level;
        int max;
    } cases[] = {{12, 1300, 1650}, {14, 5000, 6000}, {10, 340, 540}};
    for (const Case& c : cases) {
        auto cam = Open(c.bits, 0, 0, 100, 10);
        cam->iBitDepth = c.bits;
        CKamTest::Answer ready;
        ready.result = 1;
        ready.action = [&c](CKamTest& k) {
            std::fill(k.stActImage.pixels, k.stActImage.pixels + 1000, std::uint16_t(c.level));
        };
        cam->SetDefault("CamReady", ready);
        std::fill(cam->stActImage.pixels, cam->stActImage.pixels + 1000, std::uint16_t(c.level));
        // Draws the image with the old range first, to have a byte the new range can be compared
        // with.
        cam->Convert(nullptr, 0);
        const std::uint8_t before = convtest::storedByte(cam->hDibBW, 0, 0);
        ASSERT_EQ(cam->AutoExposure(), 0);
        // the display already shows the new range: a conversion now changes nothing
        const std::uint8_t shown = convtest::storedByte(cam->hDibBW, 0, 0);
        // The same pixels must look different now, which proves that AutoExposure redrew the
        // picture; the conversion after it then has nothing left to change.
        EXPECT_NE(shown, before) << c.bits;
        cam->Convert(nullptr, 0);
        EXPECT_EQ(convtest::storedByte(cam->hDibBW, 0, 0), shown) << c.bits;
        for (int half = 0; half < 2; ++half) {
            EXPECT_EQ(cam->stConvBW[half].stApplied.stDisplay.iMin, 100) << c.bits << " half " << half;
            EXPECT_EQ(cam->stConvBW[half].stApplied.stDisplay.iMax, c.max) << c.bits << " half " << half;
            // the converter holds it too: what the close stores
            const auto* params = static_cast<const ConvertParams*>(cam->hConvBW[half]);
            EXPECT_EQ(params->stDisplay.iMin, 100) << c.bits << " half " << half;
            EXPECT_EQ(params->stDisplay.iMax, c.max) << c.bits << " half " << half;
        }
    }
}

}  // namespace
