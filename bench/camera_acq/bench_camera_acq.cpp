// The camera base's acquisition thread.
//
// EventToPost: from a buffer event set to the thread's WM_KAM_IMAGE post
// (buffer wait, camera mutex, CamReady, post), median and 99th percentile,
// against the floor of the same run: a plain thread waiting on an event of
// the same kind and posting a message when it wakes.
//
// ChainFps: runs of images of 2560 x 2160 through VQ4_Cam, the USB 3.0
// stand-in and the simulated sCMOS camera, the thread's CamReady queueing
// each buffer again; frames per second against the camera's frame rate.
#include "camera/cambuffer.h"
#include "ckamtest.h"
#include "sdk_open.h"

#include "formats/textmodule.h"
#include "os/event.h"
#include "os/handles.h"
#include "os/hwnd.h"
#include "os/library.h"
#include "os/thread.h"
#include "sim/camera.h"
#include "sim/simulation.h"
#include "vq4_cam.h"
#include "vq4_interface.h"
#include "support/sandbox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Everything the libraries and the simulation write goes to a fresh folder.
void sandbox() {
    // Both benchmarks call this, so the flag keeps the folder and the text set-up to once per
    // process.
    static bool done = false;
    if (done) return;
    done = true;
    nyx::bench::sandboxFolder("bench_camera_acq");
    InitLib(TEXTMODULE_ROW_VELMORA);
}

// Waits on the main window's queue and empties it (the bench thread owns it).
void drain(HWND sink, int timeoutMs) {
    // Returns early once the queue is readable. The dispatch runs after a timeout too, so callers
    // loop on their own condition.
    pollfd p{nyx::os::sinkFd(sink), POLLIN, 0};
    ::poll(&p, 1, timeoutMs);
    nyx::os::dispatchSink(sink);
}

// Does the least a ready image needs and queues no buffer, so the measured time is the thread's
// own path and not the camera library's work.
class LatencyCamera : public nyx::test::CKamTest {
public:
    int CamReady(int* imageNumber, int bufferIndex, std::uint8_t, std::uint8_t* repeat) override {
        // The event is manual-reset: left set, it would satisfy the thread's next wait without a
        // new image.
        nyx_ResetEvent(hBufEvent[bufferIndex]);
        *repeat = 0;
        *imageNumber = 1;
        return 1;
    }
};

void EventToPost(benchmark::State& state) {
    sandbox();
    HWND sink = nyx::os::createSink([](HWND, const nyx::os::WndMessage&) { return LRESULT{0}; });
    nyx::os::setMainWindow(sink);
    std::atomic<std::int64_t> postedAt{0};
    nyx::os::setMessageSpy([&](const nyx::os::SpyRecord& r) {
        // Runs on whichever thread posts, hence the atomic. Zero is kept to mean that no post has
        // been seen yet.
        if (r.kind == nyx::os::SpyRecord::Post) postedAt = nowNs();
    });

    LatencyCamera cam;
    HANDLE ev[2] = {nyx_CreateEvent(TRUE, FALSE, nullptr), nyx_CreateEvent(TRUE, FALSE, nullptr)};
    cam.hBufEvent[0] = ev[0];
    cam.hBufEvent[1] = ev[1];
    cam.StartAcquisitionThread(THREAD_PRIORITY_NORMAL, false);
    while (!cam.bThreadParked) std::this_thread::yield();
    // Set before the wake event, so the parked thread finds the flag already up when it resumes.
    cam.bRunning = 1;
    cam.hWakeEvent->set();

    // the floor: an event wait and a post, nothing else
    HANDLE fev[2] = {nyx_CreateEvent(TRUE, FALSE, nullptr), nyx_CreateEvent(TRUE, FALSE, nullptr)};
    std::atomic<bool> floorRun{true};
    std::thread floor([&] {
        while (floorRun) {
            // Only fev[0] leads to a post. A timeout or fev[1] goes back to test floorRun, which
            // is how the thread is told to end.
            if (nyx_WaitForMultipleObjects(2, fev, FALSE, 2000) != WAIT_OBJECT_0) continue;
            nyx_ResetEvent(fev[0]);
            nyx::os::postMessage(sink, WM_KAM_IMAGE, 0, 0);
        }
    });

    std::vector<double> pass, base;
    auto measure = [&](HANDLE e, std::vector<double>& out) {
        // Cleared before the event is set; otherwise the previous sample's time would end the wait
        // below at once.
        postedAt = 0;
        const std::int64_t t0 = nowNs();
        nyx_SetEvent(e);
        while (postedAt == 0) drain(sink, 1);  // the spy notes the post just after it is queued
        out.push_back(static_cast<double>(postedAt - t0) / 1e3);
    };
    for (auto _ : state) {
        measure(ev[0], pass);
        // The floor sample is taken right after each camera sample, so both see the same machine
        // load, and it stays out of the benchmark's own time.
        state.PauseTiming();
        measure(fev[0], base);
        state.ResumeTiming();
    }

    // The flag drops before fev[1] is set, so the woken thread leaves its loop instead of waiting
    // again.
    floorRun = false;
    nyx_SetEvent(fev[1]);
    floor.join();
    cam.EndAcquisitionThread();
    // The spy refers to the local postedAt, so it is removed before this function returns, once
    // both posting threads have ended.
    nyx::os::setMessageSpy({});
    nyx::os::setMainWindow(nullptr);
    nyx::os::destroySink(sink);
    for (HANDLE h : {ev[0], ev[1], fev[0], fev[1]}) nyx_CloseHandle(h);

    const double median = percentile(pass, 0.5), floorMedian = percentile(base, 0.5);
    state.counters["median_us"] = median;
    state.counters["p99_us"] = percentile(pass, 0.99);
    state.counters["floor_median_us"] = floorMedian;
    state.counters["floor_p99_us"] = percentile(base, 0.99);
    state.counters["median_vs_floor"] = floorMedian > 0 ? median / floorMedian : 0;
}

// ---- through the real chain ---------------------------------------------------

constexpr WORD kW = 2560, kH = 2160;
constexpr int kRunImages = 30;

// Keeps two buffers in rotation: each image's buffer is queued again, except the last of a run,
// where returning 2 ends the run with WM_KAM_STOPPED.
class ChainCamera : public nyx::test::CKamTest {
public:
    int CamReady(int* imageNumber, int bufferIndex, std::uint8_t timedOut, std::uint8_t* repeat) override {
        *repeat = 0;
        if (timedOut) return 0;
        int index = bufferIndex;
        // When both buffers are full, the index passed in need not be the older one. A
        // zero-timeout test prefers the buffer whose turn it is: with bufferIndex 0, iNextBuffer 1
        // and event 1 set, buffer 1 is taken and 0 comes next.
        if (nyx_WaitForSingleObject(hBufEvent[iNextBuffer], 0) == WAIT_OBJECT_0) index = iNextBuffer;
        iNextBuffer = 1 - index;
        *imageNumber = ++taken;
        // The count runs on across runs, so they end at 30, 60, 90 and so on.
        if (taken % kRunImages == 0) return 2;
        return pCamBuf[index]->AddToList(0, 0, nullptr) == 0 ? 1 : -1;
    }
    int taken = 0;
};

void ChainFps(benchmark::State& state) {
    sandbox();
    if (!nyx::sim::Simulation::instance().loadText(
            "[Camera.cam0]\nProfile=scmos_rs\nTimeScale=1\n[Interface.USB3]\nPort0=cam0\n")) {
        state.SkipWithError("simulation");
        return;
    }
    HANDLE h = nullptr;
    if (nyx::test::openCamera(&h, NYX_INTERFACE_USB3) != 0 || NYX_SetROI(h, 1, 1, kW, kH) != 0 ||
        NYX_SetDelayExposureTime(h, 0, 1, 2, 2) != 0 || NYX_ArmCamera(h) != 0 ||
        NYX_SetImageParameters(h, kW, kH, READ_WHILE_RECORDING, nullptr, 0) != 0) {
        state.SkipWithError("camera set-up");
        return;
    }
    auto sim = nyx::sim::Simulation::instance().camera("cam0");
    // Computed after the camera is set up, so the period reflects the region and exposure chosen
    // above. A period of 10,000,000 ns would give 100 fps at time scale 1.
    const auto timing = nyx::sim::computeTiming(sim->profile(), sim->settings());
    const double cameraFps = timing.periodNs ? 1e9 / static_cast<double>(timing.periodNs) * sim->timeScale() : 0;
    const auto lib = nyx::os::loadLibrary("VQ4_CAM");

    std::atomic<int> stops{0};
    HWND sink = nyx::os::createSink([&](HWND, const nyx::os::WndMessage& m) {
        if (m.msg == WM_KAM_STOPPED) ++stops;
        return LRESULT{0};
    });
    nyx::os::setMainWindow(sink);
    ChainCamera cam;
    cam.iKamType = KAM_VQ4;
    cam.iActWidth = kW;
    cam.iActHeight = kH;
    cam.iBitDepth = 16;
    for (auto& b : cam.pCamBuf) b = new CCamBuffer(h, lib.handle, KAM_VQ4);
    // One frame is 2560 * 2160 * 2 = 11,059,200 bytes. On failure there is no return: a skipped
    // state runs no iterations, and the teardown below still releases everything.
    if (!cam.SetBuffer(0, kW * kH * 2)) state.SkipWithError("buffers");
    cam.SetDisplayRate(4, 0x7FFF);
    cam.StartAcquisitionThread(THREAD_PRIORITY_ABOVE_NORMAL, false);
    NYX_SetRecordingState(h, 1);

    std::int64_t frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        const int before = stops;
        const auto t0 = Clock::now();
        cam.pCamBuf[0]->AddToList(0, 0, nullptr);
        cam.pCamBuf[1]->AddToList(0, 0, nullptr);
        // Matches the order in which the buffers were just queued, since CamReady relies on strict
        // alternation.
        cam.iNextBuffer = 0;
        cam.bRunning = 1;
        cam.hWakeEvent->set();
        while (stops == before) drain(sink, 100);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        frames += kRunImages;
        // Starting at buffer 0, image 29 queues buffer 0 again and image 30 ends the run in buffer
        // 1, so buffer 0 is the one still queued. An odd kRunImages would leave buffer 1 instead.
        cam.pCamBuf[0]->RemoveFromList();
    }

    NYX_SetRecordingState(h, 0);
    // The thread must end before the buffers go, as CamReady uses them. The buffers were built on
    // the camera and library handles, so those are released after them.
    cam.EndAcquisitionThread();
    for (auto& b : cam.pCamBuf) {
        delete b;
        b = nullptr;
    }
    NYX_CloseCamera(h);
    nyx::os::setMainWindow(nullptr);
    nyx::os::destroySink(sink);
    nyx::os::freeLibrary(lib.handle);

    const double fps = seconds > 0 ? static_cast<double>(frames) / seconds : 0;
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(frames * std::int64_t{kW} * kH * 2);
    state.counters["fps"] = fps;
    state.counters["camera_fps"] = cameraFps;
    state.counters["fps_vs_camera"] = cameraFps > 0 ? fps / cameraFps : 0;
}

}  // namespace

// The fixed count sets the sample size: 2000 samples leave 20 above the 99th percentile.
BENCHMARK(EventToPost)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ChainFps)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
