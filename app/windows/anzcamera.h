// What the analysis window needs of its camera: the camera-slot operations it
// calls, with the slot's arguments and answers (AnzSlotCamera in anzslot.h
// forwards them to a camera slot; tests give the window a camera of their own).
#pragma once

#include "formats/imageinfo.h"

#include <cstdint>

class AnzCamera {
public:
    virtual ~AnzCamera() = default;

    virtual void GetFlipMirrorRotate(std::uint8_t* flip, std::uint8_t* mirror, std::uint8_t* rotLeft,
                                     std::uint8_t* rotRight) = 0;
    virtual void SetFlipMirrorRotate(std::uint8_t flip, std::uint8_t mirror, std::uint8_t rotLeft,
                                     std::uint8_t rotRight) = 0;
    virtual int IsColor(int selector) = 0;
    // 1 when a region of interest can be set.
    virtual int GetAnalysisFlag() = 0;
    virtual int GetPixelValue(int x, int y, int channel) = 0;
    virtual int GetPixelRGB(int x, int y, int channel, int* red, int* green, int* blue) = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    // The information block of the current image.
    virtual ImageInfo CurrentImageInfo() = 0;
    // Takes (true) or releases (false) the camera lock around painting; 0 when taken.
    virtual int LockCamera(bool lock) = 0;
    virtual int AutoRange(int crop, int bothHalves) = 0;
    virtual void AutoRangeRect(int x0, int x1, int y0, int y1, int* minimum, int* maximum, std::uint8_t narrow,
                               int channel) = 0;
    virtual void SetConvertRange(int minimum, int maximum, int channel, int mode) = 0;
    virtual int AutoWhiteBalance(int x0, int y0, int x1, int y1, int channel) = 0;
    // Converts the current image (null) into the display bitmaps.
    virtual void Convert(ImageRecord* record, int flag) = 0;
    // Sensor pixels; all -1: the whole sensor. 0 when the camera took it.
    virtual int SetNewROI(int x0, int x1, int y0, int y1, std::uint8_t flag) = 0;
    virtual void GetOldROIInPix(int* x, int* y, int* binH, int* binV) = 0;
    virtual int GetCamType() = 0;
    virtual int GetCamModel() = 0;
    virtual int AutoExposure() = 0;
    // The file-demo camera (no region selection).
    virtual bool IsDemo() = 0;
};
