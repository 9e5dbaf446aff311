// vq4_cl_me4's image queue and acquisition thread through the library's own
// exports: the queue's limit, cancelling (with and without the grabber's
// fast stop), short frames, a buffer queued again while the thread waits for
// its image, the next image requested before the copy, the first start of a
// powered-up camera and telegrams of two threads on one port.
#include "me4_acq_fixture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace me4acq;

namespace {

class Me4Acq : public Me4TwoBoards {
protected:
    void SetUp() override
    {
        nyx::sim::GrabberControl::instance().reset();
        for (const char* n : {"c", "s"}) {
            cam(n)->powerCycle();
            cam(n)->setTimeScale(50);
            nyx::sim::setRecordingStateDelay(*cam(n), 0);
            cam(n)->clearTranscript();
        }
    }
};

struct Waiter {
    HANDLE ev = nyx_CreateEvent(TRUE, FALSE, nullptr);
    DWORD status = 0x12345678;
    ~Waiter() { nyx_CloseHandle(ev); }
    bool set() const { return nyx_WaitForSingleObject(ev, 0) == WAIT_OBJECT_0; }
    DWORD word() const { return __atomic_load_n(&status, __ATOMIC_ACQUIRE); }
};

class Me4Cancel : public Me4Acq, public ::testing::WithParamInterface<const char*> {};

TEST_P(Me4Cancel, QueueHoldsThirtyTwoAndCancelCompletesEachWithItsEvent)
{
    load(GetParam());
    HANDLE h = openOk(0);
    ASSERT_EQ(imageParams(h, 64, 16), 0u);
    // recording, but no frame leaves the camera during the test
    ASSERT_EQ(arm(h), 0u);
    // an exposure of 1000 s: the serial line keeps its pace, frames never come
    const auto camera = cam("c");
    const nyx::sim::Settings armed = camera->settings();
    camera->withLock([&] {
        camera->internal().settings.exposureTimebase = 2;
        camera->internal().settings.exposure = 1000000;
    });
    ASSERT_EQ(record(h, true), 0u);

    std::vector<Waiter> w(33);
    std::vector<std::vector<WORD>> bufs(33, std::vector<WORD>(64 * 16));
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(setBuffer(h, w[i].ev, 0, 0, 0, NYX_SYNCH_REQUEST_IMAGE, bufs[i].data(), 64 * 16 * 2, &w[i].status), 0u)
            << i;
        EXPECT_EQ(w[i].word(), 0x80332033u) << i;
    }
    EXPECT_EQ(setBuffer(h, w[32].ev, 0, 0, 0, NYX_SYNCH_REQUEST_IMAGE, bufs[32].data(), 64 * 16 * 2, &w[32].status),
              0x80332020u);
    EXPECT_EQ(w[32].word(), 0x12345678u);  // a refused buffer is not touched
    DWORD n = 0;
    ASSERT_EQ(pending(h, &n), 0u);
    EXPECT_EQ(n, 32u);

    EXPECT_EQ(cancel(h), 0u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(w[i].word(), 0x80332010u) << i;
        EXPECT_TRUE(w[i].set()) << i;
    }
    EXPECT_FALSE(w[32].set());
    ASSERT_EQ(pending(h, &n), 0u);
    EXPECT_EQ(n, 0u);
    // the camera was asked for one image only: withdrawn buffers ask for nothing
    size_t requests = 0;
    for (const auto& t : cam("c")->transcript()) requests += codeOf(t) == REQUEST_IMAGE;
    EXPECT_LE(requests, 2u);

    // the port works on after the cancel
    camera->withLock([&] { camera->internal().settings = armed; });
    cam("c")->setTimeScale(50);
    Waiter again;
    ASSERT_EQ(setBuffer(h, again.ev, 0, 0, 0, NYX_SYNCH_REQUEST_IMAGE, bufs[0].data(), 64 * 16 * 2, &again.status), 0u);
    EXPECT_EQ(nyx_WaitForSingleObject(again.ev, 10000), WAIT_OBJECT_0);
    close(h);
}

INSTANTIATE_TEST_SUITE_P(FastStopAndWaiting, Me4Cancel,
                         ::testing::Values("LOGGING=0x1000B\n", "LOGGING=0x1000B\nGENERAL=0x40000\n"));

TEST_F(Me4Acq, QueueArgumentsAreCheckedBeforeAnythingIsQueued)
{
    load();
    HANDLE h = openOk(0);
    ASSERT_EQ(imageParams(h, 1392, 1040), 0u);
    Waiter w;
    std::vector<WORD> buf(1392 * 1040);
    const DWORD len = 1392 * 1040 * 2;
    EXPECT_EQ(setBuffer(h, nullptr, 0, 0, 0, 1, buf.data(), len, &w.status), 0xA0332001u);
    EXPECT_EQ(setBuffer(h, w.ev, 1, 5, 6, 1, buf.data(), len, &w.status), 0xA0332001u);
    EXPECT_EQ(setBuffer(h, w.ev, 0, 0, 0, 1, buf.data(), len - 2, &w.status), 0xA0332001u);
    EXPECT_EQ(setBuffer(h, w.ev, 0, 0, 0, 1, buf.data(), len, nullptr), 0xA0332001u);
    EXPECT_EQ(setBuffer(reinterpret_cast<HANDLE>(uintptr_t{0x105}), w.ev, 0, 0, 0, 1, buf.data(), len, &w.status),
              0x80332006u);
    EXPECT_EQ(w.word(), 0x12345678u);
    DWORD n = 9;
    EXPECT_EQ(pending(h, &n), 0u);
    EXPECT_EQ(n, 0u);
    // an idle cancel resets the queue and succeeds
    EXPECT_EQ(cancel(h), 0u);

    // software ROI checks against the grabber's image
    VQ4_SoftROIStruct r{};
    r.dwCameraX = 1392;
    r.dwCameraY = 1040;
    r.dwSkipX = 8;
    r.dwX = 1392;  // 8 + 1392 > 1392
    r.dwY = 100;
    EXPECT_EQ(softRoi(h, &r, sizeof r), 0xA0332001u);
    EXPECT_GT(count(log(), "Set_SoftROI_Parameters: wrong Pixel values 8+1392 > 1392"), 0u);
    r.dwX = 100;
    r.dwY = 50;
    EXPECT_EQ(softRoi(h, &r, sizeof r), 0u);
    // with the ROI a buffer of 100 x 50 samples is enough
    std::vector<WORD> small(100 * 50);
    Waiter s;
    cam("c")->setTimeScale(50);
    ASSERT_EQ(arm(h), 0u);
    ASSERT_EQ(record(h, true), 0u);
    ASSERT_EQ(setBuffer(h, s.ev, 0, 0, 0, 1, small.data(), 100 * 50 * 2, &s.status), 0u);
    ASSERT_EQ(nyx_WaitForSingleObject(s.ev, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(s.word(), 0u);
    // rows 0.. of the ROI are rows yskip.. of the camera image, columns from xskip
    nyx::sim::PatternGeometry g{1392, 1040, 0, 0, 14, 0};
    const uint32_t frame = [&] {
        for (const auto& t : cam("c")->transcript())
            if (t.kind == nyx::sim::TranscriptEntry::Kind::Image &&
                nyx::sim::patternPixel(g, 8, 0, t.imageNumber) == small[0])
                return t.imageNumber;
        return 0u;
    }();
    ASSERT_NE(frame, 0u);
    long bad = 0;
    for (uint32_t y = 0; y < 50; ++y)
        for (uint32_t x = 0; x < 100; ++x) bad += small[y * 100 + x] != nyx::sim::patternPixel(g, 8 + x, y, frame);
    EXPECT_EQ(bad, 0);
    // Set_Image_Parameters switches the ROI off again
    ASSERT_EQ(imageParams(h, 1392, 1040), 0u);
    EXPECT_EQ(setBuffer(h, s.ev, 0, 0, 0, 1, small.data(), 100 * 50 * 2, &s.status), 0xA0332001u);
    close(h);
}

TEST_F(Me4Acq, ShortFrameEndsItsBufferWith0x80332028)
{
    load();
    HANDLE h = openOk(0);
    // the grabber expects 1100 lines, the camera sends 1040
    ASSERT_EQ(imageParams(h, 1392, 1100), 0u);
    ASSERT_EQ(arm(h), 0u);
    ASSERT_EQ(record(h, true), 0u);
    Waiter w;
    std::vector<WORD> buf(1392 * 1100);
    ASSERT_EQ(setBuffer(h, w.ev, 0, 0, 0, 1, buf.data(), 1392 * 1100 * 2, &w.status), 0u);
    ASSERT_EQ(nyx_WaitForSingleObject(w.ev, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(w.word(), 0x80332028u);
    EXPECT_GT(count(log(), "dmaLenght 2895360 < 3062400 set error on this buffer"), 0u);
    close(h);
}

TEST_F(Me4Acq, BufferQueuedAgainWhileTheThreadWaitsIsNotWrittenThroughItsOldRequest)
{
    load();
    HANDLE h = openOk(0);
    ASSERT_EQ(imageParams(h, 1392, 1040), 0u);
    ASSERT_EQ(arm(h), 0u);
    ASSERT_EQ(record(h, true), 0u);
    auto& grabber = nyx::sim::GrabberControl::instance();
    // the thread takes the first buffer and waits in the runtime for its image
    grabber.stallFetches(true);
    constexpr DWORD kSamples = 1392 * 1040;
    auto old = std::make_unique<WORD[]>(kSamples);
    std::vector<WORD> now(kSamples);
    Waiter first, second;
    ASSERT_EQ(setBuffer(h, first.ev, 0, 0, 0, 1, old.get(), kSamples * 2, &first.status), 0u);
    for (int i = 0; i < 6000 && grabber.fetchesWaiting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(grabber.fetchesWaiting(), 1);
    // the caller queues other memory with the same status word and releases
    // what the old request pointed to
    ASSERT_EQ(setBuffer(h, second.ev, 0, 0, 0, 1, now.data(), kSamples * 2, &first.status), 0u);
    old.reset();
    grabber.stallFetches(false);
    ASSERT_EQ(nyx_WaitForSingleObject(second.ev, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(first.word(), 0u) << std::hex << first.word();
    EXPECT_FALSE(first.set());
    EXPECT_GT(count(log(), "driver_thread: buffer of count 1 queued again or removed meanwhile"), 0u);
    EXPECT_TRUE(std::any_of(now.begin(), now.end(), [](WORD v) { return v != 0; }));
    close(h);
}

TEST_F(Me4Acq, NextImageIsRequestedBeforeTheCurrentOneIsCopied)
{
    load();
    HANDLE h = openOk(2);
    ASSERT_EQ(send(h, SET_ROI, words({641, 569, 1920, 1592})), 0u);
    ASSERT_EQ(send(h, SET_TIMESTAMP_MODE, words({2})), 0u);
    ASSERT_EQ(transfer(h, 5, 0), 0u);  // 5x16, every image on request
    ASSERT_EQ(imageParams(h, 1280, 1024), 0u);
    ASSERT_EQ(arm(h), 0u);
    ASSERT_EQ(record(h, true), 0u);
    cam("s")->clearTranscript();

    Waiter a, b;
    std::vector<WORD> bufA(1280 * 1024), bufB(1280 * 1024);
    ASSERT_EQ(setBuffer(h, a.ev, 0, 0, 0, 1, bufA.data(), 1280 * 1024 * 2, &a.status), 0u);
    ASSERT_EQ(setBuffer(h, b.ev, 0, 0, 0, 1, bufB.data(), 1280 * 1024 * 2, &b.status), 0u);
    ASSERT_EQ(nyx_WaitForSingleObject(a.ev, 10000), WAIT_OBJECT_0);
    // when the first buffer is complete, the second image was already asked for
    std::vector<int> order;  // 1 request, 2 image
    for (const auto& t : cam("s")->transcript()) {
        if (t.kind == nyx::sim::TranscriptEntry::Kind::Image) order.push_back(2);
        else if (codeOf(t) == REQUEST_IMAGE) order.push_back(1);
    }
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 3), (std::vector<int>{1, 2, 1}));
    ASSERT_EQ(nyx_WaitForSingleObject(b.ev, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(a.word(), 0u);
    EXPECT_EQ(b.word(), 0u);
    EXPECT_EQ(mismatches(*cam("s"), bufA.data(), bufA.size()), 0);
    EXPECT_EQ(mismatches(*cam("s"), bufB.data(), bufB.size()), 0);
    EXPECT_GT(stampCounter(bufB.data(), 16), stampCounter(bufA.data(), 16));
    close(h);
}

TEST_F(Me4Acq, FirstStartRunsInItsTelegramOrderOnAPoweredUpCamera)
{
    load();
    HANDLE h = openOk(0);
    std::vector<WORD> codes;
    std::vector<WORD> recordWords;
    bool afterHealth = false;
    for (const auto& t : cam("c")->transcript()) {
        const WORD c = codeOf(t);
        if (c == GET_CAMERA_HEALTH_STATUS) afterHealth = true;
        if (!afterHealth || t.kind != nyx::sim::TranscriptEntry::Kind::Telegram) continue;
        if (codes.empty() || codes.back() != c) codes.push_back(c);
        if (c == SET_RECORDING_STATE) recordWords.push_back(static_cast<WORD>(t.request[4] | (t.request[5] << 8)));
    }
    // the CCD camera knows no Camera Link configuration: the library asks
    // and goes on; its baud rate goes up to 38400
    const std::vector<WORD> expected = {GET_CAMERA_HEALTH_STATUS, SET_CL_CONFIGURATION, GET_CL_CONFIGURATION,
                                        GET_INTERFACE_OUTPUT_FORMAT};
    ASSERT_GE(codes.size(), expected.size());
    EXPECT_EQ(std::vector<WORD>(codes.begin(), codes.begin() + 4), expected);
    auto pos = [&](WORD c) { return std::find(codes.begin(), codes.end(), c) - codes.begin(); };
    const std::vector<WORD> run = {GET_RECORDING_STATE, ARM_CAMERA, SET_RECORDING_STATE, GET_NUMBER_OF_IMAGES_IN_SEGMENT,
                                   REQUEST_IMAGE};
    for (size_t i = 1; i < run.size(); ++i) EXPECT_LT(pos(run[i - 1]), pos(run[i])) << std::hex << run[i];
    EXPECT_LT(pos(SET_CL_BAUDRATE), pos(GET_RECORDING_STATE));
    ASSERT_GE(codes.size(), 4u);
    const std::vector<WORD> tail(codes.end() - 3, codes.end());
    EXPECT_EQ(tail, (std::vector<WORD>{SET_RECORDING_STATE, GET_RECORDING_STATE, RESET_SETTINGS_TO_DEFAULT}));
    EXPECT_EQ(recordWords, (std::vector<WORD>{1, 0}));
    EXPECT_EQ(cam("c")->clBaudRate(), 38400u);
    EXPECT_GT(count(log(), "Open_Cam_Ext: found STATUS_DEFAULT_STATE and NOT STATUS_SETTINGS_VALID"), 0u);

    // a camera with valid settings keeps them: no arm, no image, no rate change
    ASSERT_EQ(arm(h), 0u);
    close(h);
    cam("c")->clearTranscript();
    h = openOk(0);
    for (const auto& t : cam("c")->transcript()) {
        EXPECT_NE(codeOf(t), ARM_CAMERA);
        EXPECT_NE(codeOf(t), REQUEST_IMAGE);
        EXPECT_NE(codeOf(t), SET_CL_BAUDRATE);
    }
    close(h);
}

TEST_F(Me4Acq, FirstStartWithoutAnImageFailsAfterTwoImageTimeOuts)
{
    load();
    // the camera never confirms the recording: no image reaches its memory
    nyx::sim::setRecordingStateDelay(*cam("c"), ~uint64_t{0} / 4);
    const auto t0 = std::chrono::steady_clock::now();
    DWORD r = 0;
    HANDLE h = open(0, &r);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r, 0x80332001u);
    EXPECT_EQ(h, nullptr);
    EXPECT_GE(ms, 6000);
    EXPECT_GT(count(log(), "Open_Cam_Ext: No Picture after"), 0u);
    EXPECT_GT(count(log(), "Open_Cam_Ext: wrong errval 0xa0332005 in init, return NYX_ERROR_DRIVER_NOTINIT "), 0u);
    // nothing is left behind: the port opens again
    nyx::sim::setRecordingStateDelay(*cam("c"), 0);
    cam("c")->powerCycle();
    h = openOk(0);
    EXPECT_NE(h, nullptr);
}

TEST_F(Me4Acq, TwoThreadsSendingOnOnePortNeverInterleave)
{
    load();
    HANDLE h = openOk(0);
    cam("c")->clearTranscript();
    std::atomic<int> failures{0};
    auto worker = [&](WORD code, DWORD replySize) {
        for (int i = 0; i < 150; ++i)
            if (send(h, code, {}, replySize) != 0) ++failures;
    };
    std::thread t1(worker, GET_CAMERA_TYPE, 23);
    std::thread t2(worker, GET_CAMERA_HEALTH_STATUS, 17);
    t1.join();
    t2.join();
    EXPECT_EQ(failures.load(), 0);
    size_t whole = 0;
    for (const auto& t : cam("c")->transcript()) {
        if (t.kind != nyx::sim::TranscriptEntry::Kind::Telegram) continue;
        ASSERT_TRUE(t.reply.has_value());
        ASSERT_EQ(t.request.size(), 5u);
        EXPECT_EQ(t.reply->size(), codeOf(t) == GET_CAMERA_TYPE ? 23u : 17u);
        ++whole;
    }
    EXPECT_EQ(whole, 300u);
    close(h);
}

}  // namespace

// With metadata on, the thread copies the metadata lines behind the ROI
// image: a buffer for the image alone is refused at queuing, and one of
// exactly image + metadata, placed right before an inaccessible page, gets
// both without a write past its end.
TEST_F(Me4Acq, SoftRoiWithMetadataNeedsRoomForTheMetadataLines)
{
    load();
    HANDLE h = openOk(0);
    ASSERT_EQ(imageParams(h, 1392, 1040), 0u);
    VQ4_SoftROIStruct r{};
    r.dwCameraX = 1392;
    r.dwCameraY = 1040;
    r.dwSkipX = 1;
    r.dwSkipY = 1;
    r.dwX = 128;
    r.dwY = 64;
    r.dwFlags = VQ4_SOFTROI_METADATA;
    r.dwMetaLines = 2;
    r.dwMetaOffset = 1039;
    ASSERT_EQ(softRoi(h, &r, sizeof r), 0u);
    const size_t image = 128 * 64 * 2, total = image + 128 * 2 * 2;
    Waiter s;
    std::vector<WORD> small(image / 2);
    EXPECT_EQ(setBuffer(h, s.ev, 0, 0, 0, 1, small.data(), static_cast<DWORD>(image), &s.status), 0xA0332001u);
    EXPECT_GT(count(log(), "Set_Image_Buffer: wrong parameter len is 16384 must be greater than 16896"), 0u);

    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t span = (total + page - 1) / page * page;
    auto* map = static_cast<uint8_t*>(mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect(map + span, page, PROT_NONE), 0);
    auto* buf = reinterpret_cast<WORD*>(map + span - total);
    std::memset(buf, 0xA5, total);
    ASSERT_EQ(arm(h), 0u);
    ASSERT_EQ(record(h, true), 0u);
    ASSERT_EQ(setBuffer(h, s.ev, 0, 0, 0, 1, buf, static_cast<DWORD>(total), &s.status), 0u);
    ASSERT_EQ(nyx_WaitForSingleObject(s.ev, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(s.word(), 0u);
    // the metadata samples are camera line 1039, not the fill written before
    const WORD* meta = buf + image / 2;
    EXPECT_FALSE(std::all_of(meta, meta + 256, [](WORD v) { return v == 0xA5A5; }));
    close(h);
    munmap(map, span + page);
}
