// The real chain end to end: VQ4_Cam opens interface type 7, which loads
// vq4_cl_me4, which drives the grabber runtime stand-in over the simulated
// camera's cable. Live (requested or streamed) and recorded images arrive
// pixel-exact, time stamps and metadata included, for each transfer format
// and readout order the standard acquisition thread serves; both the queued
// buffers and the synchronous read.
#include "vq4_cam.h"

#include "nyx_structures.h"
#include "sim/camera_memory.h"
#include "sim/frame_stamps.h"
#include "sim/grabber_link.h"
#include "sim/image_source.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

const char* kSimulation =
    "[Camera.c]\nProfile=ccd\nTimeScale=50\n"
    "[Camera.s]\nProfile=scmos_rs\nCameraType=0x1340\nTimeScale=50\n"
    "[Board.0]\nType=me4\nPort0=c\n"
    "[Board.1]\nType=me4\nPort0=s\n";

unsigned bcd(unsigned b) { return (b >> 4) * 10 + (b & 15); }

// Renders what the camera sent, from the counter and clock its binary stamp
// carries, and counts the samples that differ; -1 without a stamp.
// The binary stamp sits in the first line the camera transferred: the middle
// of the image for readout orders 2 and 3.
const WORD* stampOf(nyx::sim::Camera& cam, const WORD* img)
{
    uint16_t w = 0, h = 0;
    cam.imageSize(w, h);
    // only the image lines come in readout order; the metadata lines follow
    const uint16_t rows = static_cast<uint16_t>(h - nyx::sim::metadataLines(w, cam.settings().metadataMode & 1));
    return img + size_t{w} * nyx::sim::stampRow((cam.clLink().outputFormat >> 8) & 0xFF, 0, rows);
}

long mismatches(nyx::sim::Camera& cam, const WORD* img, size_t samples)
{
    const unsigned bits = cam.profile().desc.dynBits;
    const unsigned shift = bits < 16 ? 16 - bits : 0;
    const WORD* stamp = stampOf(cam, img);
    unsigned b[14];
    for (int i = 0; i < 14; ++i) b[i] = (stamp[i] >> shift) & 0xFF;
    const uint32_t n = bcd(b[0]) * 1000000 + bcd(b[1]) * 10000 + bcd(b[2]) * 100 + bcd(b[3]);
    nyx::sim::StampTime t;
    t.year = static_cast<uint16_t>(bcd(b[4]) * 100 + bcd(b[5]));
    t.month = static_cast<uint8_t>(bcd(b[6]));
    t.day = static_cast<uint8_t>(bcd(b[7]));
    t.hour = static_cast<uint8_t>(bcd(b[8]));
    t.minute = static_cast<uint8_t>(bcd(b[9]));
    t.second = static_cast<uint8_t>(bcd(b[10]));
    t.micro = bcd(b[11]) * 10000 + bcd(b[12]) * 100 + bcd(b[13]);
    if (n == 0 || t.month == 0) return -1;
    std::vector<uint16_t> ref(samples);
    if (nyx::sim::renderCameraReference(cam.profile(), cam.settings(), t, n, ref.data(), ref.size() * 2,
                                        (cam.clLink().outputFormat >> 8) & 0xFF) != samples * 2)
        return -2;
    // The metadata record's sensor temperature and frame rate (bytes 24 to 29)
    // are those at the camera time the image was taken, which the stamp does
    // not carry: they are taken as sent.
    if (cam.settings().metadataMode & 1) {
        uint16_t w = 0, h = 0;
        cam.imageSize(w, h);
        const size_t record = size_t{w} * (h - nyx::sim::metadataLines(w, true));
        for (size_t i = record + 24; i < record + 30 && i < samples; ++i) ref[i] = img[i];
    }
    long bad = 0;
    for (size_t i = 0; i < samples; ++i) bad += img[i] != ref[i];
    return bad;
}

uint32_t counterOf(nyx::sim::Camera& cam, const WORD* img)
{
    const unsigned bits = cam.profile().desc.dynBits;
    const unsigned shift = bits < 16 ? 16 - bits : 0;
    const WORD* stamp = stampOf(cam, img);
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n = n * 100 + bcd((stamp[i] >> shift) & 0xFF);
    return n;
}

struct Case {
    const char* camera;
    WORD port;
    DWORD format;    // DataFormat: transfer format and readout order
    DWORD transmit;  // 1: the camera streams, 0: every image on request
    bool metadata;
    const char* name;
};

class Me4Images : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        nyx::sim::GrabberControl::instance().reset();
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kSimulation));
    }
    static std::shared_ptr<nyx::sim::Camera> cam(const char* n) { return nyx::sim::Simulation::instance().camera(n); }

    HANDLE openCamera(WORD port)
    {
        NYX_OpenStruct s{};
        s.wSize = sizeof s;
        s.wInterfaceType = NYX_INTERFACE_CAMERALINK_ME4;
        s.wCameraNumber = port;
        s.wFlags[2] = NYX_OPENFLAG2_NO_SCANWIN;
        HANDLE h = nullptr;
        EXPECT_EQ(NYX_OpenCameraEx(&h, &s), 0u);
        return h;
    }
    static NYX_APIManagement& api(HANDLE h) { return static_cast<NYX_Camera*>(h)->strAPIManager; }
};

TEST_P(Me4Images, ArriveAsTheCameraSentThem)
{
    const Case& c = GetParam();
    auto camera = cam(c.camera);
    camera->powerCycle();
    HANDLE h = openCamera(c.port);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(api(h).wInterfaceType, NYX_INTERFACE_CAMERALINK_ME4);
    NYX_EntryPoints& ep = api(h).strEntryPoints;

    WORD w = 1392, hgt = 1040;
    if (std::string(c.camera) == "s") {
        w = 1280;
        hgt = 1024;
        // the camera's ROI, set by telegram (this type's SDK limits are not the point here)
        BYTE roi[13] = {0x11, 0x03, 13, 0, 0x81, 0x02, 0x39, 0x02, 0x80, 0x07, 0x38, 0x06, 0};
        BYTE reply[13] = {};
        ASSERT_EQ(ep.Control_Command(api(h).hInterface, roi, sizeof roi, reply, sizeof reply), 0u);
        VQ4_CLTransferParam t{};
        ASSERT_EQ(ep.Get_Transfer_Parameters(api(h).hInterface, &t, sizeof t), 0u);
        t.DataFormat = c.format;
        t.Transmit = c.transmit;
        ASSERT_EQ(ep.Set_Transfer_Parameters(api(h).hInterface, &t, sizeof t), 0u);
        ASSERT_EQ(camera->clLink().dataFormat, c.format & 0xF);
        ASSERT_EQ(camera->clLink().outputFormat, c.format & 0xFF00);
    }
    ASSERT_EQ(NYX_SetTimestampMode(h, 2), 0u);
    WORD metaLines = 0;
    if (c.metadata) {
        WORD size = 0, version = 0;
        ASSERT_EQ(NYX_SetMetaDataMode(h, 1, &size, &version), 0u);
        metaLines = static_cast<WORD>((size + w - 1) / w);
    }
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    VQ4_ImageParamStruct p{w, static_cast<DWORD>(hgt + metaLines), {0, 0}};
    ASSERT_EQ(ep.Set_Image_Parameters(api(h).hInterface, &p, sizeof p), 0u);
    const size_t samples = size_t{w} * (hgt + metaLines);
    const DWORD bytes = static_cast<DWORD>(samples * 2);

    SHORT a = -1, b = -1;
    WORD* bufA = nullptr;
    WORD* bufB = nullptr;
    HANDLE evA = nullptr, evB = nullptr;
    ASSERT_EQ(NYX_AllocateBuffer(h, &a, bytes, &bufA, &evA), 0u);
    ASSERT_EQ(NYX_AllocateBuffer(h, &b, bytes, &bufB, &evB), 0u);
    ASSERT_EQ(NYX_SetRecordingState(h, 1), 0u);

    // synchronous read
    ASSERT_EQ(NYX_GetImageEx(h, 1, 0, 0, a, w, hgt, 16), 0u);
    EXPECT_EQ(mismatches(*camera, bufA, samples), 0);
    const uint32_t first = counterOf(*camera, bufA);

    // queued buffers
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, a, w, hgt, 16), 0u);
        ASSERT_EQ(NYX_AddBufferEx(h, 0, 0, b, w, hgt, 16), 0u);
        for (SHORT nr : {a, b}) {
            NYX_Buflist one{};
            one.sBufNr = nr;
            ASSERT_EQ(NYX_WaitforBuffer(h, 1, &one, 10000), 0u);
            DWORD dll = 0, drv = 1;
            ASSERT_EQ(NYX_GetBufferStatus(h, nr, &dll, &drv), 0u);
            EXPECT_EQ(drv, 0u) << std::hex << drv;
        }
        EXPECT_EQ(mismatches(*camera, bufA, samples), 0) << round;
        EXPECT_EQ(mismatches(*camera, bufB, samples), 0) << round;
        EXPECT_GT(counterOf(*camera, bufA), first);
        EXPECT_GT(counterOf(*camera, bufB), counterOf(*camera, bufA));
    }

    // recorded images of the camera memory
    if (!(camera->profile().desc.caps & 0x00001000)) {
        for (int i = 0; i < 400 && nyx::sim::storedImageNumbers(*camera, 1).size() < 4; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(NYX_SetRecordingState(h, 0), 0u);
        // the streamed images the grabber still holds go with the live acquisition
        ASSERT_EQ(NYX_CancelImages(h), 0u);
        const auto stored = nyx::sim::storedImageNumbers(*camera, 1);
        ASSERT_GE(stored.size(), 4u);
        ASSERT_EQ(NYX_GetImageEx(h, 1, 2, 2, a, w, hgt, 16), 0u);
        EXPECT_EQ(mismatches(*camera, bufA, samples), 0);
        EXPECT_EQ(counterOf(*camera, bufA), stored[1]);
        ASSERT_EQ(NYX_AddBufferEx(h, 3, 3, b, w, hgt, 16), 0u);
        NYX_Buflist one{};
        one.sBufNr = b;
        ASSERT_EQ(NYX_WaitforBuffer(h, 1, &one, 10000), 0u);
        EXPECT_EQ(mismatches(*camera, bufB, samples), 0);
        EXPECT_EQ(counterOf(*camera, bufB), stored[2]);
    } else {
        EXPECT_EQ(NYX_SetRecordingState(h, 0), 0u);
    }

    EXPECT_EQ(NYX_FreeBuffer(h, a), 0u);
    EXPECT_EQ(NYX_FreeBuffer(h, b), 0u);
    EXPECT_EQ(NYX_CloseCamera(h), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Me4Images,
    ::testing::Values(Case{"c", 0, 1, 1, true, "ccd_1x16_metadata"}, Case{"s", 2, 0x005, 1, true, "s5x16_metadata"},
                      Case{"s", 2, 0x005, 0, false, "s5x16_requested"}, Case{"s", 2, 0x105, 1, false, "s5x16_A"},
                      Case{"s", 2, 0x205, 0, false, "s5x16_B_requested"}, Case{"s", 2, 0x305, 1, false, "s5x16_C"},
                      Case{"s", 2, 0x405, 1, false, "s5x16_D"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
