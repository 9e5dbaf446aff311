// Direct Record To File through the whole program: the main frame's command
// with its dialog, camera slot, VQ4 camera class, VQ4_Cam, vq4_cl_me4 and the
// grabber stand-in, on the simulated rolling-shutter sCMOS camera (2560 x
// 2160, camera type 0x1340) running on its own clock.
//
// The camera runs at its shortest exposure, so its readout sets the rate.
// Per file form (one .nyxraw file, one b16 file per image) it records
// NYX_BENCH_IMAGES images (default 60) and reports: images written per
// second (from Start to the end message), the camera's images per second
// (its own clock), the images lost (sent but not written; the one it was
// taking when the run ended counts too), and write() of
// the same bytes to the same folder (one file, or one file per image) as
// images per second, with the ratios.
#include "camera/recordermemory.h"
#include "drivers/board/kamslot.h"
#include "frame/mainframe.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/dialog.h"
#include "qt/gui_host.h"
#include "qt/look.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/camera.h"
#include "sim/simulation.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string sandbox() {
    char tmpl[] = "/tmp/bench_frame_direct_XXXXXX";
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

// Images the camera sent, and its rate between the first and the last of them (camera time).
struct Sent {
    std::size_t images = 0;
    double perSecond = 0;
};
Sent imagesSent(nyx::sim::Camera& cam) {
    Sent s;
    std::uint64_t first = 0, last = 0;
    for (const auto& e : cam.transcript()) {
        if (e.kind != nyx::sim::TranscriptEntry::Kind::Image) continue;
        if (s.images++ == 0) first = e.cameraTimeNs;
        last = e.cameraTimeNs;
    }
    if (s.images > 1 && last > first) s.perSecond = (s.images - 1) * 1e9 / static_cast<double>(last - first);
    return s;
}

// Seconds to write() `files` files of `bytes` each (or one file of all of them) into dir, synced.
double writeBaseline(const std::string& dir, std::size_t bytes, int images, bool oneFile) {
    std::vector<char> block(bytes, 7);
    const auto t0 = Clock::now();
    int fd = -1;
    for (int i = 0; i < images; ++i) {
        if (fd < 0 || !oneFile) {
            if (fd >= 0) ::close(fd);
            fd = ::open((dir + "/base_" + std::to_string(oneFile ? 0 : i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) std::abort();
        }
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::write(fd, block.data() + done, bytes - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
    }
    if (fd >= 0) ::close(fd);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("base_", 0) == 0) fs::remove(e.path());
    return s;
}

// Answers the command's modal windows: the file dialog with the name and
// count, the end message with OK (noting when it came).
struct Answerer {
    std::string path;
    int count = 0;
    Clock::time_point acceptedAt{}, endAt{};
    bool ended = false;
    void poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        if (auto* d = qobject_cast<QFileDialog*>(w)) {
            for (auto* p : d->findChildren<nyx::qt::Dialog*>())
                if (p->templateId() == 511) p->setItemText(2045, QString::number(count));
            d->selectFile(QString::fromStdString(path));
            acceptedAt = Clock::now();
            static_cast<QDialog*>(d)->accept();  // the dialog's own checks run as on OK
        } else if (auto* box = qobject_cast<QDialog*>(w)) {
            if (!ended) endAt = Clock::now();
            ended = true;
            box->done(nyx::os::IDOK);
        }
    }
};

void BM_FrameDirect(benchmark::State& state) {
    const char* imagesText = std::getenv("NYX_BENCH_IMAGES");
    const int images = imagesText ? std::max(10, std::atoi(imagesText)) : 60;
    const std::string dir = sandbox();
    ::mkdir((dir + "/proc").c_str(), 0755);
    ::mkdir((dir + "/proc/self").c_str(), 0755);
    writeFile(dir + "/proc/meminfo", "MemTotal: 8000000 kB\nMemAvailable: 4000000 kB\n");
    writeFile(dir + "/proc/self/cgroup", "");
    CRecorderMemory::SetMemoryFiguresRoot(dir);
    writeFile(nyx::os::commonAppDataDir() + "/simulation.ini",
              "[Camera.c]\nProfile=scmos_rs\nCameraType=0x1340\n[Board.0]\nType=me4\nPort0=c\n");
    nyx::sim::Simulation::instance().load();
    const DWORD off = 0;
    WriteRegistryValue("Velmora", "Info", nyx::os::REG_DWORD, &off, 4, nyx::os::HKEY_CURRENT_USER);

    int argc = 1;
    char name[] = "bench_frame_direct";
    char* argv[] = {name, nullptr};
    nyx::qt::prepareDesktopSettings();
    QApplication app(argc, argv);
    nyx::qt::applyPinnedLook();
    nyx::qt::startGuiHost();
    nyx::os::setPromptHandler([](const nyx::os::PromptRequest&) {  // the first start's questions: Yes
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
    if (!frame->camPresent[0]) {
        state.SkipWithError("no camera found");
        return;
    }
    auto cam = nyx::sim::Simulation::instance().camera("c");
    const std::string out = dir + "/out";
    fs::create_directories(out);
    const std::size_t bytes = static_cast<std::size_t>(frame->camSlots[0]->GetWidth()) * frame->camSlots[0]->GetHeight() * 2;
    // the shortest exposure: the camera runs at its readout rate
    {
        auto c = std::make_unique<NYX_Camera>();
        c->wSize = sizeof(NYX_Camera);
        if (frame->camSlots[0]->GetCameraStruct(c.get()) == 0) {
            c->strTiming.dwDelayTable[0] = 0;
            c->strTiming.dwExposureTable[0] = 10;
            c->strTiming.wTimeBaseDelay = 1;
            c->strTiming.wTimeBaseExposure = 1;
            frame->camSlots[0]->SetCameraStruct(c.get());
        }
    }

    Answerer answerer;
    answerer.count = images;
    QTimer poller;
    QObject::connect(&poller, &QTimer::timeout, [&answerer] { answerer.poll(); });
    poller.start(2);

    struct Form {
        const char* label;
        const char* file;
        int filterIndex;
        bool oneFile;
    } forms[] = {{"nyxraw", "run.nyxraw", 5, true}, {"b16", "run_0001.b16", 1, false}};

    for (auto _ : state) {
        for (const Form& f : forms) {
            SetRegistryDword("ImageDirectInd", static_cast<DWORD>(f.filterIndex));
            answerer.path = out + "/" + f.file;
            answerer.ended = false;
            cam->clearTranscript();
            const auto start = Clock::now();
            frame->router().execute(ID_FILE_DIRECT_RECORD);
            const auto limit = start + std::chrono::seconds(600);
            while (!answerer.ended && Clock::now() < limit) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            (void)start;
            const double elapsed = std::chrono::duration<double>(answerer.endAt - answerer.acceptedAt).count();
            const Sent sentNow = imagesSent(*cam);
            const std::size_t sent = sentNow.images;
            if (frame->directRecording) frame->router().execute(ID_FILE_DIRECT_RECORD);  // the recorder's stop, where missing
            pumpFor(0.3);
            const double base = writeBaseline(out, bytes, images, f.oneFile);
            const std::string l = f.label;
            state.counters[l + "_images_per_s"] = images / elapsed;
            state.counters[l + "_camera_images_per_s"] = sentNow.perSecond;
            state.counters[l + "_lost"] = static_cast<double>(sent > static_cast<std::size_t>(images) ? sent - images : 0);
            state.counters[l + "_write_images_per_s"] = images / base;
            state.counters[l + "_of_write"] = base / elapsed;
            state.counters[l + "_of_camera"] = sent > 0 ? static_cast<double>(images) / sent : 0;
            for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path());
        }
    }
    poller.stop();
    frame->close();
    delete frame;
    nyx::qt::stopGuiHost();
    fs::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_FrameDirect)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
