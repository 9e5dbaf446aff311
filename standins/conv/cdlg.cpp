// NYX_CDlg: the conversion dialogs' records: the converter a dialog edits,
// the values it shows, its place and the image it was last given. The window
// itself is built on these records.
#include "nyx_conv.h"
#include "cdlg_window.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#define NYX_CDLG_API extern "C" __attribute__((visibility("default")))

#ifdef NYX_CONV_RECORD
#include <cstdio>
#include <cstdlib>
// Recording build: appends "<entry> <dialog> <width> <height> <image> <display>"
// to the file named by NYX_CONV_TRACE.
static void traceData(const void* dialog, int width, int height, const void* image, const void* display) {
    const char* path = std::getenv("NYX_CONV_TRACE");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "NYX_SetDataToDialog %p %d %d %p %p\n", dialog, width, height, image, display);
        std::fclose(f);
    }
}
// "<entry> <dialog> <more>": the dialog calls a camera makes, in order.
static void traceCall(const char* entry, const void* dialog, const std::string& more) {
    const char* path = std::getenv("NYX_CONV_TRACE");
    if (!path || !*path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %p %s\n", entry, dialog, more.c_str());
        std::fclose(f);
    }
}
#else
[[maybe_unused]] static void traceData(const void*, int, int, const void*, const void*) {}
[[maybe_unused]] static void traceCall(const char*, const void*, const std::string&) {}
#endif

namespace {

ConvertDialog* fromHandle(void* handle) { return static_cast<ConvertDialog*>(handle); }

}  // namespace

NYX_CDLG_API INT NYX_OpenConvertDialog(void** dialog, HWND parent, const char* title, UINT message, void* converter,
                                       INT x, INT y) {
    if (!dialog || !converter) return CONV_ERR_ARGUMENT;
    auto* d = new (std::nothrow) ConvertDialog();
    if (!d) return CONV_ERR_MEMORY;
    std::memcpy(&d->shown, converter, sizeof d->shown);
    d->converter = converter;
    d->parent = parent;
    d->message = message;
    d->title = title ? title : "";
    d->x = x;
    d->y = y;
    *dialog = d;
    char more[96];
    std::snprintf(more, sizeof more, "%p %u %d %d ", converter, message, x, y);
    traceCall("NYX_OpenConvertDialog", d, more + d->title);
    ShowConvertWindow(d);
    return CONV_OK;
}

NYX_CDLG_API INT NYX_CloseConvertDialog(void* dialog) {
    if (!dialog) return CONV_ERR_ARGUMENT;
    traceCall("NYX_CloseConvertDialog", dialog, "");
    if (DestroyConvertWindow(fromHandle(dialog))) delete fromHandle(dialog);
    return CONV_OK;
}

NYX_CDLG_API INT NYX_GetStatusConvertDialog(void* dialog, INT* status, INT* second) {
    if (!dialog || !status) return CONV_ERR_ARGUMENT;
    traceCall("NYX_GetStatusConvertDialog", dialog, "");
    ConvertDialog* d = fromHandle(dialog);
    std::lock_guard<std::mutex> lk(d->lock);
    *status = d->status;
    if (second) *second = 0;
    return CONV_OK;
}

// Takes the values of a parameter block or converter.
NYX_CDLG_API INT NYX_SetConvertDialog(void* dialog, void* params) {
    if (!dialog || !params) return CONV_ERR_ARGUMENT;
    char more[32];
    std::snprintf(more, sizeof more, "%p", params);
    traceCall("NYX_SetConvertDialog", dialog, more);
    ConvertDialog* d = fromHandle(dialog);
    {
        std::lock_guard<std::mutex> lk(d->lock);
        std::memcpy(&d->shown, params, sizeof d->shown);
    }
    RefreshConvertWindow(d);
    return CONV_OK;
}

// Writes the dialog's display values into a parameter block or converter;
// a converter notices the change at its next conversion.
NYX_CDLG_API INT NYX_GetConvertDialog(void* dialog, void* params) {
    if (!dialog || !params) return CONV_ERR_ARGUMENT;
    char more[32];
    std::snprintf(more, sizeof more, "%p", params);
    traceCall("NYX_GetConvertDialog", dialog, more);
    ConvertDialog* d = fromHandle(dialog);
    std::lock_guard<std::mutex> lk(d->lock);
    auto* target = static_cast<ConvertParams*>(params);
    std::memcpy(&target->stDisplay, &d->shown.stDisplay, sizeof target->stDisplay);
    return CONV_OK;
}

#ifndef NYX_CDLG_WITHOUT_SET_DATA  // a test build lacking one entry
NYX_CDLG_API INT NYX_SetDataToDialog(void* dialog, INT width, INT height, const WORD* image, const BYTE* display) {
    if (!dialog || !image || width < 1 || height < 1) return CONV_ERR_ARGUMENT;
    traceData(dialog, width, height, image, display);
    ConvertDialog* d = fromHandle(dialog);
    {
        std::lock_guard<std::mutex> lk(d->lock);
        d->image.assign(image, image + static_cast<std::size_t>(width) * height);
        d->width = width;
        d->height = height;
        d->display = display;
    }
    RefreshConvertWindow(d);
    return CONV_OK;
}
#endif
