// Opening and closing cameras through the exports, over the stand-in
// interface libraries (USB 3.0, GigE, FireWire, microEnable IV over its
// serial stand-in) and the simulated cameras.
#include "camera_list.h"
#include "interface_loader.h"
#include "open_camera.h"
#include "scan.h"
#include "sdk_config.h"
#include "seam_fixture.h"

#include "vq4_cam.h"

#include "os/prompt.h"
#include "sim/camera.h"

#include "test_env.h"
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace nyx::test;
namespace sdk = nyx::sdk;
namespace os = nyx::os;

namespace {

// Set_Timeouts of every camera being opened is recorded on its way to the
// interface library.
std::vector<DWORD> g_timeouts;
PFN_Set_Timeouts g_realSetTimeouts = nullptr;

NYX_ErrorCode recordTimeouts(HANDLE h, DWORD* t, DWORD size) {
    g_timeouts.push_back(*t);
    return g_realSetTimeouts(h, t, size);
}

void observeOpen(NYX_Camera* cam) {
    PFN_Set_Timeouts& slot = cam->strAPIManager.strEntryPoints.Set_Timeouts;
    if (slot == nullptr || slot == &recordTimeouts) return;
    g_realSetTimeouts = slot;
    slot = &recordTimeouts;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

bool anyLibraryLoaded() {
    for (int t = 1; t <= 11; ++t) {
        if (sdk::interfaceLibrary(t) != nullptr) return true;
    }
    return false;
}

NYX_OpenStruct scanRequest(WORD number) {
    NYX_OpenStruct s{};
    s.wSize = sizeof s;
    s.wInterfaceType = NYX_INTERFACE_SCAN;
    s.wCameraNumber = number;
    return s;
}

const NYX_APIManagement& api(HANDLE h) { return static_cast<NYX_Camera*>(h)->strAPIManager; }

class OpenTest : public ::testing::Test {
protected:
    static constexpr const char* kSimulation =
        "[Camera.cam0]\nProfile=ccd\nSerialNumber=4711\n"
        "[Camera.cam1]\nProfile=ccd\nSerialNumber=4712\n"
        "[Interface.USB3]\nPort0=cam0\nPort1=cam1\n";

    void SetUp() override {
        attachWithLog();
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kSimulation));
        os::clearHeadlessHistory();
        g_timeouts.clear();
        sdk::setOpenObserver(&observeOpen);
        mark_ = readFile(sdkLogPath()).size();
    }

    void TearDown() override {
        for (NYX_Camera* c : sdk::openCameras()) NYX_CloseCamera(c);
        if (anyLibraryLoaded()) NYX_ResetLib();
        sdk::setOpenObserver(nullptr);
        EXPECT_EQ(sdk::openCameraCount(), 0u);
    }

    std::shared_ptr<nyx::sim::Camera> sim(const char* name) const {
        return nyx::sim::Simulation::instance().camera(name);
    }
    std::string newLog() {
        const std::string all = readFile(sdkLogPath());
        const std::string tail = all.size() > mark_ ? all.substr(mark_) : std::string();
        mark_ = all.size();
        return tail;
    }

    std::size_t mark_ = 0;
};

std::vector<WORD> telegramCodes(const nyx::sim::Camera& cam) {
    std::vector<WORD> codes;
    for (const auto& e : cam.transcript()) {
        if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && e.request.size() >= 2)
            codes.push_back(static_cast<WORD>(e.request[0] | (e.request[1] << 8)));
    }
    return codes;
}

std::ptrdiff_t firstIndex(const std::vector<WORD>& codes, WORD code) {
    auto it = std::find(codes.begin(), codes.end(), code);
    return it == codes.end() ? -1 : it - codes.begin();
}
std::ptrdiff_t lastIndex(const std::vector<WORD>& codes, WORD code) {
    auto it = std::find(codes.rbegin(), codes.rend(), code);
    return it == codes.rend() ? -1 : (codes.rend() - it) - 1;
}

TEST_F(OpenTest, ScanFindsUsb3CameraAndInitialisesItInOrder) {
    sim("cam0")->clearTranscript();
    HANDLE h = nullptr;
    ASSERT_EQ(NYX_OpenCamera(&h, 3), 0u);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(sdk::CheckHandle(h));
    EXPECT_EQ(api(h).wCameraNum, 3);
    EXPECT_EQ(api(h).wCameraNumAtInterface, 0);
    EXPECT_EQ(api(h).wInterfaceType, NYX_INTERFACE_USB3);
    EXPECT_EQ(api(h).wConnState, NYX_CONN_OPENED | NYX_CONN_CONNECTED);
    EXPECT_EQ(static_cast<NYX_Camera*>(h)->strGeneral.strCamType.dwSerialNumber, 4711u);

    // camera type first, then the structures, the clock, the general block
    const std::vector<WORD> codes = telegramCodes(*sim("cam0"));
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), GET_CAMERA_TYPE);
    const std::ptrdiff_t description = firstIndex(codes, GET_CAMERA_DESCRIPTION);
    const std::ptrdiff_t trigger = firstIndex(codes, GET_TRIGGER_MODE);
    const std::ptrdiff_t ram = firstIndex(codes, GET_CAMERA_RAM_SIZE);
    const std::ptrdiff_t storageMode = firstIndex(codes, GET_STORAGE_MODE);
    const std::ptrdiff_t clock = firstIndex(codes, SET_DATE_TIME);
    const std::ptrdiff_t temperature = firstIndex(codes, GET_TEMPERATURE);
    EXPECT_LT(0, description);
    EXPECT_LT(description, trigger);
    EXPECT_LT(trigger, ram);
    EXPECT_LT(ram, storageMode);
    EXPECT_LT(storageMode, clock);
    EXPECT_LT(clock, temperature);
    EXPECT_EQ(lastIndex(codes, SET_DATE_TIME), clock);
    // the long time-out for the initialisation, the command time-out after it
    EXPECT_EQ(g_timeouts, (std::vector<DWORD>{5000, 400}));

    const std::string log = newLog();
    EXPECT_EQ(count(log, "Found interface VQ4_USB3.\r\n"), 1u);
    // types without a library here: one line each
    EXPECT_EQ(count(log, "---Disabled interface VQ4_USB due to missing interface dll or runtime dlls.\r\n"), 1u);
    EXPECT_EQ(count(log, "---Disabled interface VQ4_WLAN due to missing interface dll or runtime dlls.\r\n"), 1u);
    EXPECT_NE(log.find("Found nyx.camera Type: "), std::string::npos);
    EXPECT_NE(log.find("******** OPEN DONE SUCCESSFULL"), std::string::npos);
    // FireWire, GigE, USB 3.0 at weight 1, and whichever grabber type has
    // its runtime in the build at weight 2
    const int grabbers = sdk::foundInterfaceWeight() - sdk::foundInterfaceCount();
    EXPECT_EQ(sdk::foundInterfaceCount(), 3 + grabbers);
    EXPECT_EQ(count(log, "Found interface "), static_cast<std::size_t>(sdk::foundInterfaceCount()));
    EXPECT_EQ(sdk::scanStartType(), NYX_INTERFACE_USB3);
}

TEST_F(OpenTest, CloseOfLastCameraFreesLibrariesAndNextOpenProbesAgain) {
    HANDLE a = nullptr, b = nullptr;
    ASSERT_EQ(NYX_OpenCamera(&a, 0), 0u);
    ASSERT_EQ(NYX_OpenCamera(&b, 1), 0u);
    newLog();
    EXPECT_EQ(NYX_CloseCamera(a), 0u);
    EXPECT_NE(sdk::interfaceLibrary(NYX_INTERFACE_USB3), nullptr);  // b still uses it
    EXPECT_EQ(NYX_CloseCamera(b), 0u);
    EXPECT_FALSE(anyLibraryLoaded());
    EXPECT_EQ(sdk::foundInterfaceCount(), 0);
    EXPECT_EQ(sdk::scanStartType(), 1);
    EXPECT_NE(newLog().find("NYX_ResetLib done"), std::string::npos);
    EXPECT_EQ(NYX_CloseCamera(b), NYX_ERROR_SDK_INVALIDHANDLE);

    HANDLE c = nullptr;
    ASSERT_EQ(NYX_OpenCamera(&c, 0), 0u);
    EXPECT_EQ(count(newLog(), "Found interface VQ4_USB3.\r\n"), 1u);
    EXPECT_EQ(api(c).wCameraNumAtInterface, 0);
}

TEST_F(OpenTest, TwoPortsGiveTwoHandlesAndEmptyPortsMoveTheScanOn) {
    HANDLE a = nullptr, b = nullptr;
    ASSERT_EQ(NYX_OpenCamera(&a, 5), 0u);
    // FireWire and GigE have no camera: each is tried twice at port 0
    const std::string first = newLog();
    EXPECT_EQ(count(first, "Failed with camera 0 at interface 1.\r\n"), 2u);
    EXPECT_EQ(count(first, "Failed with camera 0 at interface 5.\r\n"), 2u);
    EXPECT_EQ(count(first, "at interface 8.\r\n"), 0u);

    NYX_OpenStruct s = scanRequest(6);
    ASSERT_EQ(NYX_OpenCameraEx(&b, &s), 0u);
    EXPECT_EQ(s.wInterfaceType, NYX_INTERFACE_USB3);
    EXPECT_EQ(s.wCameraNumber, 6);
    EXPECT_EQ(s.wCameraNumAtInterface, 1);
    EXPECT_EQ(api(a).wCameraNum, 5);
    EXPECT_EQ(api(a).wCameraNumAtInterface, 0);
    EXPECT_EQ(api(b).wCameraNum, 6);
    EXPECT_EQ(api(b).wCameraNumAtInterface, 1);
    EXPECT_EQ(static_cast<NYX_Camera*>(b)->strGeneral.strCamType.dwSerialNumber, 4712u);
    newLog();

    // port 2 is empty: tried twice, then no further type has a library. The
    // caller is told what the port answered (no camera), not that a library
    // is missing, and the scan stays at the type of the last camera found,
    // so the next scan tries the port again and says the same.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        HANDLE c = nullptr;
        const NYX_ErrorCode r = NYX_OpenCamera(&c, 7);
        EXPECT_TRUE(NYX_IS_NOCAMERA(r)) << std::hex << r;
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(sdk::openCameraCount(), 2u);
        EXPECT_EQ(sdk::scanStartType(), NYX_INTERFACE_USB3);
        const std::string third = newLog();
        // the second time the port repeats the last no-camera attempt: once
        EXPECT_EQ(count(third, "Failed with camera 2 at interface 8.\r\n"), pass == 0 ? 2u : 1u);
        char line[96];
        std::snprintf(line, sizeof line, "---NYX_OpenCamera Error %x. Failed with camera 7 at interface 8.", r);
        EXPECT_NE(third.find(line), std::string::npos) << third;
    }
}

TEST_F(OpenTest, ResetLibWithOpenCameraAsksAndFollowsTheAnswer) {
    HANDLE h = nullptr;
    ASSERT_EQ(NYX_OpenCamera(&h, 0), 0u);
    newLog();

    os::scriptHeadlessAnswers({os::PromptAnswer{os::IDNO}});
    EXPECT_EQ(NYX_ResetLib(), 0u);
    EXPECT_TRUE(sdk::CheckHandle(h));
    EXPECT_NE(sdk::interfaceLibrary(NYX_INTERFACE_USB3), nullptr);
    EXPECT_NE(newLog().find("NYX_ResetLib refused due to 1 active connection(s)."), std::string::npos);
    std::vector<os::PromptRequest> asked = os::headlessHistory();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "VQ4_Cam.dll");
    EXPECT_EQ(asked[0].style & os::MB_TYPEMASK, os::MB_YESNO);
    EXPECT_EQ(asked[0].text.rfind("Found an active connection in ResetLib!\r\n", 0), 0u);
    SHORT sensor = 0, camera = 0, power = 0;
    EXPECT_EQ(NYX_GetTemperature(h, &sensor, &camera, &power), 0u);

    os::scriptHeadlessAnswers({os::PromptAnswer{os::IDYES}});
    EXPECT_EQ(NYX_ResetLib(), 0u);
    EXPECT_FALSE(sdk::CheckHandle(h));
    EXPECT_FALSE(anyLibraryLoaded());
    const std::string log = newLog();
    char line[64];
    std::snprintf(line, sizeof line, "Try to close camera handle %p.", h);
    EXPECT_NE(log.find(line), std::string::npos);
    EXPECT_NE(log.find("NYX_ResetLib despite 1 active connection(s)."), std::string::npos);
    // without cameras there is nothing to ask
    os::clearHeadlessHistory();
    EXPECT_EQ(NYX_ResetLib(), 0u);
    EXPECT_TRUE(os::headlessHistory().empty());
}

TEST_F(OpenTest, OpenCameraExRefusesBadRequestsBeforeLoadingAnything) {
    struct Case {
        const char* what;
        WORD size;
        WORD number;
        WORD atInterface;
        bool nullStruct;
        bool nullHandle;
        NYX_ErrorCode code;
        const char* line;
    };
    const Case cases[] = {
        {"null structure", 112, 0, 0, true, false, NYX_ERROR_SDK_BADMEMORY,
         "---NYX_OpenCameraEx Structure invalid. Check pointer\r\n"},
        {"size 2", 2, 0, 0, false, false, NYX_ERROR_SDK_STRUCTSIZE, "  Size set is 2. Current struct size is 112.\r\n"},
        {"size 113", 113, 0, 0, false, false, NYX_ERROR_SDK_STRUCTSIZE,
         "  Size set is 113. Current struct size is 112.\r\n"},
        {"camera number 65", 112, 65, 0, false, false, NYX_ERROR_SDK_WRONGVALUE,
         "---NYX_OpenCameraEx invalid wCameraNumber\r\n"},
        {"port 65", 112, 0, 65, false, false, NYX_ERROR_SDK_WRONGVALUE,
         "---NYX_OpenCameraEx invalid wCameraNumAtInterface\r\n"},
        {"null handle pointer", 112, 0, 0, false, true, NYX_ERROR_SDK_BADMEMORY,
         "---NYX_OpenCameraEx Check pointer\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NYX_OpenStruct s{};
        s.wSize = c.size;
        s.wInterfaceType = NYX_INTERFACE_USB3;
        s.wCameraNumber = c.number;
        s.wCameraNumAtInterface = c.atInterface;
        HANDLE h = nullptr;
        EXPECT_EQ(NYX_OpenCameraEx(c.nullHandle ? nullptr : &h, c.nullStruct ? nullptr : &s), c.code);
        EXPECT_EQ(h, nullptr);
        EXPECT_NE(newLog().find(c.line), std::string::npos);
        EXPECT_FALSE(anyLibraryLoaded());
        EXPECT_EQ(sdk::openCameraCount(), 0u);
    }
}

TEST_F(OpenTest, FailedOpensLeaveNoCameraAndANullHandle) {
    // direct open of an empty port: the library's code, numbers 0xFFFF
    NYX_OpenStruct s{};
    s.wSize = sizeof s;
    s.wInterfaceType = NYX_INTERFACE_USB3;
    s.wCameraNumber = 3;
    HANDLE h = reinterpret_cast<HANDLE>(0x1234);  // not a camera: overwritten
    const NYX_ErrorCode r = NYX_OpenCameraEx(&h, &s);
    EXPECT_TRUE(NYX_IS_NOCAMERA(r)) << std::hex << r;
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(s.wCameraNumber, 0xFFFF);
    EXPECT_EQ(s.wCameraNumAtInterface, 0xFFFF);
    EXPECT_EQ(sdk::openCameraCount(), 0u);
    EXPECT_NE(newLog().find("---NYX_OpenCameraEx Failed with 3 at interface 8.\r\n"), std::string::npos);

    // the initialisation fails: the port is closed again and nothing stays
    const DWORD cameraError = 0x80001004u;
    sim("cam0")->injectFault({nyx::sim::FaultKind::ErrorReply, GET_CAMERA_TYPE, cameraError, 1});
    s = NYX_OpenStruct{};
    s.wSize = sizeof s;
    s.wInterfaceType = NYX_INTERFACE_USB3;
    EXPECT_EQ(NYX_OpenCameraEx(&h, &s), cameraError);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(sdk::openCameraCount(), 0u);
    EXPECT_NE(newLog().find("---NYX_OpenCamera GET_CAMERA_TYPE command\r\n"), std::string::npos);
    EXPECT_EQ(g_timeouts, (std::vector<DWORD>{5000}));  // left at 5000 on the way out
    sim("cam0")->clearFaults();
    EXPECT_EQ(s.wCameraNumAtInterface, 0xFFFF);
    // the port was released: it opens again
    s.wCameraNumber = 0;
    s.wCameraNumAtInterface = 0;
    EXPECT_EQ(NYX_OpenCameraEx(&h, &s), 0u);
    EXPECT_EQ(api(h).wInterfaceType, NYX_INTERFACE_USB3);
}

TEST_F(OpenTest, CloseOfAGoneDeviceFreesTheObjectAndKeepsTheLibraries) {
    HANDLE h = nullptr;
    ASSERT_EQ(NYX_OpenCamera(&h, 0), 0u);
    sim("cam0")->injectFault({nyx::sim::FaultKind::Disconnect, 0, 0, 1});
    SHORT t1 = 0, t2 = 0, t3 = 0;
    EXPECT_NE(NYX_GetTemperature(h, &t1, &t2, &t3), 0u);
    newLog();

    const NYX_ErrorCode r = NYX_CloseCamera(h);
    EXPECT_NE(r, 0u);
    EXPECT_FALSE(sdk::CheckHandle(h));
    // no library reset although it was the last camera
    EXPECT_NE(sdk::interfaceLibrary(NYX_INTERFACE_USB3), nullptr);
    EXPECT_EQ(newLog().find("NYX_ResetLib done"), std::string::npos);
    // its port was given back all the same: plugged in again, it opens
    sim("cam0")->clearFaults();
    sim("cam0")->reconnect();
    HANDLE again = nullptr;
    ASSERT_EQ(NYX_OpenCamera(&again, 0), 0u);
    EXPECT_EQ(api(again).wCameraNumAtInterface, 0);
}

TEST_F(OpenTest, ConfigurationSwitchesOfTheInitialisation) {
    ASSERT_TRUE(writeFile(sdk::configFilePath(), "[Init]\nAdjustTime=1\nDisableNoiseFilter=1\n"));
    ASSERT_EQ(NYX_ResetLib(), 0u);  // reads the file again
    HANDLE h = nullptr;
    ASSERT_EQ(NYX_OpenCamera(&h, 0), 0u);
    const std::string log = newLog();
    const std::size_t at = log.find("Adjusted time is set ");
    ASSERT_NE(at, std::string::npos);
    const int ms = std::atoi(log.c_str() + at + std::strlen("Adjusted time is set "));
    EXPECT_LE(ms, 50);
    EXPECT_NE(log.find("NYX_OpenCamera NYX_SetNoiseFilterMode=on is disabled. See ini-file.\r\n"), std::string::npos);
    EXPECT_EQ(NYX_CloseCamera(h), 0u);
    std::remove(sdk::configFilePath().c_str());
    NYX_ResetLib();
    EXPECT_FALSE(sdk::initFlags().adjustTime);
}

// A Camera Link grabber type (a stand-in under the microEnable III library
// name, its runtime present as a file): an empty port is marked failed, and
// a later scan does not try it again.
TEST_F(OpenTest, FailedCameraLinkPortIsSkippedByTheNextScan) {
    ::setenv("NYX_PLUGIN_DIR", OPEN_TEST_PLUGINS, 1);
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.cam1]\nProfile=ccd\nSerialNumber=11\n[Camera.cam2]\nProfile=ccd\nSerialNumber=12\n"
        "[Interface.CLTEST]\nPort0=\nPort1=cam1\nPort2=cam2\n"));
    std::vector<os::ProgressEvent> progress;
    os::ProgressHandler previous = os::setProgressHandler([&](const os::ProgressEvent& e) { progress.push_back(e); });

    NYX_OpenStruct s = scanRequest(1);
    HANDLE a = nullptr;
    ASSERT_EQ(NYX_OpenCameraEx(&a, &s), 0u);
    EXPECT_EQ(s.wInterfaceType, NYX_INTERFACE_CAMERALINK_ME3);
    EXPECT_EQ(s.wCameraNumAtInterface, 1);
    EXPECT_EQ(static_cast<NYX_Camera*>(a)->strGeneral.strCamType.dwSerialNumber, 11u);
    EXPECT_TRUE(sdk::isFailedPort(NYX_INTERFACE_CAMERALINK_ME3, 0));
    // FireWire, ME3 (2), GigE, ME4 (2; its runtime is there too), USB 3.0,
    // and the NI-IMAQ type (2) where its library and runtime are built
    const std::string bin = nyx::test::binDir();
    const bool nat = ::access((bin + "/libvq4_cl_nat.so").c_str(), R_OK) == 0 &&
                     ::access((bin + "/libimaq.so").c_str(), R_OK) == 0;
    EXPECT_EQ(sdk::foundInterfaceCount(), nat ? 6 : 5);
    EXPECT_EQ(sdk::foundInterfaceWeight(), nat ? 9 : 7);
    const int me3Share = 100 / sdk::foundInterfaceCount();
    const std::string log = newLog();
    EXPECT_EQ(count(log, "Failed with camera 0 at interface 3.\r\n"), 1u);
    EXPECT_EQ(count(log, "at interface 3.\r\n"), 1u);

    // the scan window: begun, one step per pass with the share of the types
    // begun before, ended with the open
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front().kind, os::ProgressEvent::Begin);
    EXPECT_EQ(progress.front().title, "Camera Scanner");
    EXPECT_EQ(progress.front().text, "Scanning interfaces");
    EXPECT_EQ(progress.back().kind, os::ProgressEvent::End);
    std::vector<std::pair<std::string, int>> steps;
    for (const os::ProgressEvent& e : progress) {
        if (e.kind == os::ProgressEvent::Step) steps.emplace_back(e.text, e.position);
    }
    const std::vector<std::pair<std::string, int>> expected = {{"Scanning VQ4_1394", 0},
                                                                {"Scanning VQ4_1394", 0},
                                                                {"Scanning VQ4_CL_ME3", me3Share},
                                                                {"Scanning VQ4_CL_ME3", me3Share}};
    EXPECT_EQ(steps, expected);

    // port 0 failed, port 1 is in use: the next scan starts at port 2. Had
    // it tried port 0 again, that would repeat the last no-camera attempt
    // and move on to the next type.
    progress.clear();
    s = scanRequest(2);
    s.wFlags[2] = NYX_OPENFLAG2_NO_SCANWIN;
    HANDLE b = nullptr;
    ASSERT_EQ(NYX_OpenCameraEx(&b, &s), 0u);
    EXPECT_EQ(s.wInterfaceType, NYX_INTERFACE_CAMERALINK_ME3);
    EXPECT_EQ(s.wCameraNumAtInterface, 2);
    EXPECT_EQ(count(newLog(), "at interface 3.\r\n"), 0u);
    EXPECT_TRUE(progress.empty());

    os::setProgressHandler(previous);
    EXPECT_EQ(NYX_CloseCamera(a), 0u);
    EXPECT_EQ(NYX_CloseCamera(b), 0u);
    EXPECT_FALSE(sdk::isFailedPort(NYX_INTERFACE_CAMERALINK_ME3, 0));
    ::unsetenv("NYX_PLUGIN_DIR");
}

TEST_F(OpenTest, EnableInterfaceSwitchesATypeOffAndOn) {
    ASSERT_EQ(NYX_EnableInterface(NYX_INTERFACE_USB3, 0), 0u);
    HANDLE h = nullptr;
    // the other types' ports answer that no camera is there
    const NYX_ErrorCode r = NYX_OpenCamera(&h, 0);
    EXPECT_TRUE(NYX_IS_NOCAMERA(r)) << std::hex << r;
    EXPECT_NE(newLog().find("---Disabled interface VQ4_USB3 due to"), std::string::npos);
    // and the switch outlives the failed scan
    EXPECT_TRUE(NYX_IS_NOCAMERA(NYX_OpenCamera(&h, 0)));
    EXPECT_EQ(h, nullptr);
    NYX_ResetLib();  // reads the configuration: every type enabled again
    ASSERT_EQ(NYX_OpenCamera(&h, 0), 0u);
    EXPECT_EQ(api(h).wInterfaceType, NYX_INTERFACE_USB3);
    // types outside 1..11 are ignored
    EXPECT_EQ(NYX_EnableInterface(99, 0), 0u);
}

}  // namespace
