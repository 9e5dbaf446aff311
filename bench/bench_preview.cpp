// The print preview during a tracker drag over the hard copy of a 2048 x 2048
// colour image, at each zoom step: the time of one frame (mouse move, tracker
// moved, the view repainted from its page cache) against one uncached render
// of the page at that zoom (what every frame would cost without the cache).
// Reports ms per frame, ms per page render and their ratio; a frame should
// stay under 16 ms.
#include "drivers/board/kamslot.h"
#include "os/bitmap.h"
#include "print/hard.h"
#include "print/preview.h"
#include "qt/printing.h"
#include "support/frame_bench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScrollBar>

#include <chrono>
#include <cstdlib>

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

void mouse(QWidget* w, QEvent::Type type, QPoint at) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

double msSince(nyx::bench::Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(nyx::bench::Clock::now() - t0).count();
}

void BM_PreviewTrackerDrag(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    const nyx::Bitmap b = picture();
    nyx::qt::PdfPrinterProvider provider(QDir::tempPath() + QStringLiteral("/bench_preview.pdf"), 600);
    nyx::qt::setPrinterProvider(&provider);
    CKamSlot slot;  // no camera: the page's default parameters
    std::int32_t record[6] = {};
    {
        CHard page(&b, 0, false, &slot, record);
        page.PrintPreview(kPreviewBarHardCopy);
        CMFrame* frame = page.PreviewFrame();
        if (!frame) {
            state.SkipWithError("no preview");
            return;
        }
        frame->resize(1024, 768);
        QApplication::processEvents();
        CMyPreviewView* view = frame->View();
        view->viewport()->repaint();  // the first page: the default rectangle
        for (int z = 0; z < zoom; ++z) view->ZoomIn();
        // the image's centre in the middle of the view
        auto centre = [&] {
            const QRect r = page.ImageRect();
            return PrinterToScreen(view->Geometry(0), r.center());
        };
        QPoint c = centre();
        view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() + c.x() - view->viewport()->width() / 2);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + c.y() - view->viewport()->height() / 2);
        view->viewport()->repaint();
        c = centre();

        // one page rendered without the cache
        const auto r0 = nyx::bench::Clock::now();
        const int renders = 3;
        for (int i = 0; i < renders; ++i) benchmark::DoNotOptimize(view->RenderPage(1, view->Geometry(0).page.width()));
        const double renderMs = msSince(r0) / renders;

        mouse(view->viewport(), QEvent::MouseButtonPress, c);
        int step = 0;
        const auto t0 = nyx::bench::Clock::now();
        for (auto _ : state) {
            step = (step + 1) % 40;
            mouse(view->viewport(), QEvent::MouseMove, c + QPoint(step - 20, (step - 20) / 2));
            view->viewport()->repaint();
        }
        const double frameMs = msSince(t0) / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
        mouse(view->viewport(), QEvent::MouseButtonRelease, c);
        state.counters["frame_ms"] = frameMs;
        state.counters["page_render_ms"] = renderMs;
        state.counters["x_page_render"] = frameMs / renderMs;
        frame->close();
        QApplication::processEvents();
    }
    nyx::qt::setPrinterProvider(nullptr);
}

}  // namespace

BENCHMARK(BM_PreviewTrackerDrag)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
