// The arithmetic of the program's value field and status-bar progress bar,
// free of widgets.
#pragma once

#include <QRect>

#include <optional>

namespace velmora_controls::fieldmath {

// The popup slider's length for a field's maximum: 100 up to 100, then the
// next full hundred above the maximum, at most 500.
int popupLength(int maximum);
// The slider position (0 ... 10000) a field's text starts the popup at.
int popupPosition(int value, int maximum);
// The field's value for a slider position: rounded, never below 1.
int dragValue(int maximum, int position);
// The value one wheel turn gives (delta in 1/120 notches), wrapping into
// 1 ... maximum at both ends; none for less than a notch.
std::optional<int> wheelValue(int current, int delta, int maximum);
// Where a status-bar progress bar goes in its pane (edges right/bottom
// exclusive): after the message and two margins of two blanks each, sizePercent
// of the rest wide (never negative), a tenth of the pane's height free above
// and below. messageWidth 0: no message.
QRect progressRect(const QRect& pane, int messageWidth, int blankWidth, int sizePercent);

}  // namespace velmora_controls::fieldmath
