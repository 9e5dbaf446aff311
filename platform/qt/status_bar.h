// The status bar with indexed panes: each pane has an id, a style and a width;
// texts are set by index (with an immediate repaint for long loops that do not
// pump), panes are found by id, and pane 0 shows the idle text or the fly-by
// prompt of the hovered menu command. A pane can hold a child widget (the
// progress bar).
#pragma once

#include "qt/export.h"

#include <QStatusBar>

#include <vector>

class QLabel;

namespace nyx::qt {

class CommandRouter;

class NYXQT_API StatusBar : public QStatusBar {
public:
    enum : unsigned { SBPS_NORMAL = 0, SBPS_NOBORDERS = 0x0100, SBPS_POPOUT = 0x0200, SBPS_DISABLED = 0x04000000,
                      SBPS_STRETCH = 0x0800 };
    static constexpr int kStatusBarId = 59393;  // the frame's status bar window id
    static constexpr int ID_SEPARATOR = 0;

    explicit StatusBar(QWidget* parent = nullptr);

    // One pane per id; pane 0 stretches, the others are 0 wide until setPaneInfo.
    void setIndicators(const std::vector<int>& ids);
    int paneCount() const { return static_cast<int>(panes_.size()); }
    bool setPaneInfo(int index, int id, unsigned style, int widthPx);
    int itemId(int index) const;
    int commandToIndex(int id) const;  // -1 when no pane has the id
    // GetItemRect: the pane in the status bar's coordinates; empty for a bad index.
    QRect paneRect(int index) const;
    QString paneText(int index) const;
    bool setPaneText(int index, const QString& text, bool repaintNow = true);
    // A child covering the pane (null removes it).
    bool setPaneWidget(int index, QWidget* w);

    void setIdleText(const QString& text) { idleText_ = text; }
    QString idleText() const { return idleText_; }
    void showIdleText() { setPaneText(0, idleText_); }
    void showPrompt(const QString& text) { setPaneText(0, text.isEmpty() ? idleText_ : text); }

    // The idle pass for panes: rules may set a pane's text or disable it (blank).
    void updatePanes(const CommandRouter& router);

private:
    struct Pane {
        int id;
        unsigned style;
        int width;
        QLabel* label;
        QWidget* child;
        QString text;
    };
    void relayout();
    void resizeEvent(QResizeEvent* e) override;
    void showLabel(Pane& p);
    QWidget* box_;
    std::vector<Pane> panes_;
    QString idleText_ = QStringLiteral("Ready");
};

}  // namespace nyx::qt
