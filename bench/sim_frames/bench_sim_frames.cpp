// Time per 2560 x 2160 16-bit frame of the simulated camera's frame source
// (pattern, binary and ASCII stamps) and of its packing for the Camera Link
// cable (5x16 in readout order 1, 5x12L), each against memcpy of the frame
// measured in the same run: "x_memcpy" is the ratio (target: at most 2 for
// the frame source), "cable_share" the frame's share of its cable time.
#include "sim/frame_stamps.h"
#include "sim/grabber_link.h"
#include "sim/profile.h"
#include "sim/stored_cable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kW = 2560, kH = 2160;
constexpr size_t kPixels = size_t{kW} * kH;

// Seconds per memcpy of one frame (best of a few).
double memcpySeconds()
{
    static const double s = [] {
        std::vector<uint16_t> a(kPixels, 1), b(kPixels);
        double best = 1e9;
        for (int i = 0; i < 20; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            std::memcpy(b.data(), a.data(), kPixels * 2);
            benchmark::DoNotOptimize(b.data());
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        return best;
    }();
    return s;
}

nyx::sim::Settings fullFrame(const nyx::sim::Profile& p, uint16_t stamps)
{
    nyx::sim::Settings s;
    s.roiX0 = 1;
    s.roiY0 = 1;
    s.roiX1 = static_cast<uint16_t>(kW);
    s.roiY1 = static_cast<uint16_t>(kH);
    s.timestampMode = stamps;
    (void)p;
    return s;
}

// `seconds` of processor time for the state's frames.
void report(benchmark::State& state, double seconds, double cableSeconds)
{
    const double perFrame = seconds / static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixels * 2));
    state.counters["memcpy_ms"] = memcpySeconds() * 1e3;
    // time per frame over the limit's time per frame
    state.counters["x_memcpy"] = perFrame / memcpySeconds();
    if (cableSeconds > 0) state.counters["cable_share"] = perFrame / cableSeconds;
}

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void FrameSource(benchmark::State& state)
{
    const nyx::sim::Profile p = *nyx::sim::builtinProfile("scmos_rs");
    const nyx::sim::Settings s = fullFrame(p, static_cast<uint16_t>(state.range(0)));
    std::vector<uint16_t> dst(kPixels);
    uint32_t n = 0;
    const double t0 = cpuSeconds();
    for (auto _ : state) {
        nyx::sim::renderCameraImage(p, s, nyx::sim::StampTime{}, ++n, dst.data(), dst.size() * 2);
        benchmark::DoNotOptimize(dst.data());
    }
    report(state, cpuSeconds() - t0, 0);
}

void CablePacking(benchmark::State& state)
{
    const auto format = static_cast<uint8_t>(state.range(0));
    const unsigned order = static_cast<unsigned>(state.range(1));
    const nyx::sim::Profile p = *nyx::sim::builtinProfile("scmos_rs");
    std::vector<uint16_t> px(kPixels);
    nyx::sim::renderCameraImage(p, fullFrame(p, 0), nyx::sim::StampTime{}, 1, px.data(), px.size() * 2);
    nyx::sim::CableFrame out;
    const double t0 = cpuSeconds();
    for (auto _ : state) {
        nyx::sim::packForCable(px.data(), kW, kH, format, order, 16, false, out, 0, nyx::sim::LutLaw::T1);
        benchmark::DoNotOptimize(out.bytes.data());
    }
    report(state, cpuSeconds() - t0, static_cast<double>(nyx::sim::clCableNs(kPixels, format, 80000000)) / 1e9);
}

}  // namespace

// time-stamp mode 0 none, 2 binary and ASCII
BENCHMARK(FrameSource)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
// 5x16 plain and in readout order 1; 5x12 and 5x12L in readout order 1
BENCHMARK(CablePacking)->Args({5, 0})->Args({5, 1})->Args({7, 1})->Args({9, 1})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
