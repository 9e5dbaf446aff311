/*
 * Builds an analysis window over a camera slot, through a heap-allocated adapter tied to the
 * window's lifetime.
 */
#include "settings_test_windows.h"

#include "drivers/board/kamslot.h"
#include "qt/mdi.h"
#include "windows/anzslot.h"
#include "windows/camwinanz.h"

#include <QMdiSubWindow>

CCamWinAnz* OpenTestWindow(CKamSlot* slot, ICamWinFrame* frame, nyx::qt::MdiArea* area, int camera, int channel,
                           bool color, const QRect& rect, double zoom) {
    auto* adapter = new AnzSlotCamera<CKamSlot>(*slot);
    auto* w = new CCamWinAnz(adapter, frame, camera, channel, color ? IDI_CAMWIN_COLOR : IDI_CAMWIN_BW, 1);
    // QObject's destructor emits destroyed, after CCamWinAnz's own destructor has run, so the
    // adapter outlives any use of it there.
    QObject::connect(w, &QObject::destroyed, [adapter] { delete adapter; });
    w->bColorWindow = color;
    w->Create(color ? QStringLiteral("Color Window") : QStringLiteral("BW Window"), true, rect, area);
    w->SetZoom(zoom);
    return w;
}
