/*
 * Keeps the bytes of a hex view and works out how keys, typed characters, scrolling and edits
 * change them. keyDown() and character() turn input into move() and scroll() calls, or hand back
 * an Action for work the caller has to do, such as the clipboard. Positions are byte offsets into
 * data_, a selection is a half-open range whose ends may be in either order, and first_ stays a
 * multiple of 16. After setData(), layout() has to run before paging has a line count that fits
 * the data.
 */
#include "service/hexeditmodel.h"

#include <algorithm>
#include <cstring>

namespace nyx::service {

namespace {
constexpr int L = HexEditModel::kBytesPerLine;

// Rounds down, where plain division rounds towards zero: -1 over 16 gives -1, not 0. caret() needs
// this when the current byte lies above the view. b must be positive.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

std::size_t pasteBlock(std::vector<std::uint8_t>& data, std::size_t at, const std::uint8_t* block, std::size_t n,
                       bool fixedLength) {
    // Checked first, so that size() - at below cannot wrap. The block must not lie inside data
    // itself, because the insertion may move the buffer.
    if (at > data.size() || n == 0) return 0;
    if (fixedLength) {
        // With 16 bytes, at 14 and n 5, two bytes are written and 2 is returned.
        const std::size_t k = std::min(n, data.size() - at);
        if (k) std::memcpy(data.data() + at, block, k);
        return k;
    }
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), block, block + n);
    return n;
}

void HexEditModel::setData(const std::uint8_t* data, int length) {
    // A negative length counts as 0. fixed_ is kept, and lines_ keeps its old value until layout()
    // runs.
    data_.assign(data, data + std::max(0, length));
    hasData_ = true;
    clearSelection();
    current_ = 0;
    mode_ = Mode::HighNibble;
    first_ = 0;
    layoutPending_ = true;
}

int HexEditModel::getData(std::uint8_t* dst, int maximum) const {
    const int n = std::min(std::max(0, maximum), length());
    if (n > 0) std::memcpy(dst, data_.data(), static_cast<std::size_t>(n));
    // This is the full length even if less was copied, so a result above maximum tells the caller
    // that the copy is incomplete.
    return length();
}

void HexEditModel::layout(int clientHeight, int lineHeight) {
    lines_ = lineHeight > 0 ? clientHeight / lineHeight : 0;
    shortData_ = false;
    if (lines_ * L > length()) {
        // The page is larger than the data and shrinks to the lines they need: 20 bytes give 28 /
        // 16 = 1, and the remainder adds one, so 2 lines.
        lines_ = (length() + 8) / L;
        if (length() % L != 0) {
            shortData_ = true;
            ++lines_;
        }
    }
    layoutPending_ = false;
}

int HexEditModel::scrollMax() const { return std::max(0, length() / L - lines_); }

std::pair<int, int> HexEditModel::selection() const {
    if (!hasSelection()) return {0, 0};
    // Selecting backwards leaves the end below the anchor, so the two are ordered here for the
    // callers.
    return {std::min(selStart_, selEnd_), std::max(selStart_, selEnd_)};
}

bool HexEditModel::selected(int offset) const {
    const auto [lo, hi] = selection();
    return offset >= lo && offset < hi;
}

std::optional<HexEditModel::Hit> HexEditModel::hitTest(int cell, int line) const {
    if (!hasData_ || line < 0 || line > lines_ || cell < 0) return std::nullopt;
    const int lineStart = first_ + L * line;
    Hit h{};
    if (cell < 8) {
        h = {lineStart, Mode::Address};
    } else if (cell < 56) {
        // The blank before a byte belongs to its high nibble: cells 11 and 12 give d = 3 and 4,
        // byte 1 high; cell 13 gives d = 5, byte 1 low.
        const int d = cell - 8;
        h = {lineStart + d / 3, d % 3 == 2 ? Mode::LowNibble : Mode::HighNibble};
    } else if (cell < 73) {
        // Cell 56, the blank before the column, counts as the first character.
        h = {lineStart + std::max(0, cell - 57), Mode::Ascii};
    } else {
        return std::nullopt;
    }
    if (h.current >= length()) return std::nullopt;
    return h;
}

void HexEditModel::setCurrent(const Hit& hit) {
    current_ = hit.current;
    mode_ = hit.mode;
}

HexEditModel::Caret HexEditModel::caret() const {
    const int rel = current_ - first_;
    const int row = floorDiv(rel, L);
    const int k = rel - row * L;
    switch (mode_) {
    case Mode::Address: return {0, row, true};
    case Mode::HighNibble: return {kHexCell + 3 * k, row, false};
    case Mode::LowNibble: return {kHexCell + 3 * k + 1, row, false};
    case Mode::Ascii: break;
    }
    return {kAsciiCell + k, row, false};
}

void HexEditModel::clampCurrent() { current_ = std::clamp(current_, 0, std::max(0, length() - 1)); }

// In a nibble mode a sideways step switches the nibble, and changes the byte only when it crosses
// the byte's edge: right from the low nibble of byte 5 reaches the high nibble of byte 6, and left
// from there returns. Address mode does not move.
void HexEditModel::move(int dx, int dy) {
    switch (mode_) {
    case Mode::Address: return;
    case Mode::Ascii: current_ += dx + L * dy; break;
    case Mode::HighNibble:
        if (dx != 0) mode_ = Mode::LowNibble;
        if (dx == -1) --current_;
        current_ += L * dy;
        break;
    case Mode::LowNibble:
        if (dx != 0) mode_ = Mode::HighNibble;
        if (dx == +1) ++current_;
        current_ += L * dy;
        break;
    }
    if (current_ < 0) current_ = 0;
    // Takes back a step past the end, so Down with no byte below stays where it is instead of
    // jumping to the last byte.
    if (current_ >= length()) current_ = current_ - dx - L * dy;
    clampCurrent();  // never past the data, whatever state the view was in
    const bool saved = keyScroll_;
    // Here the view follows the byte, so scroll() must not shift current_ as well. The old flag is
    // restored because keyDown() may already have set it.
    keyScroll_ = true;
    if (current_ < first_) scroll(Scroll::LineUp);
    else if (current_ >= first_ + L * lines_) scroll(Scroll::LineDown);
    keyScroll_ = saved;
}

void HexEditModel::scroll(Scroll code, int thumbPos) {
    if (!hasData_) return;
    const int old = first_;
    const int pageBytes = L * lines_;
    // the last line start a page may show, on a line boundary
    const int limit = std::max(0, (length() - pageBytes + L - 1) / L * L);
    switch (code) {
    case Scroll::LineUp:
        if (first_ > 0) first_ -= L;
        break;
    case Scroll::LineDown:
        if (first_ < length() - pageBytes) first_ += L;
        break;
    case Scroll::PageUp:
        if (first_ > 0) first_ = std::max(0, first_ - pageBytes);
        break;
    case Scroll::PageDown:
        // With 100 bytes on 4 lines, limit is (100 - 64 + 15) / 16 * 16 = 48, so paging stops with
        // byte 48 at the top.
        if (first_ < length() - pageBytes) first_ = std::min(first_ + pageBytes, limit);
        break;
    case Scroll::Thumb: first_ = std::clamp(thumbPos, 0, (length() + L - 1) / L) * L; break;
    }
    // Outside key handling the current byte travels with the view and so keeps its row, unless the
    // end of the data stops it.
    if (!keyScroll_ && first_ != old) {
        current_ += first_ - old;
        clampCurrent();
    }
}

HexEditModel::Action HexEditModel::keyDown(Key key, bool shift, bool ctrl) {
    if (!hasData_) return Action::None;
    if (key == Key::Tab) {
        if (!shift) return Action::FocusNext;
        mode_ = (mode_ == Mode::Address || mode_ == Mode::Ascii) ? Mode::HighNibble : Mode::Ascii;
        return Action::Handled;
    }
    if (key == Key::Delete) {
        deleteSelection();
        return Action::Handled;
    }
    if (length() == 0) return Action::Handled;  // everything deleted: no byte to move to or select
    keyScroll_ = true;
    if (shift) {
        // Equal ends count as no selection, so the anchor is then set afresh. This must happen
        // before the key moves current_.
        if (!hasSelection()) selStart_ = current_;
    } else {
        clearSelection();
    }
    bool plusOne = false;  // Shift+Right and Shift+Down end after the byte in a nibble mode
    switch (key) {
    case Key::Left: move(-1, 0); break;
    case Key::Right: move(+1, 0), plusOne = true; break;
    case Key::Up: move(0, -1); break;
    case Key::Down: move(0, +1), plusOne = true; break;
    case Key::PageUp: scroll(Scroll::PageUp), move(0, 0); break;
    case Key::PageDown: scroll(Scroll::PageDown), move(0, 0); break;
    case Key::Home:
        if (ctrl) {
            scroll(Scroll::Thumb, 0);
            current_ = 0;
        } else {
            current_ = current_ / L * L;
        }
        move(0, 0);
        break;
    case Key::End:
        if (ctrl) {
            current_ = length() - 1;
            scroll(Scroll::Thumb, shortData_ ? 0 : std::max(0, (length() + 8) / L - lines_));
        } else {
            current_ = std::min(current_ / L * L + L - 1, length() - 1);
        }
        clampCurrent();
        move(0, 0);
        break;
    case Key::Tab:
    case Key::Delete: break;
    }
    // Shift+Right on the high nibble of byte 5 only switches to the low nibble; the extra 1 makes
    // the end 6, so byte 5 is selected.
    if (shift) selEnd_ = current_ + (plusOne && nibbleMode() ? 1 : 0);
    keyScroll_ = false;
    return Action::Handled;
}

HexEditModel::Action HexEditModel::character(int code, bool ctrl) {
    if (!hasData_ || code == 9) return Action::None;
    if (ctrl) {
        // The control codes of Ctrl+C, V, X and Z. Other codes carry on as typed input.
        switch (code) {
        case 3: return hasSelection() ? Action::Copy : Action::None;
        case 22: return Action::Paste;
        case 24: return canDelete() ? Action::Cut : Action::None;
        case 26: return Action::None;
        default: break;
        }
    }
    if (code == 8) return Action::None;
    // Happens before the code is checked, so a character that changes nothing still drops the
    // selection.
    clearSelection();
    if (length() == 0 || code < 0 || code > 255) return Action::Handled;
    auto& byte = data_[static_cast<std::size_t>(current_)];
    switch (mode_) {
    case Mode::Address: return Action::Handled;
    case Mode::Ascii:
        byte = static_cast<std::uint8_t>(code);
        move(+1, 0);
        break;
    case Mode::HighNibble:
    case Mode::LowNibble: {
        int v;
        if (code >= '0' && code <= '9') v = code - '0';
        else if (code >= 'a' && code <= 'f') v = code - 'a' + 10;
        else return Action::Handled;  // upper-case letters too
        // Typing "a" on the high nibble of 3C gives AC; move() then goes to the low nibble, where
        // "5" gives A5.
        byte = mode_ == Mode::HighNibble ? static_cast<std::uint8_t>((byte & 0x0F) | v << 4)
                                         : static_cast<std::uint8_t>((byte & 0xF0) | v);
        move(+1, 0);
        break;
    }
    }
    return Action::Handled;
}

void HexEditModel::selectAll() {
    selStart_ = 0;
    selEnd_ = length();
}

// Equal ends select nothing yet; endAt() opens the range.
void HexEditModel::anchorAtCurrent() { selStart_ = selEnd_ = current_; }

std::vector<std::uint8_t> HexEditModel::selectedBytes() const {
    const auto [lo, hi] = selection();
    return {data_.begin() + lo, data_.begin() + hi};
}

std::string HexEditModel::copyText() const {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : selectedBytes()) {
        if (mode_ == Mode::Ascii) {
            out += printable(b) ? static_cast<char>(b) : '.';
        } else {
            out += kHex[b >> 4];
            out += kHex[b & 15];
            out += ' ';
        }
    }
    return out;
}

void HexEditModel::eraseSelection() {
    // The offsets refer to the data before the erasure, so the selection is cleared afterwards.
    // lines_ and shortData_ stay unchanged until layout() runs again.
    const auto [lo, hi] = selection();
    data_.erase(data_.begin() + lo, data_.begin() + hi);
    clearSelection();
    clampCurrent();
}

void HexEditModel::deleteSelection() {
    if (!canDelete()) return;
    // Has to be read before eraseSelection() clears the range. The byte that followed the
    // selection becomes current.
    current_ = selection().first;
    eraseSelection();
}

void HexEditModel::cutSelection() {
    if (!canDelete()) return;
    eraseSelection();  // the current byte stays unless it is now past the end
}

void HexEditModel::paste(const std::uint8_t* block, std::size_t n) {
    if (!hasData_) return;
    const int remembered = current_;
    std::size_t at;
    if (hasSelection()) {
        at = static_cast<std::size_t>(selection().first);
        // In fixed-length mode the selection only gives the starting point; the block may run on
        // past its end. Otherwise the selected bytes go even if n is 0.
        if (!fixed_) {
            const auto [lo, hi] = selection();
            data_.erase(data_.begin() + lo, data_.begin() + hi);
        }
        clearSelection();
    } else {
        // From the low nibble the block goes after the current byte, from the high nibble before
        // it.
        at = static_cast<std::size_t>(current_ + (mode_ == Mode::LowNibble ? 1 : 0));
    }
    // On empty data the low nibble gives at = 1, beyond the size, which pasteBlock() would refuse;
    // the limit turns it into 0.
    pasteBlock(data_, std::min(at, data_.size()), block, n, fixed_);
    current_ = remembered;
    // A short block in place of a long selection can leave the remembered byte past the end.
    clampCurrent();
}

}  // namespace nyx::service
