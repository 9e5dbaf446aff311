// CPropViewWindow: the MDI child "Camera Settings Overview". The frame fills
// it with one item tree per camera (AddCameraProperties) and empties it
// (ClearProperties); the only editable item is each camera's name. Edited
// names are collected in g_ChangedProperties; when the window closes it
// tells the frame, which asks GetChangedValue for every camera.
#pragma once

#include "nyx_structures.h"
#include "nyx_types.h"
#include "windows/propgrid.h"

#include <QWidget>

class ICamWinFrame;
class QMdiSubWindow;

namespace nyx::qt {
class MdiArea;
}

inline constexpr int IDC_PROPVIEW_GRID = 1;

// Flags of AddCameraProperties.
inline constexpr int kPropDoubleImage = 0x1;

class CPropViewWindow : public QWidget {
public:
    explicit CPropViewWindow(ICamWinFrame* mainFrame, QWidget* parent = nullptr);
    ~CPropViewWindow() override;

    // Adds the window to the MDI area with the title, window style (WS_*
    // bits: visible, minimise and maximise boxes, system menu) and
    // rectangle in MDI client coordinates.
    bool Create(const QString& title, DWORD style, const QRect& rect, nyx::qt::MdiArea* area);
    QMdiSubWindow* subWindow() const;

    int ClearProperties();
    int AddCameraProperties(const char* name, int camera, const char* mode, const char* triggerMode,
                            const char* cameraType, const char* serial, int left, int top, int right, int bottom,
                            int binHorz, int binVert, double exposure, double delay, double frameRate,
                            int pixelRate, int flags, const NYX_Camera* cameraRecord);
    // The newest name of the camera into buffer: at most size - 1 bytes (cut
    // at a character's start) and a terminator. Without an entry for the
    // camera the buffer stays as it is. Always 0.
    int GetChangedValue(int camera, char* buffer, int size) const;

    CMyPropertyGridCtrl* grid() const { return m_grid; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    ICamWinFrame* m_mainFrame;
    CMyPropertyGridCtrl* m_grid;
    bool m_closeReported = false;
};
