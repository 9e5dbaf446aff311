// One 2560 x 2160 frame (11 MB of 12-bit data) through NYX_Convert16TO8 with
// a gamma table and through NYX_Convert16TOCOL. Each benchmark also times, in
// the same run, memcpy of the frame's 11 MB and (8-bit) a plain table-lookup
// loop over the same pixels, and reports the conversion's time per frame and
// its ratios to them (x_memcpy, x_lookup: higher is faster).
// Targets: 8-bit at most 1.5 ms a frame on one core, near memory bandwidth;
// colour 10 ms (run it under taskset -c 0 for one core).
#include "nyx_conv.h"
#include "os/library.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kW = 2560, kH = 2160;
// The cast comes before the multiplication, so the product is formed in size_t: 2560 x 2160 =
// 5,529,600 pixels, or 11,059,200 bytes at two bytes each.
constexpr std::size_t kPixels = std::size_t(kW) * kH;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A linear congruential generator with a fixed seed, so each run converts the same pixels. The
// value comes from bits 16 to 27 because the low bits of such a generator repeat quickly, and the
// mask keeps it within 0..4095, matching the bit depth given in converter(). The first pixel is
// 988.
std::vector<std::uint16_t> frame() {
    std::vector<std::uint16_t> v(kPixels);
    std::uint32_t seed = 12345;
    for (auto& p : v) {
        seed = seed * 1103515245u + 12345u;
        p = static_cast<std::uint16_t>((seed >> 16) & 0xFFF);
    }
    return v;
}

// Entry points are resolved at run time. When the library can't be loaded they stay null, which
// the benchmarks detect through the conversion pointer they need before calling converter().
struct Library {
    void* handle = nullptr;
    PFN_NYX_ConvertCreate create = nullptr;
    PFN_NYX_ConvertDelete destroy = nullptr;
    PFN_NYX_ConvertGet get = nullptr;
    PFN_NYX_ConvertSetDisplay setDisplay = nullptr;
    PFN_NYX_Convert16TO8 to8 = nullptr;
    PFN_NYX_Convert16TOCOL toColour = nullptr;

    Library() {
        handle = nyx::os::loadLibrary("NYX_Conv").handle;
        if (!handle) return;
        auto sym = [&](const char* name) { return nyx::os::librarySymbol(handle, name); };
        create = reinterpret_cast<PFN_NYX_ConvertCreate>(sym("NYX_ConvertCreate"));
        destroy = reinterpret_cast<PFN_NYX_ConvertDelete>(sym("NYX_ConvertDelete"));
        get = reinterpret_cast<PFN_NYX_ConvertGet>(sym("NYX_ConvertGet"));
        setDisplay = reinterpret_cast<PFN_NYX_ConvertSetDisplay>(sym("NYX_ConvertSetDisplay"));
        to8 = reinterpret_cast<PFN_NYX_Convert16TO8>(sym("NYX_Convert16TO8"));
        toColour = reinterpret_cast<PFN_NYX_Convert16TOCOL>(sym("NYX_Convert16TOCOL"));
    }
    // Needs create, get and setDisplay resolved. The caller owns the returned handle and ends it
    // with destroy.
    void* converter(int type, int gamma, int kelvin) {
        ConvertSensorInfo s{};
        s.wSize = sizeof s;
        s.iBitDepth = 12;
        // The sensor description has to agree with the converter type, so the colour flag is set
        // for the colour type alone.
        s.iFlags = type == CONV_TYPE_COLOR ? CONV_SENSOR_COLOR : 0;
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(s.dColorMatrix, identity, sizeof identity);
        void* c = nullptr;
        create(&c, &s, type);
        ConvertParams p{};
        get(c, &p);
        // The display range lies inside the 0..4095 of frame(), so the data also has pixels below
        // and above it.
        p.stDisplay.iMin = 100;
        p.stDisplay.iMax = 3800;
        p.stDisplay.iGamma = gamma;
        p.stDisplay.iColorTemp = kelvin;
        setDisplay(c, &p.stDisplay);
        return c;
    }
};

// Returns the mean seconds per copy; runs must be above zero. Filling dst with ones touches its
// pages before the clock starts, which keeps first-use page faults out of the result.
double memcpyTime(const void* src, std::size_t bytes, int runs) {
    std::vector<std::uint8_t> dst(bytes, 1);
    const auto t0 = Clock::now();
    for (int i = 0; i < runs; ++i) {
        std::memcpy(dst.data(), src, bytes);
        benchmark::ClobberMemory();
    }
    return seconds(Clock::now() - t0) / runs;
}

double lookupTime(const std::uint16_t* src, int runs) {
    // With 65536 entries, any 16-bit pixel is a valid index and the loop needs no bounds check.
    std::vector<std::uint8_t> table(65536), dst(kPixels, 1);
    // Dropping four bits maps 12-bit data to 8 bits: 4095 gives 255 and 988 gives 61.
    for (int i = 0; i < 65536; ++i) table[i] = static_cast<std::uint8_t>(i >> 4);
    const auto t0 = Clock::now();
    for (int i = 0; i < runs; ++i) {
        for (std::size_t k = 0; k < kPixels; ++k) dst[k] = table[src[k]];
        benchmark::ClobberMemory();
    }
    return seconds(Clock::now() - t0) / runs;
}

void BM_Convert16TO8Gamma(benchmark::State& state) {
    Library lib;
    if (!lib.to8) {
        state.SkipWithError("NYX_Conv not found");
        return;
    }
    const std::vector<std::uint16_t> src = frame();
    std::vector<std::uint8_t> dst(kPixels, 0);
    void* c = lib.converter(CONV_TYPE_BW, 150, 6500);
    lib.to8(c, 1, 0, kW, kH, src.data(), dst.data());  // builds the table
    std::int64_t runs = 0;
    double total = 0.0;
    for (auto _ : state) {
        // The conversion is timed by its own clock readings, so the mean used for the ratios
        // leaves out the loop's bookkeeping.
        const auto t0 = Clock::now();
        lib.to8(c, 1, 0, kW, kH, src.data(), dst.data());
        benchmark::ClobberMemory();
        total += seconds(Clock::now() - t0);
        ++runs;
    }
    const double perFrame = total / double(runs);
    const double copy = memcpyTime(src.data(), kPixels * 2, 20);
    const double lookup = lookupTime(src.data(), 20);
    state.counters["ms_per_frame"] = perFrame * 1e3;
    state.counters["memcpy_ms"] = copy * 1e3;
    state.counters["lookup_ms"] = lookup * 1e3;
    // Reference time over conversion time: a 1.0 ms copy against a 1.25 ms conversion gives 0.8.
    state.counters["x_memcpy"] = copy / perFrame;
    state.counters["x_lookup"] = lookup / perFrame;
    lib.destroy(c);
}
BENCHMARK(BM_Convert16TO8Gamma)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Convert16TOCOL(benchmark::State& state) {
    Library lib;
    if (!lib.toColour) {
        state.SkipWithError("NYX_Conv not found");
        return;
    }
    const std::vector<std::uint16_t> src = frame();
    // Three output bytes per pixel, 16,588,800 in all.
    std::vector<std::uint8_t> dst(kPixels * 3, 0);
    void* c = lib.converter(CONV_TYPE_COLOR, 120, 4200);
    std::int64_t runs = 0;
    double total = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        lib.toColour(c, 1, 0, kW, kH, src.data(), dst.data());
        benchmark::ClobberMemory();
        total += seconds(Clock::now() - t0);
        ++runs;
    }
    const double perFrame = total / double(runs);
    // Copies the 16-bit source's size, not the larger colour output, so x_memcpy has the same
    // reference as in the 8-bit benchmark.
    const double copy = memcpyTime(src.data(), kPixels * 2, 20);
    state.counters["ms_per_frame"] = perFrame * 1e3;
    state.counters["memcpy_ms"] = copy * 1e3;
    state.counters["x_memcpy"] = copy / perFrame;
    lib.destroy(c);
}
BENCHMARK(BM_Convert16TOCOL)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
