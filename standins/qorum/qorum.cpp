// The Brevisto driver library "QORUM" over the simulated Brevisto boards.
// Every entry point returns 0 or a negative driver error; a handle that is
// not one this library gave out answers "wrong parameter". Test builds of
// this source leave out one entry point (QORUM_WITHOUT_<NAME>).
#include "nyx_boarddriver.h"
#include "sim/brevisto_board.h"

#include <cstdint>
#include <type_traits>

// C linkage keeps the exported names unmangled, and default visibility exports them even when the
// build hides symbols by default.
#define QORUM_API extern "C" __attribute__((visibility("default")))

using nyx::sim::BrevistoBoard;
using nyx::sim::BrevistoBoards;
namespace bv = nyx::sim::bv;

namespace {

// Handles are looked up among the simulated boards instead of being cast, so a foreign pointer is
// not dereferenced here.
BrevistoBoard* boardOf(void* handle) { return BrevistoBoards::instance().fromHandle(handle); }

}  // namespace

// Declares b for the rest of the function and returns unless the handle belongs to an open board.
// An entry point that uses it therefore works only between INITBOARD and CLOSEBOARD.
#define QORUM_BOARD(h)                      \
    BrevistoBoard* b = boardOf(h);          \
    if (!b || !b->isOpen()) return bv::kWrongParameter

// ---- board ------------------------------------------------------------------

QORUM_API int INITBOARD(int board, void** handle) {
    // The sign is tested before the cast below, which would turn -1 into 4294967295.
    if (!handle || board < 0) return bv::kWrongParameter;
    *handle = nullptr;
    BrevistoBoard* b = BrevistoBoards::instance().board(static_cast<unsigned>(board));
    if (!b) return bv::kNoBoard;
    const int r = b->open();
    // The handle is the board's own address and is given out only when open() returns 0. After a
    // missing board or a failed open the caller is left with the null stored above.
    if (r == 0) *handle = b;
    return r;
}

QORUM_API int CLOSEBOARD(void** handle) {
    // Must come before QORUM_BOARD, which reads through the pointer. The caller's variable is
    // cleared at the end; other copies of the handle are not, and depend on the isOpen() test.
    if (!handle) return bv::kWrongParameter;
    QORUM_BOARD(*handle);
    b->close();
    *handle = nullptr;
    return 0;
}

// Does the same as STOP_CAMERA: both end in stop().
QORUM_API int RESETBOARD(void* handle) {
    QORUM_BOARD(handle);
    return b->stop();
}

QORUM_API int GETBOARDPAR(void* handle, void* buffer, int size) {
    QORUM_BOARD(handle);
    return b->boardPar(static_cast<std::int32_t*>(buffer), size);
}

QORUM_API int GETBOARDVAL(void* handle, int index, int* value) {
    QORUM_BOARD(handle);
    // The cast relies on int being 32 bits wide.
    return b->boardVal(index, reinterpret_cast<std::int32_t*>(value));
}

QORUM_API int SETMODE(void* handle, int mode, int level, int exposure, int binning, int vbin, int gain,
                      int eleventh, int size, int zero) {
    QORUM_BOARD(handle);
    // All nine arguments are plain ints passed by position, so swapping two would still compile.
    return b->setMode(mode, level, exposure, binning, vbin, gain, eleventh, size, zero);
}

QORUM_API int TRIGGER_CAMERA(void* handle) {
    QORUM_BOARD(handle);
    return b->trigger();
}

QORUM_API int START_CAMERA(void* handle) {
    QORUM_BOARD(handle);
    return b->start();
}

QORUM_API int STOP_CAMERA(void* handle) {
    QORUM_BOARD(handle);
    return b->stop();
}

QORUM_API int GETSIZES(void* handle, int* sensorWidth, int* sensorHeight, int* width, int* height, int* bits) {
    QORUM_BOARD(handle);
    return b->sizes(sensorWidth, sensorHeight, width, height, bits);
}

QORUM_API int READTEMPERATURE(void* handle, int* temperature) {
    QORUM_BOARD(handle);
    return b->temperature(temperature);
}

// The head's EEPROM is not simulated: every byte reads 0xFF.
QORUM_API int READEEPROM(void* handle, int address, int size, void* data) {
    QORUM_BOARD(handle);
    // Up to 65536 bytes can be read in one call; 65537 is refused. The address is tested only for
    // its sign, as it has no effect on the data.
    if (!data || address < 0 || size <= 0 || size > 0x10000) return bv::kWrongParameter;
    auto* p = static_cast<unsigned char*>(data);
    for (int i = 0; i < size; ++i) p[i] = 0xFF;
    return 0;
}

#ifndef QORUM_WITHOUT_READVERSION
// The guard can drop this function without touching the assertions at the end, since none of them
// names it.
QORUM_API int READVERSION(void* handle, int component, char* text, int size) {
    QORUM_BOARD(handle);
    return b->version(component, text, size);
}
#endif

// ---- buffers ------------------------------------------------------------------

QORUM_API int GETBUFFER_STATUS(void* handle, int bufnr, int mode, void* status, int size) {
    QORUM_BOARD(handle);
    // Only mode 0 is accepted; any other value returns before the board is asked, leaving status
    // unwritten.
    if (mode != 0) return bv::kWrongParameter;
    return b->bufferStatus(bufnr, status, size);
}

QORUM_API int ADD_BUFFER_TO_LIST(void* handle, int bufnr, int size, int value1, int value2) {
    QORUM_BOARD(handle);
    // Both extra values must be 0, otherwise nothing is queued.
    if (value1 != 0 || value2 != 0) return bv::kWrongParameter;
    return b->addToList(bufnr, size);
}

QORUM_API int REMOVE_BUFFER_FROM_LIST(void* handle, int bufnr) {
    QORUM_BOARD(handle);
    return b->removeFromList(bufnr);
}

// Unlike the other buffer calls, this one takes bufnr by address; they take the plain number.
QORUM_API int ALLOCATE_BUFFER(void* handle, int* bufnr, int* size) {
    QORUM_BOARD(handle);
    return b->allocate(bufnr, size);
}

QORUM_API int FREE_BUFFER(void* handle, int bufnr) {
    QORUM_BOARD(handle);
    return b->freeBuffer(bufnr);
}

QORUM_API int SETBUFFER_EVENT(void* handle, int bufnr, HANDLE* event) {
    QORUM_BOARD(handle);
    return b->bufferEvent(bufnr, event);
}

// Both map calls give a full pointer.
QORUM_API int MAP_BUFFER(void* handle, int bufnr, void** address, int offset) {
    QORUM_BOARD(handle);
    return b->map(bufnr, address, offset);
}

// Same body as MAP_BUFFER, but exported under its own name because the header has a separate
// function type for it.
QORUM_API int MAP_BUFFER_EX(void* handle, int bufnr, void** address, int offset) {
    QORUM_BOARD(handle);
    return b->map(bufnr, address, offset);
}

QORUM_API int UNMAP_BUFFER(void* handle, int bufnr) {
    QORUM_BOARD(handle);
    return b->unmap(bufnr);
}

// These compare ten entry points with the function pointer types from the header. Changing a
// parameter here, say bufnr to unsigned, stops the build instead of letting a caller use the wrong
// signature through a pointer. The other entry points, SETMODE among them, are not checked, so
// their signatures must be kept in step by hand.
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
