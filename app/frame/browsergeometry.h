// Page arithmetic of the image browser: 40 thumbnails a page in 5 columns and
// 8 rows of 126 x 96 cells from a margin of 6, a page of 655 x 777 pixels,
// every skip-th recorder image. Pure functions, integer arithmetic.
#pragma once

#include "windows/camwinrec.h"

namespace browser {

inline constexpr int kPageWidth = 655;
inline constexpr int kPageHeight = 777;
// Thumbnails are cleared to the left of this column; the numbers stay.
inline constexpr int kThumbAreaWidth = 635;
inline constexpr unsigned kBackground = 0xFF205590;  // RGB(32, 85, 144)

struct Point {
    int x = 0, y = 0;
};
struct Size {
    int width = 0, height = 0;
};

// Pages at step 1 (what the control lists): ceil(count / 40).
int PagesAtStep1(int count);
// Thumbnails at a step: count / skip (0 for a step below 1).
int ThumbnailCount(int count, int skip);
// Pages holding n thumbnails: ceil(n / 40).
int PagesFor(int thumbnails);
// The page that shows recorder image `shown` at a step.
int PageOfImage(int shown, int skip);
// Top-left corner of cell k (0..39) of a page.
Point CellOrigin(int cell);
// A thumbnail's size for a camera image of width x height: 94 high below an
// aspect ratio of 1.3 (and at exactly 1.3), else 124 wide; both truncated.
Size ThumbnailSize(int width, int height);
// The flags ShowRecorderImage gets for thumbnail j of page p: 1, plus 2 for
// the page's first and 4 for its fortieth thumbnail.
int SeriesFlags(int j, int page);
// Where the image number m of a row's last cell (origin x) is written: the
// x of its text; its y is the cell's y + 40.
int NumberX(int m, int cellX);
// The page a single thumbnail for recorder image a belongs to (a / 40,
// truncating toward zero: -1 counts as page 0).
inline int PageOfThumbnail(int a) { return a / kPerPage; }

}  // namespace browser
