// File dialogs with an extra panel of controls from a child template, the
// selection and type notifications, a veto on OK, and the overwrite question
// asked through the prompt service. The dialog is Qt's own (never the
// desktop's), so the panel and the notifications work everywhere and tests can
// answer it; its object name is "nyx-file-prompt".
#pragma once

#include "qt/export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nyx::qt {

class Dialog;
struct DialogTemplate;

enum : std::uint32_t {
    OFN_OVERWRITEPROMPT = 0x2, OFN_ALLOWMULTISELECT = 0x200, OFN_PATHMUSTEXIST = 0x800, OFN_FILEMUSTEXIST = 0x1000,
};

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string filter;        // "Text (*.txt)|*.txt|All Files (*.*)|*.*||"
    int filterIndex = 1;       // 1-based
    std::string initialDir;
    std::string initialName;
    std::uint32_t flags = 0;   // OFN_*
    const DialogTemplate* panel = nullptr;  // extra controls below the standard ones
    std::function<void(Dialog& panel)> initPanel;
    std::function<void(Dialog& panel, const std::string& path)> onSelChange;   // the user moved the selection
    std::function<void(Dialog& panel, int filterIndex)> onTypeChange;         // the user picked another filter
    std::function<bool(Dialog& panel, const std::vector<std::string>& paths)> onFileOk;  // false keeps the dialog open
    std::function<void(Dialog& panel)> readPanel;  // after OK, before the panel goes
    // Captions of the OK and Cancel buttons and of the type, name and folder
    // labels; empty keeps the dialog's own.
    std::string okText, cancelText, fileTypeLabel, fileNameLabel, lookInLabel;
    // OK with or without a panel (after onFileOk): the chosen paths and the
    // selected filter (1-based); false keeps the dialog open.
    std::function<bool(const std::vector<std::string>& paths, int filterIndex)> onAccept;
    // Another filter picked, with or without a panel: the text of the name
    // field in, its new text out.
    std::function<std::string(const std::string& name, int filterIndex)> renameOnTypeChange;
};

struct FileDialogResult {
    bool accepted = false;
    std::vector<std::string> paths;
    int filterIndex = 0;
};

// GUI thread only; a panel template must have the child style.
NYXQT_API FileDialogResult runFileDialog(const FileDialogRequest& request);

// The folder a file dialog opens in: the one asked for when it exists, else
// (the Windows start folder "c:\windows", none at all, one removed since)
// the documents folder, made when missing.
NYXQT_API std::string fileDialogStartFolder(const std::string& wanted);

}  // namespace nyx::qt
