// AnzSlotCamera: the analysis window's camera as one camera slot. Header only,
// so the window's library does not link the drivers; the program and its
// tests instantiate it with CKamSlot.
#pragma once

#include "windows/anzcamera.h"

// Lets the analysis window drive a camera slot through the AnzCamera interface, with any Slot type
// that offers methods of the same names and fitting arguments. Calls go straight to the slot and
// its answers come back unchanged, apart from a few small conversions of arguments and the image
// information, which is handed out as a copy. The adapter keeps no camera state and does no
// locking of its own, so the window has to call LockCamera itself around painting.
template <class Slot>
class AnzSlotCamera : public AnzCamera {
public:
    explicit AnzSlotCamera(Slot& slot) : slot_(slot) {}

    void GetFlipMirrorRotate(std::uint8_t* flip, std::uint8_t* mirror, std::uint8_t* rotLeft,
                             std::uint8_t* rotRight) override {
        slot_.GetFlipMirrorRotate(flip, mirror, rotLeft, rotRight);
    }
    void SetFlipMirrorRotate(std::uint8_t flip, std::uint8_t mirror, std::uint8_t rotLeft,
                             std::uint8_t rotRight) override {
        slot_.SetFlipMirrorRotate(flip, mirror, rotLeft, rotRight);
    }
    int IsColor(int selector) override { return slot_.IsColor(selector); }
    int GetAnalysisFlag() override { return slot_.GetAnalysisFlag(); }
    int GetPixelValue(int x, int y, int channel) override { return slot_.GetPixelValue(x, y, channel); }
    int GetPixelRGB(int x, int y, int channel, int* red, int* green, int* blue) override {
        return slot_.GetPixelRGB(x, y, channel, red, green, blue);
    }
    int GetWidth() override { return slot_.GetWidth(); }
    int GetHeight() override { return slot_.GetHeight(); }
    ImageInfo CurrentImageInfo() override {
        // The slot may have no image yet. The caller then gets a value-initialised block instead
        // of a null pointer, and in either case a copy that does not depend on the record
        // afterwards.
        const ImageRecord* record = slot_.GetImageRecord();
        return record ? record->info : ImageInfo{};
    }
    int LockCamera(bool lock) override { return slot_.LockCamera(lock ? 1 : 0); }
    int AutoRange(int crop, int bothHalves) override {
        // Only the low eight bits of each argument reach the slot, so pass small flags: 256 would
        // arrive as 0.
        return slot_.AutoRange(static_cast<std::uint8_t>(crop), static_cast<std::uint8_t>(bothHalves));
    }
    void AutoRangeRect(int x0, int x1, int y0, int y1, int* minimum, int* maximum, std::uint8_t narrow,
                       int channel) override {
        slot_.AutoRangeRect(x0, x1, y0, y1, minimum, maximum, narrow, channel);
    }
    void SetConvertRange(int minimum, int maximum, int channel, int mode) override {
        slot_.SetConvertRange(minimum, maximum, channel, mode);
    }
    // The corners come as x0, y0, x1, y1 here, but as x0, x1, y0, y1 in AutoRangeRect and
    // SetNewROI. All are ints, so the compiler does not notice a mix-up.
    int AutoWhiteBalance(int x0, int y0, int x1, int y1, int channel) override {
        return slot_.AutoWhiteBalance(x0, y0, x1, y1, channel);
    }
    void Convert(ImageRecord* record, int flag) override { slot_.Convert(record, flag); }
    int SetNewROI(int x0, int x1, int y0, int y1, std::uint8_t flag) override {
        return slot_.SetNewROI(x0, x1, y0, y1, flag);
    }
    void GetOldROIInPix(int* x, int* y, int* binH, int* binV) override { slot_.GetOldROIInPix(x, y, binH, binV); }
    int GetCamType() override { return slot_.GetCamType(); }
    int GetCamModel() override { return slot_.GetCamModel(); }
    int AutoExposure() override { return slot_.AutoExposure(); }
    bool IsDemo() override { return slot_.IsDemo(); }

private:
    // Not owned: the slot must outlive this object. A reference cannot be reseated, so another
    // slot needs another adapter.
    Slot& slot_;
};
