// CHistBase: the fixed 577 x 158 bar-graph control of the histogram, line
// profile and measurement windows, with its vertical scroll bar (the
// vertical exponent 3..21) and four auto-repeat buttons on its lower edge.
// It draws into cached pictures (scale, plot, colour work) and copies the
// plot to the screen in its paint event; the arithmetic is hist::HistModel.
#pragma once

#include "windows/histmodel.h"

#include "nyx_types.h"

#include <QFont>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <array>
#include <cstdint>

class QScrollBar;
namespace velmora_controls {
class CMButton;
}

// Sent to the application's main window when a marker drag ends: wParam the
// identity word, lParam 1.
inline constexpr std::uint32_t WM_HIST_MARKERS = 0x8000 + 20;

namespace hist {
// Window style words the hosts create the control with.
enum : DWORD { WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_VSCROLL = 0x00200000, WS_TABSTOP = 0x00010000 };
}  // namespace hist

// Background pictures and button icons of the control.
inline constexpr int IDB_HIST_GREY = 749;
inline constexpr int IDB_HIST_COLOR = 776;
inline constexpr int IDI_HIST_MARKERS = 982;
inline constexpr int IDI_HIST_FULLVIEW = 983;
inline constexpr int IDI_HIST_ZOOMOUT = 984;
inline constexpr int IDI_HIST_ZOOMIN = 985;

class CHistBase : public QWidget {
public:
    enum : int { kZoomIn = 100, kZoomOut = 101, kZoomMarkers = 102, kFullView = 103 };

    CHistBase(int backgroundId, int bits, int alignUpper, int pattern);
    ~CHistBase() override;

    // Creates the child with its buttons; the rectangle is 577 + the scroll
    // bar's width by 158.
    bool Create(DWORD style, const QRect& rect, QWidget* parent, int id);

    void SetMode(int mode, int value);
    void SetData(int count, int width, int height, const void* data, int vertExp, int zoomExp, int offset,
                 bool raw);
    // Marks the plot for drawing (done at the next paint) and invalidates the
    // whole control or the plot region only.
    void Redraw(bool invalidateAll);
    void SetMarkers(int minimum, int maximum, int mean) { model_.SetMarkers(minimum, maximum, mean); }
    void GetMarkers(int* minimum, int* maximum) const;
    // Without a painter it stores the values and shows button 102.
    void DrawMarkers(QPainter* painter, int minimum, int maximum, int mean);
    void SetLines(double sigma, double tolerance) { model_.SetLines(sigma, tolerance); }
    // The plot (and in mode 3 the graph text) to the clipboard; 0 when it
    // could not be put there.
    int CopyToClipboard(const std::int32_t* values, int count);
    // The wheel (delta as a signed 16-bit value); the measurement window
    // forwards its own wheel here. Always handled.
    bool OnMouseWheel(unsigned keyFlags, int delta, QPoint point);
    // A command of the four buttons (WM_COMMAND); fromClick: the button has
    // toggled itself already.
    void OnCommand(int id, bool fromClick);

    // The identity word: camera index in bits 0-7, channel in bits 8-11.
    int identity = 0;

    hist::HistModel& model() { return model_; }
    const hist::HistModel& model() const { return model_; }
    // The plot as the screen shows it (drawn first when it is due).
    QImage plotPicture();
    QScrollBar* scrollBar() const { return bar_; }
    velmora_controls::CMButton* button(int id) const;
    bool colourScheme() const { return backgroundId_ == IDB_HIST_COLOR; }
    QRegion plotRegion() const { return region_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void DrawPlot();
    void DrawScale();
    void ApplyCheck(std::optional<bool> check);
    void OnScrollAction(int action);
    void SyncScrollBar();

    hist::HistModel model_;
    int backgroundId_;
    QImage background_, scale_, plot_, work_;
    QFont font_;
    QScrollBar* bar_ = nullptr;
    std::array<velmora_controls::CMButton*, 4> buttons_{};
    QRect rect_;
    QRegion region_;
    bool plotDue_ = false;
};
