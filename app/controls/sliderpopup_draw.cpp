// The popup's picture: drawn into an image of the window's size at every
// paint, then copied to the window in one piece.
#include "controls/build_variant.h"

#include "controls/slidergeometry.h"

#include <QPainter>
#include <QPainterPath>

namespace NYX_CTL_BUILD_NS {

namespace slider = nyx::controls::slider;

namespace {

// A horizontal or vertical line without its end point, as the program's
// pictures are specified.
void line(QPainter& p, int x1, int y1, int x2, int y2) {
    // drawLine with a one pixel pen paints both ends, so the end is pulled back by one towards the
    // start: 12 to 513 paints 12 to 512. Slanted lines and single points pass unchanged.
    if (x1 == x2 && y1 != y2) y2 += y2 > y1 ? -1 : 1;
    else if (y1 == y2 && x1 != x2) x2 += x2 > x1 ? -1 : 1;
    p.drawLine(x1, y1, x2, y2);
}

// Joins the points in order and leaves the figure open unless the caller repeats the first point
// at the end.
void polyline(QPainter& p, std::initializer_list<QPoint> pts) {
    const QPoint* prev = nullptr;
    for (const QPoint& q : pts) {
        if (prev) p.drawLine(*prev, q);
        prev = &q;
    }
}

// A sunken outer and a raised inner edge around the rectangle.
void etchedEdge(QPainter& p, const QRect& r, const QPalette& pal) {
    const QColor shadow = pal.color(QPalette::Mid), light = pal.color(QPalette::Light);
    const int l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
    p.setPen(shadow);
    p.drawLine(l, t, rr - 1, t);
    p.drawLine(l, t, l, b - 1);
    p.drawLine(l + 1, b - 1, rr - 1, b - 1);
    p.drawLine(rr - 1, t + 1, rr - 1, b - 1);
    p.setPen(light);
    p.drawLine(l + 1, t + 1, rr - 2, t + 1);
    p.drawLine(l + 1, t + 1, l + 1, b - 2);
    p.drawLine(l, b, rr, b);
    p.drawLine(rr, t, rr, b);
}

}  // namespace

void CSliderPopup::Draw(int thumb) {
    const qreal dpr = devicePixelRatioF();
    // The image has the size in device pixels, and its pixel ratio lets all the drawing below use
    // the window's logical coordinates.
    QImage img((QSizeF(size()) * dpr).toSize(), QImage::Format_RGB32);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    p.fillRect(rect(), palette().color(QPalette::Window));

    QColor dark(3, 27, 89), light(127, 157, 185);
    if constexpr (Variant::popupPensFollowTheme) {
        if (g_ThemeHelper.isAppThemed() != 1) dark = QColor(0, 0, 0), light = QColor(102, 102, 102);
    }
    const QPen darkPen(dark, 1), lightPen(light, 1);

    // track
    if (m_vertical) {
        p.setPen(darkPen);
        // The end is exclusive, so the track covers every thumb offset from 0 to m_length: rows 12
        // to 512 for a length of 500.
        line(p, 7, 12, 7, m_length + 13);
        p.setPen(lightPen);
        line(p, 6, 12, 6, m_length + 13);
    } else {
        p.setPen(darkPen);
        line(p, 12, 7, m_length + 13, 7);
        p.setPen(lightPen);
        line(p, 12, 6, m_length + 13, 6);
    }

    // The thumb is 8 pixels wide with its tip at t + 4, which is the offset plus the track margin.
    // Offset 125 gives t = 133 and the tip at 137, the column unitColumn returns for the same
    // place.
    const int t = thumb + 8;
    if (m_vertical) {
        p.setPen(lightPen);
        // The light edge lies one pixel down and right and is drawn first, so the dark outline
        // stays on top.
        polyline(p, {{16, t + 1}, {16, t + 9}, {9, t + 5}});
        p.setPen(darkPen);
        polyline(p, {{15, t}, {15, t + 8}, {8, t + 4}, {15, t}});
    } else if constexpr (Variant::popupFilledThumb) {
        // Scale, marker and range marks come before the thumb so that it covers them.
        drawScale(p);
        if (m_marker > 0) {
            p.setPen(QPen(QColor(255, 0, 0), 1));
            const int x = slider::unitColumn(m_marker, m_length, m_scaleMax);
            line(p, x, 2, x, 19);
        }
        // Both marks appear or neither does. With a scale maximum of 200, an upper mark of 198
        // shows them and 199 does not.
        if (m_markFrom > 0 && m_markTo > 0 && m_markTo < m_scaleMax - 1) {
            p.setPen(QPen(QColor(0, 255, 0), 1));
            for (int units : {m_markFrom, m_markTo}) {
                const int x = slider::unitColumn(units, m_length, m_scaleMax);
                line(p, x, 2, x, 19);
            }
        }
        // Saved and restored so that the antialiasing does not blur the edge lines drawn
        // afterwards.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 0, 0, 255));
        QPainterPath tri;
        tri.moveTo(t - 1, 17);
        tri.lineTo(t + 9, 17);
        tri.lineTo(t + 4, 7);
        tri.closeSubpath();
        p.drawPath(tri);
        p.restore();
    } else {
        p.setPen(lightPen);
        polyline(p, {{t + 1, 16}, {t + 9, 16}, {t + 5, 9}});
        p.setPen(darkPen);
        polyline(p, {{t, 15}, {t + 8, 15}, {t + 4, 8}, {t, 15}});
    }

    etchedEdge(p, rect(), palette());
    // The painter ends before the assignment, so that m_picture can share the finished pixels.
    p.end();
    m_picture = img;
}

void CSliderPopup::drawScale(QPainter& p) {
    // The same limit by which Create picks the taller window; in the 20 pixel one, labels starting
    // at row 20 would fall outside.
    if (m_vertical || m_scaleMax <= 100) return;
    const slider::Scale s = slider::scaleLayout(m_length, m_scaleMax);
    p.setPen(QPen(QColor(3, 27, 89), 1));
    for (const slider::ScaleTick& tk : s.ticks) line(p, tk.x, tk.top, tk.x, tk.bottom);
    p.setFont(m_font);
    const QFontMetrics fm(m_font);
    const QColor face = palette().color(QPalette::Button);
    // Labels follow the ticks because their background must cover tick ends that reach into the
    // text, as the first tick does at rows 20 and 21.
    for (const slider::ScaleLabel& l : s.labels) {
        const QRect box(l.x, l.y, fm.horizontalAdvance(l.text), fm.height());
        p.fillRect(box, face);  // opaque text background
        p.drawText(box, Qt::AlignLeft | Qt::AlignTop, l.text);
    }
}

}  // namespace NYX_CTL_BUILD_NS
