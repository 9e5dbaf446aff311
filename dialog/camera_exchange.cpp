/*
 * Moves camera settings between the dialog's own structure, which has the current layout, and a
 * caller's structure in one of three layouts. The caller's first WORD picks the route: a current
 * layout goes over in one memcpy, an older one through OldExchange, which walks the offset tables
 * below. For an older layout the size words in both buffers are compared, so both must be filled
 * in before the call. A part whose size words differ is copied field by field where a table exists
 * and otherwise stays as it was, and the call still reports success.
 */
#include "camera_exchange.h"

#include "nyx_structures.h"
#include "vq4_dlg.h"

#include <cstddef>

#include <cstring>

namespace nyx::dlg {
namespace {

// Marks a part that a layout lacks. Offset 0 is free for this because the structure's own size
// word is there. Nothing tests for the mark, so run() has to keep such a part away from that
// layout.
constexpr std::size_t kNone = 0;

// A part of the camera structure: its offset in each layout and the bytes copied.
struct Part {
    std::size_t cur, l10272, l10168, bytes;
};
constexpr Part kGeneral{4, 4, 4, 1460};
constexpr Part kSensor{1464, 1464, 1464, 8000};
constexpr Part kDescription{1468, 1468, 1468, 436};
// The 10168 layout has no room for this part: its description ends at 1468 + 436 = 1904, and its
// sensor settings start right there.
constexpr Part kDescription2{1904, 1904, kNone, 296};
constexpr Part kTiming{9464, 3336, 2016, 2352};
// The last part ends at 14352 + 3184 = 17536 in the copy, at 10192 in the 10272 layout and at
// 10088 in the 10168 one, which is 80 bytes before the end in each case.
constexpr Part kWholeParts[] = {
    {11816, 4476, 4368, 188},   // storage
    {12004, 4664, 4556, 100},   // recording
    {12104, 4764, 4656, 2244},  // image
    {14352, 7008, 6904, 3184},  // API management
};

// Single fields: offset in the current layout, in the older one, width.
struct Field {
    std::size_t cur, old, bytes;
};
// Sensor settings when the sensor size words differ; the 10272 layout keeps
// the current offsets, the 10168 one its own.
constexpr Field kSensorFields10272[] = {
    {3224, 3224, 2}, {3226, 3226, 2}, {3228, 3228, 2}, {3230, 3230, 2}, {3232, 3232, 2}, {3234, 3234, 2},
    {3236, 3236, 2}, {3240, 3240, 4}, {3244, 3244, 2}, {3246, 3246, 2}, {3248, 3248, 2}, {3250, 3250, 2},
    {3252, 3252, 2}, {3254, 3254, 2}, {3256, 3256, 2},
};
// Each field lies 1320 bytes lower than in the copy, for example 3224 - 1320 = 1904.
constexpr Field kSensorFields10168[] = {
    {3224, 1904, 2}, {3226, 1906, 2}, {3228, 1908, 2}, {3230, 1910, 2}, {3232, 1912, 2}, {3234, 1914, 2},
    {3236, 1916, 2}, {3240, 1920, 4}, {3244, 1924, 2}, {3246, 1926, 2}, {3248, 1928, 2}, {3250, 1930, 2},
    {3252, 1932, 2}, {3254, 1934, 2}, {3256, 1936, 2},
};
// Timing settings when the timing size words differ (10272 only).
constexpr Field kTimingFields10272[] = {
    {9466, 3338, 2},       {9468, 3340, 2},   {9480, 3352, 16 * 4}, {10000, 3872, 16 * 4}, {10512, 4384, 2},
    {10514, 4386, 2},      {10516, 4388, 2},  {10518, 4390, 2},     {10520, 4392, 4},      {10524, 4396, 2},
    {10526, 4398, 2},      {10528, 4400, 4},  {10532, 4404, 2},     {10536, 4408, 4},      {10540, 4412, 2},
    {10544, 4416, 4},      {10548, 4420, 4},
};

// The field tables name the camera structure's own fields.
static_assert(sizeof(NYX_Camera) == kCopySize);
static_assert(offsetof(NYX_Camera, strSensor.wSensorFormat) == 3224);
static_assert(offsetof(NYX_Camera, strSensor.dwPixelRate) == 3240);
static_assert(offsetof(NYX_Camera, strSensor.wNoiseFilterMode) == 3256);
static_assert(offsetof(NYX_Camera, strTiming.dwDelayTable) == 9480);
static_assert(offsetof(NYX_Camera, strTiming.dwExposureTable) == 10000);
static_assert(offsetof(NYX_Camera, strTiming.dwMonitorOffset) == 10548);
// The timing table goes from 10532 straight to 10536, so this field has no entry. When the timing
// size words differ, the destination keeps its own value.
static_assert(offsetof(NYX_Camera, strTiming.wCameraSynchMode) == 10534);
static_assert(offsetof(NYX_Camera, strStorage) == 11816 && offsetof(NYX_Camera, strAPIManager) == 14352);
// Table offsets count from the start of the camera structure, so the sensor part's 1464 is added
// to the member offset: 1464 + 440 = 1904.
static_assert(1464 + offsetof(NYX_Sensor552, wSensorFormat) == 1904);
static_assert(1464 + offsetof(NYX_Sensor552, wNoiseFilterMode) == 1936);

// Uses memcpy because a byte buffer need not be aligned for a WORD.
WORD wordAt(const std::uint8_t* p, std::size_t offset) {
    WORD w;
    std::memcpy(&w, p + offset, sizeof w);
    return w;
}

enum class Direction { IntoCopy, FromCopy };

// One exchange with an older layout; `old` is the caller's structure.
class OldExchange {
public:
    OldExchange(std::uint8_t* copy, std::uint8_t* old, bool is10272, Direction dir)
        : copy_(copy), old_(old), is10272_(is10272), dir_(dir) {}

    void run() {
        wholePart(kGeneral);
        // The fallback starts copying at 1468, past the sensor size word at 1464, so the
        // destination keeps the size word that describes its own layout.
        if (!wholePart(kSensor)) {
            partBytes(kDescription.cur, kDescription.l10272, kDescription.bytes);
            // This part travels inwards only; on the way out the caller's 296 bytes at 1904 keep
            // their content.
            if (is10272_ && dir_ == Direction::IntoCopy)
                partBytes(kDescription2.cur, kDescription2.l10272, kDescription2.bytes);
            if (is10272_) fields(kSensorFields10272);
            else fields(kSensorFields10168);
        }
        // The 10168 layout has no timing table, so a mismatch there leaves the timing settings
        // uncopied.
        if (!wholePart(kTiming) && is10272_) fields(kTimingFields10272);
        for (const Part& p : kWholeParts) wholePart(p);
    }

private:
    std::size_t oldOffset(const Part& p) const { return is10272_ ? p.l10272 : p.l10168; }

    // Copies a part when both size words agree.
    bool wholePart(const Part& p) {
        const std::size_t o = oldOffset(p);
        if (wordAt(copy_, p.cur) != wordAt(old_, o)) return false;
        partBytes(p.cur, o, p.bytes);
        return true;
    }
    // cur is an offset into the copy and old one into the caller's structure, whichever way the
    // bytes go. The two buffers must not overlap.
    void partBytes(std::size_t cur, std::size_t old, std::size_t bytes) {
        if (dir_ == Direction::IntoCopy) std::memcpy(copy_ + cur, old_ + old, bytes);
        else std::memcpy(old_ + old, copy_ + cur, bytes);
    }
    template <std::size_t N>
    void fields(const Field (&list)[N]) {
        for (const Field& f : list) partBytes(f.cur, f.old, f.bytes);
    }

    std::uint8_t* copy_;
    std::uint8_t* old_;
    bool is10272_;
    Direction dir_;
};

}  // namespace

std::size_t layoutSize(WORD sizeWord) {
    switch (sizeWord) {
    case NYX_DLG_LAYOUT_CURRENT:
    case NYX_DLG_LAYOUT_10272:
    case NYX_DLG_LAYOUT_10168:
        return sizeWord;
    default:
        return 0;
    }
}

NYX_ErrorCode copyIntoDialog(std::uint8_t* copy, const std::uint8_t* caller) {
    const WORD size = wordAt(caller, 0);
    if (layoutSize(size) == 0) return NYX_ERROR_SDK_STRUCTSIZE;
    if (size == NYX_DLG_LAYOUT_CURRENT) {
        if (wordAt(caller, 2) != kCameraRevision) return NYX_ERROR_SDK_STRUCTSIZE;
        std::memcpy(copy, caller, kCopySize);
        return NYX_NOERROR;
    }
    // the older layouts are only read here
    OldExchange(copy, const_cast<std::uint8_t*>(caller), size == NYX_DLG_LAYOUT_10272, Direction::IntoCopy).run();
    return NYX_NOERROR;
}

NYX_ErrorCode copyFromDialog(const std::uint8_t* copy, std::uint8_t* caller) {
    const WORD size = wordAt(caller, 0);
    if (layoutSize(size) == 0) return NYX_ERROR_SDK_STRUCTSIZE;
    if (size == NYX_DLG_LAYOUT_CURRENT) {
        // The caller's revision is not looked at, because the memcpy below overwrites it.
        if (wordAt(copy, 2) != kCameraRevision) return NYX_ERROR_SDK_STRUCTSIZE;
        std::memcpy(caller, copy, kCopySize);
        return NYX_NOERROR;
    }
    // the copy is only read here
    OldExchange(const_cast<std::uint8_t*>(copy), caller, size == NYX_DLG_LAYOUT_10272, Direction::FromCopy).run();
    return NYX_NOERROR;
}

}  // namespace nyx::dlg
