// Every file the system opens under a name it chooses itself (a fixed name in
// a shared folder, or one derived from what the user picked), against what a
// member of the installation's group or bad luck can leave there: a FIFO, a
// symbolic link to a file of the user, a second name (hard link) of that file
// and a folder. Each call comes back at once with its fallback or a clear
// message, and the user's file keeps its bytes and its mode.
#include "camera/kambase.h"
#include "../camera/kamtoolscam.h"
#include "cl_log.h"
#include "formats/fileio.h"
#include "formats/mmoutputfile.h"
#include "formats/textmodule.h"
#include "frame/crashreport.h"
#include "interface_loader.h"
#include "os/files.h"
#include "os/folders.h"
#include "os/prompt.h"
#include "os/registry.h"
#include "os/registry_state.h"
#include "planted.h"
#include "print/print.h"
#include "sdk_config.h"
#include "sdk_log.h"
#include "services/gui/mailman.h"
#include "services/logfile.h"
#include "sim/brevisto_board.h"
#include "sim/simulation.h"
#include "test_env.h"
#include "windows/measuremodel.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

using nyx::test::Planted;

namespace {

constexpr const char* kVictimBytes = "the user's own notes\n";
constexpr mode_t kVictimMode = 0640;

std::string nyxFolder() { return nyx::os::nyxDataDir() + "/"; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Message boxes shown meanwhile (none is expected but where a row says so).
struct Boxes {
    std::mutex lock;
    std::vector<std::string> texts;
    void add(const std::string& t) {
        std::lock_guard g(lock);
        texts.push_back(t);
    }
    std::vector<std::string> take() {
        std::lock_guard g(lock);
        return std::exchange(texts, {});
    }
};
Boxes& boxes() {
    static Boxes b;
    return b;
}

struct Row {
    const char* what;
    std::function<std::string()> path;  // where the object is planted
    // The call; the object planted is given so a row can tell its fallback.
    std::function<void(Planted)> call;
};

void sdkLogRun(const std::function<void()>& work = {}) {
    nyx::sdk::sdkLog().start(nullptr, true);
    if (work) work();
    nyx::sdk::sdkLog().write(0, "one entry");
    nyx::sdk::sdkLog().stop(true);
}

std::vector<Row> rows() {
    using namespace nyx;
    return {
        {"SDK configuration", [] { return nyxFolder() + "vq4_cam.ini"; },
         [](Planted) {
             sdk::readConfiguration();
             for (int type = 1; type <= 11; ++type) EXPECT_TRUE(sdk::interfaceEnabled(type)) << type;
             EXPECT_EQ(sdk::readLogFileName(), "");  // the log keeps its own name
         }},
        {"SDK log option file", [] { return nyxFolder() + "VQ4_Cam.ini"; },
         [](Planted) {
             test::writeFile(nyxFolder() + "VQ4_Cam.log", "");
             sdkLogRun([] {
                 EXPECT_TRUE(sdk::sdkLog().isOn());
                 EXPECT_FALSE(sdk::sdkLog().options().flush);  // the defaults
                 EXPECT_FALSE(sdk::sdkLog().options().useThread);
             });
             ::unlink((nyxFolder() + "VQ4_Cam.log").c_str());
         }},
        {"SDK appended log", [] { return nyxFolder() + "VQ4_Cam_a.log"; },
         [](Planted) {
             sdkLogRun([] { EXPECT_FALSE(sdk::sdkLog().isOn()); });
             EXPECT_TRUE(contains(test::readFile(nyxFolder() + "VQ4_Cam.txt"), "Logging info:"));
             ::unlink((nyxFolder() + "VQ4_Cam.txt").c_str());
         }},
        {"SDK log", [] { return nyxFolder() + "VQ4_Cam.log"; },
         [](Planted kind) {
             // a second name is taken away and a log of its own started there
             sdkLogRun([kind] { EXPECT_EQ(sdk::sdkLog().isOn(), kind == Planted::HardLink); });
             struct stat st {};
             if (kind == Planted::HardLink) {
                 EXPECT_TRUE(::lstat((nyxFolder() + "VQ4_Cam.log").c_str(), &st) == 0 && st.st_nlink == 1);
             }
             ::unlink((nyxFolder() + "VQ4_Cam.log").c_str());
             ::unlink((nyxFolder() + "VQ4_Cam.txt").c_str());
         }},
        {"SDK log information file", [] { return nyxFolder() + "VQ4_Cam.txt"; },
         [](Planted) { sdkLogRun([] { EXPECT_FALSE(sdk::sdkLog().isOn()); }); }},
        {"grabber applet", [] { return nyxFolder() + "me4/NYX_scmos_gl_x64.hap"; },
         [](Planted kind) {
             test::writeFile(nyxFolder() + "VQ4_Cam.log", "");
             sdkLogRun([] { sdk::checkGlobalShutterApplet(); });
             // a link to, or a second name of, a readable file is an applet there
             const bool missing = kind == Planted::Fifo || kind == Planted::Directory;
             EXPECT_EQ(contains(test::readFile(nyxFolder() + "VQ4_Cam.log"), "Missing NYX_scmos_gl"), missing);
             ::unlink((nyxFolder() + "VQ4_Cam.log").c_str());
         }},
        {"simulation file", [] { return nyx::os::commonAppDataDir() + "/simulation.ini"; },
         [](Planted kind) {
             sim::Simulation& s = sim::Simulation::instance();
             const bool loaded = s.load();
             if (kind != Planted::HardLink) {
                 EXPECT_FALSE(loaded);
                 const auto errors = s.errors();
                 ASSERT_FALSE(errors.empty());
                 EXPECT_TRUE(contains(errors.back(), "simulation.ini: cannot be read; the built-in default is used"))
                     << errors.back();
             }
             s.loadBuiltinDefault();
             // the simulated Brevisto boards come from the same file
             sim::BrevistoBoards& boards = sim::BrevistoBoards::instance();
             const bool boardsLoaded = boards.load();
             if (kind != Planted::HardLink) {  // a second name is a regular file: read as one
                 EXPECT_FALSE(boardsLoaded);
                 ASSERT_FALSE(boards.errors().empty());
                 EXPECT_TRUE(contains(boards.errors().back(), "simulation.ini: cannot be read; no Brevisto boards"));
             }
             boards.loadText("");
         }},
        {"crash report", [] { return CrashReportPath(); },
         [](Planted) { EXPECT_FALSE(AskAboutNewCrashReport()); }},
        {"print font file", [] { return nyx::os::windowsDir() + "/lorval.ini"; },
         [](Planted) { EXPECT_EQ(PrintFontFace(), "Roman 10cpi"); }},
        {"pixel variance file", [] { return nyxFolder() + "PixelVar.txt"; },
         [](Planted) {
             test::ToolsCam cam;
             std::vector<std::uint16_t> a(64 * 64, 100), b(64 * 64, 101);
             cam.WritePixelVarFile(100.0, a.data(), b.data(), 64, 64, 16);
             cam.WritePixelVarFile(100.5, b.data(), a.data(), 64, 64, 16);
         }},
        {"pixel difference file", [] { return nyxFolder() + "PixelDiff.txt"; },
         [](Planted) {
             test::ToolsCam cam;
             std::vector<std::uint16_t> a(64 * 64, 100), b(64 * 64, 101);
             cam.WritePixelDiffFile(100.0, a.data(), b.data(), 64, 64, 16);
             cam.WritePixelDiffFile(100.5, b.data(), a.data(), 64, 64, 16);
         }},
        {"median file", [] { return nyxFolder() + "median.txt"; },
         [](Planted) {
             test::ToolsCam cam;
             cam.SetImage(8, 4, 0);
             cam.bPixelStats = 1;
             cam.bWriteMedianFile = 1;
             std::vector<std::uint16_t> a(32, 100), b(32, 104);
             for (auto* image : {&a, &b}) {
                 cam.bFirstTestImage = image == &a ? 1 : 0;
                 cam.TestAnalysis(image->data());
             }
             EXPECT_EQ(cam.bWriteMedianFile, 0);  // asked for once, whatever came of it
         }},
        {"interface library log", [] { return nyxFolder() + "fixed_names_cl.log"; },
         [](Planted) {
             cl::init_logging("fixed_names_cl");
             cl::log_line(0xFFFFFFFF, 1, "one line");
             cl::exit_logging();
         }},
        {"measurement log", [] { return nyxFolder() + "Meas.txt"; },
         [](Planted) {
             measure::MeasLog log;
             EXPECT_FALSE(log.Open(nyxFolder()));  // only a log put in place is written
         }},
        {"copy of the measurement log", [] { return nyxFolder() + "Meas.txt.bak"; },
         [](Planted) {
             ASSERT_TRUE(test::writeFile(nyxFolder() + "Meas.txt", "earlier measurements\n"));
             {
                 measure::MeasLog log;
                 EXPECT_TRUE(log.Open(nyxFolder()));  // the copy made anew in its place
             }
             EXPECT_EQ(test::readFile(nyxFolder() + "Meas.txt.bak"), "earlier measurements\n");
             ::unlink((nyxFolder() + "Meas.txt").c_str());
         }},
        {"numbered image of a sequence", [] { return nyx::os::documentsDir() + "/seq_0002.b16"; },
         [](Planted) {
             const std::string path = nyx::os::documentsDir() + "/seq_0002.b16";
             nyx::formats::OutputFile out(path.c_str());
             EXPECT_FALSE(out.valid());
             EXPECT_FALSE(out.write("data", 4));
         }},
        {"numbered TIFF of a sequence", [] { return nyx::os::documentsDir() + "/seq_0003.tif"; },
         [](Planted) {
             CTifFile tif;
             EXPECT_FALSE(tif.Create(nyx::os::documentsDir() + "/seq_0003.tif", false));
         }},
        {"support mail file", [] { return nyx::os::tempDir() + "/VMSupportMail1.eml"; },
         [](Planted) {
             CMailMan mail;
             EXPECT_TRUE(mail.SendMail("support@example.com", "Error with NYX camera.", "Dear NYX support,", {}));
             const std::string written = mail.lastMessageFile();
             EXPECT_NE(written, nyx::os::tempDir() + "/VMSupportMail1.eml");
             EXPECT_TRUE(contains(test::readFile(written), "Subject: Error with NYX camera.\r\n")) << written;
         }},
        {"machine-wide settings store", [] { return nyx::os::regHivePath(nyx::os::HKEY_LOCAL_MACHINE); },
         [](Planted) {
             nyx::os::regCloseHives();
             EXPECT_EQ(nyx::os::regHiveState(nyx::os::HKEY_LOCAL_MACHINE), static_cast<LONG>(ERROR_BADDB));
             nyx::os::regCloseHives();
         }},
    };
}

class FixedNames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_fixed_names";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        // a writer let go from a FIFO (see returnsAtOnce) then finds no reader
        ::signal(SIGPIPE, SIG_IGN);
    }
    void SetUp() override {
        InitLib(TEXTMODULE_ROW_VELMORA);  // the camera objects' texts
        ::unsetenv("NYX_SIMULATION");
        nyx::os::makeDirs(nyx::os::nyxDataDir() + "/me4");
        nyx::os::makeDirs(nyx::os::windowsDir());
        nyx::os::makeDirs(nyx::os::documentsDir());
        // the mail program: takes the mail and says it was sent
        const std::string bin = nyx::test::makeTempDir("mailbin");
        nyx::test::writeFile(bin + "/xdg-email", "#!/bin/sh\nexit 0\n");
        ::chmod((bin + "/xdg-email").c_str(), 0755);
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        ::setenv("PATH", (bin + ":" + oldPath_).c_str(), 1);
        previous_ = nyx::os::setPromptHandler([](const nyx::os::PromptRequest& r) {
            boxes().add(r.text);
            return nyx::os::PromptAnswer{nyx::os::IDNO, {}, false};
        });
        victim_ = nyx::test::makeTempDir("victim") + "/notes.txt";
    }
    void TearDown() override {
        InitLib(TEXTMODULE_ROW_RELEASE);
        nyx::os::setPromptHandler(previous_);
        ::setenv("PATH", oldPath_.c_str(), 1);
    }
    // Runs the call; true when it came back within a second. A call that
    // waits on the FIFO is let go by opening its other end, so a failure
    // ends the test instead of hanging it.
    static bool returnsAtOnce(const std::function<void()>& call, const std::string& fifo) {
        auto done = std::async(std::launch::async, call);
        if (done.wait_for(std::chrono::seconds(1)) == std::future_status::ready) {
            done.get();
            return true;
        }
        while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        done.get();
        return false;
    }
    std::string victim_;
    std::string oldPath_;
    nyx::os::PromptHandler previous_;
};

TEST_F(FixedNames, NothingPlantedHangsTheCallOrIsWrittenThroughOrShown) {
    for (const Row& row : rows()) {
        for (Planted kind : {Planted::Fifo, Planted::Link, Planted::HardLink, Planted::Directory}) {
            const std::string at = row.path();
            SCOPED_TRACE(std::string(row.what) + " (" + at + ") planted as a " + nyx::test::plantedName(kind));
            ASSERT_TRUE(nyx::test::writeFile(victim_, kVictimBytes));
            ASSERT_EQ(::chmod(victim_.c_str(), kVictimMode), 0);
            ASSERT_TRUE(nyx::test::plant(kind, at, victim_));
            EXPECT_TRUE(returnsAtOnce([&] { row.call(kind); }, at));
            for (const std::string& box : boxes().take()) ADD_FAILURE() << "box: " << box;
            EXPECT_EQ(nyx::test::readFile(victim_), kVictimBytes);
            struct stat st {};
            ASSERT_EQ(::stat(victim_.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, kVictimMode);
            nyx::test::runCommand("rm -rf '" + at + "'");
        }
    }
}

TEST_F(FixedNames, TheUsersSettingsFolderIsPrivate) {
    // made anew: only the user may enter it; made group-writable before: no longer
    for (bool before : {false, true}) {
        const std::string config = nyx::test::makeTempDir("config");
        const std::string folder = config + "/nyx";
        if (before) {
            ASSERT_EQ(::mkdir(folder.c_str(), 0775), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
        }
        const char* old = std::getenv("XDG_CONFIG_HOME");
        const std::string saved = old ? old : "";
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        nyx::os::regCloseHives();
        EXPECT_EQ(nyx::os::regHiveState(nyx::os::HKEY_CURRENT_USER), static_cast<LONG>(ERROR_SUCCESS));
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, before ? 0755u : 0700u) << before;
        nyx::os::regCloseHives();
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    }
}

}  // namespace
