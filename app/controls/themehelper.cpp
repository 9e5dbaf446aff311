/*
 * Picks the state of a push-button face and draws it through the widget's own QStyle. A caller
 * opens theme data for a widget and passes it to drawThemeBackground; the data keeps a plain
 * pointer, so the widget must outlive it.
 */
#include "controls/themehelper.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace nyx::controls {

PushButtonState pushButtonState(bool isDefault, bool hot, bool pressed, bool disabled, bool held) {
    PushButtonState s = PBS_NORMAL;
    if (isDefault) s = PBS_DEFAULTED;
    if (hot) s = PBS_HOT;
    if (pressed) s = PBS_PRESSED;
    if (disabled) s = PBS_DISABLED;
    if (held) s = PBS_PRESSED;
    return s;
}

std::optional<ThemeHelper::ThemeData> ThemeHelper::openThemeData(const QWidget* widget,
                                                                 std::string_view classList) const {
    if (!themed_ || !widget) return std::nullopt;
    while (!classList.empty()) {
        const std::size_t end = classList.find(';');
        const QString cls = QString::fromUtf8(classList.substr(0, end)).trimmed();
        // Case and surrounding blanks do not matter: "edit; button" skips the first entry and
        // matches the second. The name is stored in upper case because drawThemeBackground
        // compares it exactly.
        if (cls.compare(QLatin1String("BUTTON"), Qt::CaseInsensitive) == 0) return ThemeData{cls.toUpper(), widget};
        // Without this exit, npos + 1 would wrap to 0, nothing would be removed and the loop would
        // never end.
        if (end == std::string_view::npos) break;
        classList.remove_prefix(end + 1);
    }
    return std::nullopt;
}

bool ThemeHelper::drawThemeBackground(const ThemeData& data, QPainter& p, int part, int state, const QRect& r) const {
    if (part != BP_PUSHBUTTON || data.className != QLatin1String("BUTTON")) return false;
    QStyleOptionButton opt;
    opt.initFrom(data.widget);
    opt.rect = r;
    opt.features = QStyleOptionButton::None;
    // Replaces the state taken from the widget, so the face depends on the state argument alone.
    opt.state = QStyle::State_Enabled | QStyle::State_Raised;
    switch (state) {
    case PBS_HOT: opt.state |= QStyle::State_MouseOver; break;
    case PBS_PRESSED: opt.state = QStyle::State_Enabled | QStyle::State_Sunken; break;
    case PBS_DISABLED: opt.state = QStyle::State_Raised; opt.palette.setCurrentColorGroup(QPalette::Disabled); break;
    case PBS_DEFAULTED: opt.features |= QStyleOptionButton::DefaultButton; break;
    default: break;
    }
    data.widget->style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, data.widget);
    return true;
}

}  // namespace nyx::controls
