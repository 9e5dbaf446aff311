// The field table against the layout the firmware defines: which bytes each
// field covers, which bytes no field or two fields cover, and how values are
// shown and stored.
#include "service/eepromfields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace nyx::service;

namespace {

// Both ends are inclusive, so range(0x0C, 0x0C) yields the single byte 12. If to is below from,
// the result is empty.
std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

// Joins the labels in the order the list holds them. The texts expected for shared bytes therefore
// depend on the field order within coverage() as well as on the labels.
std::string names(const std::vector<FieldRef>& fields) {
    std::string s;
    for (const FieldRef& f : fields) s += (s.empty() ? "" : " + ") + labelOf(f);
    return s;
}

}  // namespace

TEST(EepromLayout, UncoveredBytesAreExactlyTheFirmwaresReservedOnes) {
    // The ranges must stay ascending and free of overlaps, because the comparison below is with a
    // list built by counting the address up from 0.
    std::vector<int> expected;
    for (auto [a, b] : std::vector<std::pair<int, int>>{{0x00, 0x09}, {0x0C, 0x0C}, {0x0F, 0x19}, {0x30, 0x31},
                                                        {0x34, 0x35}, {0x38, 0x39}, {0x44, 0x53}, {0x56, 0x56},
                                                        {0x5B, 0x5B}, {0xA8, 0xAF}, {0xC6, 0xCF}, {0x1C0, 0x1FF}}) {
        const auto r = range(a, b);
        expected.insert(expected.end(), r.begin(), r.end());
    }
    // One entry per image byte, each listing the fields that cover it. An empty entry is a byte
    // the mask can neither show nor change.
    const auto cover = coverage();
    std::vector<int> uncovered;
    for (int b = 0; b < 512; ++b)
        if (cover[static_cast<std::size_t>(b)].empty()) uncovered.push_back(b);
    EXPECT_EQ(uncovered, expected);
    // The last range alone gives 64 bytes and the eleven before it another 64. This fixed total
    // still fails if the table and the list above are changed together.
    EXPECT_EQ(uncovered.size(), 128u);
}

TEST(EepromLayout, SharedBytesAreExactlyTheKnownPairs) {
    // Sorted by address, as the loop below collects them. Storing one field of a pair also changes
    // what the other shows. 'Switch On' Count is two bytes wide, so it appears twice, at 0xC0 and
    // 0xC1, each time with a different gain field.
    const std::vector<std::pair<int, std::string>> expected = {
        {0x2A, "Debug HEAD_FPGA  11 + shift speed"},
        {0xB2, "Contr. Target [20 MHz] + Analog Gain Actors G0 [10 MHz]"},
        {0xB4, "Contr. Target [40 MHz] + Analog Gain Actors G2 [10 MHz]"},
        {0xB5, "Contr.Tol.Band [20 MHz] + Analog Gain Actors G3 [10 MHz]"},
        {0xB6, "Contr. Target [5 MHz] + Analog Gain Actors G0 [20 MHz]"},
        {0xB9, "Contr.Tol.Band [40 MHz] + Analog Gain Actors G3 [20 MHz]"},
        {0xBD, "Contr.Tol.Band [5 MHz] + Analog Gain Actors G3 [40 MHz]"},
        {0xC0, "'Switch On' Count + Analog Gain Actors G2 [5 MHz]"},
        {0xC1, "'Switch On' Count + Analog Gain Actors G3 [5 MHz]"},
    };
    const auto cover = coverage();
    std::vector<std::pair<int, std::string>> shared;
    for (int b = 0; b < 512; ++b) {
        const auto& f = cover[static_cast<std::size_t>(b)];
        // A byte with three fields would slip past the test for exactly two below; this check
        // reports it together with its address.
        EXPECT_LE(f.size(), 2u) << b;
        if (f.size() == 2) shared.emplace_back(b, names(f));
    }
    EXPECT_EQ(shared, expected);
}

TEST(EepromLayout, EveryFieldHasAnOffsetInsideTheImageAndAControl) {
    // The offset has to be part of the key, because one control can serve several fields: the four
    // ContrTolBand entries share control 1104 and differ only in their offset.
    std::set<std::tuple<int, int, int>> controls;  // page, control, offset: each cell is one place
    for (const FieldRef& f : allFields()) {
        const int at = fieldOffset(f);
        EXPECT_GE(at, 0);
        // A two-byte field may start at 510 at the latest, since 510 + 2 = 512.
        EXPECT_LE(at + fieldSize(f.id), 512) << labelOf(f);
        EXPECT_GT(controlIdOf(f), 0) << labelOf(f);
        EXPECT_TRUE(controls.insert({static_cast<int>(fieldSpec(f.id).page), controlIdOf(f), at}).second) << labelOf(f);
    }
    // An index outside the field's family has to throw; a computed offset would silently point at
    // a byte belonging to something else.
    EXPECT_THROW(fieldOffset({EepromField::BremsC, 4, 0}), std::out_of_range);
    EXPECT_THROW(fieldOffset({EepromField::SerialNumber, 0, 1}), std::out_of_range);
}

TEST(EepromLayout, SpotOffsetsOfTheFamilies) {
    struct Case {
        FieldRef f;
        int offset;
        int control;
    };
    // Offsets follow the indexes: ContrTolBand steps by 4 from 0xB1, so entry 3 is 0xB1 + 12 =
    // 0xBD, and TimingWord steps by 2, so entry 11 is 0x1A0 + 22 = 0x1B6. Control ids need not:
    // TimingWord 0 has 1059, but entry 11 has 1073, not 1070.
    const Case cases[] = {
        {{EepromField::ContrTolBand, 0}, 0xB1, 1104},     {{EepromField::ContrTolBand, 1}, 0xB5, 1104},
        {{EepromField::ContrTolBand, 2}, 0xB9, 1104},     {{EepromField::ContrTolBand, 3}, 0xBD, 1104},
        {{EepromField::MemLineOffs, 3}, 0x92, 1103},      {{EepromField::HdrvHsetCh2, 2}, 0xA1, 1102},
        {{EepromField::AnalogGainLeft, 2, 1}, 0x69, 1096}, {{EepromField::AnalogGainRight, 3, 3}, 0x7F, 1096},
        {{EepromField::ContrOsL2ch, 1, 3}, 0xEE, 1094},    {{EepromField::ContrOsR1ch, 0, 1}, 0x112, 1094},
        {{EepromField::VoltageControl, 7, 4}, 0x19E, 1055}, {{EepromField::VoltageControl, 4, 0}, 0x178, 1055},
        {{EepromField::TimingWord, 0, 0}, 0x1A0, 1059},    {{EepromField::TimingWord, 0, 11}, 0x1B6, 1073},
        {{EepromField::TimingWord, 0, 15}, 0x1BE, 1074},   {{EepromField::DebugHeadFpga, 0, 15}, 0x2F, 1137},
        {{EepromField::Gain, 0, 3}, 0x86, 1093},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fieldOffset(c.f), c.offset) << labelOf(c.f);
        EXPECT_EQ(controlIdOf(c.f), c.control) << labelOf(c.f);
    }
}

// Cooling start is stored with 128 added, so a zero byte reads as 0 - 128 = -128. It is the one
// kind of field here that does not show a plain zero for an empty image.
TEST(EepromLayout, ZeroImageShowsZerosAndCoolingStartMinus128) {
    const EepromImage zero;
    for (const FieldRef& f : allFields()) {
        const FieldSpec& s = fieldSpec(f.id);
        const std::string text = fieldText(zero, f);
        switch (s.shown) {
        case FieldShown::Hex:
        case FieldShown::HexDecimal: EXPECT_EQ(text, fieldSize(f.id) == 1 ? "00" : "0000") << labelOf(f); break;
        case FieldShown::Decimal: EXPECT_EQ(text, "0") << labelOf(f); break;
        case FieldShown::Flag: EXPECT_FALSE(fieldFlag(zero, f)) << labelOf(f); break;
        case FieldShown::CoolingStart: EXPECT_EQ(text, "-128"); break;
        }
    }
    EXPECT_EQ(fieldText(zero, {EepromField::VersionMajor}) + "." + fieldText(zero, {EepromField::VersionMinor}), "0.0");
}

TEST(EepromLayout, CodingsShowTheBytesByEachFieldsOrder) {
    struct Case {
        std::vector<std::pair<int, int>> bytes;
        FieldRef field;
        std::string shown;
    };
    // The raw bytes are set by address, so the byte order is tested without the storing functions.
    // SerialNumber has its high byte first (0x01, 0x02 is 258), while SwitchOnCount has its low
    // byte first (0x02, 0x01 is 258 too). For Flag5E the byte 1 counts as set and 2 does not.
    const std::vector<Case> cases = {
        {{{0x0D, 0x01}, {0x0E, 0x02}}, {EepromField::SerialNumber}, "258"},
        {{{0xC0, 0x02}, {0xC1, 0x01}}, {EepromField::SwitchOnCount}, "258"},
        {{{0x5C, 0x12}, {0x5D, 0x34}}, {EepromField::OffsetAdjust}, "1234"},
        {{{0x8C, 0x34}, {0x8D, 0x12}}, {EepromField::MemLineOffs, 0}, "1234"},
        {{{0x0A, 3}, {0x0B, 14}}, {EepromField::VersionMinor}, "14"},
        {{{0x32, 0x00}, {0x33, 0xFF}}, {EepromField::Vsub}, "00FF"},
        {{{0x1F, 0x58}}, {EepromField::CoolingStart}, "-40"},
        {{{0x1F, 0x7F}}, {EepromField::CoolingStart}, "-1"},
        {{{0x1F, 0x80}}, {EepromField::CoolingStart}, "0"},
        {{{0x1F, 0x00}}, {EepromField::CoolingStart}, "-128"},
        {{{0x5E, 1}}, {EepromField::Flag5E}, "1"},
        {{{0x5E, 2}}, {EepromField::Flag5E}, "0"},
        {{{0xB5, 0x7A}}, {EepromField::ContrTolBand, 1}, "7A"},
    };
    for (const Case& c : cases) {
        EepromImage img;
        for (auto [at, v] : c.bytes) img[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(v);
        EXPECT_EQ(fieldText(img, c.field), c.shown) << labelOf(c.field);
    }
}

TEST(EepromLayout, StoringWritesEachFieldsBytesOnly) {
    // a flag byte of 2 shows unticked and goes back as 0
    EepromImage img;
    img[0x5E] = 2;
    // Reading a flag and storing it back unchanged is not neutral: the 2 is lost even though
    // nobody touched the field.
    storeFlag(img, {EepromField::Flag5E}, fieldFlag(img, {EepromField::Flag5E}));
    EXPECT_EQ(img[0x5E], 0);

    // cooling start: -40 -> 0x58, -1 -> 0x7F, 0 -> 0x80, and each reads back
    for (auto [v, b] : std::vector<std::pair<int, int>>{{-40, 0x58}, {-1, 0x7F}, {0, 0x80}, {-20, 0x6C}}) {
        EXPECT_EQ(coolingStartToByte(v), b) << v;
        EXPECT_EQ(coolingStartFromByte(static_cast<std::uint8_t>(b)), v) << v;
    }

    // 16-bit words go by each field's byte order and nothing else changes
    EepromImage words;
    writeField(words, {EepromField::SerialNumber}, 70000);  // low 16 bits: 0x1170
    // HourMeter puts its low byte first, the opposite of SerialNumber, so 0xEF lands at 0xC2 and
    // 0xBE at 0xC3.
    writeField(words, {EepromField::HourMeter}, 0xBEEF);
    EXPECT_EQ(words[0x0D], 0x11);
    EXPECT_EQ(words[0x0E], 0x70);
    EXPECT_EQ(words[0xC2], 0xEF);
    EXPECT_EQ(words[0xC3], 0xBE);
    int changed = 0;
    // Counting non-zero bytes works because the image starts as zeros and the two values give four
    // non-zero bytes. A value such as 0x1100 would lower the count.
    for (std::size_t i = 0; i < 512; ++i) changed += words[i] != 0;
    EXPECT_EQ(changed, 4);
}

TEST(EepromLayout, HexTextsFillHighThenLowByte) {
    struct Case {
        FieldRef field;
        std::string text;
        bool stored;
        int lowAddressByte;   // expected byte at the field's offset
        int highAddressByte;  // at offset + 1 (16-bit fields)
    };
    // Digits are taken in pairs, high byte first, whatever the order in the image. "ABC" is
    // therefore AB and then a lone C, stored as 0x0C, and not the number 0x0ABC. Reading stops at
    // the first character that is no hex digit, so "1G" gives 0x01; with no leading digit nothing
    // is stored and the result is false.
    const Case cases[] = {
        {{EepromField::OffsetAdjust}, "ABCD", true, 0xAB, 0xCD},    // BE16
        {{EepromField::OffsetAdjust}, "ABCDEF", true, 0xAB, 0xCD},  // further digits ignored
        {{EepromField::OffsetAdjust}, "ABC", true, 0xAB, 0x0C},
        {{EepromField::OffsetAdjust}, "AB", true, 0xAB, 0x55},      // low byte without digits keeps its value
        {{EepromField::MemLineOffs, 1}, "1234", true, 0x34, 0x12},  // LE16
        {{EepromField::ReScanCcd}, "7f", true, 0x7F, 0x55},
        {{EepromField::ReScanCcd}, "A", true, 0x0A, 0x55},
        {{EepromField::ReScanCcd}, "1G", true, 0x01, 0x55},
        {{EepromField::ReScanCcd}, "", false, 0x55, 0x55},
        {{EepromField::ReScanCcd}, "xyz", false, 0x55, 0x55},
    };
    for (const Case& c : cases) {
        EepromImage img;
        // A filler other than zero makes an untouched byte distinguishable from one that was
        // written as 0.
        img.bytes.fill(0x55);
        EXPECT_EQ(storeHexText(img, c.field, c.text), c.stored) << c.text;
        const auto at = static_cast<std::size_t>(fieldOffset(c.field));
        EXPECT_EQ(img[at], c.lowAddressByte) << labelOf(c.field) << " " << c.text;
        EXPECT_EQ(img[at + 1], c.highAddressByte) << labelOf(c.field) << " " << c.text;
    }
}

TEST(EepromLayout, ShiftAndLineTimes) {
    EepromImage img;
    img[0x2A] = 0x19;
    // 0x19 is 25, and 25 * 100 + 200 = 2700 ns.
    EXPECT_EQ(shiftTimeNs(img), 2700);
    writeField(img, {EepromField::VoltageControl, 0, 0}, 100);  // "10MHz-1" / "VC0/3"
    // 100 counts of 100 ns, plus 2000, plus four shifts of 2700: 10000 + 2000 + 10800 = 22800 ns.
    // The last argument is a selector position, not the bin itself: 2 stands for bin 4, and 4
    // below for bin 16.
    EXPECT_EQ(lineTimeNs(img, 0, 0, 2), 22800);                 // v bin 4
    EXPECT_EQ(lineTimeText(lineTimeNs(img, 0, 0, 2)), "0.022.800");
    // Row 5 is the one read for selectors 1 and 1, which fits four rows per first selector: 1 * 4
    // + 1.
    writeField(img, {EepromField::VoltageControl, 5, 0}, 65535);  // "20MHz-2"
    img[0x2A] = 0xFF;
    EXPECT_EQ(lineTimeNs(img, 1, 1, 4), 65535 * 100 + 2000 + 25700 * 16);
    // The text is the nanosecond count split into groups of three digits, with the lower groups
    // zero-padded: 6553500 + 2000 + 411200 = 6966700.
    EXPECT_EQ(lineTimeText(lineTimeNs(img, 1, 1, 4)), "6.966.700");
    EXPECT_EQ(lineTimeNs(img, -1, 0, 0), -1);  // a selector without a selection
    // With four rows per first selector, a second selector of 4 would otherwise run into row 4,
    // which belongs to the next group.
    EXPECT_EQ(lineTimeNs(img, 0, 4, 0), -1);
}
