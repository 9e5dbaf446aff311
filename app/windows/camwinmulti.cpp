#include "windows/camwinmulti.h"

#include "qt/message.h"
#include "qt/render_pass.h"

#include <QContextMenuEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>

CCamWinMulti::CCamWinMulti(ICamWinFrame* mainFrame, int cameraIndex, int channel, int iconId, int cameraCount,
                           QWidget* parent)
    : CCamWinBase(mainFrame, cameraIndex, channel, iconId, cameraCount, parent) {
    iWindowKind = kCamWinMulti;
    bImagePending = false;
    iReportedCamera = 0;
}

int CCamWinMulti::SetImage(const nyx::Bitmap* bitmap, int cameraIndex) {
    bImagePending = true;
    iReportedCamera = cameraIndex;
    const int result = SetBitmap(bitmap);
    // A window that cannot paint (hidden, minimised) would never report, and
    // a replay that waits for the report would stall on its time-out.
    const QMdiSubWindow* sub = subWindow();
    if (!isVisible() || (sub && sub->isMinimized())) ReportPainted();
    return result;
}

void CCamWinMulti::paintEvent(QPaintEvent* e) {
    CCamWinBase::paintEvent(e);
    if (!nyx::qt::renderingOnly()) ReportPainted();
}

void CCamWinMulti::ReportPainted() {
    if (!bImagePending) return;
    nyx::os::postMessage(nyx::os::mainWindow(), WM_CAMWIN_PAINTED, 1, iReportedCamera);
    bImagePending = false;
    iReportedCamera = 0;
}

void CCamWinMulti::contextMenuEvent(QContextMenuEvent* e) {
    Trace(__LINE__);
    QMenu* menu = BuildContextMenu();
    if (!menu) return;
    // without the page entries: the separator, "Page &Up" and "Page &Down"
    const QList<QAction*> actions = menu->actions();
    for (qsizetype i = std::max<qsizetype>(0, actions.size() - 3); i < actions.size(); ++i)
        menu->removeAction(actions[i]);
    ShowContextMenu(menu, e->globalPos());
}
