// The theme kit: whether the application draws with the desktop's visual
// style, and the themed push-button face by state. The faces come from the
// pinned Qt style, so a themed button looks like every other push button of
// the program. The "application themed" answer is settable: a host (or a
// test) can switch themed drawing off for all buttons that share a helper.
#pragma once

#include <QRect>
#include <QString>

#include <optional>
#include <string_view>

class QPainter;
class QWidget;

namespace nyx::controls {

// Push-button part and its states, as the button code numbers them.
enum : int { BP_PUSHBUTTON = 1 };
enum PushButtonState : int {
    PBS_NORMAL = 1,
    PBS_HOT = 2,
    PBS_PRESSED = 3,
    PBS_DISABLED = 4,
    PBS_DEFAULTED = 5,
};

// The push-button state of a face: each later rule overrides the earlier
// ones, so held beats disabled, disabled beats pressed, pressed beats hot and
// hot beats the default button.
PushButtonState pushButtonState(bool isDefault, bool hot, bool pressed, bool disabled, bool held);

class ThemeHelper {
public:
    // Theme data of one window class, open while the value lives.
    struct ThemeData {
        QString className;
        const QWidget* widget;
    };

    // 1 when the application is themed, else 0.
    int isAppThemed() const { return themed_ ? 1 : 0; }
    void setAppThemed(bool themed) { themed_ = themed; }

    // Theme data for the first class of a ";"-separated list that the kit
    // draws ("BUTTON"); none when themes are off or no class is known.
    std::optional<ThemeData> openThemeData(const QWidget* widget, std::string_view classList) const;
    // Draws a part in a state into the rectangle; false for a part the data's
    // class does not have.
    bool drawThemeBackground(const ThemeData& data, QPainter& p, int part, int state, const QRect& r) const;

private:
    bool themed_ = true;
};

}  // namespace nyx::controls
