// CKamQorum's CamReady per image, through the driver library stand-in and
// the simulated Brevisto board, for a 640 x 480 head (type 0) and a
// 1392 x 1040 head (type 64) at their shortest exposure (10 us, camera mode
// 0, internal trigger). This thread does what the acquisition thread does:
// waits for a buffer event, takes the camera mutex and calls CamReady, which
// copies each image into the ring, queues its buffer again and triggers the
// next exposure.
//
// Reported, per run of a recording into an 8-entry ring:
//   fps, board_fps, fps_vs_board  sustained images per second (first to last
//                                 image) against the board's frame rate;
//   cpu_us_per_image              processor time of CamReady per image;
//   memcpy_us, cpu_vs_memcpy      memcpy of the ring copy (w x h x 2 bytes
//                                 into the ring's entries in turn), measured
//                                 in the same run, and the ratio;
//   drops, restarts               must be 0 ("Image dropped!" and
//                                 "Timeout error" lines, extra board starts);
//   sim_render_us, sim_board_fps  the simulated board draws each image after
//                                 its frame time, on its own clock: the rate
//                                 it can deliver at most, and fps against it.
// The board's time scale (second argument) runs it that much faster than the
// real head, to show how much room CamReady leaves.
#include "drivers/board/kamqorum.h"

#include "formats/textmodule.h"
#include "os/event.h"
#include "os/handles.h"
#include "os/mutex.h"
#include "services/logfile.h"
#include "sim/brevisto_board.h"
#include "sim/image_source.h"
#include "support/frame_bench.h"
#include "support/sandbox.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nyx::bench::Clock;
using nyx::sim::BrevistoBoards;

constexpr int kEntries = 8;
constexpr int kShortestExposureUs = 10;

class BenchCamera : public CKamQorum {
public:
    using CKamBase::hBufEvent;
    using CKamBase::iNextBuffer;
    using CKamBase::mxMutex;
};

// Seconds the simulated board takes to draw one image of w x h.
double renderSeconds(int w, int h) {
    nyx::sim::PatternGeometry g;
    g.width = static_cast<std::uint16_t>(w);
    g.height = static_cast<std::uint16_t>(h);
    g.bits = 12;
    g.alignment = 1;
    std::vector<std::uint16_t> out(std::size_t(w) * std::size_t(h));
    constexpr int kDraws = 50;
    const auto t0 = Clock::now();
    for (std::uint32_t n = 0; n < kDraws; ++n) {
        nyx::sim::renderPatternFast(g, n, out.data(), out.size() * 2);
        benchmark::ClobberMemory();
    }
    return nyx::bench::seconds(Clock::now() - t0) / kDraws;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Everything the program and the simulation write goes to a fresh folder.
void sandbox() {
    static bool done = false;
    if (done) return;
    done = true;
    nyx::bench::sandboxFolder("bench_brevisto");
    InitLib(TEXTMODULE_ROW_VELMORA);
    g_LogFile.Recreate();
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

std::string logText() {
    std::ifstream in(g_LogFile.GetPath(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void CamReadyPerImage(benchmark::State& state) {
    sandbox();
    const int type = static_cast<int>(state.range(0));
    const int scale = static_cast<int>(state.range(1));
    const int images = static_cast<int>(state.range(2));
    char ini[96];
    std::snprintf(ini, sizeof ini, "[Brevisto.0]\nCameraType=%d\nTimeScale=%d\n", type, scale);
    if (!BrevistoBoards::instance().loadText(ini)) {
        state.SkipWithError("simulation");
        return;
    }
    nyx::sim::BrevistoBoard& board = *BrevistoBoards::instance().board(0);
    auto cam = std::make_unique<BenchCamera>();
    if (cam->PreInit(0, 0) != 0 || cam->Init(0) != 0 ||
        cam->setcoc(0, 1, 1, 1, 1, 1, 0, 0, "0.010", 0, 0, 0) != 0 || board.exposure() != kShortestExposureUs) {
        state.SkipWithError("camera set-up");
        return;
    }
    const int w = cam->GetWidth(), h = cam->GetHeight();
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * 2;
    std::vector<std::uint16_t> ring(std::size_t(w) * std::size_t(h) * kEntries);
    if (cam->SetupRecorder(ring.data(), kEntries, 0, kEntries - 1, 0) != 0) {
        state.SkipWithError("ring");
        return;
    }
    const nyx::sim::BrevistoSensor sensor = nyx::sim::brevistoSensor(type);
    const double boardFps = 1e6 * scale / (kShortestExposureUs + double(h) * sensor.lineTimeUs);
    const std::size_t logMark = logText().size();

    double busy = 0, cpu = 0;
    std::int64_t taken = 0, delivered = 0, starts = 0;
    int errors = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cam->PreStartCam(0x10, 0, 0, kEntries - 1);
        board.clearCalls();
        const std::uint32_t before = board.framesDelivered();
        cam->StartCam();
        state.ResumeTiming();
        Clock::time_point first{}, last{};
        int got = 0;
        while (got < images) {
            const DWORD r = nyx_WaitForMultipleObjects(2, cam->hBufEvent, FALSE, 2000);
            const bool timedOut = r == WAIT_TIMEOUT;
            const int buffer = timedOut ? cam->iNextBuffer : static_cast<int>(r - WAIT_OBJECT_0);
            if (cam->mxMutex->wait(800) == WAIT_TIMEOUT) continue;
            int number = 0;
            std::uint8_t repeat = 0;
            const double c0 = threadCpuSeconds();
            const int answer = cam->CamReady(&number, buffer, timedOut ? 1 : 0, &repeat);
            cpu += threadCpuSeconds() - c0;
            cam->mxMutex->release();
            if (answer < 0) {
                ++errors;
                break;
            }
            if (answer != 1) continue;
            last = Clock::now();
            if (got++ == 0) first = last;
        }
        state.PauseTiming();
        taken += got;
        busy += nyx::bench::seconds(last - first);
        // the run: one start, and every image the board delivered taken
        for (const std::string& c : board.calls()) starts += c == "START_CAMERA" ? 1 : 0;
        cam->StopCam(nullptr);
        delivered += board.framesDelivered() - before;
        state.ResumeTiming();
    }
    const std::string log = logText().substr(logMark);
    const double memcpySeconds = nyx::bench::memcpyTime(ring.data(), bytes, 200, kEntries);
    const double render = renderSeconds(w, h);
    const double simFps = 1.0 / (1.0 / boardFps + render);
    cam.reset();

    const std::int64_t runs = state.iterations();
    const double fps = busy > 0 ? double(taken - runs) / busy : 0;
    const double cpuPerImage = taken > 0 ? cpu / double(taken) : 0;
    state.SetItemsProcessed(taken);
    state.SetBytesProcessed(taken * static_cast<std::int64_t>(bytes));
    state.counters["fps"] = fps;
    state.counters["board_fps"] = boardFps;
    state.counters["fps_vs_board"] = boardFps > 0 ? fps / boardFps : 0;
    state.counters["sim_render_us"] = render * 1e6;
    state.counters["sim_board_fps"] = simFps;
    state.counters["fps_vs_sim_board"] = fps / simFps;
    state.counters["cpu_us_per_image"] = cpuPerImage * 1e6;
    state.counters["memcpy_us"] = memcpySeconds * 1e6;
    state.counters["cpu_vs_memcpy"] = memcpySeconds > 0 ? cpuPerImage / memcpySeconds : 0;
    state.counters["drops"] = countOf(log, "Image dropped!");
    state.counters["restarts"] = countOf(log, "Timeout error.") + double(starts - runs);
    // frames the board delivered beyond those taken: at most the one in flight at each stop
    state.counters["untaken_per_run"] = runs > 0 ? double(delivered - taken) / double(runs) : 0;
    if (errors) state.SkipWithError("CamReady answered an error");
}

}  // namespace

// camera type, board time scale, images per run
BENCHMARK(CamReadyPerImage)
    ->ArgNames({"type", "scale", "images"})
    ->Args({0, 1, 120})
    ->Args({64, 1, 30})
    ->Args({0, 20, 1000})
    ->Args({64, 20, 250})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
