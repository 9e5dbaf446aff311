// Exports of the timing settings: delay and exposure (single pair and table)
// with their time bases, trigger, busy and signal status, power down, the
// operation runtime, fps exposure mode, modulation, frame rate, camera
// synchronisation, fast timing, CMOS line timing and the image timing.
#include "vq4_cam.h"

#include "family_common.h"

#include "os/probe.h"

#include <cstring>

using namespace nyx::sdk;

namespace {

// The table telegrams have a fixed length whatever count the caller gives: 16 pairs of 8 bytes
// from offset 4 fill up to byte 131 of 133.
constexpr WORD kTableEntries = 16;
// Applies during GET_COC_RUNTIME alone; getCocRuntime puts the normal timeout back afterwards.
constexpr DWORD kCocTimeoutMs = 2000;
constexpr const char* kHandleLost = "Tried to call function, but handle is invalid.";

using Availability = bool (*)(const NYX_Camera&);

// A zero in the descriptor means no power-down feature. The mode and the time exports share this
// test.
bool powerDownExists(const NYX_Camera& c) { return c.strSensor.strDescription.wPowerDownModeDESC != 0; }

// Limits of one delay/exposure pair in ns: the IR limits while IR
// sensitivity is on, else the modulation limits while modulating, else the
// plain ones. The maxima are given in ms.
struct PairLimits {
    // Nanoseconds need 64 bits: a maximum of 10000 ms is 10000000000 ns, more than a DWORD can
    // hold.
    unsigned long long minDelay, maxDelay, minExposure, maxExposure;
};

// The first matching case wins, so IR sensitivity outranks modulation. The delay table passes
// withModulation = false and goes straight to the plain limits when IR is off.
PairLimits pairLimits(const NYX_Camera& c, bool withModulation) {
    const NYX_Description& d = c.strSensor.strDescription;
    const DWORD* d2 = c.strSensor.strDescription2.dwValuesDESC2;
    // The 64-bit type also makes the products below 64-bit. A DWORD product would wrap from 4295
    // ms upwards.
    const unsigned long long ms = 1000000ull;
    if (c.strSensor.wIRSensitivity != 0)
        return {d.dwMinDelayIRDESC, d.dwMaxDelayIRDESC * ms, d.dwMinExposureIRDESC, d.dwMaxExposureIRDESC * ms};
    // Both conditions are needed: the camera must offer modulation and the cached mode must be 1.
    // These limits are taken from the second descriptor by position, again with minima in ns and
    // maxima in ms.
    if (withModulation && hasModulation(c) && c.strTiming.wModulationMode == 1)
        return {d2[9], d2[10] * ms, d2[12], d2[13] * ms};
    return {d.dwMinDelayDESC, d.dwMaxDelayDESC * ms, d.dwMinExposureDESC, d.dwMaxExposureDESC * ms};
}

// A WORD setting of NYX_Timing at reply offset 4.
NYX_ErrorCode getTimingWord(HANDLE ph, const char* name, WORD code, WORD replySize, WORD* value,
                            WORD NYX_Timing::*field, IoRule io = IoRule::None, bool clearOnFailure = true,
                            Availability available = nullptr, const char* availabilityStep = "Check availability") {
    Frame f(ph, name);
    // Output pointers are checked before the handle, so a bad pointer is reported first.
    if (!f.outputs({out(value)})) return f.result();
    if (!f.handle()) return f.result();
    // A null callback means that the setting needs no availability test.
    if (available && !f.available(available(f.camera()), availabilityStep)) return f.result();
    NYX_Timing& t = f.camera().strTiming;
    Telegram tg(code, 5);
    Reply r;
    if (f.send(tg, r, replySize, io) != NYX_NOERROR) {
        // With clearOnFailure false, the last known value stays in the cache after a failed read.
        if (clearOnFailure) t.*field = 0;
        return f.result();
    }
    // The caller's variable and the cache are set together from the same reply, so they cannot
    // differ after a success.
    t.*field = *value = r.u16(4);
    return NYX_NOERROR;
}

// A WORD setting at offset 4; the camera's reply is cached. A refused value
// logs `limitLine` (a whole line) when one is given.
NYX_ErrorCode setTimingWord(HANDLE ph, const char* name, WORD code, WORD size, WORD value, WORD NYX_Timing::*field,
                            bool inRange, const char* limitLine = nullptr, IoRule io = IoRule::None,
                            Availability available = nullptr, const char* availabilityStep = "Check availability") {
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    // Availability is tested before the range, so a camera without the feature reports that even
    // for a value that is out of range.
    if (available && !f.available(available(f.camera()), availabilityStep)) return f.result();
    if (!inRange) {
        if (limitLine) logText(NYX_ERROR_SDK_WRONGVALUE, limitLine);
        return NYX_ERROR_SDK_WRONGVALUE;
    }
    Telegram tg(code, size);
    tg.u16(4, value);
    // The reply replaces the request inside tg. A dropped command returns here as well, before the
    // cache is touched.
    if (f.sendInPlace(tg, size, io) != NYX_NOERROR || f.commandDropped()) return f.result();
    // Offset 4 now holds the camera's value, which is cached even where it differs from the one
    // requested.
    std::memcpy(&(f.camera().strTiming.*field), tg.data() + 4, 2);
    return NYX_NOERROR;
}

// Needs two telegrams, one for the time bases and one for the values. Cache and outputs are filled
// after both have succeeded, so values are not paired with time bases from another read.
NYX_ErrorCode getDelayExposure(HANDLE ph, DWORD* delay, DWORD* exposure, WORD* tbDelay, WORD* tbExposure) {
    Frame f(ph, "NYX_GetDelayExposureTime");
    if (!f.outputs({out(tbDelay), out(delay), out(exposure), out(tbExposure)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Timing& t = f.camera().strTiming;
    Reply tb;
    // A failure here leaves the cache as it was; a failure of the second read clears the time
    // bases and the first pair.
    if (f.send(Telegram(GET_TIMEBASE, 5), tb, 9) != NYX_NOERROR) return f.result();
    Reply de;
    if (f.send(Telegram(GET_DELAY_EXPOSURE_TIME, 5), de, 13) != NYX_NOERROR) {
        t.wTimeBaseDelay = t.wTimeBaseExposure = 0;
        t.dwDelayTable[0] = t.dwExposureTable[0] = 0;
        return f.result();
    }
    t.wTimeBaseDelay = *tbDelay = tb.u16(4);
    t.wTimeBaseExposure = *tbExposure = tb.u16(6);
    // The single pair shares storage with the table: it is entry 0, and the other 15 entries are
    // not touched.
    t.dwDelayTable[0] = *delay = de.u32(4);
    t.dwExposureTable[0] = *exposure = de.u32(8);
    return NYX_NOERROR;
}

NYX_ErrorCode setDelayExposure(HANDLE ph, DWORD delay, DWORD exposure, WORD tbDelay, WORD tbExposure) {
    Frame f(ph, "NYX_SetDelayExposureTime");
    if (!f.handle()) return f.result();
    // Checked first, because the time base codes are needed to turn the values into nanoseconds.
    if (!f.limits(tbDelay <= 2 && tbExposure <= 2, "Check limits Timebase")) return f.result();
    const PairLimits l = pairLimits(f.camera(), true);
    // Limits are compared in nanoseconds, whatever unit the caller uses: with a time base of 1000
    // ns, a delay of 5 is compared as 5000.
    const unsigned long long d = delay * timebaseNs(tbDelay), e = exposure * timebaseNs(tbExposure);
    if (!f.limits(d >= l.minDelay && d <= l.maxDelay, "Check limits Delay")) return f.result();
    if (!f.limits(e >= l.minExposure && e <= l.maxExposure, "Check limits Exposure")) return f.result();
    // Time bases are sent ahead of the numbers that are counted in them. All limit checks are done
    // by now, so a refused call sends nothing.
    Telegram tb(SET_TIMEBASE, 9);
    tb.u16(4, tbDelay).u16(6, tbExposure);
    Reply tbr;
    if (f.send(tb, tbr, 9) != NYX_NOERROR) return f.result();
    Telegram de(SET_DELAY_EXPOSURE_TIME, 13);
    de.u32(4, delay).u32(8, exposure);
    Reply der;
    if (f.send(de, der, 13) != NYX_NOERROR) return f.result();
    NYX_Timing& t = f.camera().strTiming;
    // 0 marks timing set by delay and exposure; setFrameRate sets the same field to 1.
    t.wTimingControlMode = 0;
    t.wTimeBaseDelay = tbr.u16(4);
    t.wTimeBaseExposure = tbr.u16(6);
    t.dwDelayTable[0] = der.u32(4);
    t.dwExposureTable[0] = der.u32(8);
    return NYX_NOERROR;
}

// Reads the full table and hands out the first count entries. The caller's arrays are cleared
// early, so later refusals and failed reads leave zeros in them.
NYX_ErrorCode getDelayExposureTable(HANDLE ph, DWORD* delays, DWORD* exposures, WORD* tbDelay, WORD* tbExposure,
                                    WORD count) {
    const char* name = "NYX_GetDelayExposureTimeTable";
    Frame f(ph, name);
    if (!f.outputs({out(tbDelay), out(tbExposure)})) return f.result();
    // the arrays are probed before they are cleared
    const std::size_t bytes = std::size_t{count} * sizeof(DWORD);
    if (!nyx::os::canWrite(delays, bytes) || !nyx::os::canWrite(exposures, bytes))
        return refuse(name, "Check existence", NYX_ERROR_SDK_BADMEMORY);
    std::memset(delays, 0, bytes);
    std::memset(exposures, 0, bytes);
    if (!f.handle()) return f.result();
    // The cache and the telegram hold 16 pairs, so a larger count could not be filled.
    if (count > kTableEntries)
        return refuse("NYX_SetDelayExposureTime", "Check limits Count", NYX_ERROR_SDK_WRONGVALUE);
    NYX_Timing& t = f.camera().strTiming;
    Reply tb;
    // Unlike in getDelayExposure, a failed time base read clears the cached time bases here.
    if (f.send(Telegram(GET_TIMEBASE, 5), tb, 9) != NYX_NOERROR) {
        t.wTimeBaseDelay = t.wTimeBaseExposure = 0;
        return f.result();
    }
    Reply table;
    if (f.send(Telegram(GET_DELAY_EXPOSURE_TIME_TABLE, 5), table, 133) != NYX_NOERROR) {
        std::memset(t.dwDelayTable, 0, sizeof t.dwDelayTable);
        std::memset(t.dwExposureTable, 0, sizeof t.dwExposureTable);
        return f.result();
    }
    t.wTimeBaseDelay = *tbDelay = tb.u16(4);
    t.wTimeBaseExposure = *tbExposure = tb.u16(6);
    // The cache takes all 16 pairs, the caller just the first count. Pair i starts at 4 + 8 * i,
    // so for i = 2 the delay is at 20 and the exposure at 24.
    for (WORD i = 0; i < kTableEntries; ++i) {
        t.dwDelayTable[i] = table.u32(4 + 8 * i);
        t.dwExposureTable[i] = table.u32(8 + 8 * i);
        if (i < count) {
            delays[i] = t.dwDelayTable[i];
            exposures[i] = t.dwExposureTable[i];
        }
    }
    return NYX_NOERROR;
}

// Checks the table as a whole in nanoseconds, sends the time bases, then the 16 pairs, and caches
// what the camera answers. Nothing is sent until all checks have passed.
NYX_ErrorCode setDelayExposureTable(HANDLE ph, const DWORD* delays, const DWORD* exposures, WORD tbDelay,
                                    WORD tbExposure, WORD count) {
    const char* name = "NYX_SetDelayExposureTimeTable";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    // This must stay ahead of the copies below: the local arrays have 16 entries.
    if (count > kTableEntries)
        return refuse("NYX_SetDelayExposureTime", "Check limits Count", NYX_ERROR_SDK_WRONGVALUE);
    const std::size_t bytes = std::size_t{count} * sizeof(DWORD);
    if (!nyx::os::canRead(delays, bytes) || !nyx::os::canRead(exposures, bytes))
        return refuse(name, "Check existence", NYX_ERROR_SDK_BADMEMORY);
    if (!f.limits(tbDelay <= 2 && tbExposure <= 2, "Check limits Timebase")) return f.result();
    // Entries beyond count stay zero and are sent that way, so a shorter table also clears the
    // camera's remaining pairs.
    DWORD d[kTableEntries] = {}, e[kTableEntries] = {};
    std::memcpy(d, delays, bytes);
    std::memcpy(e, exposures, bytes);

    // the table's own limits: IR or plain, never the modulation limits
    const PairLimits l = pairLimits(f.camera(), false);
    const unsigned long long dtb = timebaseNs(tbDelay), etb = timebaseNs(tbExposure);
    unsigned long long sum = 0;
    bool tooLong = false, reached = false;
    // Single delays and their running sum must both stay within the maximum. With a maximum of
    // 1000 ms, entries of 600 and 500 ms fit alone, but their sum of 1100 ms is too long. One
    // entry that reaches the minimum is enough, so zeros may stand next to it.
    for (WORD i = 0; i < count; ++i) {
        const unsigned long long ns = d[i] * dtb;
        sum += ns;
        if (ns > l.maxDelay || sum > l.maxDelay) tooLong = true;
        if (ns >= l.minDelay) reached = true;
    }
    if (!f.limits(!tooLong, "Check limits Delay (too long)")) return f.result();
    // A count of 0 ends here: the loop did not run, so reached is still false even if the minimum
    // delay is 0.
    if (!f.limits(reached, "Check limits Delay (too short)")) return f.result();
    // The exposures get a running sum of their own. tooLong needs no reset, since a true value has
    // already returned above.
    sum = 0;
    // The first exposure has to exceed the minimum, or a later one has to be nonzero. Exposures of
    // 0 and 5 pass through the second entry; a lone 0 is refused.
    bool longEnough = count > 0 && e[0] * etb > l.minExposure;
    for (WORD i = 0; i < count; ++i) {
        const unsigned long long ns = e[i] * etb;
        sum += ns;
        if (ns > l.maxExposure || sum > l.maxExposure) tooLong = true;
        if (i > 0 && e[i] > 0) longEnough = true;
    }
    if (!f.limits(!tooLong, "Check limits Exposure (too long)")) return f.result();
    if (!f.limits(longEnough, "Check limits Exposure (too short)")) return f.result();

    Telegram tb(SET_TIMEBASE, 9);
    tb.u16(4, tbDelay).u16(6, tbExposure);
    Reply tbr;
    if (f.send(tb, tbr, 9) != NYX_NOERROR) return f.result();
    Telegram table(SET_DELAY_EXPOSURE_TIME_TABLE, 133);
    // All 16 pairs go out, delay first and exposure 4 bytes behind it, in the same layout as the
    // read.
    for (WORD i = 0; i < kTableEntries; ++i) table.u32(4 + 8 * i, d[i]).u32(8 + 8 * i, e[i]);
    Reply tr;
    if (f.send(table, tr, 133) != NYX_NOERROR) return f.result();
    NYX_Timing& t = f.camera().strTiming;
    // As with the single pair, the timing is now marked as set by delay and exposure, not by frame
    // rate.
    t.wTimingControlMode = 0;
    t.wTimeBaseDelay = tbr.u16(4);
    t.wTimeBaseExposure = tbr.u16(6);
    // The reply replaces the whole cached table, entry 0 included, which the single pair calls
    // also use.
    for (WORD i = 0; i < kTableEntries; ++i) {
        t.dwDelayTable[i] = tr.u32(4 + 8 * i);
        t.dwExposureTable[i] = tr.u32(8 + 8 * i);
    }
    return NYX_NOERROR;
}

NYX_ErrorCode forceTrigger(HANDLE ph, WORD* triggered) {
    Frame f(ph, "NYX_ForceTrigger");
    if (!f.outputs({out(triggered)})) return f.result();
    if (!f.handle()) return f.result();
    // The cached state is reset before the command goes out and the reply is not stored there; the
    // result goes to the caller alone.
    f.camera().strTiming.wForceTrigger = 0;
    Reply r;
    if (f.send(Telegram(FORCE_TRIGGER, 5), r, 7) != NYX_NOERROR) return f.result();
    *triggered = r.u16(4);
    return NYX_NOERROR;
}

NYX_ErrorCode getUserPowerDownTime(HANDLE ph, DWORD* time) {
    Frame f(ph, "NYX_GetUserPowerDownTime");
    if (!f.outputs({out(time)})) return f.result();
    if (!f.handle()) return f.result();
    // Without a power-down feature the call ends before a telegram is sent, and the cached time is
    // left alone.
    if (!f.available(powerDownExists(f.camera()), "Check avaibility")) return f.result();
    NYX_Timing& t = f.camera().strTiming;
    Reply r;
    // A failed read leaves 0 in the cache, so an old time is not mistaken for the current one.
    if (f.send(Telegram(GET_USER_POWER_DOWN_TIME, 5), r, 9) != NYX_NOERROR) {
        t.dwPowerDownTime = 0;
        return f.result();
    }
    t.dwPowerDownTime = *time = r.u32(4);
    return NYX_NOERROR;
}

NYX_ErrorCode setUserPowerDownTime(HANDLE ph, DWORD time) {
    Frame f(ph, "NYX_SetUserPowerDownTime");
    if (!f.handle()) return f.result();
    if (!f.available(powerDownExists(f.camera()), "Check avaibility")) return f.result();
    Telegram tg(SET_USER_POWER_DOWN_TIME, 9);
    // There is no range check on this side; the time is sent as given.
    tg.u32(4, time);
    if (f.sendInPlace(tg, 9) != NYX_NOERROR) return f.result();
    // Takes the time out of the reply, which has replaced the request in tg, so the cache shows
    // what the camera accepted.
    std::memcpy(&f.camera().strTiming.dwPowerDownTime, tg.data() + 4, 4);
    return NYX_NOERROR;
}

// Raises the command timeout for this one telegram and restores it whatever the outcome, as long
// as the connection still exists.
NYX_ErrorCode getCocRuntime(HANDLE ph, DWORD* seconds, DWORD* nanoseconds) {
    const char* name = "NYX_GetCOCRuntime";
    Frame f(ph, name);
    if (!f.outputs({out(seconds), out(nanoseconds)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Camera& cam = f.camera();
    // The connection must be there before its timeout is changed.
    if (!connected(cam)) return refuse(name, kHandleLost, NYX_ERROR_SDK_INVALIDHANDLE);
    setCommandTimeout(cam, kCocTimeoutMs);
    Reply r;
    // The result is held back until the timeout is restored. Returning straight away on an error
    // would leave the longer timeout in force for later commands.
    const NYX_ErrorCode res = f.send(Telegram(GET_COC_RUNTIME, 5), r, 13);
    // The connection can go away during the command. In that case there is no timeout left to
    // restore.
    if (!connected(cam)) return refuse(name, kHandleLost, NYX_ERROR_SDK_INVALIDHANDLE);
    setCommandTimeout(cam, kCommandTimeoutMs);
    if (res != NYX_NOERROR) return f.result();
    *seconds = r.u32(4);
    *nanoseconds = r.u32(8);
    return NYX_NOERROR;
}

NYX_ErrorCode getFpsExposureMode(HANDLE ph, WORD* mode, DWORD* exposure) {
    Frame f(ph, "NYX_GetFPSExposureMode");
    if (!f.outputs({out(mode), out(exposure)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Timing& t = f.camera().strTiming;
    Reply r;
    // On failure both cached fields go to 0, so the mode is not left set beside a missing exposure
    // time.
    if (f.send(Telegram(GET_FPS_EXPOSURE_MODE, 5), r, 11, IoRule::Probe) != NYX_NOERROR) {
        t.wFPSExposureMode = 0;
        t.dwFPSExposureTime = 0;
        return f.result();
    }
    // The mode takes two bytes at offset 4, which puts the exposure time at 6.
    t.wFPSExposureMode = *mode = r.u16(4);
    t.dwFPSExposureTime = *exposure = r.u32(6);
    return NYX_NOERROR;
}

NYX_ErrorCode setFpsExposureMode(HANDLE ph, WORD mode, DWORD* exposure) {
    const char* name = "NYX_SetFPSExposureMode";
    Frame f(ph, name);
    // The exposure output is optional: null passes, and a pointer that is given has to be writable
    // before anything is sent.
    if (exposure && !f.writable(exposure, sizeof *exposure)) return f.result();
    if (!f.handle()) return f.result();
    if (!f.limits(mode <= 1)) return f.result();
    Telegram tg(SET_FPS_EXPOSURE_MODE, 7);
    tg.u16(4, mode);
    Reply r;
    // The reply is longer than the request, 11 bytes against 7, because it also carries the
    // exposure time that results from the mode.
    if (f.send(tg, r, 11, IoRule::Probe) != NYX_NOERROR) return f.result();
    NYX_Timing& t = f.camera().strTiming;
    // The mode is cached as requested, the exposure time as answered. The caller's copy of the
    // time follows the cache.
    t.wFPSExposureMode = mode;
    t.dwFPSExposureTime = r.u32(6);
    if (exposure) *exposure = t.dwFPSExposureTime;
    return NYX_NOERROR;
}

// Used when the camera has no modulation and after a failed read. A mode of 0 also makes
// pairLimits fall back to the other limits.
void clearModulation(NYX_Timing& t) {
    t.wModulationMode = 0;
    t.dwPeriodicalTime = 0;
    t.wTimebasePeriodical = 0;
    t.dwNumberOfExposures = 0;
    t.dwMonitorOffset = 0;
}

// Shared by get and set, as both replies have the same layout. WORDs and DWORDs follow each other
// without padding, giving offsets 4, 6, 10, 12 and 16.
void storeModulation(NYX_Timing& t, const Reply& r) {
    t.wModulationMode = r.u16(4);
    t.dwPeriodicalTime = r.u32(6);
    t.wTimebasePeriodical = r.u16(10);
    t.dwNumberOfExposures = r.u32(12);
    t.dwMonitorOffset = r.u32(16);
}

// Logged by both modulation functions when the camera lacks the feature.
constexpr const char* kModulationStep = " Check availability in DESCRIPTION_2";

NYX_ErrorCode getModulationMode(HANDLE ph, WORD* mode, DWORD* period, WORD* timebase, DWORD* exposures,
                                DWORD* offset) {
    Frame f(ph, "NYX_GetModulationMode");
    if (!f.outputs({out(mode), out(period), out(timebase), out(exposures), out(offset)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Timing& t = f.camera().strTiming;
    // The cache is cleared before the refusal, so no modulation values remain for a camera that
    // has none.
    if (!hasModulation(f.camera())) {
        clearModulation(t);
        return refuse("NYX_GetModulationMode", kModulationStep, NYX_ERROR_SDK_NOTAVAILABLE);
    }
    Reply r;
    if (f.send(Telegram(GET_MODULATION_MODE, 5), r, 21, IoRule::Probe) != NYX_NOERROR) {
        clearModulation(t);
        return f.result();
    }
    // The cache is filled first and the outputs are copied from it, so both show the same reply.
    storeModulation(t, r);
    *mode = t.wModulationMode;
    *period = t.dwPeriodicalTime;
    *timebase = t.wTimebasePeriodical;
    *exposures = t.dwNumberOfExposures;
    *offset = t.dwMonitorOffset;
    return NYX_NOERROR;
}

// The stored mode has an effect elsewhere: once it is 1, setDelayExposure checks against the
// modulation limits, unless IR sensitivity is on.
NYX_ErrorCode setModulationMode(HANDLE ph, WORD mode, DWORD period, WORD timebase, DWORD exposures, DWORD offset) {
    Frame f(ph, "NYX_SetModulationMode");
    if (!f.handle()) return f.result();
    NYX_Timing& t = f.camera().strTiming;
    if (!hasModulation(f.camera())) {
        clearModulation(t);
        return refuse("NYX_SetModulationMode", kModulationStep, NYX_ERROR_SDK_NOTAVAILABLE);
    }
    // Just the mode is checked here; period, time base, number of exposures and offset are passed
    // on as given.
    if (!f.limits(mode <= 1)) return f.result();
    Telegram tg(SET_MODULATION_MODE, 21);
    tg.u16(4, mode).u32(6, period).u16(10, timebase).u32(12, exposures).u32(16, offset);
    Reply r;
    // A refused command leaves the cached modulation as it was, unlike a failed read, which clears
    // it.
    if (f.send(tg, r, 21, IoRule::Probe) != NYX_NOERROR) return f.result();
    storeModulation(t, r);
    return NYX_NOERROR;
}

NYX_ErrorCode getFrameRate(HANDLE ph, WORD* status, DWORD* rate, DWORD* exposure) {
    Frame f(ph, "NYX_GetFrameRate");
    if (!f.outputs({out(status), out(rate), out(exposure)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Timing& t = f.camera().strTiming;
    Reply r;
    // After a failure the three cached values are cleared together, but the frame rate mode last
    // set is kept.
    if (f.send(Telegram(GET_FRAMERATE, 5), r, 15, IoRule::Probe) != NYX_NOERROR) {
        t.wFrameRateStatus = 0;
        t.dwFrameRate = t.dwFrameRateExposure = 0;
        return f.result();
    }
    t.wFrameRateStatus = *status = r.u16(4);
    t.dwFrameRate = *rate = r.u32(6);
    t.dwFrameRateExposure = *exposure = r.u32(10);
    return NYX_NOERROR;
}

// Sends the wanted rate and exposure and returns the values the camera settled on through the same
// pointers. The mode tells the camera how to treat them and is limited to 0 to 4.
NYX_ErrorCode setFrameRate(HANDLE ph, WORD* status, WORD mode, DWORD* rate, DWORD* exposure) {
    Frame f(ph, "NYX_SetFrameRate");
    if (!f.handle()) return f.result();
    // status is written, rate and exposure are read and written
    if (!f.writable(status, sizeof *status) || !f.writable(rate, sizeof *rate) ||
        !f.writable(exposure, sizeof *exposure))
        return f.result();
    if (mode > 4) {
        logText(NYX_ERROR_SDK_WRONGVALUE, "---NYX_SetFrameRate Check limits\r\n");
        return NYX_ERROR_SDK_WRONGVALUE;
    }
    Telegram tg(SET_FRAMERATE, 15);
    // The caller's variables must hold the wanted values at this point; they are overwritten after
    // a successful reply.
    tg.u16(4, mode).u32(6, *rate).u32(10, *exposure);
    Reply r;
    if (f.send(tg, r, 15, IoRule::Probe) != NYX_NOERROR) return f.result();
    NYX_Timing& t = f.camera().strTiming;
    // Offset 4 carries the mode in the request but the status in the reply.
    t.wFrameRateStatus = *status = r.u16(4);
    t.dwFrameRate = *rate = r.u32(6);
    t.dwFrameRateExposure = *exposure = r.u32(10);
    // The mode does not come back from the camera, so the requested one is stored.
    t.wFrameRateMode = mode;
    // 1 marks timing set by frame rate; the delay and exposure setters put it back to 0.
    t.wTimingControlMode = 1;
    return NYX_NOERROR;
}

NYX_ErrorCode getCmosLineTiming(HANDLE ph, WORD* first, WORD* second, DWORD* third) {
    Frame f(ph, "NYX_GetCmosLineTiming");
    if (!f.outputs({out(first), out(second), out(third)})) return f.result();
    if (!f.handle()) return f.result();
    Reply r;
    // The reply has 29 bytes, of which offsets 4 to 11 are used. The line timing is not cached, so
    // each call asks the camera.
    if (f.send(Telegram(GET_CMOS_LINETIMING, 5), r, 29, IoRule::ProbeOnly) != NYX_NOERROR) return f.result();
    *first = r.u16(4);
    *second = r.u16(6);
    *third = r.u32(8);
    return NYX_NOERROR;
}

NYX_ErrorCode setCmosLineTiming(HANDLE ph, WORD first, WORD second, DWORD third) {
    Frame f(ph, "NYX_SetCmosLineTiming");
    if (!f.handle()) return f.result();
    Telegram tg(SET_CMOS_LINETIMING, 29);
    tg.u16(4, first).u16(6, second).u32(8, third);
    Reply r;
    // The reply is received but not evaluated, so a caller who wants the values in force has to
    // read them back.
    return f.send(tg, r, 29, IoRule::ProbeOnly);
}

NYX_ErrorCode getCmosLineExposureDelay(HANDLE ph, DWORD* first, DWORD* second) {
    Frame f(ph, "NYX_GetCmosLineExposureDelay");
    if (!f.outputs({out(first), out(second)})) return f.result();
    if (!f.handle()) return f.result();
    Reply r;
    // Same reply length as the line timing, but with two DWORDs, at offsets 4 and 8. Nothing is
    // cached here either.
    if (f.send(Telegram(GET_CMOS_LINE_EXPOSURE_DELAY, 5), r, 29, IoRule::ProbeOnly) != NYX_NOERROR)
        return f.result();
    *first = r.u32(4);
    *second = r.u32(8);
    return NYX_NOERROR;
}

NYX_ErrorCode setCmosLineExposureDelay(HANDLE ph, DWORD first, DWORD second) {
    Frame f(ph, "NYX_SetCmosLineExposureDelay");
    if (!f.handle()) return f.result();
    Telegram tg(SET_CMOS_LINE_EXPOSURE_DELAY, 29);
    // Both values are sent unchecked at the offsets the read uses, and the result of the send is
    // the result of the call.
    tg.u32(4, first).u32(8, second);
    Reply r;
    return f.send(tg, r, 29, IoRule::ProbeOnly);
}

// Fills the caller's structure directly and keeps no copy in the camera's cache. The size field
// must already be set, since it is checked before the rest is used.
NYX_ErrorCode getImageTiming(HANDLE ph, NYX_ImageTiming* timing) {
    const char* name = "NYX_GetImageTiming";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    // The size field is probed by itself first, because it has to be read before the rest can be
    // judged.
    if (!f.writable(timing, sizeof(WORD))) return f.result();
    WORD size = 0;
    std::memcpy(&size, timing, sizeof size);
    // The size has to match exactly; shorter structures are refused here, unlike in
    // NYX_GetStorageStruct.
    if (size != sizeof(NYX_ImageTiming))
        return refuse(name, " Check wsize parameter", NYX_ERROR_SDK_STRUCTSIZE);
    // The size field has been probed above, so this covers the rest of the structure, starting 2
    // bytes in.
    if (!f.buffer(reinterpret_cast<BYTE*>(timing) + 2, size - 2u)) return f.result();
    Reply r;
    // A dropped command is treated like a failed one here, because there would be no timing to
    // copy.
    if (f.send(Telegram(GET_IMAGE_TIMING, 5), r, 53, IoRule::Probe) != NYX_NOERROR || f.commandDropped()) {
        // a failed read is told apart from a timing of 0
        for (DWORD& v : timing->dwTimingValues) v = 0xFFFFFFFFu;
        return f.result();
    }
    // The eight values take offsets 4 to 35 of the 53-byte reply; the rest is not used.
    for (int i = 0; i < 8; ++i) timing->dwTimingValues[i] = r.u32(4 + 4 * i);
    return NYX_NOERROR;
}

NYX_ErrorCode getSensorSignalStatus(HANDLE ph, DWORD* s1, DWORD* s2, DWORD* s3, DWORD* s4) {
    const char* name = "NYX_GetSensorSignalStatus";
    Frame f(ph, name);
    // Each pointer may be null, but a call without a single output is refused as pointless.
    if (!s1 && !s2 && !s3 && !s4) return refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    if (!f.outputs({optionalOut(s1), optionalOut(s2), optionalOut(s3), optionalOut(s4)})) return f.result();
    if (!f.handle()) return f.result();
    Reply r;
    if (f.send(Telegram(GET_SENSOR_SIGNAL_STATUS, 5), r, 21) != NYX_NOERROR) return f.result();
    DWORD* outs[4] = {s1, s2, s3, s4};
    for (int i = 0; i < 4; ++i) {
        // Value i stays at offset 4 + 4 * i even if earlier pointers are null: asking for the
        // third alone still reads offset 12.
        if (outs[i]) *outs[i] = r.u32(4 + 4 * i);
    }
    return NYX_NOERROR;
}

}  // namespace

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetDelayExposureTime(HANDLE ph, DWORD* dwDelay, DWORD* dwExposure,
                                                             WORD* wTimeBaseDelay, WORD* wTimeBaseExposure) {
    return guarded([&] { return getDelayExposure(ph, dwDelay, dwExposure, wTimeBaseDelay, wTimeBaseExposure); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetDelayExposureTime(HANDLE ph, DWORD dwDelay, DWORD dwExposure,
                                                             WORD wTimeBaseDelay, WORD wTimeBaseExposure) {
    return guarded([&] { return setDelayExposure(ph, dwDelay, dwExposure, wTimeBaseDelay, wTimeBaseExposure); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetDelayExposureTimeTable(HANDLE ph, DWORD* dwDelay, DWORD* dwExposure,
                                                                  WORD* wTimeBaseDelay, WORD* wTimeBaseExposure,
                                                                  WORD wCount) {
    return guarded([&] {
        return getDelayExposureTable(ph, dwDelay, dwExposure, wTimeBaseDelay, wTimeBaseExposure, wCount);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetDelayExposureTimeTable(HANDLE ph, DWORD* dwDelay, DWORD* dwExposure,
                                                                  WORD wTimeBaseDelay, WORD wTimeBaseExposure,
                                                                  WORD wCount) {
    // Argument checks and sending are done in the helper; the arrays are not const here, though
    // they are only read.
    return guarded([&] {
        return setDelayExposureTable(ph, dwDelay, dwExposure, wTimeBaseDelay, wTimeBaseExposure, wCount);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetTriggerMode(HANDLE ph, WORD wTriggerMode) {
    // inRange is simply true, so each trigger mode value is passed on and the camera decides
    // whether to accept it.
    return guarded([&] {
        return setTimingWord(ph, "NYX_SetTriggerMode", SET_TRIGGER_MODE, 7, wTriggerMode, &NYX_Timing::wTriggerMode,
                             true);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_ForceTrigger(HANDLE ph, WORD* wTriggered) {
    return guarded([&] { return forceTrigger(ph, wTriggered); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetCameraBusyStatus(HANDLE ph, WORD* wCameraBusyState) {
    // Uses the defaults of getTimingWord: no availability test, and the cached busy state goes to
    // 0 if the read fails.
    return guarded([&] {
        return getTimingWord(ph, "NYX_GetCameraBusyStatus", GET_CAMERA_BUSY_STATUS, 7, wCameraBusyState,
                             &NYX_Timing::wCameraBusyStatus);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetPowerDownMode(HANDLE ph, WORD* wPowerDownMode) {
    // The availability arguments come last, so the two defaults before them have to be written
    // out.
    return guarded([&] {
        return getTimingWord(ph, "NYX_GetPowerDownMode", GET_POWER_DOWN_MODE, 7, wPowerDownMode,
                             &NYX_Timing::wPowerDownMode, IoRule::None, true, powerDownExists, "Check avaibility");
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetPowerDownMode(HANDLE ph, WORD wPowerDownMode) {
    // Modes 0 and 1 are accepted. The null limit line means that this wrapper supplies no text for
    // a refused value; the caller gets the error code.
    return guarded([&] {
        return setTimingWord(ph, "NYX_SetPowerDownMode", SET_POWER_DOWN_MODE, 7, wPowerDownMode,
                             &NYX_Timing::wPowerDownMode, wPowerDownMode <= 1, nullptr, IoRule::None, powerDownExists,
                             "Check avaibility");
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetUserPowerDownTime(HANDLE ph, DWORD* dwPowerDownTime) {
    return guarded([&] { return getUserPowerDownTime(ph, dwPowerDownTime); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetUserPowerDownTime(HANDLE ph, DWORD dwPowerDownTime) {
    return guarded([&] { return setUserPowerDownTime(ph, dwPowerDownTime); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetExpTrigSignalStatus(HANDLE ph, WORD* wExpTrgSignal) {
    // Same pattern as the busy status: after a failed read the cached signal status is 0.
    return guarded([&] {
        return getTimingWord(ph, "NYX_GetExpTrigSignalStatus", GET_EXP_TRIG_SIGNAL_STATUS, 7, wExpTrgSignal,
                             &NYX_Timing::wExpTrigSignalStatus);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetCOCRuntime(HANDLE ph, DWORD* dwTime_s, DWORD* dwTime_ns) {
    return guarded([&] { return getCocRuntime(ph, dwTime_s, dwTime_ns); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetFPSExposureMode(HANDLE ph, WORD* wFPSExposureMode,
                                                           DWORD* dwFPSExposureTime) {
    return guarded([&] { return getFpsExposureMode(ph, wFPSExposureMode, dwFPSExposureTime); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetFPSExposureMode(HANDLE ph, WORD wFPSExposureMode,
                                                           DWORD* dwFPSExposureTime) {
    return guarded([&] { return setFpsExposureMode(ph, wFPSExposureMode, dwFPSExposureTime); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetModulationMode(HANDLE ph, WORD* wModulationMode, DWORD* dwPeriodicalTime,
                                                          WORD* wTimebasePeriodical, DWORD* dwNumberOfExposures,
                                                          DWORD* dwMonitorOffset) {
    return guarded([&] {
        return getModulationMode(ph, wModulationMode, dwPeriodicalTime, wTimebasePeriodical, dwNumberOfExposures,
                                 dwMonitorOffset);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetModulationMode(HANDLE ph, WORD wModulationMode, DWORD dwPeriodicalTime,
                                                          WORD wTimebasePeriodical, DWORD dwNumberOfExposures,
                                                          DWORD dwMonitorOffset) {
    return guarded([&] {
        return setModulationMode(ph, wModulationMode, dwPeriodicalTime, wTimebasePeriodical, dwNumberOfExposures,
                                 dwMonitorOffset);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetFrameRate(HANDLE ph, WORD* wFrameRateStatus, DWORD* dwFrameRate,
                                                     DWORD* dwFrameRateExposure) {
    return guarded([&] { return getFrameRate(ph, wFrameRateStatus, dwFrameRate, dwFrameRateExposure); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetFrameRate(HANDLE ph, WORD* wFrameRateStatus, WORD wFrameRateMode,
                                                     DWORD* dwFrameRate, DWORD* dwFrameRateExposure) {
    return guarded([&] { return setFrameRate(ph, wFrameRateStatus, wFrameRateMode, dwFrameRate, dwFrameRateExposure); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetCameraSynchMode(HANDLE ph, WORD* wCameraSynchMode) {
    // The false keeps the last known mode in the cache when the read fails, so a camera that does
    // not answer this command does not reset it.
    return guarded([&] {
        return getTimingWord(ph, "NYX_GetCameraSynchMode", GET_CAMERA_SYNC_MODE, 7, wCameraSynchMode,
                             &NYX_Timing::wCameraSynchMode, IoRule::Probe, false);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetCameraSynchMode(HANDLE ph, WORD wCameraSynchMode) {
    // 0 to 2 are accepted. A larger value logs the list of allowed ones and returns before a
    // telegram is built.
    return guarded([&] {
        return setTimingWord(ph, "NYX_SetCameraSynchMode", SET_CAMERA_SYNC_MODE, 7, wCameraSynchMode,
                             &NYX_Timing::wCameraSynchMode, wCameraSynchMode <= 2,
                             "---NYX_SetCameraSynchMode, Allowed values: 0-off, 1-master, 2-slave\r\n", IoRule::Probe);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetFastTimingMode(HANDLE ph, WORD* wFastTimingMode) {
    // The telegram has 15 bytes, but just the WORD at offset 4 is used. A failed read keeps the
    // cached mode.
    return guarded([&] {
        return getTimingWord(ph, "NYX_GetFastTimingMode", GET_FAST_TIMING_MODE, 15, wFastTimingMode,
                             &NYX_Timing::wFastTimingMode, IoRule::Probe, false);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetFastTimingMode(HANDLE ph, WORD wFastTimingMode) {
    // Request and reply are both 15 bytes long; the bytes behind the mode are not set by this
    // code.
    return guarded([&] {
        return setTimingWord(ph, "NYX_SetFastTimingMode", SET_FAST_TIMING_MODE, 15, wFastTimingMode,
                             &NYX_Timing::wFastTimingMode, wFastTimingMode <= 1,
                             "---NYX_SetFastTimingMode, Allowed values: 0-off, 1-on\r\n", IoRule::Probe);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetCmosLineTiming(HANDLE ph, WORD* wParameter1, WORD* wParameter2,
                                                          DWORD* dwParameter3) {
    return guarded([&] { return getCmosLineTiming(ph, wParameter1, wParameter2, dwParameter3); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetCmosLineTiming(HANDLE ph, WORD wParameter1, WORD wParameter2,
                                                          DWORD dwParameter3) {
    return guarded([&] { return setCmosLineTiming(ph, wParameter1, wParameter2, dwParameter3); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetCmosLineExposureDelay(HANDLE ph, DWORD* dwParameter1,
                                                                 DWORD* dwParameter2) {
    return guarded([&] { return getCmosLineExposureDelay(ph, dwParameter1, dwParameter2); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetCmosLineExposureDelay(HANDLE ph, DWORD dwParameter1, DWORD dwParameter2) {
    return guarded([&] { return setCmosLineExposureDelay(ph, dwParameter1, dwParameter2); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetImageTiming(HANDLE ph, NYX_ImageTiming* pstrImageTiming) {
    return guarded([&] { return getImageTiming(ph, pstrImageTiming); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetSensorSignalStatus(HANDLE ph, DWORD* dwStatus1, DWORD* dwStatus2,
                                                              DWORD* dwStatus3, DWORD* dwStatus4) {
    return guarded([&] { return getSensorSignalStatus(ph, dwStatus1, dwStatus2, dwStatus3, dwStatus4); });
}
