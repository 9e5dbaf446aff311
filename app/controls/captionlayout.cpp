/*
 * Works out where caption buttons stand and how button faces and glyph images are cut up, from the
 * passed values alone and with no state between calls. layoutCaption fills slots from the right
 * edge inwards; its running buttonWidth places the next slot and ends up in minWidth. Classic
 * results must go through toWindow before hitButton can test them against window points.
 * loadGlyphColors gathers its colours range by range through sampleGlyphColors.
 */
#include "controls/captionlayout.h"

namespace caption {

namespace {

void setEmpty(Slot& s) { s.rect = QRect(); }

}  // namespace

Layout layoutCaption(const LayoutInput& in, std::vector<Slot>& btns) {
    Layout l;
    const Metrics& m = in.metrics;
    const bool thick = (in.style & WS_THICKFRAME) != 0;
    l.frameX = thick ? m.frameX : m.dlgFrameX;
    l.frameY = thick ? m.frameY : m.dlgFrameY;
    const bool tool = (in.exStyle & WS_EX_TOOLWINDOW) != 0;
    if (tool) {
        l.captionHeight = m.smCaptionHeight;
        l.captionPart = 2;
        l.smallFont = true;
        if (in.themed) {
            const int less = in.aero ? 3 : 4;
            l.buttonSizeX = m.smSizeX - less;
            l.buttonSizeY = m.smSizeY - less;
        } else {
            l.buttonSizeX = m.smSizeX - 2;
            l.buttonSizeY = m.smSizeY - 3;
        }
    } else {
        l.captionHeight = m.captionHeight;
        l.captionPart = 1;
        l.buttonSizeX = m.sizeX - (in.themed ? 4 : 2);
        l.buttonSizeY = m.sizeY - 4;
    }

    int y;
    if (in.themed) {
        l.area = QRect(0, 0, in.windowWidth, l.captionHeight + l.frameY);
        // A themed area spans the whole window width, so the count starts with the right frame
        // already taken; the classic area has the frames cut off and starts at 0.
        l.buttonWidth = l.frameX;
        y = l.frameY + 2;
    } else {
        // (fx, fy) .. (W - fx, caption height + fy - 1), right and bottom exclusive
        l.area = QRect(l.frameX, l.frameY, in.windowWidth - 2 * l.frameX, l.captionHeight - 1);
        l.buttonWidth = 0;
        y = 2;
    }
    const int areaWidth = l.area.width();
    // Adds w + gap to the running width and puts the slot at its new end, so the order of calls is
    // the order from right to left. With the default metrics, a classic 200 pixel window without
    // thick frame has an area 194 wide and 16 pixel buttons: close lands at x 176, maximize at
    // 158.
    auto place = [&](Slot& s, int w, int gap) {
        l.buttonWidth += w + gap;
        s.rect = QRect(areaWidth - l.buttonWidth, y, w, l.buttonSizeY);
    };

    if (btns.size() < kFirstExtra) btns.resize(kFirstExtra);
    const int cx = l.buttonSizeX;
    if (in.style & WS_SYSMENU) {
        place(btns[kClose], cx, 2);
        if (in.style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) {
            place(btns[kMaximize], cx, 2);
            place(btns[kMinimize], cx, in.themed ? 2 : 0);
            // Only kDisabled is lifted when the box is present, so a hot or pressed state survives
            // a new layout.
            auto boxState = [](Slot& s, bool present) {
                if (!present) s.state = kDisabled;
                else if (s.state == kDisabled) s.state = kNormal;
            };
            boxState(btns[kMaximize], (in.style & WS_MAXIMIZEBOX) != 0);
            boxState(btns[kMinimize], (in.style & WS_MINIMIZEBOX) != 0);
            setEmpty(btns[kHelp]);
        } else if (in.exStyle & WS_EX_CONTEXTHELP) {
            setEmpty(btns[kMaximize]);
            setEmpty(btns[kMinimize]);
            place(btns[kHelp], cx, 2);
        } else {
            for (int i = kMaximize; i <= kHelp; ++i) setEmpty(btns[static_cast<std::size_t>(i)]);
        }
    } else {
        for (int i = kClose; i <= kHelp; ++i) setEmpty(btns[static_cast<std::size_t>(i)]);
    }

    const bool minimised = (in.style & WS_MINIMIZE) != 0;
    for (std::size_t i = kFirstExtra; i < btns.size(); ++i) {
        Slot& s = btns[i];
        if (minimised) {
            // Zero height makes the extra button empty, so it is neither shifted nor hit, but its
            // width is kept: an own-width button needs it again once the window is restored.
            s.rect = QRect(s.rect.x(), 0, s.rect.width(), 0);
            continue;
        }
        place(s, s.ownWidth ? s.rect.width() : cx, 2);
    }

    const int lead = (in.style & WS_SYSMENU) ? m.smIconX + 6 : 4;
    l.minWidth = lead + l.frameX + in.minTextWidth + l.buttonWidth;
    return l;
}

// Shifts classic rectangles by the area's corner, so call it once per layout; a second call would
// shift them again. Themed ones are already in window coordinates, as their area starts at (0, 0).
void toWindow(const Layout& l, std::vector<Slot>& btns, bool themed) {
    if (themed) return;
    for (Slot& s : btns)
        if (!s.rect.isEmpty()) s.rect.translate(l.area.topLeft());
}

int hitButton(const std::vector<Slot>& btns, QPoint p) {
    for (std::size_t i = 0; i < btns.size(); ++i)
        if (!btns[i].rect.isEmpty() && btns[i].rect.contains(p)) return static_cast<int>(i);
    return -1;
}

// ---- nine-grid ----------------------------------------------------------------------------

std::vector<GridPiece> nineGrid(const QRect& src, const QSize& target, Margins m) {
    const int w = target.width(), h = target.height();
    if (w < m.left + m.right || h < m.top + m.bottom) return {};
    // A target under twice the margins has them widened until they meet, which leaves no middle to
    // stretch. Margins 5 and 5 with width 15 give d = 5, so left becomes 7 and right 8.
    if (w < 2 * (m.left + m.right)) {
        const int d = w - m.left - m.right;
        m.left += d / 2;
        m.right += d - d / 2;
    }
    if (h < 2 * (m.top + m.bottom)) {
        const int d = h - m.top - m.bottom;
        m.top += d / 2;
        m.bottom += d - d / 2;
    }
    const int sx = src.x(), sy = src.y(), sw = src.width(), sh = src.height();
    const int l = m.left, r = m.right, t = m.top, b = m.bottom;
    // columns and rows of source and target: left, middle, right / top, middle, bottom
    const int scx[3] = {sx, sx + l, sx + sw - r}, scw[3] = {l, sw - l - r, r};
    const int scy[3] = {sy, sy + t, sy + sh - b}, sch[3] = {t, sh - t - b, b};
    const int tcx[3] = {0, l, w - r}, tcw[3] = {l, w - l - r, r};
    const int tcy[3] = {0, t, h - b}, tch[3] = {t, h - t - b, b};
    std::vector<GridPiece> pieces;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const QRect s(scx[col], scy[row], scw[col], sch[row]);
            const QRect d(tcx[col], tcy[row], tcw[col], tch[row]);
            if (s.isEmpty() || d.isEmpty()) continue;
            pieces.push_back({s, d});
        }
    return pieces;
}

QRect stripImage(const QSize& strip, int count, int index, bool horizontal) {
    if (count <= 0) return {};
    if (horizontal) {
        // Both edges are rounded down from the full width, so neighbours share an edge and no
        // pixel is lost: 10 pixels in 3 images give 0..3, 3..6 and 6..10.
        const int x0 = index * strip.width() / count, x1 = (index + 1) * strip.width() / count;
        return QRect(x0, 0, x1 - x0, strip.height());
    }
    const int y0 = index * strip.height() / count, y1 = (index + 1) * strip.height() / count;
    return QRect(0, y0, strip.width(), y1 - y0);
}

// ---- glyphs -------------------------------------------------------------------------------

QRect glyphSource(const QSize& image, int index) {
    // 28 is the seven gaps of 4 rows. A height of 92 gives glyphs of 8 rows, and glyph 2 starts at
    // row 24.
    const int h = (image.height() - 28) / 8;
    return QRect(0, index * (h + 4), image.width(), h);
}

QPoint glyphOrigin(const QRect& target, const QSize& glyph) {
    return QPoint(target.left() + (target.width() - glyph.width()) / 2,
                  target.top() + (target.height() - glyph.height()) / 2);
}

QImage monoGlyph(const std::uint16_t* rows, int rowCount, int width) {
    QImage img(width, rowCount, QImage::Format_Mono);
    img.setColorCount(2);
    img.setColor(0, qRgb(0, 0, 0));
    img.setColor(1, qRgb(255, 255, 255));
    for (int y = 0; y < rowCount; ++y) {
        uchar* line = img.scanLine(y);
        // Format_Mono stores the leftmost pixel in the top bit, so the high byte goes first. A row
        // word holds 16 pixels, so width must not exceed 16.
        line[0] = static_cast<uchar>(rows[y] >> 8);
        if (width > 8) line[1] = static_cast<uchar>(rows[y] & 0xFF);
    }
    return img;
}

void inkGlyph(QImage& target, const QImage& mono, QPoint origin, QRgb ink) {
    for (int y = 0; y < mono.height(); ++y)
        for (int x = 0; x < mono.width(); ++x) {
            const QPoint p = origin + QPoint(x, y);
            // Ink is recognised by index 0, not by colour, so mono needs an indexed format; pixels
            // beyond the target are clipped.
            if (mono.pixelIndex(x, y) == 0 && target.rect().contains(p)) target.setPixel(p, ink);
        }
}

std::optional<QRgb> sampleGlyphColors(const QImage& glyphs, int from, int to, bool columns, QRgb transparent) {
    struct Entry {
        QRgb colour = 0;
        int count = 0;
    };
    Entry slot[4];
    const int along = columns ? glyphs.height() : glyphs.width();
    const int lines = columns ? glyphs.width() : glyphs.height();
    for (int line = std::max(from, 0); line < std::min(to, lines); ++line)
        for (int k = 0; k < along; ++k) {
            const QRgb c = (columns ? glyphs.pixel(line, k) : glyphs.pixel(k, line)) & 0xFFFFFF;
            if (c == (transparent & 0xFFFFFF)) continue;
            // Slots fill from the front, so the first with count 0 ends the used ones. A fifth
            // colour finds no free slot and is not counted, however frequent it is.
            for (Entry& e : slot) {
                if (e.count == 0) {
                    e = {c, 1};
                    break;
                }
                if (e.colour == c) {
                    ++e.count;
                    break;
                }
            }
        }
    if (slot[0].count == 0) return std::nullopt;
    const Entry* best = &slot[0];
    for (const Entry& e : slot)
        if (e.count > best->count) best = &e;
    return 0xFF000000u | best->colour;
}

std::optional<std::array<QRgb, 8>> loadGlyphColors(const QImage& glyphs, int look, int imageCount, int stateOffset,
                                                    bool horizontal, QRgb transparent) {
    std::array<QRgb, 8> colours;
    colours.fill(transparent);
    const int length = horizontal ? glyphs.width() : glyphs.height();
    const bool captionLook = look == 0 || look == 1;
    const int ranges = captionLook ? 8 : 4;
    for (int k = 0; k < ranges; ++k) {
        int from, to;
        if (captionLook) {
            from = k * length / 8;
            to = (k + 1) * length / 8;
        } else {
            const int s = imageCount > 0 ? length / imageCount : 0;
            from = (stateOffset + k) * s;
            to = (stateOffset + k + 1) * s;
        }
        const auto c = sampleGlyphColors(glyphs, from, to, horizontal, transparent);
        if (!c) return std::nullopt;
        colours[static_cast<std::size_t>(k)] = *c;
    }
    return colours;
}

}  // namespace caption
