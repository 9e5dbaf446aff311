// The image a VQ4 camera shows, over the real VQ4_Cam, the USB 3.0 stand-in
// and the simulated camera: the pixel readout against the runs that move the
// current image (block exchange, stop, a new recorder), and averaged
// recordings.
#include "vq4_fixture.h"

#include "camera/recorderbase.h"
#include "os/mutex.h"
#include "services/registryvalues.h"
#include "sim/image_source.h"

#include "os/clock.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace vq4test {
namespace {

constexpr int kShownThreaded = 0x8000;
constexpr int kShownRecord = 0x10;
constexpr int kShownReplay = 0x8;
constexpr int kShownOneShot = 0x1;
constexpr int kShownRunningAverage = 0x200;
constexpr int kShownMeasureWindow = 0x1000;

class ShownVq4 : public CKamVQ4 {
public:
    ShownVq4() : CKamVQ4(0) {}
    ~ShownVq4() override { EndAcquisitionThread(); }
    using CKamBase::bRunning;
    using CKamBase::bThreadParked;
    using CKamBase::stImageStatus;
    using CKamBase::iAvgCount;
    using CKamBase::iNextBuffer;
    using CKamBase::mxMutex;
    using CKamBase::stActImage;
    using CKamBase::stRecDesc;
};

class Vq4Shown : public Vq4Test {
protected:
    void TearDown() override {
        CKamVQ4::TickHook = nullptr;
        Vq4Test::TearDown();
    }
    // `slow`: 40 ms images from a camera that waits for its receiver (an
    // average of consecutive frames needs them all, and a loaded machine can
    // stall the reader for longer than the camera's buffers hold).
    void open(const std::string& profile = "scmos_rs", bool slow = false) {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
            "[Camera.cam0]\nProfile=" + profile + (slow ? "\nFlowControl=1" : "") +
            "\n[Interface.USB3]\nPort0=cam0\n"));
        makeCamera();
        cam_.reset(shown_ = new ShownVq4());
        ASSERT_EQ(cam_->PreInit(0, 0), 0);
        ASSERT_EQ(cam_->Init(0), 0);
        if (slow) {
            NYX_Camera t{};
            t.wSize = sizeof t;
            ASSERT_EQ(cam_->GetCameraStruct(&t), 0);
            t.strTiming.dwExposureTable[0] = 40;
            t.strTiming.wTimeBaseExposure = 2;
            ASSERT_EQ(cam_->SetCameraStruct(&t), 0) << newLog();
        }
        NYX_Camera& c = cam_->CamStruct;
        c.strSensor.wRoiX0 = 1;
        c.strSensor.wRoiX1 = 640;
        c.strSensor.wRoiY0 = 1;
        c.strSensor.wRoiY1 = 64;
        ASSERT_EQ(cam_->ChangeField.MarkChanged(2, 4), 0u);
        ASSERT_EQ(cam_->ChangeField.SetValues(true, false), 0u);
    }
    bool waitStopped(int ms = 60000) {
        for (int i = 0; i < ms / 5; ++i) {
            // ended, and the thread parked (as the frame learns of the end)
            if (!shown_->bRunning && shown_->bThreadParked) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The frames whose average the image holds exactly (floor of the sum):
    // `count` rising frames, consecutive but for at most two the camera's
    // grabber lost on a loaded machine (frames the program never saw); the
    // first and the last of them, or {-1, -1}. An average with frames of
    // another run or more frames than `count` in its sum is none.
    std::pair<int, int> averagedFrames(const std::uint16_t* pixels, int count) {
        const int w = cam_->GetWidth();
        const auto bits = static_cast<std::uint16_t>(cam_->CamStruct.strSensor.strDescription.wDynResDESC);
        const int points[3][2] = {{5, 20}, {40, 30}, {301, 57}};
        // the fewest lost frames first: an average of frames with a gap may
        // equal one of consecutive frames
        for (int gaps = 0; gaps <= 2; ++gaps)
        for (int n = 0; n < 2000; ++n) {
            // frame n, the last frame n + count + gaps - 1 and the rest between
            const int window = count + gaps;
            for (unsigned mask = (1u << (window - 1)) | 1u; mask < (1u << window); mask += 2) {
                if (__builtin_popcount(mask) != count) continue;
                for (int shift : {0, 16 - bits}) {
                    bool all = true;
                    for (const auto& p : points) {
                        std::uint32_t sum = 0;
                        for (int j = 0; j < window; ++j)
                            if (mask & (1u << j))
                                sum += static_cast<std::uint16_t>(
                                    nyx::sim::patternValue(p[0], p[1], static_cast<std::uint32_t>(n + j), bits) << shift);
                        if (pixels[p[1] * w + p[0]] != sum / static_cast<std::uint32_t>(count)) {
                            all = false;
                            break;
                        }
                    }
                    if (all) return {n, n + 31 - __builtin_clz(mask)};
                }
            }
        }
        return {-1, -1};
    }
    ShownVq4* shown_ = nullptr;
};

// The image shown is read on the GUI thread (the pixel readout, and the
// copies the histogram, the area measurement and the hot-pixel search take
// with its mean and noise) while the acquisition thread stores images by
// exchanging recorder blocks, moves the current image (into a recorder slot,
// into its own copy) and, in runs that process their images (running
// average, the measurement window), fills the work image; then replays what
// it recorded. Between the runs the GUI thread stops the run (the lent blocks
// go back) and gives the recorder new blocks (Rec. Memory Settings), and
// reads again. Every pointer the readers follow is moved, and every image
// they read written, under the pixel lock, and a block goes back only after
// the pointers left it: the sanitizers see no read of a freed block and no race.
TEST_F(Vq4Shown, ReadersAgainstRecordReplayStopAndNewRecorder) {
    open();
    SetRegistryDword("NumImages", 3);
    long reads = 0, copies = 0;
    int x = 0;
    auto readUntil = [&](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            cam_->GetPixelValue(x, (x * 7) % 64, 0);
            x = (x + 13) % 640;
            ++reads;
            if (reads % 8 == 0) {
                // what the histogram, the area measurement and the hot-pixel search read
                if (const std::shared_ptr<const ShownImage> image = cam_->CopyShownImage()) {
                    std::uint32_t sum = 0;
                    for (std::uint16_t v : image->pixels) sum += v;
                    copies += sum != 0xFFFFFFFFu;
                }
                std::uint16_t mean = 0;
                double rms = 0;
                cam_->GetMeanAndRms(&mean, &rms, 0);
            }
            cam_->SignalEvents();  // a replay goes on once the image is painted
        } while (!done() && std::chrono::steady_clock::now() < until);
    };
    auto readFor = [&](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        readUntil([until] { return std::chrono::steady_clock::now() >= until; });
    };
    std::uint32_t stored = 0;
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        const int processing = round % 4 == 1 ? kShownRunningAverage : round % 4 == 3 ? kShownMeasureWindow : 0;
        ASSERT_EQ(cam_->PreStartCam(kShownRecord | kShownThreaded | processing, 0, 0, 0), 0) << newLog();
        shown_->stImageStatus.store(KamStatus{0, -1, 10});
        ASSERT_EQ(cam_->StartCam(), 0) << newLog();
        // a few images stored by exchange
        readUntil([&] {
            const KamStatus st = shown_->stImageStatus.load();
            return st.iState == 1 && st.iImageNumber >= 2;
        });
        readFor(20);
        ASSERT_EQ(cam_->StopCam(nullptr), 0) << newLog();
        const std::uint32_t held = cam_->Recorder->GetCount();
        stored += held;
        readFor(2);
        if (round % 2 == 0 && held > 1) {
            // the images recorded, replayed
            ASSERT_TRUE(waitStopped());
            ASSERT_EQ(cam_->PreStartCam(kShownReplay | kShownThreaded | processing, 0, 0, static_cast<int>(held) - 1), 0)
                << newLog();
            ASSERT_EQ(cam_->StartCam(), 0) << newLog();
            readFor(30);
            ASSERT_EQ(cam_->StopCam(nullptr), 0) << newLog();
            readFor(2);
        }
        ASSERT_EQ(cam_->SetRecorderCount(round % 2 ? 3 : 4), 0);
        readFor(2);
    }
    EXPECT_GT(stored, 16u);  // images were stored by exchange
    EXPECT_GT(reads, 0);
    EXPECT_GT(copies, 0);
}

// A recording with averaging: every image the recorder holds is the exact
// average of consecutive frames of its own run (but for frames the grabber
// lost on a loaded machine), the first image as well;
// what a stopped run left half summed never reaches the next one.
TEST_F(Vq4Shown, AveragedRecordingsStartFromZero) {
    open("scmos_rs", true);
    SetRegistryDword("NumImages", 2);
    const std::size_t pixels = std::size_t{640} * 64;
    for (int shift : {1, 2, 3}) {
        ASSERT_EQ(cam_->SetAveraging(shift), 1);
        const int count = 1 << shift;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(testing::Message() << "averaging " << count << ", run " << run);
            // a run stopped in the middle of an average leaves frames summed
            ASSERT_EQ(cam_->PreStartCam(kShownRecord | kShownThreaded, 0, 0, 0), 0) << newLog();
            ASSERT_EQ(cam_->StartCam(), 0);
            // about one and a half averages of 40 ms images
            std::this_thread::sleep_for(std::chrono::milliseconds(60 * count + 20));
            ASSERT_EQ(cam_->StopCam(nullptr), 0) << newLog();
            ASSERT_TRUE(waitStopped());

            ASSERT_EQ(cam_->PreStartCam(kShownRecord | kShownOneShot | kShownThreaded, 0, 0, 0), 0) << newLog();
            ASSERT_EQ(cam_->StartCam(), 0);
            ASSERT_TRUE(waitStopped());
            ASSERT_EQ(cam_->StopCam(nullptr), 0) << newLog();
            const std::uint32_t held = cam_->Recorder->GetCount();
            ASSERT_EQ(held, 2u);
            std::vector<std::uint16_t> image(pixels + 4096);
            // the camera numbers each run's frames from 0
            int previous = -1;
            for (std::uint32_t i = 0; i < held; ++i) {
                ImageRecord r{image.data(), {}};
                ASSERT_EQ(cam_->Recorder->GetImage(i, r), 0);
                const auto [first, last] = averagedFrames(image.data(), count);
                ASSERT_GE(first, 0) << "image " << i << " is no average of consecutive frames";
                EXPECT_GT(first, previous) << "image " << i << " holds frames of an earlier image";
                EXPECT_LT(first, last);
                previous = first;
            }
        }
    }
    ASSERT_EQ(cam_->SetAveraging(0), 1);
}

// Live with averaging, polled: a preview stopped after two of four frames
// leaves them summed; the next preview's first image is the average of its
// own four frames.
TEST_F(Vq4Shown, LiveAverageAfterAStopInTheMiddleStartsFromZero) {
    open("scmos_rs", true);
    ASSERT_EQ(cam_->SetAveraging(2), 1);
    auto poll = [&](int wanted) {
        std::vector<int> results;
        for (int i = 0; i < 400 && static_cast<int>(results.size()) < wanted; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            int number = 0;
            std::uint8_t repeat = 0;
            std::lock_guard<nyx::os::Mutex> lock(*shown_->mxMutex);
            const int r = cam_->CamReady(&number, shown_->iNextBuffer, 1, &repeat);
            if (r != 0) results.push_back(r);
        }
        return results;
    };
    ASSERT_EQ(cam_->PreStartCam(0x20, 0, 0, 0), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    ASSERT_EQ(poll(2), (std::vector<int>{3, 3}));
    ASSERT_EQ(cam_->StopCam(nullptr), 0) << newLog();

    ASSERT_EQ(cam_->PreStartCam(0x20, 0, 0, 0), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    ASSERT_EQ(poll(4), (std::vector<int>{3, 3, 3, 1}));
    EXPECT_GE(averagedFrames(shown_->stActImage.pixels, 4).first, 0)
        << "the first image mixes frames of the stopped preview";
    EXPECT_EQ(cam_->StopCam(nullptr), 0) << newLog();
    ASSERT_EQ(cam_->SetAveraging(0), 1);
}

// A recording into camera memory whose images never pass through the program
// (no thread takes them; with the HD-SDI output on none crosses the cable):
// the stop's rate is that of the run, from its own start, however long the
// machine has been up.
TEST_F(Vq4Shown, RateOfARunWhoseImagesStayInTheCamera) {
    // a machine up for five weeks
    CKamVQ4::TickHook = [] { return static_cast<DWORD>(0xB0000000u + nyx::os::tickCount()); };
    open("ccd");
    ASSERT_EQ(cam_->PrepareRun(kShownRecord, 0, 0, 0), 0) << newLog();
    ASSERT_EQ(cam_->StartRun(), 0) << newLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    newLog();
    ASSERT_EQ(cam_->StopRun(nullptr), 0) << newLog();
    const std::string log = newLog();
    const int images = shown_->stRecDesc[REC_DESC_ACTIVE].iRunImages;
    ASSERT_GE(images, 3) << log;
    const auto at = log.find("Stop -> ");
    ASSERT_NE(at, std::string::npos) << log;
    const double rate = std::atof(log.c_str() + at + 8);
    // the images the camera recorded over the run's time: at least the 0.8 s slept, at most a few seconds
    EXPECT_LE(rate, images / 0.8 + 0.01) << log;
    EXPECT_GE(rate, images / 10.0) << log;
    double reported = 0;
    cam_->GetRecorderState(nullptr, nullptr, nullptr, nullptr, nullptr, &reported, nullptr, nullptr);
    EXPECT_NEAR(reported, rate, 0.01);
}

// Math on in Live leaves its last processed frame in the work image; the
// recorder's images shown after it (Home, Right) are what the readout reads,
// as the window shows them.
TEST_F(Vq4Shown, ReadoutOfRecorderImagesAfterLiveWithMath) {
    open();
    SetRegistryDword("NumImages", 3);
    auto poll = [&](int wanted) {
        int got = 0;
        for (int i = 0; i < 400 && got < wanted; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            int number = 0;
            std::uint8_t repeat = 0;
            std::lock_guard<nyx::os::Mutex> lock(*shown_->mxMutex);
            if (cam_->CamReady(&number, shown_->iNextBuffer, 1, &repeat) == 1) ++got;
        }
        return got;
    };
    ASSERT_EQ(cam_->PreStartCam(kShownRecord, 0, 0, 0), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    ASSERT_EQ(poll(3), 3);
    ASSERT_EQ(cam_->StopCam(nullptr), 0) << newLog();
    // the reference: the first recorded image; then Live with the math on
    ASSERT_EQ(cam_->GetRecorderImage(0, 0, 0), 0);
    ASSERT_EQ(cam_->CopyActualToRef(), 1);
    ASSERT_EQ(cam_->PreStartCam(0x20 | 0x4, 0, 0, 0), 0) << newLog();
    ASSERT_EQ(cam_->StartCam(), 0);
    ASSERT_EQ(poll(2), 2);
    ASSERT_EQ(cam_->StopCam(nullptr), 0) << newLog();

    const int w = cam_->GetWidth();
    const int s = cam_->GetAlignUpper() == 1 ? 1 << (16 - cam_->GetBitDepth()) : 1;
    for (int index : {0, 1, 2}) {
        SCOPED_TRACE(index);
        ASSERT_EQ(cam_->GetRecorderImage(index, 0, 0), 0);
        for (const auto& [x, y] : {std::pair{40, 30}, std::pair{301, 57}}) {
            const int onScreen = shown_->stActImage.pixels[y * w + x] / s;
            EXPECT_EQ(cam_->GetPixelValue(x, y, 0), onScreen) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace vq4test
