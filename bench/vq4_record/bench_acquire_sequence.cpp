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
#include "drivers/board/kamslot.h"
#include "drivers/vq4/kamvq4.h"
#include "sim/camera.h"
#include "support/program_bench.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace nyx::bench::program;
constexpr int kRoiW = 1024, kRoiH = 512;

int imageCount() {
    const char* v = std::getenv("NYX_BENCH_IMAGES");
    return v ? std::clamp(std::atoi(v), 50, 2000) : 300;
}

Program& program() {
    static Program p = [] {
        Program p;
        const std::string dir = sandbox("bench_acquire_sequence");
        memoryFigures(dir, 16000000, 4000000);
        simulation("[Camera.s]\nProfile=scmos_rs\nCameraType=0x1340\nTimeScale=1\n[Board.0]\nType=me4\nPort0=s\n");
        p.app = startGui("bench_acquire_sequence");
        setProgramDword("NumImages", static_cast<DWORD>(imageCount()));
        setProgramDword("RecOneShoot", 0);  // the recording stops at the end of its range
        p.frame = startFrame();      // no unsaved-record question, no windows of an earlier run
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
