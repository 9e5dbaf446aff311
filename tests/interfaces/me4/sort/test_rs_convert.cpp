// Lookup-table converters: table values, the square-root law checked from the
// camera's side, random-list balance, first-line time stamp, partial cycles.
#include "me4_sort.h"
#include "rs_convert.h"
#include "sort_ref.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>

using namespace nyx::me4;

namespace {

// The camera's compression for the square-root tables.
int compress(uint32_t v)
{
    // Identity up to 255, then the rounded root of 256 v, which joins at 256 because sqrt(256 *
    // 256) = 256. From 62079 on, 32 values share a code: 62079 gives 3987 and 65534 gives 3987 +
    // 107 = 4094, which leaves 4095 to 65535 alone.
    if (v < 256)
        return int(v);
    if (v < 62079)
        return int(std::floor(std::sqrt(256.0 * v) + 0.5));
    return v == 65535 ? 4095 : 3987 + int((v - 62079) / 32);
}

template <class C>
std::unique_ptr<C> built(int seed = 12345)
{
    auto c = std::make_unique<C>();
    EXPECT_EQ(0u, c->Build_Random(seed, 65536));
    return c;
}

uint16_t t1(const C_CONVERT_T1& c, int code, int offset) { return c.table()[size_t(code) * 256 + offset]; }
// The offset may be negative: the 128 leading entries keep code 0 with offset -127 at index 1.
uint16_t old(const C_CONVERT_OLD& c, int code, int offset) { return c.table()[128 + 32 * code + offset]; }

}  // namespace

TEST(Converters, T1Table)
{
    auto c = built<C_CONVERT_T1>();
    for (int k = 0; k < 240; ++k) {
        // Code 1000 covers 999.5² / 256 to 1000.5² / 256, that is 3903 to 3910.
        EXPECT_GE(t1(*c, 1000, k), 3903);
        EXPECT_LE(t1(*c, 1000, k), 3910);
        EXPECT_TRUE(t1(*c, 256, k) == 256 || t1(*c, 256, k) == 257);
        EXPECT_EQ(65535, t1(*c, 4095, k));
        EXPECT_EQ(200, t1(*c, 200, k));
    }
    EXPECT_EQ(3987, linearTopCode());
    // Runs of one to six values divide the 240 offsets evenly. Code 784 covers 2398 to 2404, seven
    // values, and 240 = 34 x 7 + 2 leaves the first incomplete cycle.
    EXPECT_EQ(784, c->firstPartialCode());
    EXPECT_EQ(4095, c->endPartialCode());
    const CycleRecord lin = c->cycleRecords()[4000], top = c->cycleRecords()[4095];
    // Code 4000 has 32 values: seven full cycles fill offsets 0 to 223, so the incomplete one
    // starts at 224 and holds 16 entries.
    EXPECT_EQ((std::array<int, 4>{224, 16, 32, 16}), (std::array<int, 4>{lin.start, lin.count, lin.length, lin.phase}));
    EXPECT_EQ((std::array<int, 4>{0, 0, 32, 0}), (std::array<int, 4>{top.start, top.count, top.length, top.phase}));
    EXPECT_EQ(0, c->cycleRecords()[0].length);
}

TEST(Converters, T2Table)
{
    auto c = built<C_CONVERT_T2>();
    // Each code has two entries, the first value of its run and the number of values. Code 257
    // starts at 258 because 256.5² / 256 is just above 257.
    auto pair = [&](int code) { return std::make_pair(int(c->table()[2 * code]), int(c->table()[2 * code + 1])); };
    EXPECT_EQ(std::make_pair(258, 2), pair(257));
    EXPECT_EQ(std::make_pair(62048, 31), pair(3986));
    EXPECT_EQ(std::make_pair(62079, 32), pair(3987));
    EXPECT_EQ(std::make_pair(65535, 1), pair(4095));
    EXPECT_EQ(std::make_pair(17, 1), pair(17));
}

// Every 16-bit value the camera can send comes back within its code's range,
// and every entry of a code's range is a value the camera maps to that code.
TEST(Converters, SquareRootTablesInvertTheCameraLaw)
{
    auto a = built<C_CONVERT_T1>();
    auto b = built<C_CONVERT_T2>();
    std::map<int, std::pair<uint32_t, uint32_t>> range;  // code -> [lo, hi]
    for (uint32_t v = 0; v <= 65535; ++v) {
        const int code = compress(v);
        // Values arrive in rising order, so the first insertion fixes the lower end and each later
        // hit moves the upper end. This relies on compress() never falling.
        auto [it, fresh] = range.try_emplace(code, v, v);
        if (!fresh)
            it->second.second = v;
    }
    // All 4096 codes must occur, otherwise the loop below would skip table entries unnoticed.
    ASSERT_EQ(4096u, range.size());
    for (const auto& [code, r] : range) {
        const uint32_t first = b->table()[2 * code], count = b->table()[2 * code + 1];
        EXPECT_EQ(r.first, first) << code;
        EXPECT_EQ(r.second - r.first + 1, count) << code;
        for (int k = 0; k < 240; ++k) {
            const uint32_t v = t1(*a, code, k);
            ASSERT_TRUE(v >= r.first && v <= r.second) << "code " << code << " offset " << k;
        }
    }
}

TEST(Converters, OldTable)
{
    auto c = built<C_CONVERT_OLD>();
    EXPECT_EQ(131680u, c->table().size());
    EXPECT_EQ(0, old(*c, 0, -127));
    // The square law would give about 65823 at fine index 32 * 4095 + 127 = 131167, beyond 16
    // bits, so the table is capped.
    EXPECT_EQ(65535, old(*c, 4095, 127));
    EXPECT_EQ(255, old(*c, 255, 0));
    EXPECT_EQ(256, old(*c, 255, 16));
    EXPECT_EQ(263, old(*c, 255, 31));
    EXPECT_EQ(251, old(*c, 252, 29));
    EXPECT_EQ(252, old(*c, 252, 28));  // not one of the fixed entries
    // 32 * 312 + 16 = 10000; the expression comes to 382.09 and is cut to 382.
    EXPECT_EQ(int(10000.0 * 10000.0 / 256 / 1021 - 0.5), old(*c, 312, 16));  // fine index 10000
    EXPECT_EQ(65535, old(*c, 4090, 0));
}

TEST(Converters, RandomListsAreBalanced)
{
    struct Case {
        std::unique_ptr<C_RS_CONVERT> c;
        int lo, hi, minCount, maxCount;
    };
    // 65536 entries spread over 240 values give 273 or 274 each, over 32 values exactly 2048, and
    // over the 255 values from -127 to 127 either 257 or 258.
    Case cases[] = {{std::make_unique<C_CONVERT_T1>(), 0, 239, 273, 274},
                    {std::make_unique<C_CONVERT_T2>(), 0, 31, 2048, 2048},
                    {std::make_unique<C_CONVERT_OLD>(), -127, 127, 257, 258}};
    for (Case& k : cases) {
        // The seed changes from run to run because the balance must hold for any seed, not for one
        // chosen list.
        ASSERT_EQ(0u, k.c->Build_Random(int(time(nullptr)), 1000));
        ASSERT_EQ(65536, k.c->listSize());  // a small size becomes 65536
        EXPECT_EQ(0u, k.c->listPosition());
        std::map<int, int> counts;
        for (int32_t v : k.c->randomList())
            ++counts[v];
        // The number of distinct values together with the smallest and largest key shows that no
        // value in the range is missing.
        EXPECT_EQ(k.hi - k.lo + 1, int(counts.size())) << int(k.c->kind());
        EXPECT_EQ(k.lo, counts.begin()->first);
        EXPECT_EQ(k.hi, counts.rbegin()->first);
        for (const auto& [v, n] : counts)
            EXPECT_TRUE(n >= k.minCount && n <= k.maxCount) << "kind " << int(k.c->kind()) << " value " << v << ": " << n;
    }
}

TEST(Converters, SeedDecidesTheList)
{
    C_CONVERT_T2 a, b, c;
    a.Build_Random(7, 65536);
    b.Build_Random(7, 65536);
    c.Build_Random(8, 65536);
    EXPECT_EQ(a.randomList(), b.randomList());
    EXPECT_NE(a.randomList(), c.randomList());
    EXPECT_EQ(7, a.seed());
    // Destroying must empty the list and the table and reset the size, which the reordering calls
    // rely on to refuse a destroyed converter.
    a.destroy();
    EXPECT_TRUE(a.randomList().empty());
    EXPECT_TRUE(a.table().empty());
    EXPECT_EQ(0, a.listSize());
}

TEST(Converters, FirstLineKeepsTheBinaryTimestamp)
{
    for (auto c : std::initializer_list<std::shared_ptr<C_RS_CONVERT>>{
             built<C_CONVERT_T1>(), built<C_CONVERT_T2>(), built<C_CONVERT_OLD>()}) {
        std::vector<uint16_t> codes(32);
        for (int i = 0; i < 32; ++i)
            codes[i] = uint16_t(i < 14 ? (i * 7) % 10 : 1000 + i);  // BCD-like stamp digits, then image
        const auto packed = sortref::pack12(codes, 32, 1, 24);
        std::vector<WORD> first(32), plain(32);
        // The table offset is added before the call, so negative random values of the old
        // converter index entries ahead of this pointer that still belong to the table.
        const uint16_t* table = c->table().data() + c->tableOffset();
        const int32_t* r1 = c->randomList().data() + 100;
        const int32_t* r2 = r1;
        c->convert_first_line(32, first.data(), packed.data(), table, r1);
        c->convert_line(32, plain.data(), packed.data(), table, r2);
        for (int i = 0; i < 14; ++i)
            EXPECT_EQ(codes[i], first[i]) << "kind " << int(c->kind()) << " sample " << i;
        // Both calls advance the pointer they are given: the first line takes 32 - 14 = 18
        // entries, a plain line all 32.
        EXPECT_EQ(32 - 14, r1 - (c->randomList().data() + 100));
        EXPECT_EQ(32, r2 - (c->randomList().data() + 100));
    }
}

// Rotating the incomplete cycles spreads the 240 offsets evenly over a run:
// over A rotations every value of the run is addressed equally often.
TEST(Converters, PartialCyclesRotateThroughTheRun)
{
    auto c = built<C_CONVERT_T1>();
    const int code = c->firstPartialCode();
    // A copy, so the loop bound and the run length stay fixed while the rotation changes the
    // converter.
    const CycleRecord rec = c->cycleRecords()[size_t(code)];
    ASSERT_NE(0, rec.count);
    const SqrtRun run = squareRootRun(code);
    ASSERT_EQ(run.count, rec.length);
    std::map<int, int> uses;
    for (int i = 0; i < rec.length; ++i) {
        c->rotate_partial_cycles(0);
        for (int k = 0; k < 240; ++k) {
            const int v = t1(*c, code, k);
            ASSERT_TRUE(v >= int(run.first) && v < int(run.first + run.count));
            ++uses[v];
        }
    }
    ASSERT_EQ(size_t(rec.length), uses.size());
    // With seven values, each of the seven rotations has 34 full cycles, and the two extra entries
    // reach each value twice in total: 7 x 34 + 2 = 240.
    for (const auto& [v, n] : uses)
        EXPECT_EQ(240, n) << v;
    c->reset_partial_cycles();
    // After the reset the run simply repeats from its first value: offset 239 is 239 % 7 = 1, the
    // second value.
    for (int k = 0; k < 240; ++k)
        EXPECT_EQ(run.first + k % run.count, t1(*c, code, k));
}
