// What the hex editor control knows and does, without a window: the data,
// the view's first line, the current byte and edit mode, the selection, the
// move rule, scrolling, the key table, typed characters, and the editing
// steps behind copy, cut, paste and delete. Positions are in character cells
// (x) and lines (y); the control converts pixels.
//
// A line shows 16 bytes: the address in cells 0-7, the hex column from cell 9
// (three cells per byte), the ASCII column from cell 57.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nyx::service {

// Places a pasted block at `at` (0 to size): inserted (the data grow by n),
// or in fixed-length mode written over the bytes from `at`, stopping at the
// end (the size never changes). Returns how many bytes were placed.
std::size_t pasteBlock(std::vector<std::uint8_t>& data, std::size_t at, const std::uint8_t* block, std::size_t n,
                       bool fixedLength);

class HexEditModel {
public:
    enum class Mode { Address, Ascii, HighNibble, LowNibble };
    enum class Key { Tab, Left, Right, Up, Down, PageUp, PageDown, Home, End, Delete };
    enum class Scroll { LineUp, LineDown, PageUp, PageDown, Thumb };
    enum class Action { None, Handled, FocusNext, Copy, Paste, Cut };

    static constexpr int kBytesPerLine = 16;
    static constexpr int kHexCell = 9;     // eight address digits and a blank
    static constexpr int kAsciiCell = 57;  // the hex column's 48 cells later
    static constexpr int kLineCells = 73;

    struct Hit {
        int current;
        Mode mode;
    };
    struct Caret {
        int cell;
        int line;
        bool wide;  // eight cells: the address column
    };

    // Replaces the data with a copy; no selection, byte 0 current in
    // high-nibble mode, view at the top, layout pending.
    void setData(const std::uint8_t* data, int length);
    // Copies the first min(maximum, length) bytes; returns the length.
    int getData(std::uint8_t* dst, int maximum) const;
    bool hasData() const { return hasData_; }
    int length() const { return static_cast<int>(data_.size()); }
    const std::vector<std::uint8_t>& data() const { return data_; }

    // Fixed length (the EEPROM image): paste overwrites, delete and cut do
    // nothing, the length never changes.
    void setFixedLength(bool on) { fixed_ = on; }
    bool fixedLength() const { return fixed_; }

    bool layoutPending() const { return layoutPending_; }
    void layout(int clientHeight, int lineHeight);
    int linesPerPage() const { return lines_; }
    bool shortData() const { return shortData_; }
    // Highest scroll-bar position (first shown / 16); 0 when nothing scrolls.
    int scrollMax() const;

    int firstShown() const { return first_; }
    int current() const { return current_; }
    Mode mode() const { return mode_; }
    bool nibbleMode() const { return mode_ == Mode::HighNibble || mode_ == Mode::LowNibble; }

    int selectionStart() const { return selStart_; }
    int selectionEnd() const { return selEnd_; }
    bool hasSelection() const { return selStart_ >= 0 && selEnd_ >= 0 && selStart_ != selEnd_; }
    bool hasAnchor() const { return selStart_ >= 0; }
    // Lower and higher end (excluded) of the selected bytes; {0, 0} without one.
    std::pair<int, int> selection() const;
    bool selected(int offset) const;

    std::optional<Hit> hitTest(int cell, int line) const;
    // The current byte and mode of a hit.
    void setCurrent(const Hit& hit);
    Caret caret() const;

    void move(int dx, int dy);
    void scroll(Scroll code, int thumbPos = 0);
    Action keyDown(Key key, bool shift, bool ctrl);
    // A typed character (code 0-255; ctrl: Ctrl was held). Returns the
    // clipboard work to do (Copy, Paste, Cut) or Handled.
    Action character(int code, bool ctrl);

    void clearSelection() { selStart_ = selEnd_ = -1; }
    void selectAll();
    // Mouse: the anchor is the current byte; the end follows a byte (+1 in a nibble mode).
    void anchorAtCurrent();
    void anchorAt(int offset) { selStart_ = offset; }
    void endAt(int offset) { selEnd_ = offset + (nibbleMode() ? 1 : 0); }

    std::vector<std::uint8_t> selectedBytes() const;
    // The text form of the selection, without the terminating zero: in ASCII
    // mode the bytes (unprintable ones as "."), else "XX " per byte.
    std::string copyText() const;
    bool canDelete() const { return hasSelection() && !fixed_; }
    void deleteSelection();  // the Delete key and menu
    void cutSelection();     // what Cut does after copying
    void paste(const std::uint8_t* block, std::size_t n);

    static bool printable(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

private:
    void clampCurrent();
    void eraseSelection();

    std::vector<std::uint8_t> data_;
    bool hasData_ = false;
    bool fixed_ = false;
    int first_ = 0;
    int current_ = 0;
    Mode mode_ = Mode::HighNibble;
    int selStart_ = -1;
    int selEnd_ = -1;
    int lines_ = 0;
    bool shortData_ = false;
    bool layoutPending_ = true;
    bool keyScroll_ = false;
};

}  // namespace nyx::service
