// Where the camera dialog opens, as a program's user meets it on a screen:
// widened for a long title, its frame (title bar and close box) lies at the
// place the program asked for, in the screen's corner too, and where the
// user dragged it the time before; its content is spread over the new width;
// the window manager gives it and its boxes a close button only; and a box
// it raises carries its title and opens over it.
#include "dlg_program.h"

#include "user_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace nyx::test;
namespace in = nyx::test::input;

constexpr const char* kLongTitle = "Camera Control of the sCMOS camera in the laser lab, serial 4711";

bool has(const std::vector<std::string>& v, const char* s) { return std::find(v.begin(), v.end(), s) != v.end(); }

class DialogPlace : public DialogProgram {
protected:
    void SetUp() override {
        DialogProgram::SetUp();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "a window's frame and place are the X server's (the runs on it check them)";
    }
    // Opened at x, y (-1: where it was last) with a title; shown and framed.
    void openAt(int x, int y, const char* title) {
        ASSERT_EQ(lib_.open(&dlg_, cam_, qt::handleOf(parent_.get()), NYX_DLGFLAG_NOTIFY_ONLY, kProgramAccept,
                            kProgramChange, x, y, title),
                  0u);
        pump();
        dialog_ = cameraDialogHere();
        ASSERT_NE(dialog_, nullptr);
        const bool managed = !in::windowManager().empty();
        waitUntil([this, managed] { return dialog_->isVisible() && (!managed || dialog_->frameGeometry() != dialog_->geometry()); },
                  5000);
        in::settle();
    }
    void closeDialog() {
        lib_.close(dlg_);
        dlg_ = nullptr;
        dialog_ = nullptr;
        pump();
    }
    // The content's margins left and right: its controls' union within the window.
    std::pair<int, int> margins() const {
        QRect box;
        for (QObject* o : dialog_->children())
            if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow() && c->isVisible()) box |= c->geometry();
        return {box.left(), dialog_->width() - 1 - box.right()};
    }
};

}  // namespace

TEST_F(DialogPlace, AWidenedDialogsFrameOpensWhereAskedAndWhereItWasDragged) {
    // as wide as its template with a short title
    openAt(300, 200, "ccd");
    EXPECT_EQ(dialog_->frameGeometry().topLeft(), QPoint(300, 200)) << "a dialog of its own width opens elsewhere";
    const int natural = dialog_->width();
    const auto [left0, right0] = margins();
    closeDialog();

    for (const QPoint at : {QPoint(0, 0), QPoint(10, 10), QPoint(300, 200)}) {
        SCOPED_TRACE(testing::Message() << "asked for " << at.x() << "," << at.y());
        openAt(at.x(), at.y(), kLongTitle);
        ASSERT_GT(dialog_->width(), natural) << "the long title did not widen the dialog";
        EXPECT_EQ(dialog_->frameGeometry().topLeft(), at) << "its frame (title bar, close box) is elsewhere";
        const auto [left, right] = margins();
        EXPECT_LE(std::abs((left - right) - (left0 - right0)), 1)
            << "the content is not spread over the width: " << left << " px left, " << right << " px right";
        closeDialog();
    }

    // dragged by its title bar, closed, opened again where the program lets it be
    openAt(100, 100, kLongTitle);
    if (!in::dragTitleBar(dialog_, QPoint(150, 90))) {
        closeDialog();
        GTEST_SKIP() << "no window manager: no title bar to drag";
    }
    const QPoint dragged = dialog_->frameGeometry().topLeft();
    EXPECT_EQ(dragged, QPoint(250, 190)) << "the drag did not move the window";
    closeDialog();
    openAt(-1, -1, kLongTitle);
    EXPECT_EQ(dialog_->frameGeometry().topLeft(), dragged);
    closeDialog();
}

// A box the dialog raises (a segment below 4 % made active) carries the
// dialog's title and opens over it; under a window manager the dialog and the
// box have a close button only.
TEST_F(DialogPlace, ItsBoxCarriesItsTitleAndOpensOverItWithACloseButtonOnly) {
    openAt(40, 60, kLongTitle);
    const std::string manager = in::windowManager();
    if (!manager.empty()) {
        const auto actions = in::allowedActions(dialog_);
        ASSERT_TRUE(actions.has_value());
        EXPECT_TRUE(has(*actions, "_NET_WM_ACTION_CLOSE"));
        EXPECT_FALSE(has(*actions, "_NET_WM_ACTION_MINIMIZE")) << manager << " gives the dialog a minimise button";
        EXPECT_FALSE(has(*actions, "_NET_WM_ACTION_MAXIMIZE_HORZ")) << manager << " gives the dialog a maximise button";
    }
    // segment 2 at 3 %, then chosen as the active one
    auto* bar = dialog_->findChild<QTabBar*>();
    ASSERT_NE(bar, nullptr);
    QWidget* share = control(149, 1076);
    for (int i = 0; share && !share->isVisible() && i < bar->count(); ++i) in::clickLocal(bar, bar->tabRect(i).center());
    ASSERT_TRUE(share && share->isVisible());
    in::click(share);
    in::key(Qt::Key_A, Qt::ControlModifier);
    in::type(QStringLiteral("3"));
    in::key(Qt::Key_Tab);
    qt::Balloon::closeAll();
    bool seen = false;
    script().expectMessageBoxEndedByInput("Memory below 4%", [&](QWidget* box) {
        seen = true;
        in::settle();
        EXPECT_EQ(box->windowTitle(), dialog_->windowTitle());
        EXPECT_TRUE(box->parentWidget() && box->parentWidget()->window() == dialog_) << "the box has another owner";
        // where the window manager put it: until it has reparented the box,
        // the place Qt reports is the one before its frame was added
        const QRect over = dialog_->frameGeometry();
        waitUntil([&] { return over.contains(box->frameGeometry().center()); }, 3000);
        EXPECT_TRUE(over.contains(box->frameGeometry().center()))
            << "the box opened away from the dialog: box at " << box->frameGeometry().x() << ","
            << box->frameGeometry().y() << " " << box->frameGeometry().width() << "x" << box->frameGeometry().height()
            << ", dialog at " << over.x() << "," << over.y() << " " << over.width() << "x" << over.height();
        if (!manager.empty()) {
            waitUntil([box] { return box->frameGeometry() != box->geometry(); }, 3000);
            const auto actions = in::allowedActions(box);
            ASSERT_TRUE(actions.has_value());
            EXPECT_FALSE(has(*actions, "_NET_WM_ACTION_MINIMIZE")) << manager << " gives the box a minimise button";
        }
        for (auto* b : box->findChildren<QAbstractButton*>())
            if (b->isVisible()) {
                in::click(b);
                break;
            }
    });
    in::click(control(149, 1089));
    EXPECT_TRUE(seen) << "no box for a segment below 4 %";
    EXPECT_EQ(script().remaining(), 0);
    closeDialog();
}
