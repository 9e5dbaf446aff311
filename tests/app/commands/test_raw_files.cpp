// Raw image files on a simulated VQ4 camera through the whole chain: Save Raw
// File as TIFF and b16 (read by tiffinfo, tifffile and a struct reader), the
// numbering and the quick save, and opening files of another size, dropped
// files and a double image into a single-image camera.
#include "../frame/camera_scan_fixture.h"

#include "../camera/recorder_test_util.h"
#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "formats/b16file.h"
#include "os/hwnd.h"
#include "qt/message.h"
#include "sim/image_source.h"
#include "windows/camwinanz.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiSubWindow>

#include <functional>
#include <optional>
#include <vector>

using namespace camscan;

namespace {

class RawFiles : public CameraScan {
protected:
    void scan() {
        ASSERT_NO_FATAL_FAILURE(create());
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(300000000, 150000000));
        script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
        nyx::qt::setClock(nullptr);
        ASSERT_EQ(frame->ScanCameras(0, 0), 0);
        nyx::qt::setClock(&clock_);
        pump();
        ASSERT_EQ(script().remaining(), 0);
        frame->UpdateStatusBar(true);  // the recorder counts as the program shows them
        dir = nyx::test::makeTempDir("raw");
    }
    std::string python(const std::string& script, const std::string& args) {
        const std::string file = dir + "/check.py";
        EXPECT_TRUE(nyx::test::writeFile(file, script));
        return nyx::test::runCommand("/usr/bin/python3 " + file + " " + args);
    }
    // A b16 file of the given size whose pixel (x, y) is x + y.
    void writeB16(const std::string& path, int w, int h, bool doubleImage = false) {
        std::vector<std::uint16_t> px(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint16_t>(x + y);
        ImageRecord r{};
        r.pixels = px.data();
        r.info.iWidth = w;
        r.info.iHeight = h;
        r.info.bDoubleImage = doubleImage ? 1 : 0;
        ASSERT_EQ(WriteB16(path.c_str(), &r), 0);
    }
    std::string dir;
};

// What a person does to pick the dialog's file type (0-based entry).
std::function<void(QWidget*)> pickTypeRawFiles(int entry) {
    return [entry](QWidget* w) {
        auto* combo = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        combo->setCurrentIndex(entry);
        emit combo->activated(entry);
    };
}

}  // namespace

TEST_F(RawFiles, SaveAsTiffAndB16ReadByIndependentReaders) {
    ASSERT_NO_FATAL_FAILURE(scan());
    CKamSlot* slot = frame->camSlots[0];
    const int w = slot->GetWidth(), h = slot->GetHeight();
    const auto [frameNo, shift] = nyx::test::slotchain::FindPatternFrame(*slot);
    ASSERT_GE(frameNo, 0);
    const auto bits = static_cast<std::uint16_t>(slot->GetBitDepth());
    // a VQ4 camera reports the images its recorder holds: none yet
    script().expectMessageBox("No images to save!", nyx::os::IDOK);
    frame->OnSaveRawFile();
    frame->memDistribution->iCamRange[0] = 1;  // as after a recording

    script().expectFile({dir + "/img.tif"}, "Save Image", pickTypeRawFiles(1));
    frame->OnSaveRawFile();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_NE(nyx::test::runCommand("tiffinfo " + dir + "/img.tif").find("Image Width: " + std::to_string(w)),
              std::string::npos);
    const std::string tif = python(
        "import sys,tifffile\n"
        "t=tifffile.TiffFile(sys.argv[1]);p=t.pages[0];a=p.asarray()\n"
        "print(a.dtype,a.shape,(p.tags[50495].count if 50495 in p.tags else 0)>=896,a[20,5],a[30,40])\n",
        dir + "/img.tif");
    char expect[160];
    // TiffAlignUpper (on by default) stores the pixels aligned to the top bit
    const int tiffShift = shift + (frame->tiffAlignUpper ? 16 - bits : 0);
    std::snprintf(expect, sizeof expect, "uint16 (%d, %d) True %d %d\n", h, w, nyx::sim::patternValue(5, 20, frameNo, bits) << tiffShift,
                  nyx::sim::patternValue(40, 30, frameNo, bits) << tiffShift);
    EXPECT_EQ(tif, expect);

    // b16 through the type's entry: the name gets the selected extension
    script().expectFile({dir + "/img2"}, "Save Image", pickTypeRawFiles(0));
    frame->OnSaveRawFile();
    const std::string b16 = python(
        "import sys,struct\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "size,hdr,w,h=struct.unpack_from('<IIII',d,4)\n"
        "print(d[:4].decode(),size==len(d),hdr,w,h,struct.unpack_from('<H',d,hdr+2*(20*w+5))[0])\n",
        dir + "/img2.b16");
    // the b16 file keeps the camera's values aligned to the top bit
    std::snprintf(expect, sizeof expect, "NYX- True 1024 %d %d %d\n", w, h, nyx::sim::patternValue(5, 20, frameNo, bits) << (16 - bits));
    EXPECT_EQ(b16, expect);
}

TEST_F(RawFiles, NumberingQuickSaveAndAllImages) {
    ASSERT_NO_FATAL_FAILURE(scan());
    frame->memDistribution->iCamRange[0] = 1;  // the recorder holds images
    // numbering on: the stored name's number + 1 is proposed in the last folder
    script().expectFile({dir + "/run_0041.tif"}, "Save Image", pickTypeRawFiles(1));
    frame->OnSaveRawFile();
    frame->incFileCnt = 1;
    std::string proposed;
    script().expectFile({}, "Save Image", [&](QWidget* w) {
        proposed = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text().toStdString();
    });
    frame->OnSaveRawFile();
    EXPECT_EQ(proposed, "run_0042.tif");

    // Just Insert: the proposed name is written without a dialog, over an existing file
    ASSERT_TRUE(nyx::test::writeFile(dir + "/run_0042.tif", "old"));
    frame->quickSaveRequest = 1;
    frame->quickSaveMode = 2;
    frame->incFileCnt = 1;
    frame->OnSaveRawFile();
    EXPECT_EQ(frame->quickSaveDone, 1);
    EXPECT_GT(nyx::test::readFile(dir + "/run_0042.tif").size(), 1000u);
    frame->quickSaveRequest = 0;
    frame->quickSaveMode = 0;

    // the 9999 wrap
    script().expectFile({dir + "/scan_9999.b16"}, "Save Image", pickTypeRawFiles(0));
    script().expectMessageBox("Last file to save", nyx::os::IDOK);
    frame->OnSaveRawFile();
    script().expectMessageBox("9999 reached!", nyx::os::IDOK);
    script().expectFile({}, "Save Image", [&](QWidget* w) {
        proposed = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text().toStdString();
    });
    frame->OnSaveRawFile();
    EXPECT_EQ(proposed, "scan_0000.b16");

    // Save all images (BW): one file per camera with its number, the next proposal counts on
    script().expectMessageBox("9999 reached!", nyx::os::IDOK);  // still scan_9999 stored
    script().expectFile({dir + "/set_0007.b16"}, "Save Image", [](QWidget* w) {
        for (auto* box : w->findChildren<QCheckBox*>())
            if (box->text() == "Save all images (BW)") box->setChecked(true);
    });
    frame->OnSaveRawFile();
    EXPECT_GT(nyx::test::readFile(dir + "/set_0007C1.b16").size(), 1024u);
    script().expectFile({}, "Save Image", [&](QWidget* w) {
        proposed = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text().toStdString();
    });
    frame->OnSaveRawFile();
    EXPECT_EQ(proposed, "set_0008.b16");
    EXPECT_EQ(script().remaining(), 0);
}

TEST_F(RawFiles, OpenDropAndHandOver) {
    ASSERT_NO_FATAL_FAILURE(scan());
    CKamSlot* slot = frame->camSlots[0];
    ASSERT_EQ(frame->memDistribution->iState & 1, 1);
    const int w = slot->GetWidth(), h = slot->GetHeight();
    writeB16(dir + "/IMAGE.B16", 640, 480);
    // recorder memory allocated: centred into the camera's size (a VQ4 camera stores nothing)
    frame->OnDropFile(dir + "/IMAGE.B16");
    pump();
    EXPECT_EQ(slot->GetWidth(), w);
    EXPECT_EQ(slot->GetHeight(), h);
    ASSERT_TRUE(frame->bwWindowOpen[0][0] && frame->bwWindows[0][0]);  // no window was active: camera 1's BW A
    script().expectMessageBox("File type not supported!", nyx::os::IDOK);
    frame->OnDropFile(dir + "/notes.txt");
    EXPECT_EQ(script().remaining(), 0);

    // without recorder memory the camera takes the file's size, and the title its name
    frame->memDistribution->iState &= ~1;
    frame->LoadImageFile("b16", dir + "/IMAGE.B16", false);
    pump();
    EXPECT_EQ(slot->GetWidth(), 640);
    EXPECT_EQ(slot->GetHeight(), 480);
    EXPECT_EQ(frame->windowFileTitle[0], " - IMAGE.B16");
    EXPECT_NE(frame->bwWindows[0][0]->subWindow()->windowTitle().toStdString().find(" - IMAGE.B16"), std::string::npos);

    // a double image into the single-image camera: window A titled as the A half
    writeB16(dir + "/a.b16", 320, 480, true);
    frame->LoadImageFile("b16", dir + "/a.b16", false);
    pump();
    EXPECT_EQ(frame->bwWindows[0][0]->subWindow()->windowTitle().toStdString(), "BW Window A - a.b16");

    // a handed-over file opens through the same road
    frame->recording = 1;
    EXPECT_EQ(frame->OnOpenFileRequest("b16", dir + "/IMAGE.B16"), 0);
    frame->recording = 0;
    frame->OpenPendingHandOver();
    pump();
    EXPECT_EQ(frame->windowFileTitle[0], " - IMAGE.B16");
}

// Until a folder is picked every file dialog opens in the documents folder (the
// program kept no folder yet, and the folder the program was started from is no
// place for images); a picked folder holds after that.
TEST_F(RawFiles, FileDialogsStartInTheDocumentsFolderUntilAFolderIsPicked) {
    ASSERT_NO_FATAL_FAILURE(scan());
    for (const char* name : {"Path", "PathSet", "SPath"}) setRegistry(name, std::nullopt);
    const auto canonical = [](const std::string& path) { return QDir(QString::fromStdString(path)).canonicalPath(); };
    const QString documents = canonical(nyx::os::documentsDir());
    ASSERT_FALSE(documents.isEmpty());
    QString seen;
    const auto folderShown = [&seen](QWidget* w) {
        if (auto* d = qobject_cast<QFileDialog*>(w)) seen = d->directory().canonicalPath();
    };
    const auto run = [this](int id) {
        nyx::os::postMessage(nyx::qt::handleOf(frame.get()), nyx::os::WM_COMMAND, static_cast<WPARAM>(id), 0);
        pump();
    };
    script().expectFile({}, "Import Image", folderShown);
    run(ID_FILE_OPEN_RAW);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(seen, documents);

    const std::string picked = dir + "/note.txt";
    ASSERT_TRUE(nyx::test::writeFile(picked, "not an image"));
    script().expectFile({picked}, "Import Image");
    script().expectMessageBox("supported!", nyx::os::IDOK);
    run(ID_FILE_OPEN_RAW);
    EXPECT_EQ(script().remaining(), 0);
    seen.clear();
    script().expectFile({}, "Import Image", folderShown);
    run(ID_FILE_OPEN_RAW);
    EXPECT_EQ(seen, canonical(dir));
}
