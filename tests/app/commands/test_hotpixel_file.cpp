// The hot-pixel file reader on the fuzz corpus: which files are taken, and
// why the others are refused.
#include "commands/hotpixelcmdfile.h"

#include "test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> corpusFile(const char* name) {
    const std::string text = nyx::test::readFile(std::string(HOTPIXEL_CORPUS) + "/" + name);
    return {text.begin(), text.end()};
}

}  // namespace

TEST(HotPixelFile, CorpusFilesAreTakenOrRefusedForTheirReason) {
    using P = hotpixelfile::Parsed;
    const struct {
        const char* file;
        P::Status status;
        std::size_t records;
    } cases[] = {
        {"good_two.hot", P::Ok, 2},          {"good_empty.hot", P::Ok, 0},
        {"good_corner.hot", P::Ok, 1},       {"bad_version_257.hot", P::BadHeader, 0},
        {"bad_flags.hot", P::BadHeader, 0},  {"bad_text.hot", P::BadHeader, 0},
        {"bad_header_cut.hot", P::BadHeader, 0}, {"short_records.hot", P::Short, 0},
        {"outside_x.hot", P::Outside, 0},    {"outside_y.hot", P::Outside, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<std::uint8_t> bytes = corpusFile(c.file);
        ASSERT_FALSE(bytes.empty());
        const P p = hotpixelfile::Parse(bytes.data(), bytes.size(), 1392, 1040);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.records.size(), c.records);
    }
    // the records as they stand in the file, neighbour flags included
    const std::vector<std::uint8_t> two = corpusFile("good_two.hot");
    const P p = hotpixelfile::Parse(two.data(), two.size(), 1392, 1040);
    ASSERT_EQ(p.records.size(), 2u);
    EXPECT_EQ(p.records[0].x, 10);
    EXPECT_EQ(p.records[0].y, 20);
    EXPECT_EQ(p.records[1].x, 11);
    EXPECT_EQ(p.records[1].neighbours, HOTPIX_LEFT);
    // the corner pixel is inside a 1392 x 1040 sensor and outside a smaller one
    const std::vector<std::uint8_t> corner = corpusFile("good_corner.hot");
    EXPECT_EQ(hotpixelfile::Parse(corner.data(), corner.size(), 1391, 1040).status, P::Outside);
    EXPECT_EQ(hotpixelfile::Parse(corner.data(), corner.size(), 1392, 1039).status, P::Outside);
}
