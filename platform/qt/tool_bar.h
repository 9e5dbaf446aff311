// Tool bars built from bitmap strips: one image holds the buttons side by side
// (separators take no image); an optional second strip gives the disabled
// look. Pixels of the button-face grey RGB(192,192,192) in a strip without
// alpha are transparent. Separator slots can become controls of a pixel width.
// Buttons execute their command ids through a router and take enabled and
// checked states from the update rules in the idle pass.
#pragma once

#include "qt/export.h"

#include <QImage>
#include <QToolBar>

class QMainWindow;

#include <string>
#include <vector>

namespace nyx::qt {

class CommandRouter;

class NYXQT_API ToolBar : public QToolBar {
public:
    static constexpr int ID_SEPARATOR = 0;

    ToolBar(const QString& objectName, QWidget* parent = nullptr);

    // ids: one per slot, 0 for a separator. False when the strip holds fewer
    // images than buttons or the button size is empty.
    bool loadStrip(const QImage& strip, const QImage& disabledStrip, QSize button, const std::vector<int>& ids,
                   CommandRouter* router);
    // Strips by bitmap id from a module's resources (disabledId 0: none).
    bool loadStrip(const std::string& module, int bitmapId, int disabledId, QSize button, const std::vector<int>& ids,
                   CommandRouter* router);
    // New images for the same buttons (a different strip for another mode).
    bool setStrips(const QImage& strip, const QImage& disabledStrip);

    QAction* button(int id) const;
    int slotCount() const { return static_cast<int>(slots_.size()); }
    int slotId(int index) const;
    // TB_GETRECT: the button's rectangle in the tool bar.
    QRect buttonRect(int id) const;
    // Puts a control in a separator slot, widthPx wide.
    bool setSlotWidget(int index, QWidget* w, int widthPx);

    void updateButtons(const CommandRouter& router);

    // The transparency rule, applied to a strip.
    static QImage withTransparency(const QImage& strip);

private:
    QSize buttonSize_;
    std::vector<QAction*> slots_;
};

// Docked bars that do not fit their row go to a new row below it (Qt would
// squeeze them behind an extension button). Rows are checked again whenever
// one of the window's tool bars is shown or hidden and when the window is
// resized; rows are never joined.
NYXQT_API void wrapToolBarRows(QMainWindow* window, Qt::ToolBarArea area = Qt::TopToolBarArea);
NYXQT_API void keepToolBarRowsWrapped(QMainWindow* window);

}  // namespace nyx::qt
