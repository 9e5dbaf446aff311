// The ROI picture of the sensor size page: painted into a backing image and
// copied to the page in one step; a drag with the left button draws a new ROI.
#include "sensor_size_page.h"

#include "controls/vq4dlg_controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>

namespace nyx::dlg {
namespace {

// 0x00BBGGRR colour values
QColor bgr(unsigned v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }
// Red is the lowest byte: 0xE2AD92 is red 146, green 173, blue 226, a light blue, and 0x0000FF is
// pure red.
const QColor kSensor = bgr(0xE2AD92), kRoi = bgr(0x00FF00), kFormerRoi = bgr(0xD0D0D0), kMarker = bgr(0x0000FF);
const QColor kThemedFrame = bgr(0xB99D7F), kGrey = bgr(0x808080), kBlack = bgr(0x000000), kWhite = bgr(0xFFFFFF);

// Right and bottom are exclusive in a PicRect, so the plain difference is the width: 10 to 50
// covers the 40 pixels 10 to 49.
QRect toQRect(const roi::PicRect& p) { return QRect(p.left, p.top, p.right - p.left, p.bottom - p.top); }

}  // namespace

QRect COptionsDlgSensorSize::pictureArea() const {
    const QWidget* w = item(1049);
    // Without the picture control the area is empty, and paintEvent then stops before drawing a
    // picture.
    return w ? w->geometry() : QRect();
}

void COptionsDlgSensorSize::setPictureFromRoi() {
    const QRect a = pictureArea();
    // Both rectangles are set together: lastDrawnRoi_ is what the next drag shows in grey as the
    // former ROI.
    drawnRoi_ = lastDrawnRoi_ = roi::pictureFromRoi(roi_, limit_.x1, limit_.y1, a.width(), a.height());
}

void COptionsDlgSensorSize::setWholePicture() {
    const QRect a = pictureArea();
    drawnRoi_ = lastDrawnRoi_ = roi::wholePicture(a.width(), a.height());
}

// The frame is drawn outside the picture, up to three pixels away, so the area to repaint is
// larger by that much.
void COptionsDlgSensorSize::redrawPicture() { update(pictureArea().adjusted(-3, -3, 3, 3)); }

void COptionsDlgSensorSize::paintEvent(QPaintEvent* e) {
    COptionsDlgChildBase::paintEvent(e);
    const QRect a = pictureArea();
    const int w = a.width(), h = a.height();
    if (w <= 0 || h <= 0) return;
    // The backing image is reallocated only when the control's size has changed.
    if (picture_.size() != QSize(w, h)) picture_ = QImage(w, h, QImage::Format_RGB32);
    picture_.fill(kSensor);
    {
        // This painter lives in its own block so that it has finished with the image before the
        // image is drawn to the page.
        QPainter p(&picture_);
        if (!dragging_) {
            const roi::PicRect r = roi::drawable(drawnRoi_, w, h);
            p.fillRect(toQRect(r), kRoi);
            // Where roi::needsMarker asks for it, a red ellipse around the rectangle makes the ROI
            // easier to find.
            if (roi::needsMarker(r)) {
                p.setPen(QPen(kMarker, 1));
                p.setBrush(Qt::NoBrush);
                // the ellipse of the rectangle enlarged by 10 on every side
                p.drawEllipse(toQRect(r).adjusted(-10, -10, 9, 9));
            }
        } else {
            const roi::PicRect former = roi::drawable(lastDrawnRoi_, w, h);
            p.fillRect(toQRect(former), kFormerRoi);
            // Normalised for painting only. dragRect_ keeps its raw corners, because
            // mouseMoveEvent measures from the corner where the drag began.
            p.fillRect(toQRect(roi::drawable(roi::normaliseDrag(dragRect_, w, h), w, h)), kRoi);
            p.setPen(kFormerRoi);
            p.setBrush(Qt::NoBrush);
            // Drawn last, so the former ROI's outline stays visible under the new one. A one-pixel
            // pen paints one pixel beyond the size, hence the - 1.
            p.drawRect(toQRect(former).adjusted(0, 0, -1, -1));
        }
    }
    QPainter p(this);
    p.drawImage(a.topLeft(), picture_);
    const int l = a.left(), t = a.top(), r = a.left() + w, b = a.top() + h;  // right/bottom exclusive
    // A themed desktop gets a single-colour frame, otherwise grey, black and white lines give the
    // classic sunken edge.
    if (vq4dlg_controls::g_ThemeHelper.isAppThemed() == 1) {
        p.setPen(kThemedFrame);
        p.drawRect(QRect(QPoint(l - 1, t - 1), QPoint(r, b)));
    } else {
        p.setPen(kGrey);
        p.drawLine(l - 2, b, l - 2, t - 2);
        p.drawLine(l - 2, t - 2, r + 1, t - 2);
        p.setPen(kBlack);
        p.drawLine(l - 1, b - 1, l - 1, t - 1);
        p.drawLine(l - 1, t - 1, r, t - 1);
        p.setPen(kWhite);
        p.drawLine(r + 1, t - 2, r + 1, b + 1);
        p.drawLine(r + 1, b + 1, l - 3, b + 1);
    }
}

void COptionsDlgSensorSize::mousePressEvent(QMouseEvent* e) {
    const QRect a = pictureArea();
    const QPoint pt = e->position().toPoint();
    // A drag starts only with the left button, inside the picture, on an enabled page with an
    // adjustable ROI. Any other press ends a running drag without changing roi_.
    if (e->button() == Qt::LeftButton && isEnabled() && !noRoi_ && a.contains(pt)) {
        dragging_ = true;
        dragStart_ = pt;
        const QPoint rel = pt - a.topLeft();
        dragRect_ = {rel.x(), rel.y(), rel.x(), rel.y()};
        redrawPicture();
    } else {
        dragging_ = false;
    }
    COptionsDlgChildBase::mousePressEvent(e);
}

void COptionsDlgSensorSize::mouseMoveEvent(QMouseEvent* e) {
    if (dragging_) {
        const QPoint pt = e->position().toPoint();
        // Moving left of the start gives a right below left: left 30, start at 130 and mouse at 90
        // give -10. That is allowed until the rectangle is normalised.
        dragRect_.right = dragRect_.left + (pt.x() - dragStart_.x());
        dragRect_.bottom = dragRect_.top + (pt.y() - dragStart_.y());
        redrawPicture();
    }
    COptionsDlgChildBase::mouseMoveEvent(e);
}

void COptionsDlgSensorSize::mouseReleaseEvent(QMouseEvent* e) {
    // Releasing another button leaves a running drag as it is.
    if (!dragging_ || e->button() != Qt::LeftButton) {
        COptionsDlgChildBase::mouseReleaseEvent(e);
        return;
    }
    dragging_ = false;
    const QRect a = pictureArea();
    const int w = a.width(), h = a.height();
    dragRect_ = roi::normaliseDrag(dragRect_, w, h);
    drawnRoi_ = lastDrawnRoi_ = dragRect_;
    roi_ = roi::roiFromPicture(dragRect_, limit_.x1, limit_.y1, w, h);
    bool changed = roi::gridDragAxis(roi_.x0, roi_.x1, stepX_, minX(), limit_.x1);
    // The call stands left of the || on purpose: with changed first, a true value would skip the
    // vertical axis.
    changed = roi::gridDragAxis(roi_.y0, roi_.y1, stepY_, minY(), limit_.y1) || changed;
    // Symmetry comes after the step grid and counts as a change, so the picture is computed again
    // from the final edges instead of showing the raw drag.
    if (symH_) roi::symmetriseDragAxis(roi_.x0, roi_.x1, limit_.x1), changed = true;
    if (symV_) roi::symmetriseDragAxis(roi_.y0, roi_.y1, limit_.y1), changed = true;
    if (changed) setPictureFromRoi();
    // Writes the new ROI to fields and settings and reports it, once per drag.
    ApplyRoi(false);
    redrawPicture();
}

}  // namespace nyx::dlg
