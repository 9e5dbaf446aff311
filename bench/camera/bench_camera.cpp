// Frames of a 2560 x 2160 16-bit camera (11 MB). Each benchmark times its
// kernel and, in the same run, memcpy of the same bytes into 16 pre-touched
// buffers in turn, and reports the kernel's speed as a multiple of memcpy's
// (x_memcpy, higher is faster):
// - AddImage into a 16-slot memory recorder (target: x_memcpy of 0.5 or more);
// - DecompressImage of a packed 12-bit frame, in Mpx/s, against memcpy of its
//   16-bit output (target: 600 Mpx/s on one core, one frame in 9 ms).
// The recorder's budget is the machine's available memory; the registry is
// left alone (no program key is selected).
#include "camera/rawdecompress.h"
#include "camera/recordermemory.h"

#include <benchmark/benchmark.h>

#include "support/frame_bench.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace nyx::bench;
constexpr int kSlots = 16;

void report(benchmark::State& state, double kernelSeconds, std::int64_t runs, double memcpySeconds) {
    const double perRun = kernelSeconds / double(runs);
    state.counters["ms_per_frame"] = perRun * 1e3;
    state.counters["memcpy_ms_per_frame"] = memcpySeconds * 1e3;
    state.counters["x_memcpy"] = memcpySeconds / perRun;
    state.counters["Mpx_per_s"] = kPixels / perRun / 1e6;
    state.counters["memcpy_Mpx_per_s"] = kPixels / memcpySeconds / 1e6;
}

void BM_RecorderAddImage(benchmark::State& state) {
    CRecorderMemory recorder;
    recorder.SetFormat(kW, kH, kSlots);
    recorder.Prepare();
    if (recorder.GetCapacity() != kSlots) {
        state.SkipWithError("not enough memory for 16 frames");
        return;
    }
    std::vector<std::uint16_t> frame = noiseWords(kPixels, 1, 16);
    ImageRecord image{};
    image.pixels = frame.data();
    image.info.iWidth = kW;
    image.info.iHeight = kH;
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        recorder.AddImage(image);
        benchmark::ClobberMemory();
        const double t = seconds(Clock::now() - t0);
        state.SetIterationTime(t);
        total += t;
        ++runs;
    }
    state.SetBytesProcessed(runs * std::int64_t(kFrameBytes));
    report(state, total, runs, memcpyTime(frame.data(), kFrameBytes, 64, kSlots));
}
BENCHMARK(BM_RecorderAddImage)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_DecompressImage(benchmark::State& state) {
    std::uint16_t* lut = nullptr;
    BuildDecompressLut(12, 16, &lut);
    const std::unique_ptr<std::uint16_t[]> lutOwner(lut);
    std::vector<std::uint8_t> random(RAW_RANDOM_TABLE_BYTES);
    FillRandomImage(255, RAW_RANDOM_TABLE_BYTES, random.data(), 4711);
    // Packed codes (any 12-bit values are valid codes), and the 16-bit output.
    const std::vector<std::uint16_t> packed = noiseWords(kPixels * 3 / 4, 2, 16);
    std::vector<std::uint16_t> out(kPixels, 1);
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        std::uint32_t offset = 1234;
        const auto t0 = Clock::now();
        DecompressImage(kW, kH, out.data(), packed.data(), lut, random.data(), &offset);
        benchmark::ClobberMemory();
        const double t = seconds(Clock::now() - t0);
        state.SetIterationTime(t);
        total += t;
        ++runs;
    }
    state.SetItemsProcessed(runs * std::int64_t(kPixels));
    report(state, total, runs, memcpyTime(out.data(), kFrameBytes, 64, kSlots));
}
BENCHMARK(BM_DecompressImage)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
