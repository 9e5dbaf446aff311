#include "sim/grabber_link.h"

#include "sim/frame_stamps.h"
#include "sim/group_util.h"
#include "sim/gs_pairs.h"
#include "sim/image_source.h"
#include "sim/simulation.h"
#include "sim/stored_cable.h"

#include <algorithm>
#include <bit>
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
    if (!in_->connected || !in_->recording || in_->cl.dataLinesDown) return false;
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

LutLaw lutLawOfTransmit(uint8_t transmit)
{
    if (transmit & 0x8) return LutLaw::T2;
    if (transmit & 0x4) return LutLaw::T1;
    return LutLaw::Old;
}

namespace {

// Value of fine index i of the old table (i = 32 code + sub-step, -128 .. 131391).
uint32_t oldFine(int64_t i)
{
    if (i < 0) return 0;
    if (i < 8192) {
        // codes 252 to 255 bend their last sub-steps towards the curve above
        static const struct {
            int code, first, last, value;
        } bend[] = {{252, 29, 29, 251}, {252, 30, 30, 253}, {252, 31, 31, 254}, {253, 25, 26, 254},
                    {253, 27, 29, 255}, {253, 30, 31, 256}, {254, 21, 24, 255}, {254, 25, 29, 256},
                    {254, 30, 31, 257}, {255, 16, 18, 256}, {255, 19, 21, 257}, {255, 22, 24, 258},
                    {255, 25, 27, 259}, {255, 28, 28, 260}, {255, 29, 29, 261}, {255, 30, 30, 262},
                    {255, 31, 31, 263}};
        const int code = static_cast<int>(i / 32), sub = static_cast<int>(i % 32);
        for (const auto& b : bend)
            if (b.code == code && sub >= b.first && sub <= b.last) return static_cast<uint32_t>(b.value);
        return static_cast<uint32_t>(code);
    }
    if (i < 130880) return static_cast<uint32_t>(static_cast<double>(i) * static_cast<double>(i) / 256.0 / 1021.0 - 0.5);
    return 65535;
}

// Square-root run of a code 256 .. 3986: the values v with floor(sqrt(256 v) + 0.5) = code.
uint32_t sqrtCode(uint32_t v) { return static_cast<uint32_t>(std::floor(std::sqrt(256.0 * v) + 0.5)); }
uint32_t sqrtRunStart(uint32_t code)
{
    auto v = static_cast<uint32_t>(std::ceil((code - 0.5) * (code - 0.5) / 256.0));
    while (v > 0 && sqrtCode(v - 1) >= code) --v;
    while (sqrtCode(v) < code) ++v;
    return v;
}

constexpr uint32_t kLinearTop = 3987;  // first code of 32 values each up to 65535

}  // namespace

uint16_t compressCode(uint16_t v, LutLaw law)
{
    if (law != LutLaw::Old) return compressCode(v);
    // centre value of every code, rising with the code
    static const std::vector<uint32_t> centre = [] {
        std::vector<uint32_t> c(4096);
        for (int64_t code = 0; code < 4096; ++code) c[static_cast<size_t>(code)] = oldFine(32 * code);
        return c;
    }();
    const auto it = std::lower_bound(centre.begin(), centre.end(), static_cast<uint32_t>(v));
    if (it == centre.end()) return 4095;
    size_t code = static_cast<size_t>(it - centre.begin());
    if (code > 0 && v - centre[code - 1] <= *it - v) {
        // the lower neighbour is as near; take the lowest code of that centre value
        --code;
        while (code > 0 && centre[code - 1] == centre[code]) --code;
    }
    return static_cast<uint16_t>(code);
}

CodeRun expansionRun(uint16_t code, LutLaw law)
{
    const uint32_t c = code & 0xFFFu;
    if (law == LutLaw::Old) {
        CodeRun r{65535, 0};
        for (int64_t s = -127; s <= 127; ++s) {
            const uint32_t v = oldFine(32 * static_cast<int64_t>(c) + s);
            r.low = std::min(r.low, v);
            r.high = std::max(r.high, v);
        }
        return r;
    }
    if (c < 256) return {c, c};
    if (c == 4095) return {65535, 65535};
    if (c >= kLinearTop) {
        const uint32_t first = 65535 - 32 * (4095 - c);
        return {first, first + 31};
    }
    return {sqrtRunStart(c), sqrtRunStart(c + 1) - 1};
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

// The vectoriser turns the group loop into byte shuffles through the stack
// (sixteen times slower); scalar code keeps it near the speed of a copy.
NYXSIM_NO_VECTORIZE void pack12(const uint16_t* values, uint32_t width, uint8_t* out)
{
    // four values fill three words exactly: whole groups first
    const uint32_t groups = width / 4;
    for (uint32_t g = 0; g < groups; ++g) {
        const uint16_t* v = values + 4 * g;
        const uint64_t acc = (uint64_t{v[0] & 0xFFFu} << 36) | (uint64_t{v[1] & 0xFFFu} << 24) |
                             (uint64_t{v[2] & 0xFFFu} << 12) | (v[3] & 0xFFFu);
        uint8_t* o = out + 6 * size_t{g};
        o[0] = static_cast<uint8_t>(acc >> 32);
        o[1] = static_cast<uint8_t>(acc >> 40);
        o[2] = static_cast<uint8_t>(acc >> 16);
        o[3] = static_cast<uint8_t>(acc >> 24);
        o[4] = static_cast<uint8_t>(acc);
        o[5] = static_cast<uint8_t>(acc >> 8);
    }
    values += 4 * groups;
    width -= 4 * groups;
    out += 6 * size_t{groups};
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
    if (cl.dataLinesDown) return false;
    if (!(cl.transmit & 1) && !cl.imageRequested) return false;
    return cam.nextFrame(afterNs, slot);
}

bool nextCableFrame(Camera& cam, uint64_t afterNs, Camera::FrameSlot& slot, uint32_t& missed, uint32_t heldFrames)
{
    missed = 0;
    const ClLink cl = cam.clLink();
    if (cl.dataLinesDown) return false;
    // a requested image is the camera's next frame; only a camera that sends
    // by itself runs ahead of a late grabber
    if (cl.transmit & 1) return cam.nextFrameFor(afterNs, slot, missed, heldFrames);
    if (!cl.imageRequested) return false;
    return cam.nextFrame(afterNs, slot);
}

namespace {

// One frame's pixels per sending thread, kept: a fresh sCMOS frame would cost
// its page faults on every frame.
std::vector<uint16_t>& framePixels()
{
    thread_local std::vector<uint16_t> px;
    return px;
}

// A camera reading out from the centre (orders 2 and 3) writes its time stamps
// into the lines it sends first, which are the rows above the centre from
// the bottom up; the rendered image has them in rows 0 to 7. Moves the
// stamped samples there and gives rows 0 to 7 back their pattern.
void moveStampsToFirstLines(Camera& cam, const Settings& s, uint32_t number, std::vector<uint16_t>& px, uint32_t w)
{
    const uint32_t rows = static_cast<uint32_t>(s.roiY1 - s.roiY0 + 1) * (s.doubleImage ? 2 : 1);
    const uint32_t m = rows / 2;
    const uint32_t n = std::min<uint32_t>(kAsciiStampLines, m);
    if (n == 0) return;
    Settings plain = s;
    plain.timestampMode = 0;
    std::vector<uint16_t> pattern(px.size());
    if (renderCameraImage(cam.profile(), plain, StampTime{}, number, pattern.data(), pattern.size() * 2) == 0) return;
    const std::vector<uint16_t> stamped(px.begin(), px.begin() + static_cast<std::ptrdiff_t>(size_t{n} * w));
    std::copy(pattern.begin(), pattern.begin() + static_cast<std::ptrdiff_t>(size_t{n} * w), px.begin());
    // a stamp sample may equal the pattern under it: the stamps' own areas move whole
    const bool binary = s.timestampMode == kStampBinaryOnly || s.timestampMode == kStampBoth;
    const bool ascii = s.timestampMode == kStampBoth || s.timestampMode == kStampAsciiOnly;
    for (uint32_t k = 0; k < n; ++k)
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = size_t{k} * w + x;
            const bool area = (binary && k == 0 && x < kBinaryStampSamples) ||
                              (ascii && x >= kAsciiStampColumn && x < kAsciiStampColumn + kAsciiStampWidth);
            if (area || stamped[i] != pattern[i]) px[size_t{m - 1 - k} * w + x] = stamped[i];
        }
}

}  // namespace

void prepareCableFrame(Camera& cam, CableFrame& out)
{
    const ClLink cl = cam.clLink();
    uint16_t w = 0, h = 0;
    cam.imageSize(w, h);
    const size_t pixels = static_cast<size_t>(w) * h;
    const unsigned order = (cl.outputFormat >> 8) & 0xFF;
    out.bytes.resize(std::max(out.bytes.size(), static_cast<size_t>(cableLineBytes(w, cl.dataFormat)) * h));
    std::vector<uint16_t>& px = framePixels();
    if (order != 0 || isPackedFormat(cl.dataFormat)) px.resize(std::max(px.size(), pixels));
    // one render of the current settings builds the pattern they need (no
    // image leaves the camera: its transcript and counters stay as they are)
    if (pixels != 0 && out.bytes.size() >= pixels * 2)
        renderCameraImage(cam.profile(), cam.settings(), StampTime{}, 1, reinterpret_cast<uint16_t*>(out.bytes.data()),
                          out.bytes.size());
}

bool sendCableFrame(Camera& cam, const Camera::FrameSlot& slot, CableFrame& out)
{
    return sendCableFrame(cam, slot, out, nullptr, 0);
}

bool sendCableFrame(Camera& cam, const Camera::FrameSlot& slot, CableFrame& out, uint8_t* landing, size_t landingBytes)
{
    out.landed = false;
    // The global-shutter camera sends each image in 5x12 as a reset and a data frame.
    if (cam.profile().cameraType == 0x1310 && cam.clLink().dataFormat == 7)
        return sendGlobalShutterPair(cam, slot, out);
    if (!cam.takeCableFrame()) return false;
    const ClLink cl = cam.clLink();
    uint16_t w = 0, h = 0;
    cam.imageSize(w, h);
    const unsigned order = (cl.outputFormat >> 8) & 0xFF;
    if (order == 0 && !isPackedFormat(cl.dataFormat) && std::endian::native == std::endian::little) {
        // Lines in sensor order, 16 bits low byte first: the cable carries the
        // rendered image as it is, so it is rendered straight into the frame,
        // or into the receiver's memory when it lands there unchanged (a
        // second full-frame pass would cost as much as the render).
        out.format = cl.dataFormat;
        out.width = w;
        out.height = h;
        out.lineBytes = cableLineBytes(w, cl.dataFormat);
        const size_t bytes = static_cast<size_t>(out.lineBytes) * h;
        out.landed = landing != nullptr && bytes != 0 && bytes <= landingBytes;
        if (!out.landed) out.bytes.resize(bytes);
        uint8_t* to = out.landed ? landing : out.bytes.data();
        if (cam.renderFrame(slot.number, reinterpret_cast<uint16_t*>(to), bytes) == 0) {
            out.landed = false;
            return false;
        }
    } else {
        std::vector<uint16_t>& px = framePixels();
        px.resize(static_cast<size_t>(w) * h);
        if (cam.renderFrame(slot.number, px.data(), px.size() * 2) == 0) return false;
        const Settings settings = cam.settings();
        if ((order == 2 || order == 3) && settings.timestampMode != 0)
            moveStampsToFirstLines(cam, settings, slot.number, px, w);
        // Metadata lines follow the image lines as they are: only the sensor's
        // rows come in readout order.
        // 5x12R under the square-root table carries that table's codes, which the
        // receiver expands itself (with the first table's curve)
        const bool coded = cl.dataFormat == 10 && activeLookupTable(cam) == 0x1612;
        packForCable(px.data(), w, h, cl.dataFormat, order, cam.profile().desc.dynBits, settings.bitAlignment == 1,
                     out, metadataLines(w, settings.metadataMode & 1), coded ? LutLaw::Old : lutLawOfTransmit(cl.transmit),
                     coded);
    }
    out.number = slot.number;
    out.readout = cl.outputFormat;
    out.gsPair = false;
    out.doubleImage = false;
    out.trailingBytes = 0;
    FaultKind fault;
    if (cam.takeImageFault(fault)) {
        if (fault == FaultKind::ShortFrame) {
            out.height /= 2;
            if (!out.landed) out.bytes.resize(static_cast<size_t>(out.lineBytes) * out.height);
        } else if (fault == FaultKind::CorruptFrame) {
            out.trailingBytes = out.lineBytes;
        }
    }
    return true;
}

// ---- test controls ---------------------------------------------------------

GrabberControl& GrabberControl::instance()
{
    static GrabberControl& c = *new GrabberControl;  // never destroyed (see Simulation::instance)
    return c;
}

void GrabberControl::reset()
{
    std::lock_guard lock(m_);
    version_.clear();
    failures_.clear();
    stopResult_ = 0;
    boards_.clear();
    missing_.clear();
    dmaStatus_.clear();
    stalled_ = false;
    allocHeld_ = false;
    dmaHeld_ = false;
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
    b.writes.clear();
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

void GrabberControl::noteNamedWrite(unsigned index, NamedWrite w)
{
    std::lock_guard lock(m_);
    boards_[index].writes.push_back(std::move(w));
}

void GrabberControl::setMissingAppletParameters(std::vector<std::string> names)
{
    std::lock_guard lock(m_);
    missing_ = std::move(names);
}

bool GrabberControl::appletParameterMissing(const std::string& name) const
{
    std::lock_guard lock(m_);
    return std::find(missing_.begin(), missing_.end(), name) != missing_.end();
}

void GrabberControl::scriptDmaStatus(std::vector<int> values)
{
    std::lock_guard lock(m_);
    dmaStatus_ = std::move(values);
}

bool GrabberControl::takeDmaStatus(int& value)
{
    std::lock_guard lock(m_);
    if (dmaStatus_.empty()) return false;
    value = dmaStatus_.front();
    if (dmaStatus_.size() > 1) dmaStatus_.erase(dmaStatus_.begin());
    return true;
}

}  // namespace nyx::sim
