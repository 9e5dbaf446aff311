// The acquisition thread through the real layers: a simulated camera on the
// USB 3.0 stand-in, opened through libvq4_cam.so, two camera buffers that
// the camera base binds from the loaded library, and a camera class whose
// CamReady takes each SDK buffer and queues it again. Every image must be
// the camera's pattern to the pixel; the main window gets the images the
// display rate lets through and one stop message.
#include "camera/cambuffer.h"
#include "ckamtest.h"
#include "sdk_open.h"
#include "test_env.h"

#include "nyx_structures.h"
#include "os/event.h"
#include "os/handles.h"
#include "os/hwnd.h"
#include "os/library.h"
#include "os/page_memory.h"
#include "sim/camera.h"
#include "sim/image_source.h"
#include "sim/simulation.h"
#include "vq4_cam.h"
#include "vq4_interface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string>
#include <vector>

namespace {

constexpr WORD kW = 96, kH = 40;
constexpr int kImages = 20;
constexpr int kRate = 3;
constexpr int kCamIndex = 2;

// The buffer a camera class takes: the one expected next when it is done
// too (images stay in order when both are), else the one that woke the pass.
int readyBuffer(nyx::test::CKamTest& cam, int bufferIndex) {
    if (cam.iNextBuffer >= 0 && nyx_WaitForSingleObject(cam.hBufEvent[cam.iNextBuffer], 0) == WAIT_OBJECT_0)
        return cam.iNextBuffer;
    return bufferIndex;
}

// A camera class as a driver would write it: the buffer expected next when
// it is done (images stay in order when both are), a copy of its pixels, and
// the buffer queued again until the last image.
class ChainCamera : public nyx::test::CKamTest {
public:
    int CamReady(int* imageNumber, int bufferIndex, std::uint8_t timedOut, std::uint8_t* repeat) override {
        if (repeat) *repeat = 0;
        if (timedOut) return 0;
        const int index = readyBuffer(*this, bufferIndex);
        CCamBuffer* buf = pCamBuf[index];
        DWORD dll = 0, drv = 0;
        buf->GetStatus(&dll, &drv, 0);
        const auto* px = static_cast<const std::uint16_t*>(buf->pPixels);
        {
            std::lock_guard<std::mutex> lk(lock);
            frames.emplace_back(px, px + std::size_t{kW} * kH);
            driverStatus.push_back(drv);
        }
        const int n = ++taken;
        *imageNumber = n;
        iActIndex = n;
        iNextBuffer = 1 - index;
        if (n == kImages) return 2;
        return buf->AddToList(0, 0, nullptr) == 0 ? 1 : -1;
    }

    std::mutex lock;
    std::vector<std::vector<std::uint16_t>> frames;
    std::vector<DWORD> driverStatus;
    int taken = 0;
};

// A camera class recording straight to disk: each buffer becomes the
// current image and goes to SaveDirectImage; the buffer is queued again
// until the recording is complete.
class DirectCamera : public nyx::test::CKamTest {
public:
    int CamReady(int* imageNumber, int bufferIndex, std::uint8_t timedOut, std::uint8_t* repeat) override {
        if (repeat) *repeat = 0;
        if (timedOut) return 0;
        const int index = readyBuffer(*this, bufferIndex);
        CCamBuffer* buf = pCamBuf[index];
        stActImage.pixels = static_cast<std::uint16_t*>(buf->pPixels);
        stActImage.info.iImageNumber = ++taken;
        *imageNumber = taken;
        iNextBuffer = 1 - index;
        const int r = SaveDirectImage("/nonexistent", 0);
        if (r == 2) return 2;
        if (r != 0) {
            error = r;
            return r;
        }
        return buf->AddToList(0, 0, nullptr) == 0 ? 1 : -1;
    }
    int taken = 0;
    int error = 0;
};

class AcquisitionChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
            "[Camera.cam0]\nProfile=ccd\nTimeScale=1\n[Interface.USB3]\nPort0=cam0\n"));
        ASSERT_EQ(nyx::test::openCamera(&h_, NYX_INTERFACE_USB3), 0u);
        ASSERT_EQ(NYX_SetADCOperation(h_, 1), 0u);
        ASSERT_EQ(NYX_SetROI(h_, 1, 1, kW, kH), 0u);
        ASSERT_EQ(NYX_SetDelayExposureTime(h_, 0, 20, 2, 2), 0u);  // 20 ms: 50 images a second at most
        ASSERT_EQ(NYX_ArmCamera(h_), 0u);
        ASSERT_EQ(NYX_SetImageParameters(h_, kW, kH, READ_WHILE_RECORDING, nullptr, 0), 0u);
        const auto lib = nyx::os::loadLibrary("VQ4_CAM");
        module_ = lib.handle;
        ASSERT_NE(module_, nullptr) << lib.detail;

        sink_ = nyx::os::createSink([this](HWND, const nyx::os::WndMessage& m) {
            KamStatus s{};
            EXPECT_TRUE(m.payloadAs(&s));
            EXPECT_EQ(m.lParam, kCamIndex);
            (m.msg == WM_KAM_STOPPED ? stops_ : images_).push_back(s);
            return LRESULT{0};
        });
        nyx::os::setMainWindow(sink_);
    }
    void TearDown() override {
        nyx::os::setMainWindow(nullptr);
        nyx::os::destroySink(sink_);
        if (h_) {
            NYX_SetRecordingState(h_, 0);
            NYX_CloseCamera(h_);
        }
        if (module_) nyx::os::freeLibrary(module_);
    }
    std::shared_ptr<nyx::sim::Camera> sim() const { return nyx::sim::Simulation::instance().camera("cam0"); }

    // The camera's image number whose pattern the frame is; 0 when none of
    // the images it sent matches.
    std::uint32_t whichImage(const std::vector<std::uint16_t>& frame, const std::vector<std::uint32_t>& sent) {
        nyx::sim::PatternGeometry g;
        g.width = kW;
        g.height = kH;
        g.bits = sim()->profile().desc.dynBits;
        g.alignment = sim()->settings().bitAlignment;
        for (std::uint32_t n : sent) {
            bool same = true;
            for (std::uint32_t y = 0; y < kH && same; ++y)
                for (std::uint32_t x = 0; x < kW && same; ++x)
                    same = frame[y * kW + x] == nyx::sim::patternPixel(g, x, y, n);
            if (same) return n;
        }
        return 0;
    }
    std::vector<std::uint32_t> imagesSent() const {
        std::vector<std::uint32_t> out;
        for (const auto& e : sim()->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) out.push_back(e.imageNumber);
        return out;
    }
    bool pumpUntilStopped() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (stops_.empty() && std::chrono::steady_clock::now() < end) {
            pollfd p{nyx::os::sinkFd(sink_), POLLIN, 0};
            ::poll(&p, 1, 10);
            nyx::os::dispatchSink(sink_);
        }
        nyx::os::dispatchSink(sink_);
        return !stops_.empty();
    }

    HANDLE h_ = nullptr;
    void* module_ = nullptr;
    HWND sink_ = nullptr;
    std::vector<KamStatus> images_, stops_;
};

TEST_F(AcquisitionChain, ThreadedRunDeliversEveryImageOfTheCamera) {
    ChainCamera cam;
    cam.iKamType = KAM_VQ4;
    cam.iCamIndex = kCamIndex;
    cam.iActWidth = kW;
    cam.iActHeight = kH;
    cam.iBitDepth = 14;
    for (auto& b : cam.pCamBuf) b = new CCamBuffer(h_, module_, cam.GetCamType());
    ASSERT_EQ(cam.pCamBuf[0]->bBound, 1);
    ASSERT_EQ(cam.SetBuffer(0, kW * kH * 2), 1);
    ASSERT_NE(cam.hBufEvent[0], nullptr);
    ASSERT_NE(cam.hBufEvent[0], cam.hBufEvent[1]);
    cam.SetDisplayRate(kRate, 0x7FFF);
    ASSERT_TRUE(cam.StartAcquisitionThread(THREAD_PRIORITY_NORMAL, false));

    // the start as a camera class does it
    ASSERT_EQ(NYX_SetRecordingState(h_, 1), 0u);
    ASSERT_EQ(cam.pCamBuf[0]->AddToList(0, 0, nullptr), 0);
    ASSERT_EQ(cam.pCamBuf[1]->AddToList(0, 0, nullptr), 0);
    cam.iNextBuffer = 0;
    cam.bRunning = 1;
    cam.hWakeEvent->set();
    ASSERT_TRUE(pumpUntilStopped());

    ASSERT_EQ(NYX_SetRecordingState(h_, 0), 0u);
    EXPECT_EQ(cam.pCamBuf[1]->RemoveFromList(), 0);  // the buffer still queued
    cam.EndAcquisitionThread();

    ASSERT_EQ(cam.frames.size(), std::size_t{kImages});
    const auto sent = imagesSent();
    std::uint32_t previous = 0;
    for (int i = 0; i < kImages; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cam.driverStatus[static_cast<std::size_t>(i)], 0u);
        const std::uint32_t n = whichImage(cam.frames[static_cast<std::size_t>(i)], sent);
        ASSERT_NE(n, 0u) << "not an image the camera sent";
        EXPECT_GT(n, previous);  // in the order the camera took them
        previous = n;
    }
    std::vector<int> posted;
    for (const KamStatus& s : images_) {
        EXPECT_EQ(s.iError, 0);
        EXPECT_EQ(s.iState, 1);
        posted.push_back(s.iImageNumber);
    }
    EXPECT_EQ(posted, (std::vector<int>{3, 6, 9, 12, 15, 18}));
    ASSERT_EQ(stops_.size(), 1u);
    EXPECT_EQ(stops_[0].iError, 0);
    EXPECT_EQ(stops_[0].iImageNumber, kImages);
    EXPECT_EQ(stops_[0].iState, 2);

    for (auto& b : cam.pCamBuf) {
        delete b;  // frees the SDK buffers before the camera closes
        b = nullptr;
    }
    EXPECT_EQ(static_cast<NYX_Camera*>(h_)->strAPIManager.strNYXBuf[0].dwStatusDll, 0u);
}

TEST_F(AcquisitionChain, ExternalMemoryReceivesAnImageWithTheBuffersEvent) {
    CCamBuffer buf(h_, module_, CCamBuffer::kKindSdk);
    ASSERT_EQ(buf.Allocate(kW * kH * 2, kW, kH, 14), 0);
    EXPECT_EQ(buf.Allocate(kW * kH * 2, kW, kH, 14), CCamBuffer::kErrHasBuffer);
    DWORD& status = static_cast<NYX_Camera*>(h_)->strAPIManager.strNYXBuf[buf.iBufNr].dwStatusDrv;
    __atomic_store_n(&status, 0xDEADu, __ATOMIC_SEQ_CST);
    void* mem = nyx::os::allocatePages(std::size_t{kW} * kH * 2);
    ASSERT_EQ(NYX_SetRecordingState(h_, 1), 0u);
    ASSERT_EQ(buf.AddToList(0, 0, mem), 0);
    EXPECT_EQ(buf.pExtPixels, mem);
    ASSERT_EQ(nyx_WaitForSingleObject(buf.hEvent, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(__atomic_load_n(&status, __ATOMIC_SEQ_CST), 0u);
    ASSERT_EQ(NYX_SetRecordingState(h_, 0), 0u);
    const auto* px = static_cast<const std::uint16_t*>(mem);
    EXPECT_NE(whichImage(std::vector<std::uint16_t>(px, px + std::size_t{kW} * kH), imagesSent()), 0u);
    EXPECT_EQ(buf.Free(), 0);
    EXPECT_EQ(buf.iBufNr, -1);
    nyx::os::freePages(mem, std::size_t{kW} * kH * 2);
}

// Direct recording of 200 images into a multi-image TIFF and a BigTIFF raw
// sequence: tiffinfo walks every directory, tifffile reads every page, and
// each page is an image the camera sent, in order.
TEST_F(AcquisitionChain, DirectRecordingWritesEveryImageToDisk) {
    constexpr int kFrames = 200;
    ASSERT_EQ(NYX_SetDelayExposureTime(h_, 0, 2, 2, 2), 0u);
    ASSERT_EQ(NYX_ArmCamera(h_), 0u);
    const std::string dir = nyx::test::makeTempDir("direct");
    for (const char* name : {"run.tif", "run.nyxraw"}) {
        SCOPED_TRACE(name);
        const int type = std::string(name).find("nyxraw") != std::string::npos ? 12 : 3;
        DirectCamera cam;
        cam.iKamType = KAM_VQ4;
        cam.iCamIndex = kCamIndex;
        cam.iActWidth = kW;
        cam.iActHeight = kH;
        cam.iBitDepth = 14;
        for (auto& b : cam.pCamBuf) b = new CCamBuffer(h_, module_, cam.GetCamType());
        ASSERT_EQ(cam.SetBuffer(0, kW * kH * 2), 1);
        const std::string path = dir + "/" + name;
        cam.InitDirectRecord(path, kFrames, type, 16, 0);
        cam.PrepareStart(0x80 | 0x10 | 0x8000, 0, 0, -1);
        ASSERT_TRUE(cam.StartAcquisitionThread(THREAD_PRIORITY_NORMAL, false));
        stops_.clear();
        ASSERT_EQ(NYX_SetRecordingState(h_, 1), 0u);
        ASSERT_EQ(cam.pCamBuf[0]->AddToList(0, 0, nullptr), 0);
        ASSERT_EQ(cam.pCamBuf[1]->AddToList(0, 0, nullptr), 0);
        cam.iNextBuffer = 0;
        cam.bRunning = 1;
        cam.hWakeEvent->set();
        ASSERT_TRUE(pumpUntilStopped());
        ASSERT_EQ(NYX_SetRecordingState(h_, 0), 0u);
        cam.pCamBuf[1]->RemoveFromList();
        cam.pCamBuf[0]->RemoveFromList();
        cam.EndAcquisitionThread();
        EXPECT_EQ(cam.error, 0);
        EXPECT_EQ(cam.taken, kFrames);
        for (auto& b : cam.pCamBuf) {
            delete b;
            b = nullptr;
        }

        int status = -1;
        const std::string info = nyx::test::runCommand("tiffinfo '" + path + "' 2>/dev/null | grep -c 'TIFF Directory'", &status);
        EXPECT_EQ(info, std::to_string(kFrames) + "\n");
        const std::string raw = dir + "/pages.raw";
        const std::string out = nyx::test::runCommand(
            "/usr/bin/python3 -c \"import tifffile; t = tifffile.TiffFile('" + path +
                "'); a = t.asarray(); open('" + raw + "', 'wb').write(a.astype('<u2').tobytes()); "
                "print(t.is_bigtiff, a.shape)\" 2>&1",
            &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, std::string(type == 12 ? "True" : "False") + " (" + std::to_string(kFrames) + ", " +
                           std::to_string(kH) + ", " + std::to_string(kW) + ")\n");
        const std::string bytes = nyx::test::readFile(raw);
        ASSERT_EQ(bytes.size(), std::size_t{kFrames} * kW * kH * 2);
        const auto sent = imagesSent();
        std::uint32_t previous = 0;
        for (int i = 0; i < kFrames; ++i) {
            std::vector<std::uint16_t> frame(std::size_t{kW} * kH);
            std::memcpy(frame.data(), bytes.data() + std::size_t(i) * frame.size() * 2, frame.size() * 2);
            const std::uint32_t n = whichImage(frame, sent);
            ASSERT_NE(n, 0u) << "page " << i << " is not an image the camera sent";
            ASSERT_GT(n, previous) << "page " << i;
            previous = n;
        }
    }
}

}  // namespace
