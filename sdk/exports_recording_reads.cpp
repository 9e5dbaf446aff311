// The recording family's reads that the open sequence needs: the single
// getters behind NYX_GetRecordingStruct, the structure itself, and the
// camera clock (NYX_SetDateTime).
#include "vq4_cam.h"

#include "family_common.h"

#include <cstring>

using namespace nyx::sdk;

namespace {

// Reads the camera's recording settings by telegram and mirrors them in the strRecording cache of
// the camera object before the caller gets them. A read tests the output pointers first, then the
// handle, then sends; a failed send zeroes the cached fields so that no old value survives in
// them. getRecordingStruct goes through the exported getters one after another, so one structure
// read is a series of separate telegrams that also refreshes the cache. setDateTime is the one
// write here and caches the new time only after the camera has answered without error. The exports
// run these functions inside guarded.
constexpr WORD kRecordingReadSize = sizeof(NYX_Recording);

// A WORD of NYX_Recording at reply offset 4; 0 is cached on failure.
NYX_ErrorCode getRecordingWord(HANDLE ph, const char* name, WORD code, WORD* value, WORD NYX_Recording::*field) {
    // The member pointer selects the cached field, so getters that differ only in command code and
    // target share this body. It serves single-word replies; settings with more values have their
    // own functions below.
    Frame f(ph, name);
    if (!f.outputs({out(value)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Recording& rec = f.camera().strRecording;
    Reply r;
    // A bare request is 5 bytes long. The 7 byte reply carries the word in bytes 4 and 5.
    if (f.send(Telegram(code, 5), r, 7) != NYX_NOERROR) {
        rec.*field = 0;
        return f.result();
    }
    // Cache and caller get the same word in one assignment, so the two cannot differ after a
    // successful read.
    rec.*field = *value = r.u16(4);
    return NYX_NOERROR;
}

// Reads the acquire mode together with its image count and four further DWORDs. mode and images
// are required, while reserved may be null; those four values then reach the cache only.
NYX_ErrorCode getAcquireModeEx(HANDLE ph, WORD* mode, DWORD* images, DWORD* reserved) {
    Frame f(ph, "NYX_GetAcquireModeEx");
    if (!f.outputs({out(mode), out(images)})) return f.result();
    if (reserved && !f.buffer(reserved, 4 * sizeof(DWORD))) return f.result();
    if (!f.handle()) return f.result();
    NYX_Recording& rec = f.camera().strRecording;
    Reply r;
    // The 27 bytes are the mode at 4, the image count at 6 and the four DWORDs from 10 to 25, plus
    // one closing byte. A change of this layout has to touch the size and the offsets together.
    if (f.send(Telegram(GET_ACQUIRE_MODE_EX, 5), r, 27) != NYX_NOERROR) {
        rec.wAcquMode = 0;
        rec.dwAcquModeExNumberImages = 0;
        std::memset(rec.dwAcquModeExReserved, 0, sizeof rec.dwAcquModeExReserved);
        return f.result();
    }
    rec.wAcquMode = *mode = r.u16(4);
    rec.dwAcquModeExNumberImages = *images = r.u32(6);
    for (int i = 0; i < 4; ++i) {
        rec.dwAcquModeExReserved[i] = r.u32(10 + 4 * i);
        if (reserved) reserved[i] = rec.dwAcquModeExReserved[i];
    }
    return NYX_NOERROR;
}

// Reads mode and delay from one 11 byte reply, so both belong to the same moment: the mode sits in
// bytes 4 and 5, the delay in bytes 6 to 9. A failed send clears both cached fields.
NYX_ErrorCode getRecordStopEvent(HANDLE ph, WORD* mode, DWORD* delayImages) {
    Frame f(ph, "NYX_GetRecordStopEvent");
    if (!f.outputs({out(mode), out(delayImages)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Recording& rec = f.camera().strRecording;
    Reply r;
    if (f.send(Telegram(GET_RECORD_STOP_EVENT, 5), r, 11) != NYX_NOERROR) {
        rec.wRecordStopEventMode = 0;
        rec.dwRecordStopDelayImages = 0;
        return f.result();
    }
    rec.wRecordStopEventMode = *mode = r.u16(4);
    rec.dwRecordStopDelayImages = *delayImages = r.u32(6);
    return NYX_NOERROR;
}

// Days of a month by the Gregorian rule (a year divisible by 100 is a leap
// year only when divisible by 400).
int daysInMonth(int month, int year) {
    // The table is indexed with month - 1, so month must already be known to lie in 1 to 12.
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // By this rule 2024 and 2000 are leap years, while 1900 and 2023 are not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Sets the camera clock. Nothing is sent until all the fields have passed, and the first failing
// test decides the error the caller gets.
NYX_ErrorCode setDateTime(HANDLE ph, BYTE day, BYTE month, WORD year, WORD hour, BYTE minute, BYTE second) {
    Frame f(ph, "NYX_SetDateTime");
    if (!f.handle()) return f.result();
    if (!f.limits(hour <= 23, "Check wHour")) return f.result();
    if (!f.limits(minute <= 59, "Check ucMin")) return f.result();
    if (!f.limits(second <= 59, "Check ucSec")) return f.result();
    // This test has to stay ahead of the day test, because daysInMonth uses the month as a table
    // index.
    if (!f.limits(month >= 1 && month <= 12, "Check ucMonth")) return f.result();
    if (!f.limits(day >= 1 && day <= daysInMonth(month, year), "Check ucDay")) return f.result();
    if (!f.limits(year >= 1980, "Check wYear")) return f.result();
    Telegram t(SET_DATE_TIME, 13);
    // Day and month take one byte each, year and hour two, minute and second one. That fills bytes
    // 4 to 11 of the 13 byte telegram.
    t.u8(4, day).u8(5, month).u16(6, year).u16(8, hour).u8(10, minute).u8(11, second);
    Reply r;
    if (f.send(t, r, 13) != NYX_NOERROR) return f.result();
    NYX_Recording& rec = f.camera().strRecording;
    rec.ucDay = day;
    rec.ucMonth = month;
    rec.wYear = year;
    rec.wHour = hour;
    rec.ucMin = minute;
    rec.ucSec = second;
    return NYX_NOERROR;
}

// Fills the caller's structure, whose first WORD must hold its size on entry. Fields that no
// getter below writes, such as the date and time, come back as the caller passed them.
NYX_ErrorCode getRecordingStruct(HANDLE ph, NYX_Recording* s) {
    const char* name = "NYX_GetRecordingStruct";
    Frame f(ph, name);
    // Only the size word may be touched at this point; the rest of the structure is tested once
    // its size is known.
    if (!f.writable(s, sizeof(WORD))) return f.result();
    if (!f.handle()) return f.result();
    WORD size = 0;
    std::memcpy(&size, s, sizeof size);
    // A size of 2 would cover the size word alone, and one above kRecordingReadSize would overrun
    // the local copy w.
    if (size < 3 || size > kRecordingReadSize) return refuseBare(name, NYX_ERROR_SDK_STRUCTSIZE);
    if (!f.writable(s, size)) return f.result();
    // filled in a full copy: a shorter structure gets its own bytes only
    NYX_Recording w;
    std::memset(&w, 0, sizeof w);
    std::memcpy(&w, s, size);
    NYX_Camera& cam = f.camera();

    NYX_ErrorCode r = NYX_NOERROR;
    // Every exit from here on goes through done, so the values read before a failure still reach
    // the caller.
    auto done = [&](NYX_ErrorCode res) {
        std::memcpy(s, &w, size);
        return res;
    };
    // stops decides which errors end the whole read; an error it lets pass is dropped and the next
    // getter runs.
    if (stops(r = NYX_GetStorageMode(ph, &w.wStorageMode))) return done(r);
    if (stops(r = NYX_GetRecorderSubmode(ph, &w.wRecSubmode))) return done(r);
    // The recording state is stricter than its neighbours: an error of whatever kind ends the read
    // here.
    if ((r = NYX_GetRecordingState(ph, &w.wRecState)) != NYX_NOERROR) return done(r);
    // Only the extended getter fills the image count and the reserved DWORDs. With the plain one,
    // these fields keep the caller's values.
    if (caps(cam) & NYX_CAPS_EXT_ACQUIRE)
        r = NYX_GetAcquireModeEx(ph, &w.wAcquMode, &w.dwAcquModeExNumberImages, w.dwAcquModeExReserved);
    else
        r = NYX_GetAcquireMode(ph, &w.wAcquMode);
    if (stops(r)) return done(r);
    if (stops(r = NYX_GetAcqEnblSignalStatus(ph, &w.wAcquEnableStatus))) return done(r);
    if (stops(r = NYX_GetTimestampMode(ph, &w.wTimeStampMode))) return done(r);
    if (caps(cam) & NYX_CAPS_RECORD_STOP) {
        if (stops(r = NYX_GetRecordStopEvent(ph, &w.wRecordStopEventMode, &w.dwRecordStopDelayImages)))
            return done(r);
    } else {
        // Without the capability no telegram is sent, and zeros replace whatever the caller had in
        // these two fields.
        w.wRecordStopEventMode = 0;
        w.dwRecordStopDelayImages = 0;
    }
    return done(NYX_NOERROR);
}

}  // namespace

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetRecordingState(HANDLE ph, WORD* wRecState) {
    return guarded([&] {
        return getRecordingWord(ph, "NYX_GetRecordingState", GET_RECORDING_STATE, wRecState, &NYX_Recording::wRecState);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetStorageMode(HANDLE ph, WORD* wStorageMode) {
    return guarded([&] {
        return getRecordingWord(ph, "NYX_GetStorageMode", GET_STORAGE_MODE, wStorageMode,
                                &NYX_Recording::wStorageMode);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetRecorderSubmode(HANDLE ph, WORD* wRecSubmode) {
    return guarded([&] {
        return getRecordingWord(ph, "NYX_GetRecorderSubmode", GET_RECORDER_SUBMODE, wRecSubmode,
                                &NYX_Recording::wRecSubmode);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetAcquireMode(HANDLE ph, WORD* wAcquMode) {
    return guarded([&] {
        return getRecordingWord(ph, "NYX_GetAcquireMode", GET_ACQUIRE_MODE, wAcquMode, &NYX_Recording::wAcquMode);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetAcquireModeEx(HANDLE ph, WORD* wAcquMode, DWORD* dwNumberImages,
                                                         DWORD* dwReserved) {
    return guarded([&] { return getAcquireModeEx(ph, wAcquMode, dwNumberImages, dwReserved); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetAcqEnblSignalStatus(HANDLE ph, WORD* wAcquEnableState) {
    return guarded([&] {
        return getRecordingWord(ph, "NYX_GetAcqEnblSignalStatus", GET_ACQ_ENBL_SIGNAL_STATUS, wAcquEnableState,
                                &NYX_Recording::wAcquEnableStatus);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetRecordStopEvent(HANDLE ph, WORD* wRecordStopEventMode,
                                                           DWORD* dwRecordStopDelayImages) {
    return guarded([&] { return getRecordStopEvent(ph, wRecordStopEventMode, dwRecordStopDelayImages); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetTimestampMode(HANDLE ph, WORD* wTimeStampMode) {
    return guarded([&] {
        return getRecordingWord(ph, "NYX_GetTimestampMode", GET_TIMESTAMP_MODE, wTimeStampMode,
                                &NYX_Recording::wTimeStampMode);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetDateTime(HANDLE ph, BYTE ucDay, BYTE ucMonth, WORD wYear, WORD wHour,
                                                    BYTE ucMin, BYTE ucSec) {
    return guarded([&] { return setDateTime(ph, ucDay, ucMonth, wYear, wHour, ucMin, ucSec); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetRecordingStruct(HANDLE ph, NYX_Recording* strRecording) {
    return guarded([&] { return getRecordingStruct(ph, strRecording); });
}
