// The dialog library's latencies, over the real libvq4_cam.so, the USB 3.0
// stand-in and a simulated camera, in a program without Qt (the library's
// own GUI thread):
//  - open to shown, with a language file of 1000 entries in the dialog's
//    section (every control text is looked up through all of them);
//  - Enable and Status round trips from a foreign thread, against the bare
//    timed send they are built on (a send to a window of the same GUI thread
//    that answers at once): "ratio" near 1 means the library adds nothing.
#include "vq4_cam.h"
#include "vq4_dlg.h"

#include "os/hwnd.h"
#include "qt/gui_call.h"
#include "qt/message.h"
#include "sim/simulation.h"

#include <QObject>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

std::string exeFolder() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string p(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    return p.substr(0, p.rfind('/') + 1);
}

// The index beside the program names English current; its file is made here
// (and removed at the end): 1000 entries, the dialog's own texts last and
// translated to themselves, so every lookup walks the whole section.
struct LanguageFile {
    std::string path = exeFolder() + "Languages/VQ4_dlg_english.ini";
    LanguageFile() {
        std::ofstream f(path, std::ios::binary);
        f << "[Options]\n";
        for (int i = 0; i < 996; ++i) f << "Bench text number " << i << "=Translated text " << i << "\n";
        f << "Camera Control Dialog=Camera Control Dialog\nCamera Control Center=Camera Control Center\n"
          << "Accept=Accept\nTemperature warning!=Temperature warning!\n";
    }
    ~LanguageFile() { std::remove(path.c_str()); }
};

struct Rig {
    LanguageFile language;
    HANDLE cam = nullptr;
    Rig() {
        nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=ccd\n[Interface.USB3]\nPort0=cam0\n");
        NYX_OpenStruct s{};
        s.wSize = sizeof s;
        s.wInterfaceType = NYX_INTERFACE_USB3;
        s.wFlags[2] = NYX_OPENFLAG2_NO_SCANWIN;
        if (NYX_OpenCameraEx(&cam, &s) != 0) std::fprintf(stderr, "no camera\n");
    }
    ~Rig() { NYX_CloseCamera(cam); }
};

Rig& rig() {
    static Rig r;
    return r;
}

void BM_OpenToShown(benchmark::State& state) {
    HANDLE cam = rig().cam;
    for (auto _ : state) {
        HANDLE dlg = nullptr;
        if (NYX_OpenDialogCam(&dlg, cam, nullptr, NYX_DLGFLAG_NO_HEALTH, 0, 0, 10, 10, nullptr) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        state.PauseTiming();
        NYX_CloseDialogCam(dlg);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenToShown)->Unit(benchmark::kMillisecond)->UseRealTime();

// A window on the GUI thread that answers every message at once.
HWND bareWindow() {
    static HWND h = [] {
        auto r = nyx::qt::callOnGuiThread(
            [] {
                auto* o = new QObject;  // lives as long as the process
                nyx::qt::onAnyMessage(o, [](const nyx::os::WndMessage&) { return LRESULT{1}; });
                return nyx::qt::handleOf(o);
            },
            5000);
        return r.ok() ? *r.value : HWND{};
    }();
    return h;
}

void BM_RoundTrips(benchmark::State& state) {
    HANDLE dlg = nullptr;
    if (NYX_OpenDialogCam(&dlg, rig().cam, nullptr, NYX_DLGFLAG_NO_HEALTH, 0, 0, 10, 10, nullptr) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    const HWND bare = bareWindow();
    double dlgSeconds = 0, bareSeconds = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = Clock::now();
        DWORD status = 0;
        NYX_EnableDialogCam(dlg, 1);
        NYX_GetStatusDialogCam(dlg, &status);
        auto t1 = Clock::now();
        nyx::os::SendOptions o;
        o.timeoutMs = 2500;
        LRESULT r = 0;
        nyx::os::sendMessage(bare, nyx::os::WndMessage{0x80C8, 1, 0, {}}, o, &r);
        nyx::os::sendMessage(bare, nyx::os::WndMessage{0x80CA, 0, 0, {}}, o, &r);
        auto t2 = Clock::now();
        dlgSeconds += std::chrono::duration<double>(t1 - t0).count();
        bareSeconds += std::chrono::duration<double>(t2 - t1).count();
        benchmark::DoNotOptimize(status);
    }
    NYX_CloseDialogCam(dlg);
    const double n = static_cast<double>(state.iterations());
    state.counters["dlg_us_per_pair"] = dlgSeconds / n * 1e6;
    state.counters["bare_us_per_pair"] = bareSeconds / n * 1e6;
    state.counters["ratio"] = bareSeconds > 0 ? dlgSeconds / bareSeconds : 0;
}
BENCHMARK(BM_RoundTrips)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
