// The camera-memory recorder through the real layers: a simulated CCD
// camera with camera memory behind the USB 3.0 stand-in, opened through
// libvq4_cam.so, which the recorder loads again by its own name.
#include "camera/recorderbase.h"
#include "camera/recordercam.h"
#include "sdk_open.h"

#include "sim/camera.h"
#include "sim/camera_memory.h"
#include "sim/image_source.h"
#include "sim/simulation.h"
#include "vq4_cam.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr WORD kW = 64, kH = 32;  // one page of camera memory per image
constexpr DWORD kSegmentPages = 40;
constexpr DWORD kRecorded = 12;

class RecorderCam : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=ccd\n[Interface.USB3]\nPort0=cam0\n"));
        ASSERT_EQ(nyx::test::openCamera(&h_, NYX_INTERFACE_USB3), 0u);
        ASSERT_EQ(NYX_SetADCOperation(h_, 1), 0u);
        ASSERT_EQ(NYX_SetROI(h_, 1, 1, kW, kH), 0u);
        DWORD sizes[4] = {kSegmentPages, 0, 0, 0};
        ASSERT_EQ(NYX_SetCameraRamSegmentSize(h_, sizes), 0u);
        ASSERT_EQ(NYX_SetActiveRamSegment(h_, 1), 0u);
    }
    void TearDown() override {
        if (nr_ >= 0) NYX_FreeBuffer(h_, nr_);
        if (h_) NYX_CloseCamera(h_);
    }
    std::shared_ptr<nyx::sim::Camera> sim() const { return nyx::sim::Simulation::instance().camera("cam0"); }

    // Records exactly n images into the active segment: camera time stands
    // almost still while the stop event is set n images after the start.
    void record(DWORD n) {
        sim()->setTimeScale(1e-6);
        ASSERT_EQ(NYX_SetRecordStopEvent(h_, 1, n), 0u);
        ASSERT_EQ(NYX_ArmCamera(h_), 0u);
        ASSERT_EQ(NYX_SetRecordingState(h_, 1), 0u);
        ASSERT_EQ(NYX_StopRecord(h_, nullptr, nullptr), 0u);
        sim()->setTimeScale(1e5);
        WORD state = 1;
        for (int i = 0; i < 2000 && state == 1; ++i) ASSERT_EQ(NYX_GetRecordingState(h_, &state), 0u);
        ASSERT_EQ(state, 0);
        sim()->setTimeScale(1.0);
        ASSERT_EQ(nyx::sim::storedImageNumbers(*sim(), 1).size(), n);
    }
    // Buffer 0, which the camera class allocates for its images.
    void allocateBuffer() {
        WORD* buf = nullptr;
        HANDLE ev = nullptr;
        ASSERT_EQ(NYX_AllocateBuffer(h_, &nr_, 2u * kW * kH, &buf, &ev), 0u);
        ASSERT_EQ(nr_, 0);
    }
    std::vector<std::uint32_t> imagesSent() const {
        std::vector<std::uint32_t> out;
        for (const auto& e : sim()->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) out.push_back(e.imageNumber);
        return out;
    }

    HANDLE h_ = nullptr;
    SHORT nr_ = -1;
};

TEST_F(RecorderCam, ReadsTheActiveSegmentOfTheCamera) {
    record(kRecorded);
    allocateBuffer();
    CRecorderHolder holder(CRecorderHolder::TypeCamera);
    auto* cam = static_cast<CRecorderCam*>(holder.pRecorder);
    EXPECT_EQ(cam->bLoaded, 1);
    // No camera yet.
    EXPECT_EQ(holder.Prepare(), RECORDER_ERR_NO_CAMERA);

    EXPECT_EQ(holder.SetCamera(h_), 0);
    EXPECT_EQ(holder.IsConfigured(), 1);
    EXPECT_EQ(holder.IsReady(), 0);
    ASSERT_EQ(holder.Prepare(), 0);
    EXPECT_EQ(holder.IsReady(), 1);
    EXPECT_EQ(cam->wSegment, 1);
    EXPECT_EQ(holder.GetCount(), kRecorded);
    EXPECT_EQ(holder.GetCapacity(), kSegmentPages);
    EXPECT_EQ(holder.GetMaxImages(), 0u);
    std::int32_t w = 0, h = 0;
    EXPECT_EQ(holder.GetFormat(&w, &h), 0);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);

    std::vector<std::uint16_t> out(std::size_t(kW) * kH, 0xDEAD);
    ImageRecord rec{};
    rec.pixels = out.data();
    rec.info.iImageNumber = -7;
    nyx::sim::PatternGeometry g;
    g.width = kW;
    g.height = kH;
    g.bits = sim()->profile().desc.dynBits;
    g.alignment = sim()->settings().bitAlignment;
    for (std::uint32_t index : {0u, 11u}) {
        sim()->clearTranscript();
        ASSERT_EQ(holder.GetImage(index, rec), 0) << index;
        EXPECT_EQ(imagesSent(), (std::vector<std::uint32_t>{index + 1})) << index;
        std::size_t wrong = 0;
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) wrong += out[y * kW + x] != nyx::sim::patternPixel(g, x, y, index + 1);
        EXPECT_EQ(wrong, 0u) << index;
    }
    EXPECT_EQ(rec.info.iImageNumber, -7);  // the camera keeps no information block

    // Out of range on a ready recorder: refused before the camera is asked.
    sim()->clearTranscript();
    EXPECT_EQ(holder.GetImage(kSegmentPages, rec), RECORDER_ERR_PARAMETER);
    EXPECT_EQ(holder.GetImageInfo(kSegmentPages, rec), RECORDER_ERR_PARAMETER);
    EXPECT_EQ(holder.GetImageInfo(3, rec), 0);
    EXPECT_TRUE(sim()->transcript().empty());

    // Fixed answers of a recorder that stores nothing.
    EXPECT_EQ(holder.AddImage(rec), 0);
    EXPECT_EQ(holder.SetImage(0, rec), 0);
    EXPECT_EQ(holder.Clear(), 0);
    EXPECT_EQ(holder.JoinDoubleImages(), 0);
    EXPECT_EQ(holder.GetRecorderFlags(), 0);
    void* address = &holder;
    EXPECT_EQ(holder.GetImagePointer(0, &address), 0);
    EXPECT_EQ(address, nullptr);

    // Another camera set: not ready, nothing read through the old buffer.
    EXPECT_EQ(holder.SetCamera(h_), 0);
    EXPECT_EQ(holder.IsReady(), 0);
    EXPECT_EQ(holder.GetImage(0, rec), RECORDER_ERR_PARAMETER);
}

TEST_F(RecorderCam, CameraErrorsComeBackUnchanged) {
    allocateBuffer();
    CRecorderCam cam;
    cam.SetCamera(reinterpret_cast<HANDLE>(0x1234));  // no camera of VQ4_Cam
    const std::int32_t r = cam.Prepare();
    EXPECT_NE(r, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(
                                                 NYX_GetActiveRamSegment(reinterpret_cast<HANDLE>(0x1234), &cam.wSegment)));
    EXPECT_EQ(cam.bReady, 0);
}

}  // namespace
