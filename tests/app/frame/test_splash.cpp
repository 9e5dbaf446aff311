// The splash picture on the virtual clock (two screens): its fade, the click
// and the close message, the monitor it is centred on, the demo set-up's
// modal picture, and what it looks like.
#include "frame/demodlg.h"
#include "frame/splash.h"
#include "gui_fixture.h"
#include "os/prompt.h"
#include "os/registry.h"
#include "qt/message.h"
#include "qt/resources.h"
#include "services/registryvalues.h"
#include "test_env.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <optional>
#include <set>

using nyx::qt::testing::GuiTest;
using velmora_splash::WorkspaceRecord;

namespace {

void storeRecord(const WorkspaceRecord* r) {
    if (r) {
        ASSERT_EQ(WriteRegistryValue("Velmora", "WorkspaceMain", nyx::os::REG_BINARY, r, sizeof *r,
                                     nyx::os::HKEY_CURRENT_USER),
                  0);
        return;
    }
    nyx::os::HKEY key = nullptr;
    ASSERT_EQ(nyx::os::regCreateKey(nyx::os::HKEY_CURRENT_USER, "Software\\NYX\\Velmora", nyx::os::KEY_ALL_ACCESS, &key), 0);
    nyx::os::regDeleteValue(key, "WorkspaceMain");
    nyx::os::regCloseKey(key);
}

QRect primaryRect() { return QGuiApplication::primaryScreen()->geometry(); }

}  // namespace

class Splash : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        QCursor::setPos(-5000, -5000);  // away from every window
        storeRecord(nullptr);
    }
    // Starts the start-up's picture and lets the clock run in 40 ms ticks.
    CSplash* startSplash() {
        ShowStartSplash();
        pump();
        return StartSplash();
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            clock_.advance(40);
            pump();
        }
    }
};

TEST_F(Splash, FadesInStaysFourSecondsAndFadesOut) {
    const QColor desk(0xe0, 0xe0, 0xe0);  // a light desktop for the shadow's picture
    QPointer<CSplash> s = startSplash();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->fromLibrary);  // the resource library beside the program: its picture 15002
    EXPECT_EQ(s->pictureWidth, 400);
    EXPECT_EQ(s->pictureHeight, 167);
    EXPECT_EQ(s->size(), QSize(399, 166));
    // the shadow needs translucent windows: offscreen it is computed, on an X
    // server without a compositing manager (Xvfb) it is left out
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    EXPECT_EQ(s->shadow != nullptr, offscreen);
    if (s->shadow) {
        EXPECT_EQ(s->shadow->totalWidth, 412);
        EXPECT_EQ(s->shadow->totalHeight, 179);
    }
    EXPECT_EQ(s->fade.alpha, 0);

    ticks(31);  // 1240 ms
    EXPECT_EQ(s->fade.alpha, 248);
    ticks(1);  // 1280 ms: full
    EXPECT_EQ(s->fade.alpha, 255);

    // the grab: the picture fills the client area
    const QImage grab = GuiTest::grab(s);
    EXPECT_EQ(grab.size(), QSize(399, 166));
    std::set<QRgb> colours;
    for (int y = 0; y < grab.height(); y += 4)
        for (int x = 0; x < grab.width(); x += 4) colours.insert(grab.pixel(x, y));
    EXPECT_GT(colours.size(), 20u);
    grab.save(QString::fromStdString(nyx::test::sandboxDir() + "/splash.png"));
    if (s->shadow) {
        // the shadow at full opacity, as seen over the desktop: dark below and right
        // of the picture, nothing inside it
        QImage shadow(s->shadow->size(), QImage::Format_RGB32);
        shadow.fill(desk);
        {
            QPainter p(&shadow);
            p.drawImage(0, 0, GuiTest::grab(s->shadow));
        }
        shadow.save(QString::fromStdString(nyx::test::sandboxDir() + "/shadow.png"));
        EXPECT_EQ(qGray(shadow.pixel(200, 80)), qGray(desk.rgb()));
        EXPECT_LT(qGray(shadow.pixel(200, 172)), qGray(desk.rgb()) - 40);  // 5 rows below the picture's bottom edge
        EXPECT_LT(qGray(shadow.pixel(405, 80)), qGray(desk.rgb()) - 40);   // 5 columns right of it
    }

    ticks(69);  // 4040 ms: past the time-out
    EXPECT_EQ(s->fade.alpha, 255);
    EXPECT_TRUE(s->fade.fadingOut);
    ticks(31);  // 1240 ms of fading out
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->fade.alpha, 7);
    ticks(1);
    EXPECT_FALSE(s);  // gone
    EXPECT_EQ(StartSplash(), nullptr);
}

TEST_F(Splash, WithoutTheResourceLibraryTheProgramsOwnPicturesAreShown) {
    struct Case {
        int libraryId, ownId;
        QSize size;
    } const cases[] = {{15002, 571, {400, 167}}, {15005, 774, {300, 200}}};
    for (const Case& c : cases) {
        bool fromLibrary = true;
        const QImage own = ResourceOrOwnBitmap("nyxvmres-not-installed", c.libraryId, c.ownId, &fromLibrary);
        EXPECT_FALSE(fromLibrary);
        EXPECT_EQ(own.size(), c.size) << c.ownId;
        EXPECT_EQ(own, nyx::qt::resourceBitmap("velmora", c.ownId));
    }
    // the splash shows the program's picture as it shows the library's: 399 x 166
    const QImage own = ResourceOrOwnBitmap("nyxvmres-not-installed", 15002, 571);
    CSplash shown(nullptr, &own);
    EXPECT_EQ(shown.clientWidth, 400);  // a given picture keeps its own size
    QPointer<CSplash> s = startSplash();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->size(), QSize(399, 166));
    EXPECT_EQ(GuiTest::grab(s).size(), QSize(399, 166));
    delete s.data();
}

TEST_F(Splash, AClickOrTheCloseMessageFadesItOut) {
    struct Case {
        int ticksBefore;
        bool click;      // else WM_SPLASH_CLOSE
        int ticksToEnd;  // after the click, until it has gone
    } const cases[] = {
        {50, true, 1},    // after the fade-in: at the next tick
        {50, false, 1},
        {12, true, 20},   // during the fade-in (480 ms): from its opacity, done 1280 ms after the start
        {12, false, 20},
    };
    for (const Case& c : cases) {
        QPointer<CSplash> s = startSplash();
        ASSERT_TRUE(s);
        ticks(c.ticksBefore);
        const int before = s->fade.alpha;
        if (c.click) QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(200, 80));
        else nyx::os::postMessage(nyx::qt::handleOf(s.data()), WM_SPLASH_CLOSE, 0, 0);
        pump();
        int ended = 0;
        while (s && ended < 100) {
            ticks(1);
            ++ended;
            if (s) {
                EXPECT_LE(s->fade.alpha, before);  // never brighter again
            }
        }
        EXPECT_FALSE(s);
        EXPECT_EQ(ended, c.ticksToEnd) << "click " << c.click << " after " << c.ticksBefore << " ticks";
    }
}

TEST_F(Splash, CentredOnTheMonitorOfTheLastClose) {
    const QRect p = primaryRect();
    const QSize screen(1600, 900);
    auto record = [&](int flags, QRect r) {
        WorkspaceRecord w;
        w.flags = flags;
        w.left = r.left();
        w.top = r.top();
        w.right = r.left() + r.width();
        w.bottom = r.top() + r.height();
        w.screenWidth = screen.width();
        w.screenHeight = screen.height();
        return w;
    };
    struct Case {
        const char* what;
        std::optional<WorkspaceRecord> saved;
        QRect monitor;
    } const cases[] = {
        {"nothing saved", std::nullopt, p},
        {"maximised on the primary screen", record(2, p.adjusted(50, 50, -50, -50)), p},
        {"maximised right of the primary", record(2, QRect(p.right() + 101, 100, 800, 600)), p.translated(p.width(), 0)},
        {"maximised left of the primary", record(2, QRect(p.left() - 900, 100, 800, 600)), p.translated(-p.width(), 0)},
        {"a 90 x 90 window", record(0, QRect(p.left() + 10, 10, 90, 90)), QRect(p.topLeft(), screen)},
        {"a normal window", record(0, QRect(p.left() + 200, 150, 700, 500)), QRect(p.left() + 200, 150, 700, 500)},
    };
    for (const Case& c : cases) {
        storeRecord(c.saved ? &*c.saved : nullptr);
        auto* s = new CSplash(nullptr);
        s->ShowModeless();
        pump();
        const QPoint expected = velmora_splash::CentredPosition(c.monitor, QSize(399, 166));
        EXPECT_EQ(s->windowRect, QRect(expected, QSize(399, 166))) << c.what;
        EXPECT_EQ(s->pos(), expected) << c.what;
        // the shadow one pixel up and left of it
        if (s->shadow) {
            EXPECT_EQ(s->shadow->pos(), expected - QPoint(1, 1)) << c.what;
        }
        delete s;
    }
}

TEST_F(Splash, TheDemoSetUpShowsItsLargePictureWhileTheCursorRestsOnTheSmallOne) {
    bool fromLibrary = false;
    const QImage hover = ResourceOrOwnBitmap("nyxvmres", 15005, 774, &fromLibrary);
    ASSERT_TRUE(fromLibrary);
    CDemoMode dlg(nullptr);
    dlg.createModeless();
    dlg.move(300, 200);  // the picture goes to the dialog's right edge and top (both non-zero)
    pump();
    QWidget* small = dlg.item(2100);
    ASSERT_NE(small, nullptr);
    const QPoint inside = small->mapToGlobal(small->rect().center());
    QCursor::setPos(inside);
    int result = -1;
    bool shownWhileHeld = false;
    script().expectDialog("Velmora", nyx::os::IDOK, [&](QWidget* w) {
        auto* s = static_cast<CSplash*>(w);
        EXPECT_EQ(s->size(), hover.size());  // the resource library's 15005 at its own size
        EXPECT_TRUE(s->modal);
        EXPECT_EQ(s->pos(), QPoint(dlg.frameGeometry().right() + 1, dlg.frameGeometry().top()));
        EXPECT_EQ(s->hotRect, QRect(small->mapToGlobal(QPoint(0, 0)), small->size()));
        const QImage picture = GuiTest::grab(s);
        picture.save(QString::fromStdString(nyx::test::sandboxDir() + "/demo-picture.png"));
        EXPECT_EQ(picture.convertToFormat(QImage::Format_RGB32), hover.scaled(s->size()).convertToFormat(QImage::Format_RGB32));
        ticks(200);  // 8 s with the cursor on the small picture
        shownWhileHeld = s->isVisible() && s->fade.alpha == 255;
        QCursor::setPos(-5000, -5000);
        for (int i = 0; i < 200 && s->isVisible(); ++i) ticks(1);
        EXPECT_FALSE(s->isVisible());
        result = s->result();
    });
    // the mouse comes to rest on the small picture: the picture opens after half a second
    QMouseEvent move(QEvent::MouseMove, small->rect().center(), inside, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(small, &move);
    for (int i = 0; i < 7 && script().remaining() > 0; ++i) {
        clock_.advance(100);
        pump();
    }
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_TRUE(shownWhileHeld);
    EXPECT_EQ(result, nyx::os::IDOK);  // it ended itself once faded out
    dlg.close();
}
