// Exports of the general family, the caller's own telegrams and the
// trigger-mode read that the I/O-failure rule uses.
#include "vq4_cam.h"

#include "camera_list.h"
#include "command_channel.h"
#include "family_common.h"
#include "frames.h"
#include "sdk_library.h"
#include "sdk_log.h"

#include "os/probe.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

using namespace nyx::sdk;

namespace {

// Status bit of the camera's health word: frame-rate timing in control.
constexpr DWORD kStatusFrameRateTiming = 0x10;

// Mirrors the status bit into the cached timing record as 1 or 0: status 0x30 gives 1, status 0x20
// gives 0. Call it only with a status just read successfully, as a zeroed one would switch the
// cached mode to 0.
void setTimingControlFromStatus(NYX_Camera& cam, DWORD status) {
    cam.strTiming.wTimingControlMode = (status & kStatusFrameRateTiming) ? 1 : 0;
}

// A text field of a reply, at most n bytes, ended at its first NUL.
std::string replyText(const Reply& r, std::size_t off, std::size_t n) {
    // The field may fill all n bytes without a NUL, so strnlen sets the end. The caller must
    // choose off and n so that the field lies inside the reply.
    const char* p = reinterpret_cast<const char*>(r.at(off));
    return std::string(p, strnlen(p, n));
}

// Copies part of a record (bytes [from, to) of the source) into the caller's
// structure, never past the caller's wSize.
void copyOut(void* dst, const void* src, std::size_t from, std::size_t to) {
    // The same offsets apply to source and destination, so both must share one layout. The test
    // also stops the unsigned subtraction from wrapping when the caller's wSize ends before
    // `from`; nothing is copied then.
    if (to > from) std::memcpy(static_cast<BYTE*>(dst) + from, static_cast<const BYTE*>(src) + from, to - from);
}

// Pairs a sensor type code with a string literal, so the pointer stays valid for the life of the
// program.
struct SensorName {
    WORD type;
    const char* name;
};

// The entries are not sorted by code (0x2120 stands before 0x2000), so a binary search would miss
// some of them. Codes must stay unique, because the first match wins.
const SensorName kSensorNames[] = {
    {0x0010, "Sony ICX285AL"}, {0x0011, "Sony ICX285AK"}, {0x0020, "Sony ICX263AL"},
    {0x0021, "Sony ICX263AK"}, {0x0030, "Sony ICX274AL"}, {0x0031, "Sony ICX274AK"},
    {0x0040, "Sony ICX407AL"}, {0x0041, "Sony ICX407AK"}, {0x0050, "Sony ICX414AL"},
    {0x0051, "Sony ICX414AK"}, {0x0060, "Sony ICX407BLA"}, {0x0110, "Kodak KAI2000M"},
    {0x0111, "Kodak KAI2000CM"}, {0x0120, "Kodak KAI2001M"}, {0x0121, "Kodak KAI2001CM"},
    {0x0122, "Kodak KAI2002M"}, {0x0123, "Kodak KAI2002CM"}, {0x0130, "Kodak KAI4010M"},
    {0x0131, "Kodak KAI4010CM"}, {0x0132, "Kodak KAI4011M"}, {0x0133, "Kodak KAI4011CM"},
    {0x0140, "Kodak KAI4020M"}, {0x0141, "Kodak KAI4020CM"}, {0x0142, "Kodak KAI4021M"},
    {0x0143, "Kodak KAI4021CM"}, {0x0144, "Kodak KAI4022M"}, {0x0145, "Kodak KAI4022CM"},
    {0x0150, "Kodak KAI11000M"}, {0x0151, "Kodak KAI11000CM"}, {0x0152, "Kodak KAI11002M"},
    {0x0153, "Kodak KAI11002CM"}, {0x0160, "Kodak KAI16000AXA"}, {0x0161, "Kodak KAI16000CXA"},
    {0x1010, "Micron MV13BW"}, {0x1011, "Micron MV13COL"}, {0x2120, "TI TC285SPD"},
    {0x3000, "Cypress Roadrunner V1 BW"}, {0x3001, "Cypress Roadrunner V1 Color"},
    {0x2000, "Fairchild CIS2051 V1 I-Front BW"}, {0x2010, "Fairchild CIS2051 V1 I-Back BW"},
    {0x3100, "CMOSIS CMV12000 BW"}, {0x3101, "CMOSIS CMV12000 Color"}, {0x4000, "ZEMTOR V2B BW"},
};

// Returns null for an unknown code; NYX_GetInfoString then keeps the error of its telegram instead
// of inventing a name.
const char* sensorName(WORD type) {
    for (const SensorName& s : kSensorNames) {
        if (s.type == type) return s.name;
    }
    return nullptr;
}

// Returns an empty string, not null, for an unknown type, because the result goes straight into a
// %s. The info text then has a blank line in that place.
const char* interfaceLine(WORD type) {
    switch (type) {
    case 1: return "Interface: FireWire";
    case 2: return "Interface: Cameralink/Matrox";
    case 3: return "Interface: Cameralink/Silicon Software Me3";
    case 4: return "Interface: Cameralink/Nat. Instruments";
    case 5: return "Interface: GigE";
    case 6: return "Interface: USB";
    case 7: return "Interface: Cameralink/Silicon Software Me4";
    case 8: return "Interface: USB3";
    case 9: return "Interface: WLan";
    case 10: return "Interface: Cameralink/Serial Port";
    case 11: return "Interface: Cameralink HS";
    default: return "";
    }
}

// Firmware versions of one block of a reply: count of devices in the block.
std::size_t devicesInBlock(WORD total, std::size_t block) {
    // Blocks count from 0 and hold ten devices. A total of 23 gives 10, 10 and 3 for blocks 0 to
    // 2, and 0 for block 3, which ends the loop in NYX_GetCameraType.
    const std::size_t first = block * 10;
    // Must come before the subtraction below, which is unsigned and would wrap for a block past
    // the end.
    if (total <= first) return 0;
    return std::min<std::size_t>(10, total - first);
}

// One log entry with "%s %d.%d\r\n" (name, major, minor) per device, at most
// 500 characters.
void logFirmwareBlock(const Reply& r, std::size_t devices) {
    SdkLog& log = sdkLog();
    // Leaves early so that no text is built when the log is off.
    if (!log.isOn()) return;
    std::string text;
    for (std::size_t i = 0; i < devices; ++i) {
        // Entries start at byte 6, behind the count, and take 20 bytes each: name at 0, minor at
        // 16, major at 17, variant at 18. Device 2 therefore starts at 46.
        const std::size_t off = 6 + i * 20;
        char line[64];
        std::snprintf(line, sizeof line, "%s %d.%d\r\n", replyText(r, off, 16).c_str(), r.u8(off + 17),
                      r.u8(off + 16));
        // Stops before a line that would pass the limit, so the entry ends with a whole line and
        // not a cut one.
        if (text.size() + std::strlen(line) > 500) break;
        text += line;
    }
    log.write(0, text);
}

// Writes all ten slots: those from `entries` on are zeroed, so nothing from an earlier read
// remains. The caller must keep `entries` within what the reply holds; wCount is the caller's job
// too.
void fillFirmwareEntries(NYX_FirmwareVersions& fv, const Reply& r, std::size_t entries) {
    for (std::size_t i = 0; i < 10; ++i) {
        NYX_FirmwareVersion& d = fv.Device[i];
        std::memset(&d, 0, sizeof d);
        if (i >= entries) continue;
        const std::size_t off = 6 + i * 20;
        // Takes 15 of the field's 16 bytes, whereas the log line takes all 16. A name that fills
        // the whole field loses its last character here.
        const std::string name = replyText(r, off, 15);
        std::memcpy(d.szName, name.data(), name.size());
        d.bMinor = r.u8(off + 16);
        d.bMajor = r.u8(off + 17);
        d.wVariant = r.u16(off + 18);
    }
}

// GET_FIRMWARE_VERSIONS_EXT for a block, else GET_FIRMWARE_VERSIONS.
// usedFallback tells which one answered.
NYX_ErrorCode readFirmwareVersions(Frame& f, WORD block, Reply& r, bool& usedFallback) {
    // Both telegrams are answered with 207 bytes: 6, ten entries of 20, and one trailing byte. The
    // second one carries no block number, so after a fallback the reply does not answer a request
    // for any block but 0, and callers that pass another block must test usedFallback.
    usedFallback = false;
    Telegram ext(GET_FIRMWARE_VERSIONS_EXT, 6);
    ext.u8(4, static_cast<BYTE>(block));
    if (f.send(ext, r, 207) == NYX_NOERROR) return NYX_NOERROR;
    usedFallback = true;
    Telegram plain(GET_FIRMWARE_VERSIONS, 5);
    return f.send(plain, r, 207);
}

}  // namespace

// ---- general family ------------------------------------------------------------

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetCameraType(HANDLE ph, NYX_CameraType* strCamType) {
    return guarded([&]() -> NYX_ErrorCode {
        Frame f(ph, "NYX_GetCameraType");
        // Only the size word is probed at first, since the length of the caller's structure is not
        // known before wSize has been read. The full range is checked once the size has been
        // accepted.
        if (!f.writable(strCamType, sizeof(WORD)) || !f.handle()) return f.result();
        const WORD size = strCamType->wSize;
        if (!f.structSize(size, sizeof(NYX_CameraType))) return f.result();
        if (!f.writable(strCamType, size)) return f.result();
        // A reference into the camera's own record: the replies are stored there first, and the
        // caller gets a copy.
        NYX_CameraType& cache = f.camera().strGeneral.strCamType;
        auto finish = [&](NYX_ErrorCode r) {
            // Copying starts behind wSize, so the caller's size word stays as given, and stops at
            // that size for a shorter structure.
            copyOut(strCamType, &cache, sizeof(WORD), size);
            return r;
        };

        Reply r;
        // The failure paths also go through finish(), so the caller sees the zeroed fields and not
        // old contents.
        if (f.send(Telegram(GET_CAMERA_TYPE, 5), r, 23) != NYX_NOERROR) {
            cache.wCameraType = cache.wCameraSubType = 0;
            cache.dwSerialNumber = cache.dwHardwareVersion = cache.dwFirmwareVersion = 0;
            cache.wCameraInterface = 0;
            return finish(f.result());
        }
        cache.wCameraType = r.u16(4);
        cache.wCameraSubType = r.u16(6);
        cache.dwSerialNumber = r.u32(8);
        cache.dwHardwareVersion = r.u32(12);
        cache.dwFirmwareVersion = r.u32(16);
        cache.wCameraInterface = r.u16(20);

        NYX_HardwareVersions& hw = cache.strHardwareVersions;
        if (f.send(Telegram(GET_HARDWARE_VERSIONS, 5), r, 227) != NYX_NOERROR) {
            // The basic fields read above stay valid and are still delivered along with the error;
            // only the board list is cleared.
            std::memset(&hw, 0, sizeof hw);
            return finish(f.result());
        }
        hw.wCount = r.u16(4);
        // Each of the ten slots is zeroed before it is filled, so boards left from an earlier call
        // do not survive a smaller count.
        for (std::size_t i = 0; i < 10; ++i) {
            NYX_HardwareVersion& b = hw.Board[i];
            std::memset(&b, 0, sizeof b);
            if (i >= hw.wCount) continue;
            // A board entry takes 22 bytes: 16 for the name and three WORDs. Ten of them from byte
            // 6 end at 226, and one trailing byte makes the 227 of the reply.
            const std::size_t off = 6 + i * 22;
            const std::string name = replyText(r, off, 16);
            std::memcpy(b.szName, name.data(), name.size());
            b.wBatch = r.u16(off + 16);
            b.wRev = r.u16(off + 18);
            b.wVariant = r.u16(off + 20);
        }

        NYX_FirmwareVersions& fw = cache.strFirmwareVersions;
        bool fallback = false;
        if (readFirmwareVersions(f, 0, r, fallback) != NYX_NOERROR) {
            std::memset(&fw, 0, sizeof fw);
            return finish(f.result());
        }
        // Kept in a local because r is overwritten by the later blocks, while the loop below still
        // needs the total.
        const WORD total = r.u16(4);
        logFirmwareBlock(r, devicesInBlock(total, 0));
        // The cached list has ten slots, so the count is capped to match: a total of 23 is stored
        // as 10. NYX_GetFirmwareInfo reports the full total instead.
        fw.wCount = std::min<WORD>(total, 10);
        fillFirmwareEntries(fw, r, fw.wCount);
        // The caller's structure is filled before the extra blocks are read, so a failure there
        // costs log lines but no data.
        finish(NYX_NOERROR);

        // Devices beyond the first ten are logged only.
        NYX_ErrorCode last = NYX_NOERROR;
        for (std::size_t block = 1; devicesInBlock(total, block) > 0; ++block) {
            // Sent directly and not through readFirmwareVersions: the fallback telegram cannot
            // name a block, and its answer would be logged as the wrong devices.
            Telegram ext(GET_FIRMWARE_VERSIONS_EXT, 6);
            ext.u8(4, static_cast<BYTE>(block));
            last = f.send(ext, r, 207);
            if (last != NYX_NOERROR) break;
            logFirmwareBlock(r, devicesInBlock(total, block));
        }
        // With ten devices or fewer the loop does not run and this is NYX_NOERROR. Otherwise a
        // failed extra block is returned as an error although the structure has been filled.
        return last;
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetGeneral(HANDLE ph, NYX_General* strGeneral) {
    return guarded([&]() -> NYX_ErrorCode {
        Frame f(ph, "NYX_GetGeneral");
        if (!f.writable(strGeneral, sizeof(WORD)) || !f.handle()) return f.result();
        const WORD size = strGeneral->wSize;
        if (!f.structSize(size, sizeof(NYX_General))) return f.result();
        if (!f.writable(strGeneral, size)) return f.result();
        NYX_Camera& cam = f.camera();
        NYX_General& cache = cam.strGeneral;

        Reply r;
        if (f.send(Telegram(GET_CAMERA_HEALTH_STATUS, 5), r, 17) != NYX_NOERROR) {
            // Only the cache is cleared here; the caller's structure has not been written yet and
            // stays as it was.
            cache.dwHealthWarnings = cache.dwHealthErrors = cache.dwHealthStatus = 0;
            return f.result();
        }
        cache.dwHealthWarnings = r.u32(4);
        cache.dwHealthErrors = r.u32(8);
        cache.dwHealthStatus = r.u32(12);

        const std::size_t from = offsetof(NYX_General, dwHealthWarnings);
        // The range runs from the health words to the end of sPowerTemp, cut at the caller's
        // wSize. For a small structure `to` can be at or below `from`, which is why the memset
        // below and copyOut both test for it.
        const std::size_t to = std::min<std::size_t>(size, offsetof(NYX_General, sPowerTemp) + sizeof(SHORT));
        if (f.send(Telegram(GET_TEMPERATURE, 5), r, 11) != NYX_NOERROR) {
            cache.sSensorTemp = cache.sCameraTemp = cache.sPowerTemp = 0;
            // Clears the health words in the caller's structure too, although the cache keeps the
            // values just read. On this error the caller gets no mix of fresh and old data.
            if (to > from) std::memset(reinterpret_cast<BYTE*>(strGeneral) + from, 0, to - from);
            return f.result();
        }
        cache.sSensorTemp = r.s16(4);
        cache.sCameraTemp = r.s16(6);
        cache.sPowerTemp = r.s16(8);
        copyOut(strGeneral, &cache, from, to);
        // Reached only after both reads succeeded, so a failed temperature read leaves the cached
        // timing mode as it was.
        setTimingControlFromStatus(cam, cache.dwHealthStatus);

        // The embedded record: its own size word must lie inside the caller's
        // part, and it is never filled past the caller's wSize.
        const std::size_t typeOff = offsetof(NYX_General, strCamType);
        if (size < typeOff + sizeof(WORD)) return refuseBare("NYX_GetGeneral", NYX_ERROR_SDK_EMBEDDEDSIZE);
        // The camera type is read into a local record, because the embedded one may be cut off by
        // the caller's wSize and NYX_GetCameraType writes as far as its own size word says.
        NYX_CameraType local;
        std::memset(&local, 0, sizeof local);
        local.wSize = strGeneral->strCamType.wSize;
        const std::size_t room = std::min<std::size_t>(size - typeOff, sizeof local);
        // Limits the embedded size to the bytes that exist. If 20 bytes of the caller's structure
        // are left for it, a larger size word is lowered to 20.
        if (local.wSize > room) local.wSize = static_cast<WORD>(room);
        const NYX_ErrorCode rt = NYX_GetCameraType(ph, &local);
        // A size that the nested call refuses is reported as an error of the embedded record, so
        // the caller can tell it from a wrong outer wSize.
        if (rt == NYX_ERROR_SDK_STRUCTSIZE) return refuseBare("NYX_GetGeneral", NYX_ERROR_SDK_EMBEDDEDSIZE);
        // Also runs when the nested call failed in a telegram, passing on the fields it cleared.
        // The embedded size word is skipped and keeps the caller's value, even if it was lowered
        // locally.
        copyOut(&strGeneral->strCamType, &local, sizeof(WORD), local.wSize);
        return rt;
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetCameraHealthStatus(HANDLE ph, DWORD* dwWarn, DWORD* dwErr,
                                                               DWORD* dwStatus) {
    return guarded([&]() -> NYX_ErrorCode {
        Frame f(ph, "NYX_GetCameraHealthStatus");
        if (!f.outputs({out(dwWarn), out(dwErr), out(dwStatus)}) || !f.handle()) return f.result();
        NYX_Camera& cam = f.camera();
        NYX_General& cache = cam.strGeneral;
        Reply r;
        if (f.send(Telegram(GET_CAMERA_HEALTH_STATUS, 5), r, 17) != NYX_NOERROR) {
            // On failure the error output receives the SDK's return code, so a caller must check
            // the return value before reading *dwErr as health bits of the camera.
            cache.dwHealthWarnings = cache.dwHealthErrors = cache.dwHealthStatus = 0;
            *dwErr = f.result();
            return f.result();
        }
        *dwWarn = cache.dwHealthWarnings = r.u32(4);
        *dwErr = cache.dwHealthErrors = r.u32(8);
        *dwStatus = cache.dwHealthStatus = r.u32(12);
        // Keeps the cached timing mode in step with the status just read, as NYX_GetGeneral does.
        setTimingControlFromStatus(cam, cache.dwHealthStatus);
        return NYX_NOERROR;
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetTemperature(HANDLE ph, SHORT* sSensorTemp, SHORT* sCameraTemp,
                                                        SHORT* sPowerTemp) {
    return guarded([&]() -> NYX_ErrorCode {
        Frame f(ph, "NYX_GetTemperature");
        if (!f.outputs({out(sSensorTemp), out(sCameraTemp), out(sPowerTemp)}) || !f.handle()) return f.result();
        NYX_General& cache = f.camera().strGeneral;
        Reply r;
        // The reply holds three signed WORDs from offset 4, and s16 keeps readings below zero
        // intact. On failure the cached temperatures are cleared, so old ones do not pass for
        // current.
        if (f.send(Telegram(GET_TEMPERATURE, 5), r, 11) != NYX_NOERROR) {
            cache.sSensorTemp = cache.sCameraTemp = cache.sPowerTemp = 0;
            return f.result();
        }
        *sSensorTemp = cache.sSensorTemp = r.s16(4);
        *sCameraTemp = cache.sCameraTemp = r.s16(6);
        *sPowerTemp = cache.sPowerTemp = r.s16(8);
        return NYX_NOERROR;
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetCameraName(HANDLE ph, char* szCameraName, WORD wSZCameraNameLen) {
    return guarded([&]() -> NYX_ErrorCode {
        Frame f(ph, "NYX_GetCameraName");
        if (!f.buffer(szCameraName, wSZCameraNameLen) || !f.handle()) return f.result();
        Reply r;
        if (f.send(Telegram(GET_CAMERA_NAME, 5), r, 45) != NYX_NOERROR) return f.result();
        // The text field has 40 bytes, and a name may use all of them without a NUL.
        const std::string name = replyText(r, 4, 40);
        // The extra byte is for the terminator: a name of 40 characters needs a buffer of 41. A
        // short buffer is refused instead of receiving a cut name.
        if (wSZCameraNameLen < name.size() + 1)
            return refuse("NYX_GetCameraName", "wSZCameraNameLen too short", NYX_ERROR_SDK_BADMEMORY);
        std::memcpy(szCameraName, name.c_str(), name.size() + 1);
        return NYX_NOERROR;
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetFirmwareInfo(HANDLE ph, WORD wDeviceBlock,
                                                         NYX_FirmwareVersions* strFirmwareVersions) {
    return guarded([&]() -> NYX_ErrorCode {
        Frame f(ph, "NYX_GetFirmWareInfo");
        // This call does not look at a size word, so the whole structure must be writable.
        if (!f.buffer(strFirmwareVersions, sizeof(NYX_FirmwareVersions)) || !f.handle()) return f.result();
        Reply r;
        bool fallback = false;
        if (readFirmwareVersions(f, wDeviceBlock, r, fallback) != NYX_NOERROR) return f.result();
        // The fallback answer cannot be for the requested block, so it is refused before anything
        // is written to the caller's structure.
        if (fallback && wDeviceBlock != 0) {
            sdkLog().write(NYX_ERROR_SDK_WRONGVALUE,
                           "---NYX_GetFirmwareInfo Check wDeviceBlock. Fallback to GET_FIRMWARE_VERSIONS\r\n"
                           "   successful, but wDeviceBlock must be zero in this case!\r\n");
            return NYX_ERROR_SDK_WRONGVALUE;
        }
        const WORD total = r.u16(4);
        // Stores the total over all blocks, not the number of entries filled in. It is set before
        // the block check, so a caller refused below still learns how many devices there are.
        strFirmwareVersions->wCount = total;
        if (std::size_t{wDeviceBlock} * 10 >= total)
            return refuse("NYX_GetFirmwareInfo", "Check block number", NYX_ERROR_SDK_NOTAVAILABLE);
        // With a total of 23, block 1 gives 10 entries and block 2 gives 23 % 10 = 3. The
        // remainder cannot be 0 here: a total of 20 fails the comparison for block 1 and takes the
        // 10, and block 2 was refused above.
        const std::size_t entries = total < std::size_t{wDeviceBlock} * 10 + 10 ? total % 10 : 10;
        fillFirmwareEntries(*strFirmwareVersions, r, entries);
        return NYX_NOERROR;
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetInfoString(HANDLE ph, DWORD dwInfoType, char* buf_in, WORD size_in) {
    return guarded([&]() -> NYX_ErrorCode {
        Frame f(ph, "NYX_GetInfoString");
        if (!f.handle() || !f.buffer(buf_in, size_in)) return f.result();
        NYX_Camera& cam = f.camera();
        std::string text;
        NYX_ErrorCode result = NYX_NOERROR;
        bool haveText = true;
        // Type 0 is put together by the SDK from the camera name and the cached interface data. A
        // failed name read is replaced by a fixed text, so it does not make the call fail.
        if (dwInfoType == 0) {
            char name[100] = {};
            if (NYX_GetCameraName(ph, name, sizeof name) != NYX_NOERROR) std::strcpy(name, "nyx.camera");
            const NYX_APIManagement& api = cam.strAPIManager;
            char line[256];
            std::snprintf(line, sizeof line, "Camera: %s\r\n%s\r\nNumber at interface: %d\r\nCurrent num.: %d", name,
                          interfaceLine(api.wInterfaceType), api.wCameraNumAtInterface, api.wCameraNum);
            text = line;
        } else {
            Telegram t(GET_INFO_STRING, 9);
            t.u32(4, dwInfoType);
            Reply r;
            // Other types ask the camera first. If that fails, types 1 and 2 have a substitute
            // below; the rest return the error.
            result = f.send(t, r, 45);
            if (result == NYX_NOERROR) {
                text = replyText(r, 4, 40);
            } else if (dwInfoType == 1) {
                char name[100] = {};
                // The result of the name read replaces the earlier error. The buffer starts
                // zeroed, so it is a valid string even when this read fails too.
                result = NYX_GetCameraName(ph, name, sizeof name);
                text = name;
            } else if (dwInfoType == 2) {
                // Uses the sensor type in the cached description and sends no telegram. The error
                // is lifted only when the table knows the type.
                const char* sensor = sensorName(cam.strSensor.strDescription.wSensorTypeDESC);
                if (sensor) {
                    text = sensor;
                    result = NYX_NOERROR;
                }
            }
            if (result != NYX_NOERROR) {
                // Leaves an empty string on failure, but only if the buffer has room for the
                // terminator.
                if (size_in > 0) buf_in[0] = '\0';
                haveText = false;
            }
        }
        if (haveText) {
            // A text that does not fit is refused whole and returns at once, so the log entry
            // below is not written for it.
            if (size_in < text.size() + 1)
                return refuse("NYX_GetInfoString", "size_in too short", NYX_ERROR_SDK_BADMEMORY);
            std::memcpy(buf_in, text.c_str(), text.size() + 1);
        }
        SdkLog& log = sdkLog();
        if (log.isOn()) {
            // strnlen keeps the read inside the buffer; with size_in 0 it yields an empty string.
            const std::string shown(buf_in, strnlen(buf_in, size_in));
            if (result == NYX_NOERROR) {
                log.writef(result, "Handle:  %p\r\nNYX_GetInfoString OK.\r\nInfo type %d\r\n%s\r\n",
                           cam.strAPIManager.hInterface, static_cast<int>(dwInfoType), shown.c_str());
            } else {
                log.writef(result, "Handle:  %p\r\nNYX_GetInfoString error %x.\r\nInfo type %d\r\n%s\r\n\r\n",
                           cam.strAPIManager.hInterface, static_cast<unsigned>(result), static_cast<int>(dwInfoType),
                           shown.c_str());
            }
        }
        return result;
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetCameraSetup(HANDLE ph, WORD* wType, DWORD* dwSetup, WORD* wLen) {
    return guarded([&]() -> NYX_ErrorCode {
        Frame f(ph, "NYX_GetCameraSetup");
        if (!f.writable(wLen, sizeof *wLen)) return f.result();
        // Saved because *wLen is set to 4 below, before the handle check. The caller thus learns
        // the array length even if the handle is bad.
        const WORD given = *wLen;
        // The array is checked over the full length the caller stated, although at most four
        // entries are written.
        if (dwSetup && !f.buffer(dwSetup, std::size_t{given} * sizeof(DWORD))) return f.result();
        if (wType && !f.writable(wType, sizeof *wType)) return f.result();
        *wLen = 4;
        if (!f.handle()) return f.result();
        Telegram t(GET_CAMERA_SETUP, 23);
        // wType is both input and output: it selects the setup and later receives the type from
        // the reply. A null asks for type 0.
        t.u16(4, wType ? *wType : 0);
        Reply r;
        if (f.send(t, r, 23) != NYX_NOERROR) return f.result();
        // Up to four DWORDs follow the type, at bytes 6, 10, 14 and 18. A caller's length of 2
        // fills two entries, and entries past the fourth are left alone.
        const WORD n = std::min<WORD>(given, 4);
        for (WORD i = 0; dwSetup && i < n; ++i) dwSetup[i] = r.u32(6 + 4 * i);
        if (wType) *wType = r.u16(4);
        return NYX_NOERROR;
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetCameraSetup(HANDLE ph, WORD wType, DWORD* dwSetup, WORD wLen) {
    return guarded([&]() -> NYX_ErrorCode {
        Frame f(ph, "NYX_SetCameraSetup");
        const WORD n = std::min<WORD>(wLen, 4);
        // the reply's words are copied back into the array
        if (!f.writable(dwSetup, std::size_t{n} * sizeof(DWORD))) return f.result();
        if (!f.handle()) return f.result();
        Telegram t(SET_CAMERA_SETUP, 23);
        t.u16(4, wType);
        // The telegram keeps its 23 bytes whatever n is; only the first n DWORDs are taken from
        // the array.
        for (WORD i = 0; i < n; ++i) t.u32(6 + 4 * i, dwSetup[i]);
        Reply r;
        if (f.send(t, r, 23) != NYX_NOERROR) return f.result();
        // The array then holds what the camera answered, which may differ from what was sent.
        for (WORD i = 0; i < n; ++i) dwSetup[i] = r.u32(6 + 4 * i);
        return NYX_NOERROR;
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetPowerSaveMode(HANDLE ph, WORD* wMode, WORD* wValue2) {
    return guarded([&]() -> NYX_ErrorCode {
        Frame f(ph, "NYX_GetPowerSaveMode");
        // wMode is required, wValue2 may be null.
        if (!f.outputs({out(wMode), optionalOut(wValue2)}) || !f.handle()) return f.result();
        Reply r;
        if (f.send(Telegram(GET_POWERSAVE_MODE, 5), r, 9) != NYX_NOERROR) return f.result();
        *wMode = r.u16(4);
        if (wValue2) *wValue2 = r.u16(6);
        return NYX_NOERROR;
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetPowerSaveMode(HANDLE ph, WORD wMode, WORD wValue2) {
    return guarded([&]() -> NYX_ErrorCode {
        // Two WORDs at 4 and 6 and one trailing byte make 9, the layout that NYX_GetPowerSaveMode
        // reads back.
        return setValues(ph, SetSpec{"NYX_SetPowerSaveMode", SET_POWERSAVE_MODE, 9, 9},
                         {param16(4, wMode), param16(6, wValue2)});
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetBatteryStatus(HANDLE ph, WORD* wValue1, WORD* wValue2, WORD* wValue3,
                                                          WORD* wValues, WORD wNumValues) {
    return guarded([&]() -> NYX_ErrorCode {
        Frame f(ph, "NYX_GetBatteryStatus");
        // Each output may be null on its own, but a call with none of them has nothing to deliver
        // and is refused without a telegram.
        if (!wValue1 && !wValue2 && !wValue3 && !wValues)
            return refuse("NYX_GetBatteryStatus", "Check pointer", NYX_ERROR_SDK_BADMEMORY);
        // The reply holds three extra values, so only that much of the array is checked and
        // written. With wNumValues 10, entries 3 to 9 stay untouched.
        const WORD n = std::min<WORD>(wNumValues, 3);
        if (!f.outputs({optionalOut(wValue1), optionalOut(wValue2), optionalOut(wValue3)})) return f.result();
        if (wValues && !f.buffer(wValues, std::size_t{n} * sizeof(WORD))) return f.result();
        if (!f.handle()) return f.result();
        Reply r;
        if (f.send(Telegram(GET_BATTERY_STATUS, 5), r, 17) != NYX_NOERROR) return f.result();
        if (wValue1) *wValue1 = r.u16(4);
        if (wValue2) *wValue2 = r.u16(6);
        if (wValue3) *wValue3 = r.u16(8);
        // The extra values follow the three single ones, at bytes 10, 12 and 14 of the 17-byte
        // reply.
        for (WORD i = 0; wValues && i < n; ++i) wValues[i] = r.u16(10 + 2 * i);
        return NYX_NOERROR;
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_InitiateSelftestProcedure(HANDLE ph) {
    return guarded([&]() -> NYX_ErrorCode {
        Frame f(ph, "NYX_InitiateSelftestProcedure");
        if (!f.handle()) return f.result();
        Reply r;
        // The reply is longer than a bare acknowledgement, but its contents are dropped; the
        // caller gets only the return code.
        f.send(Telegram(INITIATE_SELFTEST_PROCEDURE, 5), r, 13);
        return f.result();
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_RebootCamera(HANDLE ph) {
    return guarded([&]() -> NYX_ErrorCode {
        Frame f(ph, "NYX_RebootCamera");
        // A bad handle is still reported, unlike a failed send.
        if (!f.handle()) return f.result();
        Reply r;
        // The camera may restart before it answers: the result is not used.
        f.send(Telegram(REBOOT, 5), r, 5);
        return NYX_NOERROR;
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_ReadHeadEEProm(HANDLE ph, WORD wAddress, BYTE* bData) {
    return guarded([&]() -> NYX_ErrorCode {
        Frame f(ph, "NYX_ReadHeadEEProm");
        if (!f.outputs({out(bData)}) || !f.handle()) return f.result();
        // The request carries the address at 4. In the reply the data byte stands at 6, the
        // position NYX_WriteHeadEEProm uses in its telegram.
        Telegram t(NYX_TG_READ_HEAD_EEPROM, 7);
        t.u16(4, wAddress);
        Reply r;
        if (f.send(t, r, 8) != NYX_NOERROR) return f.result();
        *bData = r.u8(6);
        return NYX_NOERROR;
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_WriteHeadEEProm(HANDLE ph, WORD wAddress, BYTE bData) {
    return guarded([&]() -> NYX_ErrorCode {
        // The address takes bytes 4 and 5 and the data byte 6, so one trailing byte completes the
        // 8.
        return setValues(ph, SetSpec{"NYX_WriteHeadEEProm", NYX_TG_WRITE_HEAD_EEPROM, 8, 8},
                         {param16(4, wAddress), param8(6, bData)});
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_ControlCommandCall(HANDLE ph, void* buf_in, UINT size_in, void* buf_out,
                                                            UINT size_out) {
    try {
        ensureAttached();
        Frame f(ph, "NYX_ControlCommandCall");
        // the interface library stores the checksum into the caller's telegram
        const std::size_t telegramBytes = size_in < NYX_TELEGRAM_HEADER_SIZE ? NYX_TELEGRAM_HEADER_SIZE : size_in;
        // At least a full header must be accessible even if size_in is smaller, because the header
        // is copied out below before size_in is compared.
        if (!f.writable(buf_in, telegramBytes) || !f.buffer(buf_out, size_out)) return f.result();
        if (!f.handle()) return f.result();
        NYX_TelegramHeader head;
        // Copied instead of cast, since the caller's buffer need not be aligned for the header
        // type.
        std::memcpy(&head, buf_in, sizeof head);
        // The length inside the telegram must equal size_in: a header that says 13 with a size_in
        // of 9 is refused before anything is sent.
        if (head.wSize != size_in) {
            sdkLog().write(0, "---NYX_ControlCommandCall size_in is not equal to telegram length.\r\n");
            return NYX_ERROR_SDK_WRONGVALUE;
        }
        // The caller's buffers are handed over directly, without Frame::send, and the result is
        // returned unchanged.
        return CallControlCommand(&f.camera(), buf_in, size_in, buf_out, size_out);
    } catch (...) {
        // No C++ exception may leave an extern "C" export, so whatever was thrown becomes an error
        // code.
        return NYX_ERROR_SDK_NOMEMORY;
    }
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetTriggerMode(HANDLE ph, WORD* wTriggerMode) {
    try {
        ensureAttached();
        // No Frame is set up here; the arguments go to getTriggerMode as given.
        return getTriggerMode(ph, wTriggerMode);
    } catch (...) {
        return NYX_ERROR_SDK_NOMEMORY;
    }
}
