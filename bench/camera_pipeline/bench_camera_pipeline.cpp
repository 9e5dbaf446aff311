// Frames of a 2560 x 2160 16-bit camera (11 MB). Each benchmark times one
// per-frame kernel of the image pipeline and, in the same run, memcpy of the
// frame's bytes into other pre-touched buffers, and reports the kernel's
// speed as a multiple of memcpy's (x_memcpy, higher is faster; target 0.5 or
// more):
// - AddToAverage: the frame added to the 32-bit sums;
// - RunningAverage: the running average in place (reads and writes the frame);
// - SubtractReference: reference math in place with an offset.
#include "camera/imagekernels.h"

#include <benchmark/benchmark.h>

#include "support/frame_bench.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace nyx::bench;
constexpr int kSlots = 8;

// Times kernel(frame index) per run and reports it against memcpy.
template <typename Kernel>
void measure(benchmark::State& state, const std::vector<std::uint16_t>& source, Kernel kernel) {
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        kernel(runs);
        benchmark::ClobberMemory();
        total += seconds(Clock::now() - t0);
        ++runs;
    }
    const double copy = memcpyTime(source.data(), kFrameBytes, int(std::max<std::int64_t>(runs, 8)), kSlots);
    const double perRun = total / double(runs);
    state.counters["ms_per_frame"] = perRun * 1e3;
    state.counters["memcpy_ms_per_frame"] = copy * 1e3;
    state.counters["x_memcpy"] = copy / perRun;
    state.counters["Mpx_per_s"] = kPixels / perRun / 1e6;
}

void BM_AddToAverage(benchmark::State& state) {
    std::vector<std::uint16_t> frame = noiseWords(kPixels, 1);
    std::vector<std::uint32_t> sum(kPixels, 0);
    measure(state, frame, [&](std::int64_t) { nyx::camera::AddToSum32(sum.data(), frame.data(), kPixels); });
    benchmark::DoNotOptimize(sum.data());
}

void BM_RunningAverage(benchmark::State& state) {
    std::vector<std::uint16_t> source = noiseWords(kPixels, 2);
    std::vector<std::vector<std::uint16_t>> frames(kSlots, source);
    std::vector<std::uint16_t> avg = noiseWords(kPixels, 3);
    measure(state, source, [&](std::int64_t run) {
        nyx::camera::RunningAverageStep(avg.data(), frames[std::size_t(run) % kSlots].data(), kPixels);
    });
}

void BM_SubtractReference(benchmark::State& state) {
    std::vector<std::uint16_t> source = noiseWords(kPixels, 4);
    std::vector<std::vector<std::uint16_t>> frames(kSlots, source);
    std::vector<std::uint16_t> reference = noiseWords(kPixels, 5);
    measure(state, source, [&](std::int64_t run) {
        nyx::camera::SubtractReferencePixels(frames[std::size_t(run) % kSlots].data(), reference.data(), kPixels,
                                             int(run & 1), 100);
    });
}

BENCHMARK(BM_AddToAverage)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RunningAverage)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SubtractReference)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
