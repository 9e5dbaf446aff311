/*
 * Start and stop mirror each other in the shut-down state and the prompt handler; stop does not
 * restore the numeric locale.
 */
#include "qt/gui_host.h"

#include "os/hwnd.h"
#include "os/prompt.h"
#include "qt/prompt_service.h"

#include <clocale>

namespace nyx::qt {

void startGuiHost(bool pinNumericLocale) {
    if (pinNumericLocale) std::setlocale(LC_NUMERIC, "C");
    os::resetShutdown();
    os::setGuiThread();
    installPromptService();
}

void stopGuiHost() {
    os::beginShutdown();
    os::setPromptHandler({});
}

}  // namespace nyx::qt
