/*
 * Shows a block of bytes as address, hexadecimal and ASCII columns in a scrolling widget and lets
 * the user edit it. Bytes, caret, selection and scroll position live in model_; key, mouse and
 * scroll bar events become model calls, after which the scroll bar is set from the model and the
 * viewport repainted. The lines per page depend on the viewport, so ensureLayout has to run before
 * code that uses them. The clipboard methods serve both the context menu, through router_, and
 * typed control characters, through runAction. Cut, paste and delete can change the length and
 * therefore refresh the scroll range.
 */
#include "service/hexedit.h"

#include "services/gui/aboutdlg.h"

#include "qt/clipboard.h"
#include "qt/control_classes.h"
#include "qt/menu_builder.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <cstdio>
#include <memory>

namespace nyx::service {

namespace {

using Key = HexEditModel::Key;
using Mode = HexEditModel::Mode;
constexpr int L = HexEditModel::kBytesPerLine;

// Shift+Tab arrives as Backtab, so both map to Tab and keyPressEvent adds the Shift again. A key
// missing here may still type a character through charCodeOf; Tab does both.
std::optional<Key> keyOf(int qtKey) {
    switch (qtKey) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return Key::Tab;
    case Qt::Key_Left: return Key::Left;
    case Qt::Key_Right: return Key::Right;
    case Qt::Key_Up: return Key::Up;
    case Qt::Key_Down: return Key::Down;
    case Qt::Key_PageUp: return Key::PageUp;
    case Qt::Key_PageDown: return Key::PageDown;
    case Qt::Key_Home: return Key::Home;
    case Qt::Key_End: return Key::End;
    case Qt::Key_Delete: return Key::Delete;
    default: return std::nullopt;
    }
}

// The character a key types (0-255), as the window system reports typed
// characters: Ctrl with a letter gives its control code 1-26, Enter 13, Esc
// 27, Tab 9, Backspace 8; -1 when the key types nothing.
int charCodeOf(const QKeyEvent* e) {
    const Qt::KeyboardModifiers m = e->modifiers();
    if (m & (Qt::AltModifier | Qt::MetaModifier)) return -1;
    const int key = e->key();
    // Ctrl+C gives 'C' - 'A' + 1 = 3; Ctrl with anything but a letter types nothing.
    if (m & Qt::ControlModifier) return key >= Qt::Key_A && key <= Qt::Key_Z ? key - Qt::Key_A + 1 : -1;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Delete: return -1;
    default: break;
    }
    const QString t = e->text();
    if (t.size() != 1) return -1;
    const char16_t c = t.at(0).unicode();
    return c >= 0x20 && c <= 0xFF && c != 0x7F ? c : -1;
}

}  // namespace

CHexEdit::CHexEdit(QWidget* parent) : QAbstractScrollArea(parent), font_(QStringLiteral("Liberation Mono")) {
    // "Courier New" at a character height of 12 logical units
    font_.setStyleHint(QFont::TypeWriter);
    font_.setFixedPitch(true);
    font_.setPixelSize(12);
    setFont(font_);
    const QFontMetrics fm(font_);
    charW_ = fm.horizontalAdvance(QLatin1Char('0'));
    lineH_ = fm.height();
    setFocusPolicy(Qt::StrongFocus);
    // Compressed key events would carry several characters in one text, and charCodeOf drops a
    // text longer than one.
    setAttribute(Qt::WA_KeyCompression, false);
    // Qt no longer clears the background, so paintEvent has to cover the whole viewport in both of
    // its branches.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    // Bars that come and go would change the viewport height, from which the lines per page are
    // laid out.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setEnabled(false);
    horizontalScrollBar()->setRange(0, HexEditModel::kLineCells * charW_);
    horizontalScrollBar()->setPageStep(1);
    // actionTriggered comes after the slider position has moved but before the bar's value
    // follows, so onScrollAction can still replace the position with the model's.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &CHexEdit::onScrollAction);
    // the horizontal bar is there, but moves nothing
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this](int) { horizontalScrollBar()->setSliderPosition(0); });

    router_.setFrame(&commands_);
    commands_.add(ID_EDIT_UNDO, [](int) {}, [](qt::CmdUI& u) { u.enable(false); });
    commands_.add(ID_EDIT_CUT, [this](int) { cut(); }, [this](qt::CmdUI& u) { u.enable(model_.canDelete()); });
    commands_.add(ID_EDIT_COPY, [this](int) { copy(); }, [this](qt::CmdUI& u) { u.enable(model_.hasSelection()); });
    commands_.add(ID_EDIT_PASTE, [this](int) { paste(); },
                  [this](qt::CmdUI& u) { u.enable(model_.hasData() && clipboardHasData()); });
    commands_.add(ID_EDIT_CLEAR, [this](int) { deleteSelection(); },
                  [this](qt::CmdUI& u) { u.enable(model_.canDelete()); });
    commands_.add(ID_EDIT_SELECT_ALL, [this](int) { selectAll(); });
}

CHexEdit::~CHexEdit() = default;

void CHexEdit::SetData(const std::uint8_t* data, int length) {
    model_.setData(data, length);
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

int CHexEdit::GetData(std::uint8_t* dst, int maximum) const { return model_.getData(dst, maximum); }

// Deferred until the viewport has its height: the paint, key, mouse and scroll handlers call this
// before they use the model, and it does nothing while there is no data or no layout is pending. A
// viewport lower than one line still gets a page step of 1.
void CHexEdit::ensureLayout() {
    if (!model_.hasData() || !model_.layoutPending()) return;
    model_.layout(viewport()->height(), lineH_);
    verticalScrollBar()->setPageStep(std::max(1, model_.linesPerPage()));
    verticalScrollBar()->setSingleStep(1);
    refreshScrollRange();
}

void CHexEdit::refreshScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, model_.scrollMax());
    bar->setEnabled(model_.scrollMax() > 0);  // shown, but disabled when nothing can scroll
    syncScrollBar();
}

// The model gives the first shown byte, the bar counts lines, hence the division: an offset of 3 *
// L is position 3.
void CHexEdit::syncScrollBar() { verticalScrollBar()->setSliderPosition(model_.firstShown() / L); }

void CHexEdit::onScrollAction(int action) {
    if (!model_.hasData()) return;
    ensureLayout();
    QScrollBar* bar = verticalScrollBar();
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: model_.scroll(HexEditModel::Scroll::LineUp); break;
    case QAbstractSlider::SliderSingleStepAdd: model_.scroll(HexEditModel::Scroll::LineDown); break;
    case QAbstractSlider::SliderPageStepSub: model_.scroll(HexEditModel::Scroll::PageUp); break;
    case QAbstractSlider::SliderPageStepAdd: model_.scroll(HexEditModel::Scroll::PageDown); break;
    case QAbstractSlider::SliderMove: model_.scroll(HexEditModel::Scroll::Thumb, bar->sliderPosition()); break;
    default: break;  // other scroll codes are ignored
    }
    syncScrollBar();
    viewport()->update();
}

void CHexEdit::wheelEvent(QWheelEvent* e) {
    // the wheel drags the thumb, as the scroll bar itself would
    if (model_.hasData()) QAbstractScrollArea::wheelEvent(e);
}

bool CHexEdit::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        // every key the control uses is the control's, not an accelerator's
        auto* k = static_cast<QKeyEvent*>(e);
        if (passesEscape(k)) return QAbstractScrollArea::event(e);
        if (keyOf(k->key()) || charCodeOf(k) >= 0) {
            // Accepting the override makes Qt send the key as an ordinary press instead of firing
            // a shortcut.
            e->accept();
            return true;
        }
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
            !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // The base class would use Tab to move the focus, so the key is handed over directly;
            // with data loaded the model then decides, and the focus moves only when it answers
            // FocusNext.
            keyPressEvent(k);  // the control asks for Tab too
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

// Esc types a byte only in the ASCII column; elsewhere it would do nothing
// here, and it closes the dialog instead, as in every other dialog.
bool CHexEdit::passesEscape(const QKeyEvent* e) const {
    return e->key() == Qt::Key_Escape && !(e->modifiers() & Qt::ControlModifier) &&
           !(model_.hasData() && model_.mode() == HexEditModel::Mode::Ascii);
}

void CHexEdit::keyPressEvent(QKeyEvent* e) {
    if (passesEscape(e)) {
        e->ignore();
        return;
    }
    const std::optional<Key> key = keyOf(e->key());
    const int code = charCodeOf(e);
    if (!key && code < 0) {
        e->ignore();  // function keys, the menu key: the dialog's
        return;
    }
    e->accept();
    if (!model_.hasData()) {
        if (key == Key::Tab && e->key() == Qt::Key_Tab) focusNextChild();
        return;
    }
    ensureLayout();
    const Qt::KeyboardModifiers m = e->modifiers();
    if (key) {
        const bool shift = (m & Qt::ShiftModifier) || e->key() == Qt::Key_Backtab;
        if (model_.keyDown(*key, shift, m & Qt::ControlModifier) == HexEditModel::Action::FocusNext) focusNextChild();
    }
    // A control code can stand for a command: when the model answers with Copy, Paste or Cut,
    // runAction carries that out on the clipboard.
    if (code >= 0) runAction(model_.character(code, m & Qt::ControlModifier));
    syncScrollBar();
    viewport()->update();
}

void CHexEdit::runAction(HexEditModel::Action a) {
    switch (a) {
    case HexEditModel::Action::Copy: copy(); break;
    case HexEditModel::Action::Paste: paste(); break;
    case HexEditModel::Action::Cut: cut(); break;
    default: break;
    }
}

void CHexEdit::focusInEvent(QFocusEvent* e) {
    focused_ = true;
    viewport()->update();
    QAbstractScrollArea::focusInEvent(e);
}

void CHexEdit::focusOutEvent(QFocusEvent* e) {
    focused_ = false;
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(e);
}

std::optional<HexEditModel::Hit> CHexEdit::hitAt(QPoint p) const {
    if (charW_ <= 0 || lineH_ <= 0) return std::nullopt;
    return model_.hitTest(p.x() / charW_, p.y() / lineH_);
}

void CHexEdit::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
    setFocus(Qt::MouseFocusReason);
    if (!model_.hasData()) return;
    ensureLayout();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    // The anchor is set at the old caret before the click moves it, so Shift+click selects from
    // there to the byte under the pointer.
    if (shift) model_.anchorAt(model_.current());
    if (const auto hit = hitAt(e->position().toPoint())) {
        model_.setCurrent(*hit);
        if (shift) model_.endAt(hit->current);
    }
    // Without Shift the pointer decides: leaving the drag distance with the
    // button down starts a selection, releasing first is a click.
    dragPending_ = !shift;
    pressPos_ = e->position().toPoint();
    viewport()->update();
}

void CHexEdit::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton) || !model_.hasData()) return;
    QPoint p = e->position().toPoint();
    if (dragPending_) {
        if ((p - pressPos_).manhattanLength() < QApplication::startDragDistance()) return;
        dragPending_ = false;
        // A press on a byte has put the caret there and it has not moved since, so the selection
        // starts where the button went down, not where the drag distance was exceeded.
        model_.anchorAtCurrent();
    }
    if (!model_.hasAnchor()) return;
    ensureLayout();
    const int oldEnd = model_.selectionEnd();
    const int oldFirst = model_.firstShown();
    const int height = viewport()->height();
    if (p.y() < 0) {
        model_.scroll(HexEditModel::Scroll::LineUp);
    } else if (p.y() >= height) {
        model_.scroll(HexEditModel::Scroll::LineDown);
        // Counts whole lines only: at height 200 and line height 14 this gives (14 - 1) * 14 =
        // 182, the top of the last full line. The maximum with 0 covers a viewport lower than one
        // line.
        p.setY(std::max(0, (height / lineH_ - 1) * lineH_));  // the bottom line
    }
    if (const auto hit = hitAt(p)) {
        model_.setCurrent(*hit);
        model_.endAt(hit->current);
    }
    syncScrollBar();
    if (model_.selectionEnd() != oldEnd || model_.firstShown() != oldFirst) viewport()->update();
}

void CHexEdit::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(e);
    // Still pending means the pointer never left the drag distance: a plain click, which drops an
    // earlier selection. After a drag the flag is off and the selection stays.
    if (dragPending_) {
        dragPending_ = false;
        if (model_.hasAnchor()) {
            model_.clearSelection();
            viewport()->update();
        }
    }
}

// Taken without effect, so the second press neither moves the caret nor reaches the parent.
void CHexEdit::mouseDoubleClickEvent(QMouseEvent* e) { e->accept(); }

void CHexEdit::contextMenuEvent(QContextMenuEvent* e) {
    const QPoint at = e->reason() == QContextMenuEvent::Keyboard ? viewport()->mapToGlobal(QPoint(5, 5)) : e->globalPos();
    RegisterVelmoraDialogs();  // the program's resource pack holds menu 131
    std::unique_ptr<QMenu> menu(qt::buildPopupMenu("velmora", kHexEditMenuId, &router_, this));
    if (!menu) return;
    menu->exec(at);
}

bool CHexEdit::clipboardHasData() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime && (mime->hasFormat(QLatin1String(kBinaryDataMime)) || mime->hasText());
}

void CHexEdit::copy() {
    if (!model_.hasSelection()) return;
    const std::vector<std::uint8_t> bytes = model_.selectedBytes();
    // Both forms go out together: text for other programs, and the raw bytes, which paste prefers.
    qt::ClipboardContent c;
    c.text = QString::fromLatin1(model_.copyText());
    c.data[QLatin1String(kBinaryDataMime)] =
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    qt::putClipboard(c);
}

void CHexEdit::cut() {
    if (!model_.canDelete()) return;
    // Copy first: cutSelection removes the bytes that copy reads.
    copy();
    model_.cutSelection();
    refreshScrollRange();
    viewport()->update();
}

void CHexEdit::paste() {
    if (!model_.hasData()) return;
    std::vector<std::uint8_t> block;
    // Raw bytes are tried first, as they need no conversion. From plain text, AB becomes the block
    // 41 42 00.
    if (const auto bin = qt::clipboardData(QLatin1String(kBinaryDataMime))) {
        block.assign(bin->begin(), bin->end());
    } else if (const auto text = qt::clipboardText()) {
        const QByteArray bytes = text->toLatin1();
        block.assign(bytes.begin(), bytes.end());
        block.push_back(0);  // a text block ends in its terminating zero
    } else {
        return;
    }
    model_.paste(block.data(), block.size());
    refreshScrollRange();
    viewport()->update();
}

void CHexEdit::deleteSelection() {
    model_.deleteSelection();
    refreshScrollRange();
    viewport()->update();
}

void CHexEdit::selectAll() {
    model_.selectAll();
    viewport()->update();
}

void CHexEdit::paintEvent(QPaintEvent*) {
    QPainter vp(viewport());
    if (!model_.hasData()) {
        vp.fillRect(viewport()->rect(), Qt::white);
        return;
    }
    ensureLayout();
    const QSize size = viewport()->size();
    // The page image is kept between paints and made anew only when the size changes. Its 32-bit
    // format is what drawCaret relies on when it treats scan lines as QRgb.
    if (page_.size() != size) page_ = QImage(size, QImage::Format_RGB32);
    paintPage(page_);
    drawCaret(page_);
    vp.drawImage(0, 0, page_);
}

void CHexEdit::paintPage(QImage& page) const {
    page.fill(Qt::white);
    QPainter p(&page);
    p.setFont(font_);
    const QPalette& pal = palette();
    // The active colour group is named outright, so the selection looks the same when the window
    // is not the active one.
    const QColor hl = pal.color(QPalette::Active, QPalette::Highlight);
    const QColor hlText = pal.color(QPalette::Active, QPalette::HighlightedText);
    const int ascent = QFontMetrics(font_).ascent();
    const auto& data = model_.data();
    const int length = model_.length();
    const auto selection = model_.selection();
    const int selLo = selection.first, selHi = selection.second;
    const Mode mode = model_.mode();
    const bool hlHex = model_.hasSelection() && model_.nibbleMode();
    const bool hlAscii = model_.hasSelection() && mode == Mode::Ascii;
    static const char kHex[] = "0123456789ABCDEF";

    // one run of text at a cell, on the highlight colours or the window's
    auto run = [&](int y, int cell, const QString& text, bool highlighted) {
        if (text.isEmpty()) return;
        if (highlighted) {
            p.fillRect(cell * charW_, y, static_cast<int>(text.size()) * charW_, lineH_, hl);
            p.setPen(hlText);
        } else {
            p.setPen(Qt::black);
        }
        // one cell per character, as the caret and the hit test count: the
        // font's own advance is not a whole number of pixels
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text[i] != QLatin1Char(' ')) p.drawText((cell + static_cast<int>(i)) * charW_, y + ascent, QString(text[i]));
    };
    // a column's text split at the selection: before, inside, after
    auto column = [&](int y, int cell, int lineStart, const QString& text, int cellsPerByte, bool highlight) {
        if (!highlight) return run(y, cell, text, false);
        // selHi is the first byte after the selection. Clamping gives 0 and 0 or L and L on lines
        // outside it, so they are drawn plain. On a first line that holds them, selected bytes 2
        // to 4 give a = 2 and b = 5, which in the hexadecimal column is 9 highlighted cells from
        // cell 6 of the text.
        const int a = std::clamp(selLo - lineStart, 0, L);
        const int b = std::clamp(selHi - lineStart, 0, L);
        run(y, cell, text.left(a * cellsPerByte), false);
        run(y, cell + a * cellsPerByte, text.mid(a * cellsPerByte, (b - a) * cellsPerByte), true);
        run(y, cell + b * cellsPerByte, text.mid(b * cellsPerByte), false);
    };

    const int height = page.height();
    // Only lines that fit completely are drawn; a partial one at the bottom stays white.
    for (int i = 0; (i + 1) * lineH_ <= height; ++i) {
        const int lineStart = model_.firstShown() + i * L;
        if (lineStart >= length) break;
        const int y = i * lineH_;
        char address[16];
        std::snprintf(address, sizeof address, "%08X", static_cast<unsigned>(lineStart));
        run(y, 0, QString::fromLatin1(address), false);
        QString hex(3 * L, QLatin1Char(' '));
        QString ascii;
        for (int k = 0; k < L && lineStart + k < length; ++k) {
            const std::uint8_t b = data[static_cast<std::size_t>(lineStart + k)];
            // Byte 0x3F splits into 3 and 15 and is written as 3F; the third cell of each group
            // stays the blank it was filled with.
            hex[3 * k] = QLatin1Char(kHex[b >> 4]);
            hex[3 * k + 1] = QLatin1Char(kHex[b & 15]);
            ascii += HexEditModel::printable(b) ? QLatin1Char(static_cast<char>(b)) : QLatin1Char('.');
        }
        column(y, HexEditModel::kHexCell, lineStart, hex, 3, hlHex);
        column(y, HexEditModel::kAsciiCell, lineStart, ascii, 1, hlAscii);
    }
}

void CHexEdit::drawCaret(QImage& page) const {
    if (!focused_ || model_.hasSelection()) return;
    const HexEditModel::Caret c = model_.caret();
    const int x = c.cell * charW_;
    const int y = c.line * lineH_;
    if (x < 0 || y < 0 || x >= page.width() || y >= page.height()) return;  // shown only inside the client area
    // a solid block that inverts what is under it
    const QRect r = QRect(x, y, (c.wide ? 8 : 1) * charW_, lineH_).intersected(page.rect());
    for (int yy = r.top(); yy <= r.bottom(); ++yy) {
        auto* line = reinterpret_cast<QRgb*>(page.scanLine(yy));
        // Flips the colour bits and leaves the top byte alone: white turns black, and black turns
        // white.
        for (int xx = r.left(); xx <= r.right(); ++xx) line[xx] ^= 0x00FFFFFF;
    }
}

// Makes the control available to dialog templates under its class name, so this has to run before
// such a dialog is created. The new widget belongs to its parent.
void RegisterHexEditClass() {
    qt::registerControlClass("CHexEdit", [](const qt::ControlClassContext& ctx) -> QWidget* {
        return new CHexEdit(ctx.parent);
    });
}

}  // namespace nyx::service
