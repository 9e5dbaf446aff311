// The histogram window's live update: CHistWindow::Refresh of a 4 Mpx and a
// 16 Mpx 12-bit image, grey and colour (2 x 2 filter), with the copy of the
// image the window takes from its camera and the plot drawn as the next paint
// draws it, against a bare loop that counts the same pixels
// into one array (the least a histogram can cost: its increments are random
// accesses, not bandwidth). Reports ms per refresh and the ratio.
#include "support/frame_bench.h"
#include "windows/histwindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A camera with one current image: what the window reads of a slot.
struct BenchCamera {
    std::vector<std::uint16_t> pixels;
    int width = 0, height = 0, colour = 0;
    int GetWidth() { return width; }
    int GetHeight() { return height; }
    void GetMeanAndRms(std::uint16_t* mean, double* rms, int) {
        if (mean) *mean = 2048;
        if (rms) *rms = 100.0;
    }
    int GetDoubleImage(std::uint8_t* out) {
        *out = 0;
        return 0;
    }
    bool IsFileImage() { return false; }
    bool IsFileDoubleImage() { return false; }
    int GetConvertMin(int) { return 100; }
    int GetConvertMax(int) { return 4000; }
    int GetPixelValue(int x, int y, int) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    int GetBitDepth() { return 12; }
    int GetAlignUpper() { return 0; }
    int IsColor(int selector) { return selector == 0 ? colour : 0; }
};

BenchCamera& camera(int megapixels) {
    static BenchCamera four, sixteen;
    BenchCamera& c = megapixels == 4 ? four : sixteen;
    if (c.pixels.empty()) {
        c.width = 2048;
        c.height = megapixels == 4 ? 2048 : 8192;
        c.pixels = nyx::bench::noiseWords(static_cast<std::size_t>(c.width) * c.height, 7, 20);
    }
    return c;
}

// ns of the bare count of the image into one array (median of a few runs).
double bareCountNs(const BenchCamera& c) {
    std::vector<std::uint32_t> counts(65537);
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        const auto t0 = nyx::bench::Clock::now();
        std::fill(counts.begin(), counts.end(), 0);
        for (std::uint16_t p : c.pixels) ++counts[p];
        benchmark::DoNotOptimize(counts.data());
        runs.push_back(std::chrono::duration<double, std::nano>(nyx::bench::Clock::now() - t0).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

void BM_Refresh(benchmark::State& state, int megapixels, bool colour) {
    BenchCamera& cam = camera(megapixels);
    cam.colour = colour ? 1 : 0;
    // the copy the camera hands out, as it copies the image shown under its lock
    auto* w = new CHistWindow(nullptr, MakeHistCamera(&cam, [](BenchCamera& c) {
                                  auto image = std::make_shared<ShownImage>();
                                  image->pixels = c.pixels;
                                  image->width = c.width;
                                  image->height = c.height;
                                  return std::shared_ptr<const ShownImage>(image);
                              }),
                              0, 0, colour ? 1 : 0, 1, {-1, -1}, {-1, -1}, IDD_HISTOGRAM);
    w->Create("Histogram");
    w->UpdateHistogram(nullptr, 0, 16, 4, 0);
    const double reference = bareCountNs(cam);
    const auto t0 = nyx::bench::Clock::now();
    for (auto _ : state) {
        w->Refresh();
        benchmark::DoNotOptimize(w->control()->plotPicture().constBits());
    }
    const double ns = std::chrono::duration<double, std::nano>(nyx::bench::Clock::now() - t0).count() /
                      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ms_per_refresh"] = ns / 1e6;
    state.counters["bare_count_ms"] = reference / 1e6;
    state.counters["x_bare_count"] = ns / reference;
    delete w;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Refresh, grey_4Mpx, 4, false)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Refresh, colour_4Mpx, 4, true)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Refresh, grey_16Mpx, 16, false)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Refresh, colour_16Mpx, 16, true)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
