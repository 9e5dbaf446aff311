// The simulated camera's compression of "5x12L" against the library's
// expansion tables: for each of the three laws, every 16-bit value lies in
// the expansion run of the code the camera sends for it, and the runs the
// camera assumes are exactly the values the converter's table can give.
// Both sides are built independently, so a wrong entry on either shows.
#include "me4_sort.h"
#include "rs_convert.h"

#include "sim/grabber_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace nyx::me4;
using nyx::sim::CodeRun;
using nyx::sim::LutLaw;

namespace {

struct Law {
    LutLaw law;
    uint8_t transmit;
    const char* name;
};
const Law kLaws[] = {{LutLaw::Old, 0x1, "old"}, {LutLaw::T1, 0x5, "T1"}, {LutLaw::T2, 0xD, "T2"}};

std::unique_ptr<C_RS_CONVERT> converterOf(LutLaw law)
{
    std::unique_ptr<C_RS_CONVERT> c;
    if (law == LutLaw::T1) c = std::make_unique<C_CONVERT_T1>();
    else if (law == LutLaw::T2) c = std::make_unique<C_CONVERT_T2>();
    else c = std::make_unique<C_CONVERT_OLD>();
    EXPECT_EQ(c->Build_Random(1234, 0x10000), 0u);
    return c;
}

// Smallest and largest value the library's table gives for `code` over every offset.
CodeRun tableRun(const C_RS_CONVERT& c, LutLaw law, uint32_t code)
{
    CodeRun r{65535, 0};
    auto see = [&](uint32_t v) {
        r.low = std::min(r.low, v);
        r.high = std::max(r.high, v);
    };
    const auto& t = c.table();
    if (law == LutLaw::T1)
        for (uint32_t k = 0; k < 240; ++k) see(t[code * 256 + k]);
    else if (law == LutLaw::T2)
        for (uint32_t k = 0; k < 32; ++k) see(t[code * 2] + k % t[code * 2 + 1]);
    else
        for (int s = -127; s <= 127; ++s) see(t[size_t(int(code) * 32 + s + c.tableOffset())]);
    return r;
}

}  // namespace

TEST(RsLaws, TransmitBitsChooseTheLaw)
{
    EXPECT_EQ(nyx::sim::lutLawOfTransmit(0x0), LutLaw::Old);
    EXPECT_EQ(nyx::sim::lutLawOfTransmit(0x1), LutLaw::Old);
    EXPECT_EQ(nyx::sim::lutLawOfTransmit(0x4), LutLaw::T1);
    EXPECT_EQ(nyx::sim::lutLawOfTransmit(0x8), LutLaw::T2);
    EXPECT_EQ(nyx::sim::lutLawOfTransmit(0xC), LutLaw::T2);  // 0x8 wins, as in the thread
}

TEST(RsLaws, CameraCompressionIsTheInverseOfEveryExpansionTable)
{
    for (const Law& l : kLaws) {
        SCOPED_TRACE(l.name);
        auto conv = converterOf(l.law);
        for (uint32_t code = 0; code < 4096; ++code) {
            const CodeRun cam = nyx::sim::expansionRun(uint16_t(code), l.law);
            const CodeRun lib = tableRun(*conv, l.law, code);
            ASSERT_EQ(cam.low, lib.low) << "code " << code;
            ASSERT_EQ(cam.high, lib.high) << "code " << code;
        }
        uint32_t last = 0;
        for (uint32_t v = 0; v < 65536; ++v) {
            const uint16_t code = nyx::sim::compressCode(uint16_t(v), l.law);
            ASSERT_LT(code, 4096u);
            ASSERT_GE(code, last) << "codes rise with the value";
            last = code;
            const CodeRun r = nyx::sim::expansionRun(code, l.law);
            ASSERT_TRUE(v >= r.low && v <= r.high) << "value " << v << " code " << code;
        }
        // the values of the binary time stamp (BCD bytes) go over unchanged
        for (uint32_t v = 0; v < 256; ++v) EXPECT_EQ(nyx::sim::compressCode(uint16_t(v), l.law), v);
    }
    // fixed points of the old table's law
    EXPECT_EQ(nyx::sim::compressCode(256, LutLaw::Old), 256);
    EXPECT_EQ(nyx::sim::compressCode(65535, LutLaw::Old), 4090);  // the lowest code that reaches the top
    EXPECT_EQ(nyx::sim::compressCode(62079, LutLaw::T1), 3987);
    EXPECT_EQ(nyx::sim::compressCode(62078, LutLaw::T2), 3986);
}

TEST(RsLaws, ExpandedLinesStayInTheirCodesRuns)
{
    // a packed line of every code, expanded with the random list the way the
    // thread does it (first line keeps its first 14 samples)
    const uint32_t width = 4096;
    std::vector<uint16_t> codes(width);
    for (uint32_t i = 0; i < width; ++i) codes[i] = uint16_t((i * 2654435761u >> 8) & 0xFFF);
    std::vector<uint8_t> packed(packedWordsTouched(width) * 2);
    nyx::sim::pack12(codes.data(), width, packed.data());
    for (const Law& l : kLaws) {
        SCOPED_TRACE(l.name);
        auto conv = converterOf(l.law);
        std::vector<WORD> out(width * 2);
        // two lines: the first with its time-stamp samples, then an ordinary one
        std::vector<WORD> src(packedLineWords(width) * 2);
        std::memcpy(src.data(), packed.data(), packed.size());
        std::memcpy(src.data() + packedLineWords(width), packed.data(), packed.size());
        ASSERT_EQ(conv->reorder_image_lut(TF_5X12L, width, 2, out, src), 0u);
        for (uint32_t row = 0; row < 2; ++row)
            for (uint32_t i = 0; i < width; ++i) {
                const CodeRun r = nyx::sim::expansionRun(codes[i], l.law);
                const uint32_t v = out[row * width + i];
                ASSERT_TRUE(v >= r.low && v <= r.high) << "row " << row << " sample " << i << " code " << codes[i];
            }
    }
}
