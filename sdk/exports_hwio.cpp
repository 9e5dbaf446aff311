// Exports of the hardware I/O signals: the count, the descriptors (cached in
// the sensor part of the camera object), the settings (cached in the timing
// part) and the LED value.
#include "vq4_cam.h"

#include "family_common.h"

#include <algorithm>
#include <cstring>

using namespace nyx::sdk;

namespace {

// Both sizes are WORDs so that they compare directly with the wSize word a caller stores at the
// start of its record.
constexpr WORD kDescriptorSize = sizeof(NYX_SignalDescriptor);
constexpr WORD kSignalSize = sizeof(NYX_Signal);
// Four names of this length follow each other from offset 4 of the descriptor reply, which puts
// the first word behind them at 4 + 4 * 24 = 100.
constexpr std::size_t kNameChars = 24;

// Tells whether one of a signal's four functions has a timing parameter. Bits 4 to 7 of
// wSignalDefinitions stand for functions 0 to 3, so function 2 tests 0x10 << 2 = 0x40. The range
// test comes first and keeps larger values out of the shift.
bool takesTiming(const NYX_SignalDescriptor& d, WORD function) {
    return function < 4 && (d.wSignalDefinitions & (0x10u << function)) != 0;
}

// The common tests of the descriptor and signal exports after the handle
// and pointer tests: capability, wSize, count read, index. Indexes beyond
// the 20 cached records are refused like indexes beyond the count.
bool commonTests(Frame& f, const char* name, WORD size, WORD wantedSize, WORD index) {
    NYX_Camera& cam = f.camera();
    if (!f.available((caps(cam) & NYX_CAPS_HW_IO_SIGNALS) != 0, " Check availability in DESCRIPTION")) return false;
    if (!f.check(size == wantedSize, " Check wsize parameter", NYX_ERROR_SDK_STRUCTSIZE)) return false;
    // The count is zero until getCount has stored one, so a caller must ask for the count before
    // using a descriptor or signal.
    if (!f.limits(cam.strSensor.strSignalDesc.wNumOfSignals != 0, "Call NYX_GetHWIOSignalCount first")) return false;
    (void)name;
    return f.limits(index < usableSignals(cam), "Check wNumOfSignals");
}

// Asks the camera for the number of signals and stores it in the camera object, where commonTests
// reads it to judge later calls.
NYX_ErrorCode getCount(HANDLE ph, WORD* count) {
    Frame f(ph, "NYX_GetHWIOSignalCount");
    if (!f.outputs({out(count)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_SignalDescriptors& block = f.camera().strSensor.strSignalDesc;
    if (!(caps(f.camera()) & NYX_CAPS_HW_IO_SIGNALS)) {
        // Clearing the cached count makes later descriptor and signal calls fail instead of
        // working with an old number.
        block.wNumOfSignals = 0;
        return refuse("NYX_GetHWIOSignalCount", " Check availability in DESCRIPTION", NYX_ERROR_SDK_NOTAVAILABLE);
    }
    Reply r;
    if (f.send(Telegram(GET_NUMBER_HW_IO_SIGNALS, 5), r, 7, IoRule::Probe) != NYX_NOERROR) return f.result();
    block.wNumOfSignals = *count = r.u16(4);
    return NYX_NOERROR;
}

// Reads one descriptor from the camera and writes it both to the cache and to the caller. The
// cached copy matters later: getSignal and setSignal look up wSignalDefinitions there to decide
// which functions take a timing parameter.
NYX_ErrorCode getDescriptor(HANDLE ph, WORD index, NYX_SignalDescriptor* d) {
    const char* name = "NYX_GetHWIOSignalDescriptor";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    // Only the size word is tested at first, because the length of the caller's record is not
    // known until wSize has been read. The full record is tested once the size has matched.
    if (!f.writable(d, sizeof(WORD))) return f.result();
    WORD size = 0;
    std::memcpy(&size, d, sizeof size);
    if (!commonTests(f, name, size, kDescriptorSize, index)) return f.result();
    if (!f.writable(d, kDescriptorSize)) return f.result();
    Telegram t(GET_HW_IO_SIGNAL_DESCRIPTION, 7);
    t.u16(4, index);
    Reply r;
    if (f.send(t, r, 109, IoRule::Probe) != NYX_NOERROR) return f.result();
    NYX_SignalDescriptor& cached = f.camera().strSensor.strSignalDesc.strSingleSignalDesc[index];
    // the camera sends 24-byte fields, unterminated when full
    for (std::size_t n = 0; n < 4; ++n) {
        // The extra byte stays zero, so a name that fills all 24 characters still ends in a
        // terminator.
        char name24[kNameChars + 1] = {};
        std::memcpy(name24, r.at(4 + kNameChars * n), kNameChars);
        std::memcpy(cached.szSignalName[n], name24, sizeof cached.szSignalName[n]);
        std::memcpy(d->szSignalName[n], name24, sizeof d->szSignalName[n]);
    }
    // The words behind the four names go to the cache and the caller in the same step, which keeps
    // the two copies equal.
    cached.wSignalDefinitions = d->wSignalDefinitions = r.u16(100);
    cached.wSignalTypes = d->wSignalTypes = r.u16(102);
    cached.wSignalPolarity = d->wSignalPolarity = r.u16(104);
    cached.wSignalFilter = d->wSignalFilter = r.u16(106);
    return NYX_NOERROR;
}

// Reads the settings of one signal, then one timing record for each function that takes one. The
// caller's record gets its values only at the end, from the cache, so a failed command leaves it
// cleared except for wSize and wSignalNum.
NYX_ErrorCode getSignal(HANDLE ph, WORD index, NYX_Signal* s) {
    const char* name = "NYX_GetHWIOSignal";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    if (!f.writable(s, sizeof(WORD))) return f.result();
    WORD size = 0;
    std::memcpy(&size, s, sizeof size);
    // a record of the right size comes back cleared also when a test fails
    if (size == kSignalSize) {
        if (!f.writable(s, kSignalSize)) return f.result();
        // Clearing starts behind wSize, because the caller's size must survive for the test that
        // follows.
        std::memset(reinterpret_cast<BYTE*>(s) + 2, 0, kSignalSize - 2u);
        s->wSignalNum = index;
    }
    if (!commonTests(f, name, size, kSignalSize, index)) return f.result();
    NYX_Camera& cam = f.camera();
    Telegram t(GET_HW_IO_SIGNAL, 7);
    t.u16(4, index);
    Reply r;
    if (f.send(t, r, 15, IoRule::Probe) != NYX_NOERROR) return f.result();
    NYX_Signal& cached = cam.strTiming.strSignal[index];
    // The descriptor is taken from the cache and not asked for again, so getDescriptor has to run
    // for this index before the timing functions are known.
    const NYX_SignalDescriptor& d = cam.strSensor.strSignalDesc.strSingleSignalDesc[index];
    for (WORD n = 0; n < 4; ++n) {
        if (!takesTiming(d, n)) {
            cached.dwParameter[n] = 0;
            continue;
        }
        Telegram tt(GET_HW_IO_SIGNAL_TIMING, 9);
        tt.u16(4, index).u16(6, n);
        Reply tr;
        const NYX_ErrorCode res = f.send(tt, tr, 33);
        // A timing failure ends the call at once. Functions already read stay updated in the
        // cache, while wEnable to wSelector keep their former cached values.
        if (res != NYX_NOERROR) return res;
        cached.dwFunctionality[n] = tr.u32(8);
        cached.dwParameter[n] = tr.u32(12);
    }
    cached.wEnable = r.u16(4);
    cached.wType = r.u16(6);
    cached.wPolarity = r.u16(8);
    cached.wFilter = r.u16(10);
    cached.wSelector = r.u16(12);
    std::memcpy(s, &cached, kSignalSize);
    return NYX_NOERROR;
}

// Sends the settings of one signal, then the timing parameter of the selected function if it is
// nonzero and supported. The second command goes out only after the first was accepted.
NYX_ErrorCode setSignal(HANDLE ph, WORD index, NYX_Signal* s) {
    const char* name = "NYX_SetHWIOSignal";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    if (!f.input(s, sizeof(WORD))) return f.result();
    WORD size = 0;
    std::memcpy(&size, s, sizeof size);
    if (!commonTests(f, name, size, kSignalSize, index)) return f.result();
    if (!f.input(s, kSignalSize)) return f.result();
    NYX_Camera& cam = f.camera();
    NYX_Signal& cached = cam.strTiming.strSignal[index];
    // The remaining steps work on the cached copy, so a parameter dropped or corrected below
    // changes the cache and not the caller's record.
    std::memcpy(&cached, s, kSignalSize);
    Telegram t(SET_HW_IO_SIGNAL, 17);
    t.u16(4, index).u16(6, cached.wEnable).u16(8, cached.wType).u16(10, cached.wPolarity).u16(12, cached.wFilter);
    t.u16(14, cached.wSelector);
    Reply r;
    if (f.send(t, r, 15, IoRule::Probe) != NYX_NOERROR || f.commandDropped()) return f.result();

    const WORD n = cached.wSelector;
    // The selector indexes four parameters. A larger value has no parameter to send, and this test
    // has to stay ahead of the array access.
    if (n > 3) return NYX_NOERROR;
    const DWORD p = cached.dwParameter[n];
    // Zero means there is no timing to set, so the timing command is skipped.
    if (p == 0) return NYX_NOERROR;
    if (p > HW_IO_SIGNAL_TIMING_MAX_VALUE) {
        // the signal is set; the parameter is dropped and the log says why
        cached.dwParameter[n] = 0;
        logText(0, "---NYX_SetHWIOSignalTiming: dwParameter must not exceed HW_IO_SIGNAL_TIMING_MAX_VALUE!\r\n"
                   "Please check value or look for new SDK.\r\n");
        return NYX_NOERROR;
    }
    if (!takesTiming(cam.strSensor.strSignalDesc.strSingleSignalDesc[index], n)) {
        // The camera was never sent this value, so the cache must not keep it.
        cached.dwParameter[n] = 0;
        logText(0, "---NYX_SetHWIOSignalTiming warning: dwParameter != 0 not supported for this selected signal!\r\n");
        return NYX_NOERROR;
    }
    Telegram tt(SET_HW_IO_SIGNAL_TIMING, 29);
    tt.u16(4, index).u16(6, n).u32(8, p);
    Reply tr;
    const NYX_ErrorCode res = f.send(tt, tr, 33);
    if (res != NYX_NOERROR) return res;
    // The cache takes the value from the camera's answer, which may differ from the one requested.
    cached.dwParameter[n] = tr.u32(12);
    return NYX_NOERROR;
}

// The pointer is tested before the handle, so a call with both wrong reports the pointer.
NYX_ErrorCode getLed(HANDLE ph, DWORD* value) {
    Frame f(ph, "NYX_GetHWLEDSignal");
    if (!f.outputs({out(value)})) return f.result();
    if (!f.handle()) return f.result();
    Reply r;
    if (f.send(Telegram(GET_HW_LED_SIGNAL, 5), r, 9, IoRule::ProbeOnly) != NYX_NOERROR) return f.result();
    *value = r.u32(4);
    return NYX_NOERROR;
}

NYX_ErrorCode setLed(HANDLE ph, DWORD value) {
    Frame f(ph, "NYX_SetHWLEDSignal");
    if (!f.handle()) return f.result();
    Telegram t(SET_HW_LED_SIGNAL, 9);
    t.u32(4, value);
    Reply r;
    // The return value of send is not needed here, since f.result() reports the outcome.
    f.send(t, r, 9, IoRule::ProbeOnly);
    return f.result();
}

}  // namespace

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetHWIOSignalCount(HANDLE ph, WORD* wNumSignals) {
    return guarded([&] { return getCount(ph, wNumSignals); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetHWIOSignalDescriptor(HANDLE ph, WORD wSignalNum,
                                                                NYX_SignalDescriptor* pstrSignal) {
    return guarded([&] { return getDescriptor(ph, wSignalNum, pstrSignal); });
}

// The record goes both ways: wSize is read from it, the rest is written.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetHWIOSignal(HANDLE ph, WORD wSignalNum, NYX_Signal* pstrSignal) {
    return guarded([&] { return getSignal(ph, wSignalNum, pstrSignal); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetHWIOSignal(HANDLE ph, WORD wSignalNum, NYX_Signal* pstrSignal) {
    return guarded([&] { return setSignal(ph, wSignalNum, pstrSignal); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetHWLEDSignal(HANDLE ph, DWORD* dwParameter) {
    return guarded([&] { return getLed(ph, dwParameter); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetHWLEDSignal(HANDLE ph, DWORD dwParameter) {
    return guarded([&] { return setLed(ph, dwParameter); });
}
