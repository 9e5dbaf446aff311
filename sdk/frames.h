// The frame every settings export follows: pointer check, outputs cleared,
// handle check, structure size, availability, limits, the telegram through
// the command path, the reply into the cache and the outputs. Refusals are
// one log entry each ("---<export> <step>\r\n" with the returned code) and
// send nothing to the camera.
//
// Typical get export:
//   Frame f(ph, "NYX_GetTriggerMode");
//   if (!f.outputs({out(wMode)})) return f.result();
//   if (!f.handle()) return f.result();
//   Telegram t(GET_TRIGGER_MODE, 5);
//   Reply r;
//   if (f.send(t, r, 7) != 0) { cam.wTriggerMode = 0; return f.result(); }
//   cam.wTriggerMode = *wMode = r.u16(4);
//   return 0;
// or, for plain values at fixed reply offsets, getValues()/setValues() below.
#pragma once

#include "nyx_structures.h"
#include "nyx_telegram.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace nyx::sdk {

// The command time-out of the interface library outside long commands.
constexpr DWORD kCommandTimeoutMs = 400;

// ---- log lines of refusals -------------------------------------------------

// "---<name> <step>\r\n" with code; returns code.
NYX_ErrorCode refuse(const char* exportName, const char* step, NYX_ErrorCode code);
// "---<name>\r\n" with code (the size error of structure exports); returns code.
NYX_ErrorCode refuseBare(const char* exportName, NYX_ErrorCode code);

// ---- telegrams ---------------------------------------------------------------

// A telegram built on the stack: code and size in one DWORD, then parameters
// at their offsets. The checksum byte is left to the interface library.
class Telegram {
public:
    Telegram(WORD code, WORD size);
    WORD code() const { return t_.wCode; }
    WORD size() const { return t_.wSize; }
    Telegram& u8(std::size_t off, BYTE v) { return put(off, &v, 1); }
    Telegram& u16(std::size_t off, WORD v) { return put(off, &v, 2); }
    Telegram& s16(std::size_t off, SHORT v) { return put(off, &v, 2); }
    Telegram& u32(std::size_t off, DWORD v) { return put(off, &v, 4); }
    Telegram& put(std::size_t off, const void* p, std::size_t n);
    BYTE* data() { return reinterpret_cast<BYTE*>(&t_); }
    const BYTE* data() const { return reinterpret_cast<const BYTE*>(&t_); }

private:
    NYX_Telegram t_;
};

// A reply buffer; fields are read at fixed offsets, only after a result of 0.
class Reply {
public:
    Reply() { std::memset(b_, 0, sizeof b_); }
    BYTE u8(std::size_t off) const { return b_[off]; }
    WORD u16(std::size_t off) const { return get<WORD>(off); }
    SHORT s16(std::size_t off) const { return get<SHORT>(off); }
    DWORD u32(std::size_t off) const { return get<DWORD>(off); }
    const BYTE* at(std::size_t off) const { return b_ + off; }
    BYTE* data() { return b_; }
    static constexpr std::size_t capacity() { return NYX_TELEGRAM_MAX_SIZE; }

private:
    template <typename T>
    T get(std::size_t off) const {
        T v;
        std::memcpy(&v, b_ + off, sizeof v);
        return v;
    }
    BYTE b_[NYX_TELEGRAM_MAX_SIZE];
};

// ---- the frame ---------------------------------------------------------------

// One output of a get export: a caller's variable of n bytes.
struct Output {
    void* p;
    std::size_t n;
    bool required = true;  // optional outputs may be null
};
template <typename T>
Output out(T* p) {
    return Output{p, sizeof(T), true};
}
template <typename T>
Output optionalOut(T* p) {
    return Output{p, sizeof(T), false};
}

// I/O-failure rule of an export (see Frame::ioRule).
enum class IoRule {
    None,       // the command's result is returned as it is
    Probe,      // an I/O failure answered by GET_TRIGGER_MODE becomes 0
    ProbeOnly,  // the probe runs and is logged, the result stays
};

class Frame {
public:
    Frame(HANDLE ph, const char* exportName) : ph_(ph), name_(exportName) {}

    const char* name() const { return name_; }
    HANDLE handleValue() const { return ph_; }
    // The result of the last step (0 while every step passed).
    NYX_ErrorCode result() const { return result_; }

    // Get steps 1 and 2: every required output must be writable (null or a
    // faulting address: 0x800A3006 "Check pointer"); then every given
    // output is set to 0. Optional null outputs are skipped.
    bool outputs(std::initializer_list<Output> outs);
    // A caller's buffer (string, array) of n bytes: probed, then cleared.
    bool buffer(void* p, std::size_t n);
    // Pointer check of an input pointer (read access) without clearing.
    bool input(const void* p, std::size_t n);
    // Pointer check of a buffer the export writes, without clearing it.
    bool writable(void* p, std::size_t n);

    // Handle check: 0xA00A3002 "CheckHandle" when the handle is not an open
    // camera. On success camera() is the camera object.
    bool handle();
    NYX_Camera& camera() const { return *camera_; }

    // Structure size: wSize 3..max, else 0x800A3002 logged with the bare name.
    bool structSize(WORD wSize, WORD max);
    // Availability from the cached description: 0x800A3004 "Check availability".
    bool available(bool ok, const char* step = "Check availability",
                   NYX_ErrorCode code = NYX_ERROR_SDK_NOTAVAILABLE);
    // Limits of an argument: 0xA00A3001 "Check limits" (or a more specific step).
    bool limits(bool ok, const char* step = "Check limits");
    // Any other refusal with its own step text and code.
    bool check(bool ok, const char* step, NYX_ErrorCode code);

    // The telegram through the command path (size_in = telegram size, the
    // reply's expected size). Returns the command's own result: non-zero
    // means the reply must not be read, and the export returns result(),
    // which the I/O rule (see ioRule()) may have turned into 0.
    NYX_ErrorCode send(Telegram& t, Reply& reply, WORD replySize, IoRule rule = IoRule::None);
    NYX_ErrorCode send(Telegram&& t, Reply& reply, WORD replySize, IoRule rule = IoRule::None) {
        return send(t, reply, replySize, rule);
    }
    // A setter may read the reply into its own telegram.
    NYX_ErrorCode sendInPlace(Telegram& t, WORD replySize, IoRule rule = IoRule::None);
    // True when the last send failed but the I/O rule turned it into 0: the
    // command did not run, so the outputs stay as the failure left them.
    bool commandDropped() const { return dropped_; }

    // The I/O-failure rule on its own: r of the I/O class is logged as
    // "---<name> IOFAILURE. Trying GetTriggerMode.\r\n" and the trigger mode
    // read; Probe returns r only when that read fails with exactly r, else 0.
    NYX_ErrorCode ioRule(NYX_ErrorCode r, IoRule rule);

private:
    HANDLE ph_;
    const char* name_;
    NYX_Camera* camera_ = nullptr;
    NYX_ErrorCode result_ = NYX_NOERROR;
    bool dropped_ = false;
};

// ---- time-outs of long commands -------------------------------------------------

// Raises the interface library's command time-out for one command and sets
// it back to 400 ms when it goes out of scope, whatever the command's result.
class LongCommandTimeout {
public:
    LongCommandTimeout(NYX_Camera& camera, DWORD ms);
    ~LongCommandTimeout();
    LongCommandTimeout(const LongCommandTimeout&) = delete;
    LongCommandTimeout& operator=(const LongCommandTimeout&) = delete;

private:
    NYX_Camera& camera_;
};

// Set_Timeouts with one DWORD: the command time-out in ms.
NYX_ErrorCode setCommandTimeout(NYX_Camera& camera, DWORD ms);

// ---- plain value exports ---------------------------------------------------------

// One value of a telegram or reply at a fixed offset, of 1, 2 or 4 bytes.
struct Value {
    WORD offset;
    BYTE width;
    void* out;    // the caller's variable (get) or null
    void* cache;  // the camera object's field of the same width, or null
};
template <typename T>
Value value(WORD offset, T* outVar, T* cacheField) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);
    return Value{offset, static_cast<BYTE>(sizeof(T)), outVar, cacheField};
}

// A parameter of a request telegram.
struct Param {
    WORD offset;
    BYTE width;
    DWORD v;
};
inline Param param8(WORD offset, BYTE v) { return Param{offset, 1, v}; }
inline Param param16(WORD offset, WORD v) { return Param{offset, 2, v}; }
inline Param param32(WORD offset, DWORD v) { return Param{offset, 4, v}; }

// Availability or limits test of a plain export, run after the handle check
// against the camera object: return true to go on. The refusal's step text
// and code are given with it.
struct Test {
    bool (*ok)(const NYX_Camera& camera, const void* context) = nullptr;
    const void* context = nullptr;
    const char* step = "Check availability";
    NYX_ErrorCode code = NYX_ERROR_SDK_NOTAVAILABLE;
};

// A get export of plain values: pointer check of the outputs (each value's
// out is required), outputs cleared, handle, tests, telegram (code,
// requestSize with params), and on success each value read at its reply
// offset into the cache and the output. On failure the caches are cleared
// (clearCacheOnFailure) and the outputs stay 0.
struct GetSpec {
    const char* name;
    WORD code;
    WORD requestSize;
    WORD replySize;
    IoRule io = IoRule::None;
    bool clearCacheOnFailure = true;
};
NYX_ErrorCode getValues(HANDLE ph, const GetSpec& spec, std::initializer_list<Value> values,
                        std::initializer_list<Param> params = {}, std::initializer_list<Test> tests = {});

// A set export of plain values: handle, tests (availability, then limits),
// telegram with params, and on success each value read from the reply into
// its cache (and its out, when given).
struct SetSpec {
    const char* name;
    WORD code;
    WORD requestSize;
    WORD replySize;
    IoRule io = IoRule::None;
};
NYX_ErrorCode setValues(HANDLE ph, const SetSpec& spec, std::initializer_list<Param> params,
                        std::initializer_list<Value> confirmed = {}, std::initializer_list<Test> tests = {});

// ---- the trigger-mode read the I/O-failure rule uses --------------------------------

// NYX_GetTriggerMode: GET_TRIGGER_MODE into the caller's WORD and the cached
// wTriggerMode (0 on failure).
NYX_ErrorCode getTriggerMode(HANDLE ph, WORD* mode);

}  // namespace nyx::sdk
