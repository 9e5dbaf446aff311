// Group 0x1B (FLIM): modulation, phase sequence, image processing flow,
// master frequency and relative phase, stored and echoed. Only cameras with
// the modulation mode (second description, entry 15 bit 0) know them.
#include "sim/camera.h"
#include "sim/command_table.h"
#include "sim/group_state.h"
#include "sim/profile.h"

#include "nyx_telegram.h"

#include <array>

namespace nyx::sim {

namespace {

struct FlimState {
    explicit FlimState(const Profile&) {}
    std::array<uint16_t, 4> modulation{};
    std::array<uint16_t, 6> phaseSequence{};
    std::array<uint16_t, 10> flow{};
    uint32_t frequency = 0;
    uint32_t phase = 0;
};

GroupState<FlimState>& flimState()
{
    static GroupState<FlimState> s;
    return s;
}

bool hasFlim(const Camera& c) { return (c.profile().desc2[15] & 1u) != 0; }

// A WORD set: get (5 -> size) and set (size -> size), the values from +4.
template <size_t N>
void addWords(CommandTable& t, uint16_t getCode, uint16_t setCode, uint16_t size, std::array<uint16_t, N> FlimState::*field,
              size_t written)
{
    t.add(getCode, 5, size, [field](Camera& c, const Request&, ReplyWriter& w) {
        if (!hasFlim(c)) return fw::kNotSupported;
        const auto& v = flimState().of(c).*field;
        for (size_t i = 0; i < N; ++i) w.u16(4 + 2 * i, v[i]);
        return 0u;
    });
    t.add(setCode, size, size, [field, written](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasFlim(c)) return fw::kNotSupported;
        auto& v = flimState().of(c).*field;
        for (size_t i = 0; i < written; ++i) v[i] = rq.u16(4 + 2 * i);
        c.internal().settingChanged();
        for (size_t i = 0; i < N; ++i) w.u16(4 + 2 * i, v[i]);
        return 0u;
    });
}

void addDword(CommandTable& t, uint16_t getCode, uint16_t setCode, uint32_t FlimState::*field)
{
    t.add(getCode, 5, 9, [field](Camera& c, const Request&, ReplyWriter& w) {
        if (!hasFlim(c)) return fw::kNotSupported;
        w.u32(4, flimState().of(c).*field);
        return 0u;
    });
    t.add(setCode, 9, 9, [field](Camera& c, const Request& rq, ReplyWriter& w) {
        if (!hasFlim(c)) return fw::kNotSupported;
        flimState().of(c).*field = rq.u32(4);
        c.internal().settingChanged();
        w.u32(4, rq.u32(4));
        return 0u;
    });
}

}  // namespace

void registerFlimGroup(CommandTable& t)
{
    addWords(t, GET_FLIM_MODULATION_PARAMS, SET_FLIM_MODULATION_PARAMS, 13, &FlimState::modulation, 4);
    // the set carries six WORDs like the reply; the last two are not taken
    addWords(t, GET_FLIM_PHASE_SEQUENCE_PARAMS, SET_FLIM_PHASE_SEQUENCE_PARAMS, 17, &FlimState::phaseSequence, 4);
    addWords(t, GET_FLIM_IMAGE_PROCESSING_FLOW, SET_FLIM_IMAGE_PROCESSING_FLOW, 25, &FlimState::flow, 10);
    addDword(t, GET_FLIM_MASTER_MODULATION_FREQUENCY, SET_FLIM_MASTER_MODULATION_FREQUENCY, &FlimState::frequency);
    addDword(t, GET_FLIM_RELATIVE_PHASE, SET_FLIM_RELATIVE_PHASE, &FlimState::phase);
}

}  // namespace nyx::sim
