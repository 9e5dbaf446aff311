// The memory recorder: ring semantics, the shared budget, allocation and
// joining double images.
#include "camera/recorderprogress.h"
#include "recorder_test_util.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

using namespace recorder_test;

namespace {

using RecorderMemory = RecorderTest;

std::vector<std::string> Prompts() {
    std::vector<std::string> texts;
    for (const nyx::os::PromptRequest& r : nyx::os::headlessHistory()) texts.push_back(r.text);
    return texts;
}

// A ring of the given capacity (budget ample) of 16 x 4 images.
std::unique_ptr<CRecorderMemory> MakeRing(std::uint32_t capacity) {
    auto r = std::make_unique<CRecorderMemory>();
    r->SetFormat(16, 4, capacity);
    r->Prepare();
    return r;
}

// Number and first pixel of what GetImage(index) gives (-1, -1 on error).
std::pair<int, int> Read(CRecorderMemory& r, std::uint32_t index) {
    TestImage out(16, 4, 0xFFFF, -1);
    if (r.GetImage(index, out.rec) != 0) return {-1, -1};
    return {out.rec.info.iImageNumber, out.pixels[0]};
}

TEST_F(RecorderMemory, RingStoresWrapsAndMapsIndicesFromTheOldest) {
    auto r = MakeRing(3);
    ASSERT_EQ(r->GetCapacity(), 3u);
    std::vector<TestImage> images;
    for (int n = 1; n <= 4; ++n) images.emplace_back(16, 4, static_cast<std::uint16_t>(100 * n), n);

    EXPECT_EQ(r->AddImage(images[0].rec), 0);
    EXPECT_EQ(r->AddImage(images[1].rec), 0);
    // Before a wrap an index is its slot; the next write goes to slot 2.
    EXPECT_EQ(Read(*r, 0), std::make_pair(1, 100));
    EXPECT_EQ(Read(*r, 1), std::make_pair(2, 200));
    EXPECT_EQ(r->GetImage(3, images[0].rec), RECORDER_ERR_PARAMETER);
    void* p = nullptr;
    ASSERT_EQ(r->GetImagePointer(-1, &p), 0);
    EXPECT_EQ(p, r->pImages[2].pixels);
    ASSERT_EQ(r->GetImagePointer(-2, &p), 0);
    EXPECT_EQ(p, r->pImages[1].pixels);
    EXPECT_EQ(r->GetCount(), 2u);

    // The image that fills the last slot already reports the full ring.
    EXPECT_EQ(r->AddImage(images[2].rec), RECORDER_WARN_FULL);
    EXPECT_EQ(r->iWriteIndex, 0u);
    ASSERT_EQ(r->GetImagePointer(-2, &p), 0);
    EXPECT_EQ(p, r->pImages[2].pixels);

    EXPECT_EQ(r->AddImage(images[3].rec), RECORDER_WARN_FULL);
    EXPECT_EQ(Read(*r, 0), std::make_pair(2, 200));
    EXPECT_EQ(Read(*r, 1), std::make_pair(3, 300));
    EXPECT_EQ(Read(*r, 2), std::make_pair(4, 400));
    EXPECT_EQ(r->GetCount(), 3u);
    ASSERT_EQ(r->GetImagePointer(0, &p), 0);
    EXPECT_EQ(p, r->pImages[1].pixels);
    EXPECT_EQ(r->GetImagePointer(3, &p), RECORDER_ERR_PARAMETER);
    EXPECT_EQ(p, nullptr);

    // SetImage writes through the same mapping; Prepare resets the write state.
    TestImage replaced(16, 4, 7, 77);
    ASSERT_EQ(r->SetImage(0, replaced.rec), 0);
    EXPECT_EQ(Read(*r, 0), std::make_pair(77, 7));
    EXPECT_EQ(r->SetImage(3, replaced.rec), RECORDER_ERR_PARAMETER);
    r->Prepare();
    // Unchanged format: the images stay, the indices are the slots again.
    EXPECT_EQ(Read(*r, 0), std::make_pair(4, 400));
    EXPECT_EQ(Read(*r, 1), std::make_pair(77, 7));
    EXPECT_EQ(r->AddImage(images[0].rec), 0);
    EXPECT_EQ(Read(*r, 0), std::make_pair(1, 100));
}

TEST_F(RecorderMemory, WithoutImagesNothingIsStoredOrPointedAt) {
    CRecorderMemory r;
    TestImage image(16, 4, 5, 1);
    EXPECT_EQ(r.AddImage(image.rec), 0);
    EXPECT_EQ(r.GetCount(), 0u);
    EXPECT_EQ(r.Clear(), 0);
    void* p = &r;
    EXPECT_EQ(r.GetImagePointer(-1, &p), RECORDER_ERR_PARAMETER);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(r.GetImageInfo(0, image.rec), RECORDER_ERR_PARAMETER);
}

TEST_F(RecorderMemory, SetFormatMarksChangesAndLimitsTheCountToTheMaximum) {
    FakeMemory(kTotal, AvailFor(1024 * 1024));
    auto r = MakeRing(3);
    ASSERT_FALSE(r->bFormatChanged);
    const std::uint32_t maximum = r->GetMaxImages();
    ASSERT_GT(maximum, 3u);
    // Same size, count above the maximum: the maximum is requested.
    EXPECT_EQ(r->SetFormat(16, 4, maximum + 50), 0);
    EXPECT_EQ(CRecorderMemory::iRequestedImages, maximum);
    EXPECT_TRUE(r->bFormatChanged);
    EXPECT_EQ(r->GetMaxImages(), 0u);
    EXPECT_EQ(CRecorderMemory::iBudgetPercent, 90u);
    r->Prepare();
    EXPECT_EQ(r->GetCapacity(), maximum);

    // Same size and count: nothing changes, the next Prepare keeps the images.
    void* before = r->pImages;
    r->SetFormat(16, 4, maximum);
    EXPECT_FALSE(r->bFormatChanged);
    r->Prepare();
    EXPECT_EQ(static_cast<void*>(r->pImages), before);
}

TEST_F(RecorderMemory, PrepareSharesTheBudgetEquallyAmongAllRecorders) {
    const std::uint64_t setBytes = EntryBytes(64, 32) + EntryBytes(32, 32);
    FakeMemory(kTotal, AvailFor(setBytes * 51 / 1024 * 1024));
    CRecorderMemory older;
    older.SetFormat(64, 32, 1000);
    CRecorderMemory newer;
    const std::uint64_t sets = CRecorderMemory::qwMemoryBudget / setBytes * 90 / 100;
    ASSERT_EQ(sets, 45u);
    newer.SetFormat(32, 32, 1000);
    // The older one only resets its write state.
    older.Prepare();
    EXPECT_EQ(older.GetCapacity(), 0u);

    newer.Prepare();
    EXPECT_EQ(newer.GetMaxImages(), 39u);
    EXPECT_EQ(older.GetCapacity(), 39u);
    EXPECT_EQ(newer.GetCapacity(), 39u);
    EXPECT_EQ(CRecorderMemory::iRequestedImages, 39u);
    EXPECT_EQ(Prompts(), std::vector<std::string>{"Only 39 images can be allocated!"});
    EXPECT_EQ(nyx::os::headlessHistory()[0].style & nyx::os::MB_ICONMASK, nyx::os::MB_ICONINFORMATION);
    // Each keeps its own format.
    TestImage big(64, 32, 9, 1), small(32, 32, 8, 2);
    EXPECT_EQ(older.AddImage(big.rec), 0);
    EXPECT_EQ(newer.AddImage(small.rec), 0);
    EXPECT_EQ(older.pImages[0].pixels[64 * 32 - 1], 9);
}

TEST_F(RecorderMemory, PrepareWithCountZeroOnlyComputesTheMaximum) {
    CRecorderMemory r;
    r.SetFormat(64, 64, 0);
    const std::uint64_t expected = CRecorderMemory::qwMemoryBudget / EntryBytes(64, 64) * 90 / 100 - 6;
    EXPECT_EQ(r.Prepare(), 0);
    EXPECT_EQ(r.GetMaxImages(), expected);
    EXPECT_EQ(r.GetCapacity(), 0u);
    EXPECT_TRUE(r.bFormatChanged);
    EXPECT_TRUE(Prompts().empty());
}

TEST_F(RecorderMemory, TooLittleMemoryForSixSetsGivesNoImages) {
    // Five sets of budget: 90 % of it is 4 sets, fewer than the 6 kept back.
    FakeMemory(kTotal, AvailFor(EntryBytes(256, 256) * 5 / 1024 * 1024 + 1024));
    CRecorderMemory r;
    r.SetFormat(256, 256, 10);
    EXPECT_EQ(r.Prepare(), 0);
    EXPECT_EQ(r.GetMaxImages(), 0u);
    EXPECT_EQ(r.GetCapacity(), 0u);
    EXPECT_EQ(Prompts(), std::vector<std::string>{"Only 0 images can be allocated!"});
    // Straight after a construction the budget share is 0 until SetFormat.
    CRecorderMemory next;
    EXPECT_EQ(CRecorderMemory::iBudgetPercent, 0u);
}

TEST_F(RecorderMemory, BudgetFollowsTheRegistryValuesAndTheMemoryNow) {
    const std::uint64_t avail = AvailFor(2 * kGiB);
    const std::uint64_t usable = 2 * kGiB;
    struct Case {
        const char* name;
        bool storeMax;
        std::uint64_t storedMax;
        bool storeAvail;
        std::uint64_t storedAvail;
        std::uint64_t budget;     // expected qwMemoryBudget
        std::uint64_t availAfter;  // PhysAvailMem64 afterwards
    };
    const Case cases[] = {
        {"nothing stored: measured", false, 0, false, 0, usable, usable},
        {"same machine: stored budget re-used", true, kTotal, true, kGiB, kGiB, kGiB},
        {"same machine, no budget: measured", true, kTotal, false, 0, usable, usable},
        {"other machine size: measured again", true, 16 * kGiB, true, kGiB, usable, usable},
        {"stored budget above what is free now", true, kTotal, true, 3 * kGiB, usable, 3 * kGiB},
    };
    FakeMemory(kTotal, avail);
    for (const Case& c : cases) {
        DeleteBudgetValues();
        if (c.storeMax) WriteQword("PhysMaxMem64", c.storedMax);
        if (c.storeAvail) WriteQword("PhysAvailMem64", c.storedAvail);
        CRecorderMemory r;
        EXPECT_EQ(CRecorderMemory::qwMemoryBudget, c.budget) << c.name;
        std::uint64_t v = 0;
        EXPECT_TRUE(ReadQword("PhysMaxMem64", v) && v == kTotal) << c.name;
        EXPECT_TRUE(ReadQword("PhysAvailMem64", v) && v == c.availAfter) << c.name;
    }
}

TEST_F(RecorderMemory, ImagesHeldByOtherRecordersCountTowardsTheLimit) {
    CRecorderMemory first;
    first.SetFormat(256, 256, 100);
    first.Prepare();
    ASSERT_EQ(first.GetCapacity(), 100u);
    // Now the machine has less free (the first recorder's images among the used).
    const std::uint64_t held = EntryBytes(256, 256) * 100;
    FakeMemory(kTotal, AvailFor(kGiB / 4));
    CRecorderMemory second;
    EXPECT_EQ(CRecorderMemory::qwMemoryBudget, kGiB / 4 + held);
}

class ScriptedProgress : public IRecorderProgress {
public:
    std::vector<std::string>* log;
    int cancelAfterCommits;
    ScriptedProgress(std::vector<std::string>* l, int n) : log(l), cancelAfterCommits(n) {}
    ~ScriptedProgress() override { log->push_back("close"); }
    void SetAllocated(int percent) override { log->push_back("A" + std::to_string(percent)); }
    void SetCommitted(int percent) override {
        log->push_back("C" + std::to_string(percent));
        --cancelAfterCommits;
    }
    void EnableCancel() override { log->push_back("cancel enabled"); }
    bool IsCancelled() override { return cancelAfterCommits <= 0; }
    void PumpMessages() override {}
};

TEST_F(RecorderMemory, AllocationReportsProgressAndCancelStopsOnlyTheZeroing) {
    std::vector<std::string> log;
    const RecorderProgressFactory previous = SetRecorderProgressFactory(
        [&log] { return std::make_unique<ScriptedProgress>(&log, 2); });
    CRecorderMemory r;
    r.SetFormat(16, 16, 4);
    r.Prepare();
    SetRecorderProgressFactory(previous);
    EXPECT_EQ(log, (std::vector<std::string>{"A0", "A25", "A50", "A75", "cancel enabled", "C0", "C25", "close"}));
    EXPECT_EQ(r.GetCapacity(), 4u);  // all allocated
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(r.pImages[i].pixels[255], 0) << i;
}

// Slots of a camera's size are committed when they are allocated (a
// recording into them meets no page fault) and hold zeros.
TEST_F(RecorderMemory, LargeSlotsAreResidentAndZeroOnceAllocated) {
    CRecorderMemory r;
    r.SetFormat(512, 640, 3);  // 640 KiB a slot
    r.Prepare();
    ASSERT_EQ(r.GetCapacity(), 3u);
    const std::size_t bytes = 512 * 640 * 2;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::uint16_t* p = r.pImages[i].pixels;
        ASSERT_EQ(::mincore(const_cast<std::uint16_t*>(p), bytes, resident.data()), 0);
        EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char v) { return (v & 1) == 0; }), 0)
            << "pages not resident";
        EXPECT_EQ(std::count(p, p + bytes / 2, std::uint16_t{0}), static_cast<long>(bytes / 2));
    }
}

// A large image goes into its slot whole, every byte up to its odd end,
// also from a source that starts off the vector alignment.
TEST_F(RecorderMemory, LargeImagesAreStoredExactly) {
    constexpr int W = 517, H = 509;  // 526,306 bytes: no whole number of lines
    CRecorderMemory r;
    r.SetFormat(W, H, 2);
    r.Prepare();
    ASSERT_EQ(r.GetCapacity(), 2u);
    const std::size_t n = std::size_t{W} * H;
    for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE(offset);
        std::vector<std::uint16_t> source(n + offset);
        for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint16_t>(i * 2654435761u >> 7);
        ImageRecord in{};
        in.pixels = source.data() + offset;
        in.info.iWidth = W;
        in.info.iHeight = H;
        r.AddImage(in);
        TestImage out(W, H, 0, -1);
        ASSERT_EQ(r.GetImage(r.GetCount() - 1, out.rec), 0);
        EXPECT_TRUE(std::equal(out.pixels.begin(), out.pixels.end(), source.begin() + static_cast<long>(offset)));
    }
}

TEST_F(RecorderMemory, ANewFormatWithoutRoomDropsTheOldImages) {
    auto r = MakeRing(3);
    ASSERT_EQ(r->GetCapacity(), 3u);
    // A format so large that no set fits: the old slots (of the old size) go.
    r->SetFormat(65536, 32768, 3);
    r->Prepare();
    EXPECT_EQ(r->GetCapacity(), 0u);
    EXPECT_EQ(r->pImages, nullptr);
    TestImage image(16, 4, 1, 1);
    EXPECT_EQ(r->AddImage(image.rec), 0);
}

TEST_F(RecorderMemory, JoinDoubleImagesPairsEntriesAndReleasesTheUnpairedOne) {
    auto r = MakeRing(5);
    ASSERT_EQ(r->GetCapacity(), 5u);
    for (int n = 0; n < 5; ++n) {
        TestImage image(16, 4, static_cast<std::uint16_t>(n + 1), 10 + n);
        image.rec.info.stCaptureTime.wSecond = static_cast<std::uint16_t>(n);
        std::snprintf(image.rec.info.szText, sizeof image.rec.info.szText, "image %d", n);
        image.rec.info.stRangesA.iBWMin = 100 + n;
        image.rec.info.stRangesB.iBWMin = 200 + n;
        image.rec.info.iColor = 50 + n;  // kept by the target entry
        ASSERT_EQ(r->SetImage(static_cast<std::uint32_t>(n), image.rec), 0);
    }
    EXPECT_EQ(r->JoinDoubleImages(), 0);
    ASSERT_EQ(r->GetCapacity(), 2u);
    for (int j = 0; j < 2; ++j) {
        std::vector<std::uint16_t> pixels(16 * 4 * 2, 0);
        ImageRecord out{};
        out.pixels = pixels.data();
        ASSERT_EQ(r->GetImage(static_cast<std::uint32_t>(j), out), 0);
        const int i = 2 * j;
        EXPECT_EQ(pixels.front(), i + 1);
        EXPECT_EQ(pixels[16 * 4 - 1], i + 1);
        EXPECT_EQ(pixels[16 * 4], i + 2);
        EXPECT_EQ(pixels.back(), i + 2);
        EXPECT_EQ(out.info.iImageNumber, 10 + i);
        EXPECT_EQ(out.info.stCaptureTime.wSecond, i);
        EXPECT_STREQ(out.info.szText, ("image " + std::to_string(i)).c_str());
        EXPECT_EQ(out.info.iWidth, 16);
        EXPECT_EQ(out.info.iHeight, 8);
        EXPECT_EQ(out.info.bDoubleImage, 1);
        EXPECT_EQ(out.info.stRangesA.iBWMin, 100 + i);
        EXPECT_EQ(out.info.stRangesB.iBWMin, 200 + i + 1);
        EXPECT_EQ(out.info.iColor, 50 + j);
    }
    for (int k = 2; k < 5; ++k) EXPECT_EQ(r->pImages[k].pixels, nullptr) << k;
    EXPECT_TRUE(r->bFormatChanged);  // the next Prepare builds the ring again
}

// A block the camera had filled takes the place of the slot's block; the
// caller gets the slot's former block to fill next. Results and ring
// mapping are those of AddImage; a block of another size is copied.
TEST_F(RecorderMemory, ExchangedBlocksBecomeSlotsWithoutACopy) {
    auto r = MakeRing(2);
    r->SetBlockReserve(64);  // room for lines behind each image
    r->Prepare();
    ASSERT_EQ(r->GetCapacity(), 2u);
    ASSERT_EQ(r->BlockBytes(), 16u * 4 * 2 + 64);
    std::size_t bytes = 0;
    std::uint16_t* block = r->NewBlock(&bytes);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(bytes, r->BlockBytes());
    EXPECT_EQ(std::count(block, block + bytes / 2, std::uint16_t{0}), static_cast<long>(bytes / 2));

    std::vector<std::uint16_t*> stored;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        std::fill(block, block + 16 * 4, static_cast<std::uint16_t>(100 * n));
        ImageRecord image{};
        image.pixels = block;
        image.info.iImageNumber = n;
        std::uint16_t* const filled = block;
        const std::int32_t result = r->ExchangeImage(image, block, bytes);
        EXPECT_EQ(result, n >= 2 ? RECORDER_WARN_FULL : 0);
        EXPECT_NE(block, filled) << "the caller holds the slot's former block";
        ASSERT_NE(block, nullptr);
        void* newest = nullptr;
        ASSERT_EQ(r->GetImagePointer(-2, &newest), 0);
        EXPECT_EQ(newest, filled);
    }
    EXPECT_EQ(Read(*r, 0), std::make_pair(2, 200));
    EXPECT_EQ(Read(*r, 1), std::make_pair(3, 300));
    // the block in hand is none of the slots
    EXPECT_NE(block, r->pImages[0].pixels);
    EXPECT_NE(block, r->pImages[1].pixels);

    // a block of another size is copied and stays the caller's
    TestImage other(16, 4, 9, 4);
    std::uint16_t* mine = other.pixels.data();
    EXPECT_EQ(r->ExchangeImage(other.rec, mine, other.pixels.size() * 2), RECORDER_WARN_FULL);
    EXPECT_EQ(mine, other.pixels.data());
    EXPECT_EQ(Read(*r, 1), std::make_pair(4, 9));
    CRecorderMemory::ReleaseBlock(block, bytes);

    // without images there is no block to lend
    CRecorderMemory empty;
    EXPECT_EQ(empty.NewBlock(&bytes), nullptr);
    EXPECT_EQ(bytes, 0u);
}

}  // namespace
