/*
 * Decodes a hot-pixel list from memory, assembling its 16-bit fields from single bytes so the
 * buffer needs no alignment, and hands over the records only after every one has passed.
 */
#include "commands/hotpixelcmdfile.h"

#include <cstring>

namespace hotpixelfile {

namespace {

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

Parsed Parse(const std::uint8_t* data, std::size_t size, int width, int height) {
    Parsed out;
    if (!data || size < kHeaderSize || std::memcmp(data, "NYX-HOTPix", 10) != 0) return out;
    if (le16(data + 48) != kVersion || (le16(data + 52) & 0x3) != 0x3) return out;
    out.count = le16(data + 50);
    // Two records need 176 + 2 * 16 = 208 bytes; a longer buffer is accepted and the surplus
    // ignored.
    const std::size_t need = kHeaderSize + std::size_t{out.count} * sizeof(HotPixel);
    if (size < need) {
        out.status = Parsed::Short;
        return out;
    }
    // Filled apart from out, so a record outside the sensor leaves out.records empty while
    // out.count keeps the header's number.
    std::vector<HotPixel> records(out.count);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint8_t* p = data + kHeaderSize + i * sizeof(HotPixel);
        HotPixel& r = records[i];
        r.x = le16(p);
        r.y = le16(p + 2);
        std::memcpy(r.reserved1, p + 4, sizeof r.reserved1);
        r.neighbours = p[10];
        r.reserved2 = p[11];
        r.reserved3[0] = le16(p + 12);
        r.reserved3[1] = le16(p + 14);
        if (r.x >= width || r.y >= height) {
            out.status = Parsed::Outside;
            return out;
        }
    }
    out.records = std::move(records);
    out.status = Parsed::Ok;
    return out;
}

}  // namespace hotpixelfile
