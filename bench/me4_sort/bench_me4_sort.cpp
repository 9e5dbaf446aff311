// Sorting, unpacking and lookup-table expansion of one 2560 x 2160 sCMOS frame
// per format and readout order, against memcpy of the bytes the kernel writes.
// Items are pixels: compare items_per_second with the cable rate (about 400
// Mpx/s for 5x16, 533 Mpx/s for the packed 12-bit formats).
#include "me4_sort.h"
#include "rs_convert.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace nyx::me4;

namespace {

constexpr DWORD kW = 2560, kH = 2160;
constexpr size_t kPixels = size_t(kW) * kH;

// Source and destination, touched once so that page faults stay out of the loop.
struct Buffers {
    std::vector<uint8_t> src = std::vector<uint8_t>(kPixels * 2);
    std::vector<uint8_t> dst = std::vector<uint8_t>(kPixels * 2 + 64);
    std::vector<uint8_t> image = std::vector<uint8_t>(kPixels * 2);  // packed codes of an image
    std::vector<WORD> linebuf = std::vector<WORD>(kW + 8);
    Buffers()
    {
        uint32_t x = 12345;
        for (auto& b : src) {
            x = x * 1103515245u + 12345u;
            b = uint8_t(x >> 16);
        }
        // Image-like codes: a smooth level with noise, about 400 distinct codes.
        for (size_t g = 0; g < kPixels / 4; ++g) {
            uint16_t p[4];
            for (int k = 0; k < 4; ++k) {
                x = x * 1103515245u + 12345u;
                const size_t i = g * 4 + k;
                p[k] = uint16_t(500 + (i % kW) / 16 + (i / kW) / 16 + (x >> 16) % 64);
            }
            uint8_t* o = &image[g * 6];
            const uint16_t w[3] = {uint16_t(p[0] << 4 | p[1] >> 8), uint16_t((p[1] & 0xFF) << 8 | p[2] >> 4),
                                   uint16_t((p[2] & 0xF) << 12 | p[3])};
            std::memcpy(o, w, 6);
        }
        std::memset(dst.data(), 0, dst.size());
    }
    std::span<const WORD> srcWords(bool imageLike = false) const
    {
        const auto& v = imageLike ? image : src;
        return {reinterpret_cast<const WORD*>(v.data()), v.size() / 2};
    }
    std::span<WORD> dstWords() { return {reinterpret_cast<WORD*>(dst.data()), dst.size() / 2}; }
};

Buffers& buffers()
{
    static Buffers b;
    return b;
}

void account(benchmark::State& state, size_t dstBytes, size_t pixels)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dstBytes));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(pixels));
}

// memcpy of a 16-bit frame (0) or an 8-bit frame (1).
void BM_Memcpy(benchmark::State& state)
{
    Buffers& b = buffers();
    const size_t bytes = state.range(0) ? kPixels : kPixels * 2;
    for (auto _ : state) {
        std::memcpy(b.dst.data(), b.src.data(), bytes);
        benchmark::ClobberMemory();
    }
    account(state, bytes, kPixels);
}
BENCHMARK(BM_Memcpy)->ArgName("8bit")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// reorder_image: format, order.
void BM_Reorder(benchmark::State& state)
{
    Buffers& b = buffers();
    const unsigned tf = unsigned(state.range(0)), order = unsigned(state.range(1));
    const size_t out = tf == TF_10X8 ? kPixels : tf == TF_5X12R ? kPixels * 3 / 2 : kPixels * 2;
    for (auto _ : state) {
        if (reorder_image({b.dst.data(), out}, b.src, kW, kH, tf | order << 8) != 0)
            state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    account(state, out, kPixels);
}
BENCHMARK(BM_Reorder)
    ->ArgNames({"format", "order"})
    ->ArgsProduct({{TF_5X16, TF_5X12, TF_5X12R, TF_10X8}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMicrosecond);

// reorder_image_ext: 5x16 and 5x12 with a centred 2048 x 2048 ROI and both
// time stamps, and the full frame through the ROI path (time stamps on).
void BM_ReorderExt(benchmark::State& state)
{
    Buffers& b = buffers();
    const unsigned tf = unsigned(state.range(0)), order = unsigned(state.range(1));
    const bool full = state.range(2);
    VQ4_SoftROIStruct roi{};
    roi.dwCameraX = kW;
    roi.dwCameraY = kH;
    roi.dwSkipX = full ? 0 : 256;
    roi.dwSkipY = full ? 0 : 56;
    roi.dwX = full ? kW : 2048;
    roi.dwY = full ? kH : 2048;
    roi.dwFlags = ROI_FLAG_TS_BINARY | ROI_FLAG_TS_ASCII;
    const DWORD pitch = tf == TF_5X12 ? kW * 3 / 4 : kW;
    const size_t out = size_t(roi.dwX) * roi.dwY * 2;
    for (auto _ : state) {
        if (reorder_image_ext({b.dst.data(), out}, b.src, pitch, kH, tf | order << 8, roi, b.linebuf) != 0)
            state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    account(state, out, size_t(roi.dwX) * roi.dwY);
}
BENCHMARK(BM_ReorderExt)
    ->ArgNames({"format", "order", "full"})
    ->ArgsProduct({{TF_5X16, TF_5X12}, {1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

std::unique_ptr<C_RS_CONVERT> converter(int kind)
{
    std::unique_ptr<C_RS_CONVERT> c;
    if (kind == 0)
        c = std::make_unique<C_CONVERT_OLD>();
    else if (kind == 1)
        c = std::make_unique<C_CONVERT_T1>();
    else
        c = std::make_unique<C_CONVERT_T2>();
    c->Build_Random(1, 65536);
    return c;
}

// reorder_image_lut: converter kind (0 OLD, 1 T1, 2 T2), order, codes
// (0 uniformly random over all 4096 codes, the worst case for the 2 MB table
// of T1; 1 image-like).
void BM_Lut(benchmark::State& state)
{
    Buffers& b = buffers();
    auto c = converter(int(state.range(0)));
    const unsigned order = unsigned(state.range(1));
    const bool imageLike = state.range(2);
    for (auto _ : state) {
        if (c->reorder_image_lut(TF_5X12L | order << 8, kW, kH, b.dstWords().first(kPixels), b.srcWords(imageLike)) !=
            0)
            state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    account(state, kPixels * 2, kPixels);
}
BENCHMARK(BM_Lut)
    ->ArgNames({"kind", "order", "image"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// reorder_image_lut_ext with the full frame and both time stamps (the path
// the rolling-shutter thread takes for orders 2 and 3 with time stamps on),
// and with a 2048 x 2048 ROI; image-like codes.
void BM_LutExt(benchmark::State& state)
{
    Buffers& b = buffers();
    auto c = converter(int(state.range(0)));
    const bool full = state.range(1);
    VQ4_SoftROIStruct roi{};
    roi.dwCameraX = kW;
    roi.dwCameraY = kH;
    roi.dwSkipX = full ? 0 : 256;
    roi.dwSkipY = full ? 0 : 56;
    roi.dwX = full ? kW : 2048;
    roi.dwY = full ? kH : 2048;
    roi.dwFlags = ROI_FLAG_TS_BINARY | ROI_FLAG_TS_ASCII;
    const size_t pixels = size_t(roi.dwX) * roi.dwY;
    for (auto _ : state) {
        if (c->reorder_image_lut_ext(roi, TF_5X12L | 3u << 8, kW, kH, b.dstWords().first(pixels), b.srcWords(true),
                                     b.linebuf) != 0)
            state.SkipWithError("refused");
        benchmark::ClobberMemory();
    }
    account(state, pixels * 2, pixels);
}
BENCHMARK(BM_LutExt)->ArgNames({"kind", "full"})->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

// Converter construction at open: list and table.
void BM_BuildRandom(benchmark::State& state)
{
    for (auto _ : state) {
        auto c = converter(int(state.range(0)));
        benchmark::DoNotOptimize(c->randomList().data());
    }
}
BENCHMARK(BM_BuildRandom)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
