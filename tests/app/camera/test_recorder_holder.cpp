// The recorder holder, and clearing a memory recorder with the process-wide
// clearing threads.
#include "camera/recorderbase.h"
#include "camera/recorderclear.h"
#include "recorder_test_util.h"

#include <algorithm>
#include <memory>
#include <thread>

using namespace recorder_test;

namespace {

using RecorderHolder = RecorderTest;
using RecorderClear = RecorderTest;

// Checks how a CRecorderHolder passes calls on to its memory recorder, and how a CRecorderMemory
// ring is zeroed by shared threads. The first test sets a format, prepares and adds one image,
// then confirms that calls for other recorder types throw and leave format, count and recorder as
// they were. The second fills a five-slot ring, clears it twice and checks the thread count, which
// must fall to 0 once the recorder is destroyed.
TEST_F(RecorderHolder, ForwardsToItsMemoryRecorderAndRejectsOtherTypesCalls) {
    CRecorderHolder holder(CRecorderHolder::TypeMemory);
    ASSERT_NE(holder.pRecorder, nullptr);
    EXPECT_EQ(holder.GetFormat(nullptr, nullptr), 0);
    EXPECT_EQ(holder.GetRecorderFlags(), 0);
    EXPECT_EQ(holder.SetFormat(32, 16, 4), 0);
    EXPECT_EQ(holder.Prepare(), 0);
    EXPECT_EQ(holder.GetCapacity(), 4u);
    EXPECT_GT(holder.GetMaxImages(), 4u);
    TestImage image(32, 16, 3, 1);
    EXPECT_EQ(holder.AddImage(image.rec), 0);
    EXPECT_EQ(holder.GetCount(), 1u);

    CRecorderBase* const recorder = holder.pRecorder;
    // Turns a thrown 32-bit code into a return value, with 0 meaning that nothing was thrown. An
    // exception of another type passes through and fails the test.
    auto thrown = [](auto call) -> std::uint32_t {
        try {
            call();
        } catch (std::uint32_t value) {
            return value;
        }
        return 0;
    };
    EXPECT_EQ(thrown([&] { holder.SetFile(32, 16, "rec.tif"); }), 0xA0104001u);
    EXPECT_EQ(thrown([&] { holder.SetCamera(nullptr); }), 0xA0104001u);
    EXPECT_EQ(holder.pRecorder, recorder);
    std::int32_t width = 0, height = 0;
    EXPECT_EQ(holder.GetFormat(&width, &height), 0);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 16);
    EXPECT_EQ(holder.GetCapacity(), 4u);
    EXPECT_EQ(holder.GetCount(), 1u);
    EXPECT_EQ(holder.IsConfigured(), 0);
    EXPECT_EQ(holder.IsReady(), 0);
    // There is no fourth recorder type.
    EXPECT_EQ(thrown([] { CRecorderHolder other(4); }), 0xA0104001u);
}

TEST_F(RecorderClear, ZeroesEveryImageOfALargeRingAndEndsItsThreadsOnDestruction) {
    constexpr int kW = 2560, kH = 2160;
    // hardware_concurrency may return 0 when the number is unknown, which leads to one expected
    // thread here.
    const int expectedThreads = std::thread::hardware_concurrency() >= 2 ? 2 : 1;
    // The second round shows that the threads start again after their count has dropped to 0.
    for (int round = 0; round < 2; ++round) {
        auto r = std::make_unique<CRecorderMemory>();
        r->SetFormat(kW, kH, 5);
        r->Prepare();
        ASSERT_EQ(r->GetCapacity(), 5u);
        TestImage image(kW, kH, 0x1234, 1);
        for (int n = 0; n < 5; ++n) r->AddImage(image.rec);
        EXPECT_EQ(r->Clear(), 0);
        EXPECT_EQ(RecorderClearThreadCount(), expectedThreads);
        for (std::uint32_t i = 0; i < 5; ++i) {
            const std::uint16_t* p = r->pImages[i].pixels;
            EXPECT_TRUE(std::all_of(p, p + std::size_t(kW) * kH, [](std::uint16_t v) { return v == 0; })) << i;
        }
        // A second clear reuses the running threads.
        r->AddImage(image.rec);
        EXPECT_EQ(r->Clear(), 0);
        // Five adds have wrapped the ring, so the sixth image lands in slot 0. Its last pixel,
        // index 2560 * 2160 - 1 = 5529599, shows that the clear reached the end of the slot.
        EXPECT_EQ(r->pImages[0].pixels[std::size_t(kW) * kH - 1], 0);
        r.reset();
        EXPECT_EQ(RecorderClearThreadCount(), 0);
    }
}

}  // namespace
