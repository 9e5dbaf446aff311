// Exports of the camera's lookup tables, Bayer multipliers and colour
// correction matrix (sensor family). The SDK caches none of them.
#include "vq4_cam.h"

#include "family_common.h"

#include "os/probe.h"

#include <algorithm>
#include <charconv>
#include <cstring>

using namespace nyx::sdk;

namespace {

// Turns each exported call into at most one camera telegram and unpacks the reply at fixed byte
// offsets. The exports at the end pass their arguments through guarded() to the helpers, and each
// helper builds a Frame that checks pointers and handle and supplies the error to return. The
// fields of telegrams and replies start at byte 4. Results reach the caller's memory only after
// the send has succeeded.
constexpr WORD kLutPacketBytes = 256;
constexpr WORD kMaxBayerMultiplier = 3999;
constexpr DWORD kBayerTimeoutMs = 10000;
constexpr std::size_t kLutDescriptionChars = 20;

// The result pointers are optional: count alone asks how many tables there are, and any other
// pointer asks for entry num. The count is written before num is compared with it, so a caller
// still gets the count when num turns out to be too high.
NYX_ErrorCode getLookupTableInfo(HANDLE ph, WORD num, WORD* count, char* desc, WORD descLen, WORD* id, BYTE* in,
                                 BYTE* outWidth, WORD* format) {
    const char* name = "NYX_GetLookupTableInfo";
    Frame f(ph, name);
    if (num == 0xFFFF) return refuse(name, "Check pointer and/or buffersize", NYX_ERROR_SDK_BADMEMORY);
    if (desc && !f.buffer(desc, descLen)) return f.result();
    if (!f.outputs({optionalOut(count), optionalOut(id), optionalOut(in), optionalOut(outWidth), optionalOut(format)}))
        return f.result();
    if (!f.handle()) return f.result();
    Telegram t(GET_LOOKUPTABLE_INFO, 5);
    Reply r;
    if (f.send(t, r, 267) != NYX_NOERROR) return f.result();
    const WORD tables = r.u16(4);
    if (count) *count = tables;
    if (desc || id || in || outWidth || format) {
        // the reply holds ten entries at most
        if (num >= tables || num >= 10) return refuse(name, "wLUTNum out of range", NYX_ERROR_SDK_WRONGVALUE);
        // Entries are 26 bytes long and start at byte 6, behind the table count. For num 2 the
        // entry begins at 58, with its identifier at 78, the widths at 80 and 81 and the format at
        // 82. The tenth entry ends at byte 265, inside the 267-byte reply.
        const std::size_t off = 6 + 26u * num;
        // The extra zero byte terminates a description that fills all 20 characters.
        char text[kLutDescriptionChars + 1] = {};
        std::memcpy(text, r.at(off), kLutDescriptionChars);
        const std::size_t len = std::strlen(text);
        // The terminator has to fit too: a 20-character text needs a descLen of 21. A refusal here
        // comes before the identifier, widths and format are written.
        if (desc && len >= descLen) return refuse(name, "Description buffer too small", NYX_ERROR_SDK_WRONGVALUE);
        if (desc) std::memcpy(desc, text, len + 1);
        if (id) *id = r.u16(off + 20);
        if (in) *in = r.u8(off + 22);
        if (outWidth) *outWidth = r.u8(off + 23);
        if (format) *format = r.u16(off + 24);
    } else if (!count) {
        // Not treated as an error: the telegram has been sent by now and the call succeeds.
        logText(kLogNoTimeStamp, "---NYX_GetLookupTableInfo All pointers are NULL. Eh! What's up, dude?\r\n");
    }
    return NYX_NOERROR;
}

// Either pointer may be null, but not both, since the call would then have nothing to deliver.
NYX_ErrorCode getActiveLookupTable(HANDLE ph, WORD* id, WORD* param) {
    const char* name = "NYX_GetActiveLookupTable";
    Frame f(ph, name);
    if (!id && !param) return refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    if (!f.outputs({optionalOut(id), optionalOut(param)})) return f.result();
    if (!f.handle()) return f.result();
    Telegram t(GET_LOOKUPTABLE, 5);
    Reply r;
    if (f.send(t, r, 9) != NYX_NOERROR) return f.result();
    if (id) *id = r.u16(4);
    if (param) *param = r.u16(6);
    return NYX_NOERROR;
}

// The camera's answer replaces the values passed in, so a caller must reload both words before
// repeating a request.
NYX_ErrorCode setActiveLookupTable(HANDLE ph, WORD* id, WORD* param) {
    Frame f(ph, "NYX_SetActiveLookupTable");
    // both are read and written back
    if (!f.writable(id, sizeof *id) || !f.writable(param, sizeof *param)) return f.result();
    if (!f.handle()) return f.result();
    Telegram t(SET_LOOKUPTABLE, 9);
    t.u16(4, *id).u16(6, *param);
    // The reply lands in the telegram's own buffer, which is why the results are copied out of t.
    if (f.sendInPlace(t, 9) != NYX_NOERROR) return f.result();
    std::memcpy(id, t.data() + 4, 2);
    std::memcpy(param, t.data() + 6, 2);
    return NYX_NOERROR;
}

// Sends a single packet of table data. The checks build on each other: data is probed for one byte
// first, and for its full extent only after length is known to be accessible and within the packet
// limit. On success all four words are overwritten from the reply, so set them again for the next
// packet.
NYX_ErrorCode loadLookupTable(HANDLE ph, WORD* id, WORD* packet, WORD* format, WORD* length, BYTE* data) {
    const char* name = "NYX_LoadLookupTable";
    Frame f(ph, name);
    if (!f.input(data, 1)) return f.result();
    if (!f.writable(id, 2) || !f.writable(packet, 2) || !f.writable(format, 2) || !f.writable(length, 2))
        return f.result();
    if (!f.handle()) return f.result();
    // one packet carries at most 256 bytes
    if (!f.limits(*length <= kLutPacketBytes)) return f.result();
    if (!f.input(data, *length)) return f.result();
    // The telegram keeps its full size even for a short packet: 12 bytes before the data, 256 of
    // data and one more make 269.
    Telegram t(LOAD_LOOKUPTABLE, 269);
    t.u16(4, *id).u16(6, *packet).u16(8, *format).u16(10, *length);
    t.put(12, data, *length);
    Reply r;
    if (f.send(t, r, 13) != NYX_NOERROR) return f.result();
    *id = r.u16(4);
    *packet = r.u16(6);
    *format = r.u16(8);
    *length = r.u16(10);
    return NYX_NOERROR;
}

NYX_ErrorCode getBayerMultiplier(HANDLE ph, WORD* mode, WORD* mul) {
    Frame f(ph, "NYX_GetBayerMultiplier");
    if (!f.outputs({out(mode)}) || !f.buffer(mul, 4 * sizeof(WORD))) return f.result();
    if (!f.handle()) return f.result();
    Telegram t(GET_BAYER_MULTIPLIER, 5);
    Reply r;
    if (f.send(t, r, 15) != NYX_NOERROR) return f.result();
    *mode = r.u16(4);
    // The four multipliers sit at bytes 6, 8, 10 and 12, right behind the mode.
    for (int i = 0; i < 4; ++i) mul[i] = r.u16(6 + 2 * i);
    return NYX_NOERROR;
}

NYX_ErrorCode setBayerMultiplier(HANDLE ph, WORD mode, WORD* mul) {
    const char* name = "NYX_SetBayerMultiplier";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    if (!f.limits(mode == 1 || mode == 2, "Check mode")) return f.result();
    if (!nyx::os::canRead(mul, 4 * sizeof(WORD)))
        return refuse(name, "Check pointer wMul (must be WORD wMul[4];)", NYX_ERROR_SDK_BADMEMORY);
    // The range test and the telegram both use this copy, so a change to the caller's array in
    // between cannot get an untested value sent.
    WORD m[4];
    std::memcpy(m, mul, sizeof m);
    if (!f.limits(std::all_of(m, m + 4, [](WORD v) { return v <= kMaxBayerMultiplier; }), "Check wMul[x]: 0...4000"))
        return f.result();
    Telegram t(SET_BAYER_MULTIPLIER, 15);
    t.u16(4, mode);
    for (int i = 0; i < 4; ++i) t.u16(6 + 2 * i, m[i]);
    Reply r;
    NYX_ErrorCode res;
    {
        // The inner block limits the guard's lifetime to this one send.
        LongCommandTimeout slow(f.camera(), kBayerTimeoutMs);
        res = f.send(t, r, 15);
    }
    return res == NYX_NOERROR ? NYX_NOERROR : f.result();
}

// A coefficient of eight characters: leading blanks skipped, the number ends
// at the first character that cannot continue it; independent of the locale.
double coefficient(const BYTE* field) {
    // The ninth byte stays zero, so strlen stops even when all eight characters are used.
    char text[9] = {};
    std::memcpy(text, field, 8);
    const char* p = text;
    const char* end = text + std::strlen(text);
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    // from_chars accepts a minus sign but no leading plus, so the plus is stepped over. The field
    // " +1.2500" gives 1.25.
    if (p < end && *p == '+') ++p;
    double v = 0.0;
    const auto res = std::from_chars(p, end, v);
    // A blank field, or one that is not a number, yields 0.0 and no error, so the caller cannot
    // tell it from a real zero.
    return res.ec == std::errc() ? v : 0.0;
}

NYX_ErrorCode getColorCorrectionMatrix(HANDLE ph, double* m) {
    Frame f(ph, "NYX_GetColorCorrectionMatrix");
    if (!f.buffer(m, 9 * sizeof(double))) return f.result();
    if (!f.handle()) return f.result();
    Telegram t(GET_COLOR_CORRECTION_MATRIX, 5);
    Reply r;
    if (f.send(t, r, 77) != NYX_NOERROR) return f.result();
    // The coefficients are text fields of eight characters from byte 4 on; the last one, i = 8,
    // starts at 68 and ends at 75 of the 77-byte reply.
    for (int i = 0; i < 9; ++i) m[i] = coefficient(r.at(4 + 8 * i));
    return NYX_NOERROR;
}

}  // namespace

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetLookupTableInfo(HANDLE ph, WORD wLUTNum, WORD* wNumberOfLuts,
                                                           char* Description, WORD wDescLen, WORD* wIdentifier,
                                                           BYTE* bInputWidth, BYTE* bOutputWidth, WORD* wFormat) {
    return guarded([&] {
        return getLookupTableInfo(ph, wLUTNum, wNumberOfLuts, Description, wDescLen, wIdentifier, bInputWidth,
                                  bOutputWidth, wFormat);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetActiveLookupTable(HANDLE ph, WORD* wIdentifier, WORD* wParameter) {
    return guarded([&] { return getActiveLookupTable(ph, wIdentifier, wParameter); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetActiveLookupTable(HANDLE ph, WORD* wIdentifier, WORD* wParameter) {
    return guarded([&] { return setActiveLookupTable(ph, wIdentifier, wParameter); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_LoadLookupTable(HANDLE ph, WORD* wIdentifier, WORD* wPacketNum,
                                                        WORD* wFormat, WORD* wLength, BYTE* bData) {
    return guarded([&] { return loadLookupTable(ph, wIdentifier, wPacketNum, wFormat, wLength, bData); });
}

// wMul must have room for four WORDs.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetBayerMultiplier(HANDLE ph, WORD* wMode, WORD* wMul) {
    return guarded([&] { return getBayerMultiplier(ph, wMode, wMul); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetBayerMultiplier(HANDLE ph, WORD wMode, WORD* wMul) {
    return guarded([&] { return setBayerMultiplier(ph, wMode, wMul); });
}

// Matrix must have room for nine doubles, filled in the order of the reply.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetColorCorrectionMatrix(HANDLE ph, double* Matrix) {
    return guarded([&] { return getColorCorrectionMatrix(ph, Matrix); });
}
