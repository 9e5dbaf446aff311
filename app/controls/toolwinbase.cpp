/*
 * Hosts a template's dialog under a caption and folds the window to a narrow strip when the cursor
 * leaves it. The constructors build the frame and body; Create must follow, as it measures the
 * full and folded sizes, installs the fold button and starts the timer. An application-wide event
 * filter sets hover_ when the mouse is over the window, and the timer tick clears it once the
 * cursor is outside. The tick is also where the window is resized, from foldMode_, hover_ and
 * expanded_ together. A click on the fold button only changes the mode and its look.
 */
#include "controls/toolwinbase.h"

#include "controls/monitorrect.h"
#include "services/gui/aboutdlg.h"

#include "qt/clock.h"
#include "qt/message.h"
#include "qt/resources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>

#include <stdexcept>
#include <string>

using namespace caption;

namespace {

// The fold button's glyphs: 13 of 16 bits per row used, most significant leftmost, 0 = ink.
constexpr std::uint16_t kFixedRows[10] = {0xFFFC, 0xFFFC, 0xC01C, 0xD05C, 0xD8DC,
                                          0xDDDC, 0xD8DC, 0xD05C, 0xC01C, 0xFFFC};
constexpr std::uint16_t kFoldRows[10] = {0xFFFC, 0xC01C, 0xDFDC, 0xDFDC, 0xDFDC,
                                         0xDFDC, 0xDFDC, 0xDFDC, 0xC01C, 0xFFFC};

constexpr int kPngFixed = 184;
constexpr int kPngFold = 185;

// A PNG resource of the program's module; null when there is none.
QImage loadPng(int id) {
    const std::string name = "png/velmora/" + std::to_string(id) + ".png";
    const auto data = nyx::qt::resourceData("velmora", name);
    QImage img;
    // Data that cannot be decoded leaves the image null as well, so the caller treats it like a
    // missing resource.
    if (data) img.loadFromData(reinterpret_cast<const uchar*>(data->data()), static_cast<int>(data->size()), "PNG");
    return img;
}

// Registration comes first so that the lookup can find the template. An unknown id throws, which
// ends the window's construction.
const nyx::qt::DialogTemplate& velmoraTemplate(int id) {
    RegisterVelmoraDialogs();
    const nyx::qt::DialogTemplate* t = nyx::qt::findTemplate("velmora", id);
    if (!t) throw std::runtime_error("no dialog template " + std::to_string(id) + " in velmora");
    return *t;
}

// The window style words a template stands for.
void styleOf(const nyx::qt::DialogTemplate& t, DWORD& style, DWORD& exStyle) {
    style = WS_POPUP;
    exStyle = 0;
    if (!t.has(nyx::qt::DS_NOCAPTION)) style |= WS_CAPTION;
    // A system menu needs a caption to sit in, so a template without caption gets none, whatever
    // else it says.
    if (!t.has(nyx::qt::DS_NOSYSMENU) && !t.has(nyx::qt::DS_NOCAPTION)) style |= WS_SYSMENU;
    if (t.has(nyx::qt::DS_RESIZABLE)) style |= WS_THICKFRAME;
    if (t.has(nyx::qt::DS_TOOLWINDOW)) exStyle |= WS_EX_TOOLWINDOW;
    if (t.has(nyx::qt::DS_CONTEXTHELP)) exStyle |= WS_EX_CONTEXTHELP;
}

}  // namespace

CToolWinBase::CToolWinBase(int templateId, QWidget* parent) : nyx::qt::ToolWindow(parent, 0) {
    build(velmoraTemplate(templateId));
}

CToolWinBase::CToolWinBase(const nyx::qt::DialogTemplate& tpl, QWidget* parent) : nyx::qt::ToolWindow(parent, 0) {
    // This path does not go through velmoraTemplate, so the registration is done here.
    RegisterVelmoraDialogs();
    build(tpl);
}

void CToolWinBase::build(const nyx::qt::DialogTemplate& tpl) {
    templateId_ = tpl.id;
    setWindowTitle(QString::fromStdString(tpl.title));
    DWORD style, exStyle;
    styleOf(tpl, style, exStyle);
    setStyleWords(style, exStyle);

    // the body: the template's dialog inside the frame, below the caption
    body_ = new nyx::qt::Dialog(tpl, nullptr);
    // The dialog is made without a parent and then embedded; the Qt::Widget flag turns it from a
    // window of its own into a child.
    body_->setParent(this, Qt::Widget);
    LayoutInput in;
    in.style = style;
    in.exStyle = exStyle;
    in.metrics = styleMetrics(this);
    // Only the frame and caption sizes are wanted from the layout, so no button slots are passed.
    std::vector<Slot> none;
    const Layout l = layoutCaption(in, none);
    const bool captioned = (style & WS_CAPTION) != 0;
    const int fx = captioned ? l.frameX : 0, fy = captioned ? l.frameY : 0;
    const int top = captioned ? fy + l.captionHeight : 0;
    body_->move(fx, top);
    // With a frame of 3, a caption of 20 and a body of 200 x 100, the body sits at (3, 23) and the
    // window becomes 206 x 126. Without a caption the body fills the whole window.
    resize(body_->width() + 2 * fx, body_->height() + top + fy);

    onMessage(this, nyx::os::WM_TIMER, [this](const nyx::qt::WndMessage& m) -> LRESULT {
        OnTimer(static_cast<std::uintptr_t>(m.wParam));
        return 0;
    });
    // Mouse events go to the child widgets, not to this window, so the filter is set on the
    // application and picks out its own.
    qApp->installEventFilter(this);
}

CToolWinBase::~CToolWinBase() {
    // The filter goes first so that no event reaches the window while it is being taken apart.
    qApp->removeEventFilter(this);
    OnDestroy();
    if (buttons_) {
        buttons_->Uninstall();
        buttons_.reset();
    }
}

bool CToolWinBase::Create() { return OnInitDialog(); }

QImage CToolWinBase::fixedGlyph() { return monoGlyph(kFixedRows, 10, 13); }
QImage CToolWinBase::foldGlyph() { return monoGlyph(kFoldRows, 10, 13); }

bool CToolWinBase::OnInitDialog() {
    body_->createModeless();  // the dialog's own initialisation and data exchange
    // Taken after the body's own initialisation, so that any size it settles on there is included.
    full_ = geometry();
    const QRect client = body_->geometry();
    hide();
    // What remains is the caption and frame less one pixel: 126 - 100 - 1 = 25 in the example
    // above. Only this height is used; the folded width is kFoldedWidth.
    folded_ = QRect(full_.topLeft(), QSize(full_.width(), full_.height() - client.height() - 1));
    buttons_ = std::make_unique<CCustomBitmapButton>();
    buttons_->Install(this, templateId_);  // a window without caption gets no fold button
    buttons_->AddButton(QRect(0, 0, 13, 13), kFoldButtonId, 0, true);
    if (buttons_->GetButton(kFoldButtonId)) {
        // Two nulls flip the mode before the branch flips it back, so the window stays fixed and
        // just gets its glyph and tooltip. initialised_ is still false, which keeps it hidden for
        // the creator to place.
        OnCaptionButton(nullptr, nullptr);
        hover_ = true;
    }
    // timerId_ stays 0 if the timer could not be started, and nothing is killed later.
    if (nyx::qt::setTimer(nyx::qt::handleOf(this), 1, kFoldTimerMs)) timerId_ = 1;
    initialised_ = true;
    return true;
}

// A real click enters with the current mode and leaves with the other one: from fixed, the else
// branch loads the fold glyph and sets foldMode_.
void CToolWinBase::OnCaptionButton(const nyx::qt::Notification* hdr, LRESULT* result) {
    if (!hdr && !result) foldMode_ = !foldMode_;
    QImage png;
    QImage glyph;
    if (foldMode_) {
        png = loadPng(kPngFixed);
        glyph = fixedGlyph();
        foldMode_ = false;
    } else {
        png = loadPng(kPngFold);
        glyph = foldGlyph();
        foldMode_ = true;
    }
    if (initialised_) show();
    if (CCustomBitmapButton* b = buttons_ ? buttons_->GetButton(kFoldButtonId) : nullptr) {
        if (!png.isNull()) b->SetGlyphImage(png);
        b->SetGlyphBitmap(&glyph);
        // foldMode_ already holds the new mode here, so the text names what the next click will
        // do.
        b->SetTooltipText(foldMode_ ? QStringLiteral("Click to fix dialog.") : QStringLiteral("Click to fold up."));
    }
}

void CToolWinBase::OnNcHitTest(QPoint screen) {
    // A point with either coordinate 0 does not count as hovering.
    if (screen.x() != 0 && screen.y() != 0) hover_ = true;
}

void CToolWinBase::OnNcMouseMove(int, QPoint screen) { OnNcHitTest(screen); }

// hover_ is only ever cleared here, by comparing the cursor with the window, because leaving it
// produces no event the filter handles.
void CToolWinBase::OnTimer(std::uintptr_t) {
    const QPoint cursor = QCursor::pos();
    const bool wasExpanded = expanded_;
    const bool installed = buttons_ && buttons_->installed();
    QRect r = geometry();
    if (hover_) {
        if (foldMode_ && !expanded_ && r.contains(cursor)) {
            // expand, keeping the top-right corner; a window that would open
            // over the frame's menu or tool bars goes below them, so it never
            // takes a click meant for a button it passed over
            r = QRect(r.x() + r.width() - full_.width(), r.y(), full_.width(), full_.height());
            r.moveTopLeft(KeepOffMainWindowBars(r.topLeft(), r.size()));
            setGeometry(r);
        }
        // r is the rectangle after expanding, so the test uses the place the window now has. If
        // the cursor is outside, the next tick folds it.
        if (!r.contains(cursor)) hover_ = false;
        if (!wasExpanded && installed) buttons_->InvalidateButtons();
        expanded_ = true;
    } else {
        if (foldMode_ && expanded_) {
            r = QRect(r.x() + r.width() - kFoldedWidth, r.y(), kFoldedWidth, folded_.height());
            setGeometry(r);
        }
        if (wasExpanded && installed) buttons_->InvalidateButtons();
        expanded_ = false;
    }
}

void CToolWinBase::SetFullRect(const QRect* r) {
    if (r) {
        saved_ = full_;
        full_ = *r;
    } else {
        full_ = saved_;
    }
    // While the window is hovered and expanded this clears expanded_, so the next tick with the
    // cursor inside expands again, to the new size. Without hover it changes nothing.
    if (foldMode_) expanded_ = expanded_ != hover_;
}

LRESULT CToolWinBase::notify(nyx::qt::Notification& n) {
    if (n.msg == nyx::qt::WM_NOTIFY && n.id == kFoldButtonId && n.code == nyx::qt::NM_CLICK) {
        LRESULT r = 0;
        OnCaptionButton(&n, &r);
        return r;
    }
    // Everything but the fold button's click belongs to the dialog in the body.
    return body_->notify(n);
}

void CToolWinBase::OnClose() {
    if (timerId_) nyx::qt::killTimer(nyx::qt::handleOf(this), timerId_);
    timerId_ = 0;
}

void CToolWinBase::OnDestroy() {
    // Runs once only, so a second call neither kills the timer nor uninstalls the buttons again.
    if (destroyed_) return;
    destroyed_ = true;
    if (timerId_) nyx::qt::killTimer(nyx::qt::handleOf(this), timerId_);
    timerId_ = 0;
    if (buttons_) buttons_->Uninstall();
}

void CToolWinBase::closeEvent(QCloseEvent* e) {
    OnClose();
    nyx::qt::ToolWindow::closeEvent(e);
}

bool CToolWinBase::eventFilter(QObject* watched, QEvent* e) {
    // every hit test over the window reaches the hover detection, except those
    // over a caption button, which the caption answers itself
    const QEvent::Type t = e->type();
    if (t != QEvent::MouseMove && t != QEvent::Enter && t != QEvent::HoverMove) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != this || !watched->isWidgetType()) return false;
    QPoint global;
    if (t == QEvent::Enter) global = static_cast<QEnterEvent*>(e)->globalPosition().toPoint();
    else if (t == QEvent::MouseMove) global = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
    else global = w->mapToGlobal(static_cast<QHoverEvent*>(e)->position().toPoint());
    if (buttons_ && buttons_->installed() && buttons_->hitTest(mapFromGlobal(global)) >= 0) return false;
    OnNcHitTest(global);
    // False on each path: the filter only watches, and the event still reaches its widget.
    return false;
}
