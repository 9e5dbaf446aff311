#include "open_camera.h"

#include "camera_list.h"
#include "frames.h"
#include "interface_loader.h"
#include "scan.h"
#include "sdk_config.h"
#include "sdk_library.h"
#include "sdk_log.h"

#include "vq4_cam.h"

#include "os/clock.h"
#include "os/probe.h"
#include "os/prompt.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// An export of another family that the initialisation calls; skipped while
// that family is not part of the library.
#pragma weak NYX_SetHotPixelCorrectionMode

namespace nyx::sdk {

// The image buffer code (buffers.h): the close hands a camera's buffers back
// and the last close and the unload release the library-wide buffer list.
// Weak, so the open path links without it.
[[gnu::weak]] void releaseCameraBuffers(NYX_Camera* camera);
[[gnu::weak]] void releaseBufferList();
[[gnu::weak]] void abandonCameraBuffers(NYX_Camera* camera);

namespace {

// Close_Cam's answer when the library's acquisition thread did not end
// within its join.
constexpr NYX_ErrorCode kThreadOutlivedClose = 0xA0000005u;

// Camera objects closed while their library's thread still ran: that thread
// may still write status words into them, so they live as long as the process.
void keepForRunningThread(NYX_Camera* cam) {
    static auto* kept = new std::vector<NYX_Camera*>;
    static auto* keptMutex = new std::mutex;
    std::lock_guard lock(*keptMutex);
    kept->push_back(cam);
}

// ---- process-wide open state ---------------------------------------------------

struct OpenState {
    int scanStartType = NYX_INTERFACE_FIRST;
    int lastNoCameraType = -1;
    int lastNoCameraPort = -1;
};
OpenState g_open;
OpenObserver g_observer = nullptr;
std::recursive_mutex g_openCloseMutex;

bool isGrabberType(int type) {
    return type == NYX_INTERFACE_CAMERALINK_MTX || type == NYX_INTERFACE_CAMERALINK_ME3 ||
           type == NYX_INTERFACE_CAMERALINK_NAT || type == NYX_INTERFACE_CAMERALINK_ME4;
}

// The interface libraries of the open cameras: the unload frees them only
// after the closes, and a library whose close failed may still run a
// thread of its own, so it is never unloaded.
void detachWork();

// Registered once per set of loaded libraries: an exit handler registered
// after a library was loaded runs before that library's own shutdown.
void noteLibrariesLoaded(const void* const (&before)[NYX_INTERFACE_LAST + 1]) {
    for (int t = NYX_INTERFACE_FIRST; t <= NYX_INTERFACE_LAST; ++t) {
        if (before[t] == nullptr && interfaceLibrary(t) != nullptr) {
            registerDetachWork(&detachWork);
            return;
        }
    }
}

void snapshotLibraries(const void* (&out)[NYX_INTERFACE_LAST + 1]) {
    out[0] = nullptr;
    for (int t = NYX_INTERFACE_FIRST; t <= NYX_INTERFACE_LAST; ++t) out[t] = interfaceLibrary(t);
}

void logLine(DWORD code, const char* text) {
    SdkLog& log = sdkLog();
    if (log.isOn()) log.write(code, text);
}

// ---- clock adjustment -------------------------------------------------------------

// Seconds since the previous call, from the performance counter; the first
// call only starts it.
class ElapsedTime {
public:
    double operator()() {
        const LONGLONG now = os::perfCounter();
        const double s = started_ ? static_cast<double>(now - last_) / static_cast<double>(os::perfFrequency()) : 0.0;
        started_ = true;
        last_ = now;
        return s;
    }

private:
    bool started_ = false;
    LONGLONG last_ = 0;
};

// The local time taken just after a second boundary: busy-waits to the next
// boundary (a millisecond later on each retry) until the milliseconds are
// at most 50. A clock that never gets there gives up after a few seconds.
os::SystemTime adjustedLocalTime() {
    os::SystemTime t = os::localTime();
    int d = t.wMilliseconds;
    ElapsedTime elapsed;
    elapsed();
    double extra = 0.0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        elapsed();
        const double target = (1000.0 - d) / 1000.0 + extra;
        double sum = 0.0;
        while (sum < target) {
            sum += elapsed();
            os::yieldThread();
        }
        t = os::localTime();
        d = t.wMilliseconds;
        extra += 0.001;
        if (d <= 50) break;
    }
    return t;
}

// ---- initialisation --------------------------------------------------------------

NYX_ErrorCode readCameraType(NYX_Camera* cam) {
    NYX_APIManagement& api = cam->strAPIManager;
    if (api.strEntryPoints.Control_Command == nullptr || api.hInterface == nullptr) return NYX_ERROR_SDK_INVALIDHANDLE;
    Telegram t(GET_CAMERA_TYPE, 5);
    Reply r;
    const NYX_ErrorCode e = api.strEntryPoints.Control_Command(api.hInterface, t.data(), t.size(), r.data(), 23);
    if (e != NYX_NOERROR) return e;
    NYX_CameraType& ct = cam->strGeneral.strCamType;
    ct.wCameraType = r.u16(4);
    ct.wCameraSubType = r.u16(6);
    ct.dwSerialNumber = r.u32(8);
    ct.dwHardwareVersion = r.u32(12);
    ct.dwFirmwareVersion = r.u32(16);
    ct.wCameraInterface = r.u16(20);
    return NYX_NOERROR;
}

NYX_ErrorCode failed(const char* line, NYX_ErrorCode r) {
    logLine(r, line);
    return r;
}

// ---- open path ---------------------------------------------------------------

DWORD openFlags(const NYX_OpenStruct& s, int type, int port) {
    DWORD flags = static_cast<DWORD>(port) & NYX_OPENFLAG_PORT_MASK;
    flags |= static_cast<DWORD>(s.wFlags[0]) & 0xFF00u;
    flags |= static_cast<DWORD>(s.wFlags[1]) << 16;
    if (type == NYX_INTERFACE_CAMERALINK_SER) flags |= NYX_VQ4_CL_SERIAL_ONLY;
    if (s.pArgs[0] != nullptr) flags |= NYX_VQ4_CL_PASS_NAME;
    if (s.pArgs[1] != nullptr) flags |= NYX_VQ4_CL_CONFIG_NAME;
    return flags;
}

NYX_ErrorCode openPort(NYX_Camera* cam, const NYX_OpenStruct& s, DWORD flags) {
    NYX_EntryPoints& ep = cam->strAPIManager.strEntryPoints;
    HANDLE* iface = &cam->strAPIManager.hInterface;
    if (ep.Open_Cam_Ext != nullptr) {
        VQ4_OpenStruct o{};
        o.pass_name = static_cast<const char*>(s.pArgs[0]);
        o.config_file_name = static_cast<const char*>(s.pArgs[1]);
        for (int i = 0; i < 3; ++i) o.pass_ptr[i] = s.pArgs[2 + i];
        for (int i = 0; i < 5; ++i) o.pass_flags[i] = s.dwParams[i];
        return ep.Open_Cam_Ext(flags, iface, &o);
    }
    if (ep.Open_Cam == nullptr) return NYX_ERROR_SDK_DLLNOTFOUND;
    return ep.Open_Cam(flags, iface);
}

// An interface library answers a port that another process holds as it
// answers an empty one (the scan moves on past both); asked about the port,
// it tells the two apart. The code to give the caller for a port's no-camera
// answer r: the library's in-use code when another process holds the port,
// else r.
NYX_ErrorCode portAnswer(NYX_Camera* cam, int port, NYX_ErrorCode r) {
    if (!NYX_IS_NOCAMERA(r)) return r;
    const auto check = cam->strAPIManager.strEntryPoints.Check_Device_Availability;
    if (check == nullptr) return r;
    const NYX_ErrorCode held = check(static_cast<WORD>(port));
    return NYX_IS_INUSE(held) ? held : r;
}

// After a failed open at port p: may an open camera be using this type's
// library? Grabber types walk their ports, so every port below p must have
// failed; other types open port 0 first.
bool libraryUnused(int type, int port) {
    if (type == NYX_INTERFACE_CAMERALINK_SER || type == NYX_INTERFACE_NAMED) return false;
    if (!isGrabberType(type)) return port == 0;
    for (int q = 0; q < port; ++q) {
        if (!isFailedPort(type, q)) return false;
    }
    return true;
}

std::string scanName(int type, const NYX_OpenStruct& s) {
    if (type == NYX_INTERFACE_NAMED && s.pArgs[5] != nullptr) return static_cast<const char*>(s.pArgs[5]);
    const InterfaceTypeInfo* info = interfaceTypeInfo(type);
    return info ? info->libraryName : "";
}

// Binds the next loadable type from the stored scan start type on.
bool bindScanType(NYX_Camera* cam, const NYX_OpenStruct& s) {
    for (;;) {
        if (LoadInterface(cam, g_open.scanStartType, &s) == 0) return true;
        if (g_open.scanStartType >= NYX_INTERFACE_LAST) return false;
        ++g_open.scanStartType;
    }
}

}  // namespace

int scanStartType() { return g_open.scanStartType; }

void setOpenObserver(OpenObserver observer) { g_observer = observer; }

NYX_ErrorCode initializeCamera(NYX_Camera* cam, bool firstOpen) {
    HANDLE ph = cam;
    NYX_APIManagement& api = cam->strAPIManager;
    if (api.hInterface != nullptr) setCommandTimeout(*cam, 5000);

    NYX_ErrorCode r = NYX_NOERROR;
    if (firstOpen) {
        r = readCameraType(cam);
        if (r != NYX_NOERROR) return failed("---NYX_OpenCamera GET_CAMERA_TYPE command\r\n", r);
        const NYX_CameraType& ct = cam->strGeneral.strCamType;
        sdkLog().writef(0, "Found nyx.camera Type: %x Serial-Nr: %d\r\n", ct.wCameraType,
                        static_cast<int>(ct.dwSerialNumber));
    }

    if ((r = NYX_GetSensorStruct(ph, &cam->strSensor)) != NYX_NOERROR)
        return failed("---NYX_OpenCamera NYX_GetSensorStruct\r\n", r);
    if ((r = NYX_GetTimingStruct(ph, &cam->strTiming)) != NYX_NOERROR)
        return failed("---NYX_OpenCamera NYX_GetTimingStruct\r\n", r);
    if (cam->strSensor.strDescription.wPowerDownModeDESC == 0) {
        cam->strTiming.wPowerDownMode = 0;
        cam->strTiming.dwPowerDownTime = 0;
    }
    if ((r = NYX_GetStorageStruct(ph, &cam->strStorage)) != NYX_NOERROR)
        return failed("---NYX_OpenCamera NYX_GetStorageStruct\r\n", r);
    if ((r = NYX_GetRecordingStruct(ph, &cam->strRecording)) != NYX_NOERROR)
        return failed("---NYX_OpenCamera NYX_GetRecordingStruct\r\n", r);
    if ((r = NYX_GetImageStruct(ph, &cam->strImage)) != NYX_NOERROR)
        return failed("---NYX_OpenCamera NYX_GetImageStruct\r\n", r);

    if (firstOpen) {
        os::SystemTime t;
        if (initFlags().adjustTime) {
            t = adjustedLocalTime();
            sdkLog().writef(0, "Adjusted time is set %dms after zero.\r\n", t.wMilliseconds);
        } else {
            t = os::localTime();
        }
        r = NYX_SetDateTime(ph, static_cast<BYTE>(t.wDay), static_cast<BYTE>(t.wMonth), t.wYear, t.wHour,
                            static_cast<BYTE>(t.wMinute), static_cast<BYTE>(t.wSecond));
        if (r != NYX_NOERROR) return failed("---NYX_OpenCamera NYX_SetDateTime\r\n", r);
    }

    if ((r = NYX_GetGeneral(ph, &cam->strGeneral)) != NYX_NOERROR)
        return failed("---NYX_OpenCamera NYX_GetGeneral\r\n", r);
    if ((r = NYX_GetTransferParameter(ph, api.dwTransferParams, sizeof api.dwTransferParams)) != NYX_NOERROR)
        return failed("---NYX_OpenCamera NYX_GetTransferParameter\r\n", r);

    setCommandTimeout(*cam, kCommandTimeoutMs);

    const InitFlags& flags = initFlags();
    if (flags.disableHotPixelFilter) {
        logLine(0, "NYX_OpenCamera NYX_SetHotPixelCorrectionMode=on is disabled. See ini-file.\r\n");
        if (&NYX_SetHotPixelCorrectionMode != nullptr) NYX_SetHotPixelCorrectionMode(ph, 0);
    }
    if (flags.disableNoiseFilter) {
        logLine(0, "NYX_OpenCamera NYX_SetNoiseFilterMode=on is disabled. See ini-file.\r\n");
        NYX_SetNoiseFilterMode(ph, 0);
    }

    SdkLog& log = sdkLog();
    if (log.isOn()) {
        if (firstOpen)
            log.writef(0, "***NYX_OpenCamera SDK-DLL Handle: %p, Camera Handle: %p", static_cast<void*>(cam),
                       api.hInterface);
        log.write(0, "******************************************************************\r\n");
        log.write(0, firstOpen ? "******** OPEN DONE SUCCESSFULL ***********************************\r\n"
                               : "******** REINITIALIZED TO DEFAULT ********************************\r\n");
        log.write(0, "******************************************************************\r\n\r\n");
    }
    return NYX_NOERROR;
}

NYX_ErrorCode openCamera(HANDLE* ph, NYX_OpenStruct& s, const char* exportName) {
    const bool scan = s.wInterfaceType > 0xF000;
    ScanWindow window;
    if (scan) {
        availabilityScan();
        if (foundInterfaceWeight() >= 2 && (s.wFlags[2] & NYX_OPENFLAG2_NO_SCANWIN) == 0) window.start();
    }
    if (!os::canWrite(ph, sizeof *ph)) return refuse(exportName, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    const WORD number = s.wCameraNumber;

    const void* before[NYX_INTERFACE_LAST + 1];
    snapshotLibraries(before);

    // A scan that finds nothing leaves the scan where it was: the next one
    // starts at the type of the last camera found. With no camera open in
    // this process the scan state goes back to its start, as after the last
    // close (the libraries it released load again, and every port is tried
    // again: one that another process held may be free by then); the enable
    // words stay as the caller set them. Left at the last type, with the
    // released libraries marked tried, every later scan would fail without
    // trying a port.
    const int startTypeAtEntry = g_open.scanStartType;
    auto restoreScan = [&] {
        if (!scan) return;
        g_open.scanStartType = startTypeAtEntry;
        if (openCameraCount() == 0) {
            resetInterfaceLibraries();
            clearFailedPorts();
            resetAvailabilityScan();
            g_open = OpenState{};
        }
    };

    // A camera already open is opened again on its own library.
    NYX_Camera* cam = nullptr;
    const bool reuse = CheckHandle(*ph);
    if (reuse) {
        cam = static_cast<NYX_Camera*>(*ph);
    } else {
        cam = new NYX_Camera;
        FillCamera(cam);
        cam->strAPIManager.hInterface = nullptr;
        const bool bound = scan ? bindScanType(cam, s) : LoadInterface(cam, s.wInterfaceType, &s) == 0;
        if (!bound) {
            delete cam;
            *ph = nullptr;
            restoreScan();
            return NYX_ERROR_SDK_DLLNOTFOUND;
        }
    }
    auto fail = [&](NYX_ErrorCode r) {
        if (!reuse) {
            delete cam;
            *ph = nullptr;
            restoreScan();
        }
        noteLibrariesLoaded(before);
        return r;
    };

    // A reopen stays on its own type and port; a scan tries the start type.
    int type = reuse ? (scan ? cam->strAPIManager.wInterfaceType : s.wInterfaceType)
                     : (scan ? g_open.scanStartType : s.wInterfaceType);
    int port = 0;
    int typesBegun = 0;
    NYX_ErrorCode firstNoCamera = NYX_NOERROR;
    NYX_ErrorCode firstInUse = NYX_NOERROR;
    // the held ports this scan went past are asked again by the next one
    struct HeldPortsAskedAgain {
        ~HeldPortsAskedAgain() { clearHeldPorts(); }
    } heldPortsAskedAgain;
    int previousType = -1;
    for (;;) {
        if (g_observer != nullptr) g_observer(cam);
        if (type != previousType) {
            ++typesBegun;
            previousType = type;
        }
        if (window.running() && foundInterfaceCount() > 0)
            window.update((typesBegun - 1) * 100 / foundInterfaceCount(), scanName(type, s));

        port = !scan ? number : reuse ? cam->strAPIManager.wCameraNumAtInterface : NextCameraNumber(type);
        const NYX_ErrorCode r = openPort(cam, s, openFlags(s, type, port));
        if (r != NYX_NOERROR) {
            if (isGrabberType(type)) markFailedPort(type, port);
            sdkLog().writef(r, "---NYX_OpenCamera Error %x. Failed with camera %d at interface %d.\r\n\r\n",
                            static_cast<unsigned>(r), port, type);
        }
        if (r == NYX_NOERROR) break;
        if (!scan || reuse) return fail(portAnswer(cam, port, r));

        if (NYX_IS_NOCAMERA(r)) {
            if (firstNoCamera == NYX_NOERROR) firstNoCamera = r;
            // A port another process holds is no failed port: this scan goes
            // past it, and every later scan asks it again, whichever slot or
            // order meets it (the holder may have let it go by then).
            if (const NYX_ErrorCode told = portAnswer(cam, port, r); NYX_IS_INUSE(told)) {
                if (firstInUse == NYX_NOERROR) firstInUse = told;
                if (isGrabberType(type)) {
                    unmarkFailedPort(type, port);
                    markHeldPort(type, port, true);
                }
            }
            if (type != g_open.lastNoCameraType || port != g_open.lastNoCameraPort) {
                g_open.lastNoCameraType = type;
                g_open.lastNoCameraPort = port;
                continue;
            }
        } else if (libraryUnused(type, port)) {
            releaseInterfaceLibrary(type);
        }
        // on to the next type. A scan that ends without a camera tells that
        // a camera is in use by another process when a port was held, else
        // what the first port without one answered, not what the last type's
        // library or a missing library says.
        const NYX_ErrorCode cause = firstInUse != NYX_NOERROR      ? firstInUse
                                    : firstNoCamera != NYX_NOERROR ? firstNoCamera
                                                                   : r;
        if (type >= NYX_INTERFACE_LAST) return fail(cause);
        ++g_open.scanStartType;
        if (!bindScanType(cam, s)) return fail(cause);
        type = g_open.scanStartType;
    }

    NYX_APIManagement& api = cam->strAPIManager;
    if (!reuse) {
        *ph = cam;
        insertCamera(cam);
        api.wCameraNum = number;
        api.wCameraNumAtInterface = static_cast<WORD>(port);
        api.wInterfaceType = static_cast<WORD>(type);
        if (scan) s.wInterfaceType = static_cast<WORD>(type);
        s.wCameraNumber = number;
        s.wCameraNumAtInterface = static_cast<WORD>(port);
    }
    // a reopen reconnects a camera whose device was lost
    api.wConnState = NYX_CONN_OPENED | NYX_CONN_CONNECTED;
    noteLibrariesLoaded(before);

    const NYX_ErrorCode r = initializeCamera(cam, true);
    if (r != NYX_NOERROR && !reuse) {
        closeCamera(cam);
        *ph = nullptr;
    }
    return r;
}

std::unique_lock<std::recursive_mutex> lockOpenClose() { return std::unique_lock(g_openCloseMutex); }

// ---- close, reset, unload ----------------------------------------------------------

NYX_ErrorCode closeCamera(HANDLE ph) {
    if (!CheckHandle(ph)) return refuse("NYX_CloseCamera", "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    NYX_Camera* cam = static_cast<NYX_Camera*>(ph);
    NYX_APIManagement& api = cam->strAPIManager;
    NYX_EntryPoints& ep = api.strEntryPoints;

    if ((api.wAPIFlags & NYX_APIFLAG_SOFTROI) && saveSoftRoiSettings != nullptr) saveSoftRoiSettings(cam);
    sdkLog().writef(0, "***NYX_CloseCamera SDK-Dll Handle: %p Camera Handle: %p\r\n", ph, api.hInterface);
    g_open.scanStartType = std::min<int>(g_open.scanStartType, api.wInterfaceType);

    auto freeBuffers = [&] {
        if (releaseCameraBuffers != nullptr) releaseCameraBuffers(cam);
    };

    // Presence probe: a device that is gone still gets its buffers back and
    // its port closed, so the interface library does not keep the port (and
    // its thread) for a camera nobody can reach; the libraries stay loaded.
    DWORD generation = 0;
    NYX_ErrorCode probe =
        ep.Get_Generation_Count ? ep.Get_Generation_Count(api.hInterface, &generation) : NYX_ERROR_SDK_INVALIDHANDLE;
    if (probe != NYX_NOERROR) {
        const NYX_ErrorCode closed =
            ep.Close_Cam && api.hInterface != nullptr ? ep.Close_Cam(&api.hInterface) : NYX_NOERROR;
        if (closed == kThreadOutlivedClose && abandonCameraBuffers != nullptr) abandonCameraBuffers(cam);
        else if (api.wBufferCount > 0) freeBuffers();
        removeCamera(cam);
        if (closed == kThreadOutlivedClose) keepForRunningThread(cam);
        else delete cam;
        return probe;
    }

    NYX_ErrorCode r = NYX_NOERROR;
    if (api.hInterface == reinterpret_cast<HANDLE>(~static_cast<uintptr_t>(0))) {
        r = refuse("NYX_CloseCamera", "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
    } else if (ep.Close_Cam != nullptr) {
        r = ep.Close_Cam(&api.hInterface);
        if (r != NYX_NOERROR) refuse("NYX_CloseCamera", "CheckHandle", r);
    }
    if (r == kThreadOutlivedClose && abandonCameraBuffers != nullptr) {
        // The interface library's thread still runs: it may write into a
        // buffer it took and into that buffer's status word in the camera
        // object, so both stay (given up, not freed).
        abandonCameraBuffers(cam);
    } else if (api.wBufferCount > 0) {
        logLine(r, "---NYX_CloseCamera Buffers are still allocated! Call Freebuffer!\r\n");
        if (r == NYX_NOERROR) r = NYX_WARNING_SDK_BUFFERS_ALLOCATED;
        freeBuffers();
    }

    removeCamera(cam);
    if (openCameraCount() == 0) {
        if (releaseBufferList != nullptr) releaseBufferList();
        resetLibrary();
    }
    if (r == kThreadOutlivedClose) keepForRunningThread(cam);
    else delete cam;
    return r;
}

void resetLibrary() {
    SdkLog& log = sdkLog();
    auto lock = lockOpenClose();
    std::vector<NYX_Camera*> open = openCameras();
    if (!open.empty()) {
        const int n = static_cast<int>(open.size());
        // The question waits for a person: it is asked without the lock (the
        // last close calls this with the lock held, but with nothing open).
        lock.unlock();
        const int answer = os::messageBox(
            "Found an active connection in ResetLib!\r\nProbably another instance uses a second camera or\r\n"
            "the last session did not close properly.\r\nReally reset?",
            "VQ4_Cam.dll", os::MB_YESNO | os::MB_DEFBUTTON2);
        lock.lock();
        open = openCameras();  // what is open now
        if (answer != os::IDYES) {
            log.writef(0, "NYX_ResetLib refused due to %d active connection(s).", n);
            log.write(0, "OK\r\n\r\n");
            return;
        }
        for (NYX_Camera* c : open) {
            log.writef(0, "Try to close camera handle %p.\r\n", static_cast<void*>(c));
            try {
                closeCamera(c);
            } catch (...) {
            }
        }
        log.writef(0, "NYX_ResetLib despite %d active connection(s).", n);
        log.write(0, "OK\r\n\r\n");
    }

    resetInterfaceLibraries();
    clearFailedPorts();
    clearHeldPorts();
    g_open = OpenState{};
    initFlags() = InitFlags{};
    resetAvailabilityScan();
    readConfiguration();
    log.write(0, "NYX_ResetLib done");
    log.write(0, "OK\r\n\r\n");
}

namespace {

void detachWork() {
    // Cameras first: their ports stop writing into buffers before the
    // buffers' memory goes.
    const std::vector<NYX_Camera*> open = openCameras();
    if (!open.empty()) {
        SdkLog& log = sdkLog();
        log.write(0, "Camera pointer found! Please call 'NYX_CloseCamera' before shutting down!\r\n");
        for (NYX_Camera* c : open) {
            log.writef(0, "Try to close camera handle %p.\r\n", static_cast<void*>(c));
            try {
                closeCamera(c);
            } catch (...) {
            }
        }
    }
    // The last close resets the library, which frees every interface
    // library. After a failed presence probe there is no reset: the port may
    // not have closed and its thread may still run in that library, so it
    // stays loaded.
    if (releaseBufferList != nullptr) releaseBufferList();
}

}  // namespace

}  // namespace nyx::sdk
