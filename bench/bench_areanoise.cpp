// The area noise measurement on a 2048 x 2048 image: the copy, the mean, the
// 5 x 5 high-pass and both variance passes, against one pass that only sums
// the same pixels (the least any measurement over the area costs). Reports ms
// per measurement and the ratio; the target is about 100 ms.
#include "support/frame_bench.h"
#include "windows/areanoise.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kSide = 2048;

const std::vector<std::uint16_t>& image() {
    static const std::vector<std::uint16_t> px =
        nyx::bench::noiseWords(static_cast<std::size_t>(kSide) * kSide, 11, 20);
    return px;
}

// ns of one pass that sums the image (median of a few runs).
double bareSumNs() {
    const std::vector<std::uint16_t>& px = image();
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        const auto t0 = nyx::bench::Clock::now();
        long long sum = 0;
        for (std::uint16_t p : px) sum += p;
        benchmark::DoNotOptimize(sum);
        runs.push_back(std::chrono::duration<double, std::nano>(nyx::bench::Clock::now() - t0).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

void BM_AreaNoise(benchmark::State& state) {
    const std::vector<std::uint16_t>& px = image();
    areanoise::Image work;
    areanoise::State s;  // high-pass on, whole image
    const double reference = bareSumNs();
    const auto t0 = nyx::bench::Clock::now();
    for (auto _ : state) {
        areanoise::CopyImage(work, px.data(), kSide, kSide, 16, false);
        areanoise::Measure(s, work, areanoise::Kind::Dsnu);
        benchmark::DoNotOptimize(s.dsnu);
    }
    const double ns = std::chrono::duration<double, std::nano>(nyx::bench::Clock::now() - t0).count() /
                      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ms_per_measurement"] = ns / 1e6;
    state.counters["bare_sum_ms"] = reference / 1e6;
    state.counters["x_bare_sum"] = ns / reference;
}

}  // namespace

BENCHMARK(BM_AreaNoise)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
