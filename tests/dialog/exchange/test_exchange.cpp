// The camera structure exchange with the three layouts, by byte patterns:
// a destination changes only in the ranges its layout lists, the older
// layouts' first 4 and last 80 bytes never, and the fallbacks take exactly
// their fields.
#include "camera_exchange.h"
#include "vq4_dlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using nyx::dlg::copyFromDialog;
using nyx::dlg::copyIntoDialog;

// Copies the word in host byte order with memcpy, so the offset needs no alignment. The caller
// keeps off + 2 within the buffer, since nothing here checks it.
void putWord(Bytes& b, std::size_t off, WORD w) { std::memcpy(b.data() + off, &w, 2); }

Bytes pattern(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    // Values run from 1 to 251, so no byte is zero. With seed 3 the first two bytes are 4 and 135,
    // with seed 77 they are 78 and 209. Any two of the seeds 3, 9 and 77 differ at every equal
    // offset, so a copied byte can be told from an untouched one.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + seed) % 251 + 1);
    return b;
}

// Offsets of the parts in the older layouts.
struct Old {
    WORD size;
    // Byte offsets from the start of the structure; each points at the size word that opens the
    // part.
    std::size_t timing, storage, recording, image, api;
};
// The timing part has 4476 - 3336 = 1140 bytes here, but 4368 - 2016 = 2352 in the smaller layout,
// which is as much as the dialog's copy uses. In both, the last part ends 80 bytes before the
// structure does: 7008 + 3184 = 10192 = 10272 - 80.
constexpr Old k10272{10272, 3336, 4476, 4664, 4764, 7008};
constexpr Old k10168{10168, 2016, 4368, 4556, 4656, 6904};

Bytes dialogCopy() {
    // The size words must agree with the offsets: 4 + 1460 = 1464, 1464 + 8000 = 9464, 9464 + 2352
    // = 11816. The image part ends at 14348, so 4 bytes lie between it and the part at 14352.
    Bytes c = pattern(17616, 3);
    putWord(c, 0, 17616);
    putWord(c, 2, 102);
    putWord(c, 4, 1460);
    putWord(c, 1464, 8000);
    putWord(c, 9464, 2352);
    putWord(c, 11816, 188);
    putWord(c, 12004, 100);
    putWord(c, 12104, 2244);
    putWord(c, 14352, 3184);
    return c;
}

// An older structure whose part size words match the copy's, except the
// sensor's and the timing's when asked.
Bytes oldStruct(const Old& o, bool sensorMatches, bool timingMatches) {
    Bytes b = pattern(o.size, 77);
    putWord(b, 0, o.size);
    putWord(b, 4, 1460);
    // A differing sensor part takes just the room before the timing part: 1464 + 1872 = 3336, or
    // 1464 + 552 = 2016.
    putWord(b, 1464, sensorMatches ? 8000 : (o.size == 10272 ? 1872 : 552));
    putWord(b, o.timing, timingMatches ? 2352 : 1140);
    putWord(b, o.storage, 188);
    putWord(b, o.recording, 100);
    putWord(b, o.image, 2244);
    putWord(b, o.api, 3184);
    return b;
}

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;  // [from, to)

// Every byte that differs between before and after lies in one of the ranges.
void expectChangesWithin(const Bytes& before, const Bytes& after, const Ranges& allowed) {
    for (std::size_t i = 0; i < before.size(); ++i) {
        // A byte rewritten with its old value passes unseen, so the tests also compare the copied
        // fields themselves.
        if (before[i] == after[i]) continue;
        bool ok = false;
        for (auto [from, to] : allowed) ok = ok || (i >= from && i < to);
        // ASSERT leaves only this helper at the first stray byte; the calling test goes on with
        // its other checks.
        ASSERT_TRUE(ok) << "byte " << i << " changed";
    }
}

bool same(const Bytes& a, std::size_t ao, const Bytes& b, std::size_t bo, std::size_t n) {
    return std::memcmp(a.data() + ao, b.data() + bo, n) == 0;
}

struct Case {
    const Old* layout;
    bool sensorMatches, timingMatches;
};

class OldLayouts : public ::testing::TestWithParam<Case> {};

TEST_P(OldLayouts, GetChangesOnlyListedRanges) {
    const Case c = GetParam();
    const Old& o = *c.layout;
    const Bytes copy = dialogCopy();
    const Bytes before = oldStruct(o, c.sensorMatches, c.timingMatches);
    Bytes out = before;
    ASSERT_EQ(copyFromDialog(copy.data(), out.data()), NYX_NOERROR);

    // The second range runs from the storage part to the end of the last part, so it also admits
    // the 4 bytes before offset 6904 in the 10168 layout.
    Ranges allowed = {{4, 1464}, {o.storage, o.api + 3184}};
    // With differing sizes the range starts at 1468, so the destination's own sensor size word at
    // 1464 has to survive. The other 34 bytes sit at 3224 or 1904, depending on the layout.
    if (c.sensorMatches) allowed.push_back({1464, 9464});
    else allowed.push_back({1468, 1468 + 436}), allowed.push_back({o.size == 10272 ? 3224u : 1904u, o.size == 10272 ? 3258u : 1938u});
    // A differing 10272 timing part keeps its size word too, as 3338 is 3336 + 2. A differing
    // 10168 part adds no range, so any change in it fails.
    if (c.timingMatches) allowed.push_back({o.timing, o.timing + 2352});
    else if (o.size == 10272) allowed.push_back({3338, 4424});
    expectChangesWithin(before, out, allowed);
    EXPECT_TRUE(same(out, 0, before, 0, 4));
    EXPECT_TRUE(same(out, o.size - 80, before, o.size - 80, 80));

    EXPECT_TRUE(same(out, 4, copy, 4, 1460));
    EXPECT_TRUE(same(out, o.api, copy, 14352, 3184));
    EXPECT_TRUE(same(out, o.storage, copy, 11816, 188));
    if (!c.sensorMatches) {
        EXPECT_TRUE(same(out, 1468, copy, 1468, 436)) << "description";
        // The 34 bytes split into 14 fields bytes, a gap of 2 and 18 more: 3224 + 14 + 2 = 3240 in
        // the copy.
        const std::size_t fmt = o.size == 10272 ? 3224 : 1904;
        EXPECT_TRUE(same(out, fmt, copy, 3224, 14)) << "format, ROI, binning";
        EXPECT_TRUE(same(out, fmt + 16, copy, 3240, 18)) << "pixel rate .. noise filter";
        EXPECT_TRUE(same(out, fmt + 14, before, fmt + 14, 2)) << "the gap is not a field";
        if (o.size == 10272) {
            EXPECT_TRUE(same(out, 1904, before, 1904, 296)) << "description 2 goes into the dialog only";
        }
    }
    if (c.timingMatches) {
        EXPECT_TRUE(same(out, o.timing, copy, 9464, 2352));
    } else if (o.size == 10272) {
        // Timing fields lie 6128 bytes further on in the dialog's copy than in the 10272 layout,
        // for example 3338 + 6128 = 9466. The tables exchange 64 bytes, which is 16 entries of 4
        // bytes.
        EXPECT_TRUE(same(out, 3338, copy, 9466, 4)) << "time bases";
        EXPECT_TRUE(same(out, 3352, copy, 9480, 64)) << "delay table";
        EXPECT_TRUE(same(out, 3872, copy, 10000, 64)) << "exposure table";
        EXPECT_TRUE(same(out, 4384, copy, 10512, 20)) << "trigger .. FPS exposure mode";
        EXPECT_TRUE(same(out, 4404, copy, 10532, 2)) << "modulation";
        EXPECT_TRUE(same(out, 4406, before, 4406, 2)) << "synchronisation is not exchanged";
        EXPECT_TRUE(same(out, 4420, copy, 10548, 4)) << "monitor offset";
        EXPECT_TRUE(same(out, 3356 + 60, before, 3356 + 60, 4)) << "17th delay entry";
    } else {
        EXPECT_TRUE(same(out, o.timing, before, o.timing, 2352)) << "10168 skips a differing timing part";
    }
}

TEST_P(OldLayouts, SetChangesOnlyListedRangesOfTheCopy) {
    const Case c = GetParam();
    const Old& o = *c.layout;
    const Bytes in = oldStruct(o, c.sensorMatches, c.timingMatches);
    const Bytes before = dialogCopy();
    Bytes copy = before;
    ASSERT_EQ(copyIntoDialog(copy.data(), in.data()), NYX_NOERROR);

    Ranges allowed = {{4, 1464}, {11816, 17536}};
    // The opposite direction is wider for 10272: the range reaches 1904 + 296 = 2200, because the
    // second description is taken into the copy though it is never given out.
    if (c.sensorMatches) allowed.push_back({1464, 9464});
    else allowed.push_back({1468, o.size == 10272 ? 2200u : 1904u}), allowed.push_back({3224, 3258});
    if (c.timingMatches) allowed.push_back({9464, 9464 + 2352});
    else if (o.size == 10272) allowed.push_back({9466, 10552});
    expectChangesWithin(before, copy, allowed);
    EXPECT_TRUE(same(copy, 0, before, 0, 4));
    EXPECT_TRUE(same(copy, 17536, before, 17536, 80));
    if (!c.sensorMatches && o.size == 10272) {
        EXPECT_TRUE(same(copy, 1904, in, 1904, 296)) << "description 2";
    }
    if (!c.timingMatches && o.size == 10272) {
        EXPECT_TRUE(same(copy, 10534, before, 10534, 2)) << "synchronisation";
    }
    if (c.timingMatches) {
        EXPECT_TRUE(same(copy, 9464, in, o.timing, 2352));
    }
}

// A 2352-byte timing part fits only the 10168 layout, so 10272 runs with a differing one alone. An
// 8000-byte sensor part fits neither.
INSTANTIATE_TEST_SUITE_P(Layouts, OldLayouts,
                         ::testing::Values(Case{&k10272, false, false},
                                           Case{&k10168, false, false}, Case{&k10168, false, true}));

TEST(CurrentLayout, CopiedWholeWithRevision102Only) {
    Bytes copy = dialogCopy();
    // Apart from size and revision this is pure pattern, part size words included, and it is still
    // accepted: the current layout moves as one block.
    Bytes in = pattern(17616, 9);
    putWord(in, 0, 17616);
    putWord(in, 2, 102);
    ASSERT_EQ(copyIntoDialog(copy.data(), in.data()), NYX_NOERROR);
    EXPECT_EQ(copy, in);

    // The destination's revision is zero here and does not matter; its size word alone selects the
    // layout.
    Bytes out(17616, 0);
    putWord(out, 0, 17616);
    ASSERT_EQ(copyFromDialog(copy.data(), out.data()), NYX_NOERROR);
    EXPECT_EQ(out, in);

    // a wrong revision of the structure that is read is refused, nothing moves
    Bytes bad = in;
    putWord(bad, 2, 101);
    const Bytes keep = copy;
    EXPECT_EQ(copyIntoDialog(copy.data(), bad.data()), NYX_ERROR_SDK_STRUCTSIZE);
    EXPECT_EQ(copy, keep);
    putWord(copy, 2, 101);
    Bytes out2(17616, 0);
    putWord(out2, 0, 17616);
    const Bytes out2Before = out2;
    EXPECT_EQ(copyFromDialog(copy.data(), out2.data()), NYX_ERROR_SDK_STRUCTSIZE);
    EXPECT_EQ(out2, out2Before);
}

TEST(UnknownLayout, RefusedBothWays) {
    // 10271 and 17615 are one short of known sizes, so a comparison by range instead of equality
    // would be caught. The buffer keeps its full 17616 bytes whatever the size word claims.
    for (WORD size : {WORD{0}, WORD{10000}, WORD{10271}, WORD{17615}, WORD{0xFFFF}}) {
        Bytes copy = dialogCopy();
        const Bytes keep = copy;
        Bytes other(17616, 0x5A);
        putWord(other, 0, size);
        const Bytes otherBefore = other;
        EXPECT_EQ(copyIntoDialog(copy.data(), other.data()), NYX_ERROR_SDK_STRUCTSIZE) << size;
        EXPECT_EQ(copyFromDialog(copy.data(), other.data()), NYX_ERROR_SDK_STRUCTSIZE) << size;
        EXPECT_EQ(copy, keep);
        EXPECT_EQ(other, otherBefore);
    }
}

}  // namespace
