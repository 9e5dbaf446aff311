// End to end through vq4_cl_me4 for a 2560 x 2160 sCMOS camera in 5x16: the
// simulated camera runs on its own clock at the highest rate its Camera Link
// cable carries for this frame (400 Mpx/s: about 72 frames per second), the
// grabber stand-in fills its ring of frame buffers (a frame finding none free
// is lost), the library's acquisition thread checks, copies or sorts each
// image into the caller's queued buffers.
//
// EndToEnd: NYX_BENCH_FRAMES frames (default 10,000) at the cable's rate;
// "lost" counts the gaps in the images' binary time stamps (target 0),
// "lib_ms_per_frame" is the processor time of the library's acquisition
// thread per frame and "lib_x_memcpy" that over memcpy of the frame.
// MaxRate: camera and cable time raised together, 500 frames per step, until
// the first frame is lost; "loss_free_fps" is the highest rate without loss
// (goal: at least 400 on 2 cores).
#include "vq4_interface.h"

#include "nyx_telegram.h"
#include "os/folders.h"
#include "os/handles.h"
#include "os/library.h"
#include "sim/grabber_link.h"
#include "sim/simulation.h"
#include "sim/camera.h"
#include "support/sandbox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kW = 2560, kH = 2160;
constexpr double kCablePixelsPerSecond = 400e6;

struct Port {
    void* lib = nullptr;
    HANDLE h = nullptr;
    PFN_Close_Cam close = nullptr;
    PFN_Control_Command command = nullptr;
    PFN_Set_Image_Buffer setBuffer = nullptr;
    PFN_Cancel_Images cancel = nullptr;
};

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Everything the library and the simulation write goes to a fresh folder.
void sandbox()
{
    nyx::bench::sandboxFolder("bench_me4_e2e");
}

DWORD send(Port& p, WORD code, std::vector<BYTE> params)
{
    std::vector<BYTE> t(5 + params.size(), 0);
    t[0] = static_cast<BYTE>(code);
    t[1] = static_cast<BYTE>(code >> 8);
    t[2] = static_cast<BYTE>(t.size());
    if (!params.empty()) std::memcpy(t.data() + 4, params.data(), params.size());
    std::vector<BYTE> reply(t.size() < 9 ? 9 : t.size());
    return p.command(p.h, t.data(), static_cast<DWORD>(t.size()), reply.data(), static_cast<DWORD>(t.size()));
}

Port& port(DWORD format)
{
    static Port p;
    static DWORD current = 0;
    if (p.h != nullptr && current == format) return p;
    if (p.lib == nullptr) {
        sandbox();
        writeFile(nyx::os::commonAppDataDir() + "/simulation.ini",
                  "[Camera.s]\nProfile=scmos_rs\nCameraType=0x1340\nTimeScale=1\n"
                  "[Board.0]\nType=me4\nPort0=s\n");
        nyx::sim::Simulation::instance().load();
        // NYX_BENCH_LOGGING: another log level for the library (e.g. 0xFFFFF to
        // follow each image; the log then costs time of its own)
        // NYX_BENCH_ME4_PARAMS: further lines of the parameter file, e.g.
        // "MAXMEM_DRIVER=256\nMAXBUF_DRIVER=16" for a longer frame ring
        const char* level = std::getenv("NYX_BENCH_LOGGING");
        const char* params = std::getenv("NYX_BENCH_ME4_PARAMS");
        writeFile(nyx::os::nyxDataDir() + "/vq4_cl_param.ini",
                  std::string("LOGGING=") + (level != nullptr && *level != 0 ? level : "0x3") + "\n" +
                      (params != nullptr ? params : "") + "\n");
        writeFile(nyx::os::nyxDataDir() + "/vq4_cl_me4.log", "");
        const nyx::os::LoadResult r = nyx::os::loadLibrary("vq4_cl_me4");
        if (r.handle == nullptr) {
            std::fprintf(stderr, "vq4_cl_me4: %s\n", r.detail.c_str());
            std::abort();
        }
        p.lib = r.handle;
        auto sym = [&](const char* n) { return nyx::os::librarySymbol(p.lib, n); };
        auto open = reinterpret_cast<PFN_Open_Cam_Ext>(sym("Open_Cam_Ext"));
        p.close = reinterpret_cast<PFN_Close_Cam>(sym("Close_Cam"));
        p.command = reinterpret_cast<PFN_Control_Command>(sym("Control_Command"));
        p.setBuffer = reinterpret_cast<PFN_Set_Image_Buffer>(sym("Set_Image_Buffer"));
        p.cancel = reinterpret_cast<PFN_Cancel_Images>(sym("Cancel_Images"));
        if (open(0, &p.h, nullptr) != 0) std::abort();
        auto setImage = reinterpret_cast<PFN_Set_Image_Parameters>(sym("Set_Image_Parameters"));
        VQ4_ImageParamStruct ip{kW, kH, {0, 0}};
        if (setImage(p.h, &ip, sizeof ip) != 0) std::abort();
    }
    auto getTransfer = reinterpret_cast<PFN_Get_Transfer_Parameters>(nyx::os::librarySymbol(p.lib, "Get_Transfer_Parameters"));
    auto setTransfer = reinterpret_cast<PFN_Set_Transfer_Parameters>(nyx::os::librarySymbol(p.lib, "Set_Transfer_Parameters"));
    send(p, SET_RECORDING_STATE, {0, 0});
    p.cancel(p.h);
    VQ4_CLTransferParam t{};
    getTransfer(p.h, &t, sizeof t);
    t.DataFormat = format;
    t.Transmit = 1;
    if (setTransfer(p.h, &t, sizeof t) != 0) std::abort();
    auto setImage = reinterpret_cast<PFN_Set_Image_Parameters>(nyx::os::librarySymbol(p.lib, "Set_Image_Parameters"));
    VQ4_ImageParamStruct ip{kW, kH, {0, 0}};
    if (setImage(p.h, &ip, sizeof ip) != 0) std::abort();
    send(p, ARM_CAMERA, {});
    // the sensor faster than the cable (frame-rate mode, 10 us exposure), the
    // counter in every image
    auto cam = nyx::sim::Simulation::instance().camera("s");
    cam->withLock([&] {
        nyx::sim::Settings& st = cam->internal().settings;
        st.frameRateMode = 1;
        st.frameRateMilliHz = 1000000000;
        st.exposureTimebase = 1;
        st.exposure = 10;
        st.timestampMode = 1;
    });
    current = format;
    return p;
}

double memcpySeconds()
{
    static const double s = [] {
        std::vector<WORD> a(size_t{kW} * kH, 1), b(size_t{kW} * kH);
        double best = 1e9;
        for (int i = 0; i < 20; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            std::memcpy(b.data(), a.data(), b.size() * 2);
            benchmark::DoNotOptimize(b.data());
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
        return best;
    }();
    return s;
}

// The binary time stamp's counter. A camera reading out from the centre
// (orders 2 and 3) writes it into the lines it sends first: the row above
// the middle once the library has sorted the lines.
uint32_t stampCounter(const WORD* image, DWORD format)
{
    const unsigned order = (format >> 8) & 0xFF;
    const WORD* img = image + (order == 2 || order == 3 ? size_t{kH / 2 - 1} * kW : 0);
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n = n * 100 + ((img[i] >> 4) & 15) * 10 + (img[i] & 15);
    return n;
}

// Kernel thread id of the port's acquisition thread, from its start line in
// the library's log.
long acquisitionThreadId()
{
    for (int tries = 0; tries < 100; ++tries) {
        std::ifstream in(nyx::os::nyxDataDir() + "/vq4_cl_me4.log");
        std::string line;
        long tid = 0;
        while (std::getline(in, line)) {
            const size_t at = line.find("driver_thread: started thread_id 0x");
            if (at != std::string::npos) tid = std::strtol(line.c_str() + at + 35, nullptr, 16);
        }
        if (tid != 0) return tid;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// Processor time of a thread of this process so far, in seconds.
double threadCpuSeconds(long tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    unsigned long long ns = 0;
    in >> ns;
    return static_cast<double>(ns) / 1e9;
}

struct RunResult {
    int64_t frames = 0, lost = 0, failed = 0;
    double seconds = 0, libSeconds = 0;
    bool timedOut = false;
};

// Records `frames` images into 16 queued buffers, re-queuing each at once.
RunResult record(Port& p, DWORD format, int64_t frames)
{
    constexpr int kQueue = 16;
    const DWORD len = kW * kH * 2;
    static std::vector<std::vector<WORD>> bufs(kQueue, std::vector<WORD>(size_t{kW} * kH));
    std::vector<HANDLE> events(kQueue);
    std::vector<DWORD> status(kQueue);
    send(p, SET_RECORDING_STATE, {0, 0});
    p.cancel(p.h);
    for (auto& e : events) e = nyx_CreateEvent(TRUE, FALSE, nullptr);
    for (int i = 0; i < kQueue; ++i) p.setBuffer(p.h, events[i], 0, 0, 0, 1, bufs[i].data(), len, &status[i]);
    send(p, SET_RECORDING_STATE, {1, 0});
    static const long tid = acquisitionThreadId();
    RunResult r;
    int next = 0;
    uint32_t last = 0;
    const double cpu0 = threadCpuSeconds(tid);
    const auto t0 = std::chrono::steady_clock::now();
    while (r.frames < frames) {
        if (nyx_WaitForSingleObject(events[next], 10000) != WAIT_OBJECT_0) {
            r.timedOut = true;
            break;
        }
        if (__atomic_load_n(&status[next], __ATOMIC_ACQUIRE) != 0) {
            ++r.failed;
        } else {
            const uint32_t n = stampCounter(bufs[next].data(), format);
            if (last != 0 && n > last + 1) {
                r.lost += n - last - 1;
                const auto now = std::chrono::steady_clock::now();
                std::fprintf(stderr, "gap: image %lld, counter %u after %u (%u lost), %.3f s into the run (monotonic %.6f s)\n",
                             static_cast<long long>(r.frames), n, last, n - last - 1,
                             std::chrono::duration<double>(now - t0).count(),
                             std::chrono::duration<double>(now.time_since_epoch()).count());
            }
            last = n;
        }
        ++r.frames;
        p.setBuffer(p.h, events[next], 0, 0, 0, 1, bufs[next].data(), len, &status[next]);
        next = (next + 1) % kQueue;
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.libSeconds = threadCpuSeconds(tid) - cpu0;
    send(p, SET_RECORDING_STATE, {0, 0});
    p.cancel(p.h);
    for (auto& e : events) nyx_CloseHandle(e);
    return r;
}

int64_t framesToRecord()
{
    const char* v = std::getenv("NYX_BENCH_FRAMES");
    return v != nullptr && std::atoll(v) > 0 ? std::atoll(v) : 10000;
}

// NYX_BENCH_KEEP_LOG: where to copy the library's log before the sandbox goes.
void keepLog()
{
    const char* to = std::getenv("NYX_BENCH_KEEP_LOG");
    if (to == nullptr || *to == 0) return;
    std::ifstream in(nyx::os::nyxDataDir() + "/vq4_cl_me4.log", std::ios::binary);
    std::ofstream(to, std::ios::binary) << in.rdbuf();
}

double cableFps() { return kCablePixelsPerSecond / (double(kW) * kH); }

void EndToEnd(benchmark::State& state)
{
    Port& p = port(static_cast<DWORD>(state.range(0)));
    nyx::sim::Simulation::instance().camera("s")->setTimeScale(1.0);
    RunResult r;
    for (auto _ : state) r = record(p, static_cast<DWORD>(state.range(0)), framesToRecord());
    keepLog();
    if (r.timedOut) state.SkipWithError("no image within 10 s");
    state.SetItemsProcessed(r.frames);
    state.counters["frames"] = static_cast<double>(r.frames);
    state.counters["fps"] = r.frames > 0 ? static_cast<double>(r.frames) / r.seconds : 0;
    state.counters["cable_fps"] = cableFps();
    state.counters["lost"] = static_cast<double>(r.lost);
    state.counters["failed_buffers"] = static_cast<double>(r.failed);
    const double perFrame = r.frames > 0 ? r.libSeconds / static_cast<double>(r.frames) : 0;
    state.counters["lib_ms_per_frame"] = perFrame * 1e3;
    state.counters["lib_x_memcpy"] = perFrame / memcpySeconds();
}

void MaxRate(benchmark::State& state)
{
    Port& p = port(static_cast<DWORD>(state.range(0)));
    auto cam = nyx::sim::Simulation::instance().camera("s");
    double best = 0, firstLoss = 0;
    for (auto _ : state) {
        for (double scale = 1.0; scale <= 64.0; scale *= 1.25) {
            cam->setTimeScale(scale);
            const RunResult r = record(p, static_cast<DWORD>(state.range(0)), 500);
            if (r.timedOut || r.lost > 0 || r.failed > 0) {
                firstLoss = scale * cableFps();
                break;
            }
            best = scale * cableFps();
        }
    }
    cam->setTimeScale(1.0);
    state.counters["loss_free_fps"] = best;
    state.counters["first_loss_fps"] = firstLoss;
    state.counters["cable_fps"] = cableFps();
}

}  // namespace

// 0x005: plain copy of the grabber image; 0x105, 0x205: line sorting.
BENCHMARK(EndToEnd)->Arg(0x005)->Arg(0x105)->Arg(0x205)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(MaxRate)->Arg(0x005)->Arg(0x105)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
