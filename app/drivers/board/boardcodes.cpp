/*
 * Loads and frees driver modules and fetches system error text; freeModule also accepts a null
 * module and leaves the caller's pointer null.
 */
#include "drivers/board/boardcodes.h"

#include "camera/kambase.h"
#include "error_text.h"
#include "os/library.h"
#include "os/wintypes.h"
#include "services/logfile.h"

#include <cstdio>

namespace board {

void* loadDriverLibrary(const char* name, const char* failureFormat, bool log) {
    void* module = CKamBase::LoadDllLogged(name);
    if (!module && log) {
        char line[160];
        // failureFormat must contain exactly one int conversion, such as %d, for the error code;
        // the finished line is cut at 159 characters.
        std::snprintf(line, sizeof line, failureFormat, static_cast<int>(nyx::os::getLastError()));
        g_LogFile.WriteText(line);
    }
    return module;
}

int systemErrorText(int code, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    nyx::sdk::formatErrorText(static_cast<DWORD>(code), buffer, static_cast<DWORD>(size));
    return 0;
}

void freeModule(void*& module) {
    if (module) nyx::os::freeLibrary(module);
    module = nullptr;
}

} // namespace board
