// The sensor size page of the camera control dialog: binning, sensor format
// and the region of interest, edited in four number fields (each with an
// up-down control and a popup slider button) and in a picture of the sensor
// in which the ROI can be dragged. The ROI rules live in roi_math.h.
#pragma once

#include "option_page.h"
#include "roi_math.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <array>
#include <string>

namespace vq4dlg_controls {
class CSliderPopup;
class CMButton;
}  // namespace vq4dlg_controls

namespace nyx::dlg {

class CMEdit1;

class COptionsDlgSensorSize : public COptionsDlgChildBase {
    Q_OBJECT

public:
    explicit COptionsDlgSensorSize(QWidget* parent);
    ~COptionsDlgSensorSize() override;

    void RefreshFromCopy() override;
    int GetTemplateId() const override { return 147; }
    const char16_t* Section() const override { return u"Options2"; }
    void OnOtherPageChanged(int group, int item) override;
    void EnablePage(bool enable) override;

    void SetRoiToMax();

    // What the page shows and derived (read by the dialog's tests).
    roi::Rect roi() const { return roi_; }
    roi::Rect limit() const { return limit_; }
    bool symmetricH() const { return symH_; }
    bool symmetricV() const { return symV_; }
    bool noRoi() const { return noRoi_; }
    QRect pictureArea() const;
    roi::PicRect drawnRoi() const { return drawnRoi_; }
    // The picture as last painted (W x H).
    const QImage& picture() const { return picture_; }
    vq4dlg_controls::CSliderPopup* popup() const { return popup_; }

    // Registers the template's control classes this page uses (once).
    static void registerClasses();

protected:
    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    struct Axis;
    static int fieldId(roi::Edge e);
    CMEdit1* field(roi::Edge e) const;
    int& number(roi::Edge e);
    // Controls <-> members with the controls' notifications locked out.
    void exchange(bool save);
    void ApplyRoi(bool fromFields);
    void CommitEdge(roi::Edge e, bool focusLoss = false);
    void OnUpDown(roi::Edge e);
    void OnBinning(bool vertical);
    void OnFormat();
    void OnSliderPressed(int buttonId);
    void OnSliderMoved(int position);
    void OnSliderClosed();
    void computeLimit();
    void writeRoiToCopy();
    void updateSizeText();
    void setPictureFromRoi();
    void setWholePicture();
    void redrawPicture();
    void enableRoiControls(bool enable);
    bool softRoi() const;
    bool noExtendedFormat() const;
    int minX() const { return minW_ > 1 ? minW_ - 1 : 0; }
    int minY() const { return minH_ > 1 ? minH_ - 1 : 0; }

    roi::Rect roi_{1, 1, 1, 1};
    roi::Rect limit_{1, 1, 1, 1};
    QSize formatMax_, stdMax_, extMax_;
    int hbin_ = 1, vbin_ = 1;
    bool symH_ = false, symV_ = false;
    int stepX_ = 1, stepY_ = 1, hwStepX_ = 1, hwStepY_ = 1;
    int minW_ = 1, minH_ = 1;
    bool noRoi_ = false;
    bool committing_ = false;
    bool rebinning_ = false;

    // the controls' values
    int x0_ = 1, y0_ = 1, x1_ = 1, y1_ = 1;
    int radio_ = 0;
    std::string stdText_, extText_, sizeText_;

    // popup slider
    vq4dlg_controls::CSliderPopup* popup_ = nullptr;
    vq4dlg_controls::CMButton* heldButton_ = nullptr;
    roi::Edge popupEdge_ = roi::Edge::X0;
    roi::SliderBounds popupBounds_;

    // picture
    roi::PicRect drawnRoi_, lastDrawnRoi_, dragRect_;
    bool dragging_ = false;
    QPoint dragStart_;
    QImage picture_;
};

}  // namespace nyx::dlg
