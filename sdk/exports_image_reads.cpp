// The image family's reads that the open sequence needs: what the memory
// segments hold, bit alignment, hot-pixel correction mode, metadata mode and
// NYX_GetImageStruct, which fills their caches.
#include "vq4_cam.h"

#include "family_common.h"

#include <cstring>

using namespace nyx::sdk;

namespace {

constexpr WORD kImageSize = sizeof(NYX_Image);
constexpr WORD kSegmentSize = sizeof(NYX_Segment);

// Cameras with this capability bit have no segments to ask about, so the segment reads below send
// no command to them.
bool noCameraMemory(const NYX_Camera& c) { return (caps(c) & NYX_CAPS_NO_RECORDER) != 0; }
bool softRoiOnExportsImageReads(const NYX_Camera& c) { return (c.strAPIManager.wAPIFlags & NYX_APIFLAG_SOFTROI) != 0; }

// Clears only the values the camera reports. The soft ROI fields are left alone, because they are
// not read from the camera here and could not be refilled.
void clearSegmentGeometry(NYX_Segment& s) {
    s.wXRes = s.wYRes = s.wBinHorz = s.wBinVert = 0;
    s.wRoiX0 = s.wRoiY0 = s.wRoiX1 = s.wRoiY1 = 0;
}

// Works out the soft ROI size from its corners, which both belong to the region: X0 = 1 and X1 =
// 1280 give a width of 1280. A doubled region counts its rows twice, so Y0 = 1 and Y1 = 512 give
// 1024. Corners that are all zero give 1 by 1.
void softRoiSize(NYX_Segment& s) {
    s.wSoftRoiWidth = static_cast<WORD>(s.wSoftRoiX1 - s.wSoftRoiX0 + 1);
    s.wSoftRoiHeight = static_cast<WORD>(s.wSoftRoiY1 - s.wSoftRoiY0 + 1);
    if (s.wSoftRoiDouble == 1) s.wSoftRoiHeight = static_cast<WORD>(s.wSoftRoiHeight * 2);
}

// Reads the geometry of one segment into the cache and copies the cache to the caller. The copy is
// made on failure too, so after the argument tests the outputs match the cache whatever the
// result.
NYX_ErrorCode getSegmentImageSettings(HANDLE ph, WORD segment, WORD* xRes, WORD* yRes, WORD* binH, WORD* binV,
                                      WORD* x0, WORD* y0, WORD* x1, WORD* y1) {
    const char* name = "NYX_GetSegmentImageSettings";
    Frame f(ph, name);
    if (!f.outputs({out(xRes), out(yRes), out(binH), out(binV), out(x0), out(y0), out(x1), out(y1)}))
        return f.result();
    if (!f.handle()) return f.result();
    // Segments count from 1 and the cache from 0. This test has to come before the subtraction
    // that forms the index.
    if (!f.limits(segment >= 1 && segment <= 4, "CheckSegmentParameter")) return f.result();
    NYX_Camera& cam = f.camera();
    NYX_Segment& s = cam.strImage.strSegment[segment - 1];
    // This result stands when the camera has no memory and no command is sent; otherwise the
    // result of the command replaces it.
    NYX_ErrorCode res = NYX_ERROR_SDK_NORECORDERMEMORY;
    // Cleared ahead of the command, so that a failed read leaves zeros and not the geometry of an
    // earlier call.
    clearSegmentGeometry(s);
    if (!noCameraMemory(cam)) {
        Telegram t(GET_SEGMENT_IMAGE_SETTINGS, 7);
        t.u16(4, segment);
        Reply r;
        res = f.send(t, r, 23);
        if (res == NYX_NOERROR) {
            s.wXRes = r.u16(6);
            s.wYRes = r.u16(8);
            s.wBinHorz = r.u16(10);
            s.wBinVert = r.u16(12);
            s.wRoiX0 = r.u16(14);
            s.wRoiY0 = r.u16(16);
            s.wRoiX1 = r.u16(18);
            s.wRoiY1 = r.u16(20);
        }
    }
    if (softRoiOnExportsImageReads(cam)) softRoiSize(s);
    *xRes = s.wXRes;
    *yRes = s.wYRes;
    *binH = s.wBinHorz;
    *binV = s.wBinVert;
    *x0 = s.wRoiX0;
    *y0 = s.wRoiY0;
    *x1 = s.wRoiX1;
    *y1 = s.wRoiY1;
    return res;
}

// Reads how many images a segment holds and how many it can hold. It works like the geometry read:
// the cache is cleared first, filled only on success and then copied to the caller together with
// the result.
NYX_ErrorCode getImagesInSegment(HANDLE ph, WORD segment, DWORD* count, DWORD* capacity) {
    Frame f(ph, "NYX_GetNumberOfImagesInSegment");
    if (!f.outputs({out(count), out(capacity)})) return f.result();
    if (!f.handle()) return f.result();
    if (!f.limits(segment >= 1 && segment <= 4, "CheckSegmentParameter")) return f.result();
    NYX_Camera& cam = f.camera();
    NYX_Segment& s = cam.strImage.strSegment[segment - 1];
    s.dwImageCount = s.dwImageCapacity = 0;
    NYX_ErrorCode res = NYX_ERROR_SDK_NORECORDERMEMORY;
    if (!noCameraMemory(cam)) {
        Telegram t(GET_NUMBER_OF_IMAGES_IN_SEGMENT, 7);
        t.u16(4, segment);
        Reply r;
        res = f.send(t, r, 15);
        if (res == NYX_NOERROR) {
            s.dwImageCount = r.u32(6);
            s.dwImageCapacity = r.u32(10);
        }
    }
    *count = s.dwImageCount;
    *capacity = s.dwImageCapacity;
    return res;
}

// Fills a segment record by calling the two segment exports on a local copy. The caller's record
// is written only at the end, so an error that stops the call leaves it as it was.
NYX_ErrorCode getSegmentStruct(HANDLE ph, WORD segment, NYX_Segment* seg) {
    const char* name = "NYX_GetSegmentStruct";
    Frame f(ph, name);
    if (!f.writable(seg, sizeof(WORD))) return f.result();
    if (!f.handle()) return f.result();
    if (!f.limits(segment >= 1 && segment <= 4, "CheckSegmentParameter")) return f.result();
    WORD size = 0;
    std::memcpy(&size, seg, sizeof size);
    // Shorter records are accepted. The lower limit leaves at least one byte behind wSize, and the
    // upper one keeps the copy into w within its bounds.
    if (size < 3 || size > kSegmentSize) return refuseBare(name, NYX_ERROR_SDK_STRUCTSIZE);
    if (!f.writable(seg, size)) return f.result();
    NYX_Segment w;
    // Clearing first gives the fields beyond a short caller's record a defined value.
    std::memset(&w, 0, sizeof w);
    std::memcpy(&w, seg, size);
    NYX_ErrorCode r = NYX_GetSegmentImageSettings(ph, segment, &w.wXRes, &w.wYRes, &w.wBinHorz, &w.wBinVert,
                                                  &w.wRoiX0, &w.wRoiY0, &w.wRoiX1, &w.wRoiY1);
    // stops decides which codes end the call. With other codes the work goes on and the call
    // finishes with NYX_NOERROR, using the values the exports delivered.
    if (!stops(r)) r = NYX_GetNumberOfImagesInSegment(ph, segment, &w.dwImageCount, &w.dwImageCapacity);
    if (stops(r)) return r;
    NYX_Camera& cam = f.camera();
    if (softRoiOnExportsImageReads(cam)) {
        // The soft ROI corners exist only in the cache. The size is worked out again in the local
        // copy, because the two exports have no outputs for it.
        const NYX_Segment& cached = cam.strImage.strSegment[segment - 1];
        w.wSoftRoiX0 = cached.wSoftRoiX0;
        w.wSoftRoiY0 = cached.wSoftRoiY0;
        w.wSoftRoiX1 = cached.wSoftRoiX1;
        w.wSoftRoiY1 = cached.wSoftRoiY1;
        w.wSoftRoiDouble = cached.wSoftRoiDouble;
        softRoiSize(w);
    }
    // only the fields within the caller's size are written
    std::memcpy(reinterpret_cast<BYTE*>(seg) + 2, reinterpret_cast<const BYTE*>(&w) + 2, size - 2u);
    return NYX_NOERROR;
}

// Reads the alignment and caches it. getMetaData later uses the cached value to choose how it
// extracts the record, so a failed read sets it back to 0.
NYX_ErrorCode getBitAlignment(HANDLE ph, WORD* alignment) {
    Frame f(ph, "NYX_GetBitAlignment");
    if (!f.outputs({out(alignment)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Image& img = f.camera().strImage;
    Reply r;
    if (f.send(Telegram(GET_BIT_ALIGNMENT, 5), r, 7, IoRule::Probe) != NYX_NOERROR) {
        img.wBitAlignment = 0;
        return f.result();
    }
    img.wBitAlignment = *alignment = r.u16(4);
    return NYX_NOERROR;
}

NYX_ErrorCode getHotPixelMode(HANDLE ph, WORD* mode) {
    Frame f(ph, "NYX_GetHotPixelCorrectionMode");
    if (!f.outputs({out(mode)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Image& img = f.camera().strImage;
    // A camera without the correction is refused before any command is sent, and its cached mode
    // is set to 0.
    if (!(caps(f.camera()) & NYX_CAPS_HOT_PIXEL_CORRECTION)) {
        img.wHotPixelMode = 0;
        return refuse("NYX_GetHotPixelCorrectionMode", "Check availability", NYX_ERROR_SDK_NOTAVAILABLE);
    }
    Reply r;
    if (f.send(Telegram(GET_HOT_PIXEL_CORRECTION_MODE, 5), r, 7, IoRule::Probe) != NYX_NOERROR) {
        img.wHotPixelMode = 0;
        return f.result();
    }
    img.wHotPixelMode = *mode = r.u16(4);
    return NYX_NOERROR;
}

void clearMetadata(NYX_Recording& rec) { rec.wMetaDataMode = rec.wMetaDataSize = rec.wMetaDataVersion = 0; }

NYX_ErrorCode getMetaDataMode(HANDLE ph, WORD* mode, WORD* size, WORD* version) {
    Frame f(ph, "NYX_GetMetaDataMode");
    if (!f.outputs({out(mode), out(size), out(version)})) return f.result();
    if (!f.handle()) return f.result();
    if (!f.available((caps(f.camera()) & NYX_CAPS_METADATA) != 0)) return f.result();
    NYX_Recording& rec = f.camera().strRecording;
    // Clearing before the command means that a failed read leaves metadata marked as off in the
    // cache.
    clearMetadata(rec);
    Reply r;
    if (f.send(Telegram(GET_METADATA_MODE, 5), r, 15) != NYX_NOERROR) return f.result();
    // The words at offsets 6 and 8 of the reply are not used; size and version follow at 10 and
    // 12.
    rec.wMetaDataMode = *mode = r.u16(4);
    rec.wMetaDataSize = *size = r.u16(10);
    rec.wMetaDataVersion = *version = r.u16(12);
    return NYX_NOERROR;
}

// Collects the four segment records, the bit alignment and the hot-pixel mode in one structure and
// refreshes the metadata cache on the way. Each part is read through its own export, so the cached
// values are renewed as well.
NYX_ErrorCode getImageStruct(HANDLE ph, NYX_Image* s) {
    const char* name = "NYX_GetImageStruct";
    Frame f(ph, name);
    if (!f.writable(s, sizeof(WORD))) return f.result();
    if (!f.handle()) return f.result();
    WORD size = 0;
    std::memcpy(&size, s, sizeof size);
    if (size < 3 || size > kImageSize) return refuseBare(name, NYX_ERROR_SDK_STRUCTSIZE);
    if (!f.writable(s, size)) return f.result();
    // filled in a full copy: a shorter structure gets its own bytes only, and
    // a segment record beyond it has no size
    NYX_Image w;
    std::memset(&w, 0, sizeof w);
    std::memcpy(&w, s, size);
    NYX_Camera& cam = f.camera();
    // Copies back as many bytes as the caller's structure has and returns the given code. It also
    // runs on errors, so the caller keeps the parts read before the failure.
    auto done = [&](NYX_ErrorCode res) {
        std::memcpy(s, &w, size);
        return res;
    };

    NYX_ErrorCode r = NYX_NOERROR;
    for (WORD seg = 1; seg <= 4; ++seg) {
        // Each segment record needs its own wSize, set by the caller. A record whose size is
        // missing is refused by getSegmentStruct, and that ends the collection here.
        if ((r = NYX_GetSegmentStruct(ph, seg, &w.strSegment[seg - 1])) != NYX_NOERROR) return done(r);
    }
    // Each read below replaces r, so the code judged at the end is that of the last read that ran.
    r = NYX_GetBitAlignment(ph, &w.wBitAlignment);
    if (caps(cam) & NYX_CAPS_HOT_PIXEL_CORRECTION) {
        r = NYX_GetHotPixelCorrectionMode(ph, &w.wHotPixelMode);
        // Masked codes and a correction that is not available do not count as failures of the
        // whole structure.
        if (masked(r)) r = NYX_NOERROR;
        if (r == NYX_ERROR_SDK_NOTAVAILABLE) {
            w.wHotPixelMode = 0;
            r = NYX_NOERROR;
        }
    } else {
        w.wHotPixelMode = 0;
    }
    if (caps(cam) & NYX_CAPS_METADATA) {
        // The structure has no place for these three values. The call is made for its effect on
        // strRecording, and the locals only satisfy its output pointers.
        WORD mode = 0, msize = 0, version = 0;
        r = NYX_GetMetaDataMode(ph, &mode, &msize, &version);
    } else {
        clearMetadata(cam.strRecording);
    }
    if (masked(r)) return done(NYX_NOERROR);
    // A camera that turns out not to offer metadata still gives a complete structure, so the cache
    // is cleared and the call succeeds.
    if (r == NYX_ERROR_SDK_NOTAVAILABLE) {
        clearMetadata(cam.strRecording);
        return done(NYX_NOERROR);
    }
    return done(r);
}

}  // namespace

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetSegmentImageSettings(HANDLE ph, WORD wSegment, WORD* wXRes, WORD* wYRes,
                                                                WORD* wBinHorz, WORD* wBinVert, WORD* wRoiX0,
                                                                WORD* wRoiY0, WORD* wRoiX1, WORD* wRoiY1) {
    return guarded([&] {
        return getSegmentImageSettings(ph, wSegment, wXRes, wYRes, wBinHorz, wBinVert, wRoiX0, wRoiY0, wRoiX1,
                                       wRoiY1);
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetNumberOfImagesInSegment(HANDLE ph, WORD wSegment, DWORD* dwImageCount,
                                                                   DWORD* dwImageCapacity) {
    return guarded([&] { return getImagesInSegment(ph, wSegment, dwImageCount, dwImageCapacity); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetSegmentStruct(HANDLE ph, WORD wSegment, NYX_Segment* strSegment) {
    return guarded([&] { return getSegmentStruct(ph, wSegment, strSegment); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetBitAlignment(HANDLE ph, WORD* wBitAlignment) {
    return guarded([&] { return getBitAlignment(ph, wBitAlignment); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetHotPixelCorrectionMode(HANDLE ph, WORD* wHotPixelMode) {
    return guarded([&] { return getHotPixelMode(ph, wHotPixelMode); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetMetaDataMode(HANDLE ph, WORD* wMetaDataMode, WORD* wMetaDataSize,
                                                        WORD* wMetaDataVersion) {
    return guarded([&] { return getMetaDataMode(ph, wMetaDataMode, wMetaDataSize, wMetaDataVersion); });
}

// The caller must set wSize in the structure and in each of its segment records before the call.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetImageStruct(HANDLE ph, NYX_Image* strImage) {
    return guarded([&] { return getImageStruct(ph, strImage); });
}
