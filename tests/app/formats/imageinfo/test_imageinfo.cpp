/*
 * Checks how Upgrade brings image information blocks of older versions to 308 and which values it
 * corrects in a block that is already current. The tests start from a zeroed block of a chosen
 * version, set a few fields, call Upgrade with an alignment rule and a bit depth, and compare the
 * fields afterwards. Rebuild is tested last; it takes the same two arguments from the registry.
 */
#include "formats/imageinfo.h"

#include "../formats_test_util.h"
#include "services/registryvalues.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Clearing the whole block, padding included, keeps the later memcmp checks independent of
// leftover memory.
ImageInfo zeroBlock(std::int32_t version) {
    ImageInfo info;
    std::memset(&info, 0, sizeof info);
    info.iVersion = version;
    return info;
}

// Compares all nine doubles byte for byte, so a nearly exact matrix or a negative zero does not
// count as identity.
bool isIdentity(const ImageInfo& i) {
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return std::memcmp(reinterpret_cast<const char*>(&i) + offsetof(ImageInfo, dColorMatrix), id, sizeof id) == 0;
}

// A bit depth argument of 0 yields 14.
TEST(ImageInfo, VersionZeroBlockGetsAllDefaults) {
    ImageInfo i = zeroBlock(0);
    i.Upgrade(0, 0);
    EXPECT_EQ(i.iVersion, 308);
    EXPECT_EQ(i.stRangesB.iBWMax, 0);
    EXPECT_EQ(i.bAlignUpper, 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(double(i.dGamma[k]), 1.0);
    EXPECT_EQ(i.iColorPattern, 0);
    EXPECT_EQ(i.iBitDepth, 14);
    EXPECT_EQ(double(i.dSaturation), 100.0);
    EXPECT_EQ(i.iColorTemp, 5000);
    EXPECT_EQ(i.iGammaLut, 100);
    EXPECT_TRUE(isIdentity(i));
    EXPECT_EQ(i.stMeta.sSensorTemp, -32768);
}

// Rules 0 and 1 clear the alignment flag, 2 sets it and 7 keeps the block's own value.
TEST(ImageInfo, OldBlocksCopyRangesAndTakeTheAlignmentRule) {
    const struct {
        int rule, bitDepth;
        std::uint8_t before, after;
    } cases[] = {{0, 14, 1, 0}, {1, 14, 1, 0}, {2, 14, 0, 1}, {7, 14, 1, 1}, {7, 14, 0, 0},
                 // 12-bit blocks older than 302 are always lower aligned.
                 {2, 12, 0, 0}};
    for (const auto& c : cases) {
        ImageInfo i = zeroBlock(100);
        i.stRangesA.iBWMax = 4000;
        i.stRangesA.iGreenMax = 3000;
        i.bAlignUpper = c.before;
        i.Upgrade(c.rule, c.bitDepth);
        EXPECT_EQ(i.bAlignUpper, c.after) << "rule " << c.rule << " depth " << c.bitDepth;
        EXPECT_EQ(i.iBitDepth, c.bitDepth);
        // stRangesB was zero before the call, so equality shows that the whole of stRangesA was
        // copied.
        EXPECT_EQ(0, std::memcmp(&i.stRangesA, &i.stRangesB, sizeof(DisplayRanges)));
    }
}

// Two blocks sit on either side of a version step: 306 keeps its matrix, time stamp area and
// metadata, while 304 has them reset.
TEST(ImageInfo, StepsRunOnlyForTheVersionsThatLackTheirFields) {
    ImageInfo i = zeroBlock(306);
    i.iBitDepth = 12;
    i.dGamma[0] = 2.5;
    i.iColorTemp = 7000;
    for (int k = 0; k < 9; ++k) i.dColorMatrix[k] = 0.5;  // sum 4.5: valid
    i.iTimeStampArea = 1406;
    i.stMeta.wMetaValid = 1;
    i.stMeta.sSensorTemp = 25;
    i.bReserved3[0] = 0xAB;
    i.iCompression = 1;
    i.Upgrade(2, 16);
    EXPECT_EQ(i.iBitDepth, 12);         // only blocks up to 300 take the argument
    EXPECT_EQ(double(i.dGamma[0]), 2.5);
    EXPECT_EQ(i.iColorTemp, 7000);
    EXPECT_EQ(double(i.dColorMatrix[0]), 0.5);  // 306 keeps its matrix
    EXPECT_EQ(i.iTimeStampArea, 1406);
    EXPECT_EQ(i.stMeta.sSensorTemp, 25);
    EXPECT_EQ(i.iCompression, 0);       // 356..451 cleared below 307
    EXPECT_EQ(i.bReserved3[0], 0xAB);   // bytes 352..355 are left alone

    ImageInfo old = zeroBlock(305);
    old.stMeta.wMetaValid = 1;
    old.iTimeStampArea = 1406;
    old.bReserved3[1] = 0x5A;
    // This version is the one Upgrade sees; it replaces the 305 set above.
    old.iVersion = 304;
    old.Upgrade(0, 0);
    EXPECT_TRUE(isIdentity(old));
    EXPECT_EQ(old.iTimeStampArea, 0);
    EXPECT_EQ(old.stMeta.wMetaValid, 0);
    EXPECT_EQ(old.stMeta.sSensorTemp, -32768);
    EXPECT_EQ(old.bReserved3[1], 0x5A);
}

// Only negative tints are halved, so 7 stays 7. Division truncates -7 to -3, where an arithmetic
// right shift would give -4.
TEST(ImageInfo, TintIsHalvedTowardsZeroOnlyBelow308) {
    const struct {
        std::int32_t version, tint, expect;
    } cases[] = {{307, -7, -3}, {307, -8, -4}, {307, 7, 7}, {308, -7, -7}};
    for (const auto& c : cases) {
        ImageInfo i = zeroBlock(c.version);
        i.iColorTemp = 5000;
        i.iGammaLut = 100;
        i.dColorMatrix[0] = i.dColorMatrix[4] = i.dColorMatrix[8] = 1;
        i.iTint = c.tint;
        i.Upgrade(0, 0);
        EXPECT_EQ(i.iTint, c.expect) << c.version << " " << c.tint;
    }
}

TEST(ImageInfo, CurrentBlocksAreRepairedOnEveryCall) {
    // The cases sit on the limits. Colour temperatures from 1000 to 20000 stay, others become
    // 6500; gamma values from 40 to 250 stay, others become 100. A matrix sum of 20.0 is kept, but
    // 20.5, 0.0 and -1.0 bring back the identity.
    struct Case {
        std::int32_t colorTemp, expectTemp;
        double matrixSum;
        bool identity;
        std::int32_t gammaLut, expectGamma;
    } cases[] = {
        {25000, 6500, 20.0, false, 250, 250}, {1000, 1000, 20.5, true, 251, 100},
        {20000, 20000, 0.0, true, 40, 40},    {999, 6500, -1.0, true, 39, 100},
    };
    for (const auto& c : cases) {
        ImageInfo i = zeroBlock(308);
        i.iColorTemp = c.colorTemp;
        i.iGammaLut = c.gammaLut;
        // The other eight elements are zero, so this one alone is the sum.
        i.dColorMatrix[0] = c.matrixSum;
        i.iBitDepth = 12;
        i.iSaturation = -40;
        i.bReserved6[0] = 9;
        i.bReserved6[443] = 9;
        // Taken after the fields are filled and before Upgrade, so that it holds the expected
        // bytes.
        ImageInfo before = i;
        i.Upgrade(2, 16);
        EXPECT_EQ(i.iColorTemp, c.expectTemp);
        EXPECT_EQ(i.iGammaLut, c.expectGamma);
        EXPECT_EQ(isIdentity(i), c.identity) << c.matrixSum;
        if (!c.identity) {
            EXPECT_EQ(double(i.dColorMatrix[0]), c.matrixSum);
        }
        EXPECT_EQ(i.bReserved6[0], 0);
        EXPECT_EQ(i.bReserved6[443], 0);
        // Nothing else changes.
        EXPECT_EQ(0, std::memcmp(&i, &before, offsetof(ImageInfo, iColorTemp)));
        // The memcmp stops at iColorTemp, so these two are checked by name. The depth stays 12
        // although 16 was passed, as the argument does not apply to current blocks.
        EXPECT_EQ(i.iSaturation, -40);
        EXPECT_EQ(i.iBitDepth, 12);
    }
}

TEST(ImageInfo, RebuildTakesRuleAndBitDepthFromTheRegistry) {
    fmt_test::selectProgramTexts();
    SetRegistryDword("NoRebuildAlignUpper", 2);
    SetRegistryDword("NoRebuildBitRes", 10);
    ImageInfo i = zeroBlock(0);
    i.Rebuild();
    EXPECT_EQ(i.bAlignUpper, 1);
    EXPECT_EQ(i.iBitDepth, 10);
    SetRegistryDword("NoRebuildAlignUpper", 0);
    SetRegistryDword("NoRebuildBitRes", 0);
    // A fresh version 0 block is needed, since one already upgraded to 308 would keep its depth of
    // 10. A registry depth of 0 then gives 14.
    i = zeroBlock(0);
    i.Rebuild();
    EXPECT_EQ(i.bAlignUpper, 0);
    EXPECT_EQ(i.iBitDepth, 14);
}

}  // namespace
