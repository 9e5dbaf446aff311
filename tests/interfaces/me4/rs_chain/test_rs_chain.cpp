// The rolling-shutter sCMOS camera (type 0x1300) through vq4_cl_me4's own
// exports, the grabber runtime stand-in and the simulated camera: the port
// runs the rolling-shutter thread, which delivers the camera's images in line
// order for every readout order and packing (16-bit, the top 12 bits, still
// packed, and within each code's expansion run for the lookup-table format),
// rebuilds the binary and ASCII time stamps in software ROIs, logs the DMA
// fill level when it changes, and hands an image that ended with lost images
// back to the grabber. The width (312) makes the grabber pad packed lines.
#include "me4_acq_fixture.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

using namespace me4acq;

namespace {

constexpr DWORD W = 312, H = 64;
constexpr DWORD kLost = 0x80332018u;  // images were lost
// The camera's ROI centred on the sensor (2560 x 2160), as the camera demands.
constexpr WORD kX0RsChain = 1280 - W / 2 + 1, kX1 = 1280 + W / 2;
constexpr WORD kY0RsChain = 1080 - H / 2 + 1, kY1 = 1080 + H / 2;

const char* kSimulationRsChain = "[Camera.s]\nProfile=scmos_rs\nTimeScale=50\n[Board.0]\nType=me4\nPort0=s\n";

struct Waiter {
    HANDLE ev = nyx_CreateEvent(TRUE, FALSE, nullptr);
    DWORD status = 0x12345678;
    ~Waiter() { nyx_CloseHandle(ev); }
    DWORD word() const { return __atomic_load_n(&status, __ATOMIC_ACQUIRE); }
};

bool inRun(uint32_t v, uint16_t ref, nyx::sim::LutLaw law)
{
    const auto r = nyx::sim::expansionRun(nyx::sim::compressCode(ref, law), law);
    return v >= r.low && v <= r.high;
}

// Samples of `img` that differ from the reference `ref` (row order, stamps
// in rows 0 to 7) under the rule of the transfer format. Orders 2 and 3 send
// the stamped lines from the centre: those rows no longer hold the pattern.
long differences(const std::vector<uint16_t>& ref, const uint16_t* img, DWORD format, DWORD transmit)
{
    const unsigned tf = format & 0xF, order = (format >> 8) & 0xFF;
    // 5x12 moves no stamps, so there the top rows keep the pattern
    auto skipped = [&](uint32_t y, uint32_t x) {
        return (order == 2 || order == 3) && x < 292 && ((y >= H / 2 - 8 && y < H / 2) || (tf == 7 && y < 8));
    };
    long bad = 0;
    if (tf == 10) {
        std::vector<uint16_t> top(W);
        std::vector<uint8_t> line(W * 12 / 8);
        for (uint32_t y = 0; y < H; ++y) {
            if (skipped(y, 0)) continue;
            for (uint32_t x = 0; x < W; ++x) top[x] = ref[y * W + x] >> 4;
            nyx::sim::pack12(top.data(), W, line.data());
            // the packed binary stamp moves in whole words: 11 words, two thirds into pixel 14
            const size_t from = y == 0 && (order == 2 || order == 3) ? 24 : 0;
            bad += std::memcmp(line.data() + from, reinterpret_cast<const uint8_t*>(img + size_t{y} * W * 12 / 16) + from,
                               line.size() - from) != 0;
        }
        return bad;
    }
    const auto law = nyx::sim::lutLawOfTransmit(static_cast<uint8_t>(transmit));
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            if (skipped(y, x)) continue;
            const uint16_t r = ref[y * W + x], v = img[y * W + x];
            if (tf == 5) bad += v != r;
            else if (tf == 7) bad += v != (r >> 4);
            else bad += !inRun(v, r, law);
        }
    return bad;
}

struct MatchRsChain {
    long bad = -1;         // differing samples (lines for 5x12R), -1 none compared
    uint32_t number = 0;   // the camera's image number
    uint64_t sequence = 0; // its transcript entry
};

// The image the camera sent that `img` shows: the fewest differences over the
// camera's images after transcript entry `after`, oldest first. The grabber's
// ring holds hundreds of images, so a camera sending by itself goes on long
// after the buffers were filled: the search starts where the images can
// begin rather than a fixed number of images back from the newest.
MatchRsChain bestMatch(nyx::sim::Camera& cam, const uint16_t* img, DWORD format, DWORD transmit, uint64_t after = 0)
{
    MatchRsChain best;
    const auto tr = cam.transcript();
    // where the binary stamp survives the format, it names the image
    const unsigned tf = format & 0xF;
    const uint32_t named = tf == 5 || tf == 9 ? stampCounter(img, 16) : 0;
    for (const auto& e : tr) {
        if (e.kind != nyx::sim::TranscriptEntry::Kind::Image || e.sequence <= after) continue;
        if (named != 0 && e.imageNumber != named) continue;
        std::vector<uint16_t> ref(size_t{W} * H);
        if (nyx::sim::renderReferenceImage(cam, e.imageNumber, e.cameraTimeNs, ref.data(), ref.size() * 2) == 0)
            continue;
        const long bad = differences(ref, img, format, transmit);
        if (best.bad < 0 || bad < best.bad) best = {bad, e.imageNumber, e.sequence};
        if (bad == 0) break;
    }
    return best;
}

// The transcript entry the camera wrote last (0 none).
uint64_t lastEntry(nyx::sim::Camera& cam)
{
    const auto tr = cam.transcript();
    return tr.empty() ? 0 : tr.back().sequence;
}

// A buffer queued before the acquisition is up comes back refused.
constexpr DWORD kNotStarted = 0xA0332003;

class RsChain : public Me4Lib {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(nyx::test::writeFile(nyx::os::commonAppDataDir() + "/simulation.ini", kSimulationRsChain));
        ASSERT_TRUE(nyx::sim::Simulation::instance().load());
    }
    void SetUp() override
    {
        nyx::sim::GrabberControl::instance().reset();
        cam("s")->powerCycle();
        cam("s")->setTimeScale(50);
        cam("s")->setFlowControl(false);
        nyx::sim::setRecordingStateDelay(*cam("s"), 0);
        cam("s")->clearTranscript();
    }

    // Opens the port with the camera's ROI at W x H and both time stamps.
    HANDLE openCamera(const std::string& params = "LOGGING=0x1000B\n")
    {
        load(params);
        if (HasFatalFailure()) return nullptr;
        HANDLE h = openOk(0);
        if (h == nullptr) return nullptr;
        EXPECT_EQ(send(h, SET_ROI, words({kX0RsChain, kY0RsChain, kX1, kY1})), 0u);
        EXPECT_EQ(send(h, SET_TIMESTAMP_MODE, words({2})), 0u);
        EXPECT_GT(count(log(), "Open_Cam_Ext: start rolling_thread for camera type 0x1300"), 0u);
        return h;
    }
    // Data format and transmit bits, armed, recording.
    void start(HANDLE h, DWORD format, DWORD transmit)
    {
        ASSERT_EQ(transfer(h, format, transmit), 0u) << std::hex << format;
        ASSERT_EQ(arm(h), 0u);
        ASSERT_EQ(imageParams(h, W, H), 0u);
        ASSERT_EQ(record(h, true), 0u);
    }
    void stop(HANDLE h)
    {
        EXPECT_EQ(record(h, false), 0u);
        // the images the grabber still holds go with the acquisition
        EXPECT_EQ(cancel(h), 0u);
    }
    // Queues one buffer and waits for it; a buffer that does not complete is
    // withdrawn (so its status word is final before it goes).
    DWORD grab(HANDLE h, std::vector<uint16_t>& buf, DWORD waitMs = 10000)
    {
        Waiter w;
        const DWORD r = setBuffer(h, w.ev, 0, 0, 0, NYX_SYNCH_REQUEST_IMAGE, buf.data(),
                                  static_cast<DWORD>(buf.size() * 2), &w.status);
        if (r != 0) return r;
        if (nyx_WaitForSingleObject(w.ev, waitMs) != WAIT_OBJECT_0) {
            cancel(h);
            nyx_WaitForSingleObject(w.ev, 5000);
        }
        return w.word();
    }
};

class RsChainOrders : public RsChain, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RsChainOrders, EveryPackingArrivesInLineOrder)
{
    const unsigned order = GetParam();
    HANDLE h = openCamera();
    ASSERT_NE(h, nullptr);
    const struct {
        DWORD format, transmit;
        const char* name;
    } kinds[] = {{5, 1, "5x16"}, {7, 1, "5x12"}, {10, 1, "5x12R"},
                 {9, 0x1, "5x12L old table"}, {9, 0x5, "5x12L T1"}, {9, 0x9, "5x12L T2"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const DWORD format = k.format | order << 8;
        // the camera waits for the grabber, so no image is lost between the
        // two buffers however slowly this machine takes them
        cam("s")->setFlowControl(true);
        const uint64_t before = lastEntry(*cam("s"));
        start(h, format, k.transmit);
        std::vector<uint16_t> a(size_t{W} * H, 0xBEEF), b(size_t{W} * H, 0xBEEF);
        // two buffers back to back, as a live display queues them
        Waiter wa, wb;
        // (the first one is refused while the acquisition is not up yet, which
        // on a loaded machine can take longer than the library waits for it)
        DWORD queued = kNotStarted;
        for (int i = 0; i < 100 && queued == kNotStarted; ++i)
            queued = setBuffer(h, wa.ev, 0, 0, 0, NYX_SYNCH_REQUEST_IMAGE, a.data(), W * H * 2, &wa.status);
        ASSERT_EQ(queued, 0u);
        ASSERT_EQ(setBuffer(h, wb.ev, 0, 0, 0, NYX_SYNCH_REQUEST_IMAGE, b.data(), W * H * 2, &wb.status), 0u);
        ASSERT_EQ(nyx_WaitForSingleObject(wa.ev, 10000), WAIT_OBJECT_0);
        ASSERT_EQ(nyx_WaitForSingleObject(wb.ev, 10000), WAIT_OBJECT_0);
        EXPECT_EQ(wa.word(), 0u) << std::hex << wa.word();
        EXPECT_EQ(wb.word(), 0u) << std::hex << wb.word();
        // the second buffer holds a later image of this recording than the first
        const MatchRsChain ma = bestMatch(*cam("s"), a.data(), format, k.transmit, before);
        const MatchRsChain mb = bestMatch(*cam("s"), b.data(), format, k.transmit, ma.sequence);
        EXPECT_EQ(ma.bad, 0) << "first buffer";
        EXPECT_EQ(mb.bad, 0) << "second buffer";
        EXPECT_GT(mb.number, ma.number);
        stop(h);
    }
    const std::string text = log();
    // the camera streams: the thread never asks it for an image
    EXPECT_EQ(count(text, "send_request"), 0u);
    EXPECT_GT(count(text, "rolling_thread: Start_aquire done"), 0u);
    EXPECT_GT(count(text, "->reorder_image_lut_ext to"), 0u);
    close(h);
}

INSTANTIATE_TEST_SUITE_P(Orders, RsChainOrders, ::testing::Values(0u, 1u, 2u, 3u, 4u));

TEST_F(RsChain, TimeStampsAreRebuiltInSoftwareRois)
{
    HANDLE h = openCamera();
    ASSERT_NE(h, nullptr);
    for (DWORD format : {5u, 9u})
        for (unsigned order : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE("format " + std::to_string(format) + " order " + std::to_string(order));
            start(h, format | order << 8, 0x9);
            VQ4_SoftROIStruct r{};
            r.dwCameraX = W;
            r.dwCameraY = H;
            r.dwSkipX = 8;
            r.dwSkipY = 4;
            r.dwX = W - 16;
            r.dwY = H - 6;
            ASSERT_EQ(softRoi(h, &r, sizeof r), 0u);
            std::vector<uint16_t> out(size_t{r.dwX} * r.dwY, 0xBEEF);
            ASSERT_EQ(grab(h, out), 0u);
            // the binary stamp names the image; its reference has the stamps at the top
            const uint32_t n = stampCounter(out.data(), 16);
            uint64_t t = 0;
            for (const auto& e : cam("s")->transcript())
                if (e.kind == nyx::sim::TranscriptEntry::Kind::Image && e.imageNumber == n) t = e.cameraTimeNs;
            ASSERT_NE(t, 0u) << "no image " << n;
            std::vector<uint16_t> ref(size_t{W} * H);
            ASSERT_NE(nyx::sim::renderReferenceImage(*cam("s"), n, t, ref.data(), ref.size() * 2), 0u);
            for (uint32_t c = 0; c < 14; ++c) EXPECT_EQ(out[c], ref[c]) << "binary sample " << c;
            long bad = 0;
            for (uint32_t k = 0; k < 8; ++k)
                for (uint32_t c = 20; c < 292; ++c) {
                    const uint16_t got = out[size_t{k} * r.dwX + c], want = ref[size_t{k} * W + c];
                    bad += format == 9 ? !inRun(got, want, nyx::sim::LutLaw::T2) : got != want;
                }
            EXPECT_EQ(bad, 0) << "ASCII stamp";
            // away from the corner the ROI is the image's
            for (uint32_t y = 12; y < r.dwY; ++y) {
                if ((order == 2 || order == 3) && y + 4 >= H / 2 - 8 && y + 4 < H / 2) continue;
                for (uint32_t x = 0; x < r.dwX; ++x) {
                    const uint16_t got = out[size_t{y} * r.dwX + x], want = ref[size_t{y + 4} * W + x + 8];
                    ASSERT_TRUE(format == 9 ? inRun(got, want, nyx::sim::LutLaw::T2) : got == want) << y << "," << x;
                }
            }
            r.dwSkipX = r.dwSkipY = 0;
            r.dwX = W;
            r.dwY = H;
            ASSERT_EQ(softRoi(h, &r, sizeof r), 0u);
            stop(h);
        }
    close(h);
}

TEST_F(RsChain, FillLevelIsLoggedOncePerChange)
{
    HANDLE h = openCamera();
    ASSERT_NE(h, nullptr);
    // one DMA status read per served buffer
    const std::vector<int> script = {0x00, 0x40, 0x80, 0x80, 0x40, 0xE0, 0x00, 0x40};
    nyx::sim::GrabberControl::instance().scriptDmaStatus(script);
    start(h, 5, 1);
    std::vector<uint16_t> buf(size_t{W} * H);
    for (size_t i = 0; i < script.size(); ++i) ASSERT_EQ(grab(h, buf), 0u) << i;
    std::string text;
    for (int i = 0; i < 200 && count(text = log(), "rolling_thread: dmaStatus 0x") < script.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(count(text, "rolling_thread: dmaStatus 0x"), script.size());
    EXPECT_EQ(count(text, "rolling_thread: dmaStatus 0xe0"), 1u);
    EXPECT_EQ(count(text, "rolling_thread: fill level >25%"), 3u);  // 0x40 after 0, 50 and 0
    EXPECT_EQ(count(text, "rolling_thread: fill level >50%"), 1u);
    EXPECT_EQ(count(text, "rolling_thread: fill level >75%"), 1u);
    EXPECT_EQ(count(text, "rolling_thread: Buffer Overflow"), 1u);
    stop(h);
    close(h);
}

TEST_F(RsChain, FillLevelAndOverflowComeFromTheRing)
{
    // eight grabber buffers and a caller that falls behind the camera: the
    // ring fills up and frames are lost, which the DMA status reports
    HANDLE h = openCamera("LOGGING=0x1000B\nMINBUF_ROLLING=8\nMAXBUF_ROLLING=8\n");
    ASSERT_NE(h, nullptr);
    start(h, 5, 1);
    std::vector<uint16_t> buf(size_t{W} * H);
    ASSERT_EQ(grab(h, buf), 0u);
    std::string text;
    // each served buffer reads the status once: keep falling behind until
    // both have been seen
    auto seen = [&] {
        text = log();
        return count(text, "rolling_thread: Buffer Overflow") > 0 && count(text, "rolling_thread: fill level >75%") > 0;
    };
    for (int i = 0; i < 100 && !seen(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        grab(h, buf);
    }
    EXPECT_GT(count(text, "rolling_thread: fill level >75%"), 0u);
    EXPECT_GT(count(text, "rolling_thread: Buffer Overflow"), 0u);
    stop(h);
    close(h);
}

TEST_F(RsChain, ImageWithLostImagesGoesBackToTheGrabber)
{
    // one grabber buffer: the next image can only arrive once the last one was handed back
    HANDLE h = openCamera("LOGGING=0x1000B\nGENERAL=0x4\nMINBUF_ROLLING=1\nMAXBUF_ROLLING=1\n");
    ASSERT_NE(h, nullptr);
    // The first image must reach the one buffer before the next one does: the
    // camera runs on the real clock here, so a handed-back buffer is queued
    // again within an image's time even on a loaded machine.
    cam("s")->setTimeScale(1);
    DWORD timeouts[3] = {1000, 3000, 20000};  // the acquisition stays up between the buffers
    ASSERT_EQ(setTimeouts(h, timeouts, sizeof timeouts), 0u);
    start(h, 5, 1);
    std::vector<uint16_t> buf(size_t{W} * H);
    // the camera may already have outrun the one buffer (on a loaded machine
    // again and again, as it runs on its own clock); the acquisition may also
    // not be up yet when the first buffer is queued (that buffer comes back
    // withdrawn, and the next one is queued again)
    DWORD s = 1;
    for (int i = 0; i < 100 && s != 0; ++i)
        ASSERT_TRUE((s = grab(h, buf)) == 0 || s == kLost || s == kNotStarted) << std::hex << s;
    ASSERT_EQ(s, 0u);
    const uint32_t first = stampCounter(buf.data(), 16);
    // the grabber's one buffer fills and the camera's next images are lost
    auto sent = [&] {
        size_t n = 0;
        for (const auto& e : cam("s")->transcript()) n += e.kind == nyx::sim::TranscriptEntry::Kind::Image;
        return n;
    };
    const size_t before = sent();
    for (int i = 0; i < 500 && sent() < before + 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(sent(), before + 4);
    ASSERT_EQ(record(h, false), 0u);
    ASSERT_EQ(grab(h, buf), kLost);
    EXPECT_GT(count(log(), "rolling_thread: BLOCK_LOST_IMAGES break"), 0u);
    // recording again: a new image reaches the buffer the lost-image status left
    ASSERT_EQ(record(h, true), 0u);
    s = grab(h, buf);
    EXPECT_TRUE(s == 0 || s == kLost) << std::hex << s;
    if (s == 0) {
        EXPECT_GT(stampCounter(buf.data(), 16), first + 1);
    }
    stop(h);
    close(h);
}

// Polls `done` for up to a minute (slow machines, sanitizers).
template <class Pred>
bool waitFor(Pred done)
{
    for (int i = 0; i < 6000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST_F(RsChain, BufferQueuedWhileTheThreadStartsSlowlyIsServedNotLeftBehindARefusal)
{
    // the queue waits a while for the thread's start of the acquisition; the
    // thread's frame memory is held until that wait has run out
    HANDLE h = openCamera();
    ASSERT_NE(h, nullptr);
    start(h, 5, 1);
    auto& grabber = nyx::sim::GrabberControl::instance();
    grabber.holdAllocations(true);
    std::thread release([&] {
        waitFor([&] { return count(log(), "Set_Image_Buffer: waiting for thread setup failed") > 0; });
        grabber.holdAllocations(false);
    });
    auto buf = std::make_unique<uint16_t[]>(size_t{W} * H);
    std::fill_n(buf.get(), size_t{W} * H, 0xBEEF);
    Waiter w;
    const DWORD r = setBuffer(h, w.ev, 0, 0, 0, NYX_SYNCH_REQUEST_IMAGE, buf.get(), W * H * 2, &w.status);
    release.join();
    ASSERT_GT(count(log(), "Set_Image_Buffer: waiting for thread setup failed"), 0u);
    DWORD pendingCount = 99;
    ASSERT_EQ(pending(h, &pendingCount), 0u);
    if (r != 0) {
        // refused: nothing of it may stay queued, as its caller releases it now
        EXPECT_EQ(pendingCount, 0u) << "refused with 0x" << std::hex << r << " but still queued";
        buf.reset();
        std::vector<uint16_t> next(size_t{W} * H);
        grab(h, next);
    } else {
        // the thread did start: the buffer is queued and gets its image
        EXPECT_GT(count(log(), "Set_Image_Buffer: thread setup done late, buffer stays queued"), 0u);
        ASSERT_EQ(nyx_WaitForSingleObject(w.ev, 20000), WAIT_OBJECT_0);
        EXPECT_EQ(w.word(), 0u) << std::hex << w.word();
        EXPECT_EQ(bestMatch(*cam("s"), buf.get(), 5, 1).bad, 0);
    }
    stop(h);
    close(h);
}

TEST_F(RsChain, BufferQueuedAgainWhileTheThreadWaitsIsNotWrittenThroughItsOldRequest)
{
    HANDLE h = openCamera();
    ASSERT_NE(h, nullptr);
    start(h, 5, 1);
    auto& grabber = nyx::sim::GrabberControl::instance();
    // the thread takes the first buffer and waits in the runtime for an image
    grabber.stallFetches(true);
    auto old = std::make_unique<uint16_t[]>(size_t{W} * H);
    std::vector<uint16_t> now(size_t{W} * H, 0xBEEF);
    Waiter first, second;
    DWORD r = kNotStarted;
    for (int i = 0; i < 100 && r == kNotStarted; ++i)
        r = setBuffer(h, first.ev, 0, 0, 0, NYX_SYNCH_REQUEST_IMAGE, old.get(), W * H * 2, &first.status);
    ASSERT_EQ(r, 0u);
    ASSERT_TRUE(waitFor([&] { return grabber.fetchesWaiting() == 1; }));
    // the caller queues other memory with the same status word (its record
    // of the buffer), and releases what the old request pointed to
    ASSERT_EQ(setBuffer(h, second.ev, 0, 0, 0, NYX_SYNCH_REQUEST_IMAGE, now.data(), W * H * 2, &first.status), 0u);
    EXPECT_GT(count(log(), "that entry withdrawn"), 0u);
    old.reset();
    grabber.stallFetches(false);
    ASSERT_EQ(nyx_WaitForSingleObject(second.ev, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(first.word(), 0u) << std::hex << first.word();
    EXPECT_EQ(bestMatch(*cam("s"), now.data(), 5, 1).bad, 0);
    EXPECT_NE(nyx_WaitForSingleObject(first.ev, 0), WAIT_OBJECT_0);
    EXPECT_GT(count(log(), "rolling_thread: buffer of count 1 queued again or removed meanwhile"), 0u);
    stop(h);
    close(h);
}

}  // namespace
