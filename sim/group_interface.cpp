// Group 0x16 (interface): the Camera Link serial baud rate.
#include "sim/camera.h"
#include "sim/command_table.h"

#include "nyx_telegram.h"

namespace nyx::sim {

void registerInterfaceGroup(CommandTable& t)
{
    t.add(GET_CL_BAUDRATE, 5, 9, [](Camera& c, const Request&, ReplyWriter& w) {
        w.u32(4, c.internal().clBaudRate);
        return 0u;
    });

    // The reply still travels at the old rate; the line changes after it.
    t.add(SET_CL_BAUDRATE, 9, 9, [](Camera& c, const Request& rq, ReplyWriter& w) {
        const uint32_t baud = rq.u32(4);
        if (baud != 9600 && baud != 19200 && baud != 38400 && baud != 57600 && baud != 115200) return fw::kValueRange;
        c.internal().clBaudRate = baud;
        w.u32(4, baud);
        return 0u;
    });
}

}  // namespace nyx::sim
