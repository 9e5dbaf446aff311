// The image family's setters and lists: bit alignment, hot-pixel correction
// and hot-pixel lists, white balance and colour settings, the interface
// output format and the HD-SDI replay of a segment.
#include "vq4_cam.h"

#include "family_common.h"
#include "sdk_config.h"

#include "os/probe.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace nyx::sdk;

// Part of the interface family; the transfer set-up is re-applied after the
// alignment changed when it is there.
#pragma weak NYX_SetTransferParameter

namespace {

// Applied to writing and clearing the lists; reading a list does not use it.
constexpr DWORD kListTimeoutMs = 10000;
// One page of a hot-pixel list. Its 64 pairs of two words take 256 bytes, from offset 12 in a read
// reply of 269 bytes and from offset 10 in a write telegram of 267 bytes.
constexpr int kPagePairs = 64;
constexpr WORD kColorSetSize = sizeof(NYX_ColorSet);
// Marks a slot of a page that holds no pixel, both in what is sent and in what the caller
// receives.
constexpr WORD kNoPixel = 0xFFFF;
const char* const kImageInvalidConnection = "Tried to call function, but handle is invalid.";

bool hasHotPixel(const NYX_Camera& c) { return (caps(c) & NYX_CAPS_HOT_PIXEL_CORRECTION) != 0; }

// Sets the alignment and then has the transfer set-up applied again, whose result becomes the
// result of the call.
NYX_ErrorCode setBitAlignment(HANDLE ph, WORD alignment) {
    Frame f(ph, "NYX_SetBitAlignment");
    if (!f.handle()) return f.result();
    if (!f.limits(alignment <= 1)) return f.result();
    NYX_Image& img = f.camera().strImage;
    Telegram t(SET_BIT_ALIGNMENT, 7);
    t.u16(4, alignment);
    Reply r;
    if (f.send(t, r, 7, IoRule::Probe) != NYX_NOERROR) {
        img.wBitAlignment = 0;
        // A dropped command does not end the call. The cached alignment stays 0 and the transfer
        // set-up is still applied.
        if (!f.commandDropped()) return f.result();
    } else {
        img.wBitAlignment = alignment;
    }
    // The symbol is declared weak, so its address is null when nothing defines it. Calling it
    // without this test would jump to address zero.
    if (&NYX_SetTransferParameter == nullptr) return NYX_NOERROR;
    return NYX_SetTransferParameter(ph, nullptr, 0);
}

// Sets the correction mode and caches the value that was sent, which can differ from the argument
// when the ini file disables the filter.
NYX_ErrorCode setHotPixelMode(HANDLE ph, WORD mode) {
    const char* name = "NYX_SetHotPixelCorrectionMode";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    NYX_Image& img = f.camera().strImage;
    if (!hasHotPixel(f.camera())) {
        img.wHotPixelMode = 0;
        return refuse(name, "Check availability", NYX_ERROR_SDK_NOTAVAILABLE);
    }
    // Only bits 0 and 8 may be set, so 0, 1, 0x0100 and 0x0101 pass.
    if (!f.limits((mode & ~0x0101u) == 0)) return f.result();
    if (initFlags().disableHotPixelFilter) {
        logText(0, "NYX_SetHotPixelCorrectionMode=on is disabled. See ini-file.\r\n");
        // Only bit 0 is taken away: 0x0101 is sent as 0x0100, and 1 as 0. The command still goes
        // out.
        mode = static_cast<WORD>(mode & ~1u);
    }
    Telegram t(SET_HOT_PIXEL_CORRECTION_MODE, 7);
    t.u16(4, mode);
    Reply r;
    if (f.send(t, r, 7, IoRule::Probe) != NYX_NOERROR) {
        img.wHotPixelMode = 0;
        return f.result();
    }
    img.wHotPixelMode = mode;
    return NYX_NOERROR;
}

// Reads a hot-pixel list page by page into two parallel arrays. With 150 valid pixels, pages 0 and
// 1 are full and page 2 holds 150 % 64 = 22. The rest of page 2 is filled with 0xFFFF, and array
// entries beyond the last page read stay zero.
NYX_ErrorCode readHotPixelList(HANDLE ph, WORD list, WORD arraySize, WORD* numValid, WORD* numMax, WORD* xs,
                               WORD* ys) {
    const char* name = "NYX_ReadHotPixelList";
    Frame f(ph, name);
    if (!nyx::os::canWrite(numValid, sizeof *numValid) || !nyx::os::canWrite(numMax, sizeof *numMax))
        return refuse(name, "Check pointer wNumValid and/or wNumMax", NYX_ERROR_SDK_BADMEMORY);
    *numValid = *numMax = 0;
    if (!f.handle()) return f.result();
    const std::size_t bytes = static_cast<std::size_t>(arraySize) * sizeof(WORD);
    // Either array may be null. One that is given is cleared over its whole length before the
    // camera is asked, so an early failure leaves no old entries in it.
    for (WORD* a : {xs, ys}) {
        if (a == nullptr) continue;
        if (!nyx::os::canWrite(a, bytes))
            return refuse(name, "Check pointer wHotPixX and/or wHotPixY", NYX_ERROR_SDK_BADMEMORY);
        std::memset(a, 0, bytes);
    }
    if (!f.available(hasHotPixel(f.camera()))) return f.result();
    int fullPages = 0;
    for (int page = 0;; ++page) {
        Telegram t(READ_HOT_PIXEL_LIST, 9);
        t.u16(4, list).u16(6, static_cast<WORD>(page));
        Reply r;
        if (f.send(t, r, 269, IoRule::Probe) != NYX_NOERROR) {
            const NYX_ErrorCode res = f.result();
            return masked(res) ? NYX_NOERROR : res;  // an excused failure keeps what arrived
        }
        *numValid = r.u16(8);
        *numMax = r.u16(10);
        // Without both arrays the caller wants only the counts, and the first page already brings
        // them.
        if (xs == nullptr || ys == nullptr) return NYX_NOERROR;
        // The number of full pages is fixed by the first reply, so the loop has a definite end
        // even if a later page reports another count.
        if (page == 0) fullPages = *numValid / kPagePairs;
        const int validHere = page < fullPages ? kPagePairs : *numValid % kPagePairs;
        for (int slot = 0; slot < kPagePairs; ++slot) {
            const std::size_t index = static_cast<std::size_t>(page) * kPagePairs + slot;
            // A short array ends the read early without an error. With 100 entries for 150 pixels
            // the call stops inside page 1, and numValid still says 150, which tells the caller
            // that more exist.
            if (index >= arraySize) return NYX_NOERROR;
            const bool valid = slot < validHere;
            xs[index] = valid ? r.u16(12 + 4 * slot) : kNoPixel;
            ys[index] = valid ? r.u16(14 + 4 * slot) : kNoPixel;
        }
        // The page after the full ones is the last. It is read even when the count is a multiple
        // of 64 and it holds no valid pixel.
        if (page >= fullPages) return NYX_NOERROR;
    }
}

// Writes a whole list page by page. The arrays, the capability and the connection are tested
// before the first page goes out, but a failure in between leaves the earlier pages sent.
NYX_ErrorCode writeHotPixelList(HANDLE ph, WORD list, WORD numValid, const WORD* xs, const WORD* ys) {
    const char* name = "NYX_WriteHotPixelList";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    const std::size_t bytes = static_cast<std::size_t>(numValid) * sizeof(WORD);
    // both arrays are read over the valid entries
    if (xs == nullptr || !nyx::os::canRead(xs, bytes) || ys == nullptr || !nyx::os::canRead(ys, bytes))
        return refuse(name, "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    NYX_Camera& cam = f.camera();
    if (!hasHotPixel(cam)) {
        // No list command is sent on this path, yet the command timeout of a connected camera is
        // set to its standard value.
        if (connected(cam)) setCommandTimeout(cam, kCommandTimeoutMs);
        return refuse(name, "Check availability", NYX_ERROR_SDK_NOTAVAILABLE);
    }
    if (!connected(cam)) return refuse(name, kImageInvalidConnection, NYX_ERROR_SDK_INVALIDHANDLE);
    NYX_ErrorCode result = NYX_NOERROR;
    {
        // The object lives to the end of this block, so the longer timeout covers all pages.
        LongCommandTimeout longer(cam, kListTimeoutMs);
        // There is always one page more than the full ones: 150 pixels take 3 pages, 64 take 2 and
        // an empty list takes 1. The last page may hold nothing but 0xFFFF pairs. The reader above
        // counts its pages the same way.
        const int pages = numValid / kPagePairs + 1;
        for (int page = 0; page < pages; ++page) {
            Telegram t(WRITE_HOT_PIXEL_LIST, 267);
            // Each page repeats the number of pixels in the whole list, not the number on that
            // page.
            t.u16(4, list).u16(6, static_cast<WORD>(page)).u16(8, numValid);
            for (int slot = 0; slot < kPagePairs; ++slot) {
                const std::size_t index = static_cast<std::size_t>(page) * kPagePairs + slot;
                // Tested before the arrays are read, because only the first numValid entries are
                // known to be readable.
                const bool valid = index < numValid;
                t.u16(10 + 4 * slot, valid ? xs[index] : kNoPixel);
                t.u16(12 + 4 * slot, valid ? ys[index] : kNoPixel);
            }
            Reply r;
            // A dropped command lets the loop go on to the next page. Other failures stop it, and
            // a masked one is then reported as success.
            if (f.send(t, r, 9, IoRule::Probe) != NYX_NOERROR && !f.commandDropped()) {
                result = masked(f.result()) ? NYX_NOERROR : f.result();
                break;
            }
        }
    }
    return result;
}

NYX_ErrorCode clearHotPixelList(HANDLE ph, WORD list, DWORD magic1, DWORD magic2) {
    const char* name = "NYX_ClearHotPixelList";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    NYX_Camera& cam = f.camera();
    if (!f.available(hasHotPixel(cam))) return f.result();
    if (!connected(cam)) return refuse(name, kImageInvalidConnection, NYX_ERROR_SDK_INVALIDHANDLE);
    LongCommandTimeout longer(cam, kListTimeoutMs);
    Telegram t(CLEAR_HOT_PIXEL_LIST, 15);
    // The two magic values are passed on as given. They are not tested here, so it is for the
    // camera to accept or refuse them.
    t.u16(4, list).u32(6, magic1).u32(10, magic2);
    Reply r;
    f.send(t, r, 7, IoRule::Probe);
    return masked(f.result()) ? NYX_NOERROR : f.result();
}

// Starts a white balance with up to four parameters. Missing ones are sent as zero: a count of 2
// sends the two given values and two zeros, and a null pointer sends four zeros. A count above 4
// is cut to 4.
NYX_ErrorCode doWhiteBalance(HANDLE ph, WORD mode, const WORD* params, WORD count) {
    Frame f(ph, "NYX_DoWhiteBalance");
    const WORD used = std::min<WORD>(count, 4);
    // the debug heap's fill pattern stands for an uninitialised pointer
    if (reinterpret_cast<std::uintptr_t>(params) == 0xCCCCCCCCu) return refuse(f.name(), "Check pointer", NYX_ERROR_SDK_BADMEMORY);
    if (params && used && !f.input(params, used * sizeof(WORD))) return f.result();
    if (!f.handle()) return f.result();
    Telegram t(DO_WHITE_BALANCE, 15);
    t.u16(4, mode);
    for (WORD i = 0; i < 4; ++i) t.u16(6 + 2 * i, params && i < used ? params[i] : 0);
    Reply r;
    f.send(t, r, 15);
    return f.result();
}

// Reads the colour settings into the cache and copies them behind the caller's wSize. The record
// is cleared before the handle is tested, so a call with a wrong handle returns it cleared too.
NYX_ErrorCode getColorSettings(HANDLE ph, NYX_ColorSet* cs) {
    const char* name = "NYX_GetColorSettings";
    Frame f(ph, name);
    if (!f.writable(cs, sizeof(WORD))) return f.result();
    const WORD size = cs->wSize;
    // cleared within the structure this export knows, whatever wSize says
    const WORD clear = std::min(size, kColorSetSize);
    // Sizes up to 2 cover no more than wSize itself, so there is nothing to clear, and the
    // subtraction below cannot go negative.
    if (clear > 2) {
        if (!f.writable(cs, clear)) return f.result();
        std::memset(reinterpret_cast<BYTE*>(cs) + 2, 0, clear - 2u);
    }
    if (!f.handle()) return f.result();
    if (size < kColorSetSize) logText(0, "---NYX_GetColorSettings Check wSize parameter\r\n");
    if (!f.structSize(size, kColorSetSize)) return f.result();
    NYX_ColorSet& cache = f.camera().strImage.strColorSet;
    Telegram t(GET_COLOR_SETTINGS, 7);
    t.u16(4, 0);
    Reply r;
    const NYX_ErrorCode res = f.send(t, r, 39);
    // After a failed read the cache is filled with zeros, and the copy that follows hands these to
    // the caller along with the error.
    for (int i = 0; i < NYX_COLOR_VALUES; ++i) cache.wColorValues[i] = res == NYX_NOERROR ? r.u16(4 + 2 * i) : 0;
    std::memcpy(reinterpret_cast<BYTE*>(cs) + 2, reinterpret_cast<const BYTE*>(&cache) + 2, size - 2u);
    return f.result();
}

// Sends the colour settings and writes the values from the camera's answer to both the cache and
// the caller's record. That is why the record has to be writable although this is a setter.
NYX_ErrorCode setColorSettings(HANDLE ph, NYX_ColorSet* cs) {
    const char* name = "NYX_SetColorSettings";
    Frame f(ph, name);
    if (!f.writable(cs, sizeof(WORD))) return f.result();
    if (!f.handle()) return f.result();
    // The size must match exactly here, since all values are sent and all are written back.
    if (cs->wSize != kColorSetSize) return refuse(name, "Check wSize parameter", NYX_ERROR_SDK_STRUCTSIZE);
    if (!f.writable(cs, kColorSetSize)) return f.result();
    Telegram t(SET_COLOR_SETTINGS, 39);
    for (int i = 0; i < NYX_COLOR_VALUES; ++i) t.u16(4 + 2 * i, cs->wColorValues[i]);
    Reply r;
    if (f.send(t, r, 39) != NYX_NOERROR) return f.result();
    NYX_ColorSet& cache = f.camera().strImage.strColorSet;
    for (int i = 0; i < NYX_COLOR_VALUES; ++i) cache.wColorValues[i] = r.u16(4 + 2 * i);
    // The copy starts behind wSize, so the caller's size is not overwritten by the cached one.
    std::memcpy(reinterpret_cast<BYTE*>(cs) + 2, reinterpret_cast<const BYTE*>(&cache) + 2, kColorSetSize - 2u);
    return NYX_NOERROR;
}

// dest works both ways: its value tells the camera which interface is meant, and the answer
// replaces it. It is therefore tested apart from the pure outputs, and the caller must set it
// before the call.
NYX_ErrorCode getOutputFormat(HANDLE ph, WORD* dest, WORD* format, WORD* reserved1, WORD* reserved2) {
    Frame f(ph, "NYX_GetInterfaceOutputFormat");
    if (!f.handle()) return f.result();
    if (!f.writable(dest, sizeof *dest)) return f.result();
    if (!f.outputs({optionalOut(format), optionalOut(reserved1), optionalOut(reserved2)})) return f.result();
    Telegram t(GET_INTERFACE_OUTPUT_FORMAT, 7);
    t.u16(4, *dest);
    Reply r;
    if (f.send(t, r, 13) != NYX_NOERROR) return f.result();
    *dest = r.u16(4);
    // These three pointers are optional, so each is tested before it is written.
    if (format) *format = r.u16(6);
    if (reserved1) *reserved1 = r.u16(8);
    if (reserved2) *reserved2 = r.u16(10);
    return NYX_NOERROR;
}

NYX_ErrorCode setOutputFormat(HANDLE ph, WORD dest, WORD format, WORD reserved1, WORD reserved2) {
    Frame f(ph, "NYX_SetInterfaceOutputFormat");
    if (!f.handle()) return f.result();
    // Nonzero reserved values only cause a warning in the log. They are still sent as given.
    if (reserved1 != 0 || reserved2 != 0)
        logText(0, "---Warning NYX_SetInterfaceOutputFormat wReserved is not zero!!! Set to zero please.\r\n");
    Telegram t(SET_INTERFACE_OUTPUT_FORMAT, 13);
    t.u16(4, dest).u16(6, format).u16(8, reserved1).u16(10, reserved2);
    Reply r;
    f.send(t, r, 13);
    return f.result();
}

// Passes the replay request on to the camera. Segment, range and start position are not tested
// here and nothing is cached, so the result comes from the command alone.
NYX_ErrorCode playImages(HANDLE ph, WORD segment, WORD iface, WORD mode, WORD speed, DWORD low, DWORD high,
                         DWORD start) {
    Frame f(ph, "NYX_PlayImagesFromSegmentHDSDI");
    if (!f.handle()) return f.result();
    Telegram t(PLAY_IMAGES_FROM_SEGMENT, 25);
    // Four words fill offsets 4 to 11, and the three double words follow at 12, 16 and 20.
    t.u16(4, segment).u16(6, iface).u16(8, mode).u16(10, speed).u32(12, low).u32(16, high).u32(20, start);
    Reply r;
    f.send(t, r, 25);
    return f.result();
}

// Reads the replay state. Both values come straight from the camera on each call, since the camera
// object keeps no copy of them here.
NYX_ErrorCode getPlayPosition(HANDLE ph, WORD* status, DWORD* position) {
    Frame f(ph, "NYX_GetPlayPositionHDSDI");
    if (!f.outputs({out(status), out(position)})) return f.result();
    if (!f.handle()) return f.result();
    Reply r;
    if (f.send(Telegram(GET_PLAY_POSITION, 5), r, 11) != NYX_NOERROR) return f.result();
    *status = r.u16(4);
    *position = r.u32(6);
    return NYX_NOERROR;
}

}  // namespace

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetBitAlignment(HANDLE ph, WORD wBitAlignment) {
    return guarded([&] { return setBitAlignment(ph, wBitAlignment); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetHotPixelCorrectionMode(HANDLE ph, WORD wHotPixelMode) {
    return guarded([&] { return setHotPixelMode(ph, wHotPixelMode); });
}

// Pass null for both arrays to learn the counts first, then call again with arrays of a suitable
// length.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_ReadHotPixelList(HANDLE ph, WORD wListNo, WORD wArraySize, WORD* wNumValid,
                                                          WORD* wNumMax, WORD* wHotPixX, WORD* wHotPixY) {
    return guarded([&] { return readHotPixelList(ph, wListNo, wArraySize, wNumValid, wNumMax, wHotPixX, wHotPixY); });
}

// The arrays are only read, although the exported signature does not declare them const.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_WriteHotPixelList(HANDLE ph, WORD wListNo, WORD wNumValid, WORD* wHotPixX,
                                                           WORD* wHotPixY) {
    return guarded([&] { return writeHotPixelList(ph, wListNo, wNumValid, wHotPixX, wHotPixY); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_ClearHotPixelList(HANDLE ph, WORD wListNo, DWORD dwMagic1, DWORD dwMagic2) {
    return guarded([&] { return clearHotPixelList(ph, wListNo, dwMagic1, dwMagic2); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_DoWhiteBalance(HANDLE ph, WORD wMode, WORD* wParam, WORD wParamLen) {
    return guarded([&] { return doWhiteBalance(ph, wMode, wParam, wParamLen); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetColorSettings(HANDLE ph, NYX_ColorSet* strColorSet) {
    return guarded([&] { return getColorSettings(ph, strColorSet); });
}

// On success the record comes back with the values the camera answered, so a caller should not
// expect its input to be unchanged.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetColorSettings(HANDLE ph, NYX_ColorSet* strColorSet) {
    return guarded([&] { return setColorSettings(ph, strColorSet); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetInterfaceOutputFormat(HANDLE ph, WORD* wDestInterface, WORD* wFormat,
                                                                  WORD* wReserved1, WORD* wReserved2) {
    return guarded([&] { return getOutputFormat(ph, wDestInterface, wFormat, wReserved1, wReserved2); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetInterfaceOutputFormat(HANDLE ph, WORD wDestInterface, WORD wFormat,
                                                                  WORD wReserved1, WORD wReserved2) {
    return guarded([&] { return setOutputFormat(ph, wDestInterface, wFormat, wReserved1, wReserved2); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_PlayImagesFromSegmentHDSDI(HANDLE ph, WORD wSegment, WORD wInterface,
                                                                    WORD wMode, WORD wSpeed, DWORD dwRangeLow,
                                                                    DWORD dwRangeHigh, DWORD dwStartPos) {
    return guarded(
        [&] { return playImages(ph, wSegment, wInterface, wMode, wSpeed, dwRangeLow, dwRangeHigh, dwStartPos); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetPlayPositionHDSDI(HANDLE ph, WORD* wStatus, DWORD* dwPlayPosition) {
    return guarded([&] { return getPlayPosition(ph, wStatus, dwPlayPosition); });
}
