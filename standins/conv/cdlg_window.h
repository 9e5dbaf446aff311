// NYX_CDlg: a conversion dialog's record and its window. The window lives on
// the host's GUI thread; a library in a host without a widget application
// keeps the records only.
#pragma once

#include "nyx_conv.h"

#include <QPointer>

#include <mutex>
#include <string>
#include <vector>

#include <QWidget>

struct ConvertDialog {
    std::mutex lock;
    ConvertParams shown{};     // the values the dialog shows
    void* converter = nullptr;  // the converter it edits (its block comes first)
    HWND parent = nullptr;
    UINT message = 0;
    std::string title;
    INT x = 0, y = 0;
    INT status = 1;  // 0 once the user closed it
    INT width = 0, height = 0;
    std::vector<WORD> image;       // the last image, for the histogram
    const BYTE* display = nullptr;  // its display image (owned by the caller)
    QPointer<QWidget> window;       // GUI thread only; owned by the parent's window when it has one
};


// Makes the window of a dialog opened on the GUI thread of a widget host.
void ShowConvertWindow(ConvertDialog* d);
// Ends the window before its record goes; false when both go later, on the
// window's thread (the caller must not delete the record then).
bool DestroyConvertWindow(ConvertDialog* d);
// The record's values or image changed (any thread).
void RefreshConvertWindow(ConvertDialog* d);
