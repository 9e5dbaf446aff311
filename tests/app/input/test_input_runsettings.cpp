// The parameter text of a run, in the whole program worked as a user works
// it, for each camera family (VQ4, Lorvanta, Brevisto) with the settings the
// program found: a recording, then the image set (.set), the recorder
// sequence's comment file (.rec) and the print of that comment (read back by
// pdftotext) each carry the block the camera's own report of its settings
// gives, never the empty set of a camera that was never written to.
#include "recording_test.h"

#include "commands/infotext.h"
#include "drivers/board/kamslot.h"
#include "frame/mainframe.h"
#include "qt/dialog.h"
#include "qt/printing.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"
#include "test_env.h"
#include "../camera/recorder_test_util.h"

#include <QAbstractButton>
#include <QMdiSubWindow>
#include <QMenuBar>

#include <filesystem>
#include <sstream>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

struct Family {
    const char* name;
    const char* lorvanta;  // the simulation's Lorvanta boards, or null
    const char* brevisto;  // the Brevisto boards, or null
};

// Runs of blanks as one: pdftotext lays words out by their place on the page.
std::string squeezedText(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\f') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += ch;
        }
    }
    return out;
}

class RunSettings : public RecordingTest, public ::testing::WithParamInterface<Family> {
protected:
    void TearDown() override {
        nyx::qt::setPrinterProvider(nullptr);
        ProgramTest::TearDown();
    }
    // The camera block the camera's report of its settings gives, asked now.
    std::string cameraBlock() {
        CKamSlot* slot = frame()->camSlots[0];
        velmora_info::CamInfo info;
        velmora_info::CamSettings& c = info.settings;
        char table[512] = {};
        EXPECT_EQ(slot->getsettings(&c.mode, &c.trigger, &c.xStart, &c.xEnd, &c.yStart, &c.yEnd, &c.binHorz,
                                    &c.binVert, table, &c.wordA, &c.wordB, &c.wordC),
                  0);
        table[400] = '\0';
        c.text = table;
        info.model = slot->GetCamModel();
        info.family = slot->GetCamType() & 0xFF;
        info.width = slot->GetWidth();
        info.height = slot->GetHeight();
        info.doubleImage = frame()->camDoubleImage[0] != 0;
        if (info.family == 3) {
            char name[200] = {};
            int model = 0, variant = 0, serial = 0;
            slot->GetCameraName(name, sizeof name, &model, &variant, &serial);
            name[sizeof name - 1] = '\0';
            info.name = name;
            info.serial = serial;
        }
        return velmora_info::CameraBlock(info);
    }
};

}  // namespace

TEST_P(RunSettings, TheSetTheCommentFileAndItsPrintCarryTheCamerasSettings) {
    const Family family = GetParam();
    if (family.lorvanta) {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(family.lorvanta));
    }
    if (family.brevisto) {
        ASSERT_NO_FATAL_FAILURE(useBrevistoBoards(family.brevisto));
    }
    if (family.lorvanta || family.brevisto) {
        // a board camera records into a block of the program's memory: a small one
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(1ull << 30, 400ull << 20));
        SetRegistryDword("MemGetProz", 10);
    }
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_NE(f->camSlots[0], nullptr);
    const std::string camera = cameraBlock();
    for (const char* empty : {"-32--1", "x0/x0", "Exposure : 0 ms", "Exposure : 0 "})
        ASSERT_EQ(squeezedText(camera).find(empty), std::string::npos) << camera;

    // a recording, started with Enter in the image window, stopped on the recorder bar's Stop
    ASSERT_NO_FATAL_FAILURE(recordToStopButton(800));

    // the image set of the run's last images (the frame's handler: the menu
    // item is disabled while a recorder block is held)
    const std::string dir = makeTempDir("run-settings");
    script().expectFile({dir + "/run.set"}, "Export Set");
    script().expectDialog("Comment for set", 1, [](QWidget* w) {
        static_cast<QAbstractButton*>(static_cast<nyx::qt::Dialog*>(w)->item(1))->click();
    });
    f->OnSaveRawFileSet();
    pump();
    ASSERT_EQ(script().remaining(), 0);
    const std::string set = readFile(dir + "/run.set");
    EXPECT_NE(set.find(camera), std::string::npos) << set << "\n--- the camera:\n" << camera;

    // the recorder sequence as b16 files and its comment file
    ASSERT_NO_FATAL_FAILURE(saveRecorderAsB16(dir + "/seq.b16", nullptr));
    const std::string rec = readFile(dir + "/seq.rec");
    EXPECT_NE(rec.find(camera), std::string::npos) << rec << "\n--- the camera:\n" << camera;

    // opened again, its comment window in front, printed onto a PDF file
    const std::string first = firstB16(dir);
    ASSERT_FALSE(first.empty());
    // (with the image window open: a load that sizes the camera's buffers again
    // must leave the window something to paint while the status bar repaints)
    ASSERT_NO_FATAL_FAILURE(openSequenceWithComment(first));
    ASSERT_NO_FATAL_FAILURE(clickCommentInFront());
    const std::string pdf = dir + "/comment.pdf";
    nyx::qt::PdfPrinterProvider printer(QString::fromStdString(pdf), 300);
    nyx::qt::setPrinterProvider(&printer);
    QMenuBar* bar = f->menuBar();
    QAction* file = nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == QLatin1String("&File")) file = a;
    ASSERT_NE(file, nullptr);
    script().expectMenu("Prin&t");
    script().expectDialog("QPrintDialog", QDialog::Accepted);
    in::clickLocal(bar, bar->actionGeometry(file).center());
    pump();
    EXPECT_EQ(script().remaining(), 0);
    const std::string page = squeezedText(runCommand("pdftotext -layout '" + pdf + "' -"));
    std::istringstream lines(camera);
    int printed = 0;
    for (std::string line; std::getline(lines, line);) {
        line = squeezedText(line);
        if (line.empty() || line == " ") continue;
        EXPECT_NE(page.find(line), std::string::npos) << "'" << line << "' is not on the page:\n" << page;
        ++printed;
    }
    EXPECT_GT(printed, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Families, RunSettings,
    ::testing::Values(Family{"VQ4", nullptr, nullptr},
                      Family{"Lorvanta", "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n", nullptr},
                      Family{"Brevisto", nullptr, "[Brevisto.0]\nCameraType=17\nTimeScale=100\n"}),
    [](const ::testing::TestParamInfo<Family>& i) { return std::string(i.param.name); });
