// A buffer-list board driver for the camera buffer tests. One source, built
// three times: complete, without MAP_BUFFER_EX (TESTBOARD_NO_MAP_EX) and
// without UNMAP_BUFFER (TESTBOARD_NO_UNMAP). Buffers are heap blocks; every
// call is logged by name, and the test sets the reported image format and
// fills a buffer as an image would.
#include "nyx_boarddriver.h"
#include "os/handles.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

// Imitates a board driver in memory, where a buffer number is an index into the sixteen slots of
// one static Board. ALLOCATE_BUFFER gives a free slot its memory, the other buffer calls reach it
// through find, and FREE_BUFFER empties it for reuse. Each exported function locks the board's
// mutex before it touches this state. The testboard_ functions set the format that GETSIZES
// reports and read back the call log and the number of live buffers. The driver handle is ignored,
// so all handles share the same buffers.
#define TB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A non-null memory pointer is what marks a slot as allocated; there is no separate flag.
struct Buffer {
    void* memory = nullptr;
    int size = 0;
    HANDLE event = nullptr;
    bool queued = false;
};

struct Board {
    std::mutex m;
    Buffer buffers[16];
    int width = 640, height = 480, bits = 12;
    int extraBytes = 0;  // the driver rounds allocations up by this much
    std::string calls;
};

Board& board() {
    static Board b;
    return b;
}

// Takes no lock itself: the caller must already hold the mutex, which is not recursive. The same
// holds for find.
void log(const char* name) { board().calls += std::string(name) + ";"; }

// Gives null both for a number outside 0 to 15 and for a slot without memory, so callers answer
// both with kBadBuffer.
Buffer* find(int nr) { return nr >= 0 && nr < 16 && board().buffers[nr].memory ? &board().buffers[nr] : nullptr; }

constexpr int kBadBuffer = -20;

}  // namespace

TB_EXPORT int GETSIZES(void*, int* sensorWidth, int* sensorHeight, int* width, int* height, int* bits) {
    std::lock_guard<std::mutex> lk(board().m);
    log("GETSIZES");
    *sensorWidth = board().width;
    *sensorHeight = board().height;
    *width = board().width;
    *height = board().height;
    *bits = board().bits;
    return 0;
}

TB_EXPORT int GETBUFFER_STATUS(void*, int bufnr, int, void* status, int size) {
    std::lock_guard<std::mutex> lk(board().m);
    log("GETBUFFER_STATUS");
    Buffer* b = find(bufnr);
    if (!b || size < 4) return kBadBuffer;
    // The status is 1 while the buffer is queued and 0 otherwise, written as four bytes, hence the
    // size check before it.
    const std::uint32_t v = b->queued ? 1u : 0u;
    std::memcpy(status, &v, 4);
    return 0;
}

TB_EXPORT int ADD_BUFFER_TO_LIST(void*, int bufnr, int size, int, int) {
    std::lock_guard<std::mutex> lk(board().m);
    log("ADD_BUFFER_TO_LIST");
    Buffer* b = find(bufnr);
    // The limit is the rounded-up size: a request for 1000 bytes with extraBytes 24 allows up to
    // 1024.
    if (!b || size > b->size) return kBadBuffer;
    b->queued = true;
    return 0;
}

TB_EXPORT int REMOVE_BUFFER_FROM_LIST(void*, int bufnr) {
    std::lock_guard<std::mutex> lk(board().m);
    log("REMOVE_BUFFER_FROM_LIST");
    Buffer* b = find(bufnr);
    if (!b) return kBadBuffer;
    // Removing a buffer that is not queued also succeeds.
    b->queued = false;
    return 0;
}

TB_EXPORT int ALLOCATE_BUFFER(void*, int* bufnr, int* size) {
    std::lock_guard<std::mutex> lk(board().m);
    log("ALLOCATE_BUFFER");
    // The lowest free slot wins, so a freed number is handed out again before higher unused ones.
    for (int i = 0; i < 16; ++i) {
        Buffer& b = board().buffers[i];
        if (b.memory) continue;
        // size is read as the request and later overwritten with the rounded size, so the caller
        // learns what it really got.
        b.size = *size + board().extraBytes;
        b.memory = std::calloc(static_cast<std::size_t>(b.size), 1);
        *size = b.size;
        *bufnr = i;
        return 0;
    }
    // Reached when no slot could be filled; bufnr and size then keep the caller's values.
    return -30;
}

TB_EXPORT int FREE_BUFFER(void*, int bufnr) {
    std::lock_guard<std::mutex> lk(board().m);
    log("FREE_BUFFER");
    Buffer* b = find(bufnr);
    if (!b) return kBadBuffer;
    std::free(b->memory);
    *b = Buffer{};
    return 0;
}

TB_EXPORT int SETBUFFER_EVENT(void*, int bufnr, HANDLE* event) {
    std::lock_guard<std::mutex> lk(board().m);
    log("SETBUFFER_EVENT");
    Buffer* b = find(bufnr);
    if (!b) return kBadBuffer;
    b->event = nyx_CreateEvent(TRUE, FALSE, nullptr);  // the caller closes it
    *event = b->event;
    return 0;
}

TB_EXPORT int MAP_BUFFER(void*, int bufnr, void** address, int offset) {
    std::lock_guard<std::mutex> lk(board().m);
    log("MAP_BUFFER");
    Buffer* b = find(bufnr);
    if (!b) return kBadBuffer;
    *address = static_cast<char*>(b->memory) + offset;
    return 0;
}

#ifndef TESTBOARD_NO_MAP_EX
// Gives the same address as MAP_BUFFER; the different name in the log tells a test which of the
// two was called.
TB_EXPORT int MAP_BUFFER_EX(void*, int bufnr, void** address, int offset) {
    std::lock_guard<std::mutex> lk(board().m);
    log("MAP_BUFFER_EX");
    Buffer* b = find(bufnr);
    if (!b) return kBadBuffer;
    *address = static_cast<char*>(b->memory) + offset;
    return 0;
}
// Ties the export to the driver header's function type, so a changed signature stops the build
// instead of being called through a mismatched pointer.
static_assert(std::is_same_v<decltype(&MAP_BUFFER_EX), PFN_MAP_BUFFER_EX>);
#endif

#ifndef TESTBOARD_NO_UNMAP
TB_EXPORT int UNMAP_BUFFER(void*, int bufnr) {
    std::lock_guard<std::mutex> lk(board().m);
    log("UNMAP_BUFFER");
    // Mapping only handed out the heap address, so there is nothing to undo and just the number is
    // checked.
    return find(bufnr) ? 0 : kBadBuffer;
}
static_assert(std::is_same_v<decltype(&UNMAP_BUFFER), PFN_UNMAP_BUFFER>);
#endif

static_assert(std::is_same_v<decltype(&GETSIZES), PFN_GETSIZES>);
static_assert(std::is_same_v<decltype(&GETBUFFER_STATUS), PFN_GETBUFFER_STATUS>);
static_assert(std::is_same_v<decltype(&ADD_BUFFER_TO_LIST), PFN_ADD_BUFFER_TO_LIST>);
static_assert(std::is_same_v<decltype(&REMOVE_BUFFER_FROM_LIST), PFN_REMOVE_BUFFER_FROM_LIST>);
static_assert(std::is_same_v<decltype(&ALLOCATE_BUFFER), PFN_ALLOCATE_BUFFER>);
static_assert(std::is_same_v<decltype(&FREE_BUFFER), PFN_FREE_BUFFER>);
static_assert(std::is_same_v<decltype(&SETBUFFER_EVENT), PFN_SETBUFFER_EVENT>);
static_assert(std::is_same_v<decltype(&MAP_BUFFER), PFN_MAP_BUFFER>);

// ---- test controls ----------------------------------------------------------

TB_EXPORT void testboard_set_format(int width, int height, int bits, int extraBytes) {
    std::lock_guard<std::mutex> lk(board().m);
    board().width = width;
    board().height = height;
    board().bits = bits;
    // Affects later allocations only; existing buffers keep their size.
    board().extraBytes = extraBytes;
}

// The calls since the last look, "NAME;NAME;..."; cleared.
TB_EXPORT int testboard_take_calls(char* out, int size) {
    std::lock_guard<std::mutex> lk(board().m);
    // Taken before the copy, so the full length is returned even if the text is cut: with size 8,
    // "GETSIZES;" arrives as "GETSIZE" and 9 is returned.
    const int n = static_cast<int>(board().calls.size());
    if (out && size > 0) {
        std::strncpy(out, board().calls.c_str(), static_cast<std::size_t>(size) - 1);
        out[size - 1] = '\0';
    }
    // Runs even without an output buffer, so a call with null simply discards the log.
    board().calls.clear();
    return n;
}

// Buffers still allocated.
TB_EXPORT int testboard_allocated(void) {
    std::lock_guard<std::mutex> lk(board().m);
    int n = 0;
    for (const Buffer& b : board().buffers) n += b.memory != nullptr;
    return n;
}
