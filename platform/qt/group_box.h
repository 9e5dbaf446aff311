// Group box as the dialogs are laid out for: the frame's top line runs
// through the middle of the title, which interrupts it near the left edge.
// (Qt's styles put the frame below the title, so controls placed in dialog
// units would sit on the frame.) The box only frames: controls inside it are
// its siblings, placed by the template.
#pragma once

#include "qt/export.h"

#include <QGroupBox>

namespace nyx::qt {

class NYXQT_API GroupBox : public QGroupBox {
    Q_OBJECT

public:
    explicit GroupBox(const QString& title, QWidget* parent = nullptr);
    // The row of the frame's top line and the title's rectangle, in the box's coordinates.
    int frameTop() const;
    QRect titleRect() const;

protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace nyx::qt
