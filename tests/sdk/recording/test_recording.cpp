// Recording control over a simulated camera with camera memory: recording
// fills the active segment and the images come back from it in order, a
// full sequence stops the camera, a state change the camera never makes ends
// with 0xA00A3005 after its budget, arming restores the command time-out,
// and the recording structure writes the state before the clock.
#include "memory_fixture.h"

#include "recorder_memory.h"

#include "sim/image_source.h"

#include <algorithm>

using namespace nyx::test;

namespace {

// Milliseconds the recording wait asked to sleep, summed by countSleep; a test sets it to 0 before
// each wait it measures.
DWORD g_slept = 0;
// Returns at once, so a budget of seconds is used up without the test really waiting.
void countSleep(DWORD ms) { g_slept += ms; }

// The first DWORD of each Set_Timeouts call, in call order.
std::vector<DWORD> g_timeouts;
PFN_Set_Timeouts g_realSetTimeouts = nullptr;
// Stands in for the interface library's entry point and passes the call on, so g_realSetTimeouts
// must be filled before this function is installed.
NYX_ErrorCode recordTimeouts(HANDLE h, DWORD* t, DWORD size) {
    g_timeouts.push_back(*t);
    return g_realSetTimeouts(h, t, size);
}

class Recording : public MemoryTest {
protected:
    // The sleep hook is set through a free function and would outlast the test; clearing it here
    // also covers a test that an ASSERT ended early.
    void TearDown() override {
        nyx::sdk::setRecordingWaitSleep(nullptr);
        MemoryTest::TearDown();
    }
    // Index of the first telegram with this code. A code that was not sent gives the number of
    // telegrams, so it ranks behind all that were: with 8 sent, a missing one is at 8.
    std::ptrdiff_t position(WORD code) const {
        const std::vector<WORD> codes = sent();
        return std::find(codes.begin(), codes.end(), code) - codes.begin();
    }
};

TEST_F(Recording, FillsTheActiveSegmentAndReadsTheImagesBackInOrder) {
    // Unequal sizes tell the segments apart: recording into segment 1 by mistake would end after 2
    // images instead of 5.
    segments(2, 5);
    ASSERT_EQ(NYX_SetActiveRamSegment(ph(), 2), 0u);
    recordUntilFull();
    WORD state = 1;
    ASSERT_EQ(NYX_GetRecordingState(ph(), &state), 0u);
    EXPECT_EQ(state, 0);  // a full sequence stops the camera
    EXPECT_EQ(nyx::sim::storedImageNumbers(*sim(), 2), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(nyx::sim::storedImageNumbers(*sim(), 1).empty());
    // the recording's start refreshed the active segment's record
    const NYX_Segment& seg = cam().strImage.strSegment[1];
    // strSegment counts from 0, so index 1 is segment 2, the active one.
    EXPECT_EQ(seg.wXRes, kWidth);
    EXPECT_EQ(seg.wYRes, kHeight);

    SHORT nr = -1;
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    // Two bytes per pixel: 2 * 64 * 32 = 4096 bytes, room for one image.
    ASSERT_EQ(NYX_AllocateBuffer(ph(), &nr, 2u * kWidth * kHeight, &buf, &ev), 0u);
    nyx::sim::PatternGeometry g;
    g.width = kWidth;
    g.height = kHeight;
    g.bits = 14;
    // First and last image are both i, so each read brings one image into the same buffer, which
    // must be compared before the next read overwrites it.
    for (DWORD i = 1; i <= 5; ++i) {
        ASSERT_EQ(NYX_GetImageEx(ph(), 2, i, i, nr, kWidth, kHeight, 14), 0u) << i;
        // Mismatches are counted so that a bad image gives one failure and not up to 2048.
        int wrong = 0;
        for (WORD y = 0; y < kHeight; ++y)
            for (WORD x = 0; x < kWidth; ++x) wrong += buf[y * kWidth + x] != nyx::sim::patternPixel(g, x, y, i);
        EXPECT_EQ(wrong, 0) << "image " << i;
    }
    // there is no sixth image; the camera's refusal comes back
    EXPECT_EQ(NYX_GetImageEx(ph(), 2, 6, 6, nr, kWidth, kHeight, 14), 0x8003101Fu);
    EXPECT_EQ(NYX_FreeBuffer(ph(), nr), 0u);
}

// With one page and a very fast clock the camera can be back in state 0 before the start wait ever
// sees state 1. The image count of the segment is then what tells a finished recording from one
// that never began.
TEST_F(Recording, SegmentFilledAtOnceEndsTheStartWaitWithSuccess) {
    segments(1);
    sim()->setTimeScale(1e6);
    ASSERT_EQ(NYX_ArmCamera(ph()), 0u);
    // Drops the arm telegrams, so that wasSent below sees only what the recording start sent.
    clear();
    EXPECT_EQ(NYX_SetRecordingState(ph(), 1), 0u);
    EXPECT_EQ(cam().strRecording.wRecState, 0);  // the camera stopped on its own
    EXPECT_TRUE(wasSent(GET_NUMBER_OF_IMAGES_IN_SEGMENT));
    EXPECT_EQ(nyx::sim::storedImageNumbers(*sim(), 1).size(), 1u);
}

TEST_F(Recording, RingKeepsTheNewestImages) {
    segments(3);
    ASSERT_EQ(NYX_SetRecorderSubmode(ph(), 1), 0u);
    sim()->setTimeScale(1e5);
    ASSERT_EQ(NYX_ArmCamera(ph()), 0u);
    ASSERT_EQ(NYX_SetRecordingState(ph(), 1), 0u);
    std::vector<uint32_t> n;
    // Polls until the oldest image held is number 10 or later, which means that at least images 1
    // to 9 have been overwritten; the 1000 looks bound the loop.
    for (int i = 0; i < 1000 && (n.empty() || n.front() < 10); ++i) n = nyx::sim::storedImageNumbers(*sim(), 1);
    ASSERT_EQ(NYX_SetRecordingState(ph(), 0), 0u);
    // Read again because the camera recorded on between the last poll and the stop; hence at least
    // 10 for the oldest, and consecutive numbers after it.
    n = nyx::sim::storedImageNumbers(*sim(), 1);
    ASSERT_EQ(n.size(), 3u);
    EXPECT_GE(n[0], 10u);
    EXPECT_EQ(n[1], n[0] + 1);
    EXPECT_EQ(n[2], n[0] + 2);
}

TEST_F(Recording, StopRecordEndsAfterTheStopEventsDelayImages) {
    segments(100);
    // Mode 1 with a delay of 3 images; the segment of 100 leaves room for them, so the stop event
    // and not a full segment ends the recording.
    ASSERT_EQ(NYX_SetRecordStopEvent(ph(), 1, 3), 0u);
    ASSERT_EQ(NYX_ArmCamera(ph()), 0u);
    ASSERT_EQ(NYX_SetRecordingState(ph(), 1), 0u);
    const std::size_t before = nyx::sim::storedImageNumbers(*sim(), 1).size();
    ASSERT_EQ(NYX_StopRecord(ph(), nullptr, nullptr), 0u);
    // Sped up only after the stop was sent, which keeps the gap between the count and the stop
    // short. With 2 images before, 5 or 6 are accepted after.
    sim()->setTimeScale(1000.0);
    WORD state = 1;
    for (int i = 0; i < 2000 && state == 1; ++i) ASSERT_EQ(NYX_GetRecordingState(ph(), &state), 0u);
    EXPECT_EQ(state, 0);
    const std::size_t after = nyx::sim::storedImageNumbers(*sim(), 1).size();
    EXPECT_GE(after, before + 3);
    EXPECT_LE(after, before + 4);  // a frame may have finished between the two reads
    const std::vector<BYTE> stop = request(STOP_RECORD);
    // The null pointers go out as zeros: a word at offset 4 and a double word at offset 6, in a
    // telegram of 11 bytes.
    ASSERT_EQ(stop.size(), 11u);
    EXPECT_EQ(u16(stop, 4), 0);
    EXPECT_EQ(u32(stop, 6), 0u);
}

// A camera that never takes the new state: the wait runs its budget down in
// steps of 50 ms (1 s to start; the image cycle plus 1 s to stop).
TEST_F(Recording, StateTheCameraNeverTakesFailsAfterItsBudget) {
    // Far more room than the test needs, so that the recording is not ended by a full segment.
    segments(100000);
    ASSERT_EQ(NYX_SetDelayExposureTime(ph(), 0, 2000, 2, 2), 0u);  // an image cycle of 2 s
    ASSERT_EQ(NYX_ArmCamera(ph()), 0u);
    nyx::sdk::setRecordingWaitSleep(countSleep);
    // Start: 1000 ms in steps of 50 is 20 sleeps. Stop: 2000 + 1000 = 3000 ms. Each range allows
    // two steps less. The start case must come first, since the stop case needs a recording
    // camera.
    struct Case {
        WORD state;
        DWORD sleptMin, sleptMax;
        const char* line;
    } cases[] = {
        {1, 900, 1000, "---NYX_SetRecordingState on failed\r\n"},
        {0, 2900, 3000, "---NYX_SetRecordingState off failed\r\n"},
    };
    for (const Case& c : cases) {
        nyx::sim::setRecordingStateDelay(*sim(), 1000000000000ull);
        g_slept = 0;
        newLog();
        EXPECT_EQ(NYX_SetRecordingState(ph(), c.state), 0xA00A3005u) << c.state;
        EXPECT_GE(g_slept, c.sleptMin) << c.state;
        EXPECT_LE(g_slept, c.sleptMax) << c.state;
        EXPECT_TRUE(has(newLog(), c.line)) << c.state;
        EXPECT_EQ(cam().strRecording.wRecState, c.state == 1 ? 0 : 1);  // the state read last
        // let the camera take it, for the next case
        nyx::sim::setRecordingStateDelay(*sim(), 0);
        // With the delay gone, the fast clock lets the camera reach the requested state within the
        // 100 reads.
        sim()->setTimeScale(1e6);
        WORD now = 0;
        for (int i = 0; i < 100 && now != c.state; ++i) ASSERT_EQ(NYX_GetRecordingState(ph(), &now), 0u);
        ASSERT_EQ(now, c.state);
        sim()->setTimeScale(1.0);
    }
}

TEST_F(Recording, ArmSetsTheCommandTimeoutBackAlsoWhenItFails) {
    // The table belongs to this camera object, so swapping one entry catches the time-outs that
    // arming sets.
    NYX_EntryPoints& ep = cam().strAPIManager.strEntryPoints;
    g_realSetTimeouts = ep.Set_Timeouts;
    ep.Set_Timeouts = recordTimeouts;
    g_timeouts.clear();
    EXPECT_EQ(NYX_ArmCamera(ph()), 0u);
    // The last field, 1, limits the fault to one reply, so the next arm meets the camera's own
    // answer again.
    sim()->injectFault(nyx::sim::Fault{nyx::sim::FaultKind::ErrorReply, ARM_CAMERA, 0x80031031u, 1});
    EXPECT_EQ(NYX_ArmCamera(ph()), 0x80031031u);
    ASSERT_EQ(NYX_SetRecordingState(ph(), 1), 0u);
    EXPECT_EQ(NYX_ArmCamera(ph()), 0x80031022u);  // arm while recording
    // One pair for each of the three arms, successful, faulted and refused: 10000 before the
    // command and 400 after it. The recording start in between adds no entry.
    EXPECT_EQ(g_timeouts, (std::vector<DWORD>{10000, 400, 10000, 400, 10000, 400}));
    ep.Set_Timeouts = g_realSetTimeouts;
    // a camera that is not connected is refused before anything is sent
    clear();
    // Kept and put back after the call, so that the later steps and the teardown find the camera
    // connected.
    const WORD conn = cam().strAPIManager.wConnState;
    cam().strAPIManager.wConnState = NYX_CONN_OPENED | NYX_CONN_LOST;
    EXPECT_EQ(NYX_ArmCamera(ph()), 0xA00A3002u);
    cam().strAPIManager.wConnState = conn;
    EXPECT_TRUE(has(newLog(), "---NYX_ArmCamera Tried to call function, but handle is invalid.\r\n"));
    EXPECT_TRUE(sent().empty());
}

TEST_F(Recording, StructureStartsTheRecordingBeforeModeClockAndTimestamps) {
    ASSERT_EQ(NYX_ArmCamera(ph()), 0u);
    NYX_Recording r{};
    r.wSize = sizeof r;
    r.wRecState = 1;
    r.wAcquMode = 0;
    r.ucDay = 28;
    r.ucMonth = 2;
    r.wYear = 2025;
    r.wHour = 13;
    r.ucMin = 14;
    r.ucSec = 15;
    r.wTimeStampMode = 2;
    r.wRecordStopEventMode = 1;
    r.dwRecordStopDelayImages = 7;
    r.wReserved2[4] = 0xCDCD;  // carried on after the warning
    EXPECT_EQ(NYX_SetRecordingStruct(ph(), &r), 0u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetRecordingStruct warning! Set struct to zero!!\r\n"));
    const WORD order[] = {SET_STORAGE_MODE, SET_RECORDER_SUBMODE, SET_RECORDING_STATE, SET_ACQUIRE_MODE,
                          SET_DATE_TIME, SET_TIMESTAMP_MODE, SET_RECORD_STOP_EVENT};
    // Compares neighbours only. A missing code in the middle ranks last and breaks the chain at
    // its successor.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_LT(position(order[i]), position(order[i + 1])) << std::hex << order[i];
    // The last code has no successor, so its absence would pass the loop; this check closes that
    // gap.
    EXPECT_LT(position(SET_RECORD_STOP_EVENT), static_cast<std::ptrdiff_t>(sent().size()));
    EXPECT_EQ(cam().strRecording.wRecState, 1);
    EXPECT_EQ(cam().strRecording.ucDay, 28);
    EXPECT_EQ(cam().strRecording.dwRecordStopDelayImages, 7u);
    EXPECT_EQ(u32(request(SET_RECORD_STOP_EVENT), 6), 7u);

    // A wrong size is refused before any telegram goes out, and with another code than a null
    // pointer gets.
    r.wSize = 2;
    clear();
    EXPECT_EQ(NYX_SetRecordingStruct(ph(), &r), 0x800A3002u);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(NYX_SetRecordingStruct(ph(), nullptr), 0x800A3006u);
}

TEST_F(Recording, SettersTestTheirRangesBeforeSending) {
    EXPECT_EQ(NYX_SetStorageMode(ph(), 2), 0xA00A3001u);
    EXPECT_EQ(NYX_SetRecorderSubmode(ph(), 2), 0xA00A3001u);
    EXPECT_EQ(NYX_SetAcquireMode(ph(), 5), 0xA00A3001u);
    EXPECT_EQ(NYX_SetRecordingState(ph(), 2), 0xA00A3001u);
    // An empty transcript shows that the SDK itself refused the values; it relies on the clear()
    // that ends the fixture's set-up.
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(newLog(), "");  // range failures without a text of their own log nothing

    // time-stamp mode 3 needs the ASCII capability, which this camera has
    EXPECT_EQ(NYX_SetTimestampMode(ph(), 3), 0u);
    EXPECT_EQ(cam().strRecording.wTimeStampMode, 3);
    EXPECT_EQ(NYX_SetTimestampMode(ph(), 4), 0xA00A3001u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetTimestampMode Check wTimeStampMode\r\n"));

    EXPECT_EQ(NYX_SetAcquireModeEx(ph(), 5, 12, nullptr), 0u);
    const std::vector<BYTE> t = request(SET_ACQUIRE_MODE_EX);
    // The word at 4, the double word at 6 and four reserved double words from 10 to 25 leave one
    // byte of the 27; a null reserved pointer is sent as zeros.
    ASSERT_EQ(t.size(), 27u);
    EXPECT_EQ(u16(t, 4), 5);
    EXPECT_EQ(u32(t, 6), 12u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(u32(t, 10 + 4 * i), 0u);
    EXPECT_EQ(cam().strRecording.dwAcquModeExNumberImages, 12u);
}

TEST_F(Recording, TimestampModeThreeIsRefusedWithoutTheCapability) {
    // Binds another profile in place of the memory camera; mode 2 still passes there, so the
    // refusal concerns mode 3 alone.
    bind("scmos_gs");
    EXPECT_EQ(NYX_SetTimestampMode(ph(), 3), 0xA00A3001u);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(NYX_SetTimestampMode(ph(), 2), 0u);
}

// The two 0x0100 rows differ only in the capability bit, which takes the memory away. 0x1310 and
// 0x1302 share their high byte yet differ in the result, so that byte alone cannot decide.
TEST(RecorderMemory, CapabilityBitAndCameraTypes) {
    struct Case {
        WORD type;
        DWORD caps;
        bool memory;
    } cases[] = {{0x0100, 0, true}, {0x0100, NYX_CAPS_NO_RECORDER, false}, {0x0200, 0, false},
                 {0x0840, 0, false}, {0x1220, 0, false}, {0x1310, 0, false}, {0x1302, 0, true}};
    // Static, so it starts zeroed and stays off the stack; the cases share it, and each one sets
    // both fields anew.
    static NYX_Camera c;
    for (const Case& k : cases) {
        c.strGeneral.strCamType.wCameraType = k.type;
        c.strSensor.strDescription.dwGeneralCapsDESC1 = k.caps;
        EXPECT_EQ(nyx::sdk::HasRecorderMemory(c), k.memory) << std::hex << k.type;
    }
}

}  // namespace
