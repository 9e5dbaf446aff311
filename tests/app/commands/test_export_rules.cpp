// The export commands' rules without windows: types of the chosen extension,
// stems, number suffixes, read and write flags, Export File's numbered names.
#include "commands/exportnaming.h"
#include "commands/mfilerules.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora_export;

TEST(ExportRules, TypeOfTheExtension) {
    struct Case {
        const char* ext;
        int filterIndex;
        int sequence, file;
    } cases[] = {
        {"fts", 1, kTypeFits, kTypeFits}, {"tif", 1, kTypeTif8, kTypeTif8},  {"tif", 2, kTypeTif8, kTypeTif8},
        {"tif", 7, kTypeTif48, kTypeTif48}, {"tif", 10, kTypeTif48, kTypeTif48}, {"tif", 11, kTypeTif48, kTypeTif48},
        {"bmp", 3, kTypeBmp, kTypeBmp}, {"asc", 4, kTypeAscii, kTypeAscii}, {"jpg", 7, kTypeJpeg, kTypeJpeg},
        {"jp2", 8, kTypeJp2, kTypeJp2}, {"avi", 5, kTypeAvi, kTypeNone},     {"mpg", 6, kTypeMpg, kTypeNone},
        {"wmv", 9, kTypeWmv, kTypeNone}, {"b16", 1, 33, kTypeNone},          {"TIF", 2, 33, kTypeNone},
    };
    for (const Case& c : cases) {
        // an extension of no kind keeps the previous type (33 here)
        EXPECT_EQ(SequenceType(c.ext, c.filterIndex, 33), c.sequence) << c.ext << c.filterIndex;
        EXPECT_EQ(FileType(c.ext, c.filterIndex), c.file) << c.ext << c.filterIndex;
    }
    // what each type reads and whether it asks about 8 bits and writes one file
    for (int type : {kTypeFits, kTypeAscii, kTypeTif48}) {
        EXPECT_TRUE(ReadsRawPixels(type));
        EXPECT_FALSE(AsksEightBit(type));
    }
    for (int type : {kTypeTif8, kTypeBmp, kTypeAvi, kTypeMpg, kTypeJpeg, kTypeJp2, kTypeWmv}) {
        EXPECT_FALSE(ReadsRawPixels(type));
        EXPECT_TRUE(AsksEightBit(type));
    }
    EXPECT_TRUE(WritesOneFile(kTypeAvi, false) && WritesOneFile(kTypeMpg, false) && WritesOneFile(kTypeWmv, false));
    EXPECT_TRUE(WritesOneFile(kTypeTif8, true) && WritesOneFile(kTypeTif48, true));
    EXPECT_FALSE(WritesOneFile(kTypeTif8, false) || WritesOneFile(kTypeFits, true) || WritesOneFile(kTypeJpeg, true));
}

TEST(ExportRules, StemsAndNumbers) {
    struct Case {
        const char* stem;
        bool onePerImage;
        const char* out;
    } cases[] = {
        {"run_0007", false, "run_0007"},  // a video keeps the number
        {"run_0007", true, "run"},        // files per image lose it
        {"run_0007A", false, "run"},      {"run_0007B", true, "run"},
        {"run_007", true, "run_007"},     {"run_00007", true, "run_00007"},
        {"run_00x7", true, "run_00x7"},   {"run_abcdA", false, "run"},
        {"run", true, "run"},             {"a_b_0001", true, "a_b"},
    };
    for (const Case& c : cases) EXPECT_EQ(SequenceStem(c.stem, c.onePerImage), c.out) << c.stem;
    EXPECT_EQ(NumberSuffix(7, SixDigits(false, 9999)), "_0007.");
    EXPECT_EQ(NumberSuffix(7, SixDigits(false, 12000)), "_000007.");
    EXPECT_EQ(NumberSuffix(12000, SixDigits(true, 3)), "_012000.");
}

TEST(ExportRules, FlagsPerImage) {
    // 1..10 at step 4: images 1, 5, 9; 9 is the last one read
    std::vector<int> images, reads;
    for (int n = 1; n <= 10; n += 4) {
        images.push_back(n);
        reads.push_back(ReadFlags(n, 1, 10, 4));
    }
    EXPECT_EQ(images, (std::vector<int>{1, 5, 9}));
    EXPECT_EQ(reads, (std::vector<int>{11, 9, 13}));
    EXPECT_EQ(ReadFlags(3, 3, 3, 1), 11);  // a single image counts as the first
    // one file: 4 while below the last image (9 < 10 keeps the file open for the close), 8 from colour
    EXPECT_EQ(WriteFlags(1, 1, 10, false, true, false), 0x804u);
    EXPECT_EQ(WriteFlags(9, 1, 10, false, true, true), 0xCu);
    EXPECT_EQ(WriteFlags(10, 1, 10, true, true, false), 0x1u);
    EXPECT_EQ(WriteFlags(1, 1, 10, true, false, true), 0x801u);
    EXPECT_EQ(WriteFlags(5, 1, 10, false, false, true), 0u);
}

TEST(ExportRules, ExportFileNumberedNames) {
    struct Case {
        const char* kept;
        const char* next;
        bool wrapped;
    } cases[] = {
        {"test0041.tif", "test0042", false}, {"test0998.tif", "test0999", false},
        {"test0999.tif", "test0000", true},  {"test9999.tif", "test0000", true},
        {"shot.tif", "0001", false},         {"NYXTest", "NYX0001", false},
    };
    for (const Case& c : cases) {
        const velmora_file::RaisedNumber r = velmora_file::RaiseStoredNumber(c.kept, kNumberWrap);
        EXPECT_EQ(r.stem, c.next) << c.kept;
        EXPECT_EQ(r.wrapped, c.wrapped) << c.kept;
    }
    // Save Raw File counts on to 9999
    EXPECT_FALSE(velmora_file::RaiseStoredNumber("test0999.tif", 10000).wrapped);
    int number = -1;
    EXPECT_TRUE(ThreeDigitNumber("/d/", "test0042.tif", &number));
    EXPECT_EQ(number, 42);
    EXPECT_TRUE(ThreeDigitNumber("/d/", "run999.a.tif", &number));
    EXPECT_EQ(number, 999);
    EXPECT_FALSE(ThreeDigitNumber("/d/", "shot.tif", &number));
    EXPECT_FALSE(ThreeDigitNumber("", "ab", &number));
    EXPECT_STREQ(ProposedExtension(1), ".fts");
    EXPECT_STREQ(ProposedExtension(6), ".jp2");
    EXPECT_STREQ(ProposedExtension(7), ".tif");
}
