// A recording through the program: Acquire Sequence with the camera's B/W
// window open (live display while recording) of the simulated rolling-shutter
// sCMOS camera (type 0x1340, its own PC recorder) on a microEnable IV board.
// The recording stops at the end of its range (NYX_BENCH_IMAGES images,
// default 300, as many as the PC recorder holds; a 1024 x 512 ROI is asked
// for, the size recorded is reported); every image carries the camera's binary
// time stamp, so "lost" = last counter - first counter + 1 - images recorded.
//
// Sequence: images per second against the rate the camera delivers (its
// exposure and readout time from the SDK, times its TimeScale), and lost.
// MaxRate: the camera's TimeScale raised by 1.25 per step (a faster camera)
// until the first image is lost; reports the last loss-free rate and the
// camera rate of both.
#include "camera/memdistribution.h"
#include "camera/recordermemory.h"
#include "drivers/board/kamslot.h"
#include "drivers/vq4/kamvq4.h"
#include "frame/mainframe.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/gui_host.h"
#include "qt/look.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/camera.h"
#include "sim/simulation.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRoiW = 1024, kRoiH = 512;

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string sandbox() {
    char tmpl[] = "/tmp/bench_acquire_sequence_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (dir == nullptr) std::abort();
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "NYX_COMMON_APPDATA",
                          "NYX_WINDOWS_DIR", "NYX_SYSTEM_DIR", "NYX_TEMP_DIR", "NYX_DOCUMENTS_DIR"})
        setenv(v, dir, 1);
    return dir;
}

// A value of the program's key, written before the frame exists (the
// key's name comes from the text module, which the frame sets up).
void setDword(const char* name, DWORD value) {
    WriteRegistryValue("Velmora", name, nyx::os::REG_DWORD, &value, sizeof value, nyx::os::HKEY_CURRENT_USER);
}

void pumpFor(double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

int imageCount() {
    const char* v = std::getenv("NYX_BENCH_IMAGES");
    return v ? std::clamp(std::atoi(v), 50, 2000) : 300;
}

struct Program {
    std::unique_ptr<QApplication> app;
    CMainFrame* frame = nullptr;
    std::string error;
};

Program& program() {
    static Program p = [] {
        Program p;
        const std::string dir = sandbox();
        ::mkdir((dir + "/proc").c_str(), 0755);
        ::mkdir((dir + "/proc/self").c_str(), 0755);
        writeFile(dir + "/proc/meminfo", "MemTotal: 16000000 kB\nMemAvailable: 4000000 kB\n");
        writeFile(dir + "/proc/self/cgroup", "");
        CRecorderMemory::SetMemoryFiguresRoot(dir);
        writeFile(nyx::os::commonAppDataDir() + "/simulation.ini",
                  "[Camera.s]\nProfile=scmos_rs\nCameraType=0x1340\nTimeScale=1\n[Board.0]\nType=me4\nPort0=s\n");
        nyx::sim::Simulation::instance().load();
        static int argc = 1;
        static char name[] = "bench_acquire_sequence";
        static char* argv[] = {name, nullptr};
        nyx::qt::prepareDesktopSettings();
        p.app = std::make_unique<QApplication>(argc, argv);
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
        setDword("Info", 0);
        setDword("Window", 0);
        setDword("NumImages", static_cast<DWORD>(imageCount()));
        setDword("RecOneShoot", 0);         // the recording stops at the end of its range
        setDword("PreserveLastRecord", 0);  // and is not kept from the next
        p.frame = new CMainFrame(folder.c_str());
        if (!p.frame->Create()) std::abort();
        p.frame->show();
        nyx::os::setMainWindow(nyx::qt::handleOf(p.frame));
        p.frame->ScanCameras();
        for (int i = 0; i < 400 && !g_LogFile.Contains("Ready to run"); ++i) pumpFor(0.05);
        CKamSlot* slot = p.frame->camSlots[0];
        if (!p.frame->camPresent[0] || !slot) {
            p.error = "no camera found";
            return p;
        }
        // a smaller picture (the recorder holds hundreds), the binary time stamp in every image
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        if (slot->GetCameraStruct(cam.get()) != 0) {
            p.error = "camera settings unreadable";
            return p;
        }
        cam->strSensor.wRoiX0 = 1;
        cam->strSensor.wRoiX1 = kRoiW;
        cam->strSensor.wRoiY0 = 1;
        cam->strSensor.wRoiY1 = kRoiH;
        cam->strRecording.wTimeStampMode = 1;
        cam->strTiming.dwExposureTable[0] = 10;
        cam->strTiming.wTimeBaseExposure = 1;
        if (slot->SetCameraStruct(cam.get()) != 0) {
            p.error = "camera settings refused";
            return p;
        }
        slot->ReloadSize();
        p.frame->router().execute(ID_VIEW_BW_WINDOW);
        pumpFor(0.3);
        return p;
    }();
    return p;
}

std::uint32_t counterOf(CKamSlot* slot, int index) {
    if (slot->GetRecorderImage(index, slot->GetWidth() * slot->GetHeight() * 2, 0) != 0) return 0;
    const ImageRecord* r = slot->GetImageRecord();
    if (!r || !r->pixels) return 0;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n = n * 100 + ((r->pixels[i] >> 4) & 15) * 10 + (r->pixels[i] & 15);
    return n;
}

struct RunResult {
    int recorded = 0;
    std::int64_t lost = 0;
    double fps = 0, cameraFps = 0;
    bool ok = false;
};

RunResult sequence(CMainFrame* frame) {
    RunResult out;
    CKamSlot* slot = frame->camSlots[0];
    auto* vq4 = dynamic_cast<CKamVQ4*>(slot->CameraObject());
    if (!vq4) return out;
    const auto t0 = Clock::now();
    if (!frame->router().execute(ID_ACQUIRE_SEQUENCE) || !frame->recording) return out;
    while (frame->recording && Clock::now() - t0 < std::chrono::seconds(120)) pumpFor(0.002);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (frame->recording) {  // never reached its end: stop it
        frame->router().execute(ID_ACQUIRE_SEQUENCE);
        pumpFor(0.5);
        return out;
    }
    pumpFor(0.1);
    DWORD s = 0, ns = 0;
    vq4->SdkFunctions.NYX_GetCOCRuntime(vq4->hCamera, &s, &ns);
    const double period = s + ns / 1e9;
    out.cameraFps = period > 0 ? nyx::sim::Simulation::instance().camera("s")->timeScale() / period : 0;
    out.recorded = frame->memDistribution->iCamRange[0];
    if (out.recorded <= 0) return out;
    out.fps = out.recorded / seconds;
    const std::uint32_t first = counterOf(slot, 0), last = counterOf(slot, out.recorded - 1);
    out.lost = static_cast<std::int64_t>(last) - first + 1 - out.recorded;
    out.ok = true;
    return out;
}

void Sequence(benchmark::State& state) {
    Program& p = program();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    RunResult r;
    for (auto _ : state) r = sequence(p.frame);
    if (!r.ok) {
        state.SkipWithError("the recording did not run to its end");
        return;
    }
    state.counters["width"] = p.frame->camSlots[0]->GetWidth();
    state.counters["height"] = p.frame->camSlots[0]->GetHeight();
    state.counters["images"] = r.recorded;
    state.counters["lost"] = static_cast<double>(r.lost);
    state.counters["fps"] = r.fps;
    state.counters["camera_fps"] = r.cameraFps;
    state.counters["fps_x_camera"] = r.cameraFps > 0 ? r.fps / r.cameraFps : 0;
}
BENCHMARK(Sequence)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void MaxRate(benchmark::State& state) {
    Program& p = program();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    auto cam = nyx::sim::Simulation::instance().camera("s");
    double scale = 1.0;
    RunResult lossFree, firstLoss;
    for (auto _ : state) {
        for (int step = 0; step < 16; ++step) {
            cam->setTimeScale(scale);
            const RunResult r = sequence(p.frame);
            if (!r.ok) break;
            if (r.lost > 0) {
                firstLoss = r;
                break;
            }
            lossFree = r;
            scale *= 1.25;
        }
    }
    cam->setTimeScale(1.0);
    state.counters["loss_free_fps"] = lossFree.fps;
    state.counters["loss_free_camera_fps"] = lossFree.cameraFps;
    state.counters["first_loss_fps"] = firstLoss.fps;
    state.counters["first_loss_camera_fps"] = firstLoss.cameraFps;
    state.counters["first_loss_lost"] = static_cast<double>(firstLoss.lost);
}
BENCHMARK(MaxRate)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (program().frame) {
        program().frame->close();
        delete program().frame;
        nyx::qt::stopGuiHost();
    }
    benchmark::Shutdown();
    return 0;
}
