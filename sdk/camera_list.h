// The camera object's initial contents and the process-wide list of open
// cameras. A camera handle is the object's address; it is valid exactly
// while it is in the list, and nothing dereferences a handle before the list
// has confirmed it.
#pragma once

#include "nyx_structures.h"

#include <vector>

namespace nyx::sdk {

// Zeroes the object, sets the fallback values and sizes, and logs the layout
// when logging is on.
void FillCamera(NYX_Camera* camera);

// True when the handle equals the address of an open camera. Compares
// addresses only: a stale or foreign handle is never touched.
bool CheckHandle(const void* handle);
// The camera behind a handle, or null when the handle is not an open camera.
inline NYX_Camera* cameraOf(HANDLE ph) { return CheckHandle(ph) ? static_cast<NYX_Camera*>(ph) : nullptr; }

// Insertion at the head; removal by address (an address not in the list is
// ignored).
void insertCamera(NYX_Camera* camera);
void removeCamera(NYX_Camera* camera);
// Open cameras, most recently opened first.
std::vector<NYX_Camera*> openCameras();
std::size_t openCameraCount();
// Empties the list (library attach); the objects are not touched.
void clearCameraList();

// Ports on which an open failed since the last reset, for the Camera Link
// grabber types 2, 3, 4 and 7 (ports 0..19). Other types and ports are ignored.
constexpr int kFailedPortCount = 20;
void markFailedPort(int interfaceType, int port);
void unmarkFailedPort(int interfaceType, int port);
bool isFailedPort(int interfaceType, int port);
void clearFailedPorts();
// Ports another process holds that the scan under way went past (it asks
// each port once); no failed ports: the next scan asks them again. Same
// types and ports.
void markHeldPort(int interfaceType, int port, bool held);
bool isHeldPort(int interfaceType, int port);
void clearHeldPorts();

// The camera number at the interface (the port) to try next for a type:
// the lowest of 0..39 not used by an open camera of the type (skipping
// failed ports and those the scan under way found held); 40 when none is free.
constexpr int kMaxCameraNumber = 40;
int NextCameraNumber(int interfaceType);

}  // namespace nyx::sdk
