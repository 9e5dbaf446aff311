// The prompt service: every message box and file dialog that a library or the
// program raises goes through here. Without a GUI host a headless default
// answers (from a script installed by a test, or with the default button) and
// records every question; a GUI host installs its own handler at start-up.
//
// Rules: a prompt is never raised while one of our locks is held; a worker
// thread may only post a notice (non-blocking), never wait on a question. A
// question asked from a worker gets the safe answer of its button set
// (Cancel where the set has it, else No, Abort or OK; never Yes, Retry,
// Try Again or Continue), the GUI host shows an OK-only notice that says
// what was asked and what was answered, and a log line records it.
#pragma once

#include "os/export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nyx::os {

// Message-box style bits and answers, with their Windows values.
enum : std::uint32_t {
    MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5, MB_CANCELTRYCONTINUE = 0x6, MB_TYPEMASK = 0xF,
    MB_ICONHAND = 0x10, MB_ICONERROR = 0x10, MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40, MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFMASK = 0xF00,
    MB_APPLMODAL = 0x0, MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000, MB_SETFOREGROUND = 0x10000,
    MB_TOPMOST = 0x40000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7,
             IDTRYAGAIN = 10, IDCONTINUE = 11 };

enum class PromptKind { MessageBox, Notice, FileOpen, FileSave, Folder, Other };

struct PromptRequest {
    PromptKind kind = PromptKind::MessageBox;
    std::string text;         // message text, or the dialog title for file dialogs
    std::string caption;      // window caption
    std::uint32_t style = 0;  // MB_* bits for message boxes
    std::string filter;       // file dialogs: "Text (*.txt)|*.txt||" style filter
    std::string initialPath;  // file dialogs: start folder or file
    std::string tag;          // free identifier a caller may give (a dialog template id, a check-box text)
    void* owner = nullptr;    // the window that asks (a window handle): the box opens over it; null = the active one
    bool fromWorker = false;  // raised on a thread other than the GUI thread
    std::string checkText;    // message boxes: text of an optional check box ("Don't show again?"); empty = none
    bool checkDefault = false;  // initial state of that check box
    // A worker's question turned into a notice: the style it was asked with
    // (0 for anything else) and the answer the worker got.
    std::uint32_t askedStyle = 0;
    int workerAnswer = 0;
    // Boxes with buttons of their own (style MB_OK): the answer a worker gets,
    // -1 when the set has no safe button (the worker gets 0); 0 = not a question.
    int customSafeAnswer = 0;
};

struct PromptAnswer {
    int button = 0;                  // IDOK, IDYES, ... (0 = dismissed / failed)
    std::vector<std::string> paths;  // chosen files for file dialogs
    bool checked = false;            // state of an optional check box ("Don't show again?")
};

using PromptHandler = std::function<PromptAnswer(const PromptRequest&)>;

// Installs the handler of a GUI host (or a test script); an empty handler
// restores the headless default. Returns the previous handler.
NYXPLAT_API PromptHandler setPromptHandler(PromptHandler handler);

// Raises a prompt through the installed handler. Raised from a worker thread
// (once a GUI thread is marked), a message box becomes a notice delivered
// without waiting: an OK-only box answers OK, a question its safe answer.
NYXPLAT_API PromptAnswer prompt(const PromptRequest& request);

// The answer a worker's question gets: Cancel, else No, else Abort, else OK.
NYXPLAT_API int safeAnswer(std::uint32_t style);
// Caption of a button id ("Yes", "No", "Cancel", ...).
NYXPLAT_API const char* buttonName(int id);
// The notice text for a worker's question: the question, then what it was answered.
NYXPLAT_API std::string workerNoticeText(const std::string& question, int answer);

// Where the line about a worker's question goes (the program log); empty =
// standard error. Returns the previous sink.
using PromptLog = std::function<void(const std::string& line)>;
NYXPLAT_API PromptLog setPromptLog(PromptLog log);

// Convenience: a message box; returns IDOK, IDYES, ... `owner` (a window
// handle) is the window that asks: the box opens over it.
NYXPLAT_API int messageBox(const std::string& text, const std::string& caption, std::uint32_t style,
                           void* owner = nullptr);

// Default answer of a message-box style (the MB_DEFBUTTONn button of its type).
NYXPLAT_API int defaultButton(std::uint32_t style);

// Marks the calling thread as the GUI thread (a GUI host does this at start-up).
// Without a marked GUI thread, the thread that first raised a prompt is not
// special: every thread may ask the headless default.
NYXPLAT_API void setGuiThread();
NYXPLAT_API bool isGuiThread();

// Headless default: questions it answered, in order (for tests and logs).
NYXPLAT_API std::vector<PromptRequest> headlessHistory();
NYXPLAT_API void clearHeadlessHistory();
// Headless script: answers consumed in order; when empty, the default button.
NYXPLAT_API void scriptHeadlessAnswers(std::vector<PromptAnswer> answers);

// Progress reports of long operations in libraries without a GUI (the SDK's
// camera scan): a GUI host may show a window; without one nothing blocks.
struct ProgressEvent {
    enum Kind { Begin, Step, End } kind = Step;
    std::string title;
    std::string text;
    int position = 0;
    int range = 0;
};
using ProgressHandler = std::function<void(const ProgressEvent&)>;
NYXPLAT_API ProgressHandler setProgressHandler(ProgressHandler handler);
NYXPLAT_API void reportProgress(const ProgressEvent& event);
// A long operation that reports progress: a GUI host that shows the progress
// may run it on another thread while its GUI thread keeps painting the
// window (when the caller is that GUI thread); it returns when the work has
// ended. Without a runner, or from any other thread, the work runs at once.
using ProgressRunner = std::function<void(const std::function<void()>& work)>;
NYXPLAT_API ProgressRunner setProgressRunner(ProgressRunner runner);
NYXPLAT_API void runWithProgress(const std::function<void()>& work);

}  // namespace nyx::os
