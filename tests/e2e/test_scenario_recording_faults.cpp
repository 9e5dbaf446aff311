// Faults met while recording: the camera disconnects during a recording
// (the program says so, keeps every image recorded so far and saves them),
// the disk fills during a direct recording (a clear message, the file
// written so far complete and readable), and the program killed during a
// recording starts again cleanly.
#include "e2e_sandbox.h"

#include "camera/kambase.h"
#include "camera/memdistribution.h"
#include "frame/instanceblock.h"
#include "os/shm.h"
#include "started_process.h"

#include <QComboBox>

#include <cstring>
#include <unistd.h>

namespace {

// A camera recording into its own PC recorder, small images, its clock ten times faster.
constexpr const char* kGs = "[Camera.cam0]\nProfile=scmos_gs\nFlowControl=1\nTimeScale=10\n[Interface.USB3]\nPort0=cam0\n";

class RecordingFaults : public e2e::Scenario {
protected:
    void SetUp() override {
        Scenario::SetUp();
        camscan::setRegistry("PreserveLastRecord", 0);
        dir = nyx::test::makeTempDir("faults");
    }
    void TearDown() override {
        CKamBase::SetFreeSpaceSource({});
        endRuns();
        Scenario::TearDown();
    }
    void smallCamera() {
        ASSERT_NO_FATAL_FAILURE(scan(kGs, 0));
        ASSERT_TRUE(waitUntil([this] { return frame->memDistribution && frame->memDistribution->iState != 0; }, 20000));
        ASSERT_NO_FATAL_FAILURE(smallRoi(0));
        ASSERT_EQ(frame->camSlots[0]->GetWidth(), 128);
    }
    int taken() {
        int valid = 0, maximum = 0, segment = 0, state = 0;
        frame->camSlots[0]->GetActNumPicAndCamState(&valid, &maximum, &segment, &state);
        return valid;
    }
    std::string dir;
};

}  // namespace

TEST_F(RecordingFaults, TheCameraDisconnectsDuringARecording) {
    nyx::qt::setClock(nullptr);  // the camera delivers in real time
    camscan::setRegistry("NumImages", 400);
    ASSERT_NO_FATAL_FAILURE(smallCamera());
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(frame->recording);
    ASSERT_TRUE(waitUntil([&] { return taken() >= 20; }, 20000));
    const int before = taken();

    // the cable pulled (no device event): the recording ends with a message naming the camera
    script().expectMessageBox("Camera 1: ", nyx::os::IDOK);
    nyx::sim::Simulation::instance().camera("cam0")->disconnect();
    ASSERT_TRUE(waitUntil([&] { return !frame->recording; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return script().remaining() == 0; }, 20000));
    const std::vector<std::string> told = script().answered();
    ASSERT_FALSE(told.empty());
    EXPECT_NE(told.back().find("disconnected"), std::string::npos) << told.back();
    EXPECT_TRUE(g_LogFile.Contains("Camera 1: "));

    // every image recorded so far is kept and can be saved
    int first = 0, act = 0, last = 0, recorded = -1, count = -1;
    frame->camSlots[0]->GetRecorderState(&first, &act, &last, &recorded, &count, nullptr, nullptr, nullptr);
    frame->UpdateStatusBar(true);
    {
        EXPECT_GE(recorded, before);
        EXPECT_EQ(frame->memDistribution->iCamRange[0], recorded);
        frame->memDistribution->iCamFirst[0] = 0;
        frame->memDistribution->iCamLast[0] = recorded - 1;
        script().expectFile({dir + "/kept_0001.b16"}, "Save Recorder", e2e::pickType(0));  // numbered b16
        script().expectDialog("Comment for record", 2);
        frame->OnSaveRawRecorderSequence();
        EXPECT_EQ(script().remaining(), 0);
        EXPECT_EQ(e2e::filesStartingWith(dir, "kept_").size(), static_cast<std::size_t>(recorded));
    }
}

TEST_F(RecordingFaults, TheDiskFillsDuringADirectRecording) {
    nyx::qt::setClock(nullptr);
    ASSERT_NO_FATAL_FAILURE(smallCamera());
    // room for about 30 images of 128 x 64 on the disk
    CKamBase::SetFreeSpaceSource([](const std::string&) { return std::int64_t(560000); });
    camscan::setRegistry("ImageDirectInd", 5);
    script().expectFile({dir + "/full.nyxraw"}, "Direct Record To File", [](QWidget* w) {
        for (auto* p : w->findChildren<nyx::qt::Dialog*>())
            if (p->templateId() == 511) p->setItemText(2045, QStringLiteral("100000"));
    });
    // the end tells how many images the file holds, and that the disk is full
    script().expectMessageBox("The disk is full: the recording stopped after image", nyx::os::IDOK);
    ASSERT_TRUE(run(ID_FILE_DIRECT_RECORD));
    ASSERT_TRUE(waitUntil([&] { return !frame->directRecording; }, 20000));
    EXPECT_EQ(script().remaining(), 0);

    // a clear message, and the file holds every image written, each complete
    bool told = false;
    for (auto* b : nyx::qt::Balloon::live())
        told = told || b->text() == QStringLiteral("Stopped recording before disk gets full!");
    EXPECT_TRUE(told);
    EXPECT_TRUE(g_LogFile.Contains("No disk space left!"));
    EXPECT_FALSE(frame->recording);
    EXPECT_FALSE(frame->camStarted[0]);
    if (e2e::haveTifffile()) {
        const std::string check = dir + "/check.py";
        ASSERT_TRUE(nyx::test::writeFile(check, "import sys,tifffile\n"
                                                "t=tifffile.TiffFile(sys.argv[1])\n"
                                                "a=[p.asarray() for p in t.pages]\n"
                                                "print(t.is_bigtiff,len(a)>=20 and len(a)<=31,{x.shape for x in a})\n"));
        EXPECT_EQ(nyx::test::runCommand("/usr/bin/python3 " + check + " " + dir + "/full.nyxraw 2>&1"),
                  "True True {(64, 128)}\n");
    } else {
        std::printf("[ skipped ] no tifffile: the file is not read back independently\n");
    }
}

namespace {

// The program in a process of its own on the scenario's simulation file, killed while it records.
class KilledWhileRecording : public ::testing::Test {
protected:
    void SetUp() override {
        auto shm = nyx::os::SharedMemory::openOrCreate("VELMORA", sizeof(InstanceBlock));
        ASSERT_TRUE(shm);
        std::memset(shm->data(), 0, sizeof(InstanceBlock));
        ASSERT_FALSE(e2e::simulationFile(kGs).empty());
        for (const char* name : {"Info", "Window", "PreserveLastRecord"}) camscan::setRegistry(name, 0);
        camscan::setRegistry("NumImages", 2000);  // a recording that lasts until it is stopped or killed
        camscan::setRegistry("MemGetProz", 10);   // a small recorder
        nyx::os::makeDirs(nyx::os::nyxDataPath());  // logging is on while its folder exists
        g_LogFile.Recreate();
    }
    static std::size_t count(const std::string& line) {
        const std::string log = nyx::test::readFile(g_LogFile.GetPath());
        std::size_t n = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    }
    // Started, its recorder ready for the n-th time in the log.
    static std::unique_ptr<Started> start(std::size_t n) {
        auto p = std::make_unique<Started>("velmora_start_helper", std::vector<std::string>{"--answer", "yes", "--", "/nosplash"});
        if (p->waitFor("running").empty()) return nullptr;
        const auto end = Clock::now() + std::chrono::milliseconds(Started::kHangMs);
        while (Clock::now() < end && count("Recorder allocated. Ready to run...\r\n") < n) ::usleep(50000);
        return count("Recorder allocated. Ready to run...\r\n") >= n ? std::move(p) : nullptr;
    }
    static void command(Started& p, int id) {
        p.send("command " + std::to_string(id));
        EXPECT_FALSE(p.waitFor("ok preview").empty()) << id;
    }
    // Waits until the log has the line n times.
    static bool logged(const std::string& line, std::size_t n) {
        const auto end = Clock::now() + std::chrono::milliseconds(Started::kHangMs);
        while (Clock::now() < end && count(line) < n) ::usleep(50000);
        return count(line) >= n;
    }
};

}  // namespace

TEST_F(KilledWhileRecording, StartsAgainCleanlyAndRecords) {
    auto first = start(1);
    ASSERT_NE(first, nullptr) << nyx::test::readFile(g_LogFile.GetPath());
    command(*first, ID_ACQUIRE_SEQUENCE);
    ASSERT_TRUE(logged("in record mode.", 1)) << nyx::test::readFile(g_LogFile.GetPath());
    ::usleep(300000);  // images flow into the recorder
    first->killHard();
    {
        InstanceRegistry block;
        EXPECT_EQ(block.count(), 0) << "the dead instance is dropped";
    }

    // the next start: no question about a running instance, the camera found, a recording runs and stops
    auto next = start(2);
    ASSERT_NE(next, nullptr) << nyx::test::readFile(g_LogFile.GetPath());
    EXPECT_FALSE(next->said("asked Already running"));
    EXPECT_EQ(count("VQ4 found!"), 2u);
    command(*next, ID_ACQUIRE_SEQUENCE);
    ASSERT_TRUE(logged("in record mode.", 2));
    command(*next, ID_ACQUIRE_SEQUENCE);
    next->send("close");
    EXPECT_EQ(next->reap(), 0);
    const std::string log = nyx::test::readFile(g_LogFile.GetPath());
    const auto last = log.rfind("Velmora closing at: ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(log.find("\r\n", last) + 2, log.size());
}
