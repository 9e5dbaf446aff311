// The pie chart control: shows how a whole is split into pieces and lets the
// user drag the borders between them, move a piece between its neighbours,
// or step them with the keys. The arithmetic is PieChartModel's; the control
// paints it anti-aliased into a backing image, forwards input and tells its
// parent (a message the owner chooses, WM_PIE_CHANGED by default) when a drag
// ends and whenever a key is let go (once per hold of the key).
#pragma once

#include "controls/pie_chart_model.h"

#include <QFont>
#include <QImage>
#include <QWidget>

#include <cstdint>
#include <set>

namespace nyx::dlg {

constexpr std::uint32_t WM_PIE_CHANGED = 0x8004;  // WM_APP+4

class CPieChartCtrl : public QWidget {
public:
    explicit CPieChartCtrl(QWidget* parent, std::uint32_t notifyMessage = WM_PIE_CHANGED);
    // The window class dialog templates name ("PIE_CHART_CTRL").
    static void registerClass();

    bool AppendPiece(std::uint32_t colour, std::uint32_t textColour, double percent, const QString& label,
                     double minPercent);
    double GetPieceShare(std::size_t index) const { return model_.GetPieceShare(index); }
    int SetPieceShare(std::size_t index, double percent) { return model_.SetPieceShare(index, percent); }
    void ClearPieces() { model_.ClearPieces(); }
    void UpdatePieRect();
    // The message the parent is told with (a dialog built from a template chooses its own).
    void setNotifyMessage(std::uint32_t message) { notifyMessage_ = message; }

    const PieChartModel& model() const { return model_; }
    bool hasFocusMark() const { return hasFocus_; }
    // The picture of the last paint.
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void notifyParent();
    void PaintPiece(class QPainter& p, const PiePiece& piece, double start, const PieArea& area);
    int legendTextHeight() const;

    PieChartModel model_;
    std::uint32_t notifyMessage_;
    std::uint32_t discColour_;
    QFont labelFont_;
    QPoint clickPoint_{-1, -1};
    bool hasFocus_ = false;
    std::set<int> heldKeys_;  // keys pressed here whose hold has not ended
    QImage picture_;
};

}  // namespace nyx::dlg
