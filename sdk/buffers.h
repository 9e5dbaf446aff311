// Image buffer bookkeeping shared by the buffer and image-read exports and by
// the camera close: the process-wide list of buffer addresses, the size of
// one image request, and which numbers are handed to the interface library.
#pragma once

#include "nyx_structures.h"

#include <cstdint>

namespace nyx::sdk {

// ---- the process-wide buffer list ------------------------------------------

// Adds an address at the front. sdkOwned: page memory the SDK mapped with
// `bytes` bytes (released by the list when it is emptied); caller memory is
// listed so that it is not registered twice, but never released.
void listAdd(void* address, std::uint64_t bytes, bool sdkOwned);
// Removes the first entry with this address; false when none.
bool listRemove(const void* address);
bool listContains(const void* address);
std::size_t listCount();
// Releases the SDK's memory of every entry still listed (each exactly once)
// and empties the list: the last camera close and the library unload.
void releaseBufferList();

// ---- records ------------------------------------------------------------------

// A number 0..15 whose record address is on the list.
bool bufferAvailable(const NYX_Camera& camera, int number);
// True when the handle still owns a buffer (the close warns about it).
bool hasAllocatedBuffers(const NYX_Camera& camera);
// Frees a record: unlists it, releases SDK memory, closes an event the SDK
// made, clears the record and lowers the count.
void freeRecord(NYX_Camera& camera, int number);
// The close of a camera: frees records 0..15 that are still allocated,
// stopping once the list is empty. The port is closed before, so nothing is
// queued any more; should it still be open, its queue is cancelled first.
void releaseCameraBuffers(NYX_Camera* camera);
// Forgets a camera's buffers without freeing their memory or events: its
// interface library's acquisition thread outlived the close and may still
// write into one (the memory is given up for the rest of the process).
void abandonCameraBuffers(NYX_Camera* camera);

// ---- buffers handed to the interface library ----------------------------------

void markQueued(const NYX_Camera& camera, int number);
// A number taken anew is not queued, whatever an earlier object at the same
// address left behind.
void markNotQueued(const NYX_Camera& camera, int number);
// The interface library no longer holds any buffer of this camera (a cancel
// returned, the pending count is 0, the camera closes).
void clearQueued(const NYX_Camera& camera);
// True while the interface library may still write into the buffer: it was
// queued, its event is not set and the library reports buffers pending.
bool stillQueued(NYX_Camera& camera, int number);

// ---- sizes ----------------------------------------------------------------------

// Metadata lines for an image of width x while metadata mode is on: the
// ceiling of wMetaDataSize / x, at least 1; 0 with metadata off or width 0.
std::uint64_t metadataLines(const NYX_Camera& camera, std::uint64_t x);
bool metadataOn(const NYX_Camera& camera);

// Bytes of one image request. segment 0: a queued live image (active segment,
// software ROI); 1..4: a read from that segment (no software ROI). The
// picture falls back to the sensor ROI, then the transfer mode shapes it,
// the record's image size caps it and metadata lines are added.
std::uint64_t requestSize(const NYX_Camera& camera, const NYX_APIBuffer& record, int segment);

// The Ex forms of the add and read exports: checks the handle, the buffer
// number and that the record is allocated (refusing under exportName), then
// gives the record the image size of x * y pixels of whole bytes for `bits`,
// capped at 32 bits. NYX_NOERROR when the record is ready.
NYX_ErrorCode setPictureSize(const char* exportName, HANDLE ph, SHORT nr, WORD x, WORD y, WORD bits);

// The interface handle is usable: connected bit set and a handle given.
bool interfaceConnected(const NYX_Camera& camera);

// Reads the status word the interface library writes from its own thread.
DWORD loadStatusWord(const DWORD* word);

}  // namespace nyx::sdk
