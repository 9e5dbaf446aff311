// Export Recorder Sequence and Export File over a recording of the simulated
// cameras: every file type read back by an independent reader (fitsverify,
// tiffinfo, tifffile, numpy, ImageMagick, opj_dump, ffprobe), raw pixels
// compared with the simulator's pattern per recorded image, the numbering and
// stem rules, the questions and their refusals, a camera lost during an export
// from camera memory, and the Insert key's quick save.
#include "../frame/browser_fixture.h"
#include "../frame/options_dialog_driver.h"

#include "drivers/vq4/kamvq4.h"
#include "os/bitmap.h"
#include "windows/camwinanz.h"
#include "os/handles.h"
#include "qt/dialog.h"
#include "qt/keys.h"
#include "qt/notify.h"
#include "sim/image_source.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace browsertest;

namespace {

constexpr int kSaveAll = 2027, kFirst = 2023, kLast = 2025, kStep = 2114, kMultiTif = 2058;
constexpr int kUseNumber = 2021, kAllImages = 2022;

nyx::qt::Dialog* panelOf(QWidget* w) {
    for (nyx::qt::Dialog* d : w->findChildren<nyx::qt::Dialog*>())
        if (d->templateId() != 0) return d;
    return nullptr;
}

void pickType(QWidget* w, int entry) {
    auto* combo = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    combo->setCurrentIndex(entry);
    // a click on the entry: both signals, the second one tells the panel
    emit combo->activated(entry);
    emit combo->textActivated(combo->itemText(entry));
}

void setCheck(nyx::qt::Dialog& p, int id, bool on) {
    if ((p.isButtonChecked(id) != 0) != on) p.itemAs<QAbstractButton>(id)->click();
}

// What a person fills in on the export panel: type entry (0-based), range, step, stack.
struct Range {
    int entry;
    int first = 1, last = 3, step = 1;
    bool multiTif = false;
};
std::function<void(QWidget*)> fillPanel(Range r) {
    return [r](QWidget* w) {
        nyx::qt::Dialog* p = panelOf(w);
        ASSERT_NE(p, nullptr);
        pickType(w, r.entry);
        setCheck(*p, kSaveAll, false);
        p->setItemText(kFirst, QString::number(r.first));
        p->setItemText(kLast, QString::number(r.last));
        p->setItemText(kStep, QString::number(r.step));
        nyx::qt::Notification leave{nyx::os::WM_COMMAND, kStep, nyx::qt::EN_KILLFOCUS};
        p->notify(leave);
        setCheck(*p, kMultiTif, r.multiTif);
    };
}

// With NYX_SCREENSHOT_DIR set, the dialog as the user sees it.
void keep(const QImage& img, const std::string& name) {
    const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
    if (dir && *dir) img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

std::string nameProposed(QWidget* w) {
    return w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text().toStdString();
}

class Export : public SCmosFrame {
protected:
    void SetUp() override {
        SCmosFrame::SetUp();
        dir = nyx::test::makeTempDir("export");
    }
    void TearDown() override {
        CKamVQ4::WaitHook = nullptr;
        SCmosFrame::TearDown();
    }
    // The default simulated CCD cameras on one board (camera memory), found by the frame's scan.
    void scanCcd(const char* simulation, int cameras) {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(simulation));
        camscan::setRegistry("MemGetProz", 10);  // the smallest share: the block is really touched
        ASSERT_NO_FATAL_FAILURE(create());
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(8ull << 30, 4ull << 30));
        script().expectMessageBox(camscan::kLogPrompt, nyx::os::IDYES);
        frame->ScanCameras(0, 0);
        pump();
        ASSERT_EQ(script().remaining(), 0);
        ASSERT_TRUE(frame->camerasInitialised);
    }
    // The simulator's frame number of each recorded image (index 0 = image 1).
    void learnFrames(int count) {
        CKamSlot* slot = frame->camSlots[0];
        bits = slot->GetBitDepth();
        width = slot->GetWidth();
        height = slot->GetHeight();
        frames.clear();
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(slot->GetRecorderImage(i, width * height * 2, 0), 0);
            const auto f = nyx::test::slotchain::FindPatternFrame(*slot);
            ASSERT_GE(f.frame, 0) << i;
            frames.push_back(f.frame);
        }
        memoryShift = slot->GetAlignUpper() == 1 ? 16 - bits : 0;
    }
    // The camera's value at (x, y) of recorded image `image` (1-based).
    int pattern(int x, int y, int image) const {
        return nyx::sim::patternValue(x, y, frames[image - 1], static_cast<std::uint16_t>(bits));
    }
    std::string python(const std::string& code, const std::string& args) {
        const std::string file = dir + "/check.py";
        EXPECT_TRUE(nyx::test::writeFile(file, code));
        return nyx::test::runCommand("/usr/bin/python3 " + file + " " + args + " 2>&1");
    }
    void exportSequence() {
        frame->OnExportRecorderSequence();
        pump();
        EXPECT_EQ(script().remaining(), 0);
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir + "/" + name); }
    // The camera's image cut to w x h pixels from the sensor's corner.
    void window(int w, int h) {
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        CKamSlot* slot = frame->camSlots[0];
        ASSERT_EQ(slot->GetCameraStruct(cam.get()), 0);
        cam->strSensor.wRoiX0 = 1;
        cam->strSensor.wRoiX1 = static_cast<WORD>(w);
        cam->strSensor.wRoiY0 = 1;
        cam->strSensor.wRoiY1 = static_cast<WORD>(h);
        ASSERT_EQ(slot->SetCameraStruct(cam.get()), 0);
        slot->ReloadSize();
        ASSERT_EQ(slot->GetWidth(), w);
        ASSERT_EQ(slot->GetHeight(), h);
    }
    // The B/W display bitmap of recorder image `image` (1-based) as the
    // window shows it, rows top first, into a file of bytes.
    void keepDisplay(int image, const std::string& name) {
        CKamSlot* slot = frame->camSlots[0];
        slot->ShowRecorderImage(image - 1, 1, 0);
        const nyx::Bitmap* b = slot->GetBitmapBW(0, 0);
        ASSERT_NE(b, nullptr);
        std::string bytes;
        for (int y = 0; y < b->height(); ++y)
            bytes.append(reinterpret_cast<const char*>(b->pixel(0, y)), static_cast<std::size_t>(b->width()));
        ASSERT_TRUE(nyx::test::writeFile(dir + "/" + name, bytes));
        displayW = b->width();
        displayH = b->height();
    }
    std::string dir;
    int displayW = 0, displayH = 0;
    std::vector<int> frames;
    int bits = 16, memoryShift = 0, width = 0, height = 0;  // memoryShift: upper-aligned pixels in memory
};

constexpr const char* kEightBit = "Saving 8bit data";
constexpr const char* kTwoCcdBoard =
    "[Camera.cam0]\nProfile=ccd\n[Camera.cam1]\nProfile=ccd\n[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n";

}  // namespace

// FITS, ASCII and 48-bit RGB TIFF take the raw pixels of the images in the range at the step.
TEST_F(Export, RawTypesCarryTheRecordedPixels) {
    ASSERT_NO_FATAL_FAILURE(scanCamera());
    ASSERT_EQ(record(5), 5);
    ASSERT_NO_FATAL_FAILURE(learnFrames(5));

    // FITS of 1..5 at step 2: images 1, 3, 5 as run_0001..0003 (the stem's number goes)
    script().expectFile({dir + "/run_0007.fts"}, "Export Recorder", [](QWidget* w) {
        fillPanel({0, 1, 5, 2})(w);
        keep(grab(w), "export-recorder");
    });
    exportSequence();
    const char* fits =
        "import sys,numpy\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "h=d[:2880*4].decode('ascii','replace')\n"
        "cards=[h[i:i+80] for i in range(0,len(h),80)]\n"
        "end=[i for i,c in enumerate(cards) if c.startswith('END')][0]\n"
        "start=(end*80//2880+1)*2880\n"
        "w=int([c for c in cards if c.startswith('NAXIS1')][0].split('=')[1]);hh=int([c for c in cards if "
        "c.startswith('NAXIS2')][0].split('=')[1])\n"
        "zero=32768 if any(c.startswith('BZERO') for c in cards) else 0\n"
        "a=numpy.frombuffer(d,dtype='>i2' if zero else '>u2',count=w*hh,offset=start).astype(numpy.int64)+zero\n"
        "a=a.reshape(hh,w)[::-1]\n"  // the first row of a FITS image is its bottom row
        "print(w,hh,a[20,5],a[30,40])\n";
    for (int k = 0; k < 3; ++k) {
        const int image = 1 + 2 * k;
        char name[32];
        std::snprintf(name, sizeof name, "run_%04d.fts", k + 1);
        ASSERT_TRUE(exists(name)) << name;
        const std::string verify = nyx::test::runCommand("fitsverify -q " + dir + "/" + name + " 2>&1");
        EXPECT_NE(verify.find("OK"), std::string::npos) << verify;
        char expect[96];
        // the file holds the pixels as the camera keeps them
        std::snprintf(expect, sizeof expect, "%d %d %d %d\n", width, height, pattern(5, 20, image) << memoryShift,
                      pattern(40, 30, image) << memoryShift);
        EXPECT_EQ(python(fits, dir + "/" + name), expect) << name;
    }
    EXPECT_FALSE(exists("run_0004.fts"));
    EXPECT_FALSE(exists("run_0007.fts"));

    // ASCII of 4..5, numbering from 1: one text line per row, values at the camera's bit depth
    script().expectFile({dir + "/txt.asc"}, "Export Recorder", fillPanel({3, 4, 5, 1}));
    exportSequence();
    const char* ascii =
        "import sys\n"
        "for i,l in enumerate(open(sys.argv[1])):\n"
        "    if i==20: print(int(l.split()[5])); break\n";
    EXPECT_EQ(python(ascii, dir + "/txt_0002.asc"), std::to_string(pattern(5, 20, 5)) + "\n");

    // 48-bit RGB TIFF per image and as one stack of pages
    script().expectFile({dir + "/rgb.tif"}, "Export Recorder", fillPanel({9, 2, 3, 1}));
    exportSequence();
    const char* rgb =
        "import sys,tifffile\n"
        "for f in sys.argv[1:]:\n"
        "    t=tifffile.TiffFile(f)\n"
        "    print(len(t.pages),t.pages[0].dtype,t.pages[0].shape)\n";
    char expect[96];
    std::snprintf(expect, sizeof expect, "1 uint16 (%d, %d, 3)\n1 uint16 (%d, %d, 3)\n", height, width, height, width);
    EXPECT_EQ(python(rgb, dir + "/rgb_0001.tif " + dir + "/rgb_0002.tif"), expect);
    script().expectFile({dir + "/stack.tif"}, "Export Recorder", fillPanel({9, 1, 4, 1, true}));
    exportSequence();
    std::snprintf(expect, sizeof expect, "4 uint16 (%d, %d, 3)\n", height, width);
    EXPECT_EQ(python(rgb, dir + "/stack.tif"), expect);
    EXPECT_EQ(frame->sequenceOutputRunning, 0);
    EXPECT_EQ(frame->fileLoopState, 0);
}

// The 8-bit types: per image and as a stack, BMP, JPEG, JPEG 2000, after the question.
TEST_F(Export, EightBitTypesAfterTheQuestion) {
    ASSERT_NO_FATAL_FAILURE(scanCamera());
    ASSERT_EQ(record(4), 4);
    ASSERT_NO_FATAL_FAILURE(learnFrames(4));
    struct Case {
        Range range;
        const char* chosen;
        std::vector<const char*> files;
        const char* reader;  // command on each file; its output must hold `expect`
        const char* expect;
    } cases[] = {
        {{1, 1, 3, 2}, "grey.tif", {"grey_0001.tif", "grey_0002.tif"}, "tiffinfo", "Bits/Sample: 8"},
        {{2, 1, 2}, "pic_0003A.bmp", {"pic_0001.bmp", "pic_0002.bmp"}, "identify -format '%m %z %[type]'", "BMP3 8 Grayscale"},
        {{6, 2, 3}, "still.jpg", {"still_0001.jpg", "still_0002.jpg"}, "identify -format '%m %Q'", "JPEG"},
        {{7, 3, 4}, "wave.jp2", {"wave_0001.jp2", "wave_0002.jp2"}, "opj_dump -i", "x1=2080, y1=2048"},
    };
    for (const Case& c : cases) {
        script().expectFile({dir + "/" + c.chosen}, "Export Recorder", fillPanel(c.range));
        script().expectMessageBox(kEightBit, nyx::os::IDYES);
        exportSequence();
        for (const char* f : c.files) {
            const std::string out = nyx::test::runCommand(std::string(c.reader) + " " + dir + "/" + f + " 2>&1");
            EXPECT_NE(out.find(c.expect), std::string::npos) << f << ": " << out;
        }
    }
    // a stack of 8-bit pages: one file, a page per image
    script().expectFile({dir + "/pages.tif"}, "Export Recorder", fillPanel({1, 1, 4, 1, true}));
    script().expectMessageBox(kEightBit, nyx::os::IDYES);
    exportSequence();
    const std::string pages = python(
        "import sys,tifffile\n"
        "t=tifffile.TiffFile(sys.argv[1]);print(len(t.pages),t.pages[0].dtype,t.pages[0].shape)\n",
        dir + "/pages.tif");
    EXPECT_EQ(pages, "4 uint8 (2048, 2080)\n");
    // the dialog's choices stay for the next export
    EXPECT_EQ(GetRegistryDword("SaveTiffAsStack"), 1);
    EXPECT_EQ(GetRegistryDword("ExportRecorderInd"), 2);
}

// Something planted at a numbered name of a JPEG export (a link to a file of
// the user, a FIFO) is neither written through nor waited on: the export
// stops there and the user is told what sat at that name.
TEST_F(Export, WhatSitsAtANumberedNameIsToldNotWrittenThrough) {
    ASSERT_NO_FATAL_FAILURE(scanCamera());
    ASSERT_EQ(record(3), 3);
    const std::string victim = nyx::test::makeTempDir("victim") + "/notes.txt";
    ASSERT_TRUE(nyx::test::writeFile(victim, "the user's own notes"));
    struct Case {
        const char* stem;
        std::function<bool(const std::string&)> plant;
        const char* told;
    } cases[] = {
        {"ln", [&](const std::string& at) { return ::symlink(victim.c_str(), at.c_str()) == 0; },
         "a symbolic link is at that name"},
        {"ff", [](const std::string& at) { return ::mkfifo(at.c_str(), 0644) == 0; },
         "something other than a regular file (a FIFO, device or socket) is at that name"},
    };
    for (const Case& c : cases) {
        const std::string at = dir + "/" + c.stem + "_0002.jpg";
        ASSERT_TRUE(c.plant(at));
        const std::string reason = "cannot create " + at + ": " + c.told;
        script().expectFile({dir + "/" + c.stem + ".jpg"}, "Export Recorder", fillPanel({6, 1, 3}));
        script().expectMessageBox("already exists", nyx::os::IDYES);  // the name is taken: the user goes on
        script().expectMessageBox(kEightBit, nyx::os::IDYES);
        script().expectMessageBox("Error saving file\n" + reason, nyx::os::IDOK);  // one box, with the reason
        exportSequence();
        EXPECT_TRUE(exists(std::string(c.stem) + "_0001.jpg"));
        EXPECT_FALSE(exists(std::string(c.stem) + "_0003.jpg"));  // stopped at the name
        struct stat st {};
        ASSERT_EQ(::lstat(at.c_str(), &st), 0);  // left as it was
        EXPECT_TRUE(S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode));
    }
    EXPECT_EQ(nyx::test::readFile(victim), "the user's own notes");
}

// What the process writes to standard error meanwhile (the offscreen
// platform's note on window size hints left out: it is the test display's).
class ExportStderr {
public:
    ExportStderr() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = ::dup(2);
        if (file_ && saved_ >= 0) ::dup2(::fileno(file_), 2);
    }
    ~ExportStderr() { text(); }
    std::string text() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
            if (file_) {
                std::rewind(file_);
                char buf[4096];
                for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) all_.append(buf, n);
                std::fclose(file_);
                file_ = nullptr;
            }
        }
        std::string kept;
        std::istringstream in(all_);
        for (std::string line; std::getline(in, line);)
            if (line != "This plugin does not support propagateSizeHints()") kept += line + "\n";
        return kept;
    }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    std::string all_;
};

// Videos: one file of the images at the step, the codec dialog with the
// first image, and nothing written to standard error on the way.
TEST_F(Export, VideosCountTheImagesAtTheStep) {
    ASSERT_NO_FATAL_FAILURE(scanCamera());
    ASSERT_EQ(record(5), 5);
    SetRegistryDword("AVIMPGXRes", 320);  // small videos: the dialog's resolution
    SetRegistryDword("AVIMPGYRes", 320);
    struct Case {
        Range range;
        const char* chosen;
        const char* file;
        int frames;
    } cases[] = {
        {{4, 1, 5, 2}, "clip_0007.avi", "clip_0007.avi", 3},  // the stem keeps its number
        {{5, 1, 4, 1}, "clip.mpg", "clip.mpg", 4},
        {{8, 2, 4, 1}, "clip_0007A.wmv", "clip.wmv", 3},  // an A/B stem loses it
    };
    for (const Case& c : cases) {
        script().expectFile({dir + "/" + c.chosen}, "Export Recorder", fillPanel(c.range));
        script().expectMessageBox(kEightBit, nyx::os::IDYES);
        script().expectDialog("Codec Setup", nyx::os::IDOK);
        ExportStderr err;
        exportSequence();
        EXPECT_EQ(err.text(), "") << c.file;
        const std::string count = nyx::test::runCommand(
            "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
            dir + "/" + c.file + " 2>&1");
        EXPECT_EQ(count, std::to_string(c.frames) + "\n") << c.file;
    }
    // cancelling the codec dialog fails the export
    script().expectFile({dir + "/gone.avi"}, "Export Recorder", fillPanel({4, 1, 3, 1}));
    script().expectMessageBox(kEightBit, nyx::os::IDYES);
    script().expectDialog("Codec Setup", nyx::os::IDCANCEL);
    script().expectMessageBox("Error saving file", nyx::os::IDOK);
    exportSequence();
    EXPECT_FALSE(exists("gone.avi"));
    EXPECT_EQ(frame->sequenceOutputRunning, 0);
}

// Refusals: nothing recorded, the 8-bit question declined, a type of no kind;
// a range above 9999 names six digits.
TEST_F(Export, RefusalsAndSixDigitNames) {
    ASSERT_NO_FATAL_FAILURE(scanCamera());
    frame->memDistribution->iCamRange[0] = 0;
    script().expectMessageBox("Nothing recorded...", nyx::os::IDOK);
    exportSequence();

    ASSERT_EQ(record(3), 3);
    // both commands need the recorder memory and no single acquisition or continuous run
    for (int id : {41136, 41137}) {
        EXPECT_TRUE(frame->router().update(id).isEnabled()) << id;
        frame->continuousRun = 1;
        EXPECT_FALSE(frame->router().update(id).isEnabled()) << id;
        frame->continuousRun = 0;
        frame->memDistribution->iState &= ~1;
        EXPECT_FALSE(frame->router().update(id).isEnabled()) << id;
        frame->memDistribution->iState |= 1;
    }
    WriteRegistryValue("Velmora", "Path", nyx::os::REG_SZ, "/kept/", 7, nyx::os::HKEY_CURRENT_USER);
    WriteRegistryValue("Velmora", "File", nyx::os::REG_SZ, "kept.b16", 9, nyx::os::HKEY_CURRENT_USER);
    script().expectFile({dir + "/no.tif"}, "Export Recorder", fillPanel({1, 1, 3}));
    script().expectMessageBox(kEightBit, nyx::os::IDNO);
    exportSequence();
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    char text[32] = {};
    unsigned size = sizeof text;
    ASSERT_EQ(ReadRegistryValue("Velmora", "File", text, &size, nyx::os::HKEY_CURRENT_USER), 0);
    EXPECT_STREQ(text, "kept.b16");
    size = sizeof text;
    ASSERT_EQ(ReadRegistryValue("Velmora", "Path", text, &size, nyx::os::HKEY_CURRENT_USER), 0);
    EXPECT_STREQ(text, "/kept/");

    // the type of no kind keeps the last export's 8-bit TIFF: its question comes first
    script().expectFile({dir + "/notes.txt"}, "Export Recorder", [](QWidget* w) { pickType(w, 10); });
    script().expectMessageBox(kEightBit, nyx::os::IDYES);
    script().expectMessageBox("File Type not supported!", nyx::os::IDOK);
    exportSequence();
    EXPECT_TRUE(std::filesystem::is_empty(dir));

    // a recorder that counts 12000 images: the last two of them, numbered from 1 with six digits
    frame->memDistribution->iCamRange[0] = 12000;
    script().expectFile({dir + "/long.fts"}, "Export Recorder", fillPanel({0, 11999, 12000}));
    exportSequence();
    EXPECT_TRUE(exists("long_000001.fts"));
    EXPECT_TRUE(exists("long_000002.fts"));
    EXPECT_FALSE(exists("long_0001.fts"));
}

// A CCD camera's recording in camera memory: the camera goes during a FITS export.
TEST_F(Export, CameraLostDuringExportFromCameraMemory) {
    ASSERT_NO_FATAL_FAILURE(scanCcd("[Camera.cam0]\nProfile=ccd\n[Board.0]\nType=me4\nPort0=cam0\n", 1));
    // The run ends after its four images; the camera goes on filling its
    // memory on its own clock until the stop reaches it, so it may hold more.
    ASSERT_GE(record(4), 4);
    auto cam = simCamera();
    bool gone = false;
    // buffers the camera never fills time out at once
    CKamVQ4::WaitHook = [&gone](HANDLE event, DWORD ms) {
        return gone ? DWORD{WAIT_TIMEOUT} : nyx_WaitForSingleObject(event, ms);
    };
    QTimer unplug;
    QObject::connect(&unplug, &QTimer::timeout, [&] {
        if (!gone && exists("ccd_0001.fts")) {
            cam->disconnect();
            gone = true;
        }
    });
    unplug.start(0);
    script().expectFile({dir + "/ccd.fts"}, "Export Recorder", fillPanel({0, 1, 4}));
    script().expectMessageBox("Camera 1: ", nyx::os::IDOK);
    exportSequence();
    const std::vector<std::string> answered = script().answered();
    ASSERT_FALSE(answered.empty());
    const std::string& box = answered.back();
    EXPECT_NE(box.find("Camera 1: Application error 80104001"), std::string::npos) << box;
    EXPECT_NE(box.find("Error while waiting for a picture.!"), std::string::npos) << box;
    unplug.stop();
    EXPECT_TRUE(exists("ccd_0001.fts"));
    EXPECT_FALSE(exists("ccd_0002.fts"));
    EXPECT_TRUE(g_LogFile.Contains("Camera 1: "));
    EXPECT_EQ(frame->sequenceOutputRunning, 0);
    EXPECT_EQ(frame->fileLoopState, 0);
    cam->reconnect();
}

// The display turned and mirrored: each page of the 8-bit and 48-bit stacks,
// and a 48-bit Export File, shows the image as the window does.
TEST_F(Export, TurnedAndMirroredExportsShowWhatTheDisplayShows) {
    ASSERT_NO_FATAL_FAILURE(scanCamera());
    ASSERT_NO_FATAL_FAILURE(window(320, 192));  // wide: a turned page is tall
    ASSERT_EQ(record(3), 3);
    CCamWinAnz* view = frame->bwWindows[0][0];
    ASSERT_NE(view, nullptr);
    view->router().execute(ID_MIRROR);
    view->router().execute(ID_ROTATE_LEFT);
    const auto stacks = [&](const std::string& tag) {
        script().expectFile({dir + "/" + tag + "8.tif"}, "Export Recorder", fillPanel({1, 1, 3, 1, true}));
        script().expectMessageBox(kEightBit, nyx::os::IDYES);
        exportSequence();
        script().expectFile({dir + "/" + tag + "48.tif"}, "Export Recorder", fillPanel({9, 1, 3, 1, true}));
        exportSequence();
    };
    stacks("turned");
    for (int k = 1; k <= 3; ++k) ASSERT_NO_FATAL_FAILURE(keepDisplay(k, "display" + std::to_string(k)));
    EXPECT_EQ(displayW, 192);
    EXPECT_EQ(displayH, 320);
    frame->incFileCnt = 0;
    frame->shownRecImage[0] = 1;  // image 2
    script().expectFile({dir + "/one48.tif"}, "Export Image", [](QWidget* w) { pickType(w, 6); });
    frame->OnExportFile();
    EXPECT_EQ(script().remaining(), 0);
    view->router().execute(ID_ROTATE_LEFT);  // upright again, still mirrored
    stacks("upright");

    const std::string out = python(
        "import sys,tifffile,numpy as np\n"
        "d=sys.argv[1]\n"
        "t8,u8,t48,u48,one=(tifffile.imread(d+'/'+n+'.tif') for n in ('turned8','upright8','turned48','upright48','one48'))\n"
        "shown=[np.fromfile(d+'/display%d'%k,np.uint8).reshape(t8.shape[1:]) for k in (1,2,3)]\n"
        "ks=[k for k in (1,3) if all(np.array_equal(t8[i],np.rot90(u8[i],k)) for i in range(3))]\n"
        "print(t8.shape,t48.shape,len(ks),all(np.array_equal(t8[i],shown[i]) for i in range(3)),\n"
        "      bool(ks) and all(np.array_equal(t48[i],np.rot90(u48[i],ks[0])) for i in range(3)),\n"
        "      np.array_equal(one,t48[1]),len(np.unique(t8[0]))>8)\n",
        dir);
    EXPECT_EQ(out, "(3, 320, 192) (3, 320, 192, 3) 1 True True True True\n");
}

// The colour converter fails (NYX_Conv without memory): a 48-bit export
// writes no file that looks complete, whether the first image or a later one
// fails, and the log says why.
TEST_F(Export, AFailedColourConversionLeavesNoFile) {
    ASSERT_NO_FATAL_FAILURE(scanCamera());
    ASSERT_EQ(record(4), 4);
    struct Unfail {
        ~Unfail() { unsetenv("NYX_CONV_FAIL"); }
    } unfail;
    constexpr const char* kWhy = "could not be converted to 48-bit colour";
    setenv("NYX_CONV_FAIL", "NYX_Convert16TOCOL16", 1);
    script().expectFile({dir + "/stack.tif"}, "Export Recorder", fillPanel({9, 1, 4, 1, true}));
    script().expectMessageBox("Error saving file", nyx::os::IDOK);
    exportSequence();
    EXPECT_FALSE(exists("stack.tif"));
    EXPECT_TRUE(g_LogFile.Contains(kWhy));
    script().expectFile({dir + "/each.tif"}, "Export Recorder", fillPanel({9, 1, 2}));
    script().expectMessageBox("Error saving file", nyx::os::IDOK);  // one box, with the reason
    exportSequence();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_NE(script().answered().back().find(kWhy), std::string::npos) << script().answered().back();
    EXPECT_TRUE(std::filesystem::is_empty(dir));

    // the converter fails once the stack has its first page
    setenv("NYX_CONV_FAIL", "NYX_Convert16TOCOL16@2", 1);
    script().expectFile({dir + "/late.tif"}, "Export Recorder", fillPanel({9, 1, 4, 1, true}));
    script().expectMessageBox("Error saving file", nyx::os::IDOK);
    exportSequence();
    EXPECT_FALSE(exists("late.tif"));
    EXPECT_EQ(frame->sequenceOutputRunning, 0);
}

namespace {

void setString(const char* name, const std::string& value) {
    WriteRegistryValue("Velmora", name, nyx::os::REG_SZ, value.c_str(), static_cast<unsigned>(value.size() + 1),
                       nyx::os::HKEY_CURRENT_USER);
}

}  // namespace

// Export File's numbered names: the next number, the wrap at 1000, a name without three digits.
TEST_F(Export, ExportFileNumbering) {
    ASSERT_NO_FATAL_FAILURE(scanCamera());
    ASSERT_EQ(record(3), 3);
    setString("Path", dir + "/");
    setString("File", "test0041.tif");
    SetRegistryDword("ExportInd", 2);
    frame->incFileCnt = 1;
    std::string proposed;
    script().expectFile({}, "Export Image", [&](QWidget* w) {
        proposed = nameProposed(w);
        keep(grab(w), "export-image");
    });
    frame->OnExportFile();
    EXPECT_EQ(proposed, "test0042.tif");

    setString("File", "test0999.tif");
    script().expectMessageBox("9999 reached!", nyx::os::IDOK);
    script().expectFile({dir + "/test0000.tif"}, "Export Image", [&](QWidget* w) { proposed = nameProposed(w); });
    frame->OnExportFile();
    EXPECT_EQ(proposed, "test0000.tif");
    const std::string grey = nyx::test::runCommand("identify -format '%m %z %[colorspace]' " + dir + "/test0000.tif");
    EXPECT_EQ(grey, "TIFF 8 Gray");
    EXPECT_EQ(frame->incFileCnt, 1);

    // numbering asks for three digits at the end of the chosen name
    script().expectFile({dir + "/shot.tif"}, "Export Image");
    script().expectMessageBox("Please apply a number with", nyx::os::IDOK);
    frame->OnExportFile();
    EXPECT_FALSE(exists("shot.tif"));
    EXPECT_EQ(script().remaining(), 0);

    // nothing recorded and no quick save: nothing to export
    frame->memDistribution->iCamRange[0] = 0;
    script().expectMessageBox("No images to export!", nyx::os::IDOK);
    frame->OnExportFile();
    EXPECT_EQ(script().remaining(), 0);
}

// The raw image at the replay position, as 48-bit RGB TIFF; every camera's images at once.
TEST_F(Export, ExportFileTakesTheReplayPositionAndAllCameras) {
    ASSERT_NO_FATAL_FAILURE(scanCamera());
    ASSERT_EQ(record(4), 4);
    ASSERT_NO_FATAL_FAILURE(learnFrames(4));
    frame->incFileCnt = 0;
    frame->shownRecImage[0] = 2;  // image 3
    script().expectFile({dir + "/pos.tif"}, "Export Image", [](QWidget* w) { pickType(w, 6); });
    frame->OnExportFile();
    EXPECT_EQ(script().remaining(), 0);
    // the same image exported from the recorder by the sequence export, and another position
    script().expectFile({dir + "/seq.tif"}, "Export Recorder", fillPanel({9, 3, 4}));
    frame->OnExportRecorderSequence();
    frame->shownRecImage[0] = 0;
    script().expectFile({dir + "/pos0.tif"}, "Export Image", [](QWidget* w) { pickType(w, 6); });
    frame->OnExportFile();
    EXPECT_EQ(script().remaining(), 0);
    const std::string rgb = python(
        "import sys,tifffile,numpy\n"
        "a,b,c=(tifffile.imread(f) for f in sys.argv[1:])\n"
        "print(a.dtype,a.shape,numpy.array_equal(a,b),numpy.array_equal(a,c))\n",
        dir + "/pos.tif " + dir + "/seq_0001.tif " + dir + "/pos0.tif");
    char expect[96];
    std::snprintf(expect, sizeof expect, "uint16 (%d, %d, 3) True False\n", height, width);
    EXPECT_EQ(rgb, expect);
    EXPECT_EQ(GetRegistryDword("ExportInd"), 7);
}

// Two cameras with the stem "run": black and white and colour of each.
TEST_F(Export, ExportFileOfAllCameras) {
    ASSERT_NO_FATAL_FAILURE(scanCcd(kTwoCcdBoard, 2));
    frame->memDistribution->iCamRange[0] = 1;
    frame->incFileCnt = 0;
    script().expectFile({dir + "/run.tif"}, "Export Image", [](QWidget* w) {
        pickType(w, 1);
        setCheck(*panelOf(w), kAllImages, true);
    });
    frame->OnExportFile();
    EXPECT_EQ(script().remaining(), 0);
    for (const char* f : {"runC1BW.tif", "runC2BW.tif"})
        EXPECT_EQ(nyx::test::runCommand("identify -format '%[colorspace]' " + dir + "/" + f), "Gray") << f;
    for (const char* f : {"runC1Col.tif", "runC2Col.tif"})
        EXPECT_EQ(nyx::test::runCommand("identify -format '%[colorspace] %[channels]' " + dir + "/" + f), "sRGB srgb")
            << f;
    EXPECT_FALSE(exists("run.tif"));
}

// Insert during a preview: File Save (Yes) or File Export (No), then Just Insert without dialogs.
TEST_F(Export, InsertKeyQuickSave) {
    ASSERT_NO_FATAL_FAILURE(scanCamera());
    setString("Path", dir + "/");
    setString("File", "quick0000.tif");
    SetRegistryDword("ExportInd", 2);
    const auto insert = [&] {
        QTest::keyClick(frame.get(), Qt::Key_Insert);
        pump();
        EXPECT_EQ(script().remaining(), 0);
    };
    insert();  // nothing runs: no question
    frame->OnLivePreview();
    pump();
    ASSERT_TRUE(frame->previewRunning);

    // Save, its dialog cancelled: the mode stays, no second question
    script().expectMessageBox("Do a 'File Save' (YES) or a 'File Export' (NO)?", nyx::os::IDYES);
    script().expectFile({}, "Save Image");
    insert();
    EXPECT_EQ(frame->quickSaveMode, 0);
    EXPECT_EQ(frame->quickSaveRequest, 0);

    // Export with the next number, then Just Insert
    std::string proposed;
    script().expectMessageBox("Do a 'File Save'", nyx::os::IDNO);
    script().expectFile({dir + "/quick0001.tif"}, "Export Image", [&](QWidget* w) { proposed = nameProposed(w); });
    script().expectMessageBox("Enable 'Just Insert' mode?", nyx::os::IDYES);
    insert();
    EXPECT_EQ(proposed, "quick0001.tif");
    EXPECT_TRUE(exists("quick0001.tif"));
    EXPECT_EQ(frame->quickSaveMode, 2);
    insert();  // no question, no dialog
    EXPECT_TRUE(exists("quick0002.tif"));
    EXPECT_EQ(nyx::test::runCommand("identify -format '%m %z' " + dir + "/quick0002.tif 2>/dev/null"), "TIFF 8");

    // a new preview start asks again
    frame->OnLivePreview();
    pump();
    frame->OnLivePreview();
    pump();
    EXPECT_TRUE(frame->previewRunning);
    EXPECT_EQ(frame->quickSaveMode, 0);
    frame->OnLivePreview();
    pump();
}

// The JPEG's quality follows "High quality" of the Options: 85 without, 100 with.
TEST_F(Export, JpegQualityFollowsTheOptions) {
    ASSERT_NO_FATAL_FAILURE(scanCamera());
    ASSERT_EQ(record(2), 2);
    frame->incFileCnt = 0;
    for (const bool high : {false, true}) {
        script().expectDialog("Options", nyx::os::IDOK, [high](QWidget* w) {
            auto& d = dynamic_cast<COptionsDlg&>(*w);
            optionsdriver::SetCheck(d, COptionsDlg::kFileSettings, 2105, high);
            optionsdriver::Ok(d);
        });
        frame->OnOptions();
        pump();
        const std::string file = dir + (high ? "/high.jpg" : "/low.jpg");
        script().expectFile({file}, "Export Image", [](QWidget* w) { pickType(w, 4); });
        frame->OnExportFile();
        EXPECT_EQ(script().remaining(), 0);
        EXPECT_EQ(nyx::test::runCommand("identify -format '%m %Q' " + file), high ? "JPEG 100" : "JPEG 85");
    }
}

// Esc during the loop: the next image is the last one, the stack is closed with it.
TEST_F(Export, EscEndsTheExportWithTheNextImage) {
    ASSERT_NO_FATAL_FAILURE(scanCamera());
    ASSERT_EQ(record(5), 5);
    bool pressed = false;
    QTimer esc;
    QObject::connect(&esc, &QTimer::timeout, [&] {
        if (pressed || frame->fileLoopState != 1) return;
        pressed = true;
        EXPECT_FALSE(frame->menuBar()->isEnabled());  // the frame takes no commands meanwhile
        QTest::keyClick(frame.get(), Qt::Key_Escape);
    });
    esc.start(0);
    script().expectFile({dir + "/cut.tif"}, "Export Recorder", fillPanel({1, 1, 5, 1, true}));
    script().expectMessageBox(kEightBit, nyx::os::IDYES);
    exportSequence();
    esc.stop();
    EXPECT_TRUE(pressed);
    const std::string pages = python("import sys,tifffile\nprint(len(tifffile.TiffFile(sys.argv[1]).pages))\n",
                                     dir + "/cut.tif");
    EXPECT_EQ(pages, "2\n");
    EXPECT_EQ(frame->fileLoopState, 0);
    EXPECT_TRUE(frame->menuBar()->isEnabled());
}
