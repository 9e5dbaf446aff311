// A VQ4 camera object over the real VQ4_Cam (or one of its binding variants)
// with a simulated camera on port 0 of the USB 3.0 stand-in. Until the open
// stages exist, the fixture opens the camera with the library's own open
// call and fills the settings copy with the library's getters, as the first
// open stage does.
#pragma once

#include "drivers/vq4/kamvq4.h"

#include "os/library.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vq4test {

class Vq4Test : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A camera object that binds the variant's folder ("" = the real library).
    void makeCamera(const std::string& variant = {});
    // Loads a simulated camera (profile and further keys of its section),
    // opens it through the bound library and fills the settings copy.
    void openCamera(const std::string& profile = "ccd", const std::string& extra = {}, bool exact = false);
    void closeCamera();
    // Re-reads the camera's current values into a fresh structure.
    NYX_Camera readBack();

    template <class F>
    F sym(const char* name) const {
        return reinterpret_cast<F>(nyx::os::librarySymbol(cam_->SdkModule, name));
    }

    std::shared_ptr<nyx::sim::Camera> sim() const { return nyx::sim::Simulation::instance().camera("cam0"); }
    // Telegram codes the camera received since the last clear.
    std::vector<WORD> sent() const;
    bool wasSent(WORD code) const;
    // The program log since the last call.
    std::string newLog();
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    // Sets a value with the registry tool, under "Software\NYX\VQ4 <serial>\<sub>".
    void regSet(const std::string& sub, const std::string& name, const std::string& type, const std::string& data);

    std::unique_ptr<CKamVQ4> cam_;
    HANDLE h_ = nullptr;
    std::size_t logMark_ = 0;
};

}  // namespace vq4test
