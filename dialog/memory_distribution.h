// How the memory page divides the camera memory, without a window: segment 4's
// reserve and the pages the other three share, sizes in MB, how the other
// segments give way when the percentages pass 100, the popup slider's scale,
// and the room a binning change needs in the active segment.
#pragma once

#include "nyx_structures.h"

#include <QString>

namespace nyx::dlg::memory {

struct Distribution {
    DWORD segment4 = 0;    // pages
    DWORD total = 0;       // pages shared by segments 1 to 3
    DWORD sizes[3] = {};   // pages of segments 1 to 3
    bool usable = true;    // false: segment 4 takes the whole memory or more
};

// Segment 4's reserve, the shared pages and the sizes of segments 1 to 3.
// keepSizes (open flag bit 1): segment 4 and the sizes stay as the copy has them.
Distribution initialDistribution(const NYX_Camera& c, bool keepSizes);
// Four full images, doubled for CDI mode and again for double image.
unsigned long long reservePixels(const NYX_Camera& c);
// "%.0f" of the size in MB of `pages` pages.
QString mbText(double pages, const NYX_Camera& c);
// A segment's percentage of the shared pages (0 when there are none).
double percentOf(DWORD pages, DWORD total);
// The whole pages of a percentage, within 0 and the largest size.
DWORD pagesOf(double percent, DWORD total);
// Segment k (1 to 3) was set: while the three pass 100, the others give way.
// Returns a mask of the segments changed (bit k-1). No percentage is left below 0.
unsigned giveWay(int k, double p[3]);
// The first segment (index 0 to 2) above 4 %, or -1.
int firstAbove4(const double p[3]);
// The popup slider's start position for a field value, and the value of a position.
int sliderPosition(int value, double minimum, double maximum);
int sliderValue(int position, double minimum, double maximum);
// A binning change: the active segment gets room for three images of the ROI;
// when the three then pass the memory left beside segment 4, segment 1 takes it all.
// False when nothing changed (no page size, the reserve takes the memory).
bool makeRoomForBinning(NYX_Camera& c);

}  // namespace nyx::dlg::memory
