/*
 * Derives image counts from zero-based ring indexes, so a last valid index of 4 means 5 images.
 */
#include "drivers/board/boardrecord.h"

#include "camera/kambase.h"

#include <algorithm>

namespace board {

int heldImages(const RecorderDesc& active) {
    if (active.iRangeLength <= 0) return 0;
    return std::clamp(active.iLastValid + 1, 0, std::max(active.iEntryCount, 0));
}

int imagesAfterRun(const RecorderDesc& active, int nextIndex, bool filled, bool single) {
    const int entries = std::max(active.iEntryCount, 0);
    int held = filled ? std::min(active.iEndIndex + 1, entries) : std::clamp(nextIndex, 0, entries);
    // With nextIndex 3 and 5 images already held, a single image leaves 5, not 3.
    if (single) held = std::max(held, heldImages(active));
    return held;
}

}  // namespace board
