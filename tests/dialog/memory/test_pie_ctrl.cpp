// The pie chart control on a page-like parent: what it shows (slice colours,
// legend boxes, percentages only in wide pieces, the focus mark) and what it
// tells the parent (a drag's end, every key release).
#include "gui_fixture.h"
#include "controls/pie_chart_ctrl.h"

#include "qt/message.h"

#include <QTest>
#include <QWidget>

#include <cmath>
#include <memory>

namespace {

using nyx::dlg::CPieChartCtrl;

QColor rgbOf(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

bool imageHas(const QImage& img, QColor c, QRect area = {}) {
    if (area.isNull()) area = img.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(img.pixel(x, y)).rgb() == c.rgb()) return true;
    return false;
}

class PieChartCtrlTest : public nyx::qt::testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        parent_ = std::make_unique<QWidget>();
        parent_->resize(260, 220);
        nyx::qt::onMessage(parent_.get(), nyx::dlg::WM_PIE_CHANGED, [this](const nyx::os::WndMessage& m) {
            ++changed_;
            EXPECT_EQ(m.wParam, 0u);
            EXPECT_EQ(m.lParam, 0);
            return LRESULT{0};
        });
        pie_ = new CPieChartCtrl(parent_.get());
        pie_->setGeometry(10, 10, 230, 200);
        parent_->show();
        pump();
    }
    void TearDown() override {
        parent_.reset();
        GuiTest::TearDown();
    }
    // The control's pixel at `deg` degrees clockwise from 12 o'clock, r from the pie's centre.
    QPoint at(double deg, double r = 70) const {
        const QRect q = pie_->model().pieRect();
        const double cx = (q.left() + q.right()) / 2, cy = (q.top() + q.bottom()) / 2, a = deg * M_PI / 180;
        return QPoint(static_cast<int>(std::lround(cx + std::sin(a) * r)), static_cast<int>(std::lround(cy - std::cos(a) * r)));
    }

    std::unique_ptr<QWidget> parent_;
    CPieChartCtrl* pie_ = nullptr;
    int changed_ = 0;
};

TEST_F(PieChartCtrlTest, ShowsSlicesLegendAndPercentages) {
    pie_->AppendPiece(0xE2AD92, 0xFFFFFF, 50, " ", 0);
    pie_->AppendPiece(0x900000, 0xFFFFFF, 43, " ", 0);
    pie_->AppendPiece(0xB99D7F, 0xFFFFFF, 7, "", 0);  // 25.2 degrees: shows "7%", no legend
    const QImage img = grab(pie_);
    for (std::uint32_t c : {0xE2AD92u, 0x900000u, 0xB99D7Fu})
        EXPECT_TRUE(imageHas(img, rgbOf(c), pie_->model().pieRect())) << std::hex << c;
    // legend boxes for the two labels of a single blank, filled with their colours
    const int h = QFontMetrics(pie_->font()).height();
    const QRect box0 = nyx::dlg::legendBox(pie_->rect(), 0, h), box1 = nyx::dlg::legendBox(pie_->rect(), 1, h);
    EXPECT_EQ(QColor(img.pixel(box0.center())).rgb(), rgbOf(0xE2AD92).rgb());
    EXPECT_EQ(QColor(img.pixel(box1.center())).rgb(), rgbOf(0x900000).rgb());
    EXPECT_FALSE(imageHas(img, rgbOf(0xB99D7F), nyx::dlg::legendBox(pie_->rect(), 2, h)));
    // white percentage text around 3/5 of the radius in wide pieces; none at 25 degrees
    const auto textIn = [&](double middle) {
        const QPoint c = pie_->model().PointAtAngle(middle, true);
        return imageHas(img, Qt::white, QRect(c.x() - 12, c.y() - 8, 24, 16));
    };
    EXPECT_TRUE(textIn(90));
    EXPECT_TRUE(textIn(180 + 77.4));
    pie_->SetPieceShare(2, 25.0 * 100 / 360);
    pie_->SetPieceShare(1, 50 - 25.0 * 100 / 360 + 43 - 7);
    const QImage narrow = grab(pie_);
    const QPoint c = pie_->model().PointAtAngle(360 - 12.5, true);
    EXPECT_FALSE(imageHas(narrow, Qt::white, QRect(c.x() - 12, c.y() - 8, 24, 16)));
    // disabled: the legend and the pie turn grey alike
    pie_->setEnabled(false);
    const QImage off = grab(pie_);
    EXPECT_EQ(QColor(off.pixel(box0.center())).rgb(), QColor(0xC3, 0xC3, 0xC3).rgb());
    EXPECT_TRUE(imageHas(off, QColor(0xC3, 0xC3, 0xC3), pie_->model().pieRect()));
    for (std::uint32_t c : {0xE2AD92u, 0x900000u, 0xB99D7Fu})
        EXPECT_FALSE(imageHas(off, rgbOf(c), pie_->model().pieRect())) << std::hex << c;
    if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR")) img.save(QString::fromUtf8(dir) + "/pie_chart.png");
}

TEST_F(PieChartCtrlTest, DragsTellTheParentWhenTheyEnd) {
    pie_->AppendPiece(0xE2AD92, 0xFFFFFF, 25, " ", 0);
    pie_->AppendPiece(0x900000, 0xFFFFFF, 25, " ", 0);
    pie_->AppendPiece(0xB99D7F, 0xFFFFFF, 50, " ", 0);
    QTest::mousePress(pie_, Qt::LeftButton, {}, at(92));  // the first border
    EXPECT_TRUE(pie_->model().dragging());
    QTest::mouseMove(pie_, at(120));
    EXPECT_EQ(changed_, 0);
    QTest::mouseRelease(pie_, Qt::LeftButton, {}, at(120));
    EXPECT_EQ(changed_, 1);
    EXPECT_NEAR(pie_->GetPieceShare(0) * 3.6, 120, 2);  // whole degrees of the pixels the mouse went over
    EXPECT_NEAR(pie_->GetPieceShare(0) + pie_->GetPieceShare(1), 50, 1e-9);
    // a click beyond the rim starts nothing, and its release tells nobody
    QTest::mouseClick(pie_, Qt::LeftButton, {}, QPoint(pie_->width() - 3, 3));
    EXPECT_EQ(changed_, 1);
    EXPECT_TRUE(pie_->hasFocusMark());
}

TEST_F(PieChartCtrlTest, EveryKeyReleaseTellsTheParent) {
    pie_->AppendPiece(0xE2AD92, 0xFFFFFF, 50, " ", 0);
    pie_->AppendPiece(0x900000, 0xFFFFFF, 50, " ", 0);
    pie_->setFocus();
    pump();
    QTest::keyClick(pie_, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(pie_->model().pieces()[0].angle, 181);
    QTest::keyClick(pie_, Qt::Key_A);  // not the control's key: still reported
    QTest::keyClick(pie_, Qt::Key_Space);
    EXPECT_EQ(pie_->model().selectedPiece(), 1);
    pump();  // each key once it is known to be let go
    EXPECT_EQ(changed_, 3);
}

}  // namespace
