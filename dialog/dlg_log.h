// Lines for the developer: the library shows nothing itself, so what goes
// wrong outside any export's result goes to stderr and the system log.
#pragma once

#include <string>

namespace nyx::dlg {

void logLine(const std::string& line);

}  // namespace nyx::dlg
