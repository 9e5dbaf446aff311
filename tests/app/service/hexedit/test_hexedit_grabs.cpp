// What the user sees of a selection: the highlight colours only in the column
// being edited (hex in a nibble mode, ASCII in ASCII mode, none in address
// mode), measured as region colours of the control's grab.
#include "hexedit_fixture.h"

#include <QPalette>

using hextest::HexEditTest;
using hextest::pattern;

namespace {

// Share of pixels of the highlight colour in `cells` cells of a line from `cell` on.
double highlightShare(const QImage& grab, const nyx::service::CHexEdit& hex, int line, int cell, int cells) {
    const QRgb hl = hex.palette().color(QPalette::Active, QPalette::Highlight).rgb();
    const QImage g = grab.convertToFormat(QImage::Format_RGB32);
    int n = 0, total = 0;
    for (int y = line * hex.lineHeight(); y < (line + 1) * hex.lineHeight(); ++y)
        for (int x = cell * hex.charWidth(); x < (cell + cells) * hex.charWidth(); ++x, ++total) n += g.pixel(x, y) == hl;
    return total ? double(n) / total : 0;
}

}  // namespace

TEST_F(HexEditTest, SelectionIsHighlightedOnlyInTheColumnBeingEdited) {
    show(pattern(512), 18);
    dragBytes(5, 20);  // 5..20: line 0 bytes 5-15, line 1 bytes 0-4
    QImage g = grab(hex->viewport());
    hextest::keepGrab(g, "hexedit_selection_hex");
    EXPECT_GT(highlightShare(g, *hex, 0, 9 + 15, 33), 0.5);  // hex cells of bytes 5-15
    EXPECT_GT(highlightShare(g, *hex, 1, 9, 15), 0.5);       // bytes 16-20
    EXPECT_EQ(highlightShare(g, *hex, 0, 9, 15), 0.0);       // bytes 0-4 are not selected
    EXPECT_EQ(highlightShare(g, *hex, 1, 9 + 15, 33), 0.0);  // nor 21-31
    EXPECT_EQ(highlightShare(g, *hex, 0, 57, 16), 0.0);      // the ASCII column stays plain
    EXPECT_EQ(highlightShare(g, *hex, 1, 57, 16), 0.0);
    EXPECT_EQ(highlightShare(g, *hex, 0, 0, 8), 0.0);

    key(Qt::Key_Tab, Qt::ShiftModifier);  // ASCII mode, same selection
    ASSERT_TRUE(hex->model().hasSelection());
    g = grab(hex->viewport());
    hextest::keepGrab(g, "hexedit_selection_ascii");
    EXPECT_GT(highlightShare(g, *hex, 0, 57 + 5, 11), 0.5);
    EXPECT_GT(highlightShare(g, *hex, 1, 57, 5), 0.5);
    EXPECT_EQ(highlightShare(g, *hex, 0, 57, 5), 0.0);
    EXPECT_EQ(highlightShare(g, *hex, 1, 57 + 5, 11), 0.0);
    EXPECT_EQ(highlightShare(g, *hex, 0, 9, 48), 0.0);
    EXPECT_EQ(highlightShare(g, *hex, 1, 9, 48), 0.0);

    // in address mode neither column is highlighted
    click(2, 3, Qt::ShiftModifier);
    ASSERT_TRUE(hex->model().hasSelection());
    g = grab(hex->viewport());
    for (int line = 0; line < 4; ++line) EXPECT_EQ(highlightShare(g, *hex, line, 0, 73), 0.0) << line;
}
