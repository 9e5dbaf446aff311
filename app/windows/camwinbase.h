// CCamWinBase: the MDI child window that shows one display bitmap of a camera.
// It does not own the bitmap (the camera that converted the image does); the
// frame hands it over with SetBitmap after every conversion. Zoom, scrolling
// and frame fitting live in camwin::CamWinView; this widget holds the view,
// paints (in its paint event only), and forwards input to it and the frame.
#pragma once

#include "qt/command.h"
#include "windows/camwinframe.h"
#include "windows/camwinview.h"

#include <QString>
#include <QWidget>

class QMdiSubWindow;
class QMenu;
class QPainter;
class QScrollBar;

namespace nyx {
class Bitmap;
}
namespace nyx::qt {
class MdiArea;
}

// Icons of the image windows.
inline constexpr int IDI_CAMWIN_BW = 691;
inline constexpr int IDI_CAMWIN_COLOR = 695;
inline constexpr int IDI_CAMWIN_BROWSER = 698;
inline constexpr int IDI_CAMWIN_MULTI = 703;
// The windows' pop-up menu (the frame menus they select are IDR_CAMWIN and
// IDR_CAMWIN_MULTI of services/framecommands.h).
inline constexpr int IDR_MENU_BROWSER = 549;

class CCamWinBase : public QWidget, protected camwin::CamViewHost {
public:
    CCamWinBase(ICamWinFrame* mainFrame, int cameraIndex, int channel, int iconId, int cameraCount,
                QWidget* parent = nullptr);
    ~CCamWinBase() override;

    // Loads the frame menu (533 with several cameras, else 545) and adds the
    // window to the MDI area as a child with the title and rectangle.
    QMdiSubWindow* Create(const QString& title, bool visible, const QRect& rect, nyx::qt::MdiArea* area);
    QMdiSubWindow* subWindow() const;

    int SetBitmap(const nyx::Bitmap* bitmap);
    int UpdateImageSize() { return m_view.UpdateImageSize(); }
    int SetZoom(double zoom) { return m_view.SetZoom(zoom); }
    void SetScrollPosition(int position, bool horizontal) { m_view.SetScrollPosition(position, horizontal); }
    void StartPixelReadout() { bReadoutOwner = true; }
    void StopPixelReadout() { bReadoutOwner = false; }

    // TTN_NEEDTEXT: the frame's text for a tool id, at most 79 characters;
    // false when the frame has none (the default tool-tip handling runs).
    bool GetToolTip(int id, QString* text);
    // 41116: the bitmap to the clipboard as a packed DIB.
    void CopyToClipboard();

    camwin::CamWinView& view() { return m_view; }
    const camwin::CamWinView& view() const { return m_view; }
    nyx::qt::CommandTable& commands() { return m_commands; }
    nyx::qt::CommandRouter& router() { return m_router; }
    int iconId() const { return iIconId; }
    ICamWinFrame* mainFrame() const { return pMainFrame; }

    // Fields the frame reads and sets directly.
    bool bReadoutOwner = false;
    int iCameraCount = 1;
    int iCamIndex = 0;
    int iChannel = 0;
    bool bColorWindow = false;
    bool bColorCamera = false;
    bool bNoCloseNotify = false;
    bool bActive = false;
    bool bImagePending = false;
    int iReportedCamera = 0;
    int iWindowKind = kCamWinNone;
    int iReadoutX = -1, iReadoutY = -1;
    bool bMirror = false, bFlip = false, bRotLeft = false, bRotRight = false;

protected:
    // The window's key handling: true when the key was used.
    virtual bool OnKeyDown(int virtualKey);
    // The pop-up menu of menu 549's first entry, owned by this window; the
    // caller removes what it does not show.
    QMenu* BuildContextMenu();
    void ShowContextMenu(QMenu* menu, const QPoint& globalPos);
    void PaintImage(QPainter& painter);
    void Trace(int line) const;

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

    // CamViewHost
    bool IsMaximized() const override;
    int HScrollHeight() const override;
    int VScrollWidth() const override;
    camwin::Size WindowSize() const override;
    camwin::Size ClientSize() const override;
    void ResizeWindow(camwin::Size size) override;
    void ShowBar(bool horizontal, bool show) override;
    void SetBar(bool horizontal, int position, int page) override;
    void Invalidate() override;

    ICamWinFrame* pMainFrame;
    int iIconId;
    camwin::CamWinView m_view{this};
    nyx::qt::CommandTable m_commands;
    nyx::qt::CommandRouter m_router;

private:
    void AddCommands();
    void LayoutBars();
    void OnBarAction(bool horizontal, int action);
    void NotifyClosed();
    QWidget* FrameWidget() const;

    QScrollBar* m_hBar;
    QScrollBar* m_vBar;
    bool m_hBarVisible = false;
    bool m_vBarVisible = false;
    bool m_closeReported = false;
};
