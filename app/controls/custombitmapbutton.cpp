/*
 * Draws a window's caption and runs its buttons, with one class in three roles: the set installed
 * on an owner, a button record inside that set, and the object behind a standalone control.
 * Install hooks the owner through an event filter and a caption painter; the filter turns mouse
 * events into button states and asks for a repaint, and paintCaption lays the buttons out afresh
 * before drawing. A left click on a system button becomes WM_SYSCOMMAND, one on an extra button a
 * notification. The first four entries of buttons_ must be the system buttons.
 */
#include "controls/custombitmapbutton.h"

#include "qt/look.h"
#include "qt/message.h"
#include "qt/notify.h"
#include "qt/resources.h"
#include "qt/tool_window.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>
#include <QWhatsThis>

#include <mutex>
#include <unordered_map>

namespace caption {

// Builds the metrics from the Qt style, taking the application's when w is null. Button sizes
// follow the title bar: a height of 24 gives buttons of 23 and a small caption of 18, while a
// height of 19 would give 14 and is raised to 15.
Metrics styleMetrics(const QWidget* w) {
    QStyle* s = w ? w->style() : QApplication::style();
    Metrics m;
    m.dlgFrameX = m.dlgFrameY = s->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) + 1;
    m.frameX = m.frameY = std::max(m.dlgFrameX, s->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, w));
    QStyleOptionTitleBar o;
    o.titleBarFlags = Qt::Window;
    m.captionHeight = s->pixelMetric(QStyle::PM_TitleBarHeight, &o, w);
    // the style has one title-bar height; a tool window's caption is the small one
    m.smCaptionHeight = std::max(15, m.captionHeight * 3 / 4);
    m.sizeX = m.sizeY = m.captionHeight - 1;
    m.smSizeX = m.smSizeY = m.smCaptionHeight;
    m.smIconX = s->pixelMetric(QStyle::PM_SmallIconSize, nullptr, w);
    return m;
}

}  // namespace caption

using namespace caption;

namespace {

// One set per owner: the owner map, guarded only around lookups and changes.
std::mutex g_mapLock;
// Callers must hold g_mapLock. Keys are bare addresses, so an entry has to go before its owner's
// address can be reused; Uninstall and the destroyed handler both see to that.
std::unordered_map<const QWidget*, CCustomBitmapButton*>& ownerMap() {
    static std::unordered_map<const QWidget*, CCustomBitmapButton*> m;
    return m;
}

// Takes the lock itself, and std::mutex is not recursive, so it must not be called with g_mapLock
// held.
CCustomBitmapButton* lookUp(const QWidget* w) {
    std::lock_guard<std::mutex> g(g_mapLock);
    auto it = ownerMap().find(w);
    return it == ownerMap().end() ? nullptr : it->second;
}

QFont captionFont(bool small) {
    QFont f = nyx::qt::dialogFont();
    f.setBold(true);
    if (small) f.setPixelSize(std::max(9, f.pixelSize() - 1));
    return f;
}

// Packs x into the low and y into the high 16 bits. The masks keep a negative coordinate out of
// the other half: (300, -2) becomes 0xFFFE012C.
LPARAM pointLParam(QPoint p) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(p.y() & 0xFFFF) << 16) |
                               static_cast<std::uint32_t>(p.x() & 0xFFFF));
}

}  // namespace

CCustomBitmapButton::CCustomBitmapButton() { OnThemeChanged(); }

CCustomBitmapButton::~CCustomBitmapButton() {
    Uninstall();
    delete wnd_;
}

CCustomBitmapButton* CCustomBitmapButton::setOf(const QWidget* owner) { return lookUp(owner); }

// ---- the set --------------------------------------------------------------------------------

int CCustomBitmapButton::Install(QWidget* owner, int iconId) {
    // An object with a window is a button or a control, not a set. The checks down to the map
    // lookup change nothing, so a refused Install leaves the object as it was.
    if (wnd_) return kWrongObject;
    if (!owner) return kBadArgument;
    if (installed_) return kAlreadyInstalled;
    auto* tw = dynamic_cast<nyx::qt::ToolWindow*>(owner);
    // only our frameless windows have a caption we draw
    if (!tw || !(tw->styleWord() & (WS_BORDER | WS_DLGFRAME))) return kNoCaption;
    {
        std::lock_guard<std::mutex> g(g_mapLock);
        // Two sets on one owner would both filter its events and paint its caption, so the second
        // is refused.
        if (ownerMap().count(owner)) return kBadArgument;
        ownerMap()[owner] = this;
        owner_ = tw;
        installed_ = true;
    }
    // an owner destroyed while installed leaves no stale entry in the map
    ownerGone_ = connect(owner, &QObject::destroyed, this, [this, owner] {
        {
            std::lock_guard<std::mutex> g(g_mapLock);
            // The derived destructors have already run when destroyed is emitted, so owner serves
            // only as a map key here.
            ownerMap().erase(owner);
            installed_ = false;
        }
        buttons_.clear();
        hot_ = pressed_ = -1;
        pressKind_ = 0;
    });
    owner->installEventFilter(this);
    ownerTracking_ = owner->hasMouseTracking();
    // Without tracking Qt reports moves only while a button is held, and no caption button would
    // turn hot. The old setting is put back by Uninstall.
    owner->setMouseTracking(true);
    tw->setCaptionPainter([this](QPainter& p, const QRect&, bool) { paintCaption(p); });
    nyx::qt::onMessageDefault(owner, WM_SYSCOMMAND, [tw](const nyx::qt::WndMessage& m) -> LRESULT {
        // The low four bits of the command word are reserved by Windows, so they are masked off
        // before comparing.
        switch (m.wParam & 0xFFF0) {
        case SC_CLOSE: tw->close(); break;
        case SC_MAXIMIZE: tw->showMaximized(); break;
        case SC_MINIMIZE: tw->showMinimized(); break;
        case SC_RESTORE: tw->showNormal(); break;
        case SC_CONTEXTHELP: QWhatsThis::enterWhatsThisMode(); break;
        default: break;
        }
        return 0;
    });
    iconId_ = iconId;
    // Added in the order of ButtonIndex, because the position in buttons_ decides which button is
    // close, maximize, minimize or help.
    static const int looks[kFirstExtra] = {1, 0, 0, 0};
    for (int look : looks) {
        const int r = AddButton(QRect(), 0, look, false);
        if (r != 0) {
            Uninstall();
            return r;
        }
    }
    // The first four AddButton calls do not lay out, so layout_ has no frame or caption height of
    // this owner until this call.
    LayoutCaption();
    tw->setCaptionHeight(layout_.frameY + layout_.captionHeight);
    return 0;
}

int CCustomBitmapButton::Uninstall() {
    if (!installed_) return 0;
    QWidget* owner = owner_;
    // Cut first, so that the owner's later destruction does not reach this object through the
    // lambda.
    disconnect(ownerGone_);
    {
        std::lock_guard<std::mutex> g(g_mapLock);
        ownerMap().erase(owner);
        installed_ = false;
        owner_ = nullptr;
    }
    if (owner) {
        owner->removeEventFilter(this);
        owner->setMouseTracking(ownerTracking_);
        if (auto* tw = dynamic_cast<nyx::qt::ToolWindow*>(owner)) tw->setCaptionPainter({});
        nyx::qt::onMessageDefault(owner, WM_SYSCOMMAND, {});
        if (QToolTip::isVisible()) QToolTip::hideText();
    }
    buttons_.clear();
    hot_ = pressed_ = -1;
    pressKind_ = 0;
    tooltipsMade_ = false;
    return 0;
}

// Appends a button record; only an installed set can do so. The id is what GetButton and the
// notifications use. The layout chooses the position, and the width of rect counts only with
// ownWidth.
int CCustomBitmapButton::AddButton(const QRect& rect, int id, int look, bool ownWidth) {
    if (!installed_) return kNotInstalled;
    if (look < 0 || look > 7) return kBadArgument;
    auto rec = std::make_unique<CCustomBitmapButton>();
    rec->rect_ = rect;
    rec->look_ = look;
    rec->recordStyle_ = kCaptionButton | (ownWidth ? DWORD(kOwnWidth) : DWORD(0));
    // the hidden child window carries the id and the enabled state
    rec->wnd_ = new QWidget(owner_);
    rec->wnd_->setObjectName(QStringLiteral("CCustomBitmapButton"));
    rec->wnd_->setProperty("nyxButtonId", id);
    rec->wnd_->setGeometry(rect);
    rec->wnd_->hide();
    rec->set_ = this;
    rec->active_ = active_;
    rec->OnThemeChanged();
    buttons_.push_back(std::move(rec));
    if (buttons_.size() > kFirstExtra) {
        LayoutCaption();
        owner_->update();
    }
    return 0;
}

CCustomBitmapButton* CCustomBitmapButton::GetButton(int id) const {
    if (!installed_) return nullptr;
    // Starts past the system buttons, which Install adds with id 0. Among equal ids the one added
    // first is returned.
    for (std::size_t i = kFirstExtra; i < buttons_.size(); ++i)
        if (buttons_[i]->id() == id) return buttons_[i].get();
    return nullptr;
}

CCustomBitmapButton* CCustomBitmapButton::button(int index) const {
    return index >= 0 && index < buttonCount() ? buttons_[static_cast<std::size_t>(index)].get() : nullptr;
}

int CCustomBitmapButton::InvalidateButtons() {
    if (installed_ && owner_) owner_->update();
    return 0;
}

DWORD CCustomBitmapButton::ownerStyle() const {
    if (!owner_) return 0;
    DWORD s = owner_->styleWord();
    // The live window state is merged in, since layoutCaption hides the extra buttons on
    // WS_MINIMIZE.
    if (owner_->isMinimized()) s |= WS_MINIMIZE;
    if (owner_->isMaximized()) s |= WS_MAXIMIZE;
    return s;
}

std::vector<Slot> CCustomBitmapButton::slotList() const {
    std::vector<Slot> s;
    for (const auto& b : buttons_) s.push_back({b->rect_, b->state_, b->ownWidth()});
    return s;
}

// Recomputes the button rectangles from the owner's present width and style and returns the
// minimum width, or -1 without an installed set. It works on copies from slotList and writes them
// back. in.themed stays false, so toWindow must be told false too, or the rectangles would lack
// the frame offset.
int CCustomBitmapButton::LayoutCaption() {
    if (!installed_ || !owner_) return -1;
    LayoutInput in;
    in.style = ownerStyle();
    in.exStyle = owner_->exStyleWord();
    in.windowWidth = owner_->width();
    in.metrics = styleMetrics(owner_);
    in.minTextWidth = QFontMetrics(captionFont((in.exStyle & WS_EX_TOOLWINDOW) != 0)).horizontalAdvance("W...");
    std::vector<Slot> s = slotList();
    layout_ = layoutCaption(in, s);
    toWindow(layout_, s, false);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        CCustomBitmapButton& b = *buttons_[i];
        b.rect_ = s[i].rect;
        b.state_ = s[i].state;
        if (b.wnd_) b.wnd_->setGeometry(b.rect_);
    }
    // what WM_GETMINMAXINFO raises: the smallest width the user may drag to
    minTrackWidth_ = std::max(minTrackWidth_, layout_.minWidth);
    return layout_.minWidth;
}

int CCustomBitmapButton::hitTest(QPoint p) const {
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (!buttons_[i]->rect_.isEmpty() && buttons_[i]->rect_.contains(p)) return static_cast<int>(i);
    return -1;
}

// ---- painting -------------------------------------------------------------------------------

void CCustomBitmapButton::paintCaption(QPainter& p) {
    // Layout comes first, so that drawing and later hit tests use the same rectangles. This is
    // also why a resize or a change of window state needs no more than an update.
    if (LayoutCaption() < 0) return;
    QWidget* owner = owner_;
    const QRect whole = owner->rect();
    // the frame around the body, as the system draws it for a dialog frame
    QStyleOptionFrame frame;
    frame.initFrom(owner);
    frame.rect = whole;
    frame.lineWidth = layout_.frameX;
    frame.midLineWidth = 0;
    frame.state |= QStyle::State_Raised;
    p.fillRect(whole.adjusted(0, 0, 0, 0), owner->palette().color(QPalette::Window));
    owner->style()->drawPrimitive(QStyle::PE_FrameWindow, &frame, &p, owner);

    const QRect area = layout_.area;
    if (area.isEmpty()) return;
    QImage buffer(area.size(), QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::transparent);
    {
        // The inner block ends this painter before buffer is drawn to the window.
        QPainter bp(&buffer);
        QStyleOptionTitleBar tb;
        tb.initFrom(owner);
        tb.rect = QRect(QPoint(0, 0), area.size());
        // Only the label is asked of the style, so it adds no buttons of its own beside ours.
        tb.subControls = QStyle::SC_TitleBarLabel;
        tb.titleBarFlags = Qt::Tool;
        tb.state = QStyle::State_Enabled | (active_ ? QStyle::State_Active : QStyle::State_None);
        tb.titleBarState = active_ ? int(QStyle::State_Active) : 0;  // the style reads activity from here
        tb.palette.setCurrentColorGroup(active_ ? QPalette::Active : QPalette::Inactive);
        owner->style()->drawComplexControl(QStyle::CC_TitleBar, &tb, &bp, owner);

        const DWORD style = ownerStyle();
        if (style & WS_SYSMENU) {
            const auto data = nyx::qt::resourceData("velmora", "icons/" + std::to_string(iconId_) + ".png");
            QImage icon;
            if (data && icon.loadFromData(reinterpret_cast<const uchar*>(data->data()), static_cast<int>(data->size()))) {
                const int sz = styleMetrics(owner).smIconX;
                bp.drawImage(QRect(2, (area.height() - sz) / 2, sz, sz), icon);
            }
        }
        bp.translate(-area.topLeft());  // the button rectangles are window coordinates
        for (int i = 0; i < buttonCount(); ++i) {
            if (buttons_[static_cast<std::size_t>(i)]->rect_.isEmpty()) continue;
            if (i < kFirstExtra) drawSystemButton(bp, i);
            else buttons_[static_cast<std::size_t>(i)]->DrawButton(bp);
        }
        bp.resetTransform();
        bp.setFont(captionFont(layout_.smallFont));
        // the style's title bar is the highlight colour while active, the window colour otherwise
        bp.setPen(active_ ? owner->palette().color(QPalette::Active, QPalette::HighlightedText)
                          : owner->palette().color(QPalette::Inactive, QPalette::WindowText));
        const QRect text(4, 0, area.width() - layout_.buttonWidth - 2 - 4, area.height());
        const Qt::Alignment align =
            Qt::AlignVCenter | ((owner_->exStyleWord() & WS_EX_RIGHT) ? Qt::AlignRight : Qt::AlignLeft);
        bp.drawText(text, align, bp.fontMetrics().elidedText(owner->windowTitle(), Qt::ElideRight, text.width()));
    }
    p.drawImage(area.topLeft(), buffer);
}

// Draws the style's push-button face with a standard icon on top. An already maximized or
// minimized owner gets the restore icon, matching the SC_RESTORE that act sends.
void CCustomBitmapButton::drawSystemButton(QPainter& p, int index) {
    const CCustomBitmapButton& b = *buttons_[static_cast<std::size_t>(index)];
    QWidget* owner = owner_;
    QStyleOptionButton o;
    o.initFrom(owner);
    o.rect = b.rect_;
    o.state = QStyle::State_Raised;
    if (b.state_ != kDisabled) o.state |= QStyle::State_Enabled;
    if (b.state_ == kPressed) o.state = (o.state & ~QStyle::State_Raised) | QStyle::State_Sunken;
    owner->style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &o, &p, owner);
    QStyle::StandardPixmap sp = QStyle::SP_TitleBarCloseButton;
    if (index == kMaximize) sp = owner->isMaximized() ? QStyle::SP_TitleBarNormalButton : QStyle::SP_TitleBarMaxButton;
    if (index == kMinimize) sp = owner->isMinimized() ? QStyle::SP_TitleBarNormalButton : QStyle::SP_TitleBarMinButton;
    if (index == kHelp) sp = QStyle::SP_TitleBarContextHelpButton;
    const QIcon icon = owner->style()->standardIcon(sp, nullptr, owner);
    // Two pixels are left free on each side: a 16 by 14 button asks for an icon of side 10.
    const int side = std::min(b.rect_.width(), b.rect_.height()) - 4;
    const QPixmap pm = icon.pixmap(QSize(side, side), b.state_ == kDisabled ? QIcon::Disabled : QIcon::Normal);
    const QPoint at = glyphOrigin(b.rect_, pm.size() / pm.devicePixelRatio()) + (b.state_ == kPressed ? QPoint(1, 1) : QPoint());
    p.drawPixmap(at, pm);
}

// Paints one extra button or a standalone control at rect_. Style and palette come from the set's
// owner when there is one, else from the control itself.
void CCustomBitmapButton::DrawButton(QPainter& p) {
    if (rect_.isEmpty()) return;
    QWidget* w = set_ && set_->owner_ ? static_cast<QWidget*>(set_->owner_) : wnd_.data();
    QImage buffer(rect_.size(), QImage::Format_ARGB32_Premultiplied);
    if (buffer.isNull()) return;
    buffer.fill(Qt::transparent);
    // The widget has the last word on the disabled state, so enabling or disabling it directly
    // takes effect here. Qt also counts a child of a disabled parent as disabled, so these buttons
    // follow their owner.
    if (wnd_ && wnd_->isEnabled() && state_ == kDisabled) state_ = kNormal;
    if (wnd_ && !wnd_->isEnabled()) state_ = kDisabled;
    // States 1 to 4 become colour indices 0 to 3, and looks 0 and 1 add 4 while inactive. A
    // pressed button (3) with look 1 in an inactive window gives 3 - 1 + 4 = 6.
    const int group = (look_ == 0 || look_ == 1) && !active_ ? 4 : 0;
    const int index = state_ - 1 + group;
    {
        QPainter bp(&buffer);
        // no theme strips exist: the push-button face of the style
        QStyleOptionButton o;
        if (w) o.initFrom(w);
        o.rect = QRect(QPoint(0, 0), rect_.size());
        o.state = QStyle::State_Raised;
        if (state_ != kDisabled) o.state |= QStyle::State_Enabled;
        if (state_ == kPressed) o.state = (o.state & ~QStyle::State_Raised) | QStyle::State_Sunken;
        QStyle* st = w ? w->style() : QApplication::style();
        st->drawPrimitive(QStyle::PE_PanelButtonCommand, &o, &bp, w);
    }
    // the monochrome glyph in the colour of the image index
    if (!mono_.isNull()) {
        const QPoint at = glyphOrigin(QRect(QPoint(0, 0), rect_.size()), mono_.size()) +
                          (state_ == kPressed ? QPoint(1, 1) : QPoint());
        inkGlyph(buffer, mono_, at, glyphColors_[static_cast<std::size_t>(index & 7)]);
    }
    p.drawImage(rect_.topLeft(), buffer);
}

// ---- records --------------------------------------------------------------------------------

// ---- the standalone control -----------------------------------------------------------------

class BitmapButtonControl : public QWidget {
public:
    BitmapButtonControl(QWidget* parent, int id, int look) : QWidget(parent), rec_(new CCustomBitmapButton) {
        setMouseTracking(true);
        setProperty("nyxButtonId", id);
        setProperty("nyxCtrlId", id);
        rec_->wnd_ = this;
        rec_->look_ = look;
        rec_->OnThemeChanged();
    }
    // rec_ is destroyed after this body, and its destructor deletes wnd_, which would be this
    // half-destroyed widget.
    ~BitmapButtonControl() override {
        rec_->wnd_ = nullptr;  // the object does not delete its own control
    }
    CCustomBitmapButton* record() const { return rec_.get(); }

protected:
    bool event(QEvent* e) override { return rec_->controlEvent(e) || QWidget::event(e); }

private:
    std::unique_ptr<CCustomBitmapButton> rec_;
};

// Returns null for a look outside 0 to 11, a wider range than AddButton takes. rect_ starts at (0,
// 0) because the control paints in its own coordinates.
QWidget* CCustomBitmapButton::CreateControl(QWidget* parent, const QRect& rect, int id, int look) {
    if (look < 0 || look > 11) return nullptr;
    auto* w = new BitmapButtonControl(parent, id, look);
    w->setGeometry(rect);
    w->record()->rect_ = QRect(QPoint(0, 0), rect.size());
    return w;
}

CCustomBitmapButton* CCustomBitmapButton::controlOf(QWidget* control) {
    auto* c = dynamic_cast<BitmapButtonControl*>(control);
    return c ? c->record() : nullptr;
}

// The control's own messages: paint, presses of both buttons, releases, moves and leaving.
bool CCustomBitmapButton::controlEvent(QEvent* e) {
    QWidget* w = wnd_;
    switch (e->type()) {
    case QEvent::Paint: {
        rect_ = w->rect();
        QPainter p(w);
        DrawButton(p);
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (!w->rect().contains(me->position().toPoint())) return false;
        const bool dbl = e->type() == QEvent::MouseButtonDblClick;
        // pressKind_ is 1 for left, 2 for left double, 3 for right, 4 for right double and 0 for
        // none; the caption's mouse handling uses the same codes.
        if (me->button() == Qt::LeftButton) pressKind_ = dbl ? 2 : 1;
        else if (me->button() == Qt::RightButton) pressKind_ = dbl ? 4 : 3;
        else return false;
        state_ = kPressed;
        w->update();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        const bool right = me->button() == Qt::RightButton;
        // Only the mouse button that began the press can end it; releasing the other one leaves
        // the press running.
        const bool matching = right ? (pressKind_ == 3 || pressKind_ == 4) : (pressKind_ == 1 || pressKind_ == 2);
        if (!matching) return false;
        const int kind = pressKind_;
        pressKind_ = 0;
        const bool inside = w->rect().contains(me->position().toPoint());
        state_ = inside ? kHot : kNormal;
        w->update();
        if (inside) {
            static const int codes[5] = {0, nyx::qt::NM_CLICK, nyx::qt::NM_DBLCLK, nyx::qt::NM_RCLICK, nyx::qt::NM_RDBLCLK};
            // Climbs to the nearest ancestor that is a NotifySink and tells that one alone;
            // without one the click is dropped.
            for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
                if (auto* sink = dynamic_cast<nyx::qt::NotifySink*>(p)) {
                    nyx::qt::Notification n;
                    n.msg = nyx::qt::WM_NOTIFY;
                    n.id = id();
                    n.code = codes[kind];
                    n.control = w;
                    sink->notify(n);
                    break;
                }
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        const bool inside = w->rect().contains(me->position().toPoint());
        // While a press is held, moving out shows the button as normal and coming back shows it
        // pressed again, since a release there would count.
        state_ = pressKind_ ? (inside ? kPressed : kNormal) : kHot;
        w->update();
        return true;
    }
    case QEvent::Leave:
        state_ = kNormal;
        w->update();
        return false;
    default:
        return false;
    }
}

int CCustomBitmapButton::id() const { return wnd_ ? wnd_->property("nyxButtonId").toInt() : 0; }

void CCustomBitmapButton::OnThemeChanged() {
    // No visual-style files exist here, so every look loads as the classic one:
    // the style's push-button face and the system's text colours for the glyph.
    const QPalette pal = QApplication::palette();
    // Entries 3 and 7 are the disabled state in the active and the inactive group, as DrawButton
    // computes its index.
    for (int i = 0; i < 8; ++i)
        glyphColors_[static_cast<std::size_t>(i)] =
            (i == 3 || i == 7) ? pal.color(QPalette::Disabled, QPalette::WindowText).rgb()
                               : pal.color(QPalette::Active, QPalette::ButtonText).rgb();
}

void CCustomBitmapButton::redraw() {
    if (standalone()) wnd_->update();
    // A record's child is hidden, so its place on the owner is repainted instead, or the whole
    // owner while the rectangle is empty.
    if (set_ && set_->owner_) set_->owner_->update(rect_.isEmpty() ? set_->owner_->rect() : rect_);
}

int CCustomBitmapButton::SetTooltipText(const QString& text) {
    if (installed_) return kWrongObject;
    // Kept even when kNoSet is returned. For a set's button storing it is enough, because
    // eventFilter reads the text at each ToolTip event.
    tooltip_ = text;
    if (standalone()) {
        wnd_->setToolTip(text);  // its own tooltip over its client rectangle
        return 0;
    }
    if (!set_ || !set_->installed_ || !lookUp(set_->owner_)) return kNoSet;
    set_->tooltipsMade_ = true;
    return 0;
}

int CCustomBitmapButton::SetGlyphBitmap(const QImage* mono) {
    if (installed_) return kWrongObject;
    if (!set_ && !standalone()) return kNoSet;
    // Cleared first, so null or an empty image removes the glyph, and a failed conversion leaves
    // none.
    mono_ = QImage();
    if (mono && !mono->isNull()) {
        mono_ = mono->convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::ThresholdDither);
        if (mono_.isNull()) return kNoMonoCopy;
    }
    redraw();
    return 0;
}

int CCustomBitmapButton::SetGlyphImage(const QImage& strip) {
    if (installed_) return kWrongObject;
    if (!set_ && !standalone()) return kNoSet;
    glyphImage_ = strip.copy();
    redraw();
    return 0;
}

int CCustomBitmapButton::SetButtonStyle(int look) {
    if (installed_) return kWrongObject;
    if (!set_ && !standalone()) return kNoSet;
    if (look < 0 || look > 11) return kBadArgument;
    look_ = look;
    OnThemeChanged();
    redraw();
    return 0;
}

int CCustomBitmapButton::EnableButton(bool enable) {
    if (installed_) return kWrongObject;
    if (!set_ && !standalone()) return kNoSet;
    // Both places change: DrawButton takes the disabled state from the widget and would otherwise
    // undo state_ at the next paint. Enabling lifts only kDisabled, so a hot or pressed button
    // stays so.
    if (wnd_) wnd_->setEnabled(enable);
    state_ = enable ? (state_ == kDisabled ? kNormal : state_) : kDisabled;
    redraw();
    return 0;
}

// ---- the mouse on the caption ---------------------------------------------------------------

void CCustomBitmapButton::setActive(bool active) {
    active_ = active ? 1 : 0;
    // Each record has its own copy, which DrawButton reads to choose the colour group.
    for (auto& b : buttons_) b->active_ = active_;
    if (owner_) owner_->update();
}

// Moves the hot mark to the button under pt and resets the one that had it. A disabled button
// keeps its state but still becomes hot_, so eventFilter swallows moves over it.
void CCustomBitmapButton::mouseMoveNc(QPoint pt) {
    const int found = hitTest(pt);
    if (found >= 0) {
        CCustomBitmapButton& b = *buttons_[static_cast<std::size_t>(found)];
        if (b.state_ != kDisabled) b.state_ = kHot;
        b.redraw();
    }
    if (hot_ >= 0 && hot_ != found && hot_ < buttonCount()) {
        CCustomBitmapButton& prev = *buttons_[static_cast<std::size_t>(hot_)];
        if (prev.state_ != kDisabled) prev.state_ = kNormal;
        prev.redraw();
    }
    hot_ = found;
}

// Returns true whenever pt lies on a button, which keeps the press from the owner. Only a single
// press activates the owner, since a double click follows one that already did so. pressed_ then
// stays set until the release, and moves go to mouseMoveCaptured.
bool CCustomBitmapButton::pressNc(QPoint pt, int kind) {
    const int found = hitTest(pt);
    if (found < 0) return false;
    if ((kind == 1 || kind == 3) && !active_) owner_->activateWindow();
    CCustomBitmapButton& b = *buttons_[static_cast<std::size_t>(found)];
    if (b.state_ == kDisabled) return true;  // swallowed: no capture, no move
    b.state_ = kPressed;
    pressed_ = found;
    pressKind_ = kind;
    b.redraw();
    return true;
}

void CCustomBitmapButton::mouseMoveCaptured(QPoint pt) {
    CCustomBitmapButton& b = *buttons_[static_cast<std::size_t>(pressed_)];
    if (b.state_ == kDisabled) return;
    b.state_ = b.rect_.contains(pt) ? kPressed : kNormal;
    b.redraw();
}

bool CCustomBitmapButton::release(QPoint pt, QPoint global, bool right) {
    const bool matching = right ? (pressKind_ == 3 || pressKind_ == 4) : (pressKind_ == 1 || pressKind_ == 2);
    if (!matching || pressed_ < 0) return false;
    // Copied, because the members are reset before act runs; code called from there then finds no
    // press under way.
    const int index = pressed_, kind = pressKind_;
    CCustomBitmapButton& b = *buttons_[static_cast<std::size_t>(index)];
    const bool inside = b.rect_.contains(pt) && b.state_ != kDisabled;
    pressed_ = -1;
    pressKind_ = 0;
    // A notified owner may delete this set or uninstall it, so no member is read after act until
    // both are ruled out.
    QPointer<CCustomBitmapButton> alive(this);
    if (inside) act(index, kind, global);
    // the hot state follows the cursor again
    if (alive && installed_ && owner_) mouseMoveNc(owner_->mapFromGlobal(global));
    return true;
}

// Right clicks on all buttons are reported to the owner, as are left clicks on extra buttons. A
// system button reacts to a single left click only; the second half of a double click does
// nothing, so double-clicking maximize does not toggle twice.
void CCustomBitmapButton::act(int index, int kind, QPoint global) {
    if (kind == 3 || kind == 4) {
        notifyOwner(buttons_[static_cast<std::size_t>(index)].get(), kind == 3 ? nyx::qt::NM_RCLICK : nyx::qt::NM_RDBLCLK);
        return;
    }
    if (index >= kFirstExtra) {
        notifyOwner(buttons_[static_cast<std::size_t>(index)].get(), kind == 1 ? nyx::qt::NM_CLICK : nyx::qt::NM_DBLCLK);
        return;
    }
    if (kind != 1) return;
    WPARAM sc = SC_CLOSE;
    if (index == kMaximize) sc = owner_->isMaximized() ? SC_RESTORE : SC_MAXIMIZE;
    if (index == kMinimize) sc = owner_->isMinimized() ? SC_RESTORE : SC_MINIMIZE;
    if (index == kHelp) sc = SC_CONTEXTHELP;
    // The command goes to the owner, for the handler set by Install; lParam holds the global
    // cursor position.
    nyx::qt::post(owner_, WM_SYSCOMMAND, sc, pointLParam(global));
}

void CCustomBitmapButton::notifyOwner(CCustomBitmapButton* b, int code) {
    auto* sink = dynamic_cast<nyx::qt::NotifySink*>(static_cast<QWidget*>(owner_));
    if (!sink) return;
    nyx::qt::Notification n;
    n.msg = nyx::qt::WM_NOTIFY;
    n.id = b->id();
    n.code = code;
    n.control = b->wnd_;
    sink->notify(n);
}

void CCustomBitmapButton::mouseLeave() {
    if (hot_ < 0) return;
    if (pressed_ >= 0) {
        owner_->update();
        return;
    }
    if (hot_ < buttonCount()) {
        CCustomBitmapButton& b = *buttons_[static_cast<std::size_t>(hot_)];
        if (b.state_ != kDisabled) b.state_ = kNormal;
        b.redraw();
    }
    hot_ = -1;
}

bool CCustomBitmapButton::eventFilter(QObject* watched, QEvent* e) {
    if (!installed_ || watched != owner_) return false;
    switch (e->type()) {
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        const QPoint pt = me->position().toPoint();
        if (pressed_ >= 0) {
            mouseMoveCaptured(pt);
            return true;
        }
        mouseMoveNc(pt);
        return hot_ >= 0;  // elsewhere the window may be following the mouse
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(e);
        const bool dbl = e->type() == QEvent::MouseButtonDblClick;
        // Qt sends the second press of a double click as MouseButtonDblClick, so a double click
        // arrives as kind 1 and then kind 2.
        if (me->button() == Qt::LeftButton) return pressNc(me->position().toPoint(), dbl ? 2 : 1);
        if (me->button() == Qt::RightButton) return pressNc(me->position().toPoint(), dbl ? 4 : 3);
        return false;
    }
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() != Qt::LeftButton && me->button() != Qt::RightButton) return false;
        return release(me->position().toPoint(), me->globalPosition().toPoint(), me->button() == Qt::RightButton);
    }
    case QEvent::Leave:
        mouseLeave();
        return false;
    case QEvent::ToolTip: {
        auto* he = static_cast<QHelpEvent*>(e);
        const int i = hitTest(he->pos());
        // Only an enabled extra button with text shows a tooltip; elsewhere one already showing is
        // hidden. The event is consumed either way.
        if (i >= kFirstExtra) {
            const CCustomBitmapButton& b = *buttons_[static_cast<std::size_t>(i)];
            if (b.state_ != kDisabled && !b.tooltip_.isEmpty()) {
                QToolTip::showText(he->globalPos(), b.tooltip_, owner_, b.rect_);
                return true;
            }
        }
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    case QEvent::ActivationChange:
        setActive(owner_->isActiveWindow());
        return false;
    case QEvent::WindowTitleChange:
    case QEvent::WindowStateChange:
    case QEvent::Resize:
        owner_->update();
        return false;
    default:
        return false;
    }
}
