// The global-shutter camera end to end: vq4_cl_me4 loaded by name and driven
// through its exports, the grabber runtime stand-in and the simulated camera,
// which sends every image as a reset and a data frame. With the
// global-shutter applet and correction files in the data folder, every image
// arrives with the correction image subtracted and the defect pixels
// replaced; with the software calculation, the library combines the two
// frames itself. Each image is compared with a reference computed here from
// the frame the camera rendered.
#include "me4_acq_fixture.h"

#include "sim/gs_pairs.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

using namespace me4acq;

namespace {

const char* kSimulation = "[Camera.g]\nProfile=scmos_gs\nTimeScale=50\n[Board.0]\nType=me4\nPort0=g\n";

// A 160 x 64 region in the middle rows (the camera's region is symmetric
// about the sensor's centre line; the applet takes widths of whole 5-pixel
// groups): sensor columns 16..175, rows 992..1055.
constexpr WORD kW = 160, kH = 64;
constexpr uint32_t kX0 = 16, kY0 = 992;
constexpr uint32_t kSerial = 3001;
constexpr int kOffset = 300;

// Sensor positions of the defects, row by row as the list file has them:
// two interior pixels and one on the region's left column.
struct Defect {
    uint32_t x, y;
};
constexpr Defect kDefects[] = {{40, 1000}, {16, 1010}, {100, 1020}};

uint16_t correctionValue(uint32_t x, uint32_t y) { return static_cast<uint16_t>(150 + (x * 7 + y * 3) % 400); }

// The correction image as the file format lays it out (written here, not by
// the library).
std::string b16File()
{
    std::string f(128 + size_t{kW} * kH * 2, '\0');
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>(v >> (8 * i));
    };
    f.replace(0, 4, "NYX-");
    put(4, static_cast<uint32_t>(f.size()));
    put(8, 128);
    put(12, kW);
    put(16, kH);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const uint16_t v = correctionValue(x, y);
            f[128 + 2 * (y * kW + x)] = static_cast<char>(v);
            f[128 + 2 * (y * kW + x) + 1] = static_cast<char>(v >> 8);
        }
    return f;
}

class GsChain : public Me4Lib {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(nyx::test::writeFile(nyx::os::commonAppDataDir() + "/simulation.ini", kSimulation));
        ASSERT_TRUE(nyx::sim::Simulation::instance().load());
        ASSERT_TRUE(nyx::test::writeFile(nyx::os::nyxDataDir() + "/me4/NYX_scmos_gl_x64.hap", "Version=12\n"));
    }
    void SetUp() override
    {
        nyx::sim::GrabberControl::instance().reset();
        cam("g")->powerCycle();
        cam("g")->setTimeScale(50);
        nyx::sim::setRecordingStateDelay(*cam("g"), 0);
    }

    // Region, format 5x12 (readout order 1) and image size; the camera is armed.
    void setUpCamera(HANDLE h)
    {
        ASSERT_EQ(send(h, SET_ROI, words({kX0 + 1, kY0 + 1, kX0 + kW, kY0 + kH})), 0u);
        ASSERT_EQ(transfer(h, 0x107, 1), 0u);
        ASSERT_EQ(cam("g")->clLink().dataFormat, 7);
        ASSERT_EQ(arm(h), 0u);
        ASSERT_EQ(imageParams(h, kW, kH), 0u);
    }

    // Queues `n` buffers while the camera records and waits for each.
    std::vector<std::vector<WORD>> grab(HANDLE h, int n)
    {
        std::vector<std::vector<WORD>> out(n, std::vector<WORD>(size_t{kW} * kH, 0xEEEE));
        std::vector<HANDLE> ev(n);
        std::vector<DWORD> status(n, 1);
        EXPECT_EQ(record(h, true), 0u);
        for (int i = 0; i < n; ++i) {
            ev[i] = nyx_CreateEvent(TRUE, FALSE, nullptr);
            EXPECT_EQ(setBuffer(h, ev[i], 0, 0, 0, 0, out[i].data(), kW * kH * 2, &status[i]), 0u);
        }
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(nyx_WaitForSingleObject(ev[i], 10000), WAIT_OBJECT_0) << i;
            EXPECT_EQ(__atomic_load_n(&status[i], __ATOMIC_ACQUIRE), 0u) << i;
            nyx_CloseHandle(ev[i]);
        }
        EXPECT_EQ(record(h, false), 0u);
        EXPECT_EQ(cancel(h), 0u);
        return out;
    }

    // The camera's own images of every frame it sent (before the cable).
    std::vector<std::vector<uint16_t>> sentFrames()
    {
        std::vector<std::vector<uint16_t>> frames;
        for (const auto& t : cam("g")->transcript()) {
            if (t.kind != nyx::sim::TranscriptEntry::Kind::Image) continue;
            std::vector<uint16_t> f(size_t{kW} * kH);
            if (nyx::sim::renderReferenceImage(*cam("g"), t.imageNumber, t.cameraTimeNs, f.data(), f.size() * 2) ==
                f.size() * 2)
                frames.push_back(std::move(f));
        }
        return frames;
    }
};

// What the applet makes of frame `cam` and the library's correction then:
// correction image subtracted with the offset (limited to 0 .. 65535), then
// the interior defects replaced by the mean of four neighbours, then the
// left-column defect by the mean of up, down and right.
std::vector<uint16_t> correctedReference(const std::vector<uint16_t>& cam)
{
    std::vector<uint16_t> d(cam.size());
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const uint16_t reset = nyx::sim::gsResetCode(kX0 + x, kY0 + y);
            const int applet = nyx::sim::gsCombineCodes(reset, nyx::sim::gsDataCode(cam[y * kW + x], reset));
            d[y * kW + x] = static_cast<uint16_t>(std::clamp(applet + kOffset - correctionValue(x, y), 0, 65535));
        }
    auto at = [&](uint32_t x, uint32_t y) -> uint16_t& { return d[(y - kY0) * kW + (x - kX0)]; };
    for (const Defect& p : kDefects)
        if (p.x != kX0) at(p.x, p.y) = (at(p.x, p.y - 1) + at(p.x, p.y + 1) + at(p.x - 1, p.y) + at(p.x + 1, p.y)) >> 2;
    for (const Defect& p : kDefects)
        if (p.x == kX0) at(p.x, p.y) = (at(p.x, p.y - 1) + at(p.x, p.y + 1) + at(p.x + 1, p.y)) / 3;
    return d;
}

TEST_F(GsChain, AppletDeliversImagesWithCorrectionImageAndDefectsApplied)
{
    const std::string me4 = nyx::os::nyxDataDir() + "/me4/" + std::to_string(kSerial) + "_";
    ASSERT_TRUE(nyx::test::writeFile(me4 + "calcima.b16", b16File()));
    std::string list = "// defect pixels, column; row\n";
    for (const Defect& p : kDefects) list += std::to_string(p.x) + "; " + std::to_string(p.y) + "\r\n";
    ASSERT_TRUE(nyx::test::writeFile(me4 + "calclist.defpix", list));
    ASSERT_TRUE(nyx::test::writeFile(me4 + "calcpar.ini", "OFFSET=300 // added before the subtraction\n"));

    load("LOGGING=0x4000B\n");
    HANDLE h = openOk(0);
    setUpCamera(h);
    // defect list (0x200, read 0x40000), correction buffer (0x100, read 0x4000),
    // subtraction 0x2000, defect replacement 0x10000
    ASSERT_EQ(transfer(h, 0x107, 0x56301), 0u);
    VQ4_CLTransferParam t{};
    ASSERT_EQ(getTransfer(h, &t, sizeof t), 0u);
    // read once: the read bits are cleared, the valid bits set
    EXPECT_EQ(t.Transmit, 0x30012301u) << std::hex << t.Transmit;

    const auto images = grab(h, 3);
    const auto frames = sentFrames();
    ASSERT_FALSE(frames.empty());
    for (size_t i = 0; i < images.size(); ++i) {
        long best = -1;
        for (const auto& f : frames) {
            const auto ref = correctedReference(f);
            long bad = 0;
            for (size_t k = 0; k < ref.size(); ++k) bad += images[i][k] != ref[k];
            if (best < 0 || bad < best) best = bad;
        }
        EXPECT_EQ(best, 0) << "image " << i;
    }
    const std::string text = log();
    EXPECT_NE(text.find("entry->calc_list has 2 entries"), std::string::npos);
    EXPECT_NE(text.find("entry->calc_list_left has 1 entries"), std::string::npos);
    EXPECT_NE(text.find("global_thread: sub done"), std::string::npos);
    EXPECT_NE(text.find("global_thread: calc_list done"), std::string::npos);

    // releasing the data: images arrive uncorrected (the applet's image, sorted)
    ASSERT_EQ(transfer(h, 0x107, 0x801), 0u);
    ASSERT_EQ(getTransfer(h, &t, sizeof t), 0u);
    EXPECT_EQ(t.Transmit, 1u);
    cam("g")->clearTranscript();
    const auto plain = grab(h, 1);
    const auto again = sentFrames();
    bool found = false;
    for (const auto& f : again) {
        bool same = true;
        for (uint32_t y = 0; y < kH && same; ++y)
            for (uint32_t x = 0; x < kW && same; ++x) {
                const uint16_t reset = nyx::sim::gsResetCode(kX0 + x, kY0 + y);
                same = plain[0][y * kW + x] == nyx::sim::gsCombineCodes(reset, nyx::sim::gsDataCode(f[y * kW + x], reset));
            }
        found = found || same;
    }
    EXPECT_TRUE(found);
    close(h);
}

TEST_F(GsChain, SoftwareCalculationDeliversTheCameraImage)
{
    load("LOGGING=0x4000B\nGENERAL=0x8000\n");
    HANDLE h = openOk(0);
    setUpCamera(h);
    // no global-shutter applet: the action bits are not taken
    ASSERT_EQ(transfer(h, 0x107, 0x2301), 0u);
    VQ4_CLTransferParam t{};
    ASSERT_EQ(getTransfer(h, &t, sizeof t), 0u);
    EXPECT_EQ(t.Transmit, 1u);

    const auto images = grab(h, 3);
    const auto frames = sentFrames();
    ASSERT_FALSE(frames.empty());
    for (size_t i = 0; i < images.size(); ++i) {
        // the calculation spreads each result over the range its codes stand
        // for: 4 counts per data code, 40 with the range bit
        long best = -1;
        for (const auto& f : frames) {
            long bad = 0;
            for (uint32_t y = 0; y < kH; ++y)
                for (uint32_t x = 0; x < kW; ++x) {
                    const size_t k = size_t{y} * kW + x;
                    const uint16_t code = nyx::sim::gsDataCode(f[k], nyx::sim::gsResetCode(kX0 + x, kY0 + y));
                    bad += std::abs(int(images[i][k]) - int(f[k])) > ((code & 0x800) ? 39 : 3);
                }
            if (best < 0 || bad < best) best = bad;
        }
        EXPECT_EQ(best, 0) << "image " << i;
    }
    EXPECT_NE(log().find("global_thread: GLOBAL_SHUTTER_SWCALC call NYX_Calculate_GS"), std::string::npos);
    close(h);
}

// The caller queues the same status word with other memory while the thread
// waits for the image of the first request, and releases the first memory:
// the thread must not write through the withdrawn request.
TEST_F(GsChain, BufferQueuedAgainWhileTheThreadWaitsIsNotWrittenThroughItsOldRequest)
{
    load();
    HANDLE h = openOk(0);
    setUpCamera(h);
    ASSERT_EQ(record(h, true), 0u);
    auto& grabber = nyx::sim::GrabberControl::instance();
    grabber.stallFetches(true);
    constexpr DWORD kSamples = DWORD{kW} * kH;
    auto old = std::make_unique<WORD[]>(kSamples);
    std::vector<WORD> now(kSamples, 0);
    HANDLE first = nyx_CreateEvent(TRUE, FALSE, nullptr), second = nyx_CreateEvent(TRUE, FALSE, nullptr);
    DWORD status = 0x12345678;
    ASSERT_EQ(setBuffer(h, first, 0, 0, 0, 0, old.get(), kSamples * 2, &status), 0u);
    for (int i = 0; i < 6000 && grabber.fetchesWaiting() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(grabber.fetchesWaiting(), 1);
    ASSERT_EQ(setBuffer(h, second, 0, 0, 0, 0, now.data(), kSamples * 2, &status), 0u);
    old.reset();
    grabber.stallFetches(false);
    ASSERT_EQ(nyx_WaitForSingleObject(second, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(__atomic_load_n(&status, __ATOMIC_ACQUIRE), 0u);
    EXPECT_NE(nyx_WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_GT(count(log(), "global_thread: buffer of count 1 queued again or removed meanwhile"), 0u);
    EXPECT_TRUE(std::any_of(now.begin(), now.end(), [](WORD v) { return v != 0; }));
    EXPECT_EQ(record(h, false), 0u);
    EXPECT_EQ(cancel(h), 0u);
    nyx_CloseHandle(first);
    nyx_CloseHandle(second);
    close(h);
}

}  // namespace
