// Controls of our own in dialog templates, by window-class name: a template
// line "custom ID "text" X Y W H class=NAME" creates the control registered
// under NAME (letter case ignored, as window classes are) in the template's
// place, with its id, rectangle, flags and text. The dialog then addresses it
// like any control: item(id), enabling, data exchange, the notification table
// and the text-fit audit.
//
// Register classes before the first dialog that uses them is built; a
// template that names an unregistered class cannot be built.
#pragma once

#include "qt/dialog_template.h"
#include "qt/export.h"

#include <functional>
#include <string>

class QWidget;

namespace nyx::qt {

class NotifySink;

struct ControlClassContext {
    QWidget* parent;            // the dialog
    NotifySink* sink;           // where the control reports its notifications
    const ControlTemplate& tpl; // id, text, flags, rectangle in dialog units
};

// Makes the control (a child of ctx.parent); the dialog sets its geometry,
// id, text and the hidden/disabled flags afterwards.
using ControlFactory = std::function<QWidget*(const ControlClassContext& ctx)>;

// Registers (or replaces) a class; an empty factory removes it. Any thread.
NYXQT_API void registerControlClass(const std::string& className, ControlFactory factory);
NYXQT_API bool isControlClassRegistered(const std::string& className);
// The control, or null when the class is not registered.
NYXQT_API QWidget* createControlOfClass(const std::string& className, const ControlClassContext& ctx);

}  // namespace nyx::qt
