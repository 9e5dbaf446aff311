// The rolling-shutter thread's per-image conversion (readout-order sorting
// with expansion of the compressed codes, or sorting and unpacking) of one
// 2560 x 2160 frame as the thread calls it, against memcpy of the 16-bit
// image it writes. Items are pixels; the counter "cable" is the frame's
// share of one second of Camera Link cable time (80 MHz x 80 bits: about
// 533 Mpx/s for the packed 12-bit formats, 400 Mpx/s for 5x16): below 1 the
// thread keeps up with the cable on one core.
#include "converters.h"
#include "rs_thread.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace nyx::me4;

namespace {

constexpr DWORD kW = 2560, kH = 2160;
constexpr size_t kPixels = size_t(kW) * kH;
constexpr double kPackedRate = 80e6 * 80 / 12;  // pixels per second on the cable
constexpr double k16BitRate = 80e6 * 80 / 16;

struct Frame {
    std::vector<uint8_t> src = std::vector<uint8_t>(kPixels * 2);
    std::vector<uint8_t> dst = std::vector<uint8_t>(kPixels * 2);
    std::vector<uint8_t> linebuf = std::vector<uint8_t>(kW * 4 + 64);
    std::shared_ptr<Converters> conv = Converters::create(0x100);
    Frame()
    {
        // image-like 12-bit codes: a slope with noise
        uint32_t x = 12345;
        auto* w = reinterpret_cast<uint16_t*>(src.data());
        for (size_t g = 0; g < kPixels / 4; ++g) {
            uint16_t p[4];
            for (int k = 0; k < 4; ++k) {
                x = x * 1103515245u + 12345u;
                const size_t i = g * 4 + k;
                p[k] = uint16_t((600 + (i % kW) / 2 + (i / kW) / 4 + (x >> 16) % 64) & 0xFFF);
            }
            w[g * 3] = uint16_t(p[0] << 4 | p[1] >> 8);
            w[g * 3 + 1] = uint16_t((p[1] & 0xFF) << 8 | p[2] >> 4);
            w[g * 3 + 2] = uint16_t((p[2] & 0xF) << 12 | p[3]);
        }
        std::memset(dst.data(), 0, dst.size());
    }
};

Frame& frame()
{
    static Frame f;
    return f;
}

void BM_Memcpy(benchmark::State& state)
{
    Frame& f = frame();
    for (auto _ : state) {
        std::memcpy(f.dst.data(), f.src.data(), f.dst.size());
        benchmark::DoNotOptimize(f.dst.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.dst.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

// format: 9 (lookup table, transmit picks T2 / T1 / old), 7 (5x12), 5 (5x16)
void BM_Rolling(benchmark::State& state)
{
    Frame& f = frame();
    RollingImage im;
    const auto format = static_cast<DWORD>(state.range(0));
    im.DataFormat = format | DWORD(state.range(1)) << 8;
    im.Transmit = DWORD(state.range(2));
    im.act_width = kW;
    im.act_height = kH;
    // the grabber line of the packed formats counts bytes: the ROI routines with the full record
    im.line_width = state.range(3) != 0 ? kW : (format == 5 ? kW : kW * 24 / 16);
    im.swroi.dwCameraX = im.swroi.dwX = kW;
    im.swroi.dwCameraY = im.swroi.dwY = kH;
    const std::span<const uint8_t> src(f.src.data(), format == 5 ? kPixels * 2 : kPixels * 12 / 8);
    for (auto _ : state) {
        if (rolling_convert(0x100, im, *f.conv, f.linebuf, f.dst, src) != 0) {
            state.SkipWithError("conversion refused");
            break;
        }
        benchmark::DoNotOptimize(f.dst.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixels * 2));
    const double rate = format == 5 ? k16BitRate : kPackedRate;
    // cable time of one frame per second of conversion time, as a ratio of
    // conversion time to cable time
    state.counters["cable"] = benchmark::Counter(double(kPixels) / rate, benchmark::Counter::kIsIterationInvariantRate |
                                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_Rolling)
    ->ArgNames({"format", "order", "transmit", "plain"})
    ->Args({9, 1, 0x9, 1})  // T2, whole image
    ->Args({9, 1, 0x5, 1})  // T1
    ->Args({9, 1, 0x1, 1})  // old table
    ->Args({9, 2, 0x9, 1})
    ->Args({9, 0, 0x9, 1})
    ->Args({9, 1, 0x9, 0})  // T2 through the ROI routine (grabber line in bytes)
    ->Args({9, 1, 0x5, 0})
    ->Args({7, 1, 0x1, 0})  // 5x12 sorted and unpacked
    ->Args({7, 3, 0x1, 0})
    ->Args({5, 1, 0x1, 1})  // 5x16 sorted
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
