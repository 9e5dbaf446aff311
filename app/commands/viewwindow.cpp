/*
 * Shows a block of text in a scrollable MDI child window. SetText copies the text, cuts it into
 * lines and sizes the scroll bars in lines and columns; paintEvent turns the bar positions back
 * into pixels with the character size measured in the constructor. Create wraps the widget in a
 * sub-window and watches it, so that its closing reaches onClosed with the tag of the latest
 * SetText.
 */
#include "commands/viewwindow.h"

#include "qt/mdi.h"
#include "services/gui/aboutdlg.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScrollBar>

#include <cstring>

namespace {
constexpr int kCommentIcon = 693;  // the text window's icon
// Bits of the Win32 window style word; Create looks at these four and ignores the rest.
constexpr std::uint32_t kWsVisible = 0x10000000, kWsSysMenu = 0x80000, kWsMinimizeBox = 0x20000,
                        kWsMaximizeBox = 0x10000;
}

CViewWindow::CViewWindow() {
    // a fixed-pitch font 14 pixels high, extra light
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(14);
    font.setWeight(QFont::ExtraLight);
    viewport()->setFont(font);
    const QFontMetrics fm(font);
    // At least 1, because visibleLines and visibleColumns divide by these sizes.
    lineHeight_ = std::max(1, fm.height() + fm.leading());
    charWidth_ = std::max(1, fm.averageCharWidth());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(1);
}

CViewWindow::~CViewWindow() = default;

bool CViewWindow::Create(const QString& title, std::uint32_t style, const QRect& rect, nyx::qt::MdiArea* area) {
    if (!area) return false;
    QMdiSubWindow* sub = area->addChild(this, rect);
    if (!sub) return false;
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // CustomizeWindowHint drops the default title bar buttons, so only those asked for by the
    // style appear.
    Qt::WindowFlags flags = Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (style & kWsSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & kWsMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
    if (style & kWsMaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
    // Changing the flags hides a widget in Qt, so show() has to come after this.
    sub->setWindowFlags(flags);
    sub->setWindowTitle(title);
    sub->setWindowIcon(VelmoraIcon(kCommentIcon));
    if (rect.isValid()) sub->setGeometry(rect);
    // The Close event goes to the sub-window, not to this widget, hence the filter.
    sub->installEventFilter(this);
    if (style & kWsVisible) sub->show();
    return true;
}

// The style contains the visible, system menu and minimize bits but not 0x10000, so the window has
// no maximize button.
QMdiSubWindow* CViewWindow::Create(const QString& title, const QRect& rect, nyx::qt::MdiArea* area) {
    return Create(title, 0x50CE0000u, rect, area) ? subWindow() : nullptr;
}

QMdiSubWindow* CViewWindow::subWindow() const {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* sub = qobject_cast<QMdiSubWindow*>(w)) return sub;
    return nullptr;
}

bool CViewWindow::eventFilter(QObject* watched, QEvent* e) {
    // closing the window tells the frame, which forgets it
    if (watched == subWindow() && e->type() == QEvent::Close && !closedReported_) {
        // Set before the callback, so a further Close event, even one arriving during it, is not
        // reported again.
        closedReported_ = true;
        if (onClosed) onClosed(ownerTag_);
    }
    return QAbstractScrollArea::eventFilter(watched, e);
}

// CR, LF and CR LF each end one line. "a\r\n\nb" gives "a", an empty line and "b"; a break at the
// very end adds no empty line.
std::vector<std::string> CViewWindow::SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

void CViewWindow::SetText(const char* text, int length, int ownerTag) {
    // Ends at the first zero or after `length` bytes; a null text or a length of 0 or less leaves
    // the window empty.
    text_.assign(text ? text : "", text && length > 0 ? strnlen(text, static_cast<std::size_t>(length)) : 0);
    ownerTag_ = ownerTag;
    filled_ = true;
    lines_ = SplitLines(text_);
    longest_ = 0;
    for (const std::string& l : lines_) longest_ = std::max(longest_, static_cast<int>(l.size()));
    updateBars();
    viewport()->update();
}

int CViewWindow::visibleLines() const { return viewport()->height() / lineHeight_; }
int CViewWindow::visibleColumns() const { return viewport()->width() / charWidth_; }
int CViewWindow::firstLine() const { return verticalScrollBar()->value(); }
int CViewWindow::firstColumn() const { return horizontalScrollBar()->value(); }

// The bars count lines and columns: the top is the first line, the bottom the
// last page; a resize keeps the position, clamped to the new maximum.
void CViewWindow::updateBars() {
    const int lines = visibleLines(), columns = visibleColumns();
    // With 100 lines and 30 visible the last position is 70; when all lines fit, the range is 0
    // and the bar disappears.
    verticalScrollBar()->setRange(0, std::max(0, lineCount() - lines));
    verticalScrollBar()->setPageStep(std::max(1, lines));
    horizontalScrollBar()->setRange(0, std::max(0, longest_ - columns));
    horizontalScrollBar()->setPageStep(std::max(1, columns));
}

void CViewWindow::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateBars();
}

void CViewWindow::paintEvent(QPaintEvent*) {
    if (!filled_) return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Text));
    const QFontMetrics fm(viewport()->font());
    const int first = firstLine();
    const int x = -firstColumn() * charWidth_;
    // visibleLines counts whole lines only; the extra row fills the partly visible strip at the
    // bottom.
    const int rows = visibleLines() + 1;
    // drawText takes the baseline as y, so the ascent is added to the top of the row.
    for (int i = 0; i < rows && first + i < lineCount(); ++i)
        p.drawText(x, i * lineHeight_ + fm.ascent(), QString::fromLatin1(lines_[first + i].c_str()));
}
