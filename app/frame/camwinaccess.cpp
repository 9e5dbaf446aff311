/*
 * Thin forwarding functions that let callers work with analysis and histogram windows through
 * forward declarations alone; Create, UpdateBitmap, SetMarker, DeleteUnshown and HistRefresh
 * dereference their window unchecked, so callers must pass a non-null one.
 */
#include "frame/camwinaccess.h"

#include "windows/camwinanz.h"
#include "windows/histwindow.h"

#include <QMdiSubWindow>

namespace camwinaccess {

CCamWinAnz* NewAnalysisWindow(AnzCamera* camera, ICamWinFrame* frame, int cameraIndex, int channel, bool color,
                              int cameraCount) {
    auto* w = new CCamWinAnz(camera, frame, cameraIndex, channel, color ? IDI_CAMWIN_COLOR : IDI_CAMWIN_BW,
                             cameraCount);
    w->bColorWindow = color;
    return w;
}

// The conversion to the base class needs the full class definition, which callers lack; null stays
// null.
CCamWinBase* Base(CCamWinAnz* window) { return window; }

QMdiSubWindow* Sub(CCamWinAnz* window) { return window ? window->subWindow() : nullptr; }

QMdiSubWindow* Create(CCamWinAnz* window, const QString& title, bool visible, nyx::qt::MdiArea* area) {
    return window->Create(title, visible, QRect(), area);
}

int UpdateBitmap(CCamWinAnz* window, const nyx::Bitmap* bitmap) { return window->UpdateBitmap(bitmap); }

void SetMarker(CCamWinAnz* window, int colour, int halfLength) { window->SetMarker(colour, halfLength); }

void DeleteUnshown(CCamWinAnz*& window) {
    // Must be set before the delete, because the destructor runs inside it.
    window->bNoCloseNotify = true;
    delete window;
    window = nullptr;
}

bool HistUsable(CHistWindow* window) { return window && window->isVisible(); }

void HistRefresh(CHistWindow* window, int minimum, int maximum) {
    window->SetMarkers(minimum, maximum, -1);
    window->Refresh();
}

// Deleting here, where the type is complete, runs the destructor; null is harmless.
void HistDelete(CHistWindow* window) { delete window; }

}  // namespace camwinaccess
