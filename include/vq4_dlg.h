/* VQ4_Dlg: the camera settings dialog library.

   A modeless camera control dialog per camera handle of VQ4_Cam. The caller
   drives it through the seven functions below; the dialog reports to the
   caller's window (an HWND of the platform layer: a Qt window's handle, or a
   sink made with nyx_wnd_create_sink) with the two message numbers the caller
   chooses at open:
     msgChange  wParam = low 32 bits of the dialog handle,
                lParam = group * 256 + item, or 0xFFFFFFFF when the dialog closes;
     msgAccept  wParam = low 32 bits of the dialog handle, lParam = 0.

   The dialog edits a copy of the camera structure. NYX_SetDialogCam and
   NYX_GetDialogCam exchange it in the current layout (17616 bytes, revision
   102) or in the two older layouts of 10272 and 10168 bytes; the size word at
   the start of the caller's structure selects the layout.

   Every function returns an NYX_ErrorCode (nyx_err.h); titles are UTF-8, or
   "UNI\0" followed by a NUL-terminated UTF-16 title. */
#ifndef VQ4_DLG_H
#define VQ4_DLG_H

#include "nyx_types.h"
#include "nyx_err.h"

#if defined(__GNUC__)
#define NYX_DLG_API __attribute__((visibility("default")))
#else
#define NYX_DLG_API
#endif

/* NYX_OpenDialogCam flags */
#define NYX_DLGFLAG_NOTIFY_ONLY   0x00000001u /* changed groups are reported, not written to the camera */
#define NYX_DLGFLAG_MEMORY        0x00000002u /* read by the camera memory page */
#define NYX_DLGFLAG_RECORDER      0x00000004u /* read by the recording page */
#define NYX_DLGFLAG_NO_HEALTH     0x00010000u /* skip the camera health check at open */

/* NYX_GetStatusDialogCam bits */
#define NYX_DLGSTATUS_OPEN        0x00000001u
#define NYX_DLGSTATUS_ENABLED     0x00000002u
#define NYX_DLGSTATUS_PENDING     0x00000004u /* changes pending: Accept shown */
#define NYX_DLGSTATUS_REFRESHING  0x00010000u /* pages reloading, no notifications leave */

/* lParam of msgChange when the dialog closes */
#define NYX_DLGCHANGE_CLOSED      0xFFFFFFFFu

/* Sizes of the accepted camera structure layouts */
#define NYX_DLG_LAYOUT_CURRENT    17616
#define NYX_DLG_LAYOUT_10272      10272
#define NYX_DLG_LAYOUT_10168      10168

/* The camera already has a dialog. */
#define NYX_ERROR_DLG_ALREADYOPEN 0x800A3009u

#ifdef __cplusplus
extern "C" {
#endif

NYX_DLG_API NYX_ErrorCode NYX_OpenDialogCam(HANDLE* dialog, HANDLE camera, HWND parent, DWORD flags,
                                            DWORD msgAccept, DWORD msgChange, int x, int y, const char* title);
NYX_DLG_API NYX_ErrorCode NYX_CloseDialogCam(HANDLE dialog);
NYX_DLG_API NYX_ErrorCode NYX_EnableDialogCam(HANDLE dialog, BYTE enable);
NYX_DLG_API NYX_ErrorCode NYX_SetDialogCam(HANDLE dialog, void* camera);
NYX_DLG_API NYX_ErrorCode NYX_GetStatusDialogCam(HANDLE dialog, DWORD* status);
NYX_DLG_API NYX_ErrorCode NYX_GetDialogCam(HANDLE dialog, void* camera);
/* language: a name, or a string id below 0x10000 whose text is the name */
NYX_DLG_API NYX_ErrorCode NYX_SetLanguageDialogCam(const char* language);

/* Window handles for callers without Qt (exported by the platform layer,
   libnyxplat.so, which libvq4_dlg.so loads): a sink queues the messages
   posted to it; its fd is readable while messages wait; nyx_PeekMessage takes
   them on the caller's own thread. */
#ifndef NYX_DLG_NO_SINK_DECLS
typedef LRESULT (*NYX_WNDPROC)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, void* ctx);
HWND nyx_wnd_create_sink(NYX_WNDPROC proc, void* ctx);
void nyx_wnd_destroy(HWND hwnd);
int nyx_wnd_fd(HWND hwnd);
BOOL nyx_PeekMessage(HWND hwnd, UINT* msg, WPARAM* wParam, LPARAM* lParam, BOOL remove);
#endif

#ifdef __cplusplus
}
#endif

#endif
