#include "sim/stored_cable.h"

#include "sim/camera_memory.h"
#include "sim/image_source.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <vector>

namespace nyx::sim {

namespace {

// The code of every 16-bit value under one compression table, made once:
// the per-sample square root or search would cost more than the frame time.
const uint16_t* codeTable(LutLaw law)
{
    static std::once_flag once[3];
    static auto* tables = new std::vector<uint16_t>[3];  // never destroyed: see patternFor
    const auto i = static_cast<size_t>(law);
    std::call_once(once[i], [&] {
        tables[i].resize(65536);
        for (uint32_t v = 0; v < 65536; ++v) tables[i][v] = compressCode(static_cast<uint16_t>(v), law);
    });
    return tables[i].data();
}

}  // namespace

void packForCable(const uint16_t* px, uint32_t w, uint32_t h, uint8_t format, unsigned order, unsigned dynBits,
                  bool lsb, CableFrame& out, uint32_t metaLines, LutLaw law)
{
    const uint32_t rows = h - std::min(h, metaLines);
    out.format = format;
    out.gsPair = false;
    out.doubleImage = false;
    out.trailingBytes = 0;
    out.width = w;
    out.height = h;
    out.lineBytes = cableLineBytes(w, format);
    out.bytes.resize(static_cast<size_t>(out.lineBytes) * h);
    // every line is written below except the middle one of an odd height in readout order
    if (order != 0 && (rows & 1)) std::fill(out.bytes.begin(), out.bytes.end(), uint8_t{0});
    const bool packed = isPackedFormat(format);
    const uint16_t* codes = format == 9 ? codeTable(law) : nullptr;
    const unsigned shift = lsb && dynBits < 16 ? 16 - dynBits : 0;
    std::vector<uint16_t> line(packed ? w : 0);
    for (uint32_t row = 0; row < h; ++row) {
        const uint32_t t = row < rows ? transferLineOfRow(row, rows, order) : row;
        if (t >= rows && row < rows) continue;
        const uint16_t* src = px + static_cast<size_t>(row) * w;
        uint8_t* dst = out.bytes.data() + static_cast<size_t>(t) * out.lineBytes;
        if (!packed) {
            // the cable carries each sample low byte first
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(dst, src, size_t{w} * 2);
            } else {
                for (uint32_t x = 0; x < w; ++x) {
                    dst[2 * x] = static_cast<uint8_t>(src[x]);
                    dst[2 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
                }
            }
            continue;
        }
        // packed formats carry the 12 most significant bits of the MSB-aligned value
        for (uint32_t x = 0; x < w; ++x) {
            const auto msb = static_cast<uint16_t>(src[x] << shift);
            line[x] = codes ? codes[msb] : static_cast<uint16_t>(msb >> 4);
        }
        pack12(line.data(), w, dst);
    }
}

bool takeStoredCableFrame(Camera& cam, CableFrame& out)
{
    if (!cam.connected()) return false;
    StoredFrame f;
    if (!takeStoredFrame(cam, f)) return false;
    const ClLink cl = cam.clLink();
    packForCable(f.pixels.data(), f.width, f.height, cl.dataFormat, (cl.outputFormat >> 8) & 0xFF,
                 cam.profile().desc.dynBits, cam.settings().bitAlignment == 1, out,
                 metadataLines(f.width, cam.settings().metadataMode & 1));
    out.number = f.number;
    out.readout = cl.outputFormat;
    return true;
}

}  // namespace nyx::sim
