// Commands by id: handlers and update rules in one table per window, routed
// from the active child to the frame to the application.
//
// An update rule decides whether a command is enabled (and its check and
// text). Rules run when a menu opens, in the idle pass for tool bars and
// status panes, and again right before a command from a menu, an accelerator,
// a tool bar or a posted WM_COMMAND(id, 0) executes: a command its rule now
// disables is refused, and the rule's side effects happen at that moment too.
// A command no table handles is disabled.
#pragma once

#include "qt/export.h"

#include <QKeySequence>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class QObject;
class QShortcut;
class QWidget;

namespace nyx::qt {

class StatusBar;
class ToolBar;

// What an update rule says about one command.
struct CmdUI {
    int id = 0;
    std::optional<bool> enabled;
    std::optional<int> check;  // 0, 1, 2 (indeterminate)
    std::optional<bool> radio;
    std::optional<QString> text;

    void enable(bool on = true) { enabled = on; }
    void setCheck(int state = 1) { check = state; }
    void setRadio(bool on = true) { radio = on; }
    void setText(const QString& t) { text = t; }
    bool isEnabled() const { return enabled.value_or(true); }
};

using CommandHandler = std::function<void(int id)>;
using UpdateRule = std::function<void(CmdUI&)>;

class NYXQT_API CommandTable {
public:
    // A handler and/or a rule for one id or an id range (either may be empty).
    void add(int id, CommandHandler handler, UpdateRule rule = {});
    void addRange(int first, int last, CommandHandler handler, UpdateRule rule = {});
    void remove(int id);
    const CommandHandler* handler(int id) const;
    const UpdateRule* rule(int id) const;

private:
    struct Entry {
        int first, last;
        CommandHandler handler;
        UpdateRule rule;
    };
    const Entry* find(int id, bool wantHandler) const;
    std::vector<Entry> entries_;
};

class NYXQT_API CommandRouter {
public:
    CommandRouter();
    ~CommandRouter();

    // The route: the active child's table (asked each time; may be null), the frame's, the application's.
    void setActiveChild(std::function<CommandTable*()> source) { child_ = std::move(source); }
    void setFrame(CommandTable* t) { frame_ = t; }
    void setApplication(CommandTable* t) { app_ = t; }

    // Runs the first rule on the route. Without one the command is enabled
    // when a handler exists (disableIfNoHandler), else left as it is.
    CmdUI update(int id, bool disableIfNoHandler = true) const;
    // Re-runs the rule, refuses a disabled command, else runs the first handler
    // on the route. True when a handler ran.
    bool execute(int id);
    bool hasHandler(int id) const;

    // WM_COMMAND(id, 0) posted or sent to the window executes id when the
    // route has a handler for it; the rest (control notifications, commands
    // nobody handles) go on to the window's next handler.
    void attachTo(QObject* window);

    // An action that executes id; menus bound with bindMenu update it when they open.
    QAction* makeAction(int id, const QString& text, QObject* parent);
    void bindMenu(QMenu* menu);
    // An accelerator on a window: live while the window is the active window,
    // whatever the last update said; the rule decides at the moment the key
    // is pressed. While another window is active (a tool window or a dialog
    // the window owns) its keys are that window's own.
    QShortcut* addAccelerator(QWidget* window, const QKeySequence& keys, int id);

    // The idle pass: tool bars and the status bar run their rules.
    void addToolBar(ToolBar* bar);
    void setStatusBar(StatusBar* bar);
    void idleUpdate();

    // Fly-by texts of commands shown in the status bar while a menu item is hovered.
    void setPrompt(int id, const QString& text) { prompts_[id] = text; }
    QString prompt(int id) const;

    static int commandId(const QAction* a);
    static void apply(const CmdUI& ui, QAction* a);

private:
    std::vector<CommandTable*> route() const;
    std::function<CommandTable*()> child_;
    CommandTable* frame_ = nullptr;
    CommandTable* app_ = nullptr;
    std::vector<QPointer<ToolBar>> toolBars_;
    QPointer<StatusBar> statusBar_;
    std::map<int, QString> prompts_;
};

// While set, a command that any router is asked to run goes to `hold` first;
// when it answers true the command is taken for later (a busy phase that
// keeps the clicks given meanwhile). Returns the hold it replaces.
NYXQT_API std::function<bool(int id)> setCommandHold(std::function<bool(int id)> hold);

// Deletes an object once no command runs any more (at once, by deleteLater,
// when none does): a menu a command replaces may be the one whose item is
// running it, and its handler goes on after the command.
NYXQT_API void deleteAfterCommand(QObject* object);

}  // namespace nyx::qt
