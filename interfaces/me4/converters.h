// The per-port converter objects that the grabber open makes: the three
// lookup-table converters of the compressed 12-bit format and the software
// global-shutter calculation, each seeded from the calendar time.
#pragma once

#include "gs_convert.h"
#include "rs_convert.h"

#include "nyx_types.h"

#include <cstdint>
#include <memory>

namespace nyx::me4 {

class Converters {
public:
    // Makes the four objects in the open's order and builds their random
    // lists (seed = calendar time, 0x10000 entries), logging each step.
    static std::shared_ptr<Converters> create(DWORD id);

    C_CONVERT_T1 t1;
    C_CONVERT_T2 t2;
    C_CONVERT_OLD old;
    C_GS_CONVERT gs;

    void setDoubleImage(bool on) { gs.setDoubleImage(on); }
};

}  // namespace nyx::me4
