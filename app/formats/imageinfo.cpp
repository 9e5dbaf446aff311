#include "formats/imageinfo.h"

#include "services/registryvalues.h"

#include <cstring>

namespace {

// The doubles of the block are only 4-byte aligned (pack 4): they are
// accessed by member and index or copied bytewise, never through references.
void setIdentity(ImageInfo& info) {
    static const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(reinterpret_cast<std::uint8_t*>(&info) + offsetof(ImageInfo, dColorMatrix), identity, sizeof identity);
}

}  // namespace

void ImageInfo::Upgrade(int alignRule, int bitDepth) {
    const std::int32_t v = iVersion;
    auto* bytes = reinterpret_cast<std::uint8_t*>(this);

    if (v < 200) {
        stRangesB = stRangesA;
        if (alignRule == 0 || alignRule == 1) bAlignUpper = 0;
        else if (alignRule == 2) bAlignUpper = 1;
    }
    if (v < 300) {
        for (int k = 0; k < 4; ++k) dGamma[k] = 1.0;
    }
    if (v <= 300) {
        if (iColorPattern < 0 || iColorPattern > 3) iColorPattern = 0;
        iBitDepth = bitDepth != 0 ? bitDepth : 14;
    }
    if (v < 302) {
        dSaturation = 100.0;
        if (iBitDepth == 12) bAlignUpper = 0;
    }
    if (v < 304) {
        iSaturation = 0;
        iVibrance = 0;
        iColorTemp = 5000;
        iTint = 0;
        iContrast = 0;
        iGammaLut = 100;
    }
    if (v <= 304) setIdentity(*this);
    if (v < 306) {
        iTimeStampArea = 0;
        std::memset(&stMeta, 0, sizeof stMeta);
        stMeta.sSensorTemp = -32768;
    }
    if (v < 307) std::memset(bytes + 356, 0, 452 - 356);
    if (v < 308 && iTint < 0) iTint /= 2;  // C++ division rounds towards zero

    // Repairs that run on every call, so a damaged current block is fixed too.
    iVersion = kCurrentVersion;
    if (iColorTemp < 1000 || iColorTemp > 20000) iColorTemp = 6500;
    double sum = 0;
    for (int k = 0; k < 9; ++k) sum += dColorMatrix[k];
    if (!(sum > 0.0 && sum <= 20.0)) setIdentity(*this);  // also catches NaN
    if (iGammaLut < 40 || iGammaLut > 250) iGammaLut = 100;
    std::memset(bReserved6, 0, sizeof bReserved6);
}

void ImageInfo::Rebuild() {
    // The two rules apply to old blocks only: a current block (every image
    // of a replay) is rebuilt without a look into the registry.
    const std::int32_t v = iVersion;
    Upgrade(v < 200 ? static_cast<int>(GetRegistryDword("NoRebuildAlignUpper")) : 0,
            v <= 300 ? static_cast<int>(GetRegistryDword("NoRebuildBitRes")) : 0);
}
