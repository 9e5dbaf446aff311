#include "sim/grabber_link.h"

#include "sim/simulation.h"

#include <cmath>
#include <cstring>

namespace nyx::sim {

// ---- Camera's cable side (declared in camera.h) ---------------------------

ClLink Camera::clLink() const
{
    std::lock_guard lock(mutex_);
    return in_->cl;
}

bool Camera::takeCableFrame()
{
    std::lock_guard lock(mutex_);
    if (!in_->connected || !in_->recording) return false;
    if (in_->cl.transmit & 1) return true;
    if (!in_->cl.imageRequested) return false;
    in_->cl.imageRequested = false;
    return true;
}

// ---- boards and version ----------------------------------------------------

std::vector<GrabberBoard> grabberBoards()
{
    std::vector<GrabberBoard> out;
    for (const auto& b : Simulation::instance().boards()) {
        int code = 0;
        if (b.type == "me4") code = kBoardTypeMe4;
        else if (b.type == "me3") code = kBoardTypeMe3;
        else if (b.type == "me5") code = kBoardTypeMe5;
        else continue;
        out.push_back({b.number, b.type, code});
    }
    return out;
}

std::string grabberRuntimeVersion()
{
    std::string v = GrabberControl::instance().runtimeVersion();
    if (!v.empty()) return v;
    for (const auto& b : Simulation::instance().boards())
        if ((b.type == "me4" || b.type == "me3" || b.type == "me5") && !b.runtime.empty()) return b.runtime;
    return "5.1.4";
}

// ---- cable formats ---------------------------------------------------------

bool isPackedFormat(uint8_t format) { return format == 7 || format == 9 || format == 10; }

uint32_t cableLineBytes(uint32_t width, uint8_t format)
{
    if (isPackedFormat(format)) return (width * 12 + 15) / 16 * 2;
    return width * 2;
}

uint16_t compressCode(uint16_t v)
{
    if (v < 256) return v;
    if (v >= 62079) return static_cast<uint16_t>(4095 - (65535 - v + 31) / 32);
    return static_cast<uint16_t>(std::floor(std::sqrt(256.0 * v) + 0.5));
}

uint32_t transferLineOfRow(uint32_t row, uint32_t h, unsigned order)
{
    const uint32_t m = h / 2;
    const bool top = row < m;
    switch (order) {
    case 1: return top ? 2 * row : 2 * h - 2 * row - 1;
    case 2: return top ? 2 * (m - row) - 2 : 2 * (row - m) + 1;
    case 3: return top ? 2 * (m - row) - 2 : 2 * h - 2 * row - 1;
    case 4: return top ? 2 * row : 2 * (row - m) + 1;
    default: return row;
    }
}

void pack12(const uint16_t* values, uint32_t width, uint8_t* out)
{
    uint32_t acc = 0;
    int bits = 0;
    size_t word = 0;
    auto put = [&](uint16_t w) {
        out[word * 2] = static_cast<uint8_t>(w);
        out[word * 2 + 1] = static_cast<uint8_t>(w >> 8);
        ++word;
    };
    for (uint32_t i = 0; i < width; ++i) {
        acc = (acc << 12) | (values[i] & 0xFFFu);
        bits += 12;
        while (bits >= 16) {
            bits -= 16;
            put(static_cast<uint16_t>(acc >> bits));
            acc &= (1u << bits) - 1u;
        }
    }
    if (bits > 0) put(static_cast<uint16_t>(acc << (16 - bits)));
}

void unpack12(const uint8_t* in, uint32_t width, uint16_t* values)
{
    uint32_t acc = 0;
    int bits = 0;
    size_t word = 0;
    for (uint32_t i = 0; i < width; ++i) {
        while (bits < 12) {
            acc = (acc << 16) | static_cast<uint32_t>(in[word * 2] | (in[word * 2 + 1] << 8));
            bits += 16;
            ++word;
        }
        bits -= 12;
        values[i] = static_cast<uint16_t>((acc >> bits) & 0xFFFu);
        acc &= (1u << bits) - 1u;
    }
}

bool nextCableFrame(Camera& cam, uint64_t afterNs, Camera::FrameSlot& slot)
{
    const ClLink cl = cam.clLink();
    if (!(cl.transmit & 1) && !cl.imageRequested) return false;
    return cam.nextFrame(afterNs, slot);
}

bool sendCableFrame(Camera& cam, const Camera::FrameSlot& slot, CableFrame& out)
{
    if (!cam.takeCableFrame()) return false;
    const ClLink cl = cam.clLink();
    uint16_t w = 0, h = 0;
    cam.imageSize(w, h);
    std::vector<uint16_t> px(static_cast<size_t>(w) * h);
    if (cam.renderFrame(slot.number, px.data(), px.size() * 2) == 0) return false;
    out.number = slot.number;
    out.format = cl.dataFormat;
    out.readout = cl.outputFormat;
    out.width = w;
    out.height = h;
    out.lineBytes = cableLineBytes(w, cl.dataFormat);
    out.bytes.assign(static_cast<size_t>(out.lineBytes) * h, 0);
    // Packed formats carry the 12 most significant bits of the MSB-aligned value.
    const unsigned dyn = cam.profile().desc.dynBits;
    const bool lsb = cam.settings().bitAlignment == 1;
    std::vector<uint16_t> line(w);
    const unsigned order = (cl.outputFormat >> 8) & 0xFF;
    for (uint32_t row = 0; row < h; ++row) {
        const uint32_t t = transferLineOfRow(row, h, order);
        if (t >= h) continue;  // odd heights: the middle row has no line of its own
        const uint16_t* src = px.data() + static_cast<size_t>(row) * w;
        uint8_t* dst = out.bytes.data() + static_cast<size_t>(t) * out.lineBytes;
        if (!isPackedFormat(cl.dataFormat)) {
            for (uint32_t x = 0; x < w; ++x) {
                dst[2 * x] = static_cast<uint8_t>(src[x]);
                dst[2 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
            }
            continue;
        }
        for (uint32_t x = 0; x < w; ++x) {
            const uint16_t msb = lsb && dyn < 16 ? static_cast<uint16_t>(src[x] << (16 - dyn)) : src[x];
            line[x] = cl.dataFormat == 9 ? compressCode(msb) : static_cast<uint16_t>(msb >> 4);
        }
        pack12(line.data(), w, dst);
    }
    return true;
}

// ---- test controls ---------------------------------------------------------

GrabberControl& GrabberControl::instance()
{
    static GrabberControl c;
    return c;
}

void GrabberControl::reset()
{
    std::lock_guard lock(m_);
    version_.clear();
    failures_.clear();
    stopResult_ = 0;
    boards_.clear();
}

void GrabberControl::setRuntimeVersion(const std::string& v)
{
    std::lock_guard lock(m_);
    version_ = v;
}

std::string GrabberControl::runtimeVersion() const
{
    std::lock_guard lock(m_);
    return version_;
}

void GrabberControl::failNext(GrabberCall call, int count)
{
    std::lock_guard lock(m_);
    failures_[call] = count;
}

bool GrabberControl::takeFailure(GrabberCall call)
{
    std::lock_guard lock(m_);
    auto it = failures_.find(call);
    if (it == failures_.end() || it->second == 0) return false;
    if (it->second > 0) --it->second;
    return true;
}

void GrabberControl::setStopResult(int r)
{
    std::lock_guard lock(m_);
    stopResult_ = r;
}

int GrabberControl::stopResult() const
{
    std::lock_guard lock(m_);
    return stopResult_;
}

GrabberControl::BoardState GrabberControl::board(unsigned index) const
{
    std::lock_guard lock(m_);
    auto it = boards_.find(index);
    return it == boards_.end() ? BoardState{} : it->second;
}

void GrabberControl::noteLoad(unsigned index, const std::string& applet)
{
    std::lock_guard lock(m_);
    auto& b = boards_[index];
    b.applet = applet;
    ++b.loads;
    b.params.clear();
    b.named.clear();
}

void GrabberControl::noteFree(unsigned index)
{
    std::lock_guard lock(m_);
    boards_[index].applet.clear();
}

void GrabberControl::noteParam(unsigned index, unsigned dma, int id, double value)
{
    std::lock_guard lock(m_);
    boards_[index].params[{dma, id}] = value;
}

void GrabberControl::noteNamed(unsigned index, const std::string& name, std::vector<int64_t> values)
{
    std::lock_guard lock(m_);
    boards_[index].named[name] = std::move(values);
}

}  // namespace nyx::sim
