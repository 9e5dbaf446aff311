// vq4_cl_me4: the interface library for Camera Link cameras on microEnable IV
// grabbers. This file holds the library's attach and detach, the shared
// record "VQ4_CL_ME4", opening and closing ports and the exports around the
// serial command channel; the grabber side is in grabber*.cpp.
#include "cl_channel.h"
#include "cl_log.h"
#include "cl_param.h"
#include "cl_port.h"
#include "acquisition.h"
#include "grabber.h"

#include "nyx_telegram.h"
#include "vq4_interface.h"

#include "os/files.h"
#include "os/folders.h"
#include "os/mutex.h"
#include "os/shm.h"
#include "os/wintypes.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#define NYX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace nyx::cl;

namespace {

constexpr const char* kMappingName = "VQ4_CL_ME4";
constexpr const char* kLogName = "vq4_cl_me4";
constexpr const char* kVersionText = "1,5,0,272";
constexpr const char* kDescription = "Interface to ME4 grabber (64bit)";
constexpr const char* kComMutexPrefix = "NYX_ME4_COM_";

struct LibState {
    std::unique_ptr<nyx::os::SharedMemory> shm;
    NYXCLSharedRecord* rec = nullptr;
    std::string paramPath;
};

std::mutex g_attachMutex;
LibState* g_state = nullptr;
bool g_attachFailed = false;

// Error-message output of Enable_Error_Messages.
std::mutex g_errMsgMutex;
DWORD g_errMsgFlags = 0;
void (*g_errMsgFunc)(const char*) = nullptr;

DWORD idOf(HANDLE h)
{
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(h));
}

unsigned ptrBits(const void* p)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

void copyField(char* dst, size_t n, const std::string& s)
{
    std::snprintf(dst, n, "%s", s.c_str());
}

// Attach on first use: the shared record, the log, the parameter file.
LibState* attached()
{
    std::lock_guard lock(g_attachMutex);
    if (g_state != nullptr) return g_state;
    if (g_attachFailed) return nullptr;
    const std::string folder = nyx::os::nyxDataDir();
    nyx::os::makeSharedDir(folder);
    // This process forms its own paths; what the shared record holds is for
    // diagnostics only and never decides where this process reads or writes.
    const std::string logPath = folder + "/" + kLogName + ".log";
    const std::string paramPath = folder + "/vq4_cl_param.ini";
    auto shm = nyx::os::SharedMemory::openOrCreate(kMappingName, sizeof(NYXCLSharedRecord), [&](void* mem) {
        auto* r = static_cast<NYXCLSharedRecord*>(mem);
        copyField(r->info.dataFolder, sizeof r->info.dataFolder, folder);
        copyField(r->info.logPath, sizeof r->info.logPath, logPath);
        copyField(r->info.paramPath, sizeof r->info.paramPath, paramPath);
    });
    if (!shm) {
        g_attachFailed = true;
        return nullptr;
    }
    auto* st = new LibState;
    st->rec = static_cast<NYXCLSharedRecord*>(shm->data());
    st->shm = std::move(shm);
    st->paramPath = paramPath;

    set_log_banner(kLogName, kVersionText, kDescription, __DATE__);
    get_logparam(paramPath);
    init_logging(kLogName);
    get_param_file(paramPath, nullptr, -1);
    driverlist().resetAll();
    const DWORD opened = __atomic_add_fetch(&st->rec->info.DWDllOpened, 1u, __ATOMIC_RELAXED);
    freeSerialFunctions();
    // An arm of the camera re-reads its image modes for the grabber.
    setPostArmHook(&nyx::me4::grabber_post_arm);
    log_line(LOG_PARAM, 1, "PROCESS ATTACH %s DWDllOpened %d", kMappingName, static_cast<int>(opened));
    g_state = st;
    return st;
}

void releaseEntry(DriverEntry& e, HANDLE* phIface, bool grabberOpened = false)
{
    // Outside the table lock: the thread's grabber calls look the entry up.
    nyx::me4::stop_image_thread(e);
    auto& list = driverlist();
    std::lock_guard lock(list.crisec);
    nyx::me4::release_image_path(e);
    if (grabberOpened) {
        nyx::me4::stop_aquire(e.handle);
        nyx::me4::close_grabber(e.handle);
    }
    nyx::me4::resetGrabberState(e);
    if (e.hComMutex) {
        log_line(LOG_INFO, e.id(), "Open_Cam_Ext: Close entry->hComMutex 0x%x", ptrBits(e.hComMutex.get()));
        e.hComMutex.reset();
    }
    const SerialApi& api = serialApi();
    if (e.serialRef != kNoSerialRef && api.clSerialClose != nullptr) api.clSerialClose(e.serialRef);
    e.reset();
    if (phIface) *phIface = nullptr;
}

void errorMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void errorMessage(const char* fmt, ...)
{
    std::lock_guard lock(g_errMsgMutex);
    if ((g_errMsgFlags & 1) == 0) return;
    char text[1000];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if ((g_errMsgFlags & 4) && g_errMsgFunc != nullptr) g_errMsgFunc(text);
    if (g_errMsgFlags & 8) std::printf("%s\n", text);
}

}  // namespace

NYX_EXPORT NYX_ErrorCode Close_Cam(HANDLE* phIface);

NYX_EXPORT NYX_ErrorCode Open_Cam_Ext(DWORD dwFlags, HANDLE* phIface, VQ4_OpenStruct* pOpen)
{
    LibState* st = attached();
    if (st == nullptr) return CL_ERR_NODRIVER;
    if (phIface == nullptr) {
        log_line(LOG_ERROR, 1, "Open_Cam_Ext: phIface needed");
        return CL_ERR_WRONGVALUE;
    }
    const int port = static_cast<int>(dwFlags & NYX_OPENFLAG_PORT_MASK);
    if (port >= kPortCount) {
        log_line(LOG_ERROR, 1, "Open_Cam_Ext: No more entries left return NODRIVER");
        return CL_ERR_NODRIVER;
    }
    const DWORD id = static_cast<DWORD>(port + kHandleBase);
    auto& list = driverlist();
    void* ref = kNoSerialRef;

    if (*phIface == nullptr) {
        {
            std::lock_guard lock(list.crisec);
            const int i = list.findPort(port);
            if (i >= 0) {
                *phIface = list.entries[i].handle;
                ++list.entries[i].openCount;
                return 0;
            }
        }
        DWORD staleOwner = 0;
        if (portMarked(*st->rec, port, &staleOwner)) {
            log_line(LOG_ERROR, id,
                     "Open_Cam_Ext: gl_NYXCLCommonInfo->driver_opened[%d] >0 second open not allowed return DEVICEBUSY",
                     port);
            return CL_ERR_NOCAMERA;
        }
        if (staleOwner != 0)
            log_line(LOG_INFO, id, "Open_Cam_Ext: port %d was marked by process %u, which has ended", port, staleOwner);

        *phIface = handleForPort(port);
        if (Get_Serial_Functions("clsersis.dll") != 0 && Get_Serial_Functions("clserme4.dll") != 0) {
            log_line(LOG_ERROR, id, "Open_Cam_Ext: Cannot get serial Functions");
            *phIface = nullptr;
            return CL_ERR_NODRIVER;
        }
        const SerialApi& api = serialApi();
        uint32_t nports = 0;
        if (api.clGetNumSerialPorts != nullptr) {
            api.clGetNumSerialPorts(&nports);
            if (static_cast<uint32_t>(port) >= nports) {
                log_line(LOG_ERROR, id, "Open_Cam_Ext: board %d reqested, only %d ports found return NODRIVER", port,
                         static_cast<int>(nports));
                *phIface = nullptr;
                return CL_ERR_NODRIVER;
            }
        }
        if (api.clGetManufacturerInfo != nullptr) {
            char text[500] = {};
            uint32_t size = sizeof text;
            uint32_t version = 0;
            if (api.clGetManufacturerInfo(text, &size, &version) >= 0) {
                text[sizeof text - 1] = '\0';
                log_line(LOG_INFO, id, "Open_Cam_Ext: serial library manufacturer %s version 0x%x", text, version);
            }
        }
        if (api.clGetSerialPortIdentifier != nullptr) {
            for (uint32_t i = 0; i < nports; ++i) {
                char text[500] = {};
                uint32_t size = sizeof text;
                if (api.clGetSerialPortIdentifier(i, text, &size) >= 0) {
                    text[sizeof text - 1] = '\0';
                    log_line(LOG_INFO, id, "Open_Cam_Ext: serial port %u %s", i, text);
                }
            }
        }
        if (api.clSerialInit != nullptr) {
            const int32_t r = api.clSerialInit(static_cast<uint32_t>(port), &ref);
            if (r < 0) {
                log_line(LOG_ERROR, id, "Open_Cam_Ext: Cannot open serial Cameralink Device %d %d", port, r);
                *phIface = nullptr;
                return static_cast<uint32_t>(port) < nports ? CL_ERR_NOCAMERA : CL_ERR_NODRIVER;
            }
        }
    }

    const HANDLE h = *phIface;
    DriverEntry* e = nullptr;
    {
        std::lock_guard lock(list.crisec);
        if (list.find(h) != nullptr) {
            log_line(LOG_PARAM, id, "Open_Cam_Ext: driver already opened return handle 0x%x", idOf(h));
            const SerialApi& api = serialApi();
            if (ref != kNoSerialRef && api.clSerialClose != nullptr) api.clSerialClose(ref);
            return 0;
        }
        for (auto& cand : list.entries) {
            if (cand.handle == nullptr) {
                e = &cand;
                break;
            }
        }
        if (e == nullptr) {
            log_line(LOG_ERROR, id, "Open_Cam_Ext: No free entry in driverlist found");
            const SerialApi& api = serialApi();
            if (ref != kNoSerialRef && api.clSerialClose != nullptr) api.clSerialClose(ref);
            *phIface = nullptr;
            return CL_ERR_NOFREEENTRY;
        }
        e->reset();
        nyx::me4::resetGrabberState(*e);
        e->open_flags = dwFlags & ~NYX_OPENFLAG_PORT_MASK;
        e->handle = h;
        e->serialRef = ref;
        e->port = port;
    }

    if (dwFlags & NYX_VQ4_CL_CONFIG_NAME) {
        if (pOpen == nullptr) {
            log_line(LOG_ERROR, id, "Open_Cam_Ext: VQ4_OpenStruct needed for flag NYX_VQ4_CL_CONFIG_NAME");
            releaseEntry(*e, phIface);
            return CL_ERR_WRONGVALUE;
        }
        if (pOpen->config_file_name == nullptr) {
            log_line(LOG_ERROR, id,
                     "Open_Cam_Ext: config_file_name in VQ4_OpenStruct needed for flag NYX_VQ4_CL_CONFIG_NAME");
            releaseEntry(*e, phIface);
            return CL_ERR_WRONGVALUE;
        }
        std::snprintf(e->configFileName, sizeof e->configFileName, "%s", pOpen->config_file_name);
    }

    const bool withGrabber = (dwFlags & NYX_VQ4_CL_SERIAL_ONLY) == 0;
    if (withGrabber) {
        const DWORD gerr = nyx::me4::open_grabber(h);
        if (gerr != 0) {
            releaseEntry(*e, phIface);
            return gerr;
        }
    }

    DWORD err = scan_camera(h);
    if (err != 0) {
        log_line(LOG_ERROR, id, "Open_Cam_Ext: Control command failed with 0x%x, no camera connected", err);
        releaseEntry(*e, phIface, withGrabber);
        return CL_ERR_NOCAMERA;
    }

    {
        BYTE tel[5] = {};
        tel[0] = static_cast<BYTE>(GET_CAMERA_TYPE);
        tel[1] = static_cast<BYTE>(GET_CAMERA_TYPE >> 8);
        tel[2] = 5;
        BYTE reply[23] = {};
        err = Control_Command_impl(h, tel, sizeof tel, reply, sizeof reply);
        if (err == 0) {
            e->camera_type = static_cast<DWORD>(reply[4] | (reply[5] << 8));
            e->serialNumber = static_cast<DWORD>(reply[8]) | (static_cast<DWORD>(reply[9]) << 8) |
                              (static_cast<DWORD>(reply[10]) << 16) | (static_cast<DWORD>(reply[11]) << 24);
        }
        BYTE dtel[5] = {};
        dtel[0] = static_cast<BYTE>(GET_CAMERA_DESCRIPTION);
        dtel[1] = static_cast<BYTE>(GET_CAMERA_DESCRIPTION >> 8);
        dtel[2] = 5;
        err = Control_Command_impl(h, dtel, sizeof dtel, e->description, sizeof e->description);
        if (err != 0) log_line(LOG_ERROR, id, "Open_Cam_Ext: GET_CAMERA_DESCRIPTION failed with 0x%x", err);
        get_actual_cl_config(h);
        get_firmwarerev(h);
    }

    if (withGrabber && (e->transfer.DataFormat & 0xF) != 1) {
        // The grabber was set up for 1x16; follow the camera's format.
        const DWORD format = e->transfer.DataFormat;
        e->transfer.DataFormat = 1;
        err = nyx::me4::set_grabber_par(*e, format);
        if (err != 0) {
            log_line(LOG_ERROR, id, "Open_Cam_Ext: set_grabber_par failed with 0x%x", err);
            releaseEntry(*e, phIface, true);
            return CL_ERR_NOCAMERA;
        }
    }
    // The transfer record a freshly powered camera gets, the image queue with
    // its events and cancel mutex, and the acquisition thread.
    if (withGrabber) {
        err = nyx::me4::open_image_path(*e, e->transfer.Baudrate, st->rec->info.paramPath);
        if (err != 0) {
            releaseEntry(*e, phIface, true);
            return err;
        }
    }

    // Serial-only opens run no grabber, thread or image queue. The command
    // mutex is made all the same: several threads may send telegrams on the
    // port, and replies must never interleave.
    char name[24];
    std::snprintf(name, sizeof name, "%s%d", kComMutexPrefix, port);
    {
        std::shared_ptr<nyx::os::NamedMutex> m(nyx::os::NamedMutex::openOrCreate(name).release());
        const DWORD lastErr = nyx::os::getLastError();
        log_line(LOG_INFO, id, "Open_Cam_Ext: Mutex 0x%x name %s created", ptrBits(m.get()), name);
        log_line(LOG_INFO, id, "Open_Cam_Ext: GetLastErr() returned %d", static_cast<int>(lastErr));
        std::lock_guard lock(list.crisec);
        e->hComMutex = std::move(m);
    }

    // Global-shutter actions and the first start of a camera that has just
    // been powered up.
    if (withGrabber) {
        err = nyx::me4::open_first_start(*e);
        if (err != 0) {
            releaseEntry(*e, phIface, true);
            return err;
        }
    }

    {
        std::lock_guard lock(list.crisec);
        markPort(*st->rec, port);
        const int sibling = port ^ 1;
        if ((e->open_flags & OPEN_FLAG_DUAL_APPLET) == 0 && sibling < kPortCount &&
            !portMarked(*st->rec, sibling, nullptr)) {
            markPort(*st->rec, sibling);
            e->markedSibling = true;
        }
        e->openCount = 1;
    }
    init_logthread(port);
    return 0;
}

NYX_EXPORT NYX_ErrorCode Open_Cam(DWORD dwFlags, HANDLE* phIface)
{
    return Open_Cam_Ext(dwFlags, phIface, nullptr);
}

NYX_EXPORT NYX_ErrorCode Close_Cam(HANDLE* phIface)
{
    LibState* st = attached();
    if (st == nullptr) return CL_ERR_NODRIVER;
    if (phIface == nullptr) {
        log_line(LOG_ERROR, 0, "Close_Cam: phIface needed");
        return CL_ERR_WRONGVALUE;
    }
    if (*phIface == nullptr) {
        log_line(LOG_INFO, 0, "Close_Cam: driver was closed before");
        return 0;
    }
    auto& list = driverlist();
    DriverEntry* e = nullptr;
    {
        std::lock_guard lock(list.crisec);
        e = list.find(*phIface);
        if (e == nullptr) {
            *phIface = nullptr;
            log_line(LOG_ERROR | LOG_INFO, 0, "Close_Cam: no entry found return errval 0x%x\n", CL_ERR_NODRIVER);
            return CL_ERR_NODRIVER;
        }
        if (e->openCount > 1) {
            --e->openCount;
            *phIface = nullptr;
            log_line(LOG_INFO, 0, "Close_Cam: driver opencount >1, return NYX_NOERROR");
            return 0;
        }
    }
    // The queue is cancelled and the thread ended without the table lock:
    // the thread's grabber calls look the entry up, and the wait of up to
    // 10 s must not hold up every other port's lookups.
    nyx::me4::stop_image_thread(*e);
    {
        std::lock_guard lock(list.crisec);
        nyx::me4::release_image_path(*e);
        log_line(LOG_INFO, e->id(), "Close_Cam: Close Mutex 0x%x", ptrBits(e->hComMutex.get()));
        e->hComMutex.reset();
        if ((e->open_flags & NYX_VQ4_CL_SERIAL_ONLY) == 0) {
            nyx::me4::stop_aquire(e->handle);
            nyx::me4::close_grabber(e->handle);
        }
        nyx::me4::resetGrabberState(*e);
        const SerialApi& api = serialApi();
        if (api.clSerialClose != nullptr && e->serialRef != kNoSerialRef) api.clSerialClose(e->serialRef);
        clearPortMark(*st->rec, e->port);
        if (e->markedSibling) clearPortMark(*st->rec, e->port ^ 1);
        e->reset();
    }
    exit_logthread_t(500);
    *phIface = nullptr;
    return 0;
}

NYX_EXPORT NYX_ErrorCode Control_Command(HANDLE hIface, void* pTelegram, DWORD dwSizeIn, void* pReply, DWORD dwSizeOut)
{
    if (attached() == nullptr) return CL_ERR_NODRIVER;
    return Control_Command_impl(hIface, pTelegram, dwSizeIn, pReply, dwSizeOut);
}

// The error word of the last error reply that the calling thread received,
// so a thread working on one port never sees another port's error.
NYX_EXPORT DWORD Get_Camera_Error(void)
{
    return lastCameraError();
}

NYX_EXPORT NYX_ErrorCode Set_Timeouts(HANDLE hIface, DWORD* pdwTimeouts, DWORD dwSize)
{
    if (attached() == nullptr) return CL_ERR_NODRIVER;
    return Set_Timeouts_impl(hIface, pdwTimeouts, dwSize);
}

// Never looks the handle up: the SDK uses it only as a connection probe.
NYX_EXPORT NYX_ErrorCode Get_Generation_Count(HANDLE, DWORD* pdwCount)
{
    if (pdwCount == nullptr) return CL_ERR_WRONGVALUE;
    *pdwCount = 1;
    return 0;
}

NYX_EXPORT void Enable_Error_Messages(DWORD dwFlags, void (*pFunc)(const char*))
{
    {
        std::lock_guard lock(g_errMsgMutex);
        g_errMsgFlags = dwFlags;
        g_errMsgFunc = pFunc;
    }
    errorMessage("Errormessages will appear");
}

// Entry points of the contract that have nothing to do in this library.
NYX_EXPORT NYX_ErrorCode Check_Device_Availability(WORD)
{
    return 0;
}
NYX_EXPORT NYX_ErrorCode Get_Byterate_Data()
{
    return 0;
}
NYX_EXPORT NYX_ErrorCode Set_Driver_Event()
{
    return 0;
}
NYX_EXPORT NYX_ErrorCode Enable_Message_Log()
{
    return 0;
}
NYX_EXPORT NYX_ErrorCode Save_Protocol()
{
    return 0;
}
NYX_EXPORT NYX_ErrorCode Set_Protocol()
{
    return 0;
}
NYX_EXPORT NYX_ErrorCode Get_Protocol()
{
    return 0;
}

// Detach, when the library is unloaded or the process ends. Every port this
// process still holds is closed, whatever other processes do, so no mark of
// this process outlives it.
__attribute__((destructor)) static void vq4_cl_me4_detach()
{
    LibState* st = nullptr;
    {
        std::lock_guard lock(g_attachMutex);
        st = g_state;
    }
    if (st == nullptr) return;
    log_line(LOG_PARAM, 1, "PROCESS DETACH %s DWDllOpened %d", kMappingName,
             static_cast<int>(__atomic_load_n(&st->rec->info.DWDllOpened, __ATOMIC_RELAXED)));
    __atomic_sub_fetch(&st->rec->info.DWDllOpened, 1u, __ATOMIC_RELAXED);
    auto& list = driverlist();
    for (int i = 0; i < kPortCount; ++i) {
        HANDLE h = nullptr;
        {
            std::lock_guard lock(list.crisec);
            h = list.entries[i].handle;
            if (h != nullptr) list.entries[i].openCount = 1;
        }
        if (h != nullptr) Close_Cam(&h);
    }
    setPostArmHook(nullptr);
    freeSerialFunctions();
    exit_logging();
    destroyDriverlist();
    std::lock_guard lock(g_attachMutex);
    delete g_state;
    g_state = nullptr;
}
