// The runs of every camera family as a user makes them in the whole program
// (VQ4, Lorvanta, Brevisto): a recording into a small ring, long enough to
// go round it; a recording whose timing a flow file gives line by line; the
// same plain recording again; and a second Stop after each. What the user is
// told is checked against what happened: the stop line's rate and "Last FPS"
// against the images the simulated camera delivered over the run's time, the
// status pane's count against the images the recorder holds, one stop line
// per run, and after the flow run the settings (the program's, the camera's,
// the settings overview, the next run's rate) as they were before it. The
// recorder's comment file of the flow run names the file and its lines.
#include "recording_test.h"

#include "../frame/started_process.h"

#include "../camera/recorder_test_util.h"
#include "camera/memdistribution.h"
#include "frame/cameraapp.h"
#include "frame/dispatchrules.h"
#include "qt/status_bar.h"
#include "services/gui/extmsgbox.h"
#include "services/logfile.h"
#include "sim/brevisto_board.h"
#include "sim/camera.h"
#include "sim/lorvanta_board.h"
#include "sim/simulation.h"
#include "test_env.h"
#include "windows/propview.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace family_runs {

using namespace nyx::test;
namespace in = nyx::test::input;

enum class Kind { VQ4, Lorvanta, Brevisto };

struct Family {
    const char* name;
    Kind kind;
    std::vector<std::string> flowLines;  // what the flow file's lines say in this family
    const char* oneTiming;               // the block's line that names the timing of a plain run
};

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// What the user and the log were told of one run, and what the camera did.
struct RunSeen {
    int stopLines = 0;
    double lineRate = -1;   // "Stop -> %6.2f Images/sec."
    double shownRate = -1;  // "Last FPS: ..."
    int paneCount = -1;     // "... N Images" in the status bar's recorder pane
    int delivered = 0;      // images the camera delivered meanwhile
    double seconds = 0;     // from the recording's start to its end, as the test saw them
    std::string log;        // the program's log of the run
};

// The settings a flow run must leave as it found them.
struct Settings {
    int mode = 0, trigger = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, binH = 0, binV = 0, gain = 0, v11 = 0, v12 = 0;
    std::string timing;
    std::string camera;  // the simulated camera's own timing
    std::vector<std::string> overview;
    bool operator==(const Settings&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Settings& s) {
    o << "{timing '" << s.timing << "', camera " << s.camera << ", mode " << s.mode << ", trigger " << s.trigger
      << ", overview:";
    for (const std::string& r : s.overview) o << " [" << r << "]";
    return o << "}";
}

std::vector<std::string> rows(CPropViewWindow* view) {
    std::vector<std::string> out;
    auto* tree = view ? view->findChild<QTreeWidget*>() : nullptr;
    if (!tree) return out;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* i) {
        out.push_back((i->text(0) + "=" + i->text(1)).toStdString());
        for (int k = 0; k < i->childCount(); ++k) walk(i->child(k));
    };
    for (int k = 0; k < tree->topLevelItemCount(); ++k) walk(tree->topLevelItem(k));
    return out;
}

class FamilyRuns : public RecordingTest, public ::testing::WithParamInterface<Family> {
protected:
    void TearDown() override {
        CRecorderMemory::SetMemoryFiguresRoot("");
        RecordingTest::TearDown();
    }

    // A value of the program's settings as a start finds it.
    static void setProgramValue(const char* name, DWORD v) {
        WriteRegistryValue("Velmora", name, nyx::os::REG_DWORD, &v, sizeof v, nyx::os::HKEY_CURRENT_USER);
    }

    void setUpMachine(Kind kind) {
        // a recording goes round its recorder until stopped
        setProgramValue("RecOneShoot", 1);
        if (kind == Kind::VQ4) {
            // a global-shutter camera without memory of its own records into a PC ring of 16 images;
            // it runs at half speed (small images at 50 a second), which any machine keeps up with
            ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=scmos_gs\nSerialNumber=0x4242\n"
                                                                  "TimeScale=0.5\n"
                                                                  "[Board.0]\nType=me4\nPort0=cam0\n"));
            setProgramValue("NumImages", 16);
            ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(4096ull << 20, 2048ull << 20));
            // as the camera was left last time: a small region, free running at 10 ms
            auto put = [](const char* key, const char* name, DWORD v) {
                WriteRegistryValue(key, name, nyx::os::REG_DWORD, &v, sizeof v, nyx::os::HKEY_CURRENT_USER);
            };
            put("VQ4 4242\\Sensor", "RoiX0", 1);
            put("VQ4 4242\\Sensor", "RoiX1", 128);
            put("VQ4 4242\\Sensor", "RoiY0", 1);
            put("VQ4 4242\\Sensor", "RoiY1", 64);
            put("VQ4 4242\\Timing", "TriggerMode", 0);
            put("VQ4 4242\\Timing", "TimeBaseDelay", 1);
            put("VQ4 4242\\Timing", "TimeBaseExposure", 2);
            put("VQ4 4242\\Timing", "Delay", 0);
            put("VQ4 4242\\Timing", "Exposure", 10);
            put("VQ4 4242\\Recorder", "RecSubmode", 1);  // the camera's recorder goes round
            return;
        }
        if (kind == Kind::Lorvanta) {
            ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(
                "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=1\n"));
        } else {
            ASSERT_NO_FATAL_FAILURE(useBrevistoBoards("[Brevisto.0]\nCameraType=8\nTimeScale=1\n"));
        }
        // a board camera's ring is its part of the program's recorder block
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(1ull << 30, 200ull << 20));
        setProgramValue("MemGetProz", 10);
    }

    // Images the simulated camera has delivered to the program so far.
    int delivered(Kind kind) {
        if (kind == Kind::VQ4) {
            auto cam = nyx::sim::Simulation::instance().camera("cam0");
            int n = 0;
            for (const auto& e : cam->transcript()) n += e.kind == nyx::sim::TranscriptEntry::Kind::Image;
            return n;
        }
        if (kind == Kind::Lorvanta) {
            auto board = nyx::sim::Simulation::instance().lorvantaBoard(0);
            return static_cast<int>(board->framesTaken() - board->framesLost());
        }
        return static_cast<int>(nyx::sim::BrevistoBoards::instance().board(0)->framesDelivered());
    }

    Settings settings(Kind kind) {
        Settings s;
        char timing[512] = {};
        EXPECT_EQ(frame()->camSlots[0]->getsettings(&s.mode, &s.trigger, &s.x1, &s.x2, &s.y1, &s.y2, &s.binH, &s.binV,
                                                    timing, &s.gain, &s.v11, &s.v12),
                  0);
        timing[400] = '\0';
        s.timing = timing;
        if (kind == Kind::VQ4) {
            auto cam = nyx::sim::Simulation::instance().camera("cam0");
            s.camera = "exposure " + std::to_string(cam->timing().exposureNs) + " ns, trigger " +
                       std::to_string(cam->internal().settings.triggerMode);
        } else if (kind == Kind::Lorvanta) {
            int delay = 0, exposure = 0;
            nyx::sim::Simulation::instance().lorvantaBoard(0)->timing(&delay, &exposure);
            s.camera = "delay " + std::to_string(delay) + " ms, exposure " + std::to_string(exposure) + " ms";
        } else {
            s.camera = "exposure " + std::to_string(nyx::sim::BrevistoBoards::instance().board(0)->exposure());
        }
        s.overview = rows(frame()->settingsView);
        return s;
    }

    // A recording started with Enter in the camera's image window; stopped on
    // the recorder bar's Stop once `enough` holds (at least `minMs` after the
    // start), or left to end by itself when `enough` is empty.
    void record(Kind kind, int minMs, const std::function<bool(int delivered)>& enough, RunSeen& run) {
        CMainFrame* f = frame();
        nyx::qt::StatusBar* bar = f->statusBarPanes();
        ASSERT_NE(bar, nullptr);
        bar->setPaneText(0, QString());
        const std::size_t logAt = readFile(g_LogFile.GetPath()).size();
        const int before = delivered(kind);
        QWidget* image = openBwWindow();
        ASSERT_NE(image, nullptr);
        in::click(image);
        in::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return f->recording != 0 || !bar->paneText(0).isEmpty(); }, 60000));
        QElapsedTimer clock;
        clock.start();
        if (enough) {
            waitUntil([&] { return clock.elapsed() >= minMs && enough(delivered(kind) - before); }, 20000);
            in::click(toolButton(ID_STOP_RECORDER));
        }
        ASSERT_TRUE(waitUntil([f] { return f->recording == 0; }, 60000));
        run.seconds = clock.elapsed() / 1000.0;
        pump();
        run.delivered = delivered(kind) - before;
        const std::string log = readFile(g_LogFile.GetPath()).substr(logAt);
        run.log = log;
        run.stopLines = count(log, " Stop -> ");
        if (const auto at = log.find(" Stop -> "); at != std::string::npos) run.lineRate = std::atof(log.c_str() + at + 9);
        const QString shown = bar->paneText(0);
        if (shown.startsWith(QStringLiteral("Last FPS:"))) run.shownRate = shown.mid(9).trimmed().toDouble();
        const QString pane = bar->paneText(2);
        const int images = pane.lastIndexOf(QStringLiteral(" Images"));
        if (images > 0) {
            const int from = pane.lastIndexOf(QLatin1Char(' '), images - 1);
            run.paneCount = pane.mid(from + 1, images - from - 1).toInt();
        }
        f->recordUnsaved = 0;
    }

    // The images the camera's recorder holds, as its state reports them.
    int recorded() {
        int first = 0, act = 0, last = 0, range = 0, entries = 0;
        frame()->camSlots[0]->GetRecorderState(&first, &act, &last, &range, &entries, nullptr, nullptr, nullptr);
        return range;
    }

    // A second Stop after the run's end: no second stop line.
    void stopAgain() {
        const std::size_t logAt = readFile(g_LogFile.GetPath()).size();
        in::click(toolButton(ID_STOP_RECORDER));
        pump();
        waitUntil([] { return false; }, 300);
        const std::string log = readFile(g_LogFile.GetPath()).substr(logAt);
        EXPECT_EQ(count(log, " Stop -> "), 0) << log;
        frame()->recordUnsaved = 0;
    }

    // The rate told (stop line and "Last FPS") is the images delivered over the run's time.
    static void toldRate(const RunSeen& r) {
        EXPECT_EQ(r.stopLines, 1);
        ASSERT_GT(r.seconds, 0.5);
        const double rate = r.delivered / r.seconds;
        EXPECT_GE(r.lineRate, 0.7 * rate) << r.delivered << " images in " << r.seconds << " s";
        EXPECT_LE(r.lineRate, 1.5 * rate) << r.delivered << " images in " << r.seconds << " s\n" << r.log;
        EXPECT_NEAR(r.shownRate, r.lineRate, r.lineRate > 9.9 ? 0.6 : 0.06);
    }
};

}  // namespace family_runs

using family_runs::FamilyRuns;

TEST_P(FamilyRuns, RatesCountsStopLinesAndAFlowRunsSettings) {
    using family_runs::Kind;
    using family_runs::RunSeen;
    using family_runs::Settings;
    namespace in = nyx::test::input;
    const family_runs::Family& family = GetParam();
    const Kind kind = family.kind;
    ASSERT_NO_FATAL_FAILURE(setUpMachine(kind));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_NE(f->camSlots[0], nullptr);
    command(ID_CAMERA_VIEW_SETTINGS);
    ASSERT_NE(f->settingsView, nullptr);

    // 1. a plain recording that goes round its ring
    RunSeen plain;
    int ring = 0;
    ASSERT_NO_FATAL_FAILURE(record(
        kind, 1500,
        [&](int images) {
            ring = kind == Kind::VQ4 ? 16 : static_cast<int>(f->memDistribution->iCamImages[0]);
            return images >= 3 * ring;
        },
        plain));
    SCOPED_TRACE("ring of " + std::to_string(ring));
    ASSERT_GT(ring, 1);
    ASSERT_GE(plain.delivered, 3 * ring) << "the recording did not go round its ring\n" << plain.log;
    ASSERT_NO_FATAL_FAILURE(toldRate(plain));
    EXPECT_EQ(plain.paneCount, ring) << plain.log;
    EXPECT_EQ(recorded(), ring);
    ASSERT_NO_FATAL_FAILURE(stopAgain());

    // 2. a recording with a flow file of three lines
    const Settings before = settings(kind);
    const std::string dir = nyx::test::makeTempDir("family-runs");
    std::string text = "NYX - Flow File\r\n";
    for (const std::string& line : family.flowLines) text += line + "\r\n";
    ASSERT_TRUE(nyx::test::writeFile(dir + "/flow.txt", text));
    script().expectFile({dir + "/flow.txt"}, "Load Flowfile");
    command(ID_FILE_FLOWFILE);
    ASSERT_EQ(script().remaining(), 0);
    ASSERT_TRUE(f->flowFileRecording);
    RunSeen flow;
    if (kind == Kind::Lorvanta) {
        // its last line holds until the recording is stopped
        ASSERT_NO_FATAL_FAILURE(record(kind, 800, [](int images) { return images >= 5; }, flow));
    } else {
        // an image per line, and the run ends after the last
        ASSERT_NO_FATAL_FAILURE(record(kind, 0, {}, flow));
        EXPECT_EQ(flow.paneCount, 3);
        EXPECT_EQ(recorded(), 3);
    }
    EXPECT_EQ(flow.stopLines, 1);
    EXPECT_EQ(flow.paneCount, recorded());
    ASSERT_NO_FATAL_FAILURE(stopAgain());
    command(ID_FILE_FLOWFILE);  // checked: off again
    ASSERT_FALSE(f->flowFileRecording);
    EXPECT_EQ(settings(kind), before);

    // its comment file names the flow file and each line, not one line's timing as the run's
    ASSERT_NO_FATAL_FAILURE(saveRecorderAsB16(dir + "/flow.b16", nullptr));
    const std::string rec = nyx::test::readFile(dir + "/flow.rec");
    EXPECT_NE(rec.find("flow file flow.txt"), std::string::npos) << rec;
    for (std::size_t i = 0; i < family.flowLines.size(); ++i) {
        const std::string label = "Flow file line " + std::to_string(i + 1);
        EXPECT_NE(rec.find(label + std::string(24 - label.size(), ' ') + ": " + family.flowLines[i] + "\r\n"),
                  std::string::npos)
            << rec;
    }
    EXPECT_EQ(rec.find(family.oneTiming), std::string::npos) << rec;

    // 3. the plain recording again: the camera runs as before the flow file
    RunSeen again;
    ASSERT_NO_FATAL_FAILURE(record(kind, 1500, [&](int images) { return images >= 3 * ring; }, again));
    ASSERT_NO_FATAL_FAILURE(toldRate(again));
    EXPECT_EQ(again.paneCount, ring);
    EXPECT_GT(again.lineRate, 0.6 * plain.lineRate);
    EXPECT_LT(again.lineRate, 1.6 * plain.lineRate);
    ASSERT_NO_FATAL_FAILURE(stopAgain());
    EXPECT_EQ(settings(kind), before);
    // and a comment file of a plain run names no flow file
    ASSERT_NO_FATAL_FAILURE(saveRecorderAsB16(dir + "/plain.b16", nullptr));
    const std::string plainRec = nyx::test::readFile(dir + "/plain.rec");
    EXPECT_EQ(plainRec.find("Flow file"), std::string::npos) << plainRec;
    EXPECT_NE(plainRec.find(family.oneTiming), std::string::npos) << plainRec;

    // 4. a direct recording of 4 images into one TIFF, then one onto a name
    // that is refused: it stores nothing, and the recorder keeps the file of
    // the one before (the count the pane tells, the image the next Save Raw
    // File writes)
    SetRegistryDword("ImageDirectInd", 3);
    SetRegistryDword("DirectCount", 4);
    SetRegistryDword("SaveInd", 2);
    const std::string direct = dir + "/direct.tif";
    const std::string refused = dir + "/refused.tif";
    ASSERT_EQ(::mkfifo(refused.c_str(), 0644), 0);
    for (const std::string& target : {direct, refused}) {
        SCOPED_TRACE(target);
        ASSERT_NO_FATAL_FAILURE(fileMenu("Dire&ct Record To File", [&] {
            script().expectFile({target}, "Direct Record To File");
            if (target == refused) {
                script().expectMessageBox("already exists", nyx::os::IDYES);
                script().expectMessageBox("a FIFO", nyx::os::IDOK);
            } else {
                script().expectMessageBox("4 images saved", nyx::os::IDOK);
            }
        }));
        ASSERT_TRUE(waitUntil([this] { return script().remaining() == 0; }, 60000)) << script().remaining();
        ASSERT_TRUE(waitUntil([f] { return f->directRecording == 0 && f->recording == 0; }, 60000));
        in::settle();
    }
    EXPECT_EQ(f->statusBarPanes()->paneText(2).toStdString(), "4 Images");
    savePicture(f, std::string("after-a-refused-direct-recording-") + family.name);
    const std::string saved = dir + "/after-refused.tif";
    script().expectFile({saved}, "Save Image");
    ASSERT_NO_FATAL_FAILURE(frameKey(Qt::Key_E));
    ASSERT_EQ(script().remaining(), 0);
    int status = -1;
    const std::string same = nyx::test::runCommand(
        "/usr/bin/python3 -c \"import sys, numpy, tifffile; "
        "a = tifffile.imread(sys.argv[1]).astype(numpy.int64); b = tifffile.TiffFile(sys.argv[2]).pages[0].asarray().astype(numpy.int64); "
        "print(int(a.shape == b.shape and any((a == (b << s)).all() or ((a >> s) == b).all() for s in range(9))))\" '" +
            saved + "' '" + direct + "' 2>&1",
        &status);
    EXPECT_EQ(status, 0) << same;
    EXPECT_EQ(same, "1\n") << "the image saved is not the first of " << direct;
}

INSTANTIATE_TEST_SUITE_P(
    Families, FamilyRuns,
    ::testing::Values(family_runs::Family{"VQ4", family_runs::Kind::VQ4, {"0,20", "0,50", "0,100"}, "Exposure / Delay"},
                      family_runs::Family{"Lorvanta", family_runs::Kind::Lorvanta, {"0,20", "0,50", "0,100"}, "Exposure                :"},
                      family_runs::Family{"Brevisto", family_runs::Kind::Brevisto, {"20", "50", "100"}, "Exposure in "}),
    [](const ::testing::TestParamInfo<family_runs::Family>& i) { return std::string(i.param.name); });

namespace family_runs {

// A 16-bit TIFF of w x h from an outside writer; false when it could not be written.
bool writeTiff(const std::string& file, int w, int h) {
    int status = -1;
    const std::string out = nyx::test::runCommand(
        "/usr/bin/python3 -c \"import numpy, tifffile, sys; "
        "tifffile.imwrite(sys.argv[1], (numpy.arange(" + std::to_string(w) + " * " + std::to_string(h) +
            ") % 4096).reshape(" + std::to_string(h) + ", " + std::to_string(w) + ").astype(numpy.uint16))\" " + file +
            " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;
    return status == 0;
}

using ProgramEnd = RecordingTest;

}  // namespace family_runs

using family_runs::ProgramEnd;

// The end of the program (a log-out's SIGTERM) while the comment dialog of a
// saved sequence is open: the comment file holds the camera's settings.
TEST_F(ProgramEnd, AnEndDuringTheCommentDialogKeepsTheSettings) {
    namespace in = nyx::test::input;
    ASSERT_NO_FATAL_FAILURE(startProgram());
    app().InstallSignalHandlers();
    CMainFrame* f = frame();
    ASSERT_NO_FATAL_FAILURE(recordToStopButton(600));
    const std::string text = f->InfoText(0);
    const std::string block = text.substr(text.find("Camera Settings"));
    ASSERT_NE(block.find("Exposure"), std::string::npos) << block;

    const std::string dir = nyx::test::makeTempDir("end-in-comment");
    SetRegistryDword("SaveRecInd", 1);
    script().expectFile({dir + "/seq.b16"}, "Save Recorder");
    script().expectDialogEndedByInput("Comment for record", [this](QWidget* w) {
        auto* d = static_cast<nyx::qt::Dialog*>(w);
        in::click(d->item(2006));
        in::type(QStringLiteral("typed, not yet answered"));
        ASSERT_EQ(::raise(SIGTERM), 0);
        waitUntil([w] { return !w->isVisible(); }, 10000);
    });
    command(ID_FILE_SAVE_REC_SEQUENCE);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(waitUntil([f] { return !f->isVisible(); }, 20000)) << "the program did not end";
    const std::string rec = nyx::test::readFile(dir + "/seq.rec");
    EXPECT_EQ(rec.rfind("NYX - Velmora Recorder Comment File", 0), 0u) << rec;
    EXPECT_NE(rec.find(block), std::string::npos) << rec << "\n--- the camera:\n" << block;
}

// A file handed over by a second start while the program asks whether to
// close: the second start is told that the program is busy; answered No,
// the program stays and opens the file.
TEST_F(ProgramEnd, AHandOverDuringTheCloseQuestionIsAnsweredBusy) {
    namespace in = nyx::test::input;
    DWORD on = 1;
    WriteRegistryValue("Velmora", "PreserveLastRecord", nyx::os::REG_DWORD, &on, sizeof on, nyx::os::HKEY_CURRENT_USER);
    ASSERT_NO_FATAL_FAILURE(startProgram());
    CMainFrame* f = frame();
    ASSERT_NO_FATAL_FAILURE(recordWithEnter(500));
    ASSERT_TRUE(f->recordUnsaved) << "the recording counts as saved: no question at the close";
    const std::string file = nyx::test::makeTempDir("close-handover") + "/handed.tif";
    ASSERT_TRUE(family_runs::writeTiff(file, f->camSlots[0]->GetWidth(), f->camSlots[0]->GetHeight()));

    bool told = false;
    inModal("Velmora", [&](QWidget* box) {
        ASSERT_TRUE(waitUntil([box] { return box->isVisible(); }));
        Started second("velmora_start_helper", {file});
        ASSERT_GT(second.pid(), 0);
        // the program answers the second start while it waits here (its loop runs)
        int exitCode = -1;
        EXPECT_TRUE(waitUntil(
            [&] {
                if (exitCode < 0) exitCode = second.reap(0);
                return exitCode >= 0;
            },
            30000));
        EXPECT_EQ(exitCode, 0);
        told = second.said("asked Velmora is busy");
        EXPECT_FALSE(second.said("running")) << "the second start ran a program of its own";
        auto* question = dynamic_cast<CExtMsgBox*>(box);
        ASSERT_NE(question, nullptr);
        QAbstractButton* no = question->button(nyx::os::IDNO);
        ASSERT_NE(no, nullptr);
        in::click(no);
    });
    command(ID_APP_EXIT);
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(told) << "the second start was not told that the program is busy";
    EXPECT_TRUE(f->isVisible());
    // the program stays, and the file opens after the question
    EXPECT_TRUE(waitUntil([&] { return f->openFilePath == file; }, 20000)) << f->openFilePath;
    f->recordUnsaved = 0;
}
