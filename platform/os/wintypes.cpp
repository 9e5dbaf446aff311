/*
 * Keeps one last-error value per thread, so threads never overwrite each other's.
 */
#include "os/wintypes.h"

namespace nyx::os {
namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD getLastError() { return t_lastError; }
void setLastError(DWORD err) { t_lastError = err; }

}  // namespace nyx::os
