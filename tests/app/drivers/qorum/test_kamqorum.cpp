// The Brevisto camera through the real layers: slot -> CKamQorum -> the
// driver library stand-in -> the simulated Brevisto boards, on the virtual
// clock (the class's pauses cost no real time). Driver versions, the open
// stages and their failures, settings to the board, checks, the run set,
// error texts, and the tool window's apply reaching SETMODE.
#include "drivers/board/kamqorum.h"
#include "drivers/board/kamslot.h"
#include "drivers/board/qorumdialog.h"

#include "formats/textmodule.h"
#include "gui_fixture.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "sim/brevisto_board.h"
#include "test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <memory>
#include <string>

using nyx::qt::testing::GuiTest;
using nyx::sim::BrevistoBoards;

namespace {

// Unsigned literals above the int range: the cast makes them the negative 32-bit values that the
// int-returning camera calls answer with.
constexpr int kDriverMissing = static_cast<int>(0x80104004u);
constexpr int kBadIndex = static_cast<int>(0x80104005u);
constexpr char kObsolete[] = "PCI-Interface-Board 610xP: Obsolete driver found. Please download newest driver version.";

// The camera with the base's state it sets made readable.
class QorumProbe : public CKamQorum {
public:
    using CKamBase::iBoard;
    using CKamBase::iTimeoutMs;
    using CKamBase::stCamSettings;
    using CKamBase::stReqSettings;
};

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Tests use either cam_, the camera alone with its base state readable, or slot_, the camera
// behind a slot. Both talk to the two simulated boards loaded in SetUp, and the log file and the
// recorded board calls show what reached them.
class KamQorumTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        nyx::os::nyxDataDir();
        g_LogFile.Recreate();
        g_szLibFolder[0] = '\0';
        // Values saved under this key by an earlier run would otherwise be there when the camera
        // and its tool window start.
        nyx::test::runCommand(nyx::test::binDir() + "/nyxreg delete HKCU 'Software\\NYX' 2>/dev/null");
        // Board 1 is set up without double images, so that SettingsReachTheBoard has a board that
        // refuses camera mode 1.
        ASSERT_TRUE(BrevistoBoards::instance().loadText("[Brevisto.0]\nCameraType=17\nTimeScale=100\n"
                                                        "[Brevisto.1]\nCameraType=48\nDoubleImage=0\n"));
        main_ = std::make_unique<QWidget>();
        nyx::os::setMainWindow(nyx::qt::handleOf(main_.get()));
        // The handler just counts the dialog's message and writes nothing to the camera; a test
        // that wants the values applied has to call SetValues2Cam itself.
        nyx::qt::onMessage(main_.get(), CQorumDialog::WM_CAMERA_DIALOG, [this](const nyx::os::WndMessage&) {
            ++applies_;
            return LRESULT{0};
        });
        // Called for its side effect: mark_ moves past whatever the set-up logged.
        newLog();
    }
    // The slot and the camera go first, while the main window still exists. checkLeftovers comes
    // after the pump, so that events still pending from the closing are handled before it looks.
    void TearDown() override {
        slot_.reset();
        cam_.reset();
        nyx::os::setMainWindow(nullptr);
        main_->hide();
        main_.reset();
        g_szLibFolder[0] = '\0';
        pump();
        checkLeftovers();
        GuiTest::TearDown();
    }
    // Returns what was appended to the log since the previous call and moves mark_ to its end:
    // with mark_ at 100 and a file of 250 bytes it returns 150 bytes. Each call uses the text up,
    // so a test with several checks on the same lines must keep the string. A file that has not
    // grown gives an empty string.
    std::string newLog() {
        const std::string all = nyx::test::readFile(g_LogFile.GetPath());
        const std::string tail = all.size() > mark_ ? all.substr(mark_) : std::string();
        mark_ = all.size();
        return tail;
    }
    // The pointer is not checked, so n must be a board loaded in SetUp: 0 or 1.
    nyx::sim::BrevistoBoard& board(unsigned n = 0) { return *BrevistoBoards::instance().board(n); }
    // The board's SETMODE lines since the last call.
    std::vector<std::string> setModes(unsigned n = 0) {
        std::vector<std::string> out;
        for (const std::string& c : board(n).calls())
            if (c.rfind("SETMODE", 0) == 0) out.push_back(c);
        // This drops every recorded call of the board, not just the SETMODE lines returned.
        board(n).clearCalls();
        return out;
    }
    // A camera opened through its first stage only.
    void openCamera(unsigned boardNo = 0) {
        cam_ = std::make_unique<QorumProbe>();
        ASSERT_TRUE(cam_->bDriverBound);
        ASSERT_EQ(cam_->PreInit(static_cast<int>(boardNo), 0), 0);
        // Calls made while opening are dropped, so the next setModes() shows just what the test
        // itself caused.
        board(boardNo).clearCalls();
    }
    // The upper half of mode picks the camera mode: 0 gives mode word 0x11 and 2 gives 0x31 with
    // trigger 1. The upper half of trigger arrives as the second SETMODE number, the gain.
    int setcoc(int mode, int trigger, const char* text) {
        return cam_->setcoc(mode, trigger, 1, 1, 1, 1, 0, 0, text, 0, 0, 0);
    }

    std::unique_ptr<QWidget> main_;
    std::unique_ptr<QorumProbe> cam_;
    std::unique_ptr<CKamSlot> slot_;
    std::size_t mark_ = 0;
    int applies_ = 0;
};

}  // namespace

TEST_F(KamQorumTest, DriverVersionsAndMissingEntryPoints) {
    const struct {
        const char* variant;  // "" = the library beside the program
        bool bound;
        bool box;
        const char* versionLine;
    } cases[] = {
        {"", true, false, "qorum dll found. Ver 1.1.0.0\r\n"},
        {"v1_0_0_13", true, false, "qorum dll found. Ver 1.0.0.13\r\n"},
        {"v1_0_0_12", false, true, "qorum dll found. Ver 1.0.0.12\r\n"},
        {"v0_9_0_50", false, true, "qorum dll found. Ver 0.9.0.50\r\n"},
        {"noversion", true, false, nullptr},
        {"noreadversion", false, false, "qorum dll found. Ver 1.1.0.0\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        if (*c.variant) std::snprintf(g_szLibFolder, sizeof g_szLibFolder, "%s/%s", QORUM_VARIANT_DIR, c.variant);
        // The box comes up inside the constructor, so the answer must be scripted before the
        // camera is made; remaining() then proves that it was shown.
        if (c.box) script().expectMessageBox(kObsolete, nyx::os::IDOK);
        cam_ = std::make_unique<QorumProbe>();
        EXPECT_EQ(cam_->bDriverBound, c.bound);
        EXPECT_EQ(script().remaining(), 0);
        const std::string log = newLog();
        if (c.versionLine) EXPECT_TRUE(has(log, c.versionLine)) << log;
        else EXPECT_FALSE(has(log, "qorum dll found.")) << log;
        if (!c.bound) {
            // A camera without its driver can still be constructed; the failure is reported by
            // PreInit.
            EXPECT_EQ(cam_->PreInit(0, 0), kDriverMissing);
            EXPECT_TRUE(has(newLog(), "QORUM.dll not found. Can't init Brevisto!\r\n"
                                      "*****************************************\r\n\r\n"));
        }
        // Assigning a new camera in the next pass would construct it before the old one is
        // destroyed, so the old one is released here and two library variants are not in use
        // together.
        cam_.reset();
        g_szLibFolder[0] = '\0';
    }
    // no library at all
    const std::string empty = nyx::test::makeTempDir("noqorum");
    // The folder exists but holds no library, so this is a failed load rather than a refused
    // version.
    std::snprintf(g_szLibFolder, sizeof g_szLibFolder, "%s", empty.c_str());
    slot_ = std::make_unique<CKamSlot>();
    EXPECT_EQ(slot_->OpenQorum(0, 0, 0), kDriverMissing);
    const std::string log = newLog();
    EXPECT_TRUE(has(log, "Error loading qorum dll. GetLastError: ")) << log;
    EXPECT_TRUE(has(log, "QORUM.dll not found. Can't init Brevisto!")) << log;
}

TEST_F(KamQorumTest, OpenStagesThroughTheSlot) {
    slot_ = std::make_unique<CKamSlot>();
    // a camera index the boards do not serve: refused before any window exists
    ASSERT_EQ(slot_->OpenQorum(0, 4, 0), 0);
    const auto windowsBefore = QApplication::topLevelWidgets().size();
    // OpenQorum accepted camera index 4; it is Init that refuses it. The version lines checked
    // below therefore stem from a board that was opened.
    EXPECT_EQ(slot_->Init(0), kBadIndex);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    std::string log = newLog();
    EXPECT_TRUE(has(log, "Brevisto Versions (Board 0)\r\n")) << log;
    EXPECT_TRUE(has(log, "Qorum.dll Version String 1.1.0.0\r\n")) << log;
    EXPECT_TRUE(has(log, "Brevisto Board FPGA V2.12 (board 0)\r\n")) << log;
    EXPECT_TRUE(has(log, "Found a Brevisto at Board 0\r\n")) << log;

    // the version block is written once per log
    slot_ = std::make_unique<CKamSlot>();
    ASSERT_EQ(slot_->OpenQorum(0, 1, 0), 0);
    log = newLog();
    EXPECT_FALSE(has(log, "Brevisto Versions")) << log;
    EXPECT_TRUE(has(log, "Found a Brevisto at Board 0\r\n")) << log;
    ASSERT_EQ(slot_->Init(0), 0);
    EXPECT_TRUE(has(newLog(), " Max X: 1280 Max Y: 1024\r\n"));
    EXPECT_EQ(slot_->GetWidth(), 1280);
    // the tool window's values went to the board: Video, 20 ms, internal trigger
    const auto modes = setModes();
    // Init may program the board more than once, so the last line counts; back() needs at least
    // one.
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.back(), "SETMODE 0x31 0 20 0x0 0 0 0");
    slot_.reset();

    // a board that does not open, and one whose temperature cannot be read
    nyx::sim::BrevistoFaults f;
    f.initError = -106;
    board().setFaults(f);
    cam_ = std::make_unique<QorumProbe>();
    // The driver's own code comes back unchanged, and iBoard stays at -1 because no board was
    // opened.
    EXPECT_EQ(cam_->PreInit(0, 0), -106);
    EXPECT_EQ(cam_->iBoard, -1);
    EXPECT_TRUE(has(newLog(), "Error in PreInit/INITBOARD!")) << log;
    // Clears initError, so that the next failure can come from the temperature alone.
    f = {};
    f.temperatureError = -7;
    board().setFaults(f);
    slot_ = std::make_unique<CKamSlot>();
    EXPECT_EQ(slot_->OpenQorum(0, 0, 0), -7);
    board().setFaults({});
    EXPECT_EQ(slot_->OpenQorum(2, 0, 0), -4);  // no such board: the scan's probe ends
}

TEST_F(KamQorumTest, SettingsReachTheBoard) {
    openCamera();
    // long exposure: milliseconds; short: microseconds
    EXPECT_EQ(setcoc(2 << 16, 1, "2.5"), 0);
    EXPECT_EQ(setModes(), std::vector<std::string>{"SETMODE 0x31 0 2500 0x0 0 0 0"});
    // The time-out is 5000 ms plus the exposure in whole milliseconds: 2.5 s gives 7500, and 2.5
    // ms below gives 5002, the half dropped.
    EXPECT_EQ(cam_->iTimeoutMs, 7500);
    EXPECT_EQ(setcoc(0, 1, "2.5"), 0);
    EXPECT_EQ(setModes(), std::vector<std::string>{"SETMODE 0x11 0 2500 0x0 0 0 0"});
    EXPECT_EQ(cam_->iTimeoutMs, 5002);
    EXPECT_EQ(cam_->qwExposureNs, 2500000);

    // out of range: retried at the limit and the text rewritten
    EXPECT_EQ(setcoc(0, 1 | (7 << 16), "20"), 0);
    // 20 ms is 20000 µs. After the board refuses it, the same mode and gain go out again with
    // 10000, and setcoc still answers 0.
    EXPECT_EQ(setModes(), (std::vector<std::string>{"SETMODE 0x11 7 20000 0x0 0 0 0",
                                                    "SETMODE 0x11 7 10000 0x0 0 0 0"}));
    EXPECT_STREQ(cam_->stReqSettings.szTiming, "10.000");

    // a mode the board cannot do: the box and the driver's code
    script().expectMessageBox("Error -9 in SETMODE!\n\rTry to restart program.", nyx::os::IDOK);
    openCamera(1);
    EXPECT_EQ(setcoc(1 << 16, 1, "1"), -9);
    EXPECT_EQ(script().remaining(), 0);
}

TEST_F(KamQorumTest, ChecksRunSetAndErrorTexts) {
    openCamera();
    // hb, vb and gain start outside their ranges, so that testcoc has to write corrected values
    // back through the pointers.
    int mode = 0, trig = 1, x1 = 0, x2 = 0, y1 = 0, y2 = 0, hb = 3, vb = -1, gain = 2, v11 = 0, v12 = 0;
    char text[CamSettingSet::kTimingSize] = "0.002";
    // 0.002 is below the shortest exposure and is raised to 0.005. The call after it passes 70,
    // above the upper limit, and answers 104 instead.
    EXPECT_EQ(cam_->testcoc(&mode, &trig, &x1, &x2, &y1, &y2, &hb, &vb, text, sizeof text, &gain, &v11, &v12), 103);
    EXPECT_STREQ(text, "0.005");
    EXPECT_EQ(hb, 1);
    EXPECT_EQ(vb, 0);
    EXPECT_EQ(gain, 1);
    std::strcpy(text, "70");
    gain = 0;
    EXPECT_EQ(cam_->testcoc(&mode, &trig, &x1, &x2, &y1, &y2, &hb, &vb, text, 8, &gain, &v11, &v12), 104);

    // The two setting sets are made to differ, so the result shows which one getsettings reads:
    // mode 2 << 16 comes from stCamSettings, where stReqSettings would give 0.
    cam_->stCamSettings.iMode = 2 << 16;
    std::strcpy(cam_->stCamSettings.szTiming, "0.300");
    cam_->stReqSettings.iMode = 0;
    mode = -1;
    trig = -1;
    EXPECT_EQ(cam_->getsettings(&mode, &trig, &x1, &x2, &y1, &y2, &hb, &vb, text, &gain, &v11, &v12), 0);
    EXPECT_EQ(mode, 2 << 16);
    EXPECT_STREQ(text, "0.300");

    // Positive codes count as no error, and codes below -233 are read as -233. Some codes have no
    // wording: -114 repeats its number and -50 leaves the text empty. The message for -3 has 59
    // characters and does not fit into 40, so the shorter notice replaces it.
    const struct {
        int code, size;
        const char* text;
    } texts[] = {{-3, 100, "Error -3 in Brevisto: -3 function call with wrong parameter"},
                 {-114, 100, "Error -114 in Brevisto: -114"},
                 {-50, 100, "Error -50 in Brevisto: "},
                 {5, 100, "Error 0 in Brevisto: No error occured."},
                 {-300, 100, "Error -233 in Brevisto: -233 read flash failed"},
                 {-3, 40, "Error buffer too short. err: -3"}};
    for (const auto& t : texts) {
        char buffer[100];
        EXPECT_EQ(cam_->GetErrorText(t.code, buffer, t.size), 0);
        EXPECT_STREQ(buffer, t.text) << t.code;
    }
}

TEST_F(KamQorumTest, LogSwitchMakesAndDeletesTheDriverLog) {
    openCamera();
    char folder[600];
    ASSERT_EQ(CLogFile::GetLogFolder(folder, sizeof folder), 0);
    // The names are appended directly, so GetLogFolder must return the folder with its closing
    // separator.
    const std::string log = std::string(folder) + "bv_cam.log";
    const std::string ini = std::string(folder) + "bv_cam_param.ini";
    // The same 0x2 makes the log two lines on, so it is bit 30 that holds it back here.
    EXPECT_EQ(cam_->SetLogging(0x40000002u), 0);  // bit 30: nothing else happens
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_EQ(cam_->SetLogging(0x2u), 0);
    ASSERT_TRUE(std::filesystem::exists(log));
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0002, 0u);  // never world-writable
    EXPECT_TRUE(has(nyx::test::readFile(ini), "LOGGING=0x000FFFFF")) << nyx::test::readFile(ini);
    EXPECT_EQ(cam_->SetLogging(0x80000000u), 0);
    EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(KamQorumTest, ToolWindowAppliesThroughTheSlot) {
    slot_ = std::make_unique<CKamSlot>();
    ASSERT_EQ(slot_->OpenQorum(0, 0, 0), 0);
    ASSERT_EQ(slot_->Init(0), 0);
    // The result is ignored: the call empties the record, so that the SETMODE lines Init caused do
    // not mix with those of the window.
    setModes();
    EXPECT_EQ(slot_->OpenDialog(), 0);
    pump();
    CQorumDialog* win = nullptr;
    // The slot does not hand out its window, so it is looked up among the top-level widgets; the
    // visibility test passes over a dialog that exists but was not opened.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = dynamic_cast<CQorumDialog*>(w); d && d->isVisible()) win = d;
    }
    ASSERT_TRUE(win);
    EXPECT_EQ(win->windowTitle(), "CameraControl");
    win->body().setItemText(1015, "0.250");
    win->body().itemAs<QAbstractButton>(1008)->click();  // Async. Shutter
    pump();
    EXPECT_EQ(applies_, 1);
    // the frame answers the message by writing the window's values to the camera
    EXPECT_EQ(slot_->SetValues2Cam(0, 0), 0);
    // Mode word 0x11 counts in microseconds, so 0.250 ms would be 250. The board gets 100: the
    // time typed before the click is not what the new shutter mode sends.
    EXPECT_EQ(setModes(), std::vector<std::string>{"SETMODE 0x11 0 100 0x0 0 0 0"});
    EXPECT_EQ(slot_->LockDialog(), 0);
    EXPECT_EQ(win->body().itemText(1014), "Dialog Locked");
    EXPECT_EQ(slot_->CloseDialog(), 0);
    EXPECT_EQ(slot_->CloseCam(), 0);
    pump();
}
