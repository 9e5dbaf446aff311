// Runs of a VQ4 camera that go beyond the recorder: direct recording to disk
// with replay from the file, flow files, test analysis and hot pixels,
// through the real VQ4_Cam, the USB 3.0 stand-in and the simulated camera.
#include "vq4_fixture.h"

#include "camera/hotpixel.h"
#include "camera/recorderbase.h"
#include "camera/timestamp.h"
#include "nyx_telegram.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "services/registryvalues.h"
#include "sim/image_source.h"
#include "test_env.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vq4test {
namespace {

namespace fs = std::filesystem;

constexpr int kRecord = 0x10;
constexpr int kOneShot = 0x1;
constexpr int kReplay = 0x8;
constexpr int kOneImage = 0x40;
constexpr int kDirect = 0x80;
constexpr int kFlow = 0x100;
constexpr int kTest = 0x800;
constexpr int kThreaded = 0x8000;

class DirectVq4 : public CKamVQ4 {
public:
    DirectVq4() : CKamVQ4(0) {}
    ~DirectVq4() override { EndAcquisitionThread(); }
    using CKamBase::bFlowRecord;
    using CKamBase::bRunning;
    using CKamBase::iActIndex;
    using CKamBase::iAlignUpper;
    using CKamBase::iBitDepth;
    using CKamBase::iFlowIndex;
    using CKamBase::iReplayDir;
    using CKamBase::stActImage;
    using CKamBase::stActRoi;
    using CKamBase::stImageStatus;
    using CKamBase::stStopStatus;
    using CKamBase::stRecDesc;
};

class Vq4Direct : public Vq4Test {
protected:
    void open(const std::string& extra = {}) {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=scmos_rs\n" + extra +
                                                              "[Interface.USB3]\nPort0=cam0\n"));
        makeCamera();
        cam_.reset(run_ = new DirectVq4());
        ASSERT_EQ(cam_->PreInit(0, 0), 0);
        ASSERT_EQ(cam_->Init(0), 0);
        newLog();
    }
    void TearDown() override {
        nyx::os::setMainWindow(nullptr);
        if (sink_) nyx::os::destroySink(sink_);
        Vq4Test::TearDown();
    }
    // Changes the camera's settings the way the settings dialog does.
    template <class F>
    void apply(F change) {
        NYX_Camera c{};
        c.wSize = sizeof c;
        ASSERT_EQ(cam_->GetCameraStruct(&c), 0);
        change(c);
        ASSERT_EQ(cam_->SetCameraStruct(&c), 0) << newLog();
    }
    // A 640 x 48 window in the sensor's middle (symmetric, as the sCMOS
    // camera needs), its edges on 32-pixel units as the hot-pixel window.
    void smallRoi() {
        apply([](NYX_Camera& c) {
            c.strRecording.wTimeStampMode = 1;
            c.strSensor.wRoiX0 = 961;
            c.strSensor.wRoiX1 = 1600;
            c.strSensor.wRoiY0 = 1057;
            c.strSensor.wRoiY1 = 1104;
        });
        ASSERT_EQ(sim()->settings().roiX0, 961);
        ASSERT_EQ(sim()->settings().roiY1, 1104);
    }
    bool waitStopped(int ms = 60000) {
        for (int i = 0; i < ms / 5; ++i) {
            if (!run_->bRunning) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Runs a threaded start to its end and stops it.
    void runToEnd(int flags) {
        ASSERT_EQ(cam_->PreStartCam(flags, 0, 0, 0), 0) << newLog();
        ASSERT_EQ(cam_->StartCam(), 0);
        ASSERT_TRUE(waitStopped());
        ASSERT_EQ(cam_->StopCam(nullptr), 0);
    }
    HWND mainSink() {
        sink_ = nyx::os::createSink([](HWND, const nyx::os::WndMessage&) -> LRESULT { return 0; });
        nyx::os::setMainWindow(sink_);
        return sink_;
    }
    int posted(std::uint32_t message) {
        int n = 0;
        for (nyx::os::WndMessage m; nyx::os::peekMessage(sink_, &m, true);)
            if (m.msg == message) ++n;
        return n;
    }
    // The frame the camera sent under an image counter (with room for the
    // metadata lines the camera renders behind it).
    std::vector<std::uint16_t> cameraFrame(int counter) {
        std::vector<std::uint16_t> frame(static_cast<std::size_t>(cam_->GetWidth()) * (cam_->GetHeight() + 64));
        EXPECT_GT(sim()->renderFrame(static_cast<std::uint32_t>(counter), frame.data(), frame.size() * 2), 0u);
        return frame;
    }
    int counterOf(const std::uint16_t* pixels) {
        TimeStampRec stamp{};
        DecodeTimestamp(&stamp, pixels, run_->iAlignUpper != 0, run_->iBitDepth);
        return stamp.iImageCounter;
    }
    DirectVq4* run_ = nullptr;
    HWND sink_ = nullptr;
};

// Descriptors of this process open on a file.
int openDescriptors(const std::string& file) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code ec2;
        if (fs::read_symlink(e.path(), ec2) == fs::path(file)) ++n;
    }
    return n;
}

// The scmos camera at its top pixel rate and full width reads out
// uncompressed: its recording goes straight to disk as a raw sequence.
TEST_F(Vq4Direct, TopRateRecordingGoesToARawSequenceAndReplaysFromIt) {
    open();
    apply([](NYX_Camera& c) {
        c.strSensor.dwPixelRate = c.strSensor.strDescription.dwPixelRateDESC[1];
        c.strRecording.wTimeStampMode = 1;
        // The whole width (what decides the readout) and 80 lines in the
        // middle, 200 ms apart: a loaded machine writes every image in time.
        c.strSensor.wRoiX0 = 1;
        c.strSensor.wRoiX1 = 2560;
        c.strSensor.wRoiY0 = 1041;
        c.strSensor.wRoiY1 = 1120;
        c.strTiming.dwExposureTable[0] = 200;
        c.strTiming.wTimeBaseExposure = 2;
    });
    ASSERT_EQ(cam_->GetWidth(), 2560);
    ASSERT_FALSE(cam_->CompressedReadoutAllowed());
    const std::string dir = nyx::test::makeTempDir("direct");
    const int images = 5;
    cam_->InitDirectRecord(dir + "/run.tif", images, 3, 10, 0);
    runToEnd(kRecord | kDirect | kThreaded);
    const std::string raw = dir + "/run.nyxraw";
    ASSERT_TRUE(fs::exists(raw));
    EXPECT_FALSE(fs::exists(dir + "/run.tif"));  // the first target gave way, empty
    const RecorderDesc& rd = run_->stRecDesc[REC_DESC_ACTIVE];
    EXPECT_EQ(rd.iEntryCount, images);  // read back from the file at the stop
    EXPECT_EQ(rd.iLastValid, images - 1);
    EXPECT_STREQ(rd.szSourceFile, raw.c_str());

    // An independent reader: one page per image, with a checksum per page.
    const std::string py = dir + "/pages.py";
    std::ofstream(py) << "import sys, tifffile\n"
                         "with tifffile.TiffFile(sys.argv[1]) as t:\n"
                         "    for p in t.pages:\n"
                         "        a = p.asarray()\n"
                         "        print(a.shape[1], a.shape[0], int(a.astype('uint64').sum()))\n";
    std::istringstream pages(nyx::test::runCommand("/usr/bin/python3 " + py + " " + raw + " 2>&1"));
    std::vector<unsigned long long> sums;
    for (int w = 0, h = 0; pages >> w >> h;) {
        unsigned long long s = 0;
        pages >> s;
        EXPECT_EQ(w, 2560);
        EXPECT_EQ(h, cam_->GetHeight());
        sums.push_back(s);
    }
    ASSERT_EQ(sums.size(), static_cast<std::size_t>(images));

    // The stop's statistics: the counts of the images on disk.
    int logged = -1, dropped = -1;
    const std::string log = newLog();
    const std::size_t at = log.find("Direct done ");
    ASSERT_NE(at, std::string::npos) << log;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "Direct done %d images in %*d.%*d sec. %*dMB/sec. %d Images dropped.",
                          &logged, &dropped),
              2);
    EXPECT_EQ(logged, images);

    // Replay from the file: every image is the camera's frame of its counter,
    // the counters without a gap.
    ASSERT_EQ(cam_->PreStartCam(kReplay, 0, 0, images - 1), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    run_->iReplayDir = 1;
    const std::size_t pixels = std::size_t{2560} * static_cast<std::size_t>(cam_->GetHeight());
    int previous = -1;
    for (int i = 0; i < images; ++i) {
        int number = -1;
        std::uint8_t repeat = 0;
        ASSERT_EQ(cam_->CamReady(&number, 0, 0, &repeat), 1);
        EXPECT_EQ(number, i);
        const std::uint16_t* got = run_->stActImage.pixels;
        const int counter = counterOf(got);
        if (previous >= 0) {
            EXPECT_EQ(counter, previous + 1);
        }
        previous = counter;
        const std::vector<std::uint16_t> frame = cameraFrame(counter);
        // The first 14 pixels are the time stamp, rendered now for the reference.
        EXPECT_TRUE(std::equal(got + 14, got + pixels, frame.begin() + 14)) << "image " << i;
        unsigned long long sum = 0;
        for (std::size_t k = 0; k < pixels; ++k) sum += got[k];
        EXPECT_EQ(sum, sums[static_cast<std::size_t>(i)]) << "image " << i;
    }
    EXPECT_EQ(dropped, previous - images);  // the last counter less the images written
    EXPECT_EQ(cam_->StopCam(nullptr), 0);

    // The camera object's end closes the file it replayed from.
    EXPECT_GT(openDescriptors(raw), 0);
    cam_.reset();
    run_ = nullptr;
    EXPECT_EQ(openDescriptors(raw), 0);
    fs::remove_all(dir);
}

// A plain recording that the readout sends to disk fills the camera's
// temporary file, as many images as the recorder would hold, and replays
// from it; an earlier recording's target is left alone.
TEST_F(Vq4Direct, TopRateRecordingWithoutATargetUsesTheTemporaryFile) {
    open();
    apply([](NYX_Camera& c) {
        c.strSensor.dwPixelRate = c.strSensor.strDescription.dwPixelRateDESC[1];
        c.strSensor.wRoiY0 = 1041;
        c.strSensor.wRoiY1 = 1120;
        c.strTiming.dwExposureTable[0] = 200;
        c.strTiming.wTimeBaseExposure = 2;
        c.strRecording.wTimeStampMode = 1;
    });
    const std::string dir = nyx::test::makeTempDir("earlier");
    std::ofstream(dir + "/run.nyxraw") << "earlier";
    cam_->InitDirectRecord(dir + "/run.tif", 2, 3, 10, 0);  // set up once, not used by this run
    SetRegistryDword("NumImages", 3);
    runToEnd(kRecord | kOneShot | kThreaded);
    EXPECT_EQ(nyx::test::readFile(dir + "/run.nyxraw"), "earlier");
    const RecorderDesc& rd = run_->stRecDesc[REC_DESC_ACTIVE];
    const std::string file = rd.szSourceFile;
    EXPECT_EQ(file.rfind(std::string(cam_->TempPath) + "/VelmoraTemp_s", 0), 0u) << file;
    EXPECT_EQ(rd.iEntryCount, 3);
    ASSERT_EQ(cam_->PreStartCam(kReplay, 0, 0, 2), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    run_->iReplayDir = 1;
    int number = -1;
    std::uint8_t repeat = 0;
    EXPECT_EQ(cam_->CamReady(&number, 0, 0, &repeat), 1);
    const std::uint16_t* got = run_->stActImage.pixels;
    const std::vector<std::uint16_t> frame = cameraFrame(counterOf(got));
    EXPECT_TRUE(std::equal(got + 14, got + std::size_t{2560} * 80, frame.begin() + 14));
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
    fs::remove_all(dir);
}

// Test analysis is posted for every image of a recording.
TEST_F(Vq4Direct, TestAnalysisPostsItsResultForRecordedImages) {
    open();
    smallRoi();
    mainSink();
    SetRegistryDword("NumImages", 4);
    runToEnd(kRecord | kOneShot | kThreaded | kTest);
    const int recorded = static_cast<int>(cam_->Recorder->GetCount());
    EXPECT_GT(recorded, 0);
    EXPECT_EQ(posted(WM_KAM_TEST), recorded);
}

// Hot pixels are corrected in long exposures only (camera time runs fast).
TEST_F(Vq4Direct, HotPixelsAreCorrectedAboveFiveSecondsExposure) {
    open("TimeScale=200\n");
    smallRoi();
    // One row listed hot: a pixel beside a wrap of the camera's pattern gets
    // another value from its neighbours' mean.
    std::vector<HotPixel> list;
    for (std::uint16_t x = 962; x < 1598; ++x) {
        HotPixel hp{};
        hp.x = x;
        hp.y = 1080;
        list.push_back(hp);
    }
    ASSERT_EQ(cam_->SetHotPixelList(list.data(), static_cast<int>(list.size()), 1), 0);
    // The ROI window from the camera's current settings (in pixels), as the
    // frame reloads them before a correction.
    ASSERT_EQ(cam_->ReloadSettings(0, nullptr, nullptr), 0);
    ASSERT_EQ(run_->stActRoi[1], 961);
    ASSERT_EQ(run_->stActRoi[7], 1104);

    for (const std::int64_t exposureNs : {std::int64_t{4000000000}, std::int64_t{6000000000}}) {
        SCOPED_TRACE(exposureNs);
        std::int64_t delay = 0, exposure = exposureNs;
        ASSERT_EQ(cam_->SetExposureDelayNs(&delay, &exposure), 0);
        runToEnd(kOneImage | kThreaded);
        const std::uint16_t* p = run_->stActImage.pixels;
        const std::vector<std::uint16_t> frame = cameraFrame(counterOf(p));
        const std::size_t row = (1080 - 1056) * 640;
        int changed = 0, elsewhere = 0;
        for (std::size_t i = 14; i < 640 * 48; ++i) {
            if (frame[i] == p[i]) continue;
            if (i >= row + 2 && i < row + 638) {
                ++changed;
            } else {
                ++elsewhere;
            }
        }
        EXPECT_EQ(elsewhere, 0);
        const bool corrected = changed > 0;
        EXPECT_EQ(corrected, exposureNs > 5000000000);
    }
}

// Exposure times (camera units) of the settings the camera was sent, in order.
std::vector<std::uint32_t> sentExposures(const std::vector<nyx::sim::TranscriptEntry>& transcript) {
    std::vector<std::uint32_t> out;
    for (const auto& e : transcript) {
        const auto& r = e.request;
        if (e.kind != nyx::sim::TranscriptEntry::Kind::Telegram || r.size() < 12) continue;
        if ((r[0] | (r[1] << 8)) != SET_DELAY_EXPOSURE_TIME) continue;
        out.push_back(static_cast<std::uint32_t>(r[8] | (r[9] << 8) | (r[10] << 16) | (r[11] << 24)));
    }
    return out;
}

int countSent(const std::vector<nyx::sim::TranscriptEntry>& transcript, WORD code) {
    int n = 0;
    for (const auto& e : transcript)
        if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && e.request.size() >= 2 &&
            (e.request[0] | (e.request[1] << 8)) == code)
            ++n;
    return n;
}

// A file that cannot be written ends the run with the writer's error in the
// log; nothing asks the user from the acquisition thread.
TEST_F(Vq4Direct, DirectWriteErrorEndsTheRunWithoutAQuestion) {
    open();
    smallRoi();
    cam_->InitDirectRecord("/proc/nyx-no-such-folder/run.tif", 3, 3, 10, 0);
    nyx::os::clearHeadlessHistory();
    ASSERT_EQ(cam_->PreStartCam(kRecord | kDirect | kThreaded, 0, 0, 0), 0);
    ASSERT_EQ(cam_->StartCam(), 0);
    ASSERT_TRUE(waitStopped());
    EXPECT_LT(run_->stStopStatus.load().iError, 0);
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
    const std::string log = newLog();
    EXPECT_TRUE(has(log, "Buffer is full, while writing to multi-tiff.")) << log;
    EXPECT_TRUE(has(log, "Error in CamReady/SaveDirectImage!"));
    EXPECT_TRUE(nyx::os::headlessHistory().empty());
}

// A flow file: one line per image, each sent before a software trigger; the
// run ends after the last line.
TEST_F(Vq4Direct, FlowFileAppliesALinePerImageAndTriggersBySoftware) {
    open("TimeScale=20\n");
    smallRoi();
    const std::string dir = nyx::test::makeTempDir("flow");
    std::ofstream(dir + "/run.flw", std::ios::binary) << "NYX - Flow File\r\n0,5\r\n0,7\r\n0,9\r\n";
    ASSERT_EQ(cam_->LoadFlowFile(dir + "/run.flw"), 0);
    SetRegistryDword("NumImages", 16);
    sim()->clearTranscript();
    ASSERT_EQ(cam_->PrepareRun(kRecord | kFlow | kThreaded, 0, 0, 0), 0) << newLog();
    EXPECT_EQ(sim()->settings().triggerMode, 1);
    EXPECT_EQ(cam_->StartRun(), 1);  // the camera took the first trigger
    ASSERT_TRUE(waitStopped());
    EXPECT_EQ(run_->stImageStatus.load().iState, 2);
    const auto transcript = sim()->transcript();
    EXPECT_EQ(sentExposures(transcript), (std::vector<std::uint32_t>{5000, 7000, 9000}));  // us
    EXPECT_EQ(countSent(transcript, FORCE_TRIGGER), 3);
    ASSERT_EQ(cam_->StopRun(nullptr), 0);
    EXPECT_EQ(sim()->settings().triggerMode, 0);  // the camera's own mode again

    // A line the camera refuses ends the start and switches the flow file off.
    std::ofstream(dir + "/bad.flw", std::ios::binary) << "NYX - Flow File\r\n0,99999999\r\n";
    ASSERT_EQ(cam_->LoadFlowFile(dir + "/bad.flw"), 0);
    EXPECT_EQ(cam_->PrepareRun(kRecord | kFlow | kThreaded, 0, 0, 0), -1);
    EXPECT_EQ(run_->bFlowRecord, 0);
    EXPECT_EQ(sim()->settings().triggerMode, 0);  // nothing runs: the camera's own mode at once
    cam_->StopCam(nullptr);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vq4test
