// Analysis windows on a camera slot for the settings tests, made the way the
// frame makes them (a separate file: the window's header and the frame's
// command ids do not mix).
#pragma once

#include <QRect>

class CCamWinAnz;
class CKamSlot;
class ICamWinFrame;
namespace nyx::qt {
class MdiArea;
}

// A shown analysis window of camera `camera` (icon of a b/w or colour window)
// at the rectangle, with the zoom; it goes with its MDI child.
CCamWinAnz* OpenTestWindow(CKamSlot* slot, ICamWinFrame* frame, nyx::qt::MdiArea* area, int camera, int channel,
                           bool color, const QRect& rect, double zoom);
