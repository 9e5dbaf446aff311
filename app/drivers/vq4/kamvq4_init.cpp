// CKamVQ4: the second open stage, the settings per serial number written at
// close, and the colour correction matrix of the display converters.
#include "drivers/vq4/kamvq4.h"

#include "camera/cammutex.h"
#include "camera/recorderbase.h"
#include "camera/recordermemory.h"
#include "drivers/vq4/vq4_rules.h"
#include "drivers/vq4/vq4_setrules.h"
#include "nyx_conv.h"
#include "os/clock.h"
#include "os/registry.h"
#include "os/wintypes.h"
#include "services/logfile.h"
#include "services/registryvalues.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int kBadIndex = static_cast<int>(0x80104005u);

// Types for which Init() keeps the recorder in the program's memory even if the camera does not
// report NYX_CAPS_NO_RECORDER.
bool noRecorderMemoryType(WORD type) {
    switch (type) {
    case 0x200: case 0x800: case 0x820: case 0x830: case 0x840:
    case 0x1200: case 0x1210: case 0x1220: case 0x1300: case 0x1310:
        return true;
    default:
        return false;
    }
}

// Init() asks this only after it has decided against the camera's own recorder, so a type added
// here alone takes effect only with NYX_CAPS_NO_RECORDER.
bool segmentSetupType(WORD type) {
    return type == 0x200 || type == 0x800 || type == 0x820 || type == 0x830 || type == 0x840;
}

// A colour matrix is plausible when its elements sum to more than 0.2 and less than 10.
bool plausible(const double m[9]) {
    // Only the sum counts, not the single elements: the identity gives 3 and passes, an all-zero
    // matrix gives 0 and fails. A NaN element fails too, as both comparisons are then false.
    double sum = 0;
    for (int i = 0; i < 9; ++i) sum += m[i];
    return sum > 0.2 && sum < 10.0;
}

void logMatrix(const char* head, const double m[9]) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s%4.2f %4.2f %4.2f\r\n%4.2f %4.2f %4.2f\r\n%4.2f %4.2f %4.2f\r\n", head, m[0], m[1], m[2], m[3],
                  m[4], m[5], m[6], m[7], m[8]);
    g_LogFile.WriteText(text);
}

// Built-in matrices, stored flat, row by row, in the order logMatrix() prints them.
// LoadColorMatrix() chooses among them by camera type.
constexpr double kMatrixA[9] = {0.9716, -0.1276, -0.062, -0.0788, 1.0079, -0.2977, -0.0604, -0.4609, 1.0701};
constexpr double kMatrixB[9] = {1.4474, -0.5856, 0.1382, -0.1961, 1.4444, -0.2401, 0.1027, -0.6059, 1.535};
constexpr double kMatrixC[9] = {2.238938052,  -0.008849559, -0.699115043, -0.504424779, 2.061946901,
                                -1.088495573, -0.557522121, -0.32743363,  1.88495575};
constexpr double kMatrixD[9] = {0.9543, 0.0608, -0.0149, -0.2081, 1.3253, -0.105, 0.0592, -0.3834, 1.3459};
constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Writes one value of the settings; failures are not reported (best effort).
void put(const char* key, const char* name, const void* data, unsigned size, bool dword = false) {
    // The size is the caller's and has to match the field behind the pointer. Without the dword
    // argument even a 4-byte number is stored as binary, so a reader must expect the type used
    // here.
    WriteRegistryValue(key, name, dword ? nyx::os::REG_DWORD : nyx::os::REG_BINARY, data, size,
                       nyx::os::HKEY_CURRENT_USER);
}

}  // namespace

// Brings camera and object into a common state in a fixed order: thread, origin of the settings,
// transfer format, image size, recorder memory, segments, request set, buffers and display. A
// failure that cannot be ignored is logged and returned at once, so the later steps do not run.
int CKamVQ4::Init(int /*mode*/) {
    if (iCamIndex < 0 || iCamIndex > 7) return kBadIndex;
    bNoYield = 1;
    // Resets the flag on each way out, including the many early returns; a plain assignment at the
    // end would miss those.
    struct ClearNoYield {
        std::atomic<std::uint8_t>& flag;
        ~ClearNoYield() { flag = 0; }
    } clearNoYield{bNoYield};
    bThreadRun = 1;
    bRunning = 0;
    const ::SdkFunctions& f = SdkFunctions;
    NYX_Camera& c = CamStruct;
    auto fail = [&](NYX_ErrorCode r, const char* text) {
        ReportError(static_cast<int>(r), text, 0);
        return static_cast<int>(r);
    };

    // Skipped when the thread already exists, so a repeated Init() keeps the running thread and
    // the mutex made with it.
    if (!pThread) {
        StartAcquisitionThread(THREAD_PRIORITY_TIME_CRITICAL, false);
        nyx::os::sleepMs(150);
        delete pCamMutex;
        pCamMutex = new CCamMutex();
    }

    // The camera's state is taken over only with bit 0 clear and bit 1 set. Status 2 takes over
    // the settings and 6 a running recording as well; 4 stops the recording and loads the
    // registry, as bit 1 is missing.
    const bool untrusted = (dwHealthStatus & 1u) || !(dwHealthStatus & 2u);
    bSettingsTakenOver = false;
    if (untrusted) {
        if (dwHealthStatus & 4u) f.NYX_SetRecordingState(hCamera, 0);
        LoadRegistry();
    } else {
        // The recording goes on. The mark keeps the output format below untouched and makes
        // prepareFlowFile() do nothing.
        if (dwHealthStatus & 4u) bRecTakenOver = 1;
        bSettingsTakenOver = true;
        NYX_Recording& rec = c.strRecording;
        // A camera that does not answer this can still be opened, so the error is only logged.
        if (const NYX_ErrorCode r =
                f.NYX_GetMetaDataMode(hCamera, &rec.wMetaDataMode, &rec.wMetaDataSize, &rec.wMetaDataVersion);
            r != 0)
            ReportError(static_cast<int>(r), "Error in Init/GETMETADATAMODE! (ignored)\r\n", 0);
        LoadCameraValues();
    }

    if (iHdSdiKind != 0) {
        WORD kind = static_cast<WORD>(iHdSdiKind), format = 0, r1 = 0, r2 = 0;
        NYX_ErrorCode r = f.NYX_GetInterfaceOutputFormat(hCamera, &kind, &format, &r1, &r2);
        if (r != 0) return fail(r, "Error in Init/GETINTERFACEOUTPUTFORMAT!\r\n");
        // The output is off after opening; HandleHDSDIInterface() switches it on when a run needs
        // it. A recording taken over is spared, since changing the format also means arming the
        // camera.
        if (format != 0 && !bRecTakenOver) {
            r = f.NYX_SetInterfaceOutputFormat(hCamera, static_cast<WORD>(iHdSdiKind), 0, 0, 0);
            if (r != 0) return fail(r, "Error in Init/SETINTERFACEOUTPUTFORMAT!\r\n");
            r = f.NYX_ArmCamera(hCamera);
            if (r != 0) return fail(r, "Error in Init/ARMCAMERA!\r\n");
        }
    }
    dwPixelRate = c.strSensor.dwPixelRate;

    WORD alignment = 0;
    NYX_ErrorCode r = f.NYX_GetBitAlignment(hCamera, &alignment);
    // Two answers mean that the camera has no such function; they are logged and opening goes on,
    // while other codes end it.
    auto forgivable = [](NYX_ErrorCode code) { return vq4::notAvailable(code) || vq4::notSupported(code); };
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in Init!Init/GETBITALIGNMENT\r\n", 0);
        if (!forgivable(r)) return static_cast<int>(r);
    }
    // Alignment 0 is what the rest works with, so another value is changed here; r is checked too,
    // as after a forgiven error alignment holds no answer.
    if (r == 0 && alignment != 0) {
        r = f.NYX_SetBitAlignment(hCamera, 0);
        if (r != 0) {
            ReportError(static_cast<int>(r), "Error in Init!Init/SETBITALIGNMENT\r\n", 0);
            if (!forgivable(r)) return static_cast<int>(r);
        }
    }

    const NYX_Description& d = c.strSensor.strDescription;
    const NYX_Sensor& s = c.strSensor;
    // The sensor format selects which pair of limits applies, the extended or the standard one.
    iMaxWidth = s.wSensorFormat ? d.wMaxWidthExtDESC : d.wMaxWidthStdDESC;
    iMaxHeight = s.wSensorFormat ? d.wMaxHeightExtDESC : d.wMaxHeightStdDESC;
    // Both ROI bounds belong to the image, hence the + 1: 1 to 2048 gives 2048 pixels.
    iActWidth = s.wRoiX1 - s.wRoiX0 + 1;
    iActHeight = s.wRoiY1 - s.wRoiY0 + 1;
    // A double image carries two exposures in one buffer, so 1080 lines become 2160.
    if (s.wDoubleImage) iActHeight *= 2;

    const WORD type = vq4::cameraType(c);
    if (type == 0x1300) {
        // Built ahead for the present seed; Convert() builds the tables again if an image brings
        // another one.
        stDecompTables.Build(stDecompTables.iDitherSeed);
        // Needs both a pixel rate above the first one described and more than 1920 columns; at
        // exactly 1920 it is false. The function is given the opposite.
        const bool fast = s.dwPixelRate > d.dwPixelRateDESC[0] && iActWidth > 1920;
        // A grabber board whose other port is open refuses to change its
        // Camera Link configuration: the camera then goes on in the transfer
        // format it was opened with, as at the start of every run.
        r = static_cast<NYX_ErrorCode>(HandleVanoPixelRate(!fast));
        if (r != 0) ReportError(static_cast<int>(r), "Error in Init (HandleVanoPixelRate)!\r\n", 0);
    }
    wVanoReadoutFormat = 0;
    if (type == 0x1300 || type == 0x1320) {
        char key[32];
        registryKey(key, sizeof key, nullptr);
        // Preset to 0 and used only after a successful read, so a missing registry value leaves
        // the format at 0.
        DWORD value = 0;
        unsigned size = sizeof value;
        if (ReadRegistryValue(key, "VanoReadoutFormat", &value, &size, nyx::os::HKEY_CURRENT_USER) == 0)
            wVanoReadoutFormat = static_cast<WORD>(value);
    }
    char line[96];
    std::snprintf(line, sizeof line, " Max X: %d Max Y: %d\r\n", iMaxWidth, iMaxHeight);
    g_LogFile.WriteText(line);

    // Decides where recorded images live: in the camera's segments, or in a recorder this program
    // holds.
    if (!(vq4::caps(c) & NYX_CAPS_NO_RECORDER) && !noRecorderMemoryType(type)) {
        AdaptCameraMemory();
    } else {
        if (segmentSetupType(type)) {
            SetupSegments();
        } else {
            // Zero sizes tell later code that there is no segment to use; the search for a first
            // segment below skips them.
            std::memset(c.strStorage.dwRamSegSize, 0, sizeof c.strStorage.dwRamSegSize);
        }
        // An earlier holder is released first, since Init() can run again on the same object. The
        // handler captures this, so the recorder must not outlive the object.
        delete Recorder;
        Recorder = new CRecorderHolder(CRecorderHolder::TypeMemory);
        Recorder->SetReleaseHandler([this](const CRecorderMemory& r) { keepShownImage(r); });
        static_cast<CRecorderMemory*>(Recorder->pRecorder)->SetBlockReserve(recorderReserve());
        Recorder->SetFormat(iActWidth, iActHeight, 5);
        iUseRecorderHolder |= 1;
    }

    ChangeField.SetCamera(hCamera, &CamStruct, bOptionFlag != 0);
    // Settings loaded from the registry are not in the camera yet, so the sheets are marked as
    // changed to have SetValues() send them. Settings taken over came from the camera and need no
    // sending.
    if (!bSettingsTakenOver) {
        for (int sheet = 1; sheet <= 5; ++sheet) ChangeField.MarkChanged(sheet, 0);
        if (vq4::caps(c) & NYX_CAPS_HW_IO_SIGNALS) ChangeField.MarkChanged(7, 0);
        // Opening lays the settings copy's segment sizes out without asking:
        // nothing has been recorded under this program yet.
        r = ChangeField.SetValues(true, true);
        // This bit marks a warning: it is logged and opening continues. The test comes first
        // because a warning is non-zero too and would otherwise end Init().
        if (r & 0x40000000u) {
            ReportError(static_cast<int>(r), "Warning in Init (ChangeField.SetValues)!\r\n", 0);
        } else if (r != 0) {
            return fail(r, "Error in Init (ChangeField.SetValues)!\r\n");
        }
    }
    ReloadSize();

    // Record 0 is only reset; 1 to 4 are filled from the camera. ActiveSegment serves as the
    // loop's variable and is wrong afterwards until readActive() sets it again.
    for (int i = 0; i <= 4; ++i) {
        ActiveSegment = static_cast<WORD>(i);
        MemoryRecord& m = MemRecords[i];
        m = MemoryRecord{};
        if (i > 0) {
            DWORD count = 0, maximum = 0, inSegment = 0;
            const int gr = GetNumberOfRecordedImages(&count, &maximum, &inSegment, i, nullptr);
            if (gr != 0) return fail(static_cast<NYX_ErrorCode>(gr), "Error in Init/GETNUMBEROFIMAGESINSEGMENT!\r\n");
            m.count = count;
            m.maximum = maximum;
            // The index counts from 0: 100 images give 99. An empty segment keeps the default of a
            // fresh MemoryRecord.
            if (count > 0) m.lastIndex = static_cast<int>(count) - 1;
        }
    }
    auto readActive = [&]() -> int {
        WORD seg = 0;
        const NYX_ErrorCode ar = f.NYX_GetActiveRamSegment(hCamera, &seg);
        // A camera without segments answers that the call is not supported; segment 0 then stands
        // for its memory.
        if (ar != 0 && !vq4::notSupported(ar)) return fail(ar, "Error in Init/GETACTIVERAMSEGMENT!\r\n");
        ActiveSegment = ar == 0 ? seg : 0;
        return 0;
    };
    if (const int ar = readActive(); ar != 0) return ar;
    wCurrentSegment = c.strStorage.wActSeg;
    // Needs the filled MemRecords and the restored ActiveSegment, so it cannot move further up.
    setupRecorders();

    // Leaves segment 4 when the first segment with a size is 1 or 2: if only segments 2 and 4 have
    // one, it goes to 2. With 3 or 4 as the first, the camera stays where it is.
    if (ActiveSegment == 4) {
        if (bRecTakenOver) {
            // A recording taken over is stopped before the segment may change under it; its mark
            // is cleared below.
            r = f.NYX_SetRecordingState(hCamera, 0);
            if (r != 0) return fail(r, "Error in Init/SETRECORDINGSTATE!\r\n");
        }
        int first = 0;
        for (int seg = 1; seg <= 4 && !first; ++seg)
            if (c.strStorage.dwRamSegSize[seg - 1] != 0) first = seg;
        if (first == 1 || first == 2) f.NYX_SetActiveRamSegment(hCamera, static_cast<WORD>(first));
        // The segment is read back, not assumed, so the object follows the camera even if it did
        // not switch.
        if (const int ar = readActive(); ar != 0) return ar;
        wCurrentSegment = ActiveSegment;
        bRecTakenOver = 0;
        setupRecorders();
    }

    // The request set starts out describing what the camera does now, so that a later request can
    // change single values and KeepRunSettings() has a valid set to save.
    CamSettingSet& q = stReqSettings;
    // One bit for each option, added up: an ADC operation of 2 with IR sensitivity 1 gives 16 + 64
    // = 80.
    q.iMode = (s.wADCOperation == 2 ? 16 : 0) + (s.wOffsetRegulation == 1 ? 32 : 0) + (s.wIRSensitivity == 1 ? 64 : 0);
    q.iTrigger = c.strTiming.wTriggerMode;
    q.iRoiX1 = s.wRoiX0;
    q.iRoiY1 = s.wRoiY0;
    q.iRoiX2 = s.wRoiX1;
    q.iRoiY2 = s.wRoiY1;
    q.iBinHorz = s.wBinHorz;
    q.iBinVert = s.wBinVert;
    q.iGain = s.wConvFact;
    q.iValue11 = static_cast<std::int32_t>(s.dwPixelRate);
    q.iValue12 = 0;
    // With a decimal point whatever the process locale: setcoc reads it back.
    const std::string timing =
        vq4::formatDelayExposure(vq4::msFromTime(c.strTiming.dwDelayTable[0], c.strTiming.wTimeBaseDelay),
                                 vq4::msFromTime(c.strTiming.dwExposureTable[0], c.strTiming.wTimeBaseExposure));
    std::snprintf(q.szTiming, sizeof q.szTiming, "%s", timing.c_str());

    // Taken once the settings are settled, so the structure of set values starts equal to the one
    // of actual values.
    CamStructSet = CamStruct;
    GetNLDoubleShutter();

    NYX_Recording& rec = c.strRecording;
    // The extended call needs both the capability and a loaded function pointer; otherwise the
    // plain call is used, which a camera may lack without failing the open.
    if ((vq4::caps(c) & NYX_CAPS_EXT_ACQUIRE) && f.NYX_GetAcquireModeEx) {
        DWORD reserved[4] = {};
        f.NYX_GetAcquireModeEx(hCamera, &wAcquireMode, &rec.dwAcquModeExNumberImages, reserved);
        std::memcpy(rec.dwAcquModeExReserved, reserved, sizeof(DWORD));
    } else {
        r = f.NYX_GetAcquireMode(hCamera, &wAcquireMode);
        if (r != 0 && !vq4::notSupported(r)) return fail(r, "Error in Init/GETACQUIREMODE!\r\n");
    }
    r = f.NYX_GetTriggerMode(hCamera, &wTriggerMode);
    if (r != 0) return fail(r, "Error in Init/GETTRIGGERMODE!\r\n");
    r = f.NYX_GetRecorderSubmode(hCamera, &SavedRecorderSubmode);
    if (r != 0 && !vq4::notSupported(r)) return fail(r, "Error in Init/GETRECORDERSUBMODE!\r\n");

    int result = 0;
    // Missing memory does not end Init() here: the temporary folder and the display are still set
    // up, and the error is returned at the end.
    if (!SetBuffer(0)) result = KAM_ERR_NO_MEMORY;

    char temp[262] = {};
    MGetTempPath(temp, sizeof temp);
    ClaimTempFolder(temp);
    CleanTempFiles(true);

    char key[32], lut[40];
    registryKey(key, sizeof key, nullptr);
    registryKey(lut, sizeof lut, "Lut");
    LoadDisplaySettings(key, lut);
    // Each record takes what its converter now holds as applied.
    for (int h = 0; h < 2; ++h) {
        if (hConvBW[h]) stConvBW[h].ReadFromConverter(hConvBW[h]);
        stConvBW[h].Commit();
        if (hConvColor[h]) stConvColor[h].ReadFromConverter(hConvColor[h]);
        stConvColor[h].Commit();
    }
    return result;
}

// The active range mirrors the counts of the memory in use.
void CKamVQ4::setupRecorders() {
    // A segment number above 4 falls back to record 0, which keeps the index inside the records
    // Init() fills.
    const int seg = ActiveSegment <= 4 ? ActiveSegment : 0;
    const MemoryRecord& m = MemRecords[seg];
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    active.iRangeLength = static_cast<std::int32_t>(m.count);
    // An empty memory and one with a single image both give 0 here; only iRangeLength tells them
    // apart.
    active.iLastValid = m.lastIndex < 0 ? 0 : m.lastIndex;
    active.iEndIndex = static_cast<std::int32_t>(m.maximum);
}

// Writes CamStruct in groups, one registry key each, with some values only for cameras that have
// the function. Names, types and sizes form the stored format: changing one cuts it off from
// values already written.
void CKamVQ4::saveSettings() {
    const NYX_Camera& c = CamStruct;
    const NYX_Timing& t = c.strTiming;
    const NYX_Sensor& s = c.strSensor;
    const DWORD caps = vq4::caps(c);
    const WORD type = vq4::cameraType(c);
    char key[64];

    registryKey(key, sizeof key, "Timing");
    put(key, "TriggerMode", &t.wTriggerMode, 2);
    put(key, "TimeBaseExposure", &t.wTimeBaseExposure, 2);
    put(key, "TimeBaseDelay", &t.wTimeBaseDelay, 2);
    put(key, "PowerDownMode", &t.wPowerDownMode, 2);
    put(key, "PowerDownTime", &t.dwPowerDownTime, 4, true);
    put(key, "Exposure", &t.dwExposureTable[0], 4, true);
    put(key, "Delay", &t.dwDelayTable[0], 4, true);
    // 64 bytes are all 16 entries of 4 bytes. Entry 0 is also written on its own above.
    put(key, "ExposureTable", t.dwExposureTable, 64);
    put(key, "DelayTable", t.dwDelayTable, 64);
    if (vq4::hasModulation(c)) {
        // Runs before the values are written: t refers to CamStruct itself, so whatever these two
        // adjust there is what gets stored.
        if (t.wModulationMode == 1) {
            CalcExposureLimits();
            CalcFrameLimits();
        }
        put(key, "ModulationMode", &t.wModulationMode, 2);
        put(key, "TimebasePeriodical", &t.wTimebasePeriodical, 2);
        put(key, "PeriodicalTime", &t.dwPeriodicalTime, 4);
        put(key, "NumberOfExposures", &t.dwNumberOfExposures, 4);
        put(key, "MonitorOffset", &t.dwMonitorOffset, 4);
    }
    if (caps & NYX_CAPS_HW_IO_SIGNALS) {
        WORD count = 0;
        if (SdkFunctions.NYX_GetHWIOSignalCount(hCamera, &count) == 0) {
            // Bounded by the camera's count and by NYX_MAX_SIGNALS, so a larger count cannot lead
            // past the signal table.
            for (int i = 0; i < count && i < NYX_MAX_SIGNALS; ++i) {
                const NYX_Signal& sig = t.strSignal[i];
                char name[48];
                auto word = [&](const char* fmt, const WORD& v) {
                    std::snprintf(name, sizeof name, fmt, i);
                    put(key, name, &v, 2);
                };
                word("HWIOSignalSelector%d", sig.wSelector);
                word("HWIOSignalEnable%d", sig.wEnable);
                word("HWIOSignalType%d", sig.wType);
                word("HWIOSignalFilter%d", sig.wFilter);
                word("HWIOSignalPolarity%d", sig.wPolarity);
                // Four parameters and four functionalities per signal, named by signal and
                // position: signal 2, position 1 gives HWIOSignalParameter2_1.
                for (int j = 0; j < 4; ++j) {
                    std::snprintf(name, sizeof name, "HWIOSignalParameter%d_%d", i, j);
                    put(key, name, &sig.dwParameter[j], 4);
                    std::snprintf(name, sizeof name, "HWIOSignalFunctionality%d_%d", i, j);
                    put(key, name, &sig.dwFunctionality[j], 4);
                }
            }
        }
    }
    if (vq4::hasFrameRateTiming(c)) {
        put(key, "TimingControlMode", &t.wTimingControlMode, 2);
        put(key, "CameraSynchMode", &t.wCameraSynchMode, 2);
        put(key, "FrameRate", &t.dwFrameRate, 4);
        put(key, "FrameRateExposure", &t.dwFrameRateExposure, 4);
    }
    if (caps & 0x2000u) put(key, "FastTimingMode", &t.wFastTimingMode, 2);

    registryKey(key, sizeof key, "Sensor");
    put(key, "ADCOperation", &s.wADCOperation, 2);
    put(key, "BinHorz", &s.wBinHorz, 2);
    put(key, "BinVert", &s.wBinVert, 2);
    put(key, "ConvFact", &s.wConvFact, 2);
    put(key, "DoubleImage", &s.wDoubleImage, 2);
    put(key, "IR", &s.wIRSensitivity, 2);
    put(key, "CDIMode", &s.wCDIMode, 2);
    put(key, "OffsetRegulation", &s.wOffsetRegulation, 2);
    put(key, "NoiseFilterMode", &s.wNoiseFilterMode, 2);
    put(key, "RoiX0", &s.wRoiX0, 2);
    put(key, "RoiX1", &s.wRoiX1, 2);
    put(key, "RoiY0", &s.wRoiY0, 2);
    put(key, "RoiY1", &s.wRoiY1, 2);
    put(key, "Sensorformat", &s.wSensorFormat, 2);
    put(key, "CoolSet", &s.sCoolSet, 2);
    put(key, "PixelRate", &s.dwPixelRate, 4);

    const NYX_Recording& rec = c.strRecording;
    registryKey(key, sizeof key, "Recorder");
    put(key, "StorageMode", &rec.wStorageMode, 2);
    put(key, "RecSubmode", &rec.wRecSubmode, 2);
    put(key, "AcquMode", &rec.wAcquMode, 2);
    put(key, "AcquModeNumImages", &rec.dwAcquModeExNumberImages, 4);
    put(key, "TimeStampMode", &rec.wTimeStampMode, 2);
    if (caps & NYX_CAPS_RECORD_STOP) {
        put(key, "RecordStopEventMode", &rec.wRecordStopEventMode, 2);
        put(key, "RecordStopDelayImages", &rec.dwRecordStopDelayImages, 4);
    }

    registryKey(key, sizeof key, "Storage");
    put(key, "ActSeg", &c.strStorage.wActSeg, 2);
    // 16 bytes: the sizes of the four segments, 4 bytes each.
    put(key, "ActSegSize", c.strStorage.dwRamSegSize, 16);

    // Stores 0 as well, for instance after SetHDSDIInterface() has dropped a mode the camera
    // refused.
    if (vq4::isFrameRateType(type) && iHdSdiKind == 1) {
        registryKey(key, sizeof key, "Setup");
        put(key, "HDSDIMode", &wHdSdiFormat, 2);
    }
}

// The settings are saved first, because saveSettings() still asks the camera for its signal count.
// Then the output is set, the thread ended and the mutex deleted.
int CKamVQ4::CloseCam() {
    char key[32], lut[40];
    registryKey(key, sizeof key, nullptr);
    registryKey(lut, sizeof lut, "LUT");
    SaveDisplaySettings(key, lut);
    saveSettings();
    const WORD type = vq4::cameraType(CamStruct);
    // Hands the camera back with the chosen output mode on, which Init() and idle runs may have
    // left off; not during a recording. Arming makes the new format take effect, and errors here
    // do not stop the closing.
    if (vq4::isFrameRateType(type) && iHdSdiKind == 1 && wHdSdiFormat != 0 && !bRecord) {
        NYX_ErrorCode r = SdkFunctions.NYX_SetInterfaceOutputFormat(hCamera, static_cast<WORD>(iHdSdiKind),
                                                                    wHdSdiFormat, 0, 0);
        if (r != 0) ReportError(static_cast<int>(r), "Error in CloseCam/SETINTERFACEOUTPUTFORMAT!\r\n", 0);
        r = SdkFunctions.NYX_ArmCamera(hCamera);
        if (r != 0) ReportError(static_cast<int>(r), "Error in CloseCam/ARMCAMERA!\r\n", 0);
    }
    // The thread is joined before anything it uses goes away.
    EndAcquisitionThread();
    delete pCamMutex;
    // A null pointer makes the delete in a later Init() harmless.
    pCamMutex = nullptr;
    for (int i = 1; i <= 4; ++i) stRecDesc[i].szSourceFile[0] = '\0';
    return 0;
}

// Tries the sources in order of preference: for cameras able to report one, their own matrix, then
// the registry, then a built-in default. Type 0x100 starts with the registry, and the remaining
// types get a fixed matrix. The converters are then made anew with the result.
void CKamVQ4::LoadColorMatrix() {
    const NYX_Description& d = CamStruct.strSensor.strDescription;
    const WORD type = CamType.wCameraType;
    double* m = dColorMatrix;
    auto set = [&](const double* from) { std::memcpy(m, from, 9 * sizeof(double)); };
    auto fromRegistry = [&]() {
        double reg[3][3] = {};
        // False has two meanings: nothing was read and m is untouched, or the values were
        // implausible and were copied to m for the log. In both cases the caller has to put a
        // default into m.
        if (LoadColorCoefficients(reg) != 0) return false;
        const double* flat = &reg[0][0];
        if (!plausible(flat)) {
            set(flat);  // the log shows what the registry held
            return false;
        }
        set(flat);
        return true;
    };
    if ((d.dwGeneralCapsDESC1 & 0x20000u) || vq4::isFrameRateType(type)) {
        if (vq4::isFrameRateType(type)) iSensorParam = 32;
        // Comes second so that its value replaces the one set just above.
        if (type == 0x1310) iSensorParam = 300;
        double camera[9] = {};
        bool have = false;
        // A failed call goes on to the registry without a log entry; an implausible matrix is
        // logged first.
        if (SdkFunctions.NYX_GetColorCorrectionMatrix(hCamera, camera) == 0) {
            if (plausible(camera)) {
                set(camera);
                have = true;
            } else {
                logMatrix("Wrong camera CCM (Going to load registry), see wrong camera values:\r\n", camera);
            }
        }
        if (!have && !fromRegistry()) {
            logMatrix("Wrong camera or registry CCM (Going to load zefta defaults), see wrong registry values:\r\n",
                      m);
            set(vq4::isFrameRateType(type) ? kMatrixA : kIdentity);
        }
    } else if (type == 0x100) {
        iSensorParam = 32;
        set(kMatrixB);
        if (!fromRegistry()) {
            logMatrix("Wrong registry CCM (Going to load 3100 defaults), see wrong registry values:\r\n", m);
            set(kMatrixC);
        }
    } else {
        set(kMatrixD);
    }
    if (d.wSensorTypeDESC & 1) logMatrix("Using CCM:\r\n", m);
    // Bit depth, sensor parameter and matrix have to be in place before createConverters(), which
    // copies them into each converter.
    iBitDepth = d.wDynResDESC;
    iAlignUpper = 1;
    createConverters();
}

// The display converters with this camera's bit depth, sensor kind, offset
// and colour matrix.
void CKamVQ4::createConverters() {
    // Converters of an earlier matrix go first (the two aliases are not owned).
    void** owned[] = {&hConvBW[0],     &hConvBW[1],     &hConvColor[0], &hConvColor[1],
                      &hConvPseudo[0], &hConvPseudo[1], &hConvColor16};
    // Handles are cleared even without a delete function, so none from the previous round remains
    // in use.
    for (void** h : owned) {
        if (*h && stConvFn.ConvertDelete) stConvFn.ConvertDelete(*h);
        *h = nullptr;
    }
    // Deleting these aliases as well would free the converters of entry 0 twice.
    hConvBW[2] = hConvColor[2] = nullptr;
    // Without the conversion library all handles stay null, so users of them must check first, as
    // Init() does.
    if (bConvAvailable && stConvFn.ConvertCreate) {
        ConvertSensorInfo sensor{};
        sensor.wSize = sizeof sensor;
        sensor.iBitDepth = iBitDepth;
        sensor.iFlags = (iColor > 0 ? CONV_SENSOR_COLOR : 0) | CONV_SENSOR_UPPER;
        sensor.iSensorParam = iSensorParam;
        std::memcpy(sensor.dColorMatrix, dColorMatrix, sizeof sensor.dColorMatrix);
        sensor.iCamIndex = iCamIndex;
        stConvFn.ConvertCreate(&hConvBW[0], &sensor, CONV_TYPE_BW);
        stConvFn.ConvertCreate(&hConvBW[1], &sensor, CONV_TYPE_BW);
        // Shares the converter of entry 0, so a change made through one index shows in the other.
        hConvBW[2] = hConvBW[0];
        stConvFn.ConvertCreate(&hConvColor[0], &sensor, CONV_TYPE_COLOR);
        stConvFn.ConvertCreate(&hConvColor[1], &sensor, CONV_TYPE_COLOR);
        hConvColor[2] = hConvColor[0];
        stConvFn.ConvertCreate(&hConvPseudo[0], &sensor, CONV_TYPE_PSEUDO);
        stConvFn.ConvertCreate(&hConvPseudo[1], &sensor, CONV_TYPE_PSEUDO);
        stConvFn.ConvertCreate(&hConvColor16, &sensor, CONV_TYPE_COLOR16);
    }
    // The largest value at this bit depth, 16383 for 14 bits, is the starting maximum of each
    // display range.
    const double full = static_cast<double>((1 << iBitDepth) - 1);
    std::memset(iConvCheck, 0, sizeof iConvCheck);
    dLastMaxBW[0] = dLastMaxBW[1] = dLastMaxColor[0] = dLastMaxColor[1] = full;
    bConvDlgOpenBW = bConvDlgOpenColor = 0;
    bConvertPending = 0;
}
