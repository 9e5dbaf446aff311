// A scripted test camera that also opens the members of the overlay,
// hot-pixel, flow-file and test-analysis code, with a current image it owns.
#pragma once

#include "ckamtest.h"

#include <cstdint>
#include <vector>

namespace nyx::test {

class ToolsCam : public CKamTest {
public:
    ~ToolsCam() override { stActImage.pixels = nullptr; }

    // A width x height current image of one value, owned here.
    void SetImage(int width, int height, std::uint16_t value, int bits = 16) {
        iActWidth = width;
        iActHeight = height;
        iBitDepth = bits;
        iAlignUpper = 0;
        image.assign(static_cast<std::size_t>(width) * height, value);
        stActImage.pixels = image.data();
        stActImage.info.iWidth = width;
        stActImage.info.iHeight = height;
    }
    std::uint16_t& At(int x, int y) { return image[static_cast<std::size_t>(y) * iActWidth + x]; }

    std::vector<std::uint16_t> image;

    using CKamBase::bOverlayOn;
    using CKamBase::bOverlayLargeFont;
    using CKamBase::bOverlayDark;
    using CKamBase::bOverlayDate;
    using CKamBase::bOverlayTime;
    using CKamBase::bOverlayCamNumber;
    using CKamBase::pHotPixels;
    using CKamBase::iHotPixelCount;
    using CKamBase::bHotPixelOn;
    using CKamBase::stActRoi;
    using CKamBase::saFlowLines;
    using CKamBase::iFlowIndex;
    using CKamBase::strFlowFile;
    using CKamBase::ftFlowWrite;
    using CKamBase::stTestResult;
    using CKamBase::dDarkMean;
    using CKamBase::dDarkRms;
    using CKamBase::bFirstTestImage;
    using CKamBase::iTestImageCount;
    using CKamBase::iPixelStatCount;
};

}  // namespace nyx::test
