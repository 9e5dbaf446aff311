// The replay's arithmetic: start flags, start image, navigation targets,
// the enable rules of Play and the navigation buttons, the speed bar's place.
#include "frame/framestate.h"
#include "commands/replayrules.h"

#include <gtest/gtest.h>

using replay::Nav;

// Equality on the whole word, not a test of single bits, also catches an option that sets a bit
// too many: mathOn must give exactly 0x8008 | 0x4 = 0x800C.
TEST(ReplayRules, StartFlagsCarryEachOption) {
    MainFrameState s;
    EXPECT_EQ(replay::StartFlags(s), 0x8008u);
    const struct {
        // A pointer to member lets one loop set a different flag in each row.
        MainFrameState::byte MainFrameState::*flag;
        std::uint32_t bit;
    } rows[] = {{&MainFrameState::playStopAtEnd, 0x1},     {&MainFrameState::mathOn, 0x4},
                {&MainFrameState::recDamping, 0x200},      {&MainFrameState::liveMinMax, 0x400},
                {&MainFrameState::measureTest, 0x800},     {&MainFrameState::measureWindowOn, 0x1000},
                {&MainFrameState::replayReverse, 0x2000},  {&MainFrameState::histogramMeasureOn, 0x20000}};
    for (const auto& r : rows) {
        // A new state for each row keeps the bits of earlier rows from adding up.
        MainFrameState one;
        one.*r.flag = 1;
        EXPECT_EQ(replay::StartFlags(one), 0x8008u | r.bit) << std::hex << r.bit;
    }
    s.recStopAtEnd = 1;  // the recording's wrap option is not the replay's
    EXPECT_EQ(replay::StartFlags(s), 0x8008u);
}

TEST(ReplayRules, ReplayNearItsEndStartsOver) {
    // Zero and negative margins are raised to 1, other values pass unchanged.
    EXPECT_EQ(replay::StartMargin(0), 1);
    EXPECT_EQ(replay::StartMargin(-3), 1);
    EXPECT_EQ(replay::StartMargin(14), 14);
    // Forwards, the replay starts over once shown + margin reaches the last index: 93 + 5 = 98
    // stays below 99, 94 + 5 = 99 does not. The range 10..90 only supplies the restart image; 93
    // lies outside it and is still kept.
    const struct {
        int shown, recorded, margin, first, last;
        bool reverse;
        int start;
    } rows[] = {
        {93, 100, 5, 10, 90, false, 93},  // 6 images from the end: stays
        {94, 100, 5, 10, 90, false, 10},  // within 5 of the end: the range's first
        {99, 100, 1, 0, 99, false, 0},
        {7, 100, 5, 10, 90, true, 7},     // backwards: 7 > 5 + 1
        {6, 100, 5, 10, 90, true, 90},    // within margin + 1 of the start: the range's last
        {0, 0, 1, 0, 0, false, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(replay::StartImage(r.shown, r.recorded, r.margin, r.first, r.last, r.reverse), r.start)
            << r.shown << (r.reverse ? " backwards" : " forwards");
    // Image numbers count from 0, so 300 images end at 299. With none recorded the same sum would
    // give -1, hence the exception below.
    EXPECT_EQ(replay::ClampRangeLast(999, 300), 299);
    EXPECT_EQ(replay::ClampRangeLast(200, 300), 200);
    EXPECT_EQ(replay::ClampRangeLast(5, 0), 5);  // nothing recorded yet: the range stays
}

TEST(ReplayRules, NavigationTargets) {
    // The fast step in these rows is a twentieth of the recording, at least 10: 50 for 1000
    // images, 200 for 4000. Fast jumps land one short of a multiple of the step, a round number
    // when counted from 1: 100 + 50 gives 149, and 9 + 10 = 19 is already such a place. Targets
    // are then held within 0 and recorded - 1, so 995 goes to 999 and 3 goes to 0.
    const struct {
        Nav nav;
        int shown, recorded, target;
    } rows[] = {
        {Nav::FastRewind, 100, 1000, 49},   {Nav::FastForward, 100, 1000, 149},
        {Nav::FastForward, 995, 1000, 999}, {Nav::FastRewind, 3, 1000, 0},
        {Nav::Rewind, 0, 1000, 0},          {Nav::Rewind, 100, 1000, 99},
        {Nav::Forward, 100, 1000, 101},     {Nav::Forward, 999, 1000, 999},
        {Nav::First, 500, 1000, 0},         {Nav::Last, 5, 1000, 999},
        // small recordings step by 10 at least
        {Nav::FastForward, 0, 50, 9},       {Nav::FastForward, 9, 50, 19},
        {Nav::FastRewind, 19, 50, 9},       {Nav::FastForward, 45, 50, 49},
        // a recording of 4000 steps by 200
        {Nav::FastForward, 1000, 4000, 1199}, {Nav::FastRewind, 1000, 4000, 799},
    };
    for (const auto& r : rows)
        EXPECT_EQ(replay::NavigationTarget(r.nav, r.shown, r.recorded), r.target)
            << static_cast<int>(r.nav) << " from " << r.shown << " of " << r.recorded;
}

TEST(ReplayRules, PlayAndNavigationEnableRules) {
    MainFrameState s;
    s.camerasInitialised = 1;
    EXPECT_TRUE(replay::PlayEnabled(s, true));
    EXPECT_TRUE(replay::NavigationEnabled(s, true));
    EXPECT_FALSE(replay::PlayEnabled(s, false));
    EXPECT_FALSE(replay::NavigationEnabled(s, false));
    s.replaying = 1;  // a replay leaves both on
    EXPECT_TRUE(replay::PlayEnabled(s, true));
    EXPECT_TRUE(replay::NavigationEnabled(s, true));
    // Cleared so that the next refusal can come from the recording alone.
    s.replaying = 0;
    s.recording = 1;  // Play is the trigger of a single-trigger recording
    EXPECT_FALSE(replay::PlayEnabled(s, true));
    s.singleTriggerMode = 1;
    EXPECT_TRUE(replay::PlayEnabled(s, true));
    EXPECT_FALSE(replay::NavigationEnabled(s, true));
    s.recording = 0;
    // Each of these runs blocks both commands by itself, so each gets a new state with no other
    // flag set.
    for (MainFrameState::byte MainFrameState::*run :
         {&MainFrameState::referenceRunning, &MainFrameState::singleRunning, &MainFrameState::previewRunning,
          &MainFrameState::sequenceOutputRunning}) {
        MainFrameState t;
        t.camerasInitialised = 1;
        t.*run = 1;
        EXPECT_FALSE(replay::PlayEnabled(t, true));
        EXPECT_FALSE(replay::NavigationEnabled(t, true));
    }
    // The recording flag is already back to 0, so only the uninitialised cameras can turn
    // navigation off here.
    s.camerasInitialised = 0;
    EXPECT_FALSE(replay::NavigationEnabled(s, true));
}

TEST(ReplayRules, SpeedBarGoesBelowTheRecorderBarOrAboveNearTheScreenEnd) {
    // The bar sits 36 to the right of the recorder bar's left edge and 3 below its lower edge: 60
    // + 38 + 3 = 101.
    const replay::Point below = replay::SpeedBarPosition(100, 60, 38, 1080);
    EXPECT_EQ(below.x, 136);
    EXPECT_EQ(below.y, 101);
    // 1040 + 41 + 38 + 6 > 1080: up by twice the height
    const replay::Point above = replay::SpeedBarPosition(0, 1000, 38, 1080);
    EXPECT_EQ(above.x, 36);
    EXPECT_EQ(above.y, 1041 - 76);
    // The limit is inclusive: a top of 996 would give 1037 + 44 = 1081 and send the bar above.
    EXPECT_EQ(replay::SpeedBarPosition(0, 995, 38, 1080).y, 1036);  // 1036 + 44 = 1080 still fits
}
