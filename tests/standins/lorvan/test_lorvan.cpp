// The Lorvanta driver over the simulated Lorvanta boards: the board sections
// of the simulation file, the camera records, programming and checking a
// setting set, and images into queued buffers.
#include "lorvan.h"

#include "os/handles.h"
#include "sim/lorvanta_board.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" void* device[];
extern "C" {
// The driver writes the handle through the second argument and sets it to null when it refuses to
// open. CLOSEBOARD takes the handle's address too, and nulls it.
int INITBOARD(int, void**);
int CLOSEBOARD(void**);
int SETUP_CAMERA(void*);
int RUN_COC(void*, int);
int STOP_COC(void*, int);
int SET_COC(void*, int, int, int, int, int, int, int, int, char*);
int TEST_COC(void*, int*, int*, int*, int*, int*, int*, int*, int*, char*, int*);
int GET_COC_SETTING(void*, int*, int*, int*, int*, int*, int*, int*, int*, char*, int);
int GET_CAM_PARAM(void*, void*);
int GET_CAM_VALUES(void*, void*);
int GET_CAM_SETTINGS(void*, void*);
int GETSIZES(void*, int*, int*, int*, int*, int*);
int GET_DIALOG_DLLNAME(void*, char*, int);
int ALLOCATE_BUFFER(void*, int*, int*);
int FREE_BUFFER(void*, int);
int SETBUFFER_EVENT(void*, int, HANDLE*);
int MAP_BUFFER_EX(void*, int, void**, int);
int ADD_BUFFER_TO_LIST(void*, int, int, int, int);
int GETBUFFER_STATUS(void*, int, int, void*, int);
}

namespace {

using nyx::sim::Simulation;

// The records are plain byte arrays, so the value is copied out; a cast pointer could be
// misaligned and would break the aliasing rules.
int intAt(const void* rec, int off) {
    int v = 0;
    std::memcpy(&v, static_cast<const char*>(rec) + off, 4);
    return v;
}
float floatAt(const void* rec, int off) {
    float v = 0;
    std::memcpy(&v, static_cast<const char*>(rec) + off, 4);
    return v;
}

// Board 1 is left out on purpose, for the test that opens a number without a section. The 640 x
// 480 sensor of board 0 is 20 x 15 units of 32 pixels, the unit in which regions are set.
const char* kBoards =
    "[Lorvanta.0]\nModel=2\nSensor=33\nCameraNumber=1234\nWidth=640\nHeight=480\nBits=12\n"
    "SensorTemp=-15\nElectronicsTemp=41\nGain=3\nTimeScale=100\n"
    "[Lorvanta.2]\nModel=5\nSensor=20\nWidth=100\nHeight=70\nDialogLibrary=lorv_special\n";

class LorvanBoard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Simulation::instance().loadText(kBoards));
        ASSERT_TRUE(Simulation::instance().errors().empty());
        ASSERT_EQ(INITBOARD(0, &h), 0);
        ASSERT_NE(h, nullptr);
        // This already programs the camera once, which is why TestCocCorrectsInPlace expects a
        // program count of 1.
        ASSERT_EQ(SETUP_CAMERA(h), 0);
        sim = Simulation::instance().lorvantaBoard(0);
    }
    // GoogleTest calls this even when SetUp stopped at a failed assertion, so h may still be null
    // here.
    void TearDown() override {
        if (h) {
            EXPECT_EQ(CLOSEBOARD(&h), 0);
        }
        EXPECT_EQ(h, nullptr);
    }
    struct Buf {
        int nr = -1;
        void* pixels = nullptr;
        HANDLE event = nullptr;
        int size = 0;
    };
    // Returns a buffer big enough for the full sensor, 640 * 480 * 2 = 614400 bytes, mapped and
    // with its event. The caller must close the event. A buffer that the test does not free is
    // still allocated when TearDown closes the board.
    Buf allocate() {
        Buf b;
        b.size = 640 * 480 * 2;
        EXPECT_EQ(ALLOCATE_BUFFER(h, &b.nr, &b.size), 0);
        EXPECT_EQ(MAP_BUFFER_EX(h, b.nr, &b.pixels, 0), 0);
        EXPECT_EQ(SETBUFFER_EVENT(h, b.nr, &b.event), 0);
        return b;
    }
    // The 12-byte record holds the status bits in its first word and the image number in its
    // second. The number means something only once an image has been delivered.
    std::uint32_t status(const Buf& b, std::uint32_t* number = nullptr) {
        std::uint32_t rec[3] = {};
        EXPECT_EQ(GETBUFFER_STATUS(h, b.nr, 0, rec, 12), 0);
        if (number) *number = rec[1];
        return rec[0];
    }
    // Every pixel of the buffer is image n of the board's current set.
    void expectImage(const Buf& b, std::uint32_t n) {
        // The size comes from the set now programmed, so call this before another SET_COC. Rows
        // follow each other without padding, w pixels apart, and the check ends at the first
        // difference to keep the output short.
        int w = 0, hgt = 0;
        sim->imageSize(&w, &hgt);
        const auto* px = static_cast<const std::uint16_t*>(b.pixels);
        for (int y = 0; y < hgt; ++y)
            for (int x = 0; x < w; ++x)
                if (px[y * w + x] != sim->pixel(x, y, n)) {
                    ADD_FAILURE() << "image " << n << " differs at " << x << "," << y;
                    return;
                }
    }
    void* h = nullptr;
    std::shared_ptr<nyx::sim::LorvantaBoard> sim;
};

TEST(LorvantaSimulation, SectionsAndTheirErrors) {
    struct Case {
        const char* text;
        const char* error;  // part of the error, or "" for none
    } cases[] = {
        {"[Lorvanta.1]\nModel=7\n", ""},
        {"[Lorvanta.16]\nModel=7\n", "board number must be 0..15"},
        {"[Lorvanta.1]\nWidth=20\n", "Width=20"},
        {"[Lorvanta.1]\nTimeScale=0\n", "TimeScale=0"},
        {"[Lorvanta.1]\nDialogLibrary=a_name_much_too_long\n", "longer than 18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A section with a bad value does not make loadText fail; the complaint appears only in
        // errors(). Each load also replaces the one before: board 1 from the first case must be
        // gone in the second, which defines only number 16.
        ASSERT_TRUE(Simulation::instance().loadText(c.text));
        const auto errors = Simulation::instance().errors();
        if (*c.error == '\0') {
            EXPECT_TRUE(errors.empty());
            EXPECT_NE(Simulation::instance().lorvantaBoard(1), nullptr);
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
            EXPECT_EQ(Simulation::instance().lorvantaBoard(1), nullptr);
        }
    }
}

TEST(LorvantaSimulation, BoardsWithoutSectionOrFailingAreNotOpened) {
    ASSERT_TRUE(Simulation::instance().loadText(kBoards));
    // Starts as a non-null value, so the null check below shows that the failed open cleared it.
    void* h = reinterpret_cast<void*>(1);
    EXPECT_EQ(INITBOARD(1, &h), kLorvanErrNoBoard);  // no section
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(INITBOARD(-1, &h), kLorvanErrNoBoard);
    EXPECT_EQ(INITBOARD(16, &h), kLorvanErrNoBoard);
    // The injected code must come back unchanged from INITBOARD; setting 0 makes the board open
    // normally again.
    Simulation::instance().lorvantaBoard(2)->setInitFailure(-9);
    EXPECT_EQ(INITBOARD(2, &h), -9);
    Simulation::instance().lorvantaBoard(2)->setInitFailure(0);
    ASSERT_EQ(INITBOARD(2, &h), 0);
    void* second = nullptr;
    EXPECT_EQ(INITBOARD(2, &second), -11);  // held
    EXPECT_EQ(CLOSEBOARD(&h), 0);
    EXPECT_EQ(CLOSEBOARD(&h), kLorvanErrParameter);  // a closed handle is refused, not used
}

TEST_F(LorvanBoard, RecordsAtTheirOffsets) {
    unsigned char param[48];
    // A field the driver did not fill would read as 0xEEEEEEEE and match none of the expected
    // numbers.
    std::memset(param, 0xEE, sizeof param);
    ASSERT_EQ(GET_CAM_PARAM(h, param), 0);
    EXPECT_EQ(intAt(param, 20), 2);
    EXPECT_EQ(intAt(param, 24), 33);
    EXPECT_EQ(intAt(param, 28), 1234);
    EXPECT_EQ(intAt(param, 32), 640);
    EXPECT_EQ(intAt(param, 36), 480);

    // The table holds delay 2 and exposure 30, ended by the pair -1,-1. The values record then
    // gives the sum 2 + 30 = 32 as an integer, and each time as a float a thousand times larger:
    // 30000 and 2000.
    ASSERT_EQ(SET_COC(h, 0, 0, 1, 20, 1, 15, 1, 1, const_cast<char*>("2,30,-1,-1")), 0);
    unsigned char values[36];
    ASSERT_EQ(GET_CAM_VALUES(h, values), 0);
    EXPECT_EQ(intAt(values, 8), -15);
    EXPECT_EQ(intAt(values, 12), 41);
    EXPECT_EQ(intAt(values, 16), 32);  // delay + exposure
    EXPECT_EQ(floatAt(values, 24), 30000.0f);
    EXPECT_EQ(floatAt(values, 32), 2000.0f);
    // The temperatures are changed after the first read, so the second call must fetch them again,
    // not repeat stored values.
    sim->setTemperatures(-20, 38);
    ASSERT_EQ(GET_CAM_VALUES(h, values), 0);
    EXPECT_EQ(intAt(values, 8), -20);
    EXPECT_EQ(intAt(values, 12), 38);

    unsigned char settings[36];
    ASSERT_EQ(GET_CAM_SETTINGS(h, settings), 0);
    EXPECT_EQ(intAt(settings, 32), 3);

    // the board's record in the exported data, at least 76 bytes
    ASSERT_NE(device[0], nullptr);
    EXPECT_EQ(intAt(device[0], 0), 0);
    // Only board 0 is open, so the entry for board 1 stays null.
    EXPECT_EQ(device[1], nullptr);
    static_assert(kLorvanDeviceRecordSize >= 76);

    // Room for the 18 characters a section may name, plus the terminator. Section 0 names no
    // library, so the answer is the driver's own choice for this board.
    char name[19];
    ASSERT_EQ(GET_DIALOG_DLLNAME(h, name, sizeof name), 0);
    EXPECT_STREQ(name, "lorv_ti");
    // "lorv_ti" has 7 characters and needs 8 bytes with its terminator, so a length of 7 is one
    // short.
    EXPECT_EQ(GET_DIALOG_DLLNAME(h, name, 7), kLorvanErrParameter);  // no room: nothing cut
}

TEST_F(LorvanBoard, SetProgrammedReadBackAndSized) {
    char table[400] = "5,40,-1,-1";
    // After the mode and the second value come the first and last column unit, the first and last
    // row unit, then the horizontal and vertical binning.
    ASSERT_EQ(SET_COC(h, 0x10001, 2, 3, 12, 2, 9, 2, 1, table), 0);
    int v[8] = {};
    char back[400] = {};
    ASSERT_EQ(GET_COC_SETTING(h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], back, 400), 0);
    EXPECT_EQ((std::vector<int>(v, v + 8)), (std::vector<int>{0x10001, 2, 3, 12, 2, 9, 2, 1}));
    EXPECT_STREQ(back, "5,40,-1,-1");
    int sw = 0, sh = 0, w = 0, hh = 0, bits = 0;
    ASSERT_EQ(GETSIZES(h, &sw, &sh, &w, &hh, &bits), 0);
    EXPECT_EQ(sw, 640);
    EXPECT_EQ(sh, 480);
    // Both ends of the range count: units 3 to 12 are 10 units, 320 pixels, and 160 after binning
    // by 2. Rows 2 to 9 are 8 units without binning, so 256.
    EXPECT_EQ(w, (12 - 2) * 32 / 2);  // units 3..12, binned by 2
    EXPECT_EQ(hh, (9 - 1) * 32);
    EXPECT_EQ(bits, 12);
    // a set the sensor cannot take is refused and leaves the camera as it was
    EXPECT_EQ(SET_COC(h, 0, 0, 1, 99, 1, 15, 1, 1, table), kLorvanErrParameter);
    // Column unit 99 lies past the sensor's 20, so the earlier last unit 12 must still be in
    // force.
    EXPECT_EQ(sim->current().x2, 12);
    // Refuses one call with -12; the identical call after it goes through.
    sim->refuseSetCoc(-12, 1);
    EXPECT_EQ(SET_COC(h, 0, 0, 1, 20, 1, 15, 1, 1, table), -12);
    EXPECT_EQ(SET_COC(h, 0, 0, 1, 20, 1, 15, 1, 1, table), 0);
}

TEST_F(LorvanBoard, TestCocCorrectsInPlace) {
    // sensor 640 x 480: 20 x 15 units
    struct Case {
        std::vector<int> in;
        const char* table;
        int answer;
        std::vector<int> out;
        const char* tableOut;
    } cases[] = {
        {{1, 2, 1, 20, 1, 15, 1, 1}, "0,10,-1,-1", 0, {1, 2, 1, 20, 1, 15, 1, 1}, "0,10,-1,-1"},
        {{0, 0, 0, 25, 3, 99, 1, 1}, "0,10,-1,-1", 103, {0, 0, 1, 20, 3, 15, 1, 1}, "0,10,-1,-1"},
        {{0, 0, 5, 2, 1, 15, 0, 9}, "0,10,-1,-1", 103, {0, 0, 5, 5, 1, 15, 1, 4}, "0,10,-1,-1"},
        {{0, 0, 1, 20, 1, 15, 1, 1}, "garbage", 103, {0, 0, 1, 20, 1, 15, 1, 1}, "0,10,-1,-1"},
    };
    // Values are pulled into range and the answer becomes 103 if anything changed. In the second
    // case columns 0..25 become 1..20 and last row 99 becomes 15. In the third, last column 2 lies
    // before first column 5 and is raised to 5, while binning 0 and 9 become 1 and 4. An
    // unreadable table is replaced by "0,10,-1,-1".
    for (const Case& c : cases) {
        // Worked on as a copy, because the call writes its corrections back through the pointers.
        std::vector<int> v = c.in;
        char table[400];
        std::snprintf(table, sizeof table, "%s", c.table);
        int len = 400;
        EXPECT_EQ(TEST_COC(h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], table, &len), c.answer)
            << c.table;
        EXPECT_EQ(v, c.out);
        EXPECT_STREQ(table, c.tableOut);
    }
    EXPECT_EQ(sim->programCount(), 1);  // only SETUP_CAMERA: checking programs nothing
}

TEST_F(LorvanBoard, SingleImageFillsTheFirstQueuedBufferPixelExact) {
    // Columns 2..11 give 10 * 32 = 320 pixels; rows 3..8 give 6 * 32 = 192, halved to 96 by the
    // vertical binning. The buffers are larger than that, so the size queued is that of the image,
    // not of the allocation.
    ASSERT_EQ(SET_COC(h, 0, 0, 2, 11, 3, 8, 1, 2, const_cast<char*>("0,20,-1,-1")), 0);
    int w = 0, hh = 0, sw = 0, sh = 0, bits = 0;
    ASSERT_EQ(GETSIZES(h, &sw, &sh, &w, &hh, &bits), 0);
    Buf a = allocate(), b = allocate();
    ASSERT_EQ(ADD_BUFFER_TO_LIST(h, a.nr, w * hh * 2, 0, 0), 0);
    ASSERT_EQ(ADD_BUFFER_TO_LIST(h, b.nr, w * hh * 2, 0, 0), 0);
    EXPECT_EQ(status(a), static_cast<std::uint32_t>(kLorvanBufferQueued));
    // Read before the run starts: images are numbered from zero, so the count taken so far is the
    // number the next one carries.
    const std::uint32_t first = sim->framesTaken();
    ASSERT_EQ(RUN_COC(h, kLorvanRunSingle), 0);
    ASSERT_EQ(nyx_WaitForSingleObject(a.event, 10000), WAIT_OBJECT_0);
    std::uint32_t n = 0;
    // The mask keeps the low four bits, where 2 means complete, and the top four, where an error
    // would show.
    EXPECT_EQ(status(a, &n) & 0xF00F, 2u);
    EXPECT_EQ(n, first);
    expectImage(a, n);
    EXPECT_EQ(STOP_COC(h, 0), 0);
    EXPECT_EQ(status(b), static_cast<std::uint32_t>(kLorvanBufferQueued));  // one image only
    // A zero timeout only polls the event. It is checked after the stop, when the single run is
    // over.
    EXPECT_EQ(nyx_WaitForSingleObject(b.event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    for (Buf* x : {&a, &b}) {
        nyx_CloseHandle(x->event);
        EXPECT_EQ(FREE_BUFFER(h, x->nr), 0);
    }
}

TEST_F(LorvanBoard, RunFillsBuffersInQueueOrderWithTheirStatus) {
    ASSERT_EQ(SET_COC(h, 0, 0, 1, 20, 1, 15, 1, 1, const_cast<char*>("1,9,-1,-1")), 0);
    std::vector<Buf> bufs{allocate(), allocate(), allocate()};
    // Queued against the order of allocation, so a driver that filled buffers by number would
    // fail.
    for (int i = 2; i >= 0; --i) ASSERT_EQ(ADD_BUFFER_TO_LIST(h, bufs[i].nr, 640 * 480 * 2, 0, 0), 0);
    // Set before the run starts, so that the very first image already carries the error bits.
    sim->setErrorStatus(0x2000);
    ASSERT_EQ(RUN_COC(h, kLorvanRunContinuous), 0);
    // queued 2, 1, 0: filled in that order with consecutive images
    std::uint32_t prev = 0;
    for (int i = 2; i >= 0; --i) {
        ASSERT_EQ(nyx_WaitForSingleObject(bufs[i].event, 10000), WAIT_OBJECT_0);
        std::uint32_t n = 0;
        const std::uint32_t st = status(bufs[i], &n);
        EXPECT_EQ(st & 0x000F, 2u);  // complete, and the error bits set
        EXPECT_EQ(st & 0xF000, 0x2000u);
        // The first buffer filled is number 2 and has no predecessor to compare with; the other
        // two must follow without a gap.
        if (i != 2) {
            EXPECT_EQ(n, prev + 1);
        }
        prev = n;
        expectImage(bufs[i], n);
    }
    ASSERT_EQ(STOP_COC(h, 0), 0);
    for (Buf& b : bufs) nyx_CloseHandle(b.event);
}

TEST_F(LorvanBoard, StalledBoardTakesImagesButDeliversNone) {
    Buf a = allocate();
    ASSERT_EQ(ADD_BUFFER_TO_LIST(h, a.nr, 640 * 480 * 2, 0, 0), 0);
    sim->setStall(true);
    const std::uint32_t before = sim->framesTaken();
    ASSERT_EQ(RUN_COC(h, kLorvanRunContinuous), 0);
    // The event serves as a 5 ms sleep here, since it should never be signalled. The loop gives
    // the board up to about 10 seconds, 2000 * 5 ms, to take three images.
    for (int i = 0; i < 2000 && sim->framesTaken() < before + 3; ++i) nyx_WaitForSingleObject(a.event, 5);
    EXPECT_GE(sim->framesTaken(), before + 3);
    EXPECT_EQ(nyx_WaitForSingleObject(a.event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Although images were taken, the buffer must still be queued, neither filled nor marked as
    // failed.
    EXPECT_EQ(status(a), static_cast<std::uint32_t>(kLorvanBufferQueued));
    ASSERT_EQ(STOP_COC(h, 0), 0);
    nyx_CloseHandle(a.event);
}

}  // namespace
