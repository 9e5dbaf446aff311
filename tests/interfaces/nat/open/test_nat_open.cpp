// Opening ports of vq4_cl_nat: the walk across one- and two-port IMAQ boards,
// the grabber's clock limit and its conversion, the first start of a camera
// in its default state, the arm time-out, and the look-up tables of one and
// two taps.
#include "nat_fixture.h"

#include <algorithm>

using namespace nattest;
using nyx::sim::ImaqControl;
using nyx::sim::Simulation;

namespace {

std::string camera(const char* name, const char* scale = "1000")
{
    return std::string("[Camera.") + name + "]\nProfile=scmos_rs\nTimeScale=" + scale + "\n";
}

struct Port {
    HANDLE h = nullptr;
    DWORD open(DWORD flags)
    {
        return lib().open(flags, &h, nullptr);
    }
    ~Port()
    {
        if (h != nullptr) lib().close(&h);
    }
};

bool heard(const char* cam)
{
    return !Simulation::instance().camera(cam)->transcript().empty();
}

VQ4_CLTransferParam transfer(HANDLE h)
{
    VQ4_CLTransferParam t{};
    EXPECT_EQ(lib().getTransfer(h, &t, sizeof t), 0u);
    return t;
}

}  // namespace

TEST(NatOpen, PortsAreNumberedAcrossOneAndTwoPortBoards)
{
    ASSERT_NE(lib().handle, nullptr);
    loadSimulation(camera("a") + camera("b") + camera("c") + camera("d") +
                   "[Board.0]\nType=nat\nPort0=a\n[Board.1]\nType=nat\nPort0=b\nPort1=c\n[Board.2]\nType=nat\nPort0=d\n");
    {
        Port p;
        ASSERT_EQ(p.open(2), 0u);
        const std::vector<std::string> walk = {"open img_nyx_0::0", "close img_nyx_0::0", "open img_nyx_1::0",
                                               "close img_nyx_1::0", "open img_nyx_1::1"};
        EXPECT_EQ(ImaqControl::instance().events(), walk);
        EXPECT_TRUE(heard("c"));
        EXPECT_FALSE(heard("a"));
        EXPECT_FALSE(heard("b"));
    }
    ImaqControl::instance().clearEvents();
    {
        // the one-port board after the two-port one
        Port p;
        ASSERT_EQ(p.open(3), 0u);
        EXPECT_EQ(ImaqControl::instance().events().back(), "open img_nyx_2::0");
        EXPECT_TRUE(heard("d"));
        EXPECT_EQ(ImaqControl::instance().port(2, 0).tapFormat, "1tap");
    }
    EXPECT_EQ(ImaqControl::instance().events().back(), "close img_nyx_2::0");
}

TEST(NatOpen, TwoPortBoardFirstAndInterfacesHeldByOtherPorts)
{
    loadSimulation(camera("a") + camera("b") + camera("c") +
                   "[Board.0]\nType=nat\nPort0=a\nPort1=b\n[Board.1]\nType=nat\nPort0=c\n");
    Port p0, p1, p2;
    ASSERT_EQ(p0.open(0), 0u);
    ASSERT_EQ(p1.open(1), 0u);
    ASSERT_EQ(p2.open(2), 0u);
    // interfaces that other ports of this library hold are taken over, never closed
    const std::vector<std::string> opened = {"open img_nyx_0::0", "open img_nyx_0::1", "open img_nyx_1::0"};
    EXPECT_EQ(ImaqControl::instance().events(), opened);
    EXPECT_TRUE(heard("a") && heard("b") && heard("c"));
    EXPECT_EQ(p1.h, reinterpret_cast<HANDLE>(257));
}

TEST(NatOpen, FirstStartClockFollowsTheGrabbersMaximum)
{
    struct Case {
        uint32_t clockAttr;  // what the board answers, MHz below 1,000,000
        uint32_t expected;   // clock the camera is configured with
        uint32_t maxClock;   // in Hz
    } cases[] = {{50, 40000000, 50000000}, {70000000, 66000000, 70000000}, {85, 80000000, 85000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clockAttr);
        loadSimulation(camera("a") + "[Board.0]\nType=nat\nPort0=a\n");
        nyx::sim::ImaqBoardProps props;
        props.clockAttr = c.clockAttr;
        ImaqControl::instance().setBoard(0, props);
        Port p;
        ASSERT_EQ(p.open(0), 0u);
        auto cam = Simulation::instance().camera("a");
        EXPECT_EQ(cam->clLink().clockFrequency, c.expected);
        EXPECT_EQ(transfer(p.h).Baudrate, 38400u);  // the first start raises the rate to at least 38400

        // a clock above the grabber's maximum is refused; the maximum itself is taken
        VQ4_CLTransferParam t = transfer(p.h);
        t.ClockFrequency = c.maxClock + 1;
        EXPECT_EQ(lib().setTransfer(p.h, &t, sizeof t), 0xA0332001u);
        EXPECT_EQ(cam->clLink().clockFrequency, c.expected);
        t.ClockFrequency = c.maxClock;
        EXPECT_EQ(lib().setTransfer(p.h, &t, sizeof t), 0u);
        EXPECT_EQ(cam->clLink().clockFrequency, c.maxClock);
    }
}

TEST(NatOpen, TwoTapLimitAndLookUpTables)
{
    loadSimulation(camera("a") + "[Board.0]\nType=nat\nPort0=a\n");
    nyx::sim::ImaqBoardProps props;
    props.interfaceType = 0x1427;
    ImaqControl::instance().setBoard(0, props);
    Port p;
    ASSERT_EQ(p.open(0), 0u);
    auto cam = Simulation::instance().camera("a");

    // one tap: 16-bit identity table
    auto st = ImaqControl::instance().port(0, 0);
    EXPECT_EQ(st.tapFormat, "1tap");
    EXPECT_EQ(st.binThresholdHigh, 0xFFFFu);
    ASSERT_EQ(st.userLut.size(), 65536u);
    for (size_t i = 0; i < st.userLut.size(); i += 4099) EXPECT_EQ(st.userLut[i], i);
    EXPECT_EQ(st.userLut[65535], 65535);

    // two taps above 40 MHz on a 0x1427 board: refused, camera and grabber back on one tap
    VQ4_CLTransferParam t = transfer(p.h);
    ASSERT_EQ(t.ClockFrequency, 80000000u);
    t.DataFormat = 2;
    EXPECT_EQ(lib().setTransfer(p.h, &t, sizeof t), 0x8033200Cu);
    EXPECT_EQ(cam->clLink().dataFormat, 1);
    EXPECT_EQ(transfer(p.h).DataFormat & 0xF, 1u);

    // at 40 MHz two taps work: a 12-bit table that shifts an MSB-aligned camera's samples
    t.ClockFrequency = 40000000;
    EXPECT_EQ(lib().setTransfer(p.h, &t, sizeof t), 0u);
    EXPECT_EQ(cam->clLink().dataFormat, 2);
    st = ImaqControl::instance().port(0, 0);
    EXPECT_EQ(st.tapFormat, "2tap");
    EXPECT_EQ(st.binThresholdHigh, 0xFFFu);
    ASSERT_EQ(st.userLut.size(), 4096u);
    for (size_t i = 0; i < 4096; i += 97) EXPECT_EQ(st.userLut[i], i << 4);

    // an LSB-aligned camera gets the plain table
    ASSERT_EQ(send(p.h, SET_BIT_ALIGNMENT, {1}), 0u);
    EXPECT_EQ(lib().setTransfer(p.h, &t, sizeof t), 0u);
    st = ImaqControl::instance().port(0, 0);
    ASSERT_EQ(st.userLut.size(), 4096u);
    for (size_t i = 0; i < 4096; i += 97) EXPECT_EQ(st.userLut[i], i);
}

TEST(NatOpen, ArmDuringTheFirstStartWaitsFourSeconds)
{
    // camera time runs 100 times faster: the library's 4000 ms become 40 ms of real time
    loadSimulation(camera("a", "100") + "[Board.0]\nType=nat\nPort0=a\n");
    auto cam = Simulation::instance().camera("a");
    cam->injectFault({nyx::sim::FaultKind::NoAnswer, ARM_CAMERA, 0, 1});
    {
        Port p;
        EXPECT_EQ(p.open(0), 0x80332001u);  // not armed: recording is refused, the first start fails
        EXPECT_EQ(p.h, nullptr);
    }
    const auto tr = cam->transcript();
    auto arm = std::find_if(tr.begin(), tr.end(), [](const auto& e) {
        return e.request.size() >= 2 && (e.request[0] | (e.request[1] << 8)) == ARM_CAMERA;
    });
    ASSERT_NE(arm, tr.end());
    ASSERT_FALSE(arm->reply.has_value());
    ASSERT_NE(arm + 1, tr.end());
    // the header read waits twice the command time-out
    const uint64_t gapMs = ((arm + 1)->cameraTimeNs - arm->cameraTimeNs) / 1000000;
    EXPECT_GE(gapMs, 8000u);
    EXPECT_LT(gapMs, 40000u);

    // nothing of the failed open is left: the port opens again
    Port again;
    EXPECT_EQ(again.open(0), 0u);
}

TEST(NatOpen, ContractAndFrameBufferExports)
{
    EXPECT_EQ(lib().sym("Set_SoftROI_Parameters"), nullptr);
    for (const char* name : {"Open_Cam", "Close_Cam", "Set_Image_Buffer", "Cancel_Images", "Get_Image_Queued",
                             "Get_Pending_Buffer", "Check_Device_Availability", "Get_Generation_Count",
                             "Set_Transfer_Parameters", "Get_Transfer_Parameters", "Control_Command", "Get_Camera_Error",
                             "Set_Timeouts", "Set_Image_Parameters", "Open_Cam_Ext", "Start_Aquire", "Stop_Aquire",
                             "Unblock_image_buffer"})
        EXPECT_NE(lib().sym(name), nullptr) << name;

    loadSimulation(camera("a") + "[Board.0]\nType=nat\nPort0=a\n");
    Port p;
    ASSERT_EQ(p.open(0), 0u);
    int picture = 17;
    EXPECT_EQ(lib().waitForImage(p.h, &picture), 0u);
    EXPECT_EQ(picture, 17);
    WORD marker = 0;
    WORD* address = &marker;
    DWORD width = 0;
    EXPECT_EQ(lib().bufferAdr(p.h, 0, &address, &width), 0u);
    EXPECT_EQ(address, &marker);
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(lib().freeBuffers(p.h, nullptr), 0u);  // none allocated
    EXPECT_EQ(lib().waitForImage(reinterpret_cast<HANDLE>(0x109), &picture), 0x80332006u);

    // buffer-list mode with the caller's buffers: the last one loops back
    ASSERT_EQ(lib().setBufferManagement(p.h, 0x2), 0u);
    std::vector<std::vector<uint8_t>> mem(3, std::vector<uint8_t>(1280 * 1024 * 2));
    void* table[3] = {mem[0].data(), mem[1].data(), mem[2].data()};
    EXPECT_EQ(lib().allocate(p.h, 3, table), 0u);
    EXPECT_EQ(lib().allocate(p.h, 3, table), 0x8033300Bu);
    EXPECT_EQ(lib().freeBuffers(p.h, table), 0u);
    ASSERT_EQ(lib().setBufferManagement(p.h, 0x4), 0u);
}
