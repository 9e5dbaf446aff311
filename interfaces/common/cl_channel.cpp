/*
 * Exchanges checked telegrams with a camera over a serial library that is loaded at run time, and
 * builds the baud-rate handling and the individual camera commands on that one exchange. Each
 * sender fills a Tel and passes it through send() to Control_Command_impl, which takes the port's
 * serial reference, time-out and mutex from the driver list, writes the telegram, then reads and
 * verifies the reply. Senders store answered settings in the port's DriverEntry, where later
 * commands pick them up. The library binding g_api is shared by all ports and guarded by
 * g_apiMutex, so Get_Serial_Functions must have succeeded before a telegram can be sent.
 */
#include "cl_channel.h"

#include "cl_log.h"

#include "nyx_telegram.h"
#include "os/clock.h"
#include "os/library.h"
#include "os/registry.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace nyx::cl {

namespace {

std::mutex g_apiMutex;
SerialApi g_api;
// Atomic because the hook is set and read without g_apiMutex; null means that no step follows an
// arm.
std::atomic<PostArmHook> g_postArm{nullptr};
// One value per thread. A reply that arrives completely overwrites it, with 0 when it is no error
// reply; a command that fails before that point leaves the earlier value standing.
thread_local DWORD t_cameraError = 0;



// Telegram fields are little-endian and may sit at odd offsets, so they are assembled byte by
// byte: 0x34, 0x12 gives 0x1234 on any host.
WORD getWord(const BYTE* p)
{
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

DWORD getDword(const BYTE* p)
{
    // Each byte is widened to DWORD before its shift; as a plain int, a top byte of 0x80 or more
    // would be shifted into the sign bit.
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

void putWord(BYTE* p, WORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

void putDword(BYTE* p, DWORD v)
{
    // Low word first: 115200 (0x0001C200) becomes the bytes 00 C2 01 00.
    putWord(p, static_cast<WORD>(v));
    putWord(p + 2, static_cast<WORD>(v >> 16));
}

// A telegram of `size` bytes with its code and size word; the checksum is
// added by the command itself.
struct Tel {
    // Bytes 0-1 hold the code, 2-3 the total size, the payload starts at 4 and the last byte is
    // left for the checksum. A command without payload therefore has size 5. The buffer starts
    // zeroed, and size must not exceed its 32 bytes.
    BYTE b[32] = {};
    DWORD size;
    Tel(WORD code, DWORD sz) : size(sz)
    {
        putWord(b, code);
        putWord(b + 2, static_cast<WORD>(sz));
    }
};

DWORD send(HANDLE h, Tel& t, BYTE* reply, DWORD replySize)
{
    return Control_Command_impl(h, t.b, t.size, reply, replySize);
}

SerialApi snapshotApi()
{
    // Callers get a copy, so the lock is not held during slow serial calls and one command works
    // with one consistent set of function pointers.
    std::lock_guard lock(g_apiMutex);
    return g_api;
}

DWORD bounded(uint64_t ms)
{
    // Callers multiply in 64 bits and the result is capped here: 2 * 0x80000000 would wrap to 0 in
    // a DWORD. Stopping at INFINITE - 1 keeps a huge time-out from turning into an endless wait.
    return static_cast<DWORD>(std::min<uint64_t>(ms, INFINITE - 1));
}

// The entry's serial reference and command time-out, looked up under the lock.
bool lookup(HANDLE h, void*& ref, DWORD& timeout, DriverEntry*& entry)
{
    auto& list = driverlist();
    std::lock_guard lock(list.crisec);
    DriverEntry* e = list.find(h);
    // On false the output arguments keep whatever the caller put in them.
    if (e == nullptr) return false;
    ref = e->serialRef;
    timeout = e->commandTimeout;
    entry = e;
    return true;
}

}  // namespace

const SerialApi& serialApi()
{
    return g_api;
}

uint32_t baudRateBits(DWORD baud)
{
    // Each rate has its own bit, so the result can be passed to clSetBaudRate as it is. The 0 for
    // other rates is what set_baudrate uses to refuse a request.
    switch (baud) {
    case 9600: return 1;
    case 19200: return 2;
    case 38400: return 4;
    case 57600: return 8;
    case 115200: return 16;
    default: return 0;
    }
}

DWORD Get_Serial_Functions(const char* fileName)
{
    std::lock_guard lock(g_apiMutex);
    // The first successful load wins: later calls return 0 without looking at fileName until
    // freeSerialFunctions has run.
    if (g_api.library != nullptr) return 0;
    if (fileName == nullptr || *fileName == '\0') return CL_ERR_SERIALLIB;
    // The bare name is the fallback. It is replaced only if the registry names a folder and the
    // file is found there; a missing key, value or file is logged and is no error.
    std::string path = fileName;
    nyx::os::HKEY key = nullptr;
    if (nyx::os::regOpenKey(nyx::os::HKEY_LOCAL_MACHINE, "Software\\cameralink", nyx::os::KEY_READ, &key) !=
        ERROR_SUCCESS) {
        log_line(LOG_INFO, 1, "serDlgProc: no cameralink key found in registry");
    } else {
        char value[260] = {};
        DWORD type = 0;
        DWORD size = sizeof value;
        const LONG r = nyx::os::regQueryValue(key, "CLSERIALPATH", &type, reinterpret_cast<BYTE*>(value), &size);
        nyx::os::regCloseKey(key);
        if (r != ERROR_SUCCESS || size >= sizeof value ||
            (type != nyx::os::REG_SZ && type != nyx::os::REG_EXPAND_SZ)) {
            log_line(LOG_INFO, 1, "serDlgProc: no CLSERIALPATH value found in registry");
        } else {
            // Registry strings need not be null-terminated, so strnlen limits the length to the
            // bytes the query reported.
            const std::string candidate = std::string(value, strnlen(value, size)) + "\\" + fileName;
            if (nyx::os::findLibraryFile(candidate).empty())
                log_line(LOG_INFO, 1, "Get_Serial_Functions: file %s not found", candidate.c_str());
            else
                path = candidate;
        }
    }
    log_line(LOG_INFO, 1, "Get_Serial_Functions: Loadlib %s", path.c_str());
    const nyx::os::LoadResult lr = nyx::os::loadLibrary(path, reinterpret_cast<const void*>(&Get_Serial_Functions));
    if (lr.handle == nullptr) {
        log_line(LOG_ERROR, 1, "Get_Serial_Functions: Cannot load Library %s", path.c_str());
        return CL_ERR_SERIALLIB;
    }
    // Functions are bound into a local copy, and g_api is assigned only once the mandatory ones
    // are present. A failed load thus leaves the shared binding empty and a later call can try
    // again.
    SerialApi api;
    api.library = lr.handle;
    DWORD err = 0;
    // Stores the symbol in its slot. A missing mandatory function sets err but binding goes on, so
    // the log names every function that is absent; a missing optional one leaves its slot null,
    // which users such as scan_camera test before calling.
    auto bind = [&](auto& slot, const char* name, const char* logName, bool mandatory) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(nyx::os::librarySymbol(lr.handle, name));
        if (slot != nullptr) return;
        log_line(mandatory ? LOG_ERROR : LOG_INFO, 1, "Get_Serial_Functions: Cannot load function %s", logName);
        if (mandatory) err = CL_ERR_SERIALLIB;
    };
    bind(api.clSerialInit, "clSerialInit", "clSerialInit", true);
    bind(api.clSerialRead, "clSerialRead", "clSerialRead", true);
    bind(api.clSerialWrite, "clSerialWrite", "clSerialWrite", true);
    bind(api.clSerialClose, "clSerialClose", "clSerialClose", true);
    bind(api.clFlushPort, "clFlushPort", "clFlushPort", false);
    bind(api.clSetBaudRate, "clSetBaudRate", "clSetBaudRate", false);
    bind(api.clGetSupportedBaudRates, "clGetSupportedBaudRates", "clGetSupportedBaudRates", false);
    bind(api.clGetSerialPortIdentifier, "clGetSerialPortIdentifier", "clSerialPortIdentifier", false);
    bind(api.clGetNumSerialPorts, "clGetNumSerialPorts", "clGetNumSerialPorts", false);
    bind(api.clGetManufacturerInfo, "clGetManufacturerInfo", "clGetManufacturerInfo", false);
    if (err != 0) {
        nyx::os::freeLibrary(lr.handle);
        return err;
    }
    g_api = api;
    return 0;
}

void freeSerialFunctions()
{
    std::lock_guard lock(g_apiMutex);
    if (g_api.library != nullptr) nyx::os::freeLibrary(g_api.library);
    // Resetting the struct clears the pointers into the unloaded library and lets the next
    // Get_Serial_Functions load afresh.
    g_api = SerialApi{};
}

void setPostArmHook(PostArmHook hook)
{
    g_postArm = hook;
}

DWORD lastCameraError()
{
    return t_cameraError;
}

// Checks the arguments, takes the port's command mutex, then does one write and up to two reads.
// Failures on this side return CL_ERR_ codes; an error reply with a valid checksum returns the
// camera's own error word. The caller's telegram buffer must be writable, as the checksum is
// stored in it.
DWORD Control_Command_impl(HANDLE hIface, void* telegram, DWORD sizeIn, void* reply, DWORD sizeOut)
{
    const DWORD id = idOf(hIface);
    if (sizeIn < NYX_TELEGRAM_MIN_SIZE || sizeIn > NYX_TELEGRAM_MAX_SIZE) {
        log_line(LOG_ERROR, id, "Control_Command: wrongvalue size_in %d", static_cast<int>(sizeIn));
        return CL_ERR_WRONGVALUE;
    }
    if (telegram == nullptr || (reply == nullptr && sizeOut > 0)) {
        log_line(LOG_ERROR, id, "Control_Command: wrongvalue buffer pointer");
        return CL_ERR_WRONGVALUE;
    }
    BYTE* tel = static_cast<BYTE*>(telegram);
    const WORD code = getWord(tel);
    const WORD size = getWord(tel + 2);
    if (code == 0) {
        log_line(LOG_ERROR, id, "Control_Command: wrongvalue command %d", code);
        return CL_ERR_WRONGVALUE;
    }
    // The size word inside the telegram decides how many bytes are sent. It may be smaller than
    // sizeIn but not larger, or the write would run past the caller's buffer.
    if (size < NYX_TELEGRAM_MIN_SIZE || size > NYX_TELEGRAM_MAX_SIZE || size > sizeIn) {
        log_line(LOG_ERROR, id, "Control_Command: wrongvalue command size %d", size);
        return CL_ERR_WRONGVALUE;
    }

    void* ref = nullptr;
    DWORD timeout = 0;
    DriverEntry* entry = nullptr;
    std::shared_ptr<nyx::os::NamedMutex> mutex;
    {
        auto& list = driverlist();
        std::lock_guard lock(list.crisec);
        entry = list.find(hIface);
        if (entry == nullptr) {
            log_line(LOG_ERROR, id, "Control_Command: No entry found");
            return CL_ERR_NODRIVER;
        }
        // The values are copied so that the list lock can be dropped before the possibly long
        // mutex wait, leaving other ports free to use the list. The shared_ptr copy keeps the
        // mutex object alive until this call has released it.
        ref = entry->serialRef;
        timeout = entry->commandTimeout;
        mutex = entry->hComMutex;
    }
    const SerialApi api = snapshotApi();
    if (api.clSerialWrite == nullptr || api.clSerialRead == nullptr) return CL_ERR_NODRIVER;

    if (mutex) {
        const DWORD w = mutex->wait(bounded(3ull * timeout));
        log_line(LOG_CHANNEL, id, "Control_Command: Wait Mutex 0x%x done err=%d", ptrBits(mutex.get()),
                 static_cast<int>(w));
        // An abandoned mutex has still been granted to this thread, so it must be released before
        // leaving. The command is not sent.
        if (w == WAIT_ABANDONED) {
            mutex->release();
            log_line(LOG_ERROR, id, "Control_Command: Mutex abandoned");
            return CL_ERR_INVALIDHANDLE;
        }
        if (w != WAIT_OBJECT_0) {
            log_line(LOG_ERROR, id, "Control_Command: Timeout waiting for Mutex 0x%x", ptrBits(mutex.get()));
            return CL_ERR_TIMEOUT;
        }
    } else {
        log_line(LOG_CHANNEL, id, "Control_Command: No Mutex no wait");
    }

    DWORD err = 0;
    BYTE buf[NYX_TELEGRAM_MAX_SIZE + 1] = {};
    WORD replySize = 0;
    WORD replyCode = 0;
    // Runs once; the loop exists so that each failure can break out to the single mutex release
    // below.
    do {
        // Throws away bytes left over from an earlier exchange, which would otherwise be taken for
        // the start of this reply. A flush failure is logged and the command goes on.
        if (api.clFlushPort != nullptr) {
            const int32_t r = api.clFlushPort(ref);
            if (r < 0) log_line(LOG_ERROR, id, "Control_Command: pclSerialFlush errval = %d", r);
        }
        log_line(LOG_CHANNEL, id, "Control_Command: start= 0x%04x serialRef %x timeout %d", code, ptrBits(ref),
                 static_cast<int>(timeout));
        // The checksum covers everything before the last byte and is written just before sending,
        // so callers need not fill it in.
        tel[size - 1] = NYX_TelegramChecksum(tel, size - 1u);

        uint32_t len = size;
        int32_t r = api.clSerialWrite(ref, reinterpret_cast<char*>(tel), &len, timeout);
        if (r < 0) {
            log_line(LOG_ERROR, id, "Control_Command: pclSerialWrite errval = %d", r);
            err = CL_ERR_IOFAILURE;
            break;
        }

        // Only the code and size words are read at first, because the size word tells how much
        // more will come.
        len = 4;
        r = api.clSerialRead(ref, reinterpret_cast<char*>(buf), &len, bounded(2ull * timeout));
        if (r < 0 || len < 4) {
            // the baud-rate search expects silence while the camera is still unknown
            log_line(entry->serialNumber != 0 ? LOG_ERROR : LOG_INFO, id,
                     "Control_Command: pclSerialRead size:4 back %d errval = %d", static_cast<int>(len), r);
            err = CL_ERR_IOFAILURE;
            break;
        }
        replyCode = getWord(buf);
        replySize = getWord(buf + 2);
        // Limited to what buf can take. A size word of 12 leaves 8 bytes to read, 4 leaves none,
        // and 3 gives -1, which is refused below.
        const int remaining = std::min<int>(replySize, NYX_TELEGRAM_MAX_SIZE + 1) - 4;
        log_line(LOG_CHANNEL, id, "Control_Command: before read=0x%04x size %d", replyCode, replySize);
        if (remaining < 0) {
            log_line(LOG_ERROR, id, "Control_Command: pclSerialRead remaining size<0 %d err %d com:0x%04x", remaining,
                     r, code);
            err = CL_ERR_IOFAILURE;
            break;
        }
        // The mask ignores bits 6 and 7, in which a reply may differ from its command: 0x0292 is
        // accepted for 0x0212. A command code that itself has one of these bits set can never
        // match. The exact code is compared further down.
        if ((replyCode & 0xFF3F) != code) {
            log_line(LOG_ERROR, id, "Control_Command: pclSerialRead comin  0x%04x != comout&0xFF3F 0x%04x", code,
                     replyCode & 0xFF3F);
            err = CL_ERR_IOFAILURE;
            break;
        }
        if (remaining > 0) {
            len = static_cast<uint32_t>(remaining);
            r = api.clSerialRead(ref, reinterpret_cast<char*>(buf + 4), &len, bounded(2ull * timeout));
            if (r < 0 || len < static_cast<uint32_t>(remaining)) {
                log_line(LOG_ERROR, id, "Control_Command: pclSerialRead size:%d back %d errval = %d", remaining,
                         static_cast<int>(len), r);
                err = CL_ERR_IOFAILURE;
                break;
            }
        }

        // the reply is complete
        DWORD cameraError = 0;
        // Set when an error reply carries a nonzero error word, which then stands as the result.
        // An error reply with a zero word still goes through the exact code comparison.
        bool codeChecked = false;
        if (NYX_TelegramIsErrorReply(replyCode)) {
            cameraError = getDword(buf + 4);
            err = cameraError;
            // Bits 16 to 29 are ignored, so 0x80331020 matches as well. The match only lowers the
            // log level; the error is returned all the same.
            if ((cameraError & 0xC000FFFFu) == 0x80001020u)
                log_line(LOG_CHANNEL, id, "Control_Command: com 0x%x FIRMWARE_NOT_SUPPORTED", code);
            else
                log_line(LOG_ERROR, id, "Control_Command: com 0x%x RESPONSE_ERROR_CODE errval 0x%x", code, cameraError);
            codeChecked = cameraError != 0;
        }
        t_cameraError = cameraError;
        entry->cameraError = cameraError;
        if (!codeChecked && replyCode != (code | NYX_TELEGRAM_REPLY_BIT)) {
            log_line(LOG_ERROR, id, "Control_Command: Data failure com_out 0x%04x should be 0x%04x", replyCode,
                     code | NYX_TELEGRAM_REPLY_BIT);
            err = CL_ERR_DATAFAILURE;
        }

        // An error reply can be longer than the buffer of a caller that expects a short answer, so
        // the limit never drops below the error reply size.
        const DWORD limit = std::max<DWORD>(sizeOut, NYX_TELEGRAM_ERROR_REPLY_SIZE);
        log_line(LOG_CHANNEL, id, "Control_Command: before test_checksum read=0x%04x size %d", replyCode, replySize);
        // the reply must also lie within what was read
        const bool sizeOk = replySize >= 1 && static_cast<DWORD>(replySize - 1) <= limit &&
                            replySize <= NYX_TELEGRAM_MAX_SIZE + 1;
        // The size test comes first because it guards the index replySize - 1. A failure here
        // replaces any earlier err, the camera's error word included, since the content can't be
        // relied on.
        if (!sizeOk || buf[replySize - 1] != NYX_TelegramChecksum(buf, replySize - 1u)) {
            log_line(LOG_ERROR, id, "test_checksum size error");
            log_line(LOG_ERROR, id, "test_checksum size error");
            err = CL_ERR_CHECKSUM;
        } else if (sizeOut > 0) {
            // The checksum byte is not counted: a 5-byte reply delivers 4 bytes and leaves the
            // caller's fifth untouched. Error replies with a correct checksum are copied too.
            std::memcpy(reply, buf, std::min<DWORD>(replySize - 1u, sizeOut));
        }

        // The image copy must know which transferred lines are metadata: the
        // mode and size the camera answered are what the caller sizes its
        // images by.
        if (code == GET_METADATA_MODE || code == SET_METADATA_MODE) {
            const bool known = err == 0 && replySize >= 15;
            // The word at offset 10 goes into the upper half and the word at 4 into the lower: 2
            // and 1 give 0x00020001. A failed or shorter reply stores 0, so no stale metadata
            // setting survives.
            entry->metadata = known ? DWORD{getWord(buf + 10)} << 16 | getWord(buf + 4) : 0u;
        }
        if (replyCode == (ARM_CAMERA | NYX_TELEGRAM_REPLY_BIT)) {
            // Loaded once into a local, so the null test and the call see the same pointer. The
            // hook's result is logged only and doesn't change err.
            if (PostArmHook hook = g_postArm.load()) {
                log_line(LOG_CHANNEL, id, "Control_Command: ARM_CAMERA succesfull do grabber_post_arm()");
                const DWORD pa = hook(hIface);
                log_line(LOG_CHANNEL, id, "Control_Command: post arm returned errval 0x%x", pa);
            }
        }
    } while (false);

    if (mutex) {
        if (!mutex->release()) log_line(LOG_ERROR, id, "Control_Command: release Mutex failed");
        log_line(LOG_CHANNEL, id, "Control_Command: Release Mutex 0x%x done", ptrBits(mutex.get()));
    }
    log_line(LOG_CHANNEL, id, "Control_Command: Control_command end 0x%04x err 0x%x", code, err);
    return err;
}

DWORD Set_Timeouts_impl(HANDLE hIface, const DWORD* timeouts, DWORD size)
{
    auto& list = driverlist();
    std::lock_guard lock(list.crisec);
    DriverEntry* e = list.find(hIface);
    if (e == nullptr) {
        log_line(LOG_ERROR, idOf(hIface), "Set_Timeouts: No entry found");
        return CL_ERR_NODRIVER;
    }
    if (size >= 4 && timeouts == nullptr) {
        log_line(LOG_ERROR, idOf(hIface), "Set_Timeouts: wrongvalue pointer");
        return CL_ERR_WRONGVALUE;
    }
    // size counts bytes, and each complete DWORD sets one more time-out: 10 sets the first two,
    // less than 4 sets none and still returns 0. A command already under way keeps the time-out it
    // copied at its start.
    if (size >= 4) e->commandTimeout = timeouts[0];
    if (size >= 8) e->imageTimeout = timeouts[1];
    if (size >= 12) e->threadTimeout = timeouts[2];
    return 0;
}

// ---- baud rate ----------------------------------------------------------------

namespace {

DWORD sendGetCameraType(HANDLE h)
{
    Tel t(GET_CAMERA_TYPE, 5);
    // Only the return code is of interest, yet the buffer must have room for the reply:
    // Control_Command_impl reports a reply that exceeds its limit as a checksum error.
    BYTE reply[23];
    return send(h, t, reply, sizeof reply);
}

DWORD getClBaudrate(HANDLE h)
{
    Tel t(GET_CL_BAUDRATE, 5);
    BYTE reply[9];
    return send(h, t, reply, sizeof reply);
}

}  // namespace

// Tries GET_CAMERA_TYPE at rising port rates until one attempt returns 0. For a camera at 38400,
// both tries at 9600 and the one at 19200 fail, then index 2 answers and 38400 is stored. If no
// rate works, the entry's Baudrate stays as it was and the last error is returned.
DWORD scan_camera(HANDLE hIface)
{
    const DWORD id = idOf(hIface);
    void* ref = nullptr;
    DWORD timeout = 0;
    DriverEntry* e = nullptr;
    if (!lookup(hIface, ref, timeout, e)) {
        log_line(LOG_ERROR, id, "scan_camera: No entry found");
        return CL_ERR_NODRIVER;
    }
    log_line(LOG_INFO, id, "scan_camera: baudrate scan with GET_CAMERA_TYPE");
    const SerialApi api = snapshotApi();
    auto set9600 = [&] {
        if (api.clSetBaudRate == nullptr) return;
        const int32_t r = api.clSetBaudRate(ref, 1);
        log_line(LOG_SCAN, id, "scan_camera: pclSetBaudRate 9600 returned %d", r);
    };
    set9600();
    DWORD err = sendGetCameraType(hIface);
    if (err != 0) {
        // 9600 gets a second try, this time with a pause after setting the rate, before the faster
        // rates are searched.
        set9600();
        nyx::os::sleepMs(150);
        err = sendGetCameraType(hIface);
    }
    static const DWORD kRates[] = {9600, 19200, 38400, 57600, 115200};
    size_t i = 0;
    // Testing for the last rate before ++i keeps the index inside kRates.
    while (err != 0 && kRates[i] < 115200) {
        ++i;
        if (api.clSetBaudRate != nullptr) {
            const int32_t r = api.clSetBaudRate(ref, baudRateBits(kRates[i]));
            log_line(LOG_SCAN, id, "scan_camera: pclSetBaudRate %d returned %d", static_cast<int>(kRates[i]), r);
        }
        nyx::os::sleepMs(150);
        err = sendGetCameraType(hIface);
    }
    if (err == 0) e->transfer.Baudrate = kRates[i];
    log_line(LOG_INFO, id, "scan_camera: baudrate set to %d", static_cast<int>(e->transfer.Baudrate));
    return err;
}

DWORD set_baudrate(HANDLE hIface, DWORD rate)
{
    const DWORD id = idOf(hIface);
    const SerialApi api = snapshotApi();
    if (api.clSetBaudRate == nullptr) {
        log_line(LOG_ERROR, id, "set_baudrate: clSetBaudRate not found in clser Dll");
        return CL_ERR_NOFUNCTION;
    }
    void* ref = nullptr;
    DWORD timeout = 0;
    DriverEntry* e = nullptr;
    if (!lookup(hIface, ref, timeout, e)) return CL_ERR_NODRIVER;
    // Proves that the link works at the present rate and that the camera knows the baud-rate
    // commands before anything is changed.
    DWORD err = getClBaudrate(hIface);
    if (err != 0) {
        log_line(LOG_ERROR, id, "set_baudrate: GET_CL_BAUDRATE failed with 0x%x", err);
        return err;
    }
    // Refused before SET_CL_BAUDRATE goes out, so camera and port both keep their rate.
    const uint32_t bits = baudRateBits(rate);
    if (bits == 0) {
        log_line(LOG_ERROR, id, "set_baudrate: baudrate %d not supported", static_cast<int>(rate));
        return CL_ERR_WRONGVALUE;
    }
    Tel t(SET_CL_BAUDRATE, 9);
    putDword(t.b + 4, rate);
    BYTE reply[9];
    // The command and its reply still travel at the old rate. The port may switch only afterwards,
    // or the reply would be lost.
    err = send(hIface, t, reply, sizeof reply);
    if (err != 0) log_line(LOG_ERROR, id, "set_baudrate: SET_CL_BAUDRATE failed with 0x%x", err);
    nyx::os::sleepMs(200);
    if (err == 0) {
        api.clSetBaudRate(ref, bits);
        // The change counts as done only when the camera answers at the new rate.
        err = getClBaudrate(hIface);
        if (err == 0) return 0;
    }
    // Reached only with a nonzero err, so a return after the fallback never reports success, even
    // when the link works again at 9600.
    const DWORD changeErr = err;
    log_line(LOG_ERROR, id, "set_baudrate: GET_CL_BAUDRATE failed with 0x%x", changeErr);
    api.clSetBaudRate(ref, 1);
    e->transfer.Baudrate = 9600;
    nyx::os::sleepMs(500);
    DWORD back = getClBaudrate(hIface);
    if (back != 0) {
        log_line(LOG_ERROR, id, "set_baudrate: back on 9600 GET_CL_BAUDRATE failed with 0x%x", back);
        // Together with the query above, the camera gets up to ten chances to answer at 9600, each
        // after 500 ms, so the pauses alone can add up to five seconds.
        for (int attempt = 1; attempt <= 9 && back != 0; ++attempt) {
            nyx::os::sleepMs(500);
            back = getClBaudrate(hIface);
            if (back != 0) log_line(LOG_ERROR, id, "set_baudrate: %d GET_CL_BAUDRATE failed with 0x%x", attempt, back);
        }
    }
    // With the link back at 9600 the caller learns why the change failed; otherwise it gets the
    // error of the last query.
    return back == 0 ? changeErr : back;
}

// ---- senders --------------------------------------------------------------------

DWORD Send_Read_Images_from_Segment(HANDLE hIface, WORD segment, DWORD first, DWORD last)
{
    // 15 bytes: 4 of header, 2 for the segment, 4 each for first and last, and 1 for the checksum.
    Tel t(READ_IMAGES_FROM_SEGMENT, 15);
    putWord(t.b + 4, segment);
    putDword(t.b + 6, first);
    putDword(t.b + 10, last);
    BYTE reply[15];
    const DWORD err = send(hIface, t, reply, sizeof reply);
    if (err != 0)
        log_line(LOG_ERROR, idOf(hIface), "Send_Read_Images_from_Segment: err 0x%x, com 0x%x", err,
                 static_cast<unsigned>(READ_IMAGES_FROM_SEGMENT));
    return err;
}

DWORD Send_Request_Image(HANDLE hIface)
{
    Tel t(REQUEST_IMAGE, 5);
    BYTE reply[5];
    const DWORD err = send(hIface, t, reply, sizeof reply);
    if (err != 0)
        log_line(LOG_ERROR, idOf(hIface), "Send_Request_Image: err 0x%x com 0x%x", err,
                 static_cast<unsigned>(REQUEST_IMAGE));
    return err;
}

// Changes bit 0 of Transmit and nothing else. The command carries the whole configuration, so the
// other fields are sent from the entry and should have been filled beforehand, for instance by
// get_actual_cl_config.
DWORD set_transmitbit(HANDLE hIface, bool on)
{
    void* ref = nullptr;
    DWORD timeout = 0;
    DriverEntry* e = nullptr;
    if (!lookup(hIface, ref, timeout, e)) return CL_ERR_NODRIVER;
    Tel t(SET_CL_CONFIGURATION, 12);
    putDword(t.b + 4, e->transfer.ClockFrequency);
    t.b[8] = static_cast<BYTE>(e->transfer.CCline);
    t.b[9] = static_cast<BYTE>(e->transfer.DataFormat);
    // Other bits of Transmit are kept: 2 becomes 3 when switched on and 3 becomes 2 when switched
    // off.
    t.b[10] = static_cast<BYTE>(on ? (e->transfer.Transmit | 1u) : (e->transfer.Transmit & ~1u));
    BYTE reply[12];
    const DWORD err = send(hIface, t, reply, sizeof reply);
    if (err != 0) {
        log_line(LOG_ERROR, idOf(hIface), "set_transmitbit: err 0x%x com 0x%x", err,
                 static_cast<unsigned>(SET_CL_CONFIGURATION));
        return err;
    }
    // The entry takes the values the camera answered, not the ones requested.
    e->transfer.ClockFrequency = getDword(reply + 4);
    e->transfer.CCline = reply[8];
    e->transfer.DataFormat = reply[9];
    e->transfer.Transmit = reply[10];
    return 0;
}

DWORD get_bit_alignment(HANDLE hIface, WORD& out)
{
    out = 0;
    void* ref = nullptr;
    DWORD timeout = 0;
    DriverEntry* e = nullptr;
    if (!lookup(hIface, ref, timeout, e)) return CL_ERR_NODRIVER;
    // Without an open count nothing is sent; the caller gets success with out at 0.
    if (e->openCount <= 0) return 0;
    Tel t(GET_BIT_ALIGNMENT, 5);
    BYTE reply[7];
    const DWORD err = send(hIface, t, reply, sizeof reply);
    if (err != 0) {
        log_line(LOG_ERROR, idOf(hIface), "get_bit_alignment: err 0x%x com 0x%x", err,
                 static_cast<unsigned>(GET_BIT_ALIGNMENT));
        return err;
    }
    out = getWord(reply + 4);
    return 0;
}

DWORD get_firmwarerev(HANDLE hIface)
{
    void* ref = nullptr;
    DWORD timeout = 0;
    DriverEntry* e = nullptr;
    if (!lookup(hIface, ref, timeout, e)) return CL_ERR_NODRIVER;
    Tel t(GET_FIRMWARE_VERSIONS, 5);
    // Zeroed so that records the camera did not fill can't match a name below.
    BYTE reply[207] = {};
    const DWORD err = send(hIface, t, reply, sizeof reply);
    if (err != 0) {
        log_line(LOG_ERROR, idOf(hIface), "get_firmwarerev: err 0x%x", err);
        return err;
    }
    // the records that fit in the reply, whatever the count claims
    const size_t count = std::min<size_t>(getWord(reply + 4), (sizeof reply - 6) / 20);
    bool up = false, fpga = false;
    for (size_t i = 0; i < count && !(up && fpga); ++i) {
        const BYTE* rec = reply + 6 + i * 20;
        // Byte 17 is the high part and byte 16 the low: 2 and 5 give 0x0205.
        const DWORD version = static_cast<DWORD>(rec[17]) * 256u + rec[16];
        if (!up && std::memcmp(rec, "Main uP", 7) == 0) {
            up = true;
            // The processor version goes into the low word and the FPGA version into the high
            // word; the first record of each kind counts. Values are ORed in, so e->firmware must
            // be 0 beforehand to end up with just these two.
            e->firmware |= version;
            log_line(LOG_DETAIL, idOf(hIface), "camera mainproz= 0x%02x%02x", rec[17], rec[16]);
        } else if (!fpga && std::memcmp(rec, "Main FP", 7) == 0) {
            fpga = true;
            e->firmware |= version << 16;
            log_line(LOG_DETAIL, idOf(hIface), "camera mainfpga= 0x%02x%02x", rec[17], rec[16]);
        }
    }
    return 0;
}

DWORD get_actual_cl_config(HANDLE hIface)
{
    void* ref = nullptr;
    DWORD timeout = 0;
    DriverEntry* e = nullptr;
    if (!lookup(hIface, ref, timeout, e)) return 0;
    Tel t(GET_CL_CONFIGURATION, 5);
    BYTE reply[12];
    DWORD err = send(hIface, t, reply, sizeof reply);
    if (err == 0) {
        // DataFormat is assigned here and extended by the second command below, so the order
        // matters: the other way round, this assignment would wipe out the added bits.
        e->transfer.ClockFrequency = getDword(reply + 4);
        e->transfer.CCline = reply[8];
        e->transfer.DataFormat = reply[9];
        e->transfer.Transmit = reply[10];
    } else {
        log_line(LOG_ERROR, idOf(hIface), "get_actual_cl_config: GET_CL_CONFIGURATION failed with 0x%x", err);
    }
    // Sent even if the first command failed. A failure of this one is neither reported nor logged
    // by this function, and leaves DataFormat and lut_format as they are.
    Tel f(GET_INTERFACE_OUTPUT_FORMAT, 7);
    putWord(f.b + 4, 2);
    BYTE freply[13];
    err = send(hIface, f, freply, sizeof freply);
    if (err == 0) {
        e->transfer.DataFormat |= getWord(freply + 6);
        e->lut_format = getWord(freply + 8);
    }
    return 0;
}

}  // namespace nyx::cl
