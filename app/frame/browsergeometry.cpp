/*
 * Turns image counts, steps and cell numbers into page counts, page numbers and pixel positions
 * for the thumbnail browser. The functions keep no state and work only from their arguments and
 * shared layout constants. Counts at or below zero and steps below 1 give 0.
 */
#include "frame/browsergeometry.h"

namespace browser {

int PagesAtStep1(int count) { return count > 0 ? (count + kPerPage - 1) / kPerPage : 0; }

int ThumbnailCount(int count, int skip) { return skip >= 1 && count > 0 ? count / skip : 0; }

int PagesFor(int thumbnails) { return thumbnails > 0 ? (thumbnails + kPerPage - 1) / kPerPage : 0; }

int PageOfImage(int shown, int skip) { return skip >= 1 && shown > 0 ? shown / skip / kPerPage : 0; }

Point CellOrigin(int cell) {
    return {(cell % kColumns) * kCellWidth + kMargin, (cell / kColumns) * kCellHeight + kMargin};
}

Size ThumbnailSize(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    const double a = static_cast<double>(width) / static_cast<double>(height);
    if (a > 1.3) return {124, static_cast<int>(124.0 / a)};
    return {static_cast<int>(94.0 * a), 94};
}

int SeriesFlags(int j, int page) {
    int flags = 1;
    if (j == kPerPage * page) flags |= 2;
    if (j == kPerPage * page + kPerPage - 1) flags |= 4;
    return flags;
}

// Longer numbers start further left: with cellX 4, the number 41 starts at 136 and 1500 at 124.
int NumberX(int m, int cellX) {
    int x0 = cellX + 128;
    if (m < 100) x0 += 6;
    for (int limit : {999, 9999, 99999, 999999, 9999999})
        if (m > limit) x0 -= 6;
    return x0 - 2;
}

}  // namespace browser
