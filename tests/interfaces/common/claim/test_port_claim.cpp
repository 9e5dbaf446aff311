// One Camera Link port, one owner across processes: of two processes that
// open port 0 through VQ4_Cam at the same instant exactly one gets the
// camera and the other is told the camera is in use by another process
// (0x8033200B; the interface library answers the no-camera class, so a scan
// moves on), through vq4_cl_me4 and vq4_cl_nat alike; a holder that is
// killed gives the port back; a process whose scan found the port taken is
// told so (and not that a library is missing or that there is no camera),
// and its next scan gets the camera once the holder has let it go.
#include "test_env.h"

#include "nyx_err.h"
#include "os/folders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace {

// A claim_port process: started waiting at the gate (its fd 3).
class Claimant {
public:
    Claimant(const char* lib, int gate)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, gate, 3);
        std::string path = nyx::test::binDir() + "/claim_port";
        std::string arg = lib;
        char* argv[] = {path.data(), arg.data(), nullptr};
        if (::posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~Claimant()
    {
        release();
        if (fromChild_ >= 0) ::close(fromChild_);
    }
    bool ok() const { return pid_ > 0; }
    // Sends a command line (see claim_port.cpp).
    void send(const std::string& line)
    {
        const std::string text = line + "\n";
        if (::write(toChild_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "write";
    }
    // The next result the process printed.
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
    // Lets the process close its camera and end; its exit status.
    int release()
    {
        if (toChild_ >= 0) ::close(toChild_);
        toChild_ = -1;
        return reap();
    }
    void kill()
    {
        if (pid_ > 0) ::kill(pid_, SIGKILL);
        reap();
    }

private:
    int reap()
    {
        if (pid_ <= 0) return -1;
        int st = 0;
        while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return st;
    }
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

class PortClaim : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(nyx::test::writeFile(nyx::os::commonAppDataDir() + "/simulation.ini",
                                         "[Camera.c]\nProfile=ccd\nTimeScale=50\n"
                                         "[Board.0]\nType=me4\nPort0=c\n[Board.1]\nType=nat\nPort0=c\n"));
    }
};

TEST_P(PortClaim, OfTwoSimultaneousOpensExactlyOneGetsThePort)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        int gate[2];
        ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
        Claimant a(GetParam(), gate[0]), b(GetParam(), gate[0]);
        ::close(gate[0]);
        ASSERT_TRUE(a.ok() && b.ok());
        ::close(gate[1]);  // both start now
        const std::string ra = a.result(), rb = b.result();
        const bool aWon = ra == "00000000", bWon = rb == "00000000";
        EXPECT_NE(aWon, bWon) << ra << " " << rb;
        EXPECT_EQ(aWon ? rb : ra, "8033200b");
        EXPECT_EQ(a.release(), 0);
        EXPECT_EQ(b.release(), 0);
    }
}

TEST_P(PortClaim, KilledHolderGivesThePortBack)
{
    int gate[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    Claimant holder(GetParam(), gate[0]);
    ::close(gate[0]);
    ::close(gate[1]);
    ASSERT_EQ(holder.result(), "00000000");
    {
        ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
        Claimant other(GetParam(), gate[0]);
        ::close(gate[0]);
        ::close(gate[1]);
        EXPECT_EQ(other.result(), "8033200b");
    }
    holder.kill();
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    Claimant next(GetParam(), gate[0]);
    ::close(gate[0]);
    ::close(gate[1]);
    EXPECT_EQ(next.result(), "00000000");
}

TEST_P(PortClaim, ScanThatFoundThePortTakenFindsItOnceItIsFree)
{
    // only the board of this library: the scan has no other camera to find
    const bool me4 = std::string(GetParam()) == "me4";
    ASSERT_TRUE(nyx::test::writeFile(nyx::os::commonAppDataDir() + "/simulation.ini",
                                     std::string("[Camera.c]\nProfile=ccd\nTimeScale=50\n[Board.0]\nType=") +
                                         (me4 ? "me4" : "nat") + "\nPort0=c\n"));
    int gate[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    Claimant holder(GetParam(), gate[0]);
    ::close(gate[0]);
    ::close(gate[1]);
    ASSERT_EQ(holder.result(), "00000000");

    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    Claimant scanner("scan", gate[0]);
    ::close(gate[0]);
    ::close(gate[1]);
    // the camera is in use by another process (not that there is none, and
    // never that a library is missing); twice
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) scanner.send("open");
        EXPECT_EQ(scanner.result(), "8033200b");
    }

    holder.send("close");
    ASSERT_EQ(holder.result(), "00000000");
    scanner.send("open");
    EXPECT_EQ(scanner.result(), "00000000");
    EXPECT_EQ(scanner.release(), 0);
}

INSTANTIATE_TEST_SUITE_P(Libraries, PortClaim, ::testing::Values("me4", "nat"));

}  // namespace
