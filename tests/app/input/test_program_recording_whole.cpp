// A recording stays whole beside what the user opens: for every recorder
// kind (a VQ4 camera's camera memory, a VQ4 camera's own PC recorder, a
// Lorvanta and a Brevisto board camera's ring), a recording made with the
// Recorder bar, then a file opened with File > Open Raw File, a file handed
// over by a later start, or a recorder sequence opened (image sets are
// neither saved nor opened while the recorder has its memory);
// then `>` and Save Raw Recorder Sequence of all images, with the keys. The
// saved file, read back by tifffile, holds the recorder's images in their
// order (the camera's frame counter rises by one from page to page), `>`
// showed the second of them, and the unsaved recording is still asked about.
#include "program_fixture.h"

#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "frame/instancechannel.h"
#include "frame/mainframe.h"
#include "qt/dialog.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"
#include "test_env.h"
#include "../camera/recorder_test_util.h"

#include <QApplication>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace recording_whole {

struct Kind {
    const char* name;
    const char* simulation;  // null: the machine a fresh start finds
    const char* brevisto;    // Brevisto boards instead of VQ4 cameras
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

// Per page of a TIFF file: the frame the camera's test pattern of the page's
// middle pixel names, counted from the first page's (the pattern rises by
// 1009 per frame, wrapped at the depth the page's image information gives;
// pixels placed in the upper bits when every page's low bits are clear).
constexpr const char* kFrames = R"(import sys, struct, tifffile
with tifffile.TiffFile(sys.argv[1]) as t:
    values = []
    for p in t.pages:
        a = p.asarray()
        values.append(int(a[a.shape[0] // 2, a.shape[1] // 2]))
        bits = struct.unpack_from('<i', bytes(p.tags[50495].value)[4:], 200)[0]
    shift = 16 - bits if 0 < bits < 16 and all(v % (1 << (16 - bits)) == 0 for v in values) else 0
    mask = (1 << bits) - 1
    inverse = pow(1009, -1, 1 << bits)
    frame = lambda v: (((v >> shift) - (values[0] >> shift)) * inverse) & mask
    print(' '.join(str(frame(v)) for v in values))
    # the value read out on screen, at the camera's depth
    if len(sys.argv) > 2: print(((int(sys.argv[2]) - (values[0] >> shift)) * inverse) & mask)
)";

// Stripes of a 16-bit image of w x h: the file the user opens.
constexpr const char* kStripes = R"(import sys, numpy, tifffile
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
row = ((numpy.arange(w) // 32) % 2) * 750
tifffile.imwrite(path, numpy.tile(row, (h, 1)).astype(numpy.uint16))
)";

std::string readBack(const std::string& script, const std::string& args) {
    const std::string file = makeTempDir("whole-py") + "/script.py";
    EXPECT_TRUE(writeFile(file, script));
    int status = -1;
    const std::string out = runCommand("/usr/bin/python3 '" + file + "' " + args + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

std::vector<int> numbers(const std::string& text) {
    std::vector<int> v;
    std::istringstream in(text);
    for (int n; in >> n;) v.push_back(n);
    return v;
}

class RecordingWhole : public ProgramTest, public ::testing::WithParamInterface<Kind> {
protected:
    void TearDown() override {
        in::setIdleWait(150);
        ProgramTest::TearDown();
    }
    void startKind(const Kind& kind) {
        DWORD on = 0;
        WriteRegistryValue("Velmora", "Toolbarflag", nyx::os::REG_DWORD, &on, sizeof on, nyx::os::HKEY_CURRENT_USER);
        DWORD images = 24;  // the own PC recorder's count (full sensor images)
        WriteRegistryValue("Velmora", "NumImages", nyx::os::REG_DWORD, &images, sizeof images,
                           nyx::os::HKEY_CURRENT_USER);
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(4096ull << 20, 2048ull << 20));
        if (kind.brevisto) { ASSERT_NO_FATAL_FAILURE(useBrevistoBoards(kind.brevisto)); }
        if (kind.simulation) { ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kind.simulation)); }
        DWORD ask = 1;  // the question for an unsaved recording, as installed
        WriteRegistryValue("Velmora", "PreserveLastRecord", nyx::os::REG_DWORD, &ask, sizeof ask,
                           nyx::os::HKEY_CURRENT_USER);
        ASSERT_NO_FATAL_FAILURE(startProgram());
        in::setIdleWait(40);  // rows of keys and clicks: a short pause between them
        ASSERT_NE(frame()->camSlots[0], nullptr);
        ASSERT_TRUE(frame()->RecorderAllocated());
        if (kind.brevisto || (kind.simulation && std::string(kind.simulation).find("Lorvanta") != std::string::npos))
            return;
        // a VQ4 camera at a window of its sensor: the images cost their transfers and files only
        CKamSlot* slot = frame()->camSlots[0];
        auto cam = std::make_unique<NYX_Camera>();
        cam->wSize = sizeof(NYX_Camera);
        ASSERT_EQ(slot->GetCameraStruct(cam.get()), 0);
        // (in the sensor's middle: the sCMOS sensors take symmetric windows only)
        const int w = cam->strSensor.strDescription.wMaxWidthStdDESC;
        const int h = cam->strSensor.strDescription.wMaxHeightStdDESC;
        cam->strSensor.wRoiX0 = static_cast<WORD>(w / 2 - 159);
        cam->strSensor.wRoiX1 = static_cast<WORD>(w / 2 + 160);
        cam->strSensor.wRoiY0 = static_cast<WORD>(h / 2 - 31);
        cam->strSensor.wRoiY1 = static_cast<WORD>(h / 2 + 32);
        ASSERT_EQ(slot->SetCameraStruct(cam.get()), 0);
    }
    int recorded() const {
        int first = 0, act = 0, last = 0, range = 0, count = 0;
        frame()->camSlots[0]->GetRecorderState(&first, &act, &last, &range, &count, nullptr, nullptr, nullptr);
        return range;
    }
    // Rec and Stop on the Recorder bar, with at least `images` images
    // between; the question for the last unsaved recording answered Yes.
    void record(int images = 6) {
        CMainFrame* f = frame();
        if (f->recordUnsaved) script().expectMessageBox("Last record is not saved!", nyx::os::IDYES);
        in::click(toolButton(ID_ACQUIRE_SEQUENCE));
        ASSERT_EQ(script().remaining(), 0);
        ASSERT_TRUE(waitUntil([f] { return f->recording != 0; }, 10000)) << readFile(g_LogFile.GetPath());
        ASSERT_TRUE(waitUntil([this, images] {
            int first = 0, act = 0, last = 0, range = 0, count = 0;
            frame()->camSlots[0]->GetRecorderState(&first, &act, &last, &range, &count, nullptr, nullptr, nullptr);
            return act >= images || frame()->recording == 0;
        }, 60000));
        if (f->recording) in::click(toolButton(ID_STOP_RECORDER));
        ASSERT_TRUE(waitUntil([f] { return f->recording == 0 && f->stoppingCameras == 0; }, 60000));
        in::settle();
        ASSERT_GE(recorded(), images) << "the recording ended before";
        ASSERT_EQ(f->recordUnsaved, 1);
    }
    // A key of the frame, with camera 1's image window active.
    void frameKey(Qt::Key k, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        QWidget* image = openBwWindow();
        ASSERT_NE(image, nullptr);
        in::click(image);
        in::key(k, mods);
        pump();
    }
    // `>` on the Recorder bar, from the first image.
    void secondImage() {
        CMainFrame* f = frame();
        in::click(toolButton(ID_FIRST_IMAGE));
        ASSERT_TRUE(waitUntil([f] { return f->shownRecImage[0] == 0; }, 10000));
        in::click(toolButton(ID_FORWARD));
        ASSERT_TRUE(waitUntil([f] { return f->shownRecImage[0] == 1; }, 10000)) << f->shownRecImage[0];
        in::settle();
    }
    // Save Raw Recorder Sequence (Ctrl+S) of all images as one multi-image TIFF.
    void saveAll(const std::string& path) {
        SetRegistryDword("SaveRecInd", 2);
        SetRegistryDword("SaveSingle", 0);
        script().expectFile({path}, "Save Recorder", [](QWidget* w) {
            for (auto* panel : w->findChildren<nyx::qt::Dialog*>()) {
                auto* all = panel->item(2027);
                if (all && all->isVisible() && !panel->isButtonChecked(2027)) in::click(all);
            }
        });
        inModal("Comment for record", [](QWidget* w) { in::click(static_cast<nyx::qt::Dialog*>(w)->item(1)); });
        ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_S));
        ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 60000));
        in::settle();
    }
};

}  // namespace recording_whole

using namespace recording_whole;

TEST_P(RecordingWhole, OpeningBesideARecordingLeavesItWhole) {
    ASSERT_NO_FATAL_FAILURE(startKind(GetParam()));
    CMainFrame* f = frame();
    CKamSlot* slot = f->camSlots[0];
    const std::string dir = makeTempDir("whole");
    const int w = slot->GetWidth(), h = slot->GetHeight();
    const std::string stripes = dir + "/stripes.tif";
    readBack(kStripes, "'" + stripes + "' " + std::to_string(w) + " " + std::to_string(h));
    // the sequence opened: the one the row before saved, of another recording
    std::string sequence;
    int sequencePages = 0;

    struct Opening {
        const char* name;
        std::function<void()> open;
        bool replacesRecording;
    };
    const std::vector<Opening> openings = {
        {"Open Raw File",
         [&] {
             script().expectFile({stripes}, "Import Image");
             ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_I));
         },
         false},
        {"hand-over",
         [&] {
             std::atomic<bool> sent{false};
             std::thread second([&] {
                 SendHandOver(static_cast<std::uint32_t>(::getpid()), {HandOverRequest::Open, "tif", stripes});
                 sent = true;
             });
             waitUntil([&] { return sent.load(); }, 10000);
             second.join();
             waitUntil([] { return false; }, 300);
         },
         false},
        {"recorder sequence",
         [&] {
             script().expectFile({sequence}, "Import Recorder");
             script().expectMessageBox("images available!", nyx::os::IDOK);
             ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_R));
         },
         true},
    };
    int row = 0;
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.name);
        ASSERT_NO_FATAL_FAILURE(record());
        const int held = recorded();
        o.open();
        ASSERT_EQ(script().remaining(), 0);
        in::settle();
        const int expected = o.replacesRecording ? sequencePages : held;
        if (!o.replacesRecording) {
            EXPECT_EQ(recorded(), held) << "the recorder offers another count";
            EXPECT_EQ(f->recordUnsaved, 1) << "the recording counts as saved";
        }
        ASSERT_NO_FATAL_FAILURE(secondImage());
        const int shown = slot->GetPixelValue(slot->GetWidth() / 2, slot->GetHeight() / 2, 0);
        const std::string saved = dir + "/all" + std::to_string(row++) + ".tif";
        sequence = saved;
        sequencePages = expected;
        ASSERT_NO_FATAL_FAILURE(saveAll(saved));
        const std::string framesText = readBack(kFrames, "'" + saved + "' " + std::to_string(shown));
        std::vector<int> frames = numbers(framesText);
        ASSERT_EQ(static_cast<int>(frames.size()), expected + 1) << framesText;
        SCOPED_TRACE(framesText);
        for (int k = 1; k < expected; ++k) EXPECT_EQ(frames[k], k) << "page " << k;
        EXPECT_EQ(frames.back(), 1) << "`>` showed another image than the recorder's second";
    }
    // a recording after the sequence opened goes on past the sequence's count
    ASSERT_NO_FATAL_FAILURE(record(sequencePages + 6));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RecordingWhole,
    ::testing::Values(Kind{"Vq4CameraMemory", nullptr, nullptr},
                      Kind{"Vq4PcRecorder",
                           "[Camera.cam0]\nProfile=scmos_gs\nTimeScale=0.25\n[Board.0]\nType=me4\nPort0=cam0\n", nullptr},
                      Kind{"Brevisto", nullptr, "[Brevisto.0]\nCameraType=17\nTimeScale=1\n"},
                      Kind{"Lorvanta", "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=1\n", nullptr}),
    [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });
