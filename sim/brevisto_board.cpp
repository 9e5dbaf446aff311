/*
 * Simulates Brevisto grabber boards with their camera heads. Calls on a board change its state
 * under one mutex, and a worker thread, started by the first open and joined by the last close,
 * turns triggers and queued buffers into pattern frames. A buffer is allocated, put on the list,
 * picked by the worker after the frame time, filled and signalled through its event; it must be
 * listed again for the next frame. BrevistoBoards creates the boards from INI sections and turns
 * numbers and handles into board pointers.
 */
#include "sim/brevisto_board.h"

#include "sim/image_source.h"
#include "sim/simulation.h"

#include "os/event.h"
#include "os/handles.h"

// Plain bytes: names and values are ASCII.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace nyx::sim {

namespace {

// Several type words can share one sensor. count keeps the zero-filled rest of a row, as after
// {48}, from being compared as type 0.
struct TypeRow {
    int types[4];
    int count;
    BrevistoSensor sensor;
};

// The camera heads the boards carry, by camera type word.
constexpr TypeRow kTypes[] = {
    {{0, 1}, 2, {640, 480, 50}},           {{16, 17}, 2, {1280, 1024, 77}},
    {{32, 33}, 2, {1360, 1024, 100}},      {{48}, 1, {752, 290, 110}},
    {{8, 9}, 2, {640, 480, 40}},           {{10, 11}, 2, {640, 480, 50}},
    {{64, 65, 66, 67}, 4, {1392, 1040, 103}}, {{72, 73, 74, 75}, 4, {1360, 1024, 103}},
    {{80, 81}, 2, {1624, 1236, 95}},       {{96, 97}, 2, {1392, 1024, 85}},
    {{128, 129}, 2, {1280, 1024, 50}},     {{144, 145}, 2, {1280, 1024, 40}},
};

// Base 0 accepts hex and octal as well: "0x10" is 16 and "010" is 8. Trailing characters, overflow
// and values outside lo..hi are refused, and out then keeps its old value, which parse relies on
// for defaults.
bool parseInt(const char* text, long long lo, long long hi, long long& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 0);
    if (errno || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Values of status[0]; 0 stands for a buffer that is neither waiting nor filled.
constexpr int kStatusQueued = 1;
constexpr int kStatusComplete = 2;
constexpr int kMaxBuffers = 8;

}  // namespace

BrevistoSensor brevistoSensor(int cameraType) {
    for (const TypeRow& r : kTypes) {
        for (int i = 0; i < r.count; ++i) {
            if (r.types[i] == cameraType) return r.sensor;
        }
    }
    // An unknown type is not an error here; it gets the default sensor.
    return BrevistoSensor{};
}

BrevistoBoard::BrevistoBoard(const BrevistoConfig& c) : config_(c) {
    // Sized once, so a buffer number is simply its index and the elements do not move.
    buffers_.resize(kMaxBuffers);
}

BrevistoBoard::~BrevistoBoard() {
    // Joins the worker whatever the open count is; destroying a std::thread that is still joinable
    // would end the process.
    std::unique_lock lock(m_);
    stopThreadLocked(lock);
}

void BrevistoBoard::stopThreadLocked(std::unique_lock<std::mutex>& lock) {
    if (!thread_.joinable()) return;
    quit_ = true;
    cv_.notify_all();
    // Moved out before the lock is released, so another caller finds nothing left to join. The
    // lock has to go during join because the worker needs it to wake up and see quit_.
    std::thread t = std::move(thread_);
    lock.unlock();
    t.join();
    lock.lock();
    // Reset so that the worker of a later open does not end at once.
    quit_ = false;
}

void BrevistoBoard::log(const std::string& line) { calls_.push_back(line); }

int BrevistoBoard::open() {
    std::lock_guard lock(m_);
    log("INITBOARD " + std::to_string(config_.number));
    // An injected error returns before the open count changes, so such a call needs no matching
    // close.
    if (faults_.initError) return faults_.initError;
    faults_.stopError = 0;
    running_ = false;
    triggered_ = false;
    pendingTriggers_ = 0;
    // A new generation makes the worker drop a frame it is still timing from before this call.
    ++generation_;
    queue_.clear();
    for (Buffer& b : buffers_) {
        if (b.status[0] == kStatusQueued) b.status[0] = 0;
        b.delivered = false;
    }
    // Only the first opening starts the worker. Further ones reset the run state above as well,
    // but share the thread.
    if (opens_++ == 0) thread_ = std::thread([this] { worker(); });
    cv_.notify_all();
    return bv::kOk;
}

void BrevistoBoard::close() {
    std::unique_lock lock(m_);
    log("CLOSEBOARD");
    // A close without an open is ignored, and inner closes only count down.
    if (opens_ == 0 || --opens_ > 0) return;
    running_ = false;
    queue_.clear();
    stopThreadLocked(lock);
    // Frees the pixel memory of all buffers, so addresses handed out by map end with the last
    // close.
    for (Buffer& b : buffers_) b = Buffer{};
}

bool BrevistoBoard::isOpen() const {
    std::lock_guard lock(m_);
    return opens_ > 0;
}

int BrevistoBoard::boardPar(std::int32_t* words, int size) {
    std::lock_guard lock(m_);
    log("GETBOARDPAR");
    // The caller's whole size is zeroed but only the first six words are filled; a longer
    // structure reads as 0 behind them.
    if (!words || size < 40) return bv::kWrongParameter;
    std::memset(words, 0, static_cast<std::size_t>(size));
    words[0] = static_cast<std::int32_t>(config_.number);
    words[1] = running_ ? 1 : 0;
    words[2] = mode_;
    words[3] = exposure_;
    words[4] = triggered_ ? 1 : 0;
    words[5] = static_cast<std::int32_t>(frames_);
    return bv::kOk;
}

int BrevistoBoard::boardVal(int index, std::int32_t* value) {
    std::lock_guard lock(m_);
    log("GETBOARDVAL " + std::to_string(index));
    if (!value) return bv::kWrongParameter;
    switch (index) {
    // Bit 0 tells whether the double-image mode exists, bits 8..15 carry the automatic exposure
    // value: both set to 1 give 0x101.
    case 13:
        *value = (config_.doubleImage ? 1 : 0) | ((config_.autoExposure & 0xFF) << 8);
        return bv::kOk;
    case 14:
        *value = config_.cameraType;
        return bv::kOk;
    default:
        return bv::kWrongParameter;
    }
}

int BrevistoBoard::setMode(int mode, int level, int exposure, int binning, int vbin, int gain, int eleventh,
                           int size, int zero) {
    std::lock_guard lock(m_);
    char line[160];
    std::snprintf(line, sizeof line, "SETMODE 0x%x %d %d 0x%x %d %d %d", mode, level, exposure, binning, vbin,
                  gain, eleventh);
    log(line);
    // The order of the checks decides which code the caller sees: injected fault, running board,
    // malformed word, missing capability, then value ranges.
    if (faults_.setModeError != 0) return faults_.setModeError;
    if (running_) return bv::kNotIdle;
    // Bits 4..7 select the kind of mode, bit 0 the internal trigger. 0x31 is kind 0x30 with
    // internal trigger; 0x12 fails on its stray bit and 0x50 on its kind.
    const int kind = mode & 0xF0;
    if (size != 12 || zero != 0 || (mode & ~0xF1) != 0 || kind < 0x10 || kind > 0x40) return bv::kWrongParameter;
    if ((kind == 0x20 && !config_.doubleImage) || (kind == 0x40 && !config_.autoExposure)) return bv::kInvalidMode;
    // The same 10..10000 applies whether the mode counts in microseconds or milliseconds. Only the
    // low 16 bits of binning are checked.
    if (exposure < 10 || exposure > 10000 || level < 0 || level > 255 || (binning & 0xFFFF) > 1 || vbin < 0 ||
        vbin > 2 || gain < 0 || gain > 1)
        return bv::kWrongParameter;
    // Stored after all checks, so a refused call leaves the previous mode in force.
    mode_ = mode;
    level_ = level;
    exposure_ = exposure;
    binning_ = binning;
    vbin_ = vbin;
    gain_ = gain;
    eleventh_ = eleventh;
    return bv::kOk;
}

int BrevistoBoard::trigger() {
    std::lock_guard lock(m_);
    log("TRIGGER_CAMERA");
    // A trigger on a stopped board reports success but is not kept for a later start.
    if (!running_) return bv::kOk;
    triggered_ = true;
    if (mode_ & 1) {  // internal trigger; external waits for its pulse
        ++pendingTriggers_;
        cv_.notify_all();
    }
    return bv::kOk;
}

void BrevistoBoard::externalTrigger() {
    std::lock_guard lock(m_);
    // The counterpart of trigger: a pulse counts only while the internal trigger bit is clear.
    if (!running_ || (mode_ & 1)) return;
    ++pendingTriggers_;
    cv_.notify_all();
}

int BrevistoBoard::start() {
    std::lock_guard lock(m_);
    log("START_CAMERA");
    running_ = true;
    // Triggers still pending are dropped; only those arriving after this start produce frames.
    pendingTriggers_ = 0;
    cv_.notify_all();
    return bv::kOk;
}

int BrevistoBoard::stop() {
    std::lock_guard lock(m_);
    log("STOP_CAMERA");
    // With this fault the board keeps running, and open clears it.
    if (faults_.stopError != 0) return faults_.stopError;
    running_ = false;
    triggered_ = false;
    pendingTriggers_ = 0;
    // Wakes the worker out of its frame time and discards that frame. Queued buffers stay on the
    // list for the next start.
    ++generation_;
    cv_.notify_all();
    return bv::kOk;
}

void BrevistoBoard::imageSize(int& w, int& h) const {
    const BrevistoSensor s = brevistoSensor(config_.cameraType);
    // Horizontal binning halves the width; vbin is a shift count for the height. 640x480 with
    // binning 1 and vbin 2 becomes 320x120. The caller holds m_.
    w = s.width >> (binning_ & 1);
    h = s.height >> std::clamp(vbin_, 0, 2);
}

int BrevistoBoard::sizes(int* sensorW, int* sensorH, int* imageW, int* imageH, int* bits) {
    std::lock_guard lock(m_);
    log("GETSIZES");
    if (!sensorW || !sensorH || !imageW || !imageH || !bits) return bv::kWrongParameter;
    const BrevistoSensor s = brevistoSensor(config_.cameraType);
    *sensorW = s.width;
    *sensorH = s.height;
    imageSize(*imageW, *imageH);
    // the image of the double-image mode holds both exposures, one above the other
    if ((mode_ & 0xF0) == 0x20) *imageH *= 2;
    *bits = 12;
    return bv::kOk;
}

int BrevistoBoard::temperature(int* value) {
    std::lock_guard lock(m_);
    log("READTEMPERATURE");
    if (faults_.temperatureError) return faults_.temperatureError;
    if (!value) return bv::kWrongParameter;
    *value = config_.temperature;
    return bv::kOk;
}

int BrevistoBoard::version(int component, char* text, int size) {
    std::lock_guard lock(m_);
    log("READVERSION " + std::to_string(component));
    if (!text || size <= 0 || component < 1 || component > 6) return bv::kWrongParameter;
    // Bit n - 1 stands for component n, so component 3 needs 0x4. One that is not fitted answers
    // like an invalid number.
    if (!(config_.components & (1u << (component - 1)))) return bv::kWrongParameter;
    static const char* const kParts[] = {"Board PLD", "Board FPGA", "Head FPGA", "Head firmware", "Interface",
                                         "Timing"};
    // Component 2 of board 0 reads "Brevisto Board FPGA V2.12 (board 0)".
    std::snprintf(text, static_cast<std::size_t>(size), "Brevisto %s V%d.%02d (board %u)", kParts[component - 1],
                  component, 10 + component, config_.number);
    return bv::kOk;
}

// A number that was not allocated, or was freed, is treated like one out of range. The caller
// holds m_ for as long as it uses the pointer.
BrevistoBoard::Buffer* BrevistoBoard::bufferLocked(int nr) {
    if (nr < 0 || nr >= kMaxBuffers || !buffers_[static_cast<std::size_t>(nr)].used) return nullptr;
    return &buffers_[static_cast<std::size_t>(nr)];
}

int BrevistoBoard::allocate(int* nr, int* size) {
    std::lock_guard lock(m_);
    log("ALLOCATE_BUFFER");
    if (!nr || !size || *size <= 0) return bv::kWrongParameter;
    int index = *nr;
    // -1 asks for the first free number; any other number must already be allocated and is given
    // the new size.
    if (index == -1) {
        index = 0;
        while (index < kMaxBuffers && buffers_[static_cast<std::size_t>(index)].used) ++index;
        if (index == kMaxBuffers) return bv::kNoMoreBuffers;
    } else if (!bufferLocked(index)) {
        return bv::kBufferNotFound;
    }
    Buffer& b = buffers_[static_cast<std::size_t>(index)];
    b.used = true;
    // Rounded up to whole 16-bit pixels: 1001 bytes become 1002, that is 501 pixels, and the
    // caller gets the rounded size back.
    b.size = (*size + 1) & ~1;
    b.pixels.assign(static_cast<std::size_t>(b.size / 2), 0);
    b.status[0] = b.status[1] = b.status[2] = 0;
    // Kept when a buffer is resized, so handles given out earlier still belong to the event that
    // deliverLocked sets.
    if (!b.event) b.event = std::make_shared<nyx::os::Event>(true);
    *nr = index;
    *size = b.size;
    return bv::kOk;
}

int BrevistoBoard::freeBuffer(int nr) {
    std::lock_guard lock(m_);
    log("FREE_BUFFER " + std::to_string(nr));
    Buffer* b = bufferLocked(nr);
    if (!b) return bv::kBufferNotFound;
    // Has to leave the queue before it is emptied: deliverLocked uses the event of a queued buffer
    // without checking for null.
    queue_.erase(std::remove(queue_.begin(), queue_.end(), nr), queue_.end());
    *b = Buffer{};
    return bv::kOk;
}

int BrevistoBoard::map(int nr, void** address, int offset) {
    std::lock_guard lock(m_);
    log("MAP_BUFFER " + std::to_string(nr));
    Buffer* b = bufferLocked(nr);
    if (!b) return bv::kBufferNotFound;
    if (!address || offset < 0 || offset >= b->size) return bv::kWrongParameter;
    // Only a note; the address points straight into the board's pixel memory, and unmap neither
    // moves nor frees it.
    b->mapped = true;
    *address = reinterpret_cast<char*>(b->pixels.data()) + offset;
    return bv::kOk;
}

int BrevistoBoard::unmap(int nr) {
    std::lock_guard lock(m_);
    log("UNMAP_BUFFER " + std::to_string(nr));
    Buffer* b = bufferLocked(nr);
    if (!b) return bv::kBufferNotFound;
    b->mapped = false;
    return bv::kOk;
}

int BrevistoBoard::bufferEvent(int nr, HANDLE* event) {
    std::lock_guard lock(m_);
    log("SETBUFFER_EVENT " + std::to_string(nr));
    Buffer* b = bufferLocked(nr);
    if (!b) return bv::kBufferNotFound;
    if (!event) return bv::kWrongParameter;
    // The caller gets a handle of its own and closes it; the board keeps the event.
    *event = nyx::os::handleForEvent(b->event);
    return *event ? bv::kOk : bv::kWrongParameter;
}

int BrevistoBoard::addToList(int nr, int size) {
    std::lock_guard lock(m_);
    log("ADD_BUFFER_TO_LIST " + std::to_string(nr));
    Buffer* b = bufferLocked(nr);
    if (!b) return bv::kBufferNotFound;
    if (size <= 0 || size > b->size) return bv::kWrongParameter;
    // A number stands in the queue once at most; adding it again keeps its place and only resets
    // its state.
    if (std::find(queue_.begin(), queue_.end(), nr) == queue_.end()) queue_.push_back(nr);
    b->status[0] = kStatusQueued;
    b->status[1] = b->status[2] = 0;
    // Hands the buffer back, which is what lets the worker go on when flow control is simulated.
    b->delivered = false;
    // Otherwise the signal of the previous frame would pass for the new one.
    b->event->reset();
    cv_.notify_all();
    return bv::kOk;
}

int BrevistoBoard::removeFromList(int nr) {
    std::lock_guard lock(m_);
    log("REMOVE_BUFFER_FROM_LIST " + std::to_string(nr));
    Buffer* b = bufferLocked(nr);
    if (!b) return bv::kBufferNotFound;
    queue_.erase(std::remove(queue_.begin(), queue_.end(), nr), queue_.end());
    // A buffer already filled keeps its completed status and can still be read.
    if (b->status[0] == kStatusQueued) b->status[0] = 0;
    b->delivered = false;
    return bv::kOk;
}

int BrevistoBoard::bufferStatus(int nr, void* status, int size) {
    std::lock_guard lock(m_);
    Buffer* b = bufferLocked(nr);
    if (!b) return bv::kBufferNotFound;
    if (!status || size < 4) return bv::kWrongParameter;
    // Three words at most; a caller with room for 4 bytes gets just the status word. This call is
    // not written to the call log.
    std::memcpy(status, b->status, static_cast<std::size_t>(std::min(size, 12)));
    return bv::kOk;
}

long long BrevistoBoard::frameTimeUs() const {
    int w = 0, h = 0;
    imageSize(w, h);
    // A 480-line image at 50 us per line reads out in 24000 us; with an exposure of 1000 us the
    // frame takes 25000 us.
    const long long readout = 1LL * h * brevistoSensor(config_.cameraType).lineTimeUs;
    long long exposure = exposure_;
    if ((mode_ & 0xF0) == 0x30) exposure *= 1000;  // milliseconds in the long-exposure mode
    return exposure + readout;
}

bool BrevistoBoard::readyLocked() const {
    if (!running_ || faults_.stall || queue_.empty()) return false;
    // With flow control no further frame starts while a delivered buffer has not been listed
    // again, removed or freed.
    if (faults_.flowControl &&
        std::any_of(buffers_.begin(), buffers_.end(), [](const Buffer& b) { return b.delivered; }))
        return false;
    // Kind 0x30 runs freely; the others need one trigger per frame.
    return pendingTriggers_ > 0 || (mode_ & 0xF0) == 0x30;
}

// Called with m_ held and at least one buffer queued.
void BrevistoBoard::deliverLocked() {
    std::size_t pick = 0;
    // The fault takes the second buffer in line, so it waits for a moment when two are queued.
    if (faults_.outOfOrder > 0 && queue_.size() > 1) {
        pick = 1;
        --faults_.outOfOrder;
    }
    const int nr = queue_[pick];
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(pick));
    Buffer& b = buffers_[static_cast<std::size_t>(nr)];
    int w = 0, h = 0;
    imageSize(w, h);
    const bool twoImages = (mode_ & 0xF0) == 0x20;
    PatternGeometry g;
    g.width = static_cast<std::uint16_t>(w);
    g.height = static_cast<std::uint16_t>(twoImages ? 2 * h : h);
    g.bits = 12;
    g.alignment = 1;
    const std::size_t bytes = std::min<std::size_t>(2u * g.width * g.height, static_cast<std::size_t>(b.size));
    // A buffer too small for the image gets whole lines only: 10000 bytes at 640 pixels hold 7
    // lines of 1280 bytes. Below one line nothing is drawn, yet the buffer still completes.
    g.height = static_cast<std::uint16_t>(g.width ? bytes / (2u * g.width) : 0);
    if (g.height) renderPatternFast(g, frames_, b.pixels.data(), bytes);
    int exposureUs = (mode_ & 0xF0) == 0x30 ? exposure_ * 1000 : exposure_;
    // Level 0 gives 10 us, 128 gives 5002 us and 255 gives 9955 us, which stays within the range
    // setMode allows.
    if ((mode_ & 0xF0) == 0x40) exposureUs = 10 + level_ * 39;  // what the automatic exposure chose
    b.status[0] = kStatusComplete;
    b.delivered = true;
    // The injected status replaces the completed one, but the frame still counts and its event is
    // still set.
    if (faults_.statusCount > 0) {
        b.status[0] = static_cast<std::int32_t>(faults_.statusBits);
        --faults_.statusCount;
    }
    b.status[1] = exposureUs;
    // The number before counting up. Neither stop nor open resets it, so it runs on across them.
    b.status[2] = static_cast<std::int32_t>(frames_);
    ++frames_;
    b.event->set();
}

void BrevistoBoard::worker() {
    std::unique_lock lock(m_);
    while (!quit_) {
        cv_.wait(lock, [this] { return quit_ || readyLocked(); });
        if (quit_) break;
        // Spent before the frame time runs, so a frame dropped later does not give its trigger
        // back.
        if ((mode_ & 0xF0) != 0x30 && pendingTriggers_ > 0) --pendingTriggers_;
        const std::uint64_t gen = generation_;
        const double scale = config_.timeScale > 0 ? config_.timeScale : 1.0;
        // A time scale of 10 turns a 25000 us frame into a wait of 2500 us.
        const auto wait = std::chrono::microseconds(static_cast<long long>(frameTimeUs() / scale));
        const auto until = std::chrono::steady_clock::now() + wait;
        // The mutex is free during this wait, so any call may come in. Other notifications do not
        // shorten it; only quitting or a new generation does.
        cv_.wait_until(lock, until, [this, gen] { return quit_ || gen != generation_; });
        if (quit_) break;
        // Checked again because the buffers may have been removed or a stall set meanwhile; the
        // frame is then lost.
        if (gen != generation_ || !running_ || faults_.stall || queue_.empty()) continue;
        deliverLocked();
    }
}

void BrevistoBoard::setFaults(const BrevistoFaults& f) {
    std::lock_guard lock(m_);
    faults_ = f;
    // Clearing a stall or flow control can make a waiting worker ready.
    cv_.notify_all();
}

BrevistoFaults BrevistoBoard::faults() const {
    std::lock_guard lock(m_);
    return faults_;
}

void BrevistoBoard::setTimeScale(double scale) {
    std::lock_guard lock(m_);
    // Zero and negative values are ignored. A frame already being timed keeps its old duration.
    if (scale > 0) config_.timeScale = scale;
}

std::vector<std::string> BrevistoBoard::calls() const {
    std::lock_guard lock(m_);
    return calls_;
}

void BrevistoBoard::clearCalls() {
    std::lock_guard lock(m_);
    calls_.clear();
}

std::uint32_t BrevistoBoard::framesDelivered() const {
    std::lock_guard lock(m_);
    return frames_;
}

int BrevistoBoard::modeWord() const {
    std::lock_guard lock(m_);
    return mode_;
}

int BrevistoBoard::exposure() const {
    std::lock_guard lock(m_);
    return exposure_;
}

// ---- the set of boards -----------------------------------------------------

BrevistoBoards& BrevistoBoards::instance() {
    static BrevistoBoards* boards = new BrevistoBoards;  // lives as long as the process
    return *boards;
}

bool BrevistoBoards::load(const std::string& path) {
    const std::string file = path.empty() ? simulationFilePath() : path;
    std::string text;
    bool missing = false;
    // Done before taking the lock, so file access does not hold up other callers.
    const bool read = readSimulationFile(path, text, nullptr, &missing);  // never blocks on a FIFO
    std::lock_guard lock(m_);
    loaded_ = true;
    if (!read) {
        // Empties the board list, and must come before the push_back below because parse clears
        // errors_ as well.
        parse("", "");
        // A missing default file simply means no boards; a missing file that was named explicitly
        // is an error.
        if (path.empty() && missing) return true;
        errors_.push_back(file + ": cannot be read; no Brevisto boards");
        return false;
    }
    return parse(text, file);
}

bool BrevistoBoards::loadText(const std::string& text) {
    std::lock_guard lock(m_);
    loaded_ = true;
    return parse(text, "<text>");
}

void BrevistoBoards::ensureLoaded() {
    bool loaded = false;
    {
        std::lock_guard lock(m_);
        loaded = loaded_;
    }
    // Called after the lock is released, since load takes it itself. load sets loaded_ even when
    // it fails, so a bad file is not read again on each lookup.
    if (!loaded) load();
}

// Called with m_ held. Faulty sections are skipped and noted in errors_; the result is false only
// when the text as a whole cannot be loaded.
bool BrevistoBoards::parse(const std::string& text, const std::string& origin) {
    errors_.clear();
    // Boards of an earlier load are no longer found by number, but all_ still owns them, so their
    // handles stay valid.
    present_.clear();
    CSimpleIniA ini(false, false, false);
    if (!text.empty() && ini.LoadData(text.data(), text.size()) < 0) {
        errors_.push_back(origin + ": not an INI file");
        return false;
    }
    CSimpleIniA::TNamesDepend sections;
    ini.GetAllSections(sections);
    // File order decides which section wins when a board is listed twice: the first valid one.
    sections.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& s : sections) {
        const std::string sec = s.pItem;
        // The prefix is compared without regard to case, so "brevisto.3" is board 3.
        if (sec.size() < 9 || strncasecmp(sec.c_str(), "Brevisto.", 9) != 0) continue;
        auto err = [&](const std::string& msg) { errors_.push_back(origin + ": [" + sec + "] " + msg); };
        long long n = 0;
        if (!parseInt(sec.c_str() + 9, 0, 15, n)) {
            err("board number must be 0..15; board skipped");
            continue;
        }
        BrevistoConfig c;
        c.number = static_cast<unsigned>(n);
        struct Key {
            const char* name;
            long long lo, hi;
            // Starts with the default, which remains when the key is absent. The rows are read
            // back by index below, so their order must match.
            long long value;
        } keys[] = {{"CameraType", 0, 0xFFFF, c.cameraType}, {"DoubleImage", 0, 1, c.doubleImage ? 1 : 0},
                    {"AutoExposure", 0, 255, c.autoExposure},  {"Temperature", -100, 200, c.temperature},
                    {"Components", 0, 0x3F, c.components}};
        bool ok = true;
        for (Key& k : keys) {
            const char* v = ini.GetValue(sec.c_str(), k.name, nullptr);
            if (v && !parseInt(v, k.lo, k.hi, k.value)) {
                err(std::string(k.name) + "=" + v + ": out of range; board skipped");
                // The loop goes on, so one pass reports all bad keys of the section.
                ok = false;
            }
        }
        if (const char* v = ini.GetValue(sec.c_str(), "TimeScale", nullptr)) {
            char* end = nullptr;
            const double d = std::strtod(v, &end);
            // Written as !(d > 0) so that NaN is refused too. An empty value parses as 0 and fails
            // as well.
            if (*end || !(d > 0)) {
                err(std::string("TimeScale=") + v + ": must be above 0; board skipped");
                ok = false;
            }
            c.timeScale = d;
        }
        if (!ok) continue;
        c.cameraType = static_cast<int>(keys[0].value);
        c.doubleImage = keys[1].value != 0;
        c.autoExposure = static_cast<int>(keys[2].value);
        c.temperature = static_cast<int>(keys[3].value);
        c.components = static_cast<unsigned>(keys[4].value);
        if (std::any_of(present_.begin(), present_.end(), [&](BrevistoBoard* b) { return b->config().number == c.number; })) {
            err("board listed twice; skipped");
            continue;
        }
        all_.push_back(std::make_unique<BrevistoBoard>(c));
        present_.push_back(all_.back().get());
    }
    return true;
}

std::vector<std::string> BrevistoBoards::errors() const {
    std::lock_guard lock(m_);
    return errors_;
}

BrevistoBoard* BrevistoBoards::board(unsigned number) {
    ensureLoaded();
    std::lock_guard lock(m_);
    for (BrevistoBoard* b : present_) {
        if (b->config().number == number) return b;
    }
    return nullptr;
}

BrevistoBoard* BrevistoBoards::fromHandle(void* handle) {
    if (!handle) return nullptr;
    std::lock_guard lock(m_);
    // Compares addresses without touching what the handle points to, and searches all_ so that
    // boards of an earlier load are still recognised.
    for (const auto& b : all_) {
        if (b.get() == handle) return b.get();
    }
    return nullptr;
}

}  // namespace nyx::sim
