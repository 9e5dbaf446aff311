/*
 * Maps each telegram code to its sizes and handler. registerAllGroups fills a table through add,
 * and firmwareCommands shares one such table with all callers.
 */
#include "sim/command_table.h"

#include <algorithm>

namespace nyx::sim {

void CommandTable::add(uint16_t code, uint16_t requestSize, uint16_t replySize, Handler h)
{
    // A second row with the same code replaces the first, so the later group wins.
    rows_[code] = Command{code, requestSize, replySize, std::move(h)};
}

const Command* CommandTable::find(uint16_t code) const
{
    auto it = rows_.find(code);
    // The pointer survives later additions, since unordered_map does not move its elements, but
    // not the table itself.
    return it == rows_.end() ? nullptr : &it->second;
}

bool isNamedCode(uint16_t code)
{
    const auto& c = namedCodes();
    return std::find(c.begin(), c.end(), code) != c.end();
}

void registerAllGroups(CommandTable& t)
{
    registerGeneralGroup(t);
    registerSensorGroup(t);
    registerTimingGroup(t);
    registerRecordingGroup(t);
    registerImageGroup(t);
    registerInterfaceGroup(t);
    registerHwIoGroup(t);
    registerSensorOptionsGroup(t);
    registerTimingOptionsGroup(t);
    registerRecordingOptionsGroup(t);
    registerSegmentsGroup(t);
    registerStorageGroup(t);
    registerImageSettingsGroup(t);
    registerFlimGroup(t);
    registerClConfigGroup(t);
    registerGigeGroup(t);
}

const CommandTable& firmwareCommands()
{
    // Built on the first call; the language makes this initialisation run once, even with several
    // threads.
    static const CommandTable table = [] {
        CommandTable t;
        registerAllGroups(t);
        return t;
    }();
    return table;
}

}  // namespace nyx::sim
