/*
 * Tracks who owns image buffer memory and works out how many bytes an image request needs. A
 * buffer is known in up to three places: the process-wide address list, the record inside the
 * camera object, and a per-camera mask of numbers handed to the interface library. The list
 * decides whether memory may still be released, so freeing a record unlists the address first and
 * acts on the result. The list and the masks have a mutex each, never held together here. Camera
 * records have no lock of their own, so callers must keep two threads off the same record.
 */
#include "buffers.h"

#include "camera_list.h"
#include "frames.h"

#include "os/handles.h"
#include "os/page_memory.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <map>
#include <mutex>

namespace nyx::sdk {

namespace {

// bytes and sdkOwned serve releaseBufferList alone; freeRecord goes by the size and external flag
// in the camera's record, so the two must agree.
struct ListEntry {
    void* address;
    std::uint64_t bytes;
    bool sdkOwned;
};

// Leaked on purpose: the unload path may run from static destructors.
std::mutex& listMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::list<ListEntry>& bufferList() {
    static auto* l = new std::list<ListEntry>;
    return *l;
}

// Numbers handed to Set_Image_Buffer per camera object, one bit per number.
std::mutex& queuedMutex() {
    static auto* m = new std::mutex;
    return *m;
}
// The key is the object's address and is never dereferenced; a missing entry means that nothing is
// queued.
std::map<const NYX_Camera*, std::uint16_t>& queuedMap() {
    static auto* q = new std::map<const NYX_Camera*, std::uint16_t>;
    return *q;
}

bool validNumber(int n) { return n >= 0 && n < NYX_MAX_BUFFERS; }

}  // namespace

// Duplicates are not rejected: an address added twice has two entries and needs two listRemove
// calls.
void listAdd(void* address, std::uint64_t bytes, bool sdkOwned) {
    std::lock_guard lock(listMutex());
    bufferList().push_front(ListEntry{address, bytes, sdkOwned});
}

bool listRemove(const void* address) {
    std::lock_guard lock(listMutex());
    auto& l = bufferList();
    auto it = std::find_if(l.begin(), l.end(), [&](const ListEntry& e) { return e.address == address; });
    if (it == l.end()) return false;
    l.erase(it);
    return true;
}

bool listContains(const void* address) {
    // Cleared records hold a null address, which must never count as available.
    if (address == nullptr) return false;
    std::lock_guard lock(listMutex());
    const auto& l = bufferList();
    return std::any_of(l.begin(), l.end(), [&](const ListEntry& e) { return e.address == address; });
}

std::size_t listCount() {
    std::lock_guard lock(listMutex());
    return bufferList().size();
}

void releaseBufferList() {
    std::list<ListEntry> taken;
    {
        std::lock_guard lock(listMutex());
        // Swapping under the lock hands every entry to one caller, so no page is freed twice, and
        // freePages then runs without the lock.
        taken.swap(bufferList());
    }
    for (const ListEntry& e : taken) {
        if (e.sdkOwned && e.address) nyx::os::freePages(e.address, static_cast<std::size_t>(e.bytes));
    }
}

bool bufferAvailable(const NYX_Camera& camera, int number) {
    if (!validNumber(number)) return false;
    return listContains(camera.strAPIManager.strNYXBuf[number].wBuf);
}

bool hasAllocatedBuffers(const NYX_Camera& camera) {
    if (camera.strAPIManager.wBufferCount > 0) return true;
    for (const NYX_APIBuffer& b : camera.strAPIManager.strNYXBuf)
        if (b.dwStatusDll & NYX_BUFFER_ALLOCATED) return true;
    return false;
}

void freeRecord(NYX_Camera& camera, int number) {
    NYX_APIManagement& api = camera.strAPIManager;
    NYX_APIBuffer& b = api.strNYXBuf[number];
    // The result of listRemove gates the release: if releaseBufferList already took the entry, the
    // pages are gone and must not be freed again. External memory is unlisted and left to the
    // caller.
    if (listRemove(b.wBuf) && !(b.dwStatusDll & NYX_BUFFER_EXTERNAL))
        nyx::os::freePages(b.wBuf, b.dwBufferSize);
    // An event supplied by the caller lacks the owned flag; its handle is dropped below but stays
    // open.
    if ((b.dwStatusDll & NYX_BUFFER_EVENT_OWNED) && b.hEvent) nyx_CloseHandle(b.hEvent);
    b.wBuf = nullptr;
    b.dwBufferSize = 0;
    b.dwStatusDll = 0;
    b.hEvent = nullptr;
    b.wSize = sizeof(NYX_APIBuffer);
    if (api.wBufferCount > 0) --api.wBufferCount;
    markNotQueued(camera, number);
}

void releaseCameraBuffers(NYX_Camera* camera) {
    if (camera == nullptr) return;
    NYX_APIManagement& api = camera->strAPIManager;
    // The cancel has to come before any page is freed, or the library could write into released
    // memory.
    if (interfaceConnected(*camera) && api.strEntryPoints.Cancel_Images) api.strEntryPoints.Cancel_Images(api.hInterface);
    clearQueued(*camera);
    for (int n = 0; n < NYX_MAX_BUFFERS; ++n) {
        if (listCount() == 0) break;
        if (bufferAvailable(*camera, n)) freeRecord(*camera, n);
    }
    std::lock_guard lock(queuedMutex());
    queuedMap().erase(camera);
}

void abandonCameraBuffers(NYX_Camera* camera) {
    if (camera == nullptr) return;
    NYX_APIManagement& api = camera->strAPIManager;
    for (NYX_APIBuffer& b : api.strNYXBuf) {
        // Unlisting is what keeps the pages mapped: releaseBufferList would otherwise free them
        // later. Records whose address is not listed stay as they are.
        if (b.wBuf == nullptr || !listRemove(b.wBuf)) continue;
        b.wBuf = nullptr;
        b.hEvent = nullptr;
        b.dwStatusDll = 0;
        b.dwBufferSize = 0;
        if (api.wBufferCount > 0) --api.wBufferCount;
    }
    clearQueued(*camera);
}

void markQueued(const NYX_Camera& camera, int number) {
    std::lock_guard lock(queuedMutex());
    // Number 3 sets 1 << 3 = 0x0008. The number must be 0..15, as the cast drops higher bits;
    // operator[] starts a new camera with an empty mask.
    queuedMap()[&camera] |= static_cast<std::uint16_t>(1u << number);
}

void markNotQueued(const NYX_Camera& camera, int number) {
    std::lock_guard lock(queuedMutex());
    auto it = queuedMap().find(&camera);
    if (it != queuedMap().end()) it->second &= static_cast<std::uint16_t>(~(1u << number));
}

void clearQueued(const NYX_Camera& camera) {
    std::lock_guard lock(queuedMutex());
    queuedMap().erase(&camera);
}

// Asks the cheapest source first: the mask, then the event, then the library. The mutex is
// released before the later steps because markNotQueued and clearQueued lock it again.
bool stillQueued(NYX_Camera& camera, int number) {
    {
        std::lock_guard lock(queuedMutex());
        auto it = queuedMap().find(&camera);
        if (it == queuedMap().end() || !(it->second & (1u << number))) return false;
    }
    // Done once its event is set: the library sets it after the last write.
    const NYX_APIBuffer& b = camera.strAPIManager.strNYXBuf[number];
    if (b.hEvent && nyx_WaitForSingleObject(b.hEvent, 0) == WAIT_OBJECT_0) {
        markNotQueued(camera, number);
        return false;
    }
    // An event the caller reset already: nothing pending at all also frees it.
    NYX_APIManagement& api = camera.strAPIManager;
    if (!interfaceConnected(camera) || api.strEntryPoints.Get_Pending_Buffer == nullptr) return false;
    DWORD pending = 0;
    // A pending count of 0 covers the whole camera, so every number is cleared, not just this one.
    // A failed call proves nothing, and the buffer then still counts as queued.
    if (api.strEntryPoints.Get_Pending_Buffer(api.hInterface, &pending) == 0 && pending == 0) {
        clearQueued(camera);
        return false;
    }
    return true;
}

bool metadataOn(const NYX_Camera& camera) { return (camera.strRecording.wMetaDataMode & 1) != 0; }

std::uint64_t metadataLines(const NYX_Camera& camera, std::uint64_t x) {
    if (!metadataOn(camera) || x == 0) return 0;
    // Rounds up: 250 at width 100 gives (250 + 99) / 100 = 3 lines. A size of 0 gives 0 here and
    // is raised to 1 below.
    const std::uint64_t lines = (camera.strRecording.wMetaDataSize + x - 1) / x;
    return lines < 1 ? 1 : lines;
}

std::uint64_t requestSize(const NYX_Camera& camera, const NYX_APIBuffer& record, int segment) {
    const NYX_APIManagement& api = camera.strAPIManager;
    std::uint64_t x = 0, y = 0;
    if (segment == 0) {
        int act = camera.strStorage.wActSeg;
        // wActSeg counts from 1; anything outside 1..4 is read as segment 1, which keeps the index
        // below within 0..3.
        if (act < 1 || act > 4) act = 1;
        const NYX_Segment& s = camera.strImage.strSegment[act - 1];
        if (api.wAPIFlags & NYX_APIFLAG_SOFTROI) {
            x = s.wSoftRoiWidth;
            y = s.wSoftRoiHeight;
            if (x < 2 || y < 2) {
                // ROI corners are inclusive: 1 to 1000 is 1000 pixels.
                x = static_cast<std::uint64_t>(api.wSoftRoiX1 - api.wSoftRoiX0 + 1);
                y = static_cast<std::uint64_t>(api.wSoftRoiY1 - api.wSoftRoiY0 + 1);
            }
        } else {
            x = s.wXRes;
            y = s.wYRes;
        }
        // Corners left at 0 give 0 - 0 + 1 = 1, so a size below 2 means that no ROI is set.
        if (x < 2 || y < 2) x = y = 0;  // fall back below
    } else {
        // The caller must pass 1..4 here; the index is not checked.
        const NYX_Segment& s = camera.strImage.strSegment[segment - 1];
        x = s.wXRes;
        y = s.wYRes;
        if (x == 0 || y == 0) x = y = 0;
    }
    if (x == 0 || y == 0) {
        const NYX_Sensor& sensor = camera.strSensor;
        x = static_cast<std::uint64_t>(sensor.wRoiX1 - sensor.wRoiX0 + 1);
        y = static_cast<std::uint64_t>(sensor.wRoiY1 - sensor.wRoiY0 + 1);
        if (sensor.wDoubleImage == 1) y *= 2;
    }
    // Whole bytes per pixel: 14 bits give 21 / 8 = 2.
    std::uint64_t b = (camera.strSensor.strDescription.wDynResDESC + 7u) / 8u;
    const std::uint64_t scale = api.wScale1 ? api.wScale1 : 1;
    switch (api.wTransferMode) {
    // Dividing before multiplying rounds down to whole blocks: 2004 x 1002 becomes 1000 x 500 at
    // one byte.
    case 1: x = (x / 8) * 4; y = (y / 4) * 2; b = 1; break;
    case 2: x /= 2; y /= 2; b = 1; break;
    case 3: b = 3; break;
    case 4:
    case 5: x = (x / (4 * scale)) * 4; y = (y / (2 * scale)) * 2; b = 1; break;
    default: break;
    }
    // The cap applies before the metadata is added, so the result can exceed dwImageSize.
    std::uint64_t size = std::min<std::uint64_t>(record.dwImageSize, b * x * y);
    // A segment image cut to its software ROI gets the metadata rows at the
    // cut width, as the interface library writes them behind the cut: more
    // rows than the camera's image where the cut is narrow, fewer bytes where
    // it needs as many rows (a buffer sized for the cut holds exactly that).
    std::uint64_t metaX = x;
    if (segment != 0 && (api.wAPIFlags & NYX_APIFLAG_SOFTROI) && api.wTransferMode == 0) {
        // With 2 bytes per pixel, 250 metadata units and a 2000 wide segment cut to 100, this adds
        // 3 rows of 200 bytes = 600, instead of one row of 4000.
        const std::uint64_t cut = camera.strImage.strSegment[segment - 1].wSoftRoiWidth;
        if (cut >= 2) metaX = cut;
    }
    size += b * metaX * metadataLines(camera, metaX);
    return size;
}

bool interfaceConnected(const NYX_Camera& camera) {
    return (camera.strAPIManager.wConnState & NYX_CONN_CONNECTED) != 0 && camera.strAPIManager.hInterface != nullptr;
}

NYX_ErrorCode setPictureSize(const char* exportName, HANDLE ph, SHORT nr, WORD x, WORD y, WORD bits) {
    NYX_Camera* cam = cameraOf(ph);
    if (cam == nullptr) return refuse(exportName, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    if (nr < 0 || nr >= NYX_MAX_BUFFERS) return refuse(exportName, "CheckBufferNumber", NYX_ERROR_SDK_BUFNR_RANGE);
    NYX_APIBuffer& b = cam->strAPIManager.strNYXBuf[nr];
    // a free record keeps its last values
    if (!(b.dwStatusDll & NYX_BUFFER_ALLOCATED))
        return refuse(exportName, "CheckBuffer availability", NYX_ERROR_SDK_BUFFER_NOTAVAIL);
    // The cast widens the first factor, so the product is formed in 64 bits: 14 bits at 2000 x
    // 1000 give 4000000 bytes.
    const std::uint64_t imageSize = static_cast<std::uint64_t>((bits + 7u) / 8u) * x * y;
    b.dwImageSize = static_cast<DWORD>(std::min<std::uint64_t>(imageSize, 0xFFFFFFFFull));
    return NYX_NOERROR;
}

DWORD loadStatusWord(const DWORD* word) {
    // atomic_ref needs a non-const object, hence the cast; nothing is written. The acquire order
    // keeps later reads of the image from moving ahead of this load.
    return std::atomic_ref<DWORD>(*const_cast<DWORD*>(word)).load(std::memory_order_acquire);
}

}  // namespace nyx::sdk
