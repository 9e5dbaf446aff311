// The software ROI (switch, registry keep) and the image geometry announced
// to the interface library: NYX_EnableSoftROI, NYX_SetImageParameters and
// its older form NYX_CamLinkSetImageParameters.
#include "vq4_cam.h"

#include "buffers.h"
#include "family_common.h"
#include "recorder_memory.h"
#include "softroi_registry.h"

#include <cstring>

using namespace nyx::sdk;

namespace {

// Both permitted bits. enableSoftRoi refuses a call carrying a bit outside this mask before it
// touches any camera state.
constexpr WORD kSoftRoiFlagsAllowed = NYX_SOFTROI_ON | NYX_SOFTROI_KEEP_LIVE;

// The switch lives in the camera's API flags. Both geometry exports ask here whether to send a
// plain image size or a cut-out record.
bool softRoiActive(const NYX_Camera& c) { return (c.strAPIManager.wAPIFlags & NYX_APIFLAG_SOFTROI) != 0; }

// Segments are numbered from 1, the array from 0: wActSeg 3 gives strSegment[2]. A value outside 1
// to 4 falls back to segment 1, which keeps the index inside the array.
NYX_Segment& activeSegment(NYX_Camera& c) {
    int act = c.strStorage.wActSeg;
    if (act < 1 || act > 4) act = 1;
    return c.strImage.strSegment[act - 1];
}

// Switching off saves the settings and clears the steps and the flag. Switching on needs the
// library's entry point, sets the steps, seeds an unset live rectangle from the camera ROI,
// refreshes the four segments of a camera with recorder memory and finally calls loadLiveSoftRoi
// unless the caller keeps the live rectangle.
NYX_ErrorCode enableSoftRoi(HANDLE ph, WORD flags) {
    const char* name = "NYX_EnableSoftROI";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    if (flags & ~kSoftRoiFlagsAllowed) return refuse(name, "Wrong value. Check wSoftROIFlags.", NYX_ERROR_SDK_WRONGVALUE);
    NYX_Camera& cam = f.camera();
    NYX_APIManagement& api = cam.strAPIManager;
    NYX_Description& desc = cam.strSensor.strDescription;

    // Only the ON bit decides, so KEEP_LIVE without ON also switches off.
    if ((flags & NYX_SOFTROI_ON) == 0) {
        // Saving has to come before the flag is cleared below, because the flag tells whether
        // there is something to save. A second switch-off in a row therefore does not save again.
        if (softRoiActive(cam)) saveSoftRoiSettings(&cam);
        desc.wSoftRoiHorzStepDESC = desc.wSoftRoiVertStepDESC = 0;
        api.wAPIFlags &= static_cast<WORD>(~NYX_APIFLAG_SOFTROI);
        logText(0, "NYX_EnableSoftROI: SoftROI is disabled.\r\n");
        return NYX_NOERROR;
    }

    // With the flag cleared here, later geometry calls take the plain Set_Image_Parameters path
    // instead of reaching for an entry the library lacks.
    if (api.strEntryPoints.Set_SoftROI_Parameters == nullptr) {
        api.wAPIFlags &= static_cast<WORD>(~NYX_APIFLAG_SOFTROI);
        logText(NYX_ERROR_SDK_NOTAVAILABLE,
                "---NYX_EnableSoftROI error: SoftROI is not enabled, because the interface dll does not support it.\r\n");
        return NYX_ERROR_SDK_NOTAVAILABLE;
    }
    api.wAPIFlags = NYX_APIFLAG_SOFTROI;
    // A direction gets a software step only where the camera reports a nonzero ROI step of its
    // own. Camera type 0x1300 moves in horizontal steps of 4, the others in steps of 1.
    if (desc.wRoiHorzStepDESC != 0) desc.wSoftRoiHorzStepDESC = cameraType(cam) == 0x1300 ? 4 : 1;
    if (desc.wRoiVertStepDESC != 0) desc.wSoftRoiVertStepDESC = 1;
    logText(0, "NYX_EnableSoftROI: SoftROI is enabled.\r\n");

    // Four zeros mean that no live rectangle is set yet. It then starts as the whole camera ROI; a
    // rectangle that is already there stays untouched.
    if (api.wSoftRoiX0 == 0 && api.wSoftRoiY0 == 0 && api.wSoftRoiX1 == 0 && api.wSoftRoiY1 == 0) {
        NYX_Sensor& s = cam.strSensor;
        Telegram t(GET_ROI, 5);
        Reply r;
        // A failed read sets the sensor ROI to zeros and the live rectangle with it. The error
        // goes to the log line below, while the call carries on with its own result.
        const NYX_ErrorCode res = f.send(t, r, 13);
        if (res == NYX_NOERROR) {
            s.wRoiX0 = r.u16(4);
            s.wRoiY0 = r.u16(6);
            s.wRoiX1 = r.u16(8);
            s.wRoiY1 = r.u16(10);
        } else {
            s.wRoiX0 = s.wRoiY0 = s.wRoiX1 = s.wRoiY1 = 0;
        }
        api.wSoftRoiX0 = s.wRoiX0;
        api.wSoftRoiY0 = s.wRoiY0;
        api.wSoftRoiX1 = s.wRoiX1;
        api.wSoftRoiY1 = s.wRoiY1;
        logText(res, "NYX_EnableSoftROI: SoftROI re-initialized.\r\n");
    }

    NYX_ErrorCode result = NYX_NOERROR;
    if (HasRecorderMemory(cam)) {
        for (WORD seg = 1; seg <= 4; ++seg) {
            // the segment's own fields as outputs: its software ROI starts
            // as its camera ROI and size
            NYX_Segment& s = cam.strImage.strSegment[seg - 1];
            result = NYX_GetSegmentImageSettings(ph, seg, &s.wSoftRoiWidth, &s.wSoftRoiHeight, &s.wBinHorz,
                                                 &s.wBinVert, &s.wSoftRoiX0, &s.wSoftRoiY0, &s.wSoftRoiX1,
                                                 &s.wSoftRoiY1);
            // This has to follow the read above, which has just reset the software fields to the
            // full camera geometry. The read counts segments from 1, this call from 0, so segment
            // 4 is passed as 3.
            narrowSegmentSoftRoi(cam, seg - 1);
        }
    }
    // KEEP_LIVE leaves the live rectangle as it stands, including one seeded from the camera ROI a
    // moment ago.
    if (flags & NYX_SOFTROI_KEEP_LIVE) return result;
    loadLiveSoftRoi(cam);
    return result;
}

// One text serves success and failure; the result code picks the wording. The flags of the record
// are not printed, so double image shows up in the log only through the line counts.
void logSoftRoi(const char* exportName, HANDLE ph, WORD x, WORD y, NYX_ErrorCode r, const VQ4_SoftROIStruct& p) {
    logFormat(r,
              "%s (Set_SoftROI_Parameters) Handle:%p\r\nX %d Y %d %s: %X\r\nCamerax: %u Cameray: %u x: %u y: %u "
              "Skipx: %u Skipy: %u meta l.: %u meta off.: %u\r\n",
              exportName, ph, x, y, r == NYX_NOERROR ? "Everything OK" : "Found ---Error", r, p.dwCameraX,
              p.dwCameraY, p.dwX, p.dwY, p.dwSkipX, p.dwSkipY, p.dwMetaLines, p.dwMetaOffset);
}

// Without the software ROI: the plain geometry to Set_Image_Parameters.
NYX_ErrorCode plainImageParameters(const char* exportName, HANDLE ph, NYX_Camera& cam, WORD x, WORD y) {
    NYX_APIManagement& api = cam.strAPIManager;
    // A library without this entry has nothing to be told, which counts as success. The connection
    // is tested after this, so such a library succeeds without a connected interface too.
    if (api.strEntryPoints.Set_Image_Parameters == nullptr) return NYX_NOERROR;
    if (!interfaceConnected(cam))
        return refuse(exportName, "Tried to call function Set_Image_Parameters, but handle is invalid.",
                      NYX_ERROR_SDK_INVALIDHANDLE);
    VQ4_ImageParamStruct p;
    // Fields that are not filled in below reach the library as zero.
    std::memset(&p, 0, sizeof p);
    p.dwWidth = x;
    // Metadata travels as extra lines below the image, and their number depends on the width. With
    // y = 1000 and 2 metadata lines the library is told 1002.
    p.dwHeight = static_cast<DWORD>(y + metadataLines(cam, x));
    const NYX_ErrorCode r = api.strEntryPoints.Set_Image_Parameters(api.hInterface, &p, sizeof p);
    if (r == NYX_NOERROR) {
        // The cached size is taken from the record after the call, so its height includes the
        // metadata lines. A refused call leaves the earlier size in place.
        api.wIfImageWidth = static_cast<WORD>(p.dwWidth);
        api.wIfImageHeight = static_cast<WORD>(p.dwHeight);
        logFormat(r, "%s (Set_Image_Parameters) Handle: %p XSize %u YSize %u Everything OK: %X\r\n", exportName, ph,
                  p.dwWidth, p.dwHeight, r);
    } else {
        logFormat(r, "%s (Set_Image_Parameters) Handle: %p XSize %u YSize %u Found ---Error: %X\r\n\r\n", exportName,
                  ph, p.dwWidth, p.dwHeight, r);
    }
    return r;
}

// The live rectangle inside the sensor ROI. withDouble: the double-image
// mode doubles the transferred lines.
void liveRecord(const NYX_Camera& cam, WORD x, WORD y, bool withDouble, VQ4_SoftROIStruct& p) {
    const NYX_Sensor& s = cam.strSensor;
    const NYX_APIManagement& api = cam.strAPIManager;
    // ROI corners are inclusive, hence the + 1: X0 = 1 and X1 = 2048 give 2048 columns.
    const DWORD width = static_cast<DWORD>(s.wRoiX1 - s.wRoiX0 + 1);
    DWORD lines = static_cast<DWORD>(s.wRoiY1 - s.wRoiY0 + 1);
    const bool meta = metadataOn(cam);
    p.dwCameraX = width;
    // Skips are offsets from the sensor ROI, not sensor coordinates: a software X0 of 101 in an
    // ROI starting at 1 skips 100 columns.
    p.dwSkipX = static_cast<DWORD>(api.wSoftRoiX0 - s.wRoiX0);
    p.dwSkipY = static_cast<DWORD>(api.wSoftRoiY0 - s.wRoiY0);
    // Doubling has to happen before the metadata offset and the camera height are worked out,
    // since both build on lines. The flag is or-ed in, so callers must pass a zeroed record.
    if (withDouble && s.wDoubleImage == 1) {
        lines *= 2;
        p.dwFlags |= VQ4_SOFTROI_DOUBLEIMAGE;
    }
    p.dwMetaOffset = meta ? lines : 0;
    // The camera side counts metadata lines for the full ROI width, the output side below for the
    // requested width x, so the two counts may differ.
    p.dwCameraY = static_cast<DWORD>(lines + metadataLines(cam, width));
    p.dwX = x;
    p.dwY = y;
    if (meta) {
        p.dwMetaLines = static_cast<DWORD>(metadataLines(cam, x));
        p.dwFlags |= VQ4_SOFTROI_METADATA;
    }
}

// The record goes to the library without a connection test; its refusal
// is the caller's result (a geometry it cannot cut must not look accepted).
NYX_ErrorCode sendSoftRoi(const char* exportName, HANDLE ph, NYX_Camera& cam, WORD x, WORD y, VQ4_SoftROIStruct& p) {
    NYX_APIManagement& api = cam.strAPIManager;
    // The entry is not tested here; both callers return early when it is null.
    const NYX_ErrorCode r = api.strEntryPoints.Set_SoftROI_Parameters(api.hInterface, &p, sizeof p);
    logSoftRoi(exportName, ph, x, y, r, p);
    return r;
}

// Validates the flags, notes the live rectangle in the active segment, then sends either the plain
// size or a record built from the segment or from the live state. The flags matter only while the
// software ROI is on.
NYX_ErrorCode setImageParameters(HANDLE ph, WORD x, WORD y, DWORD flags) {
    const char* name = "NYX_SetImageParameters";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    const DWORD mode = flags & (READ_FROM_SEGMENTS | READ_WHILE_RECORDING);
    // Exactly one of the two read modes has to be chosen; neither and both are refused alike.
    if (mode == 0 || mode == (READ_FROM_SEGMENTS | READ_WHILE_RECORDING))
        return refuse(name, "Set either READ_FROM_SEGMENTS or READ_WHILE_RECORDING", NYX_ERROR_SDK_WRONGVALUE);
    if (flags & ~(READ_FROM_SEGMENTS | READ_WHILE_RECORDING))
        return refuse(name, "Set only allowed flags.", NYX_ERROR_SDK_WRONGVALUE);
    NYX_Camera& cam = f.camera();
    const NYX_Sensor& sensor = cam.strSensor;
    const bool soft = softRoiActive(cam);
    bool fromSegments = mode == READ_FROM_SEGMENTS;

    // A live call leaves its rectangle with the active segment, so that a later READ_FROM_SEGMENTS
    // call can cut the recorded images the same way. This happens before the library is asked and
    // stays even if it refuses.
    if (!fromSegments && soft) {
        const NYX_APIManagement& api = cam.strAPIManager;
        NYX_Segment& s = activeSegment(cam);
        s.wSoftRoiX0 = api.wSoftRoiX0;
        s.wSoftRoiY0 = api.wSoftRoiY0;
        s.wSoftRoiX1 = api.wSoftRoiX1;
        s.wSoftRoiY1 = api.wSoftRoiY1;
        // Inclusive corners again: X0 = 33 and X1 = 96 give a width of 64.
        s.wSoftRoiWidth = static_cast<WORD>(api.wSoftRoiX1 - api.wSoftRoiX0 + 1);
        s.wSoftRoiHeight = static_cast<WORD>(api.wSoftRoiY1 - api.wSoftRoiY0 + 1);
        s.wSoftRoiDouble = sensor.wDoubleImage;
        // The stored height covers both halves of a double image: 100 lines become 200.
        if (s.wSoftRoiDouble == 1) s.wSoftRoiHeight = static_cast<WORD>(s.wSoftRoiHeight * 2);
    }
    if (!soft) return plainImageParameters(name, ph, cam, x, y);

    // A camera without recorder memory has no segments to read from, so the request is logged and
    // served as a live one.
    if (fromSegments && !HasRecorderMemory(cam)) {
        logText(0, "---NYX_SetImageParameters READ_FROM_SEGMENTS not supported by this camera\r\n");
        fromSegments = false;
    }
    if (cam.strAPIManager.strEntryPoints.Set_SoftROI_Parameters == nullptr) return NYX_NOERROR;
    VQ4_SoftROIStruct p;
    std::memset(&p, 0, sizeof p);
    if (fromSegments) {
        const NYX_Segment& s = activeSegment(cam);
        const bool meta = metadataOn(cam);
        // Recorded images keep the ROI they were taken with, so the geometry comes from the
        // segment and not from the current sensor ROI.
        DWORD lines = static_cast<DWORD>(s.wRoiY1 - s.wRoiY0 + 1);
        p.dwCameraX = static_cast<DWORD>(s.wRoiX1 - s.wRoiX0 + 1);
        p.dwSkipX = static_cast<DWORD>(s.wSoftRoiX0 - s.wRoiX0);
        p.dwSkipY = static_cast<DWORD>(s.wSoftRoiY0 - s.wRoiY0);
        // This is the double-image setting noted with the segment, which may differ from the
        // sensor's present one.
        if (s.wSoftRoiDouble == 1) {
            lines *= 2;
            p.dwFlags |= VQ4_SOFTROI_DOUBLEIMAGE;
        }
        p.dwMetaOffset = meta ? lines : 0;
        p.dwCameraY = static_cast<DWORD>(lines + metadataLines(cam, static_cast<DWORD>(sensor.wRoiX1 - sensor.wRoiX0 + 1)));
        p.dwX = x;
        p.dwY = y;
        if (meta) {
            p.dwMetaLines = static_cast<DWORD>(metadataLines(cam, x));
            p.dwFlags |= VQ4_SOFTROI_METADATA;
        }
    } else {
        liveRecord(cam, x, y, true, p);
    }
    return sendSoftRoi(name, ph, cam, x, y, p);
}

// There is no flags argument, so the caller cannot say where the images come from; with the
// software ROI on, the live rectangle is used.
NYX_ErrorCode camLinkSetImageParameters(HANDLE ph, WORD x, WORD y) {
    const char* name = "NYX_CamLinkSetImageParameters";
    Frame f(ph, name);
    if (!f.handle()) return f.result();
    NYX_Camera& cam = f.camera();
    if (!softRoiActive(cam)) return plainImageParameters(name, ph, cam, x, y);
    // This is a warning only; the live record is still sent.
    if (HasRecorderMemory(cam))
        logText(0, "---NYX_CamLinkSetImageParameters problem when reading from segments: Soft-Roi unknown\r\n"
                   "Please use SetImageParameters instead!\r\n");
    if (cam.strAPIManager.strEntryPoints.Set_SoftROI_Parameters == nullptr) return NYX_NOERROR;
    VQ4_SoftROIStruct p;
    std::memset(&p, 0, sizeof p);
    // With withDouble false the record has the single line count, whatever the double-image
    // setting is.
    liveRecord(cam, x, y, false, p);
    return sendSoftRoi(name, ph, cam, x, y, p);
}

}  // namespace

// The last two parameters are unnamed and have no effect, here and in NYX_SetImageParameters.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_EnableSoftROI(HANDLE ph, WORD wSoftROIFlags, void*, int) {
    return guarded([&] { return enableSoftRoi(ph, wSoftROIFlags); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetImageParameters(HANDLE ph, WORD wXRes, WORD wYRes, DWORD dwFlags, void*,
                                                            int) {
    return guarded([&] { return setImageParameters(ph, wXRes, wYRes, dwFlags); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_CamLinkSetImageParameters(HANDLE ph, WORD wXRes, WORD wYRes) {
    return guarded([&] { return camLinkSetImageParameters(ph, wXRes, wYRes); });
}
