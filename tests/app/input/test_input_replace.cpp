// A save never destroys what it replaces, in the whole program worked as a
// user works it: every writer of a file the user names (single images in each
// form, sequences, exports, videos, a direct recording, settings, lists, a
// comment, a set), over a file that is there already, on a disk that takes no
// more, over a read-only file, over a symbolic link, and ended where the new
// file would be put in place (its rename held in the kernel and never done,
// as a kill there leaves the disk); five saves are killed with SIGKILL for
// real, in processes of their own: a single file and a file of pages, new and
// over an old file, and a recording over an old file. The old file stays
// byte for byte as it was, the box names the cause, a recording keeps what it
// recorded under a partial recording's name, and what an ended save left
// beside the name goes with the next save of that name, whose file the
// independent readers take (tifffile, struct, fitsverify, identify, ffprobe).
#include "recording_test.h"
#include "file_size_limit.h"
#include "ordinary_user.h"

#include "camera/gui/hotpixeldlg.h"
#include "controls/mlistctrl.h"
#include "drivers/board/kamslot.h"
#include "formats/mmfilesaver.h"
#include "frame/mainframe.h"
#include "os/files.h"
#include "qt/dialog.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"
#include "test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

extern char** environ;

using namespace nyx::test;
namespace in = nyx::test::input;
namespace fs = std::filesystem;

namespace {

// One camera looking at a closed aperture, with a hot pixel (its hot-pixel
// list can be found), on a clock fifty times as fast as ours.
constexpr const char* kMachine =
    "[Camera.cam0]\nProfile=ccd\nTimeScale=50\nHotPixels=10:20\nDark=64\n[Board.0]\nType=me4\nPort0=cam0\n";
constexpr int kRecorded = -1;  // a file of every image of the recording
constexpr const char* kEightBit = "Saving 8bit data.";
constexpr int kYesToAll = 100;  // the overwrite question of numbered files: "Yes to all"
constexpr int kChildSignal = 3;  // a killed row's child tells its kill point on this descriptor

enum class Fault { None, FullDisk, ReadOnly, Link, Killed };
const char* faultName(Fault f) {
    switch (f) {
    case Fault::None: return "none";
    case Fault::FullDisk: return "full disk";
    case Fault::ReadOnly: return "read-only file";
    case Fault::Link: return "symbolic link";
    case Fault::Killed: return "killed";
    }
    return "?";
}

// How a written file is read back by a reader that is not ours.
enum class Reader { Tiff, Fits, B16, Ascii, Picture, Video, Text, Bytes };

// "" when the reader takes the file (with `images` images: exactly, or at
// least -images when negative), else what it said. TIFF and b16 files are
// read by python (tifffile, struct), all in one run at the end (see Reads).
std::string readNow(Reader reader, const std::string& path, int images) {
    const std::string quoted = "'" + path + "'";
    int status = -1;
    std::string out;
    switch (reader) {
    case Reader::Fits:
        out = runCommand("fitsverify -q " + quoted + " 2>&1", &status);
        return status == 0 ? "" : "fitsverify: " + out;
    case Reader::Ascii:
        out = runCommand("awk 'END{print NR}' " + quoted, &status);
        return status == 0 && std::atoi(out.c_str()) > 0 ? "" : "ascii: " + out;
    case Reader::Picture:
        out = runCommand("identify -format '%w %h\\n' " + quoted + " 2>&1", &status);
        return status == 0 && std::atoi(out.c_str()) > 0 ? "" : "identify: " + out;
    case Reader::Video:
        out = runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                         "-of csv=p=0 " + quoted + " 2>&1",
                         &status);
        return status == 0 && std::atoi(out.c_str()) >= images ? "" : "ffprobe: " + out;
    default: {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && st.st_size > 16 ? "" : "no file of its size";
    }
    }
}

// The files python reads, copied as they were when they were to be read.
class Reads {
public:
    explicit Reads(std::string dir) : dir_(std::move(dir)) {}
    void add(Reader reader, const std::string& path, int images, const std::string& context) {
        const std::string copy = dir_ + "/" + std::to_string(queue_.size());
        std::error_code ec;
        fs::copy_file(path, copy, ec);
        if (ec) {
            ADD_FAILURE() << context << ": no file to read at " << path;
            return;
        }
        queue_.push_back({reader, copy, images, context + " (" + path + ")"});
    }
    // One python for every file: a line per file, "ok" or what failed.
    void check() {
        if (queue_.empty()) return;
        std::string args;
        for (const Entry& e : queue_)
            args += std::string(" ") + (e.reader == Reader::Tiff ? "tiff" : "b16") + " " + std::to_string(e.images) +
                    " '" + e.path + "'";
        const std::string script = dir_ + "/read.py";
        EXPECT_TRUE(writeFile(script, "import sys,struct,tifffile\n"
                                      "a=sys.argv[1:]\n"
                                      "for i in range(0,len(a),3):\n"
                                      "  kind,want,name=a[i],int(a[i+1]),a[i+2]\n"
                                      "  try:\n"
                                      "    if kind=='tiff':\n"
                                      "      t=tifffile.TiffFile(name)\n"
                                      "      [p.asarray() for p in t.pages]\n"
                                      "      n=len(t.pages)\n"
                                      "    else:\n"
                                      "      d=open(name,'rb').read()\n"
                                      "      s,h,w,r=struct.unpack_from('<4I',d,4)\n"
                                      "      assert d[:4]==b'NYX-' and s==len(d) and h+2*w*r<=s\n"
                                      "      n=1\n"
                                      "    print('ok' if (n==want if want>0 else n>=-want) else 'pages %d' % n)\n"
                                      "  except Exception as e:\n"
                                      "    print(repr(e).replace('\\n',' '))\n"));
        const std::string out = runCommand("/usr/bin/python3 '" + script + "'" + args + " 2>&1");
        std::vector<std::string> lines;
        std::size_t at = 0;
        for (std::size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(out.substr(at, nl - at));
        ASSERT_EQ(lines.size(), queue_.size()) << out;
        for (std::size_t i = 0; i < queue_.size(); ++i)
            EXPECT_EQ(lines[i], "ok") << queue_[i].context << " read by " << (queue_[i].reader == Reader::Tiff ? "tifffile" : "struct");
    }

private:
    struct Entry {
        Reader reader;
        std::string path;
        int images;
        std::string context;
    };
    std::string dir_;
    std::vector<Entry> queue_;
};

std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool hasLeftover(const std::string& dir) {
    for (const std::string& n : entriesOf(dir))
        if (n.size() > 7 && n.compare(n.size() - 7, 7, ".saving") == 0) return true;
    return false;
}

// ---- where a save is stopped ----------------------------------------------------

// The moment a file is put in place (its rename, or the link that stands for
// it) is trapped in the kernel, for every thread of the program. A rename
// over the file `stopAt` names is held: in a process that is killed there, it
// never returns; in the test's own process it returns as if done, and never
// happens, which leaves the disk as a kill at that moment leaves it. Other
// renames go on.
class RenameTrap {
public:
    // False when the kernel refuses the trap.
    static RenameTrap* get() {
        static RenameTrap trap;
        return trap.listener_ >= 0 ? &trap : nullptr;
    }
    // Holds the next rename over `target` ("" none): `kill` tells the
    // killing process and keeps the thread there.
    void stopAt(const std::string& target, bool kill) {
        const std::lock_guard<std::mutex> lock(m_);
        target_ = target.empty() ? std::string() : fs::path(target).lexically_normal().string();
        kill_ = kill;
        stopped_ = false;
    }
    bool stopped() {
        const std::lock_guard<std::mutex> lock(m_);
        return stopped_;
    }

private:
    RenameTrap() {
        struct sock_filter f[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rename, 5, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat, 4, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 3, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_link, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        };
        struct sock_fprog prog = {static_cast<unsigned short>(sizeof f / sizeof f[0]), f};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
        // every thread of the program: the writers', the cameras' and the GUI's
        listener_ = static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                               SECCOMP_FILTER_FLAG_NEW_LISTENER | SECCOMP_FILTER_FLAG_TSYNC |
                                                   SECCOMP_FILTER_FLAG_TSYNC_ESRCH,
                                               &prog));
        if (listener_ >= 0) std::thread([this] { serve(); }).detach();
    }

    void serve() {
        for (;;) {
            seccomp_notif req {};
            if (::ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &req) != 0) continue;
            const int nr = req.data.nr;
            // the new name: the second argument of rename and link, the fourth of
            // the *at forms; copied by the kernel (its thread may be gone), and
            // taken only while the call still waits for its answer
            char to[4097] = {};
            const iovec local{to, sizeof to - 1};
            const iovec remote{reinterpret_cast<void*>(req.data.args[nr == SYS_rename || nr == SYS_link ? 1 : 3]),
                               sizeof to - 1};
            const bool named = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) > 0 &&
                               ::ioctl(listener_, SECCOMP_IOCTL_NOTIF_ID_VALID, &req.id) == 0;
            seccomp_notif_resp resp {};
            resp.id = req.id;
            resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            {
                const std::lock_guard<std::mutex> lock(m_);
                if (!target_.empty() && named && fs::path(to).lexically_normal().string() == target_) {
                    stopped_ = true;
                    target_.clear();
                    if (kill_) {
                        (void)!::write(kChildSignal, "k", 1);
                        continue;  // never answered: the kill ends it
                    }
                    resp.flags = 0;  // "done", and nothing done
                }
            }
            ::ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, &resp);
        }
    }

    std::mutex m_;
    std::string target_;
    bool kill_ = false;
    bool stopped_ = false;
    int listener_ = -1;
};

// The writer of a file of pages stops after `pages` images and tells the
// killing process, which kills this one while the file is half written.
void stopWriterAfter(int pages) {
    static std::atomic<int> written{0};
    written = 0;
    CMMFileSaver::SetWriteGateForTest([pages] {
        if (written++ < pages) return;
        (void)!::write(kChildSignal, "k", 1);
        for (;;) ::pause();
    });
}

// ---- the table ------------------------------------------------------------------

class Replace;

// One save as the user makes it: its folder and file, whether a file is there
// already, and what hinders it.
struct Save {
    std::string dir, path;
    bool exists = false;
    Fault fault = Fault::None;
    std::uint64_t diskLimit = 0;  // the full disk's size for a file
};

struct Writer {
    const char* what;
    std::string name;    // the file the user names
    std::string target;  // the file the fault is set on: the name, the first of a series, or the comment
    Reader reader;
    int images;          // images the file holds (kRecorded: the recording's)
    // Scripts what the save shows and gives its command.
    std::function<void(Replace&, const Save&)> run;
    // A recording: what it recorded beside an old file stays when it cannot
    // finish, under a partial recording's name.
    bool keepsPartial = false;
    // The file names the writer makes beside its own (an image set's image).
    bool makesOthers = false;
};

class Replace : public RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        setDword("AVIMPGXRes", 160);  // small videos: the dialog's resolution
        setDword("AVIMPGYRes", 120);
        setDword("AVIMPGBitrate", 200);  // and a rate to match: a dark picture leaves an encoder little to say
        setDword("DirectCount", 3);
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kMachine));
    }
    void TearDown() override {
        CMMFileSaver::SetWriteGateForTest({});
        if (trapped_) RenameTrap::get()->stopAt({}, false);
        if (hotPixels_) hotPixels_->close();
        RecordingTest::TearDown();
    }

    // The camera's exposure, in its own milliseconds, and its region: the
    // whole sensor, or a small part of it (small images are quick to write);
    // set as its dialog sets them.
    void expose(double ms, bool wholeSensor = false) {
        CKamSlot* slot = frame()->camSlots[0];
        int mode = 0, trigger = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, bh = 0, bv = 0, gain = 0, v11 = 0, v12 = 0;
        char timing[400] = {};
        ASSERT_EQ(slot->getsettings(&mode, &trigger, &x1, &x2, &y1, &y2, &bh, &bv, timing, &gain, &v11, &v12), 0);
        std::snprintf(timing, sizeof timing, "0.0,%.1f,-1,-1", ms);
        ASSERT_EQ(slot->setcoc(mode, trigger, 1, wholeSensor ? 1392 : 320, 1, wholeSensor ? 1040 : 240, bh, bv, timing,
                               gain, v11, v12),
                  0);
    }

    // The program started, with a recording of a few images (three seconds
    // each, 60 ms of ours).
    void ready() {
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_NO_FATAL_FAILURE(expose(3000));
        ASSERT_NO_FATAL_FAILURE(recordWithEnter(300));
        frame()->recordUnsaved = 0;
        recorded_ = frame()->memDistribution->iCamRange[0];
        ASSERT_GE(recorded_, 3);  // more than the killed rows' two pages
        ASSERT_LE(recorded_, 12);
    }

public:
    static void setDword(const char* name, DWORD value) {
        WriteRegistryValue("Velmora", name, nyx::os::REG_DWORD, &value, sizeof value, nyx::os::HKEY_CURRENT_USER);
    }
    void give(int id) { command(id); }
    int images(const Writer& w) const { return w.images == kRecorded ? recorded_ : w.images; }

    // The disk takes no more than `bytes` for a file from now to the end of the save.
    void fillDisk(std::uint64_t bytes) {
        if (disk_) return;
        disk_.emplace(bytes);
        EXPECT_TRUE(disk_->set());
    }
    void emptyDisk() { disk_.reset(); }

    // Waits until the boxes scripted have come (the end of a recording comes later).
    void awaitBoxes() { waitUntil([this] { return script().remaining() == 0; }, 60000); }

    // The hot-pixel dialog of camera 1, opened once for its image of a long exposure.
    CHotPixel* hotPixelDialog();

    std::vector<Writer> writers();
    std::string save(const Writer& w, const Save& s);

    // The file read back by a reader not ours (python's at the test's end).
    void expectRead(Reader reader, const std::string& path, int images, const std::string& context) {
        if (reader == Reader::Tiff || reader == Reader::B16) reads_->add(reader, path, images, context);
        else EXPECT_EQ(readNow(reader, path, images), "") << context;
    }
    std::optional<Reads> reads_;

    int recorded_ = 0;
    std::optional<FileSizeLimit> disk_;
    QPointer<CHotPixel> hotPixels_;
    bool trapped_ = false;
    // what a row's file holds before the write that fails, where that is not the old file
    std::string keptInstead_;
};

CHotPixel* Replace::hotPixelDialog() {
    if (hotPixels_) return hotPixels_;
    CMainFrame* f = frame();
    // a recording of the closed aperture at an exposure of six seconds (the
    // list is made of a long exposure), started on the recorder bar
    expose(6000, true);
    in::click(toolButton(ID_ACQUIRE_SEQUENCE));
    EXPECT_TRUE(waitUntil([f] { return f->recording != 0; }, 60000));
    waitUntil([] { return false; }, 400);
    in::click(toolButton(ID_STOP_RECORDER));
    EXPECT_TRUE(waitUntil([f] { return f->recording == 0; }, 60000));
    command(ID_CAMERA_CREATE_HOTPIXEL);
    hotPixels_ = static_cast<CHotPixel*>(f->hotPixelDialog);
    if (hotPixels_) {
        in::click(hotPixels_->item(1023));  // Get Hot Pixel
        in::settle();
        EXPECT_GE(hotPixels_->list()->itemCount(), 1);
    }
    // the exposure of before, and a recording of it for the saves that follow
    expose(3000);
    recordWithEnter(300, ClickAt::Uncovered);
    frame()->recordUnsaved = 0;
    recorded_ = f->memDistribution->iCamRange[0];
    return hotPixels_;
}

std::vector<Writer> Replace::writers() {
    std::vector<Writer> list;
    auto fails = [](const Save& s) { return s.fault != Fault::None && s.fault != Fault::Killed; };

    // One image: File > Save Image, and File > Export File in each form.
    auto saveImage = [fails](Replace& t, const Save& s) {
        t.setDword("SaveInd", 1);
        t.script().expectFile({s.path}, "Save Image");
        if (s.exists) t.script().expectMessageBox("already exists", nyx::os::IDYES);
        if (fails(s)) t.script().expectMessageBox("Error saving File!", nyx::os::IDOK);
        t.give(ID_FILE_SAVE_RAW);
    };
    list.push_back({"image (b16)", "image.b16", "image.b16", Reader::B16, 1, saveImage});
    const std::string longName = std::string(250 - 4, 'L') + ".b16";  // no name beside it fits with ".saving"
    list.push_back({"image of a 250-character name", longName, longName, Reader::B16, 1, saveImage});
    const struct {
        const char* what;
        const char* name;
        int index;
        Reader reader;
    } exports[] = {
        {"Export File as FITS", "image.fts", 1, Reader::Fits},
        {"Export File as 8-bit TIFF", "image8.tif", 2, Reader::Picture},
        {"Export File as BMP", "image.bmp", 3, Reader::Picture},
        {"Export File as ASCII", "image.asc", 4, Reader::Ascii},
        {"Export File as JPEG", "image.jpg", 5, Reader::Picture},
        {"Export File as JPEG 2000", "image.jp2", 6, Reader::Picture},
        {"Export File as 48-bit TIFF", "image48.tif", 7, Reader::Picture},
    };
    for (const auto& e : exports) {
        const int index = e.index;
        list.push_back({e.what, e.name, e.name, e.reader, 1, [index, fails](Replace& t, const Save& s) {
                            t.setDword("ExportInd", static_cast<DWORD>(index));
                            t.script().expectFile({s.path}, "Export Image");
                            if (s.exists) t.script().expectMessageBox("already exists", nyx::os::IDYES);
                            if (fails(s)) t.script().expectMessageBox("Error saving File!", nyx::os::IDOK);
                            t.give(ID_FILE_EXPORT);
                        }});
    }

    // The recording: Save Raw Recorder Sequence in each form, with its comment file.
    auto saveSequence = [fails](int index) {
        return [index, fails](Replace& t, const Save& s) {
            t.setDword("SaveRecInd", static_cast<DWORD>(index));
            t.setDword("SaveSingle", 0);
            t.script().expectFile({s.path}, "Save Recorder");
            if (s.exists) t.script().expectMessageBox("already exists", index == 1 ? kYesToAll : nyx::os::IDYES);
            if (fails(s)) t.script().expectMessageBox("Error saving file", nyx::os::IDOK);
            else t.script().expectDialog("Comment for record", nyx::os::IDOK);
            t.give(ID_FILE_SAVE_REC_SEQUENCE);
        };
    };
    list.push_back({"sequence as multi-page TIFF", "run.tif", "run.tif", Reader::Tiff, kRecorded, saveSequence(2)});
    const std::string longRun = std::string(250 - 4, 'R') + ".tif";
    list.push_back({"sequence of a 250-character name", longRun, longRun, Reader::Tiff, kRecorded, saveSequence(2)});
    list.push_back({"sequence as .nyxraw", "run.nyxraw", "run.nyxraw", Reader::Tiff, kRecorded, saveSequence(3)});
    list.push_back({"sequence as b16 series", "series.b16", "series_0001.b16", Reader::B16, 1, saveSequence(1)});
    // the comment file of a sequence saved as b16 files: it holds the camera's
    // settings once the sequence is written; the disk fills while the comment
    // typed then is added, and the file stays as it was before that
    list.push_back({"comment of a sequence", "notes.b16", "notes.rec", Reader::Text, 1, [](Replace& t, const Save& s) {
                        t.setDword("SaveRecInd", 1);
                        t.script().expectFile({s.path}, "Save Recorder");
                        if (fs::exists(s.dir + "/notes_0001.b16")) t.script().expectMessageBox("already exists", kYesToAll);
                        if (s.fault == Fault::FullDisk) {
                            t.script().expectDialogEndedByInput("Comment for record", [&t, s](QWidget* w) {
                                t.keptInstead_ = readFile(s.dir + "/notes.rec");
                                t.fillDisk(s.diskLimit);
                                auto* d = static_cast<nyx::qt::Dialog*>(w);
                                in::click(d->item(2006));
                                in::type(QStringLiteral("a comment the disk has no room for"));
                                in::click(d->item(1));
                            });
                        } else {
                            t.script().expectDialog("Comment for record", nyx::os::IDOK);
                        }
                        if (s.fault != Fault::None && s.fault != Fault::Killed)
                            t.script().expectMessageBox("Error writing", nyx::os::IDOK);
                        t.give(ID_FILE_SAVE_REC_SEQUENCE);
                    },
                    false, true});

    // Export Recorder Sequence in each form: numbered files, stacks, videos.
    const struct {
        const char* what;
        const char* name;
        const char* target;
        int index;
        bool stack;
        Reader reader;
        int images;
    } sequences[] = {
        {"Export Recorder Sequence as FITS", "seq.fts", "seq_0001.fts", 1, false, Reader::Fits, 1},
        {"Export Recorder Sequence as 8-bit TIFF", "seq8.tif", "seq8_0001.tif", 2, false, Reader::Picture, 1},
        {"Export Recorder Sequence as an 8-bit TIFF stack", "stack8.tif", "stack8.tif", 2, true, Reader::Tiff, kRecorded},
        {"Export Recorder Sequence as BMP", "seq.bmp", "seq_0001.bmp", 3, false, Reader::Picture, 1},
        {"Export Recorder Sequence as ASCII", "seq.asc", "seq_0001.asc", 4, false, Reader::Ascii, 1},
        {"Export Recorder Sequence as AVI", "video.avi", "video.avi", 5, false, Reader::Video, kRecorded},
        {"Export Recorder Sequence as MPEG", "video.mpg", "video.mpg", 6, false, Reader::Video, kRecorded},
        {"Export Recorder Sequence as JPEG", "seq.jpg", "seq_0001.jpg", 7, false, Reader::Picture, 1},
        {"Export Recorder Sequence as JPEG 2000", "seq.jp2", "seq_0001.jp2", 8, false, Reader::Picture, 1},
        {"Export Recorder Sequence as WMV", "video.wmv", "video.wmv", 9, false, Reader::Video, kRecorded},
        {"Export Recorder Sequence as 48-bit TIFF", "seq48.tif", "seq48_0001.tif", 10, false, Reader::Picture, 1},
        {"Export Recorder Sequence as a 48-bit TIFF stack", "stack48.tif", "stack48.tif", 10, true, Reader::Tiff,
         kRecorded},
    };
    for (const auto& q : sequences) {
        const int index = q.index;
        const bool stack = q.stack;
        list.push_back({q.what, q.name, q.target, q.reader, q.images, [index, stack, fails](Replace& t, const Save& s) {
                            t.setDword("ExportRecorderInd", static_cast<DWORD>(index));
                            t.setDword("SaveTiffAsStack", stack ? 1 : 0);
                            t.script().expectFile({s.path}, "Export Recorder");
                            const bool numbered = !stack && index != 5 && index != 6 && index != 9;
                            // the dialog asks over the numbered files of the first nine forms only
                            if (s.exists && !(numbered && index == 10))
                                t.script().expectMessageBox("already exists", numbered ? kYesToAll : nyx::os::IDYES);
                            if (index != 1 && index != 4 && index != 10)
                                t.script().expectMessageBox(kEightBit, nyx::os::IDYES);
                            if (index == 5 || index == 6 || index == 9) t.script().expectDialog("Codec Setup", nyx::os::IDOK);
                            if (fails(s)) t.script().expectMessageBox("Error saving file", nyx::os::IDOK);
                            t.give(ID_FILE_EXPORT_SEQUENCE);
                        }});
    }

    // Direct Record To File, as one multi-page TIFF of three images.
    list.push_back({"direct recording", "rec.tif", "rec.tif", Reader::Tiff, 3,
                    [fails](Replace& t, const Save& s) {
                        t.setDword("ImageDirectInd", 3);
                        t.script().expectFile({s.path}, "Direct Record To File");
                        if (s.exists) t.script().expectMessageBox("already exists", nyx::os::IDYES);
                        if (s.fault == Fault::FullDisk) t.script().expectMessageBox("images saved.", nyx::os::IDOK);
                        else if (fails(s)) t.script().expectMessageBox("Camera 1: ", nyx::os::IDOK);
                        else t.script().expectMessageBox("\n3 images saved.", nyx::os::IDOK);
                        t.give(ID_FILE_DIRECT_RECORD);
                        t.awaitBoxes();
                    },
                    true});

    // Settings and lists.
    list.push_back({"camera settings", "cam.ncs", "cam.ncs", Reader::Bytes, 1, [fails](Replace& t, const Save& s) {
                        t.script().expectFile({s.path}, "Save Settings");
                        if (s.exists) t.script().expectMessageBox("already exists", nyx::os::IDYES);
                        if (fails(s)) t.script().expectMessageBox("Error writing", nyx::os::IDOK);
                        t.give(ID_CAMERA_SAVE_SETTINGS);
                    }});
    list.push_back({"hot-pixel list", "pixels.hot", "pixels.hot", Reader::Bytes, 1, [fails](Replace& t, const Save& s) {
                        CHotPixel* dialog = t.hotPixelDialog();
                        ASSERT_NE(dialog, nullptr);
                        t.script().expectFile({s.path}, "Save Hotpixel");
                        if (s.exists) t.script().expectMessageBox("already exists", nyx::os::IDYES);
                        if (fails(s)) t.script().expectMessageBox("cannot write file", nyx::os::IDOK);
                        in::click(dialog->item(1025));  // Save
                        in::settle();
                    }});
    // an image set is for a program without its recorder: last
    list.push_back({"image set", "run.set", "run.set", Reader::Text, 1,
                    [fails](Replace& t, const Save& s) {
                        if (t.frame()->RecorderAllocated()) t.give(ID_OPEN_RECORDER);
                        t.script().expectFile({s.path}, "Export Set");  // (no question over a set)
                        // the set's image is a new file beside it: on a full disk it cannot be
                        // written either, and the one box after the comment names both
                        t.script().expectDialog("Comment for set", nyx::os::IDOK);
                        if (fails(s)) t.script().expectMessageBox("Error writing", nyx::os::IDOK);
                        t.give(ID_FILE_SAVE_RAW_SET);
                    },
                    false, true});
    return list;
}

std::string Replace::save(const Writer& w, const Save& s) {
    script().reset();
    {
        std::optional<OrdinaryUser> user;
        if (s.fault == Fault::ReadOnly) user.emplace(s.dir);
        // a comment's disk fills only once its sequence is written
        if (s.fault == Fault::FullDisk && std::string(w.what) != "comment of a sequence") fillDisk(s.diskLimit);
        w.run(*this, s);
        awaitBoxes();
        emptyDisk();
    }
    EXPECT_EQ(script().remaining(), 0) << "a box or dialog that did not come";
    std::string text;
    for (const std::string& told : script().answered()) text += told + "\n";
    script().reset();
    return text;
}

// The rows killed for real, each in a process of its own: a single file
// replacing another and a new one, stopped where they would be put in place;
// a file of pages replacing another and a new one, and a recording over an
// old file, killed half-way through their pages.
struct KilledRow {
    const char* what;
    const char* writer;
    bool exists;
    int afterPages;  // 0: stopped at the rename over the file
};
const KilledRow kKilledRows[] = {
    {"an image over a file, killed as it is put in place", "Export File as FITS", true, 0},
    {"a new image, killed as it is put in place", "image (b16)", false, 0},
    {"a sequence over a file, killed half-way", "sequence as multi-page TIFF", true, 2},
    {"a new sequence, killed half-way", "sequence as multi-page TIFF", false, 2},
    {"a recording over a file, killed half-way", "direct recording", true, 1},
};
constexpr const char* kChildRow = "NYX_REPLACE_ROW";    // the killed row, in the child
constexpr const char* kChildPath = "NYX_REPLACE_PATH";  // and the file it saves

}  // namespace

// A row killed for real: the child the table below starts and kills.
TEST_F(Replace, KilledWhileSaving) {
    const char* row = std::getenv(kChildRow);
    const char* path = std::getenv(kChildPath);
    if (!row || !path) GTEST_SKIP() << "a child of the table below";
    std::signal(SIGXFSZ, SIG_DFL);
    ASSERT_NO_FATAL_FAILURE(ready());
    const auto k = std::find_if(std::begin(kKilledRows), std::end(kKilledRows),
                                [row](const KilledRow& r) { return r.what == std::string(row); });
    ASSERT_NE(k, std::end(kKilledRows)) << row;
    const std::vector<Writer> list = writers();
    const auto w = std::find_if(list.begin(), list.end(), [k](const Writer& x) { return x.what == std::string(k->writer); });
    ASSERT_NE(w, list.end()) << k->writer;
    Save s{fs::path(path).parent_path().string(), path, k->exists, Fault::Killed};
    if (k->afterPages > 0) {
        stopWriterAfter(k->afterPages);
    } else {
        RenameTrap* trap = RenameTrap::get();
        ASSERT_NE(trap, nullptr) << "no trap for a rename: " << std::strerror(errno);
        trap->stopAt((fs::path(s.dir) / w->target).string(), true);
    }
    w->run(*this, s);
    FAIL() << "the save ended without reaching its kill point";
}

// Every writer of a file the user names x every way a save over a file can
// fail or end: the old file stays whole, the box names the cause, and the
// next save takes away what an ended one left.
TEST_F(Replace, ASaveNeverDestroysWhatItReplaces) {
    // The rows killed for real run meanwhile, in processes of their own.
    struct Killed {
        const KilledRow* row;
        std::string dir, old;
        pid_t pid = -1;
        int signal = -1;
        bool reached = false;
    };
    std::vector<Killed> killed;
    for (const KilledRow& r : kKilledRows) {
        Killed k{&r, makeTempDir("replace-killed")};
        k.old = std::string("what the user saved before, ") + r.what + "\n";
        killed.push_back(k);
    }
    ASSERT_NO_FATAL_FAILURE(ready());
    reads_.emplace(makeTempDir("replace-reads"));
    const std::vector<Writer> list = writers();
    auto writerOf = [&list](const KilledRow& r) {
        return &*std::find_if(list.begin(), list.end(), [&r](const Writer& w) { return w.what == std::string(r.writer); });
    };
    for (Killed& k : killed)
        if (k.row->exists) {
            EXPECT_TRUE(writeFile(k.dir + "/" + writerOf(*k.row)->target, k.old));
        }
    // All of them start now: the trap below holds for what this process starts later too.
    for (Killed& k : killed) {
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, p[1], kChildSignal);
        // what the child says goes to a file beside its folder, shown when it did not reach its point
        posix_spawn_file_actions_addopen(&fa, 1, (k.dir + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        std::string a0 = self, a1 = "--nyx_test_files=tests/app/input/test_input_replace.cpp",
                    a2 = "--gtest_filter=Replace.KilledWhileSaving";
        char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back(std::string(kChildRow) + "=" + k.row->what);
        env.push_back(std::string(kChildPath) + "=" + k.dir + "/" + writerOf(*k.row)->name);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&k.pid, self.c_str(), &fa, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(p[1]);
        k.signal = p[0];
    }
    // Each is killed once it tells its kill point (or has ended on its own).
    std::thread killer([&killed] {
        for (;;) {
            std::vector<pollfd> waits;
            for (const Killed& k : killed)
                if (k.signal >= 0) waits.push_back({k.signal, POLLIN, 0});
            if (waits.empty() || ::poll(waits.data(), waits.size(), 240000) <= 0) break;
            for (Killed& k : killed) {
                pollfd p{k.signal, POLLIN, 0};
                if (k.signal < 0 || ::poll(&p, 1, 0) <= 0) continue;
                char byte = 0;
                k.reached = ::read(k.signal, &byte, 1) == 1;
                ::kill(k.pid, SIGKILL);
                ::waitpid(k.pid, nullptr, 0);
                ::close(k.signal);
                k.signal = -1;
            }
        }
        for (Killed& k : killed)
            if (k.signal >= 0) {
                ::kill(k.pid, SIGKILL);
                ::waitpid(k.pid, nullptr, 0);
            }
    });
    struct Join {
        std::thread& t;
        ~Join() {
            if (t.joinable()) t.join();
        }
    } join{killer};

    // The rows killed for real, checked once their processes are gone (and
    // before the image set closes the recorder their next saves need).
    bool killedChecked = false;
    auto checkKilled = [&] {
        if (killedChecked) return;
        killedChecked = true;
        join.t.join();
        for (const Killed& k : killed) {
            const KilledRow& r = *k.row;
            const Writer& w = *writerOf(r);
            SCOPED_TRACE(r.what);
            EXPECT_TRUE(k.reached) << "the save ended before its kill point:\n" << readFile(k.dir + ".log");
            const std::string target = k.dir + "/" + w.target;
            if (r.exists) {
                EXPECT_TRUE(readFile(target) == k.old) << "the old file changed by the kill";
            } else if (r.afterPages > 0) {
                // a new file of pages keeps the pages written whole at its name
                expectRead(Reader::Tiff, target, r.afterPages, std::string(r.what) + ", the pages at its name");
            } else {
                EXPECT_FALSE(fs::exists(target)) << "a killed new file looks whole at its name";
            }
            if (w.keepsPartial && r.exists) {
                const std::string partial = nyx::os::taggedName(target, "partial", 5);
                expectRead(Reader::Tiff, partial, r.afterPages, std::string(r.what) + ", the killed recording's pages");
            } else {
                EXPECT_EQ(hasLeftover(k.dir), r.exists || r.afterPages == 0)
                << "the killed save's file beside the name; in its folder: " << ::testing::PrintToString(entriesOf(k.dir))
                << "\n" << readFile(k.dir + ".log");
            }
            // the next save of the name: what the killed one left goes, the new file is whole
            Save s{k.dir, k.dir + "/" + w.name, fs::exists(target), Fault::None};
            save(w, s);
            EXPECT_FALSE(readFile(target) == k.old) << "the next save wrote nothing";
            expectRead(w.reader, target, images(w), std::string(r.what) + ", the next save");
            EXPECT_FALSE(hasLeftover(k.dir)) << "left beside the name after the next save";
        }
    };

    RenameTrap* trap = RenameTrap::get();
    ASSERT_NE(trap, nullptr) << "no trap for a rename: " << std::strerror(errno);
    trapped_ = true;
    for (const Writer& w : list) {
        // a hang of one writer is caught within its own row's time
        nyx::qt::testing::armWatchdog(60, std::string("Replace: ") + w.what);
        if (w.what == std::string("image set")) checkKilled();
        SCOPED_TRACE(w.what);
        // written whole where nothing hinders it: the size of a save
        Save fine{makeTempDir("replace-fine")};
        fine.path = fine.dir + "/" + w.name;
        const std::string told = save(w, fine);
        const std::string written = fine.dir + "/" + w.target;
        ASSERT_TRUE(fs::exists(written)) << told;
        expectRead(w.reader, written, images(w), std::string(w.what) + ", a new file");
        const std::uint64_t size = fs::file_size(written);

        for (Fault fault : {Fault::FullDisk, Fault::ReadOnly, Fault::Link, Fault::Killed}) {
            SCOPED_TRACE(faultName(fault));
            Save s{makeTempDir("replace"), "", true, fault, size / 2};
            s.path = s.dir + "/" + w.name;
            const std::string target = s.dir + "/" + w.target;
            const std::string victim = makeTempDir("replace-victim") + "/" + w.target;
            std::string old;
            for (int i = 0; old.size() < size / 3 + 8; ++i) old += "what the user saved before, line " + std::to_string(i) + "\n";
            EXPECT_TRUE(writeFile(fault == Fault::Link ? victim : target, old));
            if (fault == Fault::Link) {
                EXPECT_EQ(::symlink(victim.c_str(), target.c_str()), 0);
            }
            if (fault == Fault::ReadOnly) {
                EXPECT_EQ(::chmod(target.c_str(), 0444), 0);
            }
            const std::vector<std::string> before = entriesOf(s.dir);
            keptInstead_.clear();
            // ended where the file would be put in place, as a kill there ends it
            if (fault == Fault::Killed) trap->stopAt(target, false);
            const std::string box = save(w, s);
            const bool stopped = trap->stopped();
            trap->stopAt({}, false);
            ::chmod(s.dir.c_str(), 0755);
            // the old file as it was (or as the save's first write left it)
            if (!keptInstead_.empty()) {
                EXPECT_FALSE(keptInstead_ == old) << "nothing written before the write that failed";
                old = keptInstead_;
            }
            EXPECT_TRUE(readFile(fault == Fault::Link ? victim : target) == old) << "the old file changed\n" << box;
            if (fault == Fault::Link) {
                EXPECT_TRUE(fs::is_symlink(target));
            }
            if (fault == Fault::Killed) {
                EXPECT_TRUE(stopped) << "the save never came to put its file in place:\n" << box;
                // the file it wrote, beside the old one: a recording's under its partial name, readable
                const std::string partial = nyx::os::taggedName(target, "partial", 5);
                if (w.keepsPartial) expectRead(Reader::Tiff, partial, images(w), std::string(w.what) + ", ended: its pages");
                else EXPECT_TRUE(hasLeftover(s.dir)) << "the file it wrote, beside the old one";
                // the next save of the name: what the ended one left goes, the new file is whole
                s.fault = Fault::None;
                save(w, s);
                EXPECT_FALSE(readFile(target) == old) << "the next save wrote nothing";
                expectRead(w.reader, target, images(w), std::string(w.what) + ", the save after the ended one");
                EXPECT_FALSE(hasLeftover(s.dir)) << "left beside the name after the next save";
                if (w.keepsPartial) {
                    EXPECT_TRUE(fs::exists(partial)) << "the partial recording is the user's";
                }
                continue;
            }
            // the cause, named
            const char* cause = fault == Fault::FullDisk ? "File too large"
                                : fault == Fault::ReadOnly ? "Permission denied"
                                                           : "a symbolic link is at that name";
            EXPECT_NE(box.find(cause), std::string::npos) << box;
            // nothing begun and left beside it; a recording keeps what it recorded, named as partial
            EXPECT_FALSE(hasLeftover(s.dir)) << box;
            std::vector<std::string> after = entriesOf(s.dir);
            if (w.keepsPartial && fault == Fault::FullDisk) {
                const std::string partial = fs::path(nyx::os::taggedName(target, "partial", 5)).filename().string();
                expectRead(Reader::Tiff, s.dir + "/" + partial, -1, std::string(w.what) + ", its pages on a full disk");
                EXPECT_NE(box.find(partial), std::string::npos) << box;
                after.erase(std::remove(after.begin(), after.end(), partial), after.end());
            }
            if (!w.makesOthers) {
                EXPECT_EQ(after, before) << box;
            }
        }
    }

    checkKilled();
    reads_->check();
}
