// Save Raw Recorder Sequence and Open Raw Recorder Sequence over a recording
// of the simulated global-shutter sCMOS camera (2048 x 2048 on USB 3.0, its
// own PC recorder), as one raw sequence file (.nyxraw) and as numbered b16
// files, against write() and read() of the same bytes in the same folder in
// the same run. The dialogs are answered by a timer; the times are taken
// between the file dialog's OK and the comment dialog (save) or from the
// count message to the command's end (open), so only the loops count.
// Also the time from Esc to the end of a save loop, in image times.
#include "support/program_bench.h"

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
#include <QFileDialog>
#include <QKeyEvent>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace nyx::bench::program;
constexpr int kImages = 16;
constexpr std::size_t kImageBytes = 2048u * 2048u * 2u;

std::string g_sandbox;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Answers the commands' dialogs: the file dialog with `path`, every other
// modal dialog with OK; notes when each was seen.
struct Answerer {
    std::string path;
    Clock::time_point fileAccepted, otherSeen;
    bool sawOther = false;
    int escAfterMs = -1;  // >= 0: Esc that long after the file dialog
    Clock::time_point escSent;
    bool escDone = false;
    CMainFrame* frame = nullptr;
    QObject* pending = nullptr;
    QTimer timer;
    Answerer() {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }
    void arm(const std::string& p, int escMs = -1) {
        path = p;
        sawOther = escDone = false;
        pending = nullptr;
        escAfterMs = escMs;
        timer.start();
    }
    void tick() {
        QWidget* m = QApplication::activeModalWidget();
        if (auto* fd = qobject_cast<QFileDialog*>(m)) {
            if (fd == pending) return;
            pending = fd;
            fd->selectFile(QString::fromStdString(path));
            fileAccepted = Clock::now();
            // queued: a box the dialog itself raises is answered by a later tick
            QMetaObject::invokeMethod(fd, "accept", Qt::QueuedConnection);
            return;
        }
        if (escAfterMs >= 0 && !escDone && frame && frame->fileLoopState == 1 &&
            since(fileAccepted) * 1000 >= escAfterMs) {
            escDone = true;
            escSent = Clock::now();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(frame, &press);
            return;
        }
        if (auto* d = qobject_cast<QDialog*>(m)) {
            if (!sawOther) otherSeen = Clock::now();
            sawOther = true;
            d->accept();
        }
    }
};

// write() of n images of kImageBytes into one file, or one file per image.
double writeBaseline(const std::string& folder, const std::vector<char>& image, bool perImage) {
    const auto t0 = Clock::now();
    int fd = -1;
    for (int i = 0; i < kImages; ++i) {
        if (fd < 0 || perImage) {
            if (fd >= 0) ::close(fd);
            const std::string name = folder + (perImage ? "/base_" + std::to_string(i) + ".raw" : std::string("/base_all.raw"));
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        if (::write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) std::abort();
    }
    ::fsync(fd);
    ::close(fd);
    return since(t0);
}

double readBaseline(const std::string& folder, std::vector<char>& image, bool perImage) {
    const auto t0 = Clock::now();
    int fd = -1;
    for (int i = 0; i < kImages; ++i) {
        if (fd < 0 || perImage) {
            if (fd >= 0) ::close(fd);
            fd = ::open((folder + (perImage ? "/base_" + std::to_string(i) + ".raw" : std::string("/base_all.raw"))).c_str(), O_RDONLY);
        }
        if (::read(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) std::abort();
    }
    ::close(fd);
    return since(t0);
}

CMainFrame* g_frame = nullptr;

bool setUp() {
    g_sandbox = sandbox("bench_sequences");
    memoryFigures(g_sandbox, 16000000, 4000000);
    simulation("[Camera.c]\nProfile=scmos_gs\n[Interface.USB3]\nPort0=c\n");
    const std::string folder = programFolder();
    g_frame = new CMainFrame(folder.c_str());
    if (!g_frame->Create()) return false;
    g_frame->show();
    nyx::os::setMainWindow(nyx::qt::handleOf(g_frame));
    QTimer answerScan;  // the scan's questions
    QObject::connect(&answerScan, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->accept();
    });
    answerScan.start(10);
    g_frame->ScanCameras();
    for (int i = 0; i < 400 && !g_LogFile.Contains("Ready to run"); ++i) pumpFor(0.05);
    answerScan.stop();
    CKamSlot* slot = g_frame->camSlots[0];
    if (!g_frame->camPresent[0] || !slot) return false;
    SetRegistryDword("NumImages", kImages);
    if (slot->PreStartCam(0x10 | 0x1 | 0x8000, 0, 0, kImages - 1) != 0 || slot->StartCam() != 0) return false;
    int valid = 0, maximum = 0, segment = 0, camState = 0;
    for (int i = 0; i < 3000 && valid < kImages; ++i) {
        pumpFor(0.01);
        slot->GetActNumPicAndCamState(&valid, &maximum, &segment, &camState);
    }
    int deferred = 0;
    slot->StopCam(&deferred);
    pumpFor(0.2);
    if (valid < kImages) return false;
    MemDistribution& mem = *g_frame->memDistribution;
    mem.iCamRange[0] = valid;
    mem.iCamFirst[0] = 0;
    mem.iCamLast[0] = valid - 1;
    mem.iState |= 1;
    return true;
}

// Every image of the recorder once, as the replay reads it (from the files after an open).
double readAll() {
    CKamSlot* slot = g_frame->camSlots[0];
    const auto t0 = Clock::now();
    for (int i = 0; i < kImages; ++i) slot->GetRecorderImage(i, static_cast<int>(kImageBytes), 0);
    return since(t0);
}

void BM_Sequences(benchmark::State& state) {
    const auto app = startGui("bench_sequences");
    if (!setUp()) {
        std::filesystem::remove_all(g_sandbox);
        state.SkipWithError("no recording of the simulated camera");
        return;
    }
    const std::string work = nyx::os::commonAppDataDir() + "/out";
    Answerer answer;
    answer.frame = g_frame;
    std::vector<char> image(kImageBytes, 'x');
    const double mb = double(kImageBytes) * kImages / 1e6;
    for (auto _ : state) {
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work);
        // the raw sequence file and one write() file
        SetRegistryDword("SaveRecInd", 3);
        answer.arm(work + "/seq.nyxraw");
        g_frame->OnSaveRawRecorderSequence();
        const double saveRaw = std::chrono::duration<double>(answer.otherSeen - answer.fileAccepted).count();
        const double writeOne = writeBaseline(work, image, false);
        // numbered b16 files and one write() file per image
        SetRegistryDword("SaveRecInd", 1);
        answer.arm(work + "/seq_0001.b16");
        g_frame->OnSaveRawRecorderSequence();
        const double saveB16 = std::chrono::duration<double>(answer.otherSeen - answer.fileAccepted).count();
        const double writeMany = writeBaseline(work, image, true);
        // open both again (the camera works from the files), read() of the same bytes
        SetRegistryDword("ImportRecInd", 3);
        answer.arm(work + "/seq.nyxraw");
        g_frame->OnOpenRawRecorderSequence();
        const double openRaw = since(answer.otherSeen);
        const double replayRaw = readAll();
        const double readOne = readBaseline(work, image, false);
        SetRegistryDword("ImportRecInd", 1);
        answer.arm(work + "/seq_0001.b16");
        g_frame->OnOpenRawRecorderSequence();
        const double openB16 = since(answer.otherSeen);
        const double replayB16 = readAll();
        const double readMany = readBaseline(work, image, true);
        // Esc in the middle of a raw save
        const double imageTime = saveRaw / kImages;
        SetRegistryDword("SaveRecInd", 3);
        answer.arm(work + "/esc.nyxraw", static_cast<int>(saveRaw * 500));
        g_frame->OnSaveRawRecorderSequence();
        const double escToEnd = answer.escDone ? std::chrono::duration<double>(answer.otherSeen - answer.escSent).count() : -1;
        answer.timer.stop();

        state.counters["save_nyxraw_MBps"] = mb / saveRaw;
        state.counters["write_one_MBps"] = mb / writeOne;
        state.counters["nyxraw_vs_write"] = writeOne / saveRaw;
        state.counters["save_b16_MBps"] = mb / saveB16;
        state.counters["write_per_image_MBps"] = mb / writeMany;
        state.counters["b16_vs_write"] = writeMany / saveB16;
        state.counters["open_nyxraw_ms"] = openRaw * 1000;
        state.counters["open_b16_ms"] = openB16 * 1000;
        state.counters["read_one_ms"] = readOne * 1000;
        state.counters["from_disk_nyxraw_vs_read"] = readOne / replayRaw;
        state.counters["from_disk_b16_vs_read"] = readMany / replayB16;
        state.counters["read_per_image_ms"] = readMany * 1000;
        state.counters["esc_to_end_images"] = escToEnd >= 0 ? escToEnd / imageTime : -1;
    }
    std::filesystem::remove_all(work);
    g_frame->close();
    delete g_frame;
    nyx::qt::stopGuiHost();
    std::filesystem::remove_all(g_sandbox);
}

}  // namespace

BENCHMARK(BM_Sequences)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
