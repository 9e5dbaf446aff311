/*
 * Ties the histogram window's camera interface to a concrete slot and its image record.
 */
#include "windows/histcamera.h"

#include "drivers/board/kamslot.h"

std::unique_ptr<HistCamera> MakeHistCamera(CKamSlot* slot) {
    return MakeHistCamera(slot, [](CKamSlot& s) -> const std::uint16_t* {
        const ImageRecord* r = s.GetImageRecord();
        return r ? r->pixels : nullptr;
    });
}
