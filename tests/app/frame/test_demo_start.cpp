// The program with no camera at all, started in this process offscreen: the
// scan finds nothing, the demo dialog (scripted) asks for a black-and-white
// 1024 x 1024 demo of 14 bits, slot 0 holds the demo camera, its B/W window
// shows the pattern's three grey levels and the stamp, and the program closes
// cleanly.
#include "demo_start_fixture.h"
#include "frame/camwinaccess.h"
#include "frame/demodlg.h"

#include "drivers/board/kamslot.h"
#include "qt/bitmap_paint.h"
#include "windows/camwinbase.h"

#include <QAbstractButton>
#include <QMdiSubWindow>
#include <QTest>

#include <cstdlib>

namespace {

class DemoStart : public DemoProgramStart {
protected:
    DemoStart() : DemoProgramStart("") {}  // an empty simulation file
};

}  // namespace

TEST_F(DemoStart, NoCameraGivesTheDemoCameraWithItsPattern) {
    nyx::qt::setClock(nullptr);
    setDword("DemoXRes", 1024);
    setDword("DemoYRes", 1024);
    setDword("DemoBits", 14);
    setDword("DemoAlign", 0);
    setDword("DemoCol", 0);
    CCameraApp app;
    ASSERT_NO_FATAL_FAILURE(startDemo(app, [](QWidget* w) {
        auto* d = static_cast<CDemoMode*>(w);
        EXPECT_EQ(d->itemText(2059), QStringLiteral("1024"));
        EXPECT_EQ(d->itemText(2060), QStringLiteral("1024"));
        static_cast<QAbstractButton*>(d->item(2062))->click();  // black and white
        static_cast<QAbstractButton*>(d->item(2063))->click();  // lower alignment
        static_cast<QAbstractButton*>(d->item(1))->click();
    }));
    EXPECT_TRUE(g_LogFile.Contains("***** Running in demo mode! (See errors above in this log.) *****\r\n"));
    CMainFrame* f = app.mainFrame();
    CKamSlot* slot = f->camSlots[0];
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->IsDemo());
    EXPECT_EQ(slot->GetWidth(), 1024);
    EXPECT_EQ(slot->GetHeight(), 1024);
    EXPECT_EQ(slot->GetBitDepth(), 14);

    // the start-up shows the demo camera's B/W window (View > B/W Window opens it otherwise)
    if (!f->bwWindowOpen[0][0]) command(f, ID_VIEW_BW_WINDOW);
    ASSERT_TRUE(f->bwWindowOpen[0][0]);
    CCamWinBase* window = camwinaccess::Base(f->bwWindows[0][0]);
    camwinaccess::Sub(f->bwWindows[0][0])->resize(1100, 1100);
    window->SetZoom(1.0);
    pump();
    const QImage shown = grab(window);
    if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir) {
        shown.save(QString(dir) + "/demo_bw_window.png");
        grab(f).save(QString(dir) + "/demo_main_frame.png");
    }
    ASSERT_GE(shown.width(), 1024);
    ASSERT_GE(shown.height(), 1024);
    // three grey levels rising along the first row of bands
    const int g0 = qGray(shown.pixel(100, 100)), g1 = qGray(shown.pixel(500, 100)), g2 = qGray(shown.pixel(900, 100));
    EXPECT_TRUE(g0 < g1 && g1 < g2) << g0 << " " << g1 << " " << g2;
    // the stamp: its 1,972 darker pixels in the 100 x 100 field at the lower right, nothing else there
    const int band = qGray(shown.pixel(800, 1000));
    int stamp = 0, other = 0;
    for (int y = 1024 - 101; y < 1024 - 1; ++y)
        for (int x = 1024 - 105; x < 1024 - 5; ++x) {
            const int g = qGray(shown.pixel(x, y));
            if (g < band) ++stamp;
            else if (g != band) ++other;
        }
    EXPECT_EQ(stamp, 1972);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(script().remaining(), 0);

    closeProgram(app);
}
