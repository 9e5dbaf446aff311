// Hot-pixel file reader: any bytes are read or refused without a fault; an
// accepted file held every record it counts, and every record it gives lies
// inside the sensor; a refused file gives no records.
#include "commands/hotpixelcmdfile.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(const std::uint8_t* data, std::size_t size, int width, int height) {
    const hotpixelfile::Parsed p = hotpixelfile::Parse(data, size, width, height);
    if (p.status != hotpixelfile::Parsed::Ok) {
        if (!p.records.empty()) std::abort();
        return;
    }
    if (p.records.size() != p.count) std::abort();
    if (hotpixelfile::kHeaderSize + p.records.size() * sizeof(HotPixel) > size) std::abort();
    for (const HotPixel& r : p.records)
        if (r.x >= width || r.y >= height) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(data, size, 1392, 1040);
    check(data, size, 16, 8);
    check(data, size, 0, 0);
    return 0;
}
