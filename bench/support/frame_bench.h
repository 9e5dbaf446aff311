// What the per-frame benchmarks share: the camera's frame size, a clock, test
// data and the memcpy of a frame that each kernel is measured against.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace nyx::bench {

constexpr int kW = 2560, kH = 2160;
constexpr std::size_t kPixels = std::size_t(kW) * kH;
constexpr std::size_t kFrameBytes = kPixels * 2;
using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Pseudo-random words; a shift of 20 gives 12-bit data, 16 full 16-bit words.
inline std::vector<std::uint16_t> noiseWords(std::size_t count, std::uint32_t seed, int shift = 20) {
    std::vector<std::uint16_t> v(count);
    for (auto& p : v) {
        seed = seed * 1103515245u + 12345u;
        p = static_cast<std::uint16_t>(seed >> shift);
    }
    return v;
}

// Seconds per memcpy of bytes from src, into `buffers` buffers in turn (so the
// copy does not stay in the cache any more than the kernel's output does).
inline double memcpyTime(const void* src, std::size_t bytes, int copies, int buffers) {
    std::vector<std::unique_ptr<std::uint8_t[]>> dst;
    for (int i = 0; i < buffers; ++i) {
        dst.emplace_back(new std::uint8_t[bytes]);
        std::memset(dst.back().get(), 1, bytes);
    }
    const auto t0 = Clock::now();
    for (int i = 0; i < copies; ++i) {
        std::memcpy(dst[i % buffers].get(), src, bytes);
        benchmark::ClobberMemory();
    }
    return seconds(Clock::now() - t0) / copies;
}

// ns for one memcpy of `bytes` (the median of 21 runs).
inline double memcpyMedianNs(std::size_t bytes) {
    std::vector<std::uint8_t> a(bytes, 1), b(bytes);
    std::vector<double> runs;
    for (int i = 0; i < 21; ++i) {
        const auto t0 = Clock::now();
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        runs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace nyx::bench
