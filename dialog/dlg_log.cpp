/*
 * Sends a line to stderr, flushed at once, then to syslog as a warning.
 */
#include "dlg_log.h"

#include <syslog.h>

#include <cstdio>

namespace nyx::dlg {

void logLine(const std::string& line) {
    std::fprintf(stderr, "VQ4_Dlg: %s\n", line.c_str());
    std::fflush(stderr);
    ::syslog(LOG_USER | LOG_WARNING, "VQ4_Dlg: %s", line.c_str());
}

}  // namespace nyx::dlg
