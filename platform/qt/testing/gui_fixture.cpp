/*
 * Runs GUI tests on one shared QApplication and answers modal windows from a script written in
 * advance. An application-wide event filter passes shown windows to handleShown, which takes the
 * front expectation, checks it against the window and posts the answer as a zero timer that fires
 * in the window's own loop. Prompt requests take a second path through handleRequest, which
 * matches worker questions. One mutex guards the lists of both paths. SetUp resets the script and
 * starts the host, and TearDown fails the test for whatever is left, so a test queues its
 * expectations before the call that opens a window.
 */
#include "gui_fixture.h"

#include "qt/gui_host.h"
#include "qt/look.h"
#include "qt/prompt_service.h"
#include "qt/render_pass.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

namespace nyx::qt::testing {

namespace {

// Writes the JSON that Qt's offscreen platform reads and returns its path. A preset other than
// "two" or "dpr2" gives an empty string, and guiApp then names no config file. The process id
// keeps programs that run side by side from overwriting each other's file: process 4242 without
// NYX_TEMP_DIR writes /tmp/nyx-screens-4242.json.
std::string writeScreenConfig(const std::string& preset) {
    std::string screens;
    if (preset == "two") {
        screens = R"([{"name":"Left","x":-1280,"y":0,"width":1280,"height":1024,"logicalDpi":96},)"
                  R"({"name":"Main","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96}])";
    } else if (preset == "dpr2") {
        screens = R"([{"name":"Retina","x":0,"y":0,"width":1280,"height":1024,"logicalDpi":96,"dpr":2}])";
    } else {
        return {};
    }
    const char* tmp = std::getenv("NYX_TEMP_DIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/nyx-screens-" + std::to_string(::getpid()) + ".json";
    std::ofstream f(path);
    f << R"({"synchronousWindowSystemEvents":false,"windowFrameMargins":true,"screens":)" << screens << "}";
    return path;
}

// Answers a modal window from inside its own loop (exec has not started it yet at Show).
template <class F>
void later(QObject* ctx, F f) {
    // A zero timer fires when an event loop next turns, which by then is the modal window's.
    // Because ctx is the timer's context, the call is dropped if ctx is destroyed first.
    QTimer::singleShot(0, ctx, f);
}

// Sits on the application object and so sees events before their receivers do. Child widgets get
// Show events too, hence the isWindow() test. It returns false so that the window still handles
// its own show event.
class ShowFilter : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (w->isWindow()) ModalScript::instance().handleShown(w);
        }
        return false;
    }
};

// What a person reads in a prompt: a message box's text, else the texts of
// the box's labels and text fields (the program's own message box).
QString promptText(QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) return box->text();
    QStringList parts;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (!l->text().isEmpty()) parts << l->text();
    for (QTextEdit* e : w->findChildren<QTextEdit*>()) parts << e->toPlainText();
    for (QPlainTextEdit* e : w->findChildren<QPlainTextEdit*>()) parts << e->toPlainText();
    return parts.join(QLatin1Char('\n'));
}

// A prompt's answer button (marked with its id by the prompt service and the program's message box).
QAbstractButton* buttonWithId(QWidget* w, int id) {
    // An unset property converts to 0, so without isValid() a search for id 0 would hit an
    // unmarked button. Check boxes are QAbstractButtons as well, and clicking one would toggle it
    // instead of answering.
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (!qobject_cast<QCheckBox*>(b) && b->property("nyxButtonId").isValid() && b->property("nyxButtonId").toInt() == id)
            return b;
    return nullptr;
}

// One button with an answer id is enough to treat a window as a message box, even if it is not a
// QMessageBox.
bool hasAnswerButtons(QWidget* w) {
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->property("nyxButtonId").isValid()) return true;
    return false;
}

// Returns null when the window has no check box; handleShown turns that into a test failure.
QCheckBox* checkBoxOf(QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) return box->checkBox();
    return w->findChild<QCheckBox*>();
}

// Names a window for failure texts and for answered(). The class name comes last because it fits
// any widget, while the earlier branches can show what the prompt says.
std::string describe(QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) return "message box '" + box->text().toStdString() + "'";
    if (hasAnswerButtons(w))
        return "message box '" + w->windowTitle().toStdString() + "': '" + promptText(w).toStdString() + "'";
    if (auto* menu = qobject_cast<QMenu*>(w)) {
        std::string s = "pop-up menu [";
        for (QAction* a : menu->actions()) s += a->text().toStdString() + ";";
        return s + "]";
    }
    return std::string(w->metaObject()->className()) + " '" + w->windowTitle().toStdString() + "'";
}

// Ends a window that does not fit the script, so the test fails instead of hanging in the window's
// loop. A Cancel button is preferred because its click gives the caller a regular answer; without
// one a dialog is rejected, and another widget, such as a menu, is closed.
void refuse(QWidget* w) {
    QPointer<QWidget> p(w);
    later(w, [p] {
        if (!p) return;
        if (QAbstractButton* cancel = buttonWithId(p.data(), os::IDCANCEL)) {
            cancel->click();
            return;
        }
        if (auto* d = qobject_cast<QDialog*>(p.data())) d->reject();
        else p->close();
    });
}

}  // namespace

// The environment is set up before the QApplication is built, because its constructor picks the
// platform and the scale factor from it. Later calls return the same object, so changing
// NYX_GUI_SCREENS after the first call has no effect.
QApplication& guiApp() {
    static QApplication* app = [] {
        const char* preset = std::getenv("NYX_GUI_SCREENS");
        const char* display = std::getenv("DISPLAY");
        // A preset wins over a display: with DISPLAY=:1 and NYX_GUI_SCREENS=two the tests run
        // offscreen, since an X server would not take its monitors from the config file.
        const bool onDisplay = display && *display && !(preset && *preset);
        if (!onDisplay) {
            std::string config = writeScreenConfig(preset ? preset : "");
            std::string platform = "offscreen";
            if (!config.empty()) platform += ":configfile=" + config;
            ::setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
        } else if (!std::getenv("QT_QPA_PLATFORM")) {
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        }
        ::unsetenv("QT_QPA_PLATFORMTHEME");
        ::unsetenv("QT_STYLE_OVERRIDE");
        ::setenv("QT_SCALE_FACTOR", "1", 1);
        prepareDesktopSettings();
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // and not locals of this lambda.
        static int argc = 1;
        static char name[] = "nyx-gui-test";
        static char* argv[] = {name, nullptr};
        auto* a = new QApplication(argc, argv);
        applyPinnedLook();
        QLocale::setDefault(QLocale::c());
        a->installEventFilter(new ShowFilter);
        return a;
    }();
    return *app;
}

// ---- modal script ---------------------------------------------------------------

ModalScript& ModalScript::instance() {
    // Allocated once and not deleted, so the event filter can still reach it while the program
    // shuts down.
    static auto* s = new ModalScript;
    return *s;
}

void ModalScript::expectMessageBox(const std::string& textContains, int button) {
    std::lock_guard<std::mutex> lk(m_);
    queue_.push_back({Expectation::MessageBox, textContains, button, {}});
}
void ModalScript::expectMessageBoxChecked(const std::string& textContains, int button, bool checked) {
    std::lock_guard<std::mutex> lk(m_);
    // The check state is 1 or 0 here; the other calls leave it at -1, which makes handleShown skip
    // the check box.
    queue_.push_back({Expectation::MessageBox, textContains, button, {}, checked ? 1 : 0});
}
void ModalScript::expectMessageBoxEndedByInput(const std::string& textContains, std::function<void(QWidget*)> work) {
    std::lock_guard<std::mutex> lk(m_);
    // The 0 is only a placeholder for the button: with endedByInput set, handleShown runs work and
    // clicks nothing itself.
    Expectation e{Expectation::MessageBox, textContains, 0, {}, -1, std::move(work)};
    e.endedByInput = true;
    queue_.push_back(std::move(e));
}
void ModalScript::expectFile(const std::vector<std::string>& paths, const std::string& titleContains,
                             std::function<void(QWidget*)> interact) {
    std::lock_guard<std::mutex> lk(m_);
    queue_.push_back({Expectation::File, titleContains, paths.empty() ? 2 : 1, paths, -1, std::move(interact)});
}
void ModalScript::expectMenu(const std::string& actionText) {
    std::lock_guard<std::mutex> lk(m_);
    queue_.push_back({Expectation::Menu, actionText, 0, {}});
}
void ModalScript::expectMenuLooked(std::function<void(QWidget*)> look) {
    std::lock_guard<std::mutex> lk(m_);
    // A menu expectation with a callback is looked at and closed; one without a callback has its
    // matching action chosen. The match text stays empty because the look branch does not compare
    // it.
    queue_.push_back({Expectation::Menu, {}, 0, {}, -1, std::move(look)});
}
void ModalScript::expectDialog(const std::string& titleOrClass, int result, std::function<void(QWidget*)> interact) {
    std::lock_guard<std::mutex> lk(m_);
    queue_.push_back({Expectation::Dialog, titleOrClass, result, {}, -1, std::move(interact)});
}
void ModalScript::expectDialogEndedByInput(const std::string& titleOrClass, std::function<void(QWidget*)> work) {
    std::lock_guard<std::mutex> lk(m_);
    Expectation e{Expectation::Dialog, titleOrClass, 0, {}, -1, std::move(work)};
    e.endedByInput = true;
    queue_.push_back(std::move(e));
}
void ModalScript::expectWorkerQuestion(const std::string& textContains, int answer) {
    std::lock_guard<std::mutex> lk(m_);
    // Worker questions have their own list because handleRequest searches it for a match, whereas
    // queue_ is consumed strictly from the front.
    workerQuestions_.push_back({Expectation::WorkerQuestion, textContains, answer, {}});
}

// Checks the answer a worker was given; it does not choose it. The first expectation whose text
// occurs in the question is used up even if the answer differs, so two equal questions need two
// expectations. With overlapping texts the one scripted earlier wins.
void ModalScript::handleRequest(const os::PromptRequest& req) {
    if (!req.askedStyle && !req.customSafeAnswer) return;  // not a worker's question
    std::lock_guard<std::mutex> lk(m_);
    for (auto it = workerQuestions_.begin(); it != workerQuestions_.end(); ++it) {
        if (req.text.find(it->match) == std::string::npos) continue;
        EXPECT_EQ(req.workerAnswer, it->answer) << "the worker's answer to '" << it->match << "'";
        answered_.push_back("worker question '" + req.text + "'");
        workerQuestions_.erase(it);
        return;
    }
    ADD_FAILURE() << "Unscripted question from a worker thread: '" << req.text << "'";
}

int ModalScript::remaining() const {
    std::lock_guard<std::mutex> lk(m_);
    return static_cast<int>(queue_.size() + workerQuestions_.size());
}
std::vector<std::string> ModalScript::notices() const {
    std::lock_guard<std::mutex> lk(m_);
    return notices_;
}
std::vector<std::string> ModalScript::answered() const {
    std::lock_guard<std::mutex> lk(m_);
    return answered_;
}
void ModalScript::keepNoticesOpen(bool keep) {
    std::lock_guard<std::mutex> lk(m_);
    keepNotices_ = keep;
}

// Also turns keepNoticesOpen off, so the setting does not carry over into the next test.
void ModalScript::reset() {
    std::lock_guard<std::mutex> lk(m_);
    keepNotices_ = false;
    queue_.clear();
    workerQuestions_.clear();
    notices_.clear();
    answered_.clear();
}

void ModalScript::install() { guiApp(); }

// Decides what happens to a window that was just shown. Notices are recorded without using up an
// expectation, and non-modal windows are ignored. For a modal one the front expectation is removed
// before it is compared, so a mismatch uses it up as well and the next prompt meets the next
// entry.
void ModalScript::handleShown(QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->objectName() == QLatin1String("nyx-notice")) {
        // one notice, however often it is shown (it moves when its owner ends)
        if (box->property("nyxNoticeSeen").toBool()) return;
        // Set before the close is posted, so a second Show event of the same box adds no second
        // entry to notices_.
        box->setProperty("nyxNoticeSeen", true);
        {
            std::lock_guard<std::mutex> lk(m_);
            notices_.push_back(box->text().toStdString());
            if (keepNotices_) return;
        }
        QPointer<QMessageBox> p(box);
        later(box, [p] { if (p) p->close(); });
        return;
    }
    auto* menu = qobject_cast<QMenu*>(w);
    // A pop-up menu counts as modal although isModal() is false for it, since its caller waits for
    // the choice.
    const bool modal = menu || w->isModal() || w->testAttribute(Qt::WA_ShowModal);
    if (!modal) return;

    Expectation exp;
    bool have = false;
    {
        // The lock ends with this block. The mutex is not recursive and is taken again at the end
        // of the function, so holding it through the switch would deadlock.
        std::lock_guard<std::mutex> lk(m_);
        if (!queue_.empty()) {
            exp = queue_.front();
            queue_.pop_front();
            have = true;
        }
    }
    const std::string what = describe(w);
    // Each caller returns right after this, which skips the last lines of the function: a refused
    // prompt does not appear in answered().
    auto fail = [&](const std::string& why) {
        ADD_FAILURE() << "Unscripted prompt: " << what << " (" << why << ")";
        refuse(w);
    };
    if (!have) return fail("nothing scripted");
    const QString match = QString::fromStdString(exp.match);
    QPointer<QWidget> p(w);
    switch (exp.kind) {
    case Expectation::MessageBox: {
        const bool isBox = box || hasAnswerButtons(w);
        if (!isBox || !(promptText(w).contains(match) || w->windowTitle().contains(match)))
            return fail("expected a message box with '" + exp.match + "' in its text or title");
        if (exp.endedByInput) {
            // Copied out of exp, which is a local and is gone by the time the timer fires.
            const auto work = exp.interact;
            const std::string name = exp.match;
            later(w, [p, work, name] {
                // The input may close or even delete the box, so p is tested again after work has
                // run.
                if (p) work(p);
                if (!p || !p->isVisible()) return;
                ADD_FAILURE() << "the box '" << name << "' is still open after the input";
                p->close();
            });
            break;
        }
        QAbstractButton* target = buttonWithId(w, exp.answer);
        if (!target) return fail("it has no button " + std::to_string(exp.answer));
        // The check box is set right away and the click is only posted, so the state is in place
        // when the box ends.
        if (exp.check >= 0) {
            QCheckBox* check = checkBoxOf(w);
            if (!check) return fail("it has no check box");
            check->setChecked(exp.check != 0);
        }
        QPointer<QAbstractButton> tb(target);
        later(w, [tb] { if (tb) tb->click(); });
        break;
    }
    case Expectation::File: {
        auto* dlg = qobject_cast<QFileDialog*>(w);
        if (!dlg || !dlg->windowTitle().contains(match)) return fail("expected a file dialog '" + exp.match + "'");
        const auto paths = exp.paths;
        const auto interact = exp.interact;
        later(dlg, [p, paths, interact] {
            auto* d = qobject_cast<QFileDialog*>(p.data());
            if (!d) return;
            if (interact) interact(d);
            if (paths.empty()) return d->reject();
            d->selectFile(QString::fromStdString(paths.front()));
            // QFileDialog::accept is protected, so the call goes through QDialog, where it is
            // public; being virtual, it still runs the file dialog's own version.
            static_cast<QDialog*>(d)->accept();  // QFileDialog checks the selection
        });
        break;
    }
    case Expectation::Menu: {
        if (exp.interact) {
            if (!menu) return fail("expected a menu");
            const auto look = exp.interact;
            later(menu, [p, look] {
                if (p) look(p.data());
                if (p) p->close();
            });
            break;
        }
        // Only the menu's own actions are searched, not those of submenus, and the last match
        // wins: with "Copy" and then "Copy All", the text "Copy" picks "Copy All". Action texts
        // keep their ampersand, so "Copy" is not found in "C&opy".
        QAction* act = nullptr;
        if (menu)
            for (QAction* a : menu->actions())
                if (a->text().contains(match)) act = a;
        if (!act) return fail("expected a menu with '" + exp.match + "'");
        QPointer<QAction> pa(act);
        later(menu, [p, pa] {
            auto* m = qobject_cast<QMenu*>(p.data());
            if (!m || !pa) return;
            // Choosing the entry by Return takes the same path as a user's key press, so the menu
            // closes and reports the action itself.
            m->setActiveAction(pa);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(m, &enter);
        });
        break;
    }
    case Expectation::Dialog: {
        auto* dlg = qobject_cast<QDialog*>(w);
        // The title needs only to contain the text, but the class name must equal it:
        // "QColorDialog" matches by class, "Color" only by title. A QMessageBox is a QDialog too
        // and is turned away below, so it has to be scripted as a message box.
        const bool named = dlg && (dlg->windowTitle().contains(match) || match == QLatin1String(dlg->metaObject()->className()));
        if (!named || box) return fail("expected a dialog '" + exp.match + "'");
        const int result = exp.answer;
        const auto interact = exp.interact;
        const bool byInput = exp.endedByInput;
        const std::string name = exp.match;
        later(dlg, [p, result, interact, byInput, name] {
            auto* d = qobject_cast<QDialog*>(p.data());
            if (!d) return;
            if (interact) interact(d);
            // interact may have destroyed the dialog, and d would then dangle; the guarded pointer
            // p tells.
            if (!p) return;
            if (!byInput) return d->done(result);
            if (d->isVisible()) {
                ADD_FAILURE() << "the dialog '" << name << "' is still open after the input";
                d->done(QDialog::Rejected);
            }
        });
        break;
    }
    case Expectation::WorkerQuestion: return fail("worker questions are never modal");
    }
    // Recorded when the answer has been posted, not when it has been given, and with the
    // description made as the window was shown.
    std::lock_guard<std::mutex> lk(m_);
    answered_.push_back(what);
}

// ---- message spy ------------------------------------------------------------------

MessageSpy::MessageSpy() {
    // The callback holds this, so the spy must outlive its installation; the destructor puts the
    // previous one back. Nested spies therefore have to end in reverse order. Times come from
    // clock(), which is the fixture's virtual clock during a GuiTest.
    previous_ = os::setMessageSpy([this](const os::SpyRecord& r) {
        std::lock_guard<std::mutex> lk(m_);
        records_.push_back({r, clock().nowMs()});
    });
}
MessageSpy::~MessageSpy() { os::setMessageSpy(previous_); }

std::vector<MessageSpy::Record> MessageSpy::records() const {
    std::lock_guard<std::mutex> lk(m_);
    return records_;
}

int MessageSpy::count(os::SpyRecord::Kind kind, std::uint32_t msg) const {
    std::lock_guard<std::mutex> lk(m_);
    int n = 0;
    for (const Record& r : records_)
        if (r.r.kind == kind && r.r.msg == msg) ++n;
    return n;
}

// ---- fixture ------------------------------------------------------------------------

void GuiTest::SetUp() {
    // The order matters: the watchdog is armed before the host starts, so a hang there is caught,
    // and the virtual clock is in place before the host can ask for the time.
    guiApp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    armWatchdog(60, std::string(info->test_suite_name()) + "." + info->name());
    ModalScript::instance().reset();
    setClock(&clock_);
    startGuiHost();
    // every request passes the script on its way to the host's prompt service
    hostPrompts_ = os::setPromptHandler({});
    // The host's handler is captured by value, so the wrapper does not depend on the fixture
    // object. With no host handler a default PromptAnswer goes back.
    os::setPromptHandler([host = hostPrompts_](const os::PromptRequest& req) {
        ModalScript::instance().handleRequest(req);
        return host ? host(req) : os::PromptAnswer{};
    });
}

void GuiTest::checkLeftovers() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        ADD_FAILURE() << "the test left a window open: " << describe(w);
        w->close();
    }
    // Closing a window can post deletions and further events; they are worked off first so that
    // timers that die with their windows are not counted.
    pump();
    if (const int timers = activeTimerCount(); timers > 0) {
        ADD_FAILURE() << "the test left " << timers << " timer(s) set";
        killEveryTimer();
    }
    if (const int sends = os::pendingSendCount(); sends > 0)
        ADD_FAILURE() << "the test left " << sends << " send(s) waiting for an answer";
}

void GuiTest::TearDown() {
    // Work still posted may open a scripted prompt, so it runs before the script is counted.
    pump();
    EXPECT_EQ(ModalScript::instance().remaining(), 0) << "scripted prompts that never came";
    ModalScript::instance().reset();
    checkLeftovers();
    stopGuiHost();
    os::resetShutdown();
    // clock_ is a member of the fixture and dies with it, so the global pointer is cleared, but
    // only after the host has stopped. The watchdog goes last and covers the whole teardown.
    setClock(nullptr);
    disarmWatchdog();
}

// Deferred deletions are sent explicitly because processEvents can leave them waiting for an outer
// loop. The dispatcher is asked directly as its result tells whether anything was handled; a round
// with nothing ends the loop. The limit of 100 rounds stops events that keep posting new ones.
void GuiTest::pump() {
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents)) break;
    }
}

// Measures real time, not clock_, which moves only when told to. The predicate is tested first, so
// a state already reached returns true without pumping. The budget is checked between rounds, so
// one slow event handler can overrun it. The short sleep keeps the wait from using a full core.
bool GuiTest::waitUntil(const std::function<bool()>& pred, int budgetMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > budgetMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

QImage GuiTest::grab(QWidget* w) { return renderImage(w); }

}  // namespace nyx::qt::testing
