// Live preview of the simulated rolling-shutter sCMOS camera (2560 x 2160,
// Camera Link on a microEnable IV board) through the whole program: camera
// slot, VQ4 camera class, VQ4_Cam, vq4_cl_me4, grabber stand-in; the main
// frame's dispatch and an analysis window painting offscreen.
//
// The camera runs at NYX_BENCH_CAMERA_FPS (default 100) images per second.
// For NYX_BENCH_SECONDS (default 5) of preview it reports: images displayed
// per second (the window's paints), images the camera delivered per second
// (the simulator's transcript), their ratio; the mean time from a shown
// image's message to its paint (conversion, hand-over, paint) against the
// camera's frame time; and the deepest queue of image messages the frame saw.
#include "support/program_bench.h"

#include "drivers/board/kamslot.h"
#include "sim/camera.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace {

using namespace nyx::bench::program;

std::size_t imagesSent(nyx::sim::Camera& cam) {
    std::size_t n = 0;
    for (const auto& e : cam.transcript())
        if (e.kind == nyx::sim::TranscriptEntry::Kind::Image) ++n;
    return n;
}

void BM_LivePreview(benchmark::State& state) {
    const char* secondsText = std::getenv("NYX_BENCH_SECONDS");
    const double seconds = secondsText ? std::max(1.0, std::atof(secondsText)) : 5.0;
    const std::string dir = sandbox("bench_live_preview");
    memoryFigures(dir, 1000000, 600000);  // a small recorder: the run is about the display
    simulation("[Camera.c]\nProfile=scmos_rs\n[Board.0]\nType=me4\nPort0=c\n");
    const auto app = startGui("bench_live_preview");
    auto* frame = startFrame();
    if (!frame->camPresent[0]) {
        state.SkipWithError("no camera found");
        return;
    }
    frame->router().execute(ID_VIEW_BW_WINDOW);
    pumpFor(0.2);
    auto cam = nyx::sim::Simulation::instance().camera("c");

    // who was shown when: a shown image's message (the window was ready) to the window's paint
    struct Timing {
        std::mutex m;
        Clock::time_point shownAt{};
        bool pending = false;
        double total = 0;
        long count = 0;
    } timing;
    std::atomic<long> paints{0};
    nyx::os::setMessageSpy([&](const nyx::os::SpyRecord& r) {
        if (r.kind == nyx::os::SpyRecord::Deliver && r.msg == WM_KAM_IMAGE && frame->camWinReady[0]) {
            std::lock_guard<std::mutex> lock(timing.m);
            timing.shownAt = Clock::now();
            timing.pending = true;
        } else if (r.kind == nyx::os::SpyRecord::Post && r.msg == WM_CAMWIN_PAINTED) {
            ++paints;
            std::lock_guard<std::mutex> lock(timing.m);
            if (timing.pending) {
                timing.total += std::chrono::duration<double>(Clock::now() - timing.shownAt).count();
                ++timing.count;
                timing.pending = false;
            }
        }
    });

    // The camera's rate: NYX_BENCH_CAMERA_FPS (default 100, the most its
    // Camera Link cable carries for this frame), set on the camera's own
    // clock from the frame time of the settings the program gave it.
    const char* fpsText = std::getenv("NYX_BENCH_CAMERA_FPS");
    const double cameraFps = fpsText && std::atof(fpsText) > 0 ? std::atof(fpsText) : 100.0;
    for (auto _ : state) {
        frame->OnLivePreview();
        pumpFor(0.5);  // the program has set the camera up
        const uint64_t period = cam->timing().periodNs;
        if (period > 0) cam->setTimeScale(cameraFps * static_cast<double>(period) / 1e9);
        pumpFor(0.5);  // the run settles
        const long paintsBefore = paints.load();
        cam->clearTranscript();
        int deepest = 0;
        const auto start = Clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        const HWND h = nyx::qt::handleOf(frame);
        while (Clock::now() < end) {
            deepest = std::max(deepest, nyx::os::pendingCount(h, WM_KAM_IMAGE));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double shown = static_cast<double>(paints.load() - paintsBefore) / elapsed;
        const double delivered = static_cast<double>(imagesSent(*cam)) / elapsed;
        frame->OnLivePreview();
        cam->setTimeScale(1.0);
        state.counters["displayed_fps"] = shown;
        state.counters["camera_fps"] = delivered;
        state.counters["displayed_per_delivered"] = delivered > 0 ? shown / delivered : 0;
        state.counters["max_queue"] = deepest;
        std::lock_guard<std::mutex> lock(timing.m);
        const double dispatch = timing.count ? timing.total / static_cast<double>(timing.count) : 0;
        state.counters["dispatch_ms"] = dispatch * 1000;
        state.counters["camera_frame_ms"] = delivered > 0 ? 1000.0 / delivered : 0;
    }
    nyx::os::setMessageSpy({});
    frame->close();
    delete frame;
    nyx::qt::stopGuiHost();
}

}  // namespace

BENCHMARK(BM_LivePreview)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
