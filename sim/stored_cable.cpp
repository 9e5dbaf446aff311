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

// One line of a packed format: each sample's 12 most significant bits (or
// its 5x12L code) straight into the words, four samples to three words.
NYXSIM_NO_VECTORIZE void packLine12(const uint16_t* src, uint32_t w, unsigned shift, const uint16_t* codes,
                                    uint16_t* tail, uint8_t* dst)
{
    auto code = [&](uint16_t v) -> uint64_t {
        const auto msb = static_cast<uint16_t>(v << shift);
        return codes ? codes[msb] : static_cast<uint16_t>(msb >> 4);
    };
    const uint32_t groups = w / 4;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint16_t* v = src + 4 * size_t{g};
        const uint64_t acc = code(v[0]) << 36 | code(v[1]) << 24 | code(v[2]) << 12 | code(v[3]);
        uint8_t* o = dst + 6 * size_t{g};
        o[0] = static_cast<uint8_t>(acc >> 32);
        o[1] = static_cast<uint8_t>(acc >> 40);
        o[2] = static_cast<uint8_t>(acc >> 16);
        o[3] = static_cast<uint8_t>(acc >> 24);
        o[4] = static_cast<uint8_t>(acc);
        o[5] = static_cast<uint8_t>(acc >> 8);
    }
    const uint32_t rest = w - 4 * groups;
    if (rest == 0) return;
    for (uint32_t i = 0; i < rest; ++i) tail[i] = static_cast<uint16_t>(code(src[4 * groups + i]));
    pack12(tail, rest, dst + 6 * size_t{groups});
}

}  // namespace

void packForCable(const uint16_t* px, uint32_t w, uint32_t h, uint8_t format, unsigned order, unsigned dynBits,
                  bool lsb, CableFrame& out, uint32_t metaLines, LutLaw law, bool coded5x12R)
{
    const uint32_t rows = h - std::min(h, metaLines);
    out.format = format;
    out.gsPair = false;
    out.doubleImage = false;
    out.trailingBytes = 0;
    out.landed = false;
    out.width = w;
    out.height = h;
    out.lineBytes = cableLineBytes(w, format);
    out.bytes.resize(static_cast<size_t>(out.lineBytes) * h);
    // every line is written below except the middle one of an odd height in readout order
    if (order != 0 && (rows & 1)) std::fill(out.bytes.begin(), out.bytes.end(), uint8_t{0});
    const bool packed = isPackedFormat(format);
    const uint16_t* codes = format == 9 || (format == 10 && coded5x12R) ? codeTable(law) : nullptr;
    const unsigned shift = lsb && dynBits < 16 ? 16 - dynBits : 0;
    std::vector<uint16_t> line(packed ? 4 : 0);  // the last samples of a line that are no whole group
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
        packLine12(src, w, shift, codes, line.data(), dst);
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
