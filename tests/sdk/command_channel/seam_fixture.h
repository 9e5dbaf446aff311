// A camera object bound to port 0 of the USB 3.0 stand-in library over a
// simulated CCD camera, with the SDK log on, for tests of the command path
// and the settings exports.
#pragma once

#include "camera_list.h"
#include "sdk_library.h"
#include "sdk_log.h"
#include "test_seam.h"

#include "os/folders.h"
#include "sim/simulation.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nyx::test {

inline std::string sdkLogPath() { return nyx::os::nyxDataDir() + "/VQ4_Cam.log"; }

// The log is stopped before the process ends, while this thread's state is
// still alive.
class StopSdkLog : public ::testing::Environment {
public:
    void TearDown() override { nyx::sdk::sdkLog().stop(false); }
};
inline ::testing::Environment* const g_stopSdkLog = ::testing::AddGlobalTestEnvironment(new StopSdkLog);

// Logging runs while the log file exists when the SDK attaches.
inline void attachWithLog() {
    static const bool done = [] {
        writeFile(sdkLogPath(), "");
        nyx::sdk::ensureAttached();
        return true;
    }();
    (void)done;
}

// What every fixture over a seam camera keeps: the camera's handle and
// object, the simulated camera behind it, and the log since a mark.
class SeamCameraTest : public ::testing::Test {
protected:
    HANDLE ph() const { return seam_->handle(); }
    NYX_Camera& cam() { return seam_->camera(); }
    std::shared_ptr<nyx::sim::Camera> sim() const { return nyx::sim::Simulation::instance().camera("cam0"); }
    // What the log got since SetUp (or the last call).
    std::string newLog() {
        const std::string all = readFile(sdkLogPath());
        const std::string tail = all.size() > mark_ ? all.substr(mark_) : std::string();
        mark_ = all.size();
        return tail;
    }

    std::unique_ptr<nyx::sdk::SeamCamera> seam_;
    std::size_t mark_ = 0;
};

class SeamTest : public SeamCameraTest {
protected:
    static constexpr const char* kSimulation =
        "[Camera.cam0]\nProfile=ccd\nName=nyx.edge test\n"
        "[Interface.USB3]\nPort0=cam0\n";

    void SetUp() override {
        attachWithLog();
        ASSERT_TRUE(nyx::sdk::sdkLog().isOn());
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kSimulation));
        seam_ = std::make_unique<nyx::sdk::SeamCamera>("VQ4_USB3", 8, 0);
        ASSERT_EQ(seam_->status(), 0u);
        sim()->clearTranscript();
        mark_ = readFile(sdkLogPath()).size();
    }
    void TearDown() override { seam_.reset(); }

    std::size_t telegramsSent() const { return sim()->transcript().size(); }
};

}  // namespace nyx::test
