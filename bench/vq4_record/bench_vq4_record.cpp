// A ring recording of a simulated 2560 x 2160 sCMOS camera (type 0x1340, kept
// in PC memory) at its top pixel rate and shortest exposure, through the VQ4
// camera class: PreStartCam, StartCam, the acquisition thread and CamReady
// storing each image in the memory recorder.
//
// Record: NYX_BENCH_FRAMES images (default 300: at TimeScale 1 the camera
// delivers about 14 full frames a second, so 10,000 took twelve minutes; see
// NYX_BENCH_TIMESCALE for a faster camera); "lost" = last counter -
// first counter + 1 - images received (from the binary time stamp of each
// image as CamReady hands it over); images per second against the camera's
// own rate; processor time per image of the acquisition thread, of the
// whole process, of the simulated hardware (camera, cable, grabber DMA) and
// of the host's part (the process without that) against memcpy of one
// image (11,059,200 bytes), the best of 20 within the caches, and
// (ring_memcpy) into a ring of slots larger than the caches; the longest
// time between two images the thread completed (max_gap_ms) and how many
// such gaps passed 50 ms. Each gap in the counters is printed with the time
// since the image before it, and the longest gap with the moment it ended
// on the monotonic clock, to be found in a scheduler trace of the run
// (perf sched record -C 0,1). The benchmark's own thread sleeps until the
// last image is in, so it does not wake on the measured cores meanwhile.
// Record and FirstRecording also report the images lost at the start (while
// the first 64 came in) apart from those lost later, and the time from the
// call of StartCam to the first image taken (first_image_ms).
// FirstRecording: the first recording into SDK buffers allocated just
// before it, at the camera's own rate with no flow control.
// MaxRate: the camera's TimeScale raised step by step from 2 (a faster
// camera, 200 images a step) until the first image is lost; reports the last
// loss-free rate and the first lossy one, each with the camera's rate.
#include "camera/recorderbase.h"
#include "drivers/vq4/kamvq4.h"
#include "formats/textmodule.h"
#include "services/logfile.h"
#include "os/folders.h"
#include "os/mutex.h"
#include "os/thread.h"
#include "sim/camera.h"
#include "sim/simulation.h"
#include "support/sandbox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kW = 2560, kH = 2160;

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void sandbox() {
    nyx::bench::sandboxFolder("bench_vq4_record");
}

// The camera class with a counter of the images it completes: the binary
// time stamp's image counter of each delivered image.
class CountingVq4 : public CKamVQ4 {
public:
    CountingVq4() : CKamVQ4(0) {}
    ~CountingVq4() override { EndAcquisitionThread(); }
    int CamReady(int* number, int buffer, std::uint8_t timedOut, std::uint8_t* repeat) override {
        const int r = CKamVQ4::CamReady(number, buffer, timedOut, repeat);
        if ((r == 1 || r == 2) && stActImage.pixels) {
            const std::uint16_t* p = stActImage.pixels;
            std::uint32_t n = 0;
            for (int i = 0; i < 4; ++i) n = n * 100 + ((p[i] >> 4) & 15) * 10 + (p[i] & 15);
            const auto now = std::chrono::steady_clock::now();
            if (received == 0) {
                first = n;
                gapsOver50ms = 0;
                maxGapMs = 0;
                maxGapEnd = 0;
                lostAtStart = 0;
                firstImageMs = std::chrono::duration<double, std::milli>(now - startCalled).count();
            } else {
                const double gap = std::chrono::duration<double, std::milli>(now - previous).count();
                if (gap > maxGapMs) {
                    maxGapMs = gap;
                    maxGapEnd = monotonicSeconds();
                }
                if (gap > 50) ++gapsOver50ms;
                if (n > last + 1 && received < kStartImages) lostAtStart += n - last - 1;
                // where images go missing: the gap before the jump tells a
                // host that came late from a camera that skipped
                if (n != last + 1 && lossReports < 20) {
                    ++lossReports;
                    std::fprintf(stderr, "image %lld: counter %u after %u, %.1f ms after the previous image (at %.6f s)\n",
                                 static_cast<long long>(received.load()), n, last, gap, monotonicSeconds());
                }
            }
            previous = now;
            last = n;
            if (++received >= wanted) {
                std::lock_guard<std::mutex> lock(doneMutex);
                done.notify_all();
            }
        }
        return r;
    }
    // Until `frames` images are in or the run ends by itself.
    void waitForImages(std::int64_t frames) {
        std::unique_lock<std::mutex> lock(doneMutex);
        while (received < frames && running()) done.wait_for(lock, std::chrono::milliseconds(100));
    }
    static double monotonicSeconds() {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    }
    long threadId() const { return pThread ? static_cast<long>(pThread->id()) : 0; }
    bool running() const { return bRunning != 0; }
    std::atomic<std::int64_t> received{0}, wanted{0};
    std::mutex doneMutex;
    std::condition_variable done;
    std::uint32_t first = 0, last = 0;
    // Images lost while the first kStartImages came in (more than the
    // grabber's and the SDK's buffers hold together): a start whose path to
    // the first image outlasts those buffers loses here.
    static constexpr std::int64_t kStartImages = 64;
    std::int64_t lostAtStart = 0;
    // from the call of StartCam to the first image CamReady took
    std::chrono::steady_clock::time_point startCalled;
    double firstImageMs = 0;
    std::chrono::steady_clock::time_point previous;
    double maxGapMs = 0, maxGapEnd = 0;
    int gapsOver50ms = 0, lossReports = 0;
};

double memcpySeconds() {
    std::vector<std::uint16_t> a(std::size_t{kW} * kH, 1), b(std::size_t{kW} * kH);
    double best = 1e9;
    for (int i = 0; i < 20; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(b.data(), a.data(), b.size() * 2);
        benchmark::DoNotOptimize(b.data());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

// memcpy of one image into the slots of a ring far larger than the caches,
// each slot committed beforehand, as the recorder's: what one copy into PC
// memory costs when the image has to go out to memory.
double ringMemcpySeconds() {
    constexpr int kSlots = 12;
    const std::size_t words = std::size_t{kW} * kH;
    std::vector<std::uint16_t> image(words, 1), ring(words * kSlots, 2);
    const auto t0 = std::chrono::steady_clock::now();
    constexpr int kCopies = 3 * kSlots;
    for (int i = 0; i < kCopies; ++i) {
        std::memcpy(ring.data() + words * (i % kSlots), image.data(), words * 2);
        benchmark::DoNotOptimize(ring.data());
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kCopies;
}

double threadCpuSeconds(long tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    unsigned long long ns = 0;
    in >> ns;
    return static_cast<double>(ns) / 1e9;
}

// Processor time of the threads that stand in for hardware: the grabber
// stand-in's DMA threads ("sim-frames"), which also render the simulated
// camera's frames and carry them over the simulated cable. On real hardware
// none of it runs on the host.
double simulatedHardwareCpuSeconds() {
    double total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::string comm;
        std::ifstream(task.path() / "comm") >> comm;
        if (comm != "sim-frames") continue;
        unsigned long long ns = 0;
        std::ifstream(task.path() / "schedstat") >> ns;
        total += static_cast<double>(ns) / 1e9;
    }
    return total;
}

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

CountingVq4* camera() {
    static CountingVq4* cam = [] {
        sandbox();
        writeFile(nyx::os::commonAppDataDir() + "/simulation.ini",
                  "[Camera.s]\nProfile=scmos_rs\nCameraType=0x1340\nTimeScale=1\n"
                  "[Board.0]\nType=me4\nPort0=s\n");
        nyx::sim::Simulation::instance().load();
        // NYX_BENCH_GRABBER_BUFFERS=n: the Camera Link library's parameter
        // file asks for at least n frame buffers on the grabber. Without it
        // the library takes as many as its 64 MB budget holds, at least 4 and
        // at most 8: 6 of these 11 MB images. Those and the camera's two
        // buffers are the images a late host may fall behind the camera
        // without losing one.
        if (const char* n = std::getenv("NYX_BENCH_GRABBER_BUFFERS"); n && std::atoi(n) > 0)
            writeFile(nyx::os::nyxDataDir() + "/vq4_cl_param.ini", "minbuf_driver=" + std::to_string(std::atoi(n)) + "\n");
        // The SDK log is off unless its file exists, as on a user's machine.
        // NYX_BENCH_SDK_LOG=1 turns it on: each entry is then written to the
        // file at once by the thread that makes it, the acquisition thread's
        // several per image included.
        if (const char* log = std::getenv("NYX_BENCH_SDK_LOG"); log && std::strcmp(log, "1") == 0)
            writeFile(nyx::os::nyxDataDir() + "/VQ4_Cam.log", "");
        InitLib(TEXTMODULE_ROW_VELMORA);
        g_LogFile.Recreate();
        auto* c = new CountingVq4();
        const int pre = c->PreInit(0, 0);
        // -1: the camera is open, only the settings dialog library is absent
        const bool open = pre == 0 || (pre == -1 && c->hCamera);
        const int init = open ? c->Init(0) : 0;
        if (!open || init != 0) {
            std::fprintf(stderr, "the camera did not open: %x %x module %p bound %d (log in %s)\n",
                         static_cast<unsigned>(pre), static_cast<unsigned>(init), c->SdkModule, int(c->bSdkBound), nyx::os::nyxDataDir().c_str());
            std::abort();
        }
        // top pixel rate, shortest exposure, binary time stamp
        const auto& d = c->CamStruct.strSensor.strDescription;
        DWORD top = 0;
        for (DWORD r : d.dwPixelRateDESC) top = std::max(top, r);
        c->CamStruct.strSensor.dwPixelRate = top;
        c->CamStruct.strTiming.dwExposureTable[0] = 10;
        c->CamStruct.strTiming.wTimeBaseExposure = 1;
        c->CamStruct.strRecording.wTimeStampMode = 1;
        c->ChangeField.MarkChanged(1, 0);
        c->ChangeField.MarkChanged(2, 0);
        c->ChangeField.MarkChanged(3, 0);
        c->ChangeField.MarkChanged(5, 0);
        return c;
    }();
    return cam;
}

struct RunResult {
    std::int64_t received = 0, lost = 0, lostAtStart = 0;
    double startCallMs = 0, firstImageMs = 0;
    double seconds = 0, threadSeconds = 0, processSeconds = 0, simulatedSeconds = 0, cameraFps = 0;
};

RunResult record(CountingVq4* cam, std::int64_t frames) {
    cam->received = 0;
    cam->wanted = frames;
    cam->lossReports = 0;
    constexpr int kRecordRing = 0x10 | 0x8000;
    if (cam->PreStartCam(kRecordRing, 0, 0, 0) != 0) std::abort();
    // the sensor as fast as its link allows: frame-rate mode, 10 us exposure,
    // the binary time stamp in every image
    auto sim = nyx::sim::Simulation::instance().camera("s");
    sim->withLock([&] {
        nyx::sim::Settings& st = sim->internal().settings;
        st.frameRateMode = 1;
        st.frameRateMilliHz = 1000000000;
        st.exposureTimebase = 1;
        st.exposure = 10;
        st.timestampMode = 1;
    });
    DWORD s = 0, ns = 0;
    cam->SdkFunctions.NYX_GetCOCRuntime(cam->hCamera, &s, &ns);
    RunResult out;
    out.cameraFps = sim->timeScale() / (s + ns / 1e9);
    const long tid = cam->threadId();
    const double t0 = threadCpuSeconds(tid), p0 = processCpuSeconds(), s0 = simulatedHardwareCpuSeconds();
    const auto w0 = std::chrono::steady_clock::now();
    cam->startCalled = w0;
    if (cam->StartCam() != 0) std::abort();
    out.startCallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
    cam->waitForImages(frames);
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    out.threadSeconds = threadCpuSeconds(tid) - t0;
    out.processSeconds = processCpuSeconds() - p0;
    out.simulatedSeconds = simulatedHardwareCpuSeconds() - s0;
    cam->StopCam(nullptr);
    out.received = cam->received;
    out.lost = static_cast<std::int64_t>(cam->last) - cam->first + 1 - out.received;
    out.lostAtStart = cam->lostAtStart;
    out.firstImageMs = cam->firstImageMs;
    std::fprintf(stderr, "%lld images, %lld lost (%lld at the start); StartCam %.1f ms, first image %.1f ms after its call; longest gap %.1f ms, ending at %.6f s on the monotonic clock\n",
                 static_cast<long long>(out.received), static_cast<long long>(out.lost),
                 static_cast<long long>(out.lostAtStart), out.startCallMs, out.firstImageMs, cam->maxGapMs, cam->maxGapEnd);
    return out;
}

std::int64_t frameCount() {
    const char* v = std::getenv("NYX_BENCH_FRAMES");
    return v ? std::max<std::int64_t>(100, std::atoll(v)) : 300;
}

// NYX_BENCH_TIMESCALE: the camera's TimeScale for Record (default 1; 5 is
// about the 72 images a second a Camera Link cable carries at this size).
double recordTimeScale() {
    const char* v = std::getenv("NYX_BENCH_TIMESCALE");
    const double scale = v ? std::atof(v) : 1.0;
    return scale > 0 ? scale : 1.0;
}

void Record(benchmark::State& state) {
    CountingVq4* cam = camera();
    const double copy = memcpySeconds();
    const double ringCopy = ringMemcpySeconds();
    nyx::sim::Simulation::instance().camera("s")->setTimeScale(recordTimeScale());
    RunResult r;
    for (auto _ : state) r = record(cam, frameCount());
    nyx::sim::Simulation::instance().camera("s")->setTimeScale(1.0);
    const double fps = r.received / r.seconds;
    state.counters["images"] = static_cast<double>(r.received);
    state.counters["lost"] = static_cast<double>(r.lost);
    state.counters["lost_at_start"] = static_cast<double>(r.lostAtStart);
    state.counters["lost_later"] = static_cast<double>(r.lost - r.lostAtStart);
    state.counters["start_call_ms"] = r.startCallMs;
    state.counters["first_image_ms"] = r.firstImageMs;
    state.counters["fps"] = fps;
    state.counters["camera_fps"] = r.cameraFps;
    state.counters["fps_x_camera"] = fps / r.cameraFps;
    state.counters["thread_ms_per_image"] = 1e3 * r.threadSeconds / r.received;
    state.counters["process_ms_per_image"] = 1e3 * r.processSeconds / r.received;
    state.counters["thread_x_memcpy"] = r.threadSeconds / r.received / copy;
    state.counters["process_x_memcpy"] = r.processSeconds / r.received / copy;
    // the process without the simulated camera, cable and grabber DMA
    const double host = r.processSeconds - r.simulatedSeconds;
    state.counters["simulated_hw_ms_per_image"] = 1e3 * r.simulatedSeconds / r.received;
    state.counters["host_ms_per_image"] = 1e3 * host / r.received;
    state.counters["host_x_memcpy"] = host / r.received / copy;
    state.counters["memcpy_ms"] = 1e3 * copy;
    state.counters["max_gap_ms"] = cam->maxGapMs;
    state.counters["gaps_over_50ms"] = cam->gapsOver50ms;
    state.counters["ring_memcpy_ms"] = 1e3 * ringCopy;
    state.counters["thread_x_ring_memcpy"] = r.threadSeconds / r.received / ringCopy;
}
BENCHMARK(Record)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The first recording into SDK buffers allocated just before it, at the
// camera's own rate (about 72 images a second, TimeScale 5) with no flow
// control: the camera does not wait for the host. NYX_BENCH_FIRST_FRAMES
// images (default 300). Whatever the start path costs shows as images lost
// at the start and as the time from StartCam to the first image taken.
void FirstRecording(benchmark::State& state) {
    CountingVq4* cam = camera();
    auto sim = nyx::sim::Simulation::instance().camera("s");
    sim->setFlowControl(false);
    sim->setTimeScale(5.0);
    const char* v = std::getenv("NYX_BENCH_FIRST_FRAMES");
    const std::int64_t frames = v ? std::max<std::int64_t>(100, std::atoll(v)) : 300;
    RunResult r;
    for (auto _ : state) {
        // new SDK buffers: the camera's two are freed and allocated again
        if (!cam->SetBuffer(0)) {
            state.SkipWithError("the SDK buffers could not be allocated");
            break;
        }
        r = record(cam, frames);
    }
    sim->setTimeScale(1.0);
    state.counters["images"] = static_cast<double>(r.received);
    state.counters["lost"] = static_cast<double>(r.lost);
    state.counters["lost_at_start"] = static_cast<double>(r.lostAtStart);
    state.counters["lost_later"] = static_cast<double>(r.lost - r.lostAtStart);
    state.counters["start_call_ms"] = r.startCallMs;
    state.counters["first_image_ms"] = r.firstImageMs;
    state.counters["camera_fps"] = r.cameraFps;
    state.counters["fps_x_camera"] = r.received / r.seconds / r.cameraFps;
}
BENCHMARK(FirstRecording)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The camera runs faster step by step (its TimeScale raised by 1.25 each
// step from 2, 200 images a step) until the first image is lost.
void MaxRate(benchmark::State& state) {
    CountingVq4* cam = camera();
    double lossFree = 0, lossFreeCamera = 0, firstLoss = 0, firstLossCamera = 0, lost = 0, scale = 2.0;
    for (auto _ : state) {
        for (int step = 0; step < 16; ++step) {
            nyx::sim::Simulation::instance().camera("s")->setTimeScale(scale);
            const RunResult r = record(cam, 200);
            const double fps = r.received / r.seconds;
            if (r.lost > 0) {
                firstLoss = fps;
                firstLossCamera = r.cameraFps;
                lost = static_cast<double>(r.lost);
                break;
            }
            lossFree = fps;
            lossFreeCamera = r.cameraFps;
            scale *= 1.25;
        }
    }
    nyx::sim::Simulation::instance().camera("s")->setTimeScale(1.0);
    state.counters["loss_free_fps"] = lossFree;
    state.counters["loss_free_camera_fps"] = lossFreeCamera;
    state.counters["first_loss_fps"] = firstLoss;
    state.counters["first_loss_camera_fps"] = firstLossCamera;
    state.counters["first_loss_lost"] = lost;
}
BENCHMARK(MaxRate)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
