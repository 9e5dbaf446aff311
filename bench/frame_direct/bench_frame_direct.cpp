// Direct Record To File through the whole program: the main frame's command
// with its dialog, camera slot, VQ4 camera class, VQ4_Cam, vq4_cl_me4 and the
// grabber stand-in, on the simulated rolling-shutter sCMOS camera (2560 x
// 2160, camera type 0x1340) running on its own clock.
//
// The camera runs at its shortest exposure, so its readout sets the rate.
// Per file form (one .nyxraw file; one b16, FITS, 8-bit TIFF or bitmap file
// per image, the question about 8 or 16 bits answered Yes) it records
// NYX_BENCH_IMAGES images (default 60) and reports:
// - images written per second while recording: the times the images were on
//   disk fitted over all of them (the longest wait between two beside it),
//   against the camera's images per second (its own clock) and write() of as
//   many bytes (2 or 1 per pixel) to the same folder (one file, or one file
//   per image);
// - the images lost (taken by the camera's counter but not written, whether
//   never sent or sent and dropped; the one it was taking when the run ended
//   counts too);
// - apart from these, what a run costs around its images: from Start to the
//   first image on disk (the camera armed and started, its first exposure
//   and readout, the file opened, the first image written), from the last
//   image on disk to the end message (the camera stopped and armed again,
//   the file closed and counted), and the images per second from Start to
//   the end message, which holds both.
// An image of its own file is on disk when the write of that file ended (its
// time of change; the file system keeps it to a few ms); in the one file,
// when the file first holds its bytes (looked at every few ms while the
// benchmark waits for the end).
// Each timed phase starts with the folder's file system written out
// (settleDisk).
#include "support/program_bench.h"
#include "support/settle_disk.h"

#include "drivers/board/kamslot.h"
#include "qt/dialog.h"
#include "services/gui/extmsgbox.h"
#include "services/registryvalues.h"
#include "sim/camera.h"

#include <benchmark/benchmark.h>

#include <QDialog>
#include <QAbstractButton>
#include <QFileDialog>
#include <QTextEdit>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace nyx::bench::program;
namespace fs = std::filesystem;

// Images the camera sent, the images it took from the first to the last of
// them by its own counter (a frame the receiver was too late for is never
// sent and leaves a gap in the counter; a counter that starts again, a new
// arm, leaves none), and its rate over that time (camera time).
struct Sent {
    std::size_t images = 0;
    std::size_t taken = 0;
    std::size_t restarts = 0;
    double perSecond = 0;
};
Sent imagesSent(nyx::sim::Camera& cam) {
    Sent s;
    std::uint64_t first = 0, last = 0;
    std::uint32_t previous = 0;
    for (const auto& e : cam.transcript()) {
        if (e.kind != nyx::sim::TranscriptEntry::Kind::Image) continue;
        if (s.images++ == 0) {
            first = e.cameraTimeNs;
            s.taken = 1;
        } else if (e.imageNumber > previous) {
            s.taken += e.imageNumber - previous;
        } else {
            ++s.taken;
            ++s.restarts;
        }
        previous = e.imageNumber;
        last = e.cameraTimeNs;
    }
    if (s.taken > 1 && last > first) s.perSecond = (s.taken - 1) * 1e9 / static_cast<double>(last - first);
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

// The steady clock's time of a file's last change (the file system's clock
// is the wall clock), or none when the file is missing.
std::optional<Clock::time_point> changedAt(const std::string& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    const auto wall = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::system_clock::now() - wall);
}

// The size of a file, 0 when it is missing.
std::uint64_t sizeOf(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Answers the command's modal windows: the file dialog with the name and
// count, the question about the exported bits with Yes, the end message
// with OK (noting when it came).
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
        } else if (auto* question = dynamic_cast<CExtMsgBox*>(w);
                   question && question->messageControl() &&
                   question->messageControl()->toPlainText().contains(QStringLiteral("Exporting")) &&
                   question->button(nyx::os::IDYES)) {
            question->button(nyx::os::IDYES)->click();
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
    const std::string dir = sandbox("bench_frame_direct");
    memoryFigures(dir, 8000000, 4000000);
    simulation("[Camera.c]\nProfile=scmos_rs\nCameraType=0x1340\n[Board.0]\nType=me4\nPort0=c\n");
    const auto app = startGui("bench_frame_direct");
    auto* frame = startFrame();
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
        std::size_t bytesPerPixel;
    } forms[] = {{"nyxraw", "run.nyxraw", 5, true, 2},     {"b16", "run_0001.b16", 1, false, 2},
                 {"fits", "run_0001.fts", 2, false, 2},    {"tif8", "run_0001.tif", 6, false, 1},
                 {"bmp", "run_0001.bmp", 7, false, 1}};

    for (auto _ : state) {
        for (const Form& f : forms) {
            SetRegistryDword("ImageDirectInd", static_cast<DWORD>(f.filterIndex));
            answerer.path = out + "/" + f.file;
            answerer.ended = false;
            cam->clearTranscript();
            nyx::bench::settleDisk(out);
            const auto start = Clock::now();
            // When each image was on disk. The one file: when it first held
            // the image's bytes (seen while waiting for the end).
            const std::string oneFile = out + "/" + f.file;
            std::vector<std::optional<Clock::time_point>> onDisk(static_cast<std::size_t>(images));
            std::size_t seen = 0;
            frame->router().execute(ID_FILE_DIRECT_RECORD);
            const auto limit = start + std::chrono::seconds(600);
            while (!answerer.ended && Clock::now() < limit) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                if (!f.oneFile) continue;
                const std::uint64_t size = sizeOf(oneFile);
                while (seen < onDisk.size() && size >= (seen + 1) * bytes) onDisk[seen++] = Clock::now();
            }
            const double elapsed = std::chrono::duration<double>(answerer.endAt - answerer.acceptedAt).count();
            if (!f.oneFile) {
                // run_0001.b16 ... run_<images>.b16: when each was last changed
                const std::string name = f.file;
                const std::string stem = out + "/" + name.substr(0, name.find('_') + 1);
                const std::string ext = name.substr(name.rfind('.'));
                for (int i = 0; i < images; ++i) {
                    char number[16];
                    std::snprintf(number, sizeof number, "%04d", i + 1);
                    onDisk[static_cast<std::size_t>(i)] = changedAt(stem + number + ext);
                }
            }
            const Sent sentNow = imagesSent(*cam);
            const std::size_t sent = sentNow.taken;
            if (frame->directRecording) frame->router().execute(ID_FILE_DIRECT_RECORD);  // the recorder's stop, where missing
            pumpFor(0.3);
            nyx::bench::settleDisk(out);
            const double base = writeBaseline(out, bytes / 2 * f.bytesPerPixel, images, f.oneFile);
            const std::string l = f.label;
            if (std::any_of(onDisk.begin(), onDisk.end(), [](const auto& t) { return !t; })) {
                state.SkipWithError((l + ": not every image was found on disk").c_str());
                break;
            }
            // The rate while recording: the images on disk against time, fitted
            // over all of them (a first file written late, then caught up,
            // does not make the rate), and the longest wait between two.
            double sumK = 0, sumT = 0, sumKK = 0, sumKT = 0, maxGap = 0;
            for (int k = 0; k < images; ++k) {
                const double t = std::chrono::duration<double>(*onDisk[static_cast<std::size_t>(k)] - start).count();
                sumK += k;
                sumT += t;
                sumKK += static_cast<double>(k) * k;
                sumKT += k * t;
                if (k > 0)
                    maxGap = std::max(maxGap, std::chrono::duration<double, std::milli>(
                                                  *onDisk[static_cast<std::size_t>(k)] - *onDisk[static_cast<std::size_t>(k - 1)])
                                                  .count());
            }
            const double secondsPerImage = (images * sumKT - sumK * sumT) / (images * sumKK - sumK * sumK);
            const double steady = secondsPerImage > 0 ? 1 / secondsPerImage : 0;
            state.counters[l + "_images_per_s"] = steady;
            state.counters[l + "_camera_images_per_s"] = sentNow.perSecond;
            state.counters[l + "_lost"] = static_cast<double>(sent > static_cast<std::size_t>(images) ? sent - images : 0);
            state.counters[l + "_write_images_per_s"] = images / base;
            state.counters[l + "_of_write"] = steady / (images / base);
            state.counters[l + "_of_camera"] = sentNow.perSecond > 0 ? steady / sentNow.perSecond : 0;
            state.counters[l + "_counter_restarts"] = static_cast<double>(sentNow.restarts);
            state.counters[l + "_max_gap_ms"] = maxGap;
            state.counters[l + "_start_ms"] = std::chrono::duration<double, std::milli>(*onDisk.front() - answerer.acceptedAt).count();
            state.counters[l + "_end_ms"] = std::chrono::duration<double, std::milli>(answerer.endAt - *onDisk.back()).count();
            state.counters[l + "_whole_run_rate"] = images / elapsed;  // images per second, Start to the end message
            // The program keeps the last recording open as the replay source,
            // up to the next start: emptied here, the files' blocks are freed
            // now and not when the next run's start lets go of them.
            for (const auto& e : fs::directory_iterator(out)) {
                fs::resize_file(e.path(), 0);
                fs::remove(e.path());
            }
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
