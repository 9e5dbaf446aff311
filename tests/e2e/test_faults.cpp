// Faults a person meets: a damaged file opened into the running program (a
// clear error, nothing else changes), and the program killed during live
// preview, then started again (no stale instance, the settings readable, the
// camera found again).
#include "e2e_sandbox.h"

#include "frame/camwinaccess.h"
#include "frame/instanceblock.h"
#include "os/shm.h"
#include "started_process.h"
#include "windows/camwinbase.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <cstring>
#include <unistd.h>

namespace {

std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// What a person sees of the frame: its windows, their titles, the camera's image size.
std::vector<std::string> shown(CMainFrame& f) {
    std::vector<std::string> out;
    for (QMdiSubWindow* w : f.findChildren<QMdiSubWindow*>())
        if (w->isVisible()) out.push_back(w->windowTitle().toStdString());
    CKamSlot* slot = f.camSlots[0];
    out.push_back(std::to_string(slot->GetWidth()) + "x" + std::to_string(slot->GetHeight()) + f.windowFileTitle[0]);
    return out;
}

}  // namespace

using Faults = e2e::Scenario;

TEST_F(Faults, ADamagedFileGivesAClearErrorAndChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(scan(e2e::kOneCcd, 1));
    run(ID_VIEW_BW_WINDOW);
    ASSERT_TRUE(frame->bwWindowOpen[0][0]);
    const std::string dir = nyx::test::makeTempDir("damaged");
    // the settings store and its write-ahead log, where recent writes lie
    const auto storeBytes = [] {
        const std::string db = nyx::os::userConfigDir() + "/registry.db";
        return nyx::test::readFile(db) + nyx::test::readFile(db + "-wal");
    };
    const std::string registry = storeBytes();

    const std::string b16Header = "NYX-" + le32(1024 + 64 * 64 * 2) + le32(1024) + le32(64) + le32(64);
    struct Case {
        const char* name;
        std::string bytes;
    } const cases[] = {
        {"short.b16", "NYX-" + le32(100)},                                                  // ends inside the header
        {"huge.b16", "NYX-" + le32(2048) + le32(1024) + le32(60000) + le32(60000) + std::string(1100, '\0')},  // pixels beyond the file
        {"header.b16", "NYX-" + le32(1024 + 8192) + le32(0x7FFFFFFF) + le32(64) + le32(64) + std::string(9000, '\0')},
        {"cut.b16", b16Header + std::string(1024 - 20 + 100, '\0')},                        // the pixels cut off
        {"cut.tif", std::string("II*\0", 4) + le32(8) + std::string("\x0B\x00", 2) + std::string(20, '\xff')},
        {"empty.tif", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(nyx::test::writeFile(dir + "/" + c.name, c.bytes));
        const std::vector<std::string> before = shown(*frame);
        script().expectMessageBox("Error loading File!", nyx::os::IDOK);
        frame->OnDropFile(dir + "/" + c.name);
        pump();
        EXPECT_EQ(script().remaining(), 0);
        // the cause is told as a sentence of its own: its end mark once
        const std::vector<std::string> told = script().answered();
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back().find(".!"), std::string::npos) << told.back();
        EXPECT_EQ(shown(*frame), before);
        EXPECT_TRUE(frame->isVisible());
    }
    EXPECT_EQ(storeBytes(), registry);
}

// The program in a process of its own on the scenario's simulation file.
class KilledProgram : public ::testing::Test {
protected:
    void SetUp() override {
        auto shm = nyx::os::SharedMemory::openOrCreate("VELMORA", sizeof(InstanceBlock));
        ASSERT_TRUE(shm);
        std::memset(shm->data(), 0, sizeof(InstanceBlock));
        ASSERT_FALSE(e2e::simulationFile(e2e::kOneCcd).empty());
        camscan::setRegistry("Info", 0);
        camscan::setRegistry("Window", 0);
        camscan::setRegistry("MemGetProz", 10);  // a small recorder
        nyx::os::makeDirs(nyx::os::nyxDataPath());  // logging is on while its folder exists
        g_LogFile.Recreate();
    }
    // Starts the program and waits until its recorder is allocated (the n-th time in the log).
    std::unique_ptr<Started> start(size_t n) {
        auto p = std::make_unique<Started>("velmora_start_helper", std::vector<std::string>{"--answer", "yes", "--", "/nosplash"});
        if (p->waitFor("running").empty()) return nullptr;
        const auto end = Clock::now() + std::chrono::milliseconds(Started::kHangMs);
        while (Clock::now() < end && count("Recorder allocated. Ready to run...\r\n") < n) ::usleep(50000);
        return count("Recorder allocated. Ready to run...\r\n") >= n ? std::move(p) : nullptr;
    }
    static size_t count(const std::string& line) {
        const std::string log = nyx::test::readFile(g_LogFile.GetPath());
        size_t n = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }
    static std::string command(Started& p, int id) {
        p.send("command " + std::to_string(id));
        return p.waitFor("ok preview");
    }
};

TEST_F(KilledProgram, KilledDuringLivePreviewStartsAgainCleanly) {
    auto first = start(1);
    ASSERT_NE(first, nullptr) << nyx::test::readFile(g_LogFile.GetPath());
    EXPECT_EQ(count("VQ4 found!"), 1u);
    command(*first, ID_VIEW_BW_WINDOW);
    ASSERT_EQ(command(*first, ID_LIVE_PREVIEW), "ok preview 1");
    ::usleep(300000);  // images flow
    const pid_t dead = first->pid();
    first->killHard();
    {
        InstanceRegistry block;
        EXPECT_EQ(block.count(), 0) << "the dead instance " << dead << " is dropped";
    }

    // the next start: no question about a running instance, the camera found again, the settings as they were
    auto next = start(2);
    ASSERT_NE(next, nullptr) << nyx::test::readFile(g_LogFile.GetPath());
    EXPECT_FALSE(next->said("asked Already running"));
    EXPECT_EQ(count("VQ4 found!"), 2u);
    DWORD memShare = 0;
    unsigned size = sizeof memShare;
    EXPECT_EQ(ReadRegistryValue("Velmora", "MemGetProz", &memShare, &size, nyx::os::HKEY_CURRENT_USER), 0);
    EXPECT_EQ(memShare, 10u);  // the store the killed one had open reads as before
    next->send("entries");
    EXPECT_EQ(next->waitFor("entries"), "entries " + std::to_string(next->pid()));
    command(*next, ID_VIEW_BW_WINDOW);
    EXPECT_EQ(command(*next, ID_LIVE_PREVIEW), "ok preview 1");
    EXPECT_EQ(command(*next, ID_LIVE_PREVIEW), "ok preview 0");
    next->send("close");
    EXPECT_EQ(next->reap(), 0);
    const std::string log = nyx::test::readFile(g_LogFile.GetPath());
    const auto last = log.rfind("Velmora closing at: ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(log.find("\r\n", last) + 2, log.size());
}
