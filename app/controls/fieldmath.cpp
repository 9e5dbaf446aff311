/*
 * Converts between field values, slider positions and wheel turns, and lays out a progress bar.
 * The functions keep no state.
 */
#include "controls/fieldmath.h"

#include <algorithm>

namespace velmora_controls::fieldmath {

// A maximum of 250 gives 300, and 200 also gives 300, since a full hundred moves up to the next.
int popupLength(int maximum) { return maximum > 100 ? std::min((maximum / 100 + 1) * 100, 500) : 100; }

int popupPosition(int value, int maximum) {
    return maximum > 0 ? static_cast<int>(static_cast<double>(value) * 10000.0 / maximum) : 0;
}

int dragValue(int maximum, int position) {
    // The cast truncates, so adding 0.5 rounds: maximum 200 at position 2525 gives 51.
    const double v = static_cast<double>(maximum) * static_cast<double>(position) / 10000.0 + 0.5;
    return static_cast<int>(std::max(v, 1.0));
}

std::optional<int> wheelValue(int current, int delta, int maximum) {
    const int steps = delta / 120;  // toward zero: partial notches are ignored
    if (steps == 0) return std::nullopt;
    const long long v = static_cast<long long>(current) + steps;
    // Wrapping lands on the end itself and drops surplus steps: 99 plus 2 with maximum 100 gives
    // 1.
    if (v > maximum) return 1;
    if (v <= 0) return maximum;
    return static_cast<int>(v);
}

QRect progressRect(const QRect& pane, int messageWidth, int blankWidth, int sizePercent) {
    const int margin = 2 * blankWidth;
    int left = pane.x(), top = pane.y(), right = pane.x() + pane.width(), bottom = pane.y() + pane.height();
    if (messageWidth > 0) left += messageWidth + 2 * margin;
    // Shrinks only what the message left over, so left must be final: 138 pixels at 60 percent
    // lose 55.
    right -= (right - left) * (100 - sizePercent) / 100;
    if (right < left) right = left;
    const int h = bottom - top;
    bottom -= h / 10;
    top += h / 10;
    return QRect(left, top, right - left, bottom - top);
}

}  // namespace velmora_controls::fieldmath
