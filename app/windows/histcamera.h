// What the histogram window reads of its camera: the camera-slot operations
// it calls, with the slot's arguments and answers. HistCameraOf<Slot> forwards
// to any camera slot (or camera) that has them. Header only, so the window's
// library does not link the drivers; the program and its tests instantiate it
// with CKamSlot.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

class HistCamera {
public:
    virtual ~HistCamera() = default;

    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    // The pixels of the current image (null without one).
    virtual const std::uint16_t* CurrentPixels() = 0;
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

// Forwards to a slot; `pixels` answers CurrentPixels.
template <class Slot, class Pixels>
class HistCameraOf : public HistCamera {
public:
    HistCameraOf(Slot* slot, Pixels pixels) : slot_(slot), pixels_(pixels) {}

    int GetWidth() override { return slot_->GetWidth(); }
    int GetHeight() override { return slot_->GetHeight(); }
    const std::uint16_t* CurrentPixels() override { return pixels_(*slot_); }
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
    Pixels pixels_;
};

template <class Slot, class Pixels>
std::unique_ptr<HistCamera> MakeHistCamera(Slot* slot, Pixels pixels) {
    return std::make_unique<HistCameraOf<Slot, Pixels>>(slot, std::move(pixels));
}

// The camera of a slot (not owned); its pixels are those of the slot's current image.
template <class Slot>
std::unique_ptr<HistCamera> MakeHistCamera(Slot* slot) {
    return MakeHistCamera(slot, [](Slot& s) -> const std::uint16_t* {
        const auto* record = s.GetImageRecord();
        return record ? record->pixels : nullptr;
    });
}
