// The analysis window's paint of a 2048 x 2048 camera image into a 1280 x
// 1024 client: the camera lock taken and released around the image, the
// crosshair and the line drawn over it, against the plain image window's
// paint of the same bitmap without them (both rendered through their paint
// events). Reports ms per paint and the ratio to the plain paint.
#include "fake_anzcamera.h"
#include "windows/camwinanz.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace {

constexpr int kSize = 2048;
const QSize kClient(1280, 1024);

FakeAnzCamera& camera() {
    static FakeAnzCamera c(kSize, kSize);
    return c;
}

// ns per paint event of a window showing the camera's bitmap.
template <class Paint>
double paintNs(benchmark::State* state, CCamWinBase& w, Paint&& paint) {
    w.resize(kClient);
    w.SetBitmap(&camera().display);
    w.SetScrollPosition(1500, true);
    w.SetScrollPosition(2000, false);
    QImage target(w.size(), QImage::Format_RGB32);
    const auto t0 = std::chrono::steady_clock::now();
    std::int64_t n = 0;
    if (state) {
        for (auto _ : *state) {
            paint(w, target);
            ++n;
        }
    } else {
        for (; n < 15; ++n) paint(w, target);
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
           static_cast<double>(std::max<std::int64_t>(1, n));
}

void render(CCamWinBase& w, QImage& target) {
    w.render(&target);
    benchmark::DoNotOptimize(target.constBits());
}

void BM_AnalysisPaint(benchmark::State& state) {
    CCamWinBase plain(nullptr, 0, 0, IDI_CAMWIN_BW, 1);
    const double reference = paintNs(nullptr, plain, render);

    CCamWinAnz w(&camera(), nullptr, 0, 0, IDI_CAMWIN_BW, 1);
    w.SetMarker(0x0000FF00, 200);
    w.ptCross = {1200, 1300};
    w.SetLinePoints({400, 500}, {1700, 1900});
    const int locks = camera().lockAttempts;
    const double ns = paintNs(&state, w, render);
    state.counters["ms_per_paint"] = ns / 1e6;
    state.counters["plain_paint_ms"] = reference / 1e6;
    state.counters["x_plain_paint"] = ns / reference;
    state.counters["locks_per_paint"] =
        static_cast<double>(camera().lockAttempts - locks) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

}  // namespace

BENCHMARK(BM_AnalysisPaint)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
