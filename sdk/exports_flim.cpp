// The FLIM family: one telegram of group 0x1B per export. The SDK keeps no
// copy of these settings and checks none of the values; the camera does.
#include "vq4_cam.h"

#include "family_common.h"

#include <initializer_list>

using namespace nyx::sdk;

namespace {

// A getter of n WORDs (reply from offset 4): the first `required` outputs
// must be given and are cleared; the optional ones are filled where given
// and left alone on failure.
NYX_ErrorCode getWords(HANDLE ph, const char* name, WORD code, WORD replySize, std::initializer_list<WORD*> values,
                       std::size_t required) {
    Frame f(ph, name);
    std::size_t i = 0;
    for (WORD* v : values) {
        // Outputs are checked one by one in argument order, so when a later required pointer is
        // refused the earlier ones have already been cleared. A null is refused for a required
        // output but skipped for an optional one: `v &&` ends the test before writable() is
        // called.
        if (i < required ? !f.outputs({out(v)}) : v && !f.writable(v, sizeof *v)) return f.result();
        ++i;
    }
    // Pointers come before the handle: with both wrong the caller gets the pointer error, and a
    // bad handle still leaves the required outputs cleared.
    if (!f.handle()) return f.result();
    Reply r;
    if (f.send(Telegram(code, 5), r, replySize) != NYX_NOERROR) {
        // The required pointers passed the check above and can be written without a null test.
        // Optional ones may be null and keep the caller's value.
        i = 0;
        for (WORD* v : values) {
            if (i++ < required) *v = 0;
        }
        return f.result();
    }
    i = 0;
    for (WORD* v : values) {
        // Value i sits at byte 4 + 2 * i. With four values the last one starts at 10 of a 13-byte
        // reply, with six at 14 of 17, with ten at 22 of 25. A new getter must keep replySize at 5
        // + 2 * count, or the last reads no longer match the reply.
        if (v) *v = r.u16(4 + 2 * i);
        ++i;
    }
    return NYX_NOERROR;
}

// Sends the values as consecutive WORDs from offset 4 and expects a reply of the same size. size
// must be 5 + 2 * count, so that one byte stays free behind the last value: four values fill bytes
// 4 to 11 of 13.
NYX_ErrorCode setWords(HANDLE ph, const char* name, WORD code, WORD size, std::initializer_list<WORD> values) {
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    Telegram t(code, size);
    WORD off = 4;
    for (WORD v : values) {
        t.u16(off, v);
        // The sum is an int after promotion; the cast makes the narrowing back to WORD explicit.
        off = static_cast<WORD>(off + 2);
    }
    Reply r;
    f.send(t, r, size);
    // The outcome of send() is read back from the frame, so one return serves success and failure.
    return f.result();
}

// Reads one DWORD at offset 4; 4 + 4 bytes and one trailing byte make the 9-byte reply. The output
// is required, and a failed send sets it to 0 instead of leaving the caller's old value there.
NYX_ErrorCode getDword(HANDLE ph, const char* name, WORD code, DWORD* value) {
    Frame f(ph, name);
    if (!f.outputs({out(value)})) return f.result();
    if (!f.handle()) return f.result();
    Reply r;
    if (f.send(Telegram(code, 5), r, 9) != NYX_NOERROR) {
        *value = 0;
        return f.result();
    }
    *value = r.u32(4);
    return NYX_NOERROR;
}

// The write telegram has the layout of the getDword reply: value at 4, 9 bytes in all. The reply
// decides only the return code; its contents are not handed back.
NYX_ErrorCode setDword(HANDLE ph, const char* name, WORD code, DWORD value) {
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    Telegram t(code, 9);
    t.u32(4, value);
    Reply r;
    f.send(t, r, 9);
    return f.result();
}

}  // namespace

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetFlimModulationParameter(HANDLE ph, WORD* wValue1, WORD* wValue2,
                                                                    WORD* wValue3, WORD* wValue4) {
    return guarded([&] {
        // wValue1 and wValue2 are required; wValue3 and wValue4 may be null.
        return getWords(ph, "NYX_GetFlimModulationParameter", GET_FLIM_MODULATION_PARAMS, 13,
                        {wValue1, wValue2, wValue3, wValue4}, 2);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetFlimModulationParameter(HANDLE ph, WORD wValue1, WORD wValue2,
                                                                    WORD wValue3, WORD wValue4) {
    return guarded([&] {
        return setWords(ph, "NYX_SetFlimModulationParameter", SET_FLIM_MODULATION_PARAMS, 13,
                        {wValue1, wValue2, wValue3, wValue4});
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetFlimPhaseSequenceParameter(HANDLE ph, WORD* wValue1, WORD* wValue2,
                                                                       WORD* wValue3, WORD* wValue4, WORD* wValue5,
                                                                       WORD* wValue6) {
    return guarded([&] {
        // The four required outputs match the four parameters of the setter; wValue5 and wValue6
        // may be null.
        return getWords(ph, "NYX_GetFlimPhaseSequenceParameter", GET_FLIM_PHASE_SEQUENCE_PARAMS, 17,
                        {wValue1, wValue2, wValue3, wValue4, wValue5, wValue6}, 4);
    });
}

// The telegram carries six WORDs like the read reply; the last two are 0.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetFlimPhaseSequenceParameter(HANDLE ph, WORD wValue1, WORD wValue2,
                                                                       WORD wValue3, WORD wValue4) {
    return guarded([&] {
        return setWords(ph, "NYX_SetFlimPhaseSequenceParameter", SET_FLIM_PHASE_SEQUENCE_PARAMS, 17,
                        {wValue1, wValue2, wValue3, wValue4, 0, 0});
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetFlimImageProcessingFlow(HANDLE ph, WORD* wValue1, WORD* wValue2,
                                                                    WORD* wValue3, WORD* wValue4, WORD* wValue5,
                                                                    WORD* wValue6, WORD* wValue7, WORD* wValue8,
                                                                    WORD* wValue9, WORD* wValue10) {
    return guarded([&] {
        // The first six outputs are required and the last four may be null, while the setter has
        // to be given all ten.
        return getWords(ph, "NYX_GetFlimImageProcessingFlow", GET_FLIM_IMAGE_PROCESSING_FLOW, 25,
                        {wValue1, wValue2, wValue3, wValue4, wValue5, wValue6, wValue7, wValue8, wValue9, wValue10},
                        6);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetFlimImageProcessingFlow(HANDLE ph, WORD wValue1, WORD wValue2,
                                                                    WORD wValue3, WORD wValue4, WORD wValue5,
                                                                    WORD wValue6, WORD wValue7, WORD wValue8,
                                                                    WORD wValue9, WORD wValue10) {
    return guarded([&] {
        return setWords(ph, "NYX_SetFlimImageProcessingFlow", SET_FLIM_IMAGE_PROCESSING_FLOW, 25,
                        {wValue1, wValue2, wValue3, wValue4, wValue5, wValue6, wValue7, wValue8, wValue9, wValue10});
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetFlimMasterModulationFrequency(HANDLE ph, DWORD* dwFrequency) {
    return guarded([&] {
        return getDword(ph, "NYX_GetFlimMasterModulationFrequency", GET_FLIM_MASTER_MODULATION_FREQUENCY, dwFrequency);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetFlimMasterModulationFrequency(HANDLE ph, DWORD dwFrequency) {
    return guarded([&] {
        return setDword(ph, "NYX_SetFlimMasterModulationFrequency", SET_FLIM_MASTER_MODULATION_FREQUENCY, dwFrequency);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetFlimRelativePhase(HANDLE ph, DWORD* dwPhaseMilliDeg) {
    return guarded(
        [&] { return getDword(ph, "NYX_GetFlimRelativePhase", GET_FLIM_RELATIVE_PHASE, dwPhaseMilliDeg); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetFlimRelativePhase(HANDLE ph, DWORD dwPhaseMilliDeg) {
    return guarded(
        [&] { return setDword(ph, "NYX_SetFlimRelativePhase", SET_FLIM_RELATIVE_PHASE, dwPhaseMilliDeg); });
}
