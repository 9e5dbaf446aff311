/*
 * Backs the file commands with small steps around saving and loading: registry strings, error
 * texts, dialog texts and numbered names. Error reporting runs from a code through its text into
 * the log and then a message box. Numbered saving has two halves: one proposes the next name
 * before the dialog, the other judges the number the chosen name carries. The functions keep no
 * state of their own, so the kept name and folder belong to the caller.
 */
#include "commands/filevalues.h"

#include "commands/mfile.h"
#include "commands/mfilerules.h"
#include "error_text.h"
#include "qt/file_dialog.h"
#include "services/gui/extmsgbox.h"
#include "services/logfile.h"
#include "services/registryvalues.h"
#include "services/sentence.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace velmora_file {

std::string ReadStringValue(const char* name) {
    char buf[200] = {};
    // One byte is held back for the terminating zero, so at most 199 bytes are requested.
    unsigned size = sizeof buf - 1;
    if (ReadRegistryValue("Velmora", name, buf, &size, nyx::os::HKEY_CURRENT_USER) != 0) return {};
    buf[sizeof buf - 1] = '\0';
    return buf;
}

void WriteStringValue(const char* name, const std::string& value) {
    WriteRegistryValue("Velmora", name, nyx::os::REG_SZ, value.c_str(), static_cast<unsigned>(value.size() + 1),
                       nyx::os::HKEY_CURRENT_USER);
}

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "a\nb" becomes "a\r\nb", while an existing "\r\n" passes unchanged; the test for i == 0
        // keeps the look back inside the string.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

std::string ErrorText(int code) {
    char text[300] = {};
    nyx::sdk::formatErrorText(static_cast<DWORD>(code), text, sizeof text);
    text[sizeof text - 1] = '\0';
    return text;
}

std::string FileErrorText(const char* what, int code, const std::string& reason) {
    char text[400];
    // A text beyond 399 characters is cut here, and both the log and a box without a reason get
    // the cut form.
    std::snprintf(text, sizeof text, "%s\r\n%s", what, velmora_text::EndSentence(ErrorText(code)).c_str());
    g_LogFile.Write(text, static_cast<int>(std::strlen(text)));
    if (!reason.empty()) g_LogFile.WriteText(("\r\n" + reason).c_str());
    // The cause once: where the writer knows it, the code's general text
    // (which speaks of a file that could not be opened) stays in the log.
    return reason.empty() ? std::string(text) : what + ("\r\n" + MarkupLiteral(reason));
}

void ReportFileError(const char* what, int code, QWidget* parent, const std::string& reason) {
    ExtMessageBox(FileErrorText(what, code, reason).c_str(), EMB_OK | EMB_ICONSTOP, 0, parent);
}

void SetDialogTexts(CMFile& dlg, const char* okText) {
    dlg.SetOkText(okText);
    dlg.SetCancelText("Cancel");
    dlg.SetLabel(1, "Filetype:");
    dlg.SetLabel(2, "Filename:");
    dlg.SetLabel(3, "Search in:");
}

std::string DialogTitle(const char* base, int numSlots, int activeCamera) {
    if (numSlots < 2) return base;
    // activeCamera counts from zero: 0 gives " Camera 1".
    return std::string(base) + " Camera " + std::to_string(activeCamera + 1);
}

std::string StartFolder(const std::string& kept) {
    std::string folder = nyx::qt::fileDialogStartFolder(kept);
    // An empty folder stays empty, since adding '/' would turn it into the root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

bool ProposeNumberedName(CMFile& dlg, std::string& keptName, const std::string& folder, const std::string& ext,
                         int wrapAt, bool justInsert, QWidget* parent) {
    const RaisedNumber next = RaiseStoredNumber(keptName, wrapAt);
    if (next.wrapped)
        ExtMessageBox("9999 reached! Select \\panother\\o filename\r\n or start \\poverwrite at 0000!",
                      EMB_OK | EMB_ICONEXCLAMATION, 0, parent);
    // The caller's name advances before any dialog is answered, so a later cancel does not take
    // the number back.
    keptName = next.stem;
    const std::string path = StartFolder(folder) + keptName + ext;
    dlg.ofn.file = path.substr(0, 500);
    dlg.useOption = 1;
    if (!justInsert) return false;
    dlg.pathName = path;
    dlg.fileName = keptName + ext;
    // Drops the leading dot, ".b16" to "b16"; ext must not be empty, or substr throws.
    dlg.fileExt = ext.substr(1);
    return true;
}

bool AcceptTypedNumber(std::optional<int> number, int lastNumber, const char* missingText, QWidget* parent) {
    if (!number) {
        ExtMessageBox(missingText, EMB_OK | EMB_ICONEXCLAMATION, 0, parent);
        return false;
    }
    // Reaching the last number only informs: the result is still true, and the caller goes on with
    // this file.
    if (*number >= lastNumber) {
        const std::string text = std::to_string(lastNumber) + " reached! \\pLast file to save!";
        ExtMessageBox(text.c_str(), EMB_OK | EMB_ICONEXCLAMATION, 0, parent);
    }
    return true;
}

}  // namespace velmora_file
