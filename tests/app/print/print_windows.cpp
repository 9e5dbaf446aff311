/*
 * Builds an image window over a camera slot and fills it with a first bitmap.
 */
#include "print_windows.h"

#include "drivers/board/kamslot.h"
#include "qt/mdi.h"
#include "windows/anzslot.h"
#include "windows/camwinanz.h"

#include <QObject>

CCamWinAnz* OpenImageWindow(CKamSlot& slot, ICamWinFrame* frame, int camera, int channel, bool colour,
                            nyx::qt::MdiArea* area) {
    auto* adapter = new AnzSlotCamera<CKamSlot>(slot);
    auto* w = new CCamWinAnz(adapter, frame, camera, channel, colour ? IDI_CAMWIN_COLOR : IDI_CAMWIN_BW, 2);
    // Qt's base class emits destroyed after CCamWinAnz's own destructor, which can therefore still
    // use the adapter.
    QObject::connect(w, &QObject::destroyed, [adapter] { delete adapter; });
    w->Create(colour ? "Colour" : "Camera", true, QRect(0, 0, 400, 300), area);
    // Bitmap index is channel plus one: channel 0 shows bitmap 1.
    w->UpdateBitmap(colour ? slot.GetBitmapColor(channel + 1, 1) : slot.GetBitmapBW(channel + 1, 1));
    return w;
}

// Converting to QWidget needs the full class, which the header only forward-declares.
QWidget* WindowWidget(CCamWinAnz* window) { return window; }
