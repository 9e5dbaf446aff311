// The sheet writers of CChangeField. With a new structure they compare it
// with the settings copy and mark what differs; without one they write the
// marked fields of their sheet, each step only while the sheet's result is
// still 0 unless a step says otherwise.
#include "drivers/vq4/changefield.h"

#include "drivers/vq4/vq4_rules.h"
#include "os/prompt.h"
#include "services/logfile.h"

#include <cstdio>
#include <cstring>

using vq4::hasModulation;

// The writing part runs in a fixed order: modulation, trigger, delay and exposure or frame rate,
// FPS exposure, synch mode, power-down. SetCamera must have supplied the settings first, because
// pCam is used here without a test.
NYX_ErrorCode CChangeField::WriteSheet1(bool option, const NYX_Camera* next) {
    NYX_Timing& t = pCam->strTiming;
    const WORD type = pCam->strGeneral.strCamType.wCameraType;
    if (next) {
        const NYX_Timing& n = next->strTiming;
        if (hasModulation(*pCam)) {
            markIf(1, 5, n.wModulationMode != t.wModulationMode);
            markIf(1, 6, n.dwNumberOfExposures != t.dwNumberOfExposures);
            markIf(1, 7, n.dwPeriodicalTime != t.dwPeriodicalTime || n.wTimebasePeriodical != t.wTimebasePeriodical);
            markIf(1, 8, n.dwMonitorOffset != t.dwMonitorOffset);
        }
        markIf(1, 1, n.wTriggerMode != t.wTriggerMode);
        markIf(1, 2, n.dwExposureTable[0] != t.dwExposureTable[0] || n.wTimeBaseExposure != t.wTimeBaseExposure);
        markIf(1, 3, n.dwDelayTable[0] != t.dwDelayTable[0] || n.wTimeBaseDelay != t.wTimeBaseDelay);
        markIf(1, 9, n.wCameraSynchMode != t.wCameraSynchMode);
        // These tests add to the marks set above for fields 2 and 3. A frame-rate camera therefore
        // has either field marked when its table value or its frame-rate value changes.
        if (frameRateCamera()) {
            markIf(1, 2, n.dwFrameRateExposure != t.dwFrameRateExposure);
            markIf(1, 3, n.dwFrameRate != t.dwFrameRate);
            markIf(1, 4, n.wTimingControlMode != t.wTimingControlMode);
        }
        // Field 4 has two meanings: the timing control mode on frame-rate cameras, the FPS
        // exposure settings on type 0x0100.
        if (type == 0x0100)
            markIf(1, 4, n.wFPSExposureMode != t.wFPSExposureMode || n.dwFPSExposureTime != t.dwFPSExposureTime);
        return 0;
    }

    markSheetFields(1, 9);
    NYX_ErrorCode r = 0;
    // The four modulation fields travel in one call, so a mark on one of them sends them all from
    // the settings copy.
    if ((bField[1][5] || bField[1][6] || bField[1][7] || bField[1][8]) && hasModulation(*pCam)) {
        // Makes the next arming in SetValues go ahead even when the camera's status would let it
        // be skipped.
        bForceArm = true;
        r = forgive(fn.NYX_SetModulationMode(hCamera, t.wModulationMode, t.dwPeriodicalTime, t.wTimebasePeriodical,
                                             t.dwNumberOfExposures, t.dwMonitorOffset));
        if (r) LogError(r, "Error in ChangeField/Sheet1/NYX_SetModulationMode!\r\n");
    }
    if (bField[1][1]) {  // whatever the result so far
        r = forgive(fn.NYX_SetTriggerMode(hCamera, t.wTriggerMode));
        if (r) LogError(r, "Error in ChangeField/Sheet1/NYX_SetTriggerMode!\r\n");
    }
    // Fields 2 and 3 share one call in both branches, so changing the delay alone also sends the
    // exposure again.
    if ((bField[1][2] || bField[1][3]) && r == 0) {
        if (frameRateMode()) {
            // Local copies go to the SDK because it may alter them. The requested values stay in
            // the settings for the comparison below.
            WORD status = t.wFrameRateStatus;
            DWORD rate = t.dwFrameRate;
            DWORD exposure = t.dwFrameRateExposure;
            r = forgive(fn.NYX_SetFrameRate(hCamera, &status, t.wFrameRateMode, &rate, &exposure));
            if (r == 0) {
                // Here the camera's answer is the reference. With 1 percent allowed, a request of
                // 1000 answered by 1005 stays 1000, since 5 is below 10.05; an answer of 1020
                // replaces it, since 20 is above 10.2, and bValuesCorrected tells the camera
                // class.
                if (IsDifferent(t.dwFrameRate, rate, tolerance())) {
                    t.dwFrameRate = rate;
                    bValuesCorrected = true;
                }
                if (IsDifferent(t.dwFrameRateExposure, exposure, tolerance())) {
                    t.dwFrameRateExposure = exposure;
                    bValuesCorrected = true;
                }
            }
        } else {
            r = forgive(fn.NYX_SetDelayExposureTime(hCamera, t.dwDelayTable[0], t.dwExposureTable[0], t.wTimeBaseDelay,
                                                    t.wTimeBaseExposure));
        }
        if (r) LogError(r, "Error in ChangeField/Sheet1/NYX_SetDelayExposureTime!\r\n");
    }
    // The error stays in e and is only logged, so the synch mode and the following sheets are
    // still written. The exposure time is passed by address straight from the settings copy, which
    // is why the values are reported as corrected.
    if (bField[1][4] && type == 0x0100 && r == 0) {
        const NYX_ErrorCode e = forgive(fn.NYX_SetFPSExposureMode(hCamera, t.wFPSExposureMode, &t.dwFPSExposureTime));
        if (e) LogError(e, "Error in ChangeField/Sheet1/NYX_SetFPSExposureMode!\r\n");
        bValuesCorrected = true;
    }
    if (bField[1][9] && r == 0) {
        r = forgive(fn.NYX_SetCameraSynchMode(hCamera, t.wCameraSynchMode));
        if (r) LogError(r, "Error in ChangeField/Sheet1/NYX_SetCameraSynchMode!\r\n");
    }
    // Power-down settings go out only on request; an SDK without these
    // entries has no power-down mode to set.
    if (option && t.wPowerDownMode != 0 && r == 0 && fn.NYX_SetPowerDownMode && fn.NYX_SetUserPowerDownTime) {
        char line[80];
        // A failure here is logged without touching r, so power-down trouble never stops the other
        // sheets. The time is sent only after the mode was accepted. These codes do not pass
        // through forgive, so an answer of "not supported" shows up in the log too.
        NYX_ErrorCode e = fn.NYX_SetPowerDownMode(hCamera, t.wPowerDownMode);
        if (e) {
            std::snprintf(line, sizeof line, "Error %x in ChangeField/Sheet1/NYX_SetPowerDownMode!\r\n", e);
            g_LogFile.WriteText(line);
        } else if ((e = fn.NYX_SetUserPowerDownTime(hCamera, t.dwPowerDownTime)) != 0) {
            std::snprintf(line, sizeof line, "Error %x in ChangeField/Sheet1/NYX_SetUserPowerDownTime!\r\n", e);
            g_LogFile.WriteText(line);
        }
    }
    return r;
}

// Binning goes first, then the sensor format, then the ROI. A binning error keeps back the other
// two, a format error the ROI.
NYX_ErrorCode CChangeField::WriteSheet2(bool, const NYX_Camera* next) {
    NYX_Sensor& s = pCam->strSensor;
    NYX_Timing& t = pCam->strTiming;
    if (next) {
        const NYX_Sensor& n = next->strSensor;
        markIf(2, 1, n.wBinHorz != s.wBinHorz);
        markIf(2, 2, n.wBinVert != s.wBinVert);
        markIf(2, 3, n.wSensorFormat != s.wSensorFormat);
        // The four ROI corners form one field, as they are sent in one call.
        markIf(2, 4, n.wRoiX0 != s.wRoiX0 || n.wRoiY0 != s.wRoiY0 || n.wRoiX1 != s.wRoiX1 || n.wRoiY1 != s.wRoiY1);
        return 0;
    }
    markSheetFields(2, 4);
    NYX_ErrorCode r = 0;
    // Both directions are sent together, so the unmarked one is repeated with its value from the
    // settings copy.
    if (bField[2][1] || bField[2][2]) {
        r = forgive(fn.NYX_SetBinning(hCamera, s.wBinHorz, s.wBinVert));
        if (r) LogError(r, "Error in ChangeField/Sheet2/NYX_SetBinning!\r\n");
    }
    if (bField[2][3] && r == 0) {
        r = forgive(fn.NYX_SetSensorFormat(hCamera, s.wSensorFormat));
        if (r) LogError(r, "Error in ChangeField/Sheet2/NYX_SetSensorFormat!\r\n");
    }
    if (bField[2][4] && r == 0) {
        r = forgive(fn.NYX_SetROI(hCamera, s.wRoiX0, s.wRoiY0, s.wRoiX1, s.wRoiY1));
        if (r) LogError(r, "Error in ChangeField/Sheet2/NYX_SetROI!\r\n");
        // In FPS exposure mode the mode and time are read back into the settings copy after the
        // ROI step, so the copy follows what the camera now reports. The pixel-rate step of sheet
        // 3 does the same.
        if (t.wFPSExposureMode == 1) {  // whatever the ROI result
            r = forgive(fn.NYX_GetFPSExposureMode(hCamera, &t.wFPSExposureMode, &t.dwFPSExposureTime));
            if (r) LogError(r, "Error in ChangeField/Sheet2/NYX_GetFPSExposureMode!\r\n");
            bValuesCorrected = true;
        }
    }
    return r;
}

// Several steps here also depend on the camera's description. A marked field whose feature the
// description does not offer is passed over without an error, and the later steps still run.
NYX_ErrorCode CChangeField::WriteSheet3(bool, const NYX_Camera* next) {
    NYX_Sensor& s = pCam->strSensor;
    NYX_Timing& t = pCam->strTiming;
    const NYX_Description& d = s.strDescription;
    if (next) {
        const NYX_Sensor& n = next->strSensor;
        markIf(3, 1, n.wADCOperation != s.wADCOperation);
        markIf(3, 2, n.wDoubleImage != s.wDoubleImage);
        // CDI mode and IR sensitivity share field 3; the writing part sends each one the camera
        // supports, whichever of them changed.
        markIf(3, 3, n.wCDIMode != s.wCDIMode || n.wIRSensitivity != s.wIRSensitivity);
        markIf(3, 4, n.wOffsetRegulation != s.wOffsetRegulation);
        markIf(3, 5, n.dwPixelRate != s.dwPixelRate);
        markIf(3, 6, n.wConvFact != s.wConvFact);
        markIf(3, 7, n.sCoolSet != s.sCoolSet);
        markIf(3, 8, n.wNoiseFilterMode != s.wNoiseFilterMode);
        return 0;
    }
    markSheetFields(3, 9);
    NYX_ErrorCode r = 0;
    // A camera that describes a single converter has no operation mode to choose, so the mark has
    // no effect there.
    if (bField[3][1] && d.wNumADCsDESC > 1) {
        r = forgive(fn.NYX_SetADCOperation(hCamera, s.wADCOperation));
        if (r) LogError(r, "Error in ChangeField/Sheet3/NYX_SetADCOperation!\r\n");
    }
    // Field 2 covers two settings with separate capability tests: double image, and fast timing,
    // whose value comes from the timing structure. A camera may get both calls, one or none.
    if (bField[3][2] && r == 0) {
        if (d.wDoubleImageDESC == 1) {
            r = forgive(fn.NYX_SetDoubleImageMode(hCamera, s.wDoubleImage));
            if (r) LogError(r, "Error in ChangeField/Sheet3/NYX_SetDoubleImageMode!\r\n");
        }
        if (d.dwGeneralCapsDESC1 & 0x2000u) {
            r = forgive(fn.NYX_SetFastTimingMode(hCamera, t.wFastTimingMode));
            if (r) LogError(r, "Error in ChangeField/Sheet3/NYX_SetFastTimingMode!\r\n");
        }
    }
    if (bField[3][3] && r == 0) {
        if (d.dwGeneralCapsDESC1 & 0x10000u) {
            r = forgive(fn.NYX_SetCDIMode(hCamera, s.wCDIMode));
            if (r) LogError(r, "Error in ChangeField/Sheet3/NYX_SetCDIMode!\r\n");
        }
        if (d.wIRSensitivityDESC == 1) {
            r = forgive(fn.NYX_SetIRSensitivity(hCamera, s.wIRSensitivity));
            if (r) LogError(r, "Error in ChangeField/Sheet3/NYX_SetIRSensitivity!\r\n");
        }
    }
    if (bField[3][4] && r == 0 && d.wOffsetRegulationDESC == 1) {
        r = forgive(fn.NYX_SetOffsetMode(hCamera, s.wOffsetRegulation));
        if (r) LogError(r, "Error in ChangeField/Sheet3/NYX_SetOffsetMode!\r\n");
    }
    // Unlike its neighbours this step has no capability test; the mark is enough.
    if (bField[3][5] && r == 0) {
        r = forgive(fn.NYX_SetPixelRate(hCamera, s.dwPixelRate));
        if (r) LogError(r, "Error in ChangeField/Sheet3/NYX_SetPixelRate!\r\n");
        if (t.wFPSExposureMode == 1) {  // whatever the pixel-rate result
            r = forgive(fn.NYX_GetFPSExposureMode(hCamera, &t.wFPSExposureMode, &t.dwFPSExposureTime));
            if (r) LogError(r, "Error in ChangeField/Sheet3/NYX_GetFPSExposureMode!\r\n");
            bValuesCorrected = true;
        }
    }
    if (bField[3][6] && r == 0) {
        r = forgive(fn.NYX_SetConversionFactor(hCamera, s.wConvFact));
        if (r) LogError(r, "Error in ChangeField/Sheet3/NYX_SetConversionFactor!\r\n");
    }
    // The setpoint range must span more than 1. Limits of -20 and 5 give 25 and the value is sent;
    // limits of 0 and 0, or 0 and 1, count as no adjustable cooling and the step is skipped.
    if (bField[3][7] && r == 0 && static_cast<int>(d.sMaxCoolSetDESC) - static_cast<int>(d.sMinCoolSetDESC) > 1) {
        r = forgive(fn.NYX_SetCoolingSetpointTemperature(hCamera, s.sCoolSet));
        if (r) LogError(r, "Error in ChangeField/Sheet3/NYX_SetCoolingSetpointTemperature!\r\n");
        // Clearing the code lets the noise filter and the sheets after this one still be written.
        if (vq4::notAvailable(r)) r = 0;  // "Option is not available." after the log
    }
    if (bField[3][8] && r == 0 && (d.dwGeneralCapsDESC1 & 0x1u)) {
        r = forgive(fn.NYX_SetNoiseFilterMode(hCamera, s.wNoiseFilterMode));
        if (r) LogError(r, "Error in ChangeField/Sheet3/NYX_SetNoiseFilterMode!\r\n");
    }
    return r;
}

// New segment sizes reach the camera in one of two ways: with option set they are written without
// a question, otherwise the user is asked first, because the change deletes the recorded images.
// The two flags tell the camera class how it ended.
NYX_ErrorCode CChangeField::WriteSheet4(bool option, const NYX_Camera* next) {
    NYX_Storage& st = pCam->strStorage;
    if (next) {
        const NYX_Storage& n = next->strStorage;
        // All segment sizes count as one field, so a change in one segment marks and later sends
        // the whole array.
        markIf(4, 1, std::memcmp(n.dwRamSegSize, st.dwRamSegSize, sizeof st.dwRamSegSize) != 0);
        markIf(4, 2, n.wActSeg != st.wActSeg);
        return 0;
    }
    markSheetFields(4, 2);
    NYX_ErrorCode r = 0;
    const WORD type = pCam->strGeneral.strCamType.wCameraType;
    // Camera memory is assumed unless capability bit 0x1000 is set or the type is one of the five
    // listed. This guards the segment sizes only; a marked active segment is sent below
    // regardless.
    const bool hasMemory = (caps() & 0x1000u) == 0 && type != 0x1200 && type != 0x1210 && type != 0x1220 &&
                           type != 0x1300 && type != 0x1310;
    if (bField[4][1] && hasMemory) {
        if (option) {
            // Written without asking, and only when the camera's sizes differ;
            // when they cannot be read nothing is written.
            DWORD current[4] = {};
            r = forgive(fn.NYX_GetCameraRamSegmentSize(hCamera, current));
            if (r == 0 && std::memcmp(current, st.dwRamSegSize, sizeof current) != 0) {
                // Equal sizes skip this call, so an unchanged layout is not written again. The
                // active segment below is still set.
                r = forgive(fn.NYX_SetCameraRamSegmentSize(hCamera, st.dwRamSegSize));
                if (r == 0) bSegmentSizesReloaded = false;
            }
            if (r) LogError(r, "Error in ChangeField/Sheet4/NYX_SetCameraRamSegmentSize!\r\n");
        } else if (nyx::os::messageBox("RecBank changed!\r\nDeleting all recorded images.", "",
                                       nyx::os::MB_YESNO | nyx::os::MB_ICONINFORMATION) == nyx::os::IDYES) {
            r = forgive(fn.NYX_SetCameraRamSegmentSize(hCamera, st.dwRamSegSize));
            if (r) LogError(r, "Error in ChangeField/Sheet4/NYX_SetCameraRamSegmentSize!\r\n");
            bSegmentSizesReloaded = false;
            bRecordedImagesDeleted = true;
        } else {
            // When the user declines, the camera's sizes replace the rejected ones in the settings
            // copy, so both agree again. bSegmentSizesReloaded reports that the copy changed.
            r = forgive(fn.NYX_GetCameraRamSegmentSize(hCamera, st.dwRamSegSize));
            if (r) LogError(r, "Error in ChangeField/Sheet4/NYX_GetCameraRamSegmentSize!\r\n");
            bSegmentSizesReloaded = true;
            bRecordedImagesDeleted = false;
        }
    }
    // Comes after the sizes, and is left out if writing or reading them failed.
    if (bField[4][2] && r == 0) {
        r = forgive(fn.NYX_SetActiveRamSegment(hCamera, st.wActSeg));
        if (r) LogError(r, "Error in ChangeField/Sheet4/NYX_SetActiveRamSegment!\r\n");
    }
    return r;
}

// Storage mode, recorder submode, acquire mode, timestamp and stop event go out in this order, and
// the first error ends the sheet.
NYX_ErrorCode CChangeField::WriteSheet5(bool, const NYX_Camera* next) {
    NYX_Recording& rec = pCam->strRecording;
    if (next) {
        const NYX_Recording& n = next->strRecording;
        markIf(5, 1, n.wStorageMode != rec.wStorageMode);
        markIf(5, 2, n.wRecSubmode != rec.wRecSubmode);
        markIf(5, 3, n.wAcquMode != rec.wAcquMode);
        markIf(5, 4, n.wTimeStampMode != rec.wTimeStampMode);
        // The stop event's mode and its image delay are one field because one call carries both.
        markIf(5, 6, n.wRecordStopEventMode != rec.wRecordStopEventMode ||
                         n.dwRecordStopDelayImages != rec.dwRecordStopDelayImages);
        return 0;
    }
    markSheetFields(5, 7);
    NYX_ErrorCode r = 0;
    if (bField[5][1]) {
        r = forgive(fn.NYX_SetStorageMode(hCamera, rec.wStorageMode));
        if (r) LogError(r, "Error in ChangeField/Sheet5/NYX_SetStorageMode!\r\n");
    }
    if (bField[5][2] && r == 0) {
        r = forgive(fn.NYX_SetRecorderSubmode(hCamera, rec.wRecSubmode));
        if (r) LogError(r, "Error in ChangeField/Sheet5/NYX_SetRecorderSubmode!\r\n");
    }
    if (bField[5][3] && r == 0) {
        // Both tests are needed: the bit says the camera knows the extended mode, the pointer says
        // the library offers it, since BindSDK treats that entry as optional. If either is missing
        // the plain call sends the mode alone, without the image count.
        if ((caps() & 0x200000u) && fn.NYX_SetAcquireModeEx) {
            r = forgive(fn.NYX_SetAcquireModeEx(hCamera, rec.wAcquMode, rec.dwAcquModeExNumberImages,
                                                rec.dwAcquModeExReserved));
        } else {
            r = forgive(fn.NYX_SetAcquireMode(hCamera, rec.wAcquMode));
        }
        if (r) LogError(r, "Error in ChangeField/Sheet5/NYX_SetAcquireMode(Ex)!\r\n");
    }
    if (bField[5][4] && r == 0) {
        r = forgive(fn.NYX_SetTimestampMode(hCamera, rec.wTimeStampMode));
        if (r) LogError(r, "Error in ChangeField/Sheet5/NYX_SetTimestampMode!\r\n");
    }
    // Cameras without capability bit 0x20 skip the stop event, and the sheet's result stays 0.
    if (bField[5][6] && r == 0 && (caps() & 0x20u)) {
        r = forgive(fn.NYX_SetRecordStopEvent(hCamera, rec.wRecordStopEventMode, rec.dwRecordStopDelayImages));
        if (r) LogError(r, "Error in ChangeField/Sheet5/NYX_SetRecordStopEvent!\r\n");
    }
    return r;
}

// Field f stands for signal f - 1: a mark on field 3 sends strSignal[2] as signal number 2.
NYX_ErrorCode CChangeField::WriteSheet7(bool, const NYX_Camera* next) {
    NYX_Timing& t = pCam->strTiming;
    if (next) {
        for (int i = 0; i < 4; ++i) {
            // the six words after the size word: number, enable, type, polarity, filter, selector
            const WORD* a = &next->strTiming.strSignal[i].wSignalNum;
            // The comparison starts at wSignalNum and runs over six consecutive words, so it
            // relies on the member order of the signal structure. Inserting or moving a member
            // there changes what is compared.
            const WORD* b = &t.strSignal[i].wSignalNum;
            markIf(7, i + 1, std::memcmp(a, b, 6 * sizeof(WORD)) != 0);
        }
        return 0;
    }
    markSheetFields(7, 4);
    // Without capability bit 0x40000000 no signal is sent and the sheet counts as done, so its
    // marks are harmless on such cameras.
    if ((caps() & 0x40000000u) == 0) return 0;
    NYX_ErrorCode r = 0;
    // The first signal that fails ends the loop; the signals before it have already been set.
    for (int f = 1; f <= 4 && r == 0; ++f) {
        if (!bField[7][f]) continue;
        r = forgive(fn.NYX_SetHWIOSignal(hCamera, static_cast<WORD>(f - 1), &t.strSignal[f - 1]));
        if (r) LogError(r, "Error in ChangeField/Sheet7/NYX_SetHWIOSignal!\r\n");
    }
    return r;
}
