/*
 * Keeps string settings under the "Velmora" registry entry of the current user and reports file
 * errors. A report turns the code into text, writes it to the log and then shows the same text in
 * a message box.
 */
#include "frame/filevalues.h"

#include "services/gui/extmsgbox.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "error_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace velmora_file {

std::string LowerCase(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string ReadStringValue(const char* name) {
    char buf[200] = {};
    unsigned size = sizeof buf - 1;
    // A failed read looks like an empty value, so callers can keep their own default.
    if (ReadRegistryValue("Velmora", name, buf, &size, nyx::os::HKEY_CURRENT_USER) != 0) return {};
    buf[sizeof buf - 1] = '\0';
    return buf;
}

void WriteStringValue(const char* name, const std::string& value) {
    // The size includes the terminating null.
    WriteRegistryValue("Velmora", name, nyx::os::REG_SZ, value.c_str(), static_cast<unsigned>(value.size() + 1),
                       nyx::os::HKEY_CURRENT_USER);
}

std::string ErrorText(int code) {
    char text[300] = {};
    nyx::sdk::formatErrorText(static_cast<DWORD>(code), text, sizeof text);
    text[sizeof text - 1] = '\0';
    return text;
}

void ReportFileError(const char* what, int code, QWidget* parent) {
    char text[400];
    std::snprintf(text, sizeof text, "%s\r\n%s!", what, ErrorText(code).c_str());
    g_LogFile.Write(text, static_cast<int>(std::strlen(text)));
    ExtMessageBox(text, EMB_OK | EMB_ICONSTOP, 0, parent);
}

}  // namespace velmora_file
