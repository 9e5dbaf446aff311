// The recorder settings, the replay speed bar and the segment switching
// dialog, driven as the main frame and a user do.
#include "controls/dialogs/recplayspeed.h"
#include "controls/dialogs/recset.h"
#include "controls/dialogs/segmentswitching.h"
#include "dialog_input.h"
#include "gui_fixture.h"
#include "qt/balloon.h"
#include "qt/message.h"

#include <QApplication>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include <functional>
#include <memory>

using namespace dialogs_test;
using nyx::qt::testing::GuiTest;

namespace {

using nyx::os::IDCANCEL;
using nyx::os::IDOK;

// The slider's handle, in the slider's coordinates.
QRect handleRect(QSlider* s) {
    // QSlider's own function for filling this option is protected, so the fields are copied by
    // hand. The style works out the handle's place from the range, the position and the widget's
    // size, so these have to match the slider's present state.
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.tickPosition = s->tickPosition();
    opt.tickInterval = s->tickInterval();
    opt.subControls = QStyle::SC_SliderHandle;
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
}

// Drags the handle by dx pixels (0: press and release in place).
void dragHandle(QSlider* s, int dx) {
    // Taken once, before the press. The handle moves during the drag, and the later points must
    // stay relative to where it was gripped.
    const QPoint from = handleRect(s).center();
    controls_test::mouse(s, QEvent::MouseButtonPress, from);
    // With dx 0 no move is sent, so the slider sees a bare press and release and keeps its value.
    if (dx) controls_test::mouse(s, QEvent::MouseMove, from + QPoint(dx, 0));
    controls_test::mouse(s, QEvent::MouseButtonRelease, from + QPoint(dx, 0));
}

// Sends one event that turns the wheel by whole notches. Qt counts 120 units to a notch, so steps
// -1 gives a vertical delta of -120.
void wheel(QWidget* w, int steps) {
    const QPoint at = w->rect().center();
    QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

}  // namespace

// The owner widget and the modal runner for three different dialogs. The owner can also be
// registered as the program's main window, so clearing up has more to undo than a plain widget.
class RecorderDialogs : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        frame = std::make_unique<QWidget>();
    }
    void TearDown() override {
        // Closes balloons a test left open while the widgets they were shown for may still exist.
        nyx::qt::Balloon::closeAll();
        // The speed bar test registers the frame's handle as the main window; this must be undone
        // before the frame is destroyed, or the registration would outlive its window.
        nyx::os::setMainWindow(nullptr);
        frame.reset();
        GuiTest::TearDown();
    }
    // Callers name D explicitly, as in run<CRecSet>, because the compiler cannot deduce it from a
    // lambda passed as a std::function. The cast is unchecked, so match must lead to a dialog of
    // type D.
    template <class D>
    int run(D& dlg, const char* match, int result, const std::function<void(D&)>& interact) {
        script().expectDialog(match, result, [&](QWidget* w) { interact(*static_cast<D*>(w)); });
        return dlg.DoModal();
    }
    std::unique_ptr<QWidget> frame;
};

// ---- recorder settings ------------------------------------------------------------------------

TEST_F(RecorderDialogs, RecSetShowsTheWaitOrStepOfTheReleasedSliderForItsTime) {
    // The slider index 5 means no wait. Lower indices wait, with 4 giving 62 ms and 0 giving 1000
    // ms; higher ones skip images, with 6 giving step 2 and 14 giving step 512. The fps shown is
    // the rounded 1000 / ms, so 62 ms reads as ~16.
    struct Case {
        int index;
        const char* text;
    };
    for (const Case& c : {Case{5, "Waiting 0 ms (max fps)."}, Case{4, "Waiting 62 ms (~16 fps)."},
                          Case{0, "Waiting 1000 ms (~1 fps)."}, Case{14, "Step 512 images."},
                          Case{6, "Step 2 images."}}) {
        CRecSet dlg(frame.get());
        dlg.m_ReplaySpeed = c.index;
        dlg.m_GroupTitle = "Camera 1 settings";
        run<CRecSet>(dlg, "CRecSet", IDCANCEL, [&](CRecSet& d) {
            auto* slider = d.itemAs<QSlider>(2033);
            ASSERT_NE(slider, nullptr);
            EXPECT_EQ(slider->value(), c.index);
            // Pressed and released in place, so the value stays at the index. The balloon must
            // come from the release and not from a change of value.
            dragHandle(slider, 0);
            const auto live = nyx::qt::Balloon::live();
            // An ASSERT because front() on an empty list would be undefined.
            ASSERT_EQ(live.size(), 1u);
            const nyx::qt::Balloon* b = live.front();
            EXPECT_EQ(b->title(), QStringLiteral("Speed info!"));
            EXPECT_EQ(b->text(), QString::fromLatin1(c.text));
            EXPECT_EQ(b->icon(), nyx::qt::BalloonIcon::Information);
            // The balloon points at the lower edge of the slider, compared in screen coordinates.
            EXPECT_EQ(b->anchor().y(), slider->mapToGlobal(QPoint(0, slider->height())).y());
            EXPECT_TRUE(b->options() & nyx::qt::BALLOON_CLOSE_ON_KEY);
            if (c.index == 4) {
                keepGrab(&d, "dialog512");
                keepGrab(live.front(), "balloon_speed_info");
            }
            // The balloon lasts 3500 ms by the test's clock: still there at 3499 and gone one
            // millisecond later. Advancing the clock is followed by pump() so that what has fallen
            // due gets handled.
            clock_.advance(3499);
            pump();
            EXPECT_EQ(nyx::qt::Balloon::live().size(), 1u);
            clock_.advance(1);
            pump();
            EXPECT_TRUE(nyx::qt::Balloon::live().empty());
        });
    }
}

// With m_KamType 1 the group shows "Camera settings" while the box is checked and the caller's
// title while it is not. With 3 it reads "Play settings" in either state.
TEST_F(RecorderDialogs, RecSetGroupTitleFollowsSetToAllExceptForVq4Cameras) {
    struct Case {
        int kamType, setToAll;
        const char* before;
        const char* afterClick;  // once "Set to all cameras" is clicked
    };
    for (const Case& c : {Case{1, 0, "Camera 2 settings", "Camera settings"},
                          Case{1, 1, "Camera settings", "Camera 2 settings"},
                          Case{3, 0, "Play settings", "Play settings"},
                          Case{3, 1, "Play settings", "Play settings"}}) {
        CRecSet dlg(frame.get());
        dlg.m_KamType = c.kamType;
        dlg.m_SetToAll = c.setToAll;
        // The same title is given in every case, so the rows that show something else prove that
        // the dialog replaced it, and the second row that it was kept for when the box is cleared.
        dlg.m_GroupTitle = "Camera 2 settings";
        run<CRecSet>(dlg, "CRecSet", IDCANCEL, [&](CRecSet& d) {
            EXPECT_EQ(d.itemText(2035), QString::fromLatin1(c.before));
            click(d, 2053);
            EXPECT_EQ(d.itemText(2035), QString::fromLatin1(c.afterClick));
        });
    }
}

// One dialog goes through a refused OK and then an accepted one, so the values read back also show
// that the refusal did not lose the other settings.
TEST_F(RecorderDialogs, RecSetTakesEveryValueAndRefusesAFirstImageOfZero) {
    CRecSet dlg(frame.get());
    dlg.m_FirstImage = 3;
    dlg.m_LastImage = 40;
    dlg.m_ReplaySpeed = 7;
    dlg.m_Average = 2;
    dlg.m_WrapRec = 1;
    dlg.m_PosX = 31;
    dlg.m_PosY = 47;
    const int r = run<CRecSet>(dlg, "CRecSet", IDOK, [&](CRecSet& d) {
        EXPECT_EQ(d.pos(), QPoint(31, 47));
        EXPECT_EQ(d.itemText(2032), QStringLiteral("4"));
        // Zero is just below the lowest first image allowed. The message's answer is registered
        // before OK is clicked, as the box opens during that click.
        typeInto(d.item(2030), "0");
        script().expectMessageBox("Enter an integer between 1 and 10000000.", IDOK);
        click(d, IDOK);
        EXPECT_TRUE(d.isVisible());
        typeInto(d.item(2030), "12");
        // One click on each of five check boxes. m_WrapRec was set to 1 and so ends at 0, while
        // the other four members end at 1.
        for (int id : {2034, 2053, 2054, 2071, 2055}) click(d, id);
        auto* slider = d.itemAs<QSlider>(2033);
        slider->setFocus();
        // One Right key moves the slider by one, from 7 to 8.
        QTest::keyClick(slider, Qt::Key_Right);
        click(d, IDOK);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(dlg.m_FirstImage, 12);
    // The last image and the average were not touched and must come back as the caller set them.
    EXPECT_EQ(dlg.m_LastImage, 40);
    EXPECT_EQ(dlg.m_ReplaySpeed, 8);
    EXPECT_EQ(dlg.m_Average, 2);
    EXPECT_EQ(dlg.m_WrapRec, 0);
    for (int v : {dlg.m_SetToAll, dlg.m_WrapPlay, dlg.m_IIR, dlg.m_Reverse}) EXPECT_EQ(v, 1);
}

// ---- replay speed bar -------------------------------------------------------------------------

TEST_F(RecorderDialogs, SpeedBarReportsWheelAndDragReleaseButNotKeysAndStaysOnEscape) {
    std::vector<WPARAM> speeds;
    // Stands in for the main frame: each WM_REPLAY_SPEED it gets adds its wParam, the slider
    // index, to the list, so the size of the list counts the reports.
    nyx::qt::onMessage(frame.get(), WM_REPLAY_SPEED, [&](const nyx::os::WndMessage& m) -> LRESULT {
        speeds.push_back(m.wParam);
        return 0;
    });
    // Done before the bar is created, so the main window is already known when the bar makes its
    // first report.
    nyx::os::setMainWindow(nyx::qt::handleOf(frame.get()));

    CRecPlaySpeed bar(frame.get());
    bar.m_ReplaySpeed = 5;
    // The bar is modeless: the test goes on at once with no callback, and pump() lets pending
    // events run before the bar is looked at.
    bar.Create();
    pump();
    ASSERT_TRUE(bar.isVisible());
    auto* slider = bar.itemAs<QSlider>(2033);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 5);
    EXPECT_EQ(slider->maximum(), 14);
    keepGrab(&bar, "dialog761");

    slider->setFocus();
    // Two keys take the slider from 5 to 7 and must leave the list empty, so a changed value alone
    // does not make a report.
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(slider->value(), 7);
    EXPECT_TRUE(speeds.empty());

    // One notch must give exactly one report, carrying the value the slider ends on. The direction
    // and size of the step are left open; it only has to differ from 7.
    wheel(slider, -1);
    ASSERT_EQ(speeds.size(), 1u);
    EXPECT_EQ(static_cast<int>(speeds.back()), slider->value());
    EXPECT_NE(slider->value(), 7);

    // A drag as long as the whole slider ends beyond its right edge, so the value stops at the
    // maximum of 14.
    dragHandle(slider, slider->width());  // to the right end
    EXPECT_EQ(slider->value(), 14);
    // Exactly the wheel's report and one 14: the moves during the drag reported nothing, only the
    // release did.
    EXPECT_EQ(speeds, (std::vector<WPARAM>{speeds.front(), 14}));

    // a click in the channel reports on its release too
    const QPoint channel(slider->width() / 4, slider->height() / 2);
    // The drag left the handle at the right end, so a point at a quarter of the width lies well
    // clear of it.
    controls_test::mouse(slider, QEvent::MouseButtonPress, channel);
    controls_test::mouse(slider, QEvent::MouseButtonRelease, channel);
    ASSERT_EQ(speeds.size(), 3u);
    EXPECT_EQ(static_cast<int>(speeds.back()), slider->value());

    QTest::keyClick(slider, Qt::Key_Escape);
    EXPECT_TRUE(bar.isVisible());

    // the main frame sets a new speed and refreshes the slider: no report
    bar.m_ReplaySpeed = 2;
    // Passing false copies the member to the control. Reporting this as well would send the frame
    // its own setting back, so the count must stay at 3.
    bar.updateData(false);
    EXPECT_EQ(slider->value(), 2);
    EXPECT_EQ(speeds.size(), 3u);
    bar.hide();
}

// ---- segment switching ------------------------------------------------------------------------

TEST_F(RecorderDialogs, SegmentSwitchingKeepsStartBelowStop) {
    struct Case {
        int start, stop;
        std::vector<int> clicks;
        int startAfter, stopAfter;
    };
    // Buttons 2124 and 2126 set start to 1 and 2; 2127 and 2128 set stop to 2 and 3. Start and
    // stop can thus only clash at 2, and the one not clicked gives way. The fourth case runs from
    // 1/3 through 2/3, 1/2, 2/3 and 2/3 again to 1/3.
    const std::vector<Case> cases = {
        {1, 2, {2126}, 2, 3},                          // start 2 while stop is 2: stop moves to 3
        {2, 3, {2127}, 1, 2},                          // stop 2 while start is 2: start moves to 1
        {1, 3, {2127}, 1, 2},
        {1, 3, {2126, 2127, 2126, 2128, 2124}, 1, 3},
        {2, 3, {2124, 2127, 2126, 2127}, 1, 2},
    };
    for (const Case& c : cases) {
        CSegmentSwitching dlg(frame.get());
        // Without this the segment buttons are disabled, and click() would fail on them.
        dlg.m_AutoSwitching = 1;
        dlg.m_StartSegment = c.start;
        dlg.m_StopSegment = c.stop;
        run<CSegmentSwitching>(dlg, "Setup RecBANK Segment Switching", IDOK, [&](CSegmentSwitching& d) {
            for (int id : c.clicks) {
                click(d, id);
                SCOPED_TRACE(id);
                // Checked after every click, not only after OK, so the members must follow the
                // buttons at once and no intermediate state may break the order.
                EXPECT_LT(d.m_StartSegment, d.m_StopSegment);
                EXPECT_TRUE(d.m_StartSegment == 1 || d.m_StartSegment == 2);
                EXPECT_TRUE(d.m_StopSegment == 2 || d.m_StopSegment == 3);
                // the buttons show the members
                EXPECT_EQ(d.isButtonChecked(d.m_StartSegment == 1 ? 2124 : 2126), 1);
                EXPECT_EQ(d.isButtonChecked(d.m_StopSegment == 2 ? 2127 : 2128), 1);
            }
            click(d, IDOK);
        });
        EXPECT_EQ(dlg.m_StartSegment, c.startAfter);
        EXPECT_EQ(dlg.m_StopSegment, c.stopAfter);
    }
}

// No member is set here, so the dialog shows its own starting values: switching off, start 1 and
// stop 3. The segments show their choice even while disabled, and checking 2101 enables them
// without changing it.
TEST_F(RecorderDialogs, SegmentSwitchingOffDisablesTheSegments) {
    CSegmentSwitching dlg(frame.get());
    run<CSegmentSwitching>(dlg, "Setup RecBANK Segment Switching", IDOK, [&](CSegmentSwitching& d) {
        keepGrab(&d, "dialog800");
        EXPECT_EQ(d.isButtonChecked(2101), 0);
        EXPECT_EQ(d.isButtonChecked(2124), 1);
        EXPECT_EQ(d.isButtonChecked(2128), 1);
        for (int id : {2124, 2126, 2127, 2128}) EXPECT_FALSE(d.item(id)->isEnabled()) << id;
        click(d, 2101);
        for (int id : {2124, 2126, 2127, 2128}) EXPECT_TRUE(d.item(id)->isEnabled()) << id;
        click(d, IDOK);
    });
    EXPECT_EQ(dlg.m_AutoSwitching, 1);
    EXPECT_EQ(dlg.m_StartSegment, 1);
    EXPECT_EQ(dlg.m_StopSegment, 3);
}
