/*
 * Turns an open request into a port-table entry and finds that entry again at close. A new open
 * runs from the port number through the claim and the serial channel to claimEntry, which stores
 * the handle and serial reference in the table, shared under its crisec lock. Opening a port that
 * already has an entry only raises openCount, and entryToClose lowers it until one user is left.
 * openSerialChannel gives the claim back when it fails; claimEntry closes only the serial
 * reference and leaves the claim to its caller.
 */
#include "cl_open.h"

#include "cl_channel.h"
#include "cl_library.h"
#include "cl_log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace nyx::cl {

DWORD checkOpenArguments(DWORD dwFlags, const HANDLE* phIface, int* port)
{
    if (attached() == nullptr) return CL_ERR_NODRIVER;
    if (phIface == nullptr) {
        log_line(LOG_ERROR, 1, "Open_Cam_Ext: phIface needed");
        return CL_ERR_WRONGVALUE;
    }
    *port = static_cast<int>(dwFlags & NYX_OPENFLAG_PORT_MASK);
    if (*port >= kPortCount) {
        log_line(LOG_ERROR, 1, "Open_Cam_Ext: No more entries left return NODRIVER");
        return CL_ERR_NODRIVER;
    }
    return 0;
}


DWORD openSerialChannel(LibState& st, int port, const char* const* serialLibs, HANDLE* phIface, void** ref,
                        bool* reused)
{
    const DWORD id = static_cast<DWORD>(port + kHandleBase);
    auto& list = driverlist();
    *reused = false;
    {
        // The lock covers only this look-up and is dropped before the claim and the library
        // loading below, so claimEntry has to search the table again.
        std::lock_guard lock(list.crisec);
        const int i = list.findPort(port);
        if (i >= 0) {
            *phIface = list.entries[i].handle;
            ++list.entries[i].openCount;
            *reused = true;
            return 0;
        }
    }
    DWORD staleOwner = 0;
    std::string why;
    const DWORD claimed = claimPort(st, port, &staleOwner, &why);
    if (claimed == CL_ERR_NOCAMERA) {
        log_line(LOG_ERROR, id,
                 "Open_Cam_Ext: gl_NYXCLCommonInfo->driver_opened[%d] >0 second open not allowed return DEVICEBUSY",
                 port);
        return CL_ERR_NOCAMERA;
    }
    if (claimed != 0) {
        log_line(LOG_ERROR, id, "Open_Cam_Ext: the claim file of the ports cannot be used (%s) return NODRIVER",
                 why.c_str());
        return claimed;
    }
    if (staleOwner != 0)
        log_line(LOG_INFO, id, "Open_Cam_Ext: port %d was marked by process %u, which has ended", port, staleOwner);

    *phIface = handleForPort(port);
    bool loaded = false;
    // The libraries are tried in list order until Get_Serial_Functions returns 0. From here on an
    // error path has to null the handle and release the claim.
    for (const char* const* lib = serialLibs; *lib != nullptr && !loaded; ++lib) loaded = Get_Serial_Functions(*lib) == 0;
    if (!loaded) {
        log_line(LOG_ERROR, id, "Open_Cam_Ext: Cannot get serial Functions");
        *phIface = nullptr;
        releasePort(st, port);
        return CL_ERR_NODRIVER;
    }
    const SerialApi& api = serialApi();
    uint32_t nports = 0;
    if (api.clGetNumSerialPorts != nullptr) {
        api.clGetNumSerialPorts(&nports);
        // Ports count from 0: with nports 2, port 1 passes and port 2 is refused. When the library
        // lacks the count function, nports stays 0 and the identifier loop below does not run.
        if (static_cast<uint32_t>(port) >= nports) {
            log_line(LOG_ERROR, id, "Open_Cam_Ext: board %d reqested, only %d ports found return NODRIVER", port,
                     static_cast<int>(nports));
            *phIface = nullptr;
            releasePort(st, port);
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
    // Without clSerialInit the open still succeeds and *ref keeps the value the caller put there.
    if (api.clSerialInit != nullptr) {
        const int32_t r = api.clSerialInit(static_cast<uint32_t>(port), ref);
        if (r < 0) {
            log_line(LOG_ERROR, id, "Open_Cam_Ext: Cannot open serial Cameralink Device %d %d", port, r);
            *phIface = nullptr;
            releasePort(st, port);
            // CL_ERR_NODRIVER arises here only when the count function was missing and nports is
            // 0; a port beyond a known count has already returned above.
            return static_cast<uint32_t>(port) < nports ? CL_ERR_NOCAMERA : CL_ERR_NODRIVER;
        }
    }
    return 0;
}

DriverEntry* claimEntry(HANDLE h, int port, DWORD dwFlags, void* ref, DWORD shownHandle, HANDLE* phIface,
                        void (*resetLib)(const DriverEntry&), DWORD* result)
{
    const DWORD id = static_cast<DWORD>(port + kHandleBase);
    auto& list = driverlist();
    std::lock_guard lock(list.crisec);
    if (list.find(h) != nullptr) {
        log_line(LOG_PARAM, id, "Open_Cam_Ext: driver already opened return handle 0x%x", shownHandle);
        const SerialApi& api = serialApi();
        // No entry stores the new serial reference on this path, so it has to be closed here.
        if (ref != kNoSerialRef && api.clSerialClose != nullptr) api.clSerialClose(ref);
        *result = 0;
        return nullptr;
    }
    DriverEntry* e = nullptr;
    for (auto& cand : list.entries) {
        // A null handle marks a free entry, and setting e->handle below takes it. Both happen
        // under one lock, so two opens cannot pick the same entry.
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
        *result = CL_ERR_NOFREEENTRY;
        return nullptr;
    }
    e->reset();
    // resetLib runs with the table lock held, before the flags, handle, serial reference and port
    // are filled in.
    resetLib(*e);
    e->open_flags = dwFlags & ~NYX_OPENFLAG_PORT_MASK;
    e->handle = h;
    e->serialRef = ref;
    e->port = port;
    *result = 0;
    return e;
}

DWORD takeConfigName(DriverEntry& e, DWORD id, DWORD dwFlags, const VQ4_OpenStruct* pOpen)
{
    if ((dwFlags & NYX_VQ4_CL_CONFIG_NAME) == 0) return 0;
    if (pOpen == nullptr) {
        log_line(LOG_ERROR, id, "Open_Cam_Ext: VQ4_OpenStruct needed for flag NYX_VQ4_CL_CONFIG_NAME");
        return CL_ERR_WRONGVALUE;
    }
    if (pOpen->config_file_name == nullptr) {
        log_line(LOG_ERROR, id,
                 "Open_Cam_Ext: config_file_name in VQ4_OpenStruct needed for flag NYX_VQ4_CL_CONFIG_NAME");
        return CL_ERR_WRONGVALUE;
    }
    // A name longer than the field is cut, and the result is always terminated.
    std::snprintf(e.configFileName, sizeof e.configFileName, "%s", pOpen->config_file_name);
    return 0;
}

DriverEntry* entryToClose(HANDLE* phIface, DWORD* result)
{
    *result = 0;
    if (phIface == nullptr) {
        log_line(LOG_ERROR, 0, "Close_Cam: phIface needed");
        *result = CL_ERR_WRONGVALUE;
        return nullptr;
    }
    if (*phIface == nullptr) {
        log_line(LOG_INFO, 0, "Close_Cam: driver was closed before");
        return nullptr;
    }
    auto& list = driverlist();
    std::lock_guard lock(list.crisec);
    DriverEntry* e = list.find(*phIface);
    if (e == nullptr) {
        *phIface = nullptr;
        log_line(LOG_ERROR | LOG_INFO, 0, "Close_Cam: no entry found return errval 0x%x\n", CL_ERR_NODRIVER);
        *result = CL_ERR_NODRIVER;
        return nullptr;
    }
    // With openCount 3 this close leaves 2 and nulls only the caller's handle. The last user gets
    // the entry back with *phIface unchanged, and its release is left to the caller.
    if (e->openCount > 1) {
        --e->openCount;
        *phIface = nullptr;
        log_line(LOG_INFO, 0, "Close_Cam: driver opencount >1, return NYX_NOERROR");
        return nullptr;
    }
    return e;
}

}  // namespace nyx::cl
