// The Lorvanta camera through the real layers: slot -> CKamLorva -> the
// Lorvanta driver and dialog library stand-ins -> simulated Lorvanta boards.
// Each test picks the libraries the program finds by pointing its library
// folder at a folder of links to them.
#include "drivers/board/kamlorva.h"
#include "drivers/board/kamslot.h"

#include "formats/textmodule.h"
#include "gui_fixture.h"
#include "lorvalibs.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/library.h"
#include "os/prompt.h"
#include "services/inifile.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/lorvanta_board.h"
#include "sim/simulation.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

namespace {

// Drives the camera class, mostly through CKamSlot, against driver libraries and boards simulated
// from the text in kBoards. A test first calls useLibraries to decide which libraries can be
// found, then opens a camera; PreInit binds the driver and picks the dialog library, and Init
// completes the opening. Results are checked from several sides: return codes, new log text,
// scripted message boxes and the state of the simulated board. The fixture shares one slot and one
// log mark, and TearDown drops the slot before it clears the library folder.
constexpr std::int32_t kDriverMissing = static_cast<std::int32_t>(0x80104004u);
constexpr std::int32_t kBadIndex = static_cast<std::int32_t>(0x80104005u);
constexpr char kOldBlockLine[] = "*Old Lorvanta interface DLL found! Please delete the old driver dlls!*\r\n";

// The search resumes one character after a hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void useLibraries(std::initializer_list<const char*> names) { boardtest::useLibraries(names, VARIANT_DIR); }

// The sizes matter to later tests: board 0 with 640 x 480 is 20 x 15 units of 32 pixels. Model and
// sensor decide which dialog library is chosen when the driver names none.
const char* kBoards =
    "[Lorvanta.0]\nModel=2\nSensor=33\nCameraNumber=7\nWidth=640\nHeight=480\nSensorTemp=-14\nElectronicsTemp=39\n"
    "TimeScale=100\n"
    "[Lorvanta.1]\nModel=5\nSensor=20\nWidth=320\nHeight=256\nTimeScale=100\n"
    "[Lorvanta.2]\nModel=1\nSensor=5\nWidth=320\nHeight=256\nTimeScale=100\n";

class Lorvanta : public nyx::qt::testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        nyx::os::nyxDataDir();  // the log folder: logging is on while the log exists
        g_LogFile.Recreate();
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(kBoards));
        ASSERT_TRUE(nyx::sim::Simulation::instance().errors().empty());
        // Called for its side effect: it moves the mark past the set-up text, so a test sees just
        // its own log lines.
        newLog();
    }
    void TearDown() override {
        // Dropping the slot closes the board while the simulation and the library folder are still
        // in place.
        slot_.reset();
        g_szLibFolder[0] = '\0';
        GuiTest::TearDown();
    }
    std::string newLog() {
        const std::string all = nyx::test::readFile(g_LogFile.GetPath());
        const std::string tail = all.size() > mark_ ? all.substr(mark_) : std::string();
        mark_ = all.size();
        return tail;
    }
    std::shared_ptr<nyx::sim::LorvantaBoard> board(unsigned n) {
        return nyx::sim::Simulation::instance().lorvantaBoard(n);
    }
    // A camera on board n through a new slot, both stages run.
    void open(int boardNumber, int index = 0, int flags = 0, int mode = 0) {
        slot_ = std::make_unique<CKamSlot>();
        ASSERT_EQ(slot_->OpenLorva(boardNumber, index, flags), 0) << newLog();
        ASSERT_EQ(slot_->Init(mode), 0) << newLog();
    }
    std::unique_ptr<CKamSlot> slot_;
    std::size_t mark_ = 0;
};

// Each case gives a set of libraries with the result, buffer kind, log line and box they must
// produce. The newer name wins when both are present, and the older one then costs a warning block
// in the log.
TEST_F(Lorvanta, DriverBindingByNameAndVersion) {
    struct Case {
        const char* what;
        std::initializer_list<const char*> libs;
        int result;
        int kind;
        int oldBlocks;
        const char* box;   // obsolete-driver box expected, or null
        const char* line;  // the log must have it
    } cases[] = {
        {"both names", {"lor_van", "lorvan", "lorv_ti"}, 0, 0x10001, 1, nullptr, "lorvan dll found. Ver 2.3.0.12\r\n"},
        {"only the old name", {"lorvan", "lorv_ti"}, 0, 1, 0, nullptr, "Getdialogdllname not found.\r\n"},
        {"version 0.9", {"old_version/liblor_van.so"}, kDriverMissing, 1, 0, "Obsolete driver found",
         "Lorvan.dll not found. Can't init Lorvanta!\r\n*****************************************\r\n\r\n"},
        {"no version", {"no_version/liblor_van.so"}, kDriverMissing, 1, 0, "Obsolete driver found", "Lorvan.dll"},
        {"none", {}, kDriverMissing, 1, 0, nullptr, "Error loading Lorvanta dll. GetLastError: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useLibraries(c.libs);
        // The box is scripted before PreInit because the answer has to be ready when the box
        // opens. One box is expected, which is why such a case leaves the loop after its first
        // pass.
        if (c.box)
            script().expectMessageBox(
                "PCI-Interface-Board 73xxP: Obsolete driver found. Please download newest driver version.",
                nyx::os::IDOK);
        // A new camera object repeats the first stage, and the old-driver block must appear again
        // exactly once in the new part of the log.
        for (int pass = 0; pass < 2; ++pass) {  // the block once per first stage
            CKamLorva cam;
            EXPECT_EQ(cam.PreInit(0, 0), c.result);
            EXPECT_EQ(cam.iBufferKind, c.kind);
            const std::string log = newLog();
            EXPECT_EQ(count(log, kOldBlockLine), c.oldBlocks) << log;
            EXPECT_TRUE(has(log, c.line)) << log;
            // model 2, sensor 33: "lorv_ti" and the flag, when the table chose it
            EXPECT_EQ(cam.GetSensorVariantFlag(), c.kind == 1 && c.result == 0);
            if (c.box) break;
        }
        // Nothing may be left in the script: an expected box that never opened would otherwise go
        // unnoticed.
        EXPECT_EQ(script().remaining(), 0);
    }
}

TEST_F(Lorvanta, DialogLibraryChoiceAndItsVersion) {
    // the older driver names no library: model and sensor code choose
    useLibraries({"lorvan", "lorv_ti", "lorv_mir"});
    {
        CKamLorva cam;
        EXPECT_EQ(cam.PreInit(1, 0), 0);  // model 5: "lorv_mir"
        EXPECT_FALSE(cam.GetSensorVariantFlag());
    }
    // Discards the log of the successful open, so that the text checked next comes from the
    // failing one.
    newLog();
    {
        CKamLorva cam;  // model 1, sensor 5: "lorv_nof", missing here
        EXPECT_EQ(cam.PreInit(2, 0), -1);
        const std::string log = newLog();
        EXPECT_TRUE(has(log, "Lorvanta dialog DLL not found. Can't init Camera!\r\nTried to load lorv_nof.\r\n"
                             "*****************************************\r\n\r\n"))
            << log;
    }
    useLibraries({"lorvan", "old_dialog/liblorv_nof.so"});  // 1.5, below 1.6
    script().expectMessageBox("Lorvanta Dialog DLL: Obsolete dll found. Please download newest driver version.",
                              nyx::os::IDOK);
    {
        CKamLorva cam;
        EXPECT_EQ(cam.PreInit(2, 0), -1);
    }
    EXPECT_EQ(script().remaining(), 0);
    // a library the driver names needs only 1.0
    board(2)->setInitFailure(0);
    // The same 1.5 library that was refused above is accepted here, because now the driver names
    // it and the lower limit applies.
    useLibraries({"lor_van", "old_dialog/liblorv_nof.so"});
    {
        CKamLorva cam;
        EXPECT_EQ(cam.PreInit(2, 0), 0) << newLog();
    }
}

// Codes below -104 are reported as -104, so -200 takes that text. Codes with no text of their own,
// such as -50 and 999, keep their number in the message.
TEST(LorvantaErrorText, DriverCodes) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {-3, "Error -3 in Lorvanta: -3 function call with wrong parameter"},
        {0, "Error 0 in Lorvanta: No error occured."},
        {-200, "Error -104 in Lorvanta: 104 buffer for builded string too short"},
        {103, "Error 103 in Lorvanta: 103 one or more values changed"},
        {999, "Error 999 in Lorvanta: unknown error 999"},
        {-50, "Error -50 in Lorvanta: unknown error -50"},
    };
    for (const Case& c : cases) {
        char buffer[200];
        // Filling the buffer with 'x' makes a missing terminator show up in the string comparison.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(CKamLorva::DriverErrorText(c.code, buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, c.text);
    }
    // Twenty bytes hold 19 characters and the terminator, so even the short replacement message is
    // cut.
    char small[20];
    CKamLorva::DriverErrorText(-3, small, sizeof small);
    EXPECT_STREQ(small, "Error buffer too sh");  // "Error buffer too short. err: -3", bounded
    // The full text for -3 is 59 characters and does not fit in 40 bytes; the replacement has 31
    // and does.
    char fits[40];
    CKamLorva::DriverErrorText(-3, fits, sizeof fits);
    EXPECT_STREQ(fits, "Error buffer too short. err: -3");
}

TEST_F(Lorvanta, OpenThroughTheSlotToTheBoard) {
    useLibraries({"lor_van", "lorv_ti", "lorv_mir"});
    open(0);
    EXPECT_EQ(slot_->GetWidth(), 640);
    EXPECT_EQ(slot_->GetHeight(), 480);
    EXPECT_FALSE(slot_->GetSensorVariantFlag());  // the driver named the library
    EXPECT_TRUE(has(newLog(), "Found a Lorvanta/Mirux Pro at Board 0\r\n"));
    int state = -1, electronics = 0, sensor = 0, fourth = -1;
    EXPECT_EQ(slot_->GetStatus(&state, &electronics, &sensor, &fourth), 0);
    // Both temperatures come from board 0's entry in kBoards.
    EXPECT_EQ(electronics, 39);
    EXPECT_EQ(sensor, -14);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(fourth, 0);
    // Changed behind the camera's back, to show that GetStatus asks the board again and does not
    // repeat the first answer.
    board(0)->setTemperatures(-20, 41);
    EXPECT_EQ(slot_->GetStatus(&state, &electronics, &sensor, &fourth), 0);
    EXPECT_EQ(electronics, 41);
    EXPECT_EQ(sensor, -20);
    EXPECT_EQ(slot_->CloseCam(), 0);
    // Reopen follows CloseCam on the same slot, so the slot must have kept what it needs to find
    // its board.
    EXPECT_EQ(slot_->Reopen(), 0);  // the same object opens its board again
    slot_.reset();  // closes the board: it can be opened again

    // camera index 4: the second stage refuses it
    slot_ = std::make_unique<CKamSlot>();
    // The helper open() is not used here because it asserts that Init succeeds, while this Init
    // must fail after a first stage that passes.
    ASSERT_EQ(slot_->OpenLorva(0, 4, 0), 0);
    EXPECT_EQ(slot_->Init(0), kBadIndex);
    slot_.reset();

    // a Mirux in init mode: the dialog gets board + 256
    open(1, 0, 0, 1);
    int shown = -1, flags = -1;
    slot_->GetDialogStatus(&shown, &flags);
    EXPECT_EQ(flags, 1);
    slot_.reset();
    open(1, 0, 0, 0);
    slot_->GetDialogStatus(&shown, &flags);
    EXPECT_EQ(flags, 0);
}

TEST_F(Lorvanta, LorvaModAddsToTheBoardRecordWhenThereIsOne) {
    DWORD one = 1;
    // Must be written before the camera opens, since opening is when the value is applied to the
    // driver's record.
    ASSERT_EQ(WriteRegistryValue("Lorvanta 0", "LorvaMod", nyx::os::REG_DWORD, &one, 4, nyx::os::HKEY_CURRENT_USER), 0);
    useLibraries({"lor_van", "lorv_ti"});
    open(0);
    // the driver the camera bound holds the record
    int option = 0;
    {
        // This load has to reach the driver copy that the camera is using through its link, so the
        // slot stays open until the record has been read.
        void* module = nyx::os::loadLibrary(nyx::test::binDir() + "/liblor_van.so").handle;
        ASSERT_NE(module, nullptr);
        auto* device = static_cast<unsigned char**>(nyx::os::librarySymbol(module, "device"));
        ASSERT_NE(device, nullptr);
        ASSERT_NE(device[0], nullptr);
        // Reads four bytes at offset 72 of the first board's record. memcpy copies them without
        // requiring the byte pointer to be aligned for an int.
        std::memcpy(&option, device[0] + 72, 4);
        nyx::os::freeLibrary(module);
    }
    // 2048 is 1 << 11: the registry value 1 turns up in the record as that single bit.
    EXPECT_EQ(option, 2048);
    slot_.reset();
    // a driver without records opens all the same
    useLibraries({"no_device/liblor_van.so", "lorv_ti"});
    open(0);
    EXPECT_TRUE(has(newLog(), "LorvaMod: the driver has no board records; not applied\r\n"));
    slot_.reset();
    // Written back as 0 so that cameras opened later in the same registry do not get the option.
    DWORD zero = 0;
    WriteRegistryValue("Lorvanta 0", "LorvaMod", nyx::os::REG_DWORD, &zero, 4, nyx::os::HKEY_CURRENT_USER);
}

TEST_F(Lorvanta, LoggingFlagsBeforeTheDriverIsBound) {
    useLibraries({"lor_van", "lorv_ti"});
    char folder[260] = {};
    CLogFile::GetLogFolder(folder, sizeof folder);
    const std::string log = std::string(folder) + "Lor_Van.log";
    const std::string ini = std::string(folder) + "Lor_Van_param.ini";
    // Both files are deleted first, so that finding them later proves this test's open created
    // them.
    std::remove(log.c_str());
    std::remove(ini.c_str());
    open(0, 0, 0);
    // access answers non-zero when the file does not exist, which is the expected outcome here.
    EXPECT_NE(::access(log.c_str(), F_OK), 0);  // flags 0 touch nothing
    slot_.reset();
    open(0, 0, 2);
    struct stat st{};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    // The mask drops the file type from st_mode and leaves the permission bits: read and write for
    // owner and group, read for others.
    EXPECT_EQ(st.st_mode & 0777, 0664u);
    char value[32] = "";
    IniReadString(ini.c_str(), "Logging", "LOGGING", value, sizeof value);
    EXPECT_STREQ(value, "0x0000FFFF");
    slot_.reset();
    // bit 30 only stores the flags
    std::remove(log.c_str());
    // The value is bit 30 together with the 2 that created the log above; with bit 30 set, the
    // file must not appear.
    open(0, 0, 0x40000002);
    EXPECT_NE(::access(log.c_str(), F_OK), 0);
}

TEST_F(Lorvanta, SettingsBetweenTheCameraTheDriverAndTheDialog) {
    useLibraries({"lor_van", "lorv_ti"});
    open(0);
    auto b = board(0);
    int m = 0, t = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, hb = 0, vb = 0, gain = 0, v11 = 0, v12 = 0;
    char table[400] = {};
    ASSERT_EQ(slot_->getsettings(&m, &t, &x1, &x2, &y1, &y2, &hb, &vb, table, &gain, &v11, &v12), 0);
    // The full sensor in units of 32 pixels: 640 / 32 = 20 here and 480 / 32 = 15 for y2.
    EXPECT_EQ(x2, 20);
    EXPECT_EQ(y2, 15);

    // an unchanged set reaches no driver entry
    const int programs = b->programCount();
    // The values just read are handed straight back, so any programming counted here would mean
    // the comparison with the current set had failed.
    EXPECT_EQ(slot_->setcoc(m, t, x1, x2, y1, y2, hb, vb, table, gain, v11, v12), 0);
    EXPECT_EQ(b->programCount(), programs);
    EXPECT_EQ(slot_->setcoc(m, t, 2, 10, 3, 9, hb, vb, table, gain, v11, v12), 0);
    EXPECT_EQ(b->programCount(), programs + 1);
    EXPECT_EQ(b->current().x1, 2);
    EXPECT_EQ(b->current().y2, 9);

    // a refused programming shows its box
    b->refuseSetCoc(-12, 1);
    // Scripted before the call, because setcoc opens the box itself and then still returns the
    // driver's -12.
    script().expectMessageBox("Error -12 in SETCOC!\n\rTry to restart program.", nyx::os::IDOK);
    EXPECT_EQ(slot_->setcoc(m, t, 1, 5, 1, 5, hb, vb, table, gain, v11, v12), -12);
    EXPECT_EQ(script().remaining(), 0);

    // -1/-1 answers the run's set: before any run the camera's own, not the set it refused
    const auto runSet = [this] {
        int sm = -1, st = -1, sx1 = 0, sx2 = 0;
        char saved[400] = {};
        EXPECT_EQ(slot_->getsettings(&sm, &st, &sx1, &sx2, nullptr, nullptr, nullptr, nullptr, saved, nullptr,
                                     nullptr, nullptr),
                  0);
        return sx2;
    };
    // The answer is 10 from the last accepted set, not the 5 that the driver refused.
    EXPECT_EQ(runSet(), 10);
    EXPECT_EQ(b->current().x2, 10);  // the camera kept what it had
    // a single image's start takes the camera's set; a later change is not the run's
    ASSERT_EQ(slot_->PreStartCam(0x40, 0, 0, 1), 0);
    int stopped = 0;
    slot_->StopCam(&stopped);
    EXPECT_EQ(slot_->setcoc(m, t, 2, 8, 3, 9, hb, vb, table, gain, v11, v12), 0);
    EXPECT_EQ(b->current().x2, 8);
    EXPECT_EQ(runSet(), 10);

    // -1 anywhere: the whole sensor in 32-pixel units
    EXPECT_EQ(slot_->SetNewROI(64, 200, -1, 100, 0), 0);
    EXPECT_EQ(b->current().x1, 1);
    EXPECT_EQ(b->current().x2, 20);
    EXPECT_EQ(b->current().y1, 1);
    EXPECT_EQ(b->current().y2, 15);
    // The units expected here are the pixel values divided by 32 with the remainder dropped: 64
    // gives 2, 200 gives 6, 96 gives 3 and 479 gives 14.
    EXPECT_EQ(slot_->SetNewROI(64, 200, 96, 479, 0), 0);  // pixels: units 2..6, 3..14
    EXPECT_EQ(b->current().x1, 2);
    EXPECT_EQ(b->current().x2, 6);
    EXPECT_EQ(b->current().y1, 3);
    EXPECT_EQ(b->current().y2, 14);

    // Board 0 must be released before a second camera object opens it directly.
    slot_.reset();

    // exposure and delay as the table "delay, exposure" in ms
    CKamLorva cam;
    ASSERT_EQ(cam.PreInit(0, 0), 0);
    ASSERT_EQ(cam.Init(0), 0);
    // The values are nanoseconds: a delay of 1.5 ms and an exposure of 100 ms. The table holds
    // whole milliseconds, so the delay is written as 1.
    std::int64_t delay = 1500000, exposure = 100000000;
    EXPECT_EQ(cam.SetExposureDelayNs(&delay, &exposure), 0);
    EXPECT_EQ(b->current().table, "1, 100,-1,-1\n\r");
    EXPECT_EQ(delay, 1500000);  // valid: handed back unchanged
    EXPECT_EQ(cam.GetExposureDelayNs(&delay, &exposure), 0);
    // Reading back goes through the table, so the half millisecond is gone: 1500000 has become
    // 1000000.
    EXPECT_EQ(delay, 1000000);
    EXPECT_EQ(exposure, 100000000);
}

TEST_F(Lorvanta, DialogEditsReachTheBoard) {
    useLibraries({"lor_van", "lorv_ti"});
    open(0);
    auto b = board(0);
    // A bare message sink stands in for the frame window. It answers 0 to everything, so the test
    // itself must make the calls a frame would make on the dialog's message.
    HWND frame = nyx::os::createSink([](HWND, const nyx::os::WndMessage&) { return LRESULT{0}; });
    nyx::os::setMainWindow(frame);
    // Created before the dialog opens, so that the message posted by the apply button is recorded.
    nyx::qt::testing::MessageSpy spy;
    ASSERT_EQ(slot_->OpenDialog(), 0);
    QWidget* dlg = nullptr;
    // The dialog is found by a visible top-level window that has a spin box named "x2", because
    // the slot hands out no widget pointer.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChild<QSpinBox*>("x2")) dlg = w;
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->windowTitle().toStdString(), "CameraControl");  // one camera: "%sControl"
    auto* x2 = dlg->findChild<QSpinBox*>("x2");
    EXPECT_EQ(x2->value(), 20);  // the camera's set
    const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
    if (dir && *dir) grab(dlg).save(QString(dir) + "/lorvanta_camera_dialog.png");

    x2->setValue(12);
    dlg->findChild<QLineEdit*>("table")->setText("3,40,-1,-1");
    // Apply does not program the board by itself: it posts one message to the main window, and
    // SetValues2Cam then carries the edits over.
    dlg->findChild<QPushButton*>("apply")->click();
    pump();
    int posts = 0;
    // Counts just the posts of this message to the sink, so other traffic in the queue does not
    // disturb the expected single hit.
    for (const auto& r : spy.records())
        if (r.r.kind == nyx::os::SpyRecord::Kind::Post && r.r.msg == 0x8098 && r.r.hwnd == frame) {
            ++posts;
            // Bit 0 of lParam must be clear for this post.
            EXPECT_EQ(r.r.lParam & 1, 0);
        }
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(slot_->SetValues2Cam(0, 0), 0);
    EXPECT_EQ(b->current().x2, 12);
    EXPECT_EQ(b->current().table, "3,40,-1,-1");

    // a set the sensor cannot take: TEST_COC corrects it (103) and the
    // dialog shows the corrected set
    x2->setValue(90);
    dlg->findChild<QPushButton*>("apply")->click();
    pump();
    EXPECT_EQ(slot_->SetValues2Cam(0, 0), 0);
    EXPECT_EQ(b->current().x2, 20);
    EXPECT_EQ(x2->value(), 20);

    EXPECT_EQ(slot_->CloseDialog(), 0);
    // Lets the closing dialog finish its pending events while the sink still exists; the main
    // window is then unregistered before the sink is destroyed.
    pump();
    nyx::os::setMainWindow(nullptr);
    nyx::os::destroySink(frame);
}

}  // namespace
