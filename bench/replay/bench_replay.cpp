// Replay through the program over a recording of the simulated global-shutter
// sCMOS camera (2080 x 2048 on USB 3.0, recording into its own PC recorder):
// Play with the camera's B/W window open, each image released by the
// window's paint, at the speed indexes 0..5 of the replay speed table.
// Reports per index the images shown per second, the limit the index sets
// (1000 / |step| for the waiting steps; at step 0 converting the recorder
// images for display one after the other, measured in the same run) and
// their ratio: near 1 for the waits (held within about 10 %), and at step 0
// what the hand-over and paint add to the conversion.
#include "support/program_bench.h"

#include "camera/memdistribution.h"
#include "controls/replayspeedtable.h"
#include "drivers/board/kamslot.h"
#include "services/registryvalues.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>

namespace {

using namespace nyx::bench::program;
constexpr int kImages = 20;

// The program with the camera's recording of kImages images and its window open.
Program& program() {
    static Program p = [] {
        Program p;
        const std::string dir = sandbox("bench_replay");
        memoryFigures(dir, 16000000, 4000000);
        simulation("[Camera.c]\nProfile=scmos_gs\n[Interface.USB3]\nPort0=c\n");
        p.app = startGui("bench_replay");
        setProgramDword("NumImages", kImages);
        p.frame = startFrame();
        CKamSlot* slot = p.frame->camSlots[0];
        if (!p.frame->camPresent[0] || !slot) {
            p.error = "no camera found";
            return p;
        }
        // the recording, started as the recorder control starts one
        MemDistribution* mem = p.frame->memDistribution;
        mem->iCamFirst[0] = 0;
        mem->iCamLast[0] = kImages - 1;
        mem->iCamImages[0] = kImages;
        if (slot->PreStartCam(0x10 | 0x1 | 0x8000, 0, 0, kImages - 1) != 0 || slot->StartCam() != 0) {
            p.error = "recording did not start";
            return p;
        }
        int valid = 0, maximum = 0, segment = 0, camState = 0;
        for (int i = 0; i < 3000 && valid < kImages; ++i) {
            pumpFor(0.01);
            slot->GetActNumPicAndCamState(&valid, &maximum, &segment, &camState);
        }
        slot->StopCam(nullptr);
        pumpFor(0.2);
        if (valid < kImages) {
            p.error = "fewer images recorded than asked for";
            return p;
        }
        mem->iCamRange[0] = valid;
        p.frame->router().execute(ID_VIEW_BW_WINDOW);
        pumpFor(0.2);
        p.frame->playStopAtEnd = 0;
        p.frame->replaySpeedBar = 0;
        return p;
    }();
    return p;
}

void BM_Replay(benchmark::State& state) {
    Program& p = program();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    CMainFrame* frame = p.frame;
    const int index = static_cast<int>(state.range(0));
    const int step = velmora_replay::ReplaySpeedTable[static_cast<std::size_t>(index)];
    // the images painted: each one is a replayed image shown
    static std::atomic<int> painted{0};
    const auto previous = nyx::os::setMessageSpy([](const nyx::os::SpyRecord& r) {
        if (r.kind == nyx::os::SpyRecord::Deliver && r.msg == WM_CAMWIN_PAINTED) ++painted;
    });
    frame->OnReplaySpeed(static_cast<WPARAM>(index));
    // long enough for several images of the slowest index
    const double seconds = step < 0 ? std::max(3.0, 5.0 * -step / 1000.0) : 3.0;
    double rate = 0, convertRate = 0;
    CKamSlot* slot = frame->camSlots[0];
    for (auto _ : state) {
        if (step == 0) {
            // what step 0 is held to: converting recorder images for display, one after the other
            constexpr int n = 10;
            const auto c0 = Clock::now();
            for (int j = 0; j < n; ++j) slot->ShowRecorderImage(j, 0, 1 | (j == 0 ? 2 : 0) | (j == n - 1 ? 4 : 0));
            convertRate = n / secondsSince(c0);
        }
        frame->shownRecImage[0] = 0;
        frame->router().execute(ID_PLAY_RECORD);
        pumpFor(0.3);  // the first images pass the start
        painted = 0;
        const auto t0 = Clock::now();
        pumpFor(seconds);
        const double elapsed = secondsSince(t0);
        rate = painted / elapsed;
        frame->router().execute(ID_PLAY_RECORD);
        pumpFor(0.1);
    }
    nyx::os::setMessageSpy(previous);
    const double limit = step < 0 ? 1000.0 / -step : convertRate;
    state.counters["step"] = step;
    state.counters["shown_fps"] = rate;
    state.counters["limit_fps"] = limit;
    state.counters["shown_per_limit"] = limit > 0 ? rate / limit : 0;
}

}  // namespace

BENCHMARK(BM_Replay)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
