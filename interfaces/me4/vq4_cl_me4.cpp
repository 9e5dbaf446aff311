// vq4_cl_me4: the interface library for Camera Link cameras on microEnable IV
// grabbers. This file holds the library's attach and detach, the shared
// record "VQ4_CL_ME4", opening and closing ports and the exports around the
// serial command channel; the grabber side is in grabber*.cpp.
#include "cl_channel.h"
#include "cl_library.h"
#include "cl_log.h"
#include "cl_open.h"
#include "cl_param.h"
#include "cl_port.h"
#include "acquisition.h"
#include "grabber.h"

#include "nyx_telegram.h"
#include "vq4_interface.h"

#include "os/mutex.h"
#include "os/wintypes.h"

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



void me4Attach()
{
    // An arm of the camera re-reads its image modes for the grabber.
    setPostArmHook(&nyx::me4::grabber_post_arm);
}

void me4Detach()
{
    setPostArmHook(nullptr);
}

const LibraryIdentity kIdentity{kMappingName, kLogName, kVersionText, kDescription, __DATE__, &me4Attach, &me4Detach};

void releaseEntry(DriverEntry& e, HANDLE* phIface, bool grabberOpened = false)
{
    // Outside the table lock: the thread's grabber calls look the entry up.
    if (const DWORD stopped = nyx::me4::stop_image_thread(e); stopped != 0) {
        // The thread still runs on this entry and its grabber: both stay,
        // and the port with them (as a close that cannot join it).
        log_line(LOG_ERROR, e.id(), "Open_Cam_Ext: acquisition thread still running, port kept, err=0x%x", stopped);
        if (phIface) *phIface = nullptr;
        return;
    }
    // before the table lock: the library's first attach takes the table lock
    // under its own, so the two are taken in that order only
    LibState* const st = attached();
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
    // the claim the open made on the port
    if (st != nullptr) releasePort(*st, e.port);
    e.reset();
    if (phIface) *phIface = nullptr;
}

}  // namespace

// This library's attach (see cl_library.h).
LibState* nyx::cl::attached()
{
    return attachLibrary(kIdentity);
}

NYX_EXPORT NYX_ErrorCode Close_Cam(HANDLE* phIface);

NYX_EXPORT NYX_ErrorCode Open_Cam_Ext(DWORD dwFlags, HANDLE* phIface, VQ4_OpenStruct* pOpen)
{
    int port = 0;
    if (const DWORD r = checkOpenArguments(dwFlags, phIface, &port); r != 0) return r;
    LibState* st = attached();
    const DWORD id = static_cast<DWORD>(port + kHandleBase);
    auto& list = driverlist();
    void* ref = kNoSerialRef;

    if (*phIface == nullptr) {
        static const char* const kSerialLibs[] = {"clsersis.dll", "clserme4.dll", nullptr};
        bool reused = false;
        const DWORD err = openSerialChannel(*st, port, kSerialLibs, phIface, &ref, &reused);
        if (err != 0 || reused) return err;
    }

    const HANDLE h = *phIface;
    DWORD claimed = 0;
    DriverEntry* e = claimEntry(h, port, dwFlags, ref, idOf(h), phIface, &nyx::me4::resetGrabberState, &claimed);
    if (e == nullptr) {
        if (claimed != 0) releasePort(*st, port);
        return claimed;
    }

    if (takeConfigName(*e, id, dwFlags, pOpen) != 0) {
        releaseEntry(*e, phIface);
        return CL_ERR_WRONGVALUE;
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
        // the port itself was claimed before anything touched the camera
        const int sibling = port ^ 1;
        if ((e->open_flags & OPEN_FLAG_DUAL_APPLET) == 0 && sibling < kPortCount && markPortOf(*st, sibling))
            e->markedSibling = true;
        e->openCount = 1;
    }
    init_logthread(port);
    return 0;
}

NYX_EXPORT NYX_ErrorCode Close_Cam(HANDLE* phIface)
{
    LibState* st = attached();
    if (st == nullptr) return CL_ERR_NODRIVER;
    DWORD result = 0;
    DriverEntry* e = entryToClose(phIface, &result);
    if (e == nullptr) return result;
    auto& list = driverlist();
    // The queue is cancelled and the thread ended without the table lock:
    // the thread's grabber calls look the entry up, and the wait of up to
    // 10 s must not hold up every other port's lookups.
    const DWORD stopped = nyx::me4::stop_image_thread(*e);
    if (stopped != 0) {
        // The acquisition thread outlived its join: the grabber, the serial
        // port, the command mutex and the entry it works on stay as they are
        // (the port stays taken); the caller must not free the buffers it
        // queued. A later close joins the thread again.
        log_line(LOG_ERROR, e->id(), "Close_Cam: acquisition thread still running, port kept, err=0x%x", stopped);
        *phIface = nullptr;
        return stopped;
    }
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
        releasePort(*st, e->port);
        if (e->markedSibling) releasePort(*st, e->port ^ 1);
        e->reset();
    }
    exit_logthread_t(500);
    *phIface = nullptr;
    return 0;
}

// Detach, when the library is unloaded or the process ends. Every port this
// process still holds is closed, whatever other processes do, so no mark of
// this process outlives it.
__attribute__((destructor)) static void vq4_cl_me4_detach()
{
    detachLibrary(kIdentity, &Close_Cam);
    nyx::me4::freeAcqStates();
    nyx::me4::freeGrabberStates();
}
