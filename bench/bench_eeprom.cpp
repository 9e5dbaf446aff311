// The EEPROM service dialog's Read (512 one-byte telegram exchanges through
// the camera object's bound VQ4_Cam entry, filling the image, the reference
// and the hex view) against its limit: 512 direct NYX_ReadHeadEEProm calls
// on the same camera handle, measured in the same run. The simulated camera
// sits behind the USB 3.0 stand-in, so the transport costs no wire time and
// the ratio shows what the dialog adds per byte.
#include "drivers/vq4/kamvq4.h"
#include "formats/textmodule.h"
#include "os/library.h"
#include "service/eedialog.h"
#include "services/logfile.h"
#include "sim/simulation.h"
#include "vq4_cam.h"
#include "support/sandbox.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

void sandbox() {
    nyx::bench::sandboxFolder("bench_eeprom");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void ReadThroughTheDialog(benchmark::State& state) {
    int argc = 1;
    char name[] = "bench_eeprom";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    InitLib(TEXTMODULE_ROW_VELMORA);
    if (!nyx::sim::Simulation::instance().loadText("[Camera.c]\nProfile=ccd\n[Interface.USB3]\nPort0=c\n")) std::abort();
    CKamVQ4 cam(0);
    auto open = reinterpret_cast<decltype(&NYX_OpenCameraEx)>(nyx::os::librarySymbol(cam.SdkModule, "NYX_OpenCameraEx"));
    NYX_OpenStruct s{};
    s.wSize = sizeof s;
    s.wInterfaceType = NYX_INTERFACE_USB3;
    s.wFlags[2] = NYX_OPENFLAG2_NO_SCANWIN;
    if (!open || open(&cam.hCamera, &s) != 0) {
        state.SkipWithError("the simulated camera did not open");
        return;
    }
    nyx::service::CEDialog dialog(nullptr, nyx::service::CEDialog::IDD, &cam);
    dialog.show();
    QApplication::processEvents();

    double dialogSeconds = 0, directSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        dialog.OnRead();
        dialogSeconds += seconds(t0);
        t0 = std::chrono::steady_clock::now();
        BYTE b = 0;
        for (WORD a = 0; a < 512; ++a) benchmark::DoNotOptimize(cam.SdkFunctions.NYX_ReadHeadEEProm(cam.hCamera, a, &b));
        directSeconds += seconds(t0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["dialog_read_ms"] = 1e3 * dialogSeconds / n;
    state.counters["direct_512_ms"] = 1e3 * directSeconds / n;
    state.counters["dialog_x_direct"] = dialogSeconds / directSeconds;
    state.counters["dialog_us_per_byte"] = 1e6 * dialogSeconds / n / 512;
    dialog.hide();
    cam.SdkFunctions.NYX_CloseCamera(cam.hCamera);
    cam.hCamera = nullptr;
}
BENCHMARK(ReadThroughTheDialog)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    sandbox();
    g_LogFile.Delete();  // the program log would measure the disk
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
