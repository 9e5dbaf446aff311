// Painting a 2048 x 2048 display bitmap (8-bit with palette, 32-bit) upright
// into a 1280 x 1024 window at zooms 1/4, 1 and 4, as an image window's paint
// event does, against the limit that matters: memcpy of the window's pixels
// (what a straight blit of the painted area costs). Reports ms per paint and
// the ratio to that memcpy. At zoom 1/4 the picture covers only 512 x 512 of
// the window, hence ratios below 1 there.
#include "os/bitmap.h"
#include "qt/bitmap_paint.h"

#include <benchmark/benchmark.h>

#include "support/frame_bench.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kSize = 2048;
const QSize kWindow(1280, 1024);

nyx::Bitmap makeBitmap(int bpp) {
    nyx::Bitmap b(kSize, kSize, bpp);
    if (bpp == 8) {
        std::vector<nyx::RgbQuad> pal(256);
        for (int i = 0; i < 256; ++i)
            pal[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                                static_cast<std::uint8_t>(i / 2), 0};
        b.setPalette(pal);
    }
    for (int y = 0; y < kSize; ++y) {
        std::uint8_t* row = b.scanLine(y);
        for (int x = 0; x < kSize * b.bytesPerPixel(); ++x) row[x] = static_cast<std::uint8_t>(x + y);
    }
    return b;
}

double memcpyNs() {
    return nyx::bench::memcpyMedianNs(static_cast<std::size_t>(kWindow.width()) * kWindow.height() * 4);
}

void BM_Paint(benchmark::State& state, int bpp, double zoom) {
    static const nyx::Bitmap b8 = makeBitmap(8), b32 = makeBitmap(32);
    const nyx::Bitmap& bmp = bpp == 8 ? b8 : b32;
    QImage window(kWindow, QImage::Format_RGB32);  // a widget's backing store
    const double limit = memcpyNs();
    const QPointF offset = zoom < 1 ? QPointF(0, 0) : QPointF(300, 400);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QPainter p(&window);
        nyx::qt::drawBitmap(p, bmp, window.rect(), offset, zoom);
        p.end();
        benchmark::DoNotOptimize(window.constBits());
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ms_per_paint"] = ns / 1e6;
    state.counters["memcpy_ms"] = limit / 1e6;
    state.counters["x_memcpy"] = ns / limit;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Paint, indexed8_zoom_quarter, 8, 0.25)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Paint, indexed8_zoom_1, 8, 1.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Paint, indexed8_zoom_4, 8, 4.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Paint, rgb32_zoom_quarter, 32, 0.25)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Paint, rgb32_zoom_1, 32, 1.0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Paint, rgb32_zoom_4, 32, 4.0)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
