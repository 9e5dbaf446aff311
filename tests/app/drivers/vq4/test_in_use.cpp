// The program's camera open tells the user why no camera was opened: a
// camera that another process holds (a second program on the same Camera
// Link port) is named as in use, in a box and in the log, and an empty port
// as no camera connected, in the log only, as before.
#include "vq4_fixture.h"

#include "nyx_err.h"
#include "os/folders.h"
#include "os/prompt.h"
#include "piped_child.h"
#include "test_env.h"

#include <fcntl.h>
#include <unistd.h>

#include <ios>
#include <memory>
#include <string>
#include <vector>

namespace vq4test {
namespace {

class Vq4InUse : public Vq4Test {};

TEST_F(Vq4InUse, OpenTellsACameraInUseFromNoCamera)
{
    struct Case {
        const char* name;
        const char* simulation;
        bool held;
        DWORD code;
        const char* text;
        bool box;
    } cases[] = {
        {"held by another process", "[Camera.cam0]\nProfile=ccd\nTimeScale=50\n[Board.0]\nType=me4\nPort0=cam0\n",
         true, NYX_ERROR_CL_DEVICEBUSY, "Device is hold by an other process.", true},
        {"empty port", "[Board.0]\nType=me4\n", false, NYX_ERROR_CL_NOCAMERA, "Initialization failed; no camera connected.",
         false},
    };
    std::vector<std::string> boxes;
    nyx::os::PromptHandler before = nyx::os::setPromptHandler([&](const nyx::os::PromptRequest& r) {
        boxes.push_back(r.text);
        return nyx::os::PromptAnswer{nyx::os::IDOK, {}, false};
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // the holder reads the set-up from the common data folder; this
        // process gets the same
        ASSERT_TRUE(nyx::test::writeFile(nyx::os::commonAppDataDir() + "/simulation.ini", c.simulation));
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(c.simulation));
        // a second process that opens port 0 of the board through VQ4_Cam
        // and holds it until it is let go
        std::unique_ptr<nyx::test::PipedChild> holder;
        if (c.held) {
            holder = std::make_unique<nyx::test::PipedChild>();
            int gate[2];  // its start gate (fd 3), open at once
            ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
            holder->start("claim_port", {"me4"}, nullptr, {{gate[0], 3}});
            ::close(gate[0]);
            ::close(gate[1]);
            ASSERT_TRUE(holder->ok());
            ASSERT_EQ(holder->readLine(60000), "00000000");
        }
        makeCamera();
        newLog();
        // the scan's answer: of the in-use class, or of the no-camera class
        // (from the first interface type that had none)
        const DWORD r = static_cast<DWORD>(cam_->PreInit(0, 0));
        EXPECT_EQ(r & NYX_ERROR_CLASS_MASK, c.code & NYX_ERROR_CLASS_MASK) << std::hex << r;
        EXPECT_EQ(cam_->hCamera, nullptr);
        const std::string log = newLog();
        EXPECT_TRUE(has(log, c.text)) << log;
        EXPECT_TRUE(has(log, "Error in PreInit/OPENCAMERA!")) << log;
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(has(boxes[0], c.text)) << boxes[0];
            EXPECT_TRUE(has(boxes[0], "Error in PreInit/OPENCAMERA!")) << boxes[0];
        } else {
            EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
        }
        cam_.reset();
    }
    nyx::os::setPromptHandler(before);
}

}  // namespace
}  // namespace vq4test
