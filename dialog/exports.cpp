// The library's seven exports.
//
// The dialogs live on the process's GUI thread: the host's QApplication
// thread, or a QApplication thread of the library's own in a host without Qt
// (never under a QGuiApplication that is not a widget application). Callers
// on the GUI thread call straight through; other threads reach a dialog by
// timed sends through its window handle (2500 ms, 5000 ms for open and
// close) and get their answers by value, so an answer that comes late never
// writes into the caller's variables.
#define NYX_DLG_NO_SINK_DECLS
#include "vq4_dlg.h"

#include "camera_exchange.h"
#include "dlg_log.h"
#include "options_dlg.h"
#include "sessions.h"
#include "string_table.h"
#include "translate_dialog.h"
#include "unload.h"

#include "vq4_cam.h"

#include "os/hwnd.h"
#include "qt/gui_call.h"
#include "qt/message.h"
#include "qt/qt_host.h"

#include <QWidget>

#include <cstddef>
#include <cstring>
#include <exception>
#include <string>

namespace nyx::dlg {
namespace {

constexpr std::uint32_t kOpenTimeoutMs = 5000;
constexpr std::uint32_t kCloseTimeoutMs = 5000;
constexpr std::uint32_t kSendTimeoutMs = 2500;
constexpr std::size_t kMaxWideTitle = 260;

// Answers of GUI-thread work that found no dialog behind the handle.
constexpr NYX_ErrorCode kNoDialog = NYX_ERROR_SDK_INVALIDHANDLE;

// VQ4_Cam checks the handle against its open cameras (no telegram).
bool cameraOpen(HANDLE camera) {
    WORD flags = 0;
    return NYX_GetAPIManagement(camera, &flags, nullptr) == NYX_NOERROR;
}

// The camera object behind an open camera handle, copied whole. The
// interface library's acquisition thread stores the buffers' driver status
// words at any time (atomically): those words are loaded as atomics, the
// rest of the object is plain data of the configuring thread.
bool copyCameraObject(HANDLE camera, std::vector<std::uint8_t>* out) {
    if (!cameraOpen(camera)) return false;
    out->assign(kCopySize, 0);
    const auto* from = static_cast<const std::uint8_t*>(camera);
    std::uint8_t* to = out->data();
    std::size_t at = 0;
    for (int i = 0; i < NYX_MAX_BUFFERS; ++i) {
        const std::size_t status = offsetof(NYX_Camera, strAPIManager.strNYXBuf) + i * sizeof(NYX_APIBuffer) +
                                   offsetof(NYX_APIBuffer, dwStatusDrv);
        std::memcpy(to + at, from + at, status - at);
        const DWORD word = __atomic_load_n(reinterpret_cast<const DWORD*>(from + status), __ATOMIC_ACQUIRE);
        std::memcpy(to + status, &word, sizeof word);
        at = status + sizeof word;
    }
    std::memcpy(to + at, from + at, kCopySize - at);
    return true;
}

QString callersTitle(const char* title) {
    if (title == nullptr) return {};
    if (std::strncmp(title, "UNI", 4) == 0) {  // "UNI" and its end, then the wide text
        // UTF-16 from byte 4, read up to its end or the cap
        const auto* p = reinterpret_cast<const unsigned char*>(title) + 4;
        std::u16string wide;
        for (std::size_t i = 0; i < kMaxWideTitle; ++i) {
            const char16_t c = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
            if (c == 0) break;
            wide.push_back(c);
        }
        return QString::fromStdU16String(wide);
    }
    return QString::fromUtf8(title);
}

QString titleOf(const char* title) {
    // no title of the caller's (none, or an empty one): the library's own
    const QString own = callersTitle(title);
    return own.isEmpty() ? translate(QStringLiteral("Camera Control Dialog"), u"Options") : own;
}

// The dialog object of a session; GUI thread only.
CVQ4OptionsDlg* dialogOf(const Session& s) {
    if (s.window == nullptr) return nullptr;
    return qobject_cast<CVQ4OptionsDlg*>(qt::objectOf(s.window));
}

// What a send that did not come back means: the dialog went away, or it did not answer in time.
NYX_ErrorCode unanswered(std::uint64_t id) {
    return Sessions::get().find(id) ? NYX_ERROR_SDK_TIMEOUT : NYX_ERROR_SDK_INVALIDHANDLE;
}

NYX_ErrorCode sendToDialog(HANDLE dialog, std::uint32_t msg, WPARAM w, LRESULT* answer) {
    const auto s = Sessions::get().find(dialog);
    if (!s) return NYX_ERROR_SDK_INVALIDHANDLE;
    os::SendOptions o;
    o.timeoutMs = kSendTimeoutMs;
    LRESULT r = 0;
    if (os::sendMessage(s->window, os::WndMessage{msg, w, 0, {}}, o, &r) != os::SendStatus::Done) return unanswered(s->id);
    // a dialog that started to close meanwhile is no longer registered
    if (!Sessions::get().find(s->id)) return NYX_ERROR_SDK_INVALIDHANDLE;
    if (answer) *answer = r;
    return NYX_NOERROR;
}

template <class F>
NYX_ErrorCode guarded(const char* name, F f) {
    try {
        return f();
    } catch (const std::exception& e) {
        logLine(std::string(name) + ": " + e.what());
    } catch (...) {
        logLine(std::string(name) + ": unexpected failure");
    }
    return NYX_ERROR_SDK_INVALIDHANDLE;
}

// Builds and shows the dialog; runs on the GUI thread.
void createDialog(CVQ4OptionsDlg::Setup setup) {
    QWidget* owner = nullptr;
    if (setup.parent) owner = qobject_cast<QWidget*>(qt::objectOf(setup.parent));
    const std::uint64_t id = setup.handle;
    if (!Sessions::get().find(id)) return;  // closed before it was built
    auto* dlg = new CVQ4OptionsDlg(std::move(setup), owner ? owner->window() : nullptr);
    dlg->onDialogClosed = [](std::uint64_t h) { Sessions::get().remove(h); };
    Sessions::get().setWindow(id, qt::handleOf(dlg));
    dlg->createModeless();
    dlg->setEnabled(true);  // the template is made disabled
    dlg->grab();            // painted once: see armUnloadCheck
    armUnloadCheck();
}

NYX_ErrorCode openDialog(HANDLE* dialog, HANDLE camera, HWND parent, DWORD flags, DWORD msgAccept, DWORD msgChange,
                         int x, int y, const char* title) {
    if (dialog == nullptr) return NYX_ERROR_SDK_BADMEMORY;
    Sessions& sessions = Sessions::get();
    if (camera && sessions.cameraHasDialog(camera)) return NYX_ERROR_DLG_ALREADYOPEN;
    if (camera == nullptr || (parent != nullptr && !os::isWindow(parent))) return NYX_ERROR_SDK_INVALIDHANDLE;

    std::string why;
    const qt::GuiHostKind host = qt::acquireGuiHost(&why, "VQ4_Dlg");
    if (host == qt::GuiHostKind::Refused || host == qt::GuiHostKind::Failed) {
        logLine("NYX_OpenDialogCam: no dialog can be shown: " + why);
        return NYX_ERROR_SDK_INVALIDHANDLE;
    }

    CVQ4OptionsDlg::Setup setup;
    if ((flags & NYX_DLGFLAG_NO_HEALTH) == 0) {
        DWORD warnings = 0, errors = 0, status = 0;
        if (NYX_GetCameraHealthStatus(camera, &warnings, &errors, &status) != NYX_NOERROR)
            return NYX_ERROR_SDK_INVALIDHANDLE;
    }
    if (!cameraOpen(camera)) return NYX_ERROR_SDK_INVALIDHANDLE;
    WORD size = 0;
    std::memcpy(&size, camera, sizeof size);
    if (size != kCopySize) return NYX_ERROR_SDK_STRUCTSIZE;
    if (!copyCameraObject(camera, &setup.settings)) return NYX_ERROR_SDK_INVALIDHANDLE;
    setup.camera = camera;
    setup.parent = parent;
    setup.flags = flags;
    setup.msgAccept = msgAccept;
    setup.msgChange = msgChange;
    setup.x = x;
    setup.y = y;
    setup.title = titleOf(title);

    const std::uint64_t id = sessions.add(camera, parent);
    if (id == 0) return NYX_ERROR_DLG_ALREADYOPEN;  // another thread was quicker
    setup.handle = id;
    *dialog = Sessions::handleOf(id);
    const os::SendStatus st =
        qt::runOnGuiThread([setup = std::move(setup)]() mutable { createDialog(std::move(setup)); }, kOpenTimeoutMs);
    if (st == os::SendStatus::Done) return NYX_NOERROR;
    if (st == os::SendStatus::TimedOut) return NYX_ERROR_SDK_TIMEOUT;  // stays registered, as a late dialog would
    sessions.remove(id);
    *dialog = nullptr;
    return NYX_ERROR_SDK_INVALIDHANDLE;
}

NYX_ErrorCode closeDialog(HANDLE dialog) {
    const auto s = Sessions::get().find(dialog);
    if (!s) return NYX_ERROR_SDK_INVALIDHANDLE;
    if (s->window == nullptr) {
        // never built (its open timed out): nothing on screen to close
        Sessions::get().remove(s->id);
        return NYX_NOERROR;
    }
    os::SendOptions o;
    o.timeoutMs = kCloseTimeoutMs;
    const os::SendStatus st = os::sendMessage(s->window, os::WndMessage{os::WM_CLOSE, 0, 0, {}}, o, nullptr);
    if (st == os::SendStatus::TimedOut) return NYX_ERROR_SDK_TIMEOUT;
    if (st != os::SendStatus::Done) return Sessions::get().find(s->id) ? NYX_ERROR_SDK_TIMEOUT : NYX_NOERROR;
    // the close returns when the dialog is gone, as when its thread has ended
    const HWND window = s->window;
    const os::SendStatus gone = qt::runOnGuiThread(
        [window] {
            if (QObject* dlg = qt::objectOf(window)) delete dlg;
            armUnloadCheck();  // after whatever the close used first
        },
        kCloseTimeoutMs);
    return gone == os::SendStatus::TimedOut ? NYX_ERROR_SDK_TIMEOUT : NYX_NOERROR;
}

NYX_ErrorCode setDialog(HANDLE dialog, void* camera) {
    const auto s = Sessions::get().find(dialog);
    if (!s) return NYX_ERROR_SDK_INVALIDHANDLE;
    std::vector<std::uint8_t> in;
    if (camera == nullptr) {
        if (!copyCameraObject(s->camera, &in)) return NYX_ERROR_SDK_INVALIDHANDLE;
    } else {
        WORD size = 0;
        std::memcpy(&size, camera, sizeof size);
        const std::size_t n = layoutSize(size);
        if (n == 0) return NYX_ERROR_SDK_STRUCTSIZE;
        in.assign(static_cast<const std::uint8_t*>(camera), static_cast<const std::uint8_t*>(camera) + n);
    }
    if (in.size() >= 4 && layoutSize(static_cast<WORD>(in[0] | (in[1] << 8))) == kCopySize &&
        static_cast<WORD>(in[2] | (in[3] << 8)) != kCameraRevision)
        return NYX_ERROR_SDK_STRUCTSIZE;  // refused before anything is sent
    const Session session = *s;
    auto r = qt::callOnGuiThread(
        [session, in = std::move(in)]() -> NYX_ErrorCode {
            CVQ4OptionsDlg* dlg = dialogOf(session);
            if (dlg == nullptr) return kNoDialog;
            const NYX_ErrorCode e = copyIntoDialog(dlg->settings().data(), in.data());
            if (e != NYX_NOERROR) return e;
            LRESULT answer = 0;
            os::SendOptions o;
            o.timeoutMs = kSendTimeoutMs;
            os::sendMessage(session.window, os::WndMessage{WM_DLG_REFRESH, 0, 0, {}}, o, &answer);  // direct here
            return NYX_NOERROR;
        },
        kSendTimeoutMs);
    if (!r.ok()) return unanswered(session.id);
    return *r.value;
}

NYX_ErrorCode getDialog(HANDLE dialog, void* camera) {
    const auto s = Sessions::get().find(dialog);
    if (!s) return NYX_ERROR_SDK_INVALIDHANDLE;
    if (camera == nullptr) return NYX_ERROR_SDK_BADMEMORY;
    WORD size = 0;
    std::memcpy(&size, camera, sizeof size);
    if (layoutSize(size) == 0) return NYX_ERROR_SDK_STRUCTSIZE;
    const Session session = *s;
    auto r = qt::callOnGuiThread(
        [session]() -> std::vector<std::uint8_t> {
            CVQ4OptionsDlg* dlg = dialogOf(session);
            return dlg ? dlg->settings() : std::vector<std::uint8_t>();
        },
        kSendTimeoutMs);
    if (!r.ok()) return unanswered(session.id);
    if (r.value->size() != kCopySize) return NYX_ERROR_SDK_INVALIDHANDLE;
    return copyFromDialog(r.value->data(), static_cast<std::uint8_t*>(camera));
}

NYX_ErrorCode getStatus(HANDLE dialog, DWORD* status) {
    if (status == nullptr) return NYX_ERROR_SDK_BADMEMORY;
    LRESULT answer = 0;
    const NYX_ErrorCode e = sendToDialog(dialog, WM_DLG_GETSTATUS, 0, &answer);
    if (e == NYX_NOERROR) *status = static_cast<DWORD>(answer);
    return e;
}

NYX_ErrorCode setLanguage(const char* language) {
    std::u16string name;
    const auto value = reinterpret_cast<std::uintptr_t>(language);
    if (value < 0x10000) {
        if (const char* text = stringResource(static_cast<unsigned>(value))) name = utf8ToUtf16(text);
    } else {
        name = utf8ToUtf16(language);
    }
    return languageTable().setLanguage(name) ? NYX_NOERROR : NYX_ERROR_SDK_NOTAVAILABLE;
}

}  // namespace
}  // namespace nyx::dlg

using namespace nyx::dlg;

extern "C" {

NYX_DLG_API NYX_ErrorCode NYX_OpenDialogCam(HANDLE* dialog, HANDLE camera, HWND parent, DWORD flags, DWORD msgAccept,
                                            DWORD msgChange, int x, int y, const char* title) {
    return guarded("NYX_OpenDialogCam",
                   [&] { return openDialog(dialog, camera, parent, flags, msgAccept, msgChange, x, y, title); });
}

NYX_DLG_API NYX_ErrorCode NYX_CloseDialogCam(HANDLE dialog) {
    return guarded("NYX_CloseDialogCam", [&] { return closeDialog(dialog); });
}

NYX_DLG_API NYX_ErrorCode NYX_EnableDialogCam(HANDLE dialog, BYTE enable) {
    return guarded("NYX_EnableDialogCam", [&] { return sendToDialog(dialog, WM_DLG_ENABLE, enable ? 1 : 0, nullptr); });
}

NYX_DLG_API NYX_ErrorCode NYX_SetDialogCam(HANDLE dialog, void* camera) {
    return guarded("NYX_SetDialogCam", [&] { return setDialog(dialog, camera); });
}

NYX_DLG_API NYX_ErrorCode NYX_GetStatusDialogCam(HANDLE dialog, DWORD* status) {
    return guarded("NYX_GetStatusDialogCam", [&] { return getStatus(dialog, status); });
}

NYX_DLG_API NYX_ErrorCode NYX_GetDialogCam(HANDLE dialog, void* camera) {
    return guarded("NYX_GetDialogCam", [&] { return getDialog(dialog, camera); });
}

NYX_DLG_API NYX_ErrorCode NYX_SetLanguageDialogCam(const char* language) {
    return guarded("NYX_SetLanguageDialogCam", [&] { return setLanguage(language); });
}

}  // extern "C"
