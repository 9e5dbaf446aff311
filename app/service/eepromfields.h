// The meaning of the EEPROM image's bytes as the input mask shows and stores
// them: one table of fields (offset, width, byte order, label, page, control
// id, how the value is shown). A field may be a family: its members lie at
// base + outer × outerStride + inner × innerStride, where outer is the pixel
// rate r (0 = 10 MHz, 1 = 20 MHz, 2 = 40 MHz, 3 = 5 MHz) or the voltage
// table's row 4a + r, and inner is the gain g, the table column or the n-th
// member of a group. Every page reads and writes the image through this table,
// so no offset is written down twice.
//
// The firmware owns the layout: nothing here checks or repairs a field. Some
// bytes belong to two fields (coverage() lists them); whichever is stored
// last decides.
#pragma once

#include "service/eepromimage.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nyx::service {

enum class EepromPage : std::uint8_t { Globals, SpeedBias, ShiftSpeed, Misc, Debug };
enum class FieldWidth : std::uint8_t { Byte, BE16, LE16 };
// Hex: "%02X" / "%04X"; Decimal: unsigned; Flag: ticked when the byte is 1;
// CoolingStart: the signed coding of coolingStartFromByte; HexDecimal: a hex
// field with a decimal twin control showing the same word.
enum class FieldShown : std::uint8_t { Hex, Decimal, Flag, CoolingStart, HexDecimal };

enum class EepromField : std::uint8_t {
    VersionMajor, VersionMinor, SerialNumber,
    ReScanBack, ReScanLAdc, ReScanKAdc, ReScanHdcon, ReScanCcd,
    CoolingStart, DebugHeadFpga, ShiftSpeed,
    Vsub, VpgHigh, VpgLow1, Vxsg, Vl, VpgLow2, VpgLow3,
    DynamicSubstrate, DynamicVl, DebugLeds, PowerdownEnabled, LeftChannelAutoOff,
    CoolingCorrection, OffsetAdjust, Flag5E, Flag5F,
    Gain, SwitchOnCount, HourMeter, LongestRun,
    AnalogGainLeft, AnalogGainRight, BremsC, MemLineOffs,
    HdrvVCh1, HdrvVCh2, HdrvHsetCh1, HdrvHsetCh2, HeadSpeed,
    ContrTarget, ContrTolBand, AnalogGainActors,
    ContrOsL1ch, ContrOsL2ch, ContrOsR1ch, ContrOsR2ch,
    VoltageControl, TimingWord,
    Count
};

struct FieldSpec {
    EepromField id;
    const char* label;       // the mask's label (a table's title for cells)
    const char* member;      // table row, column pair or channel ("Left", "Contr.os l 1ch", "ch1"); may be empty
    EepromPage page;
    int controlId;           // the field, or the table its cells are in
    int twinId;              // the decimal twin of a hex field, else 0
    std::uint16_t base;
    FieldWidth width;
    FieldShown shown;
    std::uint8_t outerCount, outerStride;
    std::uint8_t innerCount, innerStride;
    int idStep;              // control id of inner member i = controlId + i × idStep (0: all share it)
    const int* memberIds;    // explicit control ids of the inner members, or null
    const char* const* memberLabels;  // labels of the inner members, or null
};

// One concrete field: a table row with its indexes.
struct FieldRef {
    EepromField id;
    int outer = 0;
    int inner = 0;
    bool operator==(const FieldRef&) const = default;
};

const FieldSpec& fieldSpec(EepromField id);
// Every field of the table, families expanded, in table order.
std::vector<FieldRef> allFields();
// For every byte 0-511 the fields that cover it, in table order.
std::array<std::vector<FieldRef>, EepromImage::kSize> coverage();

// Throws std::out_of_range for a member the field does not have.
int fieldOffset(FieldRef f);
int fieldSize(EepromField id);  // 1 or 2 bytes
int controlIdOf(FieldRef f);
std::string labelOf(FieldRef f);  // e.g. "Mem.line.Offs [20 MHz]", "Gain 2"
const char* pageName(EepromPage page);
const char* rateName(int r);      // "10 MHz", "20 MHz", "40 MHz", "5 MHz"
// Rows of the voltage-control table: "10MHz-1" ... "5MHz-2" (row = 4a + r).
const char* voltageRowName(int row);
const char* voltageColumnName(int column);

// The field's value: a byte or a 16-bit word in its byte order.
std::uint32_t readField(const EepromImage& img, FieldRef f);
// Stores the value's low 8 or 16 bits in the field's byte order.
void writeField(EepromImage& img, FieldRef f, std::uint32_t value);

// As the mask shows the field: hex "%02X"/"%04X" (the first pair is the high
// byte), unsigned decimal, "1"/"0" for flags, the signed cooling start.
std::string fieldText(const EepromImage& img, FieldRef f);
// Stores a hex text: an 8-bit field takes at most its first two hex digits;
// a 16-bit field its first two as the high byte and the next two as the low
// byte; characters after them are ignored. A byte without any digit keeps
// its value. False when the text does not begin with a hex digit.
bool storeHexText(EepromImage& img, FieldRef f, std::string_view text);

bool fieldFlag(const EepromImage& img, FieldRef f);  // ticked: the byte is exactly 1
void storeFlag(EepromImage& img, FieldRef f, bool ticked);

// "Cooling Start": v (-40 to 0) is stored as v AND 0x7F, 0 as 0x80; a byte is
// shown as a signed byte with bit 7 set, except 0x80 (a stored 0) shows 0.
int coolingStartFromByte(std::uint8_t b);
std::uint8_t coolingStartToByte(int v);

// Shift time in ns: byte 0x2A × 100 + 200.
int shiftTimeNs(const EepromImage& img);
// Line time in ns: the "VC0/3" word of row 4a + r × 100 + 2000 + shift time
// × 2^vbinIndex (vertical binning 1, 2, 4, 8, 16); -1 when an index is out
// of range (a selector without a selection).
int lineTimeNs(const EepromImage& img, int adc, int rate, int vbinIndex);
// "%d.%03d.%03d": milliseconds, microseconds, nanoseconds.
std::string lineTimeText(int ns);

}  // namespace nyx::service
