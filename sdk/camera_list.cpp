/*
 * Keeps the set of open cameras, gives a new camera object its starting contents and remembers
 * which Camera Link ports a search should pass over. The cameras hang in a doubly linked list
 * whose nodes point at the objects without owning them. Readers share the list's lock and writers
 * take it alone. The two port tables have no lock, so they rely on callers not changing them
 * concurrently. NextCameraNumber brings both together: it takes a copy of the list, notes the
 * numbers in use and then consults the port tables.
 */
#include "camera_list.h"

#include "sdk_log.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace nyx::sdk {
namespace {

// The list itself; callers serialise open and close against everything
// else, but the lock keeps concurrent readers (exports on other cameras)
// well defined while a camera is added or removed.
struct Node {
    Node* next;
    Node* prev;
    // Not owned: removing a node deletes the node and leaves the camera object to its owner.
    NYX_Camera* camera;
};

struct CameraList {
    std::shared_mutex lock;
    Node* head = nullptr;
    // Changed together with the links under the exclusive lock, so openCameraCount need not walk
    // the list.
    std::size_t count = 0;
};

CameraList& list() {
    static CameraList* l = new CameraList;  // lives as long as the process
    return *l;
}

// The first index is the row from failedRow, the second the port. Failed and held are separate
// tables because they are reset at different times.
bool g_failedPorts[4][kFailedPortCount];
bool g_heldPorts[4][kFailedPortCount];

// Maps the four grabber types to rows 0..3. Callers must test for -1 before they index a table.
int failedRow(int interfaceType) {
    switch (interfaceType) {
    case NYX_INTERFACE_CAMERALINK_MTX: return 0;
    case NYX_INTERFACE_CAMERALINK_ME3: return 1;
    case NYX_INTERFACE_CAMERALINK_NAT: return 2;
    case NYX_INTERFACE_CAMERALINK_ME4: return 3;
    default: return -1;
    }
}

// The member must lie inside the camera object, since the result is the byte distance from its
// start.
unsigned offsetIn(const NYX_Camera* camera, const void* member) {
    return static_cast<unsigned>(static_cast<const char*>(member) -
                                 reinterpret_cast<const char*>(camera));
}

void logLayout(const NYX_Camera* c) {
    SdkLog& log = sdkLog();
    // Leaves before any offset is worked out when nobody reads the log.
    if (!log.isOn()) return;
    const DWORD noStamp = kLogNoTimeStamp;
    const NYX_APIManagement& api = c->strAPIManager;
    log.writef(noStamp, "FillCamera");
    log.writef(noStamp, "strCamera       %d", c->wSize);
    log.writef(noStamp, "  strGeneral     %d (%08X)", c->strGeneral.wSize, offsetIn(c, &c->strGeneral));
    log.writef(noStamp, "    strCamType   %d (%08X)", c->strGeneral.strCamType.wSize,
               offsetIn(c, &c->strGeneral.strCamType));
    log.writef(noStamp, "  strSensor      %d (%08X)", c->strSensor.wSize, offsetIn(c, &c->strSensor));
    log.writef(noStamp, "    strDesc.      %d (%08X)", c->strSensor.strDescription.wSize,
               offsetIn(c, &c->strSensor.strDescription));
    log.writef(noStamp, "    strDesc.2     %d (%08X)", c->strSensor.strDescription2.wSize,
               offsetIn(c, &c->strSensor.strDescription2));
    log.writef(noStamp, "  strTiming      %d (%08X)", c->strTiming.wSize, offsetIn(c, &c->strTiming));
    log.writef(noStamp, "  strStorage      %d (%08X)", c->strStorage.wSize, offsetIn(c, &c->strStorage));
    log.writef(noStamp, "  strRecording    %d (%08X)", c->strRecording.wSize, offsetIn(c, &c->strRecording));
    log.writef(noStamp, "  strImage       %d (%08X)", c->strImage.wSize, offsetIn(c, &c->strImage));
    log.writef(noStamp, "    strSegment    %d (%08X)", c->strImage.strSegment[0].wSize,
               offsetIn(c, &c->strImage.strSegment[0]));
    log.writef(noStamp, "    strColorSet   %d (%08X)", c->strImage.strColorSet.wSize,
               offsetIn(c, &c->strImage.strColorSet));
    log.writef(noStamp, "  strAPIManager  %d (%08X)", api.wSize, offsetIn(c, &api));
    log.writef(noStamp, "    strNYXBuf     %d (%08X)\r\n", api.strNYXBuf[0].wSize, offsetIn(c, &api.strNYXBuf[0]));
}

}  // namespace

// Expects writable memory for a whole NYX_Camera and overwrites whatever was there, so it must run
// before any buffer or port is attached to the object.
void FillCamera(NYX_Camera* c) {
    // Fields not assigned below stay 0, which other code reads as unset. Every wSize has to be
    // written again after this.
    std::memset(c, 0, sizeof *c);
    c->wSize = sizeof(NYX_Camera);
    c->wRevision = NYX_CAMERA_REVISION;

    NYX_General& gen = c->strGeneral;
    gen.wSize = sizeof(NYX_General);
    gen.strCamType.wSize = sizeof(NYX_CameraType);
    gen.strCamType.wCameraType = 0x0260;
    gen.strCamType.dwSerialNumber = 1;
    gen.sSensorTemp = -5;
    gen.sCameraTemp = 21;
    gen.sPowerTemp = 40;

    NYX_Sensor& sen = c->strSensor;
    sen.wSize = sizeof(NYX_Sensor);
    // The description comes first because the sensor and timing settings further down are copied
    // from it.
    NYX_Description& d = sen.strDescription;
    d.wSize = sizeof(NYX_Description);
    d.wMaxWidthStdDESC = 4000;
    d.wMaxHeightStdDESC = 2600;
    d.wMaxWidthExtDESC = 4032;
    d.wMaxHeightExtDESC = 2688;
    d.wDynResDESC = 14;
    d.wMaxBinHorzDESC = 8;
    d.wMaxBinVertDESC = 16;
    d.wRoiHorzStepDESC = 1;
    d.wRoiVertStepDESC = 1;
    d.wNumADCsDESC = 1;
    d.dwPixelRateDESC[0] = 5000000;
    d.dwPixelRateDESC[1] = 10000000;
    d.dwPixelRateDESC[2] = 20000000;
    d.dwPixelRateDESC[3] = 40000000;
    d.wConvFactDESC[0] = 255;
    d.wConvFactDESC[1] = 455;
    d.wConvFactDESC[2] = 655;
    d.wConvFactDESC[3] = 855;
    d.dwMinDelayDESC = 0;
    d.dwMaxDelayDESC = 0xFFFFFFFFu;
    d.dwDelayStepDESC = 100;
    d.dwMinExposureDESC = 1000;
    d.dwMaxExposureDESC = 0x0FFFFFFFu;
    d.dwExposureStepDESC = 100;
    d.dwMinDelayIRDESC = 0;
    d.dwMaxDelayIRDESC = 0x00FFFF00u;
    d.dwMinExposureIRDESC = 1000;
    d.dwMaxExposureIRDESC = 0x00FFFF00u;
    d.wCameraValue1DESC = 1;
    d.sMinCoolSetDESC = -15;
    d.sMaxCoolSetDESC = 5;
    d.sDefaultCoolSetDESC = -12;
    sen.strDescription2.wSize = sizeof(NYX_Description2);
    // settings start at the description's standard maximum and first entries
    sen.wRoiX0 = 0;
    sen.wRoiY0 = 0;
    sen.wRoiX1 = d.wMaxWidthStdDESC;
    sen.wRoiY1 = d.wMaxHeightStdDESC;
    sen.wBinHorz = 1;
    sen.wBinVert = 1;
    sen.dwPixelRate = d.dwPixelRateDESC[0];
    sen.wConvFact = d.wConvFactDESC[0];
    sen.wADCOperation = d.wNumADCsDESC;
    sen.sCoolSet = d.sDefaultCoolSetDESC;
    sen.strSignalDesc.wSize = sizeof(NYX_SignalDescriptors);
    for (auto& s : sen.strSignalDesc.strSingleSignalDesc) s.wSize = sizeof(NYX_SignalDescriptor);

    NYX_Timing& tim = c->strTiming;
    tim.wSize = sizeof(NYX_Timing);
    tim.wTimeBaseDelay = NYX_TIMEBASE_US;
    tim.wTimeBaseExposure = NYX_TIMEBASE_US;
    tim.dwDelayTable[0] = 0;
    // Starts at the shortest exposure the description allows, 1000, and dwFPSExposureTime takes
    // the same value from this entry.
    tim.dwExposureTable[0] = d.dwMinExposureDESC;
    tim.wFPSExposureMode = 1;
    tim.dwFPSExposureTime = tim.dwExposureTable[0];
    for (auto& s : tim.strSignal) s.wSize = sizeof(NYX_Signal);
    tim.dwFrameRate = 1000;
    tim.dwFrameRateExposure = 1000000;

    NYX_Storage& sto = c->strStorage;
    sto.wSize = sizeof(NYX_Storage);
    sto.dwRamSize = 0x40000000u;
    sto.wPageSize = 1280;
    // The figures fit together: 0x40000000 / 1280 / 4 is 209715 in whole numbers, which is
    // 0x33333.
    for (auto& s : sto.dwRamSegSize) s = 0x00033333u;
    // Segments count from 1; requestSize reads strSegment[wActSeg - 1].
    sto.wActSeg = 1;

    // The metadata mode stays 0, so metadataLines returns 0 until it is switched on.
    c->strRecording.wSize = sizeof(NYX_Recording);

    NYX_Image& img = c->strImage;
    img.wSize = sizeof(NYX_Image);
    // Resolutions stay 0, which makes requestSize fall back to the sensor ROI until a segment is
    // filled in.
    for (auto& s : img.strSegment) s.wSize = sizeof(NYX_Segment);
    img.strColorSet.wSize = sizeof(NYX_ColorSet);

    NYX_APIManagement& api = c->strAPIManager;
    api.wSize = sizeof(NYX_APIManagement);
    for (auto& b : api.strNYXBuf) b.wSize = sizeof(NYX_APIBuffer);

    // Has to be last, as it prints the wSize values set above.
    logLayout(c);
}

// The shared lock ends with the call, so a true answer holds only until the camera is closed.
// Callers of cameraOf must keep a close from running while they use the pointer.
bool CheckHandle(const void* handle) {
    if (handle == nullptr) return false;
    CameraList& l = list();
    std::shared_lock guard(l.lock);
    for (Node* n = l.head; n; n = n->next) {
        if (n->camera == handle) return true;
    }
    return false;
}

void insertCamera(NYX_Camera* camera) {
    CameraList& l = list();
    std::unique_lock guard(l.lock);
    // No check for duplicates: a camera inserted twice would need two removals. The new node
    // becomes the head, so it has no predecessor.
    Node* n = new Node{l.head, nullptr, camera};
    if (l.head) l.head->prev = n;
    l.head = n;
    ++l.count;
}

void removeCamera(NYX_Camera* camera) {
    CameraList& l = list();
    std::unique_lock guard(l.lock);
    for (Node* n = l.head; n; n = n->next) {
        if (n->camera != camera) continue;
        // A node without a predecessor is the head, so the head pointer moves on instead.
        if (n->prev) n->prev->next = n->next; else l.head = n->next;
        if (n->next) n->next->prev = n->prev;
        delete n;
        --l.count;
        // Leaving at once matters: the loop step would read next from the deleted node.
        return;
    }
}

// Returns a copy so that callers can loop without holding the lock. The pointers stay usable only
// while those cameras remain open.
std::vector<NYX_Camera*> openCameras() {
    CameraList& l = list();
    std::shared_lock guard(l.lock);
    std::vector<NYX_Camera*> out;
    out.reserve(l.count);
    for (Node* n = l.head; n; n = n->next) out.push_back(n->camera);
    return out;
}

std::size_t openCameraCount() {
    CameraList& l = list();
    std::shared_lock guard(l.lock);
    return l.count;
}

void clearCameraList() {
    CameraList& l = list();
    std::unique_lock guard(l.lock);
    while (l.head) {
        // The next pointer is saved into head before the node that holds it is deleted.
        Node* n = l.head;
        l.head = n->next;
        delete n;
    }
    l.count = 0;
}

void markFailedPort(int interfaceType, int port) {
    const int row = failedRow(interfaceType);
    // Both indexes are checked before the table is touched; an unknown type or port leaves it
    // unchanged.
    if (row >= 0 && port >= 0 && port < kFailedPortCount) g_failedPorts[row][port] = true;
}

void unmarkFailedPort(int interfaceType, int port) {
    const int row = failedRow(interfaceType);
    if (row >= 0 && port >= 0 && port < kFailedPortCount) g_failedPorts[row][port] = false;
}

bool isFailedPort(int interfaceType, int port) {
    const int row = failedRow(interfaceType);
    return row >= 0 && port >= 0 && port < kFailedPortCount && g_failedPorts[row][port];
}

void clearFailedPorts() { std::memset(g_failedPorts, 0, sizeof g_failedPorts); }

void markHeldPort(int interfaceType, int port, bool held) {
    const int row = failedRow(interfaceType);
    if (row >= 0 && port >= 0 && port < kFailedPortCount) g_heldPorts[row][port] = held;
}

bool isHeldPort(int interfaceType, int port) {
    const int row = failedRow(interfaceType);
    return row >= 0 && port >= 0 && port < kFailedPortCount && g_heldPorts[row][port];
}

void clearHeldPorts() { std::memset(g_heldPorts, 0, sizeof g_heldPorts); }

// With open cameras of this type on 0 and 1 and port 2 marked failed, the result is 3.
int NextCameraNumber(int interfaceType) {
    bool used[kMaxCameraNumber] = {};
    for (NYX_Camera* c : openCameras()) {
        const NYX_APIManagement& api = c->strAPIManager;
        // The bound keeps a larger number in a camera object from writing past used. Cameras of
        // other types do not block a number.
        if (api.wInterfaceType == interfaceType && api.wCameraNumAtInterface < kMaxCameraNumber) {
            used[api.wCameraNumAtInterface] = true;
        }
    }
    for (int n = 0; n < kMaxCameraNumber; ++n) {
        if (used[n]) continue;
        // Numbers 20..39 have no flags, so only an open camera can rule them out. Types without a
        // row are never skipped here either.
        if (n < kFailedPortCount && (isFailedPort(interfaceType, n) || isHeldPort(interfaceType, n))) continue;
        return n;
    }
    return kMaxCameraNumber;
}

}  // namespace nyx::sdk
