// The library's timing entries over real time entries and a real diagram:
// a time-base change rebuilds the entries and keeps the caret on its unit.
#include "controls/vq4dlg_controls.h"
#include "gui_fixture.h"

#include <cstring>

using namespace nyx;
using nyx::qt::testing::GuiTest;
namespace ctl = vq4dlg_controls;

namespace {

class TimingEntriesTest : public GuiTest {};

TEST_F(TimingEntriesTest, TimeBaseChangeRebuildsTheEntries) {
    NYX_Camera cam;
    std::memset(&cam, 0, sizeof cam);
    cam.strSensor.strDescription.dwMaxExposureDESC = 10000;  // 10 s
    cam.strSensor.strDescription.dwMaxDelayDESC = 10000;
    controls::TimingBook book(cam);
    book.LoadLimits();
    book.RefreshBases();  // both in ns

    QWidget page;
    ctl::CTimeEdit exposure(&page), delay(&page);
    ctl::CTimeWin diagram(0, 0, 1000000000000LL, 0);
    diagram.Create(QRect(0, 40, 660, 50), &page, 1);
    diagram.SetTime(2500, 0);
    diagram.SetDelay(0, 0);
    ctl::CTimingEntries entries(book, exposure, delay, diagram);
    entries.BuildEntries();
    exposure.SetValue(2500);
    exposure.setText(exposure.GetText());
    EXPECT_EQ(exposure.text(), "00:000:002:500");
    exposure.SetCaretPos(9);  // "us" (field 1)
    ASSERT_EQ(exposure.FieldAtPos(exposure.caretPos()), 1);

    std::int64_t e = 4000000000LL, d = 0;  // 4 s in ns: to us
    EXPECT_TRUE(entries.CheckLimits(e, d));
    EXPECT_EQ(e, 4000000);
    EXPECT_EQ(book.bases().exposure, 1);
    EXPECT_EQ(book.bases().diagram, 1);
    EXPECT_EQ(cam.strTiming.wTimeBaseExposure, 1);
    EXPECT_EQ(exposure.text(), "00:04:000:000");  // min:s:ms:us
    EXPECT_EQ(exposure.FieldAtPos(exposure.caretPos()), 0);  // still "us"
    EXPECT_EQ(exposure.selectionStart(), 10);
    EXPECT_EQ(entries.exposureLabel, "min:s:ms:<u><font color=\"#0000FF\"><b>us</b></font></u>");
    EXPECT_EQ(diagram.timebase(), 1);
    EXPECT_EQ(diagram.GetTime(0), 4000000);
    EXPECT_EQ(delay.text(), "00:000:000:000");
}

}  // namespace
