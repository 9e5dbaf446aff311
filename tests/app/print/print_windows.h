// Image windows of a camera slot in an MDI area, made apart from the main
// frame's header (the window's command ids share names with the frame's).
#pragma once

class CCamWinAnz;
class CKamSlot;
class ICamWinFrame;
class QWidget;

namespace nyx::qt {
class MdiArea;
}

// An analysis window (colour or black-and-white) of the slot's camera, shown
// in the area; the adapter it reads the camera through lives as long as the window.
CCamWinAnz* OpenImageWindow(CKamSlot& slot, ICamWinFrame* frame, int camera, int channel, bool colour,
                            nyx::qt::MdiArea* area);
QWidget* WindowWidget(CCamWinAnz* window);
