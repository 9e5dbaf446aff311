// CKamVQ4: the per-image steps of a run that go beyond the recorder: direct
// recording to disk, flow files applied image by image with a software
// trigger, test analysis and hot-pixel correction.
#include "drivers/vq4/kamvq4.h"
#include "drivers/vq4/vq4_rules.h"
#include "services/logfile.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::int64_t kHotPixelExposureNs = 5000000000LL;  // 5 s

}  // namespace

void CKamVQ4::prepareDirectCapacity() {
    RecorderDesc& rd = stRecDesc[REC_DESC_ACTIVE];
    std::int64_t freeBytes = 0;
    // The folder itself (trailing separator): nothing there is a target to delete.
    GetFreeDiskSpace(std::string(TempPath) + "/", &freeBytes, 1);
    const std::int64_t pixels = static_cast<std::int64_t>(iActWidth) * iActHeight;
    std::int64_t capacity = pixels > 0 ? freeBytes / pixels * 90 / 100 : 999999;
    if (capacity > 999999) capacity = 999999;
    DirectImageCapacity = static_cast<std::int32_t>(capacity);
    rd.iEndIndex = DirectImageCapacity;
    if (!bOneImage) {
        iActIndex = 0;
        rd.szSourceFile[0] = '\0';
        CleanTempFiles(false);
    } else if (bThreaded && rd.szSourceFile[0] == '\0') {
        iActIndex = 0;
    }
}

void CKamVQ4::switchToRawSequence() {
    const bool wasDirect = bDirectRecord != 0;
    bDirectRecord = 1;
    bExpandInPlace = 0;  // the raw data stay as the camera sent them
    if (!bRecord && !bOneImage) return;  // only these runs store images
    if (iRecFileType == 12 && strRecExt == ".nyxraw" && wasDirect) return;
    RecorderDesc& rd = stRecDesc[REC_DESC_ACTIVE];
    // The start preparation may have opened the target under its first type:
    // that file holds no image yet and gives way to the raw sequence.
    if (wasDirect && !mmFileInfo.strFileName.empty()) AbandonMulti();  // an old file there stays as it was
    else SaveMulti(std::string(), 0, 0x80, 0, 1, 0);
    if (!wasDirect) {
        // Not a recording the user aimed at a file: it goes to the camera's
        // temporary file, never over the target of an earlier one.
        strRecBase.clear();
        iRecImageCount = 0;
        prepareDirectCapacity();
        iMaxFiles = rd.iEntryCount > 0 ? rd.iEntryCount : DirectImageCapacity;
    }
    iRecFileType = 12;
    strRecExt = ".nyxraw";
    iRecFileOption = 0;
    rd.szSourceFile[0] = '\0';
    PrepareDirectRecord();
}

int CKamVQ4::applyFlowLine() {
    if (iFlowIndex < 0 || iFlowIndex >= static_cast<int>(saFlowLines.size())) return -1;
    CamSettingSet& s = stReqSettings;
    getsettings(&s.iMode, &s.iTrigger, &s.iRoiX1, &s.iRoiX2, &s.iRoiY1, &s.iRoiY2, &s.iBinHorz, &s.iBinVert,
                s.szTiming, &s.iGain, &s.iValue11, &s.iValue12);
    const std::string& line = saFlowLines[static_cast<std::size_t>(iFlowIndex)];
    const int n = std::snprintf(s.szTiming, sizeof s.szTiming, "%s,-1,-1", line.c_str());
    // A line that does not fit is never sent cut short.
    if (n < 0 || n >= static_cast<int>(sizeof s.szTiming)) return -1;
    testcoc(&s.iMode, &s.iTrigger, &s.iRoiX1, &s.iRoiX2, &s.iRoiY1, &s.iRoiY2, &s.iBinHorz, &s.iBinVert, s.szTiming,
            static_cast<int>(sizeof s.szTiming), &s.iGain, &s.iValue11, &s.iValue12);
    return setcoc(s.iMode, s.iTrigger, s.iRoiX1, s.iRoiX2, s.iRoiY1, s.iRoiY2, s.iBinHorz, s.iBinVert, s.szTiming,
                  s.iGain, s.iValue11, s.iValue12);
}

int CKamVQ4::prepareFlowFile() {
    if (!bFlowRecord || bRecTakenOver) return 0;
    int pending = 0;
    if (!strFlowFile.empty() && CheckFlowFile(strFlowFile) == 1) iFlowIndex = 0;
    if (saFlowLines.empty()) {
        bFlowRecord = 0;
        return 0;
    }
    if (iFlowIndex >= static_cast<int>(saFlowLines.size()) || !bOneImage) iFlowIndex = 0;
    if (applyFlowLine() != 0) {
        pending = -1;
        bFlowRecord = 0;
    }
    if (!bOneImage) iFlowIndex = 1;
    return pending;
}

// The camera's own timing, exact in its time bases, besides the setting set:
// a flow file's lines replace it, and the run's end gives it back.
void CKamVQ4::KeepRunSettings() {
    CKamBase::KeepRunSettings();
    stFlowSaved.timing = CamStruct.strTiming;
    stFlowSaved.timingSet = CamStructSet.strTiming;
    stFlowSaved.request = stReqSettings;
}

int CKamVQ4::RestoreRunSettings() {
    const ::SdkFunctions& f = SdkFunctions;
    if (!hCamera) return 0;
    const NYX_Timing& t = stFlowSaved.timing;
    NYX_ErrorCode r = f.NYX_SetTriggerMode(hCamera, t.wTriggerMode);
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in StopCam/SETTRIGGERMODE!\r\n", 0);
        return static_cast<int>(r);
    }
    if (vq4::hasFrameRateTiming(CamStruct) && t.wTimingControlMode == 1 && f.NYX_SetFrameRate) {
        WORD status = 0;
        DWORD rate = t.dwFrameRate, exposure = t.dwFrameRateExposure;
        r = f.NYX_SetFrameRate(hCamera, &status, t.wFrameRateMode, &rate, &exposure);
    } else {
        r = f.NYX_SetDelayExposureTime(hCamera, t.dwDelayTable[0], t.dwExposureTable[0], t.wTimeBaseDelay,
                                       t.wTimeBaseExposure);
    }
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in StopCam/SETDELAYEXPOSURETIME!\r\n", 0);
        return static_cast<int>(r);
    }
    CamStruct.strTiming = t;
    CamStructSet.strTiming = stFlowSaved.timingSet;
    stReqSettings = stFlowSaved.request;
    // the camera takes timing it was given only once armed again
    DWORD warnings = 0, errors = 0, status = 0;
    if (f.NYX_GetCameraHealthStatus(hCamera, &warnings, &errors, &status) == 0 && !(status & 0x2u)) {
        r = f.NYX_ArmCamera(hCamera);
        if (r != 0) ReportError(static_cast<int>(r), "Error in StopCam/ARMCAMERA!\r\n", 0);
    }
    if (bDialogOpen && f.NYX_SetDialogCam) {
        const int d = f.NYX_SetDialogCam(DialogHandle, &CamStruct);
        if (d != 0) ReportError(d, "Error in StopCam/SETDIALOGCAM!\r\n", 0);
    }
    return 0;
}

int CKamVQ4::processImage() {
    int answer = -1;
    if (stActImage.info.iCompression != 0 && !(stActImage.info.iCompression & 0x80000000)) {
        std::lock_guard<std::mutex> lock(csPixel);
        DecompressImage(&stActImage);
    }
    if (bTestMode || bTestOption) TestAnalysis(stActImage.pixels);
    bFirstTestImage = 0;
    if (bHotPixelOn && ExposureNs > kHotPixelExposureNs) CorrectHotPixels(0);
    if (bAcquireRef && stRefImage.pixels) {
        StoreReference(static_cast<std::size_t>(iActWidth) * iActHeight);
    } else if (bMathOn) {
        SubtractReference();
    }
    if (bFlowRecord && iFlowIndex < static_cast<int>(saFlowLines.size())) {
        if (applyFlowLine() != 0) bFlowRecord = 0;
        answer = ForceTrigger();
    }
    return answer;
}

int CKamVQ4::saveDirectImage(std::uint8_t* repeat) {
    // The image that completes the recording: the camera's transfers end
    // before it is stored. Storing it finishes the file (the writer's queue
    // written out, a multi-image file closed), which can outlast a frame; a
    // buffer still queued meanwhile would take one more image that no file
    // gets. The image itself lies in its finished buffer, which the cancel
    // leaves as it is.
    const bool completes = iMaxFiles > 0 && iRecImageCount + 1 >= iMaxFiles;
    if (completes) SdkFunctions.NYX_CancelImages(hCamera);
    const int r = SaveDirectImage(TempPath, CamStruct.strStorage.wActSeg);
    if (r == 0) return 0;
    // Complete (2) or a write error: the run ends here. The error is logged
    // and returned; the acquisition thread never waits on a question.
    if (repeat) *repeat = 0;
    if (!completes) SdkFunctions.NYX_CancelImages(hCamera);
    if (CamStructSet.strRecording.wTimeStampMode > 0 && stActImage.pixels)
        DecodeTimestamp(&TimeStampLast, stActImage.pixels, iAlignUpper != 0, iBitDepth);
    if (r != 2) ReportError(r, "Error in CamReady/SaveDirectImage!\r\n", 0);
    return r;
}

void CKamVQ4::finishDirectRecord() {
    RecorderDesc& rd = stRecDesc[REC_DESC_ACTIVE];
    SaveMulti(std::string(), 0, 0x80, 0, 1, 0);
    if (rd.szSourceFile[0]) {
        int count = 0;
        if (ReadMulti(rd.szSourceFile, 3, 0x140, 0, 0, &count) == 0) {
            rd.iLastValid = count - 1;
            rd.iEntryCount = count;
        } else if (iRecFileType == 1 || iRecFileType == 3) {
            rd.iLastValid = iRecImageCount - 1;
            rd.iEntryCount = iRecImageCount;
        } else {
            rd.iLastValid = 0;
            rd.iEntryCount = 0;
        }
    }
    const WORD mode = CamStructSet.strRecording.wTimeStampMode;
    if (mode != 1 && mode != 2) return;
    const std::int64_t duration = TimestampToMicroseconds(TimeStampLast) - TimestampToMicroseconds(TimeStampFirst);
    std::int64_t bytes = 0;
    if (duration > 0)
        bytes = static_cast<std::int64_t>(iActWidth) * iActHeight * 2 * (iMaxFiles - 1) * 1000000LL / duration;
    const std::int64_t mbs = bytes / 1024 / 1024;
    const int dropped = TimeStampLast.iImageCounter - iMaxFiles;
    char line[400];
    std::snprintf(line, sizeof line, "Direct done %d images in %d.%06d sec. %dMB/sec. %d Images dropped.\r\n", iMaxFiles,
                  static_cast<int>(duration / 1000000), static_cast<int>(duration % 1000000), static_cast<int>(mbs),
                  dropped);
    g_LogFile.WriteText(line);
}
