// The splash picture: fades in centred on the monitor where the main window
// was last closed, with a soft drop shadow, and fades out after its time-out
// or on a click. It lives in the GUI thread (while the camera scan blocks
// that thread the fade pauses). The same window also shows a picture beside
// a dialog for a few seconds, modally (the demo camera's set-up).
#pragma once

#include "frame/splashgeometry.h"
#include "qt/dialog.h"

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <vector>

// Starts the fade-out (nobody in the program sends it).
inline constexpr std::uint32_t WM_SPLASH_CLOSE = 0x8000 + 122;

// The drop-shadow window: a frameless translucent window of the splash's size
// plus the offsets, shaped as its rectangle minus the splash's shape (shown
// only where a compositing manager draws translucent windows).
class CShadow : public QWidget {
public:
    explicit CShadow(QWidget* owner);

    // Moves and sizes the window to x, y, w + dx, h + dy and gives it its shape.
    void SetShape(const QRegion& splashShape, int x, int y, int w, int h, int dx, int dy);
    void SetPixels(const QImage& argb);

    int offsetX = 0, offsetY = 0;
    int totalWidth = 0, totalHeight = 0;
    QRegion region;
    QRegion hitRegion;
    bool shaped = false;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage pixels_;
};

class CSplash : public nyx::qt::Dialog {
public:
    enum { IDD = 505 };
    // With a picture: shown at its own size. Without: the program's own
    // picture (the resource library's 15002 when it loads, else bitmap 571)
    // at 399 x 166.
    explicit CSplash(QWidget* parent, const QImage* picture = nullptr);
    ~CSplash() override;

    // Before the window is shown.
    void SetTimeout(int timeoutMs, bool modal, const QRect& hotRect, int x, int y);
    // The start-up's modeless picture: placed and shown (it deletes itself
    // when faded out, or at once when another window of the program shows).
    void ShowModeless();
    // Another window came that the user must see: the picture goes at once.
    void GiveWay();
    // The main window was shown over it: the picture goes back on top.
    void RaiseOverMainWindow();

    QImage picture;
    int pictureWidth = 0, pictureHeight = 0;
    int clientWidth = 0, clientHeight = 0;
    bool modal = false;
    QRect hotRect;
    int posX = 0, posY = 0;
    QRect windowRect;
    QRegion shapeRegion, maskRegion;
    CShadow* shadow = nullptr;
    velmora_splash::Fade fade;
    bool fromLibrary = false;  // the picture came from the resource library

    // The shadow's pixels at opacity a (made once, then recoloured).
    void UpdateShadow(int alpha);

protected:
    bool onInitDialog() override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void Place();
    void OnTimer();
    std::vector<std::uint8_t> shadowWeights_;
    std::uintptr_t timerId_ = 0;
    bool placed_ = false;
    bool closing_ = false;
};

// Bitmap libraryId of the resource library (its NyxResBitmapData) when the
// library loads and has it, else the program's own bitmap ownId.
QImage ResourceOrOwnBitmap(const char* library, int libraryId, int ownId, bool* fromLibrary = nullptr);

// The main window's record of the last close (false when none is stored).
bool ReadWorkspaceRecord(velmora_splash::WorkspaceRecord* out);

// The start-up's splash, when a start shows one (null once it has gone).
CSplash* StartSplash();
void ShowStartSplash();
void CloseStartSplash();
