// Hardware I/O signals of the connector (group 0x11 count and descriptors,
// group 0x12 settings, timing parameters and the LED value). Only cameras
// with the HW I/O capability answer; the others say "not supported".
#include "sim/camera.h"
#include "sim/command_table.h"
#include "sim/group_state.h"
#include "sim/group_util.h"
#include "sim/profile.h"

#include "nyx_telegram.h"

#include <array>
#include <string>

namespace nyx::sim {

namespace {

// Inclusive: SET_HW_IO_SIGNAL_TIMING takes 16 and refuses 17.
constexpr uint32_t kMaxTimingParameter = 16;

// What one signal offers, the same for every camera; what a camera has chosen from it is kept in
// SignalSetting. A function's number is its index in names, and the selector of a setting uses the
// same number.
struct SignalDescription {
    std::array<std::string, 4> names;  // "" = the function does not exist
    uint16_t definitions;              // bit 0x10 << n: function n takes a timing parameter
    uint16_t types, polarity, filter;  // bits offered
};

// The connector of every camera with signals. Signal 2 has a function name
// of exactly 24 characters, which the firmware sends unterminated.
const std::array<SignalDescription, 4>& signalTable()
{
    // The position in this list is the signal number of the telegrams. For signal 2, definitions
    // 0x00C0 is 0x10 << 2 plus 0x10 << 3, so functions 2 and 3 take a timing parameter; for signal
    // 3, 0x0020 marks function 1 only.
    static const std::array<SignalDescription, 4> table = {{
        {{"Acquire Enable", "", "", ""}, 0x0000, 0x0003, 0x0003, 0x0007},
        {{"Exposure Trigger", "", "", ""}, 0x0000, 0x0003, 0x0003, 0x0007},
        {{"Status Busy", "Status Exposure", "Status Line Timing", "Status Expos. Line Timer"}, 0x00C0, 0x0001,
         0x0003, 0x0001},
        {{"Status Expos", "Synch Output", "", ""}, 0x0020, 0x0001, 0x0003, 0x0001},
    }};
    return table;
}

struct SignalSetting {
    // Bit 0 of type, polarity and filter is offered by every signal in the table and function 0
    // exists for each, so these defaults would themselves pass the checks of SET_HW_IO_SIGNAL.
    uint16_t enable = 1, type = 1, polarity = 1, filter = 1, selector = 0;
    // One slot per function, so switching the selector does not lose the timing of another
    // function.
    std::array<uint32_t, 4> parameter{};
};

struct HwIoState {
    explicit HwIoState(const Profile&) {}
    // Must be as long as signalTable(): the handlers check a signal number against the table's
    // size and then index this array with it.
    std::array<SignalSetting, 4> signals{};
    uint32_t led = 0;
};

// A single instance for the process; of(c) picks out the state belonging to one camera.
GroupState<HwIoState>& hwioState()
{
    static GroupState<HwIoState> s;
    return s;
}

// Asked first in each handler of the group, so a camera without the capability answers "not
// supported" even to a request with bad values.
bool hasSignals(const Camera& c) { return (c.profile().desc.caps & caps::kHwIo) != 0; }

// One bit of the offered set.
bool oneOf(uint16_t value, uint16_t offered)
{
    // value & (value - 1) clears the lowest set bit, so it is zero only for a single bit. With
    // 0x0003 offered, 2 passes, 3 fails as two bits (3 & 2 = 2), and 4 fails as not offered.
    return value != 0 && (value & (value - 1)) == 0 && (value & offered) != 0;
}

bool takesTiming(const SignalDescription& d, uint16_t function)
{
    // The function number comes straight from the request. Testing it against 4 first keeps the
    // shift in range and also guards the parameter[f] accesses in the timing handlers.
    return function < 4 && (d.definitions & (0x10u << function)) != 0;
}

// The value the camera reports beside a timing parameter: the unit of the
// function's timer.
uint32_t functionality(uint16_t function) { return 0x100u + function; }

}  // namespace

void registerHwIoGroup(CommandTable& t)
{
    t.add(GET_NUMBER_HW_IO_SIGNALS, 5, 7, [](Camera& c, const Request&, ReplyWriter& w) {
        if (!hasSignals(c)) return fw::kNotSupported;
        w.u16(4, static_cast<uint16_t>(signalTable().size()));
        return 0u;
    });

    t.add(GET_HW_IO_SIGNAL_DESCRIPTION, 7, 109, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasSignals(c)) return fw::kNotSupported;
        const uint16_t i = rq.u16(4);
        if (i >= signalTable().size()) return fw::kValueRange;
        const SignalDescription& d = signalTable()[i];
        // Four names of 24 bytes from +4 end at 100, where the definitions follow. Functions that
        // do not exist are sent as empty names, so the later offsets never move.
        for (size_t n = 0; n < 4; ++n) w.text(4 + 24 * n, 24, d.names[n]);
        w.u16(100, d.definitions);
        w.u16(102, d.types);
        w.u16(104, d.polarity);
        w.u16(106, d.filter);
        return 0u;
    });

    t.add(GET_HW_IO_SIGNAL, 7, 15, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasSignals(c)) return fw::kNotSupported;
        const uint16_t i = rq.u16(4);
        if (i >= signalTable().size()) return fw::kValueRange;
        const SignalSetting& s = hwioState().of(c).signals[i];
        // The reply does not repeat the signal number, so each field sits two bytes earlier than
        // in the set request: enable is at +4 here and at +6 there.
        w.u16(4, s.enable);
        w.u16(6, s.type);
        w.u16(8, s.polarity);
        w.u16(10, s.filter);
        w.u16(12, s.selector);
        return 0u;
    });

    t.add(SET_HW_IO_SIGNAL, 17, 15, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasSignals(c)) return fw::kNotSupported;
        const uint16_t i = rq.u16(4);
        if (i >= signalTable().size()) return fw::kValueRange;
        const SignalDescription& d = signalTable()[i];
        // Works on a copy: a refused request leaves the stored setting whole, and the timing
        // parameters, which this telegram does not carry, are kept when the copy is stored back.
        SignalSetting n = hwioState().of(c).signals[i];
        n.enable = rq.u16(6);
        n.type = rq.u16(8);
        n.polarity = rq.u16(10);
        n.filter = rq.u16(12);
        n.selector = rq.u16(14);
        // The selector's range is tested before it indexes names. A function with an empty name
        // cannot be selected: signal 0 accepts only selector 0, signal 3 accepts 0 and 1.
        if (n.enable > 1 || !oneOf(n.type, d.types) || !oneOf(n.polarity, d.polarity) ||
            !oneOf(n.filter, d.filter) || n.selector > 3 || d.names[n.selector].empty())
            return fw::kValueRange;
        hwioState().of(c).signals[i] = n;
        c.internal().settingChanged();
        w.u16(4, n.enable);
        w.u16(6, n.type);
        w.u16(8, n.polarity);
        w.u16(10, n.filter);
        w.u16(12, n.selector);
        return 0u;
    });

    t.add(GET_HW_IO_SIGNAL_TIMING, 9, 33, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasSignals(c)) return fw::kNotSupported;
        const uint16_t i = rq.u16(4), f = rq.u16(6);
        // The signal number must be checked first, since the table is indexed with it to look up
        // the function. Signals 0 and 1 have no timed function, so they refuse every timing
        // request.
        if (i >= signalTable().size() || !takesTiming(signalTable()[i], f)) return fw::kValueRange;
        w.u16(4, i);
        w.u16(6, f);
        w.u32(8, functionality(f));
        w.u32(12, hwioState().of(c).signals[i].parameter[f]);
        return 0u;
    });

    t.add(SET_HW_IO_SIGNAL_TIMING, 29, 33, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasSignals(c)) return fw::kNotSupported;
        const uint16_t i = rq.u16(4), f = rq.u16(6);
        const uint32_t p = rq.u32(8);
        // Signal 2, function 3, value 16 passes; function 0 of the same signal fails, as bit 0x10
        // is not set in 0x00C0.
        if (i >= signalTable().size() || !takesTiming(signalTable()[i], f) || p > kMaxTimingParameter)
            return fw::kValueRange;
        hwioState().of(c).signals[i].parameter[f] = p;
        c.internal().settingChanged();
        w.u16(4, i);
        w.u16(6, f);
        w.u32(8, functionality(f));
        // The value moves from +8 in the request to +12 in the reply, because the functionality
        // word takes its place at +8.
        w.u32(12, p);
        return 0u;
    });

    t.add(GET_HW_LED_SIGNAL, 5, 9, [](Camera& c, const Request&, ReplyWriter& w) {
        if (!hasSignals(c)) return fw::kNotSupported;
        w.u32(4, hwioState().of(c).led);
        return 0u;
    });

    t.add(SET_HW_LED_SIGNAL, 9, 9, [](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasSignals(c)) return fw::kNotSupported;
        // Any 32-bit value is accepted, and one value serves the whole camera, not one per signal.
        hwioState().of(c).led = rq.u32(4);
        w.u32(4, rq.u32(4));
        return 0u;
    });
}

}  // namespace nyx::sim
