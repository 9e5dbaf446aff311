// Balloons at a control with their texts, closed by the time-out on the
// virtual clock or by the events their options name, listed while they live;
// the frameless tool window placed at a screen point and moved by its
// caption; context help of a control by its id.
#include "gui_fixture.h"
#include "qt/balloon.h"
#include "qt/help.h"
#include "qt/tool_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <cstdlib>

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

// Runs balloons, the caption window and F1 help against real widgets, with a main window and one
// button built afresh for each test. Input is sent as Qt events and followed by pump(), so that
// its effects have happened before they are checked. Time-outs follow the test clock, which moves
// only when a test advances it. The list of live balloons is shared by the whole program, so
// balloons are closed before the window goes and none is counted by the next test.
class Balloons : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        win = std::make_unique<QMainWindow>();
        // The window owns the button; this pointer is valid only until win is reset.
        button = new QPushButton("Indicator", win.get());
        button->setGeometry(100, 80, 120, 30);
        win->setGeometry(50, 50, 500, 300);
        win->show();
        pump();
    }
    void TearDown() override {
        // Closing comes first and is followed by a pump, so balloons are dealt with while the
        // window they were shown over still exists.
        Balloon::closeAll();
        pump();
        win.reset();
        GuiTest::TearDown();
    }
    std::unique_ptr<QMainWindow> win;
    QPushButton* button = nullptr;
};

TEST_F(Balloons, ShowsItsTextsAtTheControlAndEndsAfterItsTimeOut) {
    Balloon* b = Balloon::showAt(button, "Camera Version Info!", "Firmware 1.07\r\nInterface 2.1", BalloonIcon::Information,
                                 BALLOON_CLOSE_ON_MOUSEMOVE | BALLOON_CLOSE_ON_KEY | BALLOON_NO_FADE, kBalloonLongMs);
    pump();
    ASSERT_EQ(Balloon::live().size(), 1u);
    EXPECT_EQ(Balloon::live()[0], b);
    EXPECT_EQ(b->title(), "Camera Version Info!");
    EXPECT_EQ(b->timeoutMs(), 15000u);
    const QPoint centre = button->mapToGlobal(button->rect().center());
    // showAt anchors the balloon at the centre of the control, in screen coordinates.
    EXPECT_EQ(b->anchor(), centre);
    EXPECT_TRUE(b->isVisible());
    // the tip points at the anchor: the balloon hangs just below it, beside it
    EXPECT_EQ(b->geometry().top(), centre.y());
    EXPECT_LE(b->geometry().left(), centre.x());
    const QImage img = grab(b);
    EXPECT_TRUE(img.save(QString::fromStdString(::testing::TempDir()) + "/balloon.png"));
    // the body is filled, its text drawn in the text colour somewhere in it
    const QColor base = b->palette().color(QPalette::ToolTipBase);
    // This pixel lies in the middle, four rows above the bottom edge, where the fill shows without
    // text.
    EXPECT_EQ(QColor(img.pixel(img.width() / 2, img.height() - 4)), base);
    // Counts dark pixels, leaving out the top 16 rows and a margin of 4 at the other edges so that
    // tip and border do not count as text. A threshold of 50 proves that something was written
    // without depending on exact glyph shapes.
    int inked = 0;
    for (int y = 16; y < img.height() - 4; ++y)
        for (int x = 4; x < img.width() - 4; ++x) inked += QColor(img.pixel(x, y)).lightness() < 100;
    EXPECT_GT(inked, 50);
    EXPECT_GT(img.width(), QFontMetrics(b->font()).horizontalAdvance("Firmware 1.07"));
    // Only a real X11 screen shows what lies behind the balloon; a grab of the widget alone
    // cannot.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // on the screen: above the body, away from the tip, the window below shows (not black)
        ASSERT_TRUE(QTest::qWaitForWindowExposed(b));
        // Both windows are painted again so that the screen holds their current content when it is
        // captured.
        b->repaint();
        win->repaint();
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir)
            screen.copy(b->geometry().adjusted(-40, -40, 40, 40)).save(QString::fromStdString(std::string(dir) + "/balloon_x11.png"));
        // A point just inside the top right corner of the balloon's rectangle but outside its
        // drawn shape. It must show the same colour as the main window has at that screen
        // position.
        const QPoint clear = b->geometry().topRight() + QPoint(-2, 2);
        const QImage below = win->grab().toImage();
        ASSERT_TRUE(win->geometry().contains(clear));
        EXPECT_EQ(QColor(screen.pixel(clear)), QColor(below.pixel(win->mapFromGlobal(clear))));
        EXPECT_EQ(QColor(screen.pixel(b->geometry().center().x(), b->geometry().bottom() - 4)), base);
    }

    // One millisecond short of the 15000 the balloon is still listed; the next one ends it.
    clock_.advance(14999);
    pump();
    EXPECT_EQ(Balloon::live().size(), 1u);
    clock_.advance(1);
    pump();
    EXPECT_TRUE(Balloon::live().empty());
}

TEST_F(Balloons, CloseEventsFollowTheOptions) {
    // Each option is paired once with its own event and once with a foreign one, so an option that
    // closes on too much fails as well.
    struct Case {
        std::uint32_t options;
        QEvent::Type event;
        bool closes;
    } cases[] = {
        {BALLOON_CLOSE_ON_LBUTTON, QEvent::MouseButtonPress, true},
        {BALLOON_CLOSE_ON_LBUTTON, QEvent::KeyPress, false},
        {BALLOON_CLOSE_ON_KEY, QEvent::KeyPress, true},
        {BALLOON_CLOSE_ON_KEY, QEvent::MouseMove, false},
        {BALLOON_CLOSE_ON_MOUSEMOVE, QEvent::MouseMove, true},
        {BALLOON_CLOSE_ON_MOUSEMOVE, QEvent::MouseButtonPress, false},
    };
    for (const Case& c : cases) {
        // The time-out of 0 means none, so only the event can close the balloon.
        Balloon::show("Info!", "Text", BalloonIcon::Warning, QPoint(200, 200), c.options, 0);
        pump();
        switch (c.event) {
        // The input goes to the main window, not to the balloon: events elsewhere in the program
        // close it too.
        case QEvent::MouseButtonPress: QTest::mouseClick(win.get(), Qt::LeftButton, {}, QPoint(5, 5)); break;
        case QEvent::KeyPress: QTest::keyClick(win.get(), Qt::Key_A); break;
        default: {
            // The move is built by hand with no button held and handed straight to the window, so
            // it does not depend on a real pointer.
            QMouseEvent move(QEvent::MouseMove, QPointF(300, 250), win->mapToGlobal(QPointF(300, 250)), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(win.get(), &move);
            break;
        }
        }
        pump();
        EXPECT_EQ(Balloon::live().empty(), c.closes) << c.options << " " << c.event;
        // Half of the cases leave their balloon open, and it would spoil the next case's check.
        Balloon::closeAll();
        pump();
    }
    // without a time-out it stays however far the clock goes
    Balloon::show("Info!", "Text", BalloonIcon::None, QPoint(10, 10), 0, 0);
    clock_.advance(100000);
    pump();
    EXPECT_EQ(Balloon::live().size(), 1u);
}

TEST_F(Balloons, ToolWindowPlacedAtAPointMovesByItsCaption) {
    ToolWindow tool(win.get(), 16);
    tool.setWindowTitle("Histogram");
    tool.resize(200, 120);
    tool.placeAt(QPoint(600, 400));
    tool.show();
    pump();
    EXPECT_EQ(tool.pos(), QPoint(600, 400));
    EXPECT_TRUE(tool.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(tool.parentWidget(), win.get());  // owned by the frame, a window of its own
    EXPECT_TRUE(tool.isWindow());
    // caption buttons take their presses; elsewhere the caption drags the window
    int buttonPresses = 0;
    // The return value tells whether the press was taken. With a width of 200 the button area
    // starts at x = 184, so the press at 192 is taken and the later one at 20 is left to drag the
    // window.
    tool.setCaptionPress([&](QPoint p) { return p.x() >= tool.width() - 16 && ++buttonPresses; });
    bool painted = false;
    tool.setCaptionPainter([&](QPainter& p, const QRect& cap, bool) {
        painted = true;
        p.fillRect(cap, QColor(0, 0, 128));
    });
    QTest::mousePress(&tool, Qt::LeftButton, {}, QPoint(tool.width() - 8, 8));
    QTest::mouseRelease(&tool, Qt::LeftButton, {}, QPoint(tool.width() - 8, 8));
    EXPECT_EQ(buttonPresses, 1);
    EXPECT_EQ(tool.pos(), QPoint(600, 400));
    QTest::mousePress(&tool, Qt::LeftButton, {}, QPoint(20, 8));
    EXPECT_TRUE(tool.movingByHand());  // offscreen the window manager cannot move it
    // The pointer goes from 20,8 to 70,38 with the left button held, a shift of 50,30, which takes
    // the window from 600,400 to 650,430.
    QMouseEvent move(QEvent::MouseMove, QPointF(70, 38), tool.mapToGlobal(QPointF(70, 38)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&tool, &move);
    // The window has already moved, so this local point now lies further along on the screen. The
    // release must end the drag without adding another shift.
    QTest::mouseRelease(&tool, Qt::LeftButton, {}, QPoint(70, 38));
    EXPECT_EQ(tool.pos(), QPoint(650, 430));
    EXPECT_FALSE(tool.movingByHand());
    const QImage img = grab(&tool);
    EXPECT_TRUE(img.save(QString::fromStdString(::testing::TempDir()) + "/tool_window.png"));
    EXPECT_TRUE(painted);
    EXPECT_EQ(QColor(img.pixel(5, 5)), QColor(0, 0, 128));
}

TEST_F(Balloons, ContextHelpShowsTheTextOfTheControlsId) {
    // Help texts are shared by the whole program, so the test starts from an empty set and clears
    // its own at the end.
    clearHelpTexts();
    setHelpText(1005 + 0x50000, "Shows the camera's state.");
    // The source is asked by id. The first edit's text exists only here, while id 0x50000 + 1999
    // is known neither here nor to setHelpText.
    setHelpTextSource([](std::uint32_t id) -> std::optional<std::string> {
        return id == 0x50000 + 1006 ? std::optional<std::string>("Exposure time.") : std::nullopt;
    });
    QWidget dlg;
    auto* edit = new QLineEdit(&dlg);
    edit->setProperty("nyxCtrlId", 0x50000 + 1006);
    auto* none = new QLineEdit(&dlg);
    none->setProperty("nyxCtrlId", 0x50000 + 1999);
    none->move(0, 40);
    dlg.show();
    ASSERT_TRUE(enableContextHelp(&dlg));
    // Keyboard focus belongs to the active window, so the dialog is activated before the edit is
    // given the focus.
    QApplication::setActiveWindow(&dlg);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F1);
    pump();
    QWidget* popup = nullptr;
    // Qt shows this help in a top-level widget of a private class, so it can only be recognised by
    // its class name.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits("QWhatsThat")) popup = w;
    ASSERT_TRUE(popup);
    // The first popup has to be gone before the second F1, or the search below would find it
    // again.
    QWhatsThis::hideText();
    pump();
    // a control without a text gets nothing; F1 then reaches the control
    none->setFocus();
    QTest::keyClick(none, Qt::Key_F1);
    pump();
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_FALSE(w->isVisible() && w->inherits("QWhatsThat"));
    clearHelpTexts();
}
