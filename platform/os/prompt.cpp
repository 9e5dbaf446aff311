/*
 * Passes prompts to a handler set by the host, or answers them by itself when there is none.
 * prompt() first marks requests from threads other than the GUI thread and turns their questions
 * into OK-only notices with a safe answer. It then calls the handler, or records the request and
 * takes a scripted answer if one is due. Handlers, history and script share one mutex, and
 * callbacks are copied out and run after it is released. Until setGuiThread() has been called, no
 * request is marked as a worker's because of its thread.
 */
#include "os/prompt.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace nyx::os {
namespace {

struct PromptState {
    std::mutex mutex;
    // Empty means headless: prompt() then records the request in history and answers it without
    // asking.
    PromptHandler handler;
    std::vector<PromptRequest> history;
    std::deque<PromptAnswer> script;
    ProgressHandler progress;
    ProgressRunner runner;
    PromptLog log;
};

PromptState& state() {
    // never destroyed: libraries may still report while the process exits
    static PromptState* s = new PromptState;
    return *s;
}

std::atomic<bool> g_guiMarked{false};
std::atomic<std::thread::id> g_guiThread{};

bool isMessage(PromptKind kind) { return kind == PromptKind::MessageBox || kind == PromptKind::Notice; }

// What is answered without asking: a message box's default button; a file or
// folder dialog is dismissed (no path chosen).
PromptAnswer defaultAnswer(const PromptRequest& request) {
    PromptAnswer a;
    a.button = isMessage(request.kind) ? defaultButton(request.style) : 0;
    return a;
}

// A plain OK box leaves nothing to decide, but a non-zero customSafeAnswer makes even that type a
// question.
bool isQuestion(const PromptRequest& r) {
    return r.kind == PromptKind::MessageBox && ((r.style & MB_TYPEMASK) != MB_OK || r.customSafeAnswer != 0);
}

void logLine(const std::string& line) {
    PromptLog log;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // Copied so that the callback runs unlocked; one that raised a prompt under this
        // non-recursive mutex would deadlock.
        log = state().log;
    }
    if (log) log(line);
    else std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

// Prefers Cancel where the box has it, then No or Abort. OK-only and unknown types have nothing to
// decline and give IDOK.
int safeAnswer(std::uint32_t style) {
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
    case MB_CANCELTRYCONTINUE: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}

const char* buttonName(int id) {
    switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDTRYAGAIN: return "Try Again";
    case IDCONTINUE: return "Continue";
    default: return "no button";
    }
}

std::string workerNoticeText(const std::string& question, int answer) {
    return question + "\n\nThis question came from a background task, which cannot wait for an answer. It was answered \"" +
           buttonName(answer) + "\".";
}

int defaultButton(std::uint32_t style) {
    // buttons of each type, left to right
    static const int kButtons[][3] = {
        {IDOK, 0, 0},                       // MB_OK
        {IDOK, IDCANCEL, 0},                // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},       // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},            // MB_YESNOCANCEL
        {IDYES, IDNO, 0},                   // MB_YESNO
        {IDRETRY, IDCANCEL, 0},             // MB_RETRYCANCEL
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, // MB_CANCELTRYCONTINUE
    };
    const std::uint32_t type = style & MB_TYPEMASK;
    if (type >= sizeof kButtons / sizeof kButtons[0]) return IDOK;  // unknown types show OK
    // MB_DEFBUTTON2 is 0x100, so it yields index 1: with MB_YESNO that is IDNO. MB_DEFBUTTON3 on
    // the same box finds a 0 in the table and ends at IDYES.
    const std::uint32_t index = (style & MB_DEFMASK) >> 8;
    // a default button the box does not have falls back to the first one
    const int button = index < 3 ? kButtons[type][index] : 0;
    return button != 0 ? button : kButtons[type][0];
}

// Returns the former handler so that the caller can restore it. A prompt() already running may
// still call its copy of the old one after this returns, so whatever that handler captured must
// live on until such calls end.
PromptHandler setPromptHandler(PromptHandler handler) {
    PromptState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::swap(s.handler, handler);
    return handler;
}

PromptAnswer prompt(const PromptRequest& request) {
    PromptRequest req = request;
    // a caller may post a notice itself; otherwise any thread but the GUI thread posts one
    req.fromWorker =
        req.fromWorker || (g_guiMarked.load() && std::this_thread::get_id() != g_guiThread.load());

    PromptState& s = state();
    PromptHandler handler;
    PromptAnswer answer = defaultAnswer(req);
    if (req.fromWorker && isQuestion(req)) {
        // nobody can answer a worker: it proceeds on the safe side, and the
        // user learns what was asked from an OK-only notice
        answer.button = req.customSafeAnswer > 0 ? req.customSafeAnswer
                        : req.customSafeAnswer < 0 ? 0
                                                   : safeAnswer(req.style);
        answer.checked = false;
        // The original style has to be saved before it is overwritten below, so that a handler can
        // still tell what was asked.
        req.askedStyle = req.style;
        req.workerAnswer = answer.button;
        req.style = (req.style & MB_ICONMASK) | MB_OK;
        req.kind = PromptKind::Notice;
        // Logged before the text is replaced, so the line carries the bare question without the
        // added explanation.
        logLine("Question from a background task answered \"" + std::string(buttonName(answer.button)) + "\": " +
                req.text);
        req.text = workerNoticeText(req.text, answer.button);
    }
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        handler = s.handler;
        if (!handler) {
            // Records the request as rewritten above: a worker's question appears here as a Notice
            // with its workerAnswer filled in.
            s.history.push_back(req);
            // a notice (also any prompt of a worker) never takes an answer scripted for a question
            if (!req.fromWorker && req.kind != PromptKind::Notice && !s.script.empty()) {
                answer = std::move(s.script.front());
                s.script.pop_front();
            }
        }
    }
    if (!handler) return answer;
    // called without our lock: the host may raise further prompts from it
    PromptAnswer given = handler(req);
    // A worker's answer was settled before the handler ran, so whatever the handler returns is
    // dropped. This holds for a worker's file or folder dialog too, which comes back dismissed.
    return req.fromWorker ? answer : given;
}

int messageBox(const std::string& text, const std::string& caption, std::uint32_t style, void* owner) {
    PromptRequest req;
    req.kind = PromptKind::MessageBox;
    req.text = text;
    req.caption = caption;
    req.style = style;
    req.owner = owner;
    return prompt(req).button;
}

void setGuiThread() {
    // The id goes in before the flag: a thread that sees the flag set must not compare itself with
    // an unset id and take itself for a worker.
    g_guiThread.store(std::this_thread::get_id());
    g_guiMarked.store(true);
}

// False on every thread until one is marked, although prompt() does not treat those threads as
// workers then. The two tests are not plain opposites.
bool isGuiThread() { return g_guiMarked.load() && std::this_thread::get_id() == g_guiThread.load(); }

std::vector<PromptRequest> headlessHistory() {
    PromptState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.history;
}

void clearHeadlessHistory() {
    PromptState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.history.clear();
}

void scriptHeadlessAnswers(std::vector<PromptAnswer> answers) {
    PromptState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Replaces any answers left from an earlier script instead of adding to them.
    s.script.assign(std::make_move_iterator(answers.begin()), std::make_move_iterator(answers.end()));
}

PromptLog setPromptLog(PromptLog log) {
    PromptState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::swap(s.log, log);
    return log;
}

ProgressHandler setProgressHandler(ProgressHandler handler) {
    PromptState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::swap(s.progress, handler);
    return handler;
}

ProgressRunner setProgressRunner(ProgressRunner runner) {
    PromptState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::swap(s.runner, runner);
    return runner;
}

void runWithProgress(const std::function<void()>& work) {
    PromptState& s = state();
    ProgressRunner runner;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Copied out because the work may run long and may itself call reportProgress() or
        // prompt(), which take the same mutex.
        runner = s.runner;
    }
    // Without a runner the work is done on the calling thread and is finished when this returns.
    if (runner)
        runner(work);
    else
        work();
}

void reportProgress(const ProgressEvent& event) {
    PromptState& s = state();
    ProgressHandler handler;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        handler = s.progress;
    }
    // With no handler set the event is simply dropped; it is not kept for a handler set later.
    if (handler) handler(event);
}

}  // namespace nyx::os
