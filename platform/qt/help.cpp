#include "qt/help.h"

#include <QString>
#include <QWhatsThis>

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
    return true;
}

}  // namespace nyx::qt
