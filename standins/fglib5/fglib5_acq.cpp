// The grabber runtime stand-in: frame memory, acquisition and the calls that
// wait for and hand back images. Each running DMA channel has a thread that
// takes the frames its camera puts on the cable (sim/grabber_link.h), lets
// the applet model shape them and writes them into the next buffer.
#include "fglib5_internal.h"

#include "sim/grabber_link.h"
#include "sim/gs_pairs.h"
#include "sim/stored_cable.h"

#include "os/page_memory.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>

using namespace nyx::fg;
using nyx::sim::GrabberCall;
using nyx::sim::GrabberControl;

#define FG_EXPORT extern "C" __attribute__((visibility("default")))

nyx::fg::PageBlock::~PageBlock()
{
    if (p_ != nullptr) nyx::os::freePages(p_, bytes_);
}

bool nyx::fg::PageBlock::allocate(size_t bytes)
{
    if (p_ != nullptr || bytes == 0) return false;
    p_ = static_cast<uint8_t*>(nyx::os::allocatePages(bytes));
    if (p_ == nullptr) return false;
    bytes_ = bytes;
    // The kernel hands the pages over zeroed: fault them in there in one go
    // (as huge pages where it may), rather than one fault per page on the
    // first frames. Kernels without that are touched page by page.
    const size_t length = nyx::os::roundToPages(bytes);
    ::madvise(p_, length, MADV_HUGEPAGE);  // a hint: refused changes nothing
    if (::madvise(p_, length, MADV_POPULATE_WRITE) != 0) {
        volatile uint8_t* v = p_;
        for (size_t at = 0; at < length; at += nyx::os::pageSize()) v[at] = 0;
    }
    return true;
}

namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr size_t kMaxBuffers = 1u << 20;

bool ownsMemory(Fg_Struct* fg, Fg_Mem* m)
{
    auto* mem = reinterpret_cast<Memory*>(m);
    return mem != nullptr && fg->mems.count(mem) != 0;
}

Memory* asMemory(Fg_Mem* m) { return reinterpret_cast<Memory*>(m); }

bool inUse(Fg_Struct* fg, const Memory* mem)
{
    for (const auto& c : fg->ch)
        if ((c.running || c.writing) && c.mem == mem) return true;
    return false;
}

// What the applet needs to shape a frame, taken under g_lock so the copy
// itself can run without it (the parameters may change meanwhile).
struct ShapePlan {
    AppletKind kind = AppletKind::DualArea16;
    // line sort: DRAM1 XLength, YOffset, NumRoI
    std::vector<int64_t> xlen, yoff;
    int64_t rows = -1;  // -1: the applet's region is not set
    // standard applets
    int format = 1;
    size_t width = 0, height = 0;
    bool shiftLeft = false;
};

ShapePlan planFor(const Fg_Struct* fg, const Channel& c)
{
    ShapePlan p;
    p.kind = fg->applet->kind;
    if (p.kind == AppletKind::LineSort) {
        // indexes as listed for the line-sort applet: DRAM1 XOffset, XLength, YOffset, YLength, NumRoI
        auto get = [&](int idx) -> const std::vector<int64_t>* {
            auto it = fg->named.find(0x20000000 + idx);
            return it == fg->named.end() ? nullptr : &it->second;
        };
        const auto* xlen = get(1);
        const auto* yoff = get(2);
        const auto* num = get(4);
        if (xlen != nullptr && yoff != nullptr && num != nullptr && !num->empty()) {
            p.xlen = *xlen;
            p.yoff = *yoff;
            p.rows = std::max<int64_t>(0, (*num)[0]);
        }
        return p;
    }
    p.format = static_cast<int>(c.params.at(FG_FORMAT));
    p.width = static_cast<size_t>(c.params.at(FG_WIDTH));
    p.height = static_cast<size_t>(c.params.at(FG_HEIGHT));
    p.shiftLeft = p.format != 3 && c.params.at(FG_BITALIGNMENT) == 1 && c.params.at(FG_CAMERA_LINK_CAMTYP) == 112;
    return p;
}

// The image the applet writes for a frame: `out` gets the bytes, at most cap.
size_t shapeFrame(const ShapePlan& plan, const nyx::sim::CableFrame& f, uint8_t* out, size_t cap)
{
    if (plan.kind == AppletKind::LineSort) {
        // The applet puts cable line YOffset[row] into image row `row`. It
        // moves transfer words and leaves their meaning to the library
        // (packed 12-bit and lookup-table codes stay as the camera sent them);
        // every row is as long as a line of 16-bit pixels, so a packed line
        // (XLength words) is followed by fill.
        if (plan.rows < 0) return 0;
        const auto& xlen = plan.xlen;
        const auto& yoff = plan.yoff;
        const size_t rows = static_cast<size_t>(plan.rows);
        const bool packed = nyx::sim::isPackedFormat(f.format);
        size_t pos = 0;
        for (size_t r = 0; r < rows && r < yoff.size() && r < xlen.size(); ++r) {
            const size_t words = static_cast<size_t>(std::max<int64_t>(0, xlen[r]));
            const size_t pixels = packed ? words * 16 / 12 : words;
            const size_t rowBytes = pixels * 2;
            if (pos + rowBytes > cap) break;
            const int64_t line = yoff[r];
            size_t n = 0;
            if (line >= 0 && line < static_cast<int64_t>(f.height)) {
                const uint8_t* src = f.bytes.data() + static_cast<size_t>(line) * f.lineBytes;
                n = std::min<size_t>({words * 2, f.lineBytes, rowBytes});
                std::memcpy(out + pos, src, n);
            }
            std::memset(out + pos + n, 0, rowBytes - n);
            pos += rowBytes;
        }
        return pos;
    }
    if (plan.kind == AppletKind::GlobalShutter) {
        // The applet combines the camera's reset and data frames; anything
        // else passes through as it came.
        if (f.gsPair) return nyx::sim::combineGlobalShutterPair(f, out, cap);
        const size_t n = std::min(cap, f.bytes.size());
        std::memcpy(out, f.bytes.data(), n);
        return n;
    }
    // Standard applets: FG_WIDTH grabber pixels per line, FG_HEIGHT lines;
    // a camera line shorter than the grabber line is padded, a longer one cut.
    const size_t bpp = plan.format == 3 ? 1 : 2;
    const size_t lineBytes = plan.width * bpp;
    const size_t lines = std::min<size_t>(plan.height, f.height);
    if (lineBytes == f.lineBytes && !plan.shiftLeft) {
        // lines as long as the camera's: one copy of all whole lines
        const size_t whole = lineBytes == 0 ? 0 : std::min(lines, cap / lineBytes);
        std::memcpy(out, f.bytes.data(), whole * lineBytes);
        return whole * lineBytes;
    }
    size_t pos = 0;
    for (size_t l = 0; l < lines && pos + lineBytes <= cap; ++l) {
        const size_t n = std::min<size_t>(lineBytes, f.lineBytes);
        std::memcpy(out + pos, f.bytes.data() + l * f.lineBytes, n);
        std::memset(out + pos + n, 0, lineBytes - n);
        if (plan.shiftLeft)
            for (size_t i = 0; i + 1 < n; i += 2) {
                const uint16_t v = static_cast<uint16_t>((out[pos + i] | (out[pos + i + 1] << 8)) << 4);
                out[pos + i] = static_cast<uint8_t>(v);
                out[pos + i + 1] = static_cast<uint8_t>(v >> 8);
            }
        pos += lineBytes;
    }
    return pos;
}

// Under g_lock: a frame reached the channel. The bytes go into the buffer
// without the lock (as a DMA writes while the runtime answers calls): the
// channel counts as writing meanwhile, so its memory is not freed under it,
// and the picture is published once it is whole. The lock is held again on
// return.
// Bytes of one line a standard applet stores.
size_t appletLineBytes(const ShapePlan& plan) { return plan.width * (plan.format == 3 ? 1 : 2); }

// Where the next frame would land unchanged (a standard applet's lines as
// long as the camera's, no shift), with the room there: the frame's buffer
// when it is free, else null. Under g_lock.
uint8_t* landingBuffer(const Fg_Struct* fg, const Channel& c, nyx::sim::Camera& cam, size_t& room)
{
    const Memory* mem = c.mem;
    if (mem == nullptr || mem->buffers.empty()) return nullptr;
    const size_t s = static_cast<size_t>(c.picture % static_cast<int64_t>(mem->buffers.size()));
    if (mem->buffers[s] == nullptr || (c.mode == ACQ_BLOCK && c.blocked[s])) return nullptr;
    const ShapePlan plan = planFor(fg, c);
    if (plan.kind == AppletKind::LineSort || plan.kind == AppletKind::GlobalShutter || plan.shiftLeft) return nullptr;
    uint16_t w = 0, h = 0;
    cam.imageSize(w, h);
    if (appletLineBytes(plan) != nyx::sim::cableLineBytes(w, cam.clLink().dataFormat) || plan.height < h) return nullptr;
    room = mem->sizes[s];
    return mem->buffers[s];
}

// The frame's bytes as the standard applet stores them when they landed in
// `buffer` unchanged (see landingBuffer): their length; false when they did not.
bool landedInPlace(const ShapePlan& plan, const nyx::sim::CableFrame& f, const uint8_t* landing, const uint8_t* buffer,
                   size_t cap, size_t& length)
{
    if (!f.landed || landing != buffer || plan.kind == AppletKind::LineSort || plan.kind == AppletKind::GlobalShutter ||
        plan.shiftLeft || appletLineBytes(plan) != f.lineBytes || f.lineBytes == 0)
        return false;
    const size_t lines = std::min<size_t>({plan.height, f.height, cap / f.lineBytes});
    length = lines * f.lineBytes;
    return true;
}

// `landing`: where the frame's lines went straight from the camera (f.landed).
void deliver(Fg_Struct* fg, Channel& c, nyx::sim::CableFrame& f, const uint8_t* landing,
             std::unique_lock<std::mutex>& lock)
{
    Memory* mem = c.mem;
    const size_t count = mem->buffers.size();
    const int64_t n = c.picture + 1;
    const size_t s = static_cast<size_t>((n - 1) % static_cast<int64_t>(count));
    if (c.mode == ACQ_BLOCK && c.blocked[s]) {
        ++c.blockLost;
        return;
    }
    if (mem->buffers[s] == nullptr) {
        ++c.lost;
        return;
    }
    if (c.mode == ACQ_STANDARD && c.slotPicture[s] > c.handedOut) ++c.lost;  // overwritten unread
    const ShapePlan plan = planFor(fg, c);
    uint8_t* buffer = mem->buffers[s];
    const size_t cap = mem->sizes[s];
    size_t length = 0;
    if (!landedInPlace(plan, f, landing, buffer, cap, length)) {
        if (f.landed) {
            // the applet or the camera changed meanwhile: shaped as it came
            const uint8_t* lines = landing;
            f.bytes.assign(lines, lines + static_cast<size_t>(f.lineBytes) * f.height);
            f.landed = false;
        }
        c.writing = true;
        lock.unlock();
        length = shapeFrame(plan, f, buffer, cap);
        lock.lock();
        c.writing = false;
        c.cv.notify_all();  // a free waiting for the write
    }
    // The bytes are in the buffer: the picture counts even when a stop came
    // during the write (the stop joins this thread before it returns), so no
    // slot keeps the number and tag of a picture its bytes no longer hold.
    c.slotLength[s] = length + f.trailingBytes;
    c.slotTag[s] = f.number;
    c.slotPicture[s] = n;
    if (c.mode == ACQ_BLOCK) c.blocked[s] = true;
    c.picture = n;
    ++c.grabbed;
    if (c.limit > 0 && c.grabbed >= c.limit) c.running = false;
    c.cv.notify_all();
}

// Frames the board's own memory holds for a channel whose transfer to the
// host is late: this thread stands in for the board's DMA, which the host's
// load never delays, so a frame it takes late is not lost while the board
// would still hold it. A frame that finds no free buffer is lost all the same.
uint32_t boardHeldFrames(const nyx::sim::Camera& cam)
{
    constexpr uint64_t kBoardMemory = 256ull << 20;
    constexpr uint64_t kMostFrames = 64;
    uint16_t w = 0, h = 0;
    cam.imageSize(w, h);
    const uint64_t frame = std::max<uint64_t>(uint64_t{w} * h * 2, 1);
    return static_cast<uint32_t>(std::clamp<uint64_t>(kBoardMemory / frame, nyx::sim::kCameraFrameBuffer, kMostFrames));
}

// The DMA of one channel: takes each frame as it comes off the cable, on the
// camera's clock. A camera sending by itself does not wait: frames it no
// longer holds when this thread comes late are lost, and a frame that finds
// no free buffer is lost (deliver).
void frameThread(Fg_Struct* fg, unsigned dma)
{
    // named, so a benchmark can tell the simulated camera's and board's
    // processor time from the host's
    pthread_setname_np(pthread_self(), "sim-frames");
    Channel& c = fg->ch[dma];
    auto cam = channelCamera(fg, dma);
    nyx::sim::CableFrame f;  // its memory serves every frame
    // as a DMA engine, ready before the first frame: memory and pattern in place
    if (cam) nyx::sim::prepareCableFrame(*cam, f);
    std::unique_lock lock(g_lock);
    while (GrabberControl::instance().dmaStartHeld() && !c.stopRequested) c.cv.wait_for(lock, kPoll);
    // Armed now that it is ready, and the start call returns only then: a
    // board's engine takes frames from the moment its start returns, so
    // a frame the camera took while this simulated one was getting ready (on
    // a slow machine, far more than the buffers hold) is not the grabber's,
    // while the frame of a software trigger right after the start is the
    // first one taken.
    c.armedNs = cam ? cam->nowNs() : 0;
    c.engineReady = true;
    c.cv.notify_all();
    uint64_t after = c.armedNs;
    while (!c.stopRequested && c.running) {
        nyx::sim::Camera::FrameSlot slot;
        lock.unlock();
        // recorded images the camera was asked to send go out first
        if (cam && nyx::sim::takeStoredCableFrame(*cam, f)) {
            lock.lock();
            if (!c.stopRequested && c.running) deliver(fg, c, f, nullptr, lock);
            continue;
        }
        uint32_t missed = 0;
        const bool have = cam && nyx::sim::nextCableFrame(*cam, after, slot, missed, boardHeldFrames(*cam));
        if (have) {
            const uint64_t now = cam->nowNs();
            if (slot.completeNs > now) {
                const auto wait = std::chrono::nanoseconds(cam->realNsFor(slot.completeNs - now));
                lock.lock();
                c.cv.wait_for(lock, std::min<std::chrono::nanoseconds>(wait, std::chrono::milliseconds(50)));
                const bool stop = c.stopRequested || !c.running;
                lock.unlock();
                if (stop) {
                    lock.lock();
                    break;
                }
                if (cam->nowNs() < slot.completeNs) {
                    lock.lock();
                    continue;
                }
            }
            // A frame the applet stores as it comes is rendered straight into
            // its free buffer, which counts as being written meanwhile.
            lock.lock();
            size_t room = 0;
            uint8_t* landing = landingBuffer(fg, c, *cam, room);
            if (landing != nullptr) c.writing = true;
            lock.unlock();
            const bool sent = nyx::sim::sendCableFrame(*cam, slot, f, landing, room);
            after = slot.completeNs;
            lock.lock();
            if (landing != nullptr) {
                c.writing = false;
                c.cv.notify_all();
            }
            if (c.stopRequested || !c.running) break;
            c.lost += missed;
            // a camera with flow control waits for a free buffer rather than lose the frame
            if (sent && cam->flowControl() && c.mode == ACQ_BLOCK) {
                c.cv.wait(lock, [&] {
                    const size_t s = static_cast<size_t>(c.picture % static_cast<int64_t>(c.blocked.size()));
                    return c.stopRequested || !c.running || !c.blocked[s];
                });
                if (c.stopRequested || !c.running) break;
            }
            if (sent) deliver(fg, c, f, landing, lock);
            continue;
        }
        lock.lock();
        c.cv.wait_for(lock, kPoll);
    }
    c.running = false;
    c.cv.notify_all();
}

// Under g_lock; joins outside it.
void stopChannel(Fg_Struct* fg, unsigned dma, std::unique_lock<std::mutex>& lock)
{
    Channel& c = fg->ch[dma];
    c.stopRequested = true;
    c.running = false;
    ++c.stopGeneration;
    c.cv.notify_all();
    if (c.thread.joinable()) {
        std::thread t = std::move(c.thread);
        lock.unlock();
        t.join();
        lock.lock();
    }
}

int startChannel(Fg_Struct* fg, unsigned dma, int64_t count, int mode, Memory* mem, std::unique_lock<std::mutex>& lock)
{
    if (dma >= static_cast<unsigned>(fg->applet->channels)) return setError(fg, FG_INVALID_PORT, "no such DMA channel");
    if (mode != ACQ_STANDARD && mode != ACQ_BLOCK) return setError(fg, FG_INVALID_VALUE, "unknown acquisition mode");
    Channel& c = fg->ch[dma];
    if (c.running) return setError(fg, FG_ALREADY_STARTED, "acquisition already running");
    if (mem == nullptr || mem->buffers.empty() ||
        std::all_of(mem->buffers.begin(), mem->buffers.end(), [](uint8_t* b) { return b == nullptr; }))
        return setError(fg, FG_INVALID_MEMORY, "no frame memory");
    if (GrabberControl::instance().takeFailure(GrabberCall::Acquire))
        return setError(fg, FG_ERROR, "acquisition could not start");
    if (c.thread.joinable()) stopChannel(fg, dma, lock);  // a thread that ended at its image limit
    const size_t n = mem->buffers.size();
    c.mem = mem;
    c.mode = mode;
    c.limit = count;
    c.picture = c.handedOut = 0;
    c.grabbed = c.lost = c.blockLost = 0;
    c.lossAtStatus = 0;
    c.slotPicture.assign(n, 0);
    c.blocked.assign(n, false);
    c.slotLength.assign(n, 0);
    c.slotTag.assign(n, 0);
    c.stopRequested = false;
    c.running = true;
    c.engineReady = false;
    c.thread = std::thread(frameThread, fg, dma);
    c.cv.wait(lock, [&] { return c.engineReady || c.stopRequested || !c.running; });
    return 0;
}

int stopAcq(Fg_Struct* fg, unsigned dma, Fg_Mem* m, bool ex)
{
    std::unique_lock lock(g_lock);
    if (!validHandle(fg)) return setError(nullptr, FG_ERROR, "invalid grabber handle");
    if (dma >= static_cast<unsigned>(fg->applet->channels)) return setError(fg, FG_INVALID_PORT, "no such DMA channel");
    if (ex && !ownsMemory(fg, m)) return setError(fg, FG_INVALID_MEMORY, "memory not of this grabber");
    const int forced = GrabberControl::instance().stopResult();
    const bool wasRunning = fg->ch[dma].running;
    stopChannel(fg, dma, lock);
    if (forced != 0) return setError(fg, forced, "stop failed");
    if (!wasRunning) return setError(fg, FG_TRANSFER_NOT_ACTIVE, "transfer not active");
    return 0;
}

Channel* channelOf(Fg_Struct* fg, unsigned dma)
{
    if (!validHandle(fg)) {
        setError(nullptr, FG_ERROR, "invalid grabber handle");
        return nullptr;
    }
    if (dma >= static_cast<unsigned>(fg->applet->channels)) {
        setError(fg, FG_INVALID_PORT, "no such DMA channel");
        return nullptr;
    }
    return &fg->ch[dma];
}

// The buffer slot of a picture, or -1.
int64_t slotOf(const Channel& c, int64_t picture)
{
    if (c.mem == nullptr || picture < 1) return -1;
    return (picture - 1) % static_cast<int64_t>(c.mem->buffers.size());
}

// Counts a fetch as waiting from the moment it knows the stops before it.
struct WaitingFetch {
    WaitingFetch() { GrabberControl::instance().noteFetchWaiting(1); }
    ~WaitingFetch() { GrabberControl::instance().noteFetchWaiting(-1); }
    WaitingFetch(const WaitingFetch&) = delete;
    WaitingFetch& operator=(const WaitingFetch&) = delete;
};

// A runtime that hangs (test control): the fetch, already under way, waits
// until the stall ends and then goes on as it would have (a stop meanwhile
// ends it). The channel is looked up again: the grabber may be gone.
Channel* waitWhileStalled(Fg_Struct* fg, unsigned dma, std::unique_lock<std::mutex>& lock)
{
    if (!GrabberControl::instance().fetchesStalled()) return channelOf(fg, dma);
    lock.unlock();
    while (GrabberControl::instance().fetchesStalled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lock.lock();
    return channelOf(fg, dma);
}

// Waits for the next picture not handed out yet; negative on time-out or
// when a stop ends the wait (from 5.1.4).
int64_t nextImage(Fg_Struct* fg, unsigned dma, unsigned timeoutSeconds, Fg_Mem* m, bool ex)
{
    std::unique_lock lock(g_lock);
    Channel* c = channelOf(fg, dma);
    if (c == nullptr) return FG_ERROR;
    if (ex && !ownsMemory(fg, m)) return setError(fg, FG_INVALID_MEMORY, "memory not of this grabber");
    const uint64_t gen = c->stopGeneration;
    const WaitingFetch waiting;
    if ((c = waitWhileStalled(fg, dma, lock)) == nullptr) return FG_ERROR;
    const bool wakeOnStop = fastStop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        if (c->picture > c->handedOut) break;
        if (wakeOnStop && (c->stopGeneration != gen)) return setError(fg, FG_TRANSFER_NOT_ACTIVE, "acquisition stopped");
        if (c->cv.wait_until(lock, deadline) == std::cv_status::timeout && c->picture <= c->handedOut)
            return setError(fg, FG_TIMEOUT_ERR, "timeout");
    }
    int64_t n = c->handedOut + 1;
    const int64_t count = static_cast<int64_t>(c->mem->buffers.size());
    if (c->mode == ACQ_STANDARD && c->picture - n >= count) n = c->picture - count + 1;  // overwritten
    c->handedOut = n;
    return n;
}

}  // namespace

FG_EXPORT int Fg_FreeGrabber(Fg_Struct* fg)
{
    std::unique_lock lock(g_lock);
    if (!validHandle(fg)) return setError(nullptr, FG_ERROR, "invalid grabber handle");
    for (unsigned d = 0; d < 2; ++d) stopChannel(fg, d, lock);
    for (Memory* m : fg->mems) delete m;
    fg->mems.clear();
    GrabberControl::instance().noteFree(fg->boardIndex);
    forgetHandle(fg);
    delete fg;
    return 0;
}

FG_EXPORT Fg_Mem* Fg_AllocMemHead(Fg_Struct* fg, size_t totalBytes, frameindex_t count)
{
    std::lock_guard lock(g_lock);
    if (!validHandle(fg)) {
        setError(nullptr, FG_ERROR, "invalid grabber handle");
        return nullptr;
    }
    if (count < 1 || static_cast<size_t>(count) > kMaxBuffers || totalBytes == 0 ||
        GrabberControl::instance().takeFailure(GrabberCall::AllocMem)) {
        setError(fg, FG_NOT_ENOUGH_MEMORY, "memory head not allocated");
        return nullptr;
    }
    auto* m = new Memory;
    m->fg = fg;
    m->head = true;
    m->buffers.assign(static_cast<size_t>(count), nullptr);
    m->sizes.assign(static_cast<size_t>(count), 0);
    fg->mems.insert(m);
    return reinterpret_cast<Fg_Mem*>(m);
}

FG_EXPORT int Fg_AddMem(Fg_Struct* fg, void* buffer, size_t bytes, frameindex_t index, Fg_Mem* head)
{
    std::lock_guard lock(g_lock);
    if (!validHandle(fg)) return setError(nullptr, FG_ERROR, "invalid grabber handle");
    Memory* m = asMemory(head);
    if (!ownsMemory(fg, head) || !m->head) return setError(fg, FG_INVALID_MEMORY, "not a memory head of this grabber");
    if (buffer == nullptr || bytes == 0 || index < 0 || static_cast<size_t>(index) >= m->buffers.size() ||
        m->buffers[static_cast<size_t>(index)] != nullptr)
        return setError(fg, FG_INVALID_VALUE, "buffer, size or index not usable");
    if (GrabberControl::instance().takeFailure(GrabberCall::AddMem))
        return setError(fg, FG_NOT_ENOUGH_MEMORY, "buffer could not be locked for DMA");
    m->buffers[static_cast<size_t>(index)] = static_cast<uint8_t*>(buffer);
    m->sizes[static_cast<size_t>(index)] = bytes;
    return static_cast<int>(index);
}

FG_EXPORT int Fg_DelMem(Fg_Struct* fg, Fg_Mem* head, frameindex_t index)
{
    std::lock_guard lock(g_lock);
    if (!validHandle(fg)) return setError(nullptr, FG_ERROR, "invalid grabber handle");
    Memory* m = asMemory(head);
    if (!ownsMemory(fg, head) || !m->head) return setError(fg, FG_INVALID_MEMORY, "not a memory head of this grabber");
    if (inUse(fg, m)) return setError(fg, FG_ALREADY_STARTED, "memory in use by a running acquisition");
    if (index < 0 || static_cast<size_t>(index) >= m->buffers.size() || m->buffers[static_cast<size_t>(index)] == nullptr)
        return setError(fg, FG_INVALID_VALUE, "no buffer at this index");
    m->buffers[static_cast<size_t>(index)] = nullptr;
    m->sizes[static_cast<size_t>(index)] = 0;
    return 0;
}

FG_EXPORT int Fg_FreeMemHead(Fg_Struct* fg, Fg_Mem* head)
{
    std::lock_guard lock(g_lock);
    if (!validHandle(fg)) return setError(nullptr, FG_ERROR, "invalid grabber handle");
    Memory* m = asMemory(head);
    if (!ownsMemory(fg, head) || !m->head) return setError(fg, FG_INVALID_MEMORY, "not a memory head of this grabber");
    if (inUse(fg, m)) return setError(fg, FG_ALREADY_STARTED, "memory in use by a running acquisition");
    for (auto& c : fg->ch)
        if (c.mem == m) c.mem = nullptr;
    fg->mems.erase(m);
    delete m;
    return 0;
}

namespace {
// A slow allocation (test control): waits, outside the runtime's lock, until
// the hold is lifted.
void waitWhileAllocationsHeld()
{
    while (GrabberControl::instance().allocationsHeld()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

Memory* allocBlock(Fg_Struct* fg, size_t totalBytes, frameindex_t count, int dma)
{
    if (count < 1 || static_cast<size_t>(count) > kMaxBuffers || totalBytes < static_cast<size_t>(count) ||
        GrabberControl::instance().takeFailure(GrabberCall::AllocMem)) {
        setError(fg, FG_NOT_ENOUGH_MEMORY, "frame memory not allocated");
        return nullptr;
    }
    auto* m = new Memory;
    m->fg = fg;
    m->dma = dma;
    if (!m->block.allocate(totalBytes)) {
        delete m;
        setError(fg, FG_NOT_ENOUGH_MEMORY, "frame memory not allocated");
        return nullptr;
    }
    const size_t each = totalBytes / static_cast<size_t>(count);
    for (frameindex_t i = 0; i < count; ++i) {
        m->buffers.push_back(m->block.get() + static_cast<size_t>(i) * each);
        m->sizes.push_back(each);
    }
    fg->mems.insert(m);
    return m;
}
}  // namespace

FG_EXPORT Fg_Mem* Fg_AllocMemEx(Fg_Struct* fg, size_t totalBytes, frameindex_t count)
{
    waitWhileAllocationsHeld();
    std::lock_guard lock(g_lock);
    if (!validHandle(fg)) {
        setError(nullptr, FG_ERROR, "invalid grabber handle");
        return nullptr;
    }
    return reinterpret_cast<Fg_Mem*>(allocBlock(fg, totalBytes, count, -1));
}

FG_EXPORT int Fg_FreeMemEx(Fg_Struct* fg, Fg_Mem* mem)
{
    std::lock_guard lock(g_lock);
    if (!validHandle(fg)) return setError(nullptr, FG_ERROR, "invalid grabber handle");
    Memory* m = asMemory(mem);
    if (!ownsMemory(fg, mem) || m->head || m->dma >= 0) return setError(fg, FG_INVALID_MEMORY, "not a memory block of this grabber");
    if (inUse(fg, m)) return setError(fg, FG_ALREADY_STARTED, "memory in use by a running acquisition");
    for (auto& c : fg->ch)
        if (c.mem == m) c.mem = nullptr;
    fg->mems.erase(m);
    delete m;
    return 0;
}

FG_EXPORT void* Fg_AllocMem(Fg_Struct* fg, size_t totalBytes, frameindex_t count, unsigned int dma)
{
    waitWhileAllocationsHeld();
    std::lock_guard lock(g_lock);
    Channel* c = channelOf(fg, dma);
    if (c == nullptr) return nullptr;
    if (c->plain != nullptr) {
        setError(fg, FG_ALREADY_STARTED, "channel already has frame memory");
        return nullptr;
    }
    Memory* m = allocBlock(fg, totalBytes, count, static_cast<int>(dma));
    if (m == nullptr) return nullptr;
    c->plain = m;
    return m->block.get();
}

FG_EXPORT int Fg_FreeMem(Fg_Struct* fg, unsigned int dma)
{
    std::lock_guard lock(g_lock);
    Channel* c = channelOf(fg, dma);
    if (c == nullptr) return FG_ERROR;
    if (c->plain == nullptr) return setError(fg, FG_INVALID_MEMORY, "channel has no frame memory");
    if (inUse(fg, c->plain)) return setError(fg, FG_ALREADY_STARTED, "memory in use by a running acquisition");
    if (c->mem == c->plain) c->mem = nullptr;
    fg->mems.erase(c->plain);
    delete c->plain;
    c->plain = nullptr;
    return 0;
}

FG_EXPORT int Fg_Acquire(Fg_Struct* fg, unsigned int dma, frameindex_t count)
{
    std::unique_lock lock(g_lock);
    Channel* c = channelOf(fg, dma);
    if (c == nullptr) return FG_ERROR;
    return startChannel(fg, dma, count, ACQ_STANDARD, c->plain, lock);
}

FG_EXPORT int Fg_AcquireEx(Fg_Struct* fg, unsigned int dma, frameindex_t count, int mode, Fg_Mem* mem)
{
    std::unique_lock lock(g_lock);
    if (!validHandle(fg)) return setError(nullptr, FG_ERROR, "invalid grabber handle");
    if (!ownsMemory(fg, mem)) return setError(fg, FG_INVALID_MEMORY, "memory not of this grabber");
    return startChannel(fg, dma, count, mode, asMemory(mem), lock);
}

FG_EXPORT int Fg_stopAcquire(Fg_Struct* fg, unsigned int dma) { return stopAcq(fg, dma, nullptr, false); }

FG_EXPORT int Fg_stopAcquireEx(Fg_Struct* fg, unsigned int dma, Fg_Mem* mem, int) { return stopAcq(fg, dma, mem, true); }

namespace {
int64_t lastPicBlocking(Fg_Struct* fg, int64_t picture, unsigned dma, int timeoutSeconds, Fg_Mem* m, bool ex)
{
    std::unique_lock lock(g_lock);
    Channel* c = channelOf(fg, dma);
    if (c == nullptr) return FG_ERROR;
    if (ex && !ownsMemory(fg, m)) return setError(fg, FG_INVALID_MEMORY, "memory not of this grabber");
    const uint64_t gen = c->stopGeneration;
    const WaitingFetch waiting;
    if ((c = waitWhileStalled(fg, dma, lock)) == nullptr) return FG_ERROR;
    const bool wakeOnStop = fastStop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(0, timeoutSeconds));
    while (c->picture < picture) {
        if (wakeOnStop && c->stopGeneration != gen) return setError(fg, FG_TRANSFER_NOT_ACTIVE, "acquisition stopped");
        if (c->cv.wait_until(lock, deadline) == std::cv_status::timeout && c->picture < picture)
            return setError(fg, FG_TIMEOUT_ERR, "timeout");
    }
    return c->picture;
}
}  // namespace

FG_EXPORT frameindex_t Fg_getLastPicNumberBlocking(Fg_Struct* fg, frameindex_t picture, unsigned int dma, int timeoutSeconds)
{
    return lastPicBlocking(fg, picture, dma, timeoutSeconds, nullptr, false);
}

FG_EXPORT frameindex_t Fg_getLastPicNumberBlockingEx(Fg_Struct* fg, frameindex_t picture, unsigned int dma, int timeoutSeconds, Fg_Mem* mem)
{
    return lastPicBlocking(fg, picture, dma, timeoutSeconds, mem, true);
}

FG_EXPORT frameindex_t Fg_getImage(Fg_Struct* fg, int, frameindex_t, unsigned int dma, unsigned int timeoutSeconds)
{
    return nextImage(fg, dma, timeoutSeconds, nullptr, false);
}

FG_EXPORT frameindex_t Fg_getImageEx(Fg_Struct* fg, int, frameindex_t, unsigned int dma, unsigned int timeoutSeconds, Fg_Mem* mem)
{
    return nextImage(fg, dma, timeoutSeconds, mem, true);
}

namespace {
void* imagePtr(Fg_Struct* fg, int64_t picture, unsigned dma, Fg_Mem* m, bool ex)
{
    std::lock_guard lock(g_lock);
    Channel* c = channelOf(fg, dma);
    if (c == nullptr) return nullptr;
    Memory* mem = ex ? asMemory(m) : c->plain;
    if ((ex && !ownsMemory(fg, m)) || mem == nullptr || picture < 1) {
        setError(fg, FG_INVALID_PICTURE, "no buffer for this picture");
        return nullptr;
    }
    return mem->buffers[static_cast<size_t>((picture - 1) % static_cast<int64_t>(mem->buffers.size()))];
}

int64_t status(Fg_Struct* fg, int id, int64_t picture, unsigned dma, Fg_Mem* m, bool ex)
{
    std::lock_guard lock(g_lock);
    Channel* c = channelOf(fg, dma);
    if (c == nullptr) return FG_ERROR;
    if (ex && !ownsMemory(fg, m)) return setError(fg, FG_INVALID_MEMORY, "memory not of this grabber");
    switch (id) {
    case NUMBER_OF_GRABBED_IMAGES: return c->grabbed;
    case NUMBER_OF_LOST_IMAGES: return c->lost;
    case NUMBER_OF_BLOCK_LOST_IMAGES: return c->blockLost;
    case NUMBER_OF_BLOCKED_IMAGES: return std::count(c->blocked.begin(), c->blocked.end(), true);
    case NUMBER_OF_ACT_IMAGE:
    case NUMBER_OF_LAST_IMAGE: return c->picture;
    case NUMBER_OF_NEXT_IMAGE: return c->handedOut + 1;
    case NUMBER_OF_IMAGES_IN_PROGRESS: return c->running ? 1 : 0;
    default: (void)picture; return setError(fg, FG_INVALID_PARAMETER, "unknown status");
    }
}

int setStat(Fg_Struct* fg, int id, int64_t data, unsigned dma, Fg_Mem* m, bool ex)
{
    std::lock_guard lock(g_lock);
    Channel* c = channelOf(fg, dma);
    if (c == nullptr) return FG_ERROR;
    if (ex && !ownsMemory(fg, m)) return setError(fg, FG_INVALID_MEMORY, "memory not of this grabber");
    if (id == FG_UNBLOCK_ALL) {
        std::fill(c->blocked.begin(), c->blocked.end(), false);
        c->cv.notify_all();
        return 0;
    }
    if (id == FG_UNBLOCK) {
        const int64_t s = slotOf(*c, data);
        if (s < 0 || c->slotPicture[static_cast<size_t>(s)] != data)
            return setError(fg, FG_INVALID_PICTURE, "picture not in a buffer");
        c->blocked[static_cast<size_t>(s)] = false;
        c->cv.notify_all();
        return 0;
    }
    return setError(fg, FG_INVALID_PARAMETER, "unknown status");
}
}  // namespace

FG_EXPORT void* Fg_getImagePtr(Fg_Struct* fg, frameindex_t picture, unsigned int dma) { return imagePtr(fg, picture, dma, nullptr, false); }
FG_EXPORT void* Fg_getImagePtrEx(Fg_Struct* fg, frameindex_t picture, unsigned int dma, Fg_Mem* mem) { return imagePtr(fg, picture, dma, mem, true); }
FG_EXPORT frameindex_t Fg_getStatus(Fg_Struct* fg, int id, frameindex_t picture, unsigned int dma) { return status(fg, id, picture, dma, nullptr, false); }
FG_EXPORT frameindex_t Fg_getStatusEx(Fg_Struct* fg, int id, frameindex_t picture, unsigned int dma, Fg_Mem* mem) { return status(fg, id, picture, dma, mem, true); }
FG_EXPORT int Fg_setStatus(Fg_Struct* fg, int id, frameindex_t data, unsigned int dma) { return setStat(fg, id, data, dma, nullptr, false); }
FG_EXPORT int Fg_setStatusEx(Fg_Struct* fg, int id, frameindex_t data, unsigned int dma, Fg_Mem* mem) { return setStat(fg, id, data, dma, mem, true); }

// Per picture: the bytes received (size_t) and the camera's image number (unsigned int).
FG_EXPORT int Fg_getParameterEx(Fg_Struct* fg, int id, void* value, unsigned int dma, Fg_Mem* mem, frameindex_t picture)
{
    std::lock_guard lock(g_lock);
    Channel* c = channelOf(fg, dma);
    if (c == nullptr) return FG_ERROR;
    if (value == nullptr || (id != FG_TRANSFER_LEN && id != FG_IMAGE_TAG))
        return setError(fg, FG_INVALID_PARAMETER, "not a per-image parameter");
    if (mem != nullptr && !ownsMemory(fg, mem)) return setError(fg, FG_INVALID_MEMORY, "memory not of this grabber");
    const int64_t s = slotOf(*c, picture);
    if (s < 0 || c->slotPicture[static_cast<size_t>(s)] != picture)
        return setError(fg, FG_INVALID_PICTURE, "picture not in a buffer");
    if (id == FG_TRANSFER_LEN) *static_cast<size_t*>(value) = c->slotLength[static_cast<size_t>(s)];
    else *static_cast<unsigned int*>(value) = c->slotTag[static_cast<size_t>(s)];
    return 0;
}

int nyx::fg::dmaStatusOf(Channel& c)
{
    const size_t count = c.slotPicture.size();
    int waiting = 0;
    if (count != 0 && c.running) {
        if (c.mode == ACQ_BLOCK)
            waiting = static_cast<int>(std::count(c.blocked.begin(), c.blocked.end(), true));
        else
            waiting = static_cast<int>(std::min<int64_t>(c.picture - c.handedOut, static_cast<int64_t>(count)));
    }
    int status = 0;
    if (count != 0) {
        const int64_t quarters = int64_t{4} * std::max(waiting, 0);
        const int64_t n = static_cast<int64_t>(count);
        if (quarters > 3 * n) status = 0xC0;
        else if (quarters > 2 * n) status = 0x80;
        else if (quarters > n) status = 0x40;
    }
    const int64_t loss = c.lost + c.blockLost;
    if (loss != c.lossAtStatus) status |= 0x20;
    c.lossAtStatus = loss;
    return status;
}
