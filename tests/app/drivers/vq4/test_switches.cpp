// Exposure and delay in ns, the software trigger, the log switches, the
// temporary folder and the active camera of a VQ4 camera, through the real
// VQ4_Cam, the USB 3.0 stand-in and simulated cameras.
#include "vq4_fixture.h"

#include "camera/cammutex.h"
#include "nyx_telegram.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/mutex.h"
#include "os/prompt.h"
#include "os/thread.h"
#include "services/logfile.h"
#include "test_env.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace vq4test {
namespace {

namespace fs = std::filesystem;

// The camera with the run state a test reads.
class SwitchVq4 : public CKamVQ4 {
public:
    SwitchVq4() : CKamVQ4(0) {}
    ~SwitchVq4() override { EndAcquisitionThread(); }
    using CKamBase::hWndMain;
    using CKamBase::iActiveCamera;
    using CKamBase::mxMutex;
    using CKamBase::pCamMutex;
    using CKamBase::stCamSettings;
};

class Vq4Switches : public Vq4Test {
protected:
    void open(const std::string& profile = "ccd") {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=" + profile +
                                                              "\n[Interface.USB3]\nPort0=cam0\n"));
        makeCamera();
        cam_.reset(sw_ = new SwitchVq4());
        ASSERT_EQ(cam_->PreInit(0, 0), 0);
        ASSERT_EQ(cam_->Init(0), 0);
        h_ = nullptr;  // the camera object closes its own handle
        sim()->clearTranscript();
        newLog();
    }
    void TearDown() override {
        CKamVQ4::SleepHook = nullptr;
        g_ActiveVq4Camera = 0;
        Vq4Test::TearDown();
    }
    static std::string logFolder() {
        char folder[260] = {};
        CLogFile::GetLogFolder(folder, sizeof folder);
        return folder;
    }
    // A key of an INI file as Python's configparser reads it ("<missing>" when absent).
    static std::string iniValue(const std::string& file, const std::string& section, const std::string& key) {
        const std::string script = "import configparser,sys\n"
                                   "c=configparser.ConfigParser(interpolation=None)\n"
                                   "c.optionxform=str\n"
                                   "c.read(sys.argv[1])\n"
                                   "print(c.get(sys.argv[2],sys.argv[3],fallback='<missing>'))\n";
        const std::string py = nyx::test::makeTempDir("ini") + "/read.py";
        std::ofstream(py) << script;
        std::string out = nyx::test::runCommand("/usr/bin/python3 " + py + " '" + logFolder() + file + "' '" +
                                                section + "' '" + key + "'");
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    static void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
    SwitchVq4* sw_ = nullptr;
};

TEST_F(Vq4Switches, ExposureInNsPicksTheTimeBaseTheCameraKeeps) {
    open();
    struct Case {
        std::int64_t ns;
        DWORD value;
        WORD base;
    } cases[] = {{10000, 10000, 0}, {10001, 10, 1}, {10000000, 10000, 1}, {10000001, 10, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns);
        std::int64_t delay = 0, exposure = c.ns;
        sim()->clearTranscript();
        ASSERT_EQ(cam_->SetExposureDelayNs(&delay, &exposure), 0);
        EXPECT_TRUE(wasSent(SET_DELAY_EXPOSURE_TIME));
        DWORD d = 0, e = 0;
        WORD db = 9, eb = 9;
        ASSERT_EQ(cam_->SdkFunctions.NYX_GetDelayExposureTime(cam_->hCamera, &d, &e, &db, &eb), 0u);
        EXPECT_EQ(e, c.value);
        EXPECT_EQ(eb, c.base);
        EXPECT_EQ(cam_->CamStruct.strTiming.dwExposureTable[0], c.value);
        EXPECT_EQ(cam_->CamStruct.strTiming.wTimeBaseExposure, c.base);
        char line[40];
        std::snprintf(line, sizeof line, "0,%u,-1,-1\n\r", static_cast<unsigned>(c.value));
        EXPECT_STREQ(sw_->stCamSettings.szTiming, line);
        // Read back in ns: what the camera keeps, truncated to its time base.
        std::int64_t gotDelay = -1, gotExposure = -1;
        ASSERT_EQ(cam_->GetExposureDelayNs(&gotDelay, &gotExposure), 0);
        EXPECT_EQ(gotExposure, static_cast<std::int64_t>(c.value) * (c.base == 0 ? 1 : c.base == 1 ? 1000 : 1000000));
        EXPECT_EQ(gotDelay, 0);
        EXPECT_EQ(cam_->qwLastExposureNs, gotExposure);
    }
    std::int64_t lo = 0, hi = 0;
    EXPECT_EQ(cam_->GetExposureRangeNs(&lo, &hi), 0);
    EXPECT_EQ(lo, 2000000);
    EXPECT_EQ(hi, 2000000000);
}

// The acquisition thread holds the camera mutex: nothing is sent, the
// record stays as it was.
TEST_F(Vq4Switches, ExposureWaitsAtMost800msForTheCameraMutex) {
    open();
    const NYX_Camera before = cam_->CamStruct;
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        std::lock_guard<nyx::os::Mutex> lock(*sw_->mxMutex);
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::int64_t delay = 0, exposure = 20000000;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(cam_->SetExposureDelayNs(&delay, &exposure), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(790));
    release = true;
    holder.join();
    EXPECT_FALSE(wasSent(SET_DELAY_EXPOSURE_TIME));
    EXPECT_EQ(std::memcmp(&before.strTiming, &cam_->CamStruct.strTiming, sizeof before.strTiming), 0);
}

TEST_F(Vq4Switches, RefusedSoftwareTriggerStillMarksTheRun) {
    open();
    cam_->bForcedTrigger = 0;
    nyx::sim::Fault f;
    f.kind = nyx::sim::FaultKind::ErrorReply;
    f.code = FORCE_TRIGGER;
    f.error = 0x80001022u;
    sim()->injectFault(f);
    EXPECT_EQ(cam_->ForceTrigger(), 0);
    EXPECT_EQ(cam_->bForcedTrigger, 1);
    EXPECT_TRUE(has(newLog(), "Error in ForceTrigger/FORCETRIGGER!"));
    // Accepted, but the camera is not recording: it reports no trigger.
    cam_->bForcedTrigger = 0;
    EXPECT_EQ(cam_->ForceTrigger(), 0);
    EXPECT_EQ(cam_->bForcedTrigger, 1);
    EXPECT_FALSE(has(newLog(), "FORCETRIGGER"));
    EXPECT_TRUE(wasSent(FORCE_TRIGGER));

    cam_->CamStructSet.strRecording.wRecordStopEventMode = 1;
    EXPECT_EQ(cam_->IsRecordStopEventMode(), 1);
    cam_->CamStructSet.strRecording.wRecordStopEventMode = 0;
    EXPECT_EQ(cam_->IsRecordStopEventMode(), 0);
}

TEST_F(Vq4Switches, LoggingSwitchOnKeepsMasksAndRestoresOnlyWhatItChanged) {
    const std::string dir = logFolder();
    writeFile(dir + "vq4_fw_param.ini", "[Logging]\nLOGGING=0x10\n");
    writeFile(dir + "VQ4_usb_param.ini", "[Logging]\nLOGGING=0\n");
    writeFile(dir + "VQ4_gige_param.ini", "[ExtLog]\nEXTLOG=1\n");
    makeCamera();
    ASSERT_EQ(cam_->SetLogging(0x2), 0);
    EXPECT_EQ(iniValue("vq4_fw_param.ini", "Logging", "LOGGING"), "0x10");
    EXPECT_EQ(iniValue("VQ4_usb_param.ini", "Logging", "LOGGING"), "0x0000FFFF");
    for (const char* f : {"VQ4_gige_param.ini", "VQ4_cl_param.ini", "VQ4_usb3_param.ini"})
        EXPECT_EQ(iniValue(f, "Logging", "LOGGING"), "0x0000FFFF") << f;
    EXPECT_EQ(iniValue("VQ4_gige_param.ini", "ExtLog", "EXTLOG"), "1");
    // Switched on twice (the options changed): the record of the first stays.
    ASSERT_EQ(cam_->SetLogging(0x80000000u), 0);
    ASSERT_EQ(cam_->SetLogging(0x2), 0);
    ASSERT_EQ(cam_->SetLogging(0x40000000u), 0);
    EXPECT_EQ(iniValue("VQ4_gige_param.ini", "ExtLog", "EXTLOG"), "1");  // the user's own switch

    // Off before: the program's switch goes back to 0 at the end, once.
    writeFile(dir + "VQ4_gige_param.ini", "[ExtLog]\nEXTLOG=0\n");
    ASSERT_EQ(cam_->SetLogging(0x2), 0);
    EXPECT_EQ(iniValue("VQ4_gige_param.ini", "ExtLog", "EXTLOG"), "1");
    EXPECT_EQ(iniValue("VQ4_gige_param.ini", "ExtLog", "EXTLOG_BEFORE_VELMORA"), "0");
    ASSERT_EQ(cam_->SetLogging(0x40000000u), 0);
    EXPECT_EQ(iniValue("VQ4_gige_param.ini", "ExtLog", "EXTLOG"), "0");
    // The user switches it on later: a second restore leaves it alone.
    writeFile(dir + "VQ4_gige_param.ini", "[ExtLog]\nEXTLOG=1\nEXTLOG_BEFORE_VELMORA=\n");
    ASSERT_EQ(cam_->SetLogging(0x40000000u), 0);
    EXPECT_EQ(iniValue("VQ4_gige_param.ini", "ExtLog", "EXTLOG"), "1");
}

TEST_F(Vq4Switches, LogFilesAreCreatedSharedDeletedAndWrittenByTheSdk) {
    const std::string dir = logFolder();
    const char* names[] = {"VQ4_Cam.log",    "VQ4_1394.log",   "VQ4_Cl_mtx.log", "VQ4_Cl_nat.log", "VQ4_Cl_me3.log",
                           "VQ4_Cl_me4.log", "VQ4_Gige.log",   "VQ4_usb.log",    "VQ4_usb3.log"};
    makeCamera();
    writeFile(dir + "VQ4_usb.log", "kept\n");
    ASSERT_EQ(cam_->SetLogging(0x2), 0);
    for (const char* n : names) {
        struct stat st {};
        ASSERT_EQ(::stat((dir + n).c_str(), &st), 0) << n;
        EXPECT_EQ(st.st_mode & 0777, 0664u) << n;
    }
    EXPECT_EQ(nyx::test::readFile(dir + "VQ4_usb.log"), "kept\n");  // never truncated

    // With its log present the SDK writes it once told to start.
    ASSERT_NE(cam_->SdkFunctions.NYX_LogFile, nullptr);
    cam_->LogFile(1);
    EXPECT_EQ(cam_->LogFile(0), 0);
    WORD type = 0;
    cam_->SdkFunctions.NYX_GetCameraBusyStatus(nullptr, &type);  // any call: logged with its error
    cam_->LogFile(2);
    EXPECT_GT(fs::file_size(dir + "VQ4_Cam.log"), 0u);
    cam_->LogFile(1);

    ASSERT_EQ(cam_->SetLogging(0x80000002u), 0);  // created, then deleted
    for (const char* n : names) EXPECT_FALSE(fs::exists(dir + n)) << n;

    // Below 1.16 the SDK has no log switch: nothing is called.
    cam_.reset();
    makeCamera("v1_15_0_200");
    ASSERT_TRUE(cam_->SdkModule);
    EXPECT_EQ(cam_->SdkFunctions.NYX_LogFile, nullptr);
    EXPECT_EQ(cam_->LogFile(0), 0);
}

// Two programs with the same camera index: the second writes in a folder of
// its own and its clean-up keeps the first one's recording.
TEST_F(Vq4Switches, TemporaryFilesOfAnotherRunningProgramAreKept) {
    const std::string temp = nyx::test::makeTempDir("vq4temp") + "/";
    CKamVQ4 first(0), second(0);
    first.ClaimTempFolder(temp.c_str());
    const std::string mine = first.TempPath;
    EXPECT_EQ(mine, temp + "NYX/Cam0");
    const char* files[] = {"VelmoraTemp_s1@0001.tif", "VelmoraTemp_s2@0001.tif", "VelmoraTemp_s2.tif"};
    for (const char* f : files) writeFile(mine + "/" + f, "x");

    second.ClaimTempFolder(temp.c_str());
    EXPECT_NE(std::string(second.TempPath), mine);
    second.CleanTempFiles(true);
    for (const char* f : files) EXPECT_TRUE(fs::exists(mine + "/" + f)) << f;

    // The owner cleans its own: one segment, then all.
    first.CamStruct.strStorage.wActSeg = 2;
    first.CleanTempFiles(false);
    EXPECT_TRUE(fs::exists(mine + "/VelmoraTemp_s1@0001.tif"));
    EXPECT_FALSE(fs::exists(mine + "/VelmoraTemp_s2@0001.tif"));
    EXPECT_FALSE(fs::exists(mine + "/VelmoraTemp_s2.tif"));
    first.CleanTempFiles(true);
    EXPECT_FALSE(fs::exists(mine + "/VelmoraTemp_s1@0001.tif"));

    // Once the first program ends, its folder is free again.
    first.ReleaseTempFolder();
    EXPECT_FALSE(fs::exists(mine));
    CKamVQ4 third(0);
    third.ClaimTempFolder(temp.c_str());
    EXPECT_EQ(std::string(third.TempPath), mine);
}

// What another local user can put in a shared temporary folder: "NYX" or
// "NYX/Cam0" as a link to a folder of the user's, or a "Cam0" of their own.
// Nothing outside the program's own folder is read, written or deleted, the
// folders it makes are its user's alone, and a refused "NYX" is told.
TEST_F(Vq4Switches, PlantedTemporaryFoldersAreNeverUsed) {
    const char* kOld = "VelmoraTemp_s000001.tif";
    std::vector<std::string> told;
    auto host = nyx::os::setPromptHandler([&](const nyx::os::PromptRequest& r) {
        told.push_back(r.text);
        return nyx::os::PromptAnswer{nyx::os::IDOK};
    });
    struct Case {
        const char* name;
        std::function<void(const std::string& temp, const std::string& victim)> plant;
        bool rootOnly;
        bool told;
    };
    const Case cases[] = {
        {"NYX is a link", [](const std::string& t, const std::string& v) { fs::create_directory_symlink(v, t + "NYX"); },
         false, true},
        {"NYX/Cam0 is a link",
         [](const std::string& t, const std::string& v) {
             fs::create_directory(t + "NYX");
             fs::create_directory_symlink(v, t + "NYX/Cam0");
         },
         false, false},
        {"NYX belongs to another user",
         [](const std::string& t, const std::string& v) {
             fs::create_directory(t + "NYX");
             fs::copy_file(v + "/" + "VelmoraTemp_s000001.tif", t + "NYX/VelmoraTemp_s000001.tif");
             ASSERT_EQ(::chown((t + "NYX").c_str(), 4321, 4321), 0);
         },
         true, true},
        {"NYX/Cam0 belongs to another user",
         [](const std::string& t, const std::string& v) {
             fs::create_directories(t + "NYX/Cam0");
             fs::copy_file(v + "/" + "VelmoraTemp_s000001.tif", t + "NYX/Cam0/VelmoraTemp_s000001.tif");
             ASSERT_EQ(::chown((t + "NYX/Cam0").c_str(), 4321, 4321), 0);
             ASSERT_EQ(::chmod((t + "NYX/Cam0").c_str(), 0777), 0);
         },
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootOnly && ::geteuid() != 0) {
            std::printf("[  SKIPPED ] %s: a folder of another user needs root to make\n", c.name);
            continue;
        }
        const std::string temp = nyx::test::makeTempDir("shared-tmp") + "/";
        const std::string victim = nyx::test::makeTempDir("victim");
        writeFile(victim + "/" + kOld, "the other user's");
        c.plant(temp, victim);
        const auto victimFiles = [&] {
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(victim)) names.push_back(e.path().filename().string());
            return names;
        };
        const auto before = victimFiles();
        told.clear();
        {
            CKamVQ4 cam(0);
            cam.ClaimTempFolder(temp.c_str());
            const std::string mine = cam.TempPath;
            ASSERT_FALSE(mine.empty());
            // its own folder, reached through no link, of this user, mode 0700 up to the temporary path
            EXPECT_EQ(fs::canonical(mine).string(), mine);
            for (fs::path p = mine; p.string().size() + 1 > temp.size(); p = p.parent_path()) {
                struct stat st {};
                ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
                EXPECT_TRUE(S_ISDIR(st.st_mode)) << p;
                EXPECT_EQ(st.st_uid, ::geteuid()) << p;
                EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
            }
            writeFile(mine + "/VelmoraTemp_s000002.tif", "mine");
            cam.CleanTempFiles(true);
            EXPECT_FALSE(fs::exists(mine + "/VelmoraTemp_s000002.tif"));
            cam.ReleaseTempFolder();
            EXPECT_FALSE(fs::exists(mine));
        }
        EXPECT_EQ(victimFiles(), before);
        EXPECT_EQ(nyx::test::readFile(victim + "/" + kOld), "the other user's");
        if (c.rootOnly) {
            const std::string theirs = std::string(c.name).find("Cam0") != std::string::npos
                                           ? temp + "NYX/Cam0/" + kOld
                                           : temp + "NYX/" + kOld;
            EXPECT_EQ(nyx::test::readFile(theirs), "the other user's");
        }
        EXPECT_EQ(told.size(), c.told ? 1u : 0u);
        if (!told.empty()) {
            EXPECT_NE(told[0].find("is not a folder of this user"), std::string::npos) << told[0];
        }
    }
    nyx::os::setPromptHandler(host);
}

// Two cameras in a locked live preview: only the active one streams.
class Vq4Active : public Vq4Switches {
protected:
    void TearDown() override {
        for (auto& c : cams_) {
            if (c) c->StopCam(nullptr);
            c.reset();
        }
        nyx::os::setMainWindow(nullptr);
        if (sink_) nyx::os::destroySink(sink_);
        Vq4Switches::TearDown();
    }
    // Images of each camera posted to the main window within a wait.
    std::array<int, 2> imagesWithin(int ms) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return drain();
    }
    // Waits (up to 20 s on a slow machine) for images of camera i; the counts seen.
    std::array<int, 2> waitForImages(std::size_t i) {
        std::array<int, 2> total{0, 0};
        for (int t = 0; t < 400 && total[i] == 0; ++t) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const auto n = drain();
            total[0] += n[0];
            total[1] += n[1];
        }
        return total;
    }
    std::array<int, 2> drain() {
        std::array<int, 2> n{0, 0};
        for (nyx::os::WndMessage m; nyx::os::peekMessage(sink_, &m, true);) {
            KamStatus st{};
            if (m.msg == WM_KAM_IMAGE && m.lParam >= 0 && m.lParam < 2 && m.payloadAs(&st) && st.iError == 0)
                ++n[static_cast<std::size_t>(m.lParam)];
        }
        return n;
    }
    std::unique_ptr<SwitchVq4> cams_[2];
    HWND sink_ = nullptr;
};

TEST_F(Vq4Active, OnlyTheActiveCameraStreamsAndTheHandOverKeepsItsOrder) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.cam0]\nProfile=ccd\nSerialNumber=100\nTimeScale=4\n"
        "[Camera.cam1]\nProfile=ccd\nSerialNumber=101\nTimeScale=4\n"
        "[Interface.USB3]\nPort0=cam0\nPort1=cam1\n"));
    makeCamera();
    cam_.reset();
    sink_ = nyx::os::createSink([](HWND, const nyx::os::WndMessage&) -> LRESULT { return 0; });
    nyx::os::setMainWindow(sink_);
    for (int i = 0; i < 2; ++i) {
        cams_[i] = std::make_unique<SwitchVq4>();
        ASSERT_EQ(cams_[i]->PreInit(i, i), 0);
        ASSERT_EQ(cams_[i]->Init(0), 0);
    }
    std::vector<DWORD> sleeps;
    CKamVQ4::SleepHook = [&](DWORD ms) { sleeps.push_back(ms); };
    g_ActiveVq4Camera = 0;
    const auto gui = static_cast<std::int32_t>(nyx::os::currentThreadId());
    for (auto& c : cams_) {
        ASSERT_EQ(c->PreStartCam(0x20 | 0x8000, 0, 0, 0), 0);
        ASSERT_EQ(c->StartCam(), 0);
    }
    auto n = waitForImages(0);
    EXPECT_GT(n[0], 0);
    EXPECT_EQ(n[1], 0);
    EXPECT_EQ(imagesWithin(400)[1], 0);
    EXPECT_EQ(cams_[1]->pCamMutex->Owner(), gui);

    // To the active camera: nothing changes.
    auto cam0 = nyx::sim::Simulation::instance().camera("cam0");
    cam0->clearTranscript();
    EXPECT_EQ(cams_[0]->SetActive(0, 0), 0);
    EXPECT_TRUE(cam0->transcript().empty());
    EXPECT_NE(cams_[0]->pCamMutex->Owner(), gui);

    // The main frame tells the other camera first, then the new active one.
    EXPECT_EQ(cams_[0]->SetActive(1, 0), 0);
    EXPECT_EQ(cams_[0]->pCamMutex->Owner(), gui);  // held before its transfers were cancelled
    EXPECT_EQ(cams_[1]->SetActive(1, 0), 0);
    EXPECT_NE(cams_[1]->pCamMutex->Owner(), gui);  // released: its thread may take it
    EXPECT_GT(waitForImages(1)[1], 0);
    EXPECT_EQ(imagesWithin(400)[0], 0);
    EXPECT_EQ(cams_[0]->iActiveCamera, 1);
    EXPECT_EQ(g_ActiveVq4Camera, 1);
    EXPECT_TRUE(sleeps.empty());
}

}  // namespace
}  // namespace vq4test
