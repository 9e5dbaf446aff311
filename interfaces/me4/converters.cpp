#include "converters.h"

#include "cl_log.h"

#include <ctime>
#include <new>

using namespace nyx::cl;

namespace nyx::me4 {

DWORD GsConvertState::Build_Random(int32_t s, int32_t size)
{
    if (size < 49999) size = 65536;
    std::vector<int32_t> list;
    try {
        list.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return CONVERT_ERR_MEMORY;
    }
    rng.seed(static_cast<uint32_t>(s));
    seed = s;
    build_random_list(rng, 0, 255, size, list.data());
    randomList = std::move(list);
    listPosition = 0;
    return 0;
}

std::shared_ptr<Converters> Converters::create(DWORD id)
{
    auto c = std::make_shared<Converters>();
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
