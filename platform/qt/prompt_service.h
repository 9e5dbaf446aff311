// The prompt service's GUI host: message boxes and file dialogs shown in the
// GUI thread and answered synchronously to a caller there. From any other
// thread a prompt becomes a notice: a non-modal box posted to the GUI thread,
// and the caller goes on at once with the default answer.
//
// Boxes carry markers the test fixture scripts them by: the object name
// "nyx-prompt" (message boxes), "nyx-file-prompt" (file dialogs),
// "nyx-notice" (notices), and on each button the property "nyxButtonId".
#pragma once

#include "os/prompt.h"
#include "qt/export.h"

#include <QString>

class QFileDialog;

namespace nyx::qt {

// Installs the handler (done by startGuiHost). Returns the previous one.
NYXQT_API os::PromptHandler installPromptService();

// Shows a prompt on the GUI thread and waits for the answer.
NYXQT_API os::PromptAnswer showPrompt(const os::PromptRequest& request);
// Posts a notice to the GUI thread; never waits.
NYXQT_API void postNotice(const os::PromptRequest& request);

// "Text (*.txt)|*.txt|All Files (*.*)|*.*||" as a Qt name filter list;
// "*.*" becomes "*" (Qt's "*.*" hides files without an extension).
NYXQT_API QString qtFileFilter(const std::string& filter);
// The details of Qt's own file dialog: the name takes the room the size,
// type and date columns leave after showing their whole texts.
NYXQT_API void fitFileDialogColumns(QFileDialog& dialog);
// Ends a file dialog that was shown and answered: hidden at once, taken down
// once the command that showed it is over. The caller has read its answer
// and cut its own handlers off it.
NYXQT_API void letFileDialogGo(QFileDialog* dialog);

}  // namespace nyx::qt
