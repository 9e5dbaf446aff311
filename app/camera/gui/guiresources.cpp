/*
 * Registers what the camera dialog templates need and returns the module name, so a dialog's
 * base-class initializer can call it.
 */
#include "camera/gui/guiresources.h"

#include "controls/mlistctrl.h"
#include "camera/gui/timeelapse.h"
#include "controls/pie_chart_ctrl.h"
#include "qt/control_classes.h"

#include <mutex>
#include "services/gui/aboutdlg.h"

const char* CameraDialogModule() {
    RegisterVelmoraDialogs();
    nyx::dlg::CPieChartCtrl::registerClass();
    CMyProgressCtrl::registerClass();
    static std::once_flag once;
    // The once flag keeps repeated calls, even from several threads, from registering the factory
    // twice.
    std::call_once(once, [] {
        nyx::qt::registerControlClass("CMListCtrl", [](const nyx::qt::ControlClassContext& ctx) -> QWidget* {
            return new velmora_controls::CMListCtrl(ctx.parent, ctx.sink, ctx.tpl.id, ctx.tpl.flags);
        });
    });
    return "velmora";
}
