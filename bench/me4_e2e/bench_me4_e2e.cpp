// End-to-end frame rate of vq4_cl_me4 for a 2560 x 2160 sCMOS camera in
// 5x16: the simulated camera streams without pacing, the grabber runtime
// stand-in fills its frame buffers, the library's acquisition thread checks,
// copies or sorts each image into queued caller buffers and sets their
// events. The limit that matters is the Camera Link cable: about 400 Mpx/s in
// 5x16, 72 frames per second of this size.
//
// The simulated camera renders every frame, so the frame rate here is bound
// by the simulation; "lib_ms_per_frame" is what the library itself spends
// per frame: the processor time of its acquisition thread (waiting is not
// counted) divided by the frames delivered.
#include "vq4_interface.h"

#include "nyx_telegram.h"
#include "os/folders.h"
#include "os/handles.h"
#include "os/library.h"
#include "sim/grabber_link.h"
#include "sim/simulation.h"

#include <benchmark/benchmark.h>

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
    char tmpl[] = "/tmp/bench_me4_e2e_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) std::abort();
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "NYX_COMMON_APPDATA", "NYX_WINDOWS_DIR",
                          "NYX_SYSTEM_DIR", "NYX_TEMP_DIR", "NYX_DOCUMENTS_DIR"})
        setenv(v, dir, 1);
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
                  "[Camera.s]\nProfile=scmos_rs\nCameraType=0x1340\nTimeScale=1000000\n"
                  "[Board.0]\nType=me4\nPort0=s\n");
        nyx::sim::Simulation::instance().load();
        writeFile(nyx::os::nyxDataDir() + "/vq4_cl_param.ini", "LOGGING=0x3\n");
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
    send(p, SET_RECORDING_STATE, {1, 0});
    current = format;
    return p;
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

void EndToEnd(benchmark::State& state)
{
    const DWORD format = static_cast<DWORD>(state.range(0));
    Port& p = port(format);
    constexpr int kQueue = 16;
    const DWORD len = kW * kH * 2;
    std::vector<std::vector<WORD>> bufs(kQueue, std::vector<WORD>(size_t{kW} * kH));
    std::vector<HANDLE> events(kQueue);
    std::vector<DWORD> status(kQueue);
    for (auto& e : events) e = nyx_CreateEvent(TRUE, FALSE, nullptr);
    for (int i = 0; i < kQueue; ++i)
        p.setBuffer(p.h, events[i], 0, 0, 0, 1, bufs[i].data(), len, &status[i]);
    static const long tid = acquisitionThreadId();
    int next = 0;
    int64_t frames = 0;
    int64_t bad = 0;
    const double cpu0 = threadCpuSeconds(tid);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (nyx_WaitForSingleObject(events[next], 10000) != WAIT_OBJECT_0) {
            state.SkipWithError("no image within 10 s");
            break;
        }
        bad += __atomic_load_n(&status[next], __ATOMIC_ACQUIRE) != 0;
        ++frames;
        p.setBuffer(p.h, events[next], 0, 0, 0, 1, bufs[next].data(), len, &status[next]);
        next = (next + 1) % kQueue;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double libSeconds = threadCpuSeconds(tid) - cpu0;
    p.cancel(p.h);
    for (auto& e : events) nyx_CloseHandle(e);
    const double perFrame = frames > 0 ? seconds / static_cast<double>(frames) : 0;
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(frames * int64_t{len});
    state.counters["fps"] = frames > 0 ? static_cast<double>(frames) / seconds : 0;
    state.counters["cable_fps"] = kCablePixelsPerSecond / (double(kW) * kH);
    state.counters["ms_per_frame"] = perFrame * 1e3;
    state.counters["lib_ms_per_frame"] = frames > 0 ? libSeconds * 1e3 / static_cast<double>(frames) : 0;
    state.counters["lib_fps_limit"] = libSeconds > 0 ? static_cast<double>(frames) / libSeconds : 0;
    state.counters["failed_buffers"] = static_cast<double>(bad);
}

}  // namespace

// 0x005: plain copy of the grabber image; 0x105 .. 0x405: line sorting.
BENCHMARK(EndToEnd)->Arg(0x005)->Arg(0x105)->Arg(0x205)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
