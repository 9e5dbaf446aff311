// A strip chart: a trace of appended values scrolling right to left over a
// fixed value range, on a prepared grid image, with a horizontal marker line
// the user can drag by its handle. Each value costs one copy of the plot area
// and one line; painting composes the grid and trace images with a bitwise OR
// and adds the marker.
#pragma once

#include "scope_geometry.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace nyx::dlg {

// Sent to the chart's parent: wParam the marker value, lParam 1 at the release.
constexpr std::uint32_t WM_SCOPE_MARKER = 0x8001;

class COScopeCtrl : public QWidget {
    Q_OBJECT

public:
    COScopeCtrl();

    // Makes the chart a child of parent over rect, and prepares the grid.
    bool CreateChart(bool visible, const QRect& rect, QWidget* parent, int id);
    // Appends a value; returns the value appended before it.
    double AddSample(double value);
    void SetValueRange(double lower, double upper, int decimals);
    void SetTimeUnitsText(const QString& text);
    void SetValueUnitsText(const QString& text);
    void SetBackColour(QColor c);
    void SetGridColour(QColor c);
    void SetTraceColour(QColor c);
    void SetMarkerValue(int value);
    void RebuildGrid();

    bool markerShown = true;
    bool markerHandle = true;

    // What the control holds, for its owner and checks.
    int markerValue() const { return markerValue_; }
    double newestValue() const { return newestValue_; }
    double lowerLimit() const { return range_.lower; }
    double upperLimit() const { return range_.upper; }
    const scope::Plot& plot() const { return plot_; }
    int handleX() const { return handleX_; }
    int handleY() const { return handleY_; }
    const QImage& traceImage() const { return trace_; }
    const QImage& gridImage() const { return grid_; }
    // The picture as painted (grid OR trace, then the marker).
    QImage composed();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void drawSegment();
    void sendMarker(int released);

    int shiftPixels_ = 2;
    int decimals_ = 3;
    QString timeUnitsText_ = QStringLiteral("Samples");
    QString valueUnitsText_ = QStringLiteral("Y units");
    QColor backColour_{0, 0, 0}, gridColour_{0, 255, 255}, traceColour_{255, 255, 255};
    double newestValue_ = 0, previousValue_ = 0;
    int halfShift_ = 1, segmentStart_ = 3;
    int clientHeight_ = 0, clientWidth_ = 0, plotHeight_ = 0, plotWidth_ = 0;
    int markerValue_ = -10;
    bool firstValue_ = true, dragging_ = false;
    scope::Range range_;
    scope::Plot plot_;
    int handleX_ = 0, handleY_ = 0;
    QImage grid_, trace_;
};

}  // namespace nyx::dlg
