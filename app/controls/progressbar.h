// A progress bar inside one pane of the main window's status bar: the pane
// shows a message and the bar fills a share of the width left after it. The
// bar finds the status bar through the application main window, follows the
// pane whenever the status bar repaints, and gives the pane its text back when
// it is cleared or deleted ("Ready" for pane 0).
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QProgressBar;

namespace nyx::qt {
class StatusBar;
}

namespace velmora_controls {

class CProgressBar : public QObject {
public:
    CProgressBar() = default;
    // Creates at once (see Create); IsValid tells whether that worked.
    CProgressBar(const QString& message, int size, int maximum, bool smooth = false, int pane = 0);
    ~CProgressBar() override;

    // size: the bar's width in percent of the pane's width after the message.
    // False without a main window with a status bar.
    bool Create(const QString& message, int size, int maximum, bool smooth = false, int pane = 0);
    bool SetRange(int lower, int upper, int step);
    void SetText(const QString& message);
    // Each shows the bar and returns the previous position (step); 0 without a bar.
    int SetPos(int position);
    int SetStep(int step);
    int StepIt();
    // Hides the bar and gives the pane its text back.
    void Clear();
    // Places the bar after the message in its pane; false without a bar or status bar.
    bool Resize();

    // The main window's status bar (its frame's, or the descendant with the
    // status bar's id), or null.
    static nyx::qt::StatusBar* GetStatusBar();

    bool IsValid() const { return !m_bar.isNull(); }
    QProgressBar* bar() const { return m_bar; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool place(bool repaintNow);

    int m_size = 100;
    int m_pane = 0;
    QString m_message;
    QString m_previousText;
    QRect m_last;
    int m_step = 1;
    QPointer<QProgressBar> m_bar;
    QPointer<QObject> m_watched;  // the status bar; compared only, as it may be in its destruction
};

}  // namespace velmora_controls
