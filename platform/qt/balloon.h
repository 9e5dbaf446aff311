// Balloon tips, one kind for Velmora and VQ4_Dlg: a frameless top-level
// window with a title, an icon and a text, anchored with its tip at a screen
// point (or a control's centre), closed by its time-out on the GUI layer's
// clock and by the events its options name. It deletes itself when closed.
// A registry of live balloons lets tests and the program find them.
#pragma once

#include "qt/export.h"

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QPainterPath>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace nyx::qt {

enum : std::uint32_t {
    BALLOON_CLOSE_ON_LBUTTON = 0x0008,   // a left button press anywhere closes it
    BALLOON_CLOSE_ON_MOUSEMOVE = 0x0040, // the mouse moving closes it
    BALLOON_CLOSE_ON_KEY = 0x0080,       // a key press closes it
    BALLOON_NO_FADE = 0x8000,            // closes at once (there is no fade either way)
};

// The time-outs the program uses, in milliseconds.
enum : std::uint32_t { kBalloonShortMs = 2000, kBalloonNoticeMs = 3500, kBalloonMs = 5000, kBalloonLongMs = 15000 };

enum class BalloonIcon { None, Information, Warning, Error };

class NYXQT_API Balloon : public QWidget {
public:
    // Shows a balloon whose tip points at `anchor` (global coordinates).
    // timeoutMs 0: stays until an event closes it.
    static Balloon* show(const QString& title, const QString& text, BalloonIcon icon, QPoint anchor,
                         std::uint32_t options, std::uint32_t timeoutMs);
    // The same, at the centre of a control.
    static Balloon* showAt(QWidget* control, const QString& title, const QString& text, BalloonIcon icon,
                           std::uint32_t options, std::uint32_t timeoutMs);

    QString title() const { return title_; }
    QString text() const { return text_; }
    BalloonIcon icon() const { return icon_; }
    QPoint anchor() const { return anchor_; }
    std::uint32_t options() const { return options_; }
    std::uint32_t timeoutMs() const { return timeoutMs_; }

    // The balloons shown and not yet closed, oldest first.
    static std::vector<Balloon*> live();
    static void closeAll();

    ~Balloon() override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    Balloon(const QString& title, const QString& text, BalloonIcon icon, QPoint anchor, std::uint32_t options,
            std::uint32_t timeoutMs);
    void layoutAtAnchor();
    // The balloon's outline: the rounded body and the tip towards the anchor,
    // inset by `inset` (half a pixel for the painted line, none for the mask).
    QPainterPath outline(double inset) const;
    QString title_, text_;
    BalloonIcon icon_;
    QPoint anchor_;
    std::uint32_t options_, timeoutMs_;
    QPoint startCursor_;
    bool tipBelow_ = true;  // the balloon hangs below its anchor (above when it would leave the screen)
};

}  // namespace nyx::qt
