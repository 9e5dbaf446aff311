// Runs of a VQ4 camera through the real VQ4_Cam, the USB 3.0 stand-in and the
// simulated camera: start, image completion, recording, replay and stop.
#include "vq4_fixture.h"

#include "camera/cambuffer.h"
#include "camera/recorderbase.h"
#include "camera/recordermemory.h"
#include "os/event.h"
#include "os/mutex.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/image_source.h"
#include "test_env.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <mutex>
#include <algorithm>
#include <poll.h>
#include <tuple>

namespace vq4test {
namespace {

constexpr int kOneImage = 0x40;
constexpr int kThreaded = 0x8000;
constexpr int kRecord = 0x10;
constexpr int kOneShot = 0x1;
constexpr int kReplay = 0x8;

// The camera with the run state a test reads and sets.
class RunVq4 : public CKamVQ4 {
public:
    RunVq4() : CKamVQ4(0) {}
    // The thread calls CamReady of this class: it ends before this part goes.
    ~RunVq4() override { EndAcquisitionThread(); }
    using CKamBase::bOneImage;
    using CKamBase::bPolledShot;
    using CKamBase::bRecord;
    using CKamBase::bRunning;
    using CKamBase::bThreadParked;
    using CKamBase::bThreadRun;
    using CKamBase::bWaitTrigger;
    using CKamBase::iActIndex;
    using CKamBase::iAvgCount;
    using CKamBase::iNextBuffer;
    using CKamBase::iReplayDir;
    using CKamBase::iReplayStep;
    using CKamBase::iTimeoutMs;
    using CKamBase::mxMutex;
    using CKamBase::pCamBuf;
    using CKamBase::pImageBase;
    using CKamBase::stActImage;
    using CKamBase::stImageStatus;
    using CKamBase::stRecDesc;
    using CKamBase::dwRunImageTick;
    using CKamBase::dwRunStartTick;
    using CKamBase::iRunImageCount;
};

class Vq4Run : public Vq4Test {
protected:
    void open(const std::string& profile = "scmos_rs", const std::string& extra = {},
              const std::string& iface = "USB3") {
        const std::string port = iface == "me4" ? "[Board.0]\nType=me4\nPort0=cam0\n"
                                                : "[Interface." + iface + "]\nPort0=cam0\n";
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=" + profile + "\n" + extra + port));
        makeCamera();  // keeps the library loaded for the program's life
        run_ = new RunVq4();
        cam_.reset(run_);
        ASSERT_EQ(cam_->PreInit(0, 0), 0);
        ASSERT_EQ(cam_->Init(0), 0);
    }
    void TearDown() override {
        CKamVQ4::TickHook = nullptr;
        CKamVQ4::SleepHook = nullptr;
        CKamVQ4::StopWaitMs = 5000;
        Vq4Test::TearDown();
    }
    // The frame number the image carries: the pattern value of the sensor
    // at two pixels below the time stamp lines must agree with it.
    // `top` is the sensor row (from 0) of the image's first row.
    int frameOf(const std::uint16_t* pixels, std::uint32_t top = 0) {
        const int w = cam_->GetWidth();
        const auto bits = static_cast<std::uint16_t>(cam_->CamStruct.strSensor.strDescription.wDynResDESC);
        const std::uint16_t a = pixels[20 * w + 5], b = pixels[30 * w + 40];
        for (int n = 0; n < 4000; ++n) {
            const std::uint16_t pa = nyx::sim::patternValue(5, top + 20, n, bits),
                                pb = nyx::sim::patternValue(40, top + 30, n, bits);
            for (int shift : {0, 16 - bits})
                if (static_cast<std::uint16_t>(pa << shift) == a && static_cast<std::uint16_t>(pb << shift) == b)
                    return n;
        }
        return -1;
    }
    RunVq4* run_ = nullptr;
    // Sets the camera's region of interest (1-based, inclusive) and sends it.
    void setRoi(WORD x0, WORD x1, WORD y0, WORD y1) {
        NYX_Camera& c = cam_->CamStruct;
        c.strSensor.wRoiX0 = x0;
        c.strSensor.wRoiX1 = x1;
        c.strSensor.wRoiY0 = y0;
        c.strSensor.wRoiY1 = y1;
        ASSERT_EQ(cam_->ChangeField.MarkChanged(2, 4), 0u);
        ASSERT_EQ(cam_->ChangeField.SetValues(true, false), 0u);
    }
    // Records into the PC memory recorder, polled, until `images` are stored
    // (or 8 s pass), and stops; the images stored.
    int recordIntoPcMemory(int images) {
        if (cam_->PreStartCam(kRecord, 0, 0, 0) != 0 || cam_->StartCam() != 0) return 0;
        int stored = 0;
        for (int i = 0; i < 400 && stored < images; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            int number = 0;
            std::uint8_t repeat = 0;
            std::lock_guard<nyx::os::Mutex> lock(*run_->mxMutex);
            if (cam_->CamReady(&number, run_->iNextBuffer, 1, &repeat) == 1) ++stored;
        }
        EXPECT_EQ(cam_->StopCam(nullptr), 0) << newLog();
        return stored;
    }
    bool waitStopped(int ms = 60000) {
        for (int i = 0; i < ms / 5; ++i) {
            if (!run_->bRunning) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(Vq4Run, TimestampRectangleAndReadoutWidth) {
    struct Case {
        int width, height;
        WORD type;
        KamRect want;
    } cases[] = {{200, 100, 0x1340, {16, 0, 200, 9}}, {10, 100, 4864, {9, 0, 10, 9}},
                 {2560, 5, 4866, {18, 0, 293, 5}}, {2560, 2160, 0x1340, {16, 0, 291, 9}}};
    for (const Case& c : cases) {
        const KamRect r = CKamVQ4::TimestampRect(c.width, c.height, c.type);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
    makeCamera();
    CKamVQ4& cam = *cam_;
    auto& s = cam.CamStructSet.strSensor;
    s.strDescription.wMaxWidthStdDESC = 2048;
    s.strDescription.wRoiHorzStepDESC = 4;
    s.strDescription.dwPixelRateDESC[0] = 95000000;
    s.dwPixelRate = 286000000;
    cam.SoftRoi = 1;
    s.wRoiX0 = 1;
    s.wRoiX1 = 1925;
    EXPECT_EQ(cam.ReadoutWidth(), 1928);
    EXPECT_FALSE(cam.CompressedReadoutAllowed());
    s.wRoiX1 = 1920;
    EXPECT_EQ(cam.ReadoutWidth(), 1920);
    EXPECT_TRUE(cam.CompressedReadoutAllowed());
    s.wRoiX1 = 1925;
    s.dwPixelRate = 95000000;
    EXPECT_TRUE(cam.CompressedReadoutAllowed());
}

TEST_F(Vq4Run, PolledSingleImageIsTheSensorFrame) {
    open();
    ASSERT_EQ(cam_->PreStartCam(kOneImage, 0, 0, 0), 0);
    EXPECT_TRUE(run_->bPolledShot);
    ASSERT_EQ(cam_->StartCam(), 0);
    EXPECT_TRUE(has(newLog(), "mode.") );
    int result = 0, number = 0;
    for (int i = 0; i < 200 && result == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::uint8_t repeat = 0;
        std::lock_guard<nyx::os::Mutex> lock(*run_->mxMutex);
        result = cam_->CamReady(&number, 0, 1, &repeat);
    }
    ASSERT_EQ(result, 2);
    EXPECT_GE(frameOf(run_->stActImage.pixels), 0);
    int deferred = -1;
    EXPECT_EQ(cam_->StopCam(&deferred), 0);
    EXPECT_EQ(deferred, 0);
    EXPECT_FALSE(run_->bOneImage);
}

TEST_F(Vq4Run, ThreadedSingleImageEndsTheRunAndStaysOut) {
    open();
    ASSERT_EQ(cam_->PreStartCam(kOneImage | kThreaded, 0, 0, 0), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    ASSERT_TRUE(waitStopped());
    const KamStatus st = run_->stImageStatus.load();
    EXPECT_EQ(st.iState, 2);
    EXPECT_GE(frameOf(run_->stActImage.pixels), 0);
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
    EXPECT_TRUE(has(newLog(), "Start VQ4 0 in single mode."));
}

TEST_F(Vq4Run, OneShotRecordingFillsThePcRecorderAndReplays) {
    open();
    SetRegistryDword("NumImages", 0);
    ASSERT_EQ(cam_->PrepareRun(kRecord | kOneShot | kThreaded, 0, 0, 0), 0);
    const std::string log = newLog();
    EXPECT_TRUE(has(log, "Camera 0 hasn't got a recorder memory: Emulating with pc memory.")) << log;
    ASSERT_EQ(cam_->StartRun(), 0);
    ASSERT_TRUE(waitStopped());
    EXPECT_EQ(run_->stImageStatus.load().iState, 2);
    EXPECT_EQ(cam_->StopRun(nullptr), 0);
    const int numImages = GetRegistryDword("NumImages");
    EXPECT_GT(numImages, 0);  // 0 became 16, or what the memory allows
    EXPECT_LE(numImages, 16);
    EXPECT_GT(GetRegistryDword("NumImagesMaxAllocateable"), 0);
    const std::uint32_t count = cam_->Recorder->GetCount();
    EXPECT_EQ(count, static_cast<std::uint32_t>(numImages));
    EXPECT_GT(count, 0u);
    EXPECT_TRUE(has(newLog(), "Images/sec. in VQ4 0."));

    // Replay 0..count-1 from the recorder, called directly (no thread).
    ASSERT_EQ(cam_->PreStartCam(kReplay, 0, 0, static_cast<int>(count) - 1), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    EXPECT_TRUE(has(newLog(), "in replay mode."));
    run_->iReplayDir = 1;
    std::vector<int> seen;
    for (std::uint32_t i = 0; i <= count; ++i) {
        int number = -1;
        std::uint8_t repeat = 0;
        EXPECT_EQ(cam_->CamReady(&number, 0, 0, &repeat), 1);
        seen.push_back(number);
    }
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 0);  // wrapped without the one-shot flag
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
}

// The image counter of ImageInfo offset 320: eight BCD digits, low byte first.
int counterAt320(const ImageInfo& info) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info) + 320;
    int n = 0;
    for (int i = 3; i >= 0; --i) n = n * 100 + (bytes[i] >> 4) * 10 + (bytes[i] & 0x0F);
    return n;
}

// A recording with the camera's metadata on, for a wide and a narrow image
// (narrower than the block: it takes two lines behind the image); on the
// Camera Link grabber the camera sends its rows in readout order A, which the
// interface library sorts.
TEST_F(Vq4Run, RecordedImagesCarryTheCameraMetadata) {
    for (const auto& [iface, width] : {std::pair<const char*, WORD>{"USB3", 640}, {"USB3", 40}, {"me4", 640}, {"me4", 40}}) {
        SCOPED_TRACE(std::string(iface) + " " + std::to_string(width));
        open("scmos_rs", {}, iface);
        NYX_Camera& c = cam_->CamStruct;
        // on the grabber the rows of the sensor's lower half, which the
        // readout sends from the bottom up
        const bool grabber = std::string(iface) == "me4";
        ASSERT_NO_FATAL_FAILURE(setRoi(1, width, grabber ? 2097 : 1, grabber ? 2160 : 64));
        SetRegistryDword("NumImages", 6);
        ASSERT_EQ(cam_->PreStartCam(kRecord | kOneShot | kThreaded, 0, 0, 0), 0);
        ASSERT_EQ(cam_->StartCam(), 0);
        ASSERT_TRUE(waitStopped());
        ASSERT_EQ(cam_->StopCam(nullptr), 0);
        ASSERT_EQ(cam_->GetWidth(), width);
        const std::size_t pixels = std::size_t{width} * 64;

        const std::uint32_t count = cam_->Recorder->GetCount();
        ASSERT_GT(count, 1u);
        std::vector<std::uint16_t> image(pixels);
        int previous = -1;
        for (std::uint32_t i = 0; i < count; ++i) {
            ImageRecord r{image.data(), {}};
            ASSERT_EQ(cam_->Recorder->GetImage(i, r), 0);
            EXPECT_EQ(r.info.stMeta.wMetaValid, 1);
            const int counter = counterAt320(r.info);
            if (width >= 64) {
                EXPECT_EQ(counter, frameOf(image.data(), c.strSensor.wRoiY0 - 1u));  // the pixels are that frame's
            }
            EXPECT_GT(counter, previous);  // in camera order (a loaded machine may skip some)
            previous = counter;
            EXPECT_GE(r.info.stCaptureTime.wYear, 2000);
        }

        // An image as the camera delivered it, straight into the recorder's
        // block with the lines behind it: a second decode finds the same
        // counter and leaves the packed block as it is.
        void* delivered = nullptr;
        ASSERT_EQ(cam_->Recorder->GetImagePointer(-2, &delivered), 0);
        const auto* last = static_cast<const std::uint16_t*>(delivered);
        const std::size_t block = run_->MetaDataSize;
        ASSERT_GE(block, 28u);
        ASSERT_GE(static_cast<CRecorderMemory*>(cam_->Recorder->pRecorder)->BlockBytes(), (pixels + block) * 2);
        std::vector<std::uint16_t> copy(last, last + pixels + block);
        EXPECT_EQ(cam_->DecodeMetaData(copy.data(), width, 64, copy.size()), 1);
        const int counter = counterAt320(run_->stActImage.info);
        const std::vector<std::uint16_t> packed = copy;
        EXPECT_EQ(cam_->DecodeMetaData(copy.data(), width, 64, copy.size()), 1);
        EXPECT_EQ(copy, packed);
        EXPECT_EQ(counterAt320(run_->stActImage.info), counter);

        // A wrong size byte, or a buffer that ends inside the block: no
        // metadata, pixels and block untouched (the exact-size copy shows
        // any read past its end under the address sanitizer).
        copy[pixels] = static_cast<std::uint16_t>((block + 1) << 8);
        const std::vector<std::uint16_t> wrong = copy;
        EXPECT_EQ(cam_->DecodeMetaData(copy.data(), width, 64, copy.size()), 0);
        EXPECT_EQ(run_->stActImage.info.stMeta.wMetaValid, 0);
        EXPECT_EQ(copy, wrong);
        std::vector<std::uint16_t> cut(packed.begin(), packed.end() - 1);
        EXPECT_EQ(cam_->DecodeMetaData(cut.data(), width, 64, cut.size()), 0);
        EXPECT_EQ(run_->stActImage.info.stMeta.wMetaValid, 0);
        cam_.reset();
        run_ = nullptr;
    }
}

TEST_F(Vq4Run, ReplayRangeEndAndPacing) {
    open();
    ASSERT_EQ(cam_->SetRecorderCount(10), 0);
    ImageRecord image = run_->stActImage;
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(cam_->GetWidth()) * cam_->GetHeight());
    image.pixels = pixels.data();
    image.info.iWidth = cam_->GetWidth();
    image.info.iHeight = cam_->GetHeight();
    for (int i = 0; i < 10; ++i) {
        const int r = cam_->Recorder->AddImage(image);
        ASSERT_TRUE(r == 0 || (i == 9 && r == RECORDER_WARN_FULL)) << r;
    }
    run_->stRecDesc[REC_DESC_ACTIVE].iLastValid = 9;  // as the recording's stop leaves it
    run_->stRecDesc[REC_DESC_ACTIVE].iRangeLength = 10;

    auto run = [&](int flags, int calls) {
        std::vector<std::pair<int, int>> out;
        EXPECT_EQ(cam_->PreStartCam(kReplay | flags, 0, 0, 9), 0);
        EXPECT_EQ(cam_->StartCam(), 0);
        run_->iReplayDir = 1;
        run_->iActIndex = 8;
        for (int i = 0; i < calls; ++i) {
            int number = -1;
            std::uint8_t repeat = 0;
            const int r = cam_->CamReady(&number, 0, 0, &repeat);
            out.emplace_back(number, r);
        }
        EXPECT_EQ(cam_->StopCam(nullptr), 0);
        return out;
    };
    const auto ring = run(0, 3);
    EXPECT_EQ(ring[0], std::make_pair(8, 1));
    EXPECT_EQ(ring[1], std::make_pair(9, 1));
    EXPECT_EQ(ring[2], std::make_pair(0, 1));
    const auto once = run(kOneShot, 4);
    EXPECT_EQ(once[1], std::make_pair(9, 2));
    EXPECT_EQ(once[2], std::make_pair(9, 2));
    EXPECT_EQ(once[3], std::make_pair(9, 2));

    // -40 ms per image with 15 ms gone since the last one: a 25 ms sleep.
    DWORD now = 1000;
    std::vector<DWORD> sleeps;
    CKamVQ4::TickHook = [&] { return now; };
    CKamVQ4::SleepHook = [&](DWORD ms) { sleeps.push_back(ms); };
    ASSERT_EQ(cam_->PreStartCam(kReplay, 0, 0, 9), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    run_->iReplayDir = 1;
    run_->iReplayStep = -40;
    int number = 0;
    std::uint8_t repeat = 0;
    cam_->CamReady(&number, 0, 0, &repeat);
    now += 15;
    sleeps.clear();
    cam_->CamReady(&number, 0, 0, &repeat);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0], 25u);
    run_->iReplayStep = 50;  // at most half the range: steps of 4
    run_->iActIndex = 0;
    cam_->CamReady(&number, 0, 0, &repeat);
    EXPECT_EQ(run_->iActIndex, 4);
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
}

TEST_F(Vq4Run, AveragingAbsorbsImagesUntilTheCountIsReached) {
    open();
    cam_->SetAveraging(2);
    ASSERT_EQ(run_->iAvgCount, 4);
    ASSERT_EQ(cam_->PreStartCam(0x20, 0, 0, 0), 0);  // preview, polled by hand
    ASSERT_EQ(cam_->StartCam(), 0);
    std::vector<int> results;
    for (int i = 0; i < 200 && results.size() < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int number = 0;
        std::uint8_t repeat = 0;
        std::lock_guard<nyx::os::Mutex> lock(*run_->mxMutex);
        const int r = cam_->CamReady(&number, run_->iNextBuffer, 1, &repeat);
        if (r != 0) results.push_back(r);
    }
    EXPECT_EQ(results, (std::vector<int>{3, 3, 3, 1}));
    EXPECT_EQ(cam_->StopCam(nullptr), 0) << newLog();
}

// A ring recording into PC memory that wraps and is stopped while the camera
// keeps sending: every image the recorder holds is whole and carries its own
// information. The grabber writes only into blocks that hold no stored
// image, so a frame that arrives around the stop overwrites nothing kept.
TEST_F(Vq4Run, StoppedRingRecordingHoldsEachImageWithItsOwnInformation) {
    open();
    ASSERT_NO_FATAL_FAILURE(setRoi(1, 640, 1, 64));
    SetRegistryDword("NumImages", 3);
    const std::size_t pixels = std::size_t{640} * 64;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(cam_->PreStartCam(kRecord | kThreaded, 0, 0, 0), 0);
        ASSERT_EQ(cam_->StartCam(), 0);
        const auto& rd = run_->stRecDesc[REC_DESC_ACTIVE];
        for (int i = 0; i < 4000 && rd.iRunImages < 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(rd.iRunImages, 10) << "the ring wrapped";
        ASSERT_EQ(cam_->StopCam(nullptr), 0) << newLog();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(cam_->Recorder->GetCount(), 3u);
        std::vector<std::uint16_t> image(pixels);
        int previous = -1;
        for (std::uint32_t i = 0; i < 3; ++i) {
            ImageRecord r{image.data(), {}};
            ASSERT_EQ(cam_->Recorder->GetImage(i, r), 0);
            ASSERT_EQ(r.info.stMeta.wMetaValid, 1);
            const int counter = counterAt320(r.info);
            EXPECT_EQ(frameOf(image.data()), counter) << "image " << i;
            EXPECT_GT(counter, previous) << "image " << i;
            previous = counter;
        }
    }
}

TEST_F(Vq4Run, PreviewImageIsNotInABufferQueuedAgain) {
    // A preview queues each camera buffer again once its image was taken; the
    // current image (what the display converts meanwhile) must stay out of
    // the buffers the grabber refills.
    open();
    ASSERT_EQ(cam_->PreStartCam(0x20, 0, 0, 0), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    for (CCamBuffer* b : run_->pCamBuf) EXPECT_NE(run_->stActImage.pixels, b->pPixels);  // before the first image too
    int shown = 0;
    for (int i = 0; i < 300 && shown < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int number = 0;
        std::uint8_t repeat = 0;
        std::lock_guard<nyx::os::Mutex> lock(*run_->mxMutex);
        if (cam_->CamReady(&number, run_->iNextBuffer, 1, &repeat) != 1) continue;
        ++shown;
        for (CCamBuffer* b : run_->pCamBuf) EXPECT_NE(run_->stActImage.pixels, b->pPixels);
        EXPECT_GE(frameOf(run_->stActImage.pixels), 0);
    }
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(cam_->StopCam(nullptr), 0) << newLog();
}

TEST_F(Vq4Run, RecordedImageIsShownFromItsRecorderSlot) {
    // A recording into PC memory copies each image once, into its recorder
    // slot; the current image is read there, never from a camera buffer the
    // grabber refills.
    open();
    SetRegistryDword("NumImages", 4);
    ASSERT_EQ(cam_->PreStartCam(kRecord, 0, 0, 0), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    int stored = 0;
    for (int i = 0; i < 400 && stored < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int number = 0;
        std::uint8_t repeat = 0;
        std::lock_guard<nyx::os::Mutex> lock(*run_->mxMutex);
        if (cam_->CamReady(&number, run_->iNextBuffer, 1, &repeat) != 1) continue;
        ++stored;
        void* newest = nullptr;
        ASSERT_EQ(cam_->Recorder->GetImagePointer(-2, &newest), 0);
        EXPECT_EQ(run_->stActImage.pixels, newest) << "image " << stored;
        for (CCamBuffer* b : run_->pCamBuf) {
            EXPECT_NE(run_->stActImage.pixels, b->pPixels);
            EXPECT_NE(run_->pImageBase, b->pPixels);
        }
        EXPECT_NE(run_->pImageBase, newest) << "a file loaded now must not land in the recorder";
        EXPECT_GE(frameOf(run_->stActImage.pixels), 0);
    }
    EXPECT_EQ(stored, 6);  // the ring of 4 has come round
    EXPECT_EQ(cam_->StopCam(nullptr), 0) << newLog();
    for (CCamBuffer* b : run_->pCamBuf) EXPECT_NE(b->pPixels, nullptr);
}

// Rec. Memory Settings gives the recorder new blocks: the image shown from
// its slot stays what it was (the old block is gone), for the read-out and
// for the window.
TEST_F(Vq4Run, ShownRecorderImageOutlivesANewRecorderCount) {
    open();
    SetRegistryDword("NumImages", 4);
    ASSERT_EQ(recordIntoPcMemory(2), 2);
    void* newest = nullptr;
    ASSERT_EQ(cam_->Recorder->GetImagePointer(-2, &newest), 0);
    ASSERT_EQ(run_->stActImage.pixels, newest);
    const int frame = frameOf(run_->stActImage.pixels);
    ASSERT_GE(frame, 0);
    const int value = cam_->GetPixelValue(40, 30, 0);

    for (int count : {8, 3}) {
        SCOPED_TRACE(count);
        ASSERT_EQ(cam_->SetRecorderCount(count), 0);
        ASSERT_NE(run_->stActImage.pixels, nullptr);
        EXPECT_EQ(frameOf(run_->stActImage.pixels), frame);
        EXPECT_EQ(cam_->GetPixelValue(40, 30, 0), value);
        for (std::uint32_t i = 0; i < cam_->Recorder->GetCapacity(); ++i) {
            void* slot = nullptr;
            ASSERT_EQ(cam_->Recorder->GetImagePointer(static_cast<std::int32_t>(i), &slot), 0);
            EXPECT_NE(run_->stActImage.pixels, slot) << "a new slot is zeroed and written by the next recording";
        }
    }
    // The next recording shows its own images again.
    EXPECT_EQ(recordIntoPcMemory(1), 1);
    ASSERT_EQ(cam_->Recorder->GetImagePointer(-2, &newest), 0);
    EXPECT_EQ(run_->stActImage.pixels, newest);
    EXPECT_GE(frameOf(run_->stActImage.pixels), 0);
}

// The images a PC recorder takes are counted for the size the camera has
// when the count is set: after the full sensor, a smaller window holds as many
// as asked for (the count was cut to what fitted of the full frames), and
// back at the full sensor no more than fit.
TEST_F(Vq4Run, RecorderCountFollowsTheWindowSize) {
    open("scmos_gs");
    const std::uint64_t budget = CRecorderMemory::qwMemoryBudget;
    struct Restore {
        std::uint64_t budget;
        ~Restore() { CRecorderMemory::qwMemoryBudget = budget; }
    } restore{budget};
    const int fullWidth = cam_->GetWidth(), fullHeight = cam_->GetHeight();
    // room for a dozen full frames: fewer than 20 of them fit besides the
    // sets every recorder keeps back, 20 small windows easily
    CRecorderMemory::qwMemoryBudget = 12ull * std::uint64_t(fullWidth) * std::uint64_t(fullHeight) * 2;
    struct Row {
        WORD x1, y1;  // the window's far corner (from the sensor's first pixel)
        int asked;
        bool allFit;
    };
    const Row rows[] = {
        {static_cast<WORD>(fullWidth), static_cast<WORD>(fullHeight), 20, false},
        {256, 128, 20, true},
        {static_cast<WORD>(fullWidth), static_cast<WORD>(fullHeight), 20, false},
        {256, 128, 30, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.x1) + " x " + std::to_string(r.y1) + ", " + std::to_string(r.asked));
        ASSERT_NO_FATAL_FAILURE(setRoi(1, r.x1, 1, r.y1));
        ASSERT_EQ(cam_->SetRecorderCount(r.asked), 0);
        ASSERT_EQ(cam_->GetWidth(), r.x1);
        const std::uint32_t held = cam_->Recorder->GetCapacity();
        if (r.allFit) {
            EXPECT_EQ(held, static_cast<std::uint32_t>(r.asked));
        } else {
            EXPECT_GT(held, 0u);
            EXPECT_LT(held, static_cast<std::uint32_t>(r.asked));
            EXPECT_EQ(held, cam_->Recorder->GetMaxImages());
        }
        EXPECT_EQ(GetRegistryDword("NumImages"), held);
        // a recording fills what the recorder holds
        EXPECT_EQ(recordIntoPcMemory(static_cast<int>(held)), static_cast<int>(held)) << newLog();
        EXPECT_EQ(cam_->Recorder->GetCount(), held);
    }
}

// A thread that comes late finds both camera buffers filled: a recording
// into PC memory stores both images, the older first, and loses neither.
// The camera runs on its own clock: frames it sent while no buffer was free
// are the grabber's losses, so the second buffer may hold any later frame;
// what the recorder must hold is exactly what the two buffers held.
TEST_F(Vq4Run, LateRecordingTakesBothFilledBuffersInTurn) {
    open();
    SetRegistryDword("NumImages", 8);
    ASSERT_EQ(cam_->PreStartCam(kRecord, 0, 0, 0), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    int pending = 2;
    for (int i = 0; i < 1000 && pending != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cam_->SdkFunctions.NYX_GetPendingBuffer(cam_->hCamera, &pending);
    }
    ASSERT_EQ(pending, 0) << "both buffers filled";
    std::vector<int> frames;
    int held[2] = {-1, -1};  // the frame in the buffer signalled, then in the other
    const std::uint16_t* filled[2] = {nullptr, nullptr};  // where the grabber wrote them
    {
        std::lock_guard<nyx::os::Mutex> lock(*run_->mxMutex);
        const int signalled = run_->iNextBuffer;
        // A recording into PC memory has the grabber write into recorder
        // blocks, which become the slots as they are.
        ASSERT_TRUE(run_->bIntoBlocks);
        for (int b = 0; b < 2; ++b) filled[b] = run_->lentBlocks[b == 0 ? signalled : 1 - signalled].pixels;
        // neither buffer is queued: the grabber writes into neither now
        held[0] = frameOf(filled[0]);
        held[1] = frameOf(filled[1]);
        std::uint8_t repeat = 0;
        do {
            int number = 0;
            ASSERT_EQ(cam_->CamReady(&number, signalled, 0, &repeat), 1);
            frames.push_back(frameOf(run_->stActImage.pixels));
        } while (repeat && frames.size() < 3);
    }
    ASSERT_GE(held[0], 0);
    EXPECT_GT(held[1], held[0]) << "the buffer signalled holds the older image";
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], held[0]);
    EXPECT_EQ(frames[1], held[1]);
    ASSERT_EQ(cam_->Recorder->GetCount(), 2u);
    for (int i = 0; i < 2; ++i) {
        void* stored = nullptr;
        ASSERT_EQ(cam_->Recorder->GetImagePointer(i, &stored), 0);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(frameOf(static_cast<const std::uint16_t*>(stored)), held[i]) << "recorder image " << i;
        EXPECT_EQ(stored, filled[i]) << "stored where the grabber wrote it";
    }
    EXPECT_EQ(cam_->StopCam(nullptr), 0) << newLog();
}

TEST_F(Vq4Run, WatchdogCancelsFourTimesThenEndsTheRun) {
    open();
    ASSERT_EQ(cam_->PreStartCam(0x20, 0, 0, 0), 0);
    DWORD now = 5000;
    CKamVQ4::TickHook = [&] { return now; };
    CKamVQ4::SleepHook = [](DWORD) {};
    run_->iTimeoutMs = 7000;
    run_->bThreadRun = 1;
    std::vector<int> results;
    int number = 0;
    std::uint8_t repeat = 0;
    for (int round = 0; round < 5; ++round) {
        cam_->CamReady(&number, 0, 1, &repeat);  // starts the wait
        now += 7010;
        EXPECT_EQ(cam_->CamReady(&number, 0, 1, &repeat), 0);  // not yet
        now += 1;
        results.push_back(cam_->CamReady(&number, 0, 1, &repeat));
    }
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, static_cast<int>(0x80104001u)}));
    run_->bWaitTrigger = 1;
    for (int i = 0; i < 3; ++i) {
        now += 20000;
        EXPECT_EQ(cam_->dwWaitStart, 0u);
        cam_->CamReady(&number, 0, 1, &repeat);
    }
    EXPECT_EQ(cam_->iReadyTimeoutCount, 0);
    run_->bWaitTrigger = 0;
    cam_->StopCam(nullptr);
}

TEST_F(Vq4Run, StopStatisticsAndCalcTimeout) {
    open();
    ASSERT_EQ(cam_->CalcTimeout(), 0);
    EXPECT_GE(run_->iTimeoutMs, 7000);
    // the run's rate: its images over its own time, from its start to its last image
    ASSERT_EQ(cam_->PrepareRun(kReplay, 0, 0, 0), 0);
    ASSERT_EQ(cam_->StartRun(), 0);
    run_->iRunImageCount = 101;
    run_->dwRunImageTick = run_->dwRunStartTick + 1000;
    newLog();
    EXPECT_EQ(cam_->StopRun(nullptr), 0);
    EXPECT_TRUE(has(newLog(), "Stop -> 101.00 Images/sec. in VQ4 0."));
    double rate = 0;
    cam_->GetRecorderState(nullptr, nullptr, nullptr, nullptr, nullptr, &rate, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(rate, 101.0);
    // a second stop finds the run's end taken: no second line, the rate stays
    EXPECT_EQ(cam_->StopRun(nullptr), 0);
    EXPECT_FALSE(has(newLog(), "Images/sec."));
    cam_->GetRecorderState(nullptr, nullptr, nullptr, nullptr, nullptr, &rate, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(rate, 101.0);
}

TEST_F(Vq4Run, StopWhileTheMutexIsHeldElsewhere) {
    open();
    CKamVQ4::StopWaitMs = 20;
    std::atomic<bool> release{false}, held{false};
    std::thread holder([&] {
        std::lock_guard<nyx::os::Mutex> lock(*run_->mxMutex);
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    newLog();
    std::vector<int> results;
    for (int i = 0; i < 5; ++i) results.push_back(cam_->StopCam(nullptr));
    // every stop that could not take the camera reports it; the fifth in a row also logs the error
    const int timeout = static_cast<int>(0x80104001u);
    EXPECT_EQ(results, (std::vector<int>{timeout, timeout, timeout, timeout, timeout}));
    const std::string log = newLog();
    EXPECT_TRUE(has(log, "Timeout while waiting for mxMutex in StopCam!"));
    EXPECT_TRUE(has(log, "Error in StopCam/WaitForSingleObject!"));
    newLog();
    EXPECT_EQ(cam_->StopCam(nullptr), timeout);  // the count starts again
    EXPECT_FALSE(has(newLog(), "Error in StopCam/WaitForSingleObject!"));
    release = true;
    holder.join();
    EXPECT_EQ(cam_->StopCam(nullptr), 0);  // a successful wait
    EXPECT_EQ(run_->iStopTimeoutCount, 0);
}

TEST_F(Vq4Run, CameraStructSizeAndRefusedWrite) {
    open();
    NYX_Camera s{};
    s.wSize = 10168;
    EXPECT_EQ(cam_->SetCameraStruct(&s), static_cast<int>(0xA0104006u));
    EXPECT_EQ(cam_->GetCameraStruct(&s), static_cast<int>(0xA0104006u));
    s.wSize = sizeof(NYX_Camera);
    ASSERT_EQ(cam_->GetCameraStruct(&s), 0);
    const NYX_Camera before = cam_->CamStruct;
    s.strTiming.dwDelayTable[0] = 0xFFFFFFF0u;  // a delay no camera takes
    s.strTiming.wTimeBaseDelay = 2;
    const int r = cam_->SetCameraStruct(&s);
    EXPECT_NE(r, 0);
    EXPECT_EQ(std::memcmp(&cam_->CamStruct, &before, sizeof before), 0);
}

TEST_F(Vq4Run, RestartInNextSegmentRefusedWhileBusy) {
    open("ccd");
    cam_->SegmentRestartBusy = 1;
    int seg = 0;
    EXPECT_EQ(cam_->RestartRecInNextSegment(&seg, 0, 0), static_cast<int>(0x80104009u));
    EXPECT_EQ(cam_->RestartRecInNextSegment(&seg, 1, 0), static_cast<int>(0x80104009u));
    cam_->SegmentRestartBusy = 0;
    const WORD before = cam_->CamStructSet.strStorage.wActSeg;
    ASSERT_EQ(cam_->RestartRecInNextSegment(&seg, 0, 0), 0);
    EXPECT_EQ(seg, before + 1);
    EXPECT_EQ(cam_->ActiveSegment, before + 1);
    cam_->StopCam(nullptr);
}

// A GigE image that lost a network packet is logged and still delivered.
TEST_F(Vq4Run, GigEPacketLossIsLoggedAndTheImageDelivered) {
    open("scmos_rs", "InterfaceCode=4\n", "GigE");
    sim()->injectFault({nyx::sim::FaultKind::PacketLoss, 0, 0, 1});
    ASSERT_EQ(cam_->PreStartCam(kOneImage, 0, 0, 0), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    int result = 0, number = 0;
    for (int i = 0; i < 200 && result == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::uint8_t repeat = 0;
        std::lock_guard<nyx::os::Mutex> lock(*run_->mxMutex);
        result = cam_->CamReady(&number, 0, 1, &repeat);
    }
    EXPECT_EQ(result, 2);
    EXPECT_GE(frameOf(run_->stActImage.pixels), 0);
    EXPECT_TRUE(has(newLog(), "Gige (1.): Paket Lost Error. Increase EthernetPacketDelay."));
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
}

// Several FireWire cameras share the bus: a start gives each its part of
// the packet size and lengthens the image time-out.
TEST_F(Vq4Run, FireWireCamerasShareTheBus) {
    for (const auto& [cameras, share, timeout] :
         {std::tuple<int, DWORD, DWORD>{2, 2048, 6000}, std::tuple<int, DWORD, DWORD>{3, 1365, 9000}}) {
        std::string ini;
        std::string ports = "[Interface.1394]\n";
        for (int k = 0; k < cameras; ++k) {
            ini += "[Camera.cam" + std::to_string(k) + "]\nProfile=ccd\nInterfaceCode=1\n";
            ports += "Port" + std::to_string(k) + "=cam" + std::to_string(k) + "\n";
        }
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(ini + ports));
        makeCamera();
        std::vector<std::unique_ptr<RunVq4>> others;
        for (int k = 1; k < cameras; ++k) {
            others.push_back(std::make_unique<RunVq4>());
            ASSERT_EQ(others.back()->PreInit(0, k), 0) << k;
        }
        run_ = new RunVq4();
        cam_.reset(run_);
        ASSERT_EQ(cam_->PreInit(0, 0), 0);
        ASSERT_EQ(cam_->Init(0), 0);
        ASSERT_EQ(g_FireWireCameraCount, cameras);
        ASSERT_EQ(cam_->PreStartCam(kOneImage | kThreaded, 0, 0, 0), 0);
        DWORD words[21] = {};
        ASSERT_EQ(cam_->SdkFunctions.NYX_GetTransferParameter(cam_->hCamera, words, sizeof words), 0u);
        EXPECT_EQ(words[0], share) << cameras << " cameras";
        // the started camera's link (whichever simulated camera the scan gave
        // it); its command time-out may have been set again since, alone
        int lengthened = 0;
        for (int k = 0; k < cameras; ++k) {
            const auto t = nyx::sim::Simulation::instance().camera("cam" + std::to_string(k))->linkTimeouts();
            lengthened += t.size() == 3 && t[1] == timeout && t[2] == 250;
        }
        EXPECT_EQ(lengthened, 1) << cameras << " cameras";
        EXPECT_EQ(cam_->StopCam(nullptr), 0);
        cam_.reset();
        others.clear();
        EXPECT_EQ(g_FireWireCameraCount, 0);
    }
}

// In record-stop-event mode the first stop only tells the camera to stop:
// it records its stop delay of images more, then the run ends by itself.
TEST_F(Vq4Run, RecordStopEventDefersTheStop) {
    open("ccd");
    NYX_Camera c;
    CKamVQ4::ClearCameraStruct(c);
    ASSERT_EQ(cam_->GetCameraStruct(&c), 0);
    c.strRecording.wRecordStopEventMode = 1;
    c.strRecording.dwRecordStopDelayImages = 5;
    ASSERT_EQ(cam_->SetCameraStruct(&c), 0);
    ASSERT_EQ(cam_->PreStartCam(kRecord | kThreaded, 0, 0, 0), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    for (int i = 0; i < 400 && run_->stImageStatus.load().iImageNumber < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sim()->clearTranscript();
    int deferred = -1;
    ASSERT_EQ(cam_->StopCam(&deferred), 0);
    EXPECT_EQ(deferred, 1);
    EXPECT_TRUE(wasSent(STOP_RECORD));
    ASSERT_TRUE(waitStopped()) << "the camera ends the recording after its stop delay";
    deferred = -1;
    EXPECT_EQ(cam_->StopCam(&deferred), 0);
    EXPECT_EQ(deferred, 0);
    EXPECT_GE(cam_->iStopEventImage, 0);
}

// A recording tells the frame of every third image with display rate 3 (by
// the recorder index the images carry); the others are taken silently.
TEST_F(Vq4Run, RecordingPostsImagesByTheDisplayRate) {
    open();
    SetRegistryDword("NumImages", 12);
    std::mutex lock;
    std::vector<KamStatus> images;
    HWND main = nyx::os::createSink([&](HWND, const nyx::os::WndMessage& m) {
        KamStatus st{};
        if (m.msg == WM_KAM_IMAGE && m.payloadAs(&st)) {
            std::lock_guard<std::mutex> lk(lock);
            images.push_back(st);
        }
        return LRESULT{0};
    });
    nyx::os::setMainWindow(main);  // a start tells the program's main window
    cam_->SetDisplayRate(3, 0x7FFF);
    ASSERT_EQ(cam_->PreStartCam(kRecord | kOneShot | kThreaded, 0, 0, 0), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    // the end of the run is sent: it waits until the sink answers it
    bool stopped = false;
    for (int i = 0; i < 12000 && !stopped; ++i) {
        pollfd p{nyx::os::sinkFd(main), POLLIN, 0};
        ::poll(&p, 1, 5);
        nyx::os::dispatchSink(main);
        stopped = !run_->bRunning;
    }
    nyx::os::dispatchSink(main);
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
    nyx::os::setMainWindow(nullptr);
    nyx::os::destroySink(main);
    ASSERT_TRUE(stopped);
    const std::uint32_t recorded = cam_->Recorder->GetCount();
    ASSERT_GE(recorded, 6u);
    std::vector<int> posted;
    for (const KamStatus& s : images)
        if (s.iState == 1 || s.iState == 2) posted.push_back(s.iImageNumber);
    ASSERT_FALSE(posted.empty());
    for (int n : posted) EXPECT_EQ(n % 3, 0) << "image " << n;
    EXPECT_LT(posted.size(), recorded) << "the other images are taken without a message";
}

}  // namespace
}  // namespace vq4test

namespace vq4test {
namespace {

// Full-size images in the PC recorder, then a smaller region and a live
// preview: stopping the preview shows the recorder's image again, which must
// fit the buffer it is read into (the address sanitizer sees any overrun).
TEST_F(Vq4Run, RecorderImageAfterARegionChangeStaysInsideTheBuffer) {
    open("scmos_gs");
    SetRegistryDword("NumImages", 4);
    ASSERT_EQ(cam_->PreStartCam(kRecord | kOneShot | kThreaded, 0, 0, 0), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    ASSERT_TRUE(waitStopped());
    ASSERT_EQ(cam_->StopCam(nullptr), 0);
    const int fullWidth = cam_->GetWidth(), fullHeight = cam_->GetHeight();
    ASSERT_GT(cam_->Recorder->GetCount(), 0u);

    ASSERT_NO_FATAL_FAILURE(setRoi(1, 256, 1, 128));
    ASSERT_EQ(cam_->PreStartCam(0x20 | kThreaded, 0, 0, 0), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    EXPECT_EQ(cam_->GetWidth(), 256);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(cam_->StopCam(nullptr), 0) << newLog();
    ASSERT_TRUE(waitStopped());
    // Back from the preview, the camera shows recorder images: of their size.
    EXPECT_EQ(cam_->GetWidth(), fullWidth);
    EXPECT_EQ(cam_->GetHeight(), fullHeight);
    EXPECT_EQ(cam_->SetActImage(0, 0), 0);
    EXPECT_GE(frameOf(run_->stActImage.pixels), 0);

    // Buffers of the live size (the camera's region) refuse the larger image.
    ASSERT_EQ(cam_->ReloadSize(), 0);
    ASSERT_EQ(cam_->GetWidth(), 256);
    EXPECT_EQ(cam_->SetActImage(0, 0), KAM_ERR_BUFFER_TOO_SMALL);
}

}  // namespace
}  // namespace vq4test

namespace vq4test {
namespace {

// The global-shutter camera on the microEnable IV board sends finished
// 16-bit images unless it is switched to 5x12 frame pairs: every recorded
// image must be the sensor's frame, row for row.
TEST_F(Vq4Run, GlobalShutterImagesOverTheMe4BoardArePixelExact) {
    open("scmos_gs", "FlowControl=1\n", "me4");
    SetRegistryDword("NumImages", 3);
    ASSERT_EQ(cam_->PreStartCam(kRecord | kOneShot | kThreaded, 0, 0, 0), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    ASSERT_TRUE(waitStopped());
    ASSERT_EQ(cam_->StopCam(nullptr), 0) << newLog();
    const int w = cam_->GetWidth(), h = cam_->GetHeight();
    const auto bits = static_cast<std::uint16_t>(cam_->CamStruct.strSensor.strDescription.wDynResDESC);
    const int shift = cam_->GetAlignUpper() ? 16 - bits : 0;
    const std::uint32_t count = cam_->Recorder->GetCount();
    ASSERT_EQ(count, 3u);
    std::vector<std::uint16_t> image(static_cast<std::size_t>(w) * h);
    for (std::uint32_t i = 0; i < count; ++i) {
        ImageRecord r{image.data(), {}};
        ASSERT_EQ(cam_->Recorder->GetImage(i, r), 0);
        const int n = frameOf(image.data());
        ASSERT_GE(n, 0) << "image " << i;
        int badRows = 0, firstBad = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (image[static_cast<std::size_t>(y) * w + x] !=
                    static_cast<std::uint16_t>(nyx::sim::patternValue(x, y, n, bits) << shift)) {
                    if (firstBad < 0) firstBad = y;
                    ++badRows;
                    break;
                }
        EXPECT_EQ(badRows, 0) << "image " << i << ", first wrong row " << firstBad;
    }
}

// A step of the stop that the camera refuses: the stop reports the camera's
// code, yet the run ends (flags cleared, the thread parked, the PC
// recorder's images counted as its range); a stop again finds nothing to
// end, and the next recording starts and stops as usual.
TEST_F(Vq4Run, AStopTheCameraRefusesStillEndsTheRun) {
    open();
    SetRegistryDword("NumImages", 0);
    constexpr std::uint32_t kRefused = 0x80031016u;
    auto recordSome = [&] {
        ASSERT_EQ(cam_->PreStartCam(kRecord | kThreaded, 0, 0, 0), 0);
        ASSERT_EQ(cam_->StartCam(), 0);
        for (int i = 0; i < 2000 && cam_->Recorder->GetCount() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(cam_->Recorder->GetCount(), 3u);
    };
    for (const std::uint16_t refused : {GET_RECORDING_STATE, SET_RECORDING_STATE, GET_CAMERA_HEALTH_STATUS}) {
        SCOPED_TRACE(refused);
        ASSERT_NO_FATAL_FAILURE(recordSome());
        sim()->injectFault({nyx::sim::FaultKind::ErrorReply, refused, kRefused, 1});
        EXPECT_EQ(static_cast<std::uint32_t>(cam_->StopCam(nullptr)), kRefused);
        sim()->clearFaults();
        EXPECT_FALSE(run_->bRunning);
        EXPECT_FALSE(run_->bRecord);
        const auto& rd = run_->stRecDesc[REC_DESC_ACTIVE];
        EXPECT_EQ(rd.iRangeLength, static_cast<int>(cam_->Recorder->GetCount()));
        EXPECT_EQ(rd.iLastValid, rd.iRangeLength - 1);
        for (int i = 0; i < 2000 && !run_->bThreadParked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(run_->bThreadParked) << "the thread ends its run";
        // a refusal before the recording state was cleared leaves the camera
        // recording: a stop again (the frame's Stop Recorder) ends that
        EXPECT_EQ(cam_->StopCam(nullptr), 0);
    }
    ASSERT_NO_FATAL_FAILURE(recordSome());
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
    EXPECT_FALSE(run_->bRunning);
}

// A stop that does not reach the camera (the reply to its state query lost,
// as on a loaded link, or a step refused) ends the run but leaves the camera
// recording. The next start ends that recording before it arms: the camera
// starts instead of refusing to be armed while it records.
TEST_F(Vq4Run, AStartAfterAStopThatLeftTheCameraRecordingArmsIt) {
    open();
    constexpr int kPreview = 0x20;
    constexpr std::uint32_t kRefused = 0x80031016u;
    using nyx::sim::FaultKind;
    const struct {
        const char* what;
        nyx::sim::Fault fault;
    } cases[] = {
        {"state query unanswered", {FaultKind::NoAnswer, GET_RECORDING_STATE, 0, 1}},
        {"state query refused", {FaultKind::ErrorReply, GET_RECORDING_STATE, kRefused, 1}},
        {"recording stop refused", {FaultKind::ErrorReply, SET_RECORDING_STATE, kRefused, 1}},
    };
    auto previewImages = [&](int wanted) {
        const auto& rd = run_->stRecDesc[REC_DESC_ACTIVE];
        for (int i = 0; i < 4000 && rd.iRunImages < wanted; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return rd.iRunImages >= wanted;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(cam_->PreStartCam(kPreview | kThreaded, 0, 0, 0), 0) << newLog();
        ASSERT_EQ(cam_->StartCam(), 0);
        ASSERT_TRUE(previewImages(2));
        sim()->injectFault(c.fault);
        EXPECT_NE(cam_->StopCam(nullptr), 0);
        sim()->clearFaults();
        EXPECT_FALSE(run_->bRunning);
        ASSERT_TRUE(sim()->recording()) << "the stop did not reach the camera";
        for (int i = 0; i < 2000 && !run_->bThreadParked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(run_->bThreadParked);

        newLog();
        ASSERT_EQ(cam_->PreStartCam(kPreview | kThreaded, 0, 0, 0), 0) << newLog();
        {
            const std::string log = newLog();  // (the settings the start writes may end it first)
            EXPECT_TRUE(has(log, "still recording at the start: recording stopped.") ||
                        has(log, "still recording before its settings: recording stopped.")) << log;
        }
        ASSERT_EQ(cam_->StartCam(), 0);
        EXPECT_TRUE(previewImages(2));
        EXPECT_EQ(cam_->StopCam(nullptr), 0) << newLog();
        EXPECT_FALSE(sim()->recording());
        ASSERT_TRUE(waitStopped());
    }
}

// Settings written while no run goes, after a stop that did not reach the
// camera: the recording the run left ends first, so the camera takes the
// settings and is armed instead of refusing ("Arm is not possible while
// record active"), whether they come as a setting set or from the dialog.
TEST_F(Vq4Run, SettingsAfterAStopThatLeftTheCameraRecordingReachIt) {
    open("ccd", {}, "me4");
    constexpr int kPreview = 0x20;
    using nyx::sim::FaultKind;
    for (const bool asSet : {true, false}) {
        SCOPED_TRACE(asSet ? "setting set" : "dialog values");
        ASSERT_EQ(cam_->PreStartCam(kPreview | kThreaded, 0, 0, 0), 0) << newLog();
        ASSERT_EQ(cam_->StartCam(), 0);
        for (int i = 0; i < 4000 && run_->stRecDesc[REC_DESC_ACTIVE].iRunImages < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sim()->injectFault({FaultKind::NoAnswer, GET_RECORDING_STATE, 0, 1});
        EXPECT_NE(cam_->StopCam(nullptr), 0);
        sim()->clearFaults();
        ASSERT_TRUE(sim()->recording()) << "the stop did not reach the camera";
        ASSERT_FALSE(run_->bRunning);
        newLog();
        if (asSet) {
            int mode = 0, trigger = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, bh = 0, bv = 0, gain = 0, v11 = 0, v12 = 0;
            ASSERT_EQ(cam_->getsettings(&mode, &trigger, &x1, &x2, &y1, &y2, &bh, &bv, nullptr, &gain, &v11, &v12), 0);
            EXPECT_EQ(cam_->setcoc(mode, trigger, x1, x2, y1, y2, bh, bv, "0.0,25.0,-1,-1", gain, v11, v12), 0)
                << newLog();
            std::int64_t delay = 0, exposure = 0;
            ASSERT_EQ(cam_->GetExposureDelayNs(&delay, &exposure), 0);
            EXPECT_EQ(exposure, 25000000);
        } else {
            ASSERT_EQ(cam_->SetValues2Cam(3 * 256 + 6, 0), 0);  // the timing sheet marked, as the dialog does
            EXPECT_EQ(cam_->SetValues2Cam(0, 0), 0) << newLog();
        }
        EXPECT_FALSE(sim()->recording());
        EXPECT_TRUE(has(newLog(), "still recording before its settings: recording stopped."));
        EXPECT_EQ(cam_->SetValues2Cam(0, 0), 0);  // a second write finds nothing left to end
        EXPECT_FALSE(has(newLog(), "still recording"));
    }
}

}  // namespace
}  // namespace vq4test
