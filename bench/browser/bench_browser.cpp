// The image browser's page build over a recording of the simulated
// global-shutter sCMOS camera (2048 x 2048 on USB 3.0, recording into its own
// PC recorder): the frame's UpdateImageBrowser for one page of 40 thumbnails
// at step 1, against converting the same 40 recorder images for display once
// (CKamSlot::ShowRecorderImage, the conversion the page build cannot avoid).
// Reports both times per page and their ratio (the page's overhead for
// shrinking, drawing and handing over).
#include "camera/memdistribution.h"
#include "camera/recordermemory.h"
#include "drivers/board/kamslot.h"
#include "frame/mainframe.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/gui_host.h"
#include "qt/look.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kImages = 40;

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string sandbox() {
    char tmpl[] = "/tmp/bench_browser_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) std::abort();
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "NYX_COMMON_APPDATA",
                          "NYX_WINDOWS_DIR", "NYX_SYSTEM_DIR", "NYX_TEMP_DIR", "NYX_DOCUMENTS_DIR"})
        setenv(v, dir, 1);
    return dir;
}

void pumpFor(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void BM_BrowserPage(benchmark::State& state) {
    const std::string dir = sandbox();
    // room for the camera's PC recorder of 40 images (8 MiB each)
    ::mkdir((dir + "/proc").c_str(), 0755);
    ::mkdir((dir + "/proc/self").c_str(), 0755);
    writeFile(dir + "/proc/meminfo", "MemTotal: 16000000 kB\nMemAvailable: 4000000 kB\n");
    writeFile(dir + "/proc/self/cgroup", "");
    CRecorderMemory::SetMemoryFiguresRoot(dir);
    writeFile(nyx::os::commonAppDataDir() + "/simulation.ini",
              "[Camera.c]\nProfile=scmos_gs\n[Interface.USB3]\nPort0=c\n");
    nyx::sim::Simulation::instance().load();

    int argc = 1;
    char name[] = "bench_browser";
    char* argv[] = {name, nullptr};
    nyx::qt::prepareDesktopSettings();
    QApplication app(argc, argv);
    nyx::qt::applyPinnedLook();
    nyx::qt::startGuiHost();
    nyx::os::setPromptHandler([](const nyx::os::PromptRequest&) {
        nyx::os::PromptAnswer a;
        a.button = nyx::os::IDYES;
        return a;
    });
    char exe[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string folder = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
    folder = folder.substr(0, folder.rfind('/') + 1);

    auto* frame = new CMainFrame(folder.c_str());
    if (!frame->Create()) std::abort();
    frame->show();
    nyx::os::setMainWindow(nyx::qt::handleOf(frame));
    frame->ScanCameras();
    for (int i = 0; i < 400 && !g_LogFile.Contains("Ready to run"); ++i) pumpFor(0.05);
    CKamSlot* slot = frame->camSlots[0];
    if (!frame->camPresent[0] || !slot) {
        state.SkipWithError("no camera found");
        return;
    }

    // a recording of 40 images, started as the recorder control starts one
    SetRegistryDword("NumImages", kImages);
    if (slot->PreStartCam(0x10 | 0x1 | 0x8000, 0, 0, kImages - 1) != 0 || slot->StartCam() != 0) {
        state.SkipWithError("recording did not start");
        return;
    }
    int valid = 0, maximum = 0, segment = 0, camState = 0;
    for (int i = 0; i < 3000 && valid < kImages; ++i) {
        pumpFor(0.01);
        slot->GetActNumPicAndCamState(&valid, &maximum, &segment, &camState);
    }
    int deferred = 0;
    slot->StopCam(&deferred);
    pumpFor(0.2);
    if (valid < kImages) {
        state.SkipWithError("fewer than 40 images recorded");
        return;
    }
    frame->memDistribution->iCamRange[0] = valid;
    frame->browserSkip = 1;
    frame->shownRecImage[0] = 0;
    frame->UpdateImageBrowser(0, 0);  // opens the browser
    pumpFor(0.2);

    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int j = 0; j < kImages; ++j) slot->ShowRecorderImage(j, 0, 1 | (j == 0 ? 2 : 0) | (j == 39 ? 4 : 0));
        const double convert = secondsSince(t0);
        t0 = Clock::now();
        frame->UpdateImageBrowser(0, 1);
        const double page = secondsSince(t0);
        state.counters["convert_40_ms"] = convert * 1000;
        state.counters["page_ms"] = page * 1000;
        state.counters["page_per_convert"] = convert > 0 ? page / convert : 0;
    }
    frame->close();
    delete frame;
    nyx::qt::stopGuiHost();
}

}  // namespace

BENCHMARK(BM_BrowserPage)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
