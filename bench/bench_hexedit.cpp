// The hex editor control paints whole visible lines only: one paint and one
// keystroke (move and repaint) with 512 bytes against 16 MiB of data in the
// same window. Equal times show the cost does not grow with the data. The
// limit reported beside them is a memcpy of the window's pixels, what copying
// the off-screen page to the window costs at least.
#include "service/hexedit.h"

#include <benchmark/benchmark.h>

#include "support/frame_bench.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const QSize kWindow(560, 400);

double memcpyNs() {
    return nyx::bench::memcpyMedianNs(static_cast<std::size_t>(kWindow.width()) * kWindow.height() * 4);
}

std::vector<std::uint8_t> data(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return v;
}

void report(benchmark::State& state, std::chrono::steady_clock::time_point t0, double limit) {
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ms"] = ns / 1e6;
    state.counters["x_memcpy"] = ns / limit;
}

// keystroke: a Right key (the caret moves a nibble) and the repaint it causes
void BM_HexEdit(benchmark::State& state, std::size_t bytes, bool keystroke) {
    static const auto big = data(16u << 20);
    nyx::service::CHexEdit hex;
    hex.resize(kWindow);
    hex.show();
    hex.SetData(big.data(), static_cast<int>(bytes));
    QImage window(hex.viewport()->size(), QImage::Format_RGB32);  // the widget's backing store
    hex.viewport()->render(&window);  // the first paint makes the layout
    const double limit = memcpyNs();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (keystroke) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QCoreApplication::sendEvent(&hex, &press);
        }
        hex.viewport()->render(&window);
        benchmark::DoNotOptimize(window.constBits());
    }
    report(state, t0, limit);
    state.counters["data_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK_CAPTURE(BM_HexEdit, paint_512_bytes, 512, false)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HexEdit, paint_16_MiB, 16u << 20, false)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HexEdit, keystroke_512_bytes, 512, true)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HexEdit, keystroke_16_MiB, 16u << 20, true)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
