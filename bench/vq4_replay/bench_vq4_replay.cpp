// Replay of recorded images from the camera memory of the simulated CCD
// (1392 x 1040, camera memory, Camera Link on a microEnable IV board) through
// the VQ4 camera class: GetImageFromCam reading ahead through the two camera
// buffers (set up, step, restore) against reading each image by itself, both
// managed over the whole sequence.
//
// A recording of NYX_BENCH_FRAMES images (default 200) is made first (camera
// clock sped up for it), then replayed at the camera's real clock. Reported:
// images per second of each way and their ratio; the program's processor
// time per image (the calling thread, which waits, copies and decodes)
// against memcpy of one image (2,895,360 bytes); and the whole chain's
// (SDK, interface library, grabber stand-in and simulated camera included).
#include "drivers/vq4/kamvq4.h"
#include "formats/textmodule.h"
#include "os/folders.h"
#include "services/logfile.h"
#include "sim/camera.h"
#include "sim/camera_memory.h"
#include "sim/simulation.h"
#include "support/frame_bench.h"
#include "support/sandbox.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace {

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void sandbox() {
    nyx::bench::sandboxFolder("bench_vq4_replay");
}

double cpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int frameCount() {
    const char* v = std::getenv("NYX_BENCH_FRAMES");
    return v ? std::max(10, std::atoi(v)) : 200;
}

// The CCD, opened by the camera class, with a recording of frameCount()
// images in its active segment.
CKamVQ4* camera() {
    static CKamVQ4* cam = [] {
        sandbox();
        writeFile(nyx::os::commonAppDataDir() + "/simulation.ini",
                  "[Camera.c]\nProfile=ccd\n[Board.0]\nType=me4\nPort0=c\n");
        nyx::sim::Simulation::instance().load();
        InitLib(TEXTMODULE_ROW_VELMORA);
        g_LogFile.Recreate();
        auto* c = new CKamVQ4(0);
        const int pre = c->PreInit(0, 0);
        const bool open = pre == 0 || (pre == -1 && c->hCamera);  // -1: only the dialog library is absent
        if (!open || c->Init(0) != 0) {
            std::fprintf(stderr, "the camera did not open: %x\n", static_cast<unsigned>(pre));
            std::abort();
        }
        auto sim = nyx::sim::Simulation::instance().camera("c");
        sim->setTimeScale(20);
        constexpr int kRecordThreaded = 0x10 | 0x8000;
        if (c->PreStartCam(kRecordThreaded, 0, 0, 0) != 0 || c->StartCam() != 0) std::abort();
        const std::size_t want = static_cast<std::size_t>(frameCount());
        while (nyx::sim::storedImageNumbers(*sim, c->ActiveSegment).size() < want)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (c->StopCam(nullptr) != 0) std::abort();
        sim->setTimeScale(1);
        return c;
    }();
    return cam;
}

struct Pass {
    double seconds = 0, threadCpu = 0, processCpu = 0;
    int images = 0;
};

// Reads images 0..n-1 in one managed sequence: set up with the first,
// restore with the last; readAhead adds flag 0x8.
Pass replay(CKamVQ4* cam, int n, bool readAhead) {
    const int ahead = readAhead ? 0x8 : 0;
    Pass p;
    const double c0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID), p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto t0 = nyx::bench::Clock::now();
    for (int i = 0; i < n; ++i) {
        const int flags = 0x1 | ahead | (i == 0 ? 0x2 : 0) | (i == n - 1 ? 0x4 : 0);
        if (cam->GetImageFromCam(i, flags) != 0) std::abort();
        ++p.images;
    }
    p.seconds = nyx::bench::seconds(nyx::bench::Clock::now() - t0);
    p.threadCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - c0;
    p.processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0;
    return p;
}

void ReplayFromCameraMemory(benchmark::State& state) {
    CKamVQ4* cam = camera();
    const int n = frameCount();
    const std::size_t bytes = std::size_t(cam->GetWidth()) * cam->GetHeight() * 2;
    const double copyNs = nyx::bench::memcpyMedianNs(bytes);
    Pass ahead, direct;
    for (auto _ : state) {
        ahead = replay(cam, n, true);
        direct = replay(cam, n, false);
    }
    const double aheadFps = ahead.images / ahead.seconds, directFps = direct.images / direct.seconds;
    const double copy = copyNs * 1e-9;
    state.counters["images"] = n;
    state.counters["read_ahead_fps"] = aheadFps;
    state.counters["direct_fps"] = directFps;
    state.counters["ahead_x_direct"] = aheadFps / directFps;
    state.counters["program_ms_per_image_ahead"] = 1e3 * ahead.threadCpu / ahead.images;
    state.counters["program_ms_per_image_direct"] = 1e3 * direct.threadCpu / direct.images;
    state.counters["program_ahead_x_memcpy"] = ahead.threadCpu / ahead.images / copy;
    state.counters["program_direct_x_memcpy"] = direct.threadCpu / direct.images / copy;
    state.counters["chain_ms_per_image_ahead"] = 1e3 * ahead.processCpu / ahead.images;
    state.counters["memcpy_ms"] = copyNs * 1e-6;
}
BENCHMARK(ReplayFromCameraMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
