// The exposure timing diagram of both builds: axis unit, what the picture
// shows, mark drags and the notifications they post.
#include "controls/velmora_controls.h"
#include "controls/vq4dlg_controls.h"
#include "control_input.h"
#include "gui_fixture.h"
#include "language_table.h"
#include "qt/message.h"

#include <QApplication>

#include <vector>

using namespace nyx;
using nyx::qt::testing::GuiTest;
using namespace controls_test;

namespace {

// Pairs one build's diagram class with the flag and the name that the shared test bodies branch
// on: library picks the expected message numbers and mark colours, name prefixes the saved
// pictures. Another build needs an alias here and an entry in the type list below.
template <class Win, bool Library>
struct Build {
    using TimeWin = Win;
    static constexpr bool library = Library;
    static constexpr const char* name = Library ? "vq4dlg" : "velmora";
};
using VelmoraBuild = Build<velmora_controls::CTimeWin, false>;
using Vq4DlgBuild = Build<vq4dlg_controls::CTimeWin, true>;

// Picture coordinates plus this margin give window coordinates. at() adds it, so a test can aim
// the mouse with the same numbers it uses to read pixels.
constexpr int kMargin = 2;  // the constructor's 0 plus 2

bool isRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }
// The limit of 250 keeps white from counting as grey, so an empty spot cannot pass for a greyed
// bar.
bool isGrey(QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qRed(c) < 250; }
bool isWhite(QRgb c) { return (c & 0xFFFFFF) == 0xFFFFFF; }

template <class B>
class TimeWinTest : public GuiTest {
protected:
    using Win = typename B::TimeWin;

    // width 825: 1.25 pixels per logical unit across
    void make(int width = 660, int timebase = 0) {
        parent = new QWidget;
        parent->resize(width + 40, 90);
        win = new Win(0, 0, 1000000000000LL, timebase);
        win->Create(QRect(10, 10, width, 50), parent, 77);
        // The id given to Create comes back in wParam. The lParam values pile up in flags until
        // posted() takes them.
        qt::onMessage(parent, 1124, [this](const os::WndMessage& m) -> LRESULT {
            EXPECT_EQ(m.wParam, 77u);
            flags.push_back(static_cast<int>(m.lParam));
            return 1;
        });
        parent->show();
    }
    void TearDown() override {
        delete parent;
        GuiTest::TearDown();
    }
    // The backing image as the paint leaves it.
    QImage picture() {
        grab(win);
        return win->bitmap();
    }
    void at(QEvent::Type type, int x, int y) { mouse(win, type, QPoint(kMargin + x, kMargin + y)); }
    // Runs the waiting events first and then empties flags through the swap, so a call returns
    // only what arrived since the one before. Tests also call it and ignore the result, to drop
    // notifications before the next step.
    std::vector<int> posted() {
        pump();
        std::vector<int> out;
        out.swap(flags);
        return out;
    }
    // QRect's right() and bottom() are the last column and row inside it, hence the <= in both
    // loops: QRect(150, 27, 14, 9) covers columns 150 to 163 and rows 27 to 35.
    int redIn(const QImage& img, QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += isRed(img.pixel(x, y));
        return n;
    }
    bool blank(const QImage& img, QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (!isWhite(img.pixel(x, y))) return false;
        return true;
    }

    QWidget* parent = nullptr;
    Win* win = nullptr;
    std::vector<int> flags;
};

using Builds = ::testing::Types<VelmoraBuild, Vq4DlgBuild>;
TYPED_TEST_SUITE(TimeWinTest, Builds);

TYPED_TEST(TimeWinTest, AxisUnitFollowsTheTotal) {
    this->make();
    auto* w = this->win;
    w->SetDelay(0, 0);
    w->SetTime(0, 0);
    EXPECT_EQ(w->unit(), 5);  // 0 to 100 on the axis
    w->SetTime(50, 0);
    EXPECT_EQ(w->unit(), 5);  // 10 units: kept
    // 101 / 5 is 20.2 units, just over the 20 that are still kept. The new unit is 20 because ten
    // units of 10 hold only 100, while ten of 20 hold 200.
    w->SetTime(101, 0);
    EXPECT_EQ(w->unit(), 20);  // above 20 units: rescaled
    // 50 / 20 is exactly 2.5, the lower edge of the band, and is kept; 49 gives 2.45 and brings
    // back 5. The unit for a total of 50 therefore depends on what was shown before.
    w->SetTime(50, 0);
    EXPECT_EQ(w->unit(), 20);  // 2.5 units: kept
    w->SetTime(49, 0);
    EXPECT_EQ(w->unit(), 5);  // below: rescaled
    // The step equals the current unit of 5, so 49 becomes 54. The same step down from 2 would
    // pass zero, which brings out the different floors: 1 for an exposure, 0 for a delay.
    w->IncrementTime(0);
    EXPECT_EQ(w->GetTime(0), 54);
    w->SetTime(2, 0);
    w->DecrementTime(0);
    EXPECT_EQ(w->GetTime(0), 1);  // an exposure stops at 1
    w->DecrementDelay(0);
    EXPECT_EQ(w->GetDelay(0), 0);
}

TYPED_TEST(TimeWinTest, DelayBarAndNoDelayMode) {
    this->make();
    auto* w = this->win;
    w->SetDelay(0, 0);
    // At unit 5 one time count is 6 pixels wide and the bars start 6 pixels in, so the end is 6 +
    // 6 * 50 = 306.
    w->SetTime(50, 0);  // 10 units: exposure from the origin to 306
    QImage img = this->picture();
    const QRgb start = img.pixel(10, 26);
    EXPECT_GT(qBlue(start), 150) << "an exposure starts at the origin";
    EXPECT_LT(qGreen(start), qBlue(start));
    EXPECT_GT(this->redIn(img, QRect(8, 17, 9, 8)), 0) << "delay mark at the origin";
    EXPECT_FALSE(this->blank(img, QRect(90, 2, 240, 12))) << "delay legend";

    // The delay bar now runs to 6 + 6 * 25 = 156, so the pixel at 60 has to be green instead of
    // the exposure's blue.
    w->SetDelay(25, 0);
    img = this->picture();
    EXPECT_GT(qGreen(img.pixel(60, 26)), 150);
    EXPECT_LT(qBlue(img.pixel(60, 26)), 150);

    // In this mode a delay reads back as 0 whatever is set, here 100 after an earlier 25.
    w->SetNoDelay(true);
    w->SetDelay(100, 0);
    EXPECT_EQ(w->GetDelay(0), 0);
    w->SetTime(40, 1);  // a second exposure is not shown without delays
    EXPECT_FALSE(w->showB());
    EXPECT_EQ(w->GetDelay(0), 0);
    img = this->picture();
    EXPECT_TRUE(this->blank(img, QRect(90, 2, 240, 12))) << "no delay legend";
    // This area encloses the one where the mark was found above (columns 8 to 16, rows 17 to 24),
    // so a mark that only shifted a little would still be caught.
    EXPECT_EQ(this->redIn(img, QRect(6, 14, 12, 11)), 0) << "no delay mark";
    // With the delay gone, the exposure of 50 ends at logical 300. Its mark sits 6 further right,
    // inside the 14 columns searched.
    EXPECT_GT(this->redIn(img, QRect(w->pixelOf(300, 0).x(), 27, 14, 9)), 0) << "exposure mark";
    saveShot(img, std::string(TypeParam::name) + "_diagram_nodelay");
}

TYPED_TEST(TimeWinTest, DragsNeedAUnitLeftAndLessRight) {
    this->make(825);  // scale 1.25
    auto* w = this->win;
    w->SetDelay(25, 0);
    w->SetTime(25, 0);  // unit 5: delay mark at 156, exposure mark at 306
    const bool lib = TypeParam::library;
    // unit 5: 6 logical units per time count; marks sit 6 units right of
    // their time, and after each step the pointer is put back on the mark
    // (its time's pixel + 7; offscreen the test does that itself)
    auto mark = [w](std::int64_t sum) { return w->pixelOf(6 + 6.0 * sum, 0).x(); };
    // For a sum of 50 this is 300 * 1.25 + 7 = 382. The start of the next move has to follow the
    // new value, or the mark's own shift would be counted as pointer movement.
    auto back = [](std::int64_t sum) { return static_cast<int>(6.0 * sum * 1.25 + 7); };

    // exposure to the right: 2 px = 0.8 units is a step (of whole part 0)
    this->at(QEvent::MouseButtonPress, mark(50), 30);
    EXPECT_EQ(w->dragMode(), 2);
    this->at(QEvent::MouseMove, mark(50) + 2, 30);
    EXPECT_EQ(w->GetTime(0), 25);
    // The same number means different things per build. The program posts 512 for a move and 514
    // for the release, whichever mark is held. The library tells the marks apart: 514 and then 3
    // for the exposure, 516 and then 5 for the delay.
    EXPECT_EQ(this->posted(), std::vector<int>{lib ? 514 : 512});
    this->at(QEvent::MouseMove, back(50) + 3, 30);  // 1.2 units
    EXPECT_EQ(w->GetTime(0), 26);
    EXPECT_EQ(this->posted(), std::vector<int>{lib ? 514 : 512});
    this->at(QEvent::MouseButtonRelease, back(51), 30);
    EXPECT_EQ(this->posted(), std::vector<int>{lib ? 3 : 514});
    EXPECT_EQ(w->dragMode(), 0);

    // to the left 0.8 units is not enough
    this->at(QEvent::MouseButtonPress, mark(51), 30);
    EXPECT_EQ(w->dragMode(), 2);
    this->at(QEvent::MouseMove, mark(51) - 2, 30);
    EXPECT_EQ(w->GetTime(0), 26);
    EXPECT_TRUE(this->posted().empty());
    // No step was made, so the distance still counts from the press: 4 pixels, halved to 2, on top
    // of the -0.8 carried over. The result of -2.24 is cut to -2, and 26 becomes 24.
    this->at(QEvent::MouseMove, mark(51) - 4, 30);  // (-0.8 - 2) / 1.25: two units
    EXPECT_EQ(w->GetTime(0), 24);
    EXPECT_EQ(this->posted().size(), 1u);
    this->at(QEvent::MouseButtonRelease, back(49), 30);
    this->posted();

    // delay A needs a full unit to the right too
    this->at(QEvent::MouseButtonPress, mark(25), 20);
    EXPECT_EQ(w->dragMode(), 1);
    this->at(QEvent::MouseMove, mark(25) + 2, 20);
    EXPECT_EQ(w->GetDelay(0), 25);
    EXPECT_TRUE(this->posted().empty());
    // The mirror of the exposure's move to the left: (0.8 + 2) / 1.25 = 2.24, cut to 2, takes 25
    // to 27.
    this->at(QEvent::MouseMove, mark(25) + 4, 20);
    EXPECT_EQ(w->GetDelay(0), 27);
    EXPECT_EQ(this->posted(), std::vector<int>{lib ? 516 : 512});
    this->at(QEvent::MouseButtonRelease, back(27), 20);
    EXPECT_EQ(this->posted(), std::vector<int>{lib ? 5 : 514});

    // dragged to the left in steps: the delay ends at 0, the exposure at 1
    this->at(QEvent::MouseButtonPress, mark(27), 20);
    // Ten pixels are 10 / 2 / 1.25 = 4 counts, so 27 reaches 0 in seven moves. The bound of 40
    // only ends the loop if the value stops falling.
    for (int i = 0; i < 40 && w->GetDelay(0) > 0; ++i) this->at(QEvent::MouseMove, back(w->GetDelay(0)) - 10, 20);
    EXPECT_EQ(w->GetDelay(0), 0);
    this->at(QEvent::MouseButtonRelease, back(0), 20);
    this->posted();
    this->at(QEvent::MouseButtonPress, mark(24), 30);
    EXPECT_EQ(w->dragMode(), 2);
    for (int i = 0; i < 40 && w->GetTime(0) > 1; ++i) this->at(QEvent::MouseMove, back(w->GetTime(0)) - 10, 30);
    EXPECT_EQ(w->GetTime(0), 1);
    this->at(QEvent::MouseButtonRelease, back(1), 30);
    this->posted();
    w->SetDelay(25, 0);
    w->SetTime(25, 0);

    // a click beside the marks
    this->at(QEvent::MouseButtonPress, 60, 30);
    EXPECT_EQ(w->dragMode(), 0);
    this->at(QEvent::MouseButtonRelease, 60, 30);
    // A release with no mark held is still reported by the program, but not by the library.
    EXPECT_EQ(this->posted(), lib ? std::vector<int>{} : std::vector<int>{514});
}

TYPED_TEST(TimeWinTest, DisabledDiagramIsGrey) {
    this->make();
    auto* w = this->win;
    w->SetDelay(25, 0);
    w->SetTime(25, 0);
    w->SetDelay(20, 1);
    w->SetTime(20, 1);  // two exposures: legend boxes at 50, 190, 350, 490
    QImage img = this->picture();
    saveShot(img, std::string(TypeParam::name) + "_diagram_enabled");
    saveShot(this->grab(this->win), std::string(TypeParam::name) + "_diagram_enabled_window");
    EXPECT_FALSE(isWhite(img.pixel(54, 8))) << "legend box";
    EXPECT_TRUE(w->coloured());

    w->setEnabled(false);
    EXPECT_FALSE(w->coloured());
    img = this->picture();
    saveShot(img, std::string(TypeParam::name) + "_diagram_disabled");
    saveShot(this->grab(this->win), std::string(TypeParam::name) + "_diagram_disabled_window");
    EXPECT_TRUE(isWhite(img.pixel(54, 8))) << "no legend boxes";
    EXPECT_TRUE(isGrey(img.pixel(60, 26))) << "delay bar";
    EXPECT_TRUE(isGrey(img.pixel(200, 26))) << "exposure bar";
    // 50 counts end at 150 here, 3 pixels each, and the mark's 6 pixel offset puts it at 156, the
    // column read for the library below.
    const QRect markArea(150, 27, 14, 9);  // unit 10: exposure A ends at 150
    if (TypeParam::library) {
        EXPECT_EQ(this->redIn(img, markArea), 0) << "the library's marks take the shadow colour";
        EXPECT_TRUE(isGrey(img.pixel(156, 29)));
    } else {
        EXPECT_GT(this->redIn(img, markArea), 0) << "the program's marks stay red";
    }
}

// The library's bars are vertical gradients.
class TimeWinLibrary : public GuiTest {};

TEST_F(TimeWinLibrary, GradientBarsAndTranslatedLegend) {
    {
        QWidget parent;
        auto* w = new vq4dlg_controls::CTimeWin(0, 0, 1000000000000LL, 0);
        w->Create(QRect(0, 0, 660, 50), &parent, 1);
        parent.resize(700, 80);
        parent.show();
        w->SetDelay(25, 0);
        w->SetTime(25, 0);
        grab(w);
        QImage img = w->bitmap();
        auto near = [](QRgb c, int r, int g, int b) {
            return std::abs(qRed(c) - r) <= 12 && std::abs(qGreen(c) - g) <= 12 && std::abs(qBlue(c) - b) <= 12;
        };
        // top row: 0xCD5AFF5A over white; bottom row: close to 0xFF00C300
        EXPECT_TRUE(near(img.pixel(60, 20), 122, 255, 122)) << std::hex << img.pixel(60, 20);
        EXPECT_TRUE(near(img.pixel(60, 31), 7, 200, 7)) << std::hex << img.pixel(60, 31);
        EXPECT_TRUE(near(img.pixel(200, 20), 122, 122, 255)) << std::hex << img.pixel(200, 20);
        EXPECT_TRUE(near(img.pixel(200, 31), 7, 7, 200)) << std::hex << img.pixel(200, 31);
        const QImage english = img.copy(0, 0, 330, 16);

        dlg::LanguageTable table(u"VQ4_dlg_");
        // The escape ends after F6 because g is not a hex digit; a following letter from a to f
        // would be swallowed into it.
        table.parseLanguage(u"german", "[Options1]\nDelay=Verz\xF6gerung\nExposure=Belichtung\n");
        ASSERT_TRUE(table.loadLanguage(u"german"));
        w->SetLanguageTable(&table);
        // The delay stays at 25, so the two pictures differ in the words and not in the times.
        w->SetDelay(25, 0);
        grab(w);
        const QImage german = w->bitmap().copy(0, 0, 330, 16);
        EXPECT_NE(english, german) << "the legend words change with the language";
        // the words are wider than the English ones: ink reaches further right
        auto lastInk = [](const QImage& i) {
            int last = 0;
            for (int y = 0; y < i.height(); ++y)
                for (int x = 0; x < 200; ++x)
                    if (!isWhite(i.pixel(x, y))) last = std::max(last, x);
            return last;
        };
        EXPECT_GT(lastInk(german), lastInk(english));
        saveShot(w->bitmap(), "vq4dlg_diagram_german");
    }
}

}  // namespace
