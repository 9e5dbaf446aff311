// The hard copy of a 2048 x 2048 colour image printed to a 600 dpi A4 PDF
// (CHard's page: texts, frame, logo and the image scaled into the grid),
// against QImage::save of the same picture as PNG (the least a lossless
// file of it costs). Reports ms per page, the PDF's size and the ratio.
#include "drivers/board/kamslot.h"
#include "os/bitmap.h"
#include "print/hard.h"
#include "qt/printing.h"
#include "support/frame_bench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

nyx::Bitmap picture() {
    nyx::Bitmap b(2048, 2048, 24);
    for (int y = 0; y < 2048; ++y)
        for (int x = 0; x < 2048; ++x) {
            std::uint8_t* p = b.pixel(x, y);
            p[0] = static_cast<std::uint8_t>((x * 7 + y) >> 3);
            p[1] = static_cast<std::uint8_t>((x ^ y) >> 2);
            p[2] = static_cast<std::uint8_t>(y >> 3);
        }
    return b;
}

// ns of one PNG save of the picture (median of a few runs).
double pngSaveNs(const nyx::Bitmap& b, const QString& path) {
    const QImage image = QImage(b.bits(), b.width(), b.height(), b.stride(), QImage::Format_BGR888).mirrored();
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = nyx::bench::Clock::now();
        image.save(path, "PNG");
        runs.push_back(std::chrono::duration<double, std::nano>(nyx::bench::Clock::now() - t0).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

void BM_HardCopyPdf(benchmark::State& state) {
    const nyx::Bitmap b = picture();
    const QString dir = QDir::tempPath();
    const QString pdf = dir + QStringLiteral("/bench_hardcopy.pdf");
    const QString png = dir + QStringLiteral("/bench_hardcopy.png");
    nyx::qt::PdfPrinterProvider provider(pdf, 600);
    nyx::qt::setPrinterProvider(&provider);
    CKamSlot slot;  // no camera: the page's default parameters
    std::int32_t record[6] = {};
    const double reference = pngSaveNs(b, png);
    const auto t0 = nyx::bench::Clock::now();
    for (auto _ : state) {
        CHard page(&b, 0, false, &slot, record);
        if (page.Print(false) != 1) state.SkipWithError("the page did not print");
    }
    const double ns = std::chrono::duration<double, std::nano>(nyx::bench::Clock::now() - t0).count() /
                      static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ms_per_page"] = ns / 1e6;
    state.counters["png_save_ms"] = reference / 1e6;
    state.counters["x_png_save"] = ns / reference;
    state.counters["pdf_kB"] = static_cast<double>(QFileInfo(pdf).size()) / 1024.0;
    state.counters["png_kB"] = static_cast<double>(QFileInfo(png).size()) / 1024.0;
    nyx::qt::setPrinterProvider(nullptr);
    QFile::remove(pdf);
    QFile::remove(png);
}

}  // namespace

BENCHMARK(BM_HardCopyPdf)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
