// The tool bars' value field: the popup's length and start, the values a drag
// and the wheel post to the main window, and the frame's colour.
#include "controls/editxp.h"
#include "control_input.h"
#include "gui_fixture.h"
#include "qt/message.h"
#include "qt/tool_bar.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMainWindow>
#include <QPointer>
#include <QWheelEvent>

#include <memory>

using namespace nyx;
using nyx::qt::testing::GuiTest;
using namespace controls_test;
using velmora_controls::CEditXP;
using velmora_controls::WM_EDITXP_VALUE;

namespace {

constexpr int kMargin = 12;  // where the popup's track starts

// The application main window with a docked tool bar holding the field; it
// records the values the field posts to it.
struct Frame {
    Frame() {
        bar = new qt::ToolBar(QStringLiteral("Recorder"), &win);
        win.addToolBar(bar);
        edit = new CEditXP(nullptr, nullptr, 1200);
        edit->setFixedWidth(60);
        bar->addWidget(edit);
        win.setCentralWidget(new QWidget);
        win.setGeometry(300, 200, 400, 200);  // room for the popup on either side
        os::setMainWindow(qt::handleOf(&win));
        qt::onMessage(&win, WM_EDITXP_VALUE, [this](const os::WndMessage& m) -> LRESULT {
            reports.push_back({static_cast<int>(m.wParam), static_cast<int>(m.lParam)});
            return 0;
        });
        win.show();
    }
    ~Frame() { os::setMainWindow(nullptr); }
    QMainWindow win;
    qt::ToolBar* bar;
    CEditXP* edit;
    std::vector<std::pair<int, int>> reports;  // (wParam, value)
};

void wheel(QWidget* w, int delta) {
    const QPointF at(w->width() / 2, w->height() / 2);
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}

class EditXP : public GuiTest {
protected:
    void focus(Frame& f) {
        f.win.activateWindow();
        f.edit->setFocus();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == f.edit; }));
    }
    // A press on the field at x.
    void press(Frame& f, int x = 20) { mouse(f.edit, QEvent::MouseButtonPress, {x, f.edit->height() / 2}); }
};

TEST_F(EditXP, MaximumBelowFiftyIsAnOrdinaryEditClick) {
    Frame f;
    f.edit->setText(QStringLiteral("12"));
    f.edit->SetMaxValue(49);
    pump();
    press(f);
    mouse(f.edit, QEvent::MouseButtonRelease, {20, f.edit->height() / 2});
    EXPECT_EQ(f.edit->popup(), nullptr);
    pump();
    EXPECT_TRUE(f.reports.empty());
    EXPECT_EQ(f.edit->text(), QStringLiteral("12"));
}

TEST_F(EditXP, PopupOpensUnderThePointerWithItsLengthAndTheTextsPosition) {
    struct Case { int max; int text; int length; };
    for (Case c : {Case{50, 10, 100}, Case{250, 100, 300}}) {
        Frame f;
        f.edit->SetMaxValue(c.max);
        f.edit->setText(QString::number(c.text));
        pump();
        press(f, 30);
        QPointer<velmora_controls::CSliderPopup> popup = f.edit->popup();
        ASSERT_TRUE(popup) << c.max;
        EXPECT_EQ(popup->trackLength(), c.length);
        EXPECT_FALSE(popup->vertical());
        EXPECT_EQ(popup->GetPos(), c.text * 10000 / c.max);
        // its track starts at the press: the thumb sits under the pointer's x
        const QPoint thumb = popup->mapToGlobal(QPoint(kMargin + popup->thumbPixel(), 0));
        EXPECT_NEAR(thumb.x(), f.edit->mapToGlobal(QPoint(30, 0)).x(), 1);
        EXPECT_GE(popup->geometry().top(), f.edit->mapToGlobal(QPoint(0, f.edit->height())).y() - 1);
        mouse(popup, QEvent::MouseButtonRelease, {kMargin + popup->thumbPixel(), 5});
        EXPECT_FALSE(popup);  // the field deleted it at its close report
        pump();
        ASSERT_EQ(f.reports.size(), 1u);
        EXPECT_EQ(f.reports[0], std::make_pair(1, c.text));
    }
}

TEST_F(EditXP, DragReportsChangesOfMoreThanThreeThenTheFinalValueAndTakesTheFocusBack) {
    Frame f;
    f.edit->SetMaxValue(250);
    f.edit->setText(QStringLiteral("100"));
    qt::testing::MessageSpy spy;
    focus(f);
    press(f, 30);
    QPointer<velmora_controls::CSliderPopup> popup = f.edit->popup();
    ASSERT_TRUE(popup);
    // 300 pixels for 10000: a pixel is 8.33 units of the field's 250
    auto moveTo = [&](int pixel) { mouse(popup, QEvent::MouseMove, {kMargin + pixel, 5}); };
    // pixel -> text: moves of more than 3 from the last report are reported, either way
    const std::pair<int, int> moves[] = {{-40, 1}, {10, 8},    {11, 9},    {12, 10},  {14, 12}, {16, 13},
                                         {400, 250}, {299, 249}, {297, 248}, {290, 242}, {-40, 1}};
    for (auto [px, text] : moves) {
        moveTo(px);
        EXPECT_EQ(f.edit->text(), QString::number(text)) << px;  // far left 1, never 0; far right the maximum
    }
    moveTo(20);
    mouse(popup, QEvent::MouseButtonRelease, {kMargin + 20, 5});
    EXPECT_FALSE(popup);
    pump();
    const std::vector<std::pair<int, int>> want = {{0, 8}, {0, 12}, {0, 250}, {0, 242}, {0, 1}, {0, 17}, {1, 17}};
    EXPECT_EQ(f.reports, want);
    // posted (not sent) to the main window
    EXPECT_EQ(spy.count(os::SpyRecord::Post, WM_EDITXP_VALUE), 7);
    for (const auto& r : spy.records()) {
        if (r.r.msg == WM_EDITXP_VALUE) {
            EXPECT_EQ(r.r.hwnd, os::mainWindow());
        }
    }
    EXPECT_EQ(f.win.focusWidget(), f.edit);
}

TEST_F(EditXP, WheelStepsAndWrapsOnlyWhenFocusedOnADockedBar) {
    Frame f;
    f.edit->SetMaxValue(20);
    focus(f);
    struct Case { const char* text; int delta; int want; };  // want -1: nothing posted
    const Case cases[] = {{"7", 120, 8},  {"7", -120, 6}, {"7", 240, 9},  {"7", 60, -1}, {"20", 120, 1},
                          {"1", -120, 20}, {"x", -120, 20}, {"19", 360, 1}};
    for (const Case& c : cases) {
        f.reports.clear();
        f.edit->setText(QString::fromLatin1(c.text));
        wheel(f.edit, c.delta);
        pump();
        const std::vector<std::pair<int, int>> want =
            c.want < 0 ? std::vector<std::pair<int, int>>{} : std::vector<std::pair<int, int>>{{0, c.want}};
        EXPECT_EQ(f.reports, want) << c.text << " " << c.delta;
        EXPECT_EQ(f.edit->text(), QString::fromLatin1(c.text));  // the main window writes the text
    }

    // no focus, or a floating bar: the wheel is not the field's
    f.edit->setText(QStringLiteral("7"));
    f.reports.clear();
    f.edit->clearFocus();
    wheel(f.edit, 120);
    focus(f);
    f.bar->setWindowFlags(Qt::Tool);  // torn off
    f.bar->show();
    EXPECT_FALSE(f.edit->onDockedToolBar());
    wheel(f.edit, 120);
    pump();
    EXPECT_TRUE(f.reports.empty());
    EXPECT_EQ(f.edit->text(), QStringLiteral("7"));
}

TEST_F(EditXP, FrameColourShowsHotHoverDockedAndElsewhere) {
    Frame f;
    f.edit->setText(QStringLiteral("42"));
    QWidget plain;
    auto* loose = new CEditXP(&plain, nullptr, 1);
    loose->setText(QStringLiteral("42"));
    plain.resize(100, 40);
    loose->setGeometry(10, 10, 60, 22);
    plain.show();
    pump();
    const QPalette& pal = f.edit->palette();
    auto frameAt = [](QWidget* w) { return grab(w).pixelColor(0, w->height() / 2).rgb(); };

    EXPECT_EQ(frameAt(f.edit), pal.color(QPalette::Base).rgb()) << "docked";
    EXPECT_EQ(frameAt(loose), pal.color(QPalette::Dark).rgb()) << "not on a tool bar";
    saveShot(grab(&f.win), "editxp_docked");
    focus(f);
    EXPECT_TRUE(f.edit->isHot());
    EXPECT_EQ(frameAt(f.edit), pal.color(QPalette::Highlight).rgb()) << "hot";
    saveShot(grab(&f.win), "editxp_hot");
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(loose, &enter);
    EXPECT_EQ(frameAt(loose), pal.color(QPalette::Highlight).rgb()) << "hovered";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(loose, &leave);
    EXPECT_EQ(frameAt(loose), pal.color(QPalette::Dark).rgb()) << "left";
    // the text stays clear of the frame
    const QImage img = grab(f.edit);
    EXPECT_EQ(img.pixelColor(1, 1).rgb(), pal.color(QPalette::Shadow).rgb());
}

TEST_F(EditXP, ScreenshotWithThePopupOpen) {
    Frame f;
    f.edit->SetMaxValue(1000);
    f.edit->SetPopupMarker(400);
    f.edit->SetPopupMarks(200, 700);
    f.edit->setText(QStringLiteral("500"));
    pump();
    press(f, 30);
    ASSERT_TRUE(f.edit->popup());
    pump();
    saveShot(grab(f.edit->popup()), "editxp_popup");
    mouse(f.edit->popup(), QEvent::MouseButtonRelease, {kMargin, 5});
    EXPECT_EQ(f.edit->popup(), nullptr);
}

}  // namespace
