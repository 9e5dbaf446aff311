// Loading and binding interface libraries: the stand-in in the program's
// folder, an outdated library refused with the "Old version" box, missing
// entry points, a missing dependency, a missing file, disabled types and the
// release rules.
#include "camera_list.h"
#include "interface_loader.h"
#include "sdk_config.h"
#include "sdk_library.h"
#include "sdk_log.h"

#include "os/folders.h"
#include "os/prompt.h"
#include "sim/simulation.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace nyx::sdk;
using nyx::test::readFile;

namespace {

std::string logPath() { return nyx::os::nyxDataDir() + "/VQ4_Cam.log"; }

// Runs once after the last test of the program. The libraries are released first, while the log is
// still running, and the log stops after them.
class StopSdkLog : public ::testing::Environment {
public:
    void TearDown() override {
        resetInterfaceLibraries();
        sdkLog().stop(false);
    }
};
::testing::Environment* const g_stop = ::testing::AddGlobalTestEnvironment(new StopSdkLog);

// Gives each test the same start: interface types enabled, libraries reset, prompt history empty,
// a freshly filled camera and a log mark at the current end of the file. Tests can therefore run
// in any order, although they share one process-wide log and one set of libraries.
class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        // A function-local static, so the attach happens once per process however many tests run.
        // The empty log file has to exist before ensureAttached, because the log does not switch
        // on without a file.
        static const bool attached = [] {
            nyx::test::writeFile(logPath(), "");
            ensureAttached();
            return true;
        }();
        (void)attached;
        ASSERT_TRUE(sdkLog().isOn());
        // Restores the enable words, since a test may have cleared one, as
        // MissingFileAndDisabledType does for USB3. A type's word holds its own number; 0 disables
        // it.
        for (int t = 1; t <= kInterfaceTypeCount; ++t) enableWord(t) = static_cast<WORD>(t);
        resetInterfaceLibraries();
        nyx::os::clearHeadlessHistory();
        FillCamera(&cam_);
        // Taken last, so that lines written by the attach or the reset above do not show up in the
        // test's first newLog.
        mark_ = readFile(logPath()).size();
    }
    void TearDown() override { resetInterfaceLibraries(); }

    // Returns the text appended since the previous call and moves the mark to the end: with the
    // mark at 100 and a file of 160 bytes it returns the last 60. Because a second call no longer
    // sees that text, a test with several checks must keep the result in a variable. A file
    // shorter than the mark gives an empty string.
    std::string newLog() {
        const std::string all = readFile(logPath());
        const std::string tail = all.size() > mark_ ? all.substr(mark_) : std::string();
        mark_ = all.size();
        return tail;
    }
    static bool has(const std::string& log, const std::string& text) { return log.find(text) != std::string::npos; }

    NYX_Camera cam_;
    std::size_t mark_ = 0;
};

TEST(VersionRule, MajorMinorAndBuild) {
    const struct {
        int major, minor, build;
        bool ok;
    } cases[] = {
        {1, 4, 0, true},    // 1,4,7,0: the third number is not compared
        {1, 3, 99, false},  // 1.3.9.99
        {1, 5, 0, true},    {2, 0, 0, true}, {0, 9, 9, false},
    };
    // The found version comes first, then the required one. Major decides before minor, and minor
    // before build: 1.3.99 fails against 1.4.0 in spite of its high build, while 2.0.0 passes in
    // spite of its lower minor.
    for (const auto& c : cases) EXPECT_EQ(versionHighEnough(c.major, c.minor, c.build, 1, 4, 0), c.ok);
    EXPECT_FALSE(versionHighEnough(1, 3, 3, 1, 3, 4));  // type 1 wants build 4
    EXPECT_TRUE(versionHighEnough(1, 3, 4, 1, 3, 4));
}

TEST_F(Loader, StandInInProgramFolderBinds) {
    ASSERT_EQ(LoadInterface(&cam_, NYX_INTERFACE_USB3, nullptr), 0);
    const NYX_EntryPoints& ep = cam_.strAPIManager.strEntryPoints;
    // Reads the structure as a plain array of pointers, which works as long as it holds nothing
    // but NYX_ENTRYPOINT_COUNT pointers in a row.
    const void* const* slots = reinterpret_cast<const void* const*>(&ep);
    for (int i = 0; i < NYX_ENTRYPOINT_COUNT; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
    EXPECT_TRUE(interfaceTried(NYX_INTERFACE_USB3));
    const std::string log = newLog();
    EXPECT_TRUE(has(log, "***NYX_OpenCamera LoadLibrary GetFileVerStruct VQ4_USB3 found version String 1.5.0.20\r\n"));
    EXPECT_TRUE(has(log, "***NYX_OpenCamera: Interface VQ4_USB3.dll opened.\r\n"));

    // the bound entry points reach the simulated camera
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.c]\nProfile=ccd\n[Interface.USB3]\nPort0=c\n"));
    HANDLE iface = nullptr;
    ASSERT_EQ(ep.Open_Cam(0, &iface), 0u);
    BYTE t[5] = {0x10, 0x06, 0x05, 0x00, 0x00};
    BYTE reply[11] = {};
    EXPECT_EQ(ep.Control_Command(iface, t, 5, reply, 11), 0u);
    // The first reply byte is the request's 0x10 with the top bit set. The buffer started zeroed,
    // so a call that left it untouched would fail here.
    EXPECT_EQ(reply[0], 0x90);
    EXPECT_EQ(ep.Close_Cam(&iface), 0u);

    // a second camera of the type binds the library already held
    NYX_Camera second;
    FillCamera(&second);
    void* held = interfaceLibrary(NYX_INTERFACE_USB3);
    ASSERT_EQ(LoadInterface(&second, NYX_INTERFACE_USB3, nullptr), 0);
    EXPECT_EQ(interfaceLibrary(NYX_INTERFACE_USB3), held);
    // Equal addresses show that both cameras were bound to the same loaded library and not to a
    // second copy.
    EXPECT_EQ(second.strAPIManager.strEntryPoints.Control_Command, ep.Control_Command);
}

TEST_F(Loader, OldVersionIsRefusedWithPrompt) {
    // The refusal raises a prompt; the scripted OK answers it without a user, and the history
    // records what was shown.
    nyx::os::scriptHeadlessAnswers({nyx::os::PromptAnswer{nyx::os::IDOK, {}, false}});
    EXPECT_EQ(LoadInterface(&cam_, NYX_INTERFACE_CAMERALINK_ME4, nullptr), -2);
    const auto history = nyx::os::headlessHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].text, "Old version of VQ4_CL_ME4.dll found.\r\nPlease update your driver!");
    EXPECT_EQ(history[0].caption, "VQ4_CAM.DLL error");
    // The style word combines several flags, so the icon bits are masked out before they are
    // compared.
    EXPECT_EQ(history[0].style & nyx::os::MB_ICONMASK, nyx::os::MB_ICONERROR);
    EXPECT_NE(history[0].style & nyx::os::MB_TOPMOST, 0u);
    EXPECT_EQ(interfaceLibrary(NYX_INTERFACE_CAMERALINK_ME4), nullptr);  // freed again
    EXPECT_EQ(cam_.strAPIManager.strEntryPoints.Open_Cam, nullptr);
    const std::string log = newLog();
    EXPECT_TRUE(has(log, "found version String 1.3.9.99\r\n"));
    EXPECT_TRUE(has(log, "---NYX_OpenCamera LoadLibrary VersionControl"));
    EXPECT_TRUE(has(log, "---NYX_OpenCamera Error. Interface VQ4_CL_ME4.dll is out of date.\r\n\r\n"));
    // the mark stays clear: every try asks again
    EXPECT_EQ(LoadInterface(&cam_, NYX_INTERFACE_CAMERALINK_ME4, nullptr), -2);
    EXPECT_EQ(nyx::os::headlessHistory().size(), 2u);
}

TEST_F(Loader, MissingMandatoryEntryPoint) {
    EXPECT_EQ(LoadInterface(&cam_, NYX_INTERFACE_GIGE, nullptr), -3);
    EXPECT_TRUE(has(newLog(), "---NYX_OpenCamera CheckFunctions (function call is missing)"));
    // Unlike the version refusal, which frees the library, a failed entry point check leaves it
    // held.
    EXPECT_NE(interfaceLibrary(NYX_INTERFACE_GIGE), nullptr);  // stays loaded until the reset
    // a Camera Link type also needs slots 12 to 14
    EXPECT_EQ(LoadInterface(&cam_, NYX_INTERFACE_CAMERALINK_NAT, nullptr), -3);
    const std::string log = newLog();
    EXPECT_TRUE(has(log, "---NYX_OpenCamera (function call is missing)"));
    // The shorter message without CheckFunctions tells the two checks apart: this library passes
    // the common one and fails the additional Camera Link one.
    EXPECT_FALSE(has(log, "CheckFunctions"));
}

TEST_F(Loader, MissingDependencyIsDiagnosed) {
    // The file itself exists, but a library it depends on cannot be found. That gives -16, where a
    // file that is absent gives -19; the system error is ERROR_MOD_NOT_FOUND in both cases, so
    // only the code and the message text separate them.
    EXPECT_EQ(LoadInterface(&cam_, NYX_INTERFACE_USB, nullptr), -16);
    const std::string log = newLog();
    EXPECT_TRUE(has(log, "---NYX_OpenCamera LoadLibrary: File is present, but can't be loaded.\r\n"));
    EXPECT_TRUE(has(log, "---NYX_OpenCamera LoadLibrary:\r\n   Module libnyxt_gone.so not found. libvq4_usb.so depends on it!\r\n"))
        << log;
    EXPECT_TRUE(has(log, "---NYX_OpenCamera LoadLibrary LoadLib VQ4_USB Dependency problem! Lasterror: ERROR_MOD_NOT_FOUND  "));
    EXPECT_TRUE(has(log, "---NYX_OpenCamera Error while loading VQ4_USB.dll. No USB interface\r\n\r\n"));
}

TEST_F(Loader, MissingFileAndDisabledType) {
    EXPECT_EQ(LoadInterface(&cam_, NYX_INTERFACE_WLAN, nullptr), -19);
    std::string log = newLog();
    EXPECT_TRUE(has(log, "---NYX_OpenCamera LoadLibrary LoadLib VQ4_WLAN. File not found! Lasterror: ERROR_MOD_NOT_FOUND  "));
    EXPECT_TRUE(has(log, "No WLan interface"));

    enableWord(NYX_INTERFACE_USB3) = 0;
    EXPECT_EQ(LoadInterface(&cam_, NYX_INTERFACE_USB3, nullptr), -18);
    // A disabled type is turned away before any load: it is not marked as tried, and the log has
    // no LoadLib line.
    EXPECT_FALSE(interfaceTried(NYX_INTERFACE_USB3));
    log = newLog();
    EXPECT_FALSE(has(log, "LoadLib"));
    EXPECT_TRUE(has(log, "---NYX_OpenCamera Error while loading VQ4_USB3.dll. No USB3 interface"));

    // No library belongs to this type number, so the message has an empty name in front of .dll.
    EXPECT_EQ(LoadInterface(&cam_, 12, nullptr), -1);
    EXPECT_TRUE(has(newLog(), "---NYX_OpenCamera Error. No .dll interface found."));
}

TEST_F(Loader, ReleaseUntilReset) {
    ASSERT_EQ(LoadInterface(&cam_, NYX_INTERFACE_USB3, nullptr), 0);
    releaseInterfaceLibrary(NYX_INTERFACE_USB3);
    EXPECT_EQ(interfaceLibrary(NYX_INTERFACE_USB3), nullptr);
    // Drops the lines of the first load and the release, so the check below sees the second
    // attempt alone.
    newLog();
    // tried before and released since: not loaded again until the reset
    EXPECT_EQ(LoadInterface(&cam_, NYX_INTERFACE_USB3, nullptr), -18);
    EXPECT_TRUE(has(newLog(), "LoadLib VQ4_USB3. File(s) found, but error 0x0 while loading!"));
    resetInterfaceLibraries();
    EXPECT_EQ(LoadInterface(&cam_, NYX_INTERFACE_USB3, nullptr), 0);
}

TEST_F(Loader, CallerNamedLibraryStaysInTrustedFolders) {
    NYX_OpenStruct open{};
    open.wSize = sizeof open;
    // This folder does not exist, yet the load succeeds and the log names VQ4_USB3.dll: the folder
    // part of a caller's name is dropped and the file name alone is used.
    char name[] = "/nowhere/at/all/VQ4_USB3";
    open.pArgs[5] = name;
    ASSERT_EQ(LoadInterface(&cam_, NYX_INTERFACE_NAMED, &open), 0);
    EXPECT_TRUE(has(newLog(), "***NYX_OpenCamera: Interface VQ4_USB3.dll opened."));
    // types 10 and 20 share their library
    EXPECT_EQ(interfaceLibrary(NYX_INTERFACE_CAMERALINK_SER), interfaceLibrary(NYX_INTERFACE_NAMED));
    // the Camera Link set on request: the stand-in has all slots, so it binds
    open.wFlags[2] = NYX_OPENFLAG2_CL_SET;
    EXPECT_EQ(LoadInterface(&cam_, NYX_INTERFACE_NAMED, &open), 0);

    // Needed because the type still holds VQ4_USB3 from the calls above, and a held library is
    // bound again instead of loading the new name.
    resetInterfaceLibraries();
    char missing[] = "no_such_library";
    open.pArgs[5] = missing;
    EXPECT_EQ(LoadInterface(&cam_, NYX_INTERFACE_NAMED, &open), -1);
    const std::string log = newLog();
    EXPECT_TRUE(has(log, "---NYX_OpenCamera LoadLibrary\r\n"));
    EXPECT_TRUE(has(log, "---NYX_OpenCamera Error. No no_such_library.dll interface found."));
}

}  // namespace
