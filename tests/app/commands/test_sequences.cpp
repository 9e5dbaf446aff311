// Save and Open Raw Recorder Sequence over a recording of the simulated
// global-shutter sCMOS camera (its own PC recorder) through the whole chain:
// numbered b16 files read by a struct reader, a multi-image TIFF and a raw
// sequence file read by tiffinfo and tifffile, the comment file, a range
// with a step, Esc in the loop, and the sequences opened again (the camera
// works from the files).
#include "../frame/browser_fixture.h"

#include "camera/kambase.h"
#include "commands/seqshared.h"
#include "commands/viewwindow.h"
#include "controls/editxp.h"
#include "frame/frametoolbars.h"
#include "os/hwnd.h"
#include "qt/dialog.h"
#include "qt/render_pass.h"
#include "formats/b16file.h"
#include "qt/message.h"
#include "qt/notify.h"
#include "sim/camera_memory.h"
#include "sim/image_source.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace browsertest;

namespace {

constexpr int kIdcFirst = 2023, kIdcLast = 2025, kIdcSaveAll = 2027, kIdcSaveSingle = 2057, kIdcStep = 2114;
constexpr int kRoiX0 = 960, kRoiY0 = 1056, kWidth = 640, kHeight = 48;  // 0-based sensor origin

// Screenshots of what the commands show, for a person to look at.
void shot(QWidget* w, const char* name) {
    std::filesystem::create_directories("/tmp/g03s");
    nyx::qt::renderImage(w).save(QString("/tmp/g03s/%1.png").arg(name));
}

std::function<void(QWidget*)> pickTypeSequences(int entry, std::function<void(nyx::qt::Dialog&)> panel = {}) {
    return [entry, panel](QWidget* w) {
        auto* combo = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        combo->setCurrentIndex(entry);
        emit combo->activated(entry);
        if (panel) {
            for (auto* d : w->findChildren<nyx::qt::Dialog*>()) panel(*d);
        }
    };
}

// The pattern frame number behind a pixel value v of sensor pixel (x, y).
std::uint32_t frameOf(std::uint16_t v, int x, int y, int bits) {
    const std::uint32_t mask = (1u << bits) - 1;
    std::uint32_t inverse = 1;  // 1009^-1 modulo 2^bits, by Newton's steps
    for (int i = 0; i < 5; ++i) inverse *= 2 - 1009u * inverse;
    return ((v - 97u * x - 389u * y - 7u) * inverse) & mask;
}

class Sequences : public SCmosFrame {
protected:
    void SetUp() override {
        SCmosFrame::SetUp();
        dir = nyx::test::makeTempDir("seq");
    }
    // The camera at a 640 x 48 window in the sensor's middle (symmetric, as the sCMOS camera needs).
    void smallCamera() {
        ASSERT_NO_FATAL_FAILURE(scanCamera("scmos_gs\nTimeScale=20"));  // the camera's clock runs faster
        CKamSlot* slot = frame->camSlots[0];
        NYX_Camera c{};
        c.wSize = sizeof c;
        ASSERT_EQ(slot->GetCameraStruct(&c), 0);
        c.strSensor.wRoiX0 = kRoiX0 + 1;
        c.strSensor.wRoiX1 = kRoiX0 + kWidth;
        c.strSensor.wRoiY0 = kRoiY0 + 1;
        c.strSensor.wRoiY1 = kRoiY0 + kHeight;
        ASSERT_EQ(slot->SetCameraStruct(&c), 0);
        slot->ReloadSize();
        ASSERT_EQ(slot->GetWidth(), kWidth);
        ASSERT_EQ(slot->GetHeight(), kHeight);
        bits = slot->GetBitDepth();
        // the PC recorder takes the window's size (its first count is still held to the old size's maximum)
        slot->SetupRecorder(nullptr, 200, 0, 199, 0);
    }
    // The fixture's recording, with the GUI pumped as fast as the camera
    // posts its images (the camera waits for the window's paint).
    int recordQuickly(int n) {
        CKamSlot* slot = frame->camSlots[0];
        MemDistribution* mem = frame->memDistribution;
        mem->iCamImages[0] = static_cast<std::uint32_t>(n);
        mem->iCamFirst[0] = 0;
        mem->iCamLast[0] = n - 1;
        SetRegistryDword("NumImages", static_cast<DWORD>(n));
        if (slot->PreStartCam(0x10 | 0x1 | 0x8000, 0, 0, n - 1) != 0 || slot->StartCam() != 0) return -1;
        int valid = 0, maximum = 0, segment = 0, state = 0;
        for (int i = 0; i < 30000 && valid < n; ++i) {
            pump();
            slot->GetActNumPicAndCamState(&valid, &maximum, &segment, &state);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        int deferred = 0;
        slot->StopCam(&deferred);
        pump();
        slot->GetActNumPicAndCamState(&valid, &maximum, &segment, &state);
        mem->iCamRange[0] = valid;
        return valid;
    }
    // Records n images and notes the pattern frame of each recorder image.
    void recordFrames(int n) {
        ASSERT_EQ(recordQuickly(n), n);
        CKamSlot* slot = frame->camSlots[0];
        frames.clear();
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(slot->GetRecorderImage(i, kWidth * kHeight * 2, 0), 0);
            const int v = slot->GetPixelValue(0, 0, 0);
            if (i == 0) {  // the alignment the current image keeps: 97 between neighbours
                const unsigned step = static_cast<unsigned>(slot->GetPixelValue(1, 0, 0) - v) & 0xFFFFu;
                shift = bits < 16 && step == ((97u << (16 - bits)) & 0xFFFFu) ? 16 - bits : 0;
            }
            frames.push_back(frameOf(static_cast<std::uint16_t>(v >> shift), kRoiX0, kRoiY0, bits));
            if (i > 0) {
                EXPECT_NE(frames[i], frames[i - 1]);
            }
        }
        frame->recordUnsaved = 1;
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(slot->GetRecorderImage(i, kWidth * kHeight * 2, 0), 0);
            EXPECT_EQ(frameOf(static_cast<std::uint16_t>(slot->GetPixelValue(0, 0, 0) >> shift), kRoiX0, kRoiY0, bits), frames[i]) << "again " << i;
        }
    }
    // "x y frame value" lines the readers print, checked against the pattern
    // (fileShift: the alignment the file keeps).
    void checkValues(const std::string& printed, const std::vector<int>& images, int fileShift) {
        std::istringstream in(printed);
        std::size_t k = 0;
        int x = 0, y = 0;
        long value = 0;
        std::string tag;
        while (in >> tag >> x >> y >> value) {
            ASSERT_LT(k / 3, images.size()) << printed;
            const std::uint32_t f = frames[static_cast<std::size_t>(images[k / 3])];
            EXPECT_EQ(value, nyx::sim::patternValue(kRoiX0 + x, kRoiY0 + y, f, static_cast<std::uint16_t>(bits)) << fileShift)
                << tag << " " << x << " " << y;
            ++k;
        }
        EXPECT_EQ(k, images.size() * 3) << printed;
    }
    std::string python(const std::string& script, const std::string& args) {
        const std::string file = dir + "/check.py";
        EXPECT_TRUE(nyx::test::writeFile(file, script));
        return nyx::test::runCommand("/usr/bin/python3 " + file + " " + args);
    }
    void expectComment(const std::string& text) {
        script().expectDialog("Comment for record", 1, [text](QWidget* w) {
            auto* d = static_cast<nyx::qt::Dialog*>(w);
            d->setItemText(2006, QString::fromStdString(text));
            static_cast<QAbstractButton*>(d->item(1))->click();
        });
    }
    // Pixels (0,0), (7,3) and (w-1,h-1) of every page of a TIFF file, by tifffile.
    std::string tiffPages(const std::string& path) {
        return python("import sys,tifffile\n"
                      "t=tifffile.TiffFile(sys.argv[1])\n"
                      "for i,p in enumerate(t.pages):\n"
                      "  a=p.asarray()\n"
                      "  assert 50495 in p.tags and p.tags[50495].count>=896, i\n"
                      "  for x,y in ((0,0),(7,3),(a.shape[1]-1,a.shape[0]-1)): print(i,x,y,int(a[y,x]))\n",
                      path);
    }
    int numberedFiles(const std::string& stem) const {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().rfind(stem + "_", 0) == 0) ++n;
        return n;
    }
    std::vector<int> range(int first, int last, int step = 1) const {
        std::vector<int> v;
        for (int i = first; i <= last; i += step) v.push_back(i);
        return v;
    }
    std::string dir;
    std::vector<std::uint32_t> frames;
    int bits = 16;
    int shift = 0;
};

constexpr const char* kB16Reader =
    "import sys,struct,glob\n"
    "for i,f in enumerate(sorted(glob.glob(sys.argv[1]+'/seq_*.b16'))):\n"
    "  d=open(f,'rb').read()\n"
    "  size,hdr,w,h=struct.unpack_from('<IIII',d,4)\n"
    "  assert d[:4]==b'NYX-' and size==len(d) and (w,h)==(640,48), f\n"
    "  for x,y in ((0,0),(7,3),(w-1,h-1)): print(f[-8:-4],x,y,struct.unpack_from('<H',d,hdr+2*(y*w+x))[0])\n";

}  // namespace

TEST_F(Sequences, TwoHundredImagesAsB16TiffAndRawSequenceAndBack) {
    ASSERT_NO_FATAL_FAILURE(smallCamera());
    ASSERT_NO_FATAL_FAILURE(recordFrames(200));

    // numbered b16 files: the name's number goes, the stem stays
    script().expectFile({dir + "/seq_0007.b16"}, "Save Recorder", [](QWidget* w) {
        pickTypeSequences(0)(w);
        shot(w, "save_dialog");
    });
    script().expectDialog("Comment for record", 1, [](QWidget* w) {
        auto* d = static_cast<nyx::qt::Dialog*>(w);
        d->setItemText(2006, QStringLiteral("first run"));
        shot(w, "comment_dialog");
        static_cast<QAbstractButton*>(d->item(1))->click();
    });
    frame->OnSaveRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(numberedFiles("seq"), 200);
    EXPECT_TRUE(std::filesystem::exists(dir + "/seq_0200.b16"));
    ASSERT_NO_FATAL_FAILURE(checkValues(python(kB16Reader, dir), range(0, 199), 16 - bits));
    EXPECT_EQ(frame->recordUnsaved, 0);  // the whole recording was written
    EXPECT_EQ(frame->sequenceOutputRunning, 0);
    EXPECT_EQ(frame->fileLoopState, 0);
    EXPECT_EQ(GetRegistryDword("SaveSingle"), 1u);
    EXPECT_EQ(frame->windowFileTitle[0], " - seq");
    const std::string rec = nyx::test::readFile(dir + "/seq.rec");
    EXPECT_EQ(rec.rfind("NYX - Velmora Recorder Comment File\r\n\r\n", 0), 0u) << rec;
    const std::string info = frame->InfoText(0);  // the camera part (the date line may have moved on)
    EXPECT_NE(rec.find(info.substr(info.find("Camera Settings"))), std::string::npos) << rec;
    const std::string tail = "\r\nComment:\r\n\r\nfirst run";
    EXPECT_EQ(rec.rfind(tail), rec.size() - tail.size()) << rec;

    // one multi-image TIFF: "Save single" goes off with the type
    frame->recordUnsaved = 1;
    script().expectFile({dir + "/seq.tif"}, "Save Recorder",
                        pickTypeSequences(1, [](nyx::qt::Dialog& panel) { panel.checkButton(kIdcSaveSingle, 0); }));
    expectComment("tiff");
    frame->OnSaveRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    // tiffinfo walks every directory (warnings apart: our private tag is unknown to it)
    EXPECT_EQ(nyx::test::runCommand("tiffinfo " + dir + "/seq.tif 2>/dev/null | grep -c 'TIFF Directory at offset'"),
              "200\n");
    std::vector<int> all = range(0, 199);
    ASSERT_NO_FATAL_FAILURE(checkValues(tiffPages(dir + "/seq.tif"), all, frame->tiffAlignUpper ? 16 - bits : 0));
    EXPECT_EQ(GetRegistryDword("SaveSingle"), 0u);

    // the raw sequence file (BigTIFF) even with "Save single" checked
    SetRegistryDword("SaveSingle", 1);
    script().expectFile({dir + "/seq.nyxraw"}, "Save Recorder", pickTypeSequences(2));
    expectComment("raw");
    frame->OnSaveRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(GetRegistryDword("SaveSingle"), 0u);
    EXPECT_EQ(nyx::test::runCommand("tiffinfo " + dir + "/seq.nyxraw 2>/dev/null | grep -c 'TIFF Directory at offset'"),
              "200\n");
    EXPECT_EQ(python("import sys,tifffile\nprint(tifffile.TiffFile(sys.argv[1]).is_bigtiff)\n", dir + "/seq.nyxraw"),
              "True\n");
    const std::string rawPages = tiffPages(dir + "/seq.nyxraw");
    ASSERT_NO_FATAL_FAILURE(checkValues(rawPages, all, 16 - bits));
    // The images went to the files straight from the recorder: the current
    // image after the save is a whole recorder image of its own, and the
    // recorder holds every image unchanged.
    {
        CKamSlot* slot = frame->camSlots[0];
        auto expectImage = [&](int i) {
            for (const auto& [x, y] : {std::pair{0, 0}, std::pair{7, 3}, std::pair{kWidth - 1, kHeight - 1}})
                EXPECT_EQ(slot->GetPixelValue(x, y, 0) >> shift,
                          nyx::sim::patternValue(kRoiX0 + x, kRoiY0 + y, frames[static_cast<std::size_t>(i)],
                                                 static_cast<std::uint16_t>(bits)))
                    << i << " " << x << " " << y;
        };
        const std::uint32_t shown =
            frameOf(static_cast<std::uint16_t>(slot->GetPixelValue(0, 0, 0) >> shift), kRoiX0, kRoiY0, bits);
        const auto at = std::find(frames.begin(), frames.end(), shown);
        ASSERT_NE(at, frames.end());
        expectImage(static_cast<int>(at - frames.begin()));
        for (int i : {199, 1, 0, 57}) {
            ASSERT_EQ(slot->GetRecorderImage(i, kWidth * kHeight * 2, 0), 0);
            expectImage(i);
        }
    }

    // open the raw sequence again: the camera works from the file
    frame->memDistribution->iCamRange[0] = 0;
    script().expectFile({dir + "/seq.nyxraw"}, "Import Recorder");
    script().expectMessageBox("200 images available! Last image ignored.", nyx::os::IDOK);
    frame->OnOpenRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    CKamSlot* slot = frame->camSlots[0];
    EXPECT_EQ(frame->memDistribution->iCamRange[0], 200);
    EXPECT_EQ(frame->memDistribution->iCamLast[0], 199);
    EXPECT_EQ(frame->windowFileTitle[0], " - seq");
    for (int i : {0, 1, 57, 199}) {
        ASSERT_EQ(slot->GetRecorderImage(i, kWidth * kHeight * 2, 0), 0);
        EXPECT_EQ(slot->GetPixelValue(7, 3, 0) >> shift,
                  nyx::sim::patternValue(kRoiX0 + 7, kRoiY0 + 3, frames[static_cast<std::size_t>(i)],
                                         static_cast<std::uint16_t>(bits)))
            << i;
    }
    ASSERT_NE(frame->commentWindow, nullptr);
    EXPECT_EQ(std::string(frame->commentWindow->GetText()), nyx::test::readFile(dir + "/seq.rec"));
    EXPECT_EQ(frame->commentWindow->Owner(), 0);
    QMdiSubWindow* comment = frame->commentWindow->subWindow();
    ASSERT_NE(comment, nullptr);
    shot(comment, "comment_window");

    // the b16 series again, from its first file
    script().expectFile({dir + "/seq_0001.b16"}, "Import Recorder");
    script().expectMessageBox("200 images available! First image is 1.", nyx::os::IDOK);
    frame->OnOpenRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->memDistribution->iCamRange[0], 200);
    for (int i : {0, 123, 199}) {
        ASSERT_EQ(slot->GetRecorderImage(i, kWidth * kHeight * 2, 0), 0);
        EXPECT_EQ(slot->GetPixelValue(7, 3, 0) >> shift,
                  nyx::sim::patternValue(kRoiX0 + 7, kRoiY0 + 3, frames[static_cast<std::size_t>(i)],
                                         static_cast<std::uint16_t>(bits)))
            << i;
    }

    // record again and save: the camera reads its new recording, not the
    // files it worked from (they are gone)
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind("seq", 0) == 0) std::filesystem::remove(e.path());
    ASSERT_NO_FATAL_FAILURE(recordFrames(12));
    script().expectFile({dir + "/again_0001.b16"}, "Save Recorder", pickTypeSequences(0));
    expectComment("again");
    frame->OnSaveRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(numberedFiles("again"), 12);
    EXPECT_EQ(frame->recordUnsaved, 0);
}

// Every command that changes the image shown leaves the image on screen, the
// recorder bar's number and the file the next Save Raw File writes (read back
// with tifffile) the same image: the whole sequence save shows the first
// image, a save cut short by a full disk or a refused file goes back to the
// image shown before it, and First, Last and Next show what they name. A
// replay stopped shows the recorder image its number names; after Live
// stopped, and after a file handed over by a second start, the image on
// screen is the one the next save writes.
TEST_F(Sequences, ImageShownRecorderNumberAndNextSaveAgreeAfterEveryCommand) {
    ASSERT_NO_FATAL_FAILURE(smallCamera());
    // the camera tells the program's main window which image it shows
    const HWND previousMain = nyx::os::mainWindow();
    nyx::os::setMainWindow(nyx::qt::handleOf(frame.get()));
    ASSERT_NO_FATAL_FAILURE(recordFrames(20));
    ASSERT_EQ(::mkfifo((dir + "/refused_0003.b16").c_str(), 0644), 0);
    const std::string target = dir + "/full";
    std::filesystem::create_directories(target);
    constexpr std::int64_t perImage = std::int64_t(kWidth) * kHeight * 2 + 600;
    auto previous = CKamBase::SetFreeSpaceSource([target](const std::string& folder) {
        return folder.rfind(target, 0) == 0 ? perImage * 7 * 100 / 95 + 1000 : std::int64_t(1) << 40;
    });
    auto pickTiffImage = [](QWidget* w) {
        auto* combo = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        combo->setCurrentIndex(1);
        emit combo->activated(1);
    };
    // what a row shows afterwards: a recorder image (from 0), the one shown
    // before, the recorder image the frame names (a replay stops anywhere),
    // a live image, or the file of a recorder image handed over
    constexpr int kBefore = -1, kNamed = -2, kLive = -3, kHandedOver = -4;
    std::string handedFile;
    int handedImage = -1;
    struct Row {
        const char* name;
        std::function<void()> command;
        int shown;
    };
    const std::vector<Row> rows = {
        {"Last", [&] { frame->OnLastImage(); }, 19},
        {"save sequence", [&] {
             script().expectFile({dir + "/seq_0001.b16"}, "Save Recorder", pickTypeSequences(0));
             expectComment("whole");
             frame->OnSaveRawRecorderSequence();
         }, 0},
        {"Next", [&] { frame->OnForward(); }, 1},
        {"disk-full save", [&] {
             script().expectFile({target + "/cut.tif"}, "Save Recorder",
                                 pickTypeSequences(1, [](nyx::qt::Dialog& panel) { panel.checkButton(kIdcSaveSingle, 0); }));
             script().expectMessageBox("Error saving file\n7 of 20 images", nyx::os::IDOK);
             frame->OnSaveRawRecorderSequence();
         }, kBefore},
        {"Next again", [&] { frame->OnForward(); }, 2},
        {"refused save", [&] {
             script().expectFile({dir + "/refused_0001.b16"}, "Save Recorder", pickTypeSequences(0));
             script().expectMessageBox("already exists", nyx::os::IDYES);
             script().expectMessageBox("Error saving file\n2 of 20 images written as single files.", nyx::os::IDOK);
             frame->OnSaveRawRecorderSequence();
         }, kBefore},
        {"First", [&] { frame->OnFirstImage(); }, 0},
        {"replay stopped", [&] {
             frame->OnPlayRecord();
             ASSERT_TRUE(frame->replaying);
             waitUntil([] { return false; }, 500);
             frame->OnPlayRecord();
             ASSERT_TRUE(waitUntil([&] { return !frame->AnyRunActive(); }, 60000));
             pump();
         }, kNamed},
        {"Live stopped", [&] {
             frame->OnLivePreview();
             ASSERT_TRUE(waitUntil([&] { return frame->previewRunning != 0; }, 60000));
             waitUntil([] { return false; }, 300);
             frame->OnLivePreview();
             ASSERT_TRUE(waitUntil([&] { return !frame->AnyRunActive(); }, 60000));
             pump();
         }, kLive},
        {"handed over", [&] {
             // the file the next save of the "Next again" row wrote: recorder image 2
             handedFile = dir + "/handed.tif";
             std::filesystem::copy_file(dir + "/next5.tif", handedFile);
             handedImage = 2;
             ASSERT_EQ(frame->OnOpenFileRequest("tif", handedFile), 1);  // taken: it opens at the next turn
             waitUntil([] { return false; }, 300);
         }, kHandedOver},
    };
    CKamSlot* slot = frame->camSlots[0];
    int before = frame->shownRecImage[0];
    int saveNumber = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NO_FATAL_FAILURE(row.command());
        ASSERT_EQ(script().remaining(), 0);
        const bool recorderImage = row.shown >= kNamed;
        const int expected = row.shown >= 0            ? row.shown
                             : row.shown == kBefore    ? before
                             : row.shown == kNamed     ? frame->shownRecImage[0]
                             : row.shown == kHandedOver ? handedImage
                                                       : -1;
        // the camera tells the frame of the image it shows now by a message
        if (recorderImage) waitUntil([&] { return frame->shownRecImage[0] == expected; }, 5000);
        const auto frameShown = frameOf(static_cast<std::uint16_t>(slot->GetPixelValue(0, 0, 0) >> shift), kRoiX0,
                                        kRoiY0, bits);
        if (expected >= 0) {
            ASSERT_LT(expected, static_cast<int>(frames.size()));
            EXPECT_EQ(frameShown, frames[static_cast<std::size_t>(expected)]) << "the image on screen";
        }
        if (recorderImage) {
            EXPECT_EQ(frame->shownRecImage[0], expected) << "the recorder's image number";
            if (frame->recorderBar && frame->recorderBar->pictureNumberEdit) {
                EXPECT_EQ(frame->recorderBar->pictureNumberEdit->text().toStdString(), std::to_string(expected + 1));
            }
        }
        const std::string file = dir + "/next" + std::to_string(++saveNumber) + ".tif";
        script().expectFile({file}, "Save Image", pickTiffImage);
        frame->OnSaveRawFile();
        ASSERT_EQ(script().remaining(), 0);
        const std::string printed = python("import sys,tifffile\na=tifffile.imread(sys.argv[1])\nprint(int(a[0,0]))\n", file);
        const int fileShift = frame->tiffAlignUpper ? 16 - bits : 0;
        // the image on screen, by its frame number, is the one the file holds
        EXPECT_EQ(std::atol(printed.c_str()) >> fileShift,
                  nyx::sim::patternValue(kRoiX0, kRoiY0, frameShown, static_cast<std::uint16_t>(bits)))
            << "the file Save Raw File writes: " << printed;
        if (recorderImage) before = expected;
    }
    CKamBase::SetFreeSpaceSource(previous);
    nyx::os::setMainWindow(previousMain);
}

// The disk fills during the save of one multi-image TIFF: the user is told
// how many images the file holds and where the save stopped, and the file
// holds exactly those, read by tiffinfo and tifffile.
TEST_F(Sequences, AFullDiskIsToldWithTheCountTheFileHolds) {
    ASSERT_NO_FATAL_FAILURE(smallCamera());
    ASSERT_NO_FATAL_FAILURE(recordFrames(20));
    constexpr std::int64_t perImage = std::int64_t(kWidth) * kHeight * 2 + 600;  // an image and its directory's share
    const std::string target = dir;
    auto previous = CKamBase::SetFreeSpaceSource([target](const std::string& folder) {
        return folder.rfind(target, 0) == 0 ? perImage * 7 * 100 / 95 + 1000 : std::int64_t(1) << 40;
    });
    script().expectFile({dir + "/full.tif"}, "Save Recorder",
                        pickTypeSequences(1, [](nyx::qt::Dialog& panel) { panel.checkButton(kIdcSaveSingle, 0); }));
    // the cause once: the writer's
    script().expectMessageBox("Error saving file\n7 of 20 images written to " + dir + "/full.tif.\n"
                              "Saving stopped at image 8.\nNo disk space left: the file holds the images written before.",
                              nyx::os::IDOK);
    frame->OnSaveRawRecorderSequence();
    CKamBase::SetFreeSpaceSource(previous);
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->recordUnsaved, 1);  // not saved whole
    EXPECT_EQ(nyx::test::runCommand("tiffinfo " + dir + "/full.tif 2>/dev/null | grep -c 'TIFF Directory at offset'"),
              "7\n");
    ASSERT_NO_FATAL_FAILURE(checkValues(tiffPages(dir + "/full.tif"), range(0, 6), frame->tiffAlignUpper ? 16 - bits : 0));
}

// The names a save derives from the one the user picked may already hold
// something else: a link to another file of the user at the comment file's
// name is not written through, and a FIFO at a numbered image's name stops
// the save with a message instead of blocking the program.
TEST_F(Sequences, WhatSitsAtADerivedNameIsNeitherWrittenThroughNorWaitedOn) {
    ASSERT_NO_FATAL_FAILURE(smallCamera());
    ASSERT_NO_FATAL_FAILURE(recordFrames(4));
    const std::string victim = nyx::test::makeTempDir("victim") + "/notes.txt";
    ASSERT_TRUE(nyx::test::writeFile(victim, "the user's own notes"));
    ASSERT_EQ(::symlink(victim.c_str(), (dir + "/seq.rec").c_str()), 0);
    script().expectFile({dir + "/seq_0001.b16"}, "Save Recorder", pickTypeSequences(0));
    expectComment("comment");
    script().expectMessageBox("Error writing " + dir + "/seq.rec!", nyx::os::IDOK);
    frame->OnSaveRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(numberedFiles("seq"), 4);
    EXPECT_EQ(nyx::test::readFile(victim), "the user's own notes");
    struct stat st {};
    ASSERT_EQ(::lstat((dir + "/seq.rec").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));  // left as it was

    ASSERT_EQ(::mkfifo((dir + "/next_0003.b16").c_str(), 0644), 0);
    frame->recordUnsaved = 1;
    script().expectFile({dir + "/next_0001.b16"}, "Save Recorder", pickTypeSequences(0));
    script().expectMessageBox("already exists", nyx::os::IDYES);  // the name is taken: the user says overwrite
    // one box, telling what was at the name, not of a full disk
    script().expectMessageBox("Error saving file\n2 of 4 images written as single files.\nSaving stopped at image 3: " +
                                  dir + "/next_0003.b16 was not written: something other than a regular file (a FIFO, "
                                  "device or socket) is at that name.",
                              nyx::os::IDOK);
    frame->OnSaveRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->recordUnsaved, 1);
    ASSERT_EQ(::lstat((dir + "/next_0003.b16").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Sequences, RangeWithStepNothingRecordedAndEsc) {
    ASSERT_NO_FATAL_FAILURE(smallCamera());
    ASSERT_NO_FATAL_FAILURE(recordFrames(12));

    // nothing recorded: nothing to save
    frame->memDistribution->iCamRange[0] = 0;
    frame->recording = 1;
    script().expectMessageBox("Nothing recorded...", nyx::os::IDOK);
    frame->OnSaveRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->recording, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    frame->memDistribution->iCamRange[0] = 12;

    // images 1..10 at step 4 as b16 with "Save single" off: 1, 5 and 9 as run_0001..run_0003
    frame->memDistribution->iCamFirst[0] = 0;
    frame->memDistribution->iCamLast[0] = 9;
    SetRegistryDword("FileStepping", 4);
    SetRegistryDword("SaveSingle", 0);
    script().expectFile({dir + "/run_0003.b16"}, "Save Recorder", pickTypeSequences(0, [](nyx::qt::Dialog& panel) {
                            panel.checkButton(kIdcSaveAll, 0);
                            panel.checkButton(kIdcSaveSingle, 0);
                        }));
    expectComment("");
    frame->OnSaveRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(numberedFiles("run"), 3);
    const std::string printed = python(
        "import sys,struct\n"
        "for n in (1,2,3):\n"
        "  d=open(sys.argv[1]+'/run_%04d.b16'%n,'rb').read()\n"
        "  hdr,w=struct.unpack_from('<II',d,8)\n"
        "  for x,y in ((0,0),(7,3),(639,47)): print(n,x,y,struct.unpack_from('<H',d,hdr+2*(y*w+x))[0])\n",
        dir);
    ASSERT_NO_FATAL_FAILURE(checkValues(printed, {0, 4, 8}, 16 - bits));
    EXPECT_EQ(GetRegistryDword("SaveSingle"), 1u);  // b16 always writes one file per image
    EXPECT_EQ(GetRegistryDword("FileStepping"), 4u);
    EXPECT_EQ(frame->recordUnsaved, 1);  // a part of the recording is not a saved recording
    EXPECT_EQ(frame->windowFileTitle[0], " - run");

    // Esc in the loop of a raw sequence save, seen at the loop's first message
    // pass (before image 1): image 2 is the one in hand and the last, the file is closed
    int pumpsInLoop = 0;
    QTimer esc;
    esc.setInterval(0);
    QObject::connect(&esc, &QTimer::timeout, [&] {
        if (frame->fileLoopState == 1 && ++pumpsInLoop == 1) QTest::keyClick(frame.get(), Qt::Key_Escape);
    });
    esc.start();
    SetRegistryDword("FileStepping", 1);
    script().expectFile({dir + "/esc.nyxraw"}, "Save Recorder",
                        pickTypeSequences(2, [](nyx::qt::Dialog& panel) { panel.checkButton(kIdcSaveAll, 1); }));
    expectComment("stopped");
    frame->OnSaveRawRecorderSequence();
    esc.stop();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->fileLoopState, 0);
    EXPECT_EQ(frame->recordUnsaved, 1);
    const std::string pages = tiffPages(dir + "/esc.nyxraw");
    const int written = static_cast<int>(std::count(pages.begin(), pages.end(), '\n')) / 3;
    EXPECT_EQ(written, 2);
    ASSERT_NO_FATAL_FAILURE(checkValues(pages, range(0, written - 1), 16 - bits));
    EXPECT_NE(nyx::test::readFile(dir + "/esc.rec").find("Comment:\r\n\r\nstopped"), std::string::npos);
    // the frame takes commands again
    EXPECT_TRUE(frame->menuBar()->isEnabled());
}

// The status bar's progress bar, as it shows at the loop's message passes,
// against the files the save has written by then: the bar moves between the
// passes without showing, and at each pass stands at the written images.
TEST_F(Sequences, TheProgressBarShowsTheFilesWrittenAtEveryMessagePass) {
    ASSERT_NO_FATAL_FAILURE(smallCamera());
    ASSERT_NO_FATAL_FAILURE(recordFrames(40));
    // the frame as the application registers it, so that the loop finds its status bar
    const HWND registered = nyx::os::mainWindow();
    nyx::os::setMainWindow(nyx::qt::handleOf(frame.get()));
    struct Seen {
        int value, files;
    };
    std::vector<Seen> seen;
    QTimer look;
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QProgressBar* bar = nullptr;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* b = qobject_cast<QProgressBar*>(w); b && b->isVisible()) bar = b;
        if (frame->fileLoopState != 1 || !bar || seen.size() >= 8) return;
        const int files = numberedFiles("seq");
        if (!seen.empty() && seen.back().files == files) return;  // this pass was seen (the timer runs on in it)
        seen.push_back({bar->value(), files});
        // a pass that takes longer than the loop's pace makes the next image's pass due
        std::this_thread::sleep_for(velmora_seq::LoopPace::kPeriod + std::chrono::milliseconds(5));
    });
    look.start();
    script().expectFile({dir + "/seq_0001.b16"}, "Save Recorder", pickTypeSequences(0));
    expectComment("");
    frame->OnSaveRawRecorderSequence();
    look.stop();
    nyx::os::setMainWindow(registered);
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(numberedFiles("seq"), 40);
    ASSERT_EQ(seen.size(), 8u);
    const int step = 10000000 / 40;  // the bar's range over the images
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].files, static_cast<int>(i)) << "one image a pass";
        if (seen[i].files > 0) {
            EXPECT_EQ(seen[i].value, seen[i].files * step) << i;
        } else {
            EXPECT_LE(seen[i].value, 0);
        }
    }
}

namespace {

// A frame over one Lorvanta board camera (640 x 480) whose recorder is a
// block of 100 images in PC memory, set up as the memory distribution does.
class BoardSequences : public camscan::CameraScan {
protected:
    void SetUp() override {
        CameraScan::SetUp();
        dir = nyx::test::makeTempDir("seqb");
    }
    void scanBoard() {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
            "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n"));
        ASSERT_NO_FATAL_FAILURE(create());
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(300000000, 150000000));
        script().expectMessageBox(camscan::kLogPrompt, nyx::os::IDYES);
        nyx::qt::setClock(nullptr);
        ASSERT_EQ(frame->ScanCameras(0, 0), 0);
        nyx::qt::setClock(&clock_);
        pump();
        ASSERT_EQ(script().remaining(), 0);
        ASSERT_NE(frame->camSlots[0], nullptr);
        ASSERT_NE(frame->camType[0], 3);
        CKamSlot* slot = frame->camSlots[0];
        ASSERT_EQ(slot->GetWidth(), 640);
        MemDistribution& mem = *frame->memDistribution;
        block.assign(std::size_t(640) * 480 * 100, 0);
        mem.pCamStart[0] = block.data();
        mem.iCamPixels[0] = 640 * 480;
        mem.iCamImages[0] = mem.iCamAllocated[0] = 100;
        mem.iState |= 1;
        ASSERT_EQ(slot->SetupRecorder(block.data(), 100, 0, 99, 0), 0);
    }
    // A b16 file whose pixel (x, y) is the pattern of frame `number`.
    void writeImage(const std::string& name, int number, int w = 64, int h = 64) {
        std::vector<std::uint16_t> px(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[static_cast<std::size_t>(y) * w + x] = nyx::sim::patternValue(x, y, static_cast<std::uint32_t>(number), 12);  // the camera's 12 bits
        ImageRecord r{};
        r.pixels = px.data();
        r.info.iWidth = w;
        r.info.iHeight = h;
        ASSERT_EQ(WriteB16((dir + "/" + name).c_str(), &r), 0);
    }
    // The pattern frame recorder entry `entry` holds (-1: another picture).
    int imageIn(int entry) {
        CKamSlot* slot = frame->camSlots[0];
        if (slot->GetRecorderImage(entry, slot->GetWidth() * slot->GetHeight() * 2, 0) != 0) return -2;
        for (int n = 0; n < 400; ++n)
            if (slot->GetPixelValue(5, 20, 0) == nyx::sim::patternValue(5, 20, static_cast<std::uint32_t>(n), 12) &&
                slot->GetPixelValue(40, 30, 0) == nyx::sim::patternValue(40, 30, static_cast<std::uint32_t>(n), 12))
                return n;
        return -1;
    }
    // The recorder as 100 images of 64 x 64.
    void smallRecorder() {
        MemDistribution& mem = *frame->memDistribution;
        mem.iCamPixels[0] = 4096;
        mem.iCamImages[0] = mem.iCamAllocated[0] = 100;
        ASSERT_EQ(frame->camSlots[0]->SetupRecorder(block.data(), 100, 0, 99, 0), 0);
    }
    std::string dir;
    std::vector<std::uint16_t> block;
};

// What a person types into an edit of the panel before leaving it.
void typeInto(nyx::qt::Dialog& panel, int id, const char* text) {
    panel.setItemText(id, QString::fromLatin1(text));
    nyx::qt::Notification n;
    n.msg = nyx::os::WM_COMMAND;
    n.id = id;
    n.code = nyx::qt::EN_KILLFOCUS;
    n.control = panel.item(id);
    panel.notify(n);
}

std::function<void(QWidget*)> onPanel(std::function<void(nyx::qt::Dialog&)> f) {
    return [f](QWidget* w) {
        for (auto* d : w->findChildren<nyx::qt::Dialog*>()) f(*d);
    };
}

}  // namespace


TEST_F(BoardSequences, OpenSeriesGapsSixDigitsMultiImageFileAndBadFiles) {
    ASSERT_NO_FATAL_FAILURE(scanBoard());
    for (int i = 1; i <= 7; ++i) ASSERT_NO_FATAL_FAILURE(writeImage("scan_000" + std::to_string(i) + ".b16", i));
    ASSERT_TRUE(nyx::test::writeFile(dir + "/scan.rec", "scan comment"));

    // the whole series from any of its files: names rebuilt from the stem
    script().expectFile({dir + "/scan_0003.b16"}, "Import Recorder", [](QWidget* w) { shot(w, "open_dialog"); });
    script().expectMessageBox("7 images available! First image is 1.", nyx::os::IDOK);
    frame->OnOpenRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    MemDistribution& mem = *frame->memDistribution;
    EXPECT_EQ(mem.iCamFirst[0], 0);
    EXPECT_EQ(mem.iCamLast[0], 6);
    EXPECT_EQ(mem.iCamRange[0], 7);
    EXPECT_EQ(mem.iCamPixels[0], 4096u);  // the recorder took the files' size
    for (int i = 0; i < 7; ++i) EXPECT_EQ(imageIn(i), i + 1) << i;
    EXPECT_EQ(frame->windowFileTitle[0], " - scan");
    ASSERT_NE(frame->commentWindow, nullptr);
    EXPECT_STREQ(frame->commentWindow->GetText(), "scan comment");

    // scan_0004 missing: six images, the list compacted
    std::filesystem::remove(dir + "/scan_0004.b16");
    script().expectFile({dir + "/scan_0001.b16"}, "Import Recorder");
    script().expectMessageBox("6 images available! First image is 1.", nyx::os::IDOK);
    frame->OnOpenRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(mem.iCamRange[0], 6);
    const int compacted[] = {1, 2, 3, 5, 6, 7};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(imageIn(i), compacted[i]) << i;

    // six-digit names, loaded to buffer 3
    for (int i = 1; i <= 3; ++i) ASSERT_NO_FATAL_FAILURE(writeImage("six_00000" + std::to_string(i) + ".b16", 10 + i));
    script().expectFile({dir + "/six_000002.b16"}, "Import Recorder",
                        onPanel([](nyx::qt::Dialog& p) { typeInto(p, 2028, "3"); }));
    script().expectMessageBox("3 images available! First image is 1.", nyx::os::IDOK);
    frame->OnOpenRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(mem.iCamFirst[0], 2);
    EXPECT_EQ(mem.iCamLast[0], 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(imageIn(2 + i), 11 + i) << i;

    // a b16 file without a number is no sequence
    ASSERT_NO_FATAL_FAILURE(writeImage("single.b16", 1));
    script().expectFile({dir + "/single.b16"}, "Import Recorder",
                        onPanel([](nyx::qt::Dialog& p) { typeInto(p, 2028, "1"); }));
    script().expectMessageBox("This is not part of a record.", nyx::os::IDOK);
    frame->OnOpenRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);

    // a multi-image TIFF written by the save, opened again
    script().expectFile({dir + "/movie.tif"}, "Save Recorder",
                        pickTypeSequences(1, [](nyx::qt::Dialog& panel) { panel.checkButton(kIdcSaveSingle, 0); }));
    script().expectDialog("Comment for record", 2);
    frame->OnSaveRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(nyx::test::readFile(dir + "/movie.rec").find("NYX - Velmora Recorder Comment File"), 0u);
    script().expectFile({dir + "/movie.tif"}, "Import Recorder",
                        onPanel([](nyx::qt::Dialog& p) { typeInto(p, 2028, "1"); }));
    script().expectMessageBox("5 images available! Last image ignored.", nyx::os::IDOK);
    frame->OnOpenRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(mem.iCamRange[0], 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(imageIn(i), i < 2 ? 1 + i : 11 + (i - 2)) << i;

    // an unreadable file: Yes skips it, the others load
    ASSERT_NO_FATAL_FAILURE(writeImage("bad_0001.b16", 21));
    ASSERT_TRUE(nyx::test::writeFile(dir + "/bad_0002.b16", "NYX-broken"));
    ASSERT_NO_FATAL_FAILURE(writeImage("bad_0003.b16", 23));
    script().expectFile({dir + "/bad_0001.b16"}, "Import Recorder");
    script().expectMessageBox("3 images available! First image is 1.", nyx::os::IDOK);
    script().expectMessageBox("Continue loading?", nyx::os::IDYES);
    frame->OnOpenRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(mem.iCamRange[0], 2);
    EXPECT_EQ(imageIn(0), 21);
    EXPECT_EQ(imageIn(1), 23);

    // a later image of another size: the recorder starts again with it
    ASSERT_NO_FATAL_FAILURE(writeImage("size_0001.b16", 31));
    ASSERT_NO_FATAL_FAILURE(writeImage("size_0002.b16", 32, 128, 64));
    ASSERT_NO_FATAL_FAILURE(writeImage("size_0003.b16", 33, 128, 64));
    script().expectFile({dir + "/size_0001.b16"}, "Import Recorder");
    script().expectMessageBox("3 images available! First image is 1.", nyx::os::IDOK);
    script().expectMessageBox("Previous loaded images are lost.", nyx::os::IDOK);
    frame->OnOpenRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(mem.iCamPixels[0], 8192u);
    EXPECT_EQ(mem.iCamRange[0], 2);
    EXPECT_EQ(imageIn(0), 32);
    EXPECT_EQ(imageIn(1), 33);
}

TEST_F(BoardSequences, SeriesLargerThanTheRoomAfterTheBuffer) {
    ASSERT_NO_FATAL_FAILURE(scanBoard());
    for (int i = 1; i <= 120; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "big_%04d.b16", i);
        ASSERT_NO_FATAL_FAILURE(writeImage(name, i));
    }
    // No: 96 images into entries 4..99
    ASSERT_NO_FATAL_FAILURE(smallRecorder());
    script().expectFile({dir + "/big_0001.b16"}, "Import Recorder",
                        onPanel([](nyx::qt::Dialog& p) { typeInto(p, 2028, "5"); }));
    script().expectMessageBox("120 images available! First image is 1.", nyx::os::IDOK);
    script().expectMessageBox("Only 96 images can be loaded to RAM.", nyx::os::IDNO);
    frame->OnOpenRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    MemDistribution& mem = *frame->memDistribution;
    EXPECT_EQ(mem.iCamFirst[0], 4);
    EXPECT_EQ(mem.iCamLast[0], 99);
    EXPECT_EQ(imageIn(4), 1);
    EXPECT_EQ(imageIn(50), 47);
    EXPECT_EQ(imageIn(99), 96);

    // Yes: the recorder works from the 120 files
    ASSERT_NO_FATAL_FAILURE(smallRecorder());
    script().expectFile({dir + "/big_0001.b16"}, "Import Recorder");
    script().expectMessageBox("120 images available! First image is 1.", nyx::os::IDOK);
    script().expectMessageBox("Only 96 images can be loaded to RAM.", nyx::os::IDYES);
    frame->OnOpenRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(mem.iCamFirst[0], 0);
    EXPECT_EQ(mem.iCamLast[0], 119);
    EXPECT_EQ(mem.iCamRange[0], 120);
    for (int i : {0, 60, 119}) EXPECT_EQ(imageIn(i), i + 1) << i;
}

namespace {

// The built-in simulated camera: a CCD with camera memory on a microEnable IV board.
class CameraMemorySequences : public camscan::CameraScan {
protected:
    // The camera's image counter of each page of a multi-image TIFF, from its
    // pixels (every pixel below row 8 must be the camera's pattern of that
    // frame, MSB- or LSB-aligned), read by tifffile; -1 for a page that is not.
    std::vector<long> framesIn(const std::string& file, int bits) {
        const std::string script = file + ".py";
        EXPECT_TRUE(nyx::test::writeFile(script, R"(import sys, numpy as np, tifffile
bits = int(sys.argv[2]); m = (1 << bits) - 1; inv = pow(1009, -1, 1 << bits)
with tifffile.TiffFile(sys.argv[1]) as t:
    for p in t.pages:
        a = p.asarray().astype(np.int64)[8:]; h, w = a.shape; y, x = np.mgrid[8:8 + h, 0:w]
        number = -1
        for s in (0, 16 - bits):
            n = (((int(a[0, 0]) >> s) - 7 - 389 * 8) * inv) & m
            if (a == (((97 * x + 389 * y + 1009 * n + 7) & m) << s)).all():
                number = n; break
        print(number)
)"));
        std::istringstream in(
            nyx::test::runCommand("/usr/bin/python3 " + script + " " + file + " " + std::to_string(bits) + " 2>&1"));
        std::vector<long> out;
        for (long n; in >> n;) out.push_back(n);
        return out;
    }
};

}  // namespace

TEST_F(CameraMemorySequences, SavedFromCameraMemoryWithOneReadAheadSeries) {
    ASSERT_NO_FATAL_FAILURE(create());
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(300000000, 150000000));
    script().expectMessageBox(camscan::kLogPrompt, nyx::os::IDYES);
    nyx::qt::setClock(nullptr);
    ASSERT_EQ(frame->ScanCameras(0, 0), 0);
    nyx::qt::setClock(&clock_);
    pump();
    ASSERT_EQ(script().remaining(), 0);
    CKamSlot* slot = frame->camSlots[0];
    ASSERT_NE(slot, nullptr);
    const std::string dir = nyx::test::makeTempDir("seqc");
    // six images into the camera's memory
    ASSERT_EQ(slot->PreStartCam(0x10 | 0x1 | 0x8000, 0, 0, 5), 0);
    ASSERT_EQ(slot->StartCam(), 0);
    int valid = 0, maximum = 0, segment = 0, state = 0;
    for (int i = 0; i < 3000 && valid < 6; ++i) {
        pump();
        slot->GetActNumPicAndCamState(&valid, &maximum, &segment, &state);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    int deferred = 0;
    slot->StopCam(&deferred);
    pump();
    frame->UpdateStatusBar(true);
    ASSERT_GE(frame->memDistribution->iCamRange[0], 6);
    frame->memDistribution->iCamFirst[0] = 0;
    frame->memDistribution->iCamLast[0] = 5;

    const auto cam = simCamera();
    const std::size_t mark = cam->transcript().size();
    script().expectFile({dir + "/ccd_0001.b16"}, "Save Recorder",
                        pickTypeSequences(0, [](nyx::qt::Dialog& panel) { panel.checkButton(kIdcSaveAll, 0); }));
    script().expectDialog("Comment for record", 2);
    frame->OnSaveRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    std::vector<std::uint32_t> images;
    const auto transcript = cam->transcript();
    for (std::size_t i = mark; i < transcript.size(); ++i)
        if (transcript[i].kind == nyx::sim::TranscriptEntry::Kind::Image) images.push_back(transcript[i].imageNumber);
    // flags 11, 9, 9, 9, 9, 13: each image leaves the camera once, in order, without a
    // restart; then "First Image" shows image 1 again
    EXPECT_EQ(images, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 1}));
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(std::filesystem::exists(dir + "/ccd_000" + std::to_string(i) + ".b16")) << i;
    EXPECT_FALSE(std::filesystem::exists(dir + "/ccd_0007.b16"));
}

// Image k of a multi-image TIFF saved from camera memory is image k of the
// segment, by the camera's image counter in its pixels: the whole range, and
// a range at a step.
TEST_F(CameraMemorySequences, EachPageIsTheSegmentsImageOfItsNumber) {
    ASSERT_NO_FATAL_FAILURE(create());
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(300000000, 150000000));
    script().expectMessageBox(camscan::kLogPrompt, nyx::os::IDYES);
    nyx::qt::setClock(nullptr);
    ASSERT_EQ(frame->ScanCameras(0, 0), 0);
    nyx::qt::setClock(&clock_);
    pump();
    ASSERT_EQ(script().remaining(), 0);
    CKamSlot* slot = frame->camSlots[0];
    ASSERT_NE(slot, nullptr);
    const std::string dir = nyx::test::makeTempDir("seqm");
    ASSERT_EQ(slot->PreStartCam(0x10 | 0x1 | 0x8000, 0, 0, 7), 0);
    ASSERT_EQ(slot->StartCam(), 0);
    int valid = 0, maximum = 0, segment = 0, state = 0;
    for (int i = 0; i < 3000 && valid < 8; ++i) {
        pump();
        slot->GetActNumPicAndCamState(&valid, &maximum, &segment, &state);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    int deferred = 0;
    slot->StopCam(&deferred);
    pump();
    frame->UpdateStatusBar(true);
    ASSERT_GE(frame->memDistribution->iCamRange[0], 8);
    frame->memDistribution->iCamFirst[0] = 0;
    frame->memDistribution->iCamLast[0] = 7;
    const auto cam = simCamera();
    const std::vector<std::uint32_t> stored = nyx::sim::storedImageNumbers(*cam, 1);
    ASSERT_GE(stored.size(), 8u);
    const int bits = slot->GetBitDepth();

    struct Case {
        const char* name;
        int first, last, step;
        std::vector<int> images;  // 1-based images of the segment
    } const cases[] = {{"all", 1, 8, 1, {1, 2, 3, 4, 5, 6, 7, 8}}, {"step", 2, 8, 3, {2, 5, 8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script().expectFile({dir + "/" + c.name + ".tif"}, "Save Recorder", pickTypeSequences(1, [&c](nyx::qt::Dialog& panel) {
                                panel.checkButton(kIdcSaveSingle, 0);
                                panel.checkButton(kIdcSaveAll, 0);
                                typeInto(panel, kIdcFirst, std::to_string(c.first).c_str());
                                typeInto(panel, kIdcLast, std::to_string(c.last).c_str());
                                typeInto(panel, kIdcStep, std::to_string(c.step).c_str());
                            }));
        script().expectDialog("Comment for record", 2);
        frame->OnSaveRawRecorderSequence();
        ASSERT_EQ(script().remaining(), 0);
        std::vector<long> want;
        for (int k : c.images) want.push_back(static_cast<long>(stored[static_cast<std::size_t>(k - 1)] & ((1u << bits) - 1)));
        EXPECT_EQ(framesIn(dir + "/" + c.name + ".tif", bits), want);
    }
}
