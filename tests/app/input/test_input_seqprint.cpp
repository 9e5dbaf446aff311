// The hard copy of a loaded recorder sequence, in the whole program worked as
// a user works it: the page states the settings the sequence was recorded
// with (the parameter text of its comment file), not the camera's of now,
// read back from the printed PDF by pdftotext; without a comment file it
// states none.
#include "recording_test.h"

#include "commands/infotext.h"
#include "drivers/board/kamslot.h"
#include "frame/mainframe.h"
#include "qt/dialog.h"
#include "qt/printing.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

// Runs of blanks as one: pdftotext lays words out by their place on the page.
std::string squeezed(const std::string& text) {
    std::string out;
    for (char ch : text) {
        const bool blank = ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f';
        if (blank) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += ch;
        }
    }
    return out;
}

class SequenceHardCopy : public RecordingTest {
protected:
    void TearDown() override {
        nyx::qt::setPrinterProvider(nullptr);
        ProgramTest::TearDown();
    }
    // The camera's exposure set to `ms` milliseconds, as its settings dialog would.
    void setExposureMs(int ms) {
        CKamSlot* slot = frame()->camSlots[0];
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(slot->GetCameraStruct(cam.get()), 0);
        cam->strTiming.wTimeBaseExposure = 2;
        cam->strTiming.dwExposureTable[0] = static_cast<DWORD>(ms);
        ASSERT_EQ(slot->SetCameraStruct(cam.get()), 0);
    }
    // File > Print of the active window onto a PDF file; pdftotext's text of it.
    std::string printed(const std::string& pdf) {
        nyx::qt::PdfPrinterProvider printer(QString::fromStdString(pdf), 300);
        nyx::qt::setPrinterProvider(&printer);
        QMenuBar* bar = frame()->menuBar();
        QAction* file = nullptr;
        for (QAction* a : bar->actions())
            if (a->text() == QLatin1String("&File")) file = a;
        EXPECT_NE(file, nullptr);
        if (!file) return {};
        script().expectMenu("Prin&t");
        script().expectDialog("QPrintDialog", QDialog::Accepted);
        in::clickLocal(bar, bar->actionGeometry(file).center());
        pump();
        nyx::qt::setPrinterProvider(nullptr);
        EXPECT_EQ(script().remaining(), 0);
        EXPECT_TRUE(std::filesystem::exists(pdf)) << pdf;
        return runCommand("pdftotext -layout '" + pdf + "' -");
    }
    // Opens the sequence whose first file is `first` and makes its image window the active one.
    void openSequence(const std::string& first, bool withComment) {
        frame()->recordUnsaved = 0;
        script().expectFile({first}, "Import Recorder");
        script().expectMessageBox("images available!", nyx::os::IDOK);
        command(ID_FILE_OPEN_REC_SEQUENCE);
        ASSERT_EQ(script().remaining(), 0);
        // the comment window shows this sequence's comment, or is gone with the one before
        if (withComment) {
            ASSERT_NE(frame()->commentWindow, nullptr);
        } else {
            pump();
            EXPECT_EQ(frame()->commentWindow, nullptr);
            for (QMdiSubWindow* w : frame()->mdiArea()->subWindowList())
                EXPECT_FALSE(w->isVisible() && w->windowTitle() == QStringLiteral("Comment"))
                    << "the sequence before's comment is still shown";
        }
        // the comment window lies over the image window's middle: a click at its corner
        QWidget* image = openBwWindow();
        ASSERT_NE(image, nullptr);
        in::clickLocal(image, QPoint(6, 6));
    }
};

}  // namespace

TEST_F(SequenceHardCopy, StatesTheSettingsTheSequenceWasRecordedWith) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_NO_FATAL_FAILURE(setExposureMs(12));
    // a short recording, started with Enter in the image window, stopped on the recorder bar's Stop
    ASSERT_NO_FATAL_FAILURE(recordToStopButton(600));
    ASSERT_GE(f->memDistribution->iCamRange[0], 1);

    // saved as b16 files with their comment file
    const std::string dir = makeTempDir("seq-hard");
    ASSERT_NO_FATAL_FAILURE(saveRecorderAsB16(dir + "/cells.b16", "Cells, dish 2"));
    const std::string first = firstB16(dir);
    ASSERT_FALSE(first.empty());
    std::ostringstream rec;
    rec << std::ifstream(dir + "/cells.rec", std::ios::binary).rdbuf();
    const std::string settings = velmora_info::SettingsOfCommentFile(rec.str());
    ASSERT_NE(settings.find("12"), std::string::npos) << settings;  // the exposure of the recording

    // the camera runs at another exposure now
    ASSERT_NO_FATAL_FAILURE(setExposureMs(77));
    ASSERT_NO_FATAL_FAILURE(openSequence(first, true));
    const std::string page = printed(dir + "/sequence.pdf");
    EXPECT_NE(page.find("Velmora - Print Of Image"), std::string::npos) << page;
    std::istringstream lines(settings);
    int stated = 0;
    for (std::string line; std::getline(lines, line);) {
        line = squeezed(line);
        if (line.empty() || line == " ") continue;
        EXPECT_NE(squeezed(page).find(line), std::string::npos) << "'" << line << "' is not on the page:\n" << page;
        ++stated;
    }
    EXPECT_GT(stated, 3);
    // the page as the printer gets it, for a look
    const std::string screens = binDir() + "/../artifacts/screens";
    std::filesystem::create_directories(screens);
    runCommand("pdftoppm -r 60 -png -f 1 -l 1 -singlefile '" + dir + "/sequence.pdf' '" + screens + "/sequence-hard-copy'");
    EXPECT_EQ(page.find("77"), std::string::npos) << "the camera's exposure of now is on the page:\n" << page;
    EXPECT_EQ(page.find("Cells, dish 2"), std::string::npos) << "the comment is no setting:\n" << page;

    // without its comment file the sequence tells no settings: the page states none
    std::filesystem::remove(dir + "/cells.rec");
    ASSERT_NO_FATAL_FAILURE(openSequence(first, false));
    const std::string bare = printed(dir + "/bare.pdf");
    EXPECT_NE(bare.find("Velmora - Print Of Image"), std::string::npos) << bare;
    EXPECT_EQ(bare.find("Exposure"), std::string::npos) << bare;
    EXPECT_EQ(bare.find("77"), std::string::npos) << bare;

    // live images again (the preview, started and stopped on its tool button): the page states the camera's settings
    in::click(toolButton(ID_LIVE_PREVIEW));
    ASSERT_TRUE(waitUntil([f] { return f->previewRunning != 0; }, 60000));
    waitUntil([] { return false; }, 300);
    in::click(toolButton(ID_LIVE_PREVIEW));
    ASSERT_TRUE(waitUntil([f] { return f->previewRunning == 0; }, 60000));
    in::clickLocal(openBwWindow(), QPoint(6, 6));
    const std::string live = printed(dir + "/live.pdf");
    EXPECT_NE(live.find("77.000000 ms"), std::string::npos) << live;
}
