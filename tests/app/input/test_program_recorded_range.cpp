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

#include <string>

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
    const Family& family = GetParam();
    DWORD on = 0;
    WriteRegistryValue("Velmora", "Toolbarflag", nyx::os::REG_DWORD, &on, sizeof on, nyx::os::HKEY_CURRENT_USER);
    DWORD images = 24;  // the own PC recorder's count (full sensor images)
    WriteRegistryValue("Velmora", "NumImages", nyx::os::REG_DWORD, &images, sizeof images, nyx::os::HKEY_CURRENT_USER);
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(4096ull << 20, 2048ull << 20));
    if (family.brevisto) {
        ASSERT_NO_FATAL_FAILURE(useBrevistoBoards(family.brevisto));
    }
    if (family.simulation) {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(family.simulation));
    }
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_NE(f->camSlots[0], nullptr);
    ASSERT_TRUE(f->RecorderAllocated());

    // a few images into the recorder, stopped long before its end
    QWidget* record = toolButton(ID_ACQUIRE_SEQUENCE);
    ASSERT_NE(record, nullptr);
    in::click(record);
    ASSERT_TRUE(waitUntil([f] { return f->recording != 0; }, 10000)) << readFile(g_LogFile.GetPath());
    const int ring = state().count;
    ASSERT_GT(ring, 12) << "a recorder too small to stop in " << f->memDistribution->iCamImages[0];
    ASSERT_TRUE(waitUntil([this] { return state().act >= 4; }, 60000));
    QWidget* stop = toolButton(ID_STOP_RECORDER);
    ASSERT_NE(stop, nullptr);
    in::click(stop);
    ASSERT_TRUE(waitUntil([f] { return f->recording == 0 && f->stoppingCameras == 0; }, 60000));
    in::settle();
    const State after = state();
    RecordProperty("recorded", after.recorded);
    RecordProperty("ring", ring);
    // seconds of images short of the recorder's end: the images the recording wrote
    EXPECT_GE(after.recorded, 4);
    EXPECT_LT(after.recorded, ring) << "a short recording counts the whole recorder";
    EXPECT_EQ(after.last, after.recorded - 1);

    // Save All Images: the Last Image it offers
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
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(offered.toStdString(), std::to_string(after.recorded)) << "ring of " << ring;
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
