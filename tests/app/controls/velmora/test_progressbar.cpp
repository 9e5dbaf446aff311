// The status bar's progress bar: where it sits in its pane, the pane's text
// around it, following the pane, and what happens without a main window.
#include "controls/progressbar.h"
#include "control_input.h"
#include "gui_fixture.h"
#include "qt/message.h"
#include "qt/status_bar.h"

#include <QFontMetrics>
#include <QMainWindow>
#include <QProgressBar>

#include <memory>

using namespace nyx;
using nyx::qt::testing::GuiTest;
using velmora_controls::CProgressBar;

namespace {

// Checks where a progress bar lies inside a status bar pane and what happens to the pane's text
// during and after its life. ProgressFrame builds a window with three panes and, unless told
// otherwise, registers it as the main window, which is how a bar finds its status bar; the
// destructor body unregisters the window before the window member is destroyed. Tests that depend
// on layout pump or wait first, then compare the bar with its pane or with expected(), which works
// out the rectangle on its own.
struct ProgressFrame {
    explicit ProgressFrame(bool mainWindow = true) {
        status = new qt::StatusBar(&win);
        status->setIndicators({0, 100, 101});
        status->setPaneInfo(1, 100, 0, 160);
        status->setPaneInfo(2, 101, 0, 120);
        win.setStatusBar(status);
        win.setCentralWidget(new QWidget);
        win.resize(640, 300);
        if (mainWindow) os::setMainWindow(qt::handleOf(&win));
        win.show();
    }
    ~ProgressFrame() { os::setMainWindow(nullptr); }
    QMainWindow win;
    qt::StatusBar* status;
};

class ProgressBar : public GuiTest {};

// The bar's rectangle as a pane, a message and a share make it.
QRect expected(const qt::StatusBar* sb, int pane, const QString& message, int size) {
    const QFontMetrics fm(sb->font());
    const QRect r = sb->paneRect(pane);
    int left = r.left(), right = r.left() + r.width();
    // The bar starts four space widths after the text, measured in the status bar's font; with no
    // message it starts at the pane's left edge.
    if (!message.isEmpty()) left += fm.horizontalAdvance(message) + 4 * fm.horizontalAdvance(QLatin1Char(' '));
    // The share applies to what the message leaves, not to the whole pane. With a pane from 0 to
    // 400, left at 100 and size 50, right drops by 300 * 50 / 100 to 250 and the bar is 150 wide.
    right -= (right - left) * (100 - size) / 100;
    // Without this a message wider than the pane would give a negative width.
    right = std::max(right, left);
    const int h = r.height();
    return QRect(left, r.top() + h / 10, right - left, h - 2 * (h / 10));
}

TEST_F(ProgressBar, FillsItsShareOfThePaneAfterTheMessage) {
    ProgressFrame f;
    pump();
    const QRect pane = f.status->paneRect(0);
    ASSERT_GT(pane.width(), 200);
    {
        CProgressBar bar(QString(), 100, 1000, true, 0);
        ASSERT_TRUE(bar.IsValid());
        const QRect g = bar.bar()->geometry();
        EXPECT_EQ(g.left(), pane.left());
        EXPECT_EQ(g.width(), pane.width());
        EXPECT_EQ(g.top() - pane.top(), pane.height() / 10);
        // QRect::bottom() is top + height - 1 for both rectangles, so the ones cancel and the
        // difference is the plain margin.
        EXPECT_EQ(pane.bottom() - g.bottom(), pane.height() / 10);
    }
    {
        const QString msg = QStringLiteral("Saving image 12");
        CProgressBar bar(msg, 50, 1000, false, 0);
        const QRect g = bar.bar()->geometry();
        EXPECT_EQ(g, expected(f.status, 0, msg, 50));
        EXPECT_GT(g.left(), pane.left() + QFontMetrics(f.status->font()).horizontalAdvance(msg));
        // Integer division can cost a pixel: 301 free pixels give a bar of 151, and 302 differs
        // from 301 by one.
        EXPECT_NEAR(g.width() * 2, pane.right() + 1 - g.left(), 1);
        EXPECT_EQ(f.status->paneText(0), msg);
        bar.SetPos(600);
        pump();
        controls_test::saveShot(GuiTest::grab(&f.win), "progressbar_half");
    }
    {
        // a message wider than the pane leaves the bar no width
        CProgressBar bar(QString(80, QLatin1Char('W')), 80, 1000, false, 2);
        EXPECT_EQ(bar.bar()->geometry().width(), 0);
    }
}

TEST_F(ProgressBar, DeletingGivesThePaneItsTextBack) {
    ProgressFrame f;
    pump();
    f.status->setPaneText(0, QStringLiteral("Camera busy"));
    f.status->setPaneText(2, QStringLiteral("1024 x 768"));
    for (int pane : {0, 2}) {
        auto bar = std::make_unique<CProgressBar>(QStringLiteral("Progress"), 80, 100, true, pane);
        ASSERT_TRUE(bar->IsValid());
        EXPECT_EQ(f.status->paneText(pane), QStringLiteral("Progress"));
        bar->SetText(QStringLiteral("Item 3"));
        EXPECT_EQ(f.status->paneText(pane), QStringLiteral("Item 3"));
        // Destruction is the step under test: it has to happen before the pane texts are read
        // below.
        bar.reset();
    }
    // The earlier "Camera busy" does not come back in pane 0, while pane 2 recovers exactly what
    // it held before its bar.
    EXPECT_EQ(f.status->paneText(0), QStringLiteral("Ready"));  // pane 0 gets the idle text
    EXPECT_EQ(f.status->paneText(2), QStringLiteral("1024 x 768"));
}

TEST_F(ProgressBar, PositionsStepsAndVisibility) {
    ProgressFrame f;
    CProgressBar bar(QStringLiteral("Progress"), 80, 10000, true, 0);
    // SetStep, StepIt and SetPos return the value they replace, so the first result is the initial
    // step of 1.
    EXPECT_EQ(bar.SetStep(10000 / 4), 1);
    EXPECT_EQ(bar.StepIt(), 0);
    // The second step returns 2500, the position it started from, and leaves the bar at 5000.
    EXPECT_EQ(bar.StepIt(), 2500);
    EXPECT_EQ(bar.bar()->value(), 5000);
    bar.Clear();
    EXPECT_TRUE(bar.bar()->isHidden());
    // The returned 5000 also shows that Clear hid the bar without resetting its position.
    EXPECT_EQ(bar.SetPos(20000), 5000);  // shows the bar again, clamped to the range
    EXPECT_FALSE(bar.bar()->isHidden());
    EXPECT_EQ(bar.bar()->value(), 10000);
    EXPECT_TRUE(bar.SetRange(0, 10, 1));
}

TEST_F(ProgressBar, FollowsItsPaneWhenTheWindowIsResized) {
    ProgressFrame f;
    pump();
    CProgressBar bar(QStringLiteral("Recording"), 100, 10, false, 0);
    const QRect before = bar.bar()->geometry();
    f.win.resize(900, 300);
    // The bar follows the pane through event processing, so the test waits for a change instead of
    // reading the geometry straight after resize.
    ASSERT_TRUE(waitUntil([&] { return bar.bar()->geometry() != before; }));
    EXPECT_EQ(bar.bar()->geometry(), expected(f.status, 0, QStringLiteral("Recording"), 100));
    EXPECT_GT(bar.bar()->geometry().width(), before.width());
}

TEST_F(ProgressBar, WithoutAMainWindowNothingIsCreated) {
    ProgressFrame f(false);
    CProgressBar bar(QStringLiteral("Progress"), 80, 100, true, 0);
    EXPECT_FALSE(bar.IsValid());
    // An invalid bar must still accept calls: the setters answer 0 or false instead of reaching
    // for a widget.
    EXPECT_EQ(bar.SetPos(5), 0);
    EXPECT_EQ(bar.StepIt(), 0);
    EXPECT_EQ(bar.SetStep(5), 0);
    EXPECT_FALSE(bar.SetRange(0, 5, 1));
    EXPECT_FALSE(bar.Resize());
    EXPECT_EQ(f.status->paneText(0), QStringLiteral("Ready"));

    // a main window that is not a frame: the status bar is found by its id
    QWidget plain;
    auto* sb = new qt::StatusBar(&plain);
    sb->setIndicators({0});
    sb->setGeometry(0, 0, 300, 22);
    plain.resize(300, 22);
    os::setMainWindow(qt::handleOf(&plain));
    EXPECT_EQ(CProgressBar::GetStatusBar(), sb);
}

}  // namespace
