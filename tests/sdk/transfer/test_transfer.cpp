// The interface family through VQ4_Cam (libvq4_cam.so): transfer parameters
// and the automatic choice for the sCMOS camera (over a Camera Link build of
// the stand-in that checks lookup tables), the image transfer modes of the
// USB 3.0 stand-in with the sizes they deliver, the device status with the
// lost-connection bit, time-outs, and the GigE address of a camera whose
// own interface code is GigE.
#include "vq4_cam.h"
#include "sdk_open.h"

#include "nyx_structures.h"
#include "os/prompt.h"
#include "sim/camera.h"
#include "sim/image_source.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

NYX_APIManagement& apiTransfer(HANDLE h) { return static_cast<NYX_Camera*>(h)->strAPIManager; }
std::shared_ptr<nyx::sim::Camera> sim(const char* name) { return nyx::sim::Simulation::instance().camera(name); }

std::vector<std::vector<uint8_t>> requests(const nyx::sim::Camera& cam, WORD code) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& e : cam.transcript())
        if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && e.request.size() >= 2 &&
            (e.request[0] | (e.request[1] << 8)) == code)
            out.push_back(e.request);
    return out;
}

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("NYX_PLUGIN_DIR", TRANSFER_TEST_PLUGINS, 1);
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
            "[Camera.usb]\nProfile=ccd\nTimeScale=20\n"
            "[Camera.fw]\nProfile=ccd\nInterfaceCode=1\n"
            "[Camera.gige]\nProfile=ccd\nInterfaceCode=4\n"
            "[Camera.vano]\nProfile=scmos_rs\n"
            "[Interface.USB3]\nPort0=usb\nPort1=fw\n[Interface.GigE]\nPort0=gige\n[Interface.CLXFER]\nPort0=vano\n"));
        nyx::os::clearHeadlessHistory();
    }
    void TearDown() override {
        for (HANDLE h : open_) NYX_CloseCamera(h);
    }
    HANDLE open(WORD type, WORD port = 0) {
        HANDLE h = nullptr;
        EXPECT_EQ(nyx::test::openCamera(&h, type, port), 0u);
        if (h) open_.push_back(h);
        return h;
    }
    std::vector<HANDLE> open_;
};

TEST_F(TransferTest, TransferParameterBlockPassesInWholeDwords) {
    HANDLE h = open(NYX_INTERFACE_USB3);
    ASSERT_NE(h, nullptr);
    const DWORD copy[5] = {1, 2, 3, 4, 5};
    std::memcpy(apiTransfer(h).dwTransferParams, copy, sizeof copy);
    // nothing given: the library keeps its set-up, the copy stays
    EXPECT_EQ(NYX_SetTransferParameter(h, nullptr, 0), 0u);
    EXPECT_EQ(std::memcmp(apiTransfer(h).dwTransferParams, copy, sizeof copy), 0);
    EXPECT_EQ(NYX_SetTransferParameter(h, nullptr, 4), NYX_ERROR_SDK_BADMEMORY);
    EXPECT_EQ(NYX_SetTransferParameter(h, nullptr, -1), NYX_ERROR_SDK_BADMEMORY);
    // 7 bytes: 4 go to the library
    BYTE block[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0};
    ASSERT_EQ(NYX_SetTransferParameter(h, block, 7), 0u);
    BYTE back[8] = {};
    ASSERT_EQ(NYX_GetTransferParameter(h, back, 8), 0u);
    EXPECT_EQ(std::vector<BYTE>(back, back + 8), std::vector<BYTE>({0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}));
    // the default path of the automatic call: the block as it is
    DWORD autoBlock[6] = {9, 8, 7, 6, 5, 4};
    ASSERT_EQ(NYX_SetTransferParametersAuto(h, autoBlock, sizeof autoBlock), 0u);
    EXPECT_EQ(std::memcmp(apiTransfer(h).dwTransferParams, autoBlock, 20), 0);
    EXPECT_EQ(NYX_SetTransferParametersAuto(h, nullptr, 0), 0u);
}

// 0x1300 sCMOS camera over a Camera Link library: format and lookup table
// follow the ROI width and pixel rate; a library without the camera's
// lookup table falls back to packed 12 bit.
TEST_F(TransferTest, AutomaticParametersOfTheScmosCamera) {
    HANDLE h = open(NYX_INTERFACE_CAMERALINK_ME3);
    ASSERT_NE(h, nullptr);
    auto vano = sim("vano");
    ASSERT_EQ(NYX_SetPixelRate(h, 272250000), 0u);
    ASSERT_EQ(NYX_SetInterfaceOutputFormat(h, 2, 0x0200, 0, 0), 0u);
    struct Case {
        WORD x0, x1;
        DWORD pixelRate;
        WORD lutFormat;
        DWORD dataFormat;
        WORD lut;
    };
    const Case cases[] = {
        {257, 2304, 272250000, 0, 0x0209, 0x1612},  // 2048 wide at the fast rate: compressed codes
        {321, 2240, 272250000, 0, 0x0205, 0},       // 1920 wide: 5x16
        {257, 2304, 95333333, 0, 0x0205, 0},        // slow rate
        {257, 2304, 272250000, 3, 0x0107, 0},       // the library lacks the camera's table
    };
    for (const Case& c : cases) {
        vano->withLock([&] { vano->internal().cl.lutFormat = c.lutFormat; });
        ASSERT_EQ(NYX_SetPixelRate(h, c.pixelRate), 0u);
        ASSERT_EQ(NYX_SetROI(h, c.x0, 1, c.x1, 2160), 0u);
        VQ4_CLTransferParam mine{};
        ASSERT_EQ(NYX_GetTransferParameter(h, &mine, sizeof mine), 0u);
        EXPECT_EQ(NYX_SetTransferParametersAuto(h, nullptr, 0), 0u) << c.x0;
        VQ4_CLTransferParam now{};
        ASSERT_EQ(NYX_GetTransferParameter(h, &now, sizeof now), 0u);
        EXPECT_EQ(now.DataFormat, c.dataFormat) << c.x0 << " " << c.pixelRate;
        WORD id = 0xFFFF, par = 0xFFFF;
        ASSERT_EQ(NYX_GetActiveLookupTable(h, &id, &par), 0u);
        EXPECT_EQ(id, c.lut);
    }
    // a 20-byte block of the caller's brings its own format and gets the result back
    vano->withLock([&] { vano->internal().cl.lutFormat = 0; });
    VQ4_CLTransferParam caller{};
    caller.DataFormat = 0x0202;
    ASSERT_EQ(NYX_SetTransferParametersAuto(h, &caller, sizeof caller), 0u);
    EXPECT_EQ(caller.DataFormat, 0x0202u);
    EXPECT_EQ(apiTransfer(h).dwTransferParams[3], 0x0202u);
}

TEST_F(TransferTest, TransferModesWhereTheLibraryHasThem) {
    HANDLE h = open(NYX_INTERFACE_USB3);
    ASSERT_NE(h, nullptr);
    constexpr WORD W = 64, H = 32;
    ASSERT_EQ(NYX_SetADCOperation(h, 1), 0u);
    ASSERT_EQ(NYX_SetROI(h, 1, 1, W, H), 0u);
    NYX_ImageTransferModeParam m{};
    m.wSize = sizeof m;
    auto set = [&](WORD mode, WORD tw, WORD th, WORD s1 = 1, WORD s2 = 1) {
        m = NYX_ImageTransferModeParam{};
        m.wSize = sizeof m;
        m.wMode = mode;
        m.wImageWidth = W;
        m.wImageHeight = H;
        m.wTxWidth = tw;
        m.wTxHeight = th;
        m.wScale1 = s1;
        m.wScale2 = s2;
        return NYX_SetImageTransferMode(h, &m, sizeof m);
    };
    // refusals before the library is asked
    EXPECT_EQ(set(4, 32, 16, 3), NYX_ERROR_SDK_WRONGVALUE);
    EXPECT_EQ(set(5, 32, 16, 1, 32), NYX_ERROR_SDK_WRONGVALUE);
    EXPECT_EQ(set(2, 9, 16), NYX_ERROR_SDK_WRONGVALUE);
    m.wTxWidth = 32;
    m.wSize = 20;
    EXPECT_EQ(NYX_SetImageTransferMode(h, &m, sizeof m), NYX_ERROR_SDK_STRUCTSIZE);
    EXPECT_EQ(NYX_SetImageTransferMode(h, nullptr, sizeof m), NYX_ERROR_SDK_BADMEMORY);

    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    SHORT nr = -1;
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    ASSERT_EQ(NYX_AllocateBuffer(h, &nr, DWORD{W} * H * 2, &buf, &ev), 0u);
    // a queued buffer blocks a change
    ASSERT_EQ(NYX_SetRecordingState(h, 0), 0u);
    ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, nr, W, H, 14), 0u);
    EXPECT_EQ(set(2, 32, 16), NYX_ERROR_SDK_BUFFER_QUEUED);
    ASSERT_EQ(NYX_CancelImages(h), 0u);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);

    // half size at 8 bit, and scaled by 2: each delivered image has the
    // size the SDK computes, filled with the top bytes of the picked pixels
    struct Mode {
        WORD mode, scale;
        DWORD w, h, step;
    };
    const Mode modes[] = {{2, 1, 32, 16, 2}, {4, 4, 16, 8, 4}};
    for (const Mode& md : modes) {
        ASSERT_EQ(set(md.mode, 32, 16, md.scale, md.scale), 0u);
        EXPECT_EQ(apiTransfer(h).wTransferMode, md.mode);
        std::memset(buf, 0xEE, DWORD{W} * H * 2);
        sim("usb")->clearTranscript();
        ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, nr, W, H, 14), 0u);
        NYX_Buflist bl{};
        bl.sBufNr = nr;
        for (int i = 0; i < 100 && !(bl.dwStatusDll & NYX_BUFFER_EVENT_SET); ++i)
            ASSERT_EQ(NYX_WaitforBuffer(h, 1, &bl, 5000), 0u);
        ASSERT_EQ(bl.dwStatusDrv, 0u) << md.mode;
        uint32_t number = 0;
        for (const auto& e : sim("usb")->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) number = e.imageNumber;
        nyx::sim::PatternGeometry g;
        g.width = W;
        g.height = H;
        g.bits = 14;
        const auto* bytes = reinterpret_cast<const uint8_t*>(buf);
        int wrong = 0;
        for (DWORD y = 0; y < md.h; ++y)
            for (DWORD x = 0; x < md.w; ++x)
                wrong += bytes[y * md.w + x] != (nyx::sim::patternPixel(g, x * md.step, y * md.step, number) >> 8);
        EXPECT_EQ(wrong, 0) << md.mode;
        EXPECT_EQ(bytes[md.w * md.h], 0xEE) << "written past the computed size, mode " << md.mode;
    }
    ASSERT_EQ(NYX_SetRecordingState(h, 0), 0u);
    ASSERT_EQ(set(0, 0, 0), 0u);

    // with metadata lines the library is told them, the caller sees image lines
    WORD size = 0, version = 0;
    ASSERT_EQ(NYX_SetMetaDataMode(h, 1, &size, &version), 0u);
    ASSERT_EQ(set(2, 40, 100), 0u);
    EXPECT_EQ(m.wTxHeight, 102);
    EXPECT_EQ(apiTransfer(h).wTxHeight, 100);
    NYX_ImageTransferModeParam got{};
    got.wSize = sizeof got;
    ASSERT_EQ(NYX_GetImageTransferMode(h, &got, sizeof got), 0u);
    EXPECT_EQ(got.wTxWidth, 40);
    EXPECT_EQ(got.wTxHeight, 100);
    got.wSize = 50;
    EXPECT_EQ(NYX_GetImageTransferMode(h, &got, sizeof got), NYX_ERROR_SDK_STRUCTSIZE);
    ASSERT_EQ(NYX_SetMetaDataMode(h, 0, &size, &version), 0u);
    ASSERT_EQ(set(0, 0, 0), 0u);
    ASSERT_EQ(NYX_FreeBuffer(h, nr), 0u);
}

TEST_F(TransferTest, DeviceStatusMarksALostConnection) {
    HANDLE h = open(NYX_INTERFACE_USB3);
    ASSERT_NE(h, nullptr);
    DWORD status[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    sim("usb")->clearTranscript();
    EXPECT_EQ(NYX_GetDeviceStatus(h, 7, status, 2), NYX_ERROR_SDK_INVALIDHANDLE);
    ASSERT_EQ(NYX_GetDeviceStatus(h, apiTransfer(h).wCameraNum, status, 2), 0u);
    EXPECT_EQ(status[0], 0x80000000u);
    EXPECT_EQ(status[1], 1u);  // the stand-in's generation count
    EXPECT_EQ(NYX_CheckDeviceAvailability(h, 0), 0u);
    DWORD timeouts[2] = {400, 2000};
    EXPECT_EQ(NYX_SetTimeouts(h, timeouts, sizeof timeouts), 0u);
    EXPECT_EQ(NYX_SetTimeouts(h, nullptr, 8), NYX_ERROR_SDK_BADMEMORY);

    // the cable is pulled: the next telegram finds no camera
    sim("usb")->injectFault({nyx::sim::FaultKind::Disconnect, 0, 0, 1});
    WORD mode = 0;
    EXPECT_NE(NYX_GetTriggerMode(h, &mode), 0u);
    const NYX_ErrorCode lost = NYX_GetDeviceStatus(h, apiTransfer(h).wCameraNum, status, 2);
    EXPECT_EQ(lost, 0x80342015u);  // the USB 3.0 library's "disconnected"
    EXPECT_EQ(status[0], 0u);
    EXPECT_EQ(apiTransfer(h).wConnState & (NYX_CONN_LOST | NYX_CONN_CONNECTED), NYX_CONN_LOST);
    EXPECT_NE(NYX_CheckDeviceAvailability(h, 0), 0u);
    // from now on every call that needs the connection is refused
    EXPECT_EQ(NYX_SetTimeouts(h, timeouts, sizeof timeouts), NYX_ERROR_SDK_INVALIDHANDLE);
    BYTE block[20];
    EXPECT_EQ(NYX_GetTransferParameter(h, block, sizeof block), NYX_ERROR_SDK_INVALIDHANDLE);
    EXPECT_EQ(NYX_SetTransferParameter(h, block, sizeof block), NYX_ERROR_SDK_INVALIDHANDLE);
    EXPECT_EQ(NYX_GetTriggerMode(h, &mode), NYX_ERROR_SDK_INVALIDHANDLE);
    sim("usb")->reconnect();
    // a count of 1: no generation count, the array's rest untouched
    DWORD one[2] = {0, 0xABCD};
    EXPECT_EQ(NYX_GetDeviceStatus(h, apiTransfer(h).wCameraNum, one, 1), 0u);
    EXPECT_EQ(one[0], 0x80000000u);
    EXPECT_EQ(one[1], 0xABCDu);
}

// The GigE packet's checksum byte: twice the byte sum of bytes 0..62.
BYTE packetChecksum(const uint8_t* packet) {
    unsigned sum = 0;
    for (int i = 0; i < 63; ++i) sum += packet[i];
    return static_cast<BYTE>(2 * sum);
}

TEST_F(TransferTest, GigEAddressRules) {
    HANDLE fw = open(NYX_INTERFACE_USB3, 1);  // a camera of another interface code
    HANDLE g = open(NYX_INTERFACE_GIGE);
    ASSERT_NE(fw, nullptr);
    ASSERT_NE(g, nullptr);
    BYTE a[4] = {9, 9, 9, 9};
    EXPECT_EQ(NYX_GetGigEIPAddress(fw, &a[0], &a[1], &a[2], &a[3]), NYX_ERROR_SDK_WRONGVALUE);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(NYX_SetGigEIPAddress(fw, 0, 10, 0, 0, 7), NYX_ERROR_SDK_WRONGVALUE);
    EXPECT_EQ(NYX_GetGigEIPAddress(g, &a[0], nullptr, &a[2], &a[3]), NYX_ERROR_SDK_BADMEMORY);
    ASSERT_EQ(NYX_GetGigEIPAddress(g, &a[0], &a[1], &a[2], &a[3]), 0u);
    EXPECT_EQ(std::vector<BYTE>(a, a + 4), std::vector<BYTE>({192, 168, 1, 20}));

    auto gige = sim("gige");
    gige->clearTranscript();
    struct Refused {
        DWORD flags;
        BYTE ip[4];
    };
    const Refused refused[] = {{1, {192, 168, 0, 255}}, {1, {0, 1, 2, 3}}, {2, {10, 1, 2, 3}},
                               {0, {10, 1, 2, 3}}};  // the last one: the headless answer is No
    for (const Refused& r : refused)
        EXPECT_EQ(NYX_SetGigEIPAddress(g, r.flags, r.ip[0], r.ip[1], r.ip[2], r.ip[3]), NYX_ERROR_SDK_WRONGVALUE);
    EXPECT_TRUE(requests(*gige, NYX_TG_SET_GIGE_IP_ADDRESS).empty());
    const auto asked = nyx::os::headlessHistory();
    ASSERT_EQ(asked.size(), 1u);  // only the one with bit 0 clear, and none for the other camera
    EXPECT_EQ(asked[0].text, "IP address will be set to 10.1.2.3! Continue?");
    EXPECT_EQ(asked[0].caption, "VQ4_Cam.dll");

    ASSERT_EQ(NYX_SetGigEIPAddress(g, 1, 10, 1, 2, 3), 0u);
    const auto sent = requests(*gige, NYX_TG_SET_GIGE_IP_ADDRESS);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 69u);
    const uint8_t* packet = sent[0].data() + 4;
    EXPECT_EQ(std::vector<uint8_t>(packet + 10, packet + 14), std::vector<uint8_t>({10, 1, 2, 3}));
    EXPECT_EQ(packet[63], packetChecksum(packet));
    ASSERT_EQ(NYX_GetGigEIPAddress(g, &a[0], &a[1], &a[2], &a[3]), 0u);
    EXPECT_EQ(std::vector<BYTE>(a, a + 4), std::vector<BYTE>({10, 1, 2, 3}));

    // the camera checks the packet's checksum itself
    std::vector<uint8_t> bad = sent[0];
    bad[4 + 10] = 11;
    std::vector<uint8_t> reply(16);
    EXPECT_NE(NYX_ControlCommandCall(g, bad.data(), static_cast<UINT>(bad.size()), reply.data(),
                                     static_cast<UINT>(reply.size())),
              0u);
    bad[4 + 63] = packetChecksum(bad.data() + 4);
    EXPECT_EQ(NYX_ControlCommandCall(g, bad.data(), static_cast<UINT>(bad.size()), reply.data(),
                                     static_cast<UINT>(reply.size())),
              0u);
    ASSERT_EQ(NYX_GetGigEIPAddress(g, &a[0], &a[1], &a[2], &a[3]), 0u);
    EXPECT_EQ(a[0], 11);
}

}  // namespace
