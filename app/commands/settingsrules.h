// The program settings kept under "Software\NYX\Velmora": which values the
// frame reads at every camera scan (in reading order, with defaults and the
// rule each stored number passes), which it writes at close (in writing
// order), and the pure rules of the special values (the hard-copy
// rectangle, the embedded text, the recorder options, the window and
// orientation bits). No registry access here: settings.cpp does that.
#pragma once

#include "frame/framestate.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora_settings {

inline constexpr const char* kProgramKey = "Software\\NYX\\Velmora";

// What a stored number must satisfy; `to` is what it becomes otherwise.
enum class Rule : std::uint8_t {
    None,
    Flag,       // 1 when the value is 1, else 0
    NonZero,    // 1 when the value is not 0
    Above,      // a value above `limit` (read as an unsigned DWORD) becomes `to`
    Below,      // a value below `limit` (read as a signed number) becomes `to`
    Outside,    // a value outside low..limit (signed) becomes `to`
    Mask,       // the value ANDed with `limit`
    Zero,       // read, then 0 whatever was stored
    AboveFlag,  // Above, then Flag
};

struct DwordSetting {
    const char* name;
    std::int32_t defaultValue;
    Rule rule;
    std::int64_t low;
    std::int64_t limit;
    std::int32_t to;
    // the frame field it loads: a flag byte or a number
    MainFrameState::byte MainFrameState::*flagField;
    std::int32_t MainFrameState::*intField;
};

// The DWORD values of the scan's reading, in reading order (the hard-copy
// rectangle and the embedded text follow them, then RecReplaySpeed, Window, Flip).
extern const DwordSetting kLoadedDwords[];
extern const std::size_t kLoadedDwordCount;
// The setting of that name (exact spelling), or null.
const DwordSetting* FindLoadedDword(const char* name);
// The number a stored value gives the frame field.
std::int32_t ApplyRule(const DwordSetting& s, std::uint32_t stored);
// Whole table: the value of `name` from a stored DWORD, or its default when
// stored is null (missing, of another size, unreadable).
std::int32_t LoadedValue(const char* name, const std::uint32_t* stored);

// What SaveSettings writes, in writing order.
enum class Saved : std::uint8_t { Dword, Flip, Window, EmbeddedText, HardCopyRect };
struct SavedValue {
    const char* name;
    Saved kind;
    MainFrameState::byte MainFrameState::*flagField;  // written as 1 or 0
    std::int32_t MainFrameState::*intField;           // written as held
};
extern const SavedValue kSavedValues[];
extern const std::size_t kSavedValueCount;

// HardCopyRect: six int32 of 0..kHardCopyRectMax from exactly 24 bytes, else
// six zeros. The values are printer dots: a page at 1200 dpi is already
// 14000 high, so the bound leaves room for any sheet at any resolution.
inline constexpr std::int32_t kHardCopyRectMax = 1000000;
void HardCopyRectRule(const void* data, std::size_t size, bool readOk, std::int32_t out[6]);
// EmbeddedText: the text of a 40-byte buffer read (size bytes of it filled),
// at most 39 characters; "nyx" when the read failed or the text is longer.
inline constexpr std::size_t kEmbeddedTextBuffer = 40;
std::string EmbeddedTextRule(const char* data, std::size_t size, bool readOk);

// The recorder options (stored values, 0 when missing).
int RecAverageRule(std::int32_t stored);       // 0..8
int RecReplaySpeedRule(std::int32_t stored);   // 0..10

// Orientation of camera `camera` in the Flip bits; both rotations set count as none.
struct Orientation {
    bool mirror = false, flip = false, rotateLeft = false, rotateRight = false;
};
Orientation OrientationOf(std::uint32_t flipBits, int camera);
std::uint32_t FlipBitsOf(const Orientation& o, int camera);

// Window bits: camera i, window kind 0 b/w A, 1 b/w B, 2 colour A, 3 colour B.
inline std::uint32_t WindowBit(int camera, int kind) { return 1u << (camera + 8 * kind); }
// Value names of a window's normal rectangle and zoom ("W00", "WC01", "WZ10", "WCZ11").
std::string PlacementValueName(int camera, bool color, int half);
std::string ZoomValueName(int camera, bool color, int half);

}  // namespace velmora_settings
