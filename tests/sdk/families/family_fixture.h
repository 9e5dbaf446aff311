// A camera object bound through the test seam to port 0 of the USB 3.0
// stand-in over a simulated camera of a chosen profile, with the camera type
// and the descriptions read as the open sequence reads them. Helpers look
// at what the firmware received and what the SDK log got.
#pragma once

#include "seam_fixture.h"

#include "vq4_cam.h"

#include <cstring>
#include <string>
#include <vector>

namespace nyx::test {

constexpr NYX_ErrorCode kFwNotSupported = 0x80031020u;  // firmware (device 3): not supported
constexpr NYX_ErrorCode kIoFailure = 0x80332007u;       // driver: I/O operation failed

class FamilyTest : public ::testing::Test {
protected:
    void SetUp() override { bind("ccd"); }
    void TearDown() override { seam_.reset(); }

    // extra: further keys of the camera's section (overrides)
    void bind(const std::string& profile, const std::string& extra = {}, bool readDescriptions = true) {
        seam_.reset();
        attachWithLog();
        ASSERT_TRUE(nyx::sdk::sdkLog().isOn());
        const std::string ini =
            "[Camera.cam0]\nProfile=" + profile + "\n" + extra + "[Interface.USB3]\nPort0=cam0\n";
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(ini));
        ASSERT_TRUE(nyx::sim::Simulation::instance().errors().empty());
        seam_ = std::make_unique<nyx::sdk::SeamCamera>("VQ4_USB3", 8, 0);
        ASSERT_EQ(seam_->status(), 0u);
        if (readDescriptions) {
            NYX_CameraType t{};
            t.wSize = sizeof t;
            ASSERT_EQ(NYX_GetCameraType(ph(), &t), 0u);
            NYX_Description d{};
            d.wSize = sizeof d;
            ASSERT_EQ(NYX_GetCameraDescription(ph(), &d), 0u);
            if (d.dwGeneralCapsDESC1 & NYX_CAPS_DESCRIPTION2) {
                NYX_Description2 d2{};
                d2.wSize = sizeof d2;
                ASSERT_EQ(NYX_GetCameraDescriptionEx(ph(), &d2, 1), 0u);
            }
        }
        sim()->clearTranscript();
        newLog();
    }

    HANDLE ph() const { return seam_->handle(); }
    NYX_Camera& cam() { return seam_->camera(); }
    std::shared_ptr<nyx::sim::Camera> sim() const { return nyx::sim::Simulation::instance().camera("cam0"); }

    // Codes of the telegrams the firmware received since the last clear.
    std::vector<WORD> sent() const {
        std::vector<WORD> codes;
        for (const auto& e : sim()->transcript()) {
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && e.request.size() >= 2)
                codes.push_back(static_cast<WORD>(e.request[0] | (e.request[1] << 8)));
        }
        return codes;
    }
    bool wasSent(WORD code) const {
        for (WORD c : sent())
            if (c == code) return true;
        return false;
    }
    // The last request of a code as the firmware received it (empty if none).
    std::vector<uint8_t> request(WORD code) const {
        std::vector<uint8_t> last;
        for (const auto& e : sim()->transcript()) {
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && e.request.size() >= 2 &&
                static_cast<WORD>(e.request[0] | (e.request[1] << 8)) == code)
                last = e.request;
        }
        return last;
    }
    static WORD u16(const std::vector<uint8_t>& t, std::size_t off) {
        return static_cast<WORD>(t.at(off) | (t.at(off + 1) << 8));
    }
    static DWORD u32(const std::vector<uint8_t>& t, std::size_t off) {
        return u16(t, off) | (static_cast<DWORD>(u16(t, off + 2)) << 16);
    }
    void clear() {
        sim()->clearTranscript();
        newLog();
    }
    // The firmware answers this code with an error until clearFaults().
    void failing(WORD code, NYX_ErrorCode error = kFwNotSupported) {
        sim()->injectFault(nyx::sim::Fault{nyx::sim::FaultKind::ErrorReply, code, error, -1});
    }
    std::string newLog() {
        const std::string all = readFile(sdkLogPath());
        const std::string tail = all.size() > mark_ ? all.substr(mark_) : std::string();
        mark_ = all.size();
        return tail;
    }
    static bool has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

    std::unique_ptr<nyx::sdk::SeamCamera> seam_;
    std::size_t mark_ = 0;
};

}  // namespace nyx::test
