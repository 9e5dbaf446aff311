// Every file the system opens under a name it chooses itself (a fixed name in
// a shared folder, or one derived from what the user picked), against what a
// member of the installation's group or bad luck can leave there: a FIFO, a
// symbolic link to a file of the user, a second name (hard link) of that file
// and a folder. Each call comes back at once with its fallback or a clear
// message, and the user's file keeps its bytes and its mode. The same holds
// for the names of shared objects and instance sockets, where another user
// of the installation may also have put an object of his own.
#include "camera/kambase.h"
#include "../camera/kamtoolscam.h"
#include "cl_log.h"
#include "formats/fileio.h"
#include "formats/mmoutputfile.h"
#include "formats/textmodule.h"
#include "frame/instancechannel.h"
#include "frame/crashreport.h"
#include "interface_loader.h"
#include "mcl.h"
#include "os/files.h"
#include "os/folders.h"
#include "os/prompt.h"
#include "os/registry.h"
#include "os/registry_state.h"
#include "os/shm.h"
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
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <future>
#include <mutex>
#include <utility>
#include <string>
#include <thread>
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

// The store opens with whatever was at its side file's name taken away,
// and a value goes in and comes back out.
void storeWorks(nyx::os::HKEY root) {
    using namespace nyx::os;
    regCloseHives();
    EXPECT_EQ(regHiveState(root), static_cast<LONG>(ERROR_SUCCESS));
    HKEY key = nullptr;
    ASSERT_EQ(regCreateKey(root, "Software\\NYX\\FixedNames", KEY_ALL_ACCESS, &key), static_cast<LONG>(ERROR_SUCCESS));
    const DWORD value = 42;
    EXPECT_EQ(regSetValue(key, "Side", REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              static_cast<LONG>(ERROR_SUCCESS));
    DWORD back = 0, size = sizeof back, type = 0;
    EXPECT_EQ(regQueryValue(key, "Side", &type, reinterpret_cast<BYTE*>(&back), &size), static_cast<LONG>(ERROR_SUCCESS));
    EXPECT_EQ(back, value);
    regCloseKey(key);
    regCloseHives();
}

// A still or a video of an export written by the media library at a name
// where something was planted: refused, with what was found there.
void mediaExport(int format, const std::string& path, const std::string& told) {
    const MclHandle writer = MclCreate();
    ASSERT_EQ(MclVideoSetFileFormat(writer, format), 0);
    ASSERT_EQ(MclVideoSetFileName(writer, path.c_str()), 0);
    if (format == kMclFormatAvi) MclVideoSetCodec(writer, MclFourCC("DIB "));
    ASSERT_EQ(MclVideoSetFormat(writer, 16, 16, 8), 0);
    const MclHandle image = MclImgCreate();
    ASSERT_EQ(MclImgRedim(image, 16, 16, 8), 0);
    EXPECT_NE(MclWriteImage(writer, image), 0);
    const std::string error = MclGetErrorStr();
    EXPECT_TRUE(contains(error, path) && contains(error, told)) << error;
    MclWriteClose(writer);
    MclImgFree(image);
    MclFree(writer);
}

// What the media library tells of each thing planted at a name.
std::string refusedAs(nyx::test::Planted kind) {
    switch (kind) {
    case nyx::test::Planted::Link: return nyx::os::refusalText(ELOOP);
    case nyx::test::Planted::HardLink: return nyx::os::refusalText(EMLINK);
    case nyx::test::Planted::Directory: return nyx::os::refusalText(EISDIR);
    default: return nyx::os::refusalText(EINVAL);
    }
}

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
        {"machine store's journal", [] { return nyx::os::regHivePath(nyx::os::HKEY_LOCAL_MACHINE) + "-journal"; },
         [](Planted) { storeWorks(nyx::os::HKEY_LOCAL_MACHINE); }},
        {"machine store's write-ahead log", [] { return nyx::os::regHivePath(nyx::os::HKEY_LOCAL_MACHINE) + "-wal"; },
         [](Planted) { storeWorks(nyx::os::HKEY_LOCAL_MACHINE); }},
        {"machine store's log index", [] { return nyx::os::regHivePath(nyx::os::HKEY_LOCAL_MACHINE) + "-shm"; },
         [](Planted) { storeWorks(nyx::os::HKEY_LOCAL_MACHINE); }},
        {"user store's journal", [] { return nyx::os::regHivePath(nyx::os::HKEY_CURRENT_USER) + "-journal"; },
         [](Planted) { storeWorks(nyx::os::HKEY_CURRENT_USER); }},
        {"user store's write-ahead log", [] { return nyx::os::regHivePath(nyx::os::HKEY_CURRENT_USER) + "-wal"; },
         [](Planted) { storeWorks(nyx::os::HKEY_CURRENT_USER); }},
        {"user store's log index", [] { return nyx::os::regHivePath(nyx::os::HKEY_CURRENT_USER) + "-shm"; },
         [](Planted) { storeWorks(nyx::os::HKEY_CURRENT_USER); }},
        {"numbered JPEG of an export", [] { return nyx::os::documentsDir() + "/ex_0002.jpg"; },
         [](Planted kind) { mediaExport(kMclFormatJpeg, nyx::os::documentsDir() + "/ex_0002.jpg", refusedAs(kind)); }},
        {"numbered JPEG 2000 of an export", [] { return nyx::os::documentsDir() + "/ex_0002.jp2"; },
         [](Planted kind) {
             mediaExport(kMclFormatJpeg2000, nyx::os::documentsDir() + "/ex_0002.jp2", refusedAs(kind));
         }},
        {"video of an export", [] { return nyx::os::documentsDir() + "/ex.avi"; },
         [](Planted) { mediaExport(kMclFormatAvi, nyx::os::documentsDir() + "/ex.avi", "cannot open"); }},
        {"instance socket of this program", [] { return InstanceSocketPath(static_cast<std::uint32_t>(::getpid())); },
         [](Planted kind) {
             InstanceServer server([](const HandOverRequest&) { return HandOverReply::Refused; });
             // a folder at the name stays, and so no server; anything else is taken away
             EXPECT_EQ(server.listen(), kind != Planted::Directory);
         }},
        {"instance socket of another program", [] { return InstanceSocketPath(999999999u); },
         [](Planted) {
             EXPECT_EQ(SendHandOver(999999999u, {HandOverRequest::Raise, {}, {}}, 200), HandOverReply::NoAnswer);
             EXPECT_FALSE(RingRemoteCommand(999999999u, 200).has_value());
         }},
        {"shared runtime folder", [] { return nyx::os::commonAppDataDir() + "/run"; },
         [](Planted kind) {
             // without a runtime folder of the user's own, a folder of the
             // user's in the installation's is taken; anything but a folder
             // at the installation's name is neither used nor followed
             const char* old = std::getenv("XDG_RUNTIME_DIR");
             const std::string saved = old ? old : "";
             ::unsetenv("XDG_RUNTIME_DIR");
             if (kind == Planted::Directory) {
                 EXPECT_EQ(nyx::os::runtimeDir(),
                           nyx::os::commonAppDataDir() + "/run/u" + std::to_string(::geteuid()));
             } else {
                 EXPECT_EQ(nyx::os::runtimeDir(), "");
                 EXPECT_NE(nyx::os::runtimeDirProblem().find("something other than a folder"), std::string::npos)
                     << nyx::os::runtimeDirProblem();
             }
             ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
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
        nyx::os::makePrivateDirs(nyx::os::userConfigDir());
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
    // Runs the call; true when it came back without waiting on what was
    // planted. A call blocked on a FIFO waits for ever, so ten seconds tell
    // it from a slow one on a loaded machine; it is then let go by opening
    // the FIFO's other end, so a failure ends the test instead of hanging it.
    static bool returnsAtOnce(const std::function<void()>& call, const std::string& fifo) {
        auto done = std::async(std::launch::async, call);
        if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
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

// The machine store is made group-readable when this program makes it. A
// watcher that swaps a link to the user's file in at the store's name the
// moment the file appears must not get that file's mode changed.
TEST_F(FixedNames, TheMachineStoresModeIsSetOnTheFileItMade) {
    const std::string store = nyx::os::regHivePath(nyx::os::HKEY_LOCAL_MACHINE);
    const std::string folder = store.substr(0, store.rfind('/'));
    const std::string name = store.substr(store.rfind('/') + 1);
    ASSERT_TRUE(nyx::test::writeFile(victim_, kVictimBytes));
    ASSERT_EQ(::chmod(victim_.c_str(), kVictimMode), 0);
    nyx::os::regCloseHives();
    for (const char* side : {"", "-journal", "-wal", "-shm"}) ::unlink((store + side).c_str());

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
    std::atomic<bool> stop{false}, swapped{false};
    std::thread racer([&] {
        alignas(inotify_event) char buffer[4096];
        while (!stop && !swapped) {
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if (e->len > 0 && name == e->name) {
                    const std::string link = folder + "/swap.tmp";
                    ::symlink(victim_.c_str(), link.c_str());
                    swapped = ::rename(link.c_str(), store.c_str()) == 0;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    });
    const auto started = std::chrono::steady_clock::now();
    nyx::os::regHiveState(nyx::os::HKEY_LOCAL_MACHINE);  // whatever it makes of the link that then sits there
    // the watcher may come a moment after the store is made
    while (!swapped && std::chrono::steady_clock::now() - started < std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    racer.join();
    ::close(watch);
    nyx::os::regCloseHives();
    EXPECT_TRUE(swapped);
    struct stat st {};
    ASSERT_EQ(::stat(victim_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, kVictimMode);
    EXPECT_EQ(nyx::test::readFile(victim_), kVictimBytes);
    ::unlink(store.c_str());
}

// Shared memory, named mutexes and events belong to one user, in a folder
// only that user can write to: an object that is not of the user's making
// (another user's file put there by root) is neither used nor written.
TEST_F(FixedNames, SharedObjectsOfAnotherUserAreNeitherUsedNorInTheWay) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving an object to another user needs root";
    for (const char* name : {"VQ4_CL_ME4", "VQ4_CL_NAT", "VQ4_CL_ME4_logmem"}) {
        SCOPED_TRACE(name);
        const std::string at = nyx::os::kernelObjectName("sm", name);
        ASSERT_FALSE(at.empty()) << nyx::os::runtimeDirProblem();
        const std::string bytes(8192, 'o');
        const int fd = ::open(at.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << at;
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
        ::close(fd);
        auto seg = nyx::os::SharedMemory::openOrCreate(name, 64);
        EXPECT_EQ(seg, nullptr);
        EXPECT_EQ(nyx::os::getLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(nyx::test::readFile(at), bytes);
        ::unlink(at.c_str());
    }
}

// What can be planted at a shared object's name (a FIFO, a link to a file of
// the user, a second name of a file, a folder) is neither waited on nor
// written: the call comes back at once with its error.
TEST_F(FixedNames, WhatIsPlantedAtASharedObjectsNameIsNeitherUsedNorWritten) {
    const std::string victim = nyx::test::makeTempDir("shm-victim") + "/victim";
    const std::string at = nyx::os::kernelObjectName("sm", "VQ4_CL_NAT");
    ASSERT_FALSE(at.empty()) << nyx::os::runtimeDirProblem();
    for (Planted kind : {Planted::Fifo, Planted::Link, Planted::HardLink, Planted::Directory}) {
        SCOPED_TRACE(nyx::test::plantedName(kind));
        const std::string bytes(8192, 'v');  // as large as a segment: a mapping would take it
        ASSERT_TRUE(nyx::test::writeFile(victim, bytes));
        ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
        ASSERT_TRUE(nyx::test::plant(kind, at, victim));
        std::unique_ptr<nyx::os::SharedMemory> seg;
        EXPECT_TRUE(returnsAtOnce([&] { seg = nyx::os::SharedMemory::openOrCreate("VQ4_CL_NAT", 64); }, at));
        EXPECT_EQ(seg, nullptr);
        seg.reset();
        EXPECT_EQ(nyx::test::readFile(victim), bytes);
        nyx::test::runCommand("rm -rf '" + at + "'");
    }
    ::unlink(victim.c_str());
}

// A program of another user listening under the name of one of this user's
// instances (a shared runtime folder lets anyone take a free name) is
// neither handed a file nor believed.
TEST_F(FixedNames, AnInstanceSocketOfAnotherUserIsNeitherAskedNorBelieved) {
    if (::geteuid() != 0) GTEST_SKIP() << "a server of another user needs root to start";
    constexpr std::uint32_t kPid = 999999998u;
    const std::string path = InstanceSocketPath(kPid);
    ::unlink(path.c_str());
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // bound as root, listening as the other user: its credentials are the listener's
        const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) ::_exit(1);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::listen(s, 4) != 0) ::_exit(2);
        (void)!::write(ready[1], "r", 1);
        for (;;) {
            const int c = ::accept(s, nullptr, nullptr);
            if (c < 0) continue;
            char line[256];
            const ssize_t n = ::read(c, line, sizeof line);
            const char* answer = n > 0 && line[0] == 'O' ? "accepted\n" : "result 7\n";
            (void)!::write(c, answer, std::strlen(answer));
            ::close(c);
        }
    }
    ::close(ready[1]);
    char byte = 0;
    pollfd p{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(SendHandOver(kPid, {HandOverRequest::Open, "b16", victim_}, 2000), HandOverReply::NoAnswer);
    EXPECT_FALSE(RingRemoteCommand(kPid, 2000).has_value());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::unlink(path.c_str());
}

TEST_F(FixedNames, TheSharedRuntimeFolderIsSticky) {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string run = nyx::os::commonAppDataDir() + "/run";
    nyx::test::runCommand("rm -rf '" + run + "'");
    const std::string own = run + "/u" + std::to_string(::geteuid());
    for (int pass = 0; pass < 2; ++pass) {  // made anew, and made before without the bit
        EXPECT_EQ(nyx::os::runtimeDir(), own);
        struct stat st {};
        ASSERT_EQ(::lstat(run.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 01775u) << pass;
        // the user's own folder in it: nobody else may create a name there
        ASSERT_EQ(::lstat(own.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << pass;
        ASSERT_EQ(::chmod(run.c_str(), 0775), 0);
        ASSERT_EQ(::chmod(own.c_str(), 0777), 0);
    }
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
