/*
 * Answers telegrams as a simulated camera would and works out when its images complete. exchange()
 * passes a telegram through injected faults, format checks and the command table's handler, then
 * stores request and reply in the transcript; renderFrame() adds image entries to the same
 * transcript. Timing is computed from the current settings and a scaled clock, with no thread
 * running: nextFrame() derives each frame's number and completion time when asked. Settings,
 * clock, faults and transcript live in Internal under one non-recursive mutex, so code that
 * already holds it must use Internal's methods instead of Camera's locking ones.
 */
#include "sim/camera.h"

#include "sim/command_table.h"
#include "sim/frame_stamps.h"
#include "sim/image_source.h"

#include "nyx_telegram.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace nyx::sim {

namespace {
// Orders the transcript entries of all cameras of the process among each other.
std::atomic<uint64_t> g_processOrder{0};
// The transcript keeps the latest exchanges; a long run never grows it without bound.
constexpr size_t kTranscriptLimit = 100000;
}  // namespace

// An unknown time base yields 0, so computeTiming() then counts that delay or exposure as taking
// no time instead of failing.
uint64_t timebaseNs(uint16_t timebase)
{
    switch (timebase) {
    case 0: return 1;
    case 1: return 1000;
    case 2: return 1000000;
    default: return 0;
    }
}

// Works only on its arguments and takes no lock. The period is the longer of delay plus exposure
// and readout, not their sum, so one image may expose while the previous one is read out.
FrameTiming computeTiming(const Profile& p, const Settings& s)
{
    FrameTiming t;
    t.delayNs = static_cast<uint64_t>(s.delay) * timebaseNs(s.delayTimebase);
    t.exposureNs = static_cast<uint64_t>(s.exposure) * timebaseNs(s.exposureTimebase);
    // The bounds are inclusive, hence the + 1: 1 to 512 is 512 pixels. Reversed bounds count as
    // one pixel, since the unsigned difference would otherwise wrap to a huge size.
    const uint64_t w = s.roiX1 >= s.roiX0 ? s.roiX1 - s.roiX0 + 1u : 1u;
    uint64_t h = s.roiY1 >= s.roiY0 ? s.roiY1 - s.roiY0 + 1u : 1u;
    if (s.doubleImage) h *= 2;
    // Falls back from the set rate to the profile's first rate and then to 10 MHz; together with
    // the minimum of one converter this keeps the divisor below from being zero.
    const uint64_t rate = s.pixelRate ? s.pixelRate : (p.desc.pixelRates[0] ? p.desc.pixelRates[0] : 10000000);
    const uint64_t adcs = std::max<uint64_t>(1, s.adcOperation);
    // Example: 1000 x 1000 pixels at 10 MHz take 100 ms with one converter and 50 ms with two.
    t.readoutNs = w * h * 1000000000ull / (rate * adcs);
    t.periodNs = std::max<uint64_t>(t.delayNs + t.exposureNs, t.readoutNs);
    if (p.frameRateControl && s.frameRateMode != 0 && s.frameRateMilliHz != 0) {
        // Millihertz to nanoseconds: 10000 mHz gives 100000000 ns. The result replaces the period
        // found above, and only an exposure longer than it stretches it.
        const uint64_t fr = 1000000000000ull / s.frameRateMilliHz;
        t.periodNs = std::max<uint64_t>(fr, t.exposureNs);
    }
    // Integer division can leave every part at 0; callers divide by the period, so it must stay
    // positive.
    if (t.periodNs == 0) t.periodNs = 1000;
    return t;
}

// The ratio of the two results is the number of pixels per clock: format 2 carries 24 / 12 = 2,
// format 5 carries 80 / 16 = 5. Codes not listed count as 16 and 16, one pixel per clock.
void clFormatBits(uint8_t format, unsigned& bitsPerClock, unsigned& bitsPerPixel)
{
    bitsPerPixel = 16;
    switch (format) {
    case 2: bitsPerClock = 24; bitsPerPixel = 12; break;  // two 12-bit taps
    case 4: bitsPerClock = 64; break;
    case 5: bitsPerClock = 80; break;                      // ten 8-bit taps, five pixels
    case 7:
    case 9:
    case 10: bitsPerClock = 80; bitsPerPixel = 12; break;  // packed 12-bit
    case 8: bitsPerClock = 80; bitsPerPixel = 8; break;
    default: bitsPerClock = 16; break;                     // 1x16
    }
}

uint64_t clCableNs(uint64_t pixels, uint8_t format, uint32_t clockHz)
{
    unsigned perClock = 0, perPixel = 0;
    clFormatBits(format, perClock, perPixel);
    // A clock of 0 counts as 80 MHz, which also keeps the division defined.
    const uint64_t clock = clockHz ? clockHz : 80000000u;
    // At 16 bits a pixel the product leaves 64 bits above about 1.15 billion pixels, hence the
    // wider type. Example: 1000000 pixels in format 5 at 80 MHz take 1.6e16 / 6.4e9 = 2500000 ns.
    const unsigned __int128 bits = static_cast<unsigned __int128>(pixels) * perPixel * 1000000000u;
    return static_cast<uint64_t>(bits / (static_cast<unsigned __int128>(perClock) * clock));
}

// A cooled sensor moves from its start value to the set point exponentially with a time constant
// of 60 camera seconds. From 200 tenths towards -30 degrees it reads -300 + 500 * 0.368, about
// -116, after one minute.
int16_t sensorTemperature(const Profile& p, const Camera::Internal& in, uint64_t t)
{
    // A set point range of less than two degrees without a cooling list means no cooling: the
    // start value is then returned unchanged at any time.
    const bool cooled = p.desc.minCoolSet + 1 < p.desc.maxCoolSet || (p.desc.caps & caps::kCoolingList);
    if (!cooled) return in.sensorTempStart;
    const double target = in.settings.coolSet * 10.0;
    // A time before the cooling start counts as no time elapsed; the unsigned difference would
    // wrap.
    const double elapsedS = t > in.coolStartNs ? (t - in.coolStartNs) / 1e9 : 0.0;
    const double v = target + (in.sensorTempStart - target) * std::exp(-elapsedS / 60.0);
    return static_cast<int16_t>(std::lround(v));
}

MetadataCamera metadataCameraAt(const Profile& p, const Camera::Internal& in, const Settings& s, uint64_t t)
{
    MetadataCamera cam = metadataCameraOf(s);
    const int tenths = sensorTemperature(p, in, t);
    // Rounds tenths to whole degrees, halves away from zero on both sides: 255 gives 26 and -255
    // gives -26. Adding 5 to a negative value would round it the wrong way, as division truncates
    // towards zero.
    cam.sensorTemp = static_cast<int16_t>(tenths >= 0 ? (tenths + 5) / 10 : (tenths - 5) / 10);
    // A rate already taken from the settings is kept; otherwise it follows from the real period,
    // link time included. A period of 100000000 ns gives 10000 mHz.
    if (const uint64_t period = in.periodNs(p); period != 0 && cam.frameRateMilliHz == 0)
        cam.frameRateMilliHz = static_cast<uint32_t>(1000000000000ull / period);
    return cam;
}

// Takes no lock, so it fits code that already holds the camera's lock. At scale 10, one real
// second after realBase adds ten camera seconds to cameraBaseNs.
uint64_t Camera::Internal::now() const
{
    const auto real = std::chrono::steady_clock::now() - realBase;
    const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(real).count());
    return cameraBaseNs + static_cast<uint64_t>(ns * timeScale);
}

uint64_t Camera::Internal::linkNs(const Profile& p) const
{
    const Settings& s = settings;
    const uint64_t w = s.roiX1 >= s.roiX0 ? s.roiX1 - s.roiX0 + 1u : 1u;
    uint64_t h = (s.roiY1 >= s.roiY0 ? s.roiY1 - s.roiY0 + 1u : 1u) * (s.doubleImage ? 2u : 1u);
    // Added after the doubling, because a double image carries the metadata lines once.
    h += metadataLines(static_cast<uint16_t>(w), s.metadataMode & 1);
    // Two bytes per pixel: 1000000 pixels at 100000000 bytes per second take 20 ms. The Camera
    // Link transfer format plays no part on this path.
    if (linkRate > 0) return static_cast<uint64_t>(static_cast<double>(w * h * 2) * 1e9 / linkRate);
    uint64_t pixels = w * h;
    // the global-shutter camera sends a reset and a data frame per image
    if (p.cameraType == 0x1310 && cl.dataFormat == 7) pixels *= 2;
    return clCableNs(pixels, cl.dataFormat, cl.clockFrequency);
}

uint64_t Camera::Internal::periodNs(const Profile& p) const
{
    return std::max(computeTiming(p, settings).periodNs, linkNs(p));
}

// A frame that completes exactly at t counts in both modes. Free running from 1000 with period
// 100, t = 1250 gives 2. The trigger branch is a binary search, so triggeredFrames must stay in
// ascending order.
uint64_t Camera::Internal::framesBy(uint64_t period, uint64_t t) const
{
    if (settings.triggerMode == 1)
        return static_cast<uint64_t>(std::upper_bound(triggeredFrames.begin(), triggeredFrames.end(), t) -
                                     triggeredFrames.begin());
    return t > recordStartNs ? (t - recordStartNs) / std::max<uint64_t>(1, period) : 0;
}

// Counterpart of framesBy(): with start 1000 and period 100, frame 2 completes at 1300, as frame 0
// needs a full period itself. A frame not yet triggered gets the largest time, which reads as
// never.
uint64_t Camera::Internal::frameDoneNs(uint64_t period, uint64_t k) const
{
    if (settings.triggerMode == 1) return k < triggeredFrames.size() ? triggeredFrames[k] : UINT64_MAX;
    return recordStartNs + (k + 1) * std::max<uint64_t>(1, period);
}

// The caller holds the lock, or is the constructor. Besides the settings it ends a recording and
// disarms the camera, but leaves clock, faults, transcript and link set-up to the caller.
void Camera::Internal::resetSettings(const Profile& p)
{
    // The setup words are stored in the camera's flash: no reset, reboot or
    // power cycle loses them.
    uint32_t setup[4];
    std::copy(std::begin(settings.setup), std::end(settings.setup), setup);
    settings = Settings{};
    std::copy(std::begin(setup), std::end(setup), settings.setup);
    const Description& d = p.desc;
    settings.roiX0 = 1;
    settings.roiY0 = 1;
    settings.roiX1 = d.maxWidthStd;
    settings.roiY1 = d.maxHeightStd;
    settings.pixelRate = d.pixelRates[0];
    settings.convFactor = d.convFactors[0];
    settings.adcOperation = d.numAdcs ? d.numAdcs : 1;
    settings.coolSet = d.defaultCoolSet;
    settings.delayTimebase = 1;
    settings.exposureTimebase = 1;
    settings.delay = 0;
    settings.exposure = 10000;  // 10 ms
    if (p.frameRateControl) {
        settings.frameRateMilliHz = 10000;  // 10 Hz
        // The same 10 ms as the exposure above, here in nanoseconds.
        settings.frameRateExposureNs = 10000000;
    }
    for (uint32_t& s : segmentPages) s = 0;
    segmentPages[0] = p.ramPages;
    activeSegment = 1;
    defaultState = true;
    settingsValid = false;
    recording = false;
}

ClLink powerUpClLink(const Profile& p)
{
    ClLink cl;
    if (p.unsupported.count(SET_CL_CONFIGURATION) != 0) cl.transmit = 0;
    return cl;
}

Camera::Camera(std::string name, Profile profile)
    : name_(std::move(name)), profile_(std::move(profile)), in_(new Internal)
{
    in_->realBase = std::chrono::steady_clock::now();
    in_->sensorTempStart = profile_.sensorTemp;
    // Must come before resetSettings(), which carries over the setup words it finds; afterwards
    // the profile's words would be missing from the start state only by chance of equal values.
    std::copy(profile_.setup.begin(), profile_.setup.end(), std::begin(in_->settings.setup));
    in_->resetSettings(profile_);
    in_->clBaudRate = profile_.clBaudRate;
    in_->cl = powerUpClLink(profile_);
}

// in_ is an owning raw pointer; the deleted copy operations keep it to one owner.
Camera::~Camera() { delete in_; }

// Packs the device into bits 16 and up and the number into the low 12 bits. Device 2 with number
// 90 gives 0x8002105A; higher bits of the number are cut off.
uint32_t Camera::firmwareError(uint32_t number) const
{
    return 0x80000000u | (static_cast<uint32_t>(profile_.errorDevice) << 16) | 0x1000u | (number & 0xFFFu);
}

std::vector<uint8_t> Camera::errorReply(uint16_t code, uint32_t error) const
{
    std::vector<uint8_t> r(NYX_TELEGRAM_ERROR_REPLY_SIZE, 0);
    ReplyWriter w(r);
    w.u16(0, NYX_TelegramErrorCode(code));
    w.u16(2, static_cast<uint16_t>(r.size()));
    w.u32(4, error);
    // The checksum covers every byte before it, so it is written last.
    r.back() = NYX_TelegramChecksum(r.data(), r.size() - 1);
    return r;
}

// The first matching fault in injection order wins. Image faults are passed over and wait for
// takeImageFault(). A negative count is never lowered and so lasts until cleared. Erasing
// invalidates the iterator, hence the copy beforehand and the return right after. The caller holds
// the lock.
bool Camera::takeFault(uint16_t code, Fault& out)
{
    auto& faults = in_->faults;
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (isImageFault(it->kind)) continue;
        if (it->code != 0 && it->code != code) continue;
        out = *it;
        if (it->count > 0 && --it->count == 0) faults.erase(it);
        return true;
    }
    return false;
}

// One lock spans answer and record, so the transcript lists telegrams in the order they were
// processed, unanswered ones included.
std::optional<std::vector<uint8_t>> Camera::exchange(const uint8_t* data, size_t len)
{
    std::lock_guard lock(mutex_);
    auto reply = process(data, len);
    record(data, len, reply);
    return reply;
}

void Camera::record(const uint8_t* data, size_t len, const std::optional<std::vector<uint8_t>>& reply)
{
    TranscriptEntry e;
    e.kind = TranscriptEntry::Kind::Telegram;
    e.sequence = ++in_->sequence;
    e.processOrder = ++g_processOrder;
    e.cameraTimeNs = in_->now();
    if (data != nullptr) e.request.assign(data, data + len);
    e.reply = reply;
    in_->transcript.push_back(std::move(e));
    if (in_->transcript.size() > kTranscriptLimit) in_->transcript.pop_front();
}

std::optional<std::vector<uint8_t>> Camera::process(const uint8_t* data, size_t len)
{
    if (!in_->connected) return std::nullopt;
    // Fewer bytes than a header: the camera never sees a telegram to answer.
    if (data == nullptr || len < NYX_TELEGRAM_HEADER_SIZE) return std::nullopt;
    const Request rq(data, len);
    const uint16_t code = rq.code();
    const uint16_t size = rq.u16(2);

    Fault fault;
    // Taken before the telegram is checked, so a malformed one with a matching code also uses up a
    // count.
    const bool faulted = takeFault(code, fault);
    if (faulted) {
        switch (fault.kind) {
        case FaultKind::NoAnswer: return std::nullopt;
        case FaultKind::Disconnect:
            // Set directly, because disconnect() would take the lock that exchange() already
            // holds.
            in_->connected = false;
            in_->recording = false;
            return std::nullopt;
        case FaultKind::ErrorReply: return errorReply(code, fault.error);
        case FaultKind::WrongChecksum: break;  // applied to the reply below
        case FaultKind::ShortFrame:
        case FaultKind::CorruptFrame:
        case FaultKind::PacketLoss: break;  // never taken for a telegram
        }
    }

    // Each reply below leaves through here, error replies too. Adding 0x5A modulo 256 gives a byte
    // that differs from the correct one whatever its value.
    auto finish = [&](std::vector<uint8_t> r) {
        if (faulted && fault.kind == FaultKind::WrongChecksum) r.back() = static_cast<uint8_t>(r.back() + 0x5A);
        return r;
    };

    if (size < NYX_TELEGRAM_MIN_SIZE || size > NYX_TELEGRAM_MAX_SIZE)
        return finish(errorReply(code, firmwareError(fw::kWrongSize)));
    if (size > len) return finish(errorReply(code, firmwareError(fw::kTimeout)));  // rest never came
    // Past this check size equals len, so the checksum read below is the last byte received.
    if (size < len) return finish(errorReply(code, firmwareError(fw::kWrongSize)));
    if (data[size - 1] != NYX_TelegramChecksum(data, size - 1u))
        return finish(errorReply(code, firmwareError(fw::kChecksum)));

    const Command* cmd = firmwareCommands().find(code);
    if (cmd == nullptr || profile_.unsupported.count(code) != 0) {
        // A code that has a name but that this camera lacks is told apart from one nobody knows.
        const uint32_t number = isNamedCode(code) ? fw::kNotSupported : fw::kUnknownCommand;
        return finish(errorReply(code, firmwareError(number)));
    }
    if (cmd->requestSize != size) return finish(errorReply(code, firmwareError(fw::kWrongSize)));

    // Starts zeroed, so fields the handler does not write read as 0.
    std::vector<uint8_t> r(cmd->replySize, 0);
    ReplyWriter w(r);
    w.u16(0, NYX_TelegramReplyCode(code));
    w.u16(2, cmd->replySize);
    const uint32_t err = cmd->handler(*this, rq, w);
    // Handlers return 0 for success, a firmware number up to 0xFFF that is packed here, or a
    // larger value sent as it is. On an error the partly written reply is dropped.
    if (err != 0) return finish(errorReply(code, err > 0xFFFu ? err : firmwareError(err)));
    r.back() = NYX_TelegramChecksum(r.data(), r.size() - 1);
    return finish(std::move(r));
}

void Camera::injectFault(const Fault& f)
{
    std::lock_guard lock(mutex_);
    // takeFault() removes a fault only when a positive count reaches 0, so one stored with 0 would
    // stay until cleared.
    if (f.count == 0) return;
    in_->faults.push_back(f);
}

void Camera::clearFaults()
{
    std::lock_guard lock(mutex_);
    in_->faults.clear();
}

bool Camera::connected() const
{
    std::lock_guard lock(mutex_);
    return in_->connected;
}

void Camera::disconnect()
{
    std::lock_guard lock(mutex_);
    in_->connected = false;
    in_->recording = false;
}

// Matches by kind alone; the fault's code is not looked at. Telegram faults stay in the list for
// takeFault().
bool Camera::takeImageFault(FaultKind& kind)
{
    std::lock_guard lock(mutex_);
    auto& faults = in_->faults;
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (!isImageFault(it->kind)) continue;
        kind = it->kind;
        if (it->count > 0 && --it->count == 0) faults.erase(it);
        return true;
    }
    return false;
}

// A recording that disconnect() ended does not resume.
void Camera::reconnect()
{
    std::lock_guard lock(mutex_);
    in_->connected = true;
}

// Needs no lock: the count is atomic and generationCount() reads it without one.
void Camera::busReset() { generation_.fetch_add(1); }

void Camera::powerCycle()
{
    std::lock_guard lock(mutex_);
    in_->connected = true;
    in_->faults.clear();
    in_->resetSettings(profile_);
    in_->sensorTempStart = profile_.sensorTemp;
    // Cooling begins again from the profile's start temperature, so its elapsed time must count
    // from the present clock value.
    in_->coolStartNs = in_->now();
    in_->imageCounterBase = 0;
    in_->clBaudRate = profile_.clBaudRate;
    in_->memory.reset();
    in_->cl = powerUpClLink(profile_);
}

uint32_t Camera::clBaudRate() const
{
    std::lock_guard lock(mutex_);
    return in_->clBaudRate;
}

void Camera::setClBaudRate(uint32_t baud)
{
    std::lock_guard lock(mutex_);
    in_->clBaudRate = baud;
}

// Returns a copy, so the caller can walk it while other threads add entries.
std::vector<TranscriptEntry> Camera::transcript() const
{
    std::lock_guard lock(mutex_);
    return {in_->transcript.begin(), in_->transcript.end()};
}

void Camera::clearTranscript()
{
    std::lock_guard lock(mutex_);
    in_->transcript.clear();
}

void Camera::setTimeScale(double scale)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative scales.
    if (!(scale > 0.0)) return;
    std::lock_guard lock(mutex_);
    // Banks the time run so far at the old scale, before realBase and timeScale change. After 2 s
    // at scale 1, a switch to 10 reads 12 s one real second later; without the new base the clock
    // would jump.
    in_->cameraBaseNs = in_->now();
    in_->realBase = std::chrono::steady_clock::now();
    in_->timeScale = scale;
}

double Camera::timeScale() const
{
    std::lock_guard lock(mutex_);
    return in_->timeScale;
}

// The value is a new starting point, not a fixed reading: a cooled sensor drifts from it back to
// the set point.
void Camera::setSensorTemperature(int16_t tenths)
{
    std::lock_guard lock(mutex_);
    in_->sensorTempStart = tenths;
    in_->coolStartNs = in_->now();
}

void Camera::setHealth(uint32_t warnings, uint32_t errors)
{
    std::lock_guard lock(mutex_);
    in_->healthWarnings = warnings;
    in_->healthErrors = errors;
}

void Camera::setLinkTimeouts(std::vector<uint32_t> ms)
{
    std::lock_guard lock(mutex_);
    in_->linkTimeouts = std::move(ms);
}

std::vector<uint32_t> Camera::linkTimeouts() const
{
    std::lock_guard lock(mutex_);
    return in_->linkTimeouts;
}

uint64_t Camera::nowNs() const
{
    std::lock_guard lock(mutex_);
    return in_->now();
}

Settings Camera::settings() const
{
    std::lock_guard lock(mutex_);
    return in_->settings;
}

bool Camera::recording() const
{
    std::lock_guard lock(mutex_);
    return in_->recording;
}

bool Camera::armed() const
{
    std::lock_guard lock(mutex_);
    return in_->settingsValid;
}

// f must not call a Camera method that locks, since the mutex is not recursive.
void Camera::withLock(const std::function<void()>& f)
{
    std::lock_guard lock(mutex_);
    f();
}

uint64_t Camera::realNsFor(uint64_t cameraNs) const
{
    std::lock_guard lock(mutex_);
    return static_cast<uint64_t>(static_cast<double>(cameraNs) / in_->timeScale);
}

FrameTiming Camera::timing() const
{
    std::lock_guard lock(mutex_);
    return computeTiming(profile_, in_->settings);
}

uint64_t Camera::framePeriodNs() const
{
    std::lock_guard lock(mutex_);
    return in_->periodNs(profile_);
}

uint64_t Camera::linkNs() const
{
    std::lock_guard lock(mutex_);
    return in_->linkNs(profile_);
}

void Camera::setFlowControl(bool on)
{
    std::lock_guard lock(mutex_);
    in_->flowControl = on;
}

bool Camera::flowControl() const
{
    std::lock_guard lock(mutex_);
    return in_->flowControl;
}

void Camera::setLinkRate(double bytesPerSecond)
{
    std::lock_guard lock(mutex_);
    // Zero, negative and NaN rates all become 0, which makes linkNs() use the Camera Link cable
    // instead.
    in_->linkRate = bytesPerSecond > 0 ? bytesPerSecond : 0;
}

bool Camera::nextFrame(uint64_t afterNs, FrameSlot& slot) const
{
    std::lock_guard lock(mutex_);
    if (!in_->connected || !in_->recording) return false;
    const uint64_t period = std::max<uint64_t>(1, in_->periodNs(profile_));
    const uint64_t start = in_->recordStartNs;
    // Start 1000, period 100: afterNs 1250 gives k = 2, completing at 1300. Asking again with 1300
    // gives k = 3 and 1400, so passing back the last completion time steps through the frames one
    // by one.
    uint64_t k = afterNs >= start ? (afterNs - start) / period : 0;
    uint64_t complete = start + (k + 1) * period;
    if (complete <= afterNs) {
        ++k;
        complete += period;
    }
    if (in_->settings.triggerMode == 1) {
        // the first frame after afterNs, once it was triggered
        k = in_->framesBy(period, afterNs);
        // The frame has no trigger yet, so there is nothing to wait for and the caller has to ask
        // again.
        if (k >= in_->triggeredFrames.size()) return false;
        complete = in_->triggeredFrames[k];
    }
    // k counts from 0, so a limit of n lets frames 0 to n - 1 out.
    if (in_->sendFrameLimit != 0 && k >= in_->sendFrameLimit) return false;
    slot.number = in_->imageCounterBase + static_cast<uint32_t>(k) + 1u;
    slot.completeNs = complete;
    return true;
}

bool Camera::nextFrameFor(uint64_t afterNs, FrameSlot& slot, uint32_t& missed, uint32_t heldFrames) const
{
    missed = 0;
    // nextFrame() locks for itself, so it has to run before this method takes the lock.
    if (!nextFrame(afterNs, slot)) return false;
    std::lock_guard lock(mutex_);
    // a triggered camera takes no frame while one waits in it
    if (in_->flowControl || in_->settings.triggerMode == 1) return true;
    const uint64_t period = std::max<uint64_t>(1, in_->periodNs(profile_));
    const uint64_t now = in_->now();
    const uint64_t held = uint64_t{std::max(heldFrames, kCameraFrameBuffer)} * period;
    // The first test keeps now - held from wrapping early in the clock's life; the second finds
    // the wanted frame still held.
    if (now < held || slot.completeNs > now - held) return true;
    // the oldest frame still in the camera completes after now - held
    const uint64_t start = in_->recordStartNs;
    const uint64_t from = now - held;
    // Start 0, period 100, four frames held, now 1050: from is 650, k is 6 and the oldest frame
    // left is number 7, completing at 700. A receiver due frame 2 gets 7 with missed = 5.
    const uint64_t k = from >= start ? (from - start) / period : 0;
    const uint32_t number = in_->imageCounterBase + static_cast<uint32_t>(k) + 1u;
    if (number <= slot.number) return true;
    missed = number - slot.number;
    slot.number = number;
    slot.completeNs = start + (k + 1) * period;
    return true;
}

void Camera::imageSize(uint16_t& width, uint16_t& height) const
{
    std::lock_guard lock(mutex_);
    const Settings& s = in_->settings;
    width = static_cast<uint16_t>(s.roiX1 - s.roiX0 + 1);
    height = static_cast<uint16_t>((s.roiY1 - s.roiY0 + 1) * (s.doubleImage ? 2 : 1));
    height = static_cast<uint16_t>(height + metadataLines(width, s.metadataMode & 1));
}

// Holds the lock while rendering, so settings cannot change within an image. One clock reading
// serves time stamp, metadata and transcript entry, which therefore agree.
size_t Camera::renderFrame(uint32_t number, uint16_t* dst, size_t dstBytes)
{
    std::lock_guard lock(mutex_);
    const Settings& s = in_->settings;
    const uint64_t now = in_->now();
    const MetadataCamera cam = metadataCameraAt(profile_, *in_, s, now);
    const size_t total = renderCameraImage(profile_, s, stampTimeAt(in_->dateTime, in_->dateTimeSetNs, now), number,
                                           dst, dstBytes, 0, &cam);
    // A failed render leaves no transcript entry and uses no sequence number.
    if (total == 0) return 0;
    const uint16_t width = static_cast<uint16_t>(s.roiX1 - s.roiX0 + 1);
    const uint16_t height = static_cast<uint16_t>((s.roiY1 - s.roiY0 + 1) * (s.doubleImage ? 2 : 1));
    const uint16_t meta = metadataLines(width, s.metadataMode & 1);
    TranscriptEntry e;
    e.kind = TranscriptEntry::Kind::Image;
    // Images and telegrams share this counter, so a transcript shows which commands came before an
    // image.
    e.sequence = ++in_->sequence;
    e.processOrder = ++g_processOrder;
    e.cameraTimeNs = now;
    e.imageNumber = number;
    e.width = width;
    e.height = static_cast<uint16_t>(height + meta);
    in_->transcript.push_back(std::move(e));
    if (in_->transcript.size() > kTranscriptLimit) in_->transcript.pop_front();
    return total;
}

}  // namespace nyx::sim
