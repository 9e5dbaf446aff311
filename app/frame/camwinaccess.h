// The frame's reach into its analysis and histogram windows. Their headers
// name window commands and messages of their own that collide with the
// frame's (ID_CAMERA_CONTROL, WM_HIST_MARKERS), so the frame's sources call
// these instead of including them.
#pragma once

#include <QString>

class AnzCamera;
class CCamWinAnz;
class CCamWinBase;
class CHistWindow;
class ICamWinFrame;
class QMdiSubWindow;
namespace nyx {
class Bitmap;
}
namespace nyx::qt {
class MdiArea;
}

namespace camwinaccess {

CCamWinAnz* NewAnalysisWindow(AnzCamera* camera, ICamWinFrame* frame, int camera_index, int channel, bool color,
                              int cameraCount);
CCamWinBase* Base(CCamWinAnz* window);
// The MDI child of an open window, or null.
QMdiSubWindow* Sub(CCamWinAnz* window);
QMdiSubWindow* Create(CCamWinAnz* window, const QString& title, bool visible, nyx::qt::MdiArea* area);
// Null: the window repaints the bitmap it holds.
int UpdateBitmap(CCamWinAnz* window, const nyx::Bitmap* bitmap);
void SetMarker(CCamWinAnz* window, int colour, int halfLength);
// Deletes a window object that never got a window (it reports no close) and nulls the pointer.
void DeleteUnshown(CCamWinAnz*& window);

// A histogram window that is no longer shown is unusable.
bool HistUsable(CHistWindow* window);
void HistRefresh(CHistWindow* window, int minimum, int maximum);
void HistDelete(CHistWindow* window);

}  // namespace camwinaccess
