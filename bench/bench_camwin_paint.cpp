// An image window's paint of a 2048 x 2048 display bitmap (8-bit grey with
// its palette, 24-bit colour) into a 1280 x 1024 client at zooms 1/8, 1/2, 1,
// 2 and 8, through the window's own paint routine, against one
// QPainter::drawImage of the same visible region at zoom 1 (the least a
// paint can cost). Reports ms per paint and the ratio to that reference.
// Target: below 5 ms at every zoom, so four windows fit at 30 fps.
#include "os/bitmap.h"
#include "qt/bitmap_paint.h"
#include "windows/camwinbase.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kSize = 2048;
const QSize kClient(1280, 1024);

// The paint routine of the window, called as its paint event does.
struct PaintableWindow : CCamWinBase {
    PaintableWindow() : CCamWinBase(nullptr, 0, 0, IDI_CAMWIN_BW, 1) {}
    using CCamWinBase::PaintImage;
};

nyx::Bitmap makeBitmap(int bpp) {
    nyx::Bitmap b(kSize, kSize, bpp);
    if (bpp == 8) {
        std::vector<nyx::RgbQuad> pal(256);
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>(i / 2 * 2);
            pal[static_cast<std::size_t>(i)] = {v, v, v, 0};
        }
        b.setPalette(pal);
    }
    for (int y = 0; y < kSize; ++y) {
        std::uint8_t* row = b.scanLine(y);
        for (int x = 0; x < kSize * b.bytesPerPixel(); ++x) row[x] = static_cast<std::uint8_t>(x * 3 + y);
    }
    return b;
}

const nyx::Bitmap& bitmap(int bpp) {
    static const nyx::Bitmap b8 = makeBitmap(8), b24 = makeBitmap(24);
    return bpp == 8 ? b8 : b24;
}

// ns of one drawImage of the visible region at zoom 1 (median of a few runs).
double referenceNs(int bpp) {
    const QImage src = nyx::qt::wrapBitmap(bitmap(bpp));
    QImage target(kClient, QImage::Format_RGB32);
    std::vector<double> runs;
    for (int i = 0; i < 15; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        QPainter p(&target);
        p.drawImage(QRect(QPoint(0, 0), kClient), src, QRect(QPoint(300, 400), kClient));
        p.end();
        benchmark::DoNotOptimize(target.constBits());
        runs.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

void BM_WindowPaint(benchmark::State& state, int bpp, int zoomIndex) {
    PaintableWindow w;
    // the window grows by its bars itself (it is its own frame here)
    w.resize(kClient);
    w.SetBitmap(&bitmap(bpp));
    w.view().ZoomTo(zoomIndex);
    w.SetScrollPosition(1500, true);
    w.SetScrollPosition(2000, false);
    QImage target(w.size(), QImage::Format_RGB32);  // the widget's backing store
    const double reference = referenceNs(bpp);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        QPainter p(&target);
        w.PaintImage(p);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ms_per_paint"] = ns / 1e6;
    state.counters["drawImage_ms"] = reference / 1e6;
    state.counters["x_drawImage"] = ns / reference;
    state.counters["client_w"] = w.view().client().width;
    state.counters["client_h"] = w.view().client().height;
}

}  // namespace

#define NYX_ZOOMS(name, bpp)                                                                                  \
    BENCHMARK_CAPTURE(BM_WindowPaint, name##_zoom_0_125, bpp, 0)->UseRealTime()->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_WindowPaint, name##_zoom_0_5, bpp, 2)->UseRealTime()->Unit(benchmark::kMillisecond);   \
    BENCHMARK_CAPTURE(BM_WindowPaint, name##_zoom_1, bpp, 3)->UseRealTime()->Unit(benchmark::kMillisecond);     \
    BENCHMARK_CAPTURE(BM_WindowPaint, name##_zoom_2, bpp, 4)->UseRealTime()->Unit(benchmark::kMillisecond);     \
    BENCHMARK_CAPTURE(BM_WindowPaint, name##_zoom_8, bpp, 6)->UseRealTime()->Unit(benchmark::kMillisecond)

NYX_ZOOMS(grey8, 8);
NYX_ZOOMS(colour24, 24);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
