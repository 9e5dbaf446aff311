// CKamVQ4: the settings dialog's notifications and the apply. A change only
// marks its sheet and field in the change-field writer; the accept fetches
// the dialog's settings, writes what changed, arms an idle camera and brings
// the camera object's records up to date; the closing reads back what the
// camera kept of a refused memory layout.
#include "drivers/vq4/kamvq4.h"

#include "drivers/vq4/camera_hold.h"
#include "drivers/vq4/vq4_rules.h"

namespace {
constexpr DWORD kMutexWaitMs = 800;
constexpr int kMutexTimeout = static_cast<int>(0xFFFFFFFFu);
}  // namespace

int CKamVQ4::SetValues2Cam(int value, int /*unused*/) {
    if (value < 0) {
        // The dialog is gone: its handle must not be asked for settings again.
        bDialogOpen = 0;
        DialogHandle = nullptr;
        const NYX_ErrorCode r = ChangeField.ReadSegmentSizes();
        if (r != 0) ReportError(static_cast<int>(r), "Error in SetValues2Cam/ReadSegmentSizes!\r\n", 0);
        return 0;
    }
    if (value > 0) {
        ChangeField.MarkChanged(value / 256, value & 0xFF);
        return 0;
    }

    CameraHold hold(*mxMutex, kMutexWaitMs);
    if (!hold.held()) return kMutexTimeout;
    const ::SdkFunctions& f = SdkFunctions;
    NYX_Camera& c = CamStruct;
    int result = 0;

    // Steps that end the apply early still finish it: pixel rate, double
    // image and the release of the mutex.
    auto finish = [&](int r) {
        iPixelRate = static_cast<std::int32_t>(c.strSensor.dwPixelRate);
        dwPixelRate = c.strSensor.dwPixelRate;
        GetNLDoubleShutter();
        hold.release();
        return r;
    };

    bool fetched = true;
    if (DialogHandle) fetched = f.NYX_GetDialogCam(DialogHandle, &c) == 0;
    // A dialog opened while a preview ran holds the preview's segment 4 as
    // the active one; the memory page cannot show it, and no recording runs
    // there: the segment the camera records into stays.
    if (fetched && HasCameraMemory() && c.strStorage.wActSeg == 4) {
        const WORD kept = CamStructSet.strStorage.wActSeg;
        c.strStorage.wActSeg = kept >= 1 && kept <= 3 ? kept : 1;
        ChangeField.bValuesCorrected = true;  // the dialog shows the segment in force
    }
    if (fetched) {
        const NYX_Sensor& s = c.strSensor;
        if (vq4::cameraType(c) == 0x1300 && !bRunning) {
            const int bin = s.wBinHorz ? s.wBinHorz : 1;
            const int width = (s.wRoiX1 - s.wRoiX0 + 1) / bin;
            const bool wide = s.dwPixelRate > s.strDescription.dwPixelRateDESC[0] && width > 1920;
            if (const int v = HandleVanoPixelRate(!wide); v != 0)
                ReportError(v, "Error in SetValues2Cam/HandleVanoPixelRate!\r\n", 0);
        }
        // (a recording left by a stop that did not reach the camera ends
        // first: a recording camera refuses to be armed)
        if (!bRunning && bRecordingUnconfirmed) endLeftRecording("before its settings");
        const NYX_ErrorCode r = ChangeField.SetValues(!bRunning, false);
        if (r & 0x40000000u) {
            ReportError(static_cast<int>(r), "Warning in SetValues2Cam/Arm!\r\n", 0);
        } else if (r != 0) {
            ReportError(static_cast<int>(r), "Error in SetValues2Cam/Arm!\r\n", 0);
            return finish(static_cast<int>(r));
        }
        if (bDialogOpen && (ChangeField.bValuesCorrected || ChangeField.bSegmentSizesReloaded)) {
            f.NYX_SetDialogCam(DialogHandle, &c);
            ChangeField.bValuesCorrected = false;
            ChangeField.bSegmentSizesReloaded = false;
        }
        if (bDialogOpen && (ChangeField.bRecordedImagesDeleted || ActiveSegment != c.strStorage.wActSeg)) {
            if (const int g = renewSegmentRecords(); g != 0) return finish(g);
        }
    }

    WORD trigger = 0, acquire = 0;
    NYX_ErrorCode r = f.NYX_GetTriggerMode(hCamera, &trigger);
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in SetValues2Cam/GETTRIGGERMODE!\r\n", 0);
        return finish(static_cast<int>(r));
    }
    r = f.NYX_GetAcquireMode(hCamera, &acquire);
    if (vq4::notSupported(r)) {
        r = 0;
        acquire = 0;
    }
    if (r != 0) {
        ReportError(static_cast<int>(r), "Error in SetValues2Cam/GETACQUIREMODE!\r\n", 0);
        return finish(static_cast<int>(r));
    }
    bExtTriggerWait = trigger > 0 || acquire > 0;
    CalcTimeout();
    if (result == 0) CamStructSet = c;
    return finish(result);
}

// The per-memory records after the dialog changed the segment sizes or the
// active segment: record 0 is the PC memory, 1 to 4 the camera's segments;
// the active range (stRecDesc[REC_DESC_ACTIVE]) is the current record.
int CKamVQ4::renewSegmentRecords() {
    RecorderDesc& cur = stRecDesc[REC_DESC_ACTIVE];
    const WORD active = CamStruct.strStorage.wActSeg;
    const bool differ = ActiveSegment != active;
    auto fromFile = [](const RecorderDesc& d) { return d.szSourceFile[0] != '\0' || d.pFileNames != nullptr; };

    if (differ && ActiveSegment <= 4) {
        MemoryRecord& m = MemRecords[ActiveSegment];
        m.count = static_cast<DWORD>(cur.iRangeLength);
        m.lastIndex = cur.iLastValid;
        m.maximum = static_cast<DWORD>(cur.iEndIndex);
        m.replayStart = cur.iReplayStart;
        m.startIndex = cur.iStartIndex;
        // The list of file names may be shared with the file-source range,
        // which then keeps it.
        cur.szSourceFile[0] = '\0';
        if (cur.pFileNames != stRecDesc[REC_DESC_FILES].pFileNames) delete[] cur.pFileNames;
        cur.pFileNames = nullptr;
    }
    // The camera's segments hold no files; their counts come from the camera.
    for (int i = 0; i <= 4; ++i) {
        MemoryRecord& m = MemRecords[i];
        DWORD count = 0, maximum = 0;
        if (i > 0) {
            DWORD inSegment = 0;
            const int g = GetNumberOfRecordedImages(&count, &maximum, &inSegment, i, nullptr);
            if (g != 0 && !vq4::notSupported(static_cast<NYX_ErrorCode>(g))) {
                ReportError(g, "Error in SetValues2Cam/GetNumberOfImagesRecorded!\r\n", 0);
                return g;
            }
            if (g != 0) count = maximum = 0;
        }
        m.maximum = maximum;
        m.count = count;
        m.lastIndex = static_cast<int>(count) - 1;
        // Compared unsigned: the last index -1 of an empty memory moves nothing.
        const DWORD last = static_cast<DWORD>(m.lastIndex);
        if (static_cast<DWORD>(m.replayStart) > last) m.replayStart = m.lastIndex;
        if (static_cast<DWORD>(m.startIndex) > last) m.startIndex = m.lastIndex;
    }
    if (!fromFile(cur) || differ) {
        if (active <= 4) {
            ActiveSegment = active;
            wCurrentSegment = active;
            const MemoryRecord& m = MemRecords[active];
            cur.iRangeLength = static_cast<std::int32_t>(m.count);
            cur.iLastValid = m.lastIndex < 0 ? 0 : m.lastIndex;
            cur.iEndIndex = static_cast<std::int32_t>(m.maximum);
            cur.iReplayStart = m.replayStart;
            cur.iStartIndex = m.startIndex;
        }
    }
    return 0;
}
