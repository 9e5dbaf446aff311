// The camera scan's rules without cameras: what a probe result means for a
// family's search, the probe's order over the families and board numbers,
// and the numbering by the cameras' own camera numbers.
#include "frame/scanrules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// These names are also the keys of ScriptedProbe::results, so a script has to spell them exactly
// like this. A value other than VQ4 and Lorvanta comes out as "Brevisto".
const char* nameOf(CameraFamily f) {
    return f == CameraFamily::VQ4 ? "VQ4" : (f == CameraFamily::Lorvanta ? "Lorvanta" : "Brevisto");
}

// A probe over scripted results: (family, board) -> result, anything else -1.
struct ScriptedProbe {
    // Neither this script nor the logs below are cleared by run(), so each object serves for one
    // run.
    std::map<std::pair<std::string, int>, int> results;
    std::vector<std::string> tries;    // "Lorvanta 2 -> slot 1, index 1"
    std::vector<std::string> found;    // "Lorvanta @0"
    int count = 0;

    void run(int slotCount = 8) {
        count = RunCameraProbe(
            slotCount,
            [&](CameraFamily family, int slot, int board, int index) {
                // Logged before the result is looked up, so failed and unscripted attempts appear
                // too and the last entry shows where the probe stopped.
                tries.push_back(std::string(nameOf(family)) + " " + std::to_string(board) + " -> slot " +
                                std::to_string(slot) + ", index " + std::to_string(index));
                // find() rather than operator[], which would insert a 0 for an unscripted board,
                // and 0 means a camera was found.
                auto it = results.find({nameOf(family), board});
                return it == results.end() ? -1 : it->second;
            },
            [&](CameraFamily family, int slot) { found.push_back(std::string(nameOf(family)) + " @" + std::to_string(slot)); },
            nullptr);
    }
};

}  // namespace

// For the board families a failure ends the search when it holds every bit of a mask. -100 is
// 0xFFFFFF9C and holds 0x80004004; -22 is 0xFFFFFFEA, lacks bit 2 and goes on. 0x80002006 ends the
// search for Lorvanta only. Brevisto's -113 is 0xFFFFFF8F and holds 0x80004004 as well, yet must
// go on, so it needs a rule that comes before the mask.
TEST(ScanRules, ProbeResultsByFamily) {
    struct Case {
        CameraFamily family;
        int result;
        ProbeVerdict verdict;
    } const cases[] = {
        {CameraFamily::VQ4, 0, ProbeVerdict::Found},
        {CameraFamily::VQ4, -1, ProbeVerdict::EndSearch},
        {CameraFamily::VQ4, static_cast<int>(0x80104004u), ProbeVerdict::EndSearch},
        {CameraFamily::Lorvanta, 0, ProbeVerdict::Found},
        {CameraFamily::Lorvanta, -22, ProbeVerdict::TryNextBoard},
        {CameraFamily::Lorvanta, 5, ProbeVerdict::TryNextBoard},
        {CameraFamily::Lorvanta, -1, ProbeVerdict::EndSearch},  // every bit set
        {CameraFamily::Lorvanta, -4, ProbeVerdict::EndSearch},
        {CameraFamily::Lorvanta, -100, ProbeVerdict::EndSearch},
        {CameraFamily::Lorvanta, static_cast<int>(0x80004004u), ProbeVerdict::EndSearch},
        {CameraFamily::Lorvanta, static_cast<int>(0x80104004u), ProbeVerdict::EndSearch},  // the missing driver
        {CameraFamily::Lorvanta, static_cast<int>(0x80002006u), ProbeVerdict::EndSearch},
        {CameraFamily::Lorvanta, static_cast<int>(0x80002004u), ProbeVerdict::TryNextBoard},  // neither mask whole
        {CameraFamily::Brevisto, 0, ProbeVerdict::Found},
        {CameraFamily::Brevisto, -113, ProbeVerdict::TryNextBoard},
        {CameraFamily::Brevisto, -22, ProbeVerdict::TryNextBoard},
        {CameraFamily::Brevisto, -4, ProbeVerdict::EndSearch},
        {CameraFamily::Brevisto, static_cast<int>(0x80104004u), ProbeVerdict::EndSearch},
        {CameraFamily::Brevisto, static_cast<int>(0x80002006u), ProbeVerdict::TryNextBoard},
        {CameraFamily::Brevisto, -100, ProbeVerdict::EndSearch},  // holds the bits of 0x80004004
        {CameraFamily::Brevisto, 7, ProbeVerdict::TryNextBoard},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyProbeResult(c.family, c.result), c.verdict) << nameOf(c.family) << " " << c.result;
}

TEST(ScanRules, TwoLorvantaBoardsAndOneBrevistoFillSlotsZeroToTwo) {
    ScriptedProbe p;
    // VQ4 is left unscripted, so its board 0 answers -1 and that search ends without taking a
    // slot.
    p.results = {{{"Lorvanta", 0}, 0}, {{"Lorvanta", 1}, 0}, {{"Lorvanta", 2}, -4},
                 {{"Brevisto", 0}, 0}, {{"Brevisto", 1}, -4}};
    p.run();
    EXPECT_EQ(p.count, 3);
    EXPECT_EQ(p.found, (std::vector<std::string>{"Lorvanta @0", "Lorvanta @1", "Brevisto @2"}));
    // Board numbers start again at 0 for each family while the slot counts on over all of them.
    // The failed Lorvanta 2 leaves slot 2 free, and Brevisto 0 gets it.
    EXPECT_EQ(p.tries, (std::vector<std::string>{"VQ4 0 -> slot 0, index 0", "Lorvanta 0 -> slot 0, index 0",
                                                 "Lorvanta 1 -> slot 1, index 1", "Lorvanta 2 -> slot 2, index 2",
                                                 "Brevisto 0 -> slot 2, index 2", "Brevisto 1 -> slot 3, index 3"}));
}

TEST(ScanRules, MinusTwentyTwoGoesOnMinusHundredEnds) {
    ScriptedProbe goesOn;
    goesOn.results = {{{"Lorvanta", 0}, -22}, {{"Lorvanta", 1}, 0}, {{"Lorvanta", 2}, -4}, {{"Brevisto", 0}, -4}};
    goesOn.run();
    // Board 1 lands in slot 0: the -22 of board 0 moves the search to the next board but uses up
    // no slot.
    EXPECT_EQ(goesOn.found, (std::vector<std::string>{"Lorvanta @0"}));

    ScriptedProbe ends;
    // Lorvanta 1 would succeed if it were asked; it is scripted so that an empty `found` proves
    // the search ended at board 0.
    ends.results = {{{"Lorvanta", 0}, -100}, {{"Lorvanta", 1}, 0}, {{"Brevisto", 0}, -4}};
    ends.run();
    EXPECT_TRUE(ends.found.empty());
    EXPECT_EQ(ends.tries.size(), 3u);  // VQ4 0, Lorvanta 0, Brevisto 0
}

TEST(ScanRules, AVQ4CameraEndsTheBoardSearchesAndBoardsStopAtEight) {
    ScriptedProbe vq4;
    // Lorvanta 0 would be found too, so its absence below shows that the board families are
    // skipped once a VQ4 camera is there.
    vq4.results = {{{"VQ4", 0}, 0}, {{"VQ4", 1}, 0}, {{"Lorvanta", 0}, 0}};
    vq4.run();
    EXPECT_EQ(vq4.found, (std::vector<std::string>{"VQ4 @0", "VQ4 @1"}));
    EXPECT_EQ(vq4.tries.back(), "VQ4 2 -> slot 2, index 2");  // the failure ends it; no board family tried

    ScriptedProbe endless;  // Brevisto answers -113 on every board: boards 0..8, then the search ends
    endless.results = {{{"Lorvanta", 0}, -4}};
    // Scripted well past board 8, so that the stop comes from the probe's own limit and not from
    // the -1 of an unscripted board.
    for (int b = 0; b < 20; ++b) endless.results[{"Brevisto", b}] = -113;
    endless.run();
    // Two tries for VQ4 0 and Lorvanta 0, which both end their searches, then nine for Brevisto
    // boards 0 to 8. No slot is filled, so the slot stays 0 throughout.
    EXPECT_EQ(endless.tries.size(), 2u + 9u);
    EXPECT_EQ(endless.tries.back(), "Brevisto 8 -> slot 0, index 0");

    ScriptedProbe full;  // every slot filled: the probe stops at the eighth camera
    for (int b = 0; b < 20; ++b) full.results[{"VQ4", b}] = 0;
    full.run();
    EXPECT_EQ(full.count, 8);
    // VQ4 8 would answer 0 as well, but with all eight slots filled there is no ninth call.
    EXPECT_EQ(full.tries.size(), 8u);
}

TEST(ScanRules, NumberingByCameraNumbers) {
    // The cast makes this a negative int, so it cannot be mistaken for a camera number.
    constexpr int kEmpty = static_cast<int>(0xA0104007u);  // what an empty slot answers
    struct Case {
        const char* what;
        std::vector<int> numbers;
        std::vector<std::uint8_t> present;
        // 1 where the slot holds a camera. The numbers are used only with at least two cameras
        // whose numbers are all known and different; they may have gaps, as 5 and 0 do below.
        bool used;
        // Entry i is the slot that goes to place i, not the new place of slot i: numbers {2, 0, 1}
        // give {1, 2, 0}, since slot 1 holds number 0. Each slot appears once, empty ones
        // included. For {5, 0, ...}, exchanging places 0 and 1 puts slot 1 first, then exchanging
        // places 1 and 5 puts slot 0 at 5 and leaves empty slot 5 at place 1.
        std::vector<int> order;
    } const cases[] = {
        {"two unique numbers", {1, 0, kEmpty, kEmpty}, {1, 1, 0, 0}, true, {1, 0, 2, 3}},
        {"already in order", {0, 1, kEmpty}, {1, 1, 0}, true, {0, 1, 2}},
        {"one camera", {3, kEmpty}, {1, 0}, false, {}},
        {"a camera that does not know its number", {0, -1, kEmpty}, {1, 1, 0}, false, {}},
        {"a number twice", {2, 2, kEmpty}, {1, 1, 0}, false, {}},
        {"three cameras rotated", {2, 0, 1, kEmpty}, {1, 1, 1, 0}, true, {1, 2, 0, 3}},
        {"a camera below slot 4 moves to its number", {5, 0, kEmpty, kEmpty, kEmpty, kEmpty}, {1, 1, 0, 0, 0, 0}, true,
         {1, 5, 2, 3, 4, 0}},
        {"a number seen only beyond slot 3", {1, kEmpty, kEmpty, kEmpty, 0}, {1, 0, 0, 0, 1}, false, {}},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.numbers.size());
        EXPECT_EQ(UseCameraNumbers(c.numbers.data(), c.present.data(), n), c.used) << c.what;
        // With the numbers refused there is no order to compare, which is why those cases leave
        // `order` empty.
        if (!c.used) continue;
        // Must have room for n entries, as the function gets only a pointer. It starts as zeros,
        // so an entry left unwritten would show up as a second slot 0.
        std::vector<int> order(n);
        OrderByCameraNumbers(c.numbers.data(), c.present.data(), n, order.data());
        EXPECT_EQ(order, c.order) << c.what;
    }
}
