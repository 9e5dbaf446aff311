#include "camera/gui/guiresources.h"

#include "controls/pie_chart_ctrl.h"
#include "services/gui/aboutdlg.h"

const char* CameraDialogModule() {
    RegisterVelmoraDialogs();
    nyx::dlg::CPieChartCtrl::registerClass();
    return "velmora";
}
