// One Camera Link port, one owner across processes: of two processes that
// open port 0 through VQ4_Cam at the same instant exactly one gets the
// camera and the other is told the camera is in use by another process
// (0x8033200B; the interface library answers the no-camera class, so a scan
// moves on), through vq4_cl_me4 and vq4_cl_nat alike; a holder that is
// killed gives the port back; a process whose scan found the port taken is
// told so (and not that a library is missing or that there is no camera),
// and its next scan gets the camera once the holder has let it go.
#include "piped_child.h"
#include "test_env.h"

#include "nyx_err.h"
#include "os/folders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

// A claim_port process: started waiting at the gate (its fd 3).
class Claimant : public nyx::test::PipedChild {
public:
    Claimant(const char* lib, int gate) { start("claim_port", {lib}, nullptr, {{gate, 3}}); }
    // A claim_port process whose gate opens at once.
    explicit Claimant(const char* lib)
    {
        int gate[2];
        if (::pipe2(gate, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe2";
            return;
        }
        start("claim_port", {lib}, nullptr, {{gate[0], 3}});
        ::close(gate[0]);
        ::close(gate[1]);
    }
    // Sends a command line (see claim_port.cpp).
    void send(const std::string& line)
    {
        if (!sendLine(line)) ADD_FAILURE() << "write";
    }
    // The next result the process printed.
    std::string result() { return readLine(60000); }
    // Lets the process close its camera and end; its exit status.
    int release()
    {
        closeInput();
        return wait();
    }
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
    Claimant holder(GetParam());
    ASSERT_EQ(holder.result(), "00000000");
    {
        Claimant other(GetParam());
        EXPECT_EQ(other.result(), "8033200b");
    }
    holder.kill();
    Claimant next(GetParam());
    EXPECT_EQ(next.result(), "00000000");
}

TEST_P(PortClaim, ScanThatFoundThePortTakenFindsItOnceItIsFree)
{
    // only the board of this library: the scan has no other camera to find
    const bool me4 = std::string(GetParam()) == "me4";
    ASSERT_TRUE(nyx::test::writeFile(nyx::os::commonAppDataDir() + "/simulation.ini",
                                     std::string("[Camera.c]\nProfile=ccd\nTimeScale=50\n[Board.0]\nType=") +
                                         (me4 ? "me4" : "nat") + "\nPort0=c\n"));
    Claimant holder(GetParam());
    ASSERT_EQ(holder.result(), "00000000");

    Claimant scanner("scan");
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
