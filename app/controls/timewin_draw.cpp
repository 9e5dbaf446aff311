// Drawing of the exposure timing diagram: into the backing image, from the
// paint event only.
#include "controls/build_variant.h"

#include "controls/timeaxis.h"
#if NYX_CONTROLS_BUILD_VQ4DLG
#include "language_table.h"
#endif

#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>

namespace NYX_CTL_BUILD_NS {

namespace axis = nyx::controls::timeaxis;

namespace {

// Delay bars use green for A and yellow for B, exposure bars blue for A and cyan for B. The legend
// swatches take the same four colours, so a change here must keep both in step. Red is the mark
// colour in the library variant.
const QColor kBlue(0, 0, 255), kCyan(0, 255, 255), kRed(255, 0, 0), kGreen(0, 255, 0), kYellow(255, 255, 0);
const QColor kThemedFrame(127, 157, 185);

// The size is set in pixels, not points, so the text height does not follow the screen's point
// scaling and keeps its proportion to the fixed rows of the drawing.
QFont diagramFont() {
    QFont f;
    if constexpr (Variant::vq4Dlg) {
        f.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
        f.setPixelSize(11);
        f.setStyleStrategy(QFont::PreferAntialias);
    } else {
        // a serif face that every machine of ours has, in place of the bitmap serif font
        f.setFamilies({QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")});
        f.setPixelSize(12);
        f.setStyleStrategy(QFont::NoAntialias);
    }
    f.setWeight(QFont::Thin);
    return f;
}

}  // namespace

// Without a language table, or in a build that has none, the English key is itself the text shown,
// so callers pass a displayable word.
QString CTimeWin::word(const char* english) const {
    const QString w = QString::fromLatin1(english);
#if NYX_CONTROLS_BUILD_VQ4DLG
    if (m_language)
        return QString::fromStdU16String(m_language->translate(w.toStdU16String(), u"Options1"));
#endif
    return w;
}

// The diagram is redrawn only when it is marked dirty or no image exists; other paints copy the
// kept image. The frame is drawn straight on the widget, around the image, so a theme or palette
// change affects it without a new render.
void CTimeWin::paintEvent(QPaintEvent*) {
    if (m_dirty || m_bitmap.isNull()) render();
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (!m_bitmap.isNull()) p.drawImage(QPoint(m_leftMargin, m_topMargin), m_bitmap);
    const int l = m_leftMargin, t = m_topMargin, w = m_drawWidth, h = m_drawHeight;
    if (g_ThemeHelper.isAppThemed() == 1) {
        p.setPen(kThemedFrame);
        // QPainter's one-pixel outline covers one pixel more than the given width, so this one
        // runs from l - 1 to l + w and stays just outside the image on each side.
        p.drawRect(l - 1, t - 1, w + 1, h + 1);
    } else {
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(l - 2, t + h, l - 2, t - 2);
        p.drawLine(l - 2, t - 2, l + w + 1, t - 2);
        p.setPen(Qt::black);
        p.drawLine(l - 1, t + h - 1, l - 1, t - 1);
        p.drawLine(l - 1, t - 1, l + w, t - 1);
        p.setPen(Qt::white);
        // White on the right and bottom against dark on the left and top makes the diagram look
        // sunken.
        p.drawLine(l + w + 1, t - 2, l + w + 1, t + h + 1);
        p.drawLine(l + w + 1, t + h + 1, l - 3, t + h + 1);
    }
}

void CTimeWin::render() {
    const qreal dpr = devicePixelRatioF();
    const QSize size(m_drawWidth, m_drawHeight);
    // The image is kept in device pixels: a 640 x 50 drawing at a ratio of 1.5 needs 960 x 75.
    // Once the ratio is set on it, the painter below works in logical coordinates. The image is
    // reused while size and ratio stay the same.
    if (m_bitmap.size() != size * dpr || m_bitmap.devicePixelRatio() != dpr) {
        m_bitmap = QImage(size * dpr, QImage::Format_ARGB32_Premultiplied);
        // m_dirty is still set here, so the next paint tries again; paintEvent skips a null image.
        if (m_bitmap.isNull()) return;  // no memory: nothing new is shown
        m_bitmap.setDevicePixelRatio(dpr);
    }
    m_dirty = false;
    m_bitmap.fill(Qt::white);
    QPainter p(&m_bitmap);
    p.setFont(diagramFont());
    const int kk = k();

    renderLegend(p);

    const axis::AxisLabels labels = axis::axisLabels(m_timebase, m_unit, kk, Variant::vq4Dlg);
    if (labels.shown) {
        p.setPen(Qt::black);
        for (int i = 0; i < 3; ++i) {
            // centred on x; the digits' tops on the row (the font's leading
            // above them left out, so the labels fit above the drawing's bottom)
            const int x = px(labels.x[i]) - p.fontMetrics().horizontalAdvance(labels.text[i]) / 2;
            p.drawText(QPoint(x, py(40) + p.fontMetrics().capHeight() + 1), labels.text[i]);
        }
    }

    p.setPen(Qt::black);
    // Ticks stand 30 units apart from 6 onwards, and the first of each five is longer. With kk = 1
    // there are 22, the last at 636; with kk = 2 there are 11, the last at 306.
    for (int i = 0; i < 22 / kk; ++i) p.drawLine(px(6 + 30 * i), py(14), px(6 + 30 * i), py(i % 5 == 0 ? 40 : 37));
    // This wipes the middle of the ticks just drawn and leaves their ends showing above and below
    // the bar band. It must come after the ticks and before the two horizontal lines and the bars,
    // which it would otherwise erase.
    p.fillRect(QRect(0, py(18), m_drawWidth, py(17)), Qt::white);
    p.drawLine(px(3), py(34), px(638 / kk), py(34));
    p.drawLine(px(3), py(17), px(638 / kk), py(17));

    renderBars(p);
    p.setPen(Qt::black);
    // The zero line follows the bars so that the first bar cannot cover it, and the marks come
    // last to lie on top of everything.
    p.drawLine(px(6), py(17), px(6), py(35));
    renderMarks(p);
}

// With B shown, four entries are written, each with a colour swatch when the diagram is coloured;
// otherwise one delay and one exposure text without swatches.
void CTimeWin::renderLegend(QPainter& p) {
    const int kk = k();
    const QString delay = word("Delay"), exposure = word("Exposure");
    p.setPen(Qt::black);
    auto text = [&](int x, const QString& s) {
        if (!s.isEmpty()) p.drawText(QPoint(px(x), py(2) + p.fontMetrics().capHeight() + 1), s);
    };
    if (m_showB) {
        // The four-part legend exists for time bases 0 and 1 only; in any other the legend row
        // stays empty.
        if (m_timebase != 0 && m_timebase != 1) return;
        struct Item {
            int pos;
            QColor colour;
            // A reference to the local delay or exposure string above, which outlives the array.
            const QString& word;
            const char* suffix;
            std::int64_t time;
        } items[] = {{50, kGreen, delay, "A", m_delayA},
                     {190, kBlue, exposure, "A", m_exposureA},
                     {350, kYellow, delay, "B", m_delayB},
                     {490, kCyan, exposure, "B", m_exposureB}};
        for (const Item& it : items) {
            if (m_coloured) {
                p.setPen(it.colour);
                p.setBrush(it.colour);
                // A QRect built from two points includes both corners, hence the 1 taken off the
                // far one.
                p.drawRect(QRect(QPoint(px(it.pos / kk), py(2)), QPoint(px(it.pos / kk + 8) - 1, py(14) - 1)));
            }
            p.setPen(Qt::black);
            text((it.pos + 10) / kk,
                 axis::legendText(it.word, QString::fromLatin1(it.suffix), it.time, m_timebase, true,
                                  Variant::vq4Dlg));
        }
        return;
    }
    // The text starts at 90 with kk = 1 and at 30 with kk = 2; the exposure text below starts at
    // 350 or 170.
    if (!m_noDelay) text(120 / kk - 30, axis::legendText(delay, {}, m_delayA, m_timebase, false, Variant::vq4Dlg));
    text(360 / kk - 10, axis::legendText(exposure, {}, m_exposureA, m_timebase, false, Variant::vq4Dlg));
}

// The times are laid end to end: each edge is the position of the running sum, so a bar begins
// where the one before it ends. The 6 added to each edge is the offset of the zero line.
void CTimeWin::renderBars(QPainter& p) {
    const int kk = k();
    const int x1 = std::max(0, axis::timeX(m_delayA, m_unit, kk));
    const int x2 = axis::timeX(m_delayA + m_exposureA, m_unit, kk);
    const QColor face = palette().color(QPalette::Button), shadow = palette().color(QPalette::Dark);
    auto bar = [&](int from, int to, const QColor& colour, QRgb gradTop, QRgb gradBottom) {
        const QRect r(QPoint(px(from), py(20)), QPoint(px(to) - 1, py(32) - 1));
        // Since the right edge is exclusive, two equal edges give width 0, and a time too short
        // for the scale draws nothing.
        if (r.width() <= 0) return;
        if (!m_coloured) {
            p.setPen(shadow);
            p.setBrush(face);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        } else if (Variant::vq4Dlg && gradTop != 0) {
            // A gradTop of 0 selects the flat fill instead, which is what the B bars pass.
            // fromRgba keeps the alpha byte, so the lighter top colour lets some of the white
            // ground through.
            QLinearGradient g(0, py(20), 0, py(32));
            g.setColorAt(0, QColor::fromRgba(gradTop));
            g.setColorAt(1, QColor::fromRgba(gradBottom));
            p.fillRect(r, g);
        } else {
            p.setPen(colour);
            p.setBrush(colour);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
    };
    if (x1 > 0) bar(6, x1 + 6, kGreen, 0xCD5AFF5A, 0xFF00C300);
    bar(x1 + 6, x2 + 6, kBlue, 0xCD5A5AFF, 0xFF0000C3);
    if (m_showB) {
        const int x3 = axis::timeX(m_delayA + m_exposureA + m_delayB, m_unit, kk);
        const int x4 = axis::timeX(m_delayA + m_exposureA + m_delayB + m_exposureB, m_unit, kk);
        bar(x2 + 6, x3 + 6, kYellow, 0, 0);
        bar(x3 + 6, x4 + 6, kCyan, 0, 0);
    }
    p.setBrush(Qt::NoBrush);
}

// The edges are computed exactly as in renderBars, and the two must stay alike or the marks drift
// off the bar ends.
void CTimeWin::renderMarks(QPainter& p) {
    const int kk = k();
    const int x1 = std::max(0, axis::timeX(m_delayA, m_unit, kk));
    const int x2 = axis::timeX(m_delayA + m_exposureA, m_unit, kk);
    const int x3 = axis::timeX(m_delayA + m_exposureA + m_delayB, m_unit, kk);
    const int x4 = axis::timeX(m_delayA + m_exposureA + m_delayB + m_exposureB, m_unit, kk);
    const int spread = Variant::vq4Dlg ? 1 : 2;  // library marks are one unit wider
    const int tip = Variant::vq4Dlg ? 1 : 0;
    auto mark = [&](int x, bool exposure) {
        const int base = exposure ? 27 : 24, point = exposure ? 34 + tip : 17 - tip;
        QPolygon tri;
        // The tip sits at x + 6, the same offset as the bars. For x = 100 and a spread of 1 the
        // base runs from 101 to 111 and the tip is at 106. Exposure marks point down from row 27,
        // delay marks up from row 24.
        tri << QPoint(px(x + spread), py(base)) << QPoint(px(x + 12 - spread), py(base)) << QPoint(px(x + 6), py(point));
        p.drawPolygon(tri);
    };
    if constexpr (Variant::vq4Dlg) {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(m_coloured ? QColor::fromRgba(0xFFFF0000) : palette().color(QPalette::Dark));
    } else {
        p.setPen(kRed);
        p.setBrush(kRed);
    }
    mark(x2, true);
    if (m_showB) mark(x4, true);
    if (!m_noDelay) mark(x1, false);
    if (m_showB) mark(x3, false);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
}

}  // namespace NYX_CTL_BUILD_NS
