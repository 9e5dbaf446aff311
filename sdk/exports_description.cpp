// Exports of the camera description and the sensor structure: the two
// descriptions, NYX_Sensor in its three accepted sizes, and the image sizes.
#include "vq4_cam.h"

#include "family_common.h"

#include "os/probe.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

using namespace nyx::sdk;

namespace {

// The wSize values of the current layouts. They serve as upper limits for the size a caller may
// announce and as the preset of nested structures, so a member added to one of these types moves
// both.
constexpr WORD kDescriptionSize = sizeof(NYX_Description);
constexpr WORD kDescription2Size = sizeof(NYX_Description2);
constexpr WORD kSensorSize = sizeof(NYX_Sensor);
// Capacity of the point array that getSensorStruct hands to NYX_GetCoolingSetpoints, and the limit
// above which it logs that more points exist.
constexpr WORD kCoolingSetpointsBlock = 10;  // COOLING_SETPOINTS_BLOCKSIZE
// Status bit that makes getSizes take the ROI from the camera settings instead of from the images
// stored in the segment.
constexpr DWORD kStatusSettingsValid = 0x0002;

// Smallest camera ROI the camera type allows, on the grid of its ROI steps.
void computeMinimumRoi(NYX_Description& d, WORD type) {
    // The steps must already be in d, so this runs after the reply fields are stored. The result
    // is a fixed or step-based minimum first, then rounded up to a multiple of the step.
    const WORD h = d.wRoiHorzStepDESC, v = d.wRoiVertStepDESC;
    WORD width = 0, height = 0;
    if (type == 0x1300 || type == 0x1302 || type == 0x1310 || type == 0x1320 || type == 0x1340) {
        width = std::max<WORD>(h, 160);
        height = std::max<WORD>(v, 16);
        // These types replace the 160 x 16 start values outright; the step enters again only in
        // the rounding below.
        if (type == 0x1302) {
            width = 40;
            height = 8;
        } else if (type == 0x1320 || type == 0x1340) {
            width = 64;
            height = 16;
        }
    } else {
        // Two steps, but at least 8 pixels: a step of 1 gives 2 and is raised to 8, a step of 3
        // gives 6, becomes 8 and is then rounded to 9.
        width = static_cast<WORD>(2 * h);
        height = static_cast<WORD>(2 * v);
        if (width < 8) width = 8;
        if (height < 8) height = 8;
    }
    // Rounds up to the next multiple of the step: width 40 with step 16 gives (40 / 16 + 1) * 16 =
    // 48. The test h > 1 comes first, so a step of 0 never reaches the modulo.
    if (h > 1 && width % h != 0) width = static_cast<WORD>((width / h + 1) * h);
    if (v > 1 && height % v != 0) height = static_cast<WORD>((height / v + 1) * v);
    d.wMinRoiWidthDESC = width;
    d.wMinRoiHeightDESC = height;
}

// The description fields at their reply offsets.
void storeDescription(NYX_Description& d, const Reply& r, WORD type) {
    // The reply packs its fields without alignment gaps, for example a DWORD at offset 58, so each
    // one is fetched by its own byte offset and not by a block copy. wSize is not touched here;
    // the size checks of the exports compare against it.
    d.wSensorTypeDESC = r.u16(4);
    d.wSensorSubTypeDESC = r.u16(6);
    d.wMaxWidthStdDESC = r.u16(8);
    d.wMaxHeightStdDESC = r.u16(10);
    d.wMaxWidthExtDESC = r.u16(12);
    d.wMaxHeightExtDESC = r.u16(14);
    d.wDynResDESC = r.u16(16);
    d.wMaxBinHorzDESC = r.u16(18);
    d.wBinHorzSteppingDESC = r.u16(20);
    d.wMaxBinVertDESC = r.u16(22);
    d.wBinVertSteppingDESC = r.u16(24);
    d.wRoiHorzStepDESC = r.u16(26);
    d.wRoiVertStepDESC = r.u16(28);
    d.wNumADCsDESC = r.u16(30);
    // Four DWORDs at 32, 36, 40 and 44, followed directly by four WORDs at 48 to 54.
    for (int i = 0; i < 4; ++i) d.dwPixelRateDESC[i] = r.u32(32 + 4 * i);
    for (int i = 0; i < 4; ++i) d.wConvFactDESC[i] = r.u16(48 + 2 * i);
    d.wIRSensitivityDESC = r.u16(56);
    d.dwMinDelayDESC = r.u32(58);
    d.dwMaxDelayDESC = r.u32(62);
    d.dwDelayStepDESC = r.u32(66);
    d.dwMinExposureDESC = r.u32(70);
    d.dwMaxExposureDESC = r.u32(74);
    d.dwExposureStepDESC = r.u32(78);
    d.dwMinDelayIRDESC = r.u32(82);
    d.dwMaxDelayIRDESC = r.u32(86);
    d.dwMinExposureIRDESC = r.u32(90);
    d.dwMaxExposureIRDESC = r.u32(94);
    d.wCameraValue1DESC = r.u16(98);
    d.wDoubleImageDESC = r.u16(100);
    // The cooling limits are signed, since set temperatures can lie below zero; coolingExists
    // compares them as signed values.
    d.sMinCoolSetDESC = r.s16(102);
    d.sMaxCoolSetDESC = r.s16(104);
    d.sDefaultCoolSetDESC = r.s16(106);
    d.wPowerDownModeDESC = r.u16(108);
    d.wOffsetRegulationDESC = r.u16(110);
    d.wCameraValue2DESC = r.u16(112);
    d.wCameraValue3DESC = r.u16(114);
    d.wCameraValue4DESC = r.u16(116);
    d.wReserved3 = 0;
    d.dwGeneralCapsDESC1 = r.u32(118);
    d.dwCameraValue5DESC = r.u32(122);
    d.dwCameraValue6DESC = r.u32(126);
    d.dwCameraValue7DESC = r.u32(130);
    // Must stay after the two ROI step assignments, because the minimum is computed from them and
    // not sent by the camera.
    computeMinimumRoi(d, type);
}

// The caller's wSize of a structure, read after probing its first WORD.
bool readSize(Frame& f, const void* p, WORD& size) {
    // Only the size WORD is probed here. The caller has to probe the remaining bytes once the size
    // has passed its range check. On false the error is in f.result().
    if (!f.writable(const_cast<void*>(p), sizeof(WORD))) return false;
    // memcpy reads the WORD without asking for an aligned pointer.
    std::memcpy(&size, p, sizeof size);
    return true;
}

NYX_ErrorCode wrongSize(const char* name) {
    return refuse(name, "wrong structure size 'wsize'.", NYX_ERROR_SDK_STRUCTSIZE);
}

bool coolingExists(const NYX_Description& d) {
    // Cooling counts as present if the limits lie at least two apart or the setpoint capability is
    // set. Limits 0 and 0 give 1 < 0, so no cooling; -30 and 20 give -29 < 20, so cooling. The sum
    // is done in int and cannot overflow a SHORT.
    return d.sMinCoolSetDESC + 1 < d.sMaxCoolSetDESC || (d.dwGeneralCapsDESC1 & NYX_CAPS_COOLING_SETPOINTS) != 0;
}

// A conditional member read: not supported or not available count as 0.
bool optionalFailed(NYX_ErrorCode r) {
    return r != NYX_NOERROR && !masked(r) && r != NYX_ERROR_SDK_NOTAVAILABLE;
}

// Collects description, signals and settings through the public getters into a local structure,
// then copies them out in the layout that the caller's wSize selects. The getter calls also
// refresh the camera object's cache, which the two older layouts read from.
NYX_ErrorCode getSensorStruct(HANDLE ph, NYX_Sensor* s) {
    const char* name = "NYX_GetSensorStruct";
    Frame f(ph, name);
    WORD size = 0;
    if (!readSize(f, s, size)) return f.result();
    if (!f.handle()) return f.result();
    // The size must be in range before it is used as the length of the probe below.
    if (size <= 2 || size > kSensorSize) return refuseBare(name, NYX_ERROR_SDK_STRUCTSIZE);
    if (!f.writable(s, size)) return f.result();
    NYX_Camera& cam = f.camera();

    // Built locally so that an error return during the reads leaves the caller's structure as it
    // was.
    NYX_Sensor w;
    std::memset(&w, 0, sizeof w);
    w.wSize = kSensorSize;
    // The nested sizes have to be set before the getters run: NYX_GetCameraDescription refuses a
    // wSize below 4, which a zeroed structure would have.
    w.strDescription.wSize = kDescriptionSize;
    w.strDescription2.wSize = kDescription2Size;
    w.strSignalDesc.wSize = sizeof(NYX_SignalDescriptors);
    for (NYX_SignalDescriptor& d : w.strSignalDesc.strSingleSignalDesc) d.wSize = sizeof(NYX_SignalDescriptor);

    NYX_ErrorCode r = NYX_GetCameraDescription(ph, &w.strDescription);
    // A size error here concerns the nested structure, so it is reported as an embedded size
    // error. Other errors do not end the read; after a failed exchange w holds the description
    // cached earlier.
    if (r == NYX_ERROR_SDK_STRUCTSIZE) return refuseBare(name, NYX_ERROR_SDK_EMBEDDEDSIZE);
    if (caps(cam) & NYX_CAPS_DESCRIPTION2) {
        r = NYX_GetCameraDescriptionEx(ph, &w.strDescription2, 1);
        if (r == NYX_ERROR_SDK_STRUCTSIZE) return refuseBare(name, NYX_ERROR_SDK_EMBEDDEDSIZE);
    }

    // The signal descriptors are read for the full size alone; the two older layouts are filled
    // without them.
    if (size == kSensorSize && (caps(cam) & NYX_CAPS_HW_IO_SIGNALS)) {
        WORD count = 0;
        r = NYX_GetHWIOSignalCount(ph, &count);
        if (r != NYX_NOERROR) return r;
        // The limit holds for both the reported number and the loop, so a camera that announces
        // more signals cannot drive the index past NYX_MAX_SIGNALS.
        count = std::min<WORD>(count, NYX_MAX_SIGNALS);
        w.strSignalDesc.wNumOfSignals = count;
        for (WORD i = 0; i < count; ++i) {
            r = NYX_GetHWIOSignalDescriptor(ph, i, &w.strSignalDesc.strSingleSignalDesc[i]);
            if (r != NYX_NOERROR) return r;
        }
    }

    // the settings; a setting the camera lacks stays 0
    r = NYX_GetSensorFormat(ph, &w.wSensorFormat);
    if (stops(r)) return r;
    r = NYX_GetROI(ph, &w.wRoiX0, &w.wRoiY0, &w.wRoiX1, &w.wRoiY1);
    if (stops(r)) return r;
    r = NYX_GetBinning(ph, &w.wBinHorz, &w.wBinVert);
    if (stops(r)) return r;
    r = NYX_GetPixelRate(ph, &w.dwPixelRate);
    if (stops(r)) return r;
    r = NYX_GetConversionFactor(ph, &w.wConvFact);
    if (stops(r)) return r;
    r = NYX_GetADCOperation(ph, &w.wADCOperation);
    if (stops(r)) return r;
    // The cached description, not the caller's, decides which optional settings are read. In the
    // conditions below the && keeps the getter from being called at all, and r from being
    // assigned, when the camera does not announce the feature.
    const NYX_Description& d = cam.strSensor.strDescription;
    if (d.wDoubleImageDESC != 0 && optionalFailed(r = NYX_GetDoubleImageMode(ph, &w.wDoubleImage))) return r;
    if (d.wIRSensitivityDESC != 0 && optionalFailed(r = NYX_GetIRSensitivity(ph, &w.wIRSensitivity))) return r;
    if (coolingExists(d) && optionalFailed(r = NYX_GetCoolingSetpointTemperature(ph, &w.sCoolSet))) return r;
    if (d.wOffsetRegulationDESC != 0 && optionalFailed(r = NYX_GetOffsetMode(ph, &w.wOffsetRegulation))) return r;
    if ((caps(cam) & NYX_CAPS_NOISE_FILTER) && optionalFailed(r = NYX_GetNoiseFilterMode(ph, &w.wNoiseFilterMode)))
        return r;
    if ((caps(cam) & NYX_CAPS_CDI_MODE) && optionalFailed(r = NYX_GetCDIMode(ph, &w.wCDIMode))) return r;

    if (size == kSensorSize) {
        // Copies the nested wSize members too, so the caller's own values there are replaced.
        std::memcpy(s, &w, sizeof w);
    } else if (size == NYX_SENSOR_SIZE_552) {
        auto* old = reinterpret_cast<NYX_Sensor552*>(s);
        // The nested size must match the cached one before the description is copied over it; the
        // caller has to fill in both sizes, not just the outer one.
        if (old->strDescription.wSize != cam.strSensor.strDescription.wSize) {
            logText(NYX_ERROR_SDK_EMBEDDEDSIZE, "---NYX_GetSensorStruct size of strSensor.strDescription.wSize not set.\r\n");
            return NYX_ERROR_SDK_EMBEDDEDSIZE;
        }
        // The description comes from the cache that NYX_GetCameraDescription updated above, while
        // the settings that follow come from w.
        std::memcpy(&old->strDescription, &cam.strSensor.strDescription, sizeof old->strDescription);
        old->wSensorFormat = w.wSensorFormat;
        old->wRoiX0 = w.wRoiX0;
        old->wRoiY0 = w.wRoiY0;
        old->wRoiX1 = w.wRoiX1;
        old->wRoiY1 = w.wRoiY1;
        old->wBinHorz = w.wBinHorz;
        old->wBinVert = w.wBinVert;
        old->dwPixelRate = w.dwPixelRate;
        old->wConvFact = w.wConvFact;
        old->wDoubleImage = w.wDoubleImage;
        old->wADCOperation = w.wADCOperation;
        old->wIRSensitivity = w.wIRSensitivity;
        old->sCoolSet = w.sCoolSet;
        old->wOffsetRegulation = w.wOffsetRegulation;
        old->wNoiseFilterMode = w.wNoiseFilterMode;
    } else if (size == NYX_SENSOR_SIZE_1872) {
        // This layout has two nested descriptions, and both sizes must be set by the caller.
        // Unlike the 552 case the error is the plain structure size error.
        if (s->strDescription.wSize != kDescriptionSize || s->strDescription2.wSize != kDescription2Size) {
            logText(NYX_ERROR_SDK_STRUCTSIZE,
                    "---NYX_GetSensorStruct size of strSensor.strDescription(2).wSize not set.\r\n");
            return NYX_ERROR_SDK_STRUCTSIZE;
        }
        // the camera object's copy: its ROI is the camera ROI
        std::memcpy(s, &cam.strSensor, NYX_SENSOR_SIZE_1872);
        // The block copy brought along the wSize of the camera object, so the caller's size is put
        // back. Without this a second call with the same structure would announce a different
        // size.
        s->wSize = NYX_SENSOR_SIZE_1872;
    }

    // The caller's structure is already filled at this point, yet the result of this query becomes
    // the result of the whole call.
    if (caps(cam) & NYX_CAPS_COOLING_SETPOINTS) {
        // Goes in as the room in points and is compared afterwards as the number the camera has,
        // so 12 available points would trigger the message.
        WORD count = kCoolingSetpointsBlock;
        SHORT points[kCoolingSetpointsBlock] = {};
        r = NYX_GetCoolingSetpoints(ph, 0, &count, points);
        if (r == NYX_NOERROR && count > kCoolingSetpointsBlock)
            logText(0, "Attention: More than COOLING_SETPOINTS_BLOCKSIZE cooling points available!!!\r\n");
        return r;
    }
    return NYX_NOERROR;
}

// Takes the caller's settings into the cache, normalises them there, and then writes them to the
// camera one by one through the public setters. The caller's description is used to choose steps
// and is not stored.
NYX_ErrorCode setSensorStruct(HANDLE ph, NYX_Sensor* s) {
    const char* name = "NYX_SetSensorStruct";
    Frame f(ph, name);
    WORD size = 0;
    // The structure is only read in this direction, so it is checked as input and not as writable
    // memory.
    if (!f.input(s, sizeof(WORD))) return f.result();
    std::memcpy(&size, s, sizeof size);
    if (!f.handle()) return f.result();
    NYX_Camera& cam = f.camera();
    if (size == kSensorSize) {
        // The whole structure must be checked before the tail is read, since so far only its first
        // WORD has been.
        if (!f.input(s, size)) return f.result();
        DWORD tail[7];
        std::memcpy(tail, s->bReserved6, sizeof tail);
        // A tail word still holding this pattern suggests that the structure was never zeroed. It
        // causes a log entry and nothing else; the call goes on.
        if (std::any_of(std::begin(tail), std::end(tail), [](DWORD v) { return v == 0xCDCDCDCDu; }))
            logText(0, "---NYX_SetSensorStruct warning! Set struct to zero!!\r\n"
                       "       Please do a memset(&strSensor.wSize, 0, sizeof(strSensor));\r\n");
    }
    // Accepted are the two older sizes and the size stored in the camera object.
    if (size != NYX_SENSOR_SIZE_552 && size != NYX_SENSOR_SIZE_1872 && size != cam.strSensor.wSize)
        return refuseBare(name, NYX_ERROR_SDK_STRUCTSIZE);
    if (!f.input(s, size)) return f.result();

    // The caller's description (same offset in every layout) decides four
    // of the optional steps.
    const NYX_Description& callerDesc = s->strDescription;
    NYX_Sensor& c = cam.strSensor;
    if (size == NYX_SENSOR_SIZE_552) {
        // The 552 layout is a type of its own, so the settings are carried over by name. A setting
        // added to the other branch needs a decision here as well.
        const auto* old = reinterpret_cast<const NYX_Sensor552*>(s);
        c.wSensorFormat = old->wSensorFormat;
        c.wRoiX0 = old->wRoiX0;
        c.wRoiY0 = old->wRoiY0;
        c.wRoiX1 = old->wRoiX1;
        c.wRoiY1 = old->wRoiY1;
        c.wBinHorz = old->wBinHorz;
        c.wBinVert = old->wBinVert;
        c.dwPixelRate = old->dwPixelRate;
        c.wConvFact = old->wConvFact;
        c.wDoubleImage = old->wDoubleImage;
        c.wADCOperation = old->wADCOperation;
        c.wIRSensitivity = old->wIRSensitivity;
        c.sCoolSet = old->sCoolSet;
        c.wOffsetRegulation = old->wOffsetRegulation;
        c.wNoiseFilterMode = old->wNoiseFilterMode;
    } else {
        c.wSensorFormat = s->wSensorFormat;
        c.wRoiX0 = s->wRoiX0;
        c.wRoiY0 = s->wRoiY0;
        c.wRoiX1 = s->wRoiX1;
        c.wRoiY1 = s->wRoiY1;
        c.wBinHorz = s->wBinHorz;
        c.wBinVert = s->wBinVert;
        c.dwPixelRate = s->dwPixelRate;
        c.wConvFact = s->wConvFact;
        c.wDoubleImage = s->wDoubleImage;
        c.wADCOperation = s->wADCOperation;
        c.wIRSensitivity = s->wIRSensitivity;
        c.sCoolSet = s->sCoolSet;
        c.wOffsetRegulation = s->wOffsetRegulation;
        c.wNoiseFilterMode = s->wNoiseFilterMode;
    }
    // the binning divides the ROI limits: never 0 in the cache
    if (c.wBinHorz == 0) c.wBinHorz = 1;
    if (c.wBinVert == 0) c.wBinVert = 1;
    const NYX_Sensor v = c;  // the values to write; the setters update the cache
    // These come from the caller's structure, so one with a zeroed description skips all four
    // steps and still succeeds. Cooling and noise filter are decided by the camera's own data
    // instead.
    const bool doubleImage = callerDesc.wDoubleImageDESC == 1;
    // With a single ADC there is no operation mode to choose, so the step needs at least two.
    const bool adc = callerDesc.wNumADCsDESC > 1;
    const bool ir = callerDesc.wIRSensitivityDESC == 1;
    const bool offset = callerDesc.wOffsetRegulationDESC == 1;

    NYX_ErrorCode r;
    // The first result that stops() reports ends the sequence. Settings written before it stay in
    // the camera, as nothing here takes them back.
    if (stops(r = NYX_SetSensorFormat(ph, v.wSensorFormat))) return r;
    if (stops(r = NYX_SetROI(ph, v.wRoiX0, v.wRoiY0, v.wRoiX1, v.wRoiY1))) return r;
    if (stops(r = NYX_SetBinning(ph, v.wBinHorz, v.wBinVert))) return r;
    if (stops(r = NYX_SetPixelRate(ph, v.dwPixelRate))) return r;
    if (stops(r = NYX_SetConversionFactor(ph, v.wConvFact))) return r;
    if (doubleImage && stops(r = NYX_SetDoubleImageMode(ph, v.wDoubleImage))) return r;
    if (adc && stops(r = NYX_SetADCOperation(ph, v.wADCOperation))) return r;
    if (ir && stops(r = NYX_SetIRSensitivity(ph, v.wIRSensitivity))) return r;
    // Reads the limits from the cached description, which this function does not overwrite with
    // the caller's.
    if (coolingExists(c.strDescription) && stops(r = NYX_SetCoolingSetpointTemperature(ph, v.sCoolSet))) return r;
    if (offset && stops(r = NYX_SetOffsetMode(ph, v.wOffsetRegulation))) return r;
    if ((caps(cam) & NYX_CAPS_NOISE_FILTER) && stops(r = NYX_SetNoiseFilterMode(ph, v.wNoiseFilterMode))) return r;
    return NYX_NOERROR;
}

// Derives the actual size from an ROI, either the current one or that of the recorded images, and
// the maximum size from the description. Double image mode doubles the heights. On an error return
// none of the four outputs has been assigned.
NYX_ErrorCode getSizes(HANDLE ph, WORD* xAct, WORD* yAct, WORD* xMax, WORD* yMax) {
    Frame f(ph, "NYX_GetSizes");
    // every output is written, so every one is checked
    if (!f.outputs({out(xAct), out(yAct), out(xMax), out(yMax)})) return f.result();
    if (!f.handle()) return f.result();
    NYX_Camera& cam = f.camera();
    NYX_Sensor& sensor = cam.strSensor;

    WORD doubleImage = 0;
    // The mode is asked for only if the description announces it; otherwise the cache is set to 0,
    // so the doubling of yAct below never works with a leftover value.
    if (sensor.strDescription.wDoubleImageDESC == 1) {
        Telegram t(GET_DOUBLE_IMAGE_MODE, 5);
        Reply rep;
        if (f.send(t, rep, 7) != NYX_NOERROR) return f.result();
        doubleImage = rep.u16(4);
    }
    sensor.wDoubleImage = doubleImage;

    WORD segment = 1;
    NYX_GetActiveRamSegment(ph, &segment);  // a failure leaves segment 1
    // Keeps the number within the segments 1 to 4 before it is passed on.
    if (segment < 1 || segment > 4) segment = 1;
    NYX_Segment seg;
    std::memset(&seg, 0, sizeof seg);
    seg.wSize = sizeof seg;
    NYX_ErrorCode r = NYX_GetSegmentStruct(ph, segment, &seg);
    if (r != NYX_NOERROR) return r;

    // Sensor type 0 is taken as a description not read yet. The local d is just a valid target for
    // the call; what matters is that the call fills the cached description used for the maximum
    // sizes below.
    if (sensor.strDescription.wSensorTypeDESC == 0) {
        NYX_Description d;
        std::memset(&d, 0, sizeof d);
        d.wSize = sizeof d;
        if ((r = NYX_GetCameraDescription(ph, &d)) != NYX_NOERROR) return r;
    }
    DWORD warnings = 0, errors = 0, status = 0;
    if ((r = NYX_GetCameraHealthStatus(ph, &warnings, &errors, &status)) != NYX_NOERROR) return r;

    WORD x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Current settings count if they are flagged valid or if the segment holds no image. Otherwise
    // the size must fit the images already recorded, so the ROI stored with the segment is used,
    // in its soft variant if the API flag is set.
    if ((status & kStatusSettingsValid) != 0 || seg.dwImageCount == 0) {
        if ((r = NYX_GetROI(ph, &x0, &y0, &x1, &y1)) != NYX_NOERROR) return r;
    } else if (cam.strAPIManager.wAPIFlags & NYX_APIFLAG_SOFTROI) {
        x0 = seg.wSoftRoiX0;
        y0 = seg.wSoftRoiY0;
        x1 = seg.wSoftRoiX1;
        y1 = seg.wSoftRoiY1;
    } else {
        x0 = seg.wRoiX0;
        y0 = seg.wRoiY0;
        x1 = seg.wRoiX1;
        y1 = seg.wRoiY1;
    }
    *xAct = static_cast<WORD>(x1 - x0 + 1);
    *yAct = static_cast<WORD>(y1 - y0 + 1);
    // Both ROI limits are inclusive, hence the + 1 above: rows 101 to 1100 give 1000. In double
    // image mode one transfer holds two such images, which makes it 2000.
    if (sensor.wDoubleImage == 1) *yAct = static_cast<WORD>(*yAct * 2);

    const NYX_Description& d = sensor.strDescription;
    // The height alone decides between standard and extended format, and the width follows that
    // choice, so the two maxima always belong to the same format.
    const bool ext = d.wMaxHeightExtDESC > d.wMaxHeightStdDESC;
    *xMax = ext ? d.wMaxWidthExtDESC : d.wMaxWidthStdDESC;
    *yMax = ext ? d.wMaxHeightExtDESC : d.wMaxHeightStdDESC;
    // Depends on the capability, not on the active mode: with 1024 rows and the mode switched off,
    // yMax is 2048 while yAct is at most based on 1024.
    if (d.wDoubleImageDESC == 1) *yMax = static_cast<WORD>(*yMax * 2);

    // The arguments are WORDs, which are promoted to int and so match %d; a DWORD would need
    // another format.
    logFormat(0, "NYX_GetSizes (SDK)\r\n  wXResAct %d wYResAct %d DS %d\r\n  wXResMax %d wYResMax %d DS-DESC %d\r\n",
              *xAct, *yAct, sensor.wDoubleImage, *xMax, *yMax, d.wDoubleImageDESC);
    return NYX_NOERROR;
}

}  // namespace

// Reads the description from the camera into the cache and copies as many bytes of it as the
// caller's wSize covers, so shorter structures receive the leading part.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetCameraDescription(HANDLE ph, NYX_Description* strDescription) {
    return guarded([&]() -> NYX_ErrorCode {
        const char* name = "NYX_GetCameraDescription";
        Frame f(ph, name);
        WORD size = 0;
        if (!readSize(f, strDescription, size)) return f.result();
        if (size < 4 || size > kDescriptionSize) return wrongSize(name);
        // Starts behind the size WORD, which readSize has already probed. The lower limit of 4
        // above keeps size - 2 from wrapping and leaves at least one WORD to fill.
        if (!f.buffer(reinterpret_cast<BYTE*>(strDescription) + 2, size - 2u)) return f.result();
        if (!f.handle()) return f.result();
        NYX_Description& cached = f.camera().strSensor.strDescription;
        if (size > cached.wSize) return refuseBare(name, NYX_ERROR_SDK_STRUCTSIZE);
        Telegram t(GET_CAMERA_DESCRIPTION, 5);
        Reply r;
        const NYX_ErrorCode res = f.send(t, r, 153);
        // The camera type goes along because the minimum ROI depends on it.
        if (res == NYX_NOERROR) storeDescription(cached, r, cameraType(f.camera()));
        // after a failure the caller gets the description cached before
        std::memcpy(reinterpret_cast<BYTE*>(strDescription) + 2, reinterpret_cast<const BYTE*>(&cached) + 2,
                    size - 2u);
        // The copy above is made in either case, so a caller must look at this code to tell fresh
        // values from cached ones.
        return res;
    });
}

// Type 0 is handed to NYX_GetCameraDescription, type 1 reads the second description. For other
// types the buffer beyond its size WORD is neither probed nor written.
extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetCameraDescriptionEx(HANDLE ph, void* strDescription, WORD wType) {
    return guarded([&]() -> NYX_ErrorCode {
        const char* name = "NYX_GetCameraDescriptionEx";
        Frame f(ph, name);
        WORD size = 0;
        if (!readSize(f, strDescription, size)) return f.result();
        if (size < 4 || (wType == 0 && size > kDescriptionSize) || (wType == 1 && size > kDescription2Size))
            return wrongSize(name);
        if (wType <= 1 && !f.buffer(static_cast<BYTE*>(strDescription) + 2, size - 2u)) return f.result();
        if (!f.handle()) return f.result();
        if (wType == 0) return NYX_GetCameraDescription(ph, static_cast<NYX_Description*>(strDescription));
        if (size > f.camera().strSensor.strDescription.wSize) return refuseBare(name, NYX_ERROR_SDK_STRUCTSIZE);
        if (wType != 1) return NYX_NOERROR;
        if (!f.available((caps(f.camera()) & NYX_CAPS_DESCRIPTION2) != 0, "DESCRIPTION_2 Check availability"))
            return f.result();
        NYX_Description2& cached = f.camera().strSensor.strDescription2;
        Telegram t(GET_CAMERA_DESCRIPTION_EX, 7);
        // The request carries the description type as a WORD at offset 4, which is why it is two
        // bytes longer than the plain request with 5.
        t.u16(4, 1);
        Reply r;
        const NYX_ErrorCode res = f.send(t, r, 133);
        if (res == NYX_NOERROR) {
            // Sixteen DWORDs from offset 4 to 67 of the reply. If the exchange fails, the values
            // cached before remain and are copied out below.
            for (int i = 0; i < 16; ++i) cached.dwValuesDESC2[i] = r.u32(4 + 4 * i);
        }
        // The values start at byte 4, so a structure of just 4 bytes has no room for any of them,
        // and its first four bytes are left as the caller set them.
        if (size > 4)
            std::memcpy(static_cast<BYTE*>(strDescription) + 4, reinterpret_cast<const BYTE*>(&cached) + 4, size - 4u);
        return res;
    });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetSensorStruct(HANDLE ph, NYX_Sensor* strSensor) {
    return guarded([&] { return getSensorStruct(ph, strSensor); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_SetSensorStruct(HANDLE ph, NYX_Sensor* strSensor) {
    return guarded([&] { return setSensorStruct(ph, strSensor); });
}

extern "C" NYX_SDK_API NYX_ErrorCode NYX_GetSizes(HANDLE ph, WORD* wXResAct, WORD* wYResAct, WORD* wXResMax,
                                                 WORD* wYResMax) {
    return guarded([&] { return getSizes(ph, wXResAct, wYResAct, wXResMax, wYResMax); });
}
