// The rolling-shutter sCMOS camera on the maker's line-sort applet, opened
// through vq4_cl_me4's exports with applet selection 0x700: the applet loads
// from the data folder, accepts the grabber set-up the library writes, puts
// the transferred lines into row order by its region table, and the
// rolling-shutter thread delivers the camera's images pixel-exact in line
// order for readout orders 1 to 4 and every packing, without sorting again.
#include "me4_acq_fixture.h"

using namespace me4acq;

namespace {

constexpr DWORD WRsLinesort = 320, HRsLinesort = 64;
constexpr WORD kX0RsLinesort = 1280 - WRsLinesort / 2 + 1, kX1RsLinesort = 1280 + WRsLinesort / 2;
constexpr WORD kY0RsLinesort = 1080 - HRsLinesort / 2 + 1, kY1RsLinesort = 1080 + HRsLinesort / 2;
constexpr DWORD kLineSortApplet = 0x700;

const char* kSimulationRsLinesort = "[Camera.s]\nProfile=scmos_rs\nTimeScale=50\n[Board.0]\nType=me4\nPort0=s\n";

struct WaiterRsLinesort {
    HANDLE ev = nyx_CreateEvent(TRUE, FALSE, nullptr);
    DWORD status = 0x12345678;
    ~WaiterRsLinesort() { nyx_CloseHandle(ev); }
    DWORD word() const { return __atomic_load_n(&status, __ATOMIC_ACQUIRE); }
};

// Samples of `img` that differ from the camera's image `ref` (row order)
// under the rule of the transfer format.
long differencesRsLinesort(const std::vector<uint16_t>& ref, const uint16_t* img, DWORD format, DWORD transmit)
{
    const unsigned tf = format & 0xF;
    long bad = 0;
    if (tf == 10) {
        std::vector<uint16_t> top(WRsLinesort);
        std::vector<uint8_t> line(WRsLinesort * 12 / 8);
        for (uint32_t y = 0; y < HRsLinesort; ++y) {
            for (uint32_t x = 0; x < WRsLinesort; ++x) top[x] = ref[y * WRsLinesort + x] >> 4;
            nyx::sim::pack12(top.data(), WRsLinesort, line.data());
            bad += std::memcmp(line.data(), img + size_t{y} * WRsLinesort * 12 / 16, line.size()) != 0;
        }
        return bad;
    }
    const auto law = nyx::sim::lutLawOfTransmit(static_cast<uint8_t>(transmit));
    for (size_t i = 0; i < size_t{WRsLinesort} * HRsLinesort; ++i) {
        const uint16_t r = ref[i], v = img[i];
        if (tf == 5) {
            bad += v != r;
        } else if (tf == 7) {
            bad += v != (r >> 4);
        } else {
            const auto run = nyx::sim::expansionRun(nyx::sim::compressCode(r, law), law);
            bad += v < run.low || v > run.high;
        }
    }
    return bad;
}

// Fewest differencesRsLinesort over the camera's recent images, and that image's number.
std::pair<long, uint32_t> bestMatchRsLinesort(nyx::sim::Camera& cam, const uint16_t* img, DWORD format, DWORD transmit)
{
    std::pair<long, uint32_t> best{-1, 0};
    const auto tr = cam.transcript();
    int tried = 0;
    for (auto it = tr.rbegin(); it != tr.rend() && tried < 512; ++it) {
        if (it->kind != nyx::sim::TranscriptEntry::Kind::Image) continue;
        ++tried;
        std::vector<uint16_t> ref(size_t{WRsLinesort} * HRsLinesort);
        if (nyx::sim::renderReferenceImage(cam, it->imageNumber, it->cameraTimeNs, ref.data(), ref.size() * 2) == 0)
            continue;
        const long bad = differencesRsLinesort(ref, img, format, transmit);
        if (best.first < 0 || bad < best.first) best = {bad, it->imageNumber};
        if (bad == 0) break;
    }
    return best;
}

class RsLineSort : public Me4Lib, public ::testing::WithParamInterface<unsigned> {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(nyx::test::writeFile(nyx::os::commonAppDataDir() + "/simulation.ini", kSimulationRsLinesort));
        ASSERT_TRUE(nyx::sim::Simulation::instance().load());
        // the maker's applet is a file of its own in the library's data folder
        ASSERT_TRUE(nyx::test::writeFile(nyx::os::nyxDataDir() + "/me4/NYX_scmos_ls.hap", ""));
    }
    void SetUp() override
    {
        nyx::sim::GrabberControl::instance().reset();
        cam("s")->powerCycle();
        cam("s")->setTimeScale(50);
        nyx::sim::setRecordingStateDelay(*cam("s"), 0);
        cam("s")->clearTranscript();
    }
};

TEST_P(RsLineSort, AppletDeliversLinesInRowOrder)
{
    const unsigned order = GetParam();
    load();
    ASSERT_FALSE(HasFatalFailure());
    HANDLE h = openOk(kLineSortApplet);
    ASSERT_NE(h, nullptr) << log();
    const auto board = [] { return nyx::sim::GrabberControl::instance().board(0); };
    EXPECT_EQ(board().applet, "NYX_scmos_ls.hap");
    ASSERT_EQ(send(h, SET_ROI, words({kX0RsLinesort, kY0RsLinesort, kX1RsLinesort, kY1RsLinesort})), 0u);
    ASSERT_EQ(send(h, SET_TIMESTAMP_MODE, words({0})), 0u);

    const struct {
        DWORD format, transmit;
        const char* name;
    } kinds[] = {{5, 1, "5x16"}, {7, 1, "5x12"}, {10, 1, "5x12R"}, {9, 0x5, "5x12L T1"}, {9, 0x9, "5x12L T2"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const DWORD format = k.format | order << 8;
        ASSERT_EQ(transfer(h, format, k.transmit), 0u) << std::hex << format << "\n" << log();
        ASSERT_EQ(arm(h), 0u);
        ASSERT_EQ(imageParams(h, WRsLinesort, HRsLinesort), 0u);
        // the applet stays loaded and holds the row order of this readout
        EXPECT_EQ(board().applet, "NYX_scmos_ls.hap");
        EXPECT_EQ(board().loads, 1u);
        std::vector<int64_t> rows(HRsLinesort);
        for (uint32_t r = 0; r < HRsLinesort; ++r) rows[r] = nyx::sim::transferLineOfRow(r, HRsLinesort, order);
        const auto named = board().named;
        const auto yoff = named.find("Device1_Process0_DRAM1_YOffset");
        ASSERT_NE(yoff, named.end());
        ASSERT_GE(yoff->second.size(), size_t{HRsLinesort});
        EXPECT_EQ(std::vector<int64_t>(yoff->second.begin(), yoff->second.begin() + HRsLinesort), rows);
        EXPECT_EQ(named.at("Device1_Process0_DRAM1_NumRoI"), std::vector<int64_t>{HRsLinesort});
        ASSERT_EQ(record(h, true), 0u);

        std::vector<uint16_t> a(size_t{WRsLinesort} * HRsLinesort, 0xBEEF), b(size_t{WRsLinesort} * HRsLinesort, 0xBEEF);
        WaiterRsLinesort wa, wb;
        ASSERT_EQ(setBuffer(h, wa.ev, 0, 0, 0, NYX_SYNCH_REQUEST_IMAGE, a.data(), WRsLinesort * HRsLinesort * 2, &wa.status), 0u);
        ASSERT_EQ(setBuffer(h, wb.ev, 0, 0, 0, NYX_SYNCH_REQUEST_IMAGE, b.data(), WRsLinesort * HRsLinesort * 2, &wb.status), 0u);
        ASSERT_EQ(nyx_WaitForSingleObject(wa.ev, 10000), WAIT_OBJECT_0);
        ASSERT_EQ(nyx_WaitForSingleObject(wb.ev, 10000), WAIT_OBJECT_0);
        EXPECT_EQ(wa.word(), 0u) << std::hex << wa.word();
        EXPECT_EQ(wb.word(), 0u) << std::hex << wb.word();
        // stop the camera first: it runs on its own clock, and matching takes
        // long enough for it to send hundreds of images past the two we hold
        EXPECT_EQ(record(h, false), 0u);
        const auto ma = bestMatchRsLinesort(*cam("s"), a.data(), format, k.transmit);
        const auto mb = bestMatchRsLinesort(*cam("s"), b.data(), format, k.transmit);
        EXPECT_EQ(ma.first, 0) << "first buffer";
        EXPECT_EQ(mb.first, 0) << "second buffer";
        EXPECT_GT(mb.second, ma.second);
        EXPECT_EQ(cancel(h), 0u);
    }
    close(h);
}

// With the camera's metadata on (as its metadata-mode reply says), the
// region table sorts the sensor rows only; the metadata line behind them
// stays where the camera sent it.
TEST_P(RsLineSort, MetadataLinesKeepTheirPlaceInTheRegionTable)
{
    const unsigned order = GetParam();
    load();
    ASSERT_FALSE(HasFatalFailure());
    HANDLE h = openOk(kLineSortApplet);
    ASSERT_NE(h, nullptr) << log();
    ASSERT_EQ(send(h, SET_METADATA_MODE, words({1, 0, 0}), 15), 0u);
    ASSERT_EQ(transfer(h, 5 | order << 8, 1), 0u) << log();
    ASSERT_EQ(imageParams(h, WRsLinesort, HRsLinesort + 1), 0u);  // one metadata line of 320 pixels
    std::vector<int64_t> rows(HRsLinesort + 1);
    for (uint32_t r = 0; r < HRsLinesort; ++r) rows[r] = nyx::sim::transferLineOfRow(r, HRsLinesort, order);
    rows[HRsLinesort] = HRsLinesort;
    const auto named = nyx::sim::GrabberControl::instance().board(0).named;
    const auto yoff = named.find("Device1_Process0_DRAM1_YOffset");
    ASSERT_NE(yoff, named.end());
    ASSERT_GE(yoff->second.size(), size_t{HRsLinesort} + 1);
    EXPECT_EQ(std::vector<int64_t>(yoff->second.begin(), yoff->second.begin() + HRsLinesort + 1), rows);
    close(h);
}

INSTANTIATE_TEST_SUITE_P(Orders, RsLineSort, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
