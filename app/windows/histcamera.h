// What the histogram window reads of its camera: the camera-slot operations
// it calls, with the slot's arguments and answers. HistCameraOf<Slot> forwards
// to any camera slot (or camera) that has them. Header only, so the window's
// library does not link the drivers; the program and its tests instantiate it
// with CKamSlot.
#pragma once

#include "camera/shownimage.h"

#include <cstdint>
#include <memory>
#include <utility>

class HistCamera {
public:
    virtual ~HistCamera() = default;

    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    // A copy of the image the camera's windows show (null without one): the
    // window keeps it while it counts, zooms and paints.
    virtual std::shared_ptr<const ShownImage> CurrentImage() = 0;
    virtual void GetMeanAndRms(std::uint16_t* mean, double* rms, int half) = 0;
    virtual int GetDoubleImage(std::uint8_t* out) = 0;
    virtual bool IsFileImage() = 0;
    virtual bool IsFileDoubleImage() = 0;
    virtual int GetConvertMin(int half) = 0;
    virtual int GetConvertMax(int half) = 0;
    virtual int GetPixelValue(int x, int y, int half) = 0;
    virtual int GetBitDepth() = 0;
    virtual int GetAlignUpper() = 0;
    virtual int IsColor(int selector) = 0;
};

// Forwards to a slot; `image` answers CurrentImage.
template <class Slot, class Image>
class HistCameraOf : public HistCamera {
public:
    HistCameraOf(Slot* slot, Image image) : slot_(slot), image_(image) {}

    int GetWidth() override { return slot_->GetWidth(); }
    int GetHeight() override { return slot_->GetHeight(); }
    std::shared_ptr<const ShownImage> CurrentImage() override { return image_(*slot_); }
    void GetMeanAndRms(std::uint16_t* mean, double* rms, int half) override { slot_->GetMeanAndRms(mean, rms, half); }
    int GetDoubleImage(std::uint8_t* out) override { return slot_->GetDoubleImage(out); }
    bool IsFileImage() override { return slot_->IsFileImage() != 0; }
    bool IsFileDoubleImage() override { return slot_->IsFileDoubleImage() != 0; }
    int GetConvertMin(int half) override { return slot_->GetConvertMin(half); }
    int GetConvertMax(int half) override { return slot_->GetConvertMax(half); }
    int GetPixelValue(int x, int y, int half) override { return slot_->GetPixelValue(x, y, half); }
    int GetBitDepth() override { return slot_->GetBitDepth(); }
    int GetAlignUpper() override { return slot_->GetAlignUpper(); }
    int IsColor(int selector) override { return slot_->IsColor(selector); }

private:
    Slot* slot_;
    Image image_;
};

template <class Slot, class Image>
std::unique_ptr<HistCamera> MakeHistCamera(Slot* slot, Image image) {
    return std::make_unique<HistCameraOf<Slot, Image>>(slot, std::move(image));
}

// The camera of a slot (not owned); its image is a copy of what the slot's windows show.
template <class Slot>
std::unique_ptr<HistCamera> MakeHistCamera(Slot* slot) {
    return MakeHistCamera(slot, [](Slot& s) { return s.CopyShownImage(); });
}
