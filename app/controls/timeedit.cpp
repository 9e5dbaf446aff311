#include "controls/build_variant.h"

#include "qt/key_hold.h"
#include "qt/message.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

namespace NYX_CTL_BUILD_NS {

CTimeEdit::CTimeEdit(QWidget* parent, nyx::qt::NotifySink* sink, int id) : nyx::qt::Edit(parent, sink, id) {}

QChar CTimeEdit::sep() const {
#if NYX_CONTROLS_BUILD_VQ4DLG
    return separator;
#else
    return u':';
#endif
}

void CTimeEdit::selectAtCaret() {
    setSelection(m_caret, 1);  // also scrolls it into view
}

bool CTimeEdit::keepWideSelection() {
    if (selectedText().size() <= 1) return false;
    m_caret = selectionStart();
    UpdateCurrentField(false, false);
    return true;
}

void CTimeEdit::typeText(const QString& text) {
    if (hasSelectedText()) m_caret = selectionStart();
    for (const QChar c : text) {
        const bool digit = c >= u'0' && c <= u'9';
        if (!digit && c != sep()) continue;  // dropped, as when typed
        const int key = digit ? Qt::Key_0 + (c.unicode() - u'0') : c.unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        keyPressEvent(&press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        keyReleaseEvent(&release);
    }
}

void CTimeEdit::SetCaretPos(int pos) {
    m_caret = pos;
    UpdateCurrentField(false, false);
}

void CTimeEdit::UpdateCurrentField(bool backwards, bool force) {
    if (force) m_lastReported = -1;
    const QString text = this->text().left(29);
    if (m_caret >= 0 && m_caret < text.size() && text[m_caret] == sep()) m_caret += backwards ? -1 : 1;
    m_caret = std::clamp(m_caret, 0, std::max(0, m_limit));
    const int current = m_fields.fieldAtPos(m_caret);
    if (current != m_lastReported) {
        QWidget* parent = parentWidget();
        if (notifyId != 0 && parent) {
            const QString line = m_fields.labelLine(current, sep());
            nyx::os::WndMessage m;
            m.msg = WM_TIMEEDIT_CHANGED;
            m.wParam = notifyId;
            if constexpr (Variant::vq4Dlg) {  // the library's texts are 16-bit
                m.payload = std::make_shared<std::vector<std::uint8_t>>(
                    reinterpret_cast<const std::uint8_t*>(line.utf16()),
                    reinterpret_cast<const std::uint8_t*>(line.utf16() + line.size()));
            } else {
                const QByteArray bytes = line.toLatin1();
                m.payload = std::make_shared<std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
            }
            LRESULT r = 0;
            nyx::os::sendMessage(nyx::qt::handleOf(parent), std::move(m), {}, &r);
        }
        m_lastReported = current;
    }
}

QString CTimeEdit::labelLineOf(const nyx::os::WndMessage& m) {
    if (!m.payload) return {};
    const auto& b = *m.payload;
    if constexpr (Variant::vq4Dlg)
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.data()), static_cast<qsizetype>(b.size() / 2));
    else
        return QString::fromLatin1(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

void CTimeEdit::GetCurrentField(int* index, double* minimum, double* range) {
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    SetCaretPos(start);
    const int field = m_fields.fieldAtPos(start);
    const auto& f = m_fields.field(field);
    if (index) *index = field;
    if (minimum) *minimum = f.spec.minimum;
    if (range) *range = f.spec.range;
}

void CTimeEdit::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: e->accept(); return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // the count runs over one hold of the key, however the window system
        // delivers its repeats; a press that comes after its hold has ended
        // steps nothing
        const nyx::qt::KeyPress kind = nyx::qt::keyPressKind(e);
        e->accept();
        if (kind == nyx::qt::KeyPress::Late) return;
        if (kind == nyx::qt::KeyPress::First) m_repeat = 0;
        const int n = m_repeat;
        m_repeat = n + 1;
        double delta = e->key() == Qt::Key_Up ? -1.111 : 1.111;
        if (n > 50) delta *= 10;
        if (n + 1 > 100) delta *= 10;
        if (n + 1 > 150) {
            delta *= 10;
            m_repeat = 200;
        }
        QWidget* parent = parentWidget();
        if (deltaId != 0 && parent) {
            nyx::controls::UpDownRecord rec{};
            rec.hwndFrom = nyx::qt::handleOf(this);
            rec.idFrom = deltaId;
            rec.code = nyx::qt::UDN_DELTAPOS;
            rec.iPos = 0;
            rec.iDelta = static_cast<std::int32_t>(delta);  // truncated toward zero
            nyx::os::WndMessage m;
            m.msg = deltaMessage;
            m.payload = nyx::os::WndMessage::makePayload(rec);
            LRESULT r = 0;
            nyx::os::sendMessage(nyx::qt::handleOf(parent), std::move(m), {}, &r);
        }
        e->accept();
        return;
    }
    default: break;
    }
    // Pasted text is typed character by character; a cut only copies, as
    // characters cannot be removed.
    if (e->matches(QKeySequence::Paste)) {
        e->accept();
        typeText(QGuiApplication::clipboard()->text());
        return;
    }
    if (e->matches(QKeySequence::Cut)) {
        e->accept();
        copy();
        return;
    }
    // Only digits overtype the text. The separator, typed as a user writes a
    // time out in full, moves on to the next field (at a field's start, where
    // the last digit's step has just put the caret, it is taken as read);
    // other characters would break the field layout and are dropped.
    const QString typed = e->text();
    if (typed.size() == 1 && typed[0].isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        e->accept();
        if (typed[0] == sep()) {
            const QString t = text();
            if (m_caret > 0 && m_caret <= t.size() && t[m_caret - 1] == sep()) return;
            const int next = t.indexOf(sep(), m_caret);
            if (next < 0) return;
            m_caret = next + 1;
            if (m_caret >= m_limit) m_caret = m_limit - 1;
            UpdateCurrentField(false, false);
            selectAtCaret();
            return;
        }
        if (typed[0] < u'0' || typed[0] > u'9') return;
        // a digit overtypes one character: a wider selection (a double click,
        // a drag) shrinks to its first character, so the fields keep their places
        if (selectedText().size() != 1) {
            m_caret = hasSelectedText() ? selectionStart() : cursorPosition();
            if (m_caret >= m_limit) m_caret = m_limit - 1;
            UpdateCurrentField(false, false);
            selectAtCaret();
        }
    }
    nyx::qt::Edit::keyPressEvent(e);
}

void CTimeEdit::keyReleaseEvent(QKeyEvent* e) {
    const int key = e->key();
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) return;
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        nyx::qt::Edit::keyReleaseEvent(e);
        ++m_caret;
        UpdateCurrentField(false, false);
        if (m_caret >= m_limit) m_caret = m_limit - 1;
        selectAtCaret();
        m_repeat = 0;
        return;
    }
    // a selection of more than one character (Ctrl+A, Shift with a key) waits
    // for the typing, which starts at its first character
    if (key != Qt::Key_Up && key != Qt::Key_Down && keepWideSelection()) {
        nyx::qt::Edit::keyReleaseEvent(e);
        return;
    }
    bool backwards = false;
    switch (key) {
    case Qt::Key_Left:
        --m_caret;
        backwards = true;
        break;
    case Qt::Key_Right: ++m_caret; break;
    case Qt::Key_Home: m_caret = 0; break;
    case Qt::Key_End: m_caret = m_limit - 1; break;
    default: break;
    }
    if (m_caret >= m_limit) m_caret = m_limit - 1;
    UpdateCurrentField(backwards, false);
    selectAtCaret();
    // the hold of Up or Down ends when its key is let go, which its next
    // press tells (a repeat comes as a release and a press)
    if (key != Qt::Key_Up && key != Qt::Key_Down) m_repeat = 0;
    nyx::qt::Edit::keyReleaseEvent(e);
}

void CTimeEdit::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        nyx::qt::Edit::mouseDoubleClickEvent(e);
        return;
    }
    // the whole time, as words end only at blanks: typing then overtypes it
    // from its start, as after Ctrl+A
    e->accept();
    selectAll();
    m_caret = 0;
    UpdateCurrentField(false, false);
}

void CTimeEdit::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        nyx::qt::Edit::mouseReleaseEvent(e);
        // a drag or a double click: the selection waits for the typing
        if (keepWideSelection()) return;
        m_caret = cursorPositionAt(e->position().toPoint());
        UpdateCurrentField(false, false);
        selectAtCaret();
        return;
    }
    if (e->button() == Qt::MiddleButton) {
        // the selection's text pasted at the pointer, typed as the keys would
        e->accept();
        if (!QGuiApplication::clipboard()->supportsSelection()) return;
        m_caret = cursorPositionAt(e->position().toPoint());
        UpdateCurrentField(false, false);
        selectAtCaret();
        typeText(QGuiApplication::clipboard()->text(QClipboard::Selection));
        return;
    }
    nyx::qt::Edit::mouseReleaseEvent(e);
}

void CTimeEdit::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* a : menu->actions()) {
        const QString name = a->objectName();
        if (name == QLatin1String("edit-cut") || name == QLatin1String("edit-delete")) {
            a->setEnabled(false);  // characters cannot be removed
        } else if (name == QLatin1String("edit-paste")) {
            QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
            connect(a, &QAction::triggered, this, [this] { typeText(QGuiApplication::clipboard()->text()); });
        }
    }
    menu->popup(e->globalPos());
}

void CTimeEdit::dropEvent(QDropEvent* e) {
    e->acceptProposedAction();
    m_caret = cursorPositionAt(e->position().toPoint());
    UpdateCurrentField(false, false);
    selectAtCaret();
    typeText(e->mimeData()->text());
}

void CTimeEdit::focusInEvent(QFocusEvent* e) {
    nyx::qt::Edit::focusInEvent(e);
    selectAtCaret();
}

}  // namespace NYX_CTL_BUILD_NS
