// A VQ4 camera opened by its own open stages over the real VQ4_Cam, the
// USB 3.0 stand-in and a simulated camera, for the tests of the camera
// memory read-back, the HD-SDI output and the camera setup: a main window
// that records the camera messages, a recording into camera memory and the
// telegrams the camera received.
#pragma once

#include "vq4_fixture.h"

#include "camera/cambuffer.h"
#include "nyx_telegram.h"
#include "os/hwnd.h"
#include "sim/camera.h"
#include "sim/camera_memory.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace vq4test {

// The run state a test reads and sets.
class MemVq4 : public CKamVQ4 {
public:
    MemVq4() : CKamVQ4(0) {}
    ~MemVq4() override { EndAcquisitionThread(); }
    using CKamBase::bReplay;
    using CKamBase::bRunning;
    using CKamBase::iActIndex;
    using CKamBase::iReplayStep;
    using CKamBase::mxMutex;
    using CKamBase::pCamBuf;
    using CKamBase::stActImage;
    using CKamBase::stColorSet;
    using CKamBase::stConvColor;
    using CKamBase::stRecDesc;
    using CKamBase::stStopStatus;
    using CKamBase::stDecompImage;
    using CKamBase::stWorkImage;
};

// The program's main window: keeps every WM_KAM_IMAGE status it receives.
class KamImageSpy {
public:
    KamImageSpy() {
        hwnd_ = nyx::os::createSink([this](HWND, const nyx::os::WndMessage& m) {
            KamStatus s{};
            if (m.msg == WM_KAM_IMAGE && m.payloadAs(&s)) {
                std::lock_guard<std::mutex> lock(lock_);
                seen_.push_back({s, m.lParam});
            }
            return LRESULT{0};
        });
        nyx::os::setMainWindow(hwnd_);
    }
    ~KamImageSpy() {
        nyx::os::setMainWindow(nullptr);
        nyx::os::destroySink(hwnd_);
    }
    struct Seen {
        KamStatus status;
        LPARAM camera;
    };
    std::vector<Seen> take() {
        nyx::os::dispatchSink(hwnd_);
        std::lock_guard<std::mutex> lock(lock_);
        return std::move(seen_);
    }

private:
    HWND hwnd_ = nullptr;
    std::mutex lock_;
    std::vector<Seen> seen_;
};

class Vq4Memory : public Vq4Test {
protected:
    static constexpr int kRecord = 0x10;
    static constexpr int kReplay = 0x8;
    static constexpr int kOneShot = 0x1;
    static constexpr int kReverse = 0x2000;
    static constexpr int kThreaded = 0x8000;

    void TearDown() override {
        CKamVQ4::TickHook = nullptr;
        CKamVQ4::SleepHook = nullptr;
        CKamVQ4::WaitHook = nullptr;
        CKamVQ4::EEPromDialogHook = nullptr;
        CKamBase::SetPumpMessagesHook(nullptr);
        Vq4Test::TearDown();
        mem_ = nullptr;
    }
    // Loads the camera and runs both open stages.
    // `port`: the simulation lines that place camera cam0 (the USB 3.0 stand-in's port 0 by default).
    void open(const std::string& profile, const std::string& extra = {},
              const std::string& port = "[Interface.USB3]\nPort0=cam0\n") {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=" + profile + "\n" + extra + port));
        makeCamera();  // keeps the library loaded for the program's life
        mem_ = new MemVq4();
        cam_.reset(mem_);
        ASSERT_EQ(cam_->PreInit(0, 0), 0) << newLog();
        ASSERT_EQ(cam_->Init(0), 0) << newLog();
        sim()->clearTranscript();
        newLog();
    }
    // Records into the camera's active segment until it holds at least
    // `images` images, then stops the run.
    void record(int images) {
        ASSERT_EQ(cam_->PreStartCam(kRecord | kThreaded, 0, 0, 0), 0) << newLog();
        ASSERT_EQ(cam_->StartCam(), 0) << newLog();
        const WORD segment = cam_->ActiveSegment;
        for (int i = 0; i < 4000 && nyx::sim::storedImageNumbers(*sim(), segment).size() < std::size_t(images); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The thread reports the end of the run once it has parked; as the
        // frame does, the test goes on after that report.
        const KamStatus marker{-7, -7, -7};
        mem_->stStopStatus.store(marker);
        ASSERT_EQ(cam_->StopCam(nullptr), 0) << newLog();
        for (int i = 0; i < 4000 && mem_->stStopStatus.load().iState == marker.iState; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_NE(mem_->stStopStatus.load().iState, marker.iState);
        ASSERT_GE(mem_->stRecDesc[REC_DESC_ACTIVE].iRangeLength, images);
    }
    // Telegrams with this code the camera received, as sent.
    std::vector<std::vector<std::uint8_t>> requests(WORD code) const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& e : sim()->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && e.request.size() >= 4 &&
                (e.request[0] | (e.request[1] << 8)) == code)
                out.push_back(e.request);
        return out;
    }
    static WORD u16(const std::vector<std::uint8_t>& t, std::size_t at) {
        return static_cast<WORD>(t[at] | (t[at + 1] << 8));
    }
    static DWORD u32(const std::vector<std::uint8_t>& t, std::size_t at) {
        return static_cast<DWORD>(u16(t, at) | (static_cast<DWORD>(u16(t, at + 2)) << 16));
    }
    std::size_t imageWords() const { return std::size_t(cam_->GetWidth()) * std::size_t(cam_->GetHeight()); }

    MemVq4* mem_ = nullptr;
};

}  // namespace vq4test
