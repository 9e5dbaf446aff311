// Shrinking a camera's display bitmap into a thumbnail with area averaging
// (each thumbnail pixel is the mean of the picture pixels it covers; a
// picture smaller than its thumbnail is repeated by nearest neighbour).
#pragma once

#include <QImage>
#include <QRect>

namespace nyx {
class Bitmap;
}

namespace browser {

// Draws picture rows [sourceTop, sourceTop + sourceHeight) of the bitmap
// (rows counted from the picture's top, full width) into `target` of the
// RGB32 page. Parts of target outside the page are left out.
void StretchHalftone(const nyx::Bitmap& bitmap, int sourceTop, int sourceHeight, QImage& page, const QRect& target);

}  // namespace browser
