// Camera enabling, the system's sleep and the program's close while the
// recorder holds images, over the real chain (frame -> slot -> camera class ->
// SDK -> interface library -> simulated cameras and boards). The sleep comes
// as logind's PrepareForSleep signal on a bus of the test's own, which stands
// for the system bus.
#include "frame_scan_fixture.h"

#include "camera/memdistribution.h"
#include "commands/infotext.h"
#include "drivers/board/kamslot.h"
#include "nyx_telegram.h"
#include "qt/dialog.h"
#include "sim/camera.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A message bus of this test program, made the "system bus" before anything
// connects to one: the frame's sleep watch listens there, and the test sends
// logind's signal under logind's name.
class TestSystemBus {
public:
    TestSystemBus() {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(out[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);  // its notices are not the test's
            if (null >= 0) ::dup2(null, 2);
            ::close(out[0]);
            ::close(out[1]);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        if (pid_ < 0) {
            ::close(out[0]);
            return;
        }
        char line[512] = {};
        std::size_t n = 0;
        while (n + 1 < sizeof line) {
            const ssize_t r = ::read(out[0], line + n, 1);
            if (r <= 0 || line[n] == '\n') break;
            ++n;
        }
        ::close(out[0]);
        line[n] = '\0';
        address_ = line;
        if (!address_.empty()) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~TestSystemBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

TestSystemBus& systemBus() {
    static TestSystemBus bus;
    return bus;
}
// Started before main: the first connection to the system bus is made with the frame.
const bool kBusStarted = systemBus().running();

// Sends PrepareForSleep(start) as logind does.
bool prepareForSleep(bool start) {
    QDBusConnection logind = QDBusConnection::connectToBus(QString::fromStdString(systemBus().address()),
                                                           QStringLiteral("test-logind"));
    if (!logind.isConnected()) return false;
    if (!logind.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")) &&
        !logind.registerService(QStringLiteral("org.freedesktop.login1")))
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << start;
    return logind.send(signal);
}

struct RecorderState {
    int first = 0, act = 0, last = 0, recorded = 0, count = 0;
};

constexpr const char* kTwoLorvanta =
    "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n"
    "[Lorvanta.1]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n";
constexpr const char* kOneLorvanta = "[Lorvanta.0]\nModel=2\nSensor=33\nWidth=640\nHeight=480\nTimeScale=100\n";
constexpr const char* kOneGs =
    "[Camera.cam0]\nProfile=scmos_gs\nFlowControl=1\nTimeScale=20\n[Board.0]\nType=me4\nPort0=cam0\n";
constexpr const char* kUsb3Gs = "[Camera.cam0]\nProfile=scmos_gs\nFlowControl=1\nTimeScale=20\n[Interface.USB3]\nPort0=cam0\n";
constexpr const char* kRedistribute = "Redistribute memory: ";

}  // namespace

class RecorderEvents : public FrameWindows {
protected:
    void SetUp() override {
        FrameWindows::SetUp();
        camscan::setRegistry("PreserveLastRecord", 0);  // the tests that want the question set it
        camscan::setRegistry("Toolbarflag", 0);         // every bar: the recorder is opened at the scan
    }
    void TearDown() override {
        if (frame && frame->recording) run(ID_STOP_RECORDER);
        if (frame) frame->recordUnsaved = 0;  // no question at the close
        FrameWindows::TearDown();
    }
    // The scan, then the recorder memory allocated (a shared block behind the busy window).
    void scanWithRecorder(const char* simulation, int vq4Cameras) {
        ASSERT_NO_FATAL_FAILURE(scan(simulation, vq4Cameras));
        nyx::qt::testing::armWatchdog(60, ::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (!frame->RecorderAllocated()) {
            if (frame->recorderBar->isHidden()) {
                ASSERT_TRUE(run(ID_OPEN_RECORDER));
            }
            clock_.advance(300);  // the busy window's first tick asks the frame to allocate
            ASSERT_TRUE(waitUntil([&] { return frame->RecorderAllocated(); }, 60000));
        }
        pump();
    }
    RecorderState recorder(int c) {
        RecorderState s;
        frame->camSlots[c]->GetRecorderState(&s.first, &s.act, &s.last, &s.recorded, &s.count, nullptr, nullptr,
                                             nullptr);
        return s;
    }
    // One camera recording into its own PC recorder, wrapping around, with at least `atLeast` images in it.
    void recordInto(int images, int atLeast) {
        camscan::setRegistry("NumImages", static_cast<DWORD>(images));
        camscan::setRegistry("RecOneShoot", 1);  // wrap around: the recording runs until stopped
        ASSERT_NO_FATAL_FAILURE(scanWithRecorder(kOneGs, 0));
        ASSERT_NO_FATAL_FAILURE(smallRoi(0));
        ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
        ASSERT_TRUE(frame->recording);
        ASSERT_TRUE(waitUntil([&] { return recorder(0).act >= atLeast; }, 20000));
    }
    nyx::qt::CmdUI update(int id) { return frame->router().update(id); }
    // The lost-camera notice of a device change: its balloon and its log line.
    static void expectToldAsLost() {
        bool told = false;
        for (auto* b : nyx::qt::Balloon::live())
            told = told || (b->title().toStdString() == "Camera problem!" &&
                            b->text().toStdString() == "Lost some plug'n'play cameras!\r\nPlease check connection.");
        EXPECT_TRUE(told);
        const std::string log = nyx::test::readFile(nyx::os::nyxDataPath() + "/Velmora.log");
        EXPECT_NE(log.find("Velmora has lost Cam 0!\r\n"), std::string::npos);
    }
};

// Two board cameras share the block: enabling and disabling asks before the
// block is split again; No changes nothing, Yes gives the block to the
// enabled cameras and the images of the old split count as gone.
TEST_F(RecorderEvents, BoardCamerasAskBeforeTheBlockIsSplitAgain) {
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(1ull << 30, 400ull << 20));
    camscan::setRegistry("MemGetProz", 10);  // a small block
    ASSERT_NO_FATAL_FAILURE(scanWithRecorder(kTwoLorvanta, 0));
    ASSERT_TRUE(frame->camPresent[0] && frame->camPresent[1]);
    MemDistribution& mem = *frame->memDistribution;
    ASSERT_EQ(mem.bCamActive[0], 1);
    ASSERT_EQ(mem.bCamActive[1], 1);
    const std::uint32_t halves[2] = {mem.iCamImages[0], mem.iCamImages[1]};
    ASSERT_GT(halves[0], 0u);
    ASSERT_GT(halves[1], 0u);
    void* const starts[2] = {mem.pCamStart[0], mem.pCamStart[1]};
    frame->recordUnsaved = 1;

    // No: nothing changes
    script().expectMessageBox(kRedistribute, nyx::os::IDNO);
    ASSERT_TRUE(run(41032));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->camEnabled[1], 1);
    EXPECT_EQ(mem.bCamActive[1], 1);
    EXPECT_EQ(mem.iCamImages[0], halves[0]);
    EXPECT_EQ(mem.pCamStart[1], starts[1]);
    EXPECT_EQ(frame->recordUnsaved, 1);

    // Yes: camera 2 is disabled and camera 1 gets the whole block
    script().expectMessageBox(kRedistribute, nyx::os::IDYES);
    ASSERT_TRUE(run(41032));
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->camEnabled[1], 0);
    EXPECT_EQ(mem.bCamActive[1], 0);
    EXPECT_EQ(mem.pCamStart[0], starts[0]);
    EXPECT_GE(mem.iCamImages[0], halves[0] + halves[1] - 1);
    EXPECT_EQ(mem.iCamLast[0], static_cast<std::int32_t>(mem.iCamImages[0]) - 1);
    EXPECT_EQ(recorder(0).count, static_cast<int>(mem.iCamImages[0]));
    EXPECT_EQ(frame->recordUnsaved, 0);

    // enabling it again splits the block in two again
    script().expectMessageBox(kRedistribute, nyx::os::IDYES);
    ASSERT_TRUE(run(41032));
    EXPECT_EQ(frame->camEnabled[1], 1);
    EXPECT_EQ(mem.bCamActive[1], 1);
    EXPECT_EQ(mem.iCamImages[0], halves[0]);
    EXPECT_EQ(recorder(1).count, static_cast<int>(mem.iCamImages[1]));

    // while the cameras record, the command is disabled and refused: no question
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(frame->recording);
    EXPECT_FALSE(update(41032).isEnabled());
    frame->ToggleCameraEnable(1);
    EXPECT_EQ(frame->camEnabled[1], 1);
    ASSERT_TRUE(run(ID_STOP_RECORDER));
    EXPECT_FALSE(frame->recording);
    EXPECT_TRUE(update(41032).isEnabled());
}

// The parameter text of a run is the camera's set at the run's start: a
// Lorvanta camera whose settings were never touched reads its real region,
// binning and exposure (not an empty set), in the text and in the image set
// written after the run, and a later change of the camera is not the run's.
TEST_F(RecorderEvents, TheParameterTextOfARunIsTheCamerasSetAtItsStart) {
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(1ull << 30, 400ull << 20));
    camscan::setRegistry("MemGetProz", 10);
    ASSERT_NO_FATAL_FAILURE(scanWithRecorder(kOneLorvanta, 0));
    CKamSlot* slot = frame->camSlots[0];
    ASSERT_NE(slot, nullptr);
    // the block the camera's own answer gives, asked now
    const auto cameraBlock = [&] {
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
        info.doubleImage = frame->camDoubleImage[0] != 0;
        return velmora_info::CameraBlock(info);
    };
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(waitUntil([&] { return recorder(0).act >= 2; }, 20000));
    ASSERT_TRUE(run(ID_STOP_RECORDER));
    const std::string ran = cameraBlock();
    const std::string text = frame->InfoText(0);
    EXPECT_NE(text.find(ran), std::string::npos) << text << "\n--- the camera:\n" << ran;
    EXPECT_EQ(text.find("-32--1"), std::string::npos) << text;
    EXPECT_EQ(text.find("x0/x0"), std::string::npos) << text;

    // the image set written now carries the same
    const std::string dir = nyx::test::makeTempDir("run-settings");
    script().expectFile({dir + "/run.set"}, "Export Set");
    script().expectDialog("Comment for set", 1, [](QWidget* w) {
        static_cast<QAbstractButton*>(static_cast<nyx::qt::Dialog*>(w)->item(1))->click();
    });
    frame->OnSaveRawFileSet();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    const std::string set = nyx::test::readFile(dir + "/run.set");
    EXPECT_NE(set.find(ran), std::string::npos) << set;

    // the camera's region changed after the run: the run's text stays the run's
    int m = 0, t = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, hb = 0, vb = 0, g = 0, a = 0, b = 0;
    char table[400] = {};
    ASSERT_EQ(slot->getsettings(&m, &t, &x1, &x2, &y1, &y2, &hb, &vb, table, &g, &a, &b), 0);
    ASSERT_EQ(slot->setcoc(m, t, x1, x2 - 1, y1, y2 - 1, hb, vb, table, g, a, b), 0);
    EXPECT_NE(cameraBlock(), ran);
    EXPECT_NE(frame->InfoText(0).find(ran), std::string::npos);
}

// VQ4 cameras record into their own memory: no question, and what a camera
// holds stays when another one is disabled.
TEST_F(RecorderEvents, Vq4CamerasKeepTheirImagesWhenAnotherIsDisabled) {
    camscan::setRegistry("NumImages", 200);
    camscan::setRegistry("RecOneShoot", 1);  // wrap around: the recording runs until stopped
    ASSERT_NO_FATAL_FAILURE(scanWithRecorder(kTwoCcd, 2));
    ASSERT_NO_FATAL_FAILURE(smallRoi(0));
    ASSERT_NO_FATAL_FAILURE(smallRoi(1));
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(waitUntil([&] { return recorder(0).act >= 5 && recorder(1).act >= 1; }, 20000));
    // disabling a recording camera would leave it out of the stop
    frame->ToggleCameraEnable(1);
    EXPECT_EQ(frame->camEnabled[1], 1);
    ASSERT_TRUE(run(ID_STOP_RECORDER));
    EXPECT_FALSE(simCamera(0, 1)->recording());
    const RecorderState before = recorder(0), before1 = recorder(1);
    frame->recordUnsaved = 1;
    ASSERT_GE(before.recorded, 5);
    ASSERT_GE(before1.recorded, 1);

    ASSERT_TRUE(run(41032));  // an unscripted question would fail here
    EXPECT_EQ(frame->camEnabled[1], 0);
    EXPECT_EQ(frame->memDistribution->bCamActive[1], 0);
    EXPECT_EQ(recorder(0).recorded, before.recorded);
    EXPECT_EQ(recorder(0).count, before.count);
    EXPECT_EQ(frame->camSlots[0]->GetRecorderImage(0, 128 * 64 * 2, 0), 0);
    ASSERT_TRUE(run(41032));
    EXPECT_EQ(frame->camEnabled[1], 1);
    EXPECT_EQ(frame->recordUnsaved, 1);  // nothing was lost
    for (int c : {0, 1}) {
        const RecorderState was = c == 0 ? before : before1, now = recorder(c);
        EXPECT_EQ(now.recorded, was.recorded) << c;
        EXPECT_EQ(now.count, was.count) << c;
        EXPECT_EQ(frame->camSlots[c]->GetRecorderImage(now.recorded - 1, 128 * 64 * 2, 0), 0) << c;
    }
}

// The system sleeps during a recording: logind's signal holds the camera's
// acquisition thread (the camera, waiting for its receiver, sends no more),
// and after the wake the recording goes on until it is stopped, with the
// recorder full of images.
TEST_F(RecorderEvents, SleepDuringARecordingHoldsItAndTheWakeGoesOn) {
    if (!kBusStarted) GTEST_SKIP() << "no dbus-daemon for a bus of the test's own";
    ASSERT_NO_FATAL_FAILURE(recordInto(3000, 20));
    const auto cam = simCamera();
    frame->activeCamera = 0;

    ASSERT_TRUE(prepareForSleep(true));
    // held: neither the camera's images nor the recorder's position move any
    // more (a pass under way may still finish its image first)
    std::size_t held = 0;
    int position = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::size_t sent = camscan::imagesIn(cam);
            const int act = recorder(0).act;
            QThread::msleep(300);
            held = camscan::imagesIn(cam);
            position = recorder(0).act;
            return held == sent && position == act;
        },
        15000));
    EXPECT_TRUE(frame->recording);
    EXPECT_TRUE(cam->recording());
    QThread::msleep(300);
    pump();
    EXPECT_EQ(camscan::imagesIn(cam), held);
    EXPECT_EQ(recorder(0).act, position);

    const std::uint64_t before = clock_.nowMs();
    ASSERT_TRUE(prepareForSleep(false));
    // the camera sends again and the thread records on from where it was held
    ASSERT_TRUE(waitUntil(
        [&] {
            const RecorderState now = recorder(0);
            return camscan::imagesIn(cam) > held + 10 && (now.act - position + now.count) % now.count > 5;
        },
        20000));
    EXPECT_EQ(clock_.nowMs() - before, 1000u);  // the camera answered at the first try
    EXPECT_EQ(frame->activeCamera, 0);
    EXPECT_TRUE(frame->recording);

    ASSERT_TRUE(run(ID_STOP_RECORDER));
    EXPECT_FALSE(frame->recording);
    const RecorderState after = recorder(0);
    // the images from before the sleep and after it are there
    EXPECT_GE(after.recorded, std::min(position + 6, after.count));
    for (int i : {0, after.recorded / 2, after.recorded - 1})
        EXPECT_EQ(frame->camSlots[0]->GetRecorderImage(i, 128 * 64 * 2, 0), 0) << i;
}

// Closing the program while a recording runs without a preview: the camera is
// stopped before it is released, and with the unsaved-record question the
// answer No keeps the program and every image.
TEST_F(RecorderEvents, ClosingDuringARecordingStopsItFirst) {
    ASSERT_NO_FATAL_FAILURE(recordInto(2000, 20));
    const auto cam = simCamera();
    ASSERT_TRUE(cam->recording());
    ASSERT_FALSE(frame->previewRunning);
    frame->preserveLastRecord = 1;
    const int position = recorder(0).act;

    script().expectMessageBox("Last record is not saved! Really close?", nyx::os::IDNO);
    ASSERT_FALSE(frame->close());
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_FALSE(frame->recording);
    EXPECT_FALSE(frame->camStarted[0]);
    EXPECT_FALSE(cam->recording());
    const RecorderState kept = recorder(0);
    const std::size_t sent = camscan::imagesIn(cam);
    EXPECT_GE(kept.recorded, position);
    QThread::msleep(200);
    pump();
    EXPECT_EQ(camscan::imagesIn(cam), sent);  // nothing runs on
    EXPECT_EQ(recorder(0).act, kept.act);
    EXPECT_EQ(frame->camSlots[0]->GetRecorderImage(kept.recorded - 1, 128 * 64 * 2, 0), 0);

    // without the question the close goes through, the camera stopped
    frame->preserveLastRecord = 0;
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(waitUntil([&] { return cam->recording(); }, 60000));
    EXPECT_TRUE(frame->close());
    EXPECT_FALSE(cam->recording());
    frame.reset();
}

// The camera's cable is pulled during a recording: the program reports the
// lost camera and the recording ends; every image recorded so far stays in
// the recorder, is shown by First and Last Image and is saved.
TEST_F(RecorderEvents, ALostCameraEndsTheRecordingAndKeepsItsImages) {
    camscan::setRegistry("NumImages", 2000);
    camscan::setRegistry("RecOneShoot", 1);
    ASSERT_NO_FATAL_FAILURE(scanWithRecorder(kUsb3Gs, 0));
    ASSERT_NO_FATAL_FAILURE(smallRoi(0));
    const auto cam = nyx::sim::Simulation::instance().interfaceCamera("USB3", 0);
    ASSERT_TRUE(cam);
    frame->preserveLastRecord = 1;
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(frame->recording);
    ASSERT_TRUE(waitUntil([&] { return recorder(0).act >= 10; }, 20000));

    // The device event is handled before the camera's thread meets the
    // pulled cable (met first, the thread's error comes as a message box).
    CKamSlot* slot = frame->camSlots[0];
    ASSERT_EQ(slot->LockCamera(1), 0);
    cam->disconnect();
    frame->OnDeviceChange(7, 0);
    slot->LockCamera(0);
    const std::string log = nyx::test::readFile(nyx::os::nyxDataPath() + "/Velmora.log");
    EXPECT_NE(log.find("Velmora has lost Cam 0!\r\n"), std::string::npos);
    ASSERT_EQ(nyx::qt::Balloon::live().size(), 1u);
    EXPECT_EQ(nyx::qt::Balloon::live()[0]->text().toStdString(),
              "Lost some plug'n'play cameras!\r\nPlease check connection.");
    EXPECT_TRUE(frame->camSlots[0]->IsRemoved());
    // the camera's thread ends its run and the recording ends with it
    ASSERT_TRUE(waitUntil([&] { return !frame->recording; }, 20000));
    EXPECT_FALSE(frame->camStarted[0]);
    EXPECT_TRUE(frame->recordUnsaved);
    const RecorderState kept = recorder(0);
    const int taken = frame->memDistribution->iCamRange[0];
    EXPECT_GE(taken, 10);
    EXPECT_EQ(kept.recorded, taken);
    EXPECT_EQ(kept.last, taken - 1);

    // the pattern frame of each recorder image, from its first pixel
    const int bits = slot->GetBitDepth();
    ASSERT_EQ(slot->GetRecorderImage(0, 128 * 64 * 2, 0), 0);
    const unsigned step = static_cast<unsigned>(slot->GetPixelValue(1, 0, 0) - slot->GetPixelValue(0, 0, 0)) & 0xFFFFu;
    const int shift = bits < 16 && step == ((97u << (16 - bits)) & 0xFFFFu) ? 16 - bits : 0;
    auto shownFrame = [&] {
        const std::uint32_t mask = bits >= 16 ? 0xFFFFu : (1u << bits) - 1;
        std::uint32_t inverse = 1;  // 1009^-1 modulo 2^bits, by Newton's steps
        for (int i = 0; i < 5; ++i) inverse *= 2 - 1009u * inverse;
        return ((static_cast<std::uint32_t>(slot->GetPixelValue(0, 0, 0) >> shift) - 7u) * inverse) & mask;
    };
    std::vector<std::uint32_t> frames;
    for (int i = 0; i < taken; ++i) {
        ASSERT_EQ(slot->GetRecorderImage(i, 128 * 64 * 2, 0), 0) << i;
        frames.push_back(shownFrame());
        if (i > 0) {
            EXPECT_NE(frames[i], frames[i - 1]) << i;
        }
    }

    // replay: First and Last Image show the recorder's first and last image
    for (const auto& step : {std::pair{ID_LAST_IMAGE, taken - 1}, std::pair{ID_FIRST_IMAGE, 0}}) {
        const auto id = step.first;
        const int index = step.second;
        ASSERT_TRUE(run(id));
        EXPECT_TRUE(waitUntil([&] { return frame->shownRecImage[0] == index; }, 60000)) << index;
        EXPECT_EQ(recorder(0).act, index);
        EXPECT_EQ(shownFrame(), frames[static_cast<std::size_t>(index)]) << index;
    }

    // Save Recorder Sequence writes them as numbered b16 files
    const std::string dir = nyx::test::makeTempDir("lost");
    script().expectFile({dir + "/lost_0001.b16"}, "Save Recorder", [](QWidget* w) {
        auto* combo = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        combo->setCurrentIndex(0);
        emit combo->activated(0);
    });
    script().expectDialog("Comment for record", 1, [](QWidget* w) {
        static_cast<QAbstractButton*>(static_cast<nyx::qt::Dialog*>(w)->item(1))->click();
    });
    frame->OnSaveRawRecorderSequence();
    ASSERT_EQ(script().remaining(), 0);
    EXPECT_EQ(frame->recordUnsaved, 0);
    // every file whole, 128 x 64, each pixel the camera's pattern of its frame
    const std::string reader = dir + "/check.py";
    ASSERT_TRUE(nyx::test::writeFile(
        reader,
        "import sys,struct,glob\n"
        "bits,shift=int(sys.argv[2]),int(sys.argv[3]);m=(1<<bits)-1;inv=pow(1009,-1,1<<bits)\n"
        "for f in sorted(glob.glob(sys.argv[1]+'/lost_*.b16')):\n"
        "  d=open(f,'rb').read()\n"
        "  size,hdr,w,h=struct.unpack_from('<IIII',d,4)\n"
        "  assert d[:4]==b'NYX-' and size==len(d) and (w,h)==(128,64),f\n"
        "  p=struct.unpack_from('<%dH'%(w*h),d,hdr)\n"
        "  n=(((p[0]>>shift)-7)*inv)&m\n"
        "  assert all(p[y*w+x]==((97*x+389*y+1009*n+7)&m)<<shift for y in range(h) for x in range(w)),f\n"
        "  print(n)\n"));
    std::string expected;
    for (const std::uint32_t f : frames) expected += std::to_string(f) + "\n";
    EXPECT_EQ(nyx::test::runCommand("/usr/bin/python3 " + reader + " " + dir + " " + std::to_string(bits) + " " +
                                    std::to_string(16 - bits)),
              expected);
}

// A camera that stops answering while it records, with no device event to
// tell of it (Camera Link has none): the run ends with the link's error, and
// besides that error the user is told, as for a device change, that the
// camera is lost.
TEST_F(RecorderEvents, ACameraThatStopsAnsweringIsToldAsLost) {
    // the CCD camera on its Camera Link board, recording into its own memory
    ASSERT_NO_FATAL_FAILURE(scanWithRecorder(nullptr, 1));
    const auto cam = nyx::sim::Simulation::instance().boardCamera(0, 0);
    ASSERT_TRUE(cam);
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(frame->recording);
    ASSERT_TRUE(waitUntil([&] { return frame->shownRecImage[0] >= 3; }, 20000));

    script().expectMessageBox("Camera 1: ", nyx::os::IDOK);
    cam->injectFault({nyx::sim::FaultKind::NoAnswer, 0, 0, -1});
    ASSERT_TRUE(waitUntil([&] { return !frame->recording; }, 60000));
    pump();
    EXPECT_EQ(script().remaining(), 0);
    expectToldAsLost();
    EXPECT_FALSE(frame->camStarted[0]);
    cam->clearFaults();
}

// The same on USB 3.0, recording into the PC recorder: the camera goes
// silent (no telegram answered, no image sent) and no device event comes.
// The run meets it at the queued buffers, ends, and the user is told.
TEST_F(RecorderEvents, AUsbCameraThatStopsAnsweringIsToldAsLost) {
    camscan::setRegistry("NumImages", 200);
    camscan::setRegistry("RecOneShoot", 1);
    ASSERT_NO_FATAL_FAILURE(scanWithRecorder(kUsb3Gs, 0));
    ASSERT_NO_FATAL_FAILURE(smallRoi(0));
    const auto cam = nyx::sim::Simulation::instance().interfaceCamera("USB3", 0);
    ASSERT_TRUE(cam);
    ASSERT_TRUE(run(ID_ACQUIRE_SEQUENCE));
    ASSERT_TRUE(frame->recording);
    ASSERT_TRUE(waitUntil([&] { return recorder(0).act >= 3; }, 20000));

    script().expectMessageBox("Camera 1: ", nyx::os::IDOK);
    cam->disconnect();  // no device event follows
    ASSERT_TRUE(waitUntil([&] { return !frame->recording; }, 40000));
    pump();
    cam->reconnect();
    EXPECT_EQ(script().remaining(), 0);
    expectToldAsLost();
    EXPECT_FALSE(frame->camStarted[0]);
}
