// A time typed into the dialog's exposure entry, as an outside program's user
// types it: after a selection from the entry's start, however made (Ctrl+A,
// a drag, a double click on the first field, Home then Shift+End), the typed time is the time the camera receives, in the
// unit the entry shows; pasted text (Ctrl+V, the middle button) is typed as
// the keys would type it, its stray characters dropped.
#include "dlg_program.h"

#include "user_input.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QWindow>

namespace {

using namespace nyx::test;
namespace in = nyx::test::input;

class TimeTyping : public DialogProgram {
protected:
    // The exposure entry in front, the camera at 10 ms (shown as min:s:ms:us).
    QLineEdit* exposureEntry() {
        setDialogCopy([](NYX_Camera& c) {
            c.strTiming.wTimeBaseExposure = 1;
            c.strTiming.dwExposureTable[0] = 10000;
        });
        auto* bar = dialog_->findChild<QTabBar*>();
        EXPECT_NE(bar, nullptr);
        auto* e = qobject_cast<QLineEdit*>(control(152, 1012));
        for (int i = 0; bar && e && !e->isVisible() && i < bar->count(); ++i) in::clickLocal(bar, bar->tabRect(i).center());
        EXPECT_TRUE(e && e->isVisible());
        if (e) {
            EXPECT_EQ(e->text().toStdString(), "00:00:010:000");
        }
        simCamera()->clearTranscript();
        return e;
    }
    // The pointer pressed at one character of the entry and released at another.
    static void drag(QLineEdit* e, int from, int to) {
        QWindow* win = e->window()->windowHandle();
        const auto at = [e, win](int pos) {
            QPoint p(0, e->height() / 2);
            while (p.x() < e->width() && e->cursorPositionAt(p) < pos) p.rx()++;
            return win->mapFromGlobal(e->mapToGlobal(p));
        };
        in::click(e);
        QTest::mousePress(win, Qt::LeftButton, {}, at(from));
        for (int pos = from + 1; pos <= to; ++pos) QTest::mouseMove(win, at(pos));
        QTest::mouseRelease(win, Qt::LeftButton, {}, at(to));
        in::settle();
    }
    DWORD cameraExposure() {
        DWORD delay = 0, exposure = 0;
        WORD delayBase = 0, exposureBase = 0;
        EXPECT_EQ(NYX_GetDelayExposureTime(cam_, &delay, &exposure, &delayBase, &exposureBase), 0u);
        EXPECT_EQ(exposureBase, 1) << "microseconds";
        return exposure;
    }
};

TEST_F(TimeTyping, AWholeSelectionThenTheTypedTimeIsTheTimeTheCameraReceives) {
    openDialog(0, 0);
    const QString typed = QStringLiteral("00:00:020:000");
    const std::pair<const char*, std::function<void(QLineEdit*)>> ways[] = {
        {"Ctrl+A",
         [](QLineEdit* e) {
             in::clickLocal(e, QPoint(e->width() * 2 / 3, e->height() / 2));
             in::key(Qt::Key_A, Qt::ControlModifier);
         }},
        {"a drag", [](QLineEdit* e) { drag(e, 0, static_cast<int>(e->text().size())); }},
        {"a double click on the first field", [](QLineEdit* e) { in::doubleClick(e, QPoint(4, e->height() / 2)); }},
        {"Home, Shift+End",
         [](QLineEdit* e) {
             in::click(e);
             in::key(Qt::Key_Home);
             in::key(Qt::Key_End, Qt::ShiftModifier);
         }},
    };
    for (const auto& [way, select] : ways) {
        SCOPED_TRACE(way);
        QLineEdit* e = exposureEntry();
        ASSERT_NE(e, nullptr);
        select(e);
        EXPECT_GE(e->selectedText().size(), 2) << "more than one character marked";
        EXPECT_EQ(e->selectionStart(), 0);
        in::type(typed);
        EXPECT_EQ(e->text(), typed);
        in::key(Qt::Key_Return);
        pump();
        EXPECT_EQ(e->text(), typed);
        EXPECT_EQ(cameraExposure(), 20000u);
        const std::vector<WORD> sent = codes();
        EXPECT_NE(std::find(sent.begin(), sent.end(), WORD(SET_DELAY_EXPOSURE_TIME)), sent.end());
    }
}

TEST_F(TimeTyping, PastedTextIsTypedAsTheKeysWouldTypeIt) {
    openDialog(0, 0);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Ctrl+V over the whole time; the stray characters are dropped
    QLineEdit* e = exposureEntry();
    ASSERT_NE(e, nullptr);
    clipboard->setText(QStringLiteral(" 00:00:0x20:000 ms\n"));
    in::click(e);
    in::key(Qt::Key_A, Qt::ControlModifier);
    in::key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e->text().toStdString(), "00:00:020:000");
    in::key(Qt::Key_Return);
    pump();
    EXPECT_EQ(cameraExposure(), 20000u);

    // the middle button pastes the selection's text where it points, as typed there
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        ASSERT_TRUE(clipboard->supportsSelection());
    }
    if (!clipboard->supportsSelection()) return;  // only where the platform has a selection
    e = exposureEntry();
    ASSERT_NE(e, nullptr);
    clipboard->setText(QStringLiteral("030a"), QClipboard::Selection);
    QPoint p(0, e->height() / 2);
    while (p.x() < e->width() && e->cursorPositionAt(p) < 6) p.rx()++;  // the first digit of the ms field
    in::clickLocal(e, p, Qt::MiddleButton);
    EXPECT_EQ(e->text().toStdString(), "00:00:030:000");
    in::key(Qt::Key_Return);
    pump();
    EXPECT_EQ(cameraExposure(), 30000u);
}

}  // namespace
