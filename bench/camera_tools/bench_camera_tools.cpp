// Frames of a 2560 x 2160 16-bit camera (11 MB) at 100 frames per second
// leave 10 ms per frame on the acquisition thread. Each benchmark reports:
//   ms_per_frame         its time per frame;
//   memcpy_ms_per_frame  memcpy of one frame, measured in the same run;
//   x_memcpy             memcpy time / its time (higher is faster);
//   frame_periods        its time / 10 ms (below 1: it keeps up with 100 fps);
//   sustained_fps        the frame rate it sustains alone.
// TestAnalysis is measured plain (two-image noise only), with the per-pixel
// statistics, and with the spectrum of 32 rows; CorrectHotPixels with 1000
// listed pixels; DrawOverlay with a text and the date/time line.
#include "ckamtest.h"

#include <benchmark/benchmark.h>

#include "support/frame_bench.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace nyx::bench;
constexpr double kFramePeriod = 0.010;

class BenchCam : public nyx::test::CKamTest {
public:
    BenchCam() {
        iActWidth = kW;
        iActHeight = kH;
        iBitDepth = 16;
        iAlignUpper = 0;
        iColor = 0;
        stActImage.info.iWidth = kW;
        stActImage.info.iHeight = kH;
        const int roi[10] = {0, 1, 0, kW / 32, 0, 1, 0, kH / 32, 1, 1};
        std::memcpy(stActRoi, roi, sizeof roi);
    }
    ~BenchCam() override { stActImage.pixels = nullptr; }
    using CKamBase::bFirstTestImage;
    using CKamBase::stActRoi;
};

template <typename Kernel>
void measure(benchmark::State& state, const std::vector<std::uint16_t>& frame, Kernel kernel) {
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        kernel(runs);
        benchmark::ClobberMemory();
        total += seconds(Clock::now() - t0);
        ++runs;
    }
    const double copy = memcpyTime(frame.data(), kFrameBytes, int(std::max<std::int64_t>(runs, 8)), 4);
    const double perRun = total / double(runs);
    state.counters["ms_per_frame"] = perRun * 1e3;
    state.counters["memcpy_ms_per_frame"] = copy * 1e3;
    state.counters["x_memcpy"] = copy / perRun;
    state.counters["frame_periods"] = perRun / kFramePeriod;
    state.counters["sustained_fps"] = 1.0 / perRun;
}

// state.range(0): 0 plain, 1 per-pixel statistics, 2 spectrum, 3 both.
void BM_TestAnalysis(benchmark::State& state) {
    BenchCam cam;
    std::vector<std::uint16_t> frames[2] = {noiseWords(kPixels, 1), noiseWords(kPixels, 2)};
    cam.bPixelStats = (state.range(0) & 1) != 0;
    cam.bFftOn = (state.range(0) & 2) != 0;
    cam.iMeasureMode = 5;  // 32 rows
    cam.bHannWindow = 1;
    // Warm-up: the first image only stores, the plan is made once.
    cam.bFirstTestImage = 1;
    cam.TestAnalysis(frames[0].data());
    cam.bFirstTestImage = 0;
    cam.TestAnalysis(frames[1].data());
    measure(state, frames[0], [&](std::int64_t i) { cam.TestAnalysis(frames[i & 1].data()); });
}
BENCHMARK(BM_TestAnalysis)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CorrectHotPixels1000(benchmark::State& state) {
    BenchCam cam;
    std::vector<std::uint16_t> frame = noiseWords(kPixels, 3);
    cam.stActImage.pixels = frame.data();
    std::vector<HotPixel> list(1000);
    std::uint32_t seed = 5;
    for (auto& h : list) {
        seed = seed * 1103515245u + 12345u;
        h = HotPixel{};
        h.x = static_cast<std::uint16_t>((seed >> 8) % kW);
        h.y = static_cast<std::uint16_t>((seed >> 20) % kH);
        h.neighbours = static_cast<std::uint8_t>(seed & 0x0F);
    }
    cam.SetHotPixelList(list.data(), 1000, 1);
    measure(state, frame, [&](std::int64_t) { cam.CorrectHotPixels(0); });
}
BENCHMARK(BM_CorrectHotPixels1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DrawOverlay(benchmark::State& state) {
    BenchCam cam;
    std::vector<std::uint16_t> frame = noiseWords(kPixels, 4);
    cam.stActImage.pixels = frame.data();
    cam.stActImage.info.stCaptureTime = ImageTime{2026, 12, 1, 14, 10, 11, 12, 0};
    cam.SetOverlay(1, 0, 1, 1, 1, 1, "Velmora overlay text 12345");
    measure(state, frame, [&](std::int64_t) { cam.DrawOverlay(0, 0); });
}
BENCHMARK(BM_DrawOverlay)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
