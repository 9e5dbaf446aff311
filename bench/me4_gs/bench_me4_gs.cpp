// The software global-shutter pass on one 2560 x 2160 image: the calculation
// of the two packed frames, the subtraction and averaging of the correction
// buffer, defect replacement (1000 defects) and the whole per-image pass,
// against memcpy of the image's bytes. Items are output pixels: the camera
// delivers about 48 images of 5.5 Mpx per second (266 Mpx/s with two frames
// in per pixel).
#include "gs_data.h"

#include "cl_param.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace nyx::me4;

namespace {

constexpr DWORD kW = 2560, kH = 2160;
constexpr size_t kPixels = size_t(kW) * kH;
constexpr DWORD kOrder1 = 0x0100 | 7;

struct Setup {
    std::vector<WORD> packed = std::vector<WORD>(size_t(kW) * 12 / 16 * 2 * kH);  // A then B
    std::vector<WORD> sorted16 = std::vector<WORD>(kPixels);                       // a 16-bit grabber image
    std::vector<WORD> caller = std::vector<WORD>(kPixels);
    std::vector<WORD> camsize = std::vector<WORD>(size_t(kW) * 24 / 16 * 2 * kH * 2);
    std::vector<WORD> grabber = std::vector<WORD>(packed.size());
    C_GS_CONVERT gs;
    GsCorrection corr;
    Setup()
    {
        uint32_t x = 12345;
        const size_t half = packed.size() / 2;
        for (size_t i = 0; i < half; ++i) {
            x = x * 1103515245u + 12345u;
            packed[i] = WORD(0x0640 | ((x >> 16) & 0x0F0F));          // reset codes near 100
            packed[half + i] = WORD(0x1900 | ((x >> 8) & 0x00FF));    // data codes a little above
        }
        for (size_t i = 0; i < kPixels; ++i)
            sorted16[i] = WORD(300 + (i * 7) % 3000);
        gs.Build_Random(42, 65536);
        corr.calc_buffer.assign(kPixels, 0);
        for (size_t i = 0; i < kPixels; ++i)
            corr.calc_buffer[i] = uint32_t(280 + i % 40);
        corr.calc_width = kW;
        corr.calc_height = kH;
        corr.raw_list.assign(kGsListMax, 0);
        corr.calc_list.assign(kGsListMax, 0);
        for (uint32_t i = 0; i < 1000; ++i)
            corr.raw_list[i] = gsEntry(1 + (i * 97) % (kW - 2), 1 + i * 2);  // row by row, some on borders
        corr.calc_list_read = 1000;
        DWORD action = GS_CALC_LIST;
        evaluate_calc_list(corr, action, GsRoi{0, kW - 1, 0, kH - 1}, 1);
        std::memset(caller.data(), 0, caller.size() * 2);
        std::memset(camsize.data(), 0, camsize.size() * 2);
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

void finish(benchmark::State& state)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPixels));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixels) * 2);
}

void BM_Memcpy(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        std::memcpy(s.caller.data(), s.sorted16.data(), kPixels * 2);
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_CalculateGS(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        s.gs.NYX_Calculate_GS(kW, kH, s.packed, s.camsize);
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_SubGlobal(benchmark::State& state)
{
    Setup& s = setup();
    const GsImage im{kW, kH, kW, kOrder1, false, false};
    for (auto _ : state) {
        sub_global(s.corr, im, s.caller, s.sorted16, 1);
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_AverageGlobal(benchmark::State& state)
{
    Setup& s = setup();
    const GsImage im{kW, kH, kW, kOrder1, false, false};
    GsCorrection acc;
    acc.calc_buffer.assign(kPixels, 0);
    acc.calc_width = kW;
    acc.calc_height = kH;
    for (auto _ : state) {
        average_global(acc, im, s.sorted16, 1);
        benchmark::ClobberMemory();
    }
    finish(state);
}

void BM_ApplyCalcList1000(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        apply_calc_list(s.corr, s.caller, kW, kH, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}

// Calculation, copy over the grabber image, subtraction and defect
// replacement: what the acquisition thread does per image with software
// calculation and both corrections on.
void BM_SoftwareGlobalShutterPass(benchmark::State& state)
{
    Setup& s = setup();
    DWORD action = GS_CALC_BUFFER | GS_CALC_LIST | GS_SUBTRACT | GS_REPLACE | GS_BUFFER_VALID | GS_LIST_VALID;
    GsFrame f;
    f.image = GsImage{kW, kH, kW, kOrder1, false, false};
    f.general_bits = nyx::cl::GL_SOFTWARE_CALC;
    f.caller = s.caller;
    f.camsize = s.camsize;
    f.grabber = s.grabber;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(s.grabber.data(), s.packed.data(), s.packed.size() * 2);  // a fresh grabber image
        state.ResumeTiming();
        global_image_passes(s.corr, action, &s.gs, f, 1);
        benchmark::ClobberMemory();
    }
    finish(state);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculateGS)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubGlobal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AverageGlobal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyCalcList1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftwareGlobalShutterPass)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
