// The program's camera open tells the user why no camera was opened: a
// camera that another process holds (a second program on the same Camera
// Link port) is named as in use, in a box and in the log, and an empty port
// as no camera connected, in the log only, as before.
#include "vq4_fixture.h"

#include "nyx_err.h"
#include "os/folders.h"
#include "os/prompt.h"
#include "test_env.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ios>
#include <string>
#include <vector>

extern char** environ;

namespace vq4test {
namespace {

// A second process that opens port 0 of the microEnable IV board through
// VQ4_Cam and holds it until it is let go.
class Holder {
public:
    Holder()
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::string path = nyx::test::binDir() + "/claim_port";
        std::string arg = "me4";
        char* argv[] = {path.data(), arg.data(), nullptr};
        if (::posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~Holder()
    {
        if (toChild_ >= 0) ::close(toChild_);
        if (pid_ > 0) {
            int st = 0;
            while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
            }
        }
        if (fromChild_ >= 0) ::close(fromChild_);
    }
    // What its open answered.
    std::string result()
    {
        std::string line;
        for (;;) {
            pollfd p{fromChild_, POLLIN, 0};
            if (::poll(&p, 1, 60000) <= 0) return "<no answer>";
            char ch;
            if (::read(fromChild_, &ch, 1) != 1) return "<gone>";
            if (ch == '\n') return line;
            line += ch;
        }
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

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
        std::unique_ptr<Holder> holder;
        if (c.held) {
            holder = std::make_unique<Holder>();
            ASSERT_EQ(holder->result(), "00000000");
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
