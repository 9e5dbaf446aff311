#include "qt/help.h"

#include "qt/key_hold.h"

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWhatsThis>
#include <QWidget>

#include <unordered_map>

namespace nyx::qt {

namespace {
struct HelpState {
    std::unordered_map<std::uint32_t, std::string> texts;
    HelpTextSource source;
};
HelpState& state() {
    static auto* s = new HelpState;
    return *s;
}

// While a pop-up is up, the repeats of a held key (the F1 that asked for it)
// leave it up: only a new press closes it. Lives as long as the pop-up.
class HeldKeyGuard : public QObject {
public:
    explicit HeldKeyGuard(QWidget* popup) : QObject(popup) {
        setObjectName(QStringLiteral("nyxHeldKeyGuard"));
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        return e->type() == QEvent::KeyPress && keyPressKind(static_cast<QKeyEvent*>(e)) != KeyPress::First;
    }
};
}  // namespace

void setHelpText(std::uint32_t id, const std::string& text) { state().texts[id] = text; }
void setHelpTextSource(HelpTextSource source) { state().source = std::move(source); }

void clearHelpTexts() {
    state().texts.clear();
    state().source = nullptr;
}

std::optional<std::string> helpText(std::uint32_t id) {
    auto it = state().texts.find(id);
    if (it != state().texts.end()) return it->second;
    if (state().source) return state().source(id);
    return std::nullopt;
}

bool showHelp(std::uint32_t id, const QPoint& globalPos) {
    auto text = helpText(id);
    if (!text || text->empty()) return false;
    // plain text: help texts come from string tables and language files
    QWhatsThis::showText(globalPos, QString::fromStdString(*text).toHtmlEscaped());
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QWhatsThat") && !w->findChild<QObject*>(QStringLiteral("nyxHeldKeyGuard"))) new HeldKeyGuard(w);
    return true;
}

}  // namespace nyx::qt
