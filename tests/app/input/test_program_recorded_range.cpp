// A short recording into a large recorder, started and stopped with the
// Recorder bar's buttons, then Save Raw Recorder Sequence: "Save All Images"
// offers the images the recording wrote, not the whole ring, for every
// camera family (a VQ4 camera recording into its camera memory or into its
// own PC recorder, a Brevisto and a Lorvanta board camera).
#include "program_fixture.h"

#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "frame/mainframe.h"
#include "qt/dialog.h"
#include "services/registryvalues.h"
#include "services/logfile.h"
#include "sim/simulation.h"
#include "test_env.h"
#include "../camera/recorder_test_util.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenuBar>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

constexpr int kSaveAll = 2027, kLastImage = 2025;

struct Family {
    const char* name;
    const char* simulation;  // null: the machine a fresh start finds
    const char* brevisto;    // Brevisto boards instead of VQ4 cameras
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

class RecordedRange : public ProgramTest, public ::testing::WithParamInterface<Family> {
protected:
    struct State {
        int act = 0, last = 0, recorded = 0, count = 0;
    };
    // The family's machine and the program started on it, its recorder allocated.
    void startFamily(const Family& family) {
        DWORD on = 0;
        WriteRegistryValue("Velmora", "Toolbarflag", nyx::os::REG_DWORD, &on, sizeof on, nyx::os::HKEY_CURRENT_USER);
        DWORD images = 24;  // the own PC recorder's count (full sensor images)
        WriteRegistryValue("Velmora", "NumImages", nyx::os::REG_DWORD, &images, sizeof images,
                           nyx::os::HKEY_CURRENT_USER);
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(4096ull << 20, 2048ull << 20));
        if (family.brevisto) {
            ASSERT_NO_FATAL_FAILURE(useBrevistoBoards(family.brevisto));
        }
        if (family.simulation) {
            ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(family.simulation));
        }
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_NE(frame()->camSlots[0], nullptr);
        ASSERT_TRUE(frame()->RecorderAllocated());
    }
    // Rec on the Recorder bar, Stop once the recorder index passed `atLeast`
    // (long before its end); `ring` is the recorder's size.
    void recordAWhile(int atLeast, int* ring) {
        CMainFrame* f = frame();
        QWidget* record = toolButton(ID_ACQUIRE_SEQUENCE);
        ASSERT_NE(record, nullptr);
        in::click(record);
        ASSERT_TRUE(waitUntil([f] { return f->recording != 0; }, 10000)) << readFile(g_LogFile.GetPath());
        *ring = state().count;
        ASSERT_GT(*ring, atLeast + 8) << "a recorder too small to stop in " << f->memDistribution->iCamImages[0];
        ASSERT_TRUE(waitUntil([this, atLeast] { return state().act >= atLeast; }, 60000));
        QWidget* stop = toolButton(ID_STOP_RECORDER);
        ASSERT_NE(stop, nullptr);
        in::click(stop);
        ASSERT_TRUE(waitUntil([f] { return f->recording == 0 && f->stoppingCameras == 0; }, 60000));
        in::settle();
    }
    // Save Raw Recorder Sequence, Save All Images: the Last Image it offers
    // (the save cancelled then).
    std::string offeredLastImage() {
        QString offered;
        script().expectFile({}, "Save Recorder", [&offered](QWidget* w) {
            for (auto* panel : w->findChildren<nyx::qt::Dialog*>()) {
                auto* all = qobject_cast<QAbstractButton*>(panel->item(kSaveAll));
                if (!all || !all->isVisible()) continue;
                if (all->isChecked()) in::click(all);  // off, then on: the range it sets
                in::click(all);
                offered = panel->itemText(kLastImage);
            }
        });
        command(ID_FILE_SAVE_REC_SEQUENCE);
        EXPECT_EQ(script().remaining(), 0);
        return offered.toStdString();
    }
    State state() const {
        State s;
        int first = 0, mode = 0, stop = 0;
        double rate = 0;
        frame()->camSlots[0]->GetRecorderState(&first, &s.act, &s.last, &s.recorded, &s.count, &rate, &mode, &stop);
        return s;
    }
};

}  // namespace

TEST_P(RecordedRange, SaveAllOffersTheImagesRecorded) {
    ASSERT_NO_FATAL_FAILURE(startFamily(GetParam()));
    int ring = 0;
    ASSERT_NO_FATAL_FAILURE(recordAWhile(4, &ring));
    const State after = state();
    RecordProperty("recorded", after.recorded);
    RecordProperty("ring", ring);
    // seconds of images short of the recorder's end: the images the recording wrote
    EXPECT_GE(after.recorded, 4);
    EXPECT_LT(after.recorded, ring) << "a short recording counts the whole recorder";
    EXPECT_EQ(after.last, after.recorded - 1);
    EXPECT_EQ(offeredLastImage(), std::to_string(after.recorded)) << "ring of " << ring;
}

// A recording saved as a sequence, a shorter recording, then that sequence
// opened again into the recorder with File > Open Raw Recorder Sequence: the
// recorder holds the images opened, and Save All, Last Image and the F key's
// range are all of them, not the shorter recording's. Opening one of the
// files as the image shown (and a replay) before leaves the shorter
// recording the range.
TEST_P(RecordedRange, RecordThenImportOffersTheImagesImported) {
    ASSERT_NO_FATAL_FAILURE(startFamily(GetParam()));
    CMainFrame* f = frame();
    int ring = 0;
    ASSERT_NO_FATAL_FAILURE(recordAWhile(12, &ring));
    const int saved = state().recorded;
    ASSERT_GE(saved, 12);

    // all of it as numbered b16 files
    SetRegistryDword("SaveRecInd", 1);
    const std::string dir = makeTempDir("record-import");
    script().expectFile({dir + "/long.b16"}, "Save Recorder", [](QWidget* w) {
        for (auto* panel : w->findChildren<nyx::qt::Dialog*>()) {
            auto* all = qobject_cast<QAbstractButton*>(panel->item(kSaveAll));
            if (all && all->isVisible() && !all->isChecked()) in::click(all);
        }
    });
    inModal("Comment for record", [](QWidget* w) { in::click(static_cast<nyx::qt::Dialog*>(w)->item(1)); });
    command(ID_FILE_SAVE_REC_SEQUENCE);
    ASSERT_EQ(script().remaining(), 0);
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".b16") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(static_cast<int>(files.size()), saved);

    // a shorter recording
    ASSERT_NO_FATAL_FAILURE(recordAWhile(2, &ring));
    const int recorded = state().recorded;
    ASSERT_LT(recorded, saved) << "the second recording is to be the shorter";
    // one of the files opened into the image shown, then a replay: the
    // recorder still holds that recording
    script().expectFile({files.back()}, "Import Image");
    command(ID_FILE_OPEN_RAW);
    ASSERT_EQ(script().remaining(), 0);
    in::settle();
    // replayed and stopped
    in::click(toolButton(ID_PLAY_RECORD));
    in::click(toolButton(ID_STOP_RECORDER));
    ASSERT_TRUE(waitUntil([f] { return f->replaying == 0 && f->stoppingCameras == 0; }, 60000));
    in::settle();
    EXPECT_EQ(offeredLastImage(), std::to_string(recorded)) << "after opening one file, ring of " << ring;

    // File > Open Raw Recorder Sequence, the first file of the long one
    QMenuBar* bar = f->menuBar();
    QAction* file = nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == QLatin1String("&File")) file = a;
    ASSERT_NE(file, nullptr);
    script().expectMenu("Open Raw &Recorder Sequence");
    script().expectFile({files.front()}, "Import Recorder");
    script().expectMessageBox("images available!", nyx::os::IDOK);
    in::clickLocal(bar, bar->actionGeometry(file).center());
    ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 60000));
    in::settle();
    ASSERT_EQ(static_cast<int>(f->memDistribution->iCamImages[0]), saved) << "the images opened";

    EXPECT_EQ(offeredLastImage(), std::to_string(saved)) << "after a recording of " << recorded;
    // Last Image shows the last image opened
    QWidget* last = toolButton(ID_LAST_IMAGE);
    ASSERT_NE(last, nullptr);
    in::click(last);
    EXPECT_TRUE(waitUntil([f, saved] { return f->shownRecImage[0] == saved - 1; }, 60000))
        << "shown " << f->shownRecImage[0] << " of " << saved;
    // F in an image window: the range is all the images opened
    QWidget* image = openBwWindow();
    ASSERT_NE(image, nullptr);
    in::click(image);
    in::key(Qt::Key_F);
    EXPECT_EQ(f->memDistribution->iCamFirst[0], 0);
    EXPECT_EQ(f->memDistribution->iCamLast[0], saved - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Families, RecordedRange,
    ::testing::Values(Family{"Vq4CameraMemory", nullptr, nullptr},
                      Family{"Vq4PcRecorder",
                             "[Camera.cam0]\nProfile=scmos_gs\nTimeScale=0.25\n[Board.0]\nType=me4\nPort0=cam0\n",
                             nullptr},
                      Family{"Brevisto", nullptr, "[Brevisto.0]\nCameraType=17\nTimeScale=1\n"},
                      Family{"Lorvanta", "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=1\n",
                             nullptr}),
    [](const ::testing::TestParamInfo<Family>& i) { return std::string(i.param.name); });
