/*
 * Turns a 16-bit image into a pair of 12-bit frames, one of reset codes and one of data codes, and
 * turns such a pair back into 16-bit pixels. sendGlobalShutterPair renders an image and has it
 * packed into a cable frame; combineGlobalShutterPair does the reverse on the receiving side.
 * gsDataCode and gsCombineCodes are inverses up to rounding, so their constants must change
 * together.
 */
#include "sim/gs_pairs.h"

namespace nyx::sim {

namespace {

constexpr int kOffset = 300;     // output offset of the calculation
constexpr int kRangeBit = 0x800;

// Rounds down for negative a too, where plain division rounds towards zero: floorDiv(-3, 4) is -1,
// not 0. It needs b > 0.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// A fixed pattern between 100 and 131 that depends only on the position; x = 1, y = 2 gives 100 +
// 13 = 113.
uint16_t gsResetCode(uint32_t x, uint32_t y) { return static_cast<uint16_t>(100 + ((3 * x + 5 * y) & 31)); }

// With reset 100, a value of 1000 gives 100 + 175 = 275. A value of 20000 would give 5025, too
// large for the low range, so it becomes step 30900 / 40 = 772 with the range bit set.
uint16_t gsDataCode(uint16_t value, uint16_t reset)
{
    // Below the range bit each code step is 4 counts above the reset level.
    const int low = reset + floorDiv(int(value) - kOffset, 4);
    if (low < 0) return 0;
    if (low < kRangeBit) return static_cast<uint16_t>(low);
    // With the range bit a step is 40 counts: value = 40 s - 10500 - 4 reset.
    const int s = (int(value) + 10500 + 4 * int(reset)) / 40;
    return static_cast<uint16_t>(kRangeBit | (s > 0x7FF ? 0x7FF : s));
}

uint16_t gsCombineCodes(uint16_t reset, uint16_t data)
{
    // The added 20 and 2 are half a step, which puts the result mid-step: with reset 100, code 275
    // returns 1002 for 1000, and step 772 returns 20000.
    const int v = (data & kRangeBit) ? 40 * (data & 0x7FF) - 10500 - 4 * int(reset) + 20
                                     : kOffset + 4 * (int(data) - int(reset)) + 2;
    return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

size_t combineGlobalShutterPair(const CableFrame& pair, uint8_t* out, size_t cap)
{
    const uint32_t halves = pair.doubleImage ? 2 : 1;
    const uint32_t n = pair.height / 2 / halves;  // lines of one half image
    const uint32_t w = pair.width;
    // A frame with too few bytes for its stated size yields 0 before anything is read.
    if (pair.lineBytes < cableLineBytes(w, 7) ||
        pair.bytes.size() < static_cast<size_t>(pair.lineBytes) * 2 * n * halves)
        return 0;
    std::vector<uint16_t> a(w), b(w);
    size_t pos = 0;
    for (uint32_t k = 0; k < halves; ++k) {
        const uint8_t* frameA = pair.bytes.data() + static_cast<size_t>(pair.lineBytes) * 2 * n * k;
        const uint8_t* frameB = frameA + static_cast<size_t>(pair.lineBytes) * n;
        // The space is checked per line, so out receives whole lines only, in the order they have
        // on the cable.
        for (uint32_t line = 0; line < n && pos + size_t{w} * 2 <= cap; ++line) {
            unpack12(frameA + static_cast<size_t>(line) * pair.lineBytes, w, a.data());
            unpack12(frameB + static_cast<size_t>(line) * pair.lineBytes, w, b.data());
            for (uint32_t x = 0; x < w; ++x) {
                const uint16_t v = gsCombineCodes(a[x], b[x]);
                out[pos++] = static_cast<uint8_t>(v);
                out[pos++] = static_cast<uint8_t>(v >> 8);
            }
        }
    }
    return pos;
}

void packGlobalShutterPair(const uint16_t* image, uint32_t width, uint32_t height, bool doubleImage, uint32_t x0,
                           uint32_t y0, std::vector<uint8_t>& out)
{
    const uint32_t halves = doubleImage ? 2 : 1;
    const uint32_t n = height / halves;
    const uint32_t lineBytes = cableLineBytes(width, 7);
    out.assign(static_cast<size_t>(lineBytes) * 2 * n * halves, 0);
    std::vector<uint16_t> a(width), b(width);
    for (uint32_t k = 0; k < halves; ++k) {
        uint8_t* frameA = out.data() + static_cast<size_t>(lineBytes) * 2 * n * k;
        uint8_t* frameB = frameA + static_cast<size_t>(lineBytes) * n;
        for (uint32_t row = 0; row < n; ++row) {
            const uint32_t line = transferLineOfRow(row, n, 1);
            if (line >= n) continue;  // odd heights: the middle row has no line
            const uint16_t* src = image + static_cast<size_t>(k * n + row) * width;
            for (uint32_t x = 0; x < width; ++x) {
                // The pattern follows the sensor position through x0 and y0, and starts again at
                // y0 for the second half image.
                a[x] = gsResetCode(x0 + x, y0 + row);
                b[x] = gsDataCode(src[x], a[x]);
            }
            pack12(a.data(), width, frameA + static_cast<size_t>(line) * lineBytes);
            pack12(b.data(), width, frameB + static_cast<size_t>(line) * lineBytes);
        }
    }
}

bool sendGlobalShutterPair(Camera& cam, const Camera::FrameSlot& slot, CableFrame& out)
{
    if (!cam.takeCableFrame()) return false;
    const ClLink cl = cam.clLink();
    const Settings s = cam.settings();
    uint16_t w = 0, h = 0;
    cam.imageSize(w, h);
    std::vector<uint16_t> px(static_cast<size_t>(w) * h);
    // out is filled in only after rendering has succeeded, so a false return leaves it unchanged.
    if (cam.renderFrame(slot.number, px.data(), px.size() * 2) == 0) return false;
    out.number = slot.number;
    out.format = 7;
    out.readout = cl.outputFormat;
    out.width = w;
    // Reset and data frame are counted together, which is why combineGlobalShutterPair halves the
    // height.
    out.height = 2u * h;
    out.lineBytes = cableLineBytes(w, 7);
    out.gsPair = true;
    out.trailingBytes = 0;
    out.landed = false;
    out.doubleImage = s.doubleImage != 0;
    packGlobalShutterPair(px.data(), w, h, s.doubleImage != 0, s.roiX0 - 1u, s.roiY0 - 1u, out.bytes);
    return true;
}

}  // namespace nyx::sim
