// The time bases of the camera's delay and exposure (0 ns, 1 us, 2 ms), the
// limits read from the camera description, the move of a value into the
// time base in which it fits, the clamp to the limits, the layout of the time
// entries per time base and the roundings to the camera's steps and to whole
// 100 Hz of an externally synchronised frame rate. Works on the settings
// dialog's copy of the camera structure; no widget here.
#pragma once

#include "controls/timefields.h"
#include "nyx_structures.h"

#include <array>
#include <cstdint>

namespace nyx::controls {

constexpr std::int64_t kTimebaseMultiplier[3] = {1, 1000, 1000000};  // ns per count

// value x multiplier[from] / multiplier[to], truncating toward zero
std::int64_t ConvertTime(std::int64_t value, int from, int to);

// Steps and limits in nanoseconds.
struct TimingLimits {
    std::int64_t exposureStep = 0, delayStep = 0;
    std::int64_t minExposure = 0, maxExposure = 0, minDelay = 0, maxDelay = 0;
};
// From the description: the IR limits when irMode is 1, else the ordinary ones.
TimingLimits LoadLimits(const NYX_Description& description, int irMode);

struct TimeBases {
    int exposure = 0, delay = 0;
    int minExposure = 0, maxExposure = 2, minDelay = 0, maxDelay = 2;
    int diagram = 0;
};
// The ranges the limits allow and the copy's time bases held inside them.
TimeBases TimeBaseRanges(const TimingLimits& limits, int copyExposureBase, int copyDelayBase);

// Moves e (exposure counts) and d (delay counts) into the time base where
// each fits and clamps them to the limits; true when anything changed (the
// diagram time base then follows the larger of the two).
bool MoveAndClamp(std::int64_t& e, std::int64_t& d, TimeBases& bases, const TimingLimits& limits);

// The layout of the exposure and delay entries for a time base (fields 0..3)
// and the length of their text.
std::array<TimeFieldSpec, 4> EntryFields(int timebase);
int EntryTextLength(int timebase);
// The frame-rate entry: mHz, Hz, kHz, separator '.', text length 11.
std::array<TimeFieldSpec, 3> FrameRateFields();
constexpr int kFrameRateTextLength = 11;

// The field the caret moves to when the diagram time base changes (one field
// to the right when it grew, to the left when it shrank), and the position of
// that field's first character in an entry of the time base.
int FieldAfterTimebaseChange(int field, int oldBase, int newBase);
int FieldStart(int field, int timebase);

// Rounding of v (counts of time base `timebase`) to a step in ns; nothing when
// the step is 0 or less or v is on the step. True when v changed.
bool RoundDownToStep(std::int64_t& v, std::int64_t step, int timebase);
bool RoundUpToStep(std::int64_t& v, std::int64_t step, int timebase);
// Toward the old value of a value a slider moved: down when it rose.
bool RoundToStep(std::int64_t& v, std::int64_t step, int timebase, bool rising);

// Whole 100 Hz (in mHz), rounded up when direction > 0.
std::uint32_t RoundRateTo100Hz(std::uint32_t rate, int direction);

// The timing page's arithmetic over the dialog's copy of the camera.
class TimingBook {
public:
    explicit TimingBook(NYX_Camera& copy) : m_copy(copy) {}

    void LoadLimits();
    // Time base ranges and the page's time bases from the copy.
    void RefreshBases();
    // Moves, clamps and stores e and d in the copy (and, with a frame-rate
    // entry, its exposure in ns and the rounded rate); true when anything
    // changed: the caller then rebuilds its entries and diagram.
    bool CheckLimits(std::int64_t& e, std::int64_t& d, bool hasFrameRate);
    // Trigger mode 4: the frame rate to whole 100 Hz, the copy's rate and the
    // FPS-based word set; other modes return the rate unchanged.
    std::uint32_t RoundFrameRate(std::uint32_t rate, int direction);

    const TimingLimits& limits() const { return m_limits; }
    // Another limit set (the modulation mode's) in place of LoadLimits'.
    void setLimits(const TimingLimits& limits) { m_limits = limits; }
    TimeBases& bases() { return m_bases; }
    const TimeBases& bases() const { return m_bases; }
    int lastDiagramBase() const { return m_lastDiagram; }
    void setLastDiagramBase(int b) { m_lastDiagram = b; }
    bool fpsBased() const { return m_fpsBased; }
    NYX_Camera& copy() { return m_copy; }

private:
    NYX_Camera& m_copy;
    TimingLimits m_limits;
    TimeBases m_bases;
    int m_lastDiagram = 0;
    bool m_fpsBased = false;
};

}  // namespace nyx::controls
