// A compressed 2560 x 2160 image of the simulated sCMOS camera (packed 12-bit
// codes, as the camera sends them at its first pixel rate) made ready for
// display by the VQ4 camera class opened over VQ4_Cam and the USB 3.0
// stand-in:
// - Expand: Convert with flags bit 0, the expansion alone;
// - ExpandAndDisplay: Convert, the expansion and the display conversion.
// Each reports Mpx/s and its speed as a multiple of memcpy of the expanded
// 16-bit frame measured in the same run (x_memcpy; target 0.33 or more, that
// is within 3x of memcpy).
#include "drivers/vq4/kamvq4.h"
#include "formats/textmodule.h"
#include "os/folders.h"
#include "services/logfile.h"
#include "sim/simulation.h"

#include <benchmark/benchmark.h>

#include "support/frame_bench.h"
#include "support/sandbox.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

using namespace nyx::bench;
constexpr int kSlots = 16;

class ExpandVq4 : public CKamVQ4 {
public:
    ExpandVq4() : CKamVQ4(0) {}
    ~ExpandVq4() override { EndAcquisitionThread(); }
    // Makes the current image a compressed frame of packed codes.
    bool loadPacked(const std::vector<std::uint16_t>& packed) {
        if (iActWidth != kW || iActHeight != kH || !stActImage.pixels) return false;
        std::memcpy(stActImage.pixels, packed.data(), packed.size() * 2);
        stActImage.info.iWidth = kW;
        stActImage.info.iHeight = kH;
        stActImage.info.iCompression = 1;
        stActImage.info.iCompressionSet = 1;
        stActImage.info.iCompressionParam = 4711;
        stActImage.info.iCompressionValue = 1234;
        return true;
    }
};

ExpandVq4* camera() {
    static ExpandVq4* cam = [] {
        nyx::bench::sandboxFolder("bench_vq4_expand");
        std::ofstream(nyx::os::commonAppDataDir() + "/simulation.ini")
            << "[Camera.s]\nProfile=scmos_rs\n[Interface.USB3]\nPort0=s\n";
        nyx::sim::Simulation::instance().load();
        InitLib(TEXTMODULE_ROW_VELMORA);
        g_LogFile.Recreate();
        auto* c = new ExpandVq4();
        const int pre = c->PreInit(0, 0);
        if ((pre != 0 && !(pre == -1 && c->hCamera)) || c->Init(0) != 0) {
            std::fprintf(stderr, "camera not opened (0x%x)\n", static_cast<unsigned>(pre));
            std::abort();
        }
        return c;
    }();
    return cam;
}

void run(benchmark::State& state, int flags) {
    ExpandVq4& cam = *camera();
    const std::vector<std::uint16_t> packed = noiseWords(kPixels * 3 / 4, 7, 16);
    if (!cam.loadPacked(packed)) {
        state.SkipWithError("the camera's image is not 2560 x 2160");
        return;
    }
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        cam.Convert(nullptr, flags);  // the current image stays compressed: every run expands it
        benchmark::ClobberMemory();
        const double t = seconds(Clock::now() - t0);
        state.SetIterationTime(t);
        total += t;
        ++runs;
    }
    const std::vector<std::uint16_t> frame = noiseWords(kPixels, 3);
    const double copy = memcpyTime(frame.data(), kFrameBytes, 64, kSlots);
    const double perRun = total / double(runs);
    state.SetItemsProcessed(runs * std::int64_t(kPixels));
    state.counters["ms_per_frame"] = perRun * 1e3;
    state.counters["Mpx_per_s"] = kPixels / perRun / 1e6;
    state.counters["memcpy_Mpx_per_s"] = kPixels / copy / 1e6;
    state.counters["x_memcpy"] = copy / perRun;
}

void BM_Expand(benchmark::State& state) { run(state, 1); }
void BM_ExpandAndDisplay(benchmark::State& state) { run(state, 0); }

BENCHMARK(BM_Expand)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ExpandAndDisplay)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
