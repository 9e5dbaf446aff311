// The rolling-shutter thread's conversion of frames as the simulated sCMOS
// camera puts them on the cable: every readout order with every packing
// gives the camera's image in line order (pixel-exact, the top 12 bits for
// 5x12, still packed for 5x12R, and within each code's expansion run for
// 5x12L with each of the three tables); the time stamps are rebuilt at the
// top-left corner of a software ROI; the converter follows the Transmit bits;
// the fill level and the frame-buffer count.
#include "converters.h"
#include "me4_sort.h"
#include "rs_convert.h"
#include "rs_thread.h"

#include "sim/frame_stamps.h"
#include "sim/grabber_link.h"
#include "sim/image_source.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace nyx::me4;
using nyx::sim::Camera;
using nyx::sim::CableFrame;
using nyx::sim::Simulation;

constexpr uint32_t W = 320, H = 32;  // ASCII stamp fits (columns 20 .. 291), and 8 rows above its centre patch

struct Shot {
    CableFrame frame;
    std::vector<uint16_t> reference;  // the camera's image in row order
};

class RollingConvert : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Simulation::instance().loadText("[Camera.a]\nProfile=scmos_rs\nTimeScale=1000\n"
                                                    "[Board.0]\nType=me4\nPort0=a\n"));
        cam_ = Simulation::instance().camera("a");
        ASSERT_NE(cam_, nullptr);
        conv_ = Converters::create(0x100);
    }
    void TearDown() override { Simulation::instance().loadBuiltinDefault(); }

    Shot shoot(uint8_t format, uint8_t transmit, unsigned order, uint16_t stamps)
    {
        cam_->withLock([&] {
            auto& in = cam_->internal();
            in.settings.roiX0 = 1;
            in.settings.roiX1 = W;
            in.settings.roiY0 = 1;
            in.settings.roiY1 = H;
            in.settings.timestampMode = stamps;
            in.cl.dataFormat = format;
            in.cl.transmit = transmit;
            in.cl.outputFormat = static_cast<uint16_t>(order << 8);
            in.recording = true;
        });
        Shot s;
        Camera::FrameSlot slot;
        EXPECT_TRUE(nyx::sim::nextCableFrame(*cam_, cam_->nowNs(), slot));
        EXPECT_TRUE(nyx::sim::sendCableFrame(*cam_, slot, s.frame));
        uint64_t t = 0;
        for (const auto& e : cam_->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Image && e.imageNumber == s.frame.number) t = e.cameraTimeNs;
        s.reference.resize(size_t{W} * s.frame.height);  // metadata lines included
        EXPECT_NE(nyx::sim::renderReferenceImage(*cam_, s.frame.number, t, s.reference.data(), s.reference.size() * 2), 0u);
        return s;
    }
    // The image values as the grabber sets the port up for the format.
    static RollingImage imageOf(DWORD format, unsigned order, DWORD transmit, DWORD stamps)
    {
        RollingImage im;
        im.DataFormat = format | order << 8;
        im.Transmit = transmit;
        im.timestamp_mode = stamps;
        im.act_width = W;
        im.act_height = H;
        const bool packed = format == 7 || format == 9 || format == 10;
        im.line_width = packed ? (W * 24 / 16 + 7) / 8 * 8 : (W + 7) / 8 * 8;
        im.swroi.dwCameraX = im.swroi.dwX = W;  // what the image parameters leave
        im.swroi.dwCameraY = im.swroi.dwY = H;
        return im;
    }
    DWORD convert(const RollingImage& im, const Shot& s, std::vector<uint16_t>& out, RollingPath* path = nullptr)
    {
        std::vector<uint8_t> linebuf(W * 4 + 64);
        return rolling_convert(0x100, im, *conv_, linebuf, {reinterpret_cast<uint8_t*>(out.data()), out.size() * 2},
                               s.frame.bytes, path);
    }

    std::shared_ptr<Camera> cam_;
    std::shared_ptr<Converters> conv_;
};

nyx::sim::LutLaw lawOf(uint8_t transmit) { return nyx::sim::lutLawOfTransmit(transmit); }

bool inRun(uint32_t v, uint16_t ref, nyx::sim::LutLaw law)
{
    const auto r = nyx::sim::expansionRun(nyx::sim::compressCode(ref, law), law);
    return v >= r.low && v <= r.high;
}

}  // namespace

TEST_F(RollingConvert, EveryReadoutOrderAndPackingGivesTheImageInLineOrder)
{
    for (unsigned order = 0; order <= 4; ++order)
        for (DWORD format : {1u, 5u, 7u, 10u}) {
            SCOPED_TRACE("order " + std::to_string(order) + " format " + std::to_string(format));
            const Shot s = shoot(uint8_t(format), 1, order, 0);
            std::vector<uint16_t> out(size_t{W} * H, 0xBEEF);
            ASSERT_EQ(convert(imageOf(format, order, 1, 0), s, out), 0u);
            if (format == 10) {
                std::vector<uint16_t> top(W);
                std::vector<uint8_t> line(W * 12 / 8);
                for (uint32_t y = 0; y < H; ++y) {
                    for (uint32_t x = 0; x < W; ++x) top[x] = s.reference[y * W + x] >> 4;
                    nyx::sim::pack12(top.data(), W, line.data());
                    ASSERT_EQ(std::memcmp(line.data(), out.data() + size_t{y} * W * 12 / 16, line.size()), 0) << "row " << y;
                }
                continue;
            }
            for (size_t i = 0; i < out.size(); ++i) {
                const uint16_t want = format == 7 ? s.reference[i] >> 4 : s.reference[i];
                ASSERT_EQ(out[i], want) << "row " << i / W << " column " << i % W;
            }
        }
}

// The camera sends its sensor rows in readout order and the metadata lines
// after them as they are: a sort over the rows alone puts every row in place
// and leaves the metadata record where the library's metadata copy reads it.
TEST_F(RollingConvert, MetadataLinesFollowTheImageUnsorted)
{
    cam_->withLock([&] { cam_->internal().settings.metadataMode = 1; });
    const uint32_t meta = nyx::sim::metadataLines(W, true);
    ASSERT_GE(meta, 1u);
    for (unsigned order = 0; order <= 4; ++order) {
        SCOPED_TRACE("order " + std::to_string(order));
        const Shot s = shoot(5, 1, order, 0);
        ASSERT_EQ(s.frame.height, H + meta);
        const std::vector<uint16_t>& ref = s.reference;
        ASSERT_EQ(ref[size_t{W} * H] >> 8, 58u) << "the record starts the first metadata line";
        std::vector<uint16_t> out(ref.size(), 0xBEEF);
        ASSERT_EQ(reorder_image({reinterpret_cast<uint8_t*>(out.data()), out.size() * 2}, s.frame.bytes, W, H,
                                5 | order << 8),
                  0u);
        for (size_t i = 0; i < size_t{W} * H; ++i) ASSERT_EQ(out[i], ref[i]) << "row " << i / W << " column " << i % W;
        const auto* sent = reinterpret_cast<const uint16_t*>(s.frame.bytes.data());
        for (size_t i = size_t{W} * H; i < ref.size(); ++i) ASSERT_EQ(sent[i], ref[i]) << "metadata sample " << i;
    }
}

// A whole image whose camera appends metadata (the mode and size of its last
// metadata-mode reply): the rows before the metadata lines are sorted, and the
// metadata bytes follow the image rows, 16-bit samples with the byte on top,
// in every order and packing.
TEST_F(RollingConvert, WholeImagesCarryTheirMetadataBehindTheSortedRows)
{
    cam_->withLock([&] { cam_->internal().settings.metadataMode = 1; });
    const uint32_t meta = nyx::sim::metadataLines(W, true);
    for (unsigned order = 0; order <= 4; ++order)
        for (DWORD format : {5u, 7u, 10u}) {
            SCOPED_TRACE("order " + std::to_string(order) + " format " + std::to_string(format));
            const Shot s = shoot(uint8_t(format), 1, order, 0);
            RollingImage im = imageOf(format, order, 1, 0);
            im.act_height = im.swroi.dwCameraY = im.swroi.dwY = H + meta;
            im.metadata = 58u << 16 | 1u;
            std::vector<uint16_t> out(size_t{W} * (H + meta), 0xBEEF);
            ASSERT_EQ(convert(im, s, out), 0u);
            std::vector<uint16_t> want(size_t{W} * H);
            for (size_t i = 0; i < want.size(); ++i) want[i] = format == 5 ? s.reference[i] : s.reference[i] >> 4;
            if (format == 10) {  // kept packed: rows of W * 12 / 16 words
                std::vector<uint8_t> line(W * 12 / 8);
                for (uint32_t y = 0; y < H; ++y) {
                    nyx::sim::pack12(want.data() + size_t{y} * W, W, line.data());
                    ASSERT_EQ(std::memcmp(line.data(), out.data() + size_t{y} * W * 12 / 16, line.size()), 0) << "row " << y;
                }
            } else {
                for (size_t i = 0; i < want.size(); ++i)
                    ASSERT_EQ(out[i], want[i]) << "row " << i / W << " column " << i % W;
            }
            for (size_t i = 0; i < size_t{W} * meta; ++i)
                ASSERT_EQ(out[size_t{W} * H + i] >> 8, s.reference[size_t{W} * H + i] >> 8) << "metadata sample " << i;
        }
    // metadata mode off, or no line left for the image: nothing is appended
    VQ4_SoftROIStruct r{};
    EXPECT_FALSE(wholeImageMetaRecord(W, H, 0, 58u << 16, r));
    EXPECT_FALSE(wholeImageMetaRecord(W, meta, 0, 58u << 16 | 1u, r));
    ASSERT_TRUE(wholeImageMetaRecord(40, 34, 0, 58u << 16 | 1u, r));
    EXPECT_EQ(r.dwY, 32u);  // two metadata lines of 40 samples
    EXPECT_EQ(r.dwMetaOffset, 32u);
    EXPECT_EQ(r.dwMetaLines, 2u);
    EXPECT_EQ(sortedRows(r, 34), 32u);
}

TEST_F(RollingConvert, LookupTableImagesOfEveryTableAndOrder)
{
    const struct {
        uint8_t transmit;
        const char* name;
        const C_RS_CONVERT* conv(const Converters& c) const
        {
            return transmit & 8 ? static_cast<const C_RS_CONVERT*>(&c.t2)
                   : transmit & 4 ? static_cast<const C_RS_CONVERT*>(&c.t1)
                                  : &c.old;
        }
    } laws[] = {{0x1, "old"}, {0x5, "T1"}, {0x9, "T2"}, {0xD, "T2 over T1"}};
    for (const auto& l : laws)
        for (unsigned order = 0; order <= 4; ++order) {
            SCOPED_TRACE(std::string(l.name) + " order " + std::to_string(order));
            const Shot s = shoot(9, l.transmit, order, 0);
            // the plain geometry converts the whole image in one pass
            RollingImage im = imageOf(9, order, l.transmit, 0);
            im.line_width = W;
            const uint32_t before = l.conv(*conv_)->listPosition();
            std::vector<uint16_t> out(size_t{W} * H);
            RollingPath path{};
            ASSERT_EQ(convert(im, s, out, &path), 0u);
            EXPECT_EQ(path, RollingPath::Lut);
            EXPECT_NE(l.conv(*conv_)->listPosition(), before) << "the chosen converter took the random entries";
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE(inRun(out[i], s.reference[i], lawOf(l.transmit)))
                    << "row " << i / W << " column " << i % W << " value " << out[i] << " camera " << s.reference[i];
            // the grabber's packed line width takes the ROI path with the full record: same image
            std::vector<uint16_t> roi(size_t{W} * H);
            ASSERT_EQ(convert(imageOf(9, order, l.transmit, 0), s, roi, &path), 0u);
            EXPECT_EQ(path, RollingPath::LutRoi);
            for (size_t i = 0; i < roi.size(); ++i) ASSERT_TRUE(inRun(roi[i], s.reference[i], lawOf(l.transmit)));
        }
}

TEST_F(RollingConvert, TimestampsAreRebuiltInRois)
{
    // binary and ASCII stamps (mode 2) in a ROI that leaves out the corner
    for (DWORD format : {5u, 9u})
        for (unsigned order = 0; order <= 4; ++order) {
            SCOPED_TRACE("order " + std::to_string(order) + " format " + std::to_string(format));
            const Shot s = shoot(uint8_t(format), 0x9, order, 2);
            RollingImage im = imageOf(format, order, 0x9, 2);
            im.swroi_active = true;
            im.swroi.dwSkipX = 8;
            im.swroi.dwSkipY = 4;
            im.swroi.dwX = W - 16;
            im.swroi.dwY = H - 6;
            im.swroi.dwFlags = 0x30;
            std::vector<uint16_t> out(size_t{im.swroi.dwX} * im.swroi.dwY);
            RollingPath path{};
            ASSERT_EQ(convert(im, s, out, &path), 0u);
            EXPECT_EQ(path, format == 9 ? RollingPath::LutRoi : RollingPath::SortRoi);
            const uint32_t xs = im.swroi.dwX;
            auto check = [&](uint32_t row, uint32_t col, uint16_t want) {
                const uint16_t got = out[size_t{row} * xs + col];
                if (format == 9) {
                    EXPECT_TRUE(inRun(got, want, nyx::sim::LutLaw::T2)) << row << "," << col;
                } else {
                    EXPECT_EQ(got, want) << row << "," << col;
                }
            };
            for (uint32_t c = 0; c < 14; ++c) EXPECT_EQ(out[c], s.reference[c]) << "binary sample " << c;
            for (uint32_t k = 0; k < 8; ++k)
                for (uint32_t c = 20; c < 292; ++c) check(k, c, s.reference[size_t{k} * W + c]);
        }
}

TEST_F(RollingConvert, StampsOfWholeImagesInOrdersBAndC)
{
    // 5x16 without ROI: the temporary record brings the stamps from the
    // centre rows back to the top; the other orders need no move
    for (unsigned order = 0; order <= 4; ++order) {
        SCOPED_TRACE(order);
        const Shot s = shoot(5, 1, order, 1);
        std::vector<uint16_t> out(size_t{W} * H);
        RollingPath path{};
        ASSERT_EQ(convert(imageOf(5, order, 1, 1), s, out, &path), 0u);
        EXPECT_EQ(path, order == 2 || order == 3 ? RollingPath::SortTimestamp : RollingPath::Sort);
        // above the patched centre row: the image with its stamp in row 0
        for (uint32_t i = 0; i < (H / 2 - 1) * W; ++i) ASSERT_EQ(out[i], s.reference[i]) << i / W << "," << i % W;
    }
}

TEST(RollingThreadParts, ConverterFollowsTheTransmitBits)
{
    auto c = Converters::create(0x100);
    const char* name = nullptr;
    EXPECT_EQ(&rolling_converter(*c, 0x8, &name), &c->t2);
    EXPECT_STREQ(name, "c_rs_calc_T2");
    EXPECT_EQ(&rolling_converter(*c, 0xC, &name), &c->t2);
    EXPECT_EQ(&rolling_converter(*c, 0x5, &name), &c->t1);
    EXPECT_STREQ(name, "c_rs_calc_T1");
    EXPECT_EQ(&rolling_converter(*c, 0x1, &name), &c->old);
    EXPECT_STREQ(name, "c_rs_calc_old");
}

TEST(RollingThreadParts, TimestampRecordAndBufferCount)
{
    const DWORD flags[] = {0, 0x10, 0x30, 0x20, 0};
    for (DWORD mode = 0; mode < 5; ++mode) {
        const VQ4_SoftROIStruct r = timestampRecord(2560, 2160, mode);
        EXPECT_EQ(r.dwFlags, flags[mode]);
        EXPECT_EQ(r.dwCameraX, 2560u);
        EXPECT_EQ(r.dwX, 2560u);
        EXPECT_EQ(r.dwCameraY, 2160u);
        EXPECT_EQ(r.dwY, 2160u);
        EXPECT_EQ(r.dwSkipX + r.dwSkipY, 0u);
    }
    EXPECT_EQ(rollingBufferCount(2560 * 2160 * 2, 4, 64, 512), 6);    // 64 MB of 11 MB images
    EXPECT_EQ(rollingBufferCount(8 * 1024 * 1024, 4, 16, 512), 4);    // fewer than the minimum
    EXPECT_EQ(rollingBufferCount(1024, 4, 64, 512), 512);             // capped
    EXPECT_EQ(rollingBufferCount(0, 4, 64, 512), 4);
}

TEST(RollingThreadParts, FillLevelIsLoggedWhenItChanges)
{
    FillLevelWatch w;
    const struct {
        int status, level;
    } steps[] = {{0x00, 0}, {0x40, 25}, {0x80, 50}, {0x80, 50}, {0x40, 25}, {0xE0, 75}, {0x00, 0}};
    for (const auto& s : steps) {
        w.update(0x100, s.status);
        EXPECT_EQ(w.level(), s.level);
    }
}
