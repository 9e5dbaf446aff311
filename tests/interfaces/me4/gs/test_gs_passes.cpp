// Per-image passes of the global-shutter acquisition: averaging, subtraction
// with clamping, defect replacement, saving, the software calculation and the
// software ROI, each result compared with values the test computes from the
// documented formulas.
#include "gs_data.h"
#include "gs_test_util.h"

#include "cl_param.h"
#include "me4_sort.h"
#include "os/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

using namespace nyx::me4;
using gs_test::order1Row;

namespace {

constexpr DWORD kOrder1 = 0x0100 | 5;  // readout order 1, 5x16
constexpr DWORD kValid = GS_BUFFER_VALID;

// An image in row space and the grabber image (readout order 1, lines
// `pitch` samples apart) that carries it.
struct Frame {
    uint32_t w, h, pitch;
    bool dbl = false;
    std::vector<WORD> rows;  // w x h, top to bottom
    std::vector<WORD> grabber;

    uint32_t n() const { return dbl ? h / 2 : h; }
    // Row of line l (both halves).
    uint32_t rowOf(uint32_t l) const { return (l / n()) * n() + order1Row(l % n(), n()); }
    void pack()
    {
        grabber.assign(size_t(h) * pitch, 0xDEAD);
        for (uint32_t l = 0; l < h; ++l)
            std::copy_n(rows.begin() + rowOf(l) * w, w, grabber.begin() + size_t(l) * pitch);
    }
};

Frame frame(uint32_t w, uint32_t h, uint32_t pitch, uint32_t seed, bool dbl = false)
{
    Frame f{w, h, pitch, dbl, std::vector<WORD>(size_t(w) * h), {}};
    for (uint32_t i = 0; i < f.rows.size(); ++i)
        f.rows[i] = WORD((i * 131 + seed * 977) % 5000);
    f.pack();
    return f;
}

GsCorrection withBuffer(uint32_t w, uint32_t h)
{
    GsCorrection c;
    c.calc_buffer.assign(size_t(w) * h, 0);
    c.calc_width = int32_t(w);
    c.calc_height = int32_t(h);
    return c;
}

GsFrame frameFor(Frame& f, std::vector<WORD>& caller, std::vector<WORD>& camsize)
{
    GsFrame g;
    g.image = GsImage{f.w, f.h, f.pitch, kOrder1, f.dbl, false};
    g.grabber = f.grabber;
    g.caller = caller;
    g.camsize = camsize;
    return g;
}

WORD clamp16(long long v) { return WORD(std::clamp<long long>(v, 0, 65535)); }

}  // namespace

// calc_average_num 3: images 1 .. 3 show the running mean; image 4 divides
// the sums, marks the buffer valid and is sorted plainly, or corrected when
// subtraction is on as well.
TEST(GsPasses, AveragingOverThreeImages)
{
    for (const bool subtract : {false, true}) {
        SCOPED_TRACE(subtract ? "with subtraction" : "plain");
        const uint32_t w = 8, h = 6;
        GsCorrection c = withBuffer(w, h);
        c.calc_average_num = 3;
        c.calc_buffer.assign(w * h, 77);  // cleared by the first image
        DWORD action = GS_CALC_BUFFER | GS_AVERAGE | (subtract ? DWORD(GS_SUBTRACT) : 0u);
        std::vector<uint32_t> sum(w * h, 0);
        for (uint32_t k = 1; k <= 4; ++k) {
            Frame f = frame(w, h, w, k);
            std::vector<WORD> caller(w * h, 0), camsize(w * h, 0);
            GsFrame g = frameFor(f, caller, camsize);
            global_image_passes(c, action, nullptr, g, 1);
            if (k <= 3) {
                for (uint32_t i = 0; i < w * h; ++i)
                    sum[i] += f.rows[i];
                for (uint32_t i = 0; i < w * h; ++i)
                    ASSERT_EQ(caller[i], sum[i] / k) << k << " " << i;
                EXPECT_EQ(c.average_count, int32_t(k));
                EXPECT_EQ(bool(action & GS_AVERAGE), k < 3);
                EXPECT_FALSE(action & kValid);
            } else {
                EXPECT_TRUE(action & kValid);
                EXPECT_EQ(c.average_count, 0);
                for (uint32_t i = 0; i < w * h; ++i) {
                    ASSERT_EQ(c.calc_buffer[i], sum[i] / 3);
                    ASSERT_EQ(caller[i], subtract ? clamp16(f.rows[i] + 300ll - sum[i] / 3) : f.rows[i]) << i;
                }
            }
        }
    }
}

// Subtraction adds the offset and clamps; a double image is corrected half
// by half with its own line order; other readout orders leave the
// destination as it was.
TEST(GsPasses, SubtractionWithClamping)
{
    const uint32_t w = 8, h = 8;
    for (const bool dbl : {false, true}) {
        GsCorrection c = withBuffer(w, h);
        Frame f = frame(w, h, w, 3, dbl);
        f.rows[0] = 100, c.calc_buffer[0] = 150;     // 100 + 300 - 150 = 250
        f.rows[1] = 0, c.calc_buffer[1] = 400;       // below 0: 0
        f.rows[2] = 65500, c.calc_buffer[2] = 0;     // above 65535: 65535
        f.rows[63] = 7, c.calc_buffer[63] = 4000000; // far below
        for (uint32_t i = 3; i < 63; ++i)
            c.calc_buffer[i] = 10 * i;
        f.pack();
        DWORD action = GS_CALC_BUFFER | GS_SUBTRACT | kValid | GS_STATISTICS;
        std::vector<WORD> caller(w * h, 0), camsize;
        GsFrame g = frameFor(f, caller, camsize);
        global_image_passes(c, action, nullptr, g, 1);
        EXPECT_EQ(caller[0], 250);
        EXPECT_EQ(caller[1], 0);
        EXPECT_EQ(caller[2], 65535);
        EXPECT_EQ(caller[63], 0);
        for (uint32_t i = 3; i < 63; ++i)
            ASSERT_EQ(caller[i], clamp16(f.rows[i] + 300ll - 10 * i)) << i;

        const GsStatistics st = print_calc_statistics(caller, w, h, 1);
        EXPECT_EQ(st.min, 0u);
        EXPECT_EQ(st.max, 65535u);
        double mean = 0;
        for (WORD v : caller)
            mean += v;
        EXPECT_DOUBLE_EQ(st.mean, mean / (w * h));
    }

    // Offsets far outside any sensible range are still exact.
    for (const int32_t offset : {1 << 21, -(1 << 21), INT32_MAX, INT32_MIN}) {
        GsCorrection c = withBuffer(w, h);
        Frame f = frame(w, h, w, 6);
        f.rows[0] = 100, c.calc_buffer[0] = 2097000;
        f.rows[1] = 100, c.calc_buffer[1] = 4000000000u;
        f.pack();
        c.calc_offset = offset;
        DWORD action = GS_CALC_BUFFER | GS_SUBTRACT | kValid;
        std::vector<WORD> caller(w * h, 0), camsize;
        GsFrame g = frameFor(f, caller, camsize);
        global_image_passes(c, action, nullptr, g, 1);
        for (uint32_t i = 0; i < w * h; ++i)
            ASSERT_EQ(caller[i], clamp16(f.rows[i] + (long long)offset - c.calc_buffer[i])) << offset << " " << i;
    }

    for (const unsigned order : {0u, 2u, 3u, 4u}) {
        GsCorrection c = withBuffer(w, h);
        Frame f = frame(w, h, w, 4);
        std::vector<WORD> caller(w * h, 0xABCD), camsize;
        GsFrame g = frameFor(f, caller, camsize);
        g.image.dataFormat = 5 | order << 8;
        DWORD action = GS_CALC_BUFFER | GS_SUBTRACT | kValid;
        global_image_passes(c, action, nullptr, g, 1);
        EXPECT_EQ(caller, std::vector<WORD>(w * h, 0xABCD)) << order;
        action = GS_CALC_BUFFER | GS_AVERAGE;
        global_image_passes(c, action, nullptr, g, 1);
        EXPECT_EQ(c.calc_buffer, std::vector<uint32_t>(w * h, 0)) << order;  // nothing added
    }
}

// Without correction data the grabber image is only sorted; a correction
// buffer of another size is never used for this image.
TEST(GsPasses, SortingAndMismatchedBuffers)
{
    const uint32_t w = 8, h = 6;
    Frame f = frame(w, h, w, 5);
    GsCorrection none;
    DWORD action = 0;
    std::vector<WORD> caller(w * h, 0), camsize;
    GsFrame g = frameFor(f, caller, camsize);
    global_image_passes(none, action, nullptr, g, 1);
    EXPECT_EQ(caller, f.rows);

    GsCorrection other = withBuffer(w, h + 2);
    action = GS_CALC_BUFFER | GS_SUBTRACT | kValid;
    std::fill(caller.begin(), caller.end(), 1);
    global_image_passes(other, action, nullptr, g, 1);
    EXPECT_EQ(caller, std::vector<WORD>(w * h, 1));
    action = GS_CALC_BUFFER | GS_AVERAGE;
    global_image_passes(other, action, nullptr, g, 1);
    EXPECT_EQ(other.calc_buffer, std::vector<uint32_t>(w * (h + 2), 0));
}

// A save request writes once: during averaging the running mean, otherwise
// the correction buffer (put into the grabber image on the way).
TEST(GsPasses, SaveRequests)
{
    const uint32_t w = 16, h = 8;  // large enough for the reader's header probe
    nyx::os::makeDirs(nyx::os::nyxDataDir() + "/me4");
    GsCorrection c = withBuffer(w, h);
    c.calc_ima_filename = nyx::os::nyxDataDir() + "/me4/save.b16";
    c.calc_average_num = 2;
    DWORD action = GS_CALC_BUFFER | GS_AVERAGE | GS_SAVE;
    Frame f1 = frame(w, h, w, 1), f2 = frame(w, h, w, 2), f3 = frame(w, h, w, 3);
    std::vector<WORD> caller(w * h), camsize;
    GsFrame g1 = frameFor(f1, caller, camsize);
    global_image_passes(c, action, nullptr, g1, 1);
    EXPECT_FALSE(action & GS_SAVE);
    std::vector<uint16_t> back(w * h);
    ASSERT_EQ(read_b16_data(c.calc_ima_filename, w, h, back), 0u);
    EXPECT_EQ(back, f1.rows);  // the mean of one image

    GsFrame g2 = frameFor(f2, caller, camsize);
    global_image_passes(c, action, nullptr, g2, 1);
    action |= GS_SAVE;
    GsFrame g3 = frameFor(f3, caller, camsize);
    global_image_passes(c, action, nullptr, g3, 1);  // divides, sorts, saves the buffer
    ASSERT_EQ(read_b16_data(c.calc_ima_filename, w, h, back), 0u);
    for (uint32_t i = 0; i < w * h; ++i) {
        ASSERT_EQ(back[i], (f1.rows[i] + f2.rows[i]) / 2) << i;
        ASSERT_EQ(f3.grabber[i], back[i]);
    }
    EXPECT_EQ(caller, f3.rows);
}

// The whole chain of passes for the software calculation on a small frame:
// calculation of the two frames, subtraction, defect replacement; the
// reference is computed here from the formulas. The image the calculation
// leaves is already top to bottom, so it is not sorted again.
TEST(GsPasses, SoftwareCalculatedFrameMatchesReference)
{
    const uint32_t w = 16, h = 8, stride = w * 12 / 16;
    C_GS_CONVERT gs;
    ASSERT_EQ(gs.Build_Random(4242, 65536), 0u);
    std::vector<std::vector<uint16_t>> a(h), b(h);
    std::vector<WORD> grabber(size_t(w * 24 / 16) * 2 * h / 2, 0);  // act_dmalength / 2 words
    for (uint32_t l = 0; l < h; ++l) {
        for (uint32_t x = 0; x < w; ++x) {
            a[l].push_back(uint16_t(100 + (x * 3 + l) % 32));
            b[l].push_back(uint16_t(((x + l) % 4 == 0) ? 0x800 + 400 + x * 20 : a[l][x] + 40 * x + 17 * l));
        }
        const auto pa = gs_test::pack12(a[l]), pb = gs_test::pack12(b[l]);
        std::copy(pa.begin(), pa.end(), grabber.begin() + l * stride);
        std::copy(pb.begin(), pb.end(), grabber.begin() + (h + l) * stride);
    }
    const std::vector<WORD> grabberCopy = grabber;
    // the calculated image by the formulas, placed as readout order 1
    std::vector<WORD> calc(w * h);
    for (uint32_t l = 0, pos = 0; l < h; ++l)
        for (uint32_t x = 0; x < w; ++x, ++pos)
            calc[order1Row(l, h) * w + x] = WORD(gs_test::referenceCalc(a[l][x], b[l][x], gs.randomList()[pos]));

    GsCorrection c = withBuffer(w, h);
    for (uint32_t i = 0; i < w * h; ++i)
        c.calc_buffer[i] = 250 + (i * 13) % 200;
    c.calc_offset = 100;
    c.raw_list.assign(kGsListMax, 0);
    c.calc_list.assign(kGsListMax, 0);
    c.raw_list[0] = gsEntry(20, 10);  // the region's top-left corner
    c.raw_list[1] = gsEntry(25, 13);  // inside
    c.calc_list_read = 2;
    DWORD action = GS_CALC_BUFFER | GS_CALC_LIST | GS_SUBTRACT | GS_REPLACE | kValid | GS_LIST_VALID;
    evaluate_calc_list(c, action, GsRoi{20, 35, 10, 17}, 1);

    std::vector<WORD> ref(w * h);
    for (uint32_t i = 0; i < w * h; ++i)
        ref[i] = clamp16(calc[i] + 100ll - c.calc_buffer[i]);
    ref[0] = WORD((ref[1] + ref[w]) >> 1);
    const uint32_t p = 3 * w + 5;
    ref[p] = WORD((ref[p - w] + ref[p + w] + ref[p - 1] + ref[p + 1]) >> 2);

    std::vector<WORD> caller(w * h, 0), camsize(size_t(w * 24 / 16) * 2 * h * 2, 0);
    GsFrame g;
    g.image = GsImage{w, h, w, kOrder1 | 7, false, false};
    g.general_bits = nyx::cl::GL_SOFTWARE_CALC;
    g.grabber = grabber;
    g.caller = caller;
    g.camsize = camsize;
    global_image_passes(c, action, &gs, g, 1);
    EXPECT_EQ(caller, ref);
    EXPECT_EQ(gs.listPosition(), w * h);

    // Without correction data the calculated image reaches the caller as it is.
    gs.setListPosition(0);
    GsCorrection none;
    DWORD noAction = 0;
    std::vector<WORD> caller2(w * h, 0);
    g.grabber = std::span<WORD>(const_cast<std::vector<WORD>&>(grabberCopy));
    g.caller = caller2;
    global_image_passes(none, noAction, &gs, g, 1);
    EXPECT_EQ(caller2, calc);
}

// Grabber lines wider than the image, or an active software ROI: the passes
// work in the work buffer and the ROI is cut from it into the caller's buffer.
TEST(GsPasses, WorkBufferAndSoftwareRoi)
{
    const uint32_t w = 8, h = 6, pitch = 12;
    Frame f = frame(w, h, pitch, 9);
    GsCorrection c = withBuffer(w, h);
    for (uint32_t i = 0; i < w * h; ++i)
        c.calc_buffer[i] = i;
    DWORD action = GS_CALC_BUFFER | GS_SUBTRACT | kValid;
    VQ4_SoftROIStruct roi{};
    roi.dwCameraX = w;
    roi.dwCameraY = h;
    roi.dwSkipX = 2;
    roi.dwSkipY = 1;
    roi.dwX = 4;
    roi.dwY = 3;
    std::vector<WORD> caller(roi.dwX * roi.dwY, 0), camsize(w * h, 0);
    GsFrame g = frameFor(f, caller, camsize);
    g.swroi = &roi;
    g.swroiActive = true;
    global_image_passes(c, action, nullptr, g, 1);
    for (uint32_t y = 0; y < roi.dwY; ++y)
        for (uint32_t x = 0; x < roi.dwX; ++x) {
            const uint32_t i = (y + 1) * w + x + 2;
            ASSERT_EQ(caller[y * roi.dwX + x], clamp16(f.rows[i] + 300ll - i)) << x << "," << y;
        }

    // Only the pitch differs: the whole image reaches the caller.
    std::vector<WORD> full(w * h, 0);
    GsCorrection none;
    DWORD noAction = 0;
    GsFrame g2 = frameFor(f, full, camsize);
    global_image_passes(none, noAction, nullptr, g2, 1);
    EXPECT_EQ(full, f.rows);
}

// The metadata lines follow the ROI image in the caller's buffer. A buffer
// that holds the image alone gets an error and nothing beyond its end.
TEST(GsPasses, MetadataLinesBehindTheRoiStayInsideTheCallersBuffer)
{
    const uint32_t w = 8, h = 6, pitch = 12;
    Frame f = frame(w, h, pitch, 3);
    VQ4_SoftROIStruct roi{};
    roi.dwCameraX = w;
    roi.dwCameraY = h;
    roi.dwSkipX = 1;
    roi.dwSkipY = 1;
    roi.dwX = 4;
    roi.dwY = 3;
    roi.dwFlags = VQ4_SOFTROI_METADATA;
    roi.dwMetaLines = 3;  // 12 samples: two grabber lines of w
    roi.dwMetaOffset = 4;
    const size_t image = roi.dwX * roi.dwY, meta = roi.dwX * roi.dwMetaLines;
    for (const bool roomForMeta : {false, true}) {
        SCOPED_TRACE(roomForMeta ? "image and metadata" : "image only");
        GsCorrection none;
        DWORD action = 0;
        // a guard of known samples behind the span the caller hands over
        const size_t given = roomForMeta ? image + meta : image;
        std::vector<WORD> caller(given + 16, 0x5A5A), camsize(w * h, 0);
        GsFrame g = frameFor(f, caller, camsize);
        g.caller = std::span<WORD>(caller.data(), given);
        g.swroi = &roi;
        g.swroiActive = true;
        EXPECT_EQ(global_image_passes(none, action, nullptr, g, 1), roomForMeta ? 0u : SORT_ERR_BUFFER);
        for (uint32_t y = 0; y < roi.dwY; ++y)
            for (uint32_t x = 0; x < roi.dwX; ++x)
                ASSERT_EQ(caller[y * roi.dwX + x], f.rows[(y + 1) * w + x + 1]) << x << "," << y;
        EXPECT_TRUE(std::all_of(caller.begin() + long(given), caller.end(), [](WORD v) { return v == 0x5A5A; }));
        if (roomForMeta) {
            for (size_t i = 0; i < meta; ++i)
                ASSERT_EQ(caller[image + i], f.grabber[(roi.dwMetaOffset + i / w) * pitch + i % w]) << i;
        }
    }
}
