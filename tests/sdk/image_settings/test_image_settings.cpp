// The image family's setters and lists over the simulated camera: hot-pixel
// list paging both ways, correction mode limits and the configuration
// switch, bit alignment, white balance parameters, colour structure sizes,
// the output format's reserved words and the HD-SDI replay.
#include "memory_fixture.h"

#include "sdk_config.h"

using namespace nyx::test;

namespace {

// Calls the image setters and getters against a simulated camera and checks them from several
// sides: the return code, the raw bytes of the telegram sent, the log text and the values kept in
// the camera object. requests() gathers the telegrams of one code from the transcript, which is
// how the paging tests count pages. A test that counts telegrams, or expects none after earlier
// traffic, calls clear() first. Tests that need another camera model switch with bind() before
// their calls.
class ImageSettings : public MemoryTest {
protected:
    // Every request of a code the camera received, in order.
    std::vector<std::vector<uint8_t>> requests(WORD code) const {
        std::vector<std::vector<uint8_t>> all;
        for (const auto& e : sim()->transcript()) {
            // The code is stored low byte first, so bytes 0x15 0x0A read as 0x0A15. The size test
            // must come before the two byte accesses, or a shorter request would be read past its
            // end.
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && e.request.size() >= 2 &&
                static_cast<WORD>(e.request[0] | (e.request[1] << 8)) == code)
                all.push_back(e.request);
        }
        return all;
    }
    // Pairs of a hot-pixel page telegram: (x, y) of slot i.
    static std::pair<WORD, WORD> pair(const std::vector<uint8_t>& t, int i) { return {u16(t, 10 + 4 * i), u16(t, 12 + 4 * i)}; }
};

TEST_F(ImageSettings, HotPixelListTravelsInPagesOfSixtyFour) {
    std::vector<WORD> xs(100), ys(100);
    for (WORD i = 0; i < 100; ++i) {
        xs[i] = static_cast<WORD>(10 + i);
        ys[i] = static_cast<WORD>(500 + i);
    }
    struct Case {
        WORD n;
        // A list of n pairs takes n / 64 + 1 pages: 100 gives 64 and 36, exactly 64 is followed by
        // an empty second page, and 0 still sends one empty page.
        std::vector<int> validPerPage;
    } cases[] = {{100, {64, 36}}, {64, {64, 0}}, {0, {0}}};
    for (const Case& c : cases) {
        clear();
        ASSERT_EQ(NYX_WriteHotPixelList(ph(), 1, c.n, xs.data(), ys.data()), 0u) << c.n;
        const auto pages = requests(WRITE_HOT_PIXEL_LIST);
        ASSERT_EQ(pages.size(), c.validPerPage.size()) << c.n;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            // 10 bytes of header, 64 slots of 4 bytes and one closing byte make 267, however few
            // slots are in use.
            ASSERT_EQ(pages[p].size(), 267u);
            EXPECT_EQ(u16(pages[p], 4), 1);
            EXPECT_EQ(u16(pages[p], 6), p);
            // Each page carries the length of the whole list, so the second page of 100 pairs says
            // 100 and not 36.
            EXPECT_EQ(u16(pages[p], 8), c.n);
            for (int i = 0; i < 64; ++i) {
                const std::size_t index = p * 64 + i;
                // The arrays are read for used slots only; slot 36 of the second page would be
                // index 100, one past their end.
                const auto expected = i < c.validPerPage[p] ? std::make_pair(xs[index], ys[index])
                                                            : std::make_pair(WORD(0xFFFF), WORD(0xFFFF));
                EXPECT_EQ(pair(pages[p], i), expected) << c.n << " page " << p << " slot " << i;
            }
        }
    }
}

TEST_F(ImageSettings, HotPixelListReadsIntoShortAndLongArrays) {
    std::vector<WORD> xs(100), ys(100);
    for (WORD i = 0; i < 100; ++i) {
        // Different formulas for x and y, so swapped or shifted coordinates cannot match.
        xs[i] = static_cast<WORD>(3 * i);
        ys[i] = static_cast<WORD>(7 * i + 1);
    }
    ASSERT_EQ(NYX_WriteHotPixelList(ph(), 0, 100, xs.data(), ys.data()), 0u);

    std::vector<WORD> rx(50, 1), ry(50, 1);
    WORD valid = 0, max = 0;
    EXPECT_EQ(NYX_ReadHotPixelList(ph(), 0, 50, &valid, &max, rx.data(), ry.data()), 0u);
    // The count is that of the stored list, not of the 50 pairs copied.
    EXPECT_EQ(valid, 100);
    EXPECT_EQ(max, 256);
    EXPECT_EQ(rx, std::vector<WORD>(xs.begin(), xs.begin() + 50));
    EXPECT_EQ(ry, std::vector<WORD>(ys.begin(), ys.begin() + 50));

    std::vector<WORD> lx(130, 1), ly(130, 1);
    clear();
    EXPECT_EQ(NYX_ReadHotPixelList(ph(), 0, 130, &valid, &max, lx.data(), ly.data()), 0u);
    // The 100 stored pairs end on the second page, so no third page is requested for elements 128
    // and 129.
    EXPECT_EQ(requests(READ_HOT_PIXEL_LIST).size(), 2u);
    // the last page's free slots are 0xFFFF pairs; beyond the last page the
    // arrays stay cleared
    for (int i = 0; i < 130; ++i) {
        EXPECT_EQ(lx[i], i < 100 ? xs[i] : i < 128 ? 0xFFFF : 0) << i;
        EXPECT_EQ(ly[i], i < 100 ? ys[i] : i < 128 ? 0xFFFF : 0) << i;
    }
    // counts only
    clear();
    // With a length of 0 the arrays may be null; one telegram is still needed to fetch the counts.
    EXPECT_EQ(NYX_ReadHotPixelList(ph(), 0, 0, &valid, &max, nullptr, nullptr), 0u);
    EXPECT_EQ(valid, 100);
    EXPECT_EQ(requests(READ_HOT_PIXEL_LIST).size(), 1u);
    EXPECT_EQ(NYX_ReadHotPixelList(ph(), 0, 0, nullptr, &max, nullptr, nullptr), 0x800A3006u);
    EXPECT_TRUE(has(newLog(), "---NYX_ReadHotPixelList Check pointer wNumValid and/or wNumMax\r\n"));

    EXPECT_EQ(NYX_ClearHotPixelList(ph(), 0, 0x1234, 0x5678), 0u);
    EXPECT_EQ(u32(request(CLEAR_HOT_PIXEL_LIST), 6), 0x1234u);
    EXPECT_EQ(NYX_ReadHotPixelList(ph(), 0, 0, &valid, &max, nullptr, nullptr), 0u);
    EXPECT_EQ(valid, 0);
}

TEST_F(ImageSettings, HotPixelListsNeedTheCapability) {
    bind("scmos_gs");
    WORD x = 1, y = 1, valid = 0, max = 0;
    EXPECT_EQ(NYX_WriteHotPixelList(ph(), 0, 1, &x, &y), 0x800A3004u);
    EXPECT_EQ(NYX_ReadHotPixelList(ph(), 0, 1, &valid, &max, &x, &y), 0x800A3004u);
    EXPECT_EQ(NYX_ClearHotPixelList(ph(), 0, 0, 0), 0x800A3004u);
    EXPECT_EQ(NYX_SetHotPixelCorrectionMode(ph(), 1), 0x800A3004u);
    EXPECT_TRUE(sent().empty());
}

TEST_F(ImageSettings, HotPixelModeBitsAndTheConfigurationSwitch) {
    // The value is checked by bits and not against an upper limit: 0x0002 is refused, while the
    // larger 0x0101 passes.
    EXPECT_EQ(NYX_SetHotPixelCorrectionMode(ph(), 0x0002), 0xA00A3001u);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(NYX_SetHotPixelCorrectionMode(ph(), 0x0101), 0u);
    EXPECT_EQ(cam().strImage.wHotPixelMode, 0x0101);
    // The flag outlives this call, so it is put back right after the one call that needs it;
    // otherwise later tests would see the filter disabled.
    nyx::sdk::initFlags().disableHotPixelFilter = true;
    newLog();
    EXPECT_EQ(NYX_SetHotPixelCorrectionMode(ph(), 1), 0u);
    nyx::sdk::initFlags().disableHotPixelFilter = false;
    // The call reports success although the mode it sent was 0 instead of the requested 1.
    EXPECT_EQ(u16(request(SET_HOT_PIXEL_CORRECTION_MODE), 4), 0);
    EXPECT_TRUE(has(newLog(), "NYX_SetHotPixelCorrectionMode=on is disabled. See ini-file.\r\n"));
}

TEST_F(ImageSettings, BitAlignmentAboveOneIsRefusedBeforeAnyTelegram) {
    EXPECT_EQ(NYX_SetBitAlignment(ph(), 2), 0xA00A3001u);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(NYX_SetBitAlignment(ph(), 1), 0u);
    EXPECT_EQ(cam().strImage.wBitAlignment, 1);
    WORD a = 0;
    EXPECT_EQ(NYX_GetBitAlignment(ph(), &a), 0u);
    EXPECT_EQ(a, 1);
}

TEST_F(ImageSettings, WhiteBalanceSendsAtMostFourParameters) {
    WORD six[6] = {11, 22, 33, 44, 55, 66};
    EXPECT_EQ(NYX_DoWhiteBalance(ph(), 3, six, 6), 0u);
    std::vector<uint8_t> t = request(DO_WHITE_BALANCE);
    // 6 bytes before the parameters, four words and one closing byte; 55 and 66 are left out.
    ASSERT_EQ(t.size(), 15u);
    EXPECT_EQ(u16(t, 4), 3);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(u16(t, 6 + 2 * i), six[i]);
    // A null pointer is accepted even with a count of 4, and zeros are sent.
    EXPECT_EQ(NYX_DoWhiteBalance(ph(), 2, nullptr, 4), 0u);
    t = request(DO_WHITE_BALANCE);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(u16(t, 6 + 2 * i), 0);
    EXPECT_EQ(NYX_DoWhiteBalance(ph(), 2, six, 2), 0u);
    t = request(DO_WHITE_BALANCE);
    EXPECT_EQ(u16(t, 8), 22);
    EXPECT_EQ(u16(t, 10), 0);
    clear();
    // Unlike null, this bad non-null pointer is refused before anything is sent.
    EXPECT_EQ(NYX_DoWhiteBalance(ph(), 2, reinterpret_cast<WORD*>(std::uintptr_t{0xCCCCCCCCu}), 4), 0x800A3006u);
    EXPECT_TRUE(sent().empty());
}

TEST_F(ImageSettings, ColourStructureSizes) {
    NYX_ColorSet set{};
    set.wSize = 100;
    EXPECT_EQ(NYX_SetColorSettings(ph(), &set), 0x800A3002u);
    EXPECT_TRUE(has(newLog(), "---NYX_SetColorSettings Check wSize parameter\r\n"));
    EXPECT_TRUE(sent().empty());

    set.wSize = sizeof set;
    for (int i = 0; i < NYX_COLOR_VALUES; ++i) set.wColorValues[i] = static_cast<WORD>(100 + i);
    ASSERT_EQ(NYX_SetColorSettings(ph(), &set), 0u);
    const std::vector<uint8_t> t = request(SET_COLOR_SETTINGS);
    // Value i sits at offset 4 + 2 * i, so value 13 is at 30. Six zero bytes and a closing byte
    // follow.
    ASSERT_EQ(t.size(), 39u);
    EXPECT_EQ(u16(t, 4), 100);
    EXPECT_EQ(u16(t, 30), 113);
    for (int i = 32; i < 38; ++i) EXPECT_EQ(t[i], 0);

    // a shorter structure gets wSize - 2 bytes and nothing beyond
    NYX_ColorSet small;
    // The fill makes words the getter leaves alone read as 0xEEEE.
    std::memset(&small, 0xEE, sizeof small);
    // 20 - 2 leaves 18 bytes, which is nine words: values 0 to 8 arrive and value 9 keeps the
    // fill.
    small.wSize = 20;
    EXPECT_EQ(NYX_GetColorSettings(ph(), &small), 0u);
    EXPECT_TRUE(has(newLog(), "---NYX_GetColorSettings Check wSize parameter\r\n"));
    for (int i = 0; i < 9; ++i) EXPECT_EQ(small.wColorValues[i], 100 + i);
    EXPECT_EQ(small.wColorValues[9], 0xEEEE);
    small.wSize = 0xCDCD;  // never cleared or written past the structure
    EXPECT_EQ(NYX_GetColorSettings(ph(), &small), 0x800A3002u);
    EXPECT_EQ(cam().strImage.strColorSet.wColorValues[13], 113);
}

TEST_F(ImageSettings, OutputFormatReservedWordsAndOptionalOutputs) {
    // A nonzero reserved word is only warned about: the telegram still goes out, and the error
    // comes from the missing support.
    EXPECT_TRUE(NYX_IS_NOTSUPPORTED(NYX_SetInterfaceOutputFormat(ph(), 1, 0x10, 5, 0)));  // the ccd lacks it
    EXPECT_TRUE(has(newLog(), "---Warning NYX_SetInterfaceOutputFormat wReserved is not zero!!! Set to zero please.\r\n"));
    EXPECT_EQ(u16(request(SET_INTERFACE_OUTPUT_FORMAT), 8), 5);  // sent unchanged

    bind("scmos_rs");
    ASSERT_EQ(NYX_SetInterfaceOutputFormat(ph(), 2, 0x0200, 0, 0), 0u);
    EXPECT_FALSE(has(newLog(), "Warning"));
    WORD dest = 2;
    EXPECT_EQ(NYX_GetInterfaceOutputFormat(ph(), &dest, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(dest, 2);
    // r2 starts at 9, so the 0 expected below must have been written by the getter.
    WORD format = 0, r1 = 9, r2 = 9;
    EXPECT_EQ(NYX_GetInterfaceOutputFormat(ph(), &dest, &format, &r1, &r2), 0u);
    EXPECT_EQ(format, 0x0200);
    EXPECT_EQ(r2, 0);
    EXPECT_EQ(NYX_GetInterfaceOutputFormat(ph(), nullptr, &format, nullptr, nullptr), 0x800A3006u);
}

TEST_F(ImageSettings, HdSdiReplayArgumentsReachTheCamera) {
    EXPECT_EQ(NYX_PlayImagesFromSegmentHDSDI(ph(), 1, 2, 3, 4, 10, 20, 15), 0u);
    const std::vector<uint8_t> t = request(PLAY_IMAGES_FROM_SEGMENT);
    // 4 bytes of header, four words, three 32-bit values and one closing byte. The fourth word is
    // therefore at 10 and the second 32-bit value at 16.
    ASSERT_EQ(t.size(), 25u);
    EXPECT_EQ(u16(t, 10), 4);
    EXPECT_EQ(u32(t, 16), 20u);
    WORD status = 0;
    DWORD position = 0;
    EXPECT_EQ(NYX_GetPlayPositionHDSDI(ph(), &status, &position), 0u);
    EXPECT_EQ(status, 1);
    // 15 is the last argument of the play call, read back from the camera.
    EXPECT_EQ(position, 15u);
    EXPECT_EQ(NYX_GetPlayPositionHDSDI(ph(), nullptr, &position), 0x800A3006u);
}

}  // namespace
