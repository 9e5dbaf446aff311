// Defect list of the global-shutter correction: sorting the entries by the
// neighbours that are usable for the current region, and replacing the
// defect pixels of an image.
#include "gs_data.h"

#include "cl_log.h"

#include <algorithm>

namespace nyx::me4 {

using cl::log_line;
using cl::LOG_ERROR;
using cl::LOG_GSLIST;

namespace {

// Indexed by the GS_* list number like kCountTexts and kBorderNeighbours below, so a reordered or
// added list needs the same change in all three tables.
const char* const kBorderNames[GS_BORDER_LISTS] = {"top", "bottom", "left", "right", "line_only",
                                                   "row_only", "topright", "topleft", "bottomright", "bottomleft"};
const char* const kCountTexts[GS_BORDER_LISTS] = {
    "entry->calc_list_top has %d entries",        "entry->calc_list_bottom has %d entries",
    "entry->calc_list_left has %d entries",       "entry->calc_list_right has %d entries",
    "entry->calc_list_lineonly has %d entries",   "entry->calc_list_rowonly has %d entries",
    "entry->calc_list_topright has %d entries",   "entry->calc_list_topleft has %d entries",
    "entry->calc_list_bottomright has %d entries", "entry->calc_list_bottomleft has %d entries"};

struct Offset {
    int dx, dy;
};
constexpr Offset kUp{0, -1}, kDown{0, 1}, kLeft{-1, 0}, kRight{1, 0};
// `count` tells how many offsets of `at` are in use; the unused ones are zero and would name the
// defect pixel itself, so loops must stop at `count`.
struct Neighbours {
    int count;
    Offset at[4];
};
// The neighbours each border list replaces its pixels from.
constexpr Neighbours kBorderNeighbours[GS_BORDER_LISTS] = {
    {3, {kLeft, kRight, kDown}}, {3, {kLeft, kRight, kUp}}, {3, {kUp, kDown, kRight}}, {3, {kUp, kDown, kLeft}},
    {2, {kLeft, kRight, {}}},    {2, {kUp, kDown, {}}},     {2, {kRight, kDown, {}}},  {2, {kLeft, kDown, {}}},
    {2, {kRight, kUp, {}}},      {2, {kLeft, kUp, {}}},
};
constexpr Neighbours kInterior = {4, {kUp, kDown, kLeft, kRight}};

// Looks for a defect in the same column one row further in the direction of `step`. It relies on
// the list being ordered by row: from row 10 with step -1 it passes the rest of row 10, compares
// row 9 and gives up at row 8.
int walk(std::span<const uint32_t> list, uint32_t k, int step, uint32_t end)
{
    // Signed 64 bits let the row before row 0 become -1, which no entry matches, and let `j` run
    // to -1 to end the upward scan.
    const int64_t y = gsRow(list[k]);
    const uint32_t x = gsColumn(list[k]);
    for (int64_t j = int64_t(k) + step; j >= 0 && j < int64_t(end); j += step) {
        const int64_t ry = gsRow(list[size_t(j)]);
        if (ry == y + step && gsColumn(list[size_t(j)]) == x)
            return 1;
        if (ry == y + 2 * step)
            return 0;
    }
    return 0;
}

}  // namespace

const char* gsBorderName(int list) { return list >= 0 && list < GS_BORDER_LISTS ? kBorderNames[list] : "?"; }

int has_defect_above(std::span<const uint32_t> list, uint32_t k)
{
    return k < list.size() ? walk(list, k, -1, uint32_t(list.size())) : 0;
}

// `n` is cut to the list length, so a count larger than the list cannot lead the scan past its
// end.
int has_defect_below(std::span<const uint32_t> list, uint32_t k, uint32_t n)
{
    n = std::min<uint32_t>(n, uint32_t(list.size()));
    return k < n ? walk(list, k, +1, n) : 0;
}

// Sorts the entries of raw_list into calc_list, where all four neighbours are used, and the border
// lists, where those at the region's edge or in a defect are left out. apply_calc_list later takes
// the neighbours from the list an entry is in, so the choice made here decides the replacement
// value.
void evaluate_calc_list(GsCorrection& c, DWORD& action, const GsRoi& roi, DWORD id)
{
    if (c.calc_list.empty() || c.raw_list.empty() || c.calc_list_read == 0) {
        action &= ~DWORD(GS_LIST_VALID);
        c.calc_list_count = 0;
        return;
    }
    // calc_list_read may be larger than what raw_list holds; the smaller of the two bounds the
    // loop.
    const uint32_t n = std::min<uint32_t>(c.calc_list_read, uint32_t(c.raw_list.size()));
    const std::vector<uint32_t> list(c.raw_list.begin(), c.raw_list.begin() + n);
    // The end marker fills the whole array because apply_calc_list stops a border list at the
    // first marker and does not look at its count.
    std::fill(c.calc_list.begin(), c.calc_list.end(), kGsListEnd);
    for (GsBorderList& b : c.border) {
        b.entries.fill(kGsListEnd);
        b.count = 0;
    }
    c.calc_list_count = 0;
    // The region is kept with the lists, as apply_calc_list needs its origin to turn entry
    // coordinates into image positions.
    c.listRoi = roi;
    c.outsideRoi = 0;

    // An entry that finds its list full is logged and dropped: its pixel keeps its value, and the
    // entry is missing from the total logged below.
    auto put = [&](int which, uint32_t e) {
        GsBorderList& b = c.border[size_t(which)];
        if (b.count >= kGsBorderMax) {
            log_line(LOG_GSLIST, 1, "%s list full", kBorderNames[which]);
            return;
        }
        b.entries[b.count++] = e;
    };
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t e = list[k], x = gsColumn(e), y = gsRow(e);
        // Pixels outside the region are not in the image: replacing them
        // would address memory outside it.
        if (x < roi.x0 || x > roi.x1 || y < roi.y0 || y > roi.y1) {
            ++c.outsideRoi;
            continue;
        }
        const bool leftIsDefect = k > 0 && gsColumn(list[k - 1]) + 1 == x;
        const bool rightIsDefect = k + 1 < n && gsColumn(list[k + 1]) == x + 1;
        auto above = [&] { return has_defect_above(list, k) != 0; };
        auto below = [&] { return has_defect_below(list, k, n) != 0; };
        // Nothing usable above: the first row of the region counts like a row with a defect over
        // it. A lone entry in that row, away from the corners, goes to GS_TOP and becomes the mean
        // of left, right and lower neighbour. The last row is left to the next branch, which
        // handles the missing row below.
        if (y == roi.y0 || (y != roi.y1 && above())) {
            if (x == roi.x0) put(GS_TOPRIGHT, e);
            else if (x == roi.x1) put(GS_TOPLEFT, e);
            else if (below()) put(GS_LINEONLY, e);
            else if (leftIsDefect) put(GS_TOPRIGHT, e);
            else if (!rightIsDefect) put(GS_TOP, e);
            else put(GS_TOPLEFT, e);
        } else if (y == roi.y1 || below()) {
            // Here above() can hold only on the last row, since for other rows the first branch
            // has taken that case already. Such an entry has neither upper nor lower neighbour and
            // is replaced along its line.
            if (x == roi.x0) put(GS_BOTTOMRIGHT, e);
            else if (x == roi.x1) put(GS_BOTTOMLEFT, e);
            else if (above()) put(GS_LINEONLY, e);
            else if (leftIsDefect) put(GS_BOTTOMRIGHT, e);
            else if (rightIsDefect) put(GS_BOTTOMLEFT, e);
            else put(GS_BOTTOM, e);
        } else if (x == roi.x0 || leftIsDefect) {
            // The rows above and below are usable from here on, so only the columns decide:
            // GS_ROWONLY takes upper and lower neighbour, GS_LEFT adds the right one.
            put(rightIsDefect ? GS_ROWONLY : GS_LEFT, e);
        } else if (x != roi.x1 && !rightIsDefect) {
            c.calc_list[c.calc_list_count++] = e;  // room for every entry of the file
        } else {
            put(GS_RIGHT, e);
        }
    }

    // Unless a border list was full, this total plus outsideRoi equals the number of entries
    // looked at.
    uint32_t all = c.calc_list_count;
    for (const GsBorderList& b : c.border)
        all += b.count;
    if (c.outsideRoi != 0)
        log_line(LOG_GSLIST, id, "evaluate_calc_list: %d entries outside the ROI %d..%d x %d..%d skipped",
                 int(c.outsideRoi), roi.x0, roi.x1, roi.y0, roi.y1);
    log_line(LOG_GSLIST, id, "entry->calc_list_read has %d entries all_list %d", int(c.calc_list_read), int(all));
    log_line(LOG_GSLIST, id, "entry->calc_list has %d entries", int(c.calc_list_count));
    for (int i = 0; i < GS_BORDER_LISTS; ++i)
        log_line(LOG_GSLIST, id, kCountTexts[i], int(c.border[size_t(i)].count));
}

// Replaces the listed pixels in place by the mean of their usable neighbours. It works on one
// image of `rows` lines without gaps; with double images the caller runs it once for each half.
void apply_calc_list(const GsCorrection& c, std::span<WORD> image, DWORD w, DWORD rows, DWORD id)
{
    if (uint64_t(w) * rows > image.size()) {
        log_line(LOG_ERROR, id, "apply_calc_list: image of %u x %u larger than its buffer", unsigned(w),
                 unsigned(rows));
        return;
    }
    // Entries count from the origin of the full frame, the image from that of the region: with x0
    // = 100, an entry in column 105 is image column 5.
    const int64_t x0 = c.listRoi.x0, y0 = c.listRoi.y0;
    // Replaces one pixel from the neighbours given; the pixel and all of
    // them must lie in the image (an entry of another region or a region
    // of one line or column would reach past it).
    auto replace = [&](uint32_t e, const Neighbours& nb) {
        const int64_t px = int64_t(gsColumn(e)) - x0, py = int64_t(gsRow(e)) - y0;
        auto inside = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < int64_t(w) && y < int64_t(rows); };
        if (!inside(px, py))
            return;
        // Four samples of 65535 add up to 262140, so 32 bits are ample.
        uint32_t sum = 0;
        // One neighbour outside the image leaves the pixel as it is. With three neighbours of 10,
        // 11 and 13 the sum 34 gives 11.
        for (int i = 0; i < nb.count; ++i) {
            const Offset o = nb.at[i];
            if (!inside(px + o.dx, py + o.dy))
                return;
            sum += image[size_t((py + o.dy) * w + px + o.dx)];
        }
        // four and two neighbours: shifts; three: a division rounding down
        image[size_t(py * w + px)] = WORD(nb.count == 4 ? sum >> 2 : nb.count == 3 ? sum / 3 : sum >> 1);
    };
    for (uint32_t i = 0; i < c.calc_list_count && i < c.calc_list.size(); ++i)
        replace(c.calc_list[i], kInterior);
    for (int l = 0; l < GS_BORDER_LISTS; ++l) {
        const GsBorderList& b = c.border[size_t(l)];
        // A completely filled list has no marker inside its kGsBorderMax entries, so the index
        // bound is needed as well.
        for (uint32_t i = 0; i < kGsBorderMax && b.entries[i] != kGsListEnd; ++i)
            replace(b.entries[i], kBorderNeighbours[l]);
    }
}

}  // namespace nyx::me4
