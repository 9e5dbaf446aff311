// The per-port converter objects that the grabber open makes: the three
// lookup-table converters of the compressed 12-bit format and the random
// list of the global-shutter calculation, each seeded from the calendar time.
#pragma once

#include "rs_convert.h"

#include "nyx_types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace nyx::me4 {

// Random offsets 0 .. 254 and the double-image flag of the global-shutter
// calculation (the calculation itself works on these).
struct GsConvertState {
    int32_t seed = 0;
    uint32_t listPosition = 0;
    std::vector<int32_t> randomList;
    bool doubleImage = false;
    Random15 rng;
    // 0, or CONVERT_ERR_MEMORY with the old list kept.
    DWORD Build_Random(int32_t seed, int32_t size);
};

class Converters {
public:
    // Makes the four objects in the open's order and builds their random
    // lists (seed = calendar time, 0x10000 entries), logging each step.
    static std::shared_ptr<Converters> create(DWORD id);

    C_CONVERT_T1 t1;
    C_CONVERT_T2 t2;
    C_CONVERT_OLD old;
    GsConvertState gs;

    void setDoubleImage(bool on) { gs.doubleImage = on; }
};

}  // namespace nyx::me4
