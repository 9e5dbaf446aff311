// The software ROI through VQ4_Cam (libvq4_cam.so) and the USB 3.0 stand-in:
// images cut to the rectangle with the camera's time stamps kept in the
// corner, the rectangle kept in the registry across close and reopen and
// clamped when read, refused geometries reported, an interface library
// without the entry point (vq4_cl_nat) refusing the switch, and the camera's
// metadata (its image counter) behind every cut image, live and read back
// from camera memory.
#include "vq4_cam.h"
#include "sdk_open.h"

#include "nyx_structures.h"
#include "os/registry.h"
#include "sim/camera.h"
#include "sim/camera_memory.h"
#include "sim/frame_stamps.h"
#include "sim/grabber_link.h"
#include "sim/imaq_link.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace os = nyx::os;

constexpr const char* kKey = "Software\\NYX\\VQ4_Cam\\nyx.camera Serial-Nr: 5150 Type: 100";
constexpr WORD kCcdHeight = 1040;

const NYX_APIManagement& apiSoftroi(HANDLE h) { return static_cast<NYX_Camera*>(h)->strAPIManager; }
const NYX_Sensor& sensor(HANDLE h) { return static_cast<NYX_Camera*>(h)->strSensor; }

class SoftRoiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
            "[Camera.cam0]\nProfile=ccd\nSerialNumber=5150\nCameraType=256\nTimeScale=20\n[Interface.USB3]\nPort0=cam0\n"));
        os::regDeleteTree(os::HKEY_CURRENT_USER, kKey);
        open();
    }
    void TearDown() override {
        if (h_) NYX_CloseCamera(h_);
    }
    void open() {
        ASSERT_EQ(nyx::test::openCamera(&h_, NYX_INTERFACE_USB3), 0u);
        ASSERT_EQ(NYX_SetADCOperation(h_, 1), 0u);  // two ADCs would widen the ROI symmetrically
    }
    void close() {
        ASSERT_EQ(NYX_CloseCamera(h_), 0u);
        h_ = nullptr;
    }
    std::shared_ptr<nyx::sim::Camera> sim() const { return nyx::sim::Simulation::instance().camera("cam0"); }

    static bool stored(const char* name, DWORD& v) {
        os::HKEY k = nullptr;
        if (os::regOpenKey(os::HKEY_CURRENT_USER, kKey, os::KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
        DWORD type = 0, size = sizeof v;
        const LONG r = os::regQueryValue(k, name, &type, reinterpret_cast<BYTE*>(&v), &size);
        os::regCloseKey(k);
        return r == ERROR_SUCCESS && type == os::REG_DWORD && size == 4;
    }
    static void store(const char* name, DWORD type, const void* data, DWORD size) {
        os::HKEY k = nullptr;
        ASSERT_EQ(os::regCreateKey(os::HKEY_CURRENT_USER, kKey, os::KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
        ASSERT_EQ(os::regSetValue(k, name, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        os::regCloseKey(k);
    }
    static void storeDword(const char* name, DWORD v) { store(name, os::REG_DWORD, &v, sizeof v); }

    std::vector<WORD> live() const {
        const NYX_APIManagement& a = apiSoftroi(h_);
        return {a.wSoftRoiX0, a.wSoftRoiY0, a.wSoftRoiX1, a.wSoftRoiY1};
    }

    HANDLE h_ = nullptr;
};

// One live image of a CCD camera cut by the interface library, compared
// with the camera's reference of the frame it sent.
void expectCutImage(HANDLE h_, nyx::sim::Camera& cam) {
    auto sim = [&cam] { return &cam; };
    // a rectangle off the 8-column grid: the camera is told 9..64, the
    // library cuts columns 13..60 out of each image
    constexpr WORD X0 = 13, Y0 = 7, X1 = 60, Y1 = 40, W = X1 - X0 + 1, H = Y1 - Y0 + 1;
    ASSERT_EQ(NYX_EnableSoftROI(h_, NYX_SOFTROI_ON, nullptr, 0), 0u);
    EXPECT_EQ(sensor(h_).strDescription.wSoftRoiHorzStepDESC, 1);
    ASSERT_EQ(NYX_SetROI(h_, X0, Y0, X1, Y1), 0u);
    EXPECT_EQ(sensor(h_).wRoiX0, 9);
    EXPECT_EQ(sensor(h_).wRoiX1, 64);
    WORD x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(NYX_GetROI(h_, &x0, &y0, &x1, &y1), 0u);
    EXPECT_EQ(std::vector<WORD>({x0, y0, x1, y1}), std::vector<WORD>({X0, Y0, X1, Y1}));
    ASSERT_EQ(NYX_SetTimestampMode(h_, 2), 0u);  // binary and ASCII
    ASSERT_EQ(NYX_ArmCamera(h_), 0u);
    ASSERT_EQ(NYX_SetImageParameters(h_, W, H, READ_WHILE_RECORDING, nullptr, 0), 0u);
    ASSERT_EQ(NYX_SetRecordingState(h_, 1), 0u);

    SHORT nr = -1;
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    ASSERT_EQ(NYX_AllocateBuffer(h_, &nr, DWORD{W} * H * 2, &buf, &ev), 0u);
    ASSERT_EQ(NYX_AddBufferEx(h_, 0, 0, nr, W, H, 14), 0u);
    NYX_Buflist bl{};
    bl.sBufNr = nr;
    for (int i = 0; i < 100 && !(bl.dwStatusDll & NYX_BUFFER_EVENT_SET); ++i)
        ASSERT_EQ(NYX_WaitforBuffer(h_, 1, &bl, 5000), 0u);
    ASSERT_EQ(bl.dwStatusDrv, 0u);
    // The camera keeps sending while the buffer waits, and a grabber hands
    // out the oldest image it holds: the binary stamp in the corner names the
    // frame delivered (a wrong name fails the comparison of the stamp below).
    const unsigned shift = 16 - cam.profile().desc.dynBits;
    uint32_t number = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned b = (buf[i] >> shift) & 0xFF;
        number = number * 100 + (b >> 4) * 10 + (b & 15);
    }
    nyx::sim::TranscriptEntry sent;
    const auto tr = sim()->transcript();
    for (auto it = tr.rbegin(); it != tr.rend() && sent.width == 0; ++it)
        if (it->kind == nyx::sim::TranscriptEntry::Kind::Image && it->imageNumber == number) sent = *it;
    ASSERT_EQ(sent.imageNumber, number) << "no image " << number << " in the camera's transcript";
    ASSERT_EQ(sent.width, 56);  // the camera's ROI
    ASSERT_EQ(sent.height, 34);

    std::vector<uint16_t> ref(size_t{sent.width} * sent.height);
    ASSERT_GT(nyx::sim::renderReferenceImage(*sim(), sent.imageNumber, sent.cameraTimeNs, ref.data(), ref.size() * 2),
              0u);
    auto camera = [&](size_t x, size_t y) { return ref[y * sent.width + x]; };
    const size_t skipX = X0 - sensor(h_).wRoiX0, skipY = Y0 - sensor(h_).wRoiY0;
    ASSERT_EQ(skipX, 4u);
    int wrong = 0, stampPixels = 0;
    for (size_t y = 0; y < H; ++y)
        for (size_t x = 0; x < W; ++x) {
            uint16_t want = camera(x + skipX, y + skipY);
            if (y < 8 && x < 20) want = 0;                // the ASCII text's margin
            if (y < 8 && x >= 20) want = camera(x, y);    // the ASCII time stamp
            if (y == 0 && x < 14) want = camera(x, 0);    // the binary time stamp
            stampPixels += want != camera(x + skipX, y + skipY);
            if (buf[y * W + x] != want && ++wrong < 5)
                ADD_FAILURE() << "pixel (" << x << "," << y << ") " << buf[y * W + x] << " expected " << want;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(stampPixels, 100);  // the stamps really had to be moved
    ASSERT_EQ(NYX_SetRecordingState(h_, 0), 0u);
    ASSERT_EQ(NYX_FreeBuffer(h_, nr), 0u);
}

TEST_F(SoftRoiTest, ImagesAreCutToTheRectangleWithTheTimeStampsInTheCorner) { expectCutImage(h_, *sim()); }

// The same through vq4_cl_me4 and the grabber stand-in.
TEST(SoftRoiMe4, ImagesAreCutToTheRectangleWithTheTimeStampsInTheCorner) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.c]\nProfile=ccd\nSerialNumber=5151\nTimeScale=20\n[Board.0]\nType=me4\nPort0=c\n"));
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_ME4), 0u);
    ASSERT_EQ(NYX_SetADCOperation(h, 1), 0u);
    expectCutImage(h, *nyx::sim::Simulation::instance().camera("c"));
    EXPECT_EQ(NYX_CloseCamera(h), 0u);
}

TEST_F(SoftRoiTest, RectangleSurvivesCloseAndReopenThroughTheRegistry) {
    // first switch-on without stored values: the camera's ROI
    ASSERT_EQ(NYX_SetROI(h_, 1, 1, 1392, kCcdHeight), 0u);
    ASSERT_EQ(NYX_EnableSoftROI(h_, NYX_SOFTROI_ON, nullptr, 0), 0u);
    EXPECT_EQ(live(), std::vector<WORD>({1, 1, 1392, kCcdHeight}));
    ASSERT_EQ(NYX_SetROI(h_, 101, 51, 700, 500), 0u);
    close();  // saved while on
    DWORD v = 0;
    ASSERT_TRUE(stored("Soft ROI X0", v));
    EXPECT_EQ(v, 101u);
    ASSERT_TRUE(stored("Soft ROI Y1", v));
    EXPECT_EQ(v, 500u);
    // this camera has camera memory: the four segments are kept too
    for (const char* n : {"Seg 0 ROI X0", "Seg 3 ROI Y1"}) EXPECT_TRUE(stored(n, v)) << n;

    open();
    EXPECT_EQ(apiSoftroi(h_).wAPIFlags, 0);  // off after an open
    ASSERT_EQ(NYX_SetROI(h_, 1, 1, 1392, kCcdHeight), 0u);
    ASSERT_EQ(NYX_EnableSoftROI(h_, NYX_SOFTROI_ON, nullptr, 0), 0u);
    EXPECT_EQ(live(), std::vector<WORD>({101, 51, 700, 500}));

    // off saves, 0x0101 switches on without reading the live values
    ASSERT_EQ(NYX_SetROI(h_, 201, 61, 800, 600), 0u);
    ASSERT_EQ(NYX_EnableSoftROI(h_, 0, nullptr, 0), 0u);
    EXPECT_EQ(apiSoftroi(h_).wAPIFlags, 0);
    EXPECT_EQ(sensor(h_).strDescription.wSoftRoiHorzStepDESC, 0);
    ASSERT_TRUE(stored("Soft ROI X0", v));
    EXPECT_EQ(v, 201u);
    storeDword("Soft ROI X0", 300);
    ASSERT_EQ(NYX_EnableSoftROI(h_, NYX_SOFTROI_ON | NYX_SOFTROI_KEEP_LIVE, nullptr, 0), 0u);
    EXPECT_EQ(live()[0], 201);
    // flags outside bits 0 and 8; bit 8 alone switches off
    EXPECT_EQ(NYX_EnableSoftROI(h_, 0x0002, nullptr, 0), NYX_ERROR_SDK_WRONGVALUE);
    EXPECT_EQ(apiSoftroi(h_).wAPIFlags, NYX_APIFLAG_SOFTROI);
    EXPECT_EQ(NYX_EnableSoftROI(h_, NYX_SOFTROI_KEEP_LIVE, nullptr, 0), 0u);
    EXPECT_EQ(apiSoftroi(h_).wAPIFlags, 0);
}

TEST_F(SoftRoiTest, StoredValuesAreClampedIntoTheCameraRoi) {
    ASSERT_EQ(NYX_SetROI(h_, 17, 11, 400, 300), 0u);
    struct Case {
        DWORD x0, x1, y0, y1;
        std::vector<WORD> want;
    };
    const Case cases[] = {
        {0, 60000, 20, 250, {17, 20, 400, 250}},      // below and beyond the sensor ROI
        {100, 200, 5, 70000, {100, 11, 200, 300}},    // only the out-of-range corners move
        {390, 30, 20, 250, {17, 20, 400, 250}},       // inverted: the axis keeps the camera ROI
        {500, 600, 20, 250, {400, 20, 400, 250}},     // all beyond: pressed to the edge
    };
    for (const Case& c : cases) {
        storeDword("Soft ROI X0", c.x0);
        storeDword("Soft ROI X1", c.x1);
        storeDword("Soft ROI Y0", c.y0);
        storeDword("Soft ROI Y1", c.y1);
        ASSERT_EQ(NYX_EnableSoftROI(h_, NYX_SOFTROI_ON, nullptr, 0), 0u);
        EXPECT_EQ(live(), c.want) << c.x0 << " " << c.x1;
        ASSERT_EQ(NYX_EnableSoftROI(h_, NYX_SOFTROI_KEEP_LIVE, nullptr, 0), 0u);  // off (saves the clamped one)
    }
    // a value that is no DWORD is not read: its word stays
    storeDword("Soft ROI X0", 50);
    store("Soft ROI Y0", os::REG_SZ, "12", 3);
    ASSERT_EQ(NYX_EnableSoftROI(h_, NYX_SOFTROI_ON, nullptr, 0), 0u);
    EXPECT_EQ(live()[0], 50);
    EXPECT_EQ(live()[1], 20);
}

// At 4 x 4 binning the CCD is 348 columns wide, off its 8-column grid: the
// camera ROI around a rectangle at the right edge ends at the edge, and with
// two ADCs the mirrored ROI still starts at the first column.
TEST_F(SoftRoiTest, CameraRoiEndsAtTheBinnedSensorEdge) {
    ASSERT_EQ(NYX_SetBinning(h_, 4, 4), 0u);
    ASSERT_EQ(NYX_EnableSoftROI(h_, NYX_SOFTROI_ON, nullptr, 0), 0u);
    struct Case {
        WORD adc, x0, x1;
        WORD camX0, camX1;
    };
    const Case cases[] = {
        {1, 1, 348, 1, 348},    // the whole binned width
        {1, 203, 347, 201, 348},
        {2, 1, 348, 1, 348},    // symmetric for two ADCs
        {2, 203, 347, 1, 348},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(NYX_SetADCOperation(h_, c.adc), 0u);
        ASSERT_EQ(NYX_SetROI(h_, c.x0, 1, c.x1, 260), 0u) << c.adc << " " << c.x0 << ".." << c.x1;
        EXPECT_EQ(sensor(h_).wRoiX0, c.camX0) << c.adc << " " << c.x0 << ".." << c.x1;
        EXPECT_EQ(sensor(h_).wRoiX1, c.camX1) << c.adc << " " << c.x0 << ".." << c.x1;
        EXPECT_EQ(apiSoftroi(h_).wSoftRoiX0, c.x0);
        EXPECT_EQ(apiSoftroi(h_).wSoftRoiX1, c.x1);
    }
}

TEST_F(SoftRoiTest, GeometryTheLibraryRefusesIsReported) {
    ASSERT_EQ(NYX_SetROI(h_, 1, 1, 64, 32), 0u);
    // without the software ROI: the plain geometry with metadata lines
    WORD size = 0, version = 0;
    ASSERT_EQ(NYX_SetMetaDataMode(h_, 1, &size, &version), 0u);
    ASSERT_EQ(NYX_SetImageParameters(h_, 40, 32, READ_WHILE_RECORDING, nullptr, 0), 0u);
    EXPECT_EQ(apiSoftroi(h_).wIfImageWidth, 40);
    EXPECT_EQ(apiSoftroi(h_).wIfImageHeight, 32 + 2);  // ceil(58 / 40)
    ASSERT_EQ(NYX_SetMetaDataMode(h_, 0, &size, &version), 0u);
    for (DWORD flags : {0u, 3u, 6u})
        EXPECT_EQ(NYX_SetImageParameters(h_, 40, 32, flags, nullptr, 0), NYX_ERROR_SDK_WRONGVALUE) << flags;

    ASSERT_EQ(NYX_EnableSoftROI(h_, NYX_SOFTROI_ON, nullptr, 0), 0u);
    ASSERT_EQ(NYX_SetROI(h_, 5, 3, 60, 30), 0u);
    EXPECT_EQ(NYX_SetImageParameters(h_, 56, 28, READ_WHILE_RECORDING, nullptr, 0), 0u);
    // wider than what the camera sends: the library refuses, and so does the call
    const NYX_ErrorCode r = NYX_SetImageParameters(h_, 200, 28, READ_WHILE_RECORDING, nullptr, 0);
    EXPECT_EQ(r, 0xA0342001u);
    EXPECT_EQ(NYX_CamLinkSetImageParameters(h_, 200, 28), 0xA0342001u);
    EXPECT_EQ(NYX_CamLinkSetImageParameters(h_, 56, 28), 0u);
}

// vq4_cl_nat has no Set_SoftROI_Parameters (nor the transfer-mode entries).
TEST(SoftRoiNat, LibraryWithoutTheEntryPointRefusesTheSwitch) {
    nyx::sim::ImaqControl::instance().reset();
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.a]\nProfile=scmos_rs\nTimeScale=1000\n[Board.0]\nType=nat\nPort0=a\n"));
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_NAT), 0u);
    EXPECT_EQ(NYX_EnableSoftROI(h, NYX_SOFTROI_ON, nullptr, 0), NYX_ERROR_SDK_NOTAVAILABLE);
    EXPECT_EQ(apiSoftroi(h).wAPIFlags, 0);
    NYX_ImageTransferModeParam m{};
    m.wSize = sizeof m;
    EXPECT_EQ(NYX_GetImageTransferMode(h, &m, sizeof m), NYX_ERROR_SDK_NOTAVAILABLE);
    m.wMode = 2;
    m.wTxWidth = m.wTxHeight = 100;
    EXPECT_EQ(NYX_SetImageTransferMode(h, &m, sizeof m), NYX_ERROR_SDK_NOTAVAILABLE);
    EXPECT_EQ(NYX_CloseCamera(h), 0u);
}

}  // namespace

namespace {

// The camera's image counter as the SDK extracts it from the metadata lines
// behind an image: four BCD bytes, low byte first, at record offset 4.
uint32_t metadataCounter(const NYX_MetaData& m) {
    uint32_t n = 0;
    for (int i = 3; i >= 0; --i) n = n * 100 + (m.bData[i] >> 4) * 10 + (m.bData[i] & 15);
    return n;
}

// Records into camera memory segment 1 on a sped-up camera clock until the
// segment is full (or a thousand looks at it went by), then stops: more than
// one image in it, `stored` the numbers the camera stored them under,
// `count` and `capacity` as the segment tells them.
void recordIntoSegment(HANDLE h, nyx::sim::Camera& cam, DWORD& count, DWORD& capacity,
                       std::vector<uint32_t>& stored) {
    cam.setTimeScale(100000.0);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    count = 0;
    capacity = 1;
    for (int i = 0; i < 1000 && count != capacity; ++i)
        ASSERT_EQ(NYX_GetNumberOfImagesInSegment(h, 1, &count, &capacity), 0u);
    cam.setTimeScale(20.0);
    ASSERT_EQ(NYX_SetRecordingState(h, 0), 0u);
    ASSERT_GT(count, 1u);
    stored = nyx::sim::storedImageNumbers(cam, 1);
    ASSERT_EQ(stored.size(), count);
}

struct Rect {
    WORD x0, y0, x1, y1;
};
// Whether the pixel at (x, y) of a W-wide cut image in the buffer is the
// camera's value `ref`; by default the same 16-bit value.
using PixelCheck = std::function<bool(const WORD* buf, size_t W, size_t x, size_t y, uint16_t ref)>;

// The W x H image in `buf` is the camera's image `number` from (skipX,
// skipY) on, pixel for pixel (compared with the simulator's pattern of that
// image, as `same` compares); with `width` given, the camera sent the image
// that wide.
void expectPixelsOfImage(nyx::sim::Camera& cam, uint32_t number, const WORD* buf, size_t W, size_t H, size_t skipX,
                         size_t skipY, int width = 0, const PixelCheck& same = {}) {
    nyx::sim::TranscriptEntry sent;
    for (const auto& t : cam.transcript())
        if (t.kind == nyx::sim::TranscriptEntry::Kind::Image && t.imageNumber == number) sent = t;
    ASSERT_EQ(sent.imageNumber, number) << "no image " << number << " in the camera's transcript";
    if (width != 0) {
        ASSERT_EQ(sent.width, width);
    }
    std::vector<uint16_t> ref(size_t{sent.width} * sent.height);
    ASSERT_GT(nyx::sim::renderReferenceImage(cam, number, sent.cameraTimeNs, ref.data(), ref.size() * 2), 0u);
    int wrong = 0;
    for (size_t y = 0; y < H; ++y)
        for (size_t x = 0; x < W; ++x) {
            const uint16_t want = ref[(y + skipY) * sent.width + x + skipX];
            if (!(same ? same(buf, W, x, y, want) : buf[y * W + x] == want) && ++wrong < 4)
                ADD_FAILURE() << "pixel (" << x << "," << y << ") " << buf[y * W + x] << " expected " << want;
        }
    EXPECT_EQ(wrong, 0) << "pixels not of image " << number;
}

// Live images with metadata on: every image's metadata carries the counter
// of the frame the camera sent, and the pixels are that frame's (cut to the
// rectangle), whether the library cuts a software ROI out of a wider camera
// image or hands the image on whole.
void expectCounterOfEveryImage(HANDLE h, nyx::sim::Camera& cam, bool soft, Rect r, const PixelCheck& same = {}) {
    const WORD W = r.x1 - r.x0 + 1, H = r.y1 - r.y0 + 1;
    WORD size = 0, version = 0;
    ASSERT_EQ(NYX_SetMetaDataMode(h, 1, &size, &version), 0u);
    ASSERT_EQ(size, NYX_METADATA_RECORD_SIZE);
    if (soft) {
        ASSERT_EQ(NYX_EnableSoftROI(h, NYX_SOFTROI_ON, nullptr, 0), 0u);
    }
    ASSERT_EQ(NYX_SetROI(h, r.x0, r.y0, r.x1, r.y1), 0u);
    const size_t skipX = r.x0 - sensor(h).wRoiX0, skipY = r.y0 - sensor(h).wRoiY0;
    if (soft) {
        ASSERT_GT(skipX, 0u);  // the camera sends a wider image
    }
    ASSERT_EQ(NYX_SetTimestampMode(h, 0), 0u);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_EQ(NYX_SetImageParameters(h, W, H, READ_WHILE_RECORDING, nullptr, 0), 0u);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);

    const DWORD metaLines = (size + W - 1) / W;
    SHORT nr = -1;
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    ASSERT_EQ(NYX_AllocateBuffer(h, &nr, DWORD{W} * (H + metaLines) * 2, &buf, &ev), 0u);
    uint32_t previous = 0;
    for (int image = 0; image < 4; ++image) {
        SCOPED_TRACE(image);
        std::memset(buf, 0, size_t{W} * (H + metaLines) * 2);
        ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, nr, W, H, 14), 0u);
        NYX_Buflist bl{};
        bl.sBufNr = nr;
        for (int i = 0; i < 100 && !(bl.dwStatusDll & NYX_BUFFER_EVENT_SET); ++i)
            ASSERT_EQ(NYX_WaitforBuffer(h, 1, &bl, 5000), 0u);
        ASSERT_EQ(bl.dwStatusDrv, 0u);
        NYX_MetaData meta{};
        meta.wSize = NYX_METADATA_RECORD_SIZE;
        ASSERT_EQ(NYX_GetMetaData(h, nr, &meta), 0u);
        const uint32_t counter = metadataCounter(meta);
        EXPECT_GT(counter, previous);
        previous = counter;
        ASSERT_NO_FATAL_FAILURE(expectPixelsOfImage(cam, counter, buf, W, H, skipX, skipY, 0, same));
    }
    ASSERT_EQ(NYX_SetRecordingState(h, 0), 0u);
    ASSERT_EQ(NYX_FreeBuffer(h, nr), 0u);
}

// One live image cut to r (software ROI on, metadata on): the camera's ROI
// contains r and follows its rules, and every pixel is the camera's.
void expectOneCutImage(HANDLE h, nyx::sim::Camera& cam, Rect r, WORD metaSize) {
    const WORD W = r.x1 - r.x0 + 1, H = r.y1 - r.y0 + 1;
    ASSERT_EQ(NYX_SetROI(h, r.x0, r.y0, r.x1, r.y1), 0u);
    const NYX_Sensor& s = sensor(h);
    ASSERT_LE(s.wRoiX0, r.x0);
    ASSERT_LE(s.wRoiY0, r.y0);
    ASSERT_GE(s.wRoiX1, r.x1);
    ASSERT_GE(s.wRoiY1, r.y1);
    WORD x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_EQ(NYX_GetROI(h, &x0, &y0, &x1, &y1), 0u);
    ASSERT_EQ(std::vector<WORD>({x0, y0, x1, y1}), std::vector<WORD>({r.x0, r.y0, r.x1, r.y1}));
    const size_t skipX = r.x0 - s.wRoiX0, skipY = r.y0 - s.wRoiY0;
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_EQ(NYX_SetImageParameters(h, W, H, READ_WHILE_RECORDING, nullptr, 0), 0u);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);
    const DWORD metaLines = (metaSize + W - 1) / W;
    SHORT nr = -1;
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    ASSERT_EQ(NYX_AllocateBuffer(h, &nr, DWORD{W} * (H + metaLines) * 2, &buf, &ev), 0u);
    ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, nr, W, H, 16), 0u);
    NYX_Buflist bl{};
    bl.sBufNr = nr;
    ASSERT_EQ(NYX_WaitforBuffer(h, 1, &bl, 10000), 0u);
    ASSERT_EQ(bl.dwStatusDrv, 0u);
    NYX_MetaData meta{};
    meta.wSize = NYX_METADATA_RECORD_SIZE;
    ASSERT_EQ(NYX_GetMetaData(h, nr, &meta), 0u);
    ASSERT_NO_FATAL_FAILURE(
        expectPixelsOfImage(cam, metadataCounter(meta), buf, W, H, skipX, skipY, s.wRoiX1 - s.wRoiX0 + 1));
    ASSERT_EQ(NYX_SetRecordingState(h, 0), 0u);
    ASSERT_EQ(NYX_CancelImages(h), 0u);
    ASSERT_EQ(NYX_FreeBuffer(h, nr), 0u);
    cam.clearTranscript();
}

TEST(SoftRoiMetadata, CounterOfEveryCutImageIsTheCamerasImageNumber) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.c]\nProfile=ccd\nSerialNumber=5152\nTimeScale=20\n[Board.0]\nType=me4\nPort0=c\n"));
    os::regDeleteTree(os::HKEY_CURRENT_USER, "Software\\NYX\\VQ4_Cam\\nyx.camera Serial-Nr: 5152 Type: 100");
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_ME4), 0u);
    ASSERT_EQ(NYX_SetADCOperation(h, 1), 0u);
    expectCounterOfEveryImage(h, *nyx::sim::Simulation::instance().camera("c"), true, {8, 7, 57, 40});
    EXPECT_EQ(NYX_CloseCamera(h), 0u);
}

// The sCMOS applet's line sort with the cut.
TEST(SoftRoiMetadata, CounterOfEveryCutSortedImage) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.c]\nProfile=scmos_rs\nSerialNumber=5154\nTimeScale=20\n[Board.0]\nType=me4\nPort0=c\n"));
    os::regDeleteTree(os::HKEY_CURRENT_USER, "Software\\NYX\\VQ4_Cam\\nyx.camera Serial-Nr: 5154 Type: 1300");
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_ME4), 0u);
    expectCounterOfEveryImage(h, *nyx::sim::Simulation::instance().camera("c"), true, {1251, 1071, 1310, 1100});
    EXPECT_EQ(NYX_CloseCamera(h), 0u);
}

// A simulated scmos_rs on vq4_cl_me4 sending its lines in readout order
// `order` and transfer format `format` (5x12L with the table `transmit`
// chooses), which the library's line-sort thread puts in image order; as
// camera type 0x1340 the standard thread sorts them.
void openSortingCamera(HANDLE& h, DWORD order, DWORD format, DWORD transmit, bool standard = false) {
    const std::string type = standard ? "1340" : "1300";
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.c]\nProfile=scmos_rs\nSerialNumber=5155\nTimeScale=20\n" +
        (standard ? std::string("CameraType=") + std::to_string(0x1340) + "\n" : std::string()) +
        "[Board.0]\nType=me4\nPort0=c\n"));
    os::regDeleteTree(os::HKEY_CURRENT_USER,
                      ("Software\\NYX\\VQ4_Cam\\nyx.camera Serial-Nr: 5155 Type: " + type).c_str());
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_ME4), 0u);
    ASSERT_EQ(NYX_SetInterfaceOutputFormat(h, 2, static_cast<WORD>(order), 0, 0), 0u);
    VQ4_CLTransferParam t{};
    ASSERT_EQ(NYX_GetTransferParameter(h, &t, sizeof t), 0u);
    t.DataFormat = order | format;
    t.Transmit = (t.Transmit & ~0xCu) | transmit;
    ASSERT_EQ(NYX_SetTransferParameter(h, &t, sizeof t), 0u);
}

// How a camera value reads in the caller's image of a transfer format.
PixelCheck formatCheck(DWORD format, nyx::sim::LutLaw law) {
    if (format == NYX_CL_FORMAT_5x12) {
        // the 12 most significant bits, unpacked
        return [](const WORD* buf, size_t W, size_t x, size_t y, uint16_t ref) { return buf[y * W + x] == ref >> 4; };
    }
    if (format == 10) {
        // kept packed: rows of W * 12 / 16 words
        return [](const WORD* buf, size_t W, size_t x, size_t y, uint16_t ref) {
            uint16_t row[64];
            nyx::sim::unpack12(reinterpret_cast<const uint8_t*>(buf + y * W * 12 / 16), uint32_t(W), row);
            return row[x] == ref >> 4;
        };
    }
    if (format == 9) {
        // a value the code of the camera's value expands to
        return [law](const WORD* buf, size_t W, size_t x, size_t y, uint16_t ref) {
            const nyx::sim::CodeRun run = nyx::sim::expansionRun(nyx::sim::compressCode(ref, law), law);
            return buf[y * W + x] >= run.low && buf[y * W + x] <= run.high;
        };
    }
    return {};
}

// The packed 12-bit transfer formats through the line-sort thread: the camera
// packs its metadata lines like its pixel lines, and the counter behind each
// cut image must still be the one of the image whose pixels the cut holds.
TEST(SoftRoiMetadata, CounterOfEveryCutImageInThePackedFormats) {
    using nyx::sim::LutLaw;
    struct Case {
        const char* name;
        DWORD format;    // transfer format bits of DataFormat
        DWORD transmit;  // lookup-table choice of 5x12L
        LutLaw law;
    };
    const Case cases[] = {
        {"5x12", NYX_CL_FORMAT_5x12, 0, LutLaw::Old},
        {"5x12R", 10, 0, LutLaw::Old},
        {"5x12L old table", 9, 0, LutLaw::Old},
        {"5x12L first square-root table", 9, 0x4, LutLaw::T1},
        {"5x12L second square-root table", 9, 0x8, LutLaw::T2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE h = nullptr;
        // the camera sends its lines in a readout order, which the thread sorts
        openSortingCamera(h, 0x0200, c.format, c.transmit);
        const std::unique_ptr<void, decltype(&NYX_CloseCamera)> closing(h, &NYX_CloseCamera);
        if (h == nullptr) continue;
        // 56 columns (a multiple of 4, as 5x12R asks) cut from a wider camera image
        expectCounterOfEveryImage(h, *nyx::sim::Simulation::instance().camera("c"), true, {1253, 1071, 1308, 1100},
                                  formatCheck(c.format, c.law));
    }
}

// Whole images sorted from every readout order, in every transfer format:
// only the camera's sensor rows come in readout order, its metadata lines
// follow them as they are, so the counter behind each image names the image
// whose rows the caller got. Cut images sort their rows the same way, whatever
// number of metadata lines the transferred image carries.
TEST(SoftRoiMetadata, CounterOfEveryImageSortedFromAReadoutOrder) {
    using nyx::sim::LutLaw;
    struct Case {
        const char* name;
        DWORD order;
        DWORD format;
        DWORD transmit;
        LutLaw law;
        bool cut;
        bool standard = false;  // the standard thread sorts (camera type 0x1340)
    };
    const Case cases[] = {
        {"5x16 order A", 0x100, NYX_CL_FORMAT_5x16, 0, LutLaw::Old, false},
        {"5x16 order B", 0x200, NYX_CL_FORMAT_5x16, 0, LutLaw::Old, false},
        {"5x16 order C", 0x300, NYX_CL_FORMAT_5x16, 0, LutLaw::Old, false},
        {"5x16 order D", 0x400, NYX_CL_FORMAT_5x16, 0, LutLaw::Old, false},
        {"5x16 order B, two metadata lines", 0x200, NYX_CL_FORMAT_5x16, 0, LutLaw::Old, false},
        {"5x12 order B", 0x200, NYX_CL_FORMAT_5x12, 0, LutLaw::Old, false},
        {"5x12R order A", 0x100, 10, 0, LutLaw::Old, false},
        {"5x12L order B first square-root table", 0x200, 9, 0x4, LutLaw::T1, false},
        {"5x12L order D old table", 0x400, 9, 0, LutLaw::Old, false},
        {"5x16 order A cut", 0x100, NYX_CL_FORMAT_5x16, 0, LutLaw::Old, true},
        {"5x12 order C cut", 0x300, NYX_CL_FORMAT_5x12, 0, LutLaw::Old, true},
        {"5x16 order A, standard thread", 0x100, NYX_CL_FORMAT_5x16, 0, LutLaw::Old, false, true},
        {"5x16 order C cut, standard thread", 0x300, NYX_CL_FORMAT_5x16, 0, LutLaw::Old, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE h = nullptr;
        openSortingCamera(h, c.order, c.format, c.transmit, c.standard);
        const std::unique_ptr<void, decltype(&NYX_CloseCamera)> closing(h, &NYX_CloseCamera);
        if (h == nullptr) continue;
        // whole: 64 columns on the camera's 4-column grid and rows around the
        // sensor's centre (as the camera asks), or 32 columns, which take two
        // metadata lines; cut: 56 columns of a wider image
        const bool narrow = std::strstr(c.name, "two metadata lines") != nullptr;
        const Rect r = c.cut ? Rect{1253, 1071, 1308, 1100}
                       : narrow ? Rect{1265, 1071, 1296, 1090}
                                : Rect{1249, 1071, 1312, 1090};
        expectCounterOfEveryImage(h, *nyx::sim::Simulation::instance().camera("c"), c.cut, r,
                                  formatCheck(c.format, c.law));
    }
}

// vq4_cl_nat cuts nothing (no software ROI): the lines reach the caller whole.
TEST(SoftRoiMetadata, CounterOfEveryImageThroughTheImaqLibrary) {
    nyx::sim::ImaqControl::instance().reset();
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.a]\nProfile=ccd\nTimeScale=20\n[Board.0]\nType=nat\nPort0=a\n"));
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_NAT), 0u);
    ASSERT_EQ(NYX_SetADCOperation(h, 1), 0u);
    expectCounterOfEveryImage(h, *nyx::sim::Simulation::instance().camera("a"), false, {1, 1, 64, 32});
    EXPECT_EQ(NYX_CloseCamera(h), 0u);
}

// Images recorded into the camera's memory and read back one by one, cut to
// the software ROI they were taken with: the counter behind each image is
// the number the camera stored it under.
TEST(SoftRoiMetadata, CounterOfEveryImageReadBackFromCameraMemory) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.c]\nProfile=ccd\nSerialNumber=5153\nTimeScale=20\n[Board.0]\nType=me4\nPort0=c\n"));
    os::regDeleteTree(os::HKEY_CURRENT_USER, "Software\\NYX\\VQ4_Cam\\nyx.camera Serial-Nr: 5153 Type: 100");
    auto cam = nyx::sim::Simulation::instance().camera("c");
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_ME4), 0u);
    ASSERT_EQ(NYX_SetADCOperation(h, 1), 0u);
    // 50 columns cut from a camera ROI of 64: the caller's two metadata rows
    // hold more than the camera's one row behind its image
    constexpr WORD X0 = 8, Y0 = 7, X1 = 57, Y1 = 40, W = X1 - X0 + 1, H = Y1 - Y0 + 1;
    WORD size = 0, version = 0;
    ASSERT_EQ(NYX_SetMetaDataMode(h, 1, &size, &version), 0u);
    ASSERT_EQ(NYX_EnableSoftROI(h, NYX_SOFTROI_ON, nullptr, 0), 0u);
    ASSERT_EQ(NYX_SetROI(h, X0, Y0, X1, Y1), 0u);
    ASSERT_EQ(sensor(h).wRoiX1 - sensor(h).wRoiX0 + 1, 64);
    DWORD sizes[4] = {4, 0, 0, 0};
    ASSERT_EQ(NYX_SetCameraRamSegmentSize(h, sizes), 0u);
    ASSERT_EQ(NYX_SetActiveRamSegment(h, 1), 0u);
    DWORD count = 0, capacity = 0;
    std::vector<uint32_t> stored;
    ASSERT_NO_FATAL_FAILURE(recordIntoSegment(h, *cam, count, capacity, stored));
    ASSERT_EQ(count, capacity);

    ASSERT_EQ(NYX_SetImageParameters(h, W, H, READ_FROM_SEGMENTS, nullptr, 0), 0u);
    const DWORD metaLines = (size + W - 1) / W;
    SHORT nr = -1;
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    ASSERT_EQ(NYX_AllocateBuffer(h, &nr, DWORD{W} * (H + metaLines) * 2, &buf, &ev), 0u);
    for (DWORD i = 1; i <= count; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(NYX_GetImageEx(h, 1, i, i, nr, W, H, 16), 0u);
        NYX_MetaData meta{};
        meta.wSize = NYX_METADATA_RECORD_SIZE;
        ASSERT_EQ(NYX_GetMetaData(h, nr, &meta), 0u);
        EXPECT_EQ(metadataCounter(meta), stored[i - 1]);
    }
    ASSERT_EQ(NYX_FreeBuffer(h, nr), 0u);
    EXPECT_EQ(NYX_CloseCamera(h), 0u);
}

}  // namespace

namespace {

// Any rectangle inside the binned sensor, on every simulated camera and at
// binnings 1, 2 and 4: the camera is told the smallest ROI it takes around
// the rectangle, and the image the caller gets is exactly that rectangle of
// the camera's image (compared with the simulator's pattern of the frame the
// metadata names).
struct SoftRoiCase {
    const char* profile;
    WORD type;        // camera type word, for the registry key
    WORD adc;         // ADC operation (0: the camera's default)
    std::vector<std::pair<WORD, WORD>> binnings;
};

TEST(SoftRoiTable, EveryRectangleAtEveryBinningIsCutPixelExact) {
    const SoftRoiCase cases[] = {
        {"ccd", 0x100, 1, {{1, 1}, {2, 2}, {4, 4}, {4, 1}, {1, 4}}},
        {"ccd", 0x100, 2, {{1, 1}, {2, 2}, {4, 4}, {4, 2}}},  // two ADCs: mirrored columns
        {"scmos_rs", 0x1300, 0, {{1, 1}, {2, 2}, {4, 4}}},
        {"scmos_gs", 0x1310, 0, {{1, 1}, {2, 2}}},
        {"hdsdi", 0x1000, 0, {{1, 1}, {2, 2}, {4, 4}}},
    };
    uint32_t serial = 5170;
    for (const SoftRoiCase& c : cases) {
        ++serial;
        SCOPED_TRACE(std::string(c.profile) + " adc " + std::to_string(c.adc));
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
            std::string("[Camera.c]\nProfile=") + c.profile + "\nSerialNumber=" + std::to_string(serial) +
            "\nTimeScale=20\n[Board.0]\nType=me4\nPort0=c\n"));
        char key[128];
        std::snprintf(key, sizeof key, "Software\\NYX\\VQ4_Cam\\nyx.camera Serial-Nr: %u Type: %x", serial, c.type);
        os::regDeleteTree(os::HKEY_CURRENT_USER, key);
        auto cam = nyx::sim::Simulation::instance().camera("c");
        HANDLE h = nullptr;
        ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_ME4), 0u);
        const std::unique_ptr<void, decltype(&NYX_CloseCamera)> closing(h, &NYX_CloseCamera);
        if (c.adc != 0) {
            ASSERT_EQ(NYX_SetADCOperation(h, c.adc), 0u);
        }
        WORD size = 0, version = 0;
        ASSERT_EQ(NYX_SetMetaDataMode(h, 1, &size, &version), 0u);
        ASSERT_EQ(NYX_SetTimestampMode(h, 0), 0u);
        ASSERT_EQ(NYX_EnableSoftROI(h, NYX_SOFTROI_ON, nullptr, 0), 0u);
        for (const auto& [bh, bv] : c.binnings) {
            ASSERT_EQ(NYX_SetBinning(h, bh, bv), 0u) << bh << "x" << bv;
            const NYX_Description& d = sensor(h).strDescription;
            const WORD w = d.wMaxWidthStdDESC / bh, hh = d.wMaxHeightStdDESC / bv;
            const Rect rects[] = {
                {20, 1, 100, 50},
                {101, 21, 200, 60},
                {150, 1, 200, 50},
                {3, 5, 40, 30},
                {static_cast<WORD>(w - 40), static_cast<WORD>(hh - 30), w, hh},  // the far corner
                {static_cast<WORD>(w / 2 - 10), static_cast<WORD>(hh / 2 - 7), static_cast<WORD>(w / 2 + 13),
                 static_cast<WORD>(hh / 2 + 9)},  // around the centre
            };
            for (const Rect& r : rects) {
                SCOPED_TRACE(std::to_string(bh) + "x" + std::to_string(bv) + " binned " + std::to_string(w) + "x" +
                             std::to_string(hh) + ": " + std::to_string(r.x0) + "," + std::to_string(r.y0) + ".." +
                             std::to_string(r.x1) + "," + std::to_string(r.y1));
                expectOneCutImage(h, *cam, r, size);
                if (HasFatalFailure()) return;
            }
            // a rectangle beyond the binned sensor (inside the unbinned one) cannot be cut
            if (bh > 1) {
                EXPECT_EQ(NYX_SetROI(h, 1, 1, static_cast<WORD>(w + 1), hh), NYX_ERROR_SDK_WRONGVALUE);
                WORD x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                ASSERT_EQ(NYX_GetROI(h, &x0, &y0, &x1, &y1), 0u);
                EXPECT_LE(x1, w);
            }
        }
    }
}

}  // namespace

namespace {

// Images recorded into camera memory with a software ROI on and read back
// one by one, through NYX_GetImageEx and NYX_GetImage: image k is the
// rectangle of the k-th image the segment holds, pixel for pixel (compared
// with the simulator's pattern of that image), for cuts whose metadata
// takes one row or two, at widths off the camera's grid and binnings 1, 2
// and 4. A cut narrower than the camera's image has its metadata rows at the
// cut's width, and the caller's buffer of cut x (height + those rows) holds
// it.
TEST(SoftRoiCameraMemory, EveryCutReadsBackTheImagesTheSegmentHolds) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
        "[Camera.c]\nProfile=ccd\nSerialNumber=5190\nTimeScale=20\n[Board.0]\nType=me4\nPort0=c\n"));
    os::regDeleteTree(os::HKEY_CURRENT_USER, "Software\\NYX\\VQ4_Cam\\nyx.camera Serial-Nr: 5190 Type: 100");
    auto cam = nyx::sim::Simulation::instance().camera("c");
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_CAMERALINK_ME4), 0u);
    const std::unique_ptr<void, decltype(&NYX_CloseCamera)> closing(h, &NYX_CloseCamera);
    ASSERT_EQ(NYX_SetADCOperation(h, 1), 0u);
    WORD size = 0, version = 0;
    ASSERT_EQ(NYX_SetMetaDataMode(h, 1, &size, &version), 0u);
    ASSERT_EQ(NYX_SetTimestampMode(h, 0), 0u);
    ASSERT_EQ(NYX_EnableSoftROI(h, NYX_SOFTROI_ON, nullptr, 0), 0u);
    DWORD sizes[4] = {16, 0, 0, 0};
    ASSERT_EQ(NYX_SetCameraRamSegmentSize(h, sizes), 0u);
    ASSERT_EQ(NYX_SetActiveRamSegment(h, 1), 0u);
    const Rect rects[] = {
        {20, 1, 100, 50},   // 81 wide: one metadata row, as the camera's 88-wide image has
        {13, 7, 60, 40},    // 48 wide: two rows behind the cut, one behind the camera's image
        {101, 21, 158, 60}, // 58 wide: the metadata block fills its one row
        {3, 5, 70, 30},     // 68 wide from the first columns
    };
    for (const WORD bin : {1, 2, 4}) {
        ASSERT_EQ(NYX_SetBinning(h, bin, bin), 0u);
        for (const Rect& r : rects) {
            const WORD W = r.x1 - r.x0 + 1, H = r.y1 - r.y0 + 1;
            SCOPED_TRACE(std::to_string(bin) + "x" + std::to_string(bin) + " " + std::to_string(r.x0) + "," +
                         std::to_string(r.y0) + ".." + std::to_string(r.x1) + "," + std::to_string(r.y1));
            ASSERT_EQ(NYX_SetROI(h, r.x0, r.y0, r.x1, r.y1), 0u);
            const NYX_Sensor& s = sensor(h);
            const size_t skipX = r.x0 - s.wRoiX0, skipY = r.y0 - s.wRoiY0;
            ASSERT_EQ(NYX_ClearRamSegment(h), 0u);
            DWORD count = 0, capacity = 0;
            std::vector<uint32_t> stored;
            ASSERT_NO_FATAL_FAILURE(recordIntoSegment(h, *cam, count, capacity, stored));

            ASSERT_EQ(NYX_SetImageParameters(h, W, H, READ_FROM_SEGMENTS, nullptr, 0), 0u);
            const DWORD metaLines = (size + W - 1) / W;
            SHORT nr = -1;
            WORD* buf = nullptr;
            HANDLE ev = nullptr;
            // the image's size, as the program asks for it: the SDK adds the
            // metadata rows at the width it reports
            ASSERT_EQ(NYX_AllocateBuffer(h, &nr, DWORD{W} * H * 2, &buf, &ev), 0u);
            const DWORD last = std::min<DWORD>(count, 3);
            for (DWORD k = 1; k <= last; ++k) {
                for (const bool ex : {true, false}) {
                    SCOPED_TRACE(std::string(ex ? "NYX_GetImageEx" : "NYX_GetImage") + " image " + std::to_string(k));
                    std::memset(buf, 0, size_t{W} * (H + metaLines) * 2);
                    ASSERT_EQ(ex ? NYX_GetImageEx(h, 1, k, k, nr, W, H, 16) : NYX_GetImage(h, 1, k, k, nr), 0u);
                    NYX_MetaData meta{};
                    meta.wSize = NYX_METADATA_RECORD_SIZE;
                    ASSERT_EQ(NYX_GetMetaData(h, nr, &meta), 0u);
                    ASSERT_EQ(metadataCounter(meta), stored[k - 1]);
                    ASSERT_NO_FATAL_FAILURE(
                        expectPixelsOfImage(*cam, stored[k - 1], buf, W, H, skipX, skipY, s.wRoiX1 - s.wRoiX0 + 1));
                }
            }
            ASSERT_EQ(NYX_FreeBuffer(h, nr), 0u);
            cam->clearTranscript();
        }
    }
}

}  // namespace
