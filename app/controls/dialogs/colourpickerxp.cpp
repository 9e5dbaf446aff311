/*
 * Implements a button that shows a colour and drops down a palette to change it. A click creates
 * the popup, which takes the mouse and keyboard until it ends and then reports back once through
 * SelectionEnded. That call releases the button and, if a colour was chosen, stores it and
 * messages the parent. The popup's m_done flag decides who reports: choose sets it before closing,
 * otherwise hideEvent reports a cancel. Button and popup hold each other through QPointer, since
 * either can go first.
 */
#include "controls/dialogs/colourpickerxp.h"

#include "qt/control_classes.h"
#include "qt/message.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <array>
#include <mutex>

namespace {

constexpr int kCell = 18;
constexpr int kMargin = 4;
constexpr int kMoreHeight = 22;

// The palette, row by row from dark to light.
constexpr std::array<COLORREF, CColourPopup::kColours> kPalette = {
    RGBRef(0x00, 0x00, 0x00), RGBRef(0x99, 0x33, 0x00), RGBRef(0x33, 0x33, 0x00), RGBRef(0x00, 0x33, 0x00),
    RGBRef(0x00, 0x33, 0x66), RGBRef(0x00, 0x00, 0x80), RGBRef(0x33, 0x33, 0x99), RGBRef(0x33, 0x33, 0x33),
    RGBRef(0x80, 0x00, 0x00), RGBRef(0xFF, 0x66, 0x00), RGBRef(0x80, 0x80, 0x00), RGBRef(0x00, 0x80, 0x00),
    RGBRef(0x00, 0x80, 0x80), RGBRef(0x00, 0x00, 0xFF), RGBRef(0x66, 0x66, 0x99), RGBRef(0x80, 0x80, 0x80),
    RGBRef(0xFF, 0x00, 0x00), RGBRef(0xFF, 0x99, 0x00), RGBRef(0x99, 0xCC, 0x00), RGBRef(0x33, 0x99, 0x66),
    RGBRef(0x33, 0xCC, 0xCC), RGBRef(0x33, 0x66, 0xFF), RGBRef(0x80, 0x00, 0x80), RGBRef(0x99, 0x99, 0x99),
    RGBRef(0xFF, 0x00, 0xFF), RGBRef(0xFF, 0xCC, 0x00), RGBRef(0xFF, 0xFF, 0x00), RGBRef(0x00, 0xFF, 0x00),
    RGBRef(0x00, 0xFF, 0xFF), RGBRef(0x00, 0xCC, 0xFF), RGBRef(0x99, 0x33, 0x66), RGBRef(0xC0, 0xC0, 0xC0),
    RGBRef(0xFF, 0x99, 0xCC), RGBRef(0xFF, 0xCC, 0x99), RGBRef(0xFF, 0xFF, 0x99), RGBRef(0xCC, 0xFF, 0xCC),
    RGBRef(0xCC, 0xFF, 0xFF), RGBRef(0x99, 0xCC, 0xFF), RGBRef(0xCC, 0x99, 0xFF), RGBRef(0xFF, 0xFF, 0xFF),
};

}  // namespace

// Red sits in the low byte, the reverse of QRgb: 0x0066FF gives red 0xFF, green 0x66, blue 0.
QColor colourOf(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

COLORREF colorRefOf(const QColor& c) { return RGBRef(c.red(), c.green(), c.blue()); }

// ---- the button ------------------------------------------------------------------

CColourPickerXP::CColourPickerXP(QWidget* parent, nyx::qt::NotifySink* sink, int id)
    : QPushButton(parent), nyx::qt::ControlLink(this, sink, id) {
    connect(this, &QPushButton::clicked, this, [this] { DropDown(); });
}

CColourPickerXP::~CColourPickerXP() {
    // The popup is also a child widget, which the QWidget destructor would delete; doing it here
    // ends it while the button's own members still exist.
    if (m_popup) delete m_popup.data();
}

void CColourPickerXP::SetColor(COLORREF c) {
    // The top byte is dropped so that comparisons with palette entries hold. Setting a colour this
    // way sends no message to the parent.
    m_color = c & 0x00FFFFFF;
    update();
}

void CColourPickerXP::DropDown() {
    // One palette at a time; m_popup stays set until SelectionEnded clears it.
    if (m_popup) return;
    m_popup = new CColourPopup(this, m_color);
    // A popup is a top-level window, so its position must be in global coordinates.
    const QPoint below = mapToGlobal(QPoint(0, height()));
    m_popup->move(below);
    m_popup->show();
    // Keeps the button drawn as pressed while the palette is open; SelectionEnded raises it again.
    setDown(true);
}

void CColourPickerXP::SelectionEnded(bool chosen, COLORREF c) {
    m_popup = nullptr;  // it deletes itself
    setDown(false);
    if (!chosen) return;
    // Stored before the message goes out, so a parent that calls GetColor in its handler already
    // sees the new value.
    SetColor(c);
    // the parent (a dialog page) takes the colour from the notification
    if (QWidget* p = parentWidget())
        nyx::os::sendMessage(nyx::qt::handleOf(p), {CPN_SELENDOK, m_color, static_cast<LPARAM>(controlId()), {}}, {},
                             nullptr);
}

void CColourPickerXP::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.text.clear();
    p.drawControl(QStyle::CE_PushButtonBevel, opt);
    const QRect r = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
    // colour swatch, caption, drop arrow
    const int side = std::max(6, r.height() - 6);
    // The square is centred vertically: contents 17 high from y 0 give side 11 and rows 3 to 13.
    const QRect swatch(r.left() + 3, r.center().y() - side / 2, side, side);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.setBrush(isEnabled() ? colourOf(m_color) : palette().color(QPalette::Disabled, QPalette::Button));
    p.drawRect(swatch.adjusted(0, 0, -1, -1));
    const int arrowW = 7;
    // Ends four pixels short of the arrow, which is 7 wide and 3 deep.
    const QRect text(swatch.right() + 4, r.top(), r.right() - arrowW - 4 - swatch.right() - 4, r.height());
    p.drawText(text, Qt::AlignCenter | Qt::TextSingleLine, this->text());
    const QPoint a(r.right() - arrowW, r.center().y() - 1);
    const QPolygon arrow{{a.x(), a.y()}, {a.x() + arrowW - 1, a.y()}, {a.x() + arrowW / 2, a.y() + arrowW / 2}};
    p.setBrush(p.pen().color());
    p.drawPolygon(arrow);
}

void CColourPickerXP::registerClass() {
    // Repeated calls are harmless: the class is registered on the first one.
    static std::once_flag once;
    std::call_once(once, [] {
        nyx::qt::registerControlClass("CColourPickerXP", [](const nyx::qt::ControlClassContext& ctx) -> QWidget* {
            return new CColourPickerXP(ctx.parent, ctx.sink, ctx.tpl.id);
        });
    });
}

// ---- the palette -----------------------------------------------------------------

CColourPopup::CColourPopup(CColourPickerXP* picker, COLORREF current)
    : QWidget(picker, Qt::Popup), m_picker(picker), m_current(current) {
    setAttribute(Qt::WA_DeleteOnClose);
    // Without tracking, moves arrive only while a button is held and the hot cell would not follow
    // the pointer.
    setMouseTracking(true);
    setFont(picker->font());
    const int rows = kColours / kColumns;
    // Five rows of eight cells give 152 by 124: 4 + 90 + 4 + 22 + 4 in height. moreRect relies on
    // the same sum.
    setFixedSize(2 * kMargin + kColumns * kCell, 2 * kMargin + rows * kCell + kMargin + kMoreHeight);
}

COLORREF CColourPopup::paletteColour(int index) {
    return index >= 0 && index < kColours ? kPalette[static_cast<std::size_t>(index)] : 0;
}

QRect CColourPopup::cellRect(int index) const {
    // Row-major order: index 13 is column 5, row 1, so its cell starts at (94, 22). The index is
    // not checked here.
    return QRect(kMargin + (index % kColumns) * kCell, kMargin + (index / kColumns) * kCell, kCell, kCell);
}

QRect CColourPopup::moreRect() const {
    const int top = kMargin + (kColours / kColumns) * kCell + kMargin;
    return QRect(kMargin, top, width() - 2 * kMargin, kMoreHeight);
}

int CColourPopup::hitTest(const QPoint& p) const {
    for (int i = 0; i < kColours; ++i)
        if (cellRect(i).contains(p)) return i;
    // Cells touch without gaps, so only the margins and points outside give -1.
    return moreRect().contains(p) ? kColours : -1;
}

void CColourPopup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    for (int i = 0; i < kColours; ++i) {
        const QRect cell = cellRect(i);
        const COLORREF c = kPalette[static_cast<std::size_t>(i)];
        if (i == m_hot || c == m_current) {
            p.setPen(palette().color(QPalette::Highlight));
            p.setBrush(i == m_hot ? palette().color(QPalette::Highlight).lighter(170) : Qt::NoBrush);
            p.drawRect(cell.adjusted(0, 0, -1, -1));
        }
        p.setPen(palette().color(QPalette::Dark));
        p.setBrush(colourOf(c));
        // Leaves three pixels free on each side of the 18-pixel cell, where the highlight drawn
        // before stays visible.
        p.drawRect(cell.adjusted(3, 3, -4, -4));
    }
    const QRect more = moreRect();
    p.setPen(palette().color(m_hot == kColours ? QPalette::Highlight : QPalette::Mid));
    p.setBrush(m_hot == kColours ? palette().color(QPalette::Highlight).lighter(170) : palette().color(QPalette::Button));
    p.drawRect(more.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(more, Qt::AlignCenter, QStringLiteral("More Colors..."));
}

void CColourPopup::mouseMoveEvent(QMouseEvent* e) {
    const int hot = hitTest(e->position().toPoint());
    if (hot != m_hot) {
        m_hot = hot;
        update();
    }
}

void CColourPopup::mouseReleaseEvent(QMouseEvent* e) {
    const int hit = hitTest(e->position().toPoint());
    // A release on a margin inside the palette does nothing and leaves it open; one outside closes
    // it as a cancel.
    if (hit >= 0) choose(hit);
    else if (!rect().contains(e->position().toPoint())) close();
}

void CColourPopup::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) close();
    else QWidget::keyPressEvent(e);
}

void CColourPopup::choose(int hit) {
    if (m_done) return;
    if (hit < kColours) {
        // Must come before close(), which hides the popup at once: hideEvent would otherwise
        // report a cancel first.
        m_done = true;
        const COLORREF c = kPalette[static_cast<std::size_t>(hit)];
        QPointer<CColourPickerXP> picker = m_picker;
        close();
        if (picker) picker->SelectionEnded(true, c);
        return;
    }
    // "More Colors...": the palette goes, the colour dialog asks
    m_done = true;
    // Copied to locals because the dialog runs its own event loop. If the button is destroyed
    // meanwhile, its destructor deletes this popup too, so no member may be touched after the
    // dialog returns.
    QPointer<CColourPickerXP> picker = m_picker;
    const COLORREF current = m_current;
    close();
    if (!picker) return;
    const QColor chosen = QColorDialog::getColor(colourOf(current), picker->window());
    // A cancelled dialog returns an invalid colour, which ends the selection with the old colour
    // kept.
    if (picker) picker->SelectionEnded(chosen.isValid(), chosen.isValid() ? colorRefOf(chosen) : current);
}

void CColourPopup::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // Reached with m_done unset when the palette goes without a choice, such as on Escape; the
    // button still has to be told so that it rises and can open again.
    if (!m_done && m_picker) {
        m_done = true;
        m_picker->SelectionEnded(false, m_current);
    }
}
