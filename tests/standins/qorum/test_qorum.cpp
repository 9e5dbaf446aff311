// The Brevisto driver stand-in loaded by name and driven through its C entry
// points over simulated boards: the board words, mode checks, sizes after
// binning, versions, the buffer list and the images it fills, and the
// boards' fault controls.
#include "nyx_boarddriver.h"
#include "os/event.h"
#include "os/handles.h"
#include "os/library.h"
#include "os/version_info.h"
#include "sim/brevisto_board.h"
#include "sim/image_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

using nyx::sim::BrevistoBoard;
using nyx::sim::BrevistoBoards;
using nyx::sim::BrevistoFaults;

using FnInit = int (*)(int, void**);
using FnClose = int (*)(void**);
using FnHandle = int (*)(void*);
using FnBoardPar = int (*)(void*, void*, int);
using FnBoardVal = int (*)(void*, int, int*);
using FnSetMode = int (*)(void*, int, int, int, int, int, int, int, int, int);
using FnTemp = int (*)(void*, int*);
using FnVersion = int (*)(void*, int, char*, int);

// The names are compared with the library's dynamic symbol table, which also covers entry points
// that no test here calls.
const char* const kEntryPoints[] = {
    "INITBOARD", "CLOSEBOARD", "RESETBOARD", "GETBOARDPAR", "GETBOARDVAL", "SETMODE", "TRIGGER_CAMERA",
    "START_CAMERA", "STOP_CAMERA", "GETSIZES", "READTEMPERATURE", "GETBUFFER_STATUS", "ADD_BUFFER_TO_LIST",
    "REMOVE_BUFFER_FROM_LIST", "ALLOCATE_BUFFER", "FREE_BUFFER", "SETBUFFER_EVENT", "READEEPROM", "READVERSION",
    "MAP_BUFFER", "MAP_BUFFER_EX", "UNMAP_BUFFER"};

// Loads the library and two simulated boards for each test. The tests act on a board from two
// sides: through the C entry points with h_, and through sim(), which reaches the same board
// object in this process to set faults or give a pulse.
class Qorum : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = nyx::os::loadLibrary("QORUM").handle;
        ASSERT_TRUE(lib_);
        // Board 0 leaves most settings at their defaults, while board 1 switches features off and
        // sets its own temperature, so the tests can tell a configured value from a default one.
        load("[Brevisto.0]\nCameraType=16\nTimeScale=200\n[Brevisto.1]\nCameraType=33\nDoubleImage=0\n"
             "AutoExposure=0\nTemperature=41\nComponents=0x1B\n");
    }
    void TearDown() override {
        // The board is closed while the library is still loaded, because CLOSEBOARD lives in it.
        // CLOSEBOARD also sets h_ to null, so a test that closed its board itself is not closed a
        // second time here.
        if (h_) close()(&h_);
        nyx::os::freeLibrary(lib_);
    }
    void load(const std::string& text) {
        ASSERT_TRUE(BrevistoBoards::instance().loadText(text));
        // The error list is checked as well, since loadText can return true for a text with bad
        // sections.
        ASSERT_TRUE(BrevistoBoards::instance().errors().empty()) << BrevistoBoards::instance().errors()[0];
    }
    // A symbol lookup yields only an address, so nothing checks F against the real entry point;
    // the type named by the caller has to match its signature exactly.
    template <class F>
    F fn(const char* name) {
        void* p = nyx::os::librarySymbol(lib_, name);
        EXPECT_TRUE(p) << name;
        return reinterpret_cast<F>(p);
    }
    FnClose close() { return fn<FnClose>("CLOSEBOARD"); }
    void open(int board = 0) { ASSERT_EQ(fn<FnInit>("INITBOARD")(board, &h_), 0); }
    BrevistoBoard& sim(unsigned n = 0) { return *BrevistoBoards::instance().board(n); }
    int call(const char* name) { return fn<FnHandle>(name)(h_); }
    int setMode(int mode, int exposure, int hbin = 0, int vbin = 0) {
        return fn<FnSetMode>("SETMODE")(h_, mode, 0, exposure, hbin, vbin, 0, 0, 12, 0);
    }

    struct Buf {
        int nr = -1;
        int size = 0;
        void* pixels = nullptr;
        HANDLE event = nullptr;
    };
    // The order is fixed by the buffer number: ALLOCATE_BUFFER writes it, and mapping and event
    // setup both need it. The size is passed by address too, so queue() later hands over whatever
    // size the driver left there.
    Buf allocate(int size) {
        Buf b;
        b.size = size;
        EXPECT_EQ(fn<PFN_ALLOCATE_BUFFER>("ALLOCATE_BUFFER")(h_, &b.nr, &b.size), 0);
        EXPECT_EQ(fn<PFN_MAP_BUFFER_EX>("MAP_BUFFER_EX")(h_, b.nr, &b.pixels, 0), 0);
        EXPECT_EQ(fn<PFN_SETBUFFER_EVENT>("SETBUFFER_EVENT")(h_, b.nr, &b.event), 0);
        return b;
    }
    int queue(const Buf& b) { return fn<PFN_ADD_BUFFER_TO_LIST>("ADD_BUFFER_TO_LIST")(h_, b.nr, b.size, 0, 0); }
    // The 12 is the size in bytes of the three words. Word 0 holds the status bits and word 1 the
    // exposure time in microseconds.
    void status(const Buf& b, std::int32_t (&words)[3]) {
        ASSERT_EQ(fn<PFN_GETBUFFER_STATUS>("GETBUFFER_STATUS")(h_, b.nr, 0, words, 12), 0);
    }
    // Unmaps before freeing, then closes the event, which belongs to the caller. The number in b
    // stays as it was, which the image test uses to free the same buffer again.
    void release(Buf& b) {
        EXPECT_EQ(fn<PFN_UNMAP_BUFFER>("UNMAP_BUFFER")(h_, b.nr), 0);
        EXPECT_EQ(fn<PFN_FREE_BUFFER>("FREE_BUFFER")(h_, b.nr), 0);
        nyx_CloseHandle(b.event);
    }

    void* lib_ = nullptr;
    void* h_ = nullptr;
};

}  // namespace

TEST_F(Qorum, ExportsEveryEntryPointAndItsVersionBlock) {
    const std::string path = nyx::os::libraryPath(lib_);
    std::set<std::string> names;
    FILE* p = popen(("nm -D --defined-only '" + path + "'").c_str(), "r");
    ASSERT_TRUE(p);
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char type = 0, name[256] = {};
        // The address is skipped and not counted, so a full match gives 2. Type T marks a global
        // symbol in the code section; data symbols are left out.
        if (std::sscanf(line, "%*s %c %255s", &type, name) == 2 && type == 'T') names.insert(name);
    }
    pclose(p);
    for (const char* n : kEntryPoints) EXPECT_TRUE(names.count(n)) << n;

    // An empty folder name stands for the library already loaded, and a count of -1 for a file
    // without a version block, where the lookup must return false.
    const struct {
        const char* folder;
        int count, major, minor, build;
    } versions[] = {{"", 4, 1, 1, 0},         {"v1_0_0_12", 4, 1, 0, 12}, {"v1_0_0_13", 4, 1, 0, 13},
                    {"v0_9_0_50", 4, 0, 9, 50}, {"noversion", -1, 0, 0, 0}};
    for (const auto& v : versions) {
        SCOPED_TRACE(v.folder);
        const std::string file = *v.folder ? std::string(QORUM_VARIANT_DIR) + "/" + v.folder + "/libqorum.so" : path;
        nyx::os::VersionNumbers n;
        const bool has = nyx::os::fileProductVersion(file, n);
        EXPECT_EQ(has, v.count > 0);
        if (!has) continue;
        EXPECT_EQ(n.count, v.count);
        EXPECT_EQ(n.major(), v.major);
        EXPECT_EQ(n.minor(), v.minor);
        EXPECT_EQ(n.build(), v.build);
    }
    // This variant loads although an entry point is absent, so the gap shows only when the symbol
    // is looked up. The second lookup proves that other symbols are still found.
    void* lacking = nyx::os::loadLibrary(std::string(QORUM_VARIANT_DIR) + "/noreadversion/QORUM").handle;
    ASSERT_TRUE(lacking);
    EXPECT_FALSE(nyx::os::librarySymbol(lacking, "READVERSION"));
    EXPECT_TRUE(nyx::os::librarySymbol(lacking, "READTEMPERATURE"));
    nyx::os::freeLibrary(lacking);
}

TEST_F(Qorum, BoardsWordsModesAndSizes) {
    // Starts as a non-null value, so the null seen afterwards must have been written by the failed
    // INITBOARD.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(fn<FnInit>("INITBOARD")(2, &none), -4);  // no section: the scan ends here
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(fn<FnHandle>("START_CAMERA")(reinterpret_cast<void*>(&none)), -3);  // foreign handle

    // Word 13 is 0x101 on the board with double image and automatic exposure and 0 on the board
    // with both switched off. Word 14 repeats the camera type from the settings.
    struct {
        int board, v13, v14, temp;
    } rows[] = {{0, 0x101, 16, 35}, {1, 0, 33, 41}};
    for (const auto& r : rows) {
        open(r.board);
        int v = -1;
        EXPECT_EQ(fn<FnBoardVal>("GETBOARDVAL")(h_, 13, &v), 0);
        EXPECT_EQ(v, r.v13);
        EXPECT_EQ(fn<FnBoardVal>("GETBOARDVAL")(h_, 14, &v), 0);
        EXPECT_EQ(v, r.v14);
        EXPECT_EQ(fn<FnTemp>("READTEMPERATURE")(h_, &v), 0);
        EXPECT_EQ(v, r.temp);
        if (r.board == 1) {
            // no double image, no automatic exposure on this board; components 3 and 6 absent
            EXPECT_EQ(setMode(0x21, 100), -9);
            EXPECT_EQ(setMode(0x41, 100), -9);
            char text[100];
            std::set<int> present;
            // Component c answers when bit c - 1 of the Components value is set: 0x1B is binary
            // 11011, so 1, 2, 4 and 5 answer while 3 and 6 do not.
            for (int c = 1; c <= 6; ++c) {
                if (fn<FnVersion>("READVERSION")(h_, c, text, 100) == 0) present.insert(c);
            }
            EXPECT_EQ(present, (std::set<int>{1, 2, 4, 5}));
        }
        ASSERT_EQ(close()(&h_), 0);
        EXPECT_EQ(h_, nullptr);
    }

    open(0);
    // The exposures sit on both sides of the limits: 9 is refused and 10 accepted in mode 0x11,
    // 10000 is accepted in 0x31 and 10001 refused in 0x30.
    const struct {
        int mode, exposure, result;
    } modes[] = {{0x11, 9, -3}, {0x11, 10, 0}, {0x31, 10000, 0}, {0x30, 10001, -3}, {0x31, 20000, -3},
                 {0x51, 100, -3}, {0x13, 100, -3}, {0x21, 100, 0}, {0x40, 100, 0}};
    for (const auto& m : modes) {
        EXPECT_EQ(setMode(m.mode, m.exposure), m.result) << std::hex << m.mode << std::dec << " " << m.exposure;
    }
    // The vertical value is a power of two: 2 divides 1024 by 4 and gives 256. Horizontally 1
    // halves the width, and 0x10001 gives the same 640, so its upper half does not change the
    // size.
    const struct {
        int hbin, vbin, w, h;
    } binning[] = {{0, 0, 1280, 1024}, {1, 0, 640, 1024}, {0x10001, 2, 640, 256}, {0, 1, 1280, 512}};
    for (const auto& b : binning) {
        ASSERT_EQ(setMode(0x11, 100, b.hbin, b.vbin), 0);
        int sw = 0, sh = 0, w = 0, h = 0, bits = 0;
        ASSERT_EQ(fn<PFN_GETSIZES>("GETSIZES")(h_, &sw, &sh, &w, &h, &bits), 0);
        EXPECT_EQ(sw, 1280);
        EXPECT_EQ(sh, 1024);
        EXPECT_EQ(w, b.w);
        EXPECT_EQ(h, b.h);
        EXPECT_EQ(bits, 12);
    }
    // The limits differ by direction: 2 is valid vertically but already too much horizontally.
    EXPECT_EQ(setMode(0x11, 100, 2, 0), -3);
    EXPECT_EQ(setMode(0x11, 100, 0, 3), -3);
    // a running board takes no new mode
    EXPECT_EQ(call("START_CAMERA"), 0);
    // Ten words of four bytes make the 40 that GETBOARDPAR asks for; one byte less is refused with
    // -3 below. Bit 0 of word 1 follows start and stop, and bit 0 of word 4 comes on with the
    // trigger.
    std::int32_t par[10];
    ASSERT_EQ(fn<FnBoardPar>("GETBOARDPAR")(h_, par, 40), 0);
    EXPECT_EQ(par[1] & 1, 1);
    EXPECT_EQ(par[4] & 1, 0);
    EXPECT_EQ(call("TRIGGER_CAMERA"), 0);
    ASSERT_EQ(fn<FnBoardPar>("GETBOARDPAR")(h_, par, 40), 0);
    EXPECT_EQ(par[4] & 1, 1);
    EXPECT_EQ(setMode(0x11, 100), -111);
    EXPECT_EQ(fn<FnBoardPar>("GETBOARDPAR")(h_, par, 39), -3);
    EXPECT_EQ(call("STOP_CAMERA"), 0);
    ASSERT_EQ(fn<FnBoardPar>("GETBOARDPAR")(h_, par, 40), 0);
    EXPECT_EQ(par[1] & 1, 0);
}

TEST_F(Qorum, TriggeredImagesFillTheQueuedBuffersInOrder) {
    open(0);
    ASSERT_EQ(setMode(0x11, 40, 1, 1), 0);  // 640 x 512
    // Each 12-bit pixel takes two bytes. The mode is set first because binning decides the image
    // size, here 655360 bytes.
    const int bytes = 640 * 512 * 2;
    Buf a = allocate(bytes), b = allocate(bytes);
    ASSERT_NE(a.nr, b.nr);
    ASSERT_EQ(queue(a), 0);
    ASSERT_EQ(queue(b), 0);
    std::int32_t st[3];
    status(a, st);
    // The mask keeps the lowest and the highest four bits of the low word. An image is complete
    // without error when exactly 2 remains, so error bits at the top make the comparison fail even
    // if the low bits are right.
    EXPECT_NE(st[0] & 0xF00F, 2);

    // started, no trigger yet: nothing arrives
    ASSERT_EQ(call("START_CAMERA"), 0);
    EXPECT_EQ(nyx_WaitForSingleObject(a.event, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_EQ(call("TRIGGER_CAMERA"), 0);
    ASSERT_EQ(nyx_WaitForSingleObject(a.event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    status(a, st);
    EXPECT_EQ(st[0] & 0xF00F, 2);
    EXPECT_EQ(st[1], 40);
    nyx::sim::PatternGeometry g;
    g.width = 640;
    g.height = 512;
    g.bits = 12;
    g.alignment = 1;
    std::vector<std::uint16_t> expect(640 * 512);
    // The second argument is the image number. The first triggered image is number 0 and the next
    // one number 1, so the comparison also proves that no image was skipped or repeated.
    ASSERT_TRUE(nyx::sim::renderPattern(g, 0, expect.data(), expect.size() * 2));
    EXPECT_EQ(std::memcmp(a.pixels, expect.data(), static_cast<std::size_t>(bytes)), 0);
    // One trigger fills one buffer, so the second must still be waiting.
    EXPECT_EQ(nyx_WaitForSingleObject(b.event, 30), static_cast<DWORD>(WAIT_TIMEOUT));

    ASSERT_EQ(call("TRIGGER_CAMERA"), 0);
    ASSERT_EQ(nyx_WaitForSingleObject(b.event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_TRUE(nyx::sim::renderPattern(g, 1, expect.data(), expect.size() * 2));
    EXPECT_EQ(std::memcmp(b.pixels, expect.data(), static_cast<std::size_t>(bytes)), 0);
    // queued again: the event is reset and the status no longer complete
    ASSERT_EQ(queue(a), 0);
    EXPECT_EQ(nyx_WaitForSingleObject(a.event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    status(a, st);
    EXPECT_NE(st[0] & 0xF00F, 2);
    // Buffer a was queued again just above and no trigger follows, so it is taken off the list
    // before the board stops and the buffer is freed.
    EXPECT_EQ(fn<PFN_REMOVE_BUFFER_FROM_LIST>("REMOVE_BUFFER_FROM_LIST")(h_, a.nr), 0);
    ASSERT_EQ(call("STOP_CAMERA"), 0);
    release(a);
    release(b);
    EXPECT_EQ(fn<PFN_FREE_BUFFER>("FREE_BUFFER")(h_, a.nr), -133);
}

TEST_F(Qorum, LongExposureRunsFreelyAndExternalTriggerWaitsForItsPulse) {
    open(0);
    ASSERT_EQ(setMode(0x30, 10, 1, 2), 0);  // 10 ms, external trigger, free running
    Buf a = allocate(640 * 256 * 2), b = allocate(640 * 256 * 2);
    ASSERT_EQ(queue(a), 0);
    ASSERT_EQ(queue(b), 0);
    ASSERT_EQ(call("START_CAMERA"), 0);
    // No trigger is sent in this half: in mode 0x30 the board exposes again by itself, and both
    // buffers fill one after the other.
    ASSERT_EQ(nyx_WaitForSingleObject(a.event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_EQ(nyx_WaitForSingleObject(b.event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    std::int32_t st[3];
    status(b, st);
    // Mode 0x30 counts the exposure in milliseconds while the status word reports microseconds, so
    // 10 comes back as 10000. In mode 0x11 a value of 40 comes back as 40.
    EXPECT_EQ(st[1], 10000);
    ASSERT_EQ(call("STOP_CAMERA"), 0);

    ASSERT_EQ(setMode(0x10, 100), 0);  // external trigger, short exposure
    ASSERT_EQ(queue(a), 0);
    ASSERT_EQ(call("START_CAMERA"), 0);
    ASSERT_EQ(call("TRIGGER_CAMERA"), 0);  // software trigger does not expose
    EXPECT_EQ(nyx_WaitForSingleObject(a.event, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    // The pulse is given on the board object, not through an entry point. The buffer is still
    // queued after the timeout, so it receives this image.
    sim().externalTrigger();
    EXPECT_EQ(nyx_WaitForSingleObject(a.event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    ASSERT_EQ(call("STOP_CAMERA"), 0);
    release(a);
    release(b);
}

TEST_F(Qorum, FaultControls) {
    BrevistoFaults f;
    f.initError = -106;
    sim().setFaults(f);
    EXPECT_EQ(fn<FnInit>("INITBOARD")(0, &h_), -106);
    // setFaults replaces the whole set, so starting again from an empty one drops the init error;
    // otherwise the open below would fail with -106.
    f = {};
    f.temperatureError = -7;
    sim().setFaults(f);
    open(0);
    int t = 0;
    EXPECT_EQ(fn<FnTemp>("READTEMPERATURE")(h_, &t), -7);

    ASSERT_EQ(setMode(0x11, 10, 1, 2), 0);
    Buf a = allocate(640 * 256 * 2), b = allocate(640 * 256 * 2);
    ASSERT_EQ(queue(a), 0);
    ASSERT_EQ(queue(b), 0);
    f = {};
    f.outOfOrder = 1;
    f.statusBits = 0xF008;
    f.statusCount = 1;
    sim().setFaults(f);
    ASSERT_EQ(call("START_CAMERA"), 0);
    ASSERT_EQ(call("TRIGGER_CAMERA"), 0);
    // the first image lands in the second buffer, with transfer-error bits
    ASSERT_EQ(nyx_WaitForSingleObject(b.event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    std::int32_t st[3];
    status(b, st);
    EXPECT_EQ(st[0], 0xF008);
    status(a, st);
    EXPECT_NE(st[0] & 0xF00F, 2);

    f = {};
    // A stall holds the trigger back without losing it: after the faults are cleared, the image
    // arrives with no second TRIGGER_CAMERA.
    f.stall = true;
    sim().setFaults(f);
    ASSERT_EQ(call("TRIGGER_CAMERA"), 0);
    EXPECT_EQ(nyx_WaitForSingleObject(a.event, 100), static_cast<DWORD>(WAIT_TIMEOUT));
    sim().setFaults({});  // the pending trigger goes through
    EXPECT_EQ(nyx_WaitForSingleObject(a.event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    status(a, st);
    EXPECT_EQ(st[0], 2);
    ASSERT_EQ(call("STOP_CAMERA"), 0);
    release(a);
    release(b);
}

TEST(QorumSimFile, SectionsAndBadEntries) {
    BrevistoBoards& boards = BrevistoBoards::instance();
    // A bad section costs only its own board. Boards 1 and 2 are missing afterwards because of
    // their values, board 3 from the same text is kept, and loadText still returns true.
    EXPECT_TRUE(boards.loadText("[Brevisto.3]\nCameraType=48\n[Brevisto.20]\n[Brevisto.1]\nDoubleImage=2\n"
                                "[Brevisto.2]\nTimeScale=0\n[Camera.x]\nProfile=ccd\n"));
    EXPECT_EQ(boards.errors().size(), 3u);
    ASSERT_TRUE(boards.board(3));
    EXPECT_EQ(boards.board(3)->config().cameraType, 48);
    EXPECT_FALSE(boards.board(1));
    EXPECT_FALSE(boards.board(2));
    EXPECT_EQ(nyx::sim::brevistoSensor(48).height, 290);
    // Even a type number of 1000 yields a sensor size.
    EXPECT_EQ(nyx::sim::brevistoSensor(1000).width, 512);
}
