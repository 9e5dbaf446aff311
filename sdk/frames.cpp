/*
 * Carries a camera command from an export call to the device and back: pointers and handle are
 * tested, a telegram is built and sent, and the reply values go to the camera record and the
 * caller's variables. Frame holds the camera pointer and the latest result, so a caller stops at
 * the first failed step and returns f.result(). Frame::handle() has to succeed before camera() is
 * used or anything is sent, because it sets the camera pointer. getValues and setValues run this
 * whole path from tables of offsets and widths, while getTriggerMode spells it out and also serves
 * as the probe after I/O failures.
 */
#include "frames.h"

#include "camera_list.h"
#include "command_channel.h"
#include "sdk_log.h"

#include "os/probe.h"

#include <cstdio>

namespace nyx::sdk {
namespace {

// Keeps the low bytes of v: 0x12345 with width 2 stores 0x2345. Widths other than 1 and 2 write
// four bytes, so dst must have room for them; memcpy makes its alignment irrelevant.
void store(void* dst, BYTE width, DWORD v) {
    switch (width) {
    case 1: { const BYTE b = static_cast<BYTE>(v); std::memcpy(dst, &b, 1); break; }
    case 2: { const WORD w = static_cast<WORD>(v); std::memcpy(dst, &w, 2); break; }
    default: std::memcpy(dst, &v, 4); break;
    }
}

DWORD load(const Reply& r, WORD offset, BYTE width) {
    switch (width) {
    case 1: return r.u8(offset);
    case 2: return r.u16(offset);
    default: return r.u32(offset);
    }
}

}  // namespace

// Hands the code back unchanged, so a caller can log and fail in one return statement.
NYX_ErrorCode refuse(const char* exportName, const char* step, NYX_ErrorCode code) {
    SdkLog& log = sdkLog();
    if (log.isOn()) log.writef(code, "---%s %s\r\n", exportName, step);
    return code;
}

NYX_ErrorCode refuseBare(const char* exportName, NYX_ErrorCode code) {
    SdkLog& log = sdkLog();
    if (log.isOn()) log.writef(code, "---%s\r\n", exportName);
    return code;
}

// Code and size share the first four bytes. The rest starts at zero, so a parameter that is not
// put goes out as zero.
Telegram::Telegram(WORD code, WORD size) {
    std::memset(&t_, 0, sizeof t_);
    if (size > NYX_TELEGRAM_MAX_SIZE) size = NYX_TELEGRAM_MAX_SIZE;
    const DWORD codeSize = NYX_TELEGRAM_CODE_SIZE(code, size);
    std::memcpy(&t_, &codeSize, sizeof codeSize);
}

// A parameter that does not fit is left out without an error. With size 7, a WORD at offset 4 ends
// at 6 and is written; with size 6 the same WORD is dropped, since its end must stay below wSize.
Telegram& Telegram::put(std::size_t off, const void* p, std::size_t n) {
    // parameters never reach into the checksum byte or beyond the buffer
    if (off + n < t_.wSize && off + n <= sizeof t_) std::memcpy(data() + off, p, n);
    return *this;
}

// Tests all outputs before clearing the first, so a bad pointer leaves the other variables as they
// were. A null optional output is skipped in both passes.
bool Frame::outputs(std::initializer_list<Output> outs) {
    for (const Output& o : outs) {
        if (o.p == nullptr && !o.required) continue;
        if (!nyx::os::canWrite(o.p, o.n)) {
            result_ = refuse(name_, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
            return false;
        }
    }
    for (const Output& o : outs) {
        if (o.p) std::memset(o.p, 0, o.n);
    }
    return true;
}

bool Frame::buffer(void* p, std::size_t n) {
    if (!writable(p, n)) return false;
    if (n) std::memset(p, 0, n);
    return true;
}

bool Frame::writable(void* p, std::size_t n) {
    if (!nyx::os::canWrite(p, n)) {
        result_ = refuse(name_, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
        return false;
    }
    return true;
}

bool Frame::input(const void* p, std::size_t n) {
    if (!nyx::os::canRead(p, n)) {
        result_ = refuse(name_, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
        return false;
    }
    return true;
}

bool Frame::handle() {
    if (!CheckHandle(ph_)) {
        result_ = refuse(name_, "CheckHandle", NYX_ERROR_SDK_INVALIDHANDLE);
        return false;
    }
    camera_ = static_cast<NYX_Camera*>(ph_);
    return true;
}

// Accepts 3 up to and including max, so a caller's structure may be shorter than the full one.
bool Frame::structSize(WORD wSize, WORD max) {
    if (wSize < 3 || wSize > max) {
        result_ = refuseBare(name_, NYX_ERROR_SDK_STRUCTSIZE);
        return false;
    }
    return true;
}

bool Frame::available(bool ok, const char* step, NYX_ErrorCode code) { return check(ok, step, code); }

bool Frame::limits(bool ok, const char* step) { return check(ok, step, NYX_ERROR_SDK_WRONGVALUE); }

bool Frame::check(bool ok, const char* step, NYX_ErrorCode code) {
    if (ok) return true;
    result_ = refuse(name_, step, code);
    return false;
}

// Returns the raw result of the command, while result_ holds what is left after ioRule. When a
// failure is turned into NYX_NOERROR the two differ and dropped_ is set, so callers test the
// return value before they read the reply.
NYX_ErrorCode Frame::send(Telegram& t, Reply& reply, WORD replySize, IoRule rule) {
    dropped_ = false;
    if (replySize > Reply::capacity()) replySize = static_cast<WORD>(Reply::capacity());
    const NYX_ErrorCode r = CallControlCommand(camera_, t.data(), t.size(), reply.data(), replySize);
    result_ = ioRule(r, rule);
    dropped_ = r != NYX_NOERROR && result_ == NYX_NOERROR;
    return r;
}

// The reply overwrites the request in the same telegram, so the request has to be built again
// before it can be repeated.
NYX_ErrorCode Frame::sendInPlace(Telegram& t, WORD replySize, IoRule rule) {
    dropped_ = false;
    if (replySize > NYX_TELEGRAM_MAX_SIZE) replySize = NYX_TELEGRAM_MAX_SIZE;
    const NYX_ErrorCode r = CallControlCommand(camera_, t.data(), t.size(), t.data(), replySize);
    result_ = ioRule(r, rule);
    dropped_ = r != NYX_NOERROR && result_ == NYX_NOERROR;
    return r;
}

// Results other than I/O failures pass unchanged. Otherwise the trigger mode is read as a probe:
// if it fails with the same code, the failure stands. ProbeOnly sends the probe too but returns r
// whatever comes back. The probe also updates the cached wTriggerMode.
NYX_ErrorCode Frame::ioRule(NYX_ErrorCode r, IoRule rule) {
    if (rule == IoRule::None || !NYX_IS_IOFAILURE(r)) return r;
    refuse(name_, "IOFAILURE. Trying GetTriggerMode.", r);
    WORD mode = 0;
    const NYX_ErrorCode probe = getTriggerMode(ph_, &mode);
    if (rule == IoRule::ProbeOnly || probe == r) return r;
    // The camera answers other commands: it dropped one it does not know.
    return NYX_NOERROR;
}

NYX_ErrorCode setCommandTimeout(NYX_Camera& camera, DWORD ms) {
    NYX_APIManagement& api = camera.strAPIManager;
    if (api.strEntryPoints.Set_Timeouts == nullptr || api.hInterface == nullptr) return NYX_ERROR_SDK_INVALIDHANDLE;
    DWORD timeout = ms;
    return api.strEntryPoints.Set_Timeouts(api.hInterface, &timeout, sizeof timeout);
}

LongCommandTimeout::LongCommandTimeout(NYX_Camera& camera, DWORD ms) : camera_(camera) {
    setCommandTimeout(camera_, ms);
}

// Sets the fixed default, not the value found at construction, so the end of a nested object also
// ends the longer time-out of the outer one. The camera must outlive the object.
LongCommandTimeout::~LongCommandTimeout() { setCommandTimeout(camera_, kCommandTimeoutMs); }

namespace {

// Tests run in list order and the first failure sets the frame's result. They read f.camera(), so
// handle() must come first; an entry without a function is skipped.
bool runTests(Frame& f, std::initializer_list<Test> tests) {
    for (const Test& t : tests) {
        if (t.ok && !f.check(t.ok(f.camera(), t.context), t.step, t.code)) return false;
    }
    return true;
}

void putParams(Telegram& t, std::initializer_list<Param> params) {
    for (const Param& p : params) {
        switch (p.width) {
        case 1: t.u8(p.offset, static_cast<BYTE>(p.v)); break;
        case 2: t.u16(p.offset, static_cast<WORD>(p.v)); break;
        default: t.u32(p.offset, p.v); break;
        }
    }
}

}  // namespace

NYX_ErrorCode getValues(HANDLE ph, const GetSpec& spec, std::initializer_list<Value> values,
                        std::initializer_list<Param> params, std::initializer_list<Test> tests) {
    Frame f(ph, spec.name);
    // Outputs are tested and cleared one by one, so earlier ones are already zero when a later one
    // is refused.
    for (const Value& v : values) {
        if (!f.outputs({Output{v.out, v.width, true}})) return f.result();
    }
    if (!f.handle()) return f.result();
    if (!runTests(f, tests)) return f.result();
    Telegram t(spec.code, spec.requestSize);
    putParams(t, params);
    Reply r;
    // On failure the caller's variables stay at zero. f.result() can still be NYX_NOERROR here,
    // when ioRule judged the command as dropped.
    if (f.send(t, r, spec.replySize, spec.io) != NYX_NOERROR) {
        if (spec.clearCacheOnFailure) {
            for (const Value& v : values) {
                if (v.cache) store(v.cache, v.width, 0);
            }
        }
        return f.result();
    }
    for (const Value& v : values) {
        const DWORD x = load(r, v.offset, v.width);
        if (v.cache) store(v.cache, v.width, x);
        if (v.out) store(v.out, v.width, x);
    }
    return NYX_NOERROR;
}

// The out pointers in confirmed are not tested here, so each must be null or writable. Cached
// values change only after a successful reply and take what the camera reports, not what was
// requested.
NYX_ErrorCode setValues(HANDLE ph, const SetSpec& spec, std::initializer_list<Param> params,
                        std::initializer_list<Value> confirmed, std::initializer_list<Test> tests) {
    Frame f(ph, spec.name);
    if (!f.handle()) return f.result();
    if (!runTests(f, tests)) return f.result();
    Telegram t(spec.code, spec.requestSize);
    putParams(t, params);
    Reply r;
    if (f.send(t, r, spec.replySize, spec.io) != NYX_NOERROR) return f.result();
    for (const Value& v : confirmed) {
        const DWORD x = load(r, v.offset, v.width);
        if (v.cache) store(v.cache, v.width, x);
        if (v.out) store(v.out, v.width, x);
    }
    return NYX_NOERROR;
}

NYX_ErrorCode getTriggerMode(HANDLE ph, WORD* mode) {
    Frame f(ph, "NYX_GetTriggerMode");
    if (!f.outputs({out(mode)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Timing& timing = f.camera().strTiming;
    Telegram t(GET_TRIGGER_MODE, 5);
    Reply r;
    // The 7 reply bytes are four of code and size, the mode at offset 4 and the checksum byte. On
    // failure the cached mode is zeroed, matching the cleared output.
    if (f.send(t, r, 7) != NYX_NOERROR) {
        timing.wTriggerMode = 0;
        return f.result();
    }
    timing.wTriggerMode = r.u16(4);
    *mode = timing.wTriggerMode;
    return NYX_NOERROR;
}

}  // namespace nyx::sdk
