// The Brevisto driver library "QORUM": its entry points as the camera class
// binds them (every one returns 0 or a negative driver error) and the one
// process-wide table every CKamQorum binds again when it is made.
#pragma once

#include "nyx_boarddriver.h"

#include <cstdint>

namespace qorum {

struct DriverTable {
    int (*INITBOARD)(int board, void** handle) = nullptr;
    int (*CLOSEBOARD)(void** handle) = nullptr;
    int (*RESETBOARD)(void* handle) = nullptr;
    int (*GETBOARDPAR)(void* handle, void* words, int size) = nullptr;
    int (*GETBOARDVAL)(void* handle, int index, int* value) = nullptr;
    int (*SETMODE)(void* handle, int mode, int level, int exposure, int binning, int vbin, int gain, int value11,
                   int size, int zero) = nullptr;
    int (*TRIGGER_CAMERA)(void* handle) = nullptr;
    int (*START_CAMERA)(void* handle) = nullptr;
    int (*STOP_CAMERA)(void* handle) = nullptr;
    PFN_GETSIZES GETSIZES = nullptr;
    int (*READTEMPERATURE)(void* handle, int* temperature) = nullptr;
    PFN_GETBUFFER_STATUS GETBUFFER_STATUS = nullptr;
    PFN_ADD_BUFFER_TO_LIST ADD_BUFFER_TO_LIST = nullptr;
    PFN_REMOVE_BUFFER_FROM_LIST REMOVE_BUFFER_FROM_LIST = nullptr;
    PFN_ALLOCATE_BUFFER ALLOCATE_BUFFER = nullptr;
    PFN_FREE_BUFFER FREE_BUFFER = nullptr;
    PFN_SETBUFFER_EVENT SETBUFFER_EVENT = nullptr;
    int (*READEEPROM)(void* handle, int address, int size, void* data) = nullptr;
    int (*READVERSION)(void* handle, int component, char* text, int size) = nullptr;
};

// The table the Brevisto cameras call through. It is filled by a successful
// binding and emptied when the last bound camera lets its library go, so no
// call can reach a library that is no longer loaded.
const DriverTable& driver();
// Binds every entry point from the module into the table; false (and the
// table left as it was) when one is missing.
bool bindDriver(void* module);
// A bound camera lets its library go; the last one empties the table.
void releaseDriver();

// The driver's text of an error code 0..-233 ("" for codes without one).
const char* errorText(int code);

}  // namespace qorum
