// The image path's part of opening and closing a port: the transfer record a
// freshly powered camera gets, the queue's entries, events and cancel mutex,
// the acquisition thread chosen by the camera type, and the first start that
// brings a camera in its power-up state into a working state (its Camera Link
// settings and baud rate, one arm, one recorded image, and back to defaults).
#include "acquisition.h"
#include "global_thread.h"
#include "grabber.h"
#include "rs_thread.h"

#include "cl_channel.h"
#include "cl_log.h"
#include "cl_param.h"

#include "nyx_telegram.h"

#include "os/clock.h"

#include <algorithm>
#include <cstdio>
#include <new>

using namespace nyx::cl;

namespace nyx::me4 {

namespace {

constexpr const char* kCancelMutexPrefix = "NYX_ME4_CANCEL_";
constexpr DWORD kStatusDefaultState = 0x1;
constexpr DWORD kStatusSettingsValid = 0x2;
constexpr DWORD kCommandTimeout = 200;
constexpr DWORD kArmTimeout = 20000;


// For commands without a parameter: the telegram buffer goes in all zero, and `code` tells
// sendTelegram which command it is.
DWORD send5(HANDLE h, WORD code, BYTE* reply, DWORD replySize)
{
    BYTE tel[5] = {};
    return sendTelegram(h, code, tel, sizeof tel, reply, replySize);
}

// For commands with one word of parameter, placed at offset 4. The camera's reply is received but
// dropped; callers see only the error code.
DWORD sendWord(HANDLE h, WORD code, WORD value)
{
    BYTE tel[7] = {};
    BYTE reply[7] = {};
    putWord(tel + 4, value);
    return sendTelegram(h, code, tel, sizeof tel, reply, sizeof reply);
}

// The mask ignores bits 16 to 23, so the same error matches whatever stands there: 0x80051020 is
// reduced to 0x80001020 and counts.
bool notSupported(DWORD err) { return (err & 0xFF00FFFFu) == 0x80001020u; }

// The first start: the camera reports its power-up state without valid
// settings. Returns the collected result.
DWORD firstStart(DriverEntry& e)
{
    const HANDLE h = e.handle;
    const DWORD id = e.id();
    AcqState& a = acqOf(e);
    DWORD err = 0;

    // 1. Camera Link settings, and the grabber following the format.
    const DWORD before = e.transfer.DataFormat;
    // Neither result is checked; the settings are read back instead, and a changed DataFormat in
    // e.transfer shows that the grabber has to follow.
    set_cl_config(h, a.prepared);
    get_actual_cl_config(h);
    if (e.transfer.DataFormat != before) {
        const DWORD now = e.transfer.DataFormat;
        // The old format is put back while the grabber is switched, and the new one is stored only
        // once set_grabber_par has accepted it.
        e.transfer.DataFormat = before;
        const DWORD gerr = set_grabber_par(e, now);
        if (gerr != 0) {
            log_line(LOG_ERROR, id, "Open_Cam_Ext: set_grabber_par 0x%x failed with 0x%x", now, gerr);
            // Rollback: the grabber returns to the old format first, then the camera is sent the
            // record with that format and read back, so both sides agree again.
            set_grabber_par(e, before);
            e.transfer.DataFormat = before;
            set_cl_config(h, e.transfer);
            get_actual_cl_config(h);
        } else {
            e.transfer.DataFormat = now;
        }
    }

    // 2. Baud rate.
    const DWORD rate = a.prepared.Baudrate;
    // e.transfer.Baudrate changes only on success, so on failure it still holds the previous rate
    // to return to.
    DWORD berr = set_baudrate(h, rate);
    if (berr == 0) {
        e.transfer.Baudrate = rate;
    } else {
        log_line(LOG_ERROR, id, "Open_Cam_Ext: set_baudrate %d failed with 0x%x", static_cast<int>(rate), berr);
        set_baudrate(h, e.transfer.Baudrate);
        err = berr;
    }

    // 3. One recorded image.
    if ((generalParams().general_bits & GENERAL_NO_FIRST_START) == 0) {
        BYTE state[7] = {};
        DWORD r = send5(h, GET_RECORDING_STATE, state, sizeof state);
        if (r != 0) log_line(LOG_ERROR, id, "Open_Cam_Ext: GET_RECORDING_STATE failed with 0x%x", r);

        // Only the arm command runs under the long timeout; the short one is set again before the
        // next telegram, whether arming worked or not.
        e.commandTimeout = kArmTimeout;
        BYTE armReply[5] = {};
        r = send5(h, ARM_CAMERA, armReply, sizeof armReply);
        if (r == 0)
            log_line(LOG_INFO, id, "Open_Cam_Ext: ARM_CAMERA done");
        else
            log_line(LOG_ERROR, id, "Open_Cam_Ext: ARM_CAMERA failed with 0x%x", r);
        e.commandTimeout = kCommandTimeout;

        r = sendWord(h, SET_RECORDING_STATE, 1);
        if (r == 0)
            log_line(LOG_INFO, id, "Open_Cam_Ext: SET_RECORDING_STATE RUN");
        else
            log_line(LOG_ERROR, id, "Open_Cam_Ext: SET_RECORDING_STATE failed with 0x%x", r);
        // A failed start skips both the wait and the image request below, while stopping the
        // recording and resetting the settings still take place.
        err = r;

        const ULONGLONG started = nyx::os::tickCount64();
        // Twice the image timeout: with 1500 the loop gives up once more than 3000 ms have passed.
        const ULONGLONG limit = 2ull * e.imageTimeout.load();
        while (err == 0) {
            nyx::os::sleepMs(25);
            BYTE tel[7] = {};
            BYTE reply[15] = {};
            putWord(tel + 4, 1);
            const DWORD n = sendTelegram(h, GET_NUMBER_OF_IMAGES_IN_SEGMENT, tel, sizeof tel, reply, sizeof reply);
            if (n != 0) {
                log_line(LOG_ERROR, id, "Send_get_num_ima_seg: err 0x%x com 0x%x", n,
                         static_cast<unsigned>(GET_NUMBER_OF_IMAGES_IN_SEGMENT));
                err = n;
                break;
            }
            // Tested before the elapsed time, so an image that shows up in the last poll still
            // counts.
            if (getDword(reply + 6) >= 1) break;
            const ULONGLONG elapsed = nyx::os::tickCount64() - started;
            if (elapsed > limit) {
                err = CL_ERR_TIMEOUT;
                log_line(LOG_ERROR, id, "Open_Cam_Ext: No Picture after %dms", static_cast<int>(elapsed));
            }
        }
        // A camera that cannot report its image count is no failure: the error is cleared and the
        // image is requested without having been confirmed.
        if (notSupported(err)) {
            log_line(LOG_ERROR, id, "Open_Cam_Ext: No Picture because get_num_ima not supported");
            err = 0;
        }
        if (err == 0) {
            err = Send_Request_Image(h);
            if (err == 0)
                log_line(LOG_INFO, id, "Open_Cam_Ext: Request Image done");
            else
                log_line(LOG_ERROR, id, "Open_Cam_Ext: Request Image failed with 0x%x", err);
        }

        // Sent whatever happened above, so that the camera is not left recording; a failure is
        // logged and leaves err as it is.
        r = sendWord(h, SET_RECORDING_STATE, 0);
        if (r != 0) log_line(LOG_ERROR, id, "Open_Cam_Ext: SET_RECORDING_STATE failed with 0x%x", r);

        int polls = 0;
        // Starts as 1 so that a failed query counts as still recording. The loop ends on any other
        // state or after 20 polls, about 600 ms of sleeping.
        WORD recState = 1;
        for (; polls < 20; ++polls) {
            BYTE reply[7] = {};
            if (send5(h, GET_RECORDING_STATE, reply, sizeof reply) == 0) recState = getWord(reply + 4);
            if (recState != 1) break;
            nyx::os::sleepMs(30);
        }
        log_line(LOG_INFO, id, "Open_Cam_Ext: GET_RECORDING_STATE returned %d after %dms", recState, polls * 30);

        BYTE resetReply[5] = {};
        r = send5(h, RESET_SETTINGS_TO_DEFAULT, resetReply, sizeof resetReply);
        if (r != 0) log_line(LOG_ERROR, id, "Open_Cam_Ext: RESET_SETTINGS_TO_DEFAULT failed with 0x%x", r);
    }

    // 4. Bit alignment.
    if (generalParams().general_bits & GENERAL_BIT_ALIGNMENT_LSB) {
        // A failure here is logged but does not enter the returned result.
        const DWORD r = sendWord(h, SET_BIT_ALIGNMENT, 1);
        if (r == 0)
            log_line(LOG_INFO, id, "set_bit_alignment: LSB done");
        else
            log_line(LOG_ERROR, id, "set_bit_alignment: err 0x%x com 0x%x", r, static_cast<unsigned>(SET_BIT_ALIGNMENT));
    }
    return err;
}

}  // namespace

// Makes everything the acquisition thread works with before starting it. An error return leaves
// the pieces made so far in place, for release_image_path to take down.
DWORD open_image_path(DriverEntry& e, DWORD scannedBaud, const std::string& paramPath)
{
    const DWORD id = e.id();
    AcqState& a = acqOf(e);
    GrabberState& g = grabberOf(e);

    // 11. What a freshly powered camera will get.
    a.prepared = e.transfer;
    // Never below 38400: a scanned 9600 is raised to it, while 115200 is kept.
    a.prepared.Baudrate = std::max<DWORD>(scannedBaud, 38400);
    a.prepared.ClockFrequency = 80000000;
    // Called last, so whatever it writes into the record takes precedence over the values set
    // above.
    get_param_file(paramPath, &a.prepared, e.port);

    // 12. Buffer entries.
    int count = std::max(1, generalParams().bufferentry_count);
    {
        std::lock_guard lock(a.buffer_entry_crisec);
        a.queueMade = true;
        try {
            a.bufferentries.assign(static_cast<size_t>(count), BufferEntry{});
        } catch (const std::bad_alloc&) {
            log_line(LOG_ERROR, id, "Open_Cam_Ext: allocating %d bufferentries failed, try default", count);
            GeneralParams gp = generalParams();
            // The reduced count also goes back into the general parameters, so that they match the
            // size tried next.
            gp.bufferentry_count = count = 32;
            setGeneralParams(gp);
            try {
                a.bufferentries.assign(static_cast<size_t>(count), BufferEntry{});
            } catch (const std::bad_alloc&) {
                log_line(LOG_ERROR, id, "Open_Cam_Ext: allocating %d bufferentries failed", count);
            }
        }
        if (!a.bufferentries.empty()) log_line(LOG_INFO, id, "Open_Cam_Ext: allocating %d bufferentries done", count);
        a.set_count = 0;
        a.completed = 0;
        a.swroi = VQ4_SoftROIStruct{};
        // The software ROI starts as the full current image and inactive.
        a.swroi.dwCameraX = a.swroi.dwX = g.act_width;
        a.swroi.dwCameraY = a.swroi.dwY = g.act_height;
        a.swroi_active = 0;
    }
    a.flags = 0;
    a.last_picnr = 0;

    // 13. Events.
    a.ImageReadyEvent = std::make_unique<nyx::os::Event>(true);
    a.Cancel_Event = std::make_unique<nyx::os::Event>(true);
    a.CancelWaitEvent = std::make_unique<nyx::os::Event>(true);
    a.NewBufferEvent = std::make_unique<nyx::os::Event>(true);

    // 14. Cancel mutex.
    char name[24];
    // The prefix takes 15 of the 24 bytes, which leaves 8 characters for the port number and one
    // for the terminator; port 3 gives NYX_ME4_CANCEL_3.
    std::snprintf(name, sizeof name, "%s%d", kCancelMutexPrefix, e.port);
    a.CancelMutex.reset(nyx::os::NamedMutex::openOrCreate(name).release());
    // Fetched before the log calls, which could change the last error.
    const DWORD lastErr = nyx::os::getLastError();
    log_line(LOG_INFO, id, "Open_Cam_Ext: Cancel-Mutex 0x%x name %s created", ptrBits(a.CancelMutex.get()), name);
    log_line(LOG_INFO, id, "Open_Cam_Ext: GetLastErr() returned %d", static_cast<int>(lastErr));
    if (!a.CancelMutex) return CL_ERR_NOCAMERA;

    // 15. The acquisition thread, chosen by the camera type.
    void (*threadFn)(DriverEntry*) = driver_thread;
    const char* kind = "driver_thread";
    if (isRollingShutterCamera(e.camera_type)) {
        threadFn = rolling_thread;
        kind = "rolling_thread";
    } else if (e.camera_type == kCameraGlobalShutter) {
        threadFn = global_thread;
        kind = "global_thread";
    }
    log_line(LOG_INFO, id, "Open_Cam_Ext: start %s for camera type 0x%x", kind, e.camera_type);
    // Set before the start, so the new thread cannot find a 0 there; it is taken back if the start
    // fails.
    a.threadRun = 1;
    a.thread = std::make_unique<nyx::os::Thread>();
    // The thread keeps this pointer for its whole life, so the port's entry must outlive it.
    DriverEntry* ep = &e;
    if (!a.thread->start([ep, threadFn] { threadFn(ep); })) {
        a.threadRun = 0;
        a.thread.reset();
        log_line(LOG_ERROR, id, "Open_Cam_Ext: acquisition thread not started");
        return CL_ERR_NOCAMERA;
    }
    return 0;
}

DWORD open_first_start(DriverEntry& e)
{
    const DWORD id = e.id();
    AcqState& a = acqOf(e);

    // 17. Global-shutter actions: the defect list and the correction buffer
    // are loaded at once.
    gs_take_actions(e, a.prepared.Transmit, false);

    // 18. Health status: a camera in its power-up state gets the first start.
    BYTE reply[17] = {};
    const DWORD err = send5(e.handle, GET_CAMERA_HEALTH_STATUS, reply, sizeof reply);
    // A camera that does not answer the health query is not refused; the open goes on without a
    // first start.
    if (err != 0) return 0;
    const DWORD status = getDword(reply + 12);
    // Only the default-state bit without the settings-valid bit leads on: status 0x1 gets the
    // first start, 0x0 and 0x3 do not.
    if ((status & kStatusDefaultState) == 0 || (status & kStatusSettingsValid) != 0) return 0;
    log_line(LOG_INFO, id, "Open_Cam_Ext: found STATUS_DEFAULT_STATE and NOT STATUS_SETTINGS_VALID");
    const DWORD r = firstStart(e);
    if (r != 0) {
        log_line(LOG_ERROR, id, "Open_Cam_Ext: wrong errval 0x%x in init, return NYX_ERROR_DRIVER_NOTINIT ", r);
        // The detailed error appears only in the log; the caller gets the general code.
        return CL_ERR_NOCAMERA;
    }
    return 0;
}

// May be called repeatedly: without a thread it returns 0, and after a join that timed out it
// waits for the same thread again.
DWORD stop_image_thread(DriverEntry& e)
{
    const DWORD id = e.id();
    AcqState& a = acqOf(e);
    if (!a.thread) return 0;
    if (a.threadRun.load() != 1) {
        // A thread told to end by an earlier close that outlived its join.
        if (!a.thread->started() || a.thread->finished()) return 0;
        return a.thread->join(10000) ? 0 : 0xA0000005u;
    }
    log_line(LOG_INFO, id, "Close_Cam: thread running Cancel and Stop");
    // Drops an earlier signal, so that the set further down is the wake-up that goes with the
    // cleared threadRun.
    a.NewBufferEvent->reset();
    cancel_images(e);
    nyx::os::sleepMs(50);
    // Must come before the event is set: a thread woken while this still read 1 could go back to
    // waiting, and the join would time out.
    a.threadRun = 0;
    log_line(LOG_INFO, id, "Close_Cam: SetEvent NewBufferEvent to close thread %d", static_cast<int>(a.thread->id()));
    a.NewBufferEvent->set();
    log_line(LOG_INFO, id, "Close_Cam: Wait until thread 0x%x is closed", a.thread->id());
    const bool ended = a.thread->join(10000);
    const DWORD err = ended ? 0 : 0xA0000005u;
    log_line(LOG_INFO, id, "Close_Cam: Thread close done err=0x%x", err);
    if (!ended) pinOwnLibrary();  // its code must stay mapped while it runs
    return err;
}

void release_image_path(DriverEntry& e)
{
    const DWORD id = e.id();
    AcqState& a = acqOf(e);
    // The state may be freed in three cases: there is no thread, it has finished, or it never
    // started.
    const bool ended = !a.thread || a.thread->finished() || !a.thread->started();
    if (!ended) {
        // The thread outlived its join: it keeps everything it may touch.
        log_line(LOG_ERROR, id, "Close_Cam: acquisition thread still running, its queue is kept");
        return;
    }
    // The thread object goes first, ahead of the events and the mutex its code uses.
    a.thread.reset();
    a.threadRun = 0;
    a.ImageReadyEvent.reset();
    a.Cancel_Event.reset();
    a.CancelWaitEvent.reset();
    a.NewBufferEvent.reset();
    if (a.CancelMutex) log_line(LOG_INFO, id, "Close_Cam: Close Mutex 0x%x", ptrBits(a.CancelMutex.get()));
    a.CancelMutex.reset();
    // Callers reach the queue under this lock too, so the entries and queueMade change together
    // for them. Clearing also drops each entry's references to its event and `keep`.
    std::lock_guard lock(a.buffer_entry_crisec);
    a.bufferentries.clear();
    a.bufferentries.shrink_to_fit();
    a.set_count = 0;
    a.queueMade = false;
    a.flags = 0;
}

}  // namespace nyx::me4
