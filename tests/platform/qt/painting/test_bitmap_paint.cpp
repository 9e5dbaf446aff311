// Display bitmaps (bottom-up DIB rows) wrapped without a copy and drawn
// upright at zooms 1/4, 1 and 4 with a source offset: the grabbed window
// shows the expected picture pixels at known positions.
#include "gui_fixture.h"
#include "os/bitmap.h"
#include "qt/bitmap_paint.h"

#include <QPainter>
#include <QWidget>

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

namespace {

constexpr int kSize = 2048;
const QColor kBackground(10, 20, 30);

// Picture value of (x, y), y from the top: constant in 8 x 8 blocks, so a
// nearest-neighbour sample anywhere in a block gives the block's value.
int valueAt(int x, int y) { return ((x / 8) * 3 + (y / 8) * 5) & 255; }
QRgb paletteColour(int i) { return qRgb(i, 255 - i, (i * 7) & 255); }

Bitmap patternBitmap() {
    Bitmap b(kSize, kSize, 8);
    std::vector<RgbQuad> pal(256);
    for (int i = 0; i < 256; ++i) {
        const QRgb c = paletteColour(i);
        pal[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(qBlue(c)), static_cast<std::uint8_t>(qGreen(c)),
                                            static_cast<std::uint8_t>(qRed(c)), 0};
    }
    b.setPalette(pal);
    for (int y = 0; y < kSize; ++y) {
        std::uint8_t* row = b.scanLine(y);
        for (int x = 0; x < kSize; ++x) row[x] = static_cast<std::uint8_t>(valueAt(x, y));
    }
    return b;
}

// An image window's client: paints the bitmap in its paint event only.
class View : public QWidget {
public:
    View(const Bitmap& b, double zoom, QPointF offset) : bitmap_(b), zoom_(zoom), offset_(offset) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), kBackground);
        drawBitmap(p, bitmap_, rect(), offset_, zoom_);
    }

private:
    const Bitmap& bitmap_;
    double zoom_;
    QPointF offset_;
};

}  // namespace

class BitmapPaint : public GuiTest {};

TEST_F(BitmapPaint, WrapSharesTheBitsInStoredRowOrder) {
    Bitmap b(5, 3, 8);
    b.scanLine(0)[1] = 7;  // the top row of the picture is the last stored row
    const QImage img = wrapBitmap(b);
    EXPECT_EQ(img.constBits(), b.bits());
    EXPECT_EQ(img.bytesPerLine(), 8);
    EXPECT_EQ(img.format(), QImage::Format_Indexed8);
    EXPECT_EQ(img.pixelIndex(1, 2), 7);
    EXPECT_EQ(img.pixel(1, 2), qRgb(7, 7, 7));  // no palette: grey ramp
    EXPECT_TRUE(wrapBitmap(Bitmap()).isNull());
}

TEST_F(BitmapPaint, EightBitPictureUprightAtThreeZooms) {
    const Bitmap bmp = patternBitmap();
    struct Case {
        double zoom;
        QPointF offset;
        QSize view;
        const char* shot;
    } cases[] = {
        {0.25, {0, 0}, {512, 512}, "paint_quarter.png"},
        {1.0, {1000, 1500}, {400, 300}, "paint_one.png"},
        {4.0, {2040, 2040}, {64, 64}, "paint_four.png"},  // the last 8 x 8 pixels, then background
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoom);
        View v(bmp, c.zoom, c.offset);
        v.resize(c.view);
        const QImage img = grab(&v);
        ASSERT_EQ(img.size(), c.view);
        EXPECT_TRUE(img.save(QString::fromStdString(::testing::TempDir()) + "/" + c.shot));
        int checked = 0;
        for (int dy = 1; dy < c.view.height(); dy += 7)
            for (int dx = 1; dx < c.view.width(); dx += 7) {
                // the centre of device pixel (dx, dy) in picture coordinates
                const double px = c.offset.x() + (dx + 0.5) / c.zoom, py = c.offset.y() + (dy + 0.5) / c.zoom;
                // skip device pixels that straddle two blocks: either may be sampled
                const double h = 0.5 / c.zoom - 0.01;
                if (std::floor((px - h) / 8) != std::floor((px + h) / 8)) continue;
                if (std::floor((py - h) / 8) != std::floor((py + h) / 8)) continue;
                const QRgb want = (px < kSize && py < kSize) ? paletteColour(valueAt(int(px), int(py))) : kBackground.rgb();
                ASSERT_EQ(QColor(img.pixel(dx, dy)), QColor(want)) << dx << "," << dy;
                ++checked;
            }
        EXPECT_GT(checked, 30);
    }
}

TEST_F(BitmapPaint, TrueColourBitmapsUpright) {
    for (int bpp : {24, 32}) {
        SCOPED_TRACE(bpp);
        Bitmap b(6, 4, bpp);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                std::uint8_t* p = b.pixel(x, y);
                p[0] = static_cast<std::uint8_t>(10 * x);  // blue
                p[1] = static_cast<std::uint8_t>(40 * y);  // green
                p[2] = 200;                                // red
            }
        View v(b, 2.0, {1, 0});
        v.resize(10, 8);
        const QImage img = grab(&v);
        EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(200, 0, 10));   // picture (1, 0)
        EXPECT_EQ(QColor(img.pixel(9, 7)), QColor(200, 120, 50));  // picture (5, 3)
        EXPECT_EQ(QColor(img.pixel(3, 5)), QColor(200, 80, 20));   // picture (2, 2)
    }
}
