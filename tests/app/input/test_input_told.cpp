// What the program tells the user, held against what it did, in the whole
// program worked as a user works it:
// - a save cut short by a disk that takes no more (the process's file-size
//   limit: the writer meets the same refusal as on a full disk) names the
//   images the file holds, read back by tifffile, and the image it lost;
// - a 48-bit colour export (one image, or a recording as one stack) that
//   cannot be written says why in its box;
// - File > Print with a loaded sequence's comment window in front prints the
//   comment, read back by pdftotext;
// - Record with 'Flowfile' and Hotpixel Correction propose a name of their
//   kind in the documents folder, and Enter loads it;
// - the Image Properties balloon of a camera image gives the camera's depth.
#include "recording_test.h"
#include "file_size_limit.h"

#include "camera/hotpixelsearch.h"
#include "camera/memdistribution.h"
#include "commands/viewwindow.h"
#include "drivers/board/kamslot.h"
#include "frame/mainframe.h"
#include "os/folders.h"
#include "qt/balloon.h"
#include "qt/dialog.h"
#include "qt/mdi.h"
#include "qt/printing.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QWindow>

#include <cstdio>
#include <filesystem>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

std::string python(const std::string& script, const std::string& arg) {
    const std::string file = makeTempDir("told-py") + "/script.py";
    EXPECT_TRUE(writeFile(file, script));
    return runCommand("/usr/bin/python3 '" + file + "' '" + arg + "' 2>&1");
}

// The figures of "<written> of <asked> images written to" and "Saving stopped at image <n>" in a box's text.
struct SaveFigures {
    int written = -1, asked = -1, stoppedAt = -1;
};
SaveFigures figures(const std::string& text) {
    SaveFigures f;
    const std::size_t end = text.find(" images written to ");
    if (end != std::string::npos) {
        const std::size_t line = text.rfind('\n', end);
        std::sscanf(text.c_str() + (line == std::string::npos ? 0 : line + 1), "%d of %d", &f.written, &f.asked);
    }
    const std::string stopped = "Saving stopped at image ";
    if (const std::size_t at = text.find(stopped); at != std::string::npos)
        std::sscanf(text.c_str() + at + stopped.size(), "%d", &f.stoppedAt);
    return f;
}

class Told : public RecordingTest {
protected:
    void TearDown() override {
        nyx::qt::Balloon::closeAll();
        nyx::qt::setPrinterProvider(nullptr);
        ProgramTest::TearDown();
    }

    // A recording of about `ms`, started and stopped with Enter in the image window.
    void record(int ms) {
        ASSERT_NO_FATAL_FAILURE(recordWithEnter(ms));
        frame()->recordUnsaved = 0;
    }

    // A camera image in camera 1's B/W window, which is active.
    QWidget* liveImage() {
        QWidget* w = openBwWindow();
        EXPECT_NE(w, nullptr);
        if (!w) return nullptr;
        in::click(toolButton(ID_ACQUIRE_PICTURE));
        CMainFrame* f = frame();
        EXPECT_TRUE(waitUntil([f] { return f->singleRunning == 0; }, 60000));
        waitUntil([] { return false; }, 300);
        in::click(w);
        return w;
    }

    // The text of the last box the script answered.
    std::string lastTold() const {
        const std::vector<std::string> told = const_cast<Told*>(this)->script().answered();
        return told.empty() ? std::string() : told.back();
    }

};

}  // namespace

TEST_F(Told, ASaveCutShortByAFullDiskNamesTheImagesTheFileHoldsAndTheOneLost) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(record(2500));
    CMainFrame* f = frame();
    const int recorded = f->memDistribution->iCamRange[0];
    ASSERT_GE(recorded, 6) << "a recording of several images";
    CKamSlot* slot = f->camSlots[0];
    const std::uint64_t image = std::uint64_t(slot->GetWidth()) * slot->GetHeight() * 2;
    const int fits = recorded / 2;  // the disk takes this many images and half of the next
    // the dialog offers what was chosen last time: one 16-bit TIFF for the whole range
    SetRegistryDword("SaveRecInd", 2);
    SetRegistryDword("SaveSingle", 0);
    const std::string dir = makeTempDir("told-full");
    const std::string path = dir + "/run.tif";
    script().expectFile({path}, "Save Recorder");
    script().expectMessageBox("Error saving file", nyx::os::IDOK);
    {
        FileSizeLimit disk(fits * (image + 8192) + image / 2);
        ASSERT_TRUE(disk.set());
        command(ID_FILE_SAVE_REC_SEQUENCE);
    }
    ASSERT_EQ(script().remaining(), 0);
    const std::string told = lastTold();

    // the file as another reader finds it: every page whole
    const std::string read = python("import sys,tifffile\n"
                                    "t=tifffile.TiffFile(sys.argv[1])\n"
                                    "for p in t.pages: p.asarray()\n"
                                    "print(len(t.pages))\n",
                                    path);
    const int pages = std::atoi(read.c_str());
    ASSERT_GE(pages, 1) << read;
    ASSERT_LT(pages, recorded) << read;
    const SaveFigures said = figures(told);
    EXPECT_EQ(said.written, pages) << told;
    EXPECT_EQ(said.asked, recorded) << told;
    EXPECT_NE(told.find(path), std::string::npos) << told;
    // recorder image n is page n of the file: the first image not in it is where the save stopped
    EXPECT_EQ(said.stoppedAt, pages + 1) << told;
    EXPECT_EQ(f->recordUnsaved, 0);
}

// A single image saved (File Save, b16) onto a disk that takes no more: one
// box tells of it, with the writer's reason, not a bare "Error saving file!!"
// before it.
TEST_F(Told, AnImageSaveOntoAFullDiskIsToldInOneBoxWithItsReason) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(record(500));
    SetRegistryDword("SaveInd", 1);  // "16bit B16-File", chosen last time
    const std::string path = makeTempDir("told-b16") + "/full.b16";
    script().expectFile({path}, "Save Image");
    script().expectMessageBox("Error saving File!", nyx::os::IDOK);
    {
        FileSizeLimit disk(4096);
        ASSERT_TRUE(disk.set());
        command(ID_FILE_SAVE_RAW);
    }
    EXPECT_EQ(script().remaining(), 0);  // a second box would be unscripted and fail here
    const std::string box = lastTold();
    EXPECT_NE(box.find(path), std::string::npos) << box;
    EXPECT_NE(box.find("File too large"), std::string::npos) << box;
}

TEST_F(Told, A48BitColourExportThatCannotBeWrittenSaysWhy) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(record(1000));
    ASSERT_GE(frame()->memDistribution->iCamRange[0], 3) << "a recording of a few images";
    SetRegistryDword("ExportInd", 7);  // "16bit RGB TIFF File", chosen last time
    const std::string dir = makeTempDir("told-48");
    const std::string path = dir + "/colour.tif";
    script().expectFile({path}, "Export Image");
    script().expectMessageBox("Error saving File!", nyx::os::IDOK);
    {
        FileSizeLimit disk(1 << 20);  // far less than one 48-bit image, more than the settings store
        ASSERT_TRUE(disk.set());
        command(ID_FILE_EXPORT);
    }
    ASSERT_EQ(script().remaining(), 0);
    const std::string box = lastTold();
    // one box names the file and the system's reason; nothing is left of the file
    EXPECT_NE(box.find(path), std::string::npos) << box;
    EXPECT_NE(box.find("File too large"), std::string::npos) << box;
    EXPECT_NE(box.find("nothing was written"), std::string::npos) << box;
    EXPECT_FALSE(std::filesystem::exists(path));

    // the recording as one 48-bit stack: the box says why it stopped, and the
    // stack keeps the images it holds whole
    SetRegistryDword("ExportRecorderInd", 10);  // "16bit RGB TIFF File", chosen last time
    SetRegistryDword("SaveTiffAsStack", 1);
    const std::string stack = dir + "/stack.tif";
    CKamSlot* camera = frame()->camSlots[0];
    const std::uint64_t rgb = std::uint64_t(camera->GetWidth()) * camera->GetHeight() * 6;
    script().expectFile({stack}, "Export Recorder");
    script().expectMessageBox("Error saving file", nyx::os::IDOK);
    {
        FileSizeLimit disk(rgb + rgb / 2);
        ASSERT_TRUE(disk.set());
        command(ID_FILE_EXPORT_SEQUENCE);
    }
    ASSERT_EQ(script().remaining(), 0);
    const std::string stopped = script().answered().back();
    EXPECT_NE(stopped.find("No disk space left"), std::string::npos) << stopped;
    EXPECT_EQ(python("import sys,tifffile\nt=tifffile.TiffFile(sys.argv[1])\n"
                     "print(len(t.pages),t.pages[0].asarray().shape)\n",
                     stack),
              "1 (" + std::to_string(camera->GetHeight()) + ", " + std::to_string(camera->GetWidth()) + ", 3)\n");

    // without the limit the same export writes the 48-bit file, as tifffile reads it
    script().expectFile({path}, "Export Image");
    command(ID_FILE_EXPORT);
    ASSERT_EQ(script().remaining(), 0);
    CKamSlot* slot = frame()->camSlots[0];
    EXPECT_EQ(python("import sys,tifffile\na=tifffile.imread(sys.argv[1])\nprint(a.dtype,a.shape)\n", path),
              "uint16 (" + std::to_string(slot->GetHeight()) + ", " + std::to_string(slot->GetWidth()) + ", 3)\n");
}

TEST_F(Told, FilePrintWithALoadedSequencesCommentInFrontPrintsTheComment) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(record(400));
    CMainFrame* f = frame();
    const int recorded = f->memDistribution->iCamRange[0];
    ASSERT_GE(recorded, 1);
    // saved as b16 files, with a comment typed into its dialog
    const std::string dir = makeTempDir("told-comment");
    ASSERT_NO_FATAL_FAILURE(saveRecorderAsB16(dir + "/beads.b16", "Beads in glycerol, slide 4"));
    const std::string first = firstB16(dir);
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(std::filesystem::exists(dir + "/beads.rec"));

    // opened again: the comment window comes, in front
    f->recordUnsaved = 0;
    ASSERT_NO_FATAL_FAILURE(openSequenceWithComment(first));
    ASSERT_NO_FATAL_FAILURE(clickCommentInFront());

    // File > Print on a PDF printer: the comment's page
    const std::string pdf = dir + "/comment.pdf";
    nyx::qt::PdfPrinterProvider printer(QString::fromStdString(pdf), 600);
    nyx::qt::setPrinterProvider(&printer);
    ASSERT_NO_FATAL_FAILURE(
        fileMenu("Prin&t", [this] { script().expectDialog("QPrintDialog", QDialog::Accepted); }));
    EXPECT_EQ(script().remaining(), 0);
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const std::string text = runCommand("pdftotext -layout '" + pdf + "' -");
    EXPECT_NE(text.find("Velmora - Print of comment"), std::string::npos) << text;
    EXPECT_NE(text.find("Beads in glycerol, slide 4"), std::string::npos) << text;
    EXPECT_NE(text.find("NYX - Velmora Recorder Comment File"), std::string::npos) << text;
    // the page frame's left line (the leftmost column dark over a third of
    // the page) passes left of every word of the page, strikes through none
    const std::string frame = python(
        "import re,subprocess,sys\n"
        "pdf=sys.argv[1]\n"
        "subprocess.run(['pdftoppm','-r','72','-gray','-f','1','-l','1',pdf,pdf],check=True)\n"
        "d=open(pdf+'-1.pgm','rb').read()\n"
        "m=re.match(rb'P5\\s+(\\d+)\\s+(\\d+)\\s+\\d+\\s',d)\n"
        "w,h=int(m.group(1)),int(m.group(2));px=d[m.end():]\n"
        "line=min(x for x in range(w) if sum(px[y*w+x]<128 for y in range(h))>h//3)\n"
        "html=subprocess.run(['pdftotext','-bbox','-f','1','-l','1',pdf,'-'],capture_output=True,text=True).stdout\n"
        "words=re.findall(r'<word xMin=\"([0-9.]+)\"[^>]*>([^<]*)<',html)\n"
        "bad=[t for x,t in words if float(x)<=line+1]\n"
        "print('line',line,'words',len(words),'struck',bad)\n",
        pdf);
    EXPECT_NE(frame.find("struck []"), std::string::npos) << frame;
    EXPECT_EQ(frame.find("words 0 "), std::string::npos) << frame;
    const QString screens = QString::fromStdString(binDir() + "/../artifacts/screens");
    QDir().mkpath(screens);
    QImage(QString::fromStdString(pdf + "-1.pgm")).save(screens + "/comment-print.png");
}

TEST_F(Told, FlowfileAndHotpixelFilesAreProposedInTheDocumentsFolderWithTheirKind) {
    const std::string documents = nyx::os::documentsDir();
    std::filesystem::create_directories(documents);
    ASSERT_TRUE(writeFile(documents + "/NYXTest.txt", "NYX - Flow File\r\n5,10\r\n5,20\r\n"));
    const std::vector<std::uint8_t> hot = HotPixelFileBytes({{10, 12}});
    ASSERT_TRUE(writeFile(documents + "/NYXTest.hot", std::string(hot.begin(), hot.end())));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();

    // what the dialog shows: the folder and the name; Enter takes them
    auto proposed = [&](const char* title, const std::string& name) {
        inModal(title, [&, this](QWidget* w) {
            auto* dlg = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dlg, nullptr);
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            waitUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); }, 2000);
            EXPECT_EQ(QDir(dlg->directory()).canonicalPath(), QDir(QString::fromStdString(documents)).canonicalPath());
            EXPECT_EQ(edit->text().toStdString(), name);
            savePicture(w, std::string("told-") + name);
            in::click(edit);
            in::key(Qt::Key_Return);
        });
    };
    proposed("Load Flowfile", "NYXTest.txt");
    command(ID_FILE_FLOWFILE);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(f->flowFileRecording, 1);
    EXPECT_EQ(f->router().update(ID_FILE_FLOWFILE).check.value_or(0), 1);

    proposed("Load Hotpixelfile", "NYXTest.hot");
    command(ID_CAMERA_HOTPIXEL);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(f->hotPixelCorrection, 1);
    for (const std::string& s : script().notices()) EXPECT_EQ(s.find("not found"), std::string::npos) << s;
}

TEST_F(Told, TheImagePropertiesOfACameraImageGiveTheCamerasDepth) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    QWidget* w = liveImage();
    ASSERT_NE(w, nullptr);
    // the camera's image: every value within its 14 bits
    CKamSlot* slot = frame()->camSlots[0];
    int top = 0;
    for (int y = 0; y < slot->GetHeight(); y += 7)
        for (int x = 0; x < slot->GetWidth(); x += 5) top = std::max(top, static_cast<int>(slot->GetPixelValue(x, y, 0)));
    ASSERT_GT(top, 0);
    ASSERT_LT(top, 1 << 14);

    nyx::qt::Balloon::closeAll();
    script().expectMenu("Image Properties");
    in::click(w, Qt::RightButton);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    std::string text;
    for (auto* b : nyx::qt::Balloon::live())
        if (b->title() == QStringLiteral("Image Properties")) text = b->text().toStdString();
    EXPECT_NE(text.find("Bit/Pixel: 14"), std::string::npos) << text;
}
