/*
 * Lays out two kinds of printed page on a grid of character cells. One fits a bitmap under a
 * heading; the other splits a text into lines and walks through its pages, drawing those asked for
 * and counting them all.
 */
#include "print/browserhard.h"

#include "os/bitmap.h"

#include <cmath>
#include <cstdio>
#include <cstring>

bool CBrowserHard::HasContent() const { return m_Bitmap && !m_Bitmap->isNull(); }

void CBrowserHard::PrintPage(CPrintDC& dc) {
    if (!HasContent()) return;
    std::string heading = "Velmora - Print Of Image Browser";
    if (m_CameraCount > 1) {
        char channel[32];
        std::snprintf(channel, sizeof channel, "Channel %d", m_Camera + 1);
        heading += channel;
    }
    DrawText(dc, 7, 3, 60, PDT_LEFT, heading);
    DrawText(dc, 7, 5, 60, PDT_LEFT, PrintDateLine());
    const double a = static_cast<double>(m_Bitmap->width()) / m_Bitmap->height();
    // Cells are not square, so the picture's aspect is corrected by the cell's. An 800 x 600
    // picture with cells 10 wide and 20 high at w = 69 gives h = 69 / (1.333 * 2) = 25; if only 19
    // rows are free, w becomes 50.
    const double c = static_cast<double>(m_CellHeight) / m_CellWidth;
    DrawFrame(dc);
    DrawLogo(dc);
    int w = m_Columns - 11;
    int h = static_cast<int>(std::floor(w / (a * c)));
    if (h > m_Rows - 11) {
        h = m_Rows - 11;
        w = static_cast<int>(std::floor(h * c * a));
    }
    if (w > 0 && h > 0) DrawBitmap(dc, 7, 7, w, h, m_Bitmap, true);
    if (m_PageCount > 1) {
        char label[48];
        const int n = std::snprintf(label, sizeof label, "Page %d of %d", m_Page + 1, m_PageCount);
        DrawText(dc, m_Columns / 2 - n / 2, m_Rows - 4, n, PDT_LEFT, label);
    }
}

CPrintSet::CPrintSet(const char* text, int length) {
    if (!text || length < 0) return;
    // the comment window's text ends at its length (a zero inside ends it sooner)
    m_Text.assign(text, strnlen(text, static_cast<std::size_t>(length)));
    // An empty text still counts as content and prints a page with title and frame.
    m_HasText = true;
}

void CPrintSet::PrintPage(CPrintDC& dc) {
    if (!m_HasText) return;
    const bool all = m_PageToDraw == 0;
    int page = 1, row = 7;
    // Captures by reference, so the answer follows page as it advances.
    auto shown = [&] { return all || page == m_PageToDraw; };
    // the text starts in column 7: the frame's left line runs through column 6
    if (shown()) DrawText(dc, 7, 3, 60, PDT_LEFT, "Velmora - Print of comment");

    // lines at CR and LF; a CR LF pair is one line end
    std::vector<std::string> lines;
    std::vector<int> emptyAfter;  // empty lines that follow each line
    {
        const std::string& t = m_Text;
        std::size_t i = 0;
        while (i < t.size()) {
            std::size_t end = t.find_first_of("\r\n", i);
            if (end == std::string::npos) end = t.size();
            lines.push_back(t.substr(i, end - i));
            emptyAfter.push_back(0);
            i = end;
            auto skipBreak = [&] {
                if (i >= t.size()) return false;
                if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n')
                    i += 2;
                else
                    ++i;
                return true;
            };
            // For "a", CR LF, CR LF, "b" the lines are a and b with one empty line after a, so b
            // is drawn two rows below it.
            if (!skipBreak()) break;
            // each further line end directly after the line's own is an empty line
            while (i < t.size() && (t[i] == '\r' || t[i] == '\n')) {
                skipBreak();
                ++emptyAfter.back();
            }
        }
    }
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (shown()) DrawText(dc, 7, row, 60, PDT_LEFT, lines[n]);
        row += 1 + emptyAfter[n];
        // The last line never opens a new page, so no blank page follows the text. Empty lines
        // that run past the page end are dropped, as row restarts at 7.
        if (n + 1 < lines.size() && row > m_Rows - 4) {
            // Page 1 gets its number only here, once a second page is certain.
            if (page == 1 && shown()) DrawText(dc, 42, 3, 10, PDT_LEFT, "Page 1");
            if (shown()) {
                DrawFrame(dc);
                DrawLogo(dc);
            }
            if (all) NewPage(dc);
            ++page;
            if (shown()) {
                char label[64];
                std::snprintf(label, sizeof label, "Print of comment       Page %d", page);
                DrawText(dc, 7, 3, 60, PDT_LEFT, label);
            }
            row = 7;
        }
    }
    if (shown()) {
        DrawFrame(dc);
        DrawLogo(dc);
    }
    // Pages that were not drawn are counted too, so printing a single page still yields the total.
    m_PageCount = page;
}
