// The USB 3.0 / GigE / FireWire interface libraries, loaded with dlopen the way
// the SDK loads them, driving the simulated camera through their entry points.
#include "os/handles.h"
#include "os/version_info.h"
#include "sim/camera.h"
#include "sim/image_source.h"
#include "sim/simulation.h"
#include "telegram_helpers.h"
#include "test_env.h"
#include "nyx_structures.h"
#include "vq4_interface.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

using namespace nyx::sim;
using namespace nyx::simtest;

namespace {

// The gaps are deliberate test cases: USB port 1 is named but empty, and GigE has no port 0
// although USB does. Camera rs1 hangs on both interfaces, ccd1 on USB port 0 and on the board.
const char* kSimulation =
    "[Camera.ccd1]\nProfile=ccd\nSerialNumber=4711\n"
    "[Camera.rs1]\nProfile=scmos_rs\n"
    "[Interface.USB3]\nPort0=ccd1\nPort1=\nPort2=rs1\n"
    "[Interface.GigE]\nPort1=rs1\n"
    "[Board.0]\nType=me4\nPort0=ccd1\n";

// Holds one loaded interface library and typed pointers to the entry points the tests call. The
// pointers are valid only as long as the object lives, since its destructor unloads the library.
struct Lib {
    void* h = nullptr;
    PFN_Open_Cam open = nullptr;
    PFN_Close_Cam close = nullptr;
    PFN_Control_Command command = nullptr;
    PFN_Get_Camera_Error cameraError = nullptr;
    PFN_Set_Image_Buffer setBuffer = nullptr;
    PFN_Cancel_Images cancel = nullptr;
    PFN_Get_Pending_Buffer pending = nullptr;
    PFN_Get_Image_Queued getQueued = nullptr;
    PFN_Get_Generation_Count generation = nullptr;
    PFN_Check_Device_Availability available = nullptr;
    PFN_Set_Image_Transfer_Mode setMode = nullptr;
    PFN_Set_SoftROI_Parameters softRoi = nullptr;

    explicit Lib(const std::string& name)
    {
        // The libraries export the same names, and RTLD_LOCAL keeps them apart when several are
        // loaded at once. RTLD_NOW makes an unresolved symbol fail here and not at a later call.
        h = dlopen((nyx::test::binDir() + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(h, nullptr) << dlerror();
        // After a failed load all the pointers stay null, so a test has to check h or stop before
        // it calls through them.
        if (!h) return;
        const char* names[] = NYX_ENTRYPOINT_NAMES;
        for (const char* n : names) EXPECT_NE(dlsym(h, n), nullptr) << name << " lacks " << n;
        open = reinterpret_cast<PFN_Open_Cam>(dlsym(h, "Open_Cam"));
        close = reinterpret_cast<PFN_Close_Cam>(dlsym(h, "Close_Cam"));
        command = reinterpret_cast<PFN_Control_Command>(dlsym(h, "Control_Command"));
        cameraError = reinterpret_cast<PFN_Get_Camera_Error>(dlsym(h, "Get_Camera_Error"));
        setBuffer = reinterpret_cast<PFN_Set_Image_Buffer>(dlsym(h, "Set_Image_Buffer"));
        cancel = reinterpret_cast<PFN_Cancel_Images>(dlsym(h, "Cancel_Images"));
        pending = reinterpret_cast<PFN_Get_Pending_Buffer>(dlsym(h, "Get_Pending_Buffer"));
        getQueued = reinterpret_cast<PFN_Get_Image_Queued>(dlsym(h, "Get_Image_Queued"));
        generation = reinterpret_cast<PFN_Get_Generation_Count>(dlsym(h, "Get_Generation_Count"));
        available = reinterpret_cast<PFN_Check_Device_Availability>(dlsym(h, "Check_Device_Availability"));
        setMode = reinterpret_cast<PFN_Set_Image_Transfer_Mode>(dlsym(h, "Set_Image_Transfer_Mode"));
        softRoi = reinterpret_cast<PFN_Set_SoftROI_Parameters>(dlsym(h, "Set_SoftROI_Parameters"));
    }
    ~Lib()
    {
        if (h) dlclose(h);
    }
};

// Each test gets a fresh simulation with ccd1 opened through the USB library. The library and the
// test share the one Simulation instance, so faults set on cam show up in calls on port, and the
// transcript of cam records what the library sent.
class Vq4If : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The simulation has to be loaded before the port is opened, because open looks for the
        // camera in it.
        ASSERT_TRUE(Simulation::instance().loadText(kSimulation));
        ASSERT_TRUE(Simulation::instance().errors().empty());
        cam = Simulation::instance().camera("ccd1");
        ASSERT_TRUE(cam);
        ASSERT_EQ(lib.open(0, &port), 0u);
        ASSERT_NE(port, nullptr);
    }
    void TearDown() override
    {
        // The port is null if SetUp failed before or at the open. Closing happens here, before the
        // lib member is destroyed and unloads the code.
        if (port) {
            EXPECT_EQ(lib.close(&port), 0u);
        }
    }

    // A raw exchange: the telegram buffer is the caller's; the reply goes to `reply`.
    DWORD exchange(std::vector<uint8_t>& t, std::vector<uint8_t>& reply, size_t replySize)
    {
        // The filler makes reply bytes that the library did not write stand out from zeros.
        reply.assign(replySize, 0xEE);
        return lib.command(port, t.data(), static_cast<DWORD>(t.size()), reply.data(), static_cast<DWORD>(replySize));
    }

    // Takes the telegram by value, so the checksum the library writes goes into a copy and the
    // caller's bytes stay unchanged. The reply is dropped; use exchange() to look at it.
    DWORD send(std::vector<uint8_t> t, size_t replySize = 9)
    {
        std::vector<uint8_t> r;
        return exchange(t, r, replySize);
    }

    // Records live frames of a small ROI quickly.
    void startRecording()
    {
        // The corners count from 1 and are inclusive: 689 to 704 is 16 columns and 1 to 16 is 16
        // rows. seal() has to come after the last put16, when the contents are final.
        auto roi = sized(SET_ROI, 13);
        put16(roi, 4, 689);  // 16 pixels, symmetric about the sensor centre
        put16(roi, 6, 1);
        put16(roi, 8, 704);
        put16(roi, 10, 16);
        seal(roi);
        ASSERT_EQ(send(roi, 13), 0u);
        cam->setTimeScale(1000.0);
        // The ROI is sent before the camera is armed, and recording is switched on last.
        ASSERT_EQ(send(telegram(ARM_CAMERA), 5), 0u);
        ASSERT_EQ(send(telegram(SET_RECORDING_STATE, {1, 0}), 7), 0u);
    }

    Lib lib{"libvq4_usb3.so"};
    std::shared_ptr<Camera> cam;
    HANDLE port = nullptr;
};

}  // namespace

TEST_F(Vq4If, GetTemperatureWritesTheChecksumIntoTheCallersTelegram)
{
    // Words are stored low byte first: code 0x0610, size 5. The checksum is the sum of the bytes
    // before it, 0x10 + 0x06 + 0x05 = 0x1B, and the reply carries the code with 0x80 added.
    std::vector<uint8_t> t = {0x10, 0x06, 0x05, 0x00, 0x00};
    std::vector<uint8_t> r;
    ASSERT_EQ(exchange(t, r, 11), 0u);
    EXPECT_EQ(t[4], 0x1B);
    EXPECT_EQ(get16(r, 0), 0x0690);
    EXPECT_EQ(get16(r, 2), 11);
    EXPECT_TRUE(checksumOk(r));
    EXPECT_EQ(gets16(r, 6), cam->profile().cameraTemp);

    // the reply may be read into the telegram buffer itself
    std::vector<uint8_t> same = {0x10, 0x01, 0x05, 0x00, 0x00};
    // The buffer grows to the 23 bytes of the reply, while the call still passes 5 as the telegram
    // size.
    same.resize(23);
    ASSERT_EQ(lib.command(port, same.data(), 5, same.data(), 23), 0u);
    EXPECT_EQ(get32(same, 8), 4711u);
}

TEST_F(Vq4If, ErrorRepliesAndTransportFailures)
{
    // unknown command: the camera's error code comes back and is kept
    EXPECT_EQ(send(telegram(0x7710)), 0x80031006u);
    EXPECT_EQ(lib.cameraError(), 0x80031006u);
    EXPECT_EQ(send(telegram(GET_FAN_CONTROL_STATUS)), 0x80031020u);

    // Each fault here is used up by one request, so the next one starts clean. Errors found by the
    // library carry its own byte 0x34, as in 0x80342008, while an error code sent by the camera
    // comes through unchanged.
    cam->injectFault({FaultKind::WrongChecksum, GET_TEMPERATURE, 0, 1});
    EXPECT_EQ(send(telegram(GET_TEMPERATURE), 11), 0x80342008u);

    cam->injectFault({FaultKind::NoAnswer, 0, 0, 1});
    EXPECT_EQ(send(telegram(GET_TEMPERATURE), 11), 0x80342007u);

    cam->injectFault({FaultKind::ErrorReply, GET_TEMPERATURE, 0x80091001, 1});
    EXPECT_EQ(send(telegram(GET_TEMPERATURE), 11), 0x80091001u);
    EXPECT_EQ(lib.cameraError(), 0x80091001u);

    // a reply larger than the caller's buffer is refused, not overrun
    std::vector<uint8_t> t = telegram(GET_CAMERA_TYPE), r;
    // The camera type reply has 23 bytes, more than the 11 offered.
    EXPECT_EQ(exchange(t, r, 11), 0x80342012u);
    // a telegram whose size field disagrees with size_in is not sent
    cam->clearTranscript();
    auto bad = telegram(GET_TEMPERATURE);
    EXPECT_EQ(lib.command(port, bad.data(), 6, r.data(), 11), 0xA0342001u);
    EXPECT_TRUE(cam->transcript().empty());

    DWORD count = 0;
    EXPECT_EQ(lib.generation(port, &count), 0u);
    EXPECT_EQ(lib.available(0), 0u);
    // Unlike the other faults this one lasts: the later calls fail too until reconnect(). After
    // that the same port handle works again without a new open.
    cam->injectFault({FaultKind::Disconnect, 0, 0, 1});
    EXPECT_EQ(send(telegram(GET_TEMPERATURE), 11), 0x80342015u);
    EXPECT_EQ(lib.generation(port, &count), 0x80342015u);
    EXPECT_EQ(lib.available(0), 0x80342015u);
    cam->reconnect();
    EXPECT_EQ(send(telegram(GET_TEMPERATURE), 11), 0u);
}

TEST_F(Vq4If, SetterThenGetterAndRangeError)
{
    ASSERT_EQ(send(telegram(SET_TRIGGER_MODE, {3, 0}), 7), 0u);
    std::vector<uint8_t> t = telegram(GET_TRIGGER_MODE), r;
    ASSERT_EQ(exchange(t, r, 7), 0u);
    EXPECT_EQ(get16(r, 4), 3);
    EXPECT_EQ(send(telegram(SET_TRIGGER_MODE, {9, 0}), 7), 0x80031016u);
    // Reading back after the refused value proves that the setter changed nothing on its way to
    // the error.
    ASSERT_EQ(exchange(t, r, 7), 0u);
    EXPECT_EQ(get16(r, 4), 3);  // unchanged
}

TEST_F(Vq4If, TranscriptShowsTheTelegramsInOrder)
{
    cam->clearTranscript();
    const std::vector<std::vector<uint8_t>> sent = {telegram(GET_CAMERA_TYPE), telegram(GET_CAMERA_DESCRIPTION),
                                                    telegram(GET_TEMPERATURE)};
    const size_t sizes[] = {23, 153, 11};
    for (size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(send(sent[i], sizes[i]), 0u);
    auto tr = cam->transcript();
    ASSERT_EQ(tr.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // send() hands the library a copy, so this comparison needs sent[i] to carry its checksum
        // already.
        EXPECT_EQ(tr[i].request, sent[i]);
        ASSERT_TRUE(tr[i].reply.has_value());
        EXPECT_EQ(tr[i].reply->size(), sizes[i]);
    }
}

TEST(Vq4IfLibraries, EachLibraryAnswersNoCameraWithItsDeviceByte)
{
    ASSERT_TRUE(Simulation::instance().loadText(kSimulation));
    struct Row { const char* file; DWORD noCamera; const char* description; };
    // The codes differ only in the byte that names the interface: 0x34 for USB, 0x32 for GigE and
    // 0x30 for FireWire.
    const Row rows[] = {{"libvq4_usb3.so", 0x80342001u, "VQ4 USB 3.0 interface library"},
                        {"libvq4_gige.so", 0x80322001u, "VQ4 GigE interface library"},
                        {"libvq4_1394.so", 0x80302001u, "VQ4 FireWire interface library"}};
    for (const Row& row : rows) {
        Lib lib(row.file);
        ASSERT_NE(lib.h, nullptr);
        HANDLE h = nullptr;
        EXPECT_EQ(lib.open(7, &h), row.noCamera) << row.file;  // no port 7 anywhere
        EXPECT_EQ(h, nullptr);
        nyx::os::VersionInfo vi;
        ASSERT_TRUE(nyx::os::readVersionInfo(nyx::test::binDir() + "/" + row.file, vi));
        EXPECT_EQ(vi.productVersion, "1.5.0.20");
        EXPECT_EQ(vi.fileDescription, row.description);
    }
    // an empty port, and each library serves only its own section
    Lib usb("libvq4_usb3.so");
    HANDLE h = nullptr;
    // An empty port gives the same code as a port number that does not exist.
    EXPECT_EQ(usb.open(1, &h), 0x80342001u);
    Lib gige("libvq4_gige.so");
    EXPECT_EQ(gige.open(0, &h), 0x80322001u);
    ASSERT_EQ(gige.open(1, &h), 0u);
    std::vector<uint8_t> t = telegram(GET_CAMERA_TYPE), r(23);
    ASSERT_EQ(gige.command(h, t.data(), 5, r.data(), 23), 0u);
    EXPECT_EQ(get16(r, 4), 0x1300);
    // the same port cannot be opened twice
    HANDLE h2 = nullptr;
    // A port already in use is reported as no camera as well, so the caller cannot tell the cases
    // apart by the code.
    EXPECT_EQ(gige.open(1, &h2), 0x80322001u);
    EXPECT_EQ(gige.close(&h), 0u);
}

TEST_F(Vq4If, QueuedBufferIsFilledWithThePatternAndItsEventSet)
{
    startRecording();
    cam->clearTranscript();
    // The events start out set, so the waits below mean something only because setBuffer resets
    // each event when it queues the buffer.
    HANDLE ev[2] = {nyx_CreateEvent(TRUE, TRUE, nullptr), nyx_CreateEvent(TRUE, TRUE, nullptr)};
    std::vector<uint16_t> buf[2] = {std::vector<uint16_t>(16 * 16, 0xFFFF), std::vector<uint16_t>(16 * 16, 0xFFFF)};
    // Starts at 1 so that the 0 checked later must have been written on completion.
    DWORD status[2] = {1, 1};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(lib.setBuffer(port, ev[i], 1, 0, 0, NYX_SYNCH_REQUEST_IMAGE, buf[i].data(), 512, &status[i]), 0u);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(nyx_WaitForSingleObject(ev[i], 5000), WAIT_OBJECT_0);
    DWORD left = 9;
    EXPECT_EQ(lib.pending(port, &left), 0u);
    EXPECT_EQ(left, 0u);

    std::vector<uint32_t> numbers;
    // The camera runs freely while recording, so the numbers of the delivered images are not known
    // beforehand. They are read from the transcript, and they must rise but need not be
    // consecutive.
    for (const auto& e : cam->transcript())
        if (e.kind == TranscriptEntry::Kind::Image) numbers.push_back(e.imageNumber);
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_GT(numbers[1], numbers[0]);
    PatternGeometry g;
    g.width = 16;
    g.height = 16;
    // The pattern counts from 0 and the ROI from 1, so column 689 becomes 688 and row 1 becomes 0.
    g.originX = 688;
    g.originY = 0;
    g.bits = cam->profile().desc.dynBits;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(status[i], 0u);
        std::vector<uint16_t> expected(16 * 16);
        ASSERT_TRUE(renderPattern(g, numbers[i], expected.data(), expected.size() * 2));
        EXPECT_EQ(buf[i], expected) << "buffer " << i;
        nyx_CloseHandle(ev[i]);
    }

    // reduced transfer (mode 2: half size, 8 bits) and a software ROI
    NYX_ImageTransferModeParam m{};
    m.wSize = sizeof(m);
    m.wMode = 2;
    ASSERT_EQ(lib.setMode(port, &m, sizeof(m)), 0u);
    std::vector<uint8_t> small(8 * 8, 0);
    ASSERT_EQ(lib.getQueued(port, 5000, 1, 0, 0, NYX_SYNCH_REQUEST_IMAGE, small.data(), 64), 0u);
    uint32_t n = 0;
    for (const auto& e : cam->transcript())
        if (e.kind == TranscriptEntry::Kind::Image) n = e.imageNumber;
    EXPECT_EQ(small[0], patternPixel(g, 0, 0, n) >> 8);
    // Pixel (5, 3) of the halved image comes from (10, 6) of the full one, and the shift by 8
    // brings it down to one byte. The 8 x 8 image therefore needs just 64 bytes.
    EXPECT_EQ(small[8 * 3 + 5], patternPixel(g, 10, 6, n) >> 8);
    // Full transfer is restored first, so the crop below is cut from 16-bit pixels at full size.
    m.wMode = 0;
    ASSERT_EQ(lib.setMode(port, &m, sizeof(m)), 0u);
    VQ4_SoftROIStruct roi{};
    roi.dwCameraX = 16;
    roi.dwCameraY = 16;
    roi.dwSkipX = 4;
    roi.dwSkipY = 2;
    roi.dwX = 8;
    roi.dwY = 4;
    ASSERT_EQ(lib.softRoi(port, &roi, sizeof(roi)), 0u);
    std::vector<uint16_t> crop(8 * 4, 0);
    ASSERT_EQ(lib.getQueued(port, 5000, 1, 0, 0, NYX_SYNCH_REQUEST_IMAGE, crop.data(), 64), 0u);
    for (const auto& e : cam->transcript())
        if (e.kind == TranscriptEntry::Kind::Image) n = e.imageNumber;
    EXPECT_EQ(crop[0], patternPixel(g, 4, 2, n));
    // Column 7 and row 3 of the crop, moved by the skips of 4 and 2, are column 11 and row 5 of
    // the image.
    EXPECT_EQ(crop[8 * 3 + 7], patternPixel(g, 11, 5, n));
    roi.dwSkipX = 12;  // 12 + 8 > 16
    EXPECT_EQ(lib.softRoi(port, &roi, sizeof(roi)), 0xA0342001u);
}

TEST_F(Vq4If, CancelledBuffersCompleteWithTheCancelCode)
{
    // not recording: the buffers wait
    HANDLE ev[3];
    // No ROI is set in this test, so the image has the full 1392 x 1040 pixels. All three requests
    // can share one buffer because none of them is ever filled.
    std::vector<uint16_t> buf(1392 * 1040);
    DWORD status[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        ev[i] = nyx_CreateEvent(TRUE, TRUE, nullptr);
        ASSERT_EQ(lib.setBuffer(port, ev[i], 1, 0, 0, NYX_SYNCH_REQUEST_IMAGE, buf.data(),
                                static_cast<DWORD>(buf.size() * 2), &status[i]),
                  0u);
        EXPECT_EQ(nyx_WaitForSingleObject(ev[i], 0), static_cast<DWORD>(WAIT_TIMEOUT));  // reset when queued
    }
    DWORD count = 0;
    EXPECT_EQ(lib.pending(port, &count), 0u);
    EXPECT_EQ(count, 3u);
    // Cancelling sets the events just as a finished image does, so a waiter wakes either way and
    // must look at the status to know which it was.
    ASSERT_EQ(lib.cancel(port), 0u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(nyx_WaitForSingleObject(ev[i], 1000), WAIT_OBJECT_0);
        EXPECT_EQ(status[i], 0x80342010u);
        nyx_CloseHandle(ev[i]);
    }
    EXPECT_EQ(lib.pending(port, &count), 0u);
    EXPECT_EQ(count, 0u);
    // a buffer too small for the image is refused before it is queued
    HANDLE e = nyx_CreateEvent(TRUE, FALSE, nullptr);
    // The image needs 2895360 bytes and only 100 are offered.
    EXPECT_EQ(lib.setBuffer(port, e, 1, 0, 0, NYX_SYNCH_REQUEST_IMAGE, buf.data(), 100, &status[0]), 0xA0342001u);
    nyx_CloseHandle(e);
}
