// Overlay burn-in: cell geometry, glyph choice, orientation, the colour
// layout, the double-image labels and clipping at the image's edges.
#include "kamtoolscam.h"

#include "camera/overlayfont.h"
#include "formats/textmodule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

using nyx::test::ToolsCam;

namespace {

constexpr std::uint16_t kBack = 1234;  // background: neither dark nor bright
// Dark and bright lie on either side of the background and differ from it, so a glyph's set and
// clear pixels both count as touched.
constexpr std::uint16_t kDark = 10;
constexpr std::uint16_t kBright = 900;

struct Touched {
    std::set<int> rows, cols;
};
// Collects the rows and columns holding a pixel that is not background. The sets are ordered, so
// their first and last elements give the extent of what was drawn, provided the image was filled
// with kBack before.
Touched touched(ToolsCam& cam) {
    Touched t;
    for (int y = 0; y < cam.iActHeight; ++y)
        for (int x = 0; x < cam.iActWidth; ++x)
            if (cam.At(x, y) != kBack) t.rows.insert(y), t.cols.insert(x);
    return t;
}

class KamOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        // The text table is global, so its row is chosen before the camera exists; TearDown
        // destroys the camera first and then selects the release row for the tests that follow.
        InitLib(TEXTMODULE_ROW_VELMORA);
        cam = std::make_unique<ToolsCam>();
        // Grey is the default for these tests and selects the 7 x 10 font; the colour tests switch
        // it on themselves.
        cam->iColor = 0;
    }
    void TearDown() override {
        cam.reset();
        InitLib(TEXTMODULE_ROW_RELEASE);
    }
    std::unique_ptr<ToolsCam> cam;
};

TEST_F(KamOverlay, TextIsStoredAsItsFirst31Characters) {
    const std::string forty(40, 'x');
    cam->SetOverlay(1, 0, 1, 0, 0, 0, forty.c_str());
    EXPECT_EQ(std::string(cam->strOverlay), std::string(31, 'x'));
    for (int i = 31; i < 40; ++i) EXPECT_EQ(cam->strOverlay[i], 0);
    cam->SetOverlay(1, 0, 1, 0, 0, 0, "ab");
    EXPECT_STREQ(cam->strOverlay, "ab");
    // The bytes behind a shorter text must be zero too, so nothing of the earlier long text
    // remains in the buffer.
    for (int i = 2; i < 40; ++i) EXPECT_EQ(cam->strOverlay[i], 0);
}

// Cells are counted from the right edge: cell 29 is the last one and ends at column 637, three
// short of the width. A cell c starts at 631 - 7 * (29 - c), so cell 0 starts at 631 - 203 = 428.
TEST_F(KamOverlay, CellsOfTheSmallFontOnA640PixelImage) {
    struct Case {
        int cell, firstCol, lastCol;
    } cases[] = {{29, 631, 637}, {0, 428, 434}, {28, 624, 630}};
    for (const auto& c : cases) {
        cam->SetImage(640, 100, kBack);
        ASSERT_TRUE(cam->DrawChar(c.cell, 0, 'H', kDark, kBright, 0, 0));
        const Touched t = touched(*cam);
        EXPECT_EQ(*t.cols.begin(), c.firstCol) << c.cell;
        EXPECT_EQ(*t.cols.rbegin(), c.lastCol) << c.cell;
        EXPECT_EQ(*t.rows.begin(), 90);
        EXPECT_EQ(*t.rows.rbegin(), 99);
    }
    // Line 1 lies right above line 0.
    cam->SetImage(640, 100, kBack);
    cam->DrawChar(29, 1, 'H', kDark, kBright, 0, 0);
    EXPECT_EQ(*touched(*cam).rows.begin(), 80);
    EXPECT_EQ(*touched(*cam).rows.rbegin(), 89);
}

TEST_F(KamOverlay, GlyphPixelsFollowTheFontTableAndTheDarkOption) {
    for (std::uint8_t darkChars : {1, 0}) {
        cam->SetImage(640, 100, kBack);
        cam->bOverlayDark = darkChars;
        cam->DrawChar(29, 0, 'z', kDark, kBright, 0, 0);
        // The table begins at the space, code 32, with ten bytes per character, one for each row
        // from the top.
        const std::uint8_t* glyph = &nyx::overlay::kFont7x10[('z' - 32) * 10];
        const std::uint16_t set = darkChars ? kDark : kBright;
        const std::uint16_t clear = darkChars ? kBright : kDark;
        int setCount = 0;
        for (int row = 0; row < 10; ++row)
            for (int bit = 0; bit < 7; ++bit) {
                const bool on = (glyph[row] >> bit) & 1;
                setCount += on;
                // Bit 0 is the rightmost column of the cell, 637, and bit 6 the leftmost, 631.
                // Clear bits are painted as well, in the opposite shade, so the text stays
                // readable on any background.
                EXPECT_EQ(cam->At(637 - bit, 90 + row), on ? set : clear);
            }
        // Without this an empty glyph in the table would pass the comparison above unnoticed.
        EXPECT_GT(setCount, 8);  // "z" is drawn
    }
    // "{" (123) and control characters give the blank glyph.
    for (char code : {'{', '\x01', '\n', '\x7f', '\xe4'}) {
        cam->SetImage(640, 100, kBack);
        cam->bOverlayDark = 1;
        // Where char is signed, '\xe4' is negative, so the lookup has to cope with codes below 32
        // as well as above the last glyph. With dark characters on, a blank glyph is a fully
        // bright cell.
        cam->DrawChar(29, 0, code, kDark, kBright, 0, 0);
        for (int row = 90; row < 100; ++row)
            for (int x = 631; x <= 637; ++x) EXPECT_EQ(cam->At(x, row), kBright) << int(code);
    }
}

TEST_F(KamOverlay, FlipWritesUpsideDownAtTheTopAndMirrorCountsCellsFromTheLeft) {
    cam->SetImage(640, 100, kBack);
    cam->DrawChar(29, 0, 'F', kDark, kBright, 0, 0);
    // Kept as the reference for both the flipped and the mirrored drawing below.
    const std::vector<std::uint16_t> normal = cam->image;

    cam->SetImage(640, 100, kBack);
    cam->DrawChar(29, 0, 'F', kDark, kBright, 1, 0);
    const Touched flipped = touched(*cam);
    // The flipped line sits at the top edge, with its row order reversed: normal row 90 appears in
    // row 9 and normal row 99 in row 0.
    EXPECT_EQ(*flipped.rows.begin(), 0);
    EXPECT_EQ(*flipped.rows.rbegin(), 9);
    for (int i = 0; i < 10; ++i)
        for (int x = 631; x <= 637; ++x) EXPECT_EQ(cam->At(x, 9 - i), normal[(90 + i) * 640 + x]);

    cam->SetImage(640, 100, kBack);
    cam->DrawChar(29, 0, 'F', kDark, kBright, 0, 1);
    const Touched mirrored = touched(*cam);
    EXPECT_EQ(*mirrored.cols.begin(), 0);
    // Column 6 is covered by this range check alone. The loop below compares bits 1 to 6, which
    // land in columns 0 to 5; bit 0 would fall in column -1.
    EXPECT_EQ(*mirrored.cols.rbegin(), 6);
    // The glyph's pixel order is reversed: its bit k lands in column k - 1.
    for (int row = 90; row < 100; ++row)
        for (int k = 1; k < 7; ++k) EXPECT_EQ(cam->At(k - 1, row), normal[row * 640 + 637 - k]);
    // Cell 28 mirrored lies right of cell 29.
    cam->SetImage(640, 100, kBack);
    cam->DrawChar(28, 0, 'F', kDark, kBright, 0, 1);
    EXPECT_EQ(*touched(*cam).cols.begin(), 7);
}

TEST_F(KamOverlay, ColourCameraUsesTheLargeFontWithDoubleColumns) {
    cam->iColor = 1;
    cam->SetImage(640, 100, kBack);
    ASSERT_TRUE(cam->DrawChar(28, 0, 'H', kDark, kBright, 0, 0));
    // The large font is selected by DrawChar itself from the colour setting; the test never sets
    // it.
    EXPECT_EQ(cam->bOverlayLargeFont, 1);
    const Touched t = touched(*cam);
    EXPECT_EQ(*t.rows.begin(), 84);  // 16 rows
    EXPECT_EQ(*t.rows.rbegin(), 99);
    const std::uint8_t* glyph = &nyx::overlay::kFont8x16[('H' - 32) * 16];
    // Gives 621, the column of bit 0 in even rows. Going left two columns per bit, bit 7 lies at
    // 607 with its partner at 606.
    const int start = 640 - 3 - 2 * 8;  // cell 28: one cell of 2 x 8 columns from the right
    for (int row = 0; row < 16; ++row) {
        const int first = start + (row & 1);  // odd rows begin one pixel further right
        for (int bit = 0; bit < 8; ++bit) {
            const bool on = (glyph[row] >> bit) & 1;
            EXPECT_EQ(cam->At(first - 2 * bit, 84 + row), on ? kDark : kBright) << row << "," << bit;
            // The partner is dark whether the bit is set or not, so a clear bit shows as one
            // bright and one dark column.
            EXPECT_EQ(cam->At(first - 2 * bit - 1, 84 + row), kDark);  // its dark partner on the left
        }
    }
}

TEST_F(KamOverlay, TextThatDoesNotFitDrawsNothing) {
    cam->SetImage(100, 50, kBack);
    cam->SetOverlay(1, 0, 1, 0, 0, 0, "ABCDEFGHIJKLMNOPQRST");  // 20: first cell 10, off 133
    cam->DrawOverlay(0, 0);
    // The text is drawn whole or not at all: the cells from 16 on would fit into 100 columns, yet
    // they stay empty because the first one does not.
    EXPECT_TRUE(touched(*cam).cols.empty());
    EXPECT_FALSE(cam->DrawChar(10, 0, 'A', kDark, kBright, 0, 0));
    // Switched off: nothing either.
    cam->SetOverlay(0, 0, 1, 0, 0, 0, "A");
    cam->DrawOverlay(0, 0);
    EXPECT_TRUE(touched(*cam).cols.empty());
}

// AddressSanitizer guards these: a 15-character text reaches column -1 on a
// 100-pixel image, two lines of 10 rows do not fit into 12 rows.
TEST_F(KamOverlay, GlyphsAreClippedToTheImage) {
    for (std::uint8_t flip : {0, 1})
        for (std::uint8_t mirror : {0, 1}) {
            cam->SetImage(100, 12, kBack);
            cam->SetOverlay(1, 0, 1, 1, 1, 1, "ABCDEFGHIJKLMNO");
            cam->DrawOverlay(flip, mirror);
            EXPECT_FALSE(touched(*cam).cols.empty());
            cam->iColor = 1;
            cam->SetImage(30, 5, kBack);
            // There is no expectation on the pixels, as this call is made for its memory accesses
            // alone: the 16-row font meets an image of 5 rows. The colour setting is then put back
            // for the next orientation.
            cam->DrawOverlay(flip, mirror);
            cam->iColor = 0;
        }
}

TEST_F(KamOverlay, DoubleImageLabelsLandAboveTheMiddleAndAtTheBottom) {
    // Half B holds the sampled range: all other pixels are background.
    cam->SetImage(640, 1000, kBack);
    cam->bDoubleImage = 1;
    // Every sixteenth pixel alternates between 10 and 60000, which gives the image a wide range of
    // values around the background.
    for (std::size_t i = 0; i < cam->image.size(); i += 16) cam->image[i] = (i / 16) % 2 ? 60000 : 10;
    const std::vector<std::uint16_t> before = cam->image;
    cam->stActImage.info.stCaptureTime = ImageTime{2026, 12, 1, 14, 9, 5, 7, 0};
    cam->SetOverlay(1, 0, 1, 1, 1, 1, "");
    cam->DrawOverlay(0, 0);

    auto changed = [&](int line, int firstCol) {
        int count = 0, outside = 0;
        for (int y = 1000 - 10 * (line + 1); y < 1000 - 10 * line; ++y)
            for (int x = 0; x < 640; ++x) {
                const bool diff = cam->image[y * 640 + x] != before[y * 640 + x];
                (x >= firstCol ? count : outside) += diff;
            }
        return std::make_pair(count, outside);
    };
    // "Img A" (five cells: columns 603..637) on line 52, "Img B" on line 2.
    for (int line : {52, 2}) {
        const auto [inside, outside] = changed(line, 603);
        EXPECT_GT(inside, 20) << line;
        // The label must fill no more than its five cells; a longer text would spill to the left
        // of column 603.
        EXPECT_EQ(outside, 0) << line;
    }
    // The lines directly above the two labels stay empty, which fixes the labels as the topmost
    // text of each half.
    EXPECT_EQ(changed(53, 0).first, 0);
    EXPECT_GT(changed(51, 0).first, 0);  // line 1 again, just below "Img A"
    EXPECT_GT(changed(1, 0).first, 0);
    EXPECT_EQ(changed(3, 0).first, 0);
}

TEST_F(KamOverlay, SecondLineCarriesChannelNumberDateAndTime) {
    // Render the expected line with DrawChar on a second camera and compare.
    cam->SetImage(640, 40, kBack);
    // The index counts from 0 but the text shows it from 1, hence the "3" in the expected line.
    cam->iCamIndex = 2;
    // Year, month, an unused third field, day, hour, minute and second: the 0 in third place does
    // not appear in the text, and day and month are shown in the opposite order with leading
    // zeros.
    cam->stActImage.info.stCaptureTime = ImageTime{2026, 3, 0, 7, 8, 9, 10, 0};
    cam->SetOverlay(1, 0, 1, 1, 1, 1, "");
    cam->DrawOverlay(0, 0);
    // The word may be missing from the text table, and building a std::string from a null pointer
    // is undefined.
    const std::string word = g_TextModule.pszChannelShort ? g_TextModule.pszChannelShort : "";
    const std::string text = word + "3 07.03.2026 08:09:10";

    ToolsCam ref;
    ref.iColor = 0;
    ref.SetImage(640, 40, kBack);
    int mn[2], mx[2];
    cam->MinMaxSampled(mn, mx, 0);
    // The line is right-aligned: its last character goes to cell 29 and its first to cell 30 - n.
    const int n = static_cast<int>(text.size());
    for (int k = 0; k < n; ++k)
        ref.DrawChar(30 - n + k, 1, text[k], std::uint16_t(std::min(mn[0], mn[1])),
                     std::uint16_t(std::max(mx[0], mx[1])), 0, 0);
    EXPECT_EQ(cam->image, ref.image);
}

}  // namespace
