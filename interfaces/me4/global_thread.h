// The global-shutter sCMOS camera (type 0x1310) on vq4_cl_me4: its
// acquisition thread, and the hooks through which the configuring calls
// (transfer parameters, image size, arm, close) load, re-sort and release the
// port's correction data.
//
// The correction data and the work buffer are used by the acquisition thread
// for every image and changed by the configuring thread; a per-port lock
// keeps the two apart, so a caller that releases the data while images
// arrive cannot pull them from under a running pass.
#pragma once

#include "cl_port.h"

#include "nyx_types.h"

#include <mutex>

namespace nyx::me4 {

// The lock of a port's correction data, work buffer and action bits.
std::mutex& gsLock(const nyx::cl::DriverEntry& e);

// The action bits as they stand (read under the lock).
DWORD gs_action_flag(const nyx::cl::DriverEntry& e);

// New action bits from a Transmit word: taken only with the global-shutter
// applet loaded and bits above the low byte, else the word becomes 0. Then
// bit 0x200 loads the defect list, 0x100 prepares the correction buffer for
// the image size and, from Set_Transfer_Parameters only (`fromSet`), 0x800
// releases everything.
void gs_take_actions(nyx::cl::DriverEntry& e, DWORD transmit, bool fromSet);
// A new image size with action bit 0x100: a correction buffer of that size.
void gs_size_changed(nyx::cl::DriverEntry& e, DWORD w, DWORD h);
// The camera's region after an arm (x0, x1, y0, y1, 0-based): the defect
// list is sorted again when it changed.
void gs_roi_changed(nyx::cl::DriverEntry& e, const WORD next[4]);
// Releases all correction data (close).
void gs_release(nyx::cl::DriverEntry& e);

// The acquisition thread of the global-shutter camera.
void global_thread(nyx::cl::DriverEntry* e);

}  // namespace nyx::me4
