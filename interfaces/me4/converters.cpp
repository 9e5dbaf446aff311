/*
 * Builds a port's set of converters and fills their random lists one after another; a list that
 * fails to build is logged and the set is still returned.
 */
#include "converters.h"

#include "cl_log.h"

#include <ctime>

using namespace nyx::cl;

namespace nyx::me4 {

std::shared_ptr<Converters> Converters::create(DWORD id)
{
    auto c = std::make_shared<Converters>();
    // Read once, so all four lists start from the same seed.
    const auto seed = static_cast<int32_t>(std::time(nullptr));
    auto build = [&](const char* name, auto& conv) {
        log_line(LOG_INFO, id, "open_grabber: Initialize %s and Build_Random", name);
        const DWORD r = conv.Build_Random(seed, 0x10000);
        if (r != 0) log_line(LOG_ERROR, id, "open_grabber: %s Build_Random failed with 0x%x", name, r);
    };
    build("C_CONVERT_T1", c->t1);
    build("C_CONVERT_T2", c->t2);
    build("C_CONVERT_OLD", c->old);
    build("C_GS_CONVERT", c->gs);
    return c;
}

}  // namespace nyx::me4
