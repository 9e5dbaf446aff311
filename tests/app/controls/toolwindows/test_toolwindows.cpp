// Caption buttons on a frameless tool window, driven with mouse events on the
// caption, and the foldable tool window on the virtual clock with the cursor
// moved for real.
#include "gui_fixture.h"
#include "qt/clock.h"
#include "qt/dialog_template.h"
#include "os/hwnd.h"
#include "qt/message.h"
#include "controls/toolwinbase.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QToolBar>

#include <cstdlib>

#include <memory>
#include <vector>

using namespace nyx::qt;
using nyx::qt::testing::GuiTest;
using namespace caption;

namespace {

// A captioned tool window that records its notifications and closes.
class SinkWindow : public ToolWindow, public NotifySink {
public:
    explicit SinkWindow(QWidget* owner) : ToolWindow(owner, 16) {
        setStyleWords(WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW);
        resize(220, 80);
    }
    LRESULT notify(Notification& n) override {
        got.push_back({n.id, n.code});
        return 0;
    }
    std::vector<std::pair<int, int>> got;
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* e) override {
        ++closes;
        ToolWindow::closeEvent(e);
    }
};

void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint local) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(local), w->mapToGlobal(QPointF(local)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void click(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    mouse(w, QEvent::MouseButtonPress, b, p);
    mouse(w, QEvent::MouseButtonRelease, b, p);
}

void doubleClick(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    click(w, p, b);
    mouse(w, QEvent::MouseButtonDblClick, b, p);
    mouse(w, QEvent::MouseButtonRelease, b, p);
}

void moveHeld(QWidget* w, QPoint p) {
    QMouseEvent e(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

constexpr int kExtraId = 77;

class CaptionButtons : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        frame = std::make_unique<QWidget>();
        win = std::make_unique<SinkWindow>(frame.get());
        win->setWindowTitle("Histogram");
        win->placeAt(QPoint(300, 200));
    }
    void TearDown() override {
        set.reset();
        win.reset();
        frame.reset();
        checkLeftovers();
        GuiTest::TearDown();
    }
    void installWithExtra() {
        set = std::make_unique<CCustomBitmapButton>();
        ASSERT_EQ(set->Install(win.get(), 0), 0);
        ASSERT_EQ(set->AddButton(QRect(0, 0, 13, 13), kExtraId, 0, true), 0);
        win->show();
        pump();
    }
    QPoint centre(int index) const { return set->button(index)->rect().center(); }

    std::unique_ptr<QWidget> frame;
    std::unique_ptr<SinkWindow> win;
    std::unique_ptr<CCustomBitmapButton> set;
};

}  // namespace

TEST_F(CaptionButtons, InstallResultsAndUninstall) {
    CCustomBitmapButton a, b;
    ToolWindow bare(frame.get(), 0);  // no caption
    QWidget plain;
    EXPECT_EQ(a.Install(&bare, 0), CCustomBitmapButton::kNoCaption);
    EXPECT_EQ(a.Install(&plain, 0), CCustomBitmapButton::kNoCaption);
    EXPECT_FALSE(bare.hasMouseTracking());  // nothing changed
    EXPECT_EQ(CCustomBitmapButton::setOf(&bare), nullptr);
    EXPECT_EQ(a.Install(nullptr, 0), CCustomBitmapButton::kBadArgument);
    EXPECT_EQ(a.AddButton(QRect(0, 0, 13, 13), kExtraId, 0, true), CCustomBitmapButton::kNotInstalled);

    ASSERT_EQ(a.Install(win.get(), 0), 0);
    EXPECT_EQ(a.Install(win.get(), 0), CCustomBitmapButton::kAlreadyInstalled);
    EXPECT_EQ(b.Install(win.get(), 0), CCustomBitmapButton::kBadArgument);  // another set, same owner
    EXPECT_EQ(CCustomBitmapButton::setOf(win.get()), &a);
    EXPECT_EQ(a.buttonCount(), 4);  // the system buttons
    EXPECT_EQ(a.AddButton(QRect(0, 0, 13, 13), kExtraId, 8, true), CCustomBitmapButton::kBadArgument);
    EXPECT_EQ(a.buttonCount(), 4);  // nothing added
    ASSERT_EQ(a.AddButton(QRect(0, 0, 13, 13), kExtraId, 0, true), 0);
    CCustomBitmapButton* rec = a.GetButton(kExtraId);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(a.GetButton(0), nullptr);  // system buttons are not extra buttons
    // record operations on the set, and installing a record, are the wrong object
    EXPECT_EQ(a.SetTooltipText("x"), CCustomBitmapButton::kWrongObject);
    EXPECT_EQ(rec->Install(win.get(), 0), CCustomBitmapButton::kWrongObject);
    EXPECT_EQ(rec->SetButtonStyle(12), CCustomBitmapButton::kBadArgument);
    EXPECT_EQ(rec->SetTooltipText("Fold"), 0);

    const QPoint where = rec->rect().center();
    ASSERT_EQ(a.Uninstall(), 0);
    EXPECT_EQ(a.GetButton(kExtraId), nullptr);
    EXPECT_EQ(CCustomBitmapButton::setOf(win.get()), nullptr);
    // the window's own handling again: a press where the button was starts a move
    win->show();
    pump();
    mouse(win.get(), QEvent::MouseButtonPress, Qt::LeftButton, QPoint(where.x(), 8));
    EXPECT_TRUE(win->movingByHand());
    mouse(win.get(), QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(where.x(), 8));
    EXPECT_TRUE(win->got.empty());
    // a set may be installed again after that
    EXPECT_EQ(b.Install(win.get(), 0), 0);
    // an owner destroyed while installed leaves its set uninstalled and the map clean
    auto gone = std::make_unique<SinkWindow>(frame.get());
    const QWidget* address = gone.get();
    CCustomBitmapButton c;
    ASSERT_EQ(c.Install(gone.get(), 0), 0);
    gone.reset();
    EXPECT_FALSE(c.installed());
    EXPECT_EQ(CCustomBitmapButton::setOf(address), nullptr);
    EXPECT_EQ(c.GetButton(0), nullptr);
}

TEST_F(CaptionButtons, PressStateMachine) {
    installWithExtra();
    const int extra = kFirstExtra;
    const QPoint in = centre(extra);
    const QPoint out(20, 8);  // caption, no button

    // press, leave, release outside: nothing
    mouse(win.get(), QEvent::MouseButtonPress, Qt::LeftButton, in);
    EXPECT_EQ(set->pressedIndex(), extra);
    EXPECT_EQ(set->button(extra)->state(), kPressed);
    moveHeld(win.get(), out);
    EXPECT_EQ(set->button(extra)->state(), kNormal);
    mouse(win.get(), QEvent::MouseButtonRelease, Qt::LeftButton, out);
    EXPECT_TRUE(win->got.empty());
    EXPECT_EQ(set->pressedIndex(), -1);
    EXPECT_FALSE(win->movingByHand());

    // back inside before the release: pressed again, and the release clicks
    mouse(win.get(), QEvent::MouseButtonPress, Qt::LeftButton, in);
    moveHeld(win.get(), out);
    moveHeld(win.get(), in);
    EXPECT_EQ(set->button(extra)->state(), kPressed);
    mouse(win.get(), QEvent::MouseButtonRelease, Qt::LeftButton, in);
    ASSERT_EQ(win->got.size(), 1u);
    EXPECT_EQ(win->got[0], std::make_pair(kExtraId, static_cast<int>(NM_CLICK)));
    EXPECT_EQ(set->button(extra)->state(), kHot);  // the hot state follows the cursor
    win->got.clear();

    // a double-click: NM_CLICK, then NM_DBLCLK; the right button: NM_RCLICK, NM_RDBLCLK
    doubleClick(win.get(), in);
    doubleClick(win.get(), in, Qt::RightButton);
    const std::vector<std::pair<int, int>> expected = {
        {kExtraId, NM_CLICK}, {kExtraId, NM_DBLCLK}, {kExtraId, NM_RCLICK}, {kExtraId, NM_RDBLCLK}};
    EXPECT_EQ(win->got, expected);
    win->got.clear();

    // a right click on close notifies with id 0 and leaves the window open
    click(win.get(), centre(kClose), Qt::RightButton);
    pump();
    ASSERT_EQ(win->got.size(), 1u);
    EXPECT_EQ(win->got[0], std::make_pair(0, static_cast<int>(NM_RCLICK)));
    EXPECT_TRUE(win->isVisible());
    win->got.clear();

    // a disabled button swallows the press: no capture, no notification, no move
    ASSERT_EQ(set->GetButton(kExtraId)->EnableButton(false), 0);
    const QPoint before = win->pos();
    mouse(win.get(), QEvent::MouseButtonPress, Qt::LeftButton, in);
    EXPECT_EQ(set->pressedIndex(), -1);
    EXPECT_FALSE(win->movingByHand());
    moveHeld(win.get(), in + QPoint(-40, 20));
    mouse(win.get(), QEvent::MouseButtonRelease, Qt::LeftButton, in);
    EXPECT_TRUE(win->got.empty());
    EXPECT_EQ(win->pos(), before);
    ASSERT_EQ(set->GetButton(kExtraId)->EnableButton(true), 0);

    // elsewhere on the caption the window moves by hand (offscreen)
    mouse(win.get(), QEvent::MouseButtonPress, Qt::LeftButton, out);
    EXPECT_TRUE(win->movingByHand());
    moveHeld(win.get(), out + QPoint(30, 10));
    mouse(win.get(), QEvent::MouseButtonRelease, Qt::LeftButton, out + QPoint(30, 10));
    EXPECT_EQ(win->pos(), before + QPoint(30, 10));

    // close: the first click of a double-click closes, the second does nothing
    doubleClick(win.get(), centre(kClose));
    pump();
    EXPECT_EQ(win->closes, 1);
    EXPECT_FALSE(win->isVisible());
    EXPECT_TRUE(win->got.empty());
}

TEST_F(CaptionButtons, TooltipAndCaptionDrawing) {
    installWithExtra();
    CCustomBitmapButton* rec = set->GetButton(kExtraId);
    const QImage glyph = CToolWinBase::fixedGlyph();
    ASSERT_EQ(rec->SetGlyphBitmap(&glyph), 0);
    ASSERT_EQ(rec->SetTooltipText("Click to fold up."), 0);
    EXPECT_EQ(rec->tooltipText(), "Click to fold up.");
    const QImage img = grab(win.get());
    // the glyph's box is inked in the button-text colour, 9 x 7, centred in the button
    const QRect r = rec->rect();
    const QPoint at = glyphOrigin(r, QSize(13, 10));
    const QRgb ink = rec->glyphColor(0);
    for (int x = 2; x <= 10; ++x) EXPECT_EQ(img.pixel(at + QPoint(x, 2)) & 0xFFFFFF, ink & 0xFFFFFF) << x;
    EXPECT_NE(img.pixel(at + QPoint(3, 3)) & 0xFFFFFF, ink & 0xFFFFFF);  // paper inside the box
    EXPECT_EQ(img.pixel(at + QPoint(6, 5)) & 0xFFFFFF, ink & 0xFFFFFF);  // the hourglass waist
    // the caption's minimum width covers the buttons and "W..."
    EXPECT_GT(set->minTrackWidth(), set->layout().buttonWidth);
}

// ---- the foldable tool window -----------------------------------------------------------------

namespace {

const DialogTemplate& toolTemplate(int id, int width) {
    const std::string text = "dialog " + std::to_string(id) + " \"Histogram\" " + std::to_string(width) +
                             " 60 toolwindow\n  static -1 \"Counts\" 7 7 40 8\nend\n";
    EXPECT_EQ(addTemplates("w03test", text, "toolwin.dlg"), "");
    return *findTemplate("w03test", id);
}

// Counts the window's moves and resizes.
class GeometryCount : public QObject {
public:
    int changes = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Move || e->type() == QEvent::Resize) ++changes;
        return false;
    }
};

class ToolWindows : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        frame = std::make_unique<QWidget>();
        timersBefore = activeTimerCount();
    }
    void TearDown() override {
        frame.reset();
        QCursor::setPos(QPoint(5, 5));
        pump();
        checkLeftovers();
        GuiTest::TearDown();
    }
    std::unique_ptr<CToolWinBase> make(int width, QPoint at) {
        auto w = std::make_unique<CToolWinBase>(toolTemplate(9001 + width, width), frame.get());
        EXPECT_TRUE(w->Create());
        EXPECT_FALSE(w->isVisible());  // the creator shows it
        w->placeAt(at);
        w->show();
        pump();
        return w;
    }
    QPoint foldButtonCentre(CToolWinBase& w) { return w.captionButtons()->GetButton(1025)->rect().center(); }
    void tick() {
        clock_.advance(CToolWinBase::kFoldTimerMs);
        pump();
    }
    void cursorTo(QPoint global) {
        QCursor::setPos(global);
        pump();
    }
    // On an X server the pointer's motion reaches the window a little later.
    bool hoverAt(CToolWinBase& w, QPoint local) {
        QCursor::setPos(w.mapToGlobal(local));
        return waitUntil([&] { return w.hover(); });
    }

    std::unique_ptr<QWidget> frame;
    int timersBefore = 0;
};

QRect rightAnchored(const QRect& before, QSize size) {
    return QRect(before.x() + before.width() - size.width(), before.y(), size.width(), size.height());
}

}  // namespace

TEST_F(ToolWindows, FoldAndExpandOnTheVirtualClock) {
    auto w = make(160, QPoint(300, 200));
    ASSERT_NE(w->captionButtons()->GetButton(1025), nullptr);
    CCustomBitmapButton* fold = w->captionButtons()->GetButton(1025);
    EXPECT_FALSE(w->foldMode());
    EXPECT_EQ(fold->tooltipText(), "Click to fold up.");
    EXPECT_EQ(fold->glyphBitmap(), CToolWinBase::fixedGlyph().convertToFormat(QImage::Format_Mono));
    EXPECT_EQ(fold->glyphImage().size(), QSize(11, 100));  // PNG 184
    EXPECT_EQ(fold->rect().width(), 13);
    EXPECT_EQ(activeTimerCount(), timersBefore + 1);
    const QRect full = w->geometry();
    EXPECT_EQ(w->fullSize(), full.size());
    EXPECT_TRUE(grab(w.get()).save("toolwin_fixed.png"));

    // the fold button sits left of close, 2 pixels apart
    const QRect closeRect = w->captionButtons()->button(kClose)->rect();
    EXPECT_EQ(fold->rect().x() + fold->rect().width() + 2, closeRect.x());

    cursorTo(w->mapToGlobal(QPoint(20, 40)));
    click(w.get(), foldButtonCentre(*w));
    pump();
    EXPECT_TRUE(w->foldMode());
    EXPECT_EQ(fold->tooltipText(), "Click to fix dialog.");
    EXPECT_EQ(fold->glyphBitmap(), CToolWinBase::foldGlyph().convertToFormat(QImage::Format_Mono));
    tick();
    EXPECT_EQ(w->geometry(), full);  // cursor inside: expanded, nothing moves

    // the cursor leaves: one tick clears the hover flag, the next folds
    cursorTo(QPoint(40, 700));
    tick();
    EXPECT_FALSE(w->hover());
    EXPECT_EQ(w->geometry(), full);
    tick();
    const QRect folded = rightAnchored(full, QSize(100, w->foldedHeight()));
    EXPECT_EQ(w->geometry(), folded);
    EXPECT_LT(w->foldedHeight(), 30);
    EXPECT_TRUE(grab(w.get()).save("toolwin_folded.png"));

    // a tick that changes nothing moves and resizes nothing
    GeometryCount count;
    w->installEventFilter(&count);
    tick();
    tick();
    EXPECT_EQ(count.changes, 0);
    w->removeEventFilter(&count);

    // back on the caption (left of the buttons): expanded to the full size
    EXPECT_TRUE(hoverAt(*w, QPoint(10, 6)));
    tick();
    EXPECT_EQ(w->geometry(), full);

    // a new full size from a subclass; the next tick applies it
    const QRect bigger(0, 0, 300, 150);
    w->SetFullRect(&bigger);
    tick();
    EXPECT_EQ(w->geometry(), rightAnchored(full, QSize(300, 150)));
    w->SetFullRect(nullptr);
    cursorTo(QPoint(40, 700));
    tick();
    tick();
    EXPECT_EQ(w->geometry().size(), QSize(100, w->foldedHeight()));
    EXPECT_TRUE(hoverAt(*w, QPoint(10, 6)));
    tick();
    EXPECT_EQ(w->geometry(), full);  // the size it had before

    // switched to fixed while folded: it stays folded
    cursorTo(QPoint(40, 700));
    tick();
    tick();
    ASSERT_EQ(w->geometry(), folded);
    click(w.get(), foldButtonCentre(*w));
    pump();
    EXPECT_FALSE(w->foldMode());
    cursorTo(QPoint(40, 700));
    tick();
    tick();
    EXPECT_EQ(w->geometry(), folded);

    // closing stops the timer first
    w->close();
    EXPECT_EQ(w->timerId(), 0u);
    EXPECT_EQ(activeTimerCount(), timersBefore);
    w.reset();
    EXPECT_EQ(activeTimerCount(), timersBefore);
}

TEST_F(ToolWindows, NarrowWindowGrowsToTheFoldedWidthAndScreenEdgesSetNoHover) {
    auto w = make(40, QPoint(500, 300));
    const QRect full = w->geometry();
    ASSERT_LT(full.width(), 100);
    cursorTo(w->mapToGlobal(QPoint(5, 30)));
    click(w.get(), foldButtonCentre(*w));
    cursorTo(QPoint(40, 700));
    tick();
    tick();
    // On an X server the pointer's earlier motion over the window can still
    // come in after the ticks (a loaded machine delivers it late); the timer
    // ends the hover once it sees the pointer outside, and the window folds.
    const QRect foldedRect = rightAnchored(full, QSize(100, w->foldedHeight()));
    waitUntil([&] {
        tick();
        return w->geometry() == foldedRect;
    }, 5000);
    EXPECT_EQ(w->geometry(), foldedRect);
    ASSERT_TRUE(waitUntil([&] {
        tick();
        return !w->hover();
    }));

    // hit tests at screen x = 0 or y = 0 do not count as hovering
    for (QPoint p : {QPoint(0, 310), QPoint(510, 0)}) {
        w->OnNcHitTest(p);
        EXPECT_FALSE(w->hover()) << p.x() << "," << p.y();
    }
    w->OnNcHitTest(QPoint(510, 310));
    EXPECT_TRUE(w->hover());
    w.reset();  // destroyed without a close: the timer dies with it
    EXPECT_EQ(activeTimerCount(), timersBefore);
}

TEST_F(ToolWindows, AFoldedWindowOverTheToolBarExpandsBelowTheFramesBars) {
    // (made first: the offscreen platform hands the pointer to the first window under it)
    auto w = make(200, QPoint(0, 0));
    // the program's frame: a menu bar and a tool bar with the "Cam" button
    QMainWindow main;
    main.menuBar()->addMenu(QStringLiteral("File"));
    QToolBar* bar = main.addToolBar(QStringLiteral("Camera Tools"));
    int camClicks = 0;
    QAction* cam = bar->addAction(QStringLiteral("Cam"));
    QObject::connect(cam, &QAction::triggered, [&] { ++camClicks; });
    main.setCentralWidget(new QWidget);
    main.setGeometry(0, 0, 700, 400);
    main.show();
    pump();
    const HWND previousMain = nyx::os::mainWindow();
    nyx::os::setMainWindow(handleOf(&main));
    QWidget* camButton = bar->widgetForAction(cam);
    const QPoint camAt = camButton->mapToGlobal(camButton->rect().center());
    const QRect bars(main.mapToGlobal(QPoint(0, 0)),
                     QPoint(main.mapToGlobal(QPoint(main.width() - 1, main.centralWidget()->y() - 1))));

    // a folded window whose strip the user left on the tool bar, right of the button
    w->move(camAt.x() + 30 - w->width() + 100, bar->mapToGlobal(QPoint(0, 0)).y());
    w->raise();  // a tool window stays above its frame
    pump();
    cursorTo(w->mapToGlobal(QPoint(20, 30)));
    click(w.get(), foldButtonCentre(*w));
    cursorTo(QPoint(650, 380));
    tick();
    tick();
    ASSERT_EQ(w->width(), 100);
    const QRect strip = w->geometry();
    ASSERT_TRUE(strip.intersects(bars));
    ASSERT_FALSE(strip.contains(camAt));

    // the pointer passes the strip on its way to the button: the window opens below the bars
    EXPECT_TRUE(hoverAt(*w, QPoint(10, 6)));
    tick();
    EXPECT_EQ(w->geometry().size(), w->fullSize());
    EXPECT_FALSE(w->geometry().intersects(bars));
    EXPECT_GT(w->geometry().top(), bars.bottom());
    if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir) {
        QImage shot(main.size(), QImage::Format_RGB32);
        {
            QPainter p(&shot);
            p.drawPixmap(0, 0, main.grab());
            p.drawPixmap(w->geometry().topLeft() - main.geometry().topLeft(), w->grab());
        }
        shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/toolwin_expanded_below_bars.png"));
    }
    // and the click meant for the button reaches it
    cursorTo(camAt);
    EXPECT_EQ(QApplication::widgetAt(camAt), camButton);
    QTest::mouseClick(camButton, Qt::LeftButton);
    EXPECT_EQ(camClicks, 1);
    tick();
    tick();
    EXPECT_EQ(w->width(), 100);  // folded again where it was last expanded: off the bars
    EXPECT_FALSE(w->geometry().intersects(bars));
    w.reset();
    nyx::os::setMainWindow(previousMain);
}

namespace {

class SinkPanel : public QWidget, public NotifySink {
public:
    LRESULT notify(Notification& n) override {
        got.push_back({n.id, n.code});
        return 0;
    }
    std::vector<std::pair<int, int>> got;
};

}  // namespace

TEST_F(CaptionButtons, StandaloneControlNotifiesItsParent) {
    SinkPanel panel;
    panel.resize(100, 60);
    QWidget* c = CCustomBitmapButton::CreateControl(&panel, QRect(10, 10, 20, 18), 88, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(CCustomBitmapButton::CreateControl(&panel, QRect(0, 0, 5, 5), 89, 12), nullptr);
    CCustomBitmapButton* rec = CCustomBitmapButton::controlOf(c);
    ASSERT_NE(rec, nullptr);
    const QImage glyph = CToolWinBase::foldGlyph();
    EXPECT_EQ(rec->SetGlyphBitmap(&glyph), 0);  // no set needed outside a caption
    EXPECT_EQ(rec->SetTooltipText("Fold"), 0);
    EXPECT_EQ(c->toolTip(), "Fold");

    const QPoint in(10, 9), out(40, 9);
    click(c, in);
    doubleClick(c, in, Qt::RightButton);
    mouse(c, QEvent::MouseButtonPress, Qt::LeftButton, in);
    moveHeld(c, out);
    EXPECT_EQ(rec->state(), kNormal);
    mouse(c, QEvent::MouseButtonRelease, Qt::LeftButton, out);  // released outside: nothing
    const std::vector<std::pair<int, int>> expected = {{88, NM_CLICK}, {88, NM_RCLICK}, {88, NM_RDBLCLK}};
    EXPECT_EQ(panel.got, expected);
    // the glyph shows centred on the button face
    const QImage img = grab(c);
    const QPoint at = glyphOrigin(QRect(0, 0, 20, 18), QSize(13, 10));
    EXPECT_EQ(img.pixel(at + QPoint(2, 1)) & 0xFFFFFF, rec->glyphColor(0) & 0xFFFFFF);
}
