// The program settings of the main frame over the real registry store: the
// defaults of a first start, what the rules make of stored values, what the
// close writes (types, sizes and order, read back with sqlite3), the window
// and orientation bits, an abandoned start and a rescan.
#include "drivers/board/kamslot.h"
#include "frame/mainframe.h"
#include "frame/splash.h"
#include "qt/dialog.h"
#include "gui_fixture.h"
#include "os/folders.h"
#include "os/prompt.h"
#include "os/registry.h"
#include "qt/mdi.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "sim/simulation.h"
#include "test_env.h"
#include "windows/camwinanz.h"
#include "../camera/recorder_test_util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QMdiSubWindow>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using nyx::qt::testing::GuiTest;

namespace {

// The reads and writes below pass only "Velmora", and the query in dumpKey looks for velmora under
// nyx. All three spellings have to mean the same key, or clearing would leave values behind for
// the next test.
constexpr const char* kKey = "Software\\NYX\\Velmora";

void clearKey() {
    nyx::os::regDeleteTree(nyx::os::HKEY_CURRENT_USER, kKey);
}

// The assertion returns from this helper alone. A failed write marks the test as failed, but the
// test body carries on with its next line.
void writeValue(const char* name, DWORD type, const void* data, unsigned size) {
    ASSERT_EQ(WriteRegistryValue("Velmora", name, type, data, size, nyx::os::HKEY_CURRENT_USER), 0) << name;
}
void writeDword(const char* name, DWORD v) { writeValue(name, nyx::os::REG_DWORD, &v, 4); }

// The stored bytes of a value, empty when it is missing.
std::string stored(const char* name) {
    // The size goes in as the room in the buffer and comes back as the length of the value, so the
    // string holds exactly the stored bytes, embedded zeros included. A value of length zero looks
    // the same as a missing one.
    char buf[256];
    unsigned size = sizeof buf;
    if (ReadRegistryValue("Velmora", name, buf, &size, nyx::os::HKEY_CURRENT_USER) != 0) return {};
    return std::string(buf, size);
}
DWORD storedDword(const char* name) {
    const std::string s = stored(name);
    // This pattern is returned when the value is missing or is not four bytes long, so a
    // comparison with a real setting fails instead of passing on a chance zero.
    DWORD v = 0xDEADBEEF;
    if (s.size() == 4) std::memcpy(&v, s.data(), 4);
    return v;
}

// The type is the registry's own number: 1 for a string, 3 for binary data, 4 for a DWORD. The
// size is in bytes.
struct Row {
    int type;
    int size;
};
// The program key's values as the registry database holds them, read by sqlite3:
// name -> type and size, and the names in the order they were created.
std::map<std::string, Row> dumpKey(std::vector<std::string>* order = nullptr) {
    const std::string db = nyx::os::userConfigDir() + "/registry.db";
    // Reading through the sqlite3 program bypasses the registry functions the application itself
    // uses, so types and sizes are checked independently of them. The ids sort the names by
    // creation; a value that is only overwritten would not show its latest write here.
    const std::string out = nyx::test::runCommand(
        "sqlite3 -separator '|' '" + db +
        "' \"select v.name, v.type, length(v.data) from vals v join keys k on v.key = k.id join keys p on k.parent = "
        "p.id where k.fold = 'velmora' and p.fold = 'nyx' order by v.id;\"");
    std::map<std::string, Row> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // The first and the last bar split a line. For W00|3|16 they are at 3 and 5, which gives
        // the name W00, type 3 and size 16.
        const auto a = line.find('|'), b = line.rfind('|');
        // Lines with no bar or just one are skipped, so empty output gives an empty map. Text
        // between the bars that is not a number would make stoi throw.
        if (a == std::string::npos || a == b) continue;
        const std::string name = line.substr(0, a);
        rows[name] = {std::stoi(line.substr(a + 1, b - a - 1)), std::stoi(line.substr(b + 1))};
        // Names are appended without clearing the vector, so the caller has to pass an empty one.
        if (order) order->push_back(name);
    }
    return rows;
}

// The tests copy this struct to and from the registry as raw bytes. Its four 32-bit fields must
// keep this order and add up to the 16 bytes expected of W00 and WC00.
struct Rect {
    std::int32_t left, top, right, bottom;
};
Rect storedRect(const char* name) {
    // The -1 edges remain when the value is missing or has another size, and no test here expects
    // them.
    Rect r{-1, -1, -1, -1};
    const std::string s = stored(name);
    if (s.size() == sizeof r) std::memcpy(&r, s.data(), sizeof r);
    return r;
}
double storedZoom(const char* name) {
    double z = -1;
    const std::string s = stored(name);
    if (s.size() == sizeof z) std::memcpy(&z, s.data(), sizeof z);
    return z;
}

}  // namespace

// Fixture that gives each test a simulated camera, fixed memory figures and an empty program key.
// Tests call start, or create the frame themselves, and only then touch the settings.
class Settings : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Board.0]\nType=me4\n"));  // the demo camera
        ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(512ull << 20, 256ull << 20));
        // The key must be empty before a frame exists, because the start-up scan already reads and
        // writes values there.
        clearKey();
    }
    void TearDown() override {
        // Teardown also runs when SetUp or start stopped early, so the frame may not exist. The
        // child windows are closed while the frame is still alive, and the frame goes before the
        // base fixture is torn down.
        if (frame) {
            if (frame->mdiArea()) frame->mdiArea()->closeAllSubWindows();
            frame->hide();
            frame.reset();
        }
        CRecorderMemory::SetMemoryFiguresRoot("");
        GuiTest::TearDown();
    }
    void expectDemoDialog(int answer = nyx::os::IDOK) {
        // The message box is scripted only when the log is active. An expectation that is never
        // met would stay in the script and fail the checks for zero remaining.
        if (g_LogFile.IsActive()) script().expectMessageBox("logfile is enabled!", nyx::os::IDYES);
        // The answer is captured by value because the dialog opens later, during the scan, when
        // this function has returned. Only an accepted dialog gets its item 1 clicked first; a
        // cancelled one is left as it is.
        script().expectDialog("Demo Mode Setup", answer, [answer](QWidget* w) {
            if (answer == nyx::os::IDOK)
                static_cast<QAbstractButton*>(static_cast<nyx::qt::Dialog*>(w)->item(1))->click();
        });
    }
    // A created frame after its start-up scan on the demo camera.
    void start(bool infoExpected) {
        // Callers wrap this function in ASSERT_NO_FATAL_FAILURE, since its assertions leave only
        // the function itself and the test would go on with a half-started frame.
        frame = std::make_unique<CMainFrame>((nyx::test::binDir() + "/").c_str());
        ASSERT_TRUE(frame->Create());
        frame->show();
        // The answers have to be queued before ScanCameras, which brings the dialogs up while it
        // runs.
        expectDemoDialog();
        if (infoExpected) script().expectDialog("Info", nyx::os::IDOK);
        frame->ScanCameras();
        pump();
        // Nothing left in the script proves that each expected dialog really appeared, including
        // the info text when it was asked for.
        ASSERT_EQ(script().remaining(), 0);
        ASSERT_TRUE(frame->demoMode);
    }
    // Shows one of camera 0's analysis windows the way its View command does.
    CCamWinAnz* open(bool color, int half, const QRect& rect, double zoom) {
        // The first index is the camera, the second the half: 0 for the normal window, 1 for the B
        // window. The created and open flags further down use the same indices and are set by
        // hand, as no menu command runs here.
        CCamWinAnz* w = (color ? frame->colorWindows : frame->bwWindows)[0][half];
        EXPECT_NE(w, nullptr);
        if (!w) return nullptr;
        w->Create(color ? QStringLiteral("Color Window") : QStringLiteral("BW Window"), true, rect, frame->mdiArea());
        w->SetZoom(zoom);
        (color ? frame->colorWindowCreated : frame->bwWindowCreated)[0][half] = 1;
        (color ? frame->colorWindowOpen : frame->bwWindowOpen)[0][half] = 1;
        pump();
        return w;
    }
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(Settings, FirstStartWithAnEmptyKeyTakesTheDefaults) {
    ASSERT_NO_FATAL_FAILURE(start(true));  // the info text is shown by default
    const CMainFrame& f = *frame;
    struct Field {
        // Widening to long lets fields of different types share one table, and the label tells
        // which default is wrong.
        const char* what;
        long value, expected;
    } const fields[] = {
        {"marker colour", f.markerColor, 1},      {"marker length", f.markerLength, 30},
        {"fifo", f.directFifoSize, 10},           {"browser step", f.browserSkip, 10},
        {"TIFF upper", f.tiffAlignUpper, 1},      {"preserve record", f.preserveLastRecord, 1},
        {"JPEG quality", f.jpegQuality, 1},       {"speed bar", f.replaySpeedBar, 1},
        {"scroll sync", f.scrollSync, 1},         {"info", f.showInfo, 1},
        {"text flags", f.embeddedTextFlags, 56},  {"set TIFF", f.setUseTiff, 1},
        {"RAM start", f.ramSequencerStart, 1},    {"RAM stop", f.ramSequencerStop, 3},
        {"six digits", f.use6Digits, 0},          {"sharp", f.sharp, 0},
        {"record stops at end", f.recStopAtEnd, 1}, {"averaging", f.recAverage, 0},
    };
    for (const Field& x : fields) EXPECT_EQ(x.value, x.expected) << x.what;
    EXPECT_EQ(f.embeddedText, "nyx");
    for (int v : f.hardCopyRect) EXPECT_EQ(v, 0);

    // RecReplaySpeed 5 was written at once; the camera replays at its step
    const auto rows = dumpKey();
    // This must be an assertion that stops the test, because at would throw on a missing name.
    // SaveSettings has not run yet, so the value can only come from the start.
    ASSERT_TRUE(rows.count("RecReplaySpeed"));
    EXPECT_EQ(rows.at("RecReplaySpeed").type, 4);
    EXPECT_EQ(storedDword("RecReplaySpeed"), 5u);
    EXPECT_EQ(frame->camSlots[0]->SetDisplayRate(1, 0x7FFF), 0);  // ReplaySpeedTable[5]
    // no stored window opened (at most the demo camera's own colour window), nothing
    // mirrored, flipped or rotated
    EXPECT_LE(frame->mdiArea()->subWindowList().size(), 1);
    EXPECT_FALSE(frame->bwWindowOpen[0][0] || frame->bwWindowOpen[0][1] || frame->colorWindowOpen[0][1]);
    // Starting from 9 shows whether the call fills all four outputs. One left untouched would keep
    // the sum above zero.
    std::uint8_t flip = 9, mirror = 9, left = 9, right = 9;
    frame->camSlots[0]->GetFlipMirrorRotate(&flip, &mirror, &left, &right);
    EXPECT_EQ(flip + mirror + left + right, 0);
}

TEST_F(Settings, TheCloseWritesEveryValueWithItsTypeSizeAndOrder) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    // These four values differ from the defaults 30, 1, 10 and 0, so finding them in the registry
    // proves that the close wrote the frame's fields.
    frame->markerLength = 44;
    frame->jpegQuality = 0;
    frame->browserSkip = 250;
    frame->hardCopyRect[2] = 7000;
    open(false, 0, QRect(20, 30, 400, 300), 0.5);
    CCamWinAnz* color = open(true, 0, QRect(60, 40, 320, 240), 2.0);
    color->subWindow()->showMaximized();  // the normal rectangle is what counts (and the other window stays)
    pump();
    // The arguments are flip, mirror, left and right, so only the mirror is on. Its bit is bit 0
    // of the camera's Flip value, hence the stored 1 below.
    frame->camSlots[0]->SetFlipMirrorRotate(0, 1, 0, 0);
    frame->SaveSettings();

    std::vector<std::string> order;
    const auto rows = dumpKey(&order);
    struct Expect {
        // Binary sizes follow from the contents: 16 for four 32-bit edges, 8 for a double zoom, 24
        // for the six integers of HardCopyRect.
        const char* name;
        int type, size;
    } const expected[] = {
        {"W00", 3, 16}, {"WZ00", 3, 8}, {"WC00", 3, 16}, {"WCZ00", 3, 8}, {"HardCopyRect", 3, 24},
        {"EmbeddedText", 1, 3}, {"Window", 4, 4}, {"Flip", 4, 4}, {"MarkerLen", 4, 4}, {"RAMSequencerStop", 4, 4},
        {"WorkspaceMain", 3, 28},  // the main window's record for the splash
    };
    for (const Expect& e : expected) {
        ASSERT_TRUE(rows.count(e.name)) << e.name;
        EXPECT_EQ(rows.at(e.name).type, e.type) << e.name;
        EXPECT_EQ(rows.at(e.name).size, e.size) << e.name;
    }
    EXPECT_EQ(stored("EmbeddedText"), "nyx");  // no terminating zero
    // For camera 0, bit 0 stands for the open b/w window and bit 16 for the open colour window,
    // together 1 + 65536 = 65537.
    EXPECT_EQ(storedDword("Window"), 1u | (1u << 16));
    EXPECT_EQ(storedDword("Flip"), 1u);
    EXPECT_EQ(storedDword("MarkerLen"), 44u);
    EXPECT_EQ(storedDword("JpegQuality"), 0u);
    EXPECT_EQ(storedDword("BrowserSkip"), 250u);
    EXPECT_EQ(storedDword("DemoXRes"), static_cast<DWORD>(frame->demoXRes));
    // The record holds edges, not a width and height: left 20 plus width 400 gives right 420, and
    // top 30 plus height 300 gives bottom 330.
    const Rect w = storedRect("W00");
    EXPECT_EQ(w.left, 20);
    EXPECT_EQ(w.top, 30);
    EXPECT_EQ(w.right, 420);
    EXPECT_EQ(w.bottom, 330);
    const Rect wc = storedRect("WC00");
    EXPECT_EQ(wc.left, 60);
    EXPECT_EQ(wc.right, 380);
    EXPECT_EQ(storedZoom("WZ00"), 0.5);
    EXPECT_EQ(storedZoom("WCZ00"), 2.0);
    std::int32_t rect[6] = {};
    // The length is asserted first so that the copy of 24 bytes cannot read past the end of a
    // shorter string.
    ASSERT_EQ(stored("HardCopyRect").size(), sizeof rect);
    std::memcpy(rect, stored("HardCopyRect").data(), sizeof rect);
    EXPECT_EQ(rect[2], 7000);

    // the options in writing order (the windows' values before them)
    const std::vector<std::string> written = {
        "Flip", "Window", "Lut4All", "Info", "MarkerCol", "MarkerLen", "DirectFifoSize", "ScrollSync", "IncFileCnt",
        "BrowserBW", "DSUpdateBoth", "UpdateAll", "LiveMinMax", "TiffAlignUpper", "PreserveLastRecord", "Use6Digits",
        "TiffRaw16BitRGB", "JpegQuality", "SetUseTiff", "DSSaveOne", "ReplaySpeedBar", "ASCIISeparator", "DemoXRes",
        "DemoDS", "DemoYRes", "DemoCol", "DemoBits", "DemoAlign", "MathOffset", "MathSel", "OverlayFlags",
        "EmbeddedTextF", "MultiWinOrder", "EmbeddedText", "HardCopyRect", "LogFile", "ComMode", "ComDlgFlags",
        "BrowserSkip", "RAMSequencer", "RAMSequencerStart", "RAMSequencerStop"};
    // Filtering the creation order by the list ignores other names such as WorkspaceMain. A listed
    // option that was not written makes the result shorter, so the comparison also catches
    // omissions.
    std::vector<std::string> options;
    for (const std::string& n : order)
        if (std::find(written.begin(), written.end(), n) != written.end()) options.push_back(n);
    EXPECT_EQ(options, written);
    // A missing name yields the size of the list, so an absent WCZ00 fails the comparison instead
    // of passing it.
    auto pos = [&](const char* n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
    EXPECT_LT(pos("WCZ00"), pos("Flip"));
}

TEST_F(Settings, StoredValuesPassTheRulesOfTheirTypeAndSize) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    // Values outside the rules are treated in two ways. BrowserSkip 1001 and Sharp 2 fall back to
    // their defaults 10 and 0, while RecAverage 9 is limited to 8 and RecReplaySpeed 11 acts as
    // step 10.
    writeDword("BrowserSkip", 1001);
    writeDword("Sharp", 2);
    writeDword("EmbeddedTextF", 57);
    writeDword("RecReplaySpeed", 11);
    writeDword("RecAverage", 9);
    const std::uint16_t shortLength = 99;  // a value of another size takes the default
    writeValue("MarkerLen", nyx::os::REG_BINARY, &shortLength, 2);
    // Five integers make 20 bytes instead of 24, so the whole rectangle is refused and no part of
    // it is taken over.
    const std::int32_t shortRect[5] = {1, 2, 3, 4, 5};
    writeValue("HardCopyRect", nyx::os::REG_BINARY, shortRect, sizeof shortRect);
    const std::string forty(40, 'x');
    writeValue("EmbeddedText", nyx::os::REG_SZ, forty.data(), 40);
    // The frame has already started on the empty key, so both loaders are called again to pick up
    // the values just written.
    frame->LoadSettings();
    frame->LoadRecorderOptions();
    EXPECT_EQ(frame->browserSkip, 10);
    EXPECT_EQ(frame->sharp, 0);
    EXPECT_EQ(frame->embeddedTextFlags, 56);
    EXPECT_EQ(frame->markerLength, 30);
    for (int v : frame->hardCopyRect) EXPECT_EQ(v, 0);
    EXPECT_EQ(frame->embeddedText, "nyx");
    EXPECT_EQ(frame->recAverage, 8);
    EXPECT_EQ(frame->camSlots[0]->SetDisplayRate(1, 0x7FFF), 32);  // ReplaySpeedTable[10]
    EXPECT_EQ(storedDword("RecReplaySpeed"), 11u);  // read, not written

    // valid values are taken as they are
    const std::int32_t rect[6] = {0, 100, 2000, 3000, 10000, 5};
    writeValue("HardCopyRect", nyx::os::REG_BINARY, rect, sizeof rect);
    // Size 8 includes the terminating zero, yet the loaded text must equal the seven characters.
    // The close stores its text without the zero, so this covers the other form.
    writeValue("EmbeddedText", nyx::os::REG_SZ, "Probe 7", 8);
    // All 32 bits set arrive in the signed field as -1, with no limit applied to the marker
    // colour.
    writeDword("MarkerCol", 0xFFFFFFFFu);
    frame->LoadSettings();
    EXPECT_EQ(std::memcmp(frame->hardCopyRect, rect, sizeof rect), 0);
    EXPECT_EQ(frame->embeddedText, "Probe 7");
    EXPECT_EQ(frame->markerColor, -1);
}

TEST_F(Settings, WindowAndOrientationBitsSurviveOnlyWhatIsOpenAndValid) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    // a closed window keeps its rectangle and zoom but loses its bit; a B window
    // bit of a camera without double images opens nothing; both rotations are none
    const Rect old{5, 6, 305, 206};
    writeValue("W00", nyx::os::REG_BINARY, &old, sizeof old);
    const double oldZoom = 4.0;
    writeValue("WZ00", nyx::os::REG_BINARY, &oldZoom, sizeof oldZoom);
    // Bit 0 asks for the b/w window of camera 0 and bit 8 for its B window.
    writeDword("Window", 1u | (1u << 8));
    // Bit 0 is the mirror; bits 16 and 24 are the two rotations. Both rotations together cancel
    // each other on loading, while the mirror is kept.
    writeDword("Flip", 1u | (1u << 16) | (1u << 24));
    ASSERT_FALSE(frame->camDoubleImage[0]);
    frame->LoadSettings();
    EXPECT_FALSE(frame->bwWindowOpen[0][1]);
    std::uint8_t flip = 9, mirror = 9, left = 9, right = 9;
    frame->camSlots[0]->GetFlipMirrorRotate(&flip, &mirror, &left, &right);
    EXPECT_EQ(mirror, 1);
    EXPECT_EQ(flip + left + right, 0);

    // an open colour window gets the orientation for its drawing
    CCamWinAnz* color = open(true, 0, QRect(10, 10, 300, 200), 1.0);
    // Nothing has been saved since the values were written, so this second load reads the same
    // bits, now with a window open to receive them.
    frame->LoadSettings();
    EXPECT_TRUE(color->bMirror);
    EXPECT_FALSE(color->bRotLeft || color->bRotRight);

    frame->SaveSettings();
    // The bits are built anew from the windows open at the close, so the stored 1 and 256
    // disappear and only 65536 remains.
    EXPECT_EQ(storedDword("Window"), 1u << 16);  // neither b/w bit
    EXPECT_EQ(storedDword("Flip"), 1u);          // mirror only
    // The b/w window was never opened, so its record must come through the save unchanged.
    const Rect kept = storedRect("W00");
    EXPECT_EQ(kept.left, old.left);
    EXPECT_EQ(kept.bottom, old.bottom);
    EXPECT_EQ(storedZoom("WZ00"), oldZoom);
}

TEST_F(Settings, AWindowOfTheWindowBitsTakesItsStoredRectangleAndZoom) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    frame->camPresent[0] = 1;  // windows come back for present cameras
    CCamWinAnz* bw = open(false, 0, QRect(10, 10, 300, 200), 1.0);
    bw->subWindow()->showMaximized();
    pump();
    // This rectangle and the zoom below differ from those the window was opened with, so the
    // checks pass only if LoadSettings applies the stored ones.
    const Rect normal{40, 50, 440, 350};
    writeValue("W00", nyx::os::REG_BINARY, &normal, sizeof normal);
    const double zoom = 0.25;
    writeValue("WZ00", nyx::os::REG_BINARY, &zoom, sizeof zoom);
    writeDword("Window", 1u);
    frame->LoadSettings();
    const nyx::qt::WindowPlacement wp = frame->mdiArea()->placement(bw->subWindow());
    EXPECT_EQ(wp.rcNormalPosition.left, 40);
    EXPECT_EQ(wp.rcNormalPosition.top, 50);
    EXPECT_EQ(wp.rcNormalPosition.right, 440);
    EXPECT_EQ(wp.rcNormalPosition.bottom, 350);
    EXPECT_TRUE(bw->subWindow()->isMaximized());  // the placement keeps its show state
    EXPECT_EQ(bw->view().zoom(), 0.25);
    // the close of a maximised window stores its normal rectangle
    frame->SaveSettings();
    // From here on this local name hides the helper function stored.
    const Rect stored = storedRect("W00");
    EXPECT_EQ(stored.left, 40);
    EXPECT_EQ(stored.bottom, 350);
    bw->subWindow()->showNormal();
    pump();
    EXPECT_EQ(bw->subWindow()->geometry().topLeft(), QPoint(40, 50));
    frame->camPresent[0] = 0;
}

TEST_F(Settings, TheMainWindowsRecordTellsTheSplashWhereItWasClosed) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    // A maximised window would keep its size apart from its normal geometry, so the normal state
    // is set before the geometry.
    frame->showNormal();
    frame->setGeometry(100, 80, 640, 480);
    pump();
    frame->SaveSettings();
    velmora_splash::WorkspaceRecord r;
    ASSERT_TRUE(ReadWorkspaceRecord(&r));
    EXPECT_EQ(r.flags, 0);
    // Width and height are the plain differences of the edges, so right and bottom lie one past
    // the last pixel.
    EXPECT_EQ(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), frame->geometry());
    EXPECT_EQ(QSize(r.screenWidth, r.screenHeight), QGuiApplication::primaryScreen()->geometry().size());

    frame->showMaximized();
    pump();
    frame->SaveSettings();
    ASSERT_TRUE(ReadWorkspaceRecord(&r));
    EXPECT_EQ(r.flags, velmora_splash::kWorkspaceMaximized);
    // While maximised, the record still carries the rectangle to restore to, and only the flag
    // tells the two states apart.
    EXPECT_EQ(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), frame->normalGeometry());
}

TEST_F(Settings, AnAbandonedStartWritesNothing) {
    // The frame is built here because start accepts the demo dialog and requires demo mode,
    // whereas this test cancels it.
    frame = std::make_unique<CMainFrame>((nyx::test::binDir() + "/").c_str());
    ASSERT_TRUE(frame->Create());
    frame->show();
    expectDemoDialog(nyx::os::IDCANCEL);
    frame->ScanCameras();
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(frame->startupAbandoned);
    EXPECT_FALSE(frame->isVisible());
    // Even RecReplaySpeed, which a completed start writes at once, must be missing.
    EXPECT_TRUE(dumpKey().empty());
}

TEST_F(Settings, AnOptionChangedBeforeARescanIsStillSetAfterIt) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    // All three differ from the defaults 30, 1 and "nyx", and the test does not save them itself.
    // A rescan that fell back to the defaults would show up in the last checks.
    frame->markerLength = 77;
    frame->scrollSync = 0;
    frame->embeddedText = "after";
    expectDemoDialog();  // the rescan finds no camera again; no info text on a rescan
    // The command is only posted here and is handled inside pump, so the dialog answer above is
    // queued in time. The empty script afterwards shows that the rescan did take place.
    nyx::os::postMessage(nyx::qt::handleOf(frame.get()), nyx::os::WM_COMMAND, 41125, 0);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(frame->demoMode);
    EXPECT_EQ(frame->markerLength, 77);
    EXPECT_EQ(frame->scrollSync, 0);
    EXPECT_EQ(frame->embeddedText, "after");
}
