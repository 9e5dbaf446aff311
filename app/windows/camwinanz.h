// CCamWinAnz: the analysis image window of one camera and one channel. On top
// of the zoomable image of CCamWinBase it offers the pixel read-out, a movable
// crosshair, the line tool (line profile and length), the rectangle tool
// (display range, white balance), region-of-interest selection, the colour
// check of one pixel, panning, the image-properties text, auto exposure and
// the display's flip, mirror and rotation. The numbers come from anztools;
// this widget paints (in its paint event only) and forwards input.
#pragma once

#include "services/framecommands.h"  // the frame's commands this window takes too
#include "windows/anzcamera.h"
#include "windows/anztools.h"
#include "windows/camwinbase.h"

#include <QCursor>
#include <QPoint>

#include <optional>
#include <string>

class QRubberBand;

// Commands of the window (menu 531 and the frame's tool bar).
inline constexpr int IDR_MENU_ANALYSIS = 531;
inline constexpr int ID_IMAGE_PROPERTIES = 41123;
inline constexpr int ID_ANZ_CAMERA_CONTROL = 41025;
inline constexpr int ID_CONVERT_CONTROL_BW = 41037;
inline constexpr int ID_CONVERT_CONTROL_COLOR = 41053;
inline constexpr int ID_AUTO_BALANCE_COLOR = ID_AUTO_BALANCE;  // the frame's command
inline constexpr int ID_HISTOGRAM_WINDOW = 41026;
inline constexpr int ID_ANZ_AUTO_RANGE_PEAK = 41038;
inline constexpr int ID_ANZ_AUTO_RANGE_CROP = 41039;
inline constexpr int ID_AUTO_EXPOSURE = 41107;
inline constexpr int ID_FLIP = 41044;
inline constexpr int ID_MIRROR = 41045;
inline constexpr int ID_ROTATE_LEFT = 41145;
inline constexpr int ID_ROTATE_RIGHT = 41146;
inline constexpr int ID_LINE_TOOL = 41147;
inline constexpr int ID_SET_CROSSHAIR = 41148;

// The colour of the line tool.
inline constexpr unsigned kLineColor = 0x002020FF;  // RGB(255, 32, 32) as a COLORREF

class CCamWinAnz : public CCamWinBase {
public:
    CCamWinAnz(AnzCamera* camera, ICamWinFrame* mainFrame, int cameraIndex, int channel, int iconId,
               int cameraCount, QWidget* parent = nullptr);
    ~CCamWinAnz() override;

    // Hands a new display bitmap over; 1 when the image size changed (the
    // line profile is dropped and the crosshair goes back to the centre).
    int UpdateBitmap(const nyx::Bitmap* bitmap);
    void SetLinePoints(CamWinPoint start, CamWinPoint end);
    // Crosshair and info-text colour (a COLORREF; negative: no crosshair) and
    // half length of the crosshair's arms in image pixels.
    void SetMarker(int colour, int halfLength);

    AnzCamera* camera() const { return pCamera; }

    // ---- state (the frame and tests read it) ----
    bool bRegionSet = false;
    bool bRegionSupported = false;
    bool bCrossHintPending = true;
    int iMarkerColor = -1;
    int iMarkerLength = 0;
    anz::Point ptCross{-1, -1};
    anz::Point ptCheck{-1, -1};
    int iRefColor[3] = {0, 0, 0};
    bool bColorQuestion = false;
    std::string strInfo;
    bool bTrackerVisible = false;
    bool bInfoShown = false;
    anz::Point ptLineStart{-1, -1};
    anz::Point ptLineEnd{-1, -1};
    anz::Point ptRightClick{0, 0};
    QPoint ptPanStart{-1, -1};
    bool bLineDrawing = false;

    // The region origin and binning kept for every analysis window since the
    // first selection after an image arrived.
    static anz::RoiOrigin s_roiOrigin;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    enum class Band { None, Range, Region };

    anz::ViewGeometry Geometry() const;
    anz::Point ImagePoint(const QPoint& client) const;
    bool CameraRunning() const;
    bool RegionAllowed() const;
    void Trace(int line) const;
    void AddAnzCommands();

    // gestures
    void OnLeftDown(QMouseEvent* e);
    void OnRightDown(QMouseEvent* e);
    void OnRightUp(QMouseEvent* e);
    void StartBand(Band kind, const QPoint& at, bool control);
    void FinishBand(const QPoint& at);
    void FinishRange(const anz::ClientRect& band);
    void FinishRegion(const anz::ClientRect& band);
    void FinishLine(const QPoint& at);
    void ResetLine();
    void ShowLength(const QPoint& at);
    void EndPan();
    void ToggleColorCheck(const QPoint& at);
    void OnMdiActivate(bool active);

    // read-out and colour check
    void Readout();
    void CheckColor();
    void ScheduleReadout();

    // painting
    void PaintOverlays(QPainter& painter);

    // commands
    void ShowAnzMenu(const QPoint& globalPos);
    void OnImageProperties();
    void OnAutoRange(int crop);
    void OnAutoExposure();
    void UpdateOrientation();
    void OnSetCrosshair();
    int ColorSelector() const { return bColorWindow ? 1 : 0; }

    AnzCamera* pCamera;
    QRubberBand* m_band = nullptr;
    Band m_bandKind = Band::None;
    QPoint m_bandOrigin;
    bool m_bandControl = false;
    std::optional<QCursor> m_savedCursor;
    bool m_activationHooked = false;
    bool m_readoutQueued = false;
};
