// vq4_cl_me4 while images flow: the software ROI changed between images (the
// thread copies each image whole with one geometry: every buffer gets its
// image and the camera's metadata rows behind it), and the metadata rows
// behind an image the standard thread sorts out of the camera's readout order.
#include "me4_acq_fixture.h"

#include <atomic>
#include <thread>

using namespace me4acq;

namespace {

class Me4Geometry : public Me4TwoBoards {
protected:
    void SetUp() override { nyx::sim::GrabberControl::instance().reset(); }

    // Metadata on; the camera's image of w x h gets its metadata rows behind.
    void metadataOn(HANDLE h) { ASSERT_EQ(send(h, SET_METADATA_MODE, words({1, 0, 0}), 15), 0u); }
};

constexpr WORD kMetaSize = 58;

// The camera's counter from a metadata block in the camera's form (every
// byte in the high byte of a sample: size 58, version 1, counter), or -1 when
// `block` holds none (pixels may look like its first sample, not like all).
long metadataCounter(const WORD* block)
{
    if (block[0] != (kMetaSize << 8) || block[1] != 0 || block[2] != 0x0100 || block[3] != 0) return -1;
    for (int i = 4; i < 8; ++i)
        if ((block[i] & 0xFF) != 0) return -1;
    long n = 0;
    for (int i = 7; i >= 4; --i) {
        const unsigned b = block[i] >> 8;
        n = n * 100 + (b >> 4) * 10 + (b & 15);
    }
    return n;
}

VQ4_SoftROIStruct cut(DWORD skipX, DWORD skipY, DWORD x, DWORD y)
{
    VQ4_SoftROIStruct r{};
    r.dwCameraX = 128;
    r.dwCameraY = 64 + 1;  // one metadata row for 128 pixels
    r.dwSkipX = skipX;
    r.dwSkipY = skipY;
    r.dwX = x;
    r.dwY = y;
    r.dwFlags = VQ4_SOFTROI_METADATA;
    r.dwMetaOffset = 64;
    r.dwMetaLines = (kMetaSize + x - 1) / x;
    return r;
}

TEST_F(Me4Geometry, SoftRoiChangedWhileImagesFlow)
{
    load();
    HANDLE h = openOk(0);
    ASSERT_EQ(send(h, SET_ADC_OPERATION, words({1})), 0u);  // two would ask for a symmetric ROI
    ASSERT_EQ(send(h, SET_ROI, words({1, 1, 128, 64})), 0u);
    metadataOn(h);
    ASSERT_EQ(imageParams(h, 128, 65), 0u);
    const VQ4_SoftROIStruct rois[] = {cut(8, 4, 64, 32), cut(0, 0, 100, 60)};
    VQ4_SoftROIStruct first = rois[0];
    ASSERT_EQ(softRoi(h, &first, sizeof first), 0u);
    ASSERT_EQ(arm(h), 0u);
    ASSERT_EQ(record(h, true), 0u);

    // One thread queues and waits for image after image; this one switches
    // the rectangle meanwhile.
    constexpr int kImages = 40;
    std::vector<std::vector<WORD>> bufs(kImages, std::vector<WORD>(100 * 62));
    std::vector<DWORD> results(kImages, 0x12345678);
    std::atomic<int> done{0};
    std::thread images([&] {
        for (int i = 0; i < kImages; ++i) {
            HANDLE ev = nyx_CreateEvent(TRUE, FALSE, nullptr);
            DWORD status = 0x12345678;
            DWORD r = setBuffer(h, ev, 0, 0, 0, 1, bufs[i].data(), static_cast<DWORD>(bufs[i].size() * 2), &status);
            if (r == 0 && nyx_WaitForSingleObject(ev, 10000) != WAIT_OBJECT_0) r = 0xFFFFFFFF;
            results[i] = r != 0 ? r : __atomic_load_n(&status, __ATOMIC_ACQUIRE);
            nyx_CloseHandle(ev);
            done = i + 1;
        }
    });
    int switches = 0;
    for (; done.load() < kImages; ++switches) {
        VQ4_SoftROIStruct r = rois[switches % 2];
        EXPECT_EQ(softRoi(h, &r, sizeof r), 0u);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    images.join();
    EXPECT_GT(switches, 2);

    // Each image was cut with one of the two rectangles, its metadata right
    // behind it, the counters in camera order.
    long previous = 0;
    for (int i = 0; i < kImages; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(results[i], 0u);
        const long a = metadataCounter(bufs[i].data() + 64 * 32), b = metadataCounter(bufs[i].data() + 100 * 60);
        const long counter = a >= 0 ? a : b;
        ASSERT_GE(counter, 0) << "no metadata behind either rectangle";
        EXPECT_GT(counter, previous);
        previous = counter;
    }
    ASSERT_EQ(record(h, false), 0u);
    close(h);
}

// The standard thread sorts a 5x16 image out of the camera's readout order
// and cuts the rectangle: the metadata rows, which follow the image in the
// order they were sent, still come behind the cut image.
TEST_F(Me4Geometry, MetadataRowsBehindASortedCutImage)
{
    load("LOGGING=0x5000B\n");
    HANDLE h = openOk(2);
    ASSERT_EQ(send(h, SET_ROI, words({1025, 985, 1536, 1176})), 0u);  // 512 x 192, symmetric
    metadataOn(h);
    ASSERT_EQ(transfer(h, 0x105, 0), 0u);  // 5x16, readout order 1, every image on request
    ASSERT_EQ(imageParams(h, 512, 192 + 1), 0u);
    VQ4_SoftROIStruct r{};
    r.dwCameraX = 512;
    r.dwCameraY = 193;
    r.dwSkipX = 16;
    r.dwSkipY = 8;
    r.dwX = 40;
    r.dwY = 100;
    r.dwFlags = VQ4_SOFTROI_METADATA;
    r.dwMetaOffset = 192;
    r.dwMetaLines = (kMetaSize + 40 - 1) / 40;
    ASSERT_EQ(softRoi(h, &r, sizeof r), 0u);
    ASSERT_EQ(arm(h), 0u);
    ASSERT_EQ(record(h, true), 0u);
    cam("s")->clearTranscript();

    std::vector<WORD> buf(40 * (100 + r.dwMetaLines), 0xA5A5);
    HANDLE ev = nyx_CreateEvent(TRUE, FALSE, nullptr);
    DWORD status = 0x12345678;
    ASSERT_EQ(setBuffer(h, ev, 0, 0, 0, 1, buf.data(), static_cast<DWORD>(buf.size() * 2), &status), 0u);
    ASSERT_EQ(nyx_WaitForSingleObject(ev, 10000), WAIT_OBJECT_0);
    nyx_CloseHandle(ev);
    EXPECT_EQ(__atomic_load_n(&status, __ATOMIC_ACQUIRE), 0u);
    EXPECT_GT(count(log(), "reorder_image_ext with dataformat"), 0u);
    const long counter = metadataCounter(buf.data() + 40 * 100);
    bool sent = false;
    for (const auto& t : cam("s")->transcript())
        sent |= t.kind == nyx::sim::TranscriptEntry::Kind::Image && static_cast<long>(t.imageNumber) == counter;
    EXPECT_TRUE(sent) << "counter " << counter << " names no image the camera sent";
    ASSERT_EQ(record(h, false), 0u);
    close(h);
}

}  // namespace
