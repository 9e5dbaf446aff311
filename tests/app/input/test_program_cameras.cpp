// Several cameras in one program, worked as a user does, over two and four
// VQ4 cameras (each recording into a PC recorder of its own) and a Lorvanta
// and a Brevisto board camera on the shared recorder block: Close camera,
// Rescan, the camera switch and Rec. Memory Settings, each while the cameras
// record, while the camera's recording is not saved and while another
// camera's is not. No step frees what a run uses, none drops a recording not
// saved without the question, and afterwards the close asks exactly while a
// camera still holds images not saved: each camera left is saved (its file
// read back by tifffile) and the question goes with the last. With camera 1
// closed, the rules of a kind of camera ask the cameras left (status pane,
// Direct Record, Embedded Image Info, the switch, a device change, the live
// measurement); and the Recorder bar shows each camera's own image number
// and range marks the moment its window becomes active.
#include "program_fixture.h"

#include "camera/memdistribution.h"
#include "controls/editxp.h"
#include "drivers/board/kamslot.h"
#include "frame/cameraapp.h"
#include "frame/camwinaccess.h"
#include "frame/mainframe.h"
#include "qt/balloon.h"
#include "qt/dialog.h"
#include "qt/mdi.h"
#include "qt/status_bar.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "nyx_structures.h"
#include "sim/camera.h"
#include "sim/simulation.h"
#include "test_env.h"
#include "windows/measure.h"
#include "../camera/recorder_test_util.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using namespace nyx::test;
namespace in = nyx::test::input;

namespace {

struct Machine {
    const char* name;
    const char* simulation;  // the VQ4 cameras, or the Lorvanta board
    const char* brevisto;   // a Brevisto board beside it (board cameras), else null
    int cameras;
    std::vector<DWORD> serials;  // of the VQ4 cameras
};

void PrintTo(const Machine& m, std::ostream* os) {
    *os << m.name;
}

// Global-shutter sCMOS cameras on a USB 3.0 interface and on a Camera Link
// board; each waits for its receiver and records into its own PC recorder.
constexpr const char* kTwoVq4 = "[Camera.a]\nProfile=scmos_gs\nSerialNumber=3101\nFlowControl=1\nTimeScale=20\n"
                                "[Camera.b]\nProfile=scmos_gs\nSerialNumber=3102\nFlowControl=1\nTimeScale=20\n"
                                "[Interface.USB3]\nPort0=a\n[Board.0]\nType=me4\nPort0=b\n";
constexpr const char* kFourVq4 =
    "[Camera.a]\nProfile=scmos_gs\nSerialNumber=3101\nFlowControl=1\nTimeScale=20\n"
    "[Camera.b]\nProfile=scmos_gs\nSerialNumber=3102\nFlowControl=1\nTimeScale=20\n"
    "[Camera.c]\nProfile=scmos_gs\nSerialNumber=3103\nFlowControl=1\nTimeScale=20\n"
    "[Camera.d]\nProfile=scmos_gs\nSerialNumber=3104\nFlowControl=1\nTimeScale=20\n"
    "[Interface.USB3]\nPort0=a\nPort1=c\n[Board.0]\nType=me4\nPort0=b\nPort1=d\n";
constexpr const char* kLorvantaBoard = "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=2\n";
constexpr const char* kBrevistoBoard = "[Brevisto.0]\nCameraType=0\nTimeScale=2\n";

constexpr const char* kNotSaved = "Last record is not saved! Really close?";
constexpr const char* kStartAnyway = "Last record is not saved! Really start new one?";
constexpr const char* kRedistribute = "Redistribute memory: ";
constexpr const char* kReady = "allocated. Ready to run...\r\n";

void setDword(const char* key, const char* name, DWORD value) {
    WriteRegistryValue(key, name, nyx::os::REG_DWORD, &value, sizeof value, nyx::os::HKEY_CURRENT_USER);
}
void setWord(const char* key, const char* name, WORD value) {
    WriteRegistryValue(key, name, nyx::os::REG_BINARY, &value, sizeof value, nyx::os::HKEY_CURRENT_USER);
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class Cameras : public ProgramTest, public ::testing::WithParamInterface<Machine> {
protected:
    bool block() const { return GetParam().brevisto != nullptr; }

    // The machine, and the program started on it with its recorder.
    void start() {
        const Machine& m = GetParam();
        setDword("Velmora", "Toolbarflag", 0);  // every bar: the recorder is opened at the start
        setDword("Velmora", "PreserveLastRecord", 1);
        setDword("Velmora", "RecOneShoot", 1);  // a recording runs until it is stopped
        setDword("Velmora", "NumImages", 300);  // the VQ4 cameras' own recorders
        setDword("Velmora", "MemGetProz", 10);  // the board cameras' block
        setDword("Velmora", "SaveRecInd", 2);  // sequences as one 16-bit TIFF file
        setDword("Velmora", "SaveSingle", 0);
        // the VQ4 cameras' region as their last session left it: small images
        for (DWORD serial : m.serials) {
            char key[32];
            std::snprintf(key, sizeof key, "VQ4 %x\\Sensor", static_cast<unsigned>(serial));
            setWord(key, "RoiX0", 1);
            setWord(key, "RoiX1", 160);
            setWord(key, "RoiY0", 1);
            setWord(key, "RoiY1", 64);
            // recordings of different lengths: each camera its own exposure
            std::snprintf(key, sizeof key, "VQ4 %x\\Timing", static_cast<unsigned>(serial));
            setDword(key, "Exposure", 20000 + 15000 * (serial - m.serials.front()));
        }
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(2ull << 30, 800ull << 20));
        if (m.brevisto) {
            ASSERT_NO_FATAL_FAILURE(useBrevistoBoards(m.brevisto));
        }
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(m.simulation));
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_EQ(openCameras(), allCameras());
        ASSERT_TRUE(frame()->RecorderAllocated());
        dir_ = makeTempDir("cameras");
    }

    // A row of the table begins: it, not the whole chain of rows, has the hang budget.
    void row(const std::string& name) {
        nyx::qt::testing::armWatchdog(90, std::string(GetParam().name) + ": " + name);
    }

    // ---- what is open ----
    std::vector<int> allCameras() const {
        std::vector<int> all;
        for (int c = 0; c < GetParam().cameras; ++c)
            all.push_back(c);
        return all;
    }
    std::vector<int> openCameras() const {
        std::vector<int> open;
        for (int c = 0; c < 8; ++c)
            if (frame()->camPresent[c]) open.push_back(c);
        return open;
    }
    int recorded(int c) const {
        int first = 0, act = 0, last = 0, recorded = 0, count = 0, mode = 0, stop = 0;
        double rate = 0;
        frame()->camSlots[c]->GetRecorderState(&first, &act, &last, &recorded, &count, &rate, &mode, &stop);
        return recorded;
    }
    std::string pane() const { return frame()->statusBarPanes()->paneText(2).toStdString(); }
    // Camera c's count in the pane ("C%d: %d"), -1 when it has none.
    int paneCount(int c) const {
        const QRegularExpression re(QStringLiteral("C%1: (\\d+) ").arg(c + 1));
        const QRegularExpressionMatch m = re.match(QString::fromStdString(pane()));
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    std::string log() const { return readFile(g_LogFile.GetPath()); }

    // ---- the user's hands ----
    // A path through the frame's menus with the pointer: the menu bar's entry,
    // then an item of each menu the one before opened (a sub-menu, or the
    // camera choice a command opens); `then` scripts what the choice shows.
    void choose(std::initializer_list<std::string> path, const std::function<void()>& then = {}) {
        QMenuBar* bar = frame()->menuBar();
        QAction* top = nullptr;
        for (QAction* a : bar->actions())
            if (a->text() == QString::fromStdString(*path.begin())) top = a;
        ASSERT_NE(top, nullptr) << *path.begin();
        for (auto it = path.begin() + 1; it != path.end(); ++it)
            script().expectMenu(*it);
        if (then) then();
        in::clickLocal(bar, bar->actionGeometry(top).center());
        pump();
    }
    // Whether a menu's item is enabled as the menu shows it when opened.
    bool itemEnabled(const char* menu, const char* item) {
        bool enabled = false, seen = false;
        QMenuBar* bar = frame()->menuBar();
        QAction* top = nullptr;
        for (QAction* a : bar->actions())
            if (a->text() == QLatin1String(menu)) top = a;
        EXPECT_NE(top, nullptr) << menu;
        if (!top) return false;
        script().expectMenuLooked([&](QWidget* w) {
            for (QAction* a : static_cast<QMenu*>(w)->actions())
                if (a->text().startsWith(QLatin1String(item))) {
                    seen = true;
                    enabled = a->isEnabled();
                }
        });
        in::clickLocal(bar, bar->actionGeometry(top).center());
        pump();
        EXPECT_TRUE(seen) << item;
        return enabled;
    }
    QWidget* button(int id) const {
        QWidget* b = toolButton(id);
        EXPECT_NE(b, nullptr) << id;
        return b;
    }
    // Camera c's black-and-white window on top: opened with the Camera Tools
    // button and the camera choice, or clicked where it shows.
    void activate(int c) {
        CMainFrame* f = frame();
        if (!f->bwWindowOpen[c][0] || !f->bwWindows[c][0]) {
            script().expectMenu("Camera &" + std::to_string(c + 1));
            in::click(button(ID_VIEW_BW_WINDOW));
            pump();
        }
        ASSERT_TRUE(f->bwWindowOpen[c][0]);
        QMdiSubWindow* sub = camwinaccess::Sub(f->bwWindows[c][0]);
        ASSERT_TRUE(sub && sub->widget());
        QPoint at = shownPointOf(sub);
        if (at.x() < 0) {  // under the other windows: side by side first
            choose({"&Window", "&Tile"});
            at = shownPointOf(sub);
        }
        ASSERT_GE(at.x(), 0) << "camera " << c + 1 << "'s window does not show";
        in::clickLocal(sub->widget(), at);
        ASSERT_TRUE(waitUntil([f, c] { return f->activeCamera == c; }, 10000)) << c;
        in::settle();
    }

    // A point of the window's picture that no other window covers ((-1, -1): none).
    QPoint shownPointOf(QMdiSubWindow* sub) const {
        QWidget* picture = sub->widget();
        QWidget* viewport = frame()->mdiArea()->viewport();
        for (int y = 8; y < picture->height(); y += 8)
            for (int x = 8; x < picture->width(); x += 8) {
                QWidget* hit = viewport->childAt(viewport->mapFromGlobal(picture->mapToGlobal(QPoint(x, y))));
                if (hit && (hit == picture || picture->isAncestorOf(hit))) return {x, y};
            }
        return {-1, -1};
    }

    // Rec on the Recorder bar (the question of a recording not saved answered
    // Yes when it is expected), until every camera open holds a few images.
    void startRecording(bool asked, int images = 6) {
        CMainFrame* f = frame();
        if (asked) script().expectMessageBox(kStartAnyway, nyx::os::IDYES);
        in::click(button(ID_ACQUIRE_SEQUENCE));
        ASSERT_TRUE(waitUntil([f] { return f->recording != 0; }, 20000)) << log();
        EXPECT_EQ(script().remaining(), 0) << "asked: " << asked;
        for (int c : openCameras()) {
            int first = 0, act = 0, last = 0, held = 0, count = 0, mode = 0, stop = 0;
            double rate = 0;
            ASSERT_TRUE(waitUntil(
                [&] {
                    f->camSlots[c]->GetRecorderState(&first, &act, &last, &held, &count, &rate, &mode, &stop);
                    return act >= images;
                },
                60000))
                << "camera " << c + 1;
        }
    }
    void stopRecording(int images = 6) {
        CMainFrame* f = frame();
        in::click(button(ID_STOP_RECORDER));
        ASSERT_TRUE(waitUntil([f] { return f->recording == 0 && f->stoppingCameras == 0; }, 60000));
        in::settle();
        for (int c : openCameras())
            ASSERT_GE(recorded(c), images) << "camera " << c + 1;
    }
    void record(bool asked, int images = 6) {
        ASSERT_NO_FATAL_FAILURE(startRecording(asked, images));
        ASSERT_NO_FATAL_FAILURE(stopRecording(images));
    }

    // File > Exit while a camera holds images not saved: the question, and No keeps the program.
    void exitAsks() {
        choose({"&File", "&Exit"}, [this] { script().expectMessageBox(kNotSaved, nyx::os::IDNO); });
        EXPECT_EQ(script().remaining(), 0) << "no question at the close";
        ASSERT_NE(frame(), nullptr);
        ASSERT_TRUE(frame()->isVisible());
    }
    // Save Raw Recorder Sequence of camera c, all its images into one TIFF
    // file, read back at the end of the test.
    void save(int c) {
        ASSERT_NO_FATAL_FAILURE(activate(c));
        const std::string path =
            dir_ + "/save" + std::to_string(++saves_) + "C" + std::to_string(c + 1) + ".tif";
        choose({"&File", "Sa&ve Raw Recorder Sequence"}, [&] {
            script().expectFile({path}, "Save Recorder");
            inModal("Comment for record",
                    [](QWidget* w) { in::click(static_cast<nyx::qt::Dialog*>(w)->item(1)); });
        });
        ASSERT_EQ(script().remaining(), 0);
        files_.push_back({path, recorded(c)});
    }
    // Every camera open holds a recording not saved: the close asks until
    // the last of them is saved.
    void saveEach() {
        for (int c : openCameras()) {
            ASSERT_NO_FATAL_FAILURE(exitAsks());
            ASSERT_NO_FATAL_FAILURE(save(c));
        }
    }

    // View > Camera > Camera c+1; `answer` the question of a new split of the block (0: none expected).
    void switchCamera(int c, int answer = 0) {
        choose({"&View", "C&amera", "Camera &" + std::to_string(c + 1)}, [&] {
            if (answer) script().expectMessageBox(kRedistribute, answer);
        });
        EXPECT_EQ(script().remaining(), 0);
    }
    // Camera > Close > Camera c+1; `answer` the question of a recording not saved (0: none expected).
    void closeCamera(int c, int answer = 0) {
        choose({"&Camera", "Close", "Camera &" + std::to_string(c + 1)}, [&] {
            if (answer) script().expectMessageBox(kNotSaved, answer);
        });
        EXPECT_EQ(script().remaining(), 0);
    }
    // Waits for the recorder of a scan or a new plan of the memory.
    void waitReady(int readyBefore) {
        ASSERT_TRUE(waitUntil([&] { return occurrences(log(), kReady) > readyBefore; }, 60000)) << log();
        pump();
        nyx::qt::Balloon::closeAll();
        in::settle();
    }
    // Camera > Rescan, the question answered as given (none: not expected).
    void rescan(int answer) {
        const int ready = occurrences(log(), kReady);
        choose({"&Camera", "Rescan"}, [&] {
            if (answer) script().expectMessageBox(kNotSaved, answer);
            if (answer != nyx::os::IDNO) script().expectMessageBox("logfile is enabled!", nyx::os::IDYES);
        });
        EXPECT_EQ(script().remaining(), 0);
        if (answer == nyx::os::IDNO) return;
        ASSERT_NO_FATAL_FAILURE(waitReady(ready));
        EXPECT_EQ(openCameras(), allCameras());
    }
    // Acquisition > Rec. Memory Settings, past the question, OK in its dialog.
    void memorySettings() {
        activate(openCameras().front());
        choose({"&Acquisition", "&Rec. Memory Settings"}, [this] {
            script().expectMessageBox(kRedistribute, nyx::os::IDYES);
            inModal("Memory Allocation Dialog", [this](QWidget* dlg) {
                for (QPushButton* b : dlg->findChildren<QPushButton*>())
                    if (b->isVisible() && b->text().remove(QLatin1Char('&')) == QLatin1String("OK"))
                        in::click(b);
                waitUntil([dlg] { return !dlg->isVisible(); }, 60000);
            });
        });
        EXPECT_EQ(script().remaining(), 0);
        waitUntil([this] { return frame()->RecorderAllocated(); }, 60000);
        in::settle();
    }

    // ---- the Recorder bar's number field ----
    velmora_controls::CEditXP* numberField() const { return frame()->recorderBar->pictureNumberEdit; }
    // What the field shows the moment camera c's window is active: its number,
    // and its slider with the recorder range marked (null when the slider
    // does not open, a maximum below 50).
    struct BarView {
        QString number;
        QImage slider;
        bool operator==(const BarView& o) const { return number == o.number && slider == o.slider; }
    };
    BarView barView() {
        auto* field = numberField();
        BarView v{field->text(), {}};
        // the slider is open while the button is down on the field
        QWindow* win = field->window()->windowHandle();
        const QPoint at = in::centreOf(field);
        in::moveMouse(at);
        QTest::mousePress(win, Qt::LeftButton, {}, win->mapFromGlobal(at));
        in::settle();
        if (auto* popup = field->popup()) {
            v.slider = grab(popup);
            in::key(Qt::Key_Escape);
        }
        QTest::mouseRelease(win, Qt::LeftButton, {}, win->mapFromGlobal(at));
        in::settle();
        in::click(frame()->statusBarPanes());  // offscreen a closed slider leaves no window active
        return v;
    }

    // Every file saved holds its camera's recording: as many pages as the
    // camera held images, each a picture (not black), no two the same.
    void readBack() {
        std::string args;
        for (const auto& [path, count] : files_)
            args += " '" + path + "' " + std::to_string(count);
        const std::string script = dir_ + "/read.py";
        ASSERT_TRUE(writeFile(
            script, "import sys,tifffile,hashlib\n"
                    "a=sys.argv[1:]\n"
                    "for i in range(0,len(a),2):\n"
                    "  t=tifffile.TiffFile(a[i]);p=[q.asarray() for q in t.pages]\n"
                    "  d=len({hashlib.md5(x.tobytes()).hexdigest() for x in p})\n"
                    "  print(a[i].split('/')[-1],len(p),a[i+1],min(int(x.max()) for x in p)>0,d==len(p))\n"));
        const std::string out = runCommand("/usr/bin/python3 '" + script + "'" + args + " 2>&1");
        std::string expected;
        for (const auto& [path, count] : files_)
            expected += path.substr(path.rfind('/') + 1) + " " + std::to_string(count) + " " +
                        std::to_string(count) + " True True\n";
        EXPECT_EQ(out, expected);
    }

    std::string dir_;
    int saves_ = 0;
    std::vector<std::pair<std::string, int>> files_;
};

}  // namespace

TEST_P(Cameras, NoStepDropsARecordingNotSavedWithoutTheQuestion) {
    ASSERT_NO_FATAL_FAILURE(start());
    CMainFrame* f = frame();
    const bool shared = block();
    const int n = GetParam().cameras;
    const int yes = shared ? nyx::os::IDYES : 0;  // the question of a new split of the block

    row("switch and memory settings while recording");
    ASSERT_NO_FATAL_FAILURE(activate(0));
    ASSERT_NO_FATAL_FAILURE(startRecording(false));
    EXPECT_FALSE(itemEnabled("&Acquisition", "&Rec. Memory Settings"));
    command(ID_VIEW_CAMERA2);  // refused: no question, nothing changes
    command(ID_REC_MEMORY_SETTINGS);
    EXPECT_EQ(f->camEnabled[1], 1);
    EXPECT_TRUE(f->recording);
    ASSERT_NO_FATAL_FAILURE(stopRecording());

    // VQ4 cameras keep their images; the board cameras' block is split again, after the question.
    row("switch, its recording not saved");
    if (shared) {
        ASSERT_NO_FATAL_FAILURE(switchCamera(1, nyx::os::IDNO));
        EXPECT_EQ(f->camEnabled[1], 1);  // No: nothing changed
    }
    ASSERT_NO_FATAL_FAILURE(switchCamera(1, yes));
    EXPECT_EQ(f->camEnabled[1], 0);
    ASSERT_NO_FATAL_FAILURE(switchCamera(1, yes));
    EXPECT_EQ(f->camEnabled[1], 1);
    if (!shared) {
        ASSERT_NO_FATAL_FAILURE(saveEach());
    }

    row("switch, another camera's recording not saved");
    ASSERT_NO_FATAL_FAILURE(record(false));
    ASSERT_NO_FATAL_FAILURE(save(1));
    ASSERT_NO_FATAL_FAILURE(switchCamera(1, yes));
    ASSERT_NO_FATAL_FAILURE(switchCamera(1, yes));
    if (!shared)
        for (int c : openCameras())
            if (c != 1) {
                ASSERT_NO_FATAL_FAILURE(exitAsks());
                ASSERT_NO_FATAL_FAILURE(save(c));
            }

    // The Recorder bar shows the number and the range marks of the camera
    // whose window becomes active, at once.
    row("recorder bar");
    if (n == 2) {  // two cameras show it: four would only take longer
        ASSERT_NO_FATAL_FAILURE(record(false, 52));
        if (!shared) {
            // Last Image: each VQ4 camera shows the last of its recording, numbered
            // as the pane counts it (the cameras recorded at different rates)
            const int counts[2] = {paneCount(0), paneCount(1)};
            ASSERT_NE(counts[0], counts[1]) << pane();
            ASSERT_NO_FATAL_FAILURE(activate(0));
            in::key(Qt::Key_End);
            ASSERT_TRUE(
                waitUntil([&] { return numberField()->text() == QString::number(counts[0]); }, 20000));
            for (int c : {1, 0}) {
                ASSERT_NO_FATAL_FAILURE(activate(c));
                EXPECT_EQ(numberField()->text(), QString::number(counts[c])) << "camera " << c + 1;
            }
        }
        // each camera's own range, marked with the I and O keys as the images are stepped through
        in::key(Qt::Key_Home);
        ASSERT_TRUE(waitUntil([f] { return f->shownRecImage[0] == 0 && f->shownRecImage[1] == 0; }, 20000));
        int shown = 0;
        auto step = [&](int images) {
            for (int i = 0; i < images; ++i)
                in::key(Qt::Key_Right);
            shown += images;
            return waitUntil([&] { return f->shownRecImage[0] == shown && f->shownRecImage[1] == shown; },
                             20000);
        };
        const int marks[2][2] = {{4, 14}, {17, 27}};
        for (int c : {0, 1}) {
            ASSERT_NO_FATAL_FAILURE(activate(c));
            ASSERT_TRUE(step(marks[c][0] - shown));
            in::key(Qt::Key_I);
            ASSERT_TRUE(step(marks[c][1] - shown));
            in::key(Qt::Key_O);
            ASSERT_EQ(f->memDistribution->iCamFirst[c], marks[c][0]);
            ASSERT_EQ(f->memDistribution->iCamLast[c], marks[c][1]);
        }
        BarView views[3];
        for (int k = 0; k < 3; ++k) {
            ASSERT_NO_FATAL_FAILURE(activate(k % 2));
            views[k] = barView();
            ASSERT_FALSE(views[k].slider.isNull()) << "no slider";
        }
        EXPECT_FALSE(views[0] == views[1]) << "camera 2's range marks are camera 1's";
        EXPECT_TRUE(views[0] == views[2]) << "camera 1's range marks changed";
        savePicture(numberField()->window(), "recorder-bar-marks-" + std::string(GetParam().name));
    }

    // Rec. Memory Settings with the cameras' recordings not saved, then with
    // only another camera's: the question, and every image goes.
    row("memory settings");
    ASSERT_NO_FATAL_FAILURE(memorySettings());
    ASSERT_NO_FATAL_FAILURE(record(false));
    ASSERT_NO_FATAL_FAILURE(save(0));
    ASSERT_NO_FATAL_FAILURE(memorySettings());

    // Close camera 1 while the cameras record: the recording stops, and the
    // question comes before its images go (No keeps the camera).
    row("close while recording");
    ASSERT_NO_FATAL_FAILURE(startRecording(false));
    ASSERT_NO_FATAL_FAILURE(closeCamera(0, nyx::os::IDNO));
    EXPECT_FALSE(f->recording);
    EXPECT_TRUE(f->camPresent[0]);
    int ready = occurrences(log(), kReady);
    ASSERT_NO_FATAL_FAILURE(closeCamera(0, nyx::os::IDYES));
    EXPECT_FALSE(f->camPresent[0]);
    ASSERT_NO_FATAL_FAILURE(waitReady(ready));

    // With camera 1 closed the rules of a kind of camera ask the cameras left.
    row("camera 1 closed");
    {
        static const QRegularExpression vq4Pane(QStringLiteral("^C2: \\d+ .*Images$"));
        static const QRegularExpression blockPane(QStringLiteral("^\\d+MB +C2: \\d+ Images$"));
        EXPECT_TRUE((shared ? blockPane : vq4Pane).match(QString::fromStdString(pane())).hasMatch())
            << pane();
        EXPECT_EQ(itemEnabled("&File", "Dire&ct Record To File"), shared);
        EXPECT_EQ(itemEnabled("&View", "E&mbedded Image Info"), shared);
        // the switch of camera 2: a new split of the block only where there is one
        ASSERT_NO_FATAL_FAILURE(switchCamera(1, yes));
        ASSERT_NO_FATAL_FAILURE(switchCamera(1, yes));
        EXPECT_EQ(f->camEnabled[1], 1);
        // the live measurement's noise spectrum, of camera 2 (shown with two cameras)
        if (n == 2) {
            ASSERT_NO_FATAL_FAILURE(activate(1));
            in::type(QStringLiteral("MEAS"));
            ASSERT_TRUE(waitUntil([] { return shownDialog(IDD_MEASURE) != nullptr; }, 10000));
            in::click(control(IDD_MEASURE, CMeasure::kFft));
            auto* measure = static_cast<CMeasure*>(f->measureWindow);
            ASSERT_NE(measure, nullptr);
            in::click(button(ID_LIVE_PREVIEW));
            EXPECT_TRUE(waitUntil([measure] { return measure->graphCount() > 1; }, 60000))
                << measure->graphCount();
            in::click(button(ID_LIVE_PREVIEW));
            ASSERT_TRUE(waitUntil([f] { return f->previewRunning == 0 && f->stoppingCameras == 0; }, 60000));
            measure->close();
            pump();
        }
    }
    if (!shared) {
        ASSERT_NO_FATAL_FAILURE(saveEach());
    }

    // A device change: a USB camera's cable pulled while the cameras record is
    // noticed (a Camera Link camera reports none): that camera alone ends its
    // run. Plugged in again, the recording stops, the question comes, and
    // every camera is opened anew. The board cameras report no device changes.
    row("device change");
    if (!shared) {
        // an open USB camera ("a" and "c", serial numbers 3101 and 3103) and its slot
        int slot = -1;
        std::shared_ptr<nyx::sim::Camera> cam;
        for (int c : openCameras()) {
            auto state = std::make_unique<NYX_Camera>();
            state->wSize = sizeof(NYX_Camera);
            ASSERT_EQ(f->camSlots[c]->GetCameraStruct(state.get()), 0);
            const DWORD serial = state->strGeneral.strCamType.dwSerialNumber;
            if (serial != 3101 && serial != 3103) continue;
            slot = c;
            cam = nyx::sim::Simulation::instance().camera(serial == 3101 ? "a" : "c");
            break;
        }
        ASSERT_TRUE(cam) << "no USB camera open";
        ASSERT_NO_FATAL_FAILURE(startRecording(false));
        CKamSlot* lost = f->camSlots[slot];
        ASSERT_EQ(lost->LockCamera(1),
                  0);  // the event comes before the camera's thread meets the pulled cable
        cam->disconnect();
        f->OnDeviceChange(7, 0);
        lost->LockCamera(0);
        EXPECT_NE(log().find("Velmora has lost Cam " + std::to_string(slot) + "!\r\n"), std::string::npos)
            << log();
        EXPECT_TRUE(lost->IsRemoved());
        for (int c : openCameras())
            if (c != slot) {
                EXPECT_FALSE(f->camSlots[c]->IsRemoved()) << c;  // the others record on
            }
        ASSERT_TRUE(waitUntil([f, slot] { return f->camStarted[slot] == 0; }, 60000));
        EXPECT_EQ(f->recording != 0, openCameras().size() > 1);  // the lost camera's run ended, no other
        cam->reconnect();
        const int before = occurrences(log(), kReady);
        script().expectMessageBox(kNotSaved, nyx::os::IDYES);
        script().expectMessageBox("logfile is enabled!", nyx::os::IDYES);
        f->OnDeviceChange(7, 0);
        EXPECT_EQ(script().remaining(), 0);
        ASSERT_NO_FATAL_FAILURE(waitReady(before));
    } else {
        f->OnDeviceChange(7, 0);
        EXPECT_EQ(log().find("DEVNODES changed"), std::string::npos);
        // Rescan while the camera left records: the question, then every camera again
        ASSERT_NO_FATAL_FAILURE(startRecording(false));
        ASSERT_NO_FATAL_FAILURE(rescan(nyx::os::IDYES));
    }
    EXPECT_EQ(openCameras(), allCameras());

    // Close camera 1, its recording not saved: the question; the others' stay
    // not saved (VQ4) or went with the block planned anew.
    row("close, its recording not saved");
    ASSERT_NO_FATAL_FAILURE(record(false));
    ready = occurrences(log(), kReady);
    ASSERT_NO_FATAL_FAILURE(closeCamera(0, nyx::os::IDYES));
    ASSERT_NO_FATAL_FAILURE(waitReady(ready));

    // Rescan, another camera's recording not saved (camera 1 is closed).
    row("rescan, another camera's recording not saved");
    if (shared) {
        ASSERT_NO_FATAL_FAILURE(record(false));
    }
    ASSERT_NO_FATAL_FAILURE(rescan(nyx::os::IDYES));

    row("rescan while recording");
    ASSERT_NO_FATAL_FAILURE(startRecording(false));
    ASSERT_NO_FATAL_FAILURE(rescan(nyx::os::IDYES));

    // Rescan, the cameras' recordings not saved: No keeps them, and the cameras.
    row("rescan, its recording not saved");
    ASSERT_NO_FATAL_FAILURE(record(false));
    const int kept = recorded(0);
    ASSERT_NO_FATAL_FAILURE(rescan(nyx::os::IDNO));
    EXPECT_EQ(openCameras(), allCameras());
    EXPECT_EQ(recorded(0), kept);

    // Close camera 1 with its recording saved and the others' not: only the
    // board cameras' block, planned anew, asks for them.
    row("close, another camera's recording not saved");
    ASSERT_NO_FATAL_FAILURE(save(0));
    ready = occurrences(log(), kReady);
    ASSERT_NO_FATAL_FAILURE(closeCamera(0, yes));
    ASSERT_NO_FATAL_FAILURE(waitReady(ready));

    // The cameras left, saved camera by camera; then the close asks nothing.
    row("saved camera by camera");
    if (shared) {
        ASSERT_NO_FATAL_FAILURE(record(false));
    }
    ASSERT_NO_FATAL_FAILURE(saveEach());
    EXPECT_EQ(static_cast<int>(openCameras().size()), n - 1);
    choose({"&File", "&Exit"});
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame()->isVisible()) << "the program did not close";
    EXPECT_EQ(app().ExitInstance(0), 0);
    ASSERT_NO_FATAL_FAILURE(readBack());
}

INSTANTIATE_TEST_SUITE_P(Machines, Cameras,
                         ::testing::Values(Machine{"TwoVq4", kTwoVq4, nullptr, 2, {3101, 3102}},
                                           Machine{"FourVq4", kFourVq4, nullptr, 4, {3101, 3102, 3103, 3104}},
                                           Machine{"TwoBoard", kLorvantaBoard, kBrevistoBoard, 2, {}}),
                         [](const ::testing::TestParamInfo<Machine>& i) {
                             return std::string(i.param.name);
                         });
