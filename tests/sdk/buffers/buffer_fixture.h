// A simulated CCD camera bound to port 0 of an interface stand-in (USB 3.0 by
// default, FireWire for the page rounding) with a small image, its caches
// filled as the open would fill them, and helpers for recording, the camera's
// pattern and buffers.
#pragma once

#include "seam_fixture.h"

#include "buffers.h"

#include "vq4_cam.h"

#include "sim/image_source.h"

#include <cstring>
#include <string>
#include <vector>

namespace nyx::test {

class BufferTest : public SeamCameraTest {
protected:
    static constexpr WORD kWidth = 64, kHeight = 32;
    static constexpr DWORD kImageBytes = 2u * kWidth * kHeight;

    // USB 3.0 (type 8) unless a test set FireWire before SetUp.
    const char* module_ = "VQ4_USB3";
    WORD type_ = 8;
    const char* section_ = "USB3";

    void SetUp() override {
        attachWithLog();
        const std::string ini = std::string("[Camera.cam0]\nProfile=ccd\nTimeScale=20\n[Interface.") + section_ +
                                "]\nPort0=cam0\n";
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(ini));
        seam_ = std::make_unique<nyx::sdk::SeamCamera>(module_, type_, 0);
        ASSERT_EQ(seam_->status(), 0u);
        setRoi(kWidth, kHeight);
        mark_ = readFile(sdkLogPath()).size();
    }
    void TearDown() override {
        if (!seam_) return;
        // nothing of one test stays on the process-wide list for the next
        nyx::sdk::releaseCameraBuffers(&cam());
        seam_.reset();
        nyx::sdk::releaseBufferList();
    }

    // ROI 1..w x 1..h, then the caches the size rules read.
    void setRoi(WORD w, WORD h) {
        NYX_Description d{};
        d.wSize = sizeof d;
        ASSERT_EQ(NYX_GetCameraDescription(ph(), &d), 0u);
        ASSERT_EQ(NYX_SetADCOperation(ph(), 1), 0u);  // two ADCs would ask for a symmetric ROI
        ASSERT_EQ(NYX_SetROI(ph(), 1, 1, w, h), 0u);
        refreshCaches();
    }
    void refreshCaches() {
        NYX_Image img{};
        img.wSize = sizeof img;
        for (NYX_Segment& s : img.strSegment) s.wSize = sizeof s;
        ASSERT_EQ(NYX_GetImageStruct(ph(), &img), 0u);
        WORD seg = 0;
        ASSERT_EQ(NYX_GetActiveRamSegment(ph(), &seg), 0u);
    }
    void metadata(bool on) {
        WORD size = 0, version = 0;
        ASSERT_EQ(NYX_SetMetaDataMode(ph(), on ? 1 : 0, &size, &version), 0u);
    }

    // A telegram of the caller's own through the SDK.
    void command(WORD code, WORD size, WORD value = 0) {
        BYTE t[16] = {};
        std::memcpy(t, &code, 2);
        std::memcpy(t + 2, &size, 2);
        if (size > 5) std::memcpy(t + 4, &value, 2);
        BYTE r[64] = {};
        ASSERT_EQ(NYX_ControlCommandCall(ph(), t, size, r, sizeof r), 0u) << std::hex << code;
    }
    void startRecording() {
        command(0x0A14, 5);        // ARM_CAMERA
        command(0x0614, 7, 1);     // SET_RECORDING_STATE run
    }
    void stopRecording() { command(0x0614, 7, 0); }

    SHORT allocate(DWORD size, WORD** buf = nullptr, HANDLE* ev = nullptr) {
        SHORT nr = -1;
        WORD* b = nullptr;
        HANDLE e = nullptr;
        EXPECT_EQ(NYX_AllocateBuffer(ph(), &nr, size, &b, &e), 0u);
        if (buf) *buf = b;
        if (ev) *ev = e;
        return nr;
    }
    NYX_APIBuffer& record(SHORT nr) { return cam().strAPIManager.strNYXBuf[nr]; }

    // Live images the camera sent, in order.
    std::vector<nyx::sim::TranscriptEntry> imagesSent() const {
        std::vector<nyx::sim::TranscriptEntry> out;
        for (auto& e : sim()->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) out.push_back(e);
        return out;
    }
    // Pixels (x, y) of the buffer equal image `number` of the pattern.
    ::testing::AssertionResult matchesPattern(const WORD* buf, uint32_t number, WORD w = kWidth, WORD h = kHeight) {
        nyx::sim::PatternGeometry g;
        g.width = w;
        g.height = h;
        g.bits = sim()->profile().desc.dynBits;
        g.alignment = sim()->settings().bitAlignment;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const WORD want = nyx::sim::patternPixel(g, x, y, number);
                if (buf[y * w + x] != want)
                    return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") of image " << number
                                                         << " is " << buf[y * w + x] << ", expected " << want;
            }
        return ::testing::AssertionSuccess();
    }
};

}  // namespace nyx::test
