// The countdown window: the remaining time as the user reads it, the bar's
// fill, the end of the time, and placing by the main frame until the user
// drags the window.
#include "camera/gui/timeelapse.h"
#include "gui_fixture.h"
#include "qt/text_fit.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTest>

#include <cstdlib>

using nyx::qt::testing::GuiTest;

namespace {

// Both tests hold the window through a QPointer, which turns null once the window is destroyed, so
// they can check that it deleted itself without touching freed memory.
class TimeElapse : public GuiTest {};

TEST_F(TimeElapse, CountsDownAndEndsItselfWhenTheTimeIsUp) {
    QPointer<CTimeElapse> dlg = new CTimeElapse(nullptr, 90);
    dlg->createModeless();
    pump();
    dlg->SetElapsed(0);
    EXPECT_EQ(dlg->itemText(1004), " 1 : 30");
    dlg->SetElapsed(45);
    // 45 of 90 is half the time, and half reads 500, which fits a bar scale of 1000.
    EXPECT_EQ(dlg->bar()->GetPos(), 500);
    pump();
    const QImage bar = grab(dlg->bar());
    EXPECT_EQ(bar.pixelColor(2, bar.height() / 2), QColor(0, 86, 149));
    EXPECT_NE(bar.pixelColor(bar.width() - 3, bar.height() / 2), QColor(0, 86, 149));
    // Saves a picture only if the variable is set and not empty.
    if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir)
        grab(dlg.data()).save(QString::fromStdString(std::string(dir) + "/dialog100.png"));
    for (const auto& problem : nyx::qt::checkTextFit(dlg->dialogTemplate())) ADD_FAILURE() << problem.describe();
    // One unit before the end, 90 - 89 = 1, the window must still exist and pad the seconds to two
    // digits.
    dlg->SetElapsed(89);
    EXPECT_EQ(dlg->itemText(1004), " 0 : 01");
    dlg->SetElapsed(90);
    pump();
    EXPECT_TRUE(dlg.isNull());
}

TEST_F(TimeElapse, TheFramePlacesItUntilTheUserMovesIt) {
    QPointer<CTimeElapse> dlg = new CTimeElapse(nullptr, 10);
    dlg->createModeless();
    pump();
    dlg->MoveTo(30, 40);
    EXPECT_EQ(dlg->pos(), QPoint(30, 40));
    // A press on the text item, without any drag, is enough to set the flag that makes the next
    // MoveTo do nothing.
    QTest::mousePress(dlg->item(1004), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(dlg->m_bUserMoved, 1);
    dlg->MoveTo(300, 400);
    EXPECT_EQ(dlg->pos(), QPoint(30, 40));
    // No time has been reported as elapsed here, so it is the click that ends the window.
    qobject_cast<QAbstractButton*>(dlg->item(1005))->click();
    pump();
    EXPECT_TRUE(dlg.isNull());
}

}  // namespace
