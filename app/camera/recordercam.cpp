/*
 * Reads recorded images out of the camera's memory through library functions bound at run time.
 * The constructor binds them, SetCamera stores the handle, and Prepare then fetches the segment,
 * its counts, the image size and the buffer address that GetImage relies on. SetCamera drops the
 * ready state, so Prepare must succeed again before GetImage reads anything.
 */
#include "camera/recordercam.h"

#include "os/library.h"

#include <cstring>

namespace {

// Only ever clears the flag, so the caller sets it to 1 first; a single missing name then leaves
// it 0 and Prepare refuses.
template <class F>
void bind(void* library, const char* name, F& entry, std::uint8_t& loaded) {
    entry = reinterpret_cast<F>(nyx::os::librarySymbol(library, name));
    if (!entry) loaded = 0;
}

}  // namespace

CRecorderCam::CRecorderCam() {
    hLibrary = nyx::os::loadLibrary("vq4_cam").handle;
    bLoaded = 1;
    bind(hLibrary, "NYX_GetActiveRamSegment", pGetActiveRamSegment, bLoaded);
    bind(hLibrary, "NYX_GetNumberOfImagesInSegment", pGetNumberOfImagesInSegment, bLoaded);
    bind(hLibrary, "NYX_GetImage", pGetImage, bLoaded);
    bind(hLibrary, "NYX_GetSegmentImageSettings", pGetSegmentImageSettings, bLoaded);
    bind(hLibrary, "NYX_GetBuffer", pGetBuffer, bLoaded);
}

CRecorderCam::~CRecorderCam() {
    if (hLibrary) nyx::os::freeLibrary(hLibrary);
}

std::int32_t CRecorderCam::SetCamera(HANDLE camera) {
    hCamera = camera;
    bConfigured = 1;
    bReady = 0;
    return 0;
}

std::int32_t CRecorderCam::Prepare() {
    if (!bLoaded) return RECORDER_ERR_NO_LIBRARY;
    if (!bConfigured) return RECORDER_ERR_NO_CAMERA;
    // Cleared before the queries overwrite the stored values one by one: when a later query fails,
    // GetImage refuses to work with the half-updated mix.
    bReady = 0;
    NYX_ErrorCode r = pGetActiveRamSegment(hCamera, &wSegment);
    if (r != 0) return static_cast<std::int32_t>(r);
    DWORD valid = 0, maximum = 0;
    r = pGetNumberOfImagesInSegment(hCamera, wSegment, &valid, &maximum);
    if (r != 0) return static_cast<std::int32_t>(r);
    iCount = valid;
    iCapacity = maximum;
    WORD width = 0, height = 0, binX = 0, binY = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    r = pGetSegmentImageSettings(hCamera, wSegment, &width, &height, &binX, &binY, &x0, &y0, &x1, &y1);
    if (r != 0) return static_cast<std::int32_t>(r);
    iWidth = width;
    iHeight = height;
    HANDLE event = nullptr;
    r = pGetBuffer(hCamera, 0, &pBuffer, &event);
    if (r != 0) return static_cast<std::int32_t>(r);
    bReady = 1;
    return 0;
}

std::int32_t CRecorderCam::GetImage(std::uint32_t index, ImageRecord& image) {
    if (index >= iCapacity && bConfigured && bReady) return RECORDER_ERR_PARAMETER;
    // Only a prepared recorder knows its segment and a live buffer 0 (a new
    // camera, or a buffer the camera has since replaced, is not read through
    // an old address); an empty segment has nothing to wrap onto.
    if (!bReady || iCapacity == 0 || !image.pixels) return RECORDER_ERR_PARAMETER;
    // Summed in 64 bits so that two large 32-bit values cannot overflow before the wrap. With
    // capacity 100 and write index 5, index 97 gives 102, wraps to 2 and asks for image 3.
    std::uint64_t at = std::uint64_t(index) + iWriteIndex;
    if (at >= iCapacity) at %= iCapacity;
    // The camera numbers the images of a segment from 1.
    const DWORD number = static_cast<DWORD>(at + 1);
    const NYX_ErrorCode r = pGetImage(hCamera, wSegment, number, number, 0);
    // Copies two bytes per pixel, so the caller's buffer must hold width times height 16-bit
    // values; on an error it stays unchanged.
    if (r == 0) std::memcpy(image.pixels, pBuffer, std::size_t(iWidth) * std::size_t(iHeight) * 2);
    return static_cast<std::int32_t>(r);
}

std::int32_t CRecorderCam::GetImageInfo(std::uint32_t index, ImageRecord&) {
    if (index >= iCapacity && bConfigured && bReady) return RECORDER_ERR_PARAMETER;
    return 0;
}

// The result is 0 even though no pointer is available, so callers must test the pointer itself.
std::int32_t CRecorderCam::GetImagePointer(std::int32_t, void** pixels) {
    if (pixels) *pixels = nullptr;
    return 0;
}
