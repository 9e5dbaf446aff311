// vq4_cl_me4 with its grabber, loaded by name and driven through its
// exports: boards and ports, the runtime's version gates, transfer
// parameters with format switches and their rollback, the post-arm step under
// the command mutex and the frame-buffer exports. The grabber runtime
// stand-in records what it was told; the simulated cameras what they heard.
#include "../me4_lib_test.h"
#include "vq4_interface.h"

#include "fglib5.h"
#include "nyx_telegram.h"
#include "os/folders.h"
#include "os/library.h"
#include "sim/grabber_link.h"
#include "sim/simulation.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using nyx::sim::GrabberCall;
using nyx::sim::GrabberControl;
using nyx::sim::Simulation;

// Runtime board indexes: 0 an me3 board, 1 and 2 microEnable IV boards
// (ports 0/1 and 2/3). Camera "c" has no Camera Link configuration.
const char* kSimulation =
    "[Camera.c]\nProfile=ccd\nTimeScale=500\n"
    "[Camera.a]\nProfile=scmos_rs\nTimeScale=500\n"
    "[Camera.b]\nProfile=scmos_rs\nSerialNumber=77\nTimeScale=500\n"
    "[Board.0]\nType=me3\n"
    "[Board.1]\nType=me4\nPort0=c\n"
    "[Board.2]\nType=me4\nPort0=a\nPort1=b\n";

using PFN_SetBufMgmt = NYX_ErrorCode (*)(HANDLE, int);
using PFN_AllocFb = NYX_ErrorCode (*)(HANDLE, int, void**);
using PFN_FreeFb = NYX_ErrorCode (*)(HANDLE, void**);
using PFN_Start = NYX_ErrorCode (*)(HANDLE, int, DWORD);
using PFN_Stop = NYX_ErrorCode (*)(HANDLE);
using PFN_Wait = NYX_ErrorCode (*)(HANDLE, int*);
using PFN_Unblock = NYX_ErrorCode (*)(HANDLE, int);
using PFN_Adr = NYX_ErrorCode (*)(HANDLE, int, WORD**, DWORD*);
using PFN_Transfer = NYX_ErrorCode (*)(HANDLE, void*, DWORD);

using me4test::count;
using me4test::logPath;
using me4test::paramPath;

class Me4Grabber : public me4test::Me4LibTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(nyx::test::writeFile(nyx::os::commonAppDataDir() + "/simulation.ini", kSimulation));
        ASSERT_TRUE(Simulation::instance().load());
    }
    void SetUp() override
    {
        GrabberControl::instance().reset();
        for (const char* n : {"a", "b", "c"}) {
            cam(n)->powerCycle();
            cam(n)->clearTranscript();
        }
    }
    void TearDown() override
    {
        Me4LibTest::TearDown();
        GrabberControl::instance().reset();
    }
    static std::shared_ptr<nyx::sim::Camera> cam(const char* n) { return Simulation::instance().camera(n); }

    void load(const std::string& params = "LOGGING=0x10043\n")
    {
        ASSERT_TRUE(nyx::test::writeFile(paramPath(), params));
        ASSERT_TRUE(nyx::test::writeFile(logPath(), ""));
        ASSERT_NO_FATAL_FAILURE(loadLibrary());
        getTransfer = reinterpret_cast<PFN_Transfer>(sym("Get_Transfer_Parameters"));
        setTransfer = reinterpret_cast<PFN_Transfer>(sym("Set_Transfer_Parameters"));
        setBufMgmt = reinterpret_cast<PFN_SetBufMgmt>(sym("Set_buffer_management"));
        allocFb = reinterpret_cast<PFN_AllocFb>(sym("Allocate_Framebuffer"));
        freeFb = reinterpret_cast<PFN_FreeFb>(sym("Free_Framebuffer"));
        start = reinterpret_cast<PFN_Start>(sym("Start_Aquire"));
        stop = reinterpret_cast<PFN_Stop>(sym("Stop_Aquire"));
        wait = reinterpret_cast<PFN_Wait>(sym("Wait_for_image"));
        unblock = reinterpret_cast<PFN_Unblock>(sym("Unblock_image_buffer"));
        adr = reinterpret_cast<PFN_Adr>(sym("Get_image_buffer_adr"));
        ASSERT_TRUE(getTransfer && setTransfer && setBufMgmt && allocFb && freeFb && start && stop && wait && unblock &&
                    adr);
    }
    VQ4_CLTransferParam transfer(HANDLE h)
    {
        VQ4_CLTransferParam t{};
        EXPECT_EQ(getTransfer(h, &t, sizeof t), 0u);
        return t;
    }
    static std::string log() { return nyx::test::readFile(logPath()); }
    static GrabberControl::BoardState board(unsigned i) { return GrabberControl::instance().board(i); }
    static size_t sent(const char* camName, WORD code)
    {
        size_t n = 0;
        for (const auto& t : cam(camName)->transcript())
            if (t.request.size() >= 2 && (t.request[0] | (t.request[1] << 8)) == code) ++n;
        return n;
    }

    PFN_Transfer getTransfer = nullptr, setTransfer = nullptr;
    PFN_SetBufMgmt setBufMgmt = nullptr;
    PFN_AllocFb allocFb = nullptr;
    PFN_FreeFb freeFb = nullptr;
    PFN_Start start = nullptr;
    PFN_Stop stop = nullptr;
    PFN_Wait wait = nullptr;
    PFN_Unblock unblock = nullptr;
    PFN_Adr adr = nullptr;
};

TEST_F(Me4Grabber, PortsCountMicroEnableBoardsOnlyAndSiblingsShareTheDualApplet)
{
    load();
    HANDLE p3 = openOk(3);
    // port 3: second microEnable IV board (runtime index 2, behind the me3 board), DMA channel 1
    EXPECT_EQ(count(log(), "open_grabber: Fg_Init(DualAreaGray16.dll,2)"), 1u);
    EXPECT_EQ(board(2).applet, "DualAreaGray16.dll");
    EXPECT_TRUE(board(2).params.count({1, FG_WIDTH}));
    EXPECT_FALSE(board(2).params.count({0, FG_WIDTH}));

    HANDLE p2 = openOk(2);  // the sibling shares the loaded dual applet
    EXPECT_EQ(board(2).loads, 1u);
    EXPECT_EQ(count(log(), "open_grabber: second_port found"), 1u);
    close(p2);
    EXPECT_EQ(board(2).applet, "DualAreaGray16.dll");  // still serves port 3
    EXPECT_EQ(transfer(p3).DataFormat & 0xF, 1u);
    close(p3);
    EXPECT_EQ(board(2).applet, "");

    openOk(0);
    EXPECT_EQ(count(log(), "open_grabber: Fg_Init(DualAreaGray16.dll,1)"), 1u);
    EXPECT_EQ(board(1).applet, "DualAreaGray16.dll");
    DWORD r = 0;
    EXPECT_EQ(open(1, &r), nullptr);  // no camera on port 1
    EXPECT_EQ(r, 0x80332001u);
}

TEST_F(Me4Grabber, RuntimeVersionGatesOpenHighSpeedAppletAndFastStop)
{
    struct Case {
        const char* version;
        const char* params;
        DWORD result;
        const char* applet;
        bool fastStop;
    } cases[] = {
        {"5.0.9", "", 0x80332006u, "", false},
        {"5.1.0", "", 0, "FullAreaGray8.dll", false},
        {"5.1.2", "", 0, "FullAreaGray8_HS.dll", false},
        {"5.1.2", "GENERAL=0x20000\n", 0, "FullAreaGray8.dll", false},
        {"5.1.4", "", 0, "FullAreaGray8_HS.dll", true},
        {"6.0.0", "IMAGE_WAIT_TIME=30\n", 0, "FullAreaGray8_HS.dll", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.params);
        load(std::string("LOGGING=0x10003\n") + c.params);
        GrabberControl::instance().setRuntimeVersion(c.version);
        DWORD r = 1;
        HANDLE h = open(0x500 | 2, &r);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(board(2).applet, c.applet);
        if (c.result != 0) {
            EXPECT_EQ(count(log(), "open_grabber: Me4 runtime version must at least be 5.1.0"), 1u);
        }
        const bool longWait = count(log(), "open_grabber: Grabber has ME4_FAST_STOP wait 360000seconds") == 1;
        const bool wait30 = count(log(), "open_grabber: Grabber has ME4_FAST_STOP wait 30seconds") == 1;
        EXPECT_EQ(longWait || wait30, c.fastStop);
        if (h != nullptr) close(h);
        TearDown();
    }
}

TEST_F(Me4Grabber, MakerAppletsLoadFromTheDataFolderNeverFromTheCurrentFolder)
{
    load();
    // the simulated set-up put its own copy there: without it, only the planted one exists
    const std::string data = nyx::os::nyxDataDir() + "/me4/NYX_scmos_ls.hap";
    ::unlink(data.c_str());
    const std::string cwdDir = nyx::test::makeTempDir("cwd");
    ASSERT_TRUE(nyx::test::writeFile(cwdDir + "/NYX_scmos_ls.hap", "Version=12\n"));
    char here[4096] = {};
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir(cwdDir.c_str()), 0);
    DWORD r = 0;
    EXPECT_EQ(open(0x700 | 2, &r), nullptr);
    EXPECT_EQ(r, 0x80332006u);
    EXPECT_EQ(count(log(), "open_grabber: Fg_Init(NYX_scmos_ls.hap,2) failed with"), 1u);
    EXPECT_EQ(board(2).loads, 0u);

    ASSERT_TRUE(nyx::test::writeFile(data, "Version=12\n"));
    open(0x700 | 2, &r);
    EXPECT_EQ(count(log(), "open_grabber: Fg_Init(" + data + ",2)"), 1u);
    EXPECT_EQ(board(2).loads, 1u);
    ::unlink(data.c_str());
    ASSERT_EQ(::chdir(here), 0);
}

TEST_F(Me4Grabber, FormatSwitchesReloadAppletsOnlyWhenTheAppletMustChange)
{
    load();
    HANDLE h = openOk(2);
    VQ4_CLTransferParam t = transfer(h);
    struct Step {
        DWORD format;
        const char* applet;
        unsigned loads;
        int camtyp;
    } steps[] = {
        {5, "FullAreaGray8_HS.dll", 2, 310},      // 1x16 -> 5x16: full applet
        {7, "FullAreaGray8_HS.dll", 2, 310},      // 5x16 -> 5x12: same applet
        {0x107, "FullAreaGray8_HS.dll", 3, 310},  // readout bits added: reloaded
        {0x105, "FullAreaGray8_HS.dll", 3, 310},  // readout bits kept
        {1, "DualAreaGray16.dll", 4, 16},         // back to 1x16: dual applet
        {2, "DualAreaGray16.dll", 4, 112},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.format);
        t.DataFormat = s.format;
        ASSERT_EQ(setTransfer(h, &t, sizeof t), 0u);
        EXPECT_EQ(board(2).applet, s.applet);
        EXPECT_EQ(board(2).loads, s.loads);
        EXPECT_EQ(board(2).params.at({0, FG_CAMERA_LINK_CAMTYP}), s.camtyp);
        EXPECT_EQ(cam("a")->clLink().dataFormat, s.format & 0xF);
        EXPECT_EQ(cam("a")->clLink().outputFormat, s.format & 0xFF00);
        EXPECT_EQ(transfer(h).DataFormat, s.format);
    }
    // an equal record sends no configuration telegram
    cam("a")->clearTranscript();
    ASSERT_EQ(setTransfer(h, &t, sizeof t), 0u);
    EXPECT_EQ(sent("a", SET_CL_CONFIGURATION), 0u);
}

TEST_F(Me4Grabber, FormatsRefusedBeforeTheCameraIsChanged)
{
    load();
    HANDLE a = openOk(2);
    HANDLE c = openOk(0);
    struct Case {
        HANDLE h;
        const char* cam;
        DWORD format;
        DWORD result;
    } cases[] = {
        {a, "a", 8, 0x80332027u},   // 10x8: the grabber has no set-up for it
        {a, "a", 4, 0x80332027u},   // 4x16: the camera can, the transfer check refuses
        {a, "a", 3, 0x80332027u},
        {c, "c", 5, 0x80331020u},   // the camera cannot send 5x16
        {c, "c", 4, 0x80331020u},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.format);
        VQ4_CLTransferParam t = transfer(k.h);
        const auto loads = board(1).loads + board(2).loads;
        cam(k.cam)->clearTranscript();
        t.DataFormat = k.format;
        EXPECT_EQ(setTransfer(k.h, &t, sizeof t), k.result);
        EXPECT_EQ(sent(k.cam, SET_CL_CONFIGURATION), 0u);
        EXPECT_EQ(cam(k.cam)->clLink().dataFormat, 1u);
        EXPECT_EQ(board(1).loads + board(2).loads, loads);
    }
}

TEST_F(Me4Grabber, RefusedGrabberChangeLeavesCameraAndGrabberAsTheyWere)
{
    load();
    HANDLE h = openOk(2);
    const VQ4_CLTransferParam before = transfer(h);
    const auto widthBefore = board(2).params.at({0, FG_WIDTH});

    // the sibling port is open: no switch to the full applet
    HANDLE sib = openOk(3);
    VQ4_CLTransferParam t = before;
    t.DataFormat = 5;
    t.ClockFrequency = 60000000;
    EXPECT_EQ(setTransfer(h, &t, sizeof t), 0x8033200Cu);
    EXPECT_GE(sent("a", SET_CL_CONFIGURATION), 2u);  // changed, then put back
    EXPECT_EQ(count(log(), "set_grabber_par: cannot switch to full because second port is open"), 1u);
    close(sib);

    // the full applet does not load: the dual applet comes back
    GrabberControl::instance().failNext(GrabberCall::Init);
    EXPECT_EQ(setTransfer(h, &t, sizeof t), 0x80332006u);

    for (int i = 0; i < 2; ++i) {
        const VQ4_CLTransferParam now = transfer(h);
        EXPECT_EQ(std::memcmp(&now, &before, sizeof now), 0);
        EXPECT_EQ(cam("a")->clLink().dataFormat, 1u);
        EXPECT_EQ(cam("a")->clLink().clockFrequency, before.ClockFrequency);
        EXPECT_EQ(board(2).applet, "DualAreaGray16.dll");
        EXPECT_EQ(board(2).params.at({0, FG_CAMERA_LINK_CAMTYP}), 16);
        EXPECT_EQ(board(2).params.at({0, FG_FORMAT}), 1);
        EXPECT_EQ(board(2).params.at({0, FG_WIDTH}), widthBefore);
    }
    // and the port works on
    t = before;
    t.DataFormat = 2;
    EXPECT_EQ(setTransfer(h, &t, sizeof t), 0u);
    EXPECT_EQ(cam("a")->clLink().dataFormat, 2u);
}

TEST_F(Me4Grabber, ArmRunsThePostArmTelegramsUnderTheCommandMutex)
{
    load();
    HANDLE h = openOk(2);
    cam("a")->clearTranscript();
    const size_t mark = log().size();  // the open's first start arms the camera too
    std::vector<uint8_t> tel = {static_cast<uint8_t>(ARM_CAMERA & 0xFF), static_cast<uint8_t>(ARM_CAMERA >> 8), 5, 0,
                                0};
    uint8_t reply[16] = {};
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(command(h, tel.data(), 5, reply, 5), 0u);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 4 * 3 * 200);  // a waiting mutex would have taken 3 x 200 ms for each of the 4 telegrams

    std::vector<WORD> codes;
    for (const auto& t : cam("a")->transcript())
        if (t.request.size() >= 2) codes.push_back(static_cast<WORD>(t.request[0] | (t.request[1] << 8)));
    const std::vector<WORD> expected = {ARM_CAMERA, GET_ROI, GET_TIMESTAMP_MODE, GET_PIXELRATE, GET_DOUBLE_IMAGE_MODE};
    EXPECT_EQ(codes, expected);
    for (const auto& t : cam("a")->transcript()) EXPECT_TRUE(t.reply.has_value());
    EXPECT_EQ(count(log().substr(mark), "Control_Command: ARM_CAMERA succesfull do grabber_post_arm()"), 1u);
    EXPECT_EQ(count(log().substr(mark), "Control_Command: post arm returned errval 0x0"), 1u);
    EXPECT_EQ(count(log(), "Timeout waiting for Mutex"), 0u);
}

TEST_F(Me4Grabber, FrameBufferExportsEdgeCases)
{
    load();
    HANDLE h = openOk(0);

    // a second allocation is refused and keeps the first buffers
    ASSERT_EQ(allocFb(h, 3, nullptr), 0u);
    WORD* first = nullptr;
    ASSERT_EQ(adr(h, 1, &first, nullptr), 0u);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(allocFb(h, 5, nullptr), 0x8033300Bu);
    WORD* again = nullptr;
    EXPECT_EQ(adr(h, 1, &again, nullptr), 0u);
    EXPECT_EQ(again, first);

    // flags without a mode are refused
    EXPECT_EQ(start(h, 0, 0), 0xA0332001u);
    // unblocking belongs to the blocking mode
    ASSERT_EQ(start(h, 0, 0x2), 0u);
    EXPECT_EQ(unblock(h, 1), 0xA0330001u);
    // a runtime that answers the stop with "not running" stopped all the same
    GrabberControl::instance().setStopResult(-3010);
    EXPECT_EQ(stop(h), 0u);
    GrabberControl::instance().setStopResult(0);
    EXPECT_EQ(stop(h), 0u);  // not running any more: also -3010
    GrabberControl::instance().setStopResult(-1);
    ASSERT_EQ(start(h, 0, 0x4), 0u);
    EXPECT_EQ(stop(h), 0x80332020u);
    GrabberControl::instance().setStopResult(0);
    EXPECT_EQ(freeFb(h, nullptr), 0u);
    EXPECT_EQ(freeFb(h, nullptr), 0u);  // nothing left to free

    // buffers the caller owns, one slot empty
    ASSERT_EQ(setBufMgmt(h, 0x2), 0u);
    std::vector<std::vector<uint8_t>> mem(3, std::vector<uint8_t>(1280 * 1024 * 2));
    void* table[3] = {mem[0].data(), nullptr, mem[2].data()};
    ASSERT_EQ(allocFb(h, 3, table), 0u);
    WORD* p = nullptr;
    EXPECT_EQ(adr(h, 3, &p, nullptr), 0u);
    EXPECT_EQ(static_cast<void*>(p), mem[2].data());
    EXPECT_EQ(freeFb(h, table), 0u);

    HANDLE none = reinterpret_cast<HANDLE>(0x105);
    EXPECT_EQ(allocFb(none, 1, nullptr), 0x80332006u);
    EXPECT_EQ(stop(none), 0x80332006u);
}

// From runtime 5.1.4 a stop ends a wait for the next image at once.
TEST_F(Me4Grabber, StopEndsAWaitingFetchFromRuntime514)
{
    load();
    GrabberControl::instance().setRuntimeVersion("5.1.4");
    HANDLE h = openOk(0);  // the camera does not record: no image comes
    ASSERT_EQ(allocFb(h, 2, nullptr), 0u);
    ASSERT_EQ(start(h, 0, 0x4), 0u);
    const int othersWaiting = GrabberControl::instance().fetchesWaiting();
    auto waiting = std::async(std::launch::async, [&] {
        int picture = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const DWORD r = wait(h, &picture);
        return std::pair{r, std::chrono::steady_clock::now() - t0};
    });
    // Stop only once the fetch really waits: a stop before it would not end it.
    for (int i = 0; i < 10000 && GrabberControl::instance().fetchesWaiting() <= othersWaiting; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(GrabberControl::instance().fetchesWaiting(), othersWaiting);
    EXPECT_EQ(stop(h), 0u);
    const auto [r, took] = waiting.get();
    EXPECT_EQ(r, 0xA0332005u);
    EXPECT_LT(took, std::chrono::milliseconds(5500));  // the runtime's own time-out is 6 s
    EXPECT_EQ(freeFb(h, nullptr), 0u);
}

}  // namespace
