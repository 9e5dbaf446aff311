// Save Raw Recorder Sequence and Open Raw Recorder Sequence over a recording
// of the simulated global-shutter sCMOS camera (square windows of its 2080 x
// 2048 sensor on USB 3.0, its own PC recorder), as one raw sequence file (.nyxraw) and as numbered b16
// files, against write() and read() of the same bytes in the same folder in
// the same run. The write() baseline writes each image from a block of its
// own, of memory of the recorder's kind, as the save writes each from its
// recorder slot: neither side writes out of a buffer the caches hold. Also
// the time from Esc to the end of a save loop, in image times.
//
// The dialogs are answered through the modal script of the GUI tests (the
// prompt service's boxes and the commands' own dialogs, each as it shows):
// the file dialog picks its type in the type box as a person does and notes
// its OK; the comment dialog at the loop's end notes that moment. So a
// command counts from OK to the comment, an open from OK to the command's
// end. A save counts its loop (the first file's creation to the last one's
// close, as the folder reports them) against write() of the same bytes timed
// the same way right after it: as many files for b16, one file for .nyxraw;
// by the median of a few passes of each, with the command's steps before and
// after the loop apart. Each save and each write() starts with the folder's
// file system written out (settleDisk).
#include "camera/memdistribution.h"
#include "camera/recordermemory.h"
#include "drivers/board/kamslot.h"
#include "frame/mainframe.h"
#include "gui_fixture.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/dialog.h"
#include "qt/gui_host.h"
#include "qt/message.h"
#include "services/registryvalues.h"
#include "support/program_bench.h"
#include "support/settle_disk.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <atomic>
#include <utility>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace nyx::bench::program;
using nyx::qt::testing::ModalScript;
// The image side (the sensor's full height of 2048, or less), set by the benchmark's first argument.
int g_side = 2048;
// Images per pass, set by the benchmark's second argument: 16 or 100 at the
// full sensor (128 or 800 MB), as many more of a smaller window as move the
// same bytes. A user's sequence runs to hundreds of images; the short pass
// shows what the save's fixed cost (the progress bar, the comment dialog)
// weighs in a short one.
int g_images = 16;
std::size_t imageBytes() { return std::size_t(g_side) * std::size_t(g_side) * 2u; }
// Entries of the sequence dialogs' type box.
constexpr int kB16Entry = 0, kRawEntry = 2;
// Passes of the b16 save and its write() files in each iteration, for passes
// of `bytes`: about a gigabyte of them, at least three, at most ten (a pass of
// a few hundred small files gains or loses a fifth with what else the machine
// does).
int passesFor(double bytes) { return std::clamp(static_cast<int>(std::ceil(1.2e9 / bytes)), 3, 10); }

std::string g_sandbox;

double between(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// One pass of a save: its loop, write() of the same bytes, its whole command (s).
struct SavePass {
    double save, write, command;
};

template <class Of>
double median(const std::vector<SavePass>& passes, Of of) {
    std::vector<double> v;
    for (const SavePass& p : passes) v.push_back(of(p));
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Moments {
    Clock::time_point fileOk, comment, escSent;
    bool escDone = false;
};

// The file dialog: the type entry (-1: as it opens), the file's name, then
// OK at `at` (the dialog as the user has it when pressing OK: the name typed,
// the folder listed).
std::function<void(QWidget*)> pickType(int entry, Clock::time_point* at, const std::string& path) {
    return [entry, at, path](QWidget* w) {
        if (entry >= 0)
            if (auto* combo = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
                combo->setCurrentIndex(entry);
                emit combo->activated(entry);
            }
        if (auto* d = qobject_cast<QFileDialog*>(w)) {
            d->selectFile(QString::fromStdString(path));
            QEventLoop settle;
            QTimer::singleShot(50, &settle, &QEventLoop::quit);
            settle.exec();
        }
        *at = Clock::now();
    };
}

void expectSave(const std::string& path, int entry, Moments& m) {
    ModalScript& script = ModalScript::instance();
    script.expectFile({path}, "Save Recorder", pickType(entry, &m.fileOk, path));
    script.expectDialog("Comment for record", 1, [&m](QWidget* w) {
        m.comment = Clock::now();
        auto* d = static_cast<nyx::qt::Dialog*>(w);
        d->setItemText(2006, QStringLiteral("benchmark"));
        if (auto* ok = qobject_cast<QAbstractButton*>(d->item(1))) ok->click();
    });
}

// The script's failures before this run (each run of the benchmark starts a new count).
int g_failuresBefore = 0;

// Nothing unscripted came since the run began (the first failure's text in why).
bool nothingUnscripted(std::string* why) {
    const ::testing::TestResult& r = ::testing::UnitTest::GetInstance()->ad_hoc_test_result();
    for (int i = g_failuresBefore; i < r.total_part_count(); ++i)
        if (r.GetTestPartResult(i).failed()) {
            *why = r.GetTestPartResult(i).message();
            return false;
        }
    return true;
}

// Everything scripted was answered and nothing unscripted came.
bool scriptClean(std::string* why) {
    if (!nothingUnscripted(why)) return false;
    if (ModalScript::instance().remaining() != 0) {
        *why = "a scripted prompt never came";
        return false;
    }
    return true;
}

// Images in memory of the kind the recorder's lie in: a block of whole pages
// for each (huge where the system allows and the block is large enough), every
// page written once.
class PixelBlocks {
public:
    PixelBlocks(std::size_t bytes, int count) : bytes_(bytes) {
        for (int i = 0; i < count; ++i) {
            void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) std::abort();
            ::madvise(p, bytes_, MADV_HUGEPAGE);  // a hint, as for the recorder
            std::memset(p, 'x', bytes_);
            blocks_.push_back(static_cast<char*>(p));
        }
    }
    ~PixelBlocks() {
        for (char* p : blocks_) ::munmap(p, bytes_);
    }
    PixelBlocks(const PixelBlocks&) = delete;
    PixelBlocks& operator=(const PixelBlocks&) = delete;
    char* image(int i) const { return blocks_[static_cast<std::size_t>(i)]; }

private:
    std::size_t bytes_;
    std::vector<char*> blocks_;
};

// write() of n images of imageBytes() into one file, or one file per image,
// image i from its own block of images. A file
// per image holds what a b16 file holds: a 1024-byte header, then the
// pixels, both in one call (as the b16 writer hands them over).
// No fsync(): the save hands its images to the page cache the same way.
double writeBaseline(const std::string& folder, const PixelBlocks& images, bool perImage) {
    static char header[1024] = {};
    const auto t0 = Clock::now();
    int fd = -1;
    for (int i = 0; i < g_images; ++i) {
        if (fd < 0 || perImage) {
            if (fd >= 0) ::close(fd);
            const std::string name = folder + (perImage ? "/base_" + std::to_string(i) + ".raw" : std::string("/base_all.raw"));
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        char* image = images.image(i);
        if (perImage) {
            iovec parts[2] = {{header, sizeof header}, {image, imageBytes()}};
            if (::writev(fd, parts, 2) != static_cast<ssize_t>(sizeof header + imageBytes())) std::abort();
        } else if (::write(fd, image, imageBytes()) != static_cast<ssize_t>(imageBytes())) {
            std::abort();
        }
    }
    ::close(fd);
    return secondsSince(t0);
}

double readBaseline(const std::string& folder, std::vector<char>& image, bool perImage) {
    const auto t0 = Clock::now();
    int fd = -1;
    for (int i = 0; i < g_images; ++i) {
        if (fd < 0 || perImage) {
            if (fd >= 0) ::close(fd);
            fd = ::open((folder + (perImage ? "/base_" + std::to_string(i) + ".raw" : std::string("/base_all.raw"))).c_str(), O_RDONLY);
        }
        if (::read(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) std::abort();
    }
    ::close(fd);
    return secondsSince(t0);
}

// Every file of the folder written out and dropped from the page cache, so
// that what reads it next reads the disk.
void dropFromCache(const std::string& folder) {
    nyx::bench::settleDisk(folder);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY);
        if (fd < 0) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// When a file of the folder is created, and when another one is closed after
// writing, as inotify reports them to a thread of its own. A file a save
// writes beside its name and renames when complete counts from the creation
// of that file beside ("<name>.saving") to the rename. The thread blocks
// only for the first creation: after it, it looks at the queued events every
// 100 us from a sleep, so the writer's creates and closes find nobody waiting
// on the queue and wake no thread (a wake-up per file would cost the writer
// more than its open). The close is known to within that step.
class FolderWatch {
public:
    FolderWatch(const std::string& folder, std::string first, std::string last)
        : first_(std::move(first)), last_(std::move(last)), firstBeside_(first_ + ".saving") {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) thread_ = std::thread([this] { run(); });
    }
    ~FolderWatch() { finish(); }
    // Stops watching: the moments of the creation and the close (equal when
    // either was not seen).
    std::pair<Clock::time_point, Clock::time_point> finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (created_ == Clock::time_point{} || closed_ == Clock::time_point{}) return {};
        return {created_, closed_};
    }

private:
    void run() {
        alignas(inotify_event) char buf[65536];
        while (!stop_ && closed_ == Clock::time_point{}) {
            if (created_ == Clock::time_point{}) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            const auto now = Clock::now();
            for (;;) {
                const ssize_t n = ::read(fd_, buf, sizeof buf);
                if (n <= 0) break;
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                    const std::string_view name = e->len ? std::string_view(e->name) : std::string_view();
                    if ((e->mask & IN_CREATE) && (name == first_ || name == firstBeside_) && created_ == Clock::time_point{})
                        created_ = now;
                    if ((e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && name == last_) closed_ = now;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            }
        }
    }
    std::string first_, last_, firstBeside_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    Clock::time_point created_{}, closed_{};
};

CMainFrame* g_frame = nullptr;

// A command as its menu item runs it: from the event loop, which has the
// program again when the command returns (what the command leaves for
// later, such as its file dialog's teardown, happens then).
void fromMenu(void (CMainFrame::*command)()) {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        (g_frame->*command)();
        loop.quit();
    });
    loop.exec();
}

bool record();

bool setUp() {
    g_sandbox = sandbox("bench_sequences");
    memoryFigures(g_sandbox, 16000000, 4000000);
    simulation("[Camera.c]\nProfile=scmos_gs\n[Interface.USB3]\nPort0=c\n");
    // no info text after the scan, no windows of an earlier close reopen
    for (const char* value : {"Info", "Window"}) setProgramDword(value, 0);
    g_frame = new CMainFrame(programFolder().c_str());
    if (!g_frame->Create()) return false;
    g_frame->show();
    nyx::os::setMainWindow(nyx::qt::handleOf(g_frame));
    // no log folder in the sandbox: the scan asks nothing
    if (g_frame->ScanCameras(0, 0) != 0) return false;
    // the recorder is allocated after the scan: a recording before goes elsewhere
    for (int i = 0; i < 400 && !g_frame->RecorderAllocated(); ++i) pumpFor(0.05);
    if (!g_frame->RecorderAllocated()) return false;
    CKamSlot* slot = g_frame->camSlots[0];
    if (!g_frame->camPresent[0] || !slot) return false;
    {  // a centred square window (symmetric, as the sCMOS camera needs; its sensor is 2080 x 2048)
        NYX_Camera c{};
        c.wSize = sizeof c;
        if (slot->GetCameraStruct(&c) != 0) return false;
        const int x0 = (2080 - g_side) / 2, y0 = (2048 - g_side) / 2;
        c.strSensor.wRoiX0 = static_cast<WORD>(x0 + 1);
        c.strSensor.wRoiX1 = static_cast<WORD>(x0 + g_side);
        c.strSensor.wRoiY0 = static_cast<WORD>(y0 + 1);
        c.strSensor.wRoiY1 = static_cast<WORD>(y0 + g_side);
        if (slot->SetCameraStruct(&c) != 0) return false;
        slot->ReloadSize();
        if (slot->GetWidth() != g_side || slot->GetHeight() != g_side) return false;
    }
    SetRegistryDword("NumImages", g_images);
    return record();
}

// A new recording into the camera's own PC recorder, as in the tests. It also
// ends the camera's work from the files an earlier open pointed it at, so
// those files may go.
bool record() {
    CKamSlot* slot = g_frame->camSlots[0];
    g_frame->memDistribution->iCamImages[0] = g_images;
    slot->SetupRecorder(nullptr, g_images, 0, g_images - 1, 0);
    if (slot->PreStartCam(0x10 | 0x1 | 0x8000, 0, 0, g_images - 1) != 0 || slot->StartCam() != 0) return false;
    int valid = 0, maximum = 0, segment = 0, camState = 0;
    for (int i = 0; i < 3000 && valid < g_images; ++i) {
        pumpFor(0.01);
        slot->GetActNumPicAndCamState(&valid, &maximum, &segment, &camState);
    }
    int deferred = 0;
    slot->StopCam(&deferred);
    pumpFor(0.2);
    if (valid < g_images) {
        std::fprintf(stderr, "bench_sequences: the recording held %d of %d images\n", valid, g_images);
        return false;
    }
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
    for (int i = 0; i < g_images; ++i) slot->GetRecorderImage(i, static_cast<int>(imageBytes()), 0);
    return secondsSince(t0);
}

void BM_Sequences(benchmark::State& state) {
    nyx::qt::testing::guiApp();  // offscreen, with the modal script watching every window
    nyx::qt::startGuiHost();
    // the prompt service's requests pass the script on their way to the host, as in the tests
    const nyx::os::PromptHandler host = nyx::os::setPromptHandler({});
    nyx::os::setPromptHandler([host](const nyx::os::PromptRequest& req) {
        ModalScript::instance().handleRequest(req);
        return host ? host(req) : nyx::os::PromptAnswer{};
    });
    g_side = static_cast<int>(state.range(0));
    g_images = static_cast<int>(state.range(1));
    // never a hang: whatever the script did not expect ends the dialogs it left open
    nyx::qt::testing::armWatchdog(600, "bench_sequences");
    QTimer rescue;
    g_failuresBefore = ::testing::UnitTest::GetInstance()->ad_hoc_test_result().total_part_count();
    QObject::connect(&rescue, &QTimer::timeout, [] {
        std::string ignored;
        if (nothingUnscripted(&ignored)) return;
        ModalScript::instance().reset();  // what follows is refused
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    rescue.start(200);
    std::string why;
    if (!setUp() || !scriptClean(&why)) {
        // the frame closes its camera: the next repetition finds it free
        if (g_frame) {
            g_frame->recordUnsaved = 0;
            g_frame->close();
            delete g_frame;
            g_frame = nullptr;
        }
        nyx::qt::stopGuiHost();
        std::filesystem::remove_all(g_sandbox);
        nyx::os::setPromptHandler(host);
        nyx::qt::testing::disarmWatchdog();
        state.SkipWithError(("no recording of the simulated camera " + why).c_str());
        return;
    }
    const std::string work = nyx::os::commonAppDataDir() + "/out";
    std::vector<char> image(imageBytes(), 'x');
    const PixelBlocks images(imageBytes(), g_images);
    const double mb = double(imageBytes()) * g_images / 1e6;
    bool recorded = true;  // by the set-up
    std::vector<SavePass> b16Passes, rawPasses;  // every pass of this run
    for (auto _ : state) {
        // After an iteration the camera works from the files it opened last:
        // record again before they go, so every save reads the recorder.
        if (!recorded && !record()) {
            state.SkipWithError("no new recording of the simulated camera");
            break;
        }
        recorded = false;
        // Numbered b16 files and one write() file per image, then the raw
        // sequence file and one write() file of all images, in passes into
        // an empty folder (the last pass's files stay for the opens below).
        // The loop's own time: from the creation of the first file to the
        // close of the last, as the folder reports them, against write() of
        // as many files of the same bytes right after it, timed so. A few
        // milliseconds of many small files gain or lose a fifth with what
        // else the machine does meanwhile: every pass of the run so far
        // counts, by its median. What the command does before and after
        // (the file dialog closing, the progress window, the comment dialog)
        // is reported apart.
        bool seen = true;
        const int passes = passesFor(double(imageBytes()) * g_images);
        for (int pass = 0; pass < passes && seen; ++pass) {
            std::filesystem::remove_all(work);
            std::filesystem::create_directories(work);
            g_frame->recordUnsaved = 1;
            Moments b16;
            expectSave(work + "/seq_0001.b16", kB16Entry, b16);
            nyx::bench::settleDisk(work);
            char lastName[32];
            std::snprintf(lastName, sizeof lastName, "seq_%04d.b16", g_images);
            FolderWatch watch(work, "seq_0001.b16", lastName);
            fromMenu(&CMainFrame::OnSaveRawRecorderSequence);
            const auto [firstFile, lastFile] = watch.finish();
            nyx::bench::settleDisk(work);
            FolderWatch baseWatch(work, "base_0.raw", "base_" + std::to_string(g_images - 1) + ".raw");
            writeBaseline(work, images, true);
            const auto [firstBase, lastBase] = baseWatch.finish();
            seen = lastFile > firstFile && lastBase > firstBase;
            if (!seen) break;
            b16Passes.push_back({between(firstFile, lastFile), between(firstBase, lastBase),
                                 between(b16.fileOk, b16.comment)});

            Moments raw;
            expectSave(work + "/seq.nyxraw", kRawEntry, raw);
            nyx::bench::settleDisk(work);
            FolderWatch rawWatch(work, "seq.nyxraw", "seq.nyxraw");
            fromMenu(&CMainFrame::OnSaveRawRecorderSequence);
            const auto [rawCreated, rawClosed] = rawWatch.finish();
            nyx::bench::settleDisk(work);
            FolderWatch oneWatch(work, "base_all.raw", "base_all.raw");
            writeBaseline(work, images, false);
            const auto [oneCreated, oneClosed] = oneWatch.finish();
            seen = rawClosed > rawCreated && oneClosed > oneCreated;
            if (!seen) break;
            rawPasses.push_back({between(rawCreated, rawClosed), between(oneCreated, oneClosed),
                                 between(raw.fileOk, raw.comment)});
        }
        if (!seen) {
            state.SkipWithError("the files of a save or of write() were not seen");
            break;
        }
        // open both again (the camera works from the files), read() of the same
        // bytes: first from the disk (every file of the folder out of the page
        // cache), then once more from the page cache
        ModalScript& script = ModalScript::instance();
        dropFromCache(work);
        Moments openRawAt;
        script.expectFile({work + "/seq.nyxraw"}, "Import Recorder", pickType(-1, &openRawAt.fileOk, work + "/seq.nyxraw"));
        script.expectMessageBox("images available!", nyx::os::IDOK);
        fromMenu(&CMainFrame::OnOpenRawRecorderSequence);
        const double openRaw = secondsSince(openRawAt.fileOk);
        const double replayRaw = readAll();
        const double readOne = readBaseline(work, image, false);
        const double replayRawCached = readAll();
        const double readOneCached = readBaseline(work, image, false);
        Moments openB16At;
        script.expectFile({work + "/seq_0001.b16"}, "Import Recorder", pickType(-1, &openB16At.fileOk, work + "/seq_0001.b16"));
        script.expectMessageBox("images available!", nyx::os::IDOK);
        fromMenu(&CMainFrame::OnOpenRawRecorderSequence);
        const double openB16 = secondsSince(openB16At.fileOk);
        const double replayB16 = readAll();
        const double readMany = readBaseline(work, image, true);
        const double replayB16Cached = readAll();
        const double readManyCached = readBaseline(work, image, true);
        // Esc halfway through a raw save: the key as the user presses it while the loop runs
        Moments esc;
        QTimer escTimer;
        escTimer.setInterval(1);
        QObject::connect(&escTimer, &QTimer::timeout, [&] {
            // halfway by what the file holds (a time would miss a faster save)
            std::error_code ec;
            const auto held = std::filesystem::file_size(work + "/esc.nyxraw", ec);
            if (esc.escDone || g_frame->fileLoopState != 1 || ec || held < imageBytes() * (g_images / 2)) return;
            esc.escDone = true;
            esc.escSent = Clock::now();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(g_frame, &press);
        });
        escTimer.start();
        expectSave(work + "/esc.nyxraw", kRawEntry, esc);
        fromMenu(&CMainFrame::OnSaveRawRecorderSequence);
        escTimer.stop();
        const double escToEnd = esc.escDone ? between(esc.escSent, esc.comment) : -1;
        if (!scriptClean(&why)) {
            state.SkipWithError(("the commands asked what the script did not expect: " + why).c_str());
            break;
        }

        const double saveRaw = median(rawPasses, [](const SavePass& p) { return p.save; });
        const double imageTime = saveRaw / g_images;
        state.counters["save_nyxraw_MBps"] = mb / saveRaw;
        state.counters["write_one_MBps"] = mb / median(rawPasses, [](const SavePass& p) { return p.write; });
        state.counters["nyxraw_vs_write"] = median(rawPasses, [](const SavePass& p) { return p.write / p.save; });
        state.counters["save_nyxraw_command_ms"] = median(rawPasses, [](const SavePass& p) { return p.command; }) * 1000;
        state.counters["save_nyxraw_before_after_ms"] =
            median(rawPasses, [](const SavePass& p) { return p.command - p.save; }) * 1000;
        const double saveB16 = median(b16Passes, [](const SavePass& p) { return p.save; });
        const double saveB16Command = median(b16Passes, [](const SavePass& p) { return p.command; });
        state.counters["save_b16_MBps"] = mb / saveB16;
        state.counters["save_b16_command_ms"] = saveB16Command * 1000;
        state.counters["save_b16_before_after_ms"] =
            median(b16Passes, [](const SavePass& p) { return p.command - p.save; }) * 1000;
        state.counters["write_per_image_MBps"] = mb / median(b16Passes, [](const SavePass& p) { return p.write; });
        state.counters["b16_vs_write"] = median(b16Passes, [](const SavePass& p) { return p.write / p.save; });
        state.counters["open_nyxraw_ms"] = openRaw * 1000;
        state.counters["open_b16_ms"] = openB16 * 1000;
        state.counters["read_one_ms"] = readOne * 1000;
        state.counters["read_per_image_ms"] = readMany * 1000;
        state.counters["from_disk_nyxraw_vs_read"] = readOne / replayRaw;
        state.counters["from_disk_b16_vs_read"] = readMany / replayB16;
        state.counters["from_cache_nyxraw_vs_read"] = readOneCached / replayRawCached;
        state.counters["from_cache_b16_vs_read"] = readManyCached / replayB16Cached;
        state.counters["esc_to_end_images"] = escToEnd >= 0 ? escToEnd / imageTime : -1;
    }
    std::filesystem::remove_all(work);
    g_frame->recordUnsaved = 0;
    g_frame->close();
    delete g_frame;
    g_frame = nullptr;
    nyx::qt::stopGuiHost();
    nyx::os::setPromptHandler(host);
    nyx::qt::testing::disarmWatchdog();
    std::filesystem::remove_all(g_sandbox);
}

}  // namespace

BENCHMARK(BM_Sequences)
    ->Args({2048, 16})
    ->Args({2048, 100})
    ->Args({512, 256})
    ->Args({512, 1600})
    ->Iterations(2)->Repetitions(3)->DisplayAggregatesOnly(true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();

