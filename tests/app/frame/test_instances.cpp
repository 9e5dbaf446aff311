// Several starts of the program at once, as separate processes: the file of
// a second start opens in the first instance, a second start without a file
// asks before it runs beside the first, an instance killed outright neither
// hangs nor swallows the next start, and only nine instances register. The
// shared block is read back byte by byte with Python's struct module.
#include "frame/instanceblock.h"
#include "frame/instancechannel.h"
#include "services/registryvalues.h"
#include "os/folders.h"
#include "os/shm.h"
#include "services/logfile.h"
#include "started_process.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::unique_ptr<Started> startHelper(const std::vector<std::string>& args) {
    return std::make_unique<Started>("velmora_start_helper", args);
}

std::string entries(Started& s) {
    s.send("entries");
    return s.waitFor("entries");
}

class Instances : public ::testing::Test {
protected:
    void SetUp() override {
        // every test starts with an empty block
        auto shm = nyx::os::SharedMemory::openOrCreate("VELMORA", sizeof(InstanceBlock));
        ASSERT_TRUE(shm);
        std::memset(shm->data(), 0, sizeof(InstanceBlock));
        // the programs started here find no camera (their scan runs the demo camera) and allocate no recorder
        const std::string sim = nyx::test::sandboxDir() + "/no-camera.ini";
        ASSERT_TRUE(nyx::test::writeFile(sim, "[Board.0]\nType=me4\n"));
        ::setenv("NYX_SIMULATION", sim.c_str(), 1);
        const DWORD noRecorder = 7;
        ASSERT_EQ(WriteRegistryValue("Velmora", "Toolbarflag", nyx::os::REG_DWORD, &noRecorder, 4,
                                     nyx::os::HKEY_CURRENT_USER), 0);
        const DWORD noInfo = 0;  // no info text after the scan
        WriteRegistryValue("Velmora", "Info", nyx::os::REG_DWORD, &noInfo, 4, nyx::os::HKEY_CURRENT_USER);
    }
};

}  // namespace

TEST_F(Instances, SecondStartWithAFileHandsItToTheFirstAndEndsWithoutAWindow) {
    auto first = startHelper({"/nosplash"});
    ASSERT_FALSE(first->waitFor("running").empty());
    EXPECT_EQ(InstanceRegistry().marker(), 0u);  // no splash, no marker
    EXPECT_FALSE(first->said("splash"));
    const std::string dir = nyx::test::makeTempDir("Folder.B16");
    const std::string file = dir + "/Img.B16";
    auto second = startHelper({"/NoSplash", file});
    EXPECT_EQ(second->reap(), 0);
    EXPECT_FALSE(second->said("running"));  // no window of its own
    EXPECT_FALSE(second->said("asked"));
    EXPECT_EQ(first->waitFor("open"), "open b16 " + file);

    // while the first instance records, the second start hears busy and says so;
    // the file opens in the first instance once the run has ended
    first->send("busy");
    ASSERT_EQ(first->waitFor("ok"), "ok");
    auto third = startHelper({dir + "/Other.tif"});
    EXPECT_EQ(third->reap(), 0);
    EXPECT_TRUE(third->said("asked Velmora is busy"));
    EXPECT_FALSE(third->said("running"));
    EXPECT_FALSE(first->said("open tif"));
    first->send("idle");
    EXPECT_EQ(first->waitFor("open tif"), "open tif " + dir + "/Other.tif");
    first->send("close");
    EXPECT_EQ(first->reap(), 0);
}

TEST_F(Instances, SecondStartWithoutAFileAsksAndRunsBesideTheFirst) {
    auto first = startHelper({});
    ASSERT_FALSE(first->waitFor("running").empty());
    auto yes = startHelper({"--answer", "yes"});
    EXPECT_EQ(yes->reap(), 0);  // switched to the running one
    EXPECT_TRUE(yes->said("asked Already running. Switch to existing instance?"));
    EXPECT_FALSE(yes->said("running"));

    auto second = startHelper({"--answer", "no"});
    ASSERT_FALSE(second->waitFor("running").empty());
    EXPECT_TRUE(second->said("asked Already running. Switch to existing instance?"));
    EXPECT_TRUE(first->said("splash"));     // the first start shows it,
    EXPECT_FALSE(second->said("splash"));   // a further instance does not
    EXPECT_EQ(entries(*first), "entries " + std::to_string(first->pid()) + " " + std::to_string(second->pid()));

    // the block as another reader sees it
    {
        auto shm = nyx::os::SharedMemory::openOrCreate("VELMORA", sizeof(InstanceBlock));
        ASSERT_TRUE(shm);
        const std::string raw = nyx::test::makeTempDir("block") + "/block.bin";
        ASSERT_TRUE(nyx::test::writeFile(raw, std::string(static_cast<const char*>(shm->data()), 416)));
        const std::string script =
            "import struct,sys\n"
            "b=open(sys.argv[1],'rb').read()\n"
            "assert len(b)==416\n"
            "count,=struct.unpack_from('<i',b,0)\n"
            "pids=struct.unpack_from('<10I',b,4)\n"
            "marker=b[44:48]\n"
            "wins=struct.unpack_from('<10Q',b,48)\n"
            "print(count,pids[0],pids[1],pids[2],marker.decode(),int(wins[0]!=0),int(wins[1]!=0),wins[2],"
            "b[128:390].rstrip(b'\\0').decode() or '-',b[390:410].rstrip(b'\\0').decode() or '-')\n";
        const std::string py = nyx::test::makeTempDir("py") + "/check.py";
        ASSERT_TRUE(nyx::test::writeFile(py, script));
        const std::string out = nyx::test::runCommand("/usr/bin/python3 " + py + " " + raw);
        EXPECT_EQ(out, "2 " + std::to_string(first->pid()) + " " + std::to_string(second->pid()) + " 0 71.3 1 1 0 - -\n");
    }

    // closing either one moves the other to entry 0
    first->send("close");
    EXPECT_EQ(first->reap(), 0);
    EXPECT_EQ(entries(*second), "entries " + std::to_string(second->pid()));
    second->send("close");
    EXPECT_EQ(second->reap(), 0);
}

TEST_F(Instances, KilledFirstInstanceNeitherHangsNorSwallowsTheNextStart) {
    auto first = startHelper({"/nosplash"});
    ASSERT_FALSE(first->waitFor("running").empty());
    const std::string firstSocket = InstanceSocketPath(static_cast<std::uint32_t>(first->pid()));
    ASSERT_EQ(::access(firstSocket.c_str(), F_OK), 0);
    first->killHard();

    const std::string file = nyx::test::makeTempDir("k") + "/Shot.TIF";
    const auto t0 = Clock::now();
    auto next = startHelper({"/nosplash", file});
    ASSERT_FALSE(next->waitFor("running").empty());
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(15));  // no wait on the dead one's answer
    EXPECT_FALSE(next->said("asked Already running"));  // nothing asked of the dead one
    EXPECT_TRUE(next->said("file tif " + file));  // the file opens here
    EXPECT_TRUE(next->said("asked Error loading File!"));  // (it does not exist)
    EXPECT_EQ(entries(*next), "entries " + std::to_string(next->pid()));
    // the killed one's socket file does not stay behind
    EXPECT_NE(::access(firstSocket.c_str(), F_OK), 0);
    next->send("close");
    EXPECT_EQ(next->reap(), 0);
    // nor do the shared objects once the last user has closed
    EXPECT_NE(::access(nyx::os::kernelObjectName("sm", "VELMORA").c_str(), F_OK), 0);
}

TEST_F(Instances, OnlyNineRegister) {
    std::vector<std::unique_ptr<Started>> running;
    std::string expected = "entries";
    for (int i = 0; i < 10; ++i) {
        running.push_back(startHelper({"--answer", "no", "--", "/nosplash"}));
        ASSERT_FALSE(running.back()->waitFor("running").empty()) << "start " << i + 1;
        if (i < 9) expected += " " + std::to_string(running.back()->pid());
    }
    EXPECT_EQ(entries(*running.back()), expected);  // the tenth runs, unregistered
    for (auto& r : running) r->send("close");
    for (auto& r : running) EXPECT_EQ(r->reap(), 0);
}

TEST_F(Instances, TheProgramLogsItsStartAndClosesOnSigterm) {
    nyx::os::makeDirs(nyx::os::nyxDataPath());  // logging is on while its folder exists
    g_LogFile.Recreate();
    Started velmora("velmora", {"/nosplash"});
    InstanceRegistry block;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (block.count() == 0 && Clock::now() < end) ::usleep(20000);
    ASSERT_EQ(block.first().pid, static_cast<std::uint32_t>(velmora.pid()));
    ::kill(velmora.pid(), SIGTERM);
    EXPECT_EQ(velmora.reap(), 0);
    EXPECT_EQ(block.count(), 0);

    const std::string log = nyx::test::readFile(g_LogFile.GetPath());
    EXPECT_NE(log.find("\r\n" + std::string(73, '-') + "\r\nVelmora start at: "), std::string::npos);
    EXPECT_NE(log.find("This is Velmora V3.17 Build 0001 - 64bit running on "), std::string::npos);
    EXPECT_NE(log.find(" bytes of physical RAM, "), std::string::npos);
    const auto last = log.rfind("Velmora closing at: ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(log.find("\r\n", last) + 2, log.size());  // the last line
}

// A fresh machine: the built-in simulated camera. The start-up is the
// program's own (the helper only answers its questions, as a person would
// answer the camera's memory question on a first start).
TEST(ProgramProcess, FindsTheDefaultCameraAllocatesTheRecorderAndClosesOnSigterm) {
    ::unsetenv("NYX_SIMULATION");
    // LeakSanitizer's tracer itself crashes at this program's exit after the
    // recorder commands ran ("Tracer caught signal 11"), which turns a clean
    // exit into 1; the program's leaks are checked by the in-process tests.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck = std::string(asan ? asan : "") + ":detect_leaks=0";
    ::setenv("ASAN_OPTIONS", noLeakCheck.c_str(), 1);
    auto shm = nyx::os::SharedMemory::openOrCreate("VELMORA", sizeof(InstanceBlock));
    ASSERT_TRUE(shm);
    std::memset(shm->data(), 0, sizeof(InstanceBlock));
    const DWORD allBars = 0, smallest = 10;
    ASSERT_EQ(WriteRegistryValue("Velmora", "Toolbarflag", nyx::os::REG_DWORD, &allBars, 4, nyx::os::HKEY_CURRENT_USER), 0);
    ASSERT_EQ(WriteRegistryValue("Velmora", "MemGetProz", nyx::os::REG_DWORD, &smallest, 4, nyx::os::HKEY_CURRENT_USER), 0);
    nyx::os::makeDirs(nyx::os::nyxDataPath());  // logging is on while its folder exists
    g_LogFile.Recreate();

    Started velmora("velmora_start_helper", {"--answer", "yes", "--", "/nosplash"});
    const auto end = Clock::now() + std::chrono::seconds(40);
    std::string log;
    while (Clock::now() < end && (log = nyx::test::readFile(g_LogFile.GetPath())).find("Recorder allocated. Ready to run...") ==
                                     std::string::npos)
        ::usleep(50000);
    ASSERT_NE(log.find("Recorder allocated. Ready to run...\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("VQ4 found!"), std::string::npos);
    ::kill(velmora.pid(), SIGTERM);
    EXPECT_EQ(velmora.reap(), 0);
    log = nyx::test::readFile(g_LogFile.GetPath());
    const auto last = log.rfind("Velmora closing at: ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(log.find("\r\n", last) + 2, log.size());
}
