/*
 * Maps command ids to handlers and update rules and runs them for menus, accelerators and window
 * messages. A CommandTable stores the entries; a CommandRouter gathers its tables in route order
 * afresh at each lookup and takes the first match. The sources end in execute(), which asks the
 * hold, then the rule, then runs the handler inside a CommandScope that counts nesting for
 * deleteAfterCommand. An application-wide event filter keeps the shortcuts in step with the active
 * window.
 */
#include "qt/command.h"

#include "os/hwnd.h"
#include "qt/message.h"
#include "qt/status_bar.h"
#include "qt/tool_bar.h"

#include <utility>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QShortcut>
#include <QWidget>

namespace nyx::qt {

// ---- CommandTable ----------------------------------------------------------

void CommandTable::add(int id, CommandHandler handler, UpdateRule rule) {
    addRange(id, id, std::move(handler), std::move(rule));
}

void CommandTable::addRange(int first, int last, CommandHandler handler, UpdateRule rule) {
    // Entries are neither merged nor replaced: find() takes the earliest match, so for an id added
    // twice the older entry keeps winning until it is removed.
    entries_.push_back({first, last, std::move(handler), std::move(rule)});
}

void CommandTable::remove(int id) {
    // Matches entries made for exactly this id. A range stays whole: with 100 to 110 registered,
    // remove(105) leaves 105 handled by the range.
    std::erase_if(entries_, [id](const Entry& e) { return e.first == id && e.last == id; });
}

// Skips entries that lack the part asked for, so an id may take its handler from one entry and its
// rule from another. The pointer goes into entries_ and is good until the table next changes.
const CommandTable::Entry* CommandTable::find(int id, bool wantHandler) const {
    for (const Entry& e : entries_)
        if (id >= e.first && id <= e.last && (wantHandler ? static_cast<bool>(e.handler) : static_cast<bool>(e.rule)))
            return &e;
    return nullptr;
}

const CommandHandler* CommandTable::handler(int id) const {
    const Entry* e = find(id, true);
    return e ? &e->handler : nullptr;
}

const UpdateRule* CommandTable::rule(int id) const {
    const Entry* e = find(id, false);
    return e ? &e->rule : nullptr;
}

// ---- accelerators follow the active window -------------------------------------------

namespace {

// Every key first goes out as a shortcut override, before any shortcut is
// matched: the accelerators are switched on for the active window then.
class AcceleratorGate : public QObject {
public:
    static AcceleratorGate& instance() {
        static AcceleratorGate gate;
        return gate;
    }
    void add(QShortcut* s) {
        if (!installed_ && qApp) {
            qApp->installEventFilter(this);
            installed_ = true;
        }
        shortcuts_.emplace_back(s);
        // A new QShortcut starts enabled, so its state is settled now rather than at the next key.
        update();
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::ShortcutOverride) update();
        return false;
    }

private:
    void update() {
        // Shortcuts die with their windows. Dropping the null pointers first is what lets the loop
        // below dereference without a check.
        std::erase_if(shortcuts_, [](const QPointer<QShortcut>& p) { return p.isNull(); });
        const QWidget* active = QApplication::activeWindow();
        for (const QPointer<QShortcut>& s : shortcuts_) {
            const auto* owner = qobject_cast<QWidget*>(s->parent());
            s->setEnabled(owner && active && owner->window() == active);
        }
    }
    std::vector<QPointer<QShortcut>> shortcuts_;
    bool installed_ = false;
};

}  // namespace

// ---- CommandRouter ------------------------------------------------------------

CommandRouter::CommandRouter() = default;
CommandRouter::~CommandRouter() = default;

std::vector<CommandTable*> CommandRouter::route() const {
    std::vector<CommandTable*> r;
    if (child_)
        if (CommandTable* c = child_()) r.push_back(c);
    for (CommandTable* t : {frame_, app_})
        if (t && std::find(r.begin(), r.end(), t) == r.end()) r.push_back(t);
    return r;
}

bool CommandRouter::hasHandler(int id) const {
    for (CommandTable* t : route())
        if (t->handler(id)) return true;
    return false;
}

CmdUI CommandRouter::update(int id, bool disableIfNoHandler) const {
    CmdUI ui;
    ui.id = id;
    for (CommandTable* t : route())
        if (const UpdateRule* r = t->rule(id)) {
            const UpdateRule rule = *r;  // a rule may change the tables
            rule(ui);
            break;
        }
    // Tests whether the rule gave an answer, not what it was: a rule that set false stands, while
    // one that set just the text still gets its enabled state from the handler lookup.
    if (!ui.enabled && disableIfNoHandler) ui.enabled = hasHandler(id);
    return ui;
}

namespace {
std::function<bool(int)>& commandHold() {
    static std::function<bool(int)> hold;
    return hold;
}

// Commands running now (a command may run another), and what goes after them.
int g_commandDepth = 0;
std::vector<QPointer<QObject>>& afterCommand() {
    static std::vector<QPointer<QObject>> objects;
    return objects;
}

struct CommandScope {
    CommandScope() { ++g_commandDepth; }
    ~CommandScope() {
        if (--g_commandDepth != 0) return;
        for (const QPointer<QObject>& o : std::exchange(afterCommand(), {}))
            if (o) o->deleteLater();
    }
};
}  // namespace

void deleteAfterCommand(QObject* object) {
    if (!object) return;
    if (g_commandDepth == 0) object->deleteLater();
    else afterCommand().emplace_back(object);
}

std::function<bool(int id)> setCommandHold(std::function<bool(int id)> hold) {
    return std::exchange(commandHold(), std::move(hold));
}

bool CommandRouter::execute(int id) {
    // A held command counts as done for the caller, though neither its rule nor its handler has
    // run; both wait until it is executed again.
    if (const std::function<bool(int)>& hold = commandHold(); hold && hold(id)) return true;
    // the rule decides now, not at the last menu or idle update
    if (!update(id, false).isEnabled()) return false;
    for (CommandTable* t : route())
        if (const CommandHandler* h = t->handler(id)) {
            // Copied because the command may change its own table, which could destroy the
            // function while it runs.
            const CommandHandler handler = *h;
            const CommandScope scope;
            handler(id);
            return true;
        }
    return false;
}

void CommandRouter::attachTo(QObject* window) {
    // commands only (lParam 0); a control's notification belongs to its dialog
    onMessageRouted(window, os::WM_COMMAND, [this](const os::WndMessage& m, LRESULT* r) {
        // The id is the low word; whatever the high word holds is dropped, so 0x10064 yields 100.
        const int id = static_cast<int>(m.wParam & 0xFFFF);
        if (m.lParam != 0 || !hasHandler(id)) return false;
        // The result is not looked at: a command its rule refuses is still consumed here and does
        // not reach the window's next handler.
        execute(id);
        *r = 0;
        return true;
    });
}

int CommandRouter::commandId(const QAction* a) {
    const QVariant v = a ? a->property("nyxCmdId") : QVariant();
    return v.isValid() ? v.toInt() : 0;
}

void CommandRouter::apply(const CmdUI& ui, QAction* a) {
    // Fields the rule left unset keep what the action already shows.
    if (ui.enabled) a->setEnabled(*ui.enabled);
    if (ui.check) {
        a->setCheckable(true);
        a->setChecked(*ui.check != 0);
    }
    if (ui.radio) {
        a->setCheckable(true);
        a->setChecked(*ui.radio);
    }
    if (ui.text) a->setText(*ui.text);
}

QAction* CommandRouter::makeAction(int id, const QString& text, QObject* parent) {
    auto* a = new QAction(text, parent);
    a->setProperty("nyxCmdId", id);
    // The action is the connection's context, so the link ends with it; the router is captured by
    // pointer and has to outlive the action.
    QObject::connect(a, &QAction::triggered, a, [this, id] { execute(id); });
    return a;
}

void CommandRouter::bindMenu(QMenu* menu) {
    QObject::connect(menu, &QMenu::aboutToShow, menu, [this, menu] {
        // Id 0 stands for an action without a command, such as a separator; it is left alone.
        for (QAction* a : menu->actions())
            if (const int id = commandId(a)) apply(update(id), a);
    });
    QObject::connect(menu, &QMenu::hovered, menu, [this](QAction* a) {
        if (statusBar_) statusBar_->showPrompt(prompt(commandId(a)));
    });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [this] {
        if (statusBar_) statusBar_->showIdleText();
    });
}

QShortcut* CommandRouter::addAccelerator(QWidget* window, const QKeySequence& keys, int id) {
    auto* s = new QShortcut(keys, window);
    s->setContext(Qt::WindowShortcut);
    s->setProperty("nyxCmdId", id);
    QObject::connect(s, &QShortcut::activated, s, [this, id] { execute(id); });
    // A window's accelerators act only while the window itself is the active
    // one (its child windows are part of it). Qt would keep them working
    // while a tool window the window owns is active, before that window saw
    // the key: Enter, Space and Esc belong to the active window's own
    // dialog handling first.
    AcceleratorGate::instance().add(s);
    return s;
}

void CommandRouter::addToolBar(ToolBar* bar) { toolBars_.emplace_back(bar); }
void CommandRouter::setStatusBar(StatusBar* bar) { statusBar_ = bar; }

void CommandRouter::idleUpdate() {
    std::erase_if(toolBars_, [](const QPointer<ToolBar>& p) { return p.isNull(); });
    for (const QPointer<ToolBar>& t : toolBars_) t->updateButtons(*this);
    if (statusBar_) statusBar_->updatePanes(*this);
}

QString CommandRouter::prompt(int id) const {
    auto it = prompts_.find(id);
    return it == prompts_.end() ? QString() : it->second;
}

}  // namespace nyx::qt
