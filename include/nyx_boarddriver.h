// The buffer-list interface of the board-camera drivers (both Lorvanta
// driver generations and the Brevisto driver), as the camera buffers bind it
// by name from the driver library. Every function takes the board handle the
// driver's open gave and returns 0 or a negative driver error code.
//
// Addresses are full pointers in every generation: MAP_BUFFER and
// MAP_BUFFER_EX both deliver the buffer's address as a void*.
//
// A driver library exports these names with C linkage; it can check its
// definitions against the types below (decltype(&GETSIZES) == PFN_GETSIZES).
#pragma once

#include "nyx_types.h"

extern "C" {

// Sizes of the board's camera: the sensor, then the image of the current
// setting (after binning) and its bits per pixel.
typedef int (*PFN_GETSIZES)(void* board, int* sensorWidth, int* sensorHeight, int* width, int* height, int* bits);
// Status of one buffer: mode 0 writes `size` bytes of status into `status`.
typedef int (*PFN_GETBUFFER_STATUS)(void* board, int bufnr, int mode, void* status, int size);
// Queues a buffer for the next image; value1 and value2 are 0.
typedef int (*PFN_ADD_BUFFER_TO_LIST)(void* board, int bufnr, int size, int value1, int value2);
typedef int (*PFN_REMOVE_BUFFER_FROM_LIST)(void* board, int bufnr);
// Allocates a buffer: *bufnr receives its number; *size in: bytes asked
// for, out: bytes allocated.
typedef int (*PFN_ALLOCATE_BUFFER)(void* board, int* bufnr, int* size);
typedef int (*PFN_FREE_BUFFER)(void* board, int bufnr);
// The event the driver sets when the buffer is filled; the caller closes it.
typedef int (*PFN_SETBUFFER_EVENT)(void* board, int bufnr, HANDLE* event);
// Maps the buffer into the process from byte `offset` on.
typedef int (*PFN_MAP_BUFFER)(void* board, int bufnr, void** address, int offset);
typedef int (*PFN_MAP_BUFFER_EX)(void* board, int bufnr, void** address, int offset);
typedef int (*PFN_UNMAP_BUFFER)(void* board, int bufnr);

}  // extern "C"
