#include "sim/stored_cable.h"

#include "sim/camera_memory.h"
#include "sim/image_source.h"

#include <algorithm>

namespace nyx::sim {

void packForCable(const uint16_t* px, uint32_t w, uint32_t h, uint8_t format, unsigned order, unsigned dynBits,
                  bool lsb, CableFrame& out, uint32_t metaLines)
{
    const uint32_t rows = h - std::min(h, metaLines);
    out.format = format;
    out.width = w;
    out.height = h;
    out.lineBytes = cableLineBytes(w, format);
    out.bytes.assign(static_cast<size_t>(out.lineBytes) * h, 0);
    std::vector<uint16_t> line(w);
    for (uint32_t row = 0; row < h; ++row) {
        const uint32_t t = row < rows ? transferLineOfRow(row, rows, order) : row;
        if (t >= rows && row < rows) continue;
        const uint16_t* src = px + static_cast<size_t>(row) * w;
        uint8_t* dst = out.bytes.data() + static_cast<size_t>(t) * out.lineBytes;
        if (!isPackedFormat(format)) {
            for (uint32_t x = 0; x < w; ++x) {
                dst[2 * x] = static_cast<uint8_t>(src[x]);
                dst[2 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
            }
            continue;
        }
        for (uint32_t x = 0; x < w; ++x) {
            const uint16_t msb = lsb && dynBits < 16 ? static_cast<uint16_t>(src[x] << (16 - dynBits)) : src[x];
            line[x] = format == 9 ? compressCode(msb) : static_cast<uint16_t>(msb >> 4);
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
