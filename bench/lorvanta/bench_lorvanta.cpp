// Lorvanta runs: a recording into an eight-entry ring, run continuously on
// the acquisition thread of CKamLorva over the driver stand-in and the
// simulated board, for 640 x 480 and 1392 x 1040 boards.
//
// Reported per board: images per second against the board's frame rate
// (ratio 1 = keeping up), images the board took that the camera never got
// (drops: frames that found no queued buffer) and buffer time-outs (both must be 0), the acquisition thread's
// processor time per image, and that time against one memcpy of the ring
// copy (width x height x 2 bytes) measured in the same run.
#include "drivers/board/kamlorva.h"

#include "formats/textmodule.h"
#include "os/handles.h"
#include "os/hwnd.h"
#include "os/thread.h"
#include "sim/lorvanta_board.h"
#include "sim/simulation.h"
#include "support/sandbox.h"

#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class BenchCamera : public CKamLorva {
public:
    long threadId() const { return pThread ? static_cast<long>(pThread->id()) : -1; }
};

void sandbox() {
    static bool done = false;
    if (done) return;
    done = true;
    nyx::bench::sandboxFolder("bench_lorvanta");
    InitLib(TEXTMODULE_ROW_VELMORA);
    // four times the rate of the real boards: 208 and 44 frames per second
    nyx::sim::Simulation::instance().loadText(
        "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=4\n"
        "[Lorvanta.1]\nModel=2\nSensor=33\nWidth=1392\nHeight=1040\nTimeScale=4\n");
}

long long threadRunNs(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    long long ns = -1;
    in >> ns;
    return ns;
}

double memcpyNs(std::size_t bytes) {
    std::vector<std::uint8_t> a(bytes, 1), b(bytes);
    std::vector<double> runs;
    for (int i = 0; i < 21; ++i) {
        const auto t0 = Clock::now();
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        runs.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

void Recording(benchmark::State& state) {
    sandbox();
    const int boardNumber = static_cast<int>(state.range(0));
    const int images = static_cast<int>(state.range(1));
    auto board = nyx::sim::Simulation::instance().lorvantaBoard(static_cast<unsigned>(boardNumber));
    if (!board) {
        state.SkipWithError("no simulated board");
        return;
    }
    int got = 0, timeouts = 0;
    HWND sink = nyx::os::createSink([&](HWND, const nyx::os::WndMessage& m) {
        KamStatus s{};
        if (m.msg == WM_KAM_IMAGE && m.payloadAs(&s)) {
            if (s.iState == 1) ++got;
            if (s.iError != 0) ++timeouts;
        }
        return LRESULT{0};
    });
    nyx::os::setMainWindow(sink);
    auto drain = [&](int ms) {
        pollfd p{nyx::os::sinkFd(sink), POLLIN, 0};
        ::poll(&p, 1, ms);
        nyx::os::dispatchSink(sink);
    };

    double rate = 0, cpuPerImage = 0, boardFps = 0;
    long long drops = 0;
    int w = 0, h = 0;
    for (auto _ : state) {
        BenchCamera cam;
        if (cam.PreInit(boardNumber, 0) != 0 || cam.Init(0) != 0) {
            state.SkipWithError("the camera did not open (liblor_van.so, liblorv_ti.so beside the program?)");
            break;
        }
        w = cam.GetWidth();
        h = cam.GetHeight();
        std::vector<std::uint16_t> ring(std::size_t(w) * h * 8);
        cam.SetupRecorder(ring.data(), 8, 0, 7, 0);
        boardFps = 1e9 / static_cast<double>(board->periodNs());
        got = timeouts = 0;
        cam.PreStartCam(0x8010, 0, 0, 7);
        cam.StartCam();
        // the rate from the tenth image on (the start is not the steady state)
        while (got < 10) drain(100);
        const auto t0 = Clock::now();
        const long long cpu0 = threadRunNs(cam.threadId());
        const int got0 = got;
        const std::uint32_t lost0 = board->framesLost();
        while (got < got0 + images) drain(100);
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        const long long cpu1 = threadRunNs(cam.threadId());
        const std::uint32_t lost1 = board->framesLost();
        cam.StopCam(nullptr);
        drain(0);
        rate = images / secs;
        cpuPerImage = static_cast<double>(cpu1 - cpu0) / images;
        drops = static_cast<long long>(lost1 - lost0);
        cam.CloseCam();
    }
    nyx::os::setMainWindow(nullptr);
    nyx::os::destroySink(sink);

    const double copyNs = memcpyNs(std::size_t(w) * h * 2);
    state.counters["images_per_s"] = rate;
    state.counters["board_fps"] = boardFps;
    state.counters["rate_vs_board"] = boardFps > 0 ? rate / boardFps : 0;
    state.counters["drops"] = static_cast<double>(drops);
    state.counters["timeouts"] = timeouts;
    state.counters["cpu_us_per_image"] = cpuPerImage / 1e3;
    state.counters["memcpy_us"] = copyNs / 1e3;
    state.counters["cpu_vs_memcpy"] = copyNs > 0 ? cpuPerImage / copyNs : 0;
}

}  // namespace

BENCHMARK(Recording)->Args({0, 400})->Args({1, 100})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
