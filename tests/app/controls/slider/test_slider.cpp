// The popup slider of both builds: values by mouse and keys, closing and who
// deletes it, placement on the desktop, and what its picture shows.
#include "controls/velmora_controls.h"
#include "controls/vq4dlg_controls.h"
#include "control_input.h"
#include "gui_fixture.h"
#include "qt/message.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

#include <cstdlib>

using namespace nyx;
using nyx::qt::testing::GuiTest;
using namespace controls_test;

namespace {

// Handed to the popup when it is created; it sends them to its owner with the slider value in
// wParam.
constexpr std::uint32_t MOVED = 0x8002, CLOSED = 0x8003;

// Describes one build to the typed tests: the popup class, its measures and a way to open it. Both
// builds need the same member names and an open that takes the same arguments.
struct VelmoraBuild {
    using Popup = velmora_controls::CSliderPopup;
    static constexpr const char* name = "velmora";
    // Length of the track in pixels. The popup is 24 longer, 12 at each end, so a track position t
    // is drawn at 12 + t.
    static constexpr int length = 500;
    static constexpr int height = 36;  // with its scale
    static Popup* open(QPoint pt, int value, QWidget* owner, bool vertical = false, int scaleMax = 1000, int marker = 0,
                       int from = 0, int to = 0) {
        return new Popup(pt, value, MOVED, CLOSED, owner, vertical, -1, scaleMax, marker, from, to);
    }
};

// The counterpart without a scale. Its open accepts the scale and mark arguments and ignores them,
// so that one call fits both builds.
struct Vq4DlgBuild {
    using Popup = vq4dlg_controls::CSliderPopup;
    static constexpr const char* name = "vq4dlg";
    static constexpr int length = 100;
    static constexpr int height = 20;
    static Popup* open(QPoint pt, int value, QWidget* owner, bool vertical = false, int = 0, int = 0, int = 0,
                       int = 0) {
        return new Popup(pt, value, MOVED, CLOSED, owner, vertical);
    }
};

bool twoScreens() {
    // The variable may be unset, so the pointer is tested before a string is made from it.
    const char* preset = std::getenv("NYX_GUI_SCREENS");
    return preset && std::string(preset) == "two";
}

// The owner: records the values it is sent and deletes the popup when it closes.
template <class Popup>
struct Owner {
    // The handlers capture this, so an Owner has to stay where it was created for as long as its
    // widget receives messages.
    Owner() {
        qt::onMessage(&widget, MOVED, [this](const os::WndMessage& m) -> LRESULT {
            moved.push_back(static_cast<int>(m.wParam));
            return 0;
        });
        qt::onMessage(&widget, CLOSED, [this](const os::WndMessage& m) -> LRESULT {
            closed.push_back(static_cast<int>(m.wParam));
            // The popup is gone when its CLOSED message returns, so the popup must not touch its
            // own members after sending it.
            delete popup;  // inside the popup's own handler
            // Cleared so that the destructor does not delete the popup a second time; the tests
            // also read it as a sign of closing.
            popup = nullptr;
            return 0;
        });
    }
    // Covers a popup that is still open. It goes before the members do, since destroying the
    // widget would delete the popup too and leave this pointer dangling.
    ~Owner() { delete popup; }
    QWidget widget;
    Popup* popup = nullptr;
    std::vector<int> moved, closed;
};

template <class Build>
class Slider : public GuiTest {};
using Builds = ::testing::Types<VelmoraBuild, Vq4DlgBuild>;
// Every TYPED_TEST below runs once for each build, with TypeParam as its description.
TYPED_TEST_SUITE(Slider, Builds);

TYPED_TEST(Slider, OpensWithTheThumbUnderThePointAndClosesOnReleaseWithTheStartingValue) {
    Owner<typename TypeParam::Popup> owner;
    // Values run from 0 to 10000, so 5000 puts the thumb in the middle of the track.
    owner.popup = TypeParam::open({400, 200}, 5000, &owner.widget);
    // Turns null when the widget is destroyed, which shows the deletion without touching the dead
    // popup.
    QPointer<QWidget> guard = owner.popup;
    EXPECT_TRUE(owner.popup->isVisible());
    EXPECT_EQ(owner.popup->size(), QSize(TypeParam::length + 24, TypeParam::height));
    // The popup is shifted so that the thumb lies under the point: x is 400 - 262 = 138 with the
    // long track and 400 - 62 = 338 with the short one.
    EXPECT_EQ(owner.popup->pos(), QPoint(400 - (TypeParam::length / 2 + 12), 200));
    EXPECT_EQ(owner.popup->thumbPixel(), TypeParam::length / 2);
    EXPECT_EQ(QWidget::mouseGrabber(), owner.popup);
    // A release without a move closes with the value unchanged and sends no MOVED, wherever the
    // mouse is.
    mouse(owner.popup, QEvent::MouseButtonRelease, {3, 3});
    EXPECT_TRUE(owner.moved.empty());
    EXPECT_EQ(owner.closed, std::vector<int>{5000});
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TYPED_TEST(Slider, DragsReportTheTrackPositionAndStopAtTheEnds) {
    Owner<typename TypeParam::Popup> owner;
    owner.popup = TypeParam::open({400, 200}, 1234, &owner.widget);
    auto* p = owner.popup;
    mouse(p, QEvent::MouseMove, {12 + TypeParam::length / 2, 5});
    mouse(p, QEvent::MouseMove, {-300, 40});  // the popup has the mouse wherever it is
    mouse(p, QEvent::MouseMove, {12 + TypeParam::length + 400, -20});
    EXPECT_EQ(p->thumbPixel(), TypeParam::length);
    mouse(p, QEvent::MouseMove, {12 + 37, 5});
    // The division is whole-numbered: 740 on the track of 500 pixels, 3700 on the one of 100.
    const int at37 = 37 * 10000 / TypeParam::length;
    EXPECT_EQ(owner.moved, (std::vector<int>{5000, 0, 10000, at37}));
    // The position of the release is not taken as a last drag, otherwise the closing value would
    // be 10000.
    mouse(p, QEvent::MouseButtonRelease, {900, 900});
    EXPECT_EQ(owner.closed, std::vector<int>{at37});
}

TYPED_TEST(Slider, ArrowKeysStepByOneAndEscapeClosesWithTheCurrentValue) {
    Owner<typename TypeParam::Popup> owner;
    owner.popup = TypeParam::open({400, 200}, 0, &owner.widget, true);
    auto* p = owner.popup;
    EXPECT_EQ(p->size(), QSize(20, TypeParam::length + 24));
    // Only the 12 pixel margin is taken off, because value 0 has its thumb at the start of the
    // track.
    EXPECT_EQ(p->pos(), QPoint(400, 200 - 12));
    // Left and Down subtract one, Right and Up add one, and the value is held within the range.
    // From 0 the four keys therefore report 0, 1, 2 and 1.
    key(p, Qt::Key_Left);  // at the end: still reported
    key(p, Qt::Key_Right);
    key(p, Qt::Key_Up);
    key(p, Qt::Key_Down);
    key(p, Qt::Key_Home);  // other keys do nothing
    EXPECT_EQ(owner.moved, (std::vector<int>{0, 1, 2, 1}));
    EXPECT_EQ(p->thumbPixel(), 0) << "keys move the value, not the drawn thumb";
    p->SetPos(10000, false);
    p->SetPos(10001, true);  // outside: ignored
    // At the upper end the step is cut off but still reported, so the last MOVED value is 10000
    // again.
    key(p, Qt::Key_Right);
    EXPECT_EQ(owner.moved.back(), 10000);
    key(p, Qt::Key_Left);
    key(p, Qt::Key_Escape);
    // One step down from 10000, so Escape keeps the change and does not return to the starting
    // value 0.
    EXPECT_EQ(owner.closed, std::vector<int>{9999});
    EXPECT_EQ(owner.popup, nullptr);
}

TYPED_TEST(Slider, EnterSpaceAndDeactivationClose) {
    for (int way = 0; way < 3; ++way) {
        // A new owner for each way of closing, since the popup is deleted each time.
        Owner<typename TypeParam::Popup> owner;
        owner.popup = TypeParam::open({400, 200}, 700, &owner.widget);
        QPointer<QWidget> guard = owner.popup;
        owner.popup->OnActivateApp(true);  // activation alone changes nothing
        EXPECT_TRUE(owner.closed.empty());
        if (way == 0) key(owner.popup, Qt::Key_Return);
        else if (way == 1) key(owner.popup, Qt::Key_Space);
        else owner.popup->OnActivateApp(false);
        EXPECT_EQ(owner.closed, std::vector<int>{700}) << way;
        EXPECT_TRUE(guard.isNull());
    }
}

TYPED_TEST(Slider, GoesWithItsOwnerWindowOnce) {
    // A plain widget and not an Owner, because here the popup has to be deleted by its parent
    // window and by nothing else.
    auto* owner = new QWidget;
    QPointer<QWidget> popup = TypeParam::open({400, 200}, 700, owner);
    EXPECT_FALSE(popup.isNull());
    delete owner;  // a second delete of the popup would show under the address sanitizer
    EXPECT_TRUE(popup.isNull());
    // The mouse must be released on this path too, although no CLOSED handling took place.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TYPED_TEST(Slider, OnlyTheProgramsPopupIsKeptOnTheDesktop) {
    if (!twoScreens()) GTEST_SKIP() << "runs on the two-monitor preset";
    Owner<typename TypeParam::Popup> owner;
    // Close enough to the right edge at 1920 that both popups would stick out: 1638 + 524 = 2162
    // for the long one, 1838 + 124 = 1962 for the short one.
    owner.popup = TypeParam::open({1900, 500}, 5000, &owner.widget);
    const int width = TypeParam::length + 24;
    if (std::string(TypeParam::name) == "velmora") {
        EXPECT_EQ(owner.popup->x(), 1920 - width) << "pulled inside the desktop";
    } else {
        EXPECT_EQ(owner.popup->x(), 1900 - (TypeParam::length / 2 + 12)) << "left where the point puts it";
        EXPECT_GT(owner.popup->x() + width, 1920);
    }
    // Closes the popup, which also gives the mouse back before the next test.
    mouse(owner.popup, QEvent::MouseButtonRelease, {0, 0});
}

// ---- pictures -------------------------------------------------------------------

TEST_F(GuiTest, ProgramPopupScaleMarkerAndMarks) {
    Owner<velmora_controls::CSliderPopup> owner;
    // scale maximum 1000 on 500 pixels; marker at 310, marks 430 ... 570
    owner.popup = VelmoraBuild::open({400, 200}, 0, &owner.widget, false, 1000, 310, 430, 570);
    // A fixed 32-bit format lets the pixels be compared directly with qRgb values.
    const QImage img = grab(owner.popup).convertToFormat(QImage::Format_RGB32);
    saveShot(img, "slider_velmora");
    ASSERT_EQ(img.size(), QSize(524, 36));
    const QRgb dark = qRgb(3, 27, 89), red = qRgb(255, 0, 0), green = qRgb(0, 255, 0);
    // The background colour is sampled from the picture, at a spot below the ticks, and not
    // assumed.
    const QRgb ground = img.pixel(200, 30);
    auto column = [&](int x, int y0, int y1, QRgb c) {
        for (int y = y0; y <= y1; ++y)
            if (img.pixel(x, y) != c) return false;
        return true;
    };
    EXPECT_EQ(img.pixel(100, 7), dark) << "track";
    for (int k = 1; k <= 20; ++k) {
        // A tick every 25 pixels, which is 50 on the scale. Even k are multiples of 100 and have
        // the long ticks.
        const int x = 12 + 25 * k;
        // Scale values are halved and moved by the margin: 310 is at 12 + 155 = 167, 430 at 227
        // and 570 at 297.
        auto marked = [](int c) { return c == 167 || c == 227 || c == 297; };
        // A coloured line hides what lies below it. This skips k = 6, whose neighbouring column
        // 162 + 5 is the marker.
        if (marked(x) || marked(x + 5)) continue;
        if (k % 2 == 0) {
            EXPECT_TRUE(column(x, 8, 19, dark)) << "long tick at " << x;
        } else {
            EXPECT_TRUE(column(x, 8, 15, dark)) << "half tick at " << x;
            EXPECT_TRUE(column(x, 16, 19, ground)) << "half tick ends at 16, " << x;
        }
        EXPECT_TRUE(column(x + 5, 8, 11, ground)) << "no minor tick at " << x + 5;
    }
    EXPECT_TRUE(column(167, 2, 18, red)) << "marker";
    EXPECT_NE(img.pixel(167, 19), red);
    EXPECT_TRUE(column(227, 2, 18, green)) << "mark from";
    EXPECT_TRUE(column(297, 2, 18, green)) << "mark to";
    // a label under every long tick: "100" below column 62
    bool text = false;
    // Looks for any dark pixel around column 62, so the test does not depend on the font's exact
    // shapes.
    for (int y = 20; y < 34; ++y)
        for (int x = 53; x < 75; ++x) text |= qGray(img.pixel(x, y)) < 128;
    EXPECT_TRUE(text);
    // the filled red thumb at the start of the track
    EXPECT_EQ(img.pixel(12, 14), red);
    mouse(owner.popup, QEvent::MouseButtonRelease, {0, 0});
}

TEST_F(GuiTest, ProgramPopupMarksOnlyInsideTheScale) {
    Owner<velmora_controls::CSliderPopup> owner;
    // 999 reaches the limit of 1000 - 1, and then the mark at 430 is left out as well, although it
    // lies inside the scale.
    owner.popup = VelmoraBuild::open({400, 200}, 0, &owner.widget, false, 1000, 0, 430, 999);  // to >= max - 1
    const QImage img = grab(owner.popup).convertToFormat(QImage::Format_RGB32);
    // Row 3 is above the track and within the rows 2 to 18 that a mark would cover.
    for (int x = 0; x < img.width(); ++x) EXPECT_NE(img.pixel(x, 3), qRgb(0, 255, 0)) << x;
    mouse(owner.popup, QEvent::MouseButtonRelease, {0, 0});
}

TEST_F(GuiTest, LibraryPopupThumbAndPensFollowTheTheme) {
    Owner<vq4dlg_controls::CSliderPopup> owner;
    for (bool themed : {true, false}) {
        // Set before the popup is opened, so that it is created and drawn under the theme being
        // tested.
        vq4dlg_controls::g_ThemeHelper.setAppThemed(themed);
        owner.popup = Vq4DlgBuild::open({400, 200}, 5000, &owner.widget);
        const QImage img = grab(owner.popup).convertToFormat(QImage::Format_RGB32);
        saveShot(img, themed ? "slider_vq4dlg" : "slider_vq4dlg_unthemed");
        ASSERT_EQ(img.size(), QSize(124, 20));
        const QRgb dark = themed ? qRgb(3, 27, 89) : qRgb(0, 0, 0);
        const QRgb light = themed ? qRgb(127, 157, 185) : qRgb(102, 102, 102);
        EXPECT_EQ(img.pixel(30, 7), dark);
        EXPECT_EQ(img.pixel(30, 6), light);
        // outlined thumb pointing up at t = 50 + 8: its base on row 15, no red anywhere
        EXPECT_EQ(img.pixel(58 + 4, 15), dark);
        EXPECT_EQ(img.pixel(58 + 4, 16), light);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) ASSERT_NE(img.pixel(x, y), qRgb(255, 0, 0));
        // Closing clears owner.popup through the CLOSED handler, so the next pass can store a new
        // popup there.
        mouse(owner.popup, QEvent::MouseButtonRelease, {0, 0});
    }
    // The helper is global, so the themed state is put back for the vertical picture and for later
    // tests.
    vq4dlg_controls::g_ThemeHelper.setAppThemed(true);
    Owner<vq4dlg_controls::CSliderPopup> vertical;
    vertical.popup = Vq4DlgBuild::open({400, 200}, 5000, &vertical.widget, true);
    saveShot(grab(vertical.popup), "slider_vq4dlg_vertical");
    mouse(vertical.popup, QEvent::MouseButtonRelease, {0, 0});
}

}  // namespace
