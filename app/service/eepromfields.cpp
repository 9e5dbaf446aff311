/*
 * Reads and writes typed values inside a 512-byte EEPROM image by looking them up in one constexpr
 * table. A caller names a value with a FieldRef: the id picks the table row directly, and the
 * outer and inner indexes are checked and turned into a byte address, from which one byte or a
 * word in the row's byte order is taken. The same row supplies label, control id and display form.
 * No state is kept here; changes go only into the image passed in. The rows must stand in enum
 * order, which the compiler checks.
 */
#include "service/eepromfields.h"

#include <cstdio>
#include <stdexcept>

namespace nyx::service {

namespace {

using P = EepromPage;
using W = FieldWidth;
using S = FieldShown;
using F = EepromField;

// Timing words from 0x1A0 in address order: the page lays them out in four
// columns, so their control ids run down the columns.
const int kTimingIds[16] = {1059, 1063, 1067, 1071, 1060, 1064, 1068, 1072,
                            1061, 1065, 1069, 1073, 1062, 1066, 1070, 1074};
// Indexed by inner like kTimingIds, so entry n of both describes the word at 0x1A0 + 2n. For n = 4
// that is address 0x1A8, "as_sub", control 1060.
const char* const kTimingLabels[16] = {"vx mult:", "sub end", "xsg start", "xsg width", "as_sub", "as_xsg",
                                       "as butt a", "as butt b", "as butt x", "as butt y", "as park 10", "-",
                                       "     -", "last column, second row", "last column, third row",
                                       "last column, fourth row"};
// In labelOf these replace the field's own label, because that field has a single row;
// kGainColumns is instead appended to a label as the column name.
const char* const kGainLabels[4] = {"Gain 0", "Gain 1", "Gain 2", "Gain 3"};
const char* const kGainColumns[4] = {"G0", "G1", "G2", "G3"};
const char* const kVoltageColumns[5] = {"VC0/3", "VC4/7", "VC8/11", "VC12/14", "VC15"};
// Indexed by row 4a + r: the "-1" rows have a = 0, the "-2" rows a = 1, so row 6 is "40MHz-2".
const char* const kVoltageRows[8] = {"10MHz-1", "20MHz-1", "40MHz-1", "5MHz-1",
                                     "10MHz-2", "20MHz-2", "40MHz-2", "5MHz-2"};
// The order is that of the members in the image, not of rising speed. Sorting it would put the
// names on the wrong bytes.
const char* const kRates[4] = {"10 MHz", "20 MHz", "40 MHz", "5 MHz"};
const char* const kPages[5] = {"Globals", "Speed Bias", "Shift Speed", "Misc", "Debug"};

// Counts of 1 and strides of 0 leave {0, 0} as the only valid member, so a FieldRef holding just
// the id is enough and the offset is simply base.
constexpr FieldSpec one(F id, const char* label, P page, int ctl, std::uint16_t base, W w, S s, int twin = 0) {
    return {id, label, "", page, ctl, twin, base, w, s, 1, 0, 1, 0, 0, nullptr, nullptr};
}
// A field with one member per pixel rate r at base + stride × r.
constexpr FieldSpec perRate(F id, const char* label, const char* member, int ctl, std::uint16_t base, std::uint8_t stride,
                            W w = W::Byte) {
    // Only outer varies: Mem.line.Offs at 0x8C with stride 2 has its 40 MHz word (r = 2) at 0x90.
    // A stride wider than the field leaves room for an interleaved neighbour, as h-drv v. ch1 at
    // 0x94, 0x96 and ch2 at 0x95, 0x97.
    return {id, label, member, P::SpeedBias, ctl, 0, base, w, S::Hex, 4, stride, 1, 0, 0, nullptr, nullptr};
}
// A table row with a cell per rate r and gain g.
constexpr FieldSpec perRateGain(F id, const char* label, const char* member, int ctl, std::uint16_t base,
                                std::uint8_t rateStride, W w, std::uint8_t gainStride) {
    // Both indexes vary: Contr.os l 1ch for r = 2, g = 3 lies at 0xD0 + 2 × 16 + 3 × 2 = 0xF6. Its
    // four words take 8 bytes of each 16-byte rate stride; the l 2ch row takes the other 8.
    return {id, label, member, P::SpeedBias, ctl, 0, base, w, S::Hex, 4, rateStride, 4, gainStride, 0, nullptr,
            kGainColumns};
}

// A control id means something only together with its page: 1090 is ReScan HDCON on Globals and
// the first Conversion Factor on Speed Bias. Address ranges overlap in places; the sixteen debug
// bytes from 0x20 include 0x2A, the shift speed.
constexpr FieldSpec kFields[] = {
    one(F::VersionMajor, "Version Number:", P::Globals, 1082, 0x0A, W::Byte, S::Decimal),
    {F::VersionMinor, "Version Number:", "after \".\"", P::Globals, 1083, 0, 0x0B, W::Byte, S::Decimal, 1, 0, 1, 0, 0,
     nullptr, nullptr},
    one(F::SerialNumber, "Serial Number:", P::Globals, 1081, 0x0D, W::BE16, S::Decimal),
    one(F::ReScanBack, "ReScan BACK", P::Globals, 1091, 0x1A, W::Byte, S::Hex),
    one(F::ReScanLAdc, "ReScan L-ADC", P::Globals, 1094, 0x1B, W::Byte, S::Hex),
    one(F::ReScanKAdc, "ReScan K-ADC", P::Globals, 1093, 0x1C, W::Byte, S::Hex),
    one(F::ReScanHdcon, "ReScan HDCON", P::Globals, 1090, 0x1D, W::Byte, S::Hex),
    one(F::ReScanCcd, "ReScan CCD", P::Globals, 1092, 0x1E, W::Byte, S::Hex),
    one(F::CoolingStart, "Cooling Start:", P::Globals, 1088, 0x1F, W::Byte, S::CoolingStart),
    {F::DebugHeadFpga, "Debug HEAD_FPGA ", "", P::Misc, 1122, 0, 0x20, W::Byte, S::Hex, 1, 0, 16, 1, 1, nullptr, nullptr},
    one(F::ShiftSpeed, "shift speed", P::ShiftSpeed, 1075, 0x2A, W::Byte, S::Hex),
    one(F::Vsub, "VSUB", P::Misc, 1103, 0x32, W::BE16, S::HexDecimal, 1110),
    one(F::VpgHigh, "VpG high", P::Misc, 1106, 0x36, W::BE16, S::HexDecimal, 1111),
    one(F::VpgLow1, "VpG low", P::Misc, 1107, 0x3A, W::BE16, S::HexDecimal, 1114),
    one(F::Vxsg, "VXSG", P::Misc, 1104, 0x3C, W::BE16, S::HexDecimal, 1112),
    one(F::Vl, "VL", P::Misc, 1105, 0x3E, W::BE16, S::HexDecimal, 1113),
    one(F::VpgLow2, "VpG low", P::Misc, 1108, 0x40, W::BE16, S::HexDecimal, 1115),
    one(F::VpgLow3, "VpG low", P::Misc, 1109, 0x42, W::BE16, S::HexDecimal, 1116),
    one(F::DynamicSubstrate, "Dynamic substrate sw.", P::Misc, 1120, 0x54, W::Byte, S::Flag),
    one(F::DynamicVl, "Dynamic VL sw.", P::Misc, 1121, 0x55, W::Byte, S::Flag),
    one(F::DebugLeds, "Debug LEDs on", P::Misc, 1118, 0x57, W::Byte, S::Flag),
    one(F::PowerdownEnabled, "Powerdown enabled", P::Misc, 1119, 0x58, W::Byte, S::Flag),
    one(F::LeftChannelAutoOff, "Left channel auto off", P::Misc, 1117, 0x59, W::Byte, S::Flag),
    one(F::CoolingCorrection, "Cooling Correction:", P::Globals, 1089, 0x5A, W::Byte, S::Hex),
    one(F::OffsetAdjust, "Offset Adjust:", P::Globals, 1087, 0x5C, W::BE16, S::Hex),
    one(F::Flag5E, "5E", P::Misc, 1138, 0x5E, W::Byte, S::Flag),
    one(F::Flag5F, "5F", P::Misc, 1139, 0x5F, W::Byte, S::Flag),
    {F::Gain, "Conversion Factor", "", P::SpeedBias, 1090, 0, 0x80, W::LE16, S::Decimal, 1, 0, 4, 2, 1, nullptr,
     kGainLabels},
    one(F::SwitchOnCount, "'Switch On' Count", P::Globals, 1086, 0xC0, W::LE16, S::Decimal),
    one(F::HourMeter, "Hour Meter:", P::Globals, 1084, 0xC2, W::LE16, S::Decimal),
    one(F::LongestRun, "Longest Run:", P::Globals, 1085, 0xC4, W::LE16, S::Decimal),
    perRateGain(F::AnalogGainLeft, "Analog Gain", "Left", 1096, 0x60, 4, W::Byte, 1),
    perRateGain(F::AnalogGainRight, "Analog Gain", "Right", 1096, 0x70, 4, W::Byte, 1),
    perRate(F::BremsC, "Brems C", "", 1098, 0x88, 1),
    perRate(F::MemLineOffs, "Mem.line.Offs", "", 1103, 0x8C, 2, W::LE16),
    perRate(F::HdrvVCh1, "h-drv v.", "ch1", 1099, 0x94, 2),
    perRate(F::HdrvVCh2, "h-drv v.", "ch2", 1100, 0x95, 2),
    perRate(F::HdrvHsetCh1, "h-drv hset", "ch1", 1101, 0x9C, 2),
    perRate(F::HdrvHsetCh2, "h-drv hset", "ch2", 1102, 0x9D, 2),
    perRate(F::HeadSpeed, "Head speed", "", 1105, 0xA4, 1),
    perRate(F::ContrTarget, "Contr. Target", "", 1106, 0xB0, 2),
    perRate(F::ContrTolBand, "Contr.Tol.Band", "", 1104, 0xB1, 4),
    perRateGain(F::AnalogGainActors, "Analog Gain", "Actors", 1096, 0xB2, 4, W::Byte, 1),
    perRateGain(F::ContrOsL1ch, "ADC-Converter", "Contr.os l 1ch", 1094, 0xD0, 16, W::LE16, 2),
    perRateGain(F::ContrOsL2ch, "ADC-Converter", "Contr.os l 2ch", 1094, 0xD8, 16, W::LE16, 2),
    perRateGain(F::ContrOsR1ch, "ADC-Converter", "Contr.os r 1ch", 1094, 0x110, 16, W::LE16, 2),
    perRateGain(F::ContrOsR2ch, "ADC-Converter", "Contr.os r 2ch", 1094, 0x118, 16, W::LE16, 2),
    {F::VoltageControl, "Voltage control", "", P::ShiftSpeed, 1055, 0, 0x150, W::LE16, S::Decimal, 8, 10, 5, 2, 0,
     nullptr, kVoltageColumns},
    {F::TimingWord, "Timing", "", P::ShiftSpeed, 0, 0, 0x1A0, W::LE16, S::Decimal, 1, 0, 16, 2, 0, kTimingIds,
     kTimingLabels},
};
// Catches a row too few or too many; inOrder alone would accept a table that lacks its last rows.
static_assert(sizeof(kFields) / sizeof(kFields[0]) == static_cast<std::size_t>(F::Count));

// Evaluated at compile time, so a misplaced row stops the build instead of making fieldSpec return
// another field's row.
constexpr bool inOrder() {
    for (std::size_t i = 0; i < sizeof(kFields) / sizeof(kFields[0]); ++i)
        if (static_cast<std::size_t>(kFields[i].id) != i) return false;
    return true;
}
static_assert(inOrder(), "the table is indexed by EepromField");

// Leaves v untouched when it returns false; storeHexText then counts no digit for that character.
bool hexDigit(char c, int& v) {
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    return true;
}

// The byte addresses of a field's high and low byte.
void bytePlaces(FieldRef f, int& hi, int& lo) {
    // fieldOffset throws for a bad member, so a caller gets no addresses and touches no byte.
    const int at = fieldOffset(f);
    // VSUB (BE16) at 0x32 gives hi 0x32, lo 0x33; the hour meter (LE16) at 0xC2 gives lo 0xC2, hi
    // 0xC3. One-byte fields must not come here, as they would get a second address; callers handle
    // them first.
    if (fieldSpec(f.id).width == W::BE16) hi = at, lo = at + 1;
    else hi = at + 1, lo = at;
}

}  // namespace

// Plain array indexing without a check: id must be a real field, since Count lies one past the
// last row.
const FieldSpec& fieldSpec(EepromField id) { return kFields[static_cast<std::size_t>(id)]; }

int fieldSize(EepromField id) { return fieldSpec(id).width == W::Byte ? 1 : 2; }

int fieldOffset(FieldRef f) {
    const FieldSpec& s = fieldSpec(f.id);
    // Each index is checked by itself because a wrong one could still hit a valid address: column
    // 5 of voltage row 0 would give offset 10, which is column 0 of row 1.
    if (f.outer < 0 || f.outer >= s.outerCount || f.inner < 0 || f.inner >= s.innerCount)
        throw std::out_of_range(std::string("no such member of EEPROM field ") + s.label);
    // Voltage row 5, column 2 gives 0x150 + 5 × 10 + 2 × 2 = 0x186.
    return s.base + f.outer * s.outerStride + f.inner * s.innerStride;
}

// Inner runs fastest, so a table's cells come row by row. A plain field yields the one member {id,
// 0, 0}.
std::vector<FieldRef> allFields() {
    std::vector<FieldRef> out;
    for (const FieldSpec& s : kFields)
        for (int o = 0; o < s.outerCount; ++o)
            for (int i = 0; i < s.innerCount; ++i) out.push_back({s.id, o, i});
    return out;
}

// A 16-bit field is entered under both its bytes. Byte 0xB2, for example, lists Contr. Target for
// 20 MHz and then Analog Gain Actors for 10 MHz, gain 0. The highest address in the table is
// 0x1BF, the end of the timing words, so the index stays within the 512 entries.
std::array<std::vector<FieldRef>, EepromImage::kSize> coverage() {
    std::array<std::vector<FieldRef>, EepromImage::kSize> out;
    for (const FieldRef& f : allFields())
        for (int b = 0; b < fieldSize(f.id); ++b) out[static_cast<std::size_t>(fieldOffset(f) + b)].push_back(f);
    return out;
}

// Outer plays no part, so the rows of a rate table share one id. Debug member 3 gives 1122 + 3 =
// 1125; the timing words take theirs from memberIds, and their controlId of 0 is not used.
int controlIdOf(FieldRef f) {
    const FieldSpec& s = fieldSpec(f.id);
    if (s.memberIds) return s.memberIds[f.inner];
    return s.controlId + f.inner * s.idStep;
}

std::string labelOf(FieldRef f) {
    const FieldSpec& s = fieldSpec(f.id);
    std::string out;
    // Handled apart because its outer index is a row 4a + r rather than a rate: {5, 2} gives
    // "Voltage control 20MHz-2 VC8/11".
    if (s.id == F::VoltageControl) {
        out = std::string(s.label) + " " + voltageRowName(f.outer) + " " + voltageColumnName(f.inner);
        return out;
    }
    // Builds the text left to right. Analog Gain Left with r = 1, g = 2 becomes "Analog Gain Left
    // G2 [20 MHz]", while a one-row field with member labels, such as Gain, shows just "Gain 2".
    out = s.memberLabels && s.outerCount == 1 ? s.memberLabels[f.inner] : s.label;
    // Unlabelled group members are numbered from 1, so inner 0 ends in "1".
    if (s.innerCount > 1 && !s.memberLabels) out += " " + std::to_string(f.inner + 1);
    if (*s.member) out += std::string(" ") + s.member;
    if (s.memberLabels && s.outerCount > 1) out += std::string(" ") + s.memberLabels[f.inner];
    // Four rows mark a family per pixel rate; the eight-row voltage table has already returned.
    if (s.outerCount == 4) out += std::string(" [") + rateName(f.outer) + "]";
    return out;
}

// Indexes without a check, unlike the three name lookups below, which answer "?" for an index out
// of range.
const char* pageName(EepromPage page) { return kPages[static_cast<int>(page)]; }
const char* rateName(int r) { return r >= 0 && r < 4 ? kRates[r] : "?"; }
const char* voltageRowName(int row) { return row >= 0 && row < 8 ? kVoltageRows[row] : "?"; }
const char* voltageColumnName(int column) { return column >= 0 && column < 5 ? kVoltageColumns[column] : "?"; }

std::uint32_t readField(const EepromImage& img, FieldRef f) {
    if (fieldSize(f.id) == 1) return img[static_cast<std::size_t>(fieldOffset(f))];
    int hi, lo;
    bytePlaces(f, hi, lo);
    // With 0x34 at 0xC2 and 0x12 at 0xC3 the hour meter reads 0x1234 = 4660.
    return static_cast<std::uint32_t>(img[static_cast<std::size_t>(hi)] << 8 | img[static_cast<std::size_t>(lo)]);
}

// Higher bits are dropped without notice: 0x12345 in a 16-bit field stores 0x2345. Callers that
// must refuse such values check the range first.
void writeField(EepromImage& img, FieldRef f, std::uint32_t value) {
    if (fieldSize(f.id) == 1) {
        img[static_cast<std::size_t>(fieldOffset(f))] = static_cast<std::uint8_t>(value);
        return;
    }
    int hi, lo;
    bytePlaces(f, hi, lo);
    img[static_cast<std::size_t>(hi)] = static_cast<std::uint8_t>(value >> 8);
    img[static_cast<std::size_t>(lo)] = static_cast<std::uint8_t>(value);
}

std::string fieldText(const EepromImage& img, FieldRef f) {
    const FieldSpec& s = fieldSpec(f.id);
    const std::uint32_t v = readField(img, f);
    char buf[16];
    switch (s.shown) {
    case S::Hex:
    case S::HexDecimal: std::snprintf(buf, sizeof buf, fieldSize(f.id) == 1 ? "%02X" : "%04X", v); break;
    case S::Decimal: std::snprintf(buf, sizeof buf, "%u", v); break;
    // Every value but 1 shows as "0", so a byte of 0xFF cannot be told from 0 by its text.
    case S::Flag: return v == 1 ? "1" : "0";
    case S::CoolingStart: std::snprintf(buf, sizeof buf, "%d", coolingStartFromByte(static_cast<std::uint8_t>(v))); break;
    }
    return buf;
}

// Digits are placed by position, not by numeric value: in a 16-bit field "1" sets the high byte to
// 01 and keeps the low byte, "123" stores 12 and 03, and "1A2B3C" stores 1A and 2B.
bool storeHexText(EepromImage& img, FieldRef f, std::string_view text) {
    int digits[4];
    int n = 0;
    for (char c : text) {
        // The n == 4 test must come first: it keeps hexDigit from writing past the end of digits.
        if (n == 4 || !hexDigit(c, digits[n])) break;
        ++n;
    }
    if (n == 0) return false;
    auto pairValue = [&](int first, int count) {
        int v = 0;
        for (int i = 0; i < count; ++i) v = v * 16 + digits[first + i];
        return static_cast<std::uint8_t>(v);
    };
    if (fieldSize(f.id) == 1) {
        img[static_cast<std::size_t>(fieldOffset(f))] = pairValue(0, n < 2 ? n : 2);
        return true;
    }
    int hi, lo;
    bytePlaces(f, hi, lo);
    img[static_cast<std::size_t>(hi)] = pairValue(0, n < 2 ? n : 2);
    if (n > 2) img[static_cast<std::size_t>(lo)] = pairValue(2, n - 2);
    return true;
}

bool fieldFlag(const EepromImage& img, FieldRef f) { return img[static_cast<std::size_t>(fieldOffset(f))] == 1; }

// Writes 0 or 1 over the whole byte, so storing an unticked box turns 0xFF into 0.
void storeFlag(EepromImage& img, FieldRef f, bool ticked) {
    img[static_cast<std::size_t>(fieldOffset(f))] = ticked ? 1 : 0;
}

int coolingStartFromByte(std::uint8_t b) {
    if (b == 0x80) return 0;  // what storing 0 writes, so 0 reads back as 0
    // Restores the sign bit that storing removed: 0x58 becomes 0xD8, which is -40. A raw byte of 0
    // therefore shows as -128.
    return static_cast<std::int8_t>(b | 0x80);
}

// -40 is 0xD8 and is stored as 0x58. Zero needs its own code because a stored 0x00 would read back
// as -128.
std::uint8_t coolingStartToByte(int v) { return v == 0 ? 0x80 : static_cast<std::uint8_t>(v & 0x7F); }

// Ranges from 200 ns for byte 0 to 25700 ns for byte 255.
int shiftTimeNs(const EepromImage& img) { return readField(img, {F::ShiftSpeed}) * 100 + 200; }

int lineTimeNs(const EepromImage& img, int adc, int rate, int vbinIndex) {
    // Tested before the table is read, so a missing selection yields -1 instead of the exception
    // from fieldOffset.
    if (adc < 0 || adc > 1 || rate < 0 || rate > 3 || vbinIndex < 0 || vbinIndex > 4) return -1;
    const auto w = static_cast<int>(readField(img, {F::VoltageControl, 4 * adc + rate, 0}));
    // With a word of 50, a shift byte of 8 and vbinIndex 2 this is 5000 + 2000 + 1000 × 4 = 11000
    // ns. The largest possible result, 6966700, fits an int easily.
    return w * 100 + 2000 + shiftTimeNs(img) * (1 << vbinIndex);
}

// Expects a time of zero or more, so the -1 of lineTimeNs has to be dealt with beforehand. 6966700
// gives "6.966.700".
std::string lineTimeText(int ns) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%d.%03d.%03d", ns / 1000000, ns % 1000000 / 1000, ns % 1000);
    return buf;
}

}  // namespace nyx::service
