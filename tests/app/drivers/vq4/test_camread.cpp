// Recorded images read back from the camera memory of the simulated CCD:
// one at a time, read ahead through the two camera buffers, replayed by the
// run, and shown as the current image.
#include "vq4_memory_fixture.h"

#include "os/prompt.h"
#include "sim/camera_memory.h"
#include "sim/image_source.h"

namespace vq4test {
namespace {

// The image counter of ImageInfo offset 320: eight BCD digits, low byte first.
int counterAt320Camread(const ImageInfo& info) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info) + 320;
    int n = 0;
    for (int i = 3; i >= 0; --i) n = n * 100 + (bytes[i] >> 4) * 10 + (bytes[i] & 0x0F);
    return n;
}

class CamRead : public Vq4Memory {
protected:
    // Records a few images on the CCD (metadata on, as every recording).
    void recordCcd(int images, const std::string& port = "[Interface.USB3]\nPort0=cam0\n") {
        open("ccd", {}, port);
        record(images);
        stored_ = nyx::sim::storedImageNumbers(*sim(), cam_->ActiveSegment);
        ASSERT_EQ(mem_->stRecDesc[REC_DESC_ACTIVE].iRangeLength, static_cast<int>(stored_.size()));
        sim()->clearTranscript();
        newLog();
    }
    // The current image is, pixel for pixel, stored frame i with its
    // metadata decoded.
    void expectStoredImage(std::size_t i) {
        SCOPED_TRACE(i);
        const int w = cam_->GetWidth(), h = cam_->GetHeight();
        nyx::sim::PatternGeometry g;
        g.width = static_cast<std::uint16_t>(w);
        g.height = static_cast<std::uint16_t>(h);
        g.bits = static_cast<std::uint16_t>(cam_->CamStruct.strSensor.strDescription.wDynResDESC);
        std::vector<std::uint16_t> want(imageWords());
        ASSERT_TRUE(nyx::sim::renderPattern(g, stored_.at(i), want.data(), want.size() * 2));
        const std::uint16_t* got = mem_->stActImage.pixels;
        ASSERT_TRUE(got);
        EXPECT_EQ(std::memcmp(got, want.data(), want.size() * 2), 0);
        const ImageInfo& info = mem_->stActImage.info;
        EXPECT_EQ(info.stMeta.wMetaValid, 1);
        EXPECT_EQ(counterAt320Camread(info), static_cast<int>(stored_.at(i)));
        EXPECT_GE(info.stCaptureTime.wYear, 2000);
    }
    std::vector<std::uint32_t> stored_;
};

TEST_F(CamRead, DirectReadsArePixelExactWithTheirMetadata) {
    recordCcd(4);
    ASSERT_EQ(cam_->MetaDataMode, 1);
    const int last = static_cast<int>(stored_.size()) - 1;
    for (int i : {0, last, 1}) {
        ASSERT_EQ(cam_->GetImageFromCam(i, 0), 0);
        EXPECT_EQ(mem_->iActIndex, i);
        expectStoredImage(static_cast<std::size_t>(i));
    }
    // Beyond the last image: the last one.
    ASSERT_EQ(cam_->GetImageFromCam(last + 50, 0), 0);
    EXPECT_EQ(mem_->iActIndex, last);
    expectStoredImage(static_cast<std::size_t>(last));
    EXPECT_TRUE(newLog().find("Error") == std::string::npos);
    // Set up and restore around each read: long read time-outs, then the usual ones.
    const std::vector<std::uint32_t> timeouts = sim()->linkTimeouts();
    ASSERT_EQ(timeouts.size(), 3u);
    EXPECT_EQ(timeouts[2], 250u);
}

// Managed read-ahead: set up with the first image, step, restore with the
// last; the same images as the direct reads, and the copy buffer gone.
TEST_F(CamRead, ReadAheadDeliversTheSameImages) {
    recordCcd(5);
    const int n = static_cast<int>(stored_.size());
    for (int i = 0; i < n; ++i) {
        const int flags = i == 0 ? 0x1 | 0x2 | 0x8 : i == n - 1 ? 0x1 | 0x4 | 0x8 : 0x1 | 0x8;
        ASSERT_EQ(cam_->GetImageFromCam(i, flags), 0) << newLog();
        expectStoredImage(static_cast<std::size_t>(i));
        if (i < n - 1) {
            EXPECT_EQ(mem_->stActImage.pixels, cam_->pReadAheadCopy);
        }
    }
    EXPECT_EQ(cam_->pReadAheadCopy, nullptr);
    // After the restore the current image is camera buffer 0 holding the last one.
    EXPECT_EQ(mem_->stActImage.pixels, mem_->pCamBuf[0]->pPixels);
    expectStoredImage(static_cast<std::size_t>(n - 1));
    EXPECT_EQ(cam_->ActBuffer, 0);
    // The whole sequence read each image once: read ahead, not again, and
    // nothing past the last one (it could arrive in a later read's buffer).
    EXPECT_EQ(requests(READ_IMAGES_FROM_SEGMENT).size(), std::size_t(n));
}

// A sequence saved right after another one of the same images: the first
// read-ahead ends while the image after its last is still on its way from
// the camera (its memory reads out slowly here); the second gets its own
// images, in order, none of them one late.
TEST_F(CamRead, ReadAheadsBackToBackKeepTheirOrder) {
    recordCcd(6, "[Board.0]\nType=me4\nPort0=cam0\n");
    nyx::sim::setStoredImageDelay(*sim(), static_cast<std::uint64_t>(100e6 * sim()->timeScale()));
    const int n = 3;  // the images behind the range exist: the read-ahead asks for them
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        for (int i = 0; i < n; ++i) {
            const int flags = i == 0 ? 0x1 | 0x2 | 0x8 : i == n - 1 ? 0x1 | 0x4 | 0x8 : 0x1 | 0x8;
            ASSERT_EQ(cam_->GetImageFromCam(i, flags), 0) << newLog();
            expectStoredImage(static_cast<std::size_t>(i));
        }
    }
    nyx::sim::setStoredImageDelay(*sim(), 0);
}

TEST_F(CamRead, FiveFailedWaitsEndTheReadAhead) {
    recordCcd(3);
    ASSERT_EQ(cam_->GetImageFromCam(0, 0x1 | 0x2 | 0x8), 0);
    std::vector<DWORD> waits;
    CKamVQ4::WaitHook = [&](HANDLE, DWORD ms) {
        waits.push_back(ms);
        return DWORD{WAIT_TIMEOUT};
    };
    sim()->disconnect();
    newLog();
    EXPECT_EQ(cam_->GetImageFromCam(1, 0x1 | 0x8), static_cast<int>(0x80104001u));
    EXPECT_EQ(waits, std::vector<DWORD>(5, 6000));
    // Buffer 1 was waited on: buffer 0's pixels are current, the copy is gone.
    EXPECT_EQ(mem_->stActImage.pixels, mem_->pCamBuf[0]->pPixels);
    EXPECT_EQ(cam_->pReadAheadCopy, nullptr);
    sim()->reconnect();
}

TEST_F(CamRead, ReplayingCameraThatIsNotActiveReadsNothing) {
    recordCcd(2);
    mem_->bReplay = 1;
    const int active = g_ActiveVq4Camera;
    g_ActiveVq4Camera = 1;  // another camera
    EXPECT_EQ(cam_->GetImageFromCam(1, 0), 0);
    EXPECT_TRUE(sent().empty());
    g_ActiveVq4Camera = active;
    mem_->bReplay = 0;
}

// The run's replay from camera memory delivers the stored images with their
// metadata, over the USB 3.0 interface and the microEnable IV board.
class CamReplay : public CamRead, public ::testing::WithParamInterface<const char*> {};

TEST_P(CamReplay, ReplayFromCameraMemory) {
    recordCcd(3, GetParam());
    const int n = static_cast<int>(stored_.size());
    ASSERT_EQ(cam_->PreStartCam(kReplay | kOneShot, 0, 0, n - 1), 0) << newLog();
    ASSERT_EQ(cam_->StartCam(), 0);
    for (int i = 0; i < n; ++i) {
        int number = -1;
        std::uint8_t repeat = 0;
        const int r = cam_->CamReady(&number, 0, 0, &repeat);
        EXPECT_EQ(r, i == n - 1 ? 2 : 1) << newLog();
        EXPECT_EQ(number, i);
        expectStoredImage(static_cast<std::size_t>(i));
    }
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Ports, CamReplay,
                         ::testing::Values("[Interface.USB3]\nPort0=cam0\n", "[Board.0]\nType=me4\nPort0=cam0\n"));

// Every interface that carries a camera with memory reads the recorded images
// back: image k, read directly and read ahead, is frame k as the camera
// stored it, and the log stays free of errors.
struct ReadBackPort {
    const char* name;
    const char* lines;
};
void PrintTo(const ReadBackPort& p, std::ostream* os) { *os << p.name; }

class CamReadBack : public CamRead, public ::testing::WithParamInterface<ReadBackPort> {};

TEST_P(CamReadBack, RecordedImagesReadBackPixelExact) {
    recordCcd(4, GetParam().lines);
    const int n = static_cast<int>(stored_.size());
    ASSERT_GE(n, 4);
    for (int k = 0; k < n; ++k) {
        ASSERT_EQ(cam_->GetImageFromCam(k, 0), 0) << newLog();
        expectStoredImage(static_cast<std::size_t>(k));
    }
    for (int k = 0; k < n; ++k) {
        const int flags = k == 0 ? 0x1 | 0x2 | 0x8 : k == n - 1 ? 0x1 | 0x4 | 0x8 : 0x1 | 0x8;
        ASSERT_EQ(cam_->GetImageFromCam(k, flags), 0) << newLog();
        expectStoredImage(static_cast<std::size_t>(k));
    }
    const std::string log = newLog();
    EXPECT_EQ(log.find("rror"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Interfaces, CamReadBack,
    ::testing::Values(ReadBackPort{"Usb3", "[Interface.USB3]\nPort0=cam0\n"},
                      ReadBackPort{"GigE", "[Interface.GigE]\nPort0=cam0\n"},
                      ReadBackPort{"FireWire", "[Interface.1394]\nPort0=cam0\n"},
                      ReadBackPort{"Me4", "[Board.0]\nType=me4\nPort0=cam0\n"},
                      ReadBackPort{"Nat", "[Board.0]\nType=nat\nPort0=cam0\n"}),
    [](const ::testing::TestParamInfo<ReadBackPort>& i) { return std::string(i.param.name); });

// A recording made with the software ROI on, off the camera's grid: the
// program reads each image back from camera memory, directly and read
// ahead, as the rectangle of the frame the camera stored (81 of the camera's
// 88 columns: one metadata row, as the camera's image has), and nothing is
// logged as an error.
TEST_F(CamRead, SoftwareRoiRecordingReadsBackTheRectangle) {
    open("ccd", {}, "[Board.0]\nType=me4\nPort0=cam0\n");
    ASSERT_TRUE(cam_->dwApiFlags & NYX_APIFLAG_SOFTROI);
    constexpr int X0 = 20, Y0 = 1, X1 = 100, Y1 = 50;
    NYX_Sensor& s = cam_->CamStruct.strSensor;
    s.wADCOperation = 1;  // two converters would widen the ROI symmetrically
    s.wRoiX0 = X0, s.wRoiY0 = Y0, s.wRoiX1 = X1, s.wRoiY1 = Y1;
    cam_->ChangeField.MarkChanged(2, 0);
    ASSERT_EQ(cam_->SetValues2Cam(0, 0), 0) << newLog();
    cam_->ReloadSize();
    ASSERT_EQ(cam_->GetWidth(), X1 - X0 + 1);
    ASSERT_EQ(cam_->GetHeight(), Y1 - Y0 + 1);
    record(3);
    stored_ = nyx::sim::storedImageNumbers(*sim(), cam_->ActiveSegment);
    newLog();
    const int n = static_cast<int>(stored_.size());
    auto expectRectangle = [&](int k) {
        SCOPED_TRACE(k);
        nyx::sim::PatternGeometry g;
        g.width = static_cast<std::uint16_t>(X1 - X0 + 1);
        g.height = static_cast<std::uint16_t>(Y1 - Y0 + 1);
        g.originX = X0 - 1;
        g.originY = Y0 - 1;
        g.bits = static_cast<std::uint16_t>(s.strDescription.wDynResDESC);
        std::vector<std::uint16_t> want(std::size_t{g.width} * g.height);
        ASSERT_TRUE(nyx::sim::renderPattern(g, stored_.at(static_cast<std::size_t>(k)), want.data(), want.size() * 2));
        const std::uint16_t* got = mem_->stActImage.pixels;
        ASSERT_TRUE(got);
        EXPECT_EQ(std::memcmp(got, want.data(), want.size() * 2), 0);
        EXPECT_EQ(counterAt320Camread(mem_->stActImage.info), static_cast<int>(stored_.at(static_cast<std::size_t>(k))));
    };
    for (int k = 0; k < n; ++k) {
        ASSERT_EQ(cam_->GetImageFromCam(k, 0), 0);
        expectRectangle(k);
    }
    for (int k = 0; k < n; ++k) {
        const int flags = k == 0 ? 0x1 | 0x2 | 0x8 : k == n - 1 ? 0x1 | 0x4 | 0x8 : 0x1 | 0x8;
        ASSERT_EQ(cam_->GetImageFromCam(k, flags), 0);
        expectRectangle(k);
    }
    const std::string log = newLog();
    EXPECT_EQ(log.find("rror"), std::string::npos) << log;
}

// With the record-stop flag and a delay beyond the images: image 0, posted by value.
TEST_F(CamRead, SetActImageShowsTheImageAndPostsIt) {
    recordCcd(3);
    KamImageSpy spy;
    cam_->CamStructSet.strRecording.wRecordStopEventMode = 1;
    cam_->CamStructSet.strRecording.dwRecordStopDelayImages = 100;
    EXPECT_EQ(cam_->SetActImage(2, 1), 0);
    expectStoredImage(0);
    const auto seen = spy.take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status.iState, 5);
    EXPECT_EQ(seen[0].status.iImageNumber, 0);
    EXPECT_EQ(seen[0].status.iError, 0);
    EXPECT_EQ(seen[0].camera, 0);  // the camera index
    // Without the flag the index given is shown.
    EXPECT_EQ(cam_->SetActImage(1, 0), 1);
    expectStoredImage(1);
    EXPECT_EQ(spy.take().at(0).status.iImageNumber, 1);
}

// A threaded recording into camera memory switched to the next segment goes
// on at the camera's rate: no buffer is refused, the stop reports the rate of
// a run without the switch, and the next segment holds what came after it.
TEST_F(CamRead, RecordingGoesOnInTheNextSegment) {
    open("ccd");
    KamImageSpy spy;
    auto stored = [&](WORD segment) { return nyx::sim::storedImageNumbers(*sim(), segment); };
    auto waitFor = [&](WORD segment, std::size_t images) {
        for (int i = 0; i < 6000 && stored(segment).size() < images; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return stored(segment).size() >= images;
    };
    // The run's rate as the stop writes it into the program log.
    auto stopRate = [&](double* rate) {
        ASSERT_EQ(cam_->StopRun(nullptr), 0);
        const std::string log = newLog();
        EXPECT_EQ(log.find("Buffers pending error."), std::string::npos) << log;
        EXPECT_EQ(log.find("Bufferstatus error"), std::string::npos) << log;
        const auto at = log.find("Stop -> ");
        ASSERT_NE(at, std::string::npos) << log;
        *rate = std::atof(log.c_str() + at + 8);
    };
    // The memory in two halves beside the preview segment.
    NYX_Camera layout;
    CKamVQ4::ClearCameraStruct(layout);
    ASSERT_EQ(cam_->GetCameraStruct(&layout), 0);
    NYX_Storage& st = layout.strStorage;
    const DWORD both = st.dwRamSegSize[0] + st.dwRamSegSize[1] + st.dwRamSegSize[2];
    st.dwRamSegSize[0] = both / 2;
    st.dwRamSegSize[1] = both - both / 2;
    st.dwRamSegSize[2] = 0;
    st.wActSeg = 1;
    nyx::os::scriptHeadlessAnswers({nyx::os::PromptAnswer{nyx::os::IDYES, {}, false}});  // "RecBank changed!"
    ASSERT_EQ(cam_->SetCameraStruct(&layout), 0);
    ASSERT_EQ(cam_->GetCameraStruct(&layout), 0);
    ASSERT_EQ(layout.strStorage.dwRamSegSize[1], both - both / 2);
    newLog();
    const WORD first = cam_->ActiveSegment;
    ASSERT_EQ(first, 1);

    double plain = 0;
    ASSERT_EQ(cam_->PrepareRun(kRecord | kThreaded, 0, 0, 0), 0) << newLog();
    ASSERT_EQ(cam_->StartRun(), 0);
    ASSERT_TRUE(waitFor(first, 16));
    ASSERT_NO_FATAL_FAILURE(stopRate(&plain));
    ASSERT_GT(plain, 0.0);

    double switched = 0;
    spy.take();
    ASSERT_EQ(cam_->PrepareRun(kRecord | kThreaded, 0, 0, 0), 0) << newLog();
    ASSERT_EQ(cam_->StartRun(), 0);
    ASSERT_TRUE(waitFor(first, 8));
    // The switch after an odd number of images (the first is not posted):
    // the buffer next in turn is buffer 1 then, while the switch queues
    // buffer 0 first.
    int taken = 0;
    for (int i = 0; i < 6000; ++i) {
        for (const auto& seen : spy.take())
            if (seen.status.iState == 1) ++taken;
        if (taken % 2 == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int segment = 0;
    ASSERT_EQ(cam_->RestartRecInNextSegment(&segment, 0, 0), 0);
    EXPECT_EQ(segment, first + 1);
    EXPECT_EQ(cam_->ActiveSegment, first + 1);
    const std::vector<std::uint32_t> before = stored(first);
    spy.take();
    ASSERT_TRUE(waitFor(static_cast<WORD>(segment), 8));
    ASSERT_NO_FATAL_FAILURE(stopRate(&switched));
    // The rate told at the stop counts the new segment's images only: a count
    // that missed every other image would tell about half. Only that fault is
    // checked; either run may be slowed by the machine (a loaded two-core
    // machine was seen at 0.72 of the first run's rate).
    EXPECT_GT(switched, plain * 0.6);

    // The first segment kept its images; the next one holds the recording
    // that began with the switch (the camera counts its images from 1 again),
    // and the run took them as they came.
    EXPECT_EQ(stored(first), before);
    const std::vector<std::uint32_t> after = stored(static_cast<WORD>(segment));
    ASSERT_GE(after.size(), 8u);
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], i + 1);
    // Every image the run was given it took (the first is not posted); the
    // camera goes on recording while the stop reaches it, so the images of the
    // two queued buffers may be in the segment without having reached the run.
    taken = 0;
    for (const auto& seen : spy.take())
        if (seen.status.iState == 1) ++taken;
    EXPECT_GE(taken + 1 + 2, static_cast<int>(after.size()));
}

}  // namespace
}  // namespace vq4test
