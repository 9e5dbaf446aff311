// F1 in the program's option and image-information dialogs: a request about a
// control whose id is above 2 shows the pop-up help text 0x50000 + id at the
// mouse position and is answered; any other request (OK, Cancel, static
// texts, the dialog itself) goes on to the default handling.
//
// The filter watches the application's key presses while its dialog is shown,
// so it sees F1 before the program's own F1 handling (the frame's help by the
// window under the mouse), which then stays the default handling.
#pragma once

#include <QObject>
#include <QPoint>

#include <cstdint>

class QWidget;

inline constexpr std::uint32_t kDialogHelpBase = 0x50000;

// The id of the control a widget belongs to (climbing to the control that
// holds it), 0 when none below `dialog`.
int HelpControlId(const QWidget* widget, const QWidget* dialog);
// Shows the pop-up for a control id; false when the request is not about a
// control above id 2 (or there is no text).
bool ShowDialogHelp(int controlId, const QPoint& globalMouse);

class CDialogHelpFilter : public QObject {
public:
    explicit CDialogHelpFilter(QWidget* dialog);
    // While the dialog is shown (the dialog calls these from its show and hide events).
    void Attach();
    void Detach();
    ~CDialogHelpFilter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* m_dialog;
    bool m_attached = false;
};
