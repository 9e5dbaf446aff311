// The Lorvanta board-camera driver over the simulated Lorvanta boards
// (sim/lorvanta_board.h). One source, built under both library names; the
// older generation has no GET_DIALOG_DLLNAME (LORVAN_NO_DIALOG_NAME).
//
// A board is opened once (INITBOARD) and gives a handle; every call checks
// it. Buffers are heap blocks the driver owns; queued buffers are filled in
// queue order by the board's image thread: RUN_COC 4 takes one image after
// the exposure, RUN_COC 0 one image per period until STOP_COC. A filled
// buffer's status word is 2 (with the board's injected error bits) and its
// event is set. An image that finds no queued buffer is lost.
#include "lorvan.h"

#include "nyx_boarddriver.h"
#include "os/handles.h"
#include "sim/lorvanta_board.h"
#include "sim/simulation.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>

#define LORVAN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using nyx::sim::LorvantaBoard;
using nyx::sim::LorvantaSet;

constexpr int kMaxBuffers = 32;
constexpr int kErrHeld = -11;     // the board is open already
constexpr int kErrBuffer = -23;   // buffer allocate error / no such buffer

// A slot is free exactly while memory is null: ALLOCATE_BUFFER takes the first such slot and
// bufferOf refuses it.
struct Buffer {
    void* memory = nullptr;
    int size = 0;
    HANDLE event = nullptr;
    std::uint32_t status = 0;
    std::uint32_t imageNumber = 0;
};

// The mutex m guards the buffers, the queue, stop and lastRunExposureUs, which the image thread
// and the entry points share. The thread object is assigned and moved out under m too.
struct Board {
    unsigned number = 0;
    std::shared_ptr<LorvantaBoard> sim;
    std::mutex m;
    std::condition_variable cv;
    Buffer buffers[kMaxBuffers];
    std::deque<int> queue;
    std::thread worker;
    bool stop = false;
    float lastRunExposureUs = 0;
};

// The open boards; a handle is the address of its Board.
std::mutex g_boardsMutex;
std::set<Board*> g_boards;
// Indexed by board number and guarded by g_boardsMutex like g_boards; it makes a second INITBOARD
// of the same number answer kErrHeld until CLOSEBOARD clears it.
bool g_open[kLorvanMaxBoards] = {};

#ifndef LORVAN_NO_DEVICE
// Static storage, so the addresses published in device stay valid after a board is closed.
unsigned char g_records[kLorvanMaxBoards][kLorvanDeviceRecordSize];
#endif

// The board's record: int32 board number at 0, the current set's eight
// numbers from 4 (mode, trigger, x1, x2, y1, y2, binnings), the board's
// option word at 72.
void recordSet(unsigned board, const LorvantaSet& s) {
#ifndef LORVAN_NO_DEVICE
    const int v[8] = {s.mode, s.trigger, s.x1, s.x2, s.y1, s.y2, s.binHorz, s.binVert};
    // Writes bytes 4 to 35, which leaves the board number before them and the option word at 72 as
    // they were.
    std::memcpy(g_records[board] + 4, v, sizeof v);
#else
    (void)board;
    (void)s;
#endif
}

// Looks the address up in the set without dereferencing it, so null or a handle that is not
// registered gives null instead of a bad read.
Board* boardOf(void* handle) {
    std::lock_guard lk(g_boardsMutex);
    auto* b = static_cast<Board*>(handle);
    return g_boards.count(b) ? b : nullptr;
}

// Offsets are in bytes. Copying with memcpy means the caller's record needs no particular
// alignment.
void putInt(void* record, int offset, int value) { std::memcpy(static_cast<char*>(record) + offset, &value, 4); }
void putFloat(void* record, int offset, float value) {
    std::memcpy(static_cast<char*>(record) + offset, &value, 4);
}

// Cuts the text to size - 1 characters and terminates it; with a null target or no room nothing is
// written.
void copyTable(char* dst, int size, const std::string& text) {
    if (dst == nullptr || size <= 0) return;
    std::snprintf(dst, static_cast<std::size_t>(size), "%s", text.c_str());
}

// Reads at most kLorvanTableSize characters, so a full field without a terminator is not overrun.
// Null becomes an empty table.
std::string tableOf(const char* text) {
    if (text == nullptr) return {};
    return std::string(text, strnlen(text, kLorvanTableSize));
}

// Fills the first queued buffer with the next image (board lock held).
void deliver(Board& b) {
    // A stalled board leaves the queue alone: the buffers keep their queued status and their
    // events stay unset, so a waiting caller runs into its own timeout.
    if (b.sim->stalled()) {
        b.sim->renderNext(nullptr, 0);  // taken, never delivered
        return;
    }
    if (b.queue.empty()) {
        b.sim->renderNext(nullptr, 0);  // lost
        return;
    }
    Buffer& buf = b.buffers[b.queue.front()];
    b.queue.pop_front();
    const std::int64_t n = b.sim->renderNext(static_cast<std::uint16_t*>(buf.memory), static_cast<std::size_t>(buf.size));
    // A negative result means no image was stored: the number becomes 0 and the status gets
    // 0x1000, a bit inside kLorvanBufferErrorMask. Without injected errors the word is then
    // 0x1002.
    buf.imageNumber = n < 0 ? 0 : static_cast<std::uint32_t>(n);
    // too small a buffer for the image: error
    buf.status = kLorvanBufferDone | b.sim->errorStatus() | (n < 0 ? 0x1000u : 0u);
    // Signalled after status and number are written. A woken caller that asks GETBUFFER_STATUS
    // waits for the board lock and so reads the finished values.
    if (buf.event) nyx_SetEvent(buf.event);
}

// Ends the image thread if there is one and waits for it. A single run that has already finished
// still has a joinable thread, which is collected here; with no thread the join is skipped.
void stopWorker(Board& b) {
    std::thread t;
    {
        std::lock_guard lk(b.m);
        b.stop = true;
        t = std::move(b.worker);
    }
    b.cv.notify_all();
    // The join must happen without the lock, because run has to retake m before it can see stop
    // and return. Holding m here would deadlock.
    if (t.joinable()) t.join();
    // Cleared after the join; left true, it would make the next run return at its first wait
    // without delivering an image.
    std::lock_guard lk(b.m);
    b.stop = false;
}

// Body of the image thread. The first image comes after the exposure time in a single run, after
// one period in a continuous one.
void run(Board* b, bool single) {
    using clock = std::chrono::steady_clock;
    auto next = clock::now() + std::chrono::nanoseconds(single ? b->sim->exposureNs() : b->sim->periodNs());
    std::unique_lock lk(b->m);
    for (;;) {
        // The wait gives up m, so buffers can be queued or removed between images. It yields true
        // when stop was set, and false when the deadline passed and an image is due, which is then
        // delivered with m held.
        if (b->cv.wait_until(lk, next, [b] { return b->stop; })) return;
        deliver(*b);
        if (single) return;
        // Counts from the previous deadline, not from now, so delivery time does not add up: with
        // a 10 ms period the images fall due at 10, 20 and 30 ms even if one is handled late. The
        // period is read again for each image.
        next += std::chrono::nanoseconds(b->sim->periodNs());
    }
}

// Drops the event handle without closing it, since it belongs to the caller, and resets the slot
// to free. Take the buffer out of the queue, or stop the image thread, before calling this.
void freeBuffer(Buffer& buf) {
    std::free(buf.memory);
    buf = Buffer{};
}

}  // namespace

#ifndef LORVAN_NO_DEVICE
// The boards' records by board number (the driver's own data; a record is
// there once its board was opened).
extern "C" {
// Entries are set by INITBOARD and not cleared by CLOSEBOARD, so a reader can still find the last
// set of a closed board.
__attribute__((visibility("default"))) void* device[kLorvanMaxBoards] = {};
}
#endif

// Apart from a null handle argument, which is refused at once, a failure leaves *handle null.
LORVAN_EXPORT int INITBOARD(int board, void** handle) {
    if (handle == nullptr) return kLorvanErrParameter;
    *handle = nullptr;
    if (board < 0 || board >= kLorvanMaxBoards) return kLorvanErrNoBoard;
    auto sim = nyx::sim::Simulation::instance().lorvantaBoard(static_cast<unsigned>(board));
    if (!sim) return kLorvanErrNoBoard;
    // Checked ahead of the held test, so a board set to fail reports that code even while it is
    // open.
    if (const int fail = sim->initFailure(); fail != 0) return fail;
    // Held to the end, so testing and setting g_open is one step and two simultaneous opens of a
    // board cannot both succeed.
    std::lock_guard lk(g_boardsMutex);
    if (g_open[board]) return kErrHeld;
    auto* b = new Board;
    b->number = static_cast<unsigned>(board);
    b->sim = std::move(sim);
    g_boards.insert(b);
    g_open[board] = true;
#ifndef LORVAN_NO_DEVICE
    // Done at the first open of a number. A reopened board keeps its earlier record until SET_COC
    // or SETUP_CAMERA succeeds.
    if (device[board] == nullptr) {
        std::memset(g_records[board], 0, kLorvanDeviceRecordSize);
        putInt(g_records[board], 0, board);
        device[board] = g_records[board];
    }
#endif
    *handle = b;
    return 0;
}

LORVAN_EXPORT int CLOSEBOARD(void** handle) {
    if (handle == nullptr) return kLorvanErrParameter;
    Board* b = boardOf(*handle);
    if (b == nullptr) return kLorvanErrParameter;
    // Must come first: the image thread writes into the buffers freed below, and destroying a
    // Board whose thread is still joinable would terminate the process.
    stopWorker(*b);
    {
        std::lock_guard lk(g_boardsMutex);
        // Unregistered before the delete, so a later call with the old handle fails in boardOf and
        // does not reach freed memory.
        g_boards.erase(b);
        g_open[b->number] = false;
    }
    // Unused slots need no test, since free accepts null.
    for (Buffer& buf : b->buffers) freeBuffer(buf);
    delete b;
    *handle = nullptr;
    return 0;
}

// Programs the current set again; the record is refreshed only if the board accepts it.
LORVAN_EXPORT int SETUP_CAMERA(void* handle) {
    Board* b = boardOf(handle);
    if (b == nullptr) return kLorvanErrParameter;
    const int r = b->sim->program(b->sim->current());
    if (r == 0) recordSet(b->number, b->sim->current());
    return r;
}

LORVAN_EXPORT int RUN_COC(void* handle, int mode) {
    Board* b = boardOf(handle);
    if (b == nullptr) return kLorvanErrParameter;
    // Tested before the worker is stopped, so a wrong mode does not disturb a run in progress.
    if (mode != kLorvanRunSingle && mode != kLorvanRunContinuous) return kLorvanErrParameter;
    // A new run replaces the old one. Assigning to a std::thread that is still joinable would
    // terminate the process, so the old thread has to be joined first.
    stopWorker(*b);
    int d = 0, e = 0;
    b->sim->timing(&d, &e);
    std::lock_guard lk(b->m);
    // The timing is in milliseconds, the stored value in microseconds: an exposure of 20 gives
    // 20000.
    b->lastRunExposureUs = static_cast<float>(e) * 1000.0f;
    b->worker = std::thread(run, b, mode == kLorvanRunSingle);
    return 0;
}

// The second argument is ignored. Buffers not yet filled stay queued and serve the next RUN_COC.
LORVAN_EXPORT int STOP_COC(void* handle, int) {
    Board* b = boardOf(handle);
    if (b == nullptr) return kLorvanErrParameter;
    stopWorker(*b);
    return 0;
}

LORVAN_EXPORT int CLEAR_BOARD_BUFFER(void* handle) {
    Board* b = boardOf(handle);
    if (b == nullptr) return kLorvanErrParameter;
    std::lock_guard lk(b->m);
    // Clears the status of the waiting buffers only; a buffer that is already filled has left the
    // queue and keeps its result.
    for (int nr : b->queue) b->buffers[nr].status = 0;
    b->queue.clear();
    return 0;
}

LORVAN_EXPORT int SET_COC(void* handle, int mode, int trigger, int x1, int x2, int y1, int y2, int binHorz,
                          int binVert, char* table) {
    Board* b = boardOf(handle);
    if (b == nullptr) return kLorvanErrParameter;
    LorvantaSet s{mode, trigger, x1, x2, y1, y2, binHorz, binVert, tableOf(table)};
    const int r = b->sim->program(s);
    // The record follows sets the board accepted; after a refusal it still shows the previous one.
    // The timing table is not part of it.
    if (r == 0) recordSet(b->number, s);
    return r;
}

LORVAN_EXPORT int TEST_COC(void* handle, int* mode, int* trigger, int* x1, int* x2, int* y1, int* y2, int* binHorz,
                           int* binVert, char* table, int* tableLength) {
    Board* b = boardOf(handle);
    if (b == nullptr) return kLorvanErrParameter;
    int* v[] = {mode, trigger, x1, x2, y1, y2, binHorz, binVert};
    // These are inputs as well as outputs, so null is refused here, while GET_COC_SETTING just
    // skips null pointers.
    for (int* p : v)
        if (p == nullptr) return kLorvanErrParameter;
    if (table == nullptr || tableLength == nullptr || *tableLength <= 0) return kLorvanErrParameter;
    LorvantaSet s{*mode, *trigger, *x1, *x2, *y1, *y2, *binHorz, *binVert, tableOf(table)};
    // No correction needed: answers 0 and leaves the caller's values untouched. Otherwise region,
    // binning and table are written back; mode and trigger are not.
    if (!b->sim->correct(s)) return 0;
    *x1 = s.x1;
    *x2 = s.x2;
    *y1 = s.y1;
    *y2 = s.y2;
    *binHorz = s.binHorz;
    *binVert = s.binVert;
    // On entry tableLength is the room including the terminator, on return the length without it.
    // With room for 10, a corrected table of 12 characters comes back as 9 characters and length
    // 9.
    copyTable(table, std::min(*tableLength, static_cast<int>(kLorvanTableSize)), s.table);
    *tableLength = static_cast<int>(std::strlen(table));
    return kLorvanValuesChanged;
}

LORVAN_EXPORT int GET_COC_SETTING(void* handle, int* mode, int* trigger, int* x1, int* x2, int* y1, int* y2,
                                  int* binHorz, int* binVert, char* table, int tableLength) {
    Board* b = boardOf(handle);
    if (b == nullptr) return kLorvanErrParameter;
    const LorvantaSet s = b->sim->current();
    const int values[] = {s.mode, s.trigger, s.x1, s.x2, s.y1, s.y2, s.binHorz, s.binVert};
    int* out[] = {mode, trigger, x1, x2, y1, y2, binHorz, binVert};
    for (int i = 0; i < 8; ++i)
        if (out[i]) *out[i] = values[i];
    copyTable(table, tableLength, s.table);
    return 0;
}

// The caller must provide 48 bytes. The first int32 holds the record size, and fields not set
// below read 0.
LORVAN_EXPORT int GET_CAM_PARAM(void* handle, void* record) {
    Board* b = boardOf(handle);
    if (b == nullptr || record == nullptr) return kLorvanErrParameter;
    const auto c = b->sim->config();
    std::memset(record, 0, 48);
    putInt(record, 0, 48);
    putInt(record, 20, c.model);
    putInt(record, 24, c.sensor);
    putInt(record, 28, c.cameraNumber);
    putInt(record, 32, c.width);
    putInt(record, 36, c.height);
    return 0;
}

LORVAN_EXPORT int GET_CAM_VALUES(void* handle, void* record) {
    Board* b = boardOf(handle);
    if (b == nullptr || record == nullptr) return kLorvanErrParameter;
    const auto c = b->sim->config();
    int d = 0, e = 0;
    b->sim->timing(&d, &e);
    std::memset(record, 0, 36);
    putInt(record, 0, 36);
    putInt(record, 8, c.sensorTemp);
    putInt(record, 12, c.electronicsTemp);
    // Rounded up to whole milliseconds: with a scale of 1, a period of 33300000 ns gives 34.
    putInt(record, 16, static_cast<int>((b->sim->periodNs() * c.timeScale + 999999) / 1000000));
    putFloat(record, 24, static_cast<float>(e) * 1000.0f);
    {
        std::lock_guard lk(b->m);
        // Fixed when RUN_COC last started a run and 0 before the first, whereas offset 24 is taken
        // from the present timing.
        putFloat(record, 28, b->lastRunExposureUs);
    }
    putFloat(record, 32, static_cast<float>(d) * 1000.0f);
    return 0;
}

LORVAN_EXPORT int GET_CAM_SETTINGS(void* handle, void* record) {
    Board* b = boardOf(handle);
    if (b == nullptr || record == nullptr) return kLorvanErrParameter;
    std::memset(record, 0, 36);
    putInt(record, 0, 36);
    putInt(record, 32, b->sim->config().gain);
    return 0;
}

LORVAN_EXPORT int GETSIZES(void* handle, int* sensorWidth, int* sensorHeight, int* width, int* height, int* bits) {
    Board* b = boardOf(handle);
    if (b == nullptr) return kLorvanErrParameter;
    const auto c = b->sim->config();
    int w = 0, h = 0;
    // The image size is asked for separately from the sensor size, which comes from the
    // configuration. Null outputs are skipped.
    b->sim->imageSize(&w, &h);
    if (sensorWidth) *sensorWidth = c.width;
    if (sensorHeight) *sensorHeight = c.height;
    if (width) *width = w;
    if (height) *height = h;
    if (bits) *bits = c.bits;
    return 0;
}

#ifndef LORVAN_NO_DIALOG_NAME
LORVAN_EXPORT int GET_DIALOG_DLLNAME(void* handle, char* name, int size) {
    Board* b = boardOf(handle);
    if (b == nullptr || name == nullptr || size <= 0) return kLorvanErrParameter;
    const auto c = b->sim->config();
    std::string lib = c.dialogLibrary;
    // A library name in the configuration wins; the choice by model and sensor applies when it is
    // empty. Model 1 with sensor 10 gives lorv_qff, with sensor 12 lorv_nof.
    if (lib.empty()) {
        switch (c.model) {
        case 1: lib = (c.sensor >= 9 && c.sensor <= 11) ? "lorv_qff" : "lorv_nof"; break;
        case 2: lib = c.sensor == 33 ? "lorv_ti" : "lorv_nol"; break;
        case 3: lib = "lorv_ail"; break;
        case 5: lib = "lorv_mir"; break;
        case 7:
        case 8: lib = "lorv_qel"; break;
        default: lib = "lorv_nol"; break;
        }
    }
    // Refuses rather than cutting the name, as a shortened one would name another library. The 8
    // characters of lorv_nol need a size of at least 9.
    if (static_cast<int>(lib.size()) >= size) return kLorvanErrParameter;
    copyTable(name, size, lib);
    return 0;
}
#endif

// ---- buffer list -----------------------------------------------------------

LORVAN_EXPORT int ALLOCATE_BUFFER(void* handle, int* bufnr, int* size) {
    Board* b = boardOf(handle);
    if (b == nullptr || bufnr == nullptr || size == nullptr || *size <= 0) return kLorvanErrParameter;
    std::lock_guard lk(b->m);
    // The lowest free slot becomes the buffer number; with all 32 in use the answer is kErrBuffer.
    for (int i = 0; i < kMaxBuffers; ++i) {
        Buffer& buf = b->buffers[i];
        if (buf.memory) continue;
        // Whole blocks of 4096 bytes: 5000 becomes 8192 and 4096 stays 4096. The caller gets the
        // rounded size back through size.
        const int rounded = (*size + 4095) / 4096 * 4096;
        buf.memory = std::calloc(static_cast<std::size_t>(rounded), 1);
        if (buf.memory == nullptr) return kErrBuffer;
        buf.size = rounded;
        *size = rounded;
        *bufnr = i;
        return 0;
    }
    return kErrBuffer;
}

namespace {
// Call with the board lock held, and use the result only while holding it, since FREE_BUFFER can
// empty the slot afterwards.
Buffer* bufferOf(Board* b, int nr) {
    return (b && nr >= 0 && nr < kMaxBuffers && b->buffers[nr].memory) ? &b->buffers[nr] : nullptr;
}
}  // namespace

LORVAN_EXPORT int FREE_BUFFER(void* handle, int bufnr) {
    Board* b = boardOf(handle);
    if (b == nullptr) return kLorvanErrParameter;
    std::lock_guard lk(b->m);
    Buffer* buf = bufferOf(b, bufnr);
    if (buf == nullptr) return kErrBuffer;
    // Removed from the queue before the memory goes, so deliver cannot pick a freed buffer.
    b->queue.erase(std::remove(b->queue.begin(), b->queue.end(), bufnr), b->queue.end());
    freeBuffer(*buf);
    return 0;
}

LORVAN_EXPORT int SETBUFFER_EVENT(void* handle, int bufnr, HANDLE* event) {
    Board* b = boardOf(handle);
    if (b == nullptr || event == nullptr) return kLorvanErrParameter;
    std::lock_guard lk(b->m);
    Buffer* buf = bufferOf(b, bufnr);
    if (buf == nullptr) return kErrBuffer;
    // Each call creates a new event and replaces the stored handle; an earlier one is no longer
    // signalled but remains the caller's to close.
    buf->event = nyx_CreateEvent(TRUE, FALSE, nullptr);  // the caller closes it
    *event = buf->event;
    return buf->event ? 0 : kErrBuffer;
}

LORVAN_EXPORT int MAP_BUFFER(void* handle, int bufnr, void** address, int offset) {
    Board* b = boardOf(handle);
    if (b == nullptr || address == nullptr) return kLorvanErrParameter;
    std::lock_guard lk(b->m);
    Buffer* buf = bufferOf(b, bufnr);
    // The offset is checked against the rounded size. The address points straight into the
    // driver's block and holds until FREE_BUFFER or CLOSEBOARD.
    if (buf == nullptr || offset < 0 || offset >= buf->size) return kErrBuffer;
    *address = static_cast<char*>(buf->memory) + offset;
    return 0;
}

LORVAN_EXPORT int MAP_BUFFER_EX(void* handle, int bufnr, void** address, int offset) {
    return MAP_BUFFER(handle, bufnr, address, offset);
}

LORVAN_EXPORT int UNMAP_BUFFER(void* handle, int bufnr) {
    Board* b = boardOf(handle);
    if (b == nullptr) return kLorvanErrParameter;
    std::lock_guard lk(b->m);
    // Nothing was mapped, so there is nothing to undo; the call just confirms that the buffer
    // exists.
    return bufferOf(b, bufnr) ? 0 : kErrBuffer;
}

LORVAN_EXPORT int ADD_BUFFER_TO_LIST(void* handle, int bufnr, int size, int, int) {
    Board* b = boardOf(handle);
    if (b == nullptr) return kLorvanErrParameter;
    std::lock_guard lk(b->m);
    Buffer* buf = bufferOf(b, bufnr);
    // The size is only checked: deliver offers the whole buffer to the image, not this many bytes.
    if (buf == nullptr || size <= 0 || size > buf->size) return kErrBuffer;
    // A buffer may wait in the queue once. A second entry would let a later image overwrite the
    // first before it was read.
    if (std::find(b->queue.begin(), b->queue.end(), bufnr) != b->queue.end()) return kErrBuffer;
    buf->status = kLorvanBufferQueued;
    // Clears the signal of the previous image, so a wait after queueing ends with the new one. It
    // happens under the lock, before the image thread can see the entry.
    if (buf->event) nyx_ResetEvent(buf->event);
    b->queue.push_back(bufnr);
    return 0;
}

LORVAN_EXPORT int REMOVE_BUFFER_FROM_LIST(void* handle, int bufnr) {
    Board* b = boardOf(handle);
    if (b == nullptr) return kLorvanErrParameter;
    std::lock_guard lk(b->m);
    Buffer* buf = bufferOf(b, bufnr);
    if (buf == nullptr) return kErrBuffer;
    b->queue.erase(std::remove(b->queue.begin(), b->queue.end(), bufnr), b->queue.end());
    // A buffer filled in the meantime keeps its done status and image number. Removing one that is
    // not queued is no error.
    if (buf->status == kLorvanBufferQueued) buf->status = 0;
    return 0;
}

// Status record: int32 status word, int32 image number, int32 buffer size.
LORVAN_EXPORT int GETBUFFER_STATUS(void* handle, int bufnr, int, void* status, int size) {
    Board* b = boardOf(handle);
    if (b == nullptr || status == nullptr || size < 4) return kLorvanErrParameter;
    std::lock_guard lk(b->m);
    Buffer* buf = bufferOf(b, bufnr);
    if (buf == nullptr) return kErrBuffer;
    const std::uint32_t words[3] = {buf->status, buf->imageNumber, static_cast<std::uint32_t>(buf->size)};
    // Copies as much as the caller has room for, up to 12 bytes: a size of 8 yields status and
    // image number without the buffer size.
    std::memcpy(status, words, static_cast<std::size_t>(std::min(size, 12)));
    return 0;
}

// C linkage carries no parameter types, so a caller that binds by name would not notice a changed
// signature. These checks stop the build when a definition departs from its pointer type.
static_assert(std::is_same_v<decltype(&GETSIZES), PFN_GETSIZES>);
static_assert(std::is_same_v<decltype(&GETBUFFER_STATUS), PFN_GETBUFFER_STATUS>);
static_assert(std::is_same_v<decltype(&ADD_BUFFER_TO_LIST), PFN_ADD_BUFFER_TO_LIST>);
static_assert(std::is_same_v<decltype(&REMOVE_BUFFER_FROM_LIST), PFN_REMOVE_BUFFER_FROM_LIST>);
static_assert(std::is_same_v<decltype(&ALLOCATE_BUFFER), PFN_ALLOCATE_BUFFER>);
static_assert(std::is_same_v<decltype(&FREE_BUFFER), PFN_FREE_BUFFER>);
static_assert(std::is_same_v<decltype(&SETBUFFER_EVENT), PFN_SETBUFFER_EVENT>);
static_assert(std::is_same_v<decltype(&MAP_BUFFER), PFN_MAP_BUFFER>);
static_assert(std::is_same_v<decltype(&MAP_BUFFER_EX), PFN_MAP_BUFFER_EX>);
static_assert(std::is_same_v<decltype(&UNMAP_BUFFER), PFN_UNMAP_BUFFER>);
static_assert(std::is_same_v<decltype(&INITBOARD), PFN_LORVAN_INITBOARD>);
static_assert(std::is_same_v<decltype(&SET_COC), PFN_LORVAN_SET_COC>);
static_assert(std::is_same_v<decltype(&TEST_COC), PFN_LORVAN_TEST_COC>);
static_assert(std::is_same_v<decltype(&GET_COC_SETTING), PFN_LORVAN_GET_COC_SETTING>);
