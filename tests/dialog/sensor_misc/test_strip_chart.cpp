// The strip chart: its arithmetic as tables, then the control itself on the
// fixture's GUI thread (trace image, composed picture and marker dragging).
#include "gui_fixture.h"
#include "scope_ctrl.h"
#include "scope_geometry.h"

#include "qt/message.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

namespace scope = nyx::dlg::scope;
using nyx::dlg::COScopeCtrl;

TEST(ScopeGeometry, RangesNotWiderThanOneBecomeTwentyToSeventy) {
    struct Case {
        double lower, upper, wantLower, wantUpper;
    };
    for (const Case c : {Case{0, 0, 20, 70}, Case{5, 6, 20, 70}, Case{10, 5, 20, 70}, Case{5, 6.5, 5, 6.5},
                         Case{-35, 10, -35, 10}}) {
        const scope::Range r = scope::normalisedRange(c.lower, c.upper);
        EXPECT_EQ(r.lower, c.wantLower) << c.lower << ".." << c.upper;
        EXPECT_EQ(r.upper, c.wantUpper) << c.lower << ".." << c.upper;
    }
}

TEST(ScopeGeometry, GridRowsAtMultiplesOfFiveInsideThePlot) {
    const scope::Plot p{30, 3, 195, 103};  // 100 pixels high
    // 10..60: 55, 50 ... 15 (the limits themselves are the frame)
    std::vector<int> want;
    // 100 pixels for 50 degrees make two pixels per degree. The line for 55 is five degrees below
    // the top, at 3 + 5 * 2 = 13, and the last one, for 15, is at 3 + 45 * 2 = 93.
    for (int l = 0; l < 9; ++l) want.push_back(3 + (5 + 5 * l) * 2);
    EXPECT_EQ(scope::gridRows(p, {10, 60}), want);
    // an upper limit that is no multiple of five: -12 gives its first line at -15
    const auto rows = scope::gridRows(p, {-40, -12});
    ASSERT_FALSE(rows.empty());
    // The range is 28 degrees and -15 lies three below the upper limit, so the offset is 3 * 100 /
    // 28 = 10 in whole pixels, which puts the row at 13.
    EXPECT_EQ(rows.front(), 3 + 300 / 28);
    for (int y : rows) EXPECT_TRUE(y > p.top && y < p.bottom) << y;
    // the left side makes room for the wider limit label
    EXPECT_EQ(scope::plotLeft({-35, 10}, 1), 5 * (1 + 3 + 2));
    EXPECT_EQ(scope::plotLeft({-100, 5}, 3), 5 * (3 + 3 + 3));
}

TEST(ScopeGeometry, MarkerValueOnlyWithinThePlotHeightAndHandleBoundsIncluded) {
    const scope::Plot p{30, 3, 195, 103};
    const scope::Range r{10, 60};
    // The top row belongs to the upper limit and the bottom row to the lower, both included;
    // halfway, 50 rows down, is 35. One row beyond either end there is no value at all, rather
    // than a clamped one. markerOffset goes the other way and counts from the plot's top, not from
    // the chart's.
    EXPECT_EQ(scope::markerValueAt(3, p, r), 60);
    EXPECT_EQ(scope::markerValueAt(53, p, r), 35);
    EXPECT_EQ(scope::markerValueAt(103, p, r), 10);
    EXPECT_FALSE(scope::markerValueAt(2, p, r));
    EXPECT_FALSE(scope::markerValueAt(104, p, r));
    EXPECT_EQ(scope::markerOffset(35, p, r), 50);
    // The handle covers x to x + 7 and y to y + 8, bounds included, so (17, 28) is its last pixel
    // for a handle at (10, 20).
    EXPECT_TRUE(scope::onHandle(10, 20, 10, 20));
    EXPECT_TRUE(scope::onHandle(17, 28, 10, 20));
    EXPECT_FALSE(scope::onHandle(18, 28, 10, 20));
    EXPECT_FALSE(scope::onHandle(17, 29, 10, 20));
    EXPECT_FALSE(scope::onHandle(9, 20, 10, 20));
}

// A chart of fixed size sits in a plain parent widget that takes the place of the settings page:
// it receives the marker messages and records them in sent_. Tests feed samples or mouse events to
// the chart and then look at its images pixel by pixel, which works because the trace colour,
// white, differs from background and grid.
class StripChart : public nyx::qt::testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        parent_ = std::make_unique<QWidget>();
        parent_->resize(260, 160);
        // Each message is kept as a pair of marker value and kind, 0 for a move and 1 for the
        // release. The value is read as a signed number because set points can be negative.
        nyx::qt::onMessage(parent_.get(), nyx::dlg::WM_SCOPE_MARKER, [this](const nyx::os::WndMessage& m) {
            sent_.push_back({static_cast<int>(static_cast<std::intptr_t>(m.wParam)), static_cast<int>(m.lParam)});
            return LRESULT{0};
        });
        chart_ = new COScopeCtrl;
        ASSERT_TRUE(chart_->CreateChart(true, QRect(10, 10, 200, 123), parent_.get(), 0));
        chart_->SetValueRange(10, 60, 1);
        chart_->SetBackColour(kBack);
        chart_->SetGridColour(kGrid);
        chart_->SetTraceColour(Qt::white);
        parent_->show();
        pump();
    }
    void TearDown() override {
        // The widgets have to go before the base class finishes, since Qt does not allow a widget
        // to outlive its application object.
        parent_.reset();
        GuiTest::TearDown();
    }
    // Trace pixels (trace colour) in the trace image.
    std::vector<QPoint> tracePixels() const {
        std::vector<QPoint> out;
        const QImage& t = chart_->traceImage();
        for (int y = 0; y < t.height(); ++y)
            for (int x = 0; x < t.width(); ++x)
                if (t.pixel(x, y) == QColor(Qt::white).rgb()) out.emplace_back(x, y);
        return out;
    }
    // The held buttons are the caller's part: Qt reports the left button as held during a press
    // and a move, but no longer in the release event itself.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, chart_->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QApplication::sendEvent(chart_, &e);
    }
    QPoint handleCentre() {
        chart_->composed();  // painting places the handle
        return {chart_->handleX() + 3, chart_->handleY() + 4};
    }

    // The two colours are chosen so that or-ing them gives a third, 0x10E0F0, that can be told
    // from both.
    static inline const QColor kBack{0x10, 0x20, 0x30}, kGrid{0x00, 0xC0, 0xC0};
    std::unique_ptr<QWidget> parent_;
    COScopeCtrl* chart_ = nullptr;
    std::vector<std::pair<int, int>> sent_;
};

TEST_F(StripChart, FirstValueIsFlatAndEveryRebuildClearsTheTrace) {
    // The first sample has no predecessor, so its segment must start at its own value. A start at
    // zero or at a limit would show as pixels on other rows.
    chart_->AddSample(35);
    const scope::Plot p = chart_->plot();
    const int row = scope::traceRow(35, p, {10, 60}, 123 - 23) - 1;
    auto pixels = tracePixels();
    ASSERT_FALSE(pixels.empty());
    for (QPoint pt : pixels) EXPECT_EQ(pt.y(), row) << pt.x();
    // AddSample returns the value before the new one, here the 35 from above.
    EXPECT_EQ(chart_->AddSample(40), 35);

    // Several setters are given the value they already have. They must clear the trace all the
    // same, since each call rebuilds the images.
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"range", [&] { chart_->SetValueRange(0, 50, 1); }},
        {"time text", [&] { chart_->SetTimeUnitsText("t[s]"); }},
        {"value text", [&] { chart_->SetValueUnitsText("T"); }},
        {"back colour", [&] { chart_->SetBackColour(kBack); }},
        {"grid colour", [&] { chart_->SetGridColour(kGrid); }},
        {"trace colour", [&] { chart_->SetTraceColour(Qt::white); }},
    };
    for (const auto& [name, change] : changes) {
        // Two new samples draw a trace again before each change, and the assertion confirms it;
        // otherwise an image left empty by the previous round would pass.
        chart_->AddSample(30);
        chart_->AddSample(45);
        ASSERT_FALSE(tracePixels().empty()) << name;
        change();
        EXPECT_TRUE(tracePixels().empty()) << name;
    }
}

TEST_F(StripChart, ValuesBeyondTheRangeLeaveNoMarksOutsideThePlot) {
    // 70 and 5 are just outside 10..60, while 1e300 would not fit an integer row unless it is
    // limited first. Going from one extreme to the other also tests the long vertical segments.
    for (double v : {1000.0, 35.0, -1000.0, 70.0, 5.0, 1e300, -1e300, 35.0}) chart_->AddSample(v);
    const scope::Plot p = chart_->plot();
    const auto pixels = tracePixels();
    ASSERT_FALSE(pixels.empty());
    for (QPoint pt : pixels) EXPECT_TRUE(pt.y() >= p.top && pt.y() <= p.bottom) << pt.x() << "," << pt.y();
}

TEST_F(StripChart, TheLimitsThemselvesAreDrawnOnTheEdgeRowsInside) {
    const scope::Plot p = chart_->plot();
    struct Case {
        double value;
        int row;
    };
    for (const Case c : {Case{60, p.top + 1}, Case{10, p.bottom - 1}}) {
        // A segment starts at the previous sample. This one sets that start, and the new range
        // then clears the picture but keeps the last value, so the five samples that follow are
        // flat.
        chart_->AddSample(c.value);        // the segments start from this value
        chart_->SetValueRange(10, 60, 1);  // a clean trace
        for (int i = 0; i < 5; ++i) chart_->AddSample(c.value);
        const auto pixels = tracePixels();
        ASSERT_GT(pixels.size(), 5u) << c.value;
        for (QPoint pt : pixels) EXPECT_EQ(pt.y(), c.row) << c.value << " at " << pt.x();
    }
}

TEST_F(StripChart, GridShowsThroughTheTraceBackground) {
    // The samples run from 20 to 39 and stay below the topmost grid line, at 55, so the trace
    // cannot cover the pixels examined there.
    for (int i = 0; i < 20; ++i) chart_->AddSample(20 + i);
    const QImage shot = chart_->grab().toImage();
    const scope::Plot p = chart_->plot();
    const int gridRow = scope::gridRows(p, {10, 60}).front();
    const QRgb ored = qRgb(0x10, 0xE0, 0xF0);  // 0x102030 | 0x00C0C0
    // a dot well right of the value label, and the trace background between two dots
    EXPECT_EQ(shot.pixel(p.left + 40, gridRow), ored);
    EXPECT_EQ(shot.pixel(p.left + 42, gridRow), kBack.rgb());
    // trace pixels are white whatever lies below them
    const QPoint t = tracePixels().back();
    // Or-ing anything with white leaves white, so the grid cannot change the colour of the trace.
    EXPECT_EQ(shot.pixel(t), QColor(Qt::white).rgb());
}

TEST_F(StripChart, LabelsStayClearOfThePlotFrameAndOfEachOther) {
    // the cooling chart's texts and ranges: the limits' labels, "T[°C]" left of the plot, "t[s]" beside "0"
    chart_->SetValueUnitsText(QStringLiteral("T[\u00B0C]"));
    chart_->SetTimeUnitsText(QStringLiteral("t[s]"));
    // The ranges differ in the length of their labels and in sign, and with them the room needed
    // at the left of the plot.
    for (const auto& [lower, upper] : {std::pair{10.0, 35.0}, std::pair{-20.0, 30.0}, std::pair{10.0, 60.0}}) {
        SCOPED_TRACE(testing::Message() << lower << " .. " << upper);
        chart_->SetValueRange(lower, upper, 1);
        const QImage& g = chart_->gridImage();
        const scope::Plot p = chart_->plot();
        // Anything that is not background counts as ink. The bounds are tested first because the
        // band around the frame may reach past the image.
        const auto ink = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < g.width() && y < g.height() && g.pixel(x, y) != kBack.rgb();
        };
        // the frame runs from (left, top) to (right + 1, bottom): a band of
        // kLabelGap - 1 pixels around it outside holds no label pixel
        const int gap = scope::kLabelGap - 1;
        int touching = 0;
        for (int y = p.top - gap; y <= p.bottom + gap; ++y)
            for (int x = p.left - gap; x <= p.right + 1 + gap; ++x) {
                const bool outside = x < p.left || x > p.right + 1 || y < p.top || y > p.bottom;
                if (outside && ink(x, y)) ++touching;
            }
        EXPECT_EQ(touching, 0);
        // below the plot the time labels are runs of ink columns apart by more than a letter's spacing:
        // the age at the left, then "t[s]" and "0" at the right end, apart from each other
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < g.width(); ++x) {
            bool any = false;
            // The scan starts three rows below the plot's bottom, so the frame itself does not
            // count as part of a label.
            for (int y = p.bottom + 3; y < g.height(); ++y) any = any || ink(x, y);
            if (!any) continue;
            // A column near enough to the last run extends it; a larger distance starts a new one.
            // Letters of one label thus merge into a single run.
            if (!runs.empty() && x - runs.back().second <= scope::kLabelGap) runs.back().second = x;
            else runs.emplace_back(x, x);
        }
        // If "t[s]" and "0" touched, they would merge and only two runs would be left. The check
        // also has to stop the test here, because the next line reads the last but one.
        ASSERT_GE(runs.size(), 3u);
        EXPECT_GT(runs.back().first - runs[runs.size() - 2].second, scope::kLabelGap);
        if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"); dir && *dir)
            g.scaled(g.size() * 3).save(QString::fromLocal8Bit(dir) +
                                        QStringLiteral("/strip_chart_%1_%2.png").arg(lower).arg(upper));
    }
}

TEST_F(StripChart, DraggingTheMarkerSendsMovesAndTheRelease) {
    chart_->SetMarkerValue(30);
    const scope::Plot p = chart_->plot();
    const QPoint h = handleCentre();
    mouse(QEvent::MouseButtonPress, h, Qt::LeftButton);
    const int mid = p.top + (p.bottom - p.top) / 2;
    mouse(QEvent::MouseMove, {h.x(), mid}, Qt::LeftButton);
    // The expected value is computed with the chart's own arithmetic for the same row, so the test
    // does not depend on the plot's exact height.
    const int midValue = *scope::markerValueAt(mid, p, {10, 60});
    mouse(QEvent::MouseMove, {h.x(), p.top - 1}, Qt::LeftButton);     // above the plot: nothing
    mouse(QEvent::MouseMove, {h.x(), p.bottom + 3}, Qt::LeftButton);  // below: nothing
    EXPECT_EQ(chart_->markerValue(), midValue);
    // The release is outside the plot and has no value of its own, so it reports the last valid
    // one again, with the kind 1. The two moves outside have sent nothing, which leaves two
    // messages.
    mouse(QEvent::MouseButtonRelease, {h.x(), p.bottom + 3}, Qt::NoButton);
    const std::vector<std::pair<int, int>> want{{midValue, 0}, {midValue, 1}};
    EXPECT_EQ(sent_, want);
}

TEST_F(StripChart, MissedHandleBareReleaseAndNoHandleSendNothing) {
    chart_->SetMarkerValue(30);
    const QPoint h = handleCentre();
    // The handle is eight pixels wide, offsets 0 to 7, so 8 is the first column beside it. The
    // press misses, and the move and release after it must have no effect.
    const QPoint beside{chart_->handleX() + 8, h.y()};
    mouse(QEvent::MouseButtonPress, beside, Qt::LeftButton);
    mouse(QEvent::MouseMove, {h.x(), h.y() + 10}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {h.x(), h.y() + 10}, Qt::NoButton);
    // A release without any press, even on the handle, must not be reported.
    mouse(QEvent::MouseButtonRelease, h, Qt::NoButton);
    const int Y = chart_->plot().top + scope::markerOffset(30, chart_->plot(), {10, 60});
    // The point is three rows above the marker's line, at the plot's right edge: inside the red
    // handle, but not on the line. It therefore shows whether the handle is drawn.
    const QPoint inHandle{chart_->plot().right, Y - 3};
    EXPECT_EQ(chart_->composed().pixel(inHandle), qRgb(255, 0, 0));
    chart_->markerHandle = false;
    // without its handle the marker is a plain line
    EXPECT_NE(chart_->composed().pixel(inHandle), qRgb(255, 0, 0));
    // The same press that would start a drag now hits nothing, because a marker without a handle
    // cannot be picked up.
    mouse(QEvent::MouseButtonPress, h, Qt::LeftButton);
    mouse(QEvent::MouseMove, {h.x(), h.y() + 10}, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, {h.x(), h.y() + 10}, Qt::NoButton);
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(chart_->markerValue(), 30);
}

}  // namespace
