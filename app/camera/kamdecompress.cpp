#include "camera/kambase.h"

#include <algorithm>
#include <cstring>

// Called with csPixel held.
int CKamBase::DecompressImage(ImageRecord* record) {
    constexpr int kWrongParameter = static_cast<int>(0xA0104001u);
    if (!record || !record->pixels) return kWrongParameter;
    const std::int32_t width = record->info.iWidth;
    const std::int32_t height = record->info.iHeight;
    if (width <= 0 || width % 16 != 0 || width > RAW_MAX_WIDTH || height <= 0) return kWrongParameter;

    RawDecompressTables& tables = stDecompTables;
    const std::int32_t seed = record->info.iCompressionParam;
    if (!tables.HasTables(seed)) tables.Build(seed);

    // The work image is sized for the current format by whoever makes it;
    // one made here may be larger. A record larger than it gets a new one.
    const std::size_t needed = std::size_t(width) * std::size_t(height);
    const std::size_t current = std::size_t(std::max(iActWidth, 0)) * std::size_t(std::max(iActHeight, 0));
    std::size_t known = 0;
    if (stWorkImage.pixels) known = stWorkImage.pixels == tables.pSizedWork ? tables.iSizedWorkPixels : current;
    if (!stWorkImage.pixels || known < needed) {
        FreePixels(stWorkImage.pixels);
        const std::size_t size = std::max(needed, current);
        stWorkImage.pixels = AllocPixels(size);
        if (!stWorkImage.pixels) return static_cast<int>(0xA0104003u);
        stWorkImage.info = stActImage.info;
        tables.pSizedWork = stWorkImage.pixels;
        tables.iSizedWorkPixels = size;
        nWorkPixels = size;
    }

    // The record's offset stays as it is: expanding the same data again gives the same pixels.
    std::uint32_t offset = static_cast<std::uint32_t>(record->info.iCompressionValue);
    ::DecompressImage(width, height, stWorkImage.pixels, record->pixels, tables.pLut, tables.pRandom, &offset);
    record->info.iCompression = static_cast<std::int32_t>(static_cast<std::uint32_t>(record->info.iCompression) |
                                                          0x80000000u);
    std::memcpy(record->pixels, stWorkImage.pixels, needed * sizeof(std::uint16_t));
    return 0;
}
