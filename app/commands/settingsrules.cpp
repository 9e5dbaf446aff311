/*
 * Turns the raw numbers, text and bytes found in the registry into values the frame can hold, and
 * lists what goes back. Two tables tie a value name to a member pointer: LoadSettings walks the
 * first and passes each number through ApplyRule, SaveSettings walks the second and picks the
 * written form by kind. The functions keep no state, so a result depends on the arguments and the
 * constant tables alone. Loading and saving share the orientation bits and the window value names,
 * so a change to either must suit both directions.
 */
#include "commands/settingsrules.h"

#include <cstdio>
#include <cstring>

namespace velmora_settings {

namespace {
using S = MainFrameState;
using byte = MainFrameState::byte;
// Typed nulls for the unused pointer of a row. LoadSettings and SaveSettings test flagField first
// and otherwise follow intField unchecked, so a Dword row needs one of the two set.
constexpr byte S::*kNoFlag = nullptr;
constexpr std::int32_t S::*kNoInt = nullptr;

constexpr DwordSetting flag(const char* name, std::int32_t def, byte S::*f) {
    return {name, def, Rule::Flag, 0, 0, 0, f, kNoInt};
}
// The lower bound comes last, after `to`: Outside with 1000, 10, 1 accepts 1..1000 and turns the
// rest into 10.
constexpr DwordSetting number(const char* name, std::int32_t def, std::int32_t S::*f, Rule rule = Rule::None,
                              std::int64_t limit = 0, std::int32_t to = 0, std::int64_t low = 0) {
    return {name, def, rule, low, limit, to, kNoFlag, f};
}
}  // namespace

// A default passes through its row's rule too, so it must be a value the rule lets through. The
// two brace rows are flag bytes with a rule other than Flag, which neither helper can build.
const DwordSetting kLoadedDwords[] = {
    number("ComMode", 0, &S::comMode, Rule::Above, 2, 0),
    number("ComDlgFlags", 0, &S::comDlgFlags, Rule::Above, 7, 0),
    flag("Lut4All", 0, &S::lut4All),
    number("Set2All", 0, &S::set2AllMask, Rule::Mask, 0x3F),
    number("Sharp", 0, &S::sharp, Rule::Zero),
    number("SharpFile", 0, &S::sharpFile, Rule::Zero),
    flag("Info", 1, &S::showInfo),
    number("MarkerCol", 1, &S::markerColor),  // -1: no marker
    number("MarkerLen", 30, &S::markerLength),
    number("DirectFifoSize", 10, &S::directFifoSize),
    flag("ScrollSync", 1, &S::scrollSync),
    flag("IncFileCnt", 0, &S::incFileCnt),
    flag("BrowserBW", 0, &S::browserBW),
    flag("DSUpdateBoth", 0, &S::dsUpdateBoth),
    flag("UpdateAll", 0, &S::updateAll),
    flag("LiveMinMax", 0, &S::liveMinMax),
    flag("TiffAlignUpper", 1, &S::tiffAlignUpper),
    flag("PreserveLastRecord", 1, &S::preserveLastRecord),
    flag("Use6Digits", 0, &S::use6Digits),
    flag("TiffRaw16BitRGB", 0, &S::tiffRaw16BitRGB),
    {"JpegQuality", 1, Rule::NonZero, 0, 0, 0, &S::jpegQuality, kNoInt},
    number("BrowserSkip", 10, &S::browserSkip, Rule::Outside, 1000, 10, 1),
    flag("SetUseTiff", 1, &S::setUseTiff),
    flag("DSSaveOne", 0, &S::dsSaveOne),
    flag("ReplaySpeedBar", 1, &S::replaySpeedBar),
    number("ASCIISeparator", 0, &S::asciiSeparator, Rule::Outside, 7, 0, 0),
    number("OverlayFlags", 0, &S::overlayFlags, Rule::Mask, 0x10003),
    number("EmbeddedTextF", 56, &S::embeddedTextFlags, Rule::Above, 56, 56),
    {"RAMSequencer", 0, Rule::AboveFlag, 0, 1, 0, &S::ramSequencer, kNoInt},
    number("RAMSequencerStart", 1, &S::ramSequencerStart, Rule::Above, 2, 1),
    number("RAMSequencerStop", 3, &S::ramSequencerStop, Rule::Below, 2, 2),
    number("MultiWinOrder", 0, &S::multiWinOrder, Rule::Outside, 1, 0, 0),
};
// The header declares the array without a bound, so other sources cannot take its size themselves.
const std::size_t kLoadedDwordCount = sizeof kLoadedDwords / sizeof kLoadedDwords[0];

const DwordSetting* FindLoadedDword(const char* name) {
    for (const DwordSetting& s : kLoadedDwords)
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

// Looks at the same 32 bits as unsigned or signed, depending on the rule. A stored 0xFFFFFFFF is
// above the limit 2 of ComMode and becomes 0; for BrowserSkip it is -1, below 1, and becomes 10.
std::int32_t ApplyRule(const DwordSetting& s, std::uint32_t stored) {
    const auto value = static_cast<std::int32_t>(stored);
    switch (s.rule) {
    case Rule::None: return value;
    case Rule::Flag: return value == 1 ? 1 : 0;
    case Rule::NonZero: return value != 0 ? 1 : 0;
    case Rule::Above: return stored > static_cast<std::uint64_t>(s.limit) ? s.to : value;
    case Rule::Below: return value < s.limit ? s.to : value;
    case Rule::Outside: return (value < s.low || value > s.limit) ? s.to : value;
    case Rule::Mask: return static_cast<std::int32_t>(stored & static_cast<std::uint32_t>(s.limit));
    case Rule::Zero: return 0;
    case Rule::AboveFlag: return stored > static_cast<std::uint64_t>(s.limit) ? 0 : (value == 1 ? 1 : 0);
    }
    // Reached only by a number that is no enumerator of Rule, since each case returns.
    return value;
}

// An unknown name gives 0, which looks like a stored 0; FindLoadedDword tells the two apart.
std::int32_t LoadedValue(const char* name, const std::uint32_t* stored) {
    const DwordSetting* s = FindLoadedDword(name);
    if (!s) return 0;
    return ApplyRule(*s, stored ? *stored : static_cast<std::uint32_t>(s->defaultValue));
}

namespace {
constexpr SavedValue dword(const char* name, std::int32_t S::*f) { return {name, Saved::Dword, kNoFlag, f}; }
// The kind is Dword here as well; the set flag pointer is what makes SaveSettings write 1 or 0.
constexpr SavedValue flagOut(const char* name, byte S::*f) { return {name, Saved::Dword, f, kNoInt}; }
}  // namespace

// Not a mirror of kLoadedDwords: the Demo and Math values and LogFile are only written from here,
// while Set2All, Sharp and SharpFile are only in the loaded table. A name in both must be spelled
// alike, or the saved value is not found again.
const SavedValue kSavedValues[] = {
    {"Flip", Saved::Flip, kNoFlag, kNoInt},
    {"Window", Saved::Window, kNoFlag, kNoInt},
    flagOut("Lut4All", &S::lut4All),
    flagOut("Info", &S::showInfo),
    dword("MarkerCol", &S::markerColor),
    dword("MarkerLen", &S::markerLength),
    dword("DirectFifoSize", &S::directFifoSize),
    flagOut("ScrollSync", &S::scrollSync),
    flagOut("IncFileCnt", &S::incFileCnt),
    flagOut("BrowserBW", &S::browserBW),
    flagOut("DSUpdateBoth", &S::dsUpdateBoth),
    flagOut("UpdateAll", &S::updateAll),
    flagOut("LiveMinMax", &S::liveMinMax),
    flagOut("TiffAlignUpper", &S::tiffAlignUpper),
    flagOut("PreserveLastRecord", &S::preserveLastRecord),
    flagOut("Use6Digits", &S::use6Digits),
    flagOut("TiffRaw16BitRGB", &S::tiffRaw16BitRGB),
    flagOut("JpegQuality", &S::jpegQuality),
    flagOut("SetUseTiff", &S::setUseTiff),
    flagOut("DSSaveOne", &S::dsSaveOne),
    flagOut("ReplaySpeedBar", &S::replaySpeedBar),
    dword("ASCIISeparator", &S::asciiSeparator),
    dword("DemoXRes", &S::demoXRes),
    dword("DemoDS", &S::demoDoubleShutter),
    dword("DemoYRes", &S::demoYRes),
    dword("DemoCol", &S::demoColor),
    dword("DemoBits", &S::demoBits),
    dword("DemoAlign", &S::demoAlign),
    dword("MathOffset", &S::mathOffset),
    dword("MathSel", &S::mathSel),
    dword("OverlayFlags", &S::overlayFlags),
    dword("EmbeddedTextF", &S::embeddedTextFlags),
    dword("MultiWinOrder", &S::multiWinOrder),
    {"EmbeddedText", Saved::EmbeddedText, kNoFlag, kNoInt},
    {"HardCopyRect", Saved::HardCopyRect, kNoFlag, kNoInt},
    dword("LogFile", &S::logFileMode),
    dword("ComMode", &S::comMode),
    dword("ComDlgFlags", &S::comDlgFlags),
    dword("BrowserSkip", &S::browserSkip),
    flagOut("RAMSequencer", &S::ramSequencer),
    dword("RAMSequencerStart", &S::ramSequencerStart),
    dword("RAMSequencerStop", &S::ramSequencerStop),
};
const std::size_t kSavedValueCount = sizeof kSavedValues / sizeof kSavedValues[0];

// All or nothing: a single number of -1 or 1000001 zeroes the other five too, so a half-valid
// rectangle never reaches the frame.
void HardCopyRectRule(const void* data, std::size_t size, bool readOk, std::int32_t out[6]) {
    std::int32_t v[6] = {};
    bool good = readOk && size == sizeof v && data != nullptr;
    if (good) {
        std::memcpy(v, data, sizeof v);
        for (std::int32_t x : v)
            if (x < 0 || x > kHardCopyRectMax) good = false;
    }
    for (int i = 0; i < 6; ++i) out[i] = good ? v[i] : 0;
}

// SaveSettings stores the text without its zero, so strnlen stops at `size` when none is found. 39
// characters pass, 40 bytes without a zero give "nyx", and a successful read of 0 bytes gives an
// empty text.
std::string EmbeddedTextRule(const char* data, std::size_t size, bool readOk) {
    if (!readOk || !data || size > kEmbeddedTextBuffer) return "nyx";
    const std::size_t length = strnlen(data, size);
    // a stored text without its zero that fills the whole buffer is longer than 39
    if (length >= kEmbeddedTextBuffer) return "nyx";
    return std::string(data, length);
}

int RecAverageRule(std::int32_t stored) { return stored < 0 ? 0 : (stored > 8 ? 8 : stored); }
// LoadRecorderOptions uses the result as an index into ReplaySpeedTable, so the upper bound must
// stay inside that table.
int RecReplaySpeedRule(std::int32_t stored) { return stored < 0 ? 0 : (stored > 10 ? 10 : stored); }

// Each property has one byte of the word, with one bit per camera, so `camera` must be 0..7. For
// camera 2 the bits are 2, 10, 18 and 26: 0x404 means mirrored and flipped, without rotation.
Orientation OrientationOf(std::uint32_t flipBits, int camera) {
    Orientation o;
    o.mirror = (flipBits >> camera) & 1u;
    o.flip = (flipBits >> (camera + 8)) & 1u;
    o.rotateLeft = (flipBits >> (camera + 16)) & 1u;
    o.rotateRight = (flipBits >> (camera + 24)) & 1u;
    if (o.rotateLeft && o.rotateRight) o.rotateLeft = o.rotateRight = false;
    return o;
}

// The reverse of OrientationOf for one camera; the other cameras' bits stay 0, so SaveSettings can
// OR the results together. Both rotations set are written as none, as they would be read.
std::uint32_t FlipBitsOf(const Orientation& o, int camera) {
    const bool both = o.rotateLeft && o.rotateRight;
    std::uint32_t bits = 0;
    if (o.flip) bits |= 1u << (camera + 8);
    if (o.mirror) bits |= 1u << camera;
    if (o.rotateLeft && !both) bits |= 1u << (camera + 16);
    if (o.rotateRight && !both) bits |= 1u << (camera + 24);
    return bits;
}

// The name is the only link between a window and its stored rectangle: camera 1, colour, half 0
// gives "WC10". Another format would leave the rectangles already stored unread.
std::string PlacementValueName(int camera, bool color, int half) {
    char name[16];
    std::snprintf(name, sizeof name, color ? "WC%d%d" : "W%d%d", camera, half);
    return name;
}

std::string ZoomValueName(int camera, bool color, int half) {
    char name[16];
    std::snprintf(name, sizeof name, color ? "WCZ%d%d" : "WZ%d%d", camera, half);
    return name;
}

}  // namespace velmora_settings
