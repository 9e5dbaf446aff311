// The VQ4 camera's open stages, its settings per serial number and its close,
// through the real VQ4_Cam, the USB 3.0 stand-in and the simulated camera.
#include "vq4_fixture.h"

#include "camera/recorderbase.h"
#include "formats/textmodule.h"
#include "nyx_telegram.h"
#include "os/prompt.h"
#include "services/logfile.h"
#include "test_env.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace vq4test {
namespace {


// Opens simulated cameras through the program's camera class and checks what each stage leaves
// behind: return codes, handle and dialog library, recorder, log text, message boxes and transfer
// parameters. The usual order is to load a simulated set-up, create the camera object, run PreInit
// and then, where a test needs it, Init. A set-up or fault has to be in place before PreInit,
// because that is where the camera is found and queried. Dropping the camera object between cases
// closes the camera, so the next case can open its port again.
class Vq4Open : public Vq4Test {
protected:
    // Loads a simulated camera on port 0 of an interface stand-in (USB 3.0 unless named).
    void simulate(const std::string& profile, const std::string& extra = {}, const std::string& iface = "USB3") {
        // The extra lines land in the camera's section because they stand before the interface
        // header, so they must end with a line break. A failed assertion here leaves only this
        // helper; the calling test runs on.
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=" + profile + "\n" + extra +
                                                              "[Interface." + iface + "]\nPort0=cam0\n"));
        ASSERT_TRUE(nyx::sim::Simulation::instance().errors().empty());
    }
    int preInit() {
        // An object the test made itself is kept, so a test can change something between
        // construction and PreInit. After a reset a new one is made.
        if (!cam_) makeCamera();
        return cam_->PreInit(0, 0);
    }
    std::string regDump() {
        char key[64];
        std::snprintf(key, sizeof key, "Software\\NYX\\VQ4 %x", cam_->CamStruct.strGeneral.strCamType.dwSerialNumber);
        return nyx::test::runCommand(std::string(NYXREG) + " dump HKCU '" + key + "' 2>&1");
    }
};

TEST_F(Vq4Open, EachProfileOpensAndInitialises) {
    struct Case {
        const char* profile;
        bool pcRecorder;
    } cases[] = {{"ccd", false}, {"scmos_rs", true}, {"scmos_gs", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        simulate(c.profile);
        makeCamera();
        ASSERT_EQ(preInit(), 0);
        EXPECT_NE(cam_->hCamera, nullptr);
        EXPECT_NE(cam_->DialogModule, nullptr);
        EXPECT_EQ(cam_->CamStruct.wSize, sizeof(NYX_Camera));
        EXPECT_EQ(cam_->GetCamModel(), cam_->CamType.wCameraType);
        ASSERT_EQ(cam_->Init(0), 0);
        // Only Init makes the recorder, and only for the two scmos profiles; its image size must
        // then match the camera's.
        EXPECT_EQ(cam_->Recorder != nullptr, c.pcRecorder);
        if (c.pcRecorder) {
            int w = 0, h = 0;
            cam_->Recorder->GetFormat(&w, &h);
            EXPECT_EQ(w, cam_->GetWidth());
            EXPECT_EQ(h, cam_->GetHeight());
        }
        EXPECT_GT(cam_->GetWidth(), 0);
        // After Init the current settings and the set copy must agree byte for byte over the whole
        // record.
        EXPECT_EQ(std::memcmp(&cam_->CamStruct, &cam_->CamStructSet, sizeof(NYX_Camera)), 0);
        // The explicit close comes first, so the destructor then runs on a camera that is already
        // closed.
        EXPECT_EQ(cam_->CloseCam(), 0);
        cam_.reset();  // the destructor closes the camera
    }
    // One copy of the SDK serves the camera class and the dialog library.
    std::ifstream maps("/proc/self/maps");
    // A loaded library has several lines in the map, one per mapped segment, all ending in the
    // same path. The set folds these into one entry, so a size of 2 would mean two different files
    // were loaded.
    std::set<std::string> copies;
    for (std::string line; std::getline(maps, line);)
        if (line.find("libvq4_cam.so") != std::string::npos) copies.insert(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(copies.size(), 1u);
}

// The same serial number is opened three times, each time with a new camera object, so what was
// already reported has to outlive the object. The short found line comes on the repeated open too,
// the version block only on the first open and after the firmware number changes.
TEST_F(Vq4Open, BannerIsWrittenOnceUntilTheFirmwareChanges) {
    simulate("ccd");
    ASSERT_EQ(preInit(), 0);
    const std::string first = newLog();
    EXPECT_TRUE(has(first, "Found a VQ4 at 0, Ser. Nr. 1001 (0x000003e9)\r\n")) << first;
    EXPECT_TRUE(has(first, "Ser. Nr. 1001, HW: ")) << first;
    EXPECT_TRUE(has(first, "VQ4 Hardware Versions (Board 0)\r\n")) << first;
    EXPECT_TRUE(has(first, "VQ4 PC-Software Versions\r\n")) << first;
    EXPECT_TRUE(has(first, "VQ4_Cam.dll Version String ")) << first;
    cam_.reset();

    simulate("ccd");
    ASSERT_EQ(preInit(), 0);
    const std::string second = newLog();
    EXPECT_TRUE(has(second, "Found a VQ4 at 0, Ser. Nr. 1001")) << second;
    EXPECT_FALSE(has(second, "Ser. Nr. 1001, HW: ")) << second;
    EXPECT_FALSE(has(second, "VQ4 PC-Software Versions")) << second;
    cam_.reset();

    simulate("ccd", "FirmwareVersion=0x0207\n");
    ASSERT_EQ(preInit(), 0);
    const std::string third = newLog();
    EXPECT_TRUE(has(third, "Ser. Nr. 1001, HW: ")) << third;
    EXPECT_TRUE(has(third, "VQ4 PC-Software Versions")) << third;
}

TEST_F(Vq4Open, MissingLibraries) {
    makeCamera("empty");
    EXPECT_FALSE(cam_->bSdkBound);
    const std::string ctor = newLog();
    std::size_t n = 0;
    for (std::size_t at = ctor.find("Can't load VQ4_CAM.dll! "); at != std::string::npos;
         at = ctor.find("Can't load VQ4_CAM.dll! ", at + 1))
        ++n;
    EXPECT_EQ(n, 2u) << ctor;
    // PreInit returns a signed int, and error codes have the top bit set; the cast lets them be
    // compared as written.
    EXPECT_EQ(static_cast<unsigned>(cam_->PreInit(0, 0)), 0x80104004u);
    EXPECT_EQ(newLog(), "VQ4_CAM.dll not found. Can't init VQ4!\r\n*****************************************\r\n\r\n");
    cam_.reset();

    // Without the dialog library the camera was opened and its buffers made;
    // the destructor closes it, so it opens again.
    // A library folder with the conversion libraries only.
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(VQ4T_DIR) / "no_dialog";
    fs::create_directories(folder);
    const fs::path bin = fs::path(SDK_LIBRARY).parent_path();
    for (const char* lib : {"libnyx_conv.so", "libnyx_cdlg.so"}) {
        // A link left by an earlier run would make create_symlink throw, so it is removed first.
        std::error_code ec;
        fs::remove(folder / lib, ec);
        fs::create_symlink(bin / lib, folder / lib);
    }
    simulate("ccd");
    makeCamera();
    // Set only after construction: the SDK is bound by then, so the folder affects just the
    // libraries PreInit loads later. That gives an open camera with no dialog library.
    std::snprintf(g_szLibFolder, sizeof g_szLibFolder, "%s", folder.c_str());
    EXPECT_EQ(cam_->PreInit(0, 0), -1);
    EXPECT_NE(cam_->hCamera, nullptr);
    EXPECT_EQ(cam_->DialogModule, nullptr);
    // The half-opened camera must be let go before the next object tries the same port.
    cam_.reset();
    g_szLibFolder[0] = '\0';
    makeCamera();
    EXPECT_EQ(cam_->PreInit(0, 0), 0);
}

TEST_F(Vq4Open, CameraMemorySizeNotSupported) {
    const DWORD notSupported = 0x80031020u;  // firmware (device 3)
    // The CCD needs its memory; a camera without memory (capability bit 12) opens.
    simulate("ccd");
    // The fault belongs to the simulated camera just loaded, so it is injected after simulate and
    // before the open asks for the memory size.
    sim()->injectFault({nyx::sim::FaultKind::ErrorReply, GET_CAMERA_RAM_SIZE, notSupported, -1});
    EXPECT_EQ(static_cast<unsigned>(preInit()), 0xA0104001u);
    EXPECT_TRUE(has(newLog(), "Camera memory failure: wPageSize 0, dwRamSize 0"));
    cam_.reset();

    simulate("scmos_gs");
    sim()->injectFault({nyx::sim::FaultKind::ErrorReply, GET_CAMERA_RAM_SIZE, notSupported, -1});
    EXPECT_EQ(preInit(), 0);
}


// Warnings alone are only logged and the open goes on. An error flag stops it with a box, even
// when a warning is set as well, as in the second case.
TEST_F(Vq4Open, HealthWarningsGoOnErrorsStopTheOpen) {
    struct Case {
        DWORD warnings, errors;
        unsigned result;
        const char* logged;  // the report with the named sources
    } cases[] = {
        {0x3, 0, 0,
         "Some Camera Warning Flag(s) set: 0x3\r\nSource of error:  Power Supply Voltage Range  Power Supply "
         "Temperature \r\n"},
        {0x8, 0x20000, 0xA0104001u, "Some Camera Error Flag(s) set: 0x20000\r\nSource of error:  Camera RAM module failure \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        simulate("ccd");
        sim()->setHealth(c.warnings, c.errors);
        // Boxes and log text from the case before are dropped, so the checks below see this open
        // only.
        nyx::os::clearHeadlessHistory();
        newLog();
        EXPECT_EQ(static_cast<unsigned>(preInit()), c.result);
        EXPECT_TRUE(has(newLog(), c.logged));
        const auto boxes = nyx::os::headlessHistory();
        if (c.errors == 0) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_NE(cam_->DialogModule, nullptr);  // the open went on to its last step
            EXPECT_EQ(cam_->Init(0), 0);
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(has(boxes[0].text, c.logged));
            const std::string tail = "Can't start camera. Please contact manufacturer.";
            // With a shorter text the subtraction below would wrap round and substr would throw.
            ASSERT_GE(boxes[0].text.size(), tail.size());
            EXPECT_EQ(boxes[0].text.substr(boxes[0].text.size() - tail.size()), tail);
            EXPECT_EQ(cam_->DialogModule, nullptr);  // stopped before the dialog library
        }
        // the destructor lets the camera go: once healthy it opens again
        cam_.reset();
        sim()->setHealth(0, 0);
        EXPECT_EQ(preInit(), 0);
        cam_.reset();
    }
}

TEST_F(Vq4Open, FireWireTransferTimeoutsAndCameraCount) {
    simulate("ccd", "InterfaceCode=1\n", "1394");
    // The count is global to the process, so the test compares with its value beforehand instead
    // of assuming zero.
    const int before = g_FireWireCameraCount;
    ASSERT_EQ(preInit(), 0);
    EXPECT_EQ(g_FireWireCameraCount, before + 1);
    DWORD words[21];
    std::memcpy(words, cam_->TransferFw, sizeof cam_->TransferFw);
    EXPECT_EQ(words[0], 4096u);
    EXPECT_EQ(words[4], 4096u);
    // the FireWire library's whole record, the first 20 bytes as sent
    DWORD sent[21];
    // The fill pattern shows up any word the call leaves unwritten; word 20, at byte 80, lies
    // behind the 20 bytes sent and must come back as 0.
    std::memset(sent, 0xA5, sizeof sent);
    ASSERT_EQ(cam_->SdkFunctions.NYX_GetTransferParameter(cam_->hCamera, sent, sizeof sent), 0u);
    EXPECT_EQ(sent[0], 4096u);
    EXPECT_EQ(sent[4], 4096u);
    EXPECT_EQ(sent[20], 0u);  // filled by the library, not left as it was
    EXPECT_EQ(sim()->linkTimeouts(), (std::vector<uint32_t>{200, 3000, 250}));
    cam_.reset();
    EXPECT_EQ(g_FireWireCameraCount, before);
}

// For the address 00-1A-2B-3C-4D-5E the section is 0x5e-4d-3c-2b-1a-0, without leading zeros. The
// same address in forward order is not matched, so the second case gets the same defaults as an
// empty file: 4000, 30 and 1.
TEST_F(Vq4Open, GigEValuesFromTheParameterFileSectionOfItsAddress) {
    char folder[260] = {};
    CLogFile::GetLogFolder(folder, sizeof folder);
    // The name is appended directly, so the folder has to come back with its closing separator.
    const std::string ini = std::string(folder) + "vq4_gige_param.ini";
    const BYTE mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    struct Case {
        const char* file;
        DWORD delay, resend, flags;
    } cases[] = {
        // the section is the address from its last byte to its first
        {"[0x5e-4d-3c-2b-1a-0]\nEthernetFlags=3\nEthernetPacketDelay=1234\nEthernetResendPercent=7\n", 1234, 7, 3},
        {"[0x0-1a-2b-3c-4d-5e]\nEthernetFlags=3\nEthernetPacketDelay=1234\n", 4000, 30, 1},
        {"", 4000, 30, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(nyx::test::writeFile(ini, c.file));
        simulate("ccd", "InterfaceCode=4\nMacAddress=00-1A-2B-3C-4D-5E\n", "GigE");
        makeCamera();
        ASSERT_EQ(preInit(), 0);
        DWORD words[8];
        std::memcpy(words, cam_->TransferGigE, sizeof words);
        EXPECT_EQ(words[0], c.delay);
        EXPECT_EQ(words[1], c.resend);
        EXPECT_EQ(words[2], c.flags);
        EXPECT_EQ(words[3], 0x01100007u);
        EXPECT_EQ(std::memcmp(cam_->TransferGigE + 24, mac, 6), 0);
        BYTE sent[32] = {};
        ASSERT_EQ(cam_->SdkFunctions.NYX_GetTransferParameter(cam_->hCamera, sent, sizeof sent), 0u);
        // Compares the four words checked above with what the library holds; bytes 16 to 23 are
        // left out, and the hardware address follows at byte 24.
        EXPECT_EQ(std::memcmp(sent, words, 16), 0);
        EXPECT_EQ(std::memcmp(sent + 24, mac, 6), 0);
        cam_.reset();
    }
    // The file lies in the program's log folder, where a later GigE open would read it.
    std::remove(ini.c_str());
}

}  // namespace
}  // namespace vq4test
