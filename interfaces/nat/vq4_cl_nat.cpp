// vq4_cl_nat: the interface library for Camera Link cameras on NI IMAQ
// grabbers. This file holds the library's attach and detach, the shared
// record "VQ4_CL_NAT", opening and closing ports (with the first start of a
// freshly powered camera), the exports around the serial command channel and
// the transfer parameters.
#include "nat.h"

#include "cl_channel.h"
#include "cl_library.h"
#include "cl_log.h"
#include "cl_open.h"
#include "cl_param.h"

#include "nyx_telegram.h"
#include "vq4_interface.h"

#include "os/clock.h"
#include "os/wintypes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#define NYX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace nyx::cl;
using namespace nyx::nat;

namespace {

constexpr const char* kMappingName = "VQ4_CL_NAT";
constexpr const char* kLogName = "vq4_cl_nat";
constexpr const char* kVersionText = "1,2,0,26";
constexpr const char* kDescription = "Interface to NI IMAQ CL (64bit)";
constexpr const char* kBuildDate = "Oct 10 2014";
constexpr const char* kComMutexPrefix = "NYX_NAT_COM_";
constexpr const char* kCancelMutexPrefix = "NYX_NAT_CANCEL_";


// Stores a value low byte first, one byte at a time, so neither the alignment of p nor the byte
// order of the host matters: 0x1234 becomes 34 12.
void putWord(BYTE* p, WORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

void putDword(BYTE* p, DWORD v)
{
    putWord(p, static_cast<WORD>(v));
    putWord(p + 2, static_cast<WORD>(v >> 16));
}

// Counterpart of putDword. Each byte is widened to DWORD before its shift, since a byte of 0x80 or
// more shifted by 24 as a plain int would run into the sign bit. The bytes 00 B4 C4 04 give
// 0x04C4B400, which is 80000000.
DWORD getDword(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// One telegram of `size` bytes with a WORD and a DWORD parameter slot.
DWORD sendTel(HANDLE h, WORD code, DWORD size, BYTE* reply, DWORD replySize, const BYTE* params = nullptr,
              size_t paramLen = 0)
{
    // The buffer starts zeroed, so parameter bytes the caller doesn't supply go out as 0. `size`
    // counts the 4 header bytes, the parameters and one trailing byte: 5 without parameters, 7
    // with a WORD, 12 with the 7 bytes of set_cl_config.
    BYTE t[32] = {};
    putWord(t, code);
    putWord(t + 2, static_cast<WORD>(size));
    // The copy stops at 27 bytes, which keeps the header's 4 bytes and the trailing byte inside
    // the 32-byte buffer.
    if (params != nullptr) std::memcpy(t + 4, params, std::min<size_t>(paramLen, sizeof t - 5));
    return Control_Command_impl(h, t, size, reply, replySize);
}

// Has the plain function signature that claimEntry takes as a callback, so Open_Cam_Ext and
// natAttach reset an entry's IMAQ side in the same way.
void resetNatEntry(const DriverEntry& e)
{
    natOf(e).reset();
}

void natAttach()
{
    for (int i = 0; i < kPortCount; ++i) resetNatEntry(driverlist().entries[i]);
}

// The one record given to both attachLibrary and detachLibrary. It carries the hooks that reset
// the table of IMAQ sides on attach and destroy it.
const LibraryIdentity kIdentity{kMappingName, kLogName, kVersionText, kDescription, kBuildDate, &natAttach,
                                &destroyNatTable};

// Ends the port's acquisition thread: cancels what is queued, clears the run
// flag and waits for it. Runs without driver_entry_crisec, which the thread
// needs for its telegrams. 0xA0000005 when the thread outlives its join: then
// the thread, its events and the port's IMAQ side stay for it.
DWORD stopThread(DriverEntry& e, NatEntry& n)
{
    // A port opened for serial use only has no thread, and neither has an open that failed early,
    // so both callers may come here without checking.
    if (!n.thread) return 0;
    if (n.threadRun.load() != 1) {
        // A thread told to end by an earlier close that outlived its join.
        if (n.thread->started() && !n.thread->finished() && !n.thread->join(10000)) return 0xA0000005u;
        n.thread.reset();
        return 0;
    }
    // The order matters from here on: the queued images are cancelled while the thread still runs,
    // then the run flag drops, and only then is the event set. A thread woken by that event
    // therefore finds the flag at 0.
    log_line(LOG_INFO, e.id(), "Close_Cam: thread running Cancel and Stop");
    n.NewBufferEvent->reset();
    cancelImages(e, n);
    nyx::os::sleepMs(50);
    n.threadRun = 0;
    log_line(LOG_INFO, e.id(), "Close_Cam: SetEvent NewBufferEvent to close thread %d", e.port);
    n.NewBufferEvent->set();
    log_line(LOG_INFO, e.id(), "Close_Cam: Wait until thread 0x%x is closed", n.thread->id());
    const bool ended = n.thread->join(10000);
    log_line(LOG_INFO, e.id(), "Close_Cam: Thread close done err=0x%x", ended ? 0u : 0xA0000005u);
    if (!ended) {
        // It runs on: its code and the table of IMAQ sides must stay.
        pinOwnLibrary();
        keepNatTable();
        return 0xA0000005u;
    }
    // Reached only after a successful join, so no running thread loses its object. The empty
    // pointer makes a second call return 0 at once.
    n.thread.reset();
    return 0;
}

// Frees everything an open made, on its failure paths.
void releaseEntry(DriverEntry& e, HANDLE* phIface, bool grabberOpened)
{
    // Undoes an open in reverse: the thread first, because it works on the session and the entry,
    // then the grabber, then the mutex, the serial port and the claim. The entry is cleared last,
    // since the steps before it still read its handle, serialRef and port.
    NatEntry& n = natOf(e);
    if (stopThread(e, n) != 0) {
        // The thread still runs on this entry and its session: both stay.
        log_line(LOG_ERROR, e.id(), "Open_Cam_Ext: acquisition thread still running, port kept");
        if (phIface) *phIface = nullptr;
        return;
    }
    // False for failures up to and including open_grabber and for serial-only opens, where there
    // is no session to close.
    if (grabberOpened) close_grabber(e.handle);
    // before the table lock: the library's first attach takes the table lock
    // under its own, so the two are taken in that order only
    LibState* const st = attached();
    auto& list = driverlist();
    std::lock_guard lock(list.crisec);
    if (e.hComMutex) {
        log_line(LOG_INFO, e.id(), "Open_Cam_Ext: Close entry->hComMutex 0x%x", ptrBits(e.hComMutex.get()));
        e.hComMutex.reset();
    }
    const SerialApi& api = serialApi();
    // serialRef stays at kNoSerialRef when the caller brought its own handle, so a serial port
    // this library did not open is not closed here.
    if (e.serialRef != kNoSerialRef && api.clSerialClose != nullptr) api.clSerialClose(e.serialRef);
    // the claim the open made on the port
    if (st != nullptr) releasePort(*st, e.port);
    n.reset();
    e.reset();
    if (phIface) *phIface = nullptr;
}

// Sends the record in two telegrams: clock, CCline, the low byte of DataFormat and Transmit in the
// first, the high byte of DataFormat in the second. The record in the entry is not touched, so
// callers follow up with get_actual_cl_config.
DWORD set_cl_config(HANDLE h, const VQ4_CLTransferParam& rec)
{
    const DWORD id = static_cast<DWORD>(reinterpret_cast<uintptr_t>(h));
    log_line(LOG_INFO, id, "set_cl_config: Set_CL_Configuration freq:%dMHz data %08x line %04x transmit %02x",
             static_cast<int>(rec.ClockFrequency / 1000000), rec.DataFormat & 0xFF, rec.CCline & 0xFF,
             rec.Transmit & 0xFF);
    // Packed without gaps: the clock in bytes 0 to 3, then one byte each for CCline, format and
    // Transmit. The casts drop all higher bits.
    BYTE p[7] = {};
    putDword(p, rec.ClockFrequency);
    p[4] = static_cast<BYTE>(rec.CCline);
    p[5] = static_cast<BYTE>(rec.DataFormat);
    p[6] = static_cast<BYTE>(rec.Transmit);
    BYTE reply[12];
    DWORD err = sendTel(h, SET_CL_CONFIGURATION, 12, reply, sizeof reply, p, sizeof p);
    if (err != 0) {
        log_line(LOG_ERROR, id, "set_cl_config: SET_CL_CONFIGURATION failed with 0x%x", err);
        return err;
    }
    BYTE f[8] = {};
    putWord(f, 2);
    putWord(f + 2, static_cast<WORD>(rec.DataFormat & 0xFF00));
    BYTE freply[13];
    err = sendTel(h, SET_INTERFACE_OUTPUT_FORMAT, 13, freply, sizeof freply, f, sizeof f);
    // Bits 16 to 27 are masked out of the comparison, so 0x80331020 also matches 0x80001020. The
    // first start treats that code as "not supported", and here it counts as success: a camera
    // without this telegram keeps the configuration just set.
    if (err == 0 || (err & 0xF000FFFFu) == 0x80001020u) return 0;
    log_line(LOG_ERROR, id, "set_cl_config: SCCMOS SET_INTERFACE_OUTPUT_FORMAT failed with 0x%x", err);
    return err;
}

}  // namespace

// GET_NUMBER_OF_IMAGES_IN_SEGMENT as the first start uses it.
DWORD Send_get_num_ima_seg(HANDLE h, WORD segment, DWORD* count)
{
    // The count is a DWORD at offset 6 of the reply. On failure *count is set to 0, so the caller
    // never reads an old value.
    BYTE p[2];
    putWord(p, segment);
    BYTE reply[15] = {};
    const DWORD err = sendTel(h, GET_NUMBER_OF_IMAGES_IN_SEGMENT, 7, reply, sizeof reply, p, sizeof p);
    if (err != 0) {
        log_line(LOG_ERROR, static_cast<DWORD>(reinterpret_cast<uintptr_t>(h)), "Send_get_num_ima_seg: err 0x%x com 0x%x",
                 err, static_cast<unsigned>(GET_NUMBER_OF_IMAGES_IN_SEGMENT));
        *count = 0;
        return err;
    }
    *count = getDword(reply + 6);
    return 0;
}

namespace {

// The first start of a camera in its default state (see Open_Cam_Ext).
DWORD firstStart(DriverEntry& e, NatEntry& n, VQ4_CLTransferParam rec)
{
    // Works on its own copy of rec, so the clock and Transmit chosen here do not reach the caller.
    // A nonzero result makes Open_Cam_Ext release the port again; failures of the other steps are
    // only logged or rolled back.
    const HANDLE h = e.handle;
    const DWORD id = e.id();
    // Picks a clock the grabber can take: a maximum of 70 MHz gives 66 MHz, one of 50 MHz gives 40
    // MHz. From 80 MHz upwards the value already in rec stays.
    if (n.maxClock >= 66000000u && n.maxClock < 80000000u) {
        rec.ClockFrequency = 66000000;
        log_line(LOG_INFO, id, "Open_Cam_Ext: set ClockFrequency %d ", static_cast<int>(rec.ClockFrequency));
    } else if (n.maxClock < 66000000u) {
        rec.ClockFrequency = 40000000;
        log_line(LOG_INFO, id, "Open_Cam_Ext: set ClockFrequency %d ", static_cast<int>(rec.ClockFrequency));
    }
    const DWORD fw = e.firmware.load();
    if ((n.interfaceType == 0x1426 || n.interfaceType == 0x1428) && (fw & 0xFFFF) > 12 && (fw >> 16) >= 9) {
        // Built from the camera's current Transmit, not from rec: the low byte is kept and bit 1
        // is forced on, so 0x01 becomes 0x03.
        rec.Transmit = (e.transfer.Transmit & 0xFD) | 2;
        log_line(LOG_INFO, id, "Open_Cam_Ext: set slow Transmit");
    }

    // 1. Camera Link configuration
    const DWORD oldFormat = e.transfer.DataFormat;
    if (set_cl_config(h, rec) == 0) {
        get_actual_cl_config(h);
        // The grabber is only touched when the low four bits of the format changed. If it refuses
        // the new format, grabber and camera both go back to the old one, because the two ends
        // must agree on it.
        if ((e.transfer.DataFormat & 0xF) != (oldFormat & 0xF) && set_grabber_par(h, e.transfer.DataFormat & 0xF) != 0) {
            set_grabber_par(h, oldFormat & 0xF);
            VQ4_CLTransferParam cur = e.transfer;
            cur.DataFormat = oldFormat;
            set_cl_config(h, cur);
            get_actual_cl_config(h);
        }
    }

    // 2. baud rate
    DWORD err = 0;
    const DWORD oldRate = e.transfer.Baudrate;
    const DWORD rateErr = set_baudrate(h, rec.Baudrate);
    if (rateErr == 0) {
        e.transfer.Baudrate = rec.Baudrate;
    } else {
        log_line(LOG_ERROR, id, "Open_Cam_Ext: set_baudrate %d failed with 0x%x", static_cast<int>(rec.Baudrate),
                 rateErr);
        // The rate that worked before is set again, so that the telegrams below still reach the
        // camera.
        err = set_baudrate(h, oldRate);
    }

    // 3. one image through the camera, then its defaults again
    if ((generalParams().general_bits & GENERAL_NO_FIRST_START) == 0) {
        BYTE reply[32] = {};
        DWORD r = sendTel(h, GET_RECORDING_STATE, 5, reply, 7);
        if (r != 0) log_line(LOG_ERROR, id, "Open_Cam_Ext: GET_RECORDING_STATE failed with 0x%x", r);
        // Arming gets a far longer command timeout than other telegrams. The value goes back to
        // 200 whether or not ARM_CAMERA succeeded.
        e.commandTimeout = 4000;
        r = sendTel(h, ARM_CAMERA, 5, reply, 5);
        if (r == 0)
            log_line(LOG_INFO, id, "Open_Cam_Ext: ARM_CAMERA done");
        else
            log_line(LOG_ERROR, id, "Open_Cam_Ext: ARM_CAMERA failed with 0x%x", r);
        e.commandTimeout = 200;
        BYTE run[2];
        putWord(run, 1);
        err = sendTel(h, SET_RECORDING_STATE, 7, reply, 7, run, sizeof run);
        if (err == 0)
            log_line(LOG_INFO, id, "Open_Cam_Ext: SET_RECORDING_STATE RUN");
        else
            log_line(LOG_ERROR, id, "Open_Cam_Ext: SET_RECORDING_STATE failed with 0x%x", err);
        const ULONGLONG started = nyx::os::tickCount64();
        // Polls every 25 ms until segment 1 holds an image. The limit is twice the image timeout:
        // with 1500 the loop gives up once more than 3000 ms have passed. Setting err also ends
        // the loop.
        while (err == 0) {
            nyx::os::sleepMs(25);
            DWORD count = 0;
            err = Send_get_num_ima_seg(h, 1, &count);
            if (err != 0 || count >= 1) break;
            const ULONGLONG elapsed = nyx::os::tickCount64() - started;
            if (elapsed > 2ull * e.imageTimeout.load()) {
                err = CL_ERR_TIMEOUT;
                log_line(LOG_ERROR, id, "Open_Cam_Ext: No Picture after %dms", static_cast<int>(elapsed));
            }
        }
        // A camera that cannot report its image count is no failure: err is cleared and the image
        // is requested without knowing whether one has arrived.
        if ((err & 0xFF00FFFFu) == 0x80001020u) {
            log_line(LOG_INFO, id, "Open_Cam_Ext: No Picture because get_num_ima not supported");
            err = 0;
        }
        if (err == 0) {
            err = Send_Request_Image(h);
            if (err == 0)
                log_line(LOG_INFO, id, "Open_Cam_Ext: Request Image done");
            else
                log_line(LOG_ERROR, id, "Open_Cam_Ext: Request Image failed with 0x%x", err);
        }
        BYTE stop[2] = {0, 0};
        // Recording is stopped even if no image came. The result goes into r, so that err keeps
        // the outcome of the image itself.
        r = sendTel(h, SET_RECORDING_STATE, 7, reply, 7, stop, sizeof stop);
        if (r != 0) log_line(LOG_ERROR, id, "Open_Cam_Ext: SET_RECORDING_STATE failed with 0x%x", r);
        int polls = 0;
        // Starts as "running", so a failed state telegram counts as not yet stopped. The loop
        // waits at most 20 times 30 ms, 600 ms plus the telegrams, and then goes on regardless.
        WORD state = 1;
        while (polls < 20) {
            nyx::os::sleepMs(30);
            ++polls;
            if (sendTel(h, GET_RECORDING_STATE, 5, reply, 7) == 0) state = static_cast<WORD>(reply[4] | (reply[5] << 8));
            if (state != 1) break;
        }
        log_line(LOG_INFO, id, "Open_Cam_Ext: GET_RECORDING_STATE returned %d after %dms", state, polls * 30);
        r = sendTel(h, RESET_SETTINGS_TO_DEFAULT, 5, reply, 5);
        if (r != 0) log_line(LOG_ERROR, id, "Open_Cam_Ext: RESET_SETTINGS_TO_DEFAULT failed with 0x%x", r);
    }

    // 4. bit alignment
    if (generalParams().general_bits & GENERAL_BIT_ALIGNMENT_LSB) {
        BYTE p[2];
        putWord(p, 1);
        BYTE reply[7];
        const DWORD r = sendTel(h, SET_BIT_ALIGNMENT, 7, reply, sizeof reply, p, sizeof p);
        if (r == 0)
            log_line(LOG_INFO, id, "set_bit_alignment: LSB done");
        else
            log_line(LOG_ERROR, id, "set_bit_alignment: err 0x%x com 0x%x", r, static_cast<unsigned>(SET_BIT_ALIGNMENT));
    }
    return err;
}

}  // namespace

// This library's attach (see cl_library.h).
LibState* nyx::cl::attached()
{
    // Every export goes through here first, so the shared state is available without a separate
    // initialisation call by the user.
    return attachLibrary(kIdentity);
}

NYX_EXPORT NYX_ErrorCode Close_Cam(HANDLE* phIface);

// Claims the port, then brings up the grabber, the camera's data, the events and the acquisition
// thread, and last the mutex and, if needed, the first start. From the claim on, each failure path
// ends in releaseEntry. openCount is set only when everything has succeeded.
NYX_EXPORT NYX_ErrorCode Open_Cam_Ext(DWORD dwFlags, HANDLE* phIface, VQ4_OpenStruct* pOpen)
{
    int port = 0;
    if (const DWORD r = checkOpenArguments(dwFlags, phIface, &port); r != 0) return r;
    LibState* st = attached();
    const DWORD id = static_cast<DWORD>(port + kHandleBase);
    auto& list = driverlist();
    void* ref = kNoSerialRef;

    // A null handle asks for a serial channel to be opened here; any other value is used as the
    // caller's own channel. When the channel is reused, the port is already set up and the open
    // ends here.
    if (*phIface == nullptr) {
        static const char* const kSerialLibs[] = {"clsernat.dll", nullptr};
        bool reused = false;
        const DWORD err = openSerialChannel(*st, port, kSerialLibs, phIface, &ref, &reused);
        if (err != 0 || reused) return err;
    }

    const HANDLE h = *phIface;
    DWORD claimed = 0;
    DriverEntry* e = claimEntry(h, port, dwFlags, ref, id, phIface, &resetNatEntry, &claimed);
    // Without an entry there is nothing to set up. A nonzero code is an error, and the claim on
    // the port is given back before it is returned; 0 ends the open as a success.
    if (e == nullptr) {
        if (claimed != 0) releasePort(*st, port);
        return claimed;
    }
    NatEntry& n = natOf(*e);

    if (takeConfigName(*e, id, dwFlags, pOpen) != 0) {
        releaseEntry(*e, phIface, false);
        return CL_ERR_WRONGVALUE;
    }

    // Serial-only ports get a handle, the camera's data and the command mutex, but no grabber
    // session, buffers, events or thread. Close_Cam tests the same flag to know what to take down.
    const bool serialOnly = (dwFlags & NYX_VQ4_CL_SERIAL_ONLY) != 0;
    if (!serialOnly) {
        const DWORD err = open_grabber(h);
        if (err != 0) {
            releaseEntry(*e, phIface, false);
            return err;
        }
    }

    DWORD err = scan_camera(h);
    if (err != 0) {
        // The detailed error is kept in the log only; the caller gets CL_ERR_NOCAMERA for whatever
        // made the scan fail.
        log_line(LOG_ERROR, id, "Open_Cam_Ext: Control command failed with 0x%x, no camera connected", err);
        releaseEntry(*e, phIface, !serialOnly);
        return CL_ERR_NOCAMERA;
    }
    {
        BYTE reply[153] = {};
        if (sendTel(h, GET_CAMERA_TYPE, 5, reply, 23) == 0) {
            e->camera_type = static_cast<DWORD>(reply[4] | (reply[5] << 8));
            e->serialNumber = getDword(reply + 8);
        }
        // A failure here does not end the open. The buffer matters later: Set_Transfer_Parameters
        // reads the supported formats from offset 118.
        err = sendTel(h, GET_CAMERA_DESCRIPTION, 5, e->description, sizeof e->description);
        if (err != 0) log_line(LOG_ERROR, id, "Open_Cam_Ext: GET_CAMERA_DESCRIPTION failed with 0x%x", err);
        get_actual_cl_config(h);
        get_firmwarerev(h);
    }

    if (!serialOnly) {
        // Only the low four bits select the grabber's format, and format 1 needs no call here.
        if ((e->transfer.DataFormat & 0xF) != 1 && set_grabber_par(h, e->transfer.DataFormat & 0xF) != 0) {
            releaseEntry(*e, phIface, true);
            return CL_ERR_NOCAMERA;
        }
        // The wish list for a first start: the camera's own values, a baud rate of at least 38400
        // (9600 is raised, 115200 stays) and 80 MHz. The parameter file is read last, so its
        // entries can override these.
        VQ4_CLTransferParam rec = e->transfer;
        rec.Baudrate = std::max<DWORD>(e->transfer.Baudrate, 38400);
        rec.ClockFrequency = 80000000;
        get_param_file(st->paramPath, &rec, port);

        int count = generalParams().bufferentry_count;
        // A zero or negative setting falls back to 32 entries, so the table is never empty.
        if (count <= 0) count = 32;
        {
            std::lock_guard lock(n.buffer_entry_crisec);
            n.bufferentries.assign(static_cast<size_t>(count), BufferEntry{});
            n.set_count = 0;
        }
        log_line(LOG_INFO, id, "Open_Cam_Ext: allocating %d bufferentries done", count);
        // The events have to exist before the thread starts, and Close_Cam drops them only after
        // the thread has been joined.
        n.NewBufferEvent = std::make_unique<nyx::os::Event>(true);
        n.Cancel_Event = std::make_unique<nyx::os::Event>(true);
        n.CancelWaitEvent = std::make_unique<nyx::os::Event>(true);
        n.ImageReadyEvent = std::make_unique<nyx::os::Event>(true);

        char name[24];
        // The port number is part of the name, so every open of port 2, in any process, meets at
        // NYX_NAT_CANCEL_2. The prefix has 15 characters, which leaves 8 for the number.
        std::snprintf(name, sizeof name, "%s%d", kCancelMutexPrefix, port);
        n.cancelMutex.reset(nyx::os::NamedMutex::openOrCreate(name).release());
        log_line(LOG_INFO, id, "Open_Cam_Ext: Cancel-Mutex 0x%x name %s created", ptrBits(n.cancelMutex.get()), name);
        log_line(LOG_INFO, id, "Open_Cam_Ext: GetLastErr() returned %d", static_cast<int>(nyx::os::getLastError()));

        // Set before the start: stopThread takes any value other than 1 as a thread already told
        // to end and would join it without waking it.
        n.threadRun = 1;
        n.thread = std::make_unique<nyx::os::Thread>();
        // The thread holds a pointer to the entry and a reference to its IMAQ side, not copies.
        // Neither may be reset while it runs, which is why the close paths keep both after a
        // failed join.
        n.thread->start([e, &n] { driver_thread(e, &n); });

        std::snprintf(name, sizeof name, "%s%d", kComMutexPrefix, port);
        std::shared_ptr<nyx::os::NamedMutex> m(nyx::os::NamedMutex::openOrCreate(name).release());
        log_line(LOG_INFO, id, "Open_Cam_Ext: Mutex 0x%x name %s created", ptrBits(m.get()), name);
        log_line(LOG_INFO, id, "Open_Cam_Ext: GetLastErr() returned %d", static_cast<int>(nyx::os::getLastError()));
        {
            std::lock_guard lock(list.crisec);
            e->hComMutex = std::move(m);
        }

        BYTE health[17] = {};
        if (sendTel(h, GET_CAMERA_HEALTH_STATUS, 5, health, sizeof health) == 0) {
            // Bit 0 is the default state, bit 1 valid settings. A status of 1 leads to the first
            // start, 3 does not. If the health telegram fails, the first start is skipped and the
            // open goes on.
            const DWORD status = getDword(health + 12);
            if ((status & 1) && !(status & 2)) {
                log_line(LOG_INFO, id, "Open_Cam_Ext: found STATUS_DEFAULT_STATE and NOT STATUS_SETTINGS_VALID");
                err = firstStart(*e, n, rec);
                if (err != 0) {
                    log_line(LOG_ERROR, id, "Open_Cam_Ext: wrong errval 0x%x in init, return NYX_ERROR_DRIVER_NOTINIT ",
                             err);
                    releaseEntry(*e, phIface, true);
                    return CL_ERR_NOCAMERA;
                }
            }
        }
    } else {
        char name[24];
        std::snprintf(name, sizeof name, "%s%d", kComMutexPrefix, port);
        std::shared_ptr<nyx::os::NamedMutex> m(nyx::os::NamedMutex::openOrCreate(name).release());
        log_line(LOG_INFO, id, "Open_Cam_Ext: Mutex 0x%x name %s created", ptrBits(m.get()), name);
        std::lock_guard lock(list.crisec);
        e->hComMutex = std::move(m);
    }

    {
        std::lock_guard lock(list.crisec);
        // the port was claimed before anything touched the camera; only the
        // own port: every IMAQ port has a session of its own
        e->openCount = 1;
    }
    init_logthread(port);
    return 0;
}

// Ends the thread first and takes the rest down under the table lock. On success and after a
// failed join alike the caller's handle becomes null, but only success frees the port.
NYX_EXPORT NYX_ErrorCode Close_Cam(HANDLE* phIface)
{
    LibState* st = attached();
    if (st == nullptr) return CL_ERR_NODRIVER;
    DWORD result = 0;
    DriverEntry* e = entryToClose(phIface, &result);
    if (e == nullptr) return result;
    auto& list = driverlist();
    NatEntry& n = natOf(*e);
    // The thread is ended without driver_entry_crisec held: its telegrams and
    // its stop of the acquisition need the lock.
    const DWORD stopped = stopThread(*e, n);
    if (stopped != 0) {
        // The acquisition thread outlived its join: the session, the serial
        // port, the events and the entry it works on stay as they are (the
        // port stays taken); the caller must not free the buffers it queued.
        // A later close joins the thread again.
        log_line(LOG_ERROR, e->id(), "Close_Cam: acquisition thread still running, port kept, err=0x%x", stopped);
        *phIface = nullptr;
        return stopped;
    }
    std::lock_guard lock(list.crisec);
    // From here on no thread uses the events. On a serial-only port these pointers are empty and
    // the resets do nothing.
    n.Cancel_Event.reset();
    n.CancelWaitEvent.reset();
    n.NewBufferEvent.reset();
    n.ImageReadyEvent.reset();
    n.cancelMutex.reset();
    log_line(LOG_INFO, e->id(), "Close_Cam: Close Mutex 0x%x", ptrBits(e->hComMutex.get()));
    e->hComMutex.reset();
    if ((e->open_flags & NYX_VQ4_CL_SERIAL_ONLY) == 0) {
        // The acquisition is stopped while its session still exists; close_grabber ends that
        // session.
        stopAquire(e->id(), n);
        close_grabber(e->handle);
    }
    const SerialApi& api = serialApi();
    if (api.clSerialClose != nullptr && e->serialRef != kNoSerialRef) api.clSerialClose(e->serialRef);
    // Given back only once grabber and serial port are closed, so that another open cannot claim
    // the port while they are still in use. The entry is cleared after that, as its port number is
    // needed here.
    releasePort(*st, e->port);
    n.reset();
    e->reset();
    exit_logthread_t(500);
    *phIface = nullptr;
    return 0;
}

// Asks the camera for its current configuration and copies out the refreshed record, holding the
// table lock throughout. A length of 0 only refreshes it; a short length gets the leading bytes.
NYX_EXPORT NYX_ErrorCode Get_Transfer_Parameters(HANDLE hIface, void* pBlock, DWORD dwLen)
{
    if (attached() == nullptr) return CL_ERR_NODRIVER;
    auto& list = driverlist();
    std::lock_guard lock(list.crisec);
    DriverEntry* e = list.find(hIface);
    if (e == nullptr) return CL_ERR_NODRIVER;
    if (pBlock == nullptr && dwLen > 0) return CL_ERR_WRONGVALUE;
    get_actual_cl_config(hIface);
    const VQ4_CLTransferParam& t = e->transfer;
    log_line(LOG_PARAM, e->id(),
             "Get_Transfer_Parameters: Baudrate %d, ClockFrequency %d, CCline 0x%x, DataFormat 0x%x, Transmit 0x%x",
             static_cast<int>(t.Baudrate), static_cast<int>(t.ClockFrequency), t.CCline, t.DataFormat, t.Transmit);
    // The log line above shows Transmit in full; the entry and the caller's copy keep only the low
    // byte.
    e->transfer.Transmit &= 0xFF;
    if (dwLen > 0) std::memcpy(pBlock, &e->transfer, std::min<DWORD>(dwLen, sizeof(VQ4_CLTransferParam)));
    return 0;
}

// Checks the wanted record against grabber and camera, applies it to the camera and then to the
// grabber, and finally sets the lookup table. If the grabber refuses, both return to the previous
// clock and format.
NYX_EXPORT NYX_ErrorCode Set_Transfer_Parameters(HANDLE hIface, void* pBlock, DWORD dwLen)
{
    if (attached() == nullptr) return CL_ERR_NODRIVER;
    DriverEntry* e = nullptr;
    {
        auto& list = driverlist();
        std::lock_guard lock(list.crisec);
        e = list.find(hIface);
    }
    if (e == nullptr) return CL_ERR_NODRIVER;
    if (pBlock == nullptr && dwLen > 0) return CL_ERR_WRONGVALUE;
    NatEntry& n = natOf(*e);
    const DWORD id = e->id();
    // Starting from the current values means that a block shorter than the record changes only the
    // fields it covers.
    VQ4_CLTransferParam rec = e->transfer;
    rec.Transmit &= 0xFF;
    // no block (length 0): the current set-up is applied again
    if (dwLen > 0) std::memcpy(&rec, pBlock, std::min<DWORD>(dwLen, sizeof rec));
    log_line(LOG_PARAM, id,
             "Set_Transfer_Parameters: Baudrate %d, ClockFrequency %d, CCline 0x%x, DataFormat 0x%x, Transmit 0x%x",
             static_cast<int>(rec.Baudrate), static_cast<int>(rec.ClockFrequency), rec.CCline, rec.DataFormat,
             rec.Transmit);
    if (rec.Baudrate != e->transfer.Baudrate) {
        const DWORD err = set_baudrate(hIface, rec.Baudrate);
        if (err != 0) return err;
        e->transfer.Baudrate = rec.Baudrate;
    }
    if (rec.ClockFrequency > n.maxClock) {
        log_line(LOG_ERROR, id, "Set_Transfer_Parameters: ClockFrequency %d, grabber supports maximum %d",
                 static_cast<int>(rec.ClockFrequency), static_cast<int>(n.maxClock));
        return CL_ERR_WRONGVALUE;
    }
    // The camera's description holds its capability bits as a DWORD at offset 118: 0x800 stands
    // for format 5, 0x400 for format 4. Both are tested before any configuration telegram is sent.
    const DWORD caps = getDword(e->description + 118);
    if ((rec.DataFormat & 0xF) == 5 && !(caps & 0x800)) {
        log_line(LOG_ERROR, id, "Set_Transfer_Parameters: camera does not supports FORMAT_5x16");
        return 0x80331020u;
    }
    if ((rec.DataFormat & 0xF) == 4 && !(caps & 0x400)) {
        log_line(LOG_ERROR, id, "Set_Transfer_Parameters: camera does not supports FORMAT_4x16");
        return 0x80331020u;
    }
    DWORD err = grabber_format_support(hIface, rec.DataFormat & 0xF);
    if (err != 0) return err;
    // A new format changes what the thread copies with.
    std::lock_guard geometry(natOf(*e).geometry_crisec);
    get_actual_cl_config(hIface);
    const DWORD oldClock = e->transfer.ClockFrequency;
    const DWORD oldFormat = e->transfer.DataFormat;
    // CCline and Transmit are compared by their low byte because set_cl_config sends no more of
    // them. An unchanged record skips the telegrams and goes straight to setlut.
    if (rec.ClockFrequency != oldClock || rec.DataFormat != oldFormat ||
        (rec.CCline & 0xFF) != (e->transfer.CCline & 0xFF) || (rec.Transmit & 0xFF) != (e->transfer.Transmit & 0xFF)) {
        err = set_cl_config(hIface, rec);
        if (err != 0) {
            log_line(LOG_ERROR, id, "Set_Transfer_Parameters: SET_CL_CONFIGURATION failed with 0x%x", err);
            return err;
        }
        get_actual_cl_config(hIface);
        // If the caller asked for nothing in the high byte, what the refresh put there is dropped:
        // 0x0105 becomes 0x0005.
        if ((rec.DataFormat & 0xFF00) == 0) e->transfer.DataFormat &= ~0xFF00u;
        err = set_grabber_par(hIface, e->transfer.DataFormat & 0xF);
        if (err != 0) {
            log_line(LOG_ERROR, id, "Set_Transfer_Parameters: set_grabber_par failed with 0x%x", err);
            // An old format of 0 means there is no earlier set-up to return to. The caller gets
            // the grabber's error, whatever the steps back return.
            if (oldFormat != 0) {
                e->transfer.DataFormat = oldFormat;
                e->transfer.ClockFrequency = oldClock;
                set_grabber_par(hIface, oldFormat & 0xF);
                set_cl_config(hIface, e->transfer);
                get_actual_cl_config(hIface);
            }
            return err;
        }
    }
    return setlut(hIface, e->transfer.DataFormat);
}

// Detach: every port this process still holds is closed, whatever other
// processes do, so no mark of this process outlives it.
__attribute__((destructor)) static void vq4_cl_nat_detach()
{
    // Ports are closed through Close_Cam itself, so threads, sessions and claims end in the same
    // order as in a normal close.
    detachLibrary(kIdentity, &Close_Cam);
}
