// The image browser's page build over a recording of the simulated
// global-shutter sCMOS camera (2080 x 2048 on USB 3.0, recording into its own
// PC recorder): the frame's UpdateImageBrowser for one page of 40 thumbnails
// at step 1, against converting the same 40 recorder images for display once
// (CKamSlot::ShowRecorderImage, the conversion the page build cannot avoid).
// Reports both times per page and their ratio (the page's overhead for
// shrinking, drawing and handing over).
#include "support/program_bench.h"

#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "services/registryvalues.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using namespace nyx::bench::program;
constexpr int kImages = 40;

void BM_BrowserPage(benchmark::State& state) {
    const std::string dir = sandbox("bench_browser");
    memoryFigures(dir, 16000000, 4000000);  // room for the camera's PC recorder of 40 images (8 MiB each)
    simulation("[Camera.c]\nProfile=scmos_gs\n[Interface.USB3]\nPort0=c\n");
    const auto app = startGui("bench_browser");
    auto* frame = startFrame();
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
