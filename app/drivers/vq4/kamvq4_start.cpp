// CKamVQ4: bringing the camera into the state a run needs, starting the
// camera's recording and the time-out budget of a run.
#include "camera/cambuffer.h"
#include "camera/cammutex.h"
#include "camera/recorderbase.h"
#include "camera/recordermemory.h"
#include "drivers/vq4/kamvq4.h"
#include "drivers/vq4/vq4_rules.h"
#include "camera/cammutex.h"
#include "os/clock.h"
#include "os/event.h"
#include "os/handles.h"
#include "os/mutex.h"
#include "os/thread.h"
#include "services/logfile.h"
#include "services/registryvalues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

// Takes a camera from its settings to a running recording. PreStartCam keeps the result of
// prepareRun, which ends a leftover recording, chooses segment, trigger and storage modes, applies
// the settings and works out the times. StartCam refuses to record unless that result is 0; it
// then queues the two buffers, either the camera's own or blocks lent by the PC recorder, and
// switches recording on. The shown image's pointers, stActImage.pixels and pImageBase, change here
// under csPixel, and an image on show is copied to shownImage before its buffer is refilled.
DWORD g_RecordStartTick = 0;
int g_ActiveVq4Camera = 0;
std::function<DWORD()> CKamVQ4::TickHook;
std::function<void(DWORD)> CKamVQ4::SleepHook;
DWORD CKamVQ4::StopWaitMs = 5000;

namespace {

// The listed types are answered by type alone; for other types, such as 4866, capability bit
// 0x1000 decides. Runs on such cameras are recorded into PC memory instead.
bool noCameraMemory(const NYX_Camera& c) {
    switch (vq4::cameraType(c)) {
    case 512: case 2048: case 2080: case 2096: case 2112:
    case 4608: case 4624: case 4640: case 4864: case 4880:
        return true;
    default:
        return (vq4::caps(c) & 0x1000u) != 0;
    }
}

bool wideTimestamp(WORD t) { return t == 4864 || t == 4866 || t == 4880 || t == 4896; }
// Type 4864 is missing on purpose of the branch in prepareRun: there its readout depends on pixel
// rate and width, while this group gets HandleVanoPixelRate(true) without a test.
bool readoutFormatGroup(WORD t) { return t == 4880 || t == 4896 || t == 4866 || t == 4928; }
bool synchronisedGroup(WORD t) { return t == 4096 || t == 4112 || t == 4128; }

}  // namespace

DWORD CKamVQ4::Tick() const { return TickHook ? TickHook() : nyx::os::tickCount(); }

void CKamVQ4::SleepMs(DWORD ms) const {
    if (SleepHook) {
        SleepHook(ms);
    } else {
        nyx::os::sleepMs(ms);
    }
}

bool CKamVQ4::HasCameraMemory() const { return !noCameraMemory(CamStructSet); }

// Hands the reported code back, so a caller can report and leave in one statement.
int CKamVQ4::reportFail(NYX_ErrorCode r, const char* text) {
    ReportError(static_cast<int>(r), text, 0);
    return static_cast<int>(r);
}

// Clips the stamp's area to the image. For type 4864 it starts as 18 to 293; a width of 200 cuts
// the right edge to 200. At a width of 10 the right edge becomes 10 and the left edge, now beyond
// it, moves to 9.
KamRect CKamVQ4::TimestampRect(int width, int height, WORD cameraType) {
    KamRect r{16, 0, 291, 9};
    if (wideTimestamp(cameraType)) {
        r.left += 2;
        r.right += 2;
    }
    if (height < r.bottom) r.bottom = height;
    if (width < r.right) r.right = width;
    if (r.left > r.right) r.left = r.right - 1;
    return r;
}

int CKamVQ4::ReadoutWidth() const {
    const auto& s = CamStructSet.strSensor;
    if (!SoftRoi) return s.strDescription.wMaxWidthStdDESC;
    int step = s.strDescription.wRoiHorzStepDESC;
    // A step of 0 in the description would divide by zero below.
    if (step < 1) step = 1;
    // Both edges are rounded outwards to whole steps. With step 32 and a window from 40 to 100, x0
    // becomes 39 / 32 * 32 + 1 = 33 and x1 becomes 131 / 32 * 32 = 128, so 96 columns are read
    // out.
    const int x0 = (s.wRoiX0 - 1) / step * step + 1;
    const int x1 = (s.wRoiX1 + step - 1) / step * step;
    return x1 - x0 + 1;
}

// Compression is ruled out when both conditions meet: a pixel rate above the first one in the
// description and more than 1920 columns. Exactly 1920 columns are still allowed at any rate.
bool CKamVQ4::CompressedReadoutAllowed() const {
    const auto& s = CamStructSet.strSensor;
    return !(s.dwPixelRate > s.strDescription.dwPixelRateDESC[0] && ReadoutWidth() > 1920);
}

// Fits the PC recorder to the camera's present image size and to at most count images, then notes
// in the registry what it got. Without a recorder it does nothing and returns 0.
int CKamVQ4::SetRecorderCount(int count) {
    if (!Recorder) return 0;
    // The reserve and the format comparison below both work from iActWidth and iActHeight, so the
    // size is reloaded first.
    ReloadSize();
    // Room behind every image of the PC recorder for the metadata lines the
    // camera sends, so that the grabber can write straight into its blocks.
    if (Recorder->iRecorderType == CRecorderHolder::TypeMemory)
        static_cast<CRecorderMemory*>(Recorder->pRecorder)->SetBlockReserve(recorderReserve());
    // The most images of the size the camera has now: a recorder still set
    // to another size (the full sensor before a smaller window) knows only
    // how many of those fit.
    std::int32_t width = 0, height = 0;
    Recorder->GetFormat(&width, &height);
    std::uint32_t m = Recorder->GetMaxImages();
    if (m == 0 || width != iActWidth || height != iActHeight) {
        // A count of 0 is set here just to learn the maximum for this size; the wanted count
        // follows below.
        Recorder->SetFormat(iActWidth, iActHeight, 0);
        Recorder->Prepare();
        m = Recorder->GetMaxImages();
    }
    // A request for 500 images with room for 300 becomes 300. A negative count turns into a huge
    // unsigned value and therefore also ends at the maximum.
    if (static_cast<std::uint32_t>(count) > m) count = static_cast<int>(m);
    if (count != 0) SetRegistryDword("NumImages", static_cast<DWORD>(count));
    Recorder->SetFormat(iActWidth, iActHeight, static_cast<std::uint32_t>(count));
    Recorder->Prepare();
    // Asked again after the final Prepare, which may have got fewer images than requested; the
    // registry value is then lowered to the real number.
    const std::uint32_t c = Recorder->GetMaxImages();
    const std::uint32_t d = Recorder->GetCapacity();
    if (c != 0) {
        if (c < static_cast<std::uint32_t>(count)) SetRegistryDword("NumImages", c);
        SetRegistryDword("NumImagesMaxAllocateable", c);
        SetRegistryDword("NumImagesMaxRecordable", d);
    }
    bRecorderInvalid = 0;
    return 0;
}

int CKamVQ4::CalcTimeout() {
    DWORD s = 0, ns = 0;
    const NYX_ErrorCode r = SdkFunctions.NYX_GetCOCRuntime(hCamera, &s, &ns);
    if (r != 0) return reportFail(r, "Error in CalcTimeout/GETCOCRUNTIME!\r\n");
    // The time of one image in milliseconds plus a reserve of 7000. For s = 2 and ns = 500000000
    // this gives 2000 + 500 + 7000 = 9500 ms; fractions of a millisecond are dropped.
    iTimeoutMs = static_cast<std::int32_t>(static_cast<std::uint32_t>(s) * 1000u + ns / 1000000u + 7000u);
    return 0;
}

// Stops a recording that an earlier run left on, so that the camera accepts new settings. It
// returns 0 when the camera is idle or does not answer the first query, and an error code when the
// stop or a later query fails.
int CKamVQ4::endLeftRecording(const char* when) {
    auto& f = SdkFunctions;
    WORD state = 0;
    // A camera that does not tell is left to the arm, which then reports.
    NYX_ErrorCode r = f.NYX_GetRecordingState(hCamera, &state);
    if (r != 0) return 0;
    // The camera has told its state, which settles the doubt StartCam notes when its switch to
    // recording fails.
    bRecordingUnconfirmed = false;
    if (state == 0) return 0;
    char line[128];
    std::snprintf(line, sizeof line, "Camera %d still recording %s: recording stopped.\r\n", iBoard, when);
    g_LogFile.WriteText(line);
    f.NYX_CancelImages(hCamera);  // buffers the unended run may still have queued
    r = f.NYX_SetRecordingState(hCamera, 0);
    if (r != 0) return reportFail(r, "Error in PreStartCam/SETRECORDINGSTATE!\r\n");
    CamStruct.strRecording.wRecState = 0;
    // The camera takes the new state when it is ready, within an image's
    // time-out; one that still records then refuses the arm with its own code.
    constexpr DWORD kPollMs = 10;
    // iTimeoutMs still comes from an earlier run here, because prepareRun calls CalcTimeout much
    // later; 7000 stands in when there is none yet.
    const DWORD budget = iTimeoutMs > 0 ? static_cast<DWORD>(iTimeoutMs) : 7000;
    // The budget counts the sleeps and not the time spent in the queries. At 9500 ms that is up to
    // 950 polls.
    for (DWORD waited = 0; waited < budget; waited += kPollMs) {
        SleepMs(kPollMs);
        r = f.NYX_GetRecordingState(hCamera, &state);
        if (r != 0) return reportFail(r, "Error in PreStartCam/GETRECORDINGSTATE!\r\n");
        if (state == 0) break;
    }
    return 0;
}

int CKamVQ4::PreStartCam(int startFlags, int firstIndex, int currentIndex, int lastIndex) {
    // The result is kept as well as returned: StartCam reads it and leaves the camera idle when it
    // is not 0.
    iPrepareResult = prepareRun(startFlags, firstIndex, currentIndex, lastIndex);
    return iPrepareResult;
}

// Segment 4 is the preview's: a recording never runs in it. A preview whose
// stop could not switch the camera back (a refused telegram, a stop that
// gave up on the camera) leaves the camera there; the recording goes into
// the segment the settings name (one the memory page shows).
int CKamVQ4::leavePreviewSegment() {
    auto& f = SdkFunctions;
    WORD current = 0;
    NYX_ErrorCode r = f.NYX_GetActiveRamSegment(hCamera, &current);
    // A camera that does not know segments has no preview segment to leave.
    if (vq4::notSupported(r)) return 0;
    if (r != 0) return reportFail(r, "Error in PreStartCam/GETACTIVERAMSEGMENT!\r\n");
    // Both the camera's answer and the program's own note must be clear of segment 4; if either
    // still names it, the two are brought into line below.
    if (current != 4 && ActiveSegment != 4) return 0;
    // The choice falls through three steps. With ActiveSegment 4 and a settings segment of 2 the
    // target is 2; if the settings also name 4, it is 1.
    WORD target = ActiveSegment;
    if (target < 1 || target > 3) target = CamStructSet.strStorage.wActSeg;
    if (target < 1 || target > 3) target = 1;
    // The camera may already be in the target segment while ActiveSegment still says 4; then just
    // the program's own notes are corrected.
    if (current != target) {
        r = f.NYX_SetActiveRamSegment(hCamera, target);
        if (r != 0) return reportFail(r, "Error in PreStartCam/SETACTIVERAMSEGMENT!\r\n");
    }
    if (ActiveSegment != target) {
        ActiveSegment = target;
        wCurrentSegment = target;
    }
    CamStruct.strStorage.wActSeg = target;
    CamStructSet.strStorage.wActSeg = target;
    return 0;
}

// Does the work of PreStartCam in an order that matters: a leftover recording ends first, modes
// are set next, then ChangeField applies the settings, and size, buffer events and times are read
// after that. A non-zero return ends the preparation and blocks StartCam. With bRecTakenOver the
// camera's running recording is neither stopped nor given another segment, recorder submode or
// storage mode.
int CKamVQ4::prepareRun(int startFlags, int firstIndex, int currentIndex, int lastIndex) {
    auto& f = SdkFunctions;
    NYX_Camera& set = CamStructSet;
    const WORD type = vq4::cameraType(set);
    PrepareStart(startFlags, firstIndex, currentIndex, lastIndex);
    bForcedTrigger = 0;
    bTransferImages = 1;
    if (iHdSdiKind == 1) HandleHDSDIInterface();
    iAvgImages = 0;
    ClearAverage();

    // Area of the camera's ASCII time stamp.
    bTimestampFlag = set.strRecording.wTimeStampMode != 0 ? 1 : 0;
    // Mode 1 sets bTimestampFlag but gets no area in the image; the rectangle is worked out from
    // mode 2 upwards.
    if (set.strRecording.wTimeStampMode >= 2) {
        rcTimestamp = TimestampRect(iActWidth, iActHeight, type);
        stActImage.info.iTimeStampArea = 1406;
    } else {
        rcTimestamp = KamRect{};
    }
    bStopRecordSent = 0;
    DirectToSlots = 0;
    // A replay needs no recording state, and a recording taken over has to go on running.
    if (!bReplay && !bRecTakenOver) {
        if (const int r = endLeftRecording(); r != 0) return r;
    }

    if (bRecord) {
        if (vq4::caps(set) & 0x4000u) {
            WORD mode = 0, size = 0, version = 0;
            NYX_ErrorCode r = f.NYX_GetMetaDataMode(hCamera, &mode, &size, &version);
            if (r != 0 && !vq4::notSupported(r)) {
                ReportError(static_cast<int>(r), "Error in PreStartCam/GETMETADATAMODE!\r\n", 0);
            } else if (r == 0) {
                if (mode != 1) {
                    r = f.NYX_SetMetaDataMode(hCamera, 1, &size, &version);
                    if (r != 0 && !vq4::notSupported(r))
                        ReportError(static_cast<int>(r), "Error in PreStartCam/SETMETADATAMODE!\r\n", 0);
                    // Read back after the switch, so that mode, size and version are what the
                    // camera now uses and not what was asked for.
                    r = f.NYX_GetMetaDataMode(hCamera, &mode, &size, &version);
                    if ((r == 0 || vq4::notSupported(r)) && mode == 1) {
                        // The metadata mode has just changed, so the known image size is dropped,
                        // under the lock that readers of the image hold. ReloadSize runs again
                        // before the buffers and the math check use the size.
                        std::lock_guard<std::mutex> lock(csPixel);
                        iActWidth = 0;
                        iActHeight = 0;
                    }
                }
                // metadataBytes works out from these how much room a lent block needs behind the
                // image.
                MetaDataMode = mode;
                MetaDataSize = size;
                MetaDataVersion = version;
            }
        }
        bRecStopEvent = set.strRecording.wRecordStopEventMode > 0;
        // 0xFFFF means that the submode stays as it is. A one-shot run wants submode 0 and other
        // runs want 1. In storage mode 1 the one-shot request itself is dropped, and the submode
        // is then left alone.
        WORD wanted = 0xFFFF;
        if (bOneShot) {
            if (set.strRecording.wStorageMode == 1) {
                bOneShot = 0;
            } else if (set.strRecording.wRecSubmode == 1) {
                wanted = 0;
            }
        } else if (set.strRecording.wRecSubmode == 0) {
            wanted = 1;
        }
        if (wanted != 0xFFFF) {
            if (!bRecTakenOver) {
                const NYX_ErrorCode r = f.NYX_SetRecorderSubmode(hCamera, wanted);
                if (r != 0 && !vq4::notSupported(r)) return reportFail(r, "Error in PreStartCam/SETRECORDERSUBMODE!\r\n");
            }
            set.strRecording.wRecSubmode = wanted;
            CamStruct.strRecording.wRecSubmode = wanted;
            if (bDialogOpen && f.NYX_SetDialogCam) {
                const int r = f.NYX_SetDialogCam(DialogHandle, &CamStruct);
                if (r != 0) return reportFail(static_cast<NYX_ErrorCode>(r), "Error in PreStartCam/SETDIALOGCAM!\r\n");
            }
        }
    }

    if (bRunAvg) bRunAvgRestart = 1;
    if (bPreview || bReplay) bFlowRecord = 0;
    iFirstIndex = iActIndex;

    if (!bReplay && !bPreview) {
        if (!bPolledShot && !bRecTakenOver && !noCameraMemory(set)) {
            if (const int r = leavePreviewSegment(); r != 0) return r;
        }
        // The PC recorder stands in for the missing camera memory. Its image count comes from the
        // registry, and 16 is used and stored when nothing positive is found there.
        if (noCameraMemory(set) && !bDirectRecord) {
            char line[96];
            std::snprintf(line, sizeof line, "Camera %d hasn't got a recorder memory: Emulating with pc memory.\r\n",
                          iBoard);
            g_LogFile.WriteText(line);
            int n = GetRegistryDword("NumImages");
            if (n <= 0) {
                n = 16;
                SetRegistryDword("NumImages", 16);
            }
            SetRecorderCount(n);
        }
        if (bDirectRecord) {
            prepareDirectCapacity();
        } else {
            DWORD count = 0, maximum = 0, inSegment = 0;
            const int r = GetNumberOfRecordedImages(&count, &maximum, &inSegment, -1, nullptr);
            if (r != 0 && !vq4::notSupported(static_cast<NYX_ErrorCode>(r)))
                return reportFail(static_cast<NYX_ErrorCode>(r), "Error in PreStartCam/GETNUMBEROFIMAGESINSEGMENT!\r\n");
            // The active record now describes the camera's memory, so its entry count is the
            // segment's maximum and its source file name is cleared. A later replay takes the
            // empty name as the sign to ask the camera for the images.
            stRecDesc[REC_DESC_ACTIVE].iEntryCount = static_cast<std::int32_t>(maximum);
            iActIndex = 0;
            stRecDesc[REC_DESC_ACTIVE].szSourceFile[0] = 0;
            CleanTempFiles(false);
        }
    }

    bFirstTestImage = 1;
    bPolledShot = bOneImage && !bThreaded;

    // The outcome is held until just before the settings are applied, where a non-zero value ends
    // the preparation. A replay or a recording taken over does not get to that test.
    int pending = prepareFlowFile();
    if (!bReplay) {
        if (readoutFormatGroup(type)) {
            HandleVanoPixelRate(true);
        } else if (type == 4864) {
            // For example, a pixel rate above the first one with 2560 columns is refused
            // compression, and the run goes on as a raw sequence.
            const bool allowed = CompressedReadoutAllowed();
            HandleVanoPixelRate(allowed);
            // Uncompressed at this rate the data go straight to disk.
            if (!allowed) switchToRawSequence();
        }
        NYX_ErrorCode r = f.NYX_GetAcquireMode(hCamera, &AcquireMode);
        if (r != 0 && !vq4::notSupported(r)) return reportFail(r, "Error in PreStartCam/GETACQUIREMODE!\r\n");
        r = f.NYX_GetTriggerMode(hCamera, &TriggerMode);
        if (r != 0) return reportFail(r, "Error in PreStartCam/GETTRIGGERMODE!\r\n");
        bWaitTrigger = TriggerMode > 0 || AcquireMode > 0;
        if (synchronisedGroup(type)) {
            WORD mode = 0;
            r = f.NYX_GetCameraSynchMode(hCamera, &mode);
            if (r != 0) {
                ReportError(static_cast<int>(r), "Error in Init!PreStartCam/GETCAMERASYNCHMODE\r\n", 0);
                // A camera without this function is reported but still runs; other errors end the
                // preparation.
                if (!vq4::notAvailable(r) && !vq4::notSupported(r)) return static_cast<int>(r);
            } else if (mode == 2) {
                bWaitTrigger = 1;
            }
        }
        const WORD modulation = set.strTiming.wModulationMode;
        // TriggerMode 2 without modulation sets the flag. With modulation mode 1 the trigger mode
        // no longer counts, and AcquireMode 2 is needed instead. TriggerMode 4 sets bWaitTrigger
        // above but not this flag.
        bExtTriggerWait = (TriggerMode >= 1 && TriggerMode <= 3 && modulation != 1) ||
                          (modulation == 1 && AcquireMode == 2);
        // A flow file triggers each image by software.
        if (bFlowRecord && TriggerMode == 0 && iAvgCount <= 1 && !bMathOn && !bHotPixelOn)
            pending = static_cast<int>(f.NYX_SetTriggerMode(hCamera, 1));

        if (!bRecTakenOver && (bPreview || bPolledShot)) {
            // Preview and polled single images run with fixed modes: acquire 0, trigger 0,
            // recorder submode 1 and storage mode 0, in segment 4 or, without camera memory, in
            // segment 1. The former values go into the Saved members before they are overwritten.
            SavedSegment = ActiveSegment;
            r = f.NYX_SetActiveRamSegment(hCamera, noCameraMemory(set) ? 1 : 4);
            if (r != 0 && !vq4::notSupported(r)) return reportFail(r, "Error in PreStartCam/SETACTIVERAMSEGMENT!\r\n");
            // Read a second time because the segment has changed since the first query.
            r = f.NYX_GetAcquireMode(hCamera, &AcquireMode);
            if (r != 0 && !vq4::notSupported(r)) return reportFail(r, "Error in PreStartCam/GETACQUIREMODE!\r\n");
            r = f.NYX_GetRecorderSubmode(hCamera, &SavedRecorderSubmode);
            if (r != 0 && !vq4::notSupported(r)) return reportFail(r, "Error in PreStartCam/GETRECORDERSUBMODE!\r\n");
            r = f.NYX_GetStorageMode(hCamera, &SavedStorageMode);
            if (r != 0 && !vq4::notSupported(r)) return reportFail(r, "Error in PreStartCam/GETSTORAGEMODE!\r\n");
            r = f.NYX_SetAcquireMode(hCamera, 0);
            if (r != 0 && !vq4::notSupported(r)) return reportFail(r, "Error in PreStartCam/SETACQUIREMODE!\r\n");
            r = f.NYX_SetTriggerMode(hCamera, 0);
            // Unlike the calls around it, this one has no exception for an unsupported function: a
            // preview that still waited for a trigger would get no images.
            if (r != 0) return reportFail(r, "Error in PreStartCam/SETTRIGGERMODE!\r\n");
            bWaitTrigger = 0;
            r = f.NYX_SetRecorderSubmode(hCamera, 1);
            if (r != 0 && !vq4::notSupported(r)) return reportFail(r, "Error in PreStartCam/SETRECORDERSUBMODE!\r\n");
            r = f.NYX_SetStorageMode(hCamera, 0);
            if (r != 0 && !vq4::notSupported(r)) return reportFail(r, "Error in PreStartCam/SETSTORAGEMODE!\r\n");
        }
        if (!bRecTakenOver && bDirectRecord && !bPreview && !bPolledShot) {
            // Direct recording needs storage mode 1 and recorder submode 1; the former modes are
            // read before either is changed.
            r = f.NYX_GetRecorderSubmode(hCamera, &SavedRecorderSubmode);
            if (r != 0 && !vq4::notSupported(r)) return reportFail(r, "Error in PreStartCam/GETRECORDERSUBMODE!\r\n");
            r = f.NYX_GetStorageMode(hCamera, &SavedStorageMode);
            if (r != 0 && !vq4::notSupported(r)) return reportFail(r, "Error in PreStartCam/GETSTORAGEMODE!\r\n");
            r = f.NYX_SetStorageMode(hCamera, 1);
            if (r != 0 && !vq4::notSupported(r)) return reportFail(r, "Error in PreStartCam/GETSTORAGEMODE!\r\n");
            r = f.NYX_SetRecorderSubmode(hCamera, 1);
            if (r != 0 && !vq4::notSupported(r)) return reportFail(r, "Error in PreStartCam/SETRECORDERSUBMODE!\r\n");
        }
        if (!bRecTakenOver) {
            if (pending != 0) return pending;
            // A segment change marked since the open asks before it deletes recorded images.
            r = ChangeField.SetValues(true, false);
            // Bit 0x40000000 marks a warning, which is reported while the run goes on. A code
            // without it, such as 0x80001020, ends the preparation.
            if (r & 0x40000000u) {
                ReportError(static_cast<int>(r), "Warning in PreStartCam/Arm(ChangeField)!\r\n", 0);
            } else if (r != 0) {
                return reportFail(r, "Error in PreStartCam/Arm(ChangeField)!\r\n");
            }
        }
    }

    // Applying the settings may have changed the image size, so it is reloaded before the
    // reference image is compared with it and before the buffers are used.
    ReloadSize();
    if (!bReplay) {
        LockDialog();
        // without a reference image the math leaves the images alone (as on the board cameras)
        if (bMathOn && stRefImage.pixels &&
            (stRefImage.info.iWidth != iActWidth || stRefImage.info.iHeight != iActHeight)) {
            char line[96];
            std::snprintf(line, sizeof line, "Error %x Starting VQ4 at board %d.\r\n", 0x80104007u, iBoard);
            g_LogFile.WriteText(line);
            return static_cast<int>(0x80104007u);
        }
    }
    if (bRecord && iAvgCount > 1) AllocAverageBuffers(iAvgShift);

    if (bReplay && stRecDesc[REC_DESC_ACTIVE].szSourceFile[0] == 0 && !stRecDesc[REC_DESC_ACTIVE].pFileNames) {
        DWORD count = 0, maximum = 0, inSegment = 0;
        const int r = GetNumberOfRecordedImages(&count, &maximum, &inSegment, -1, nullptr);
        if (r != 0 && !vq4::notSupported(static_cast<NYX_ErrorCode>(r)))
            return reportFail(static_cast<NYX_ErrorCode>(r), "Error in PreStartCam/GetNumberOfImagesRecorded!\r\n");
        // Replay cannot go past what the camera holds: a last index of 500 with 120 recorded
        // images becomes 120.
        if (stRecDesc[REC_DESC_ACTIVE].iLastIndex > static_cast<int>(count))
            stRecDesc[REC_DESC_ACTIVE].iLastIndex = static_cast<int>(count);
    }

    // The images leave through the HD-SDI output.
    if ((bRecord || bPreview || bReplay) && wHdSdiFormat != 0) bThreaded = 0;
    for (auto* b : pCamBuf)
        if (b) b->ResetEvent();
    if (bThreaded) {
        for (auto* b : pCamBuf)
            if (b && b->hEvent) {
                // Replay starts with the events signalled, since StartCam queues no buffer then
                // and no camera image would set them. Other runs start with them cleared and wait
                // for the camera.
                if (bReplay) {
                    nyx_SetEvent(b->hEvent);
                } else {
                    nyx_ResetEvent(b->hEvent);
                }
            }
        bRunning = 1;
        pExtLock = nullptr;
        // Threaded previews take turns through the shared mutex: the active camera releases it,
        // while another one blocks here without a time limit until it is free. A pExtLock that is
        // set also keeps StartCam from queueing the buffers of a threaded camera that is not the
        // active one.
        if (bPreview && !bPreviewNoLock && pCamMutex) {
            pExtLock = pCamMutex;
            if (iCamIndex == g_ActiveVq4Camera) {
                pCamMutex->Release();
            } else {
                pCamMutex->Wait(static_cast<std::int32_t>(nyx::os::currentThreadId()), INFINITE);
            }
        }
        if (!pExtLock && set.strAPIManager.wInterfaceType == 1 && g_FireWireCameraCount >= 2) {
            NYX_ErrorCode r = f.NYX_GetTransferParameter(hCamera, TransferFw, 84);
            if (r != 0) {
                iBoard = -1;
                return reportFail(r, "Error in Prestartcam/GETTRANSFERPARAMETER!\r\n");
            }
            // The cameras on the bus share 4096 evenly: 2048 for two, 1365 for three. The share
            // replaces the first four bytes of the block just read, and the rest goes back as it
            // came.
            const DWORD share = 4096u / static_cast<DWORD>(g_FireWireCameraCount);
            std::memcpy(TransferFw, &share, sizeof share);
            r = f.NYX_SetTransferParameter(hCamera, TransferFw, 20);
            if (r != 0) {
                iBoard = -1;
                return reportFail(r, "Error in Prestartcam/SETTRANSFERPARAMETER!\r\n");
            }
            // The middle time-out grows with the number of cameras, to 9000 for three, since each
            // gets a smaller share of the bus.
            DWORD timeouts[3] = {200, 3000u * static_cast<DWORD>(g_FireWireCameraCount), 250};
            r = f.NYX_SetTimeouts(hCamera, timeouts, sizeof timeouts);
            if (r != 0) ReportError(static_cast<int>(r), "Error in Prestartcam/SETTIMEOUTS!\r\n", 0);
        }
    }

    bProcessImages = bHotPixelOn || bAcquireRef || bMathOn || bFlowRecord || bRunAvg || bTestMode || bTestOption;
    if (wHdSdiFormat != 0) bWaitTrigger = 1;

    DWORD delay = 0, exposure = 0;
    WORD delayBase = 0, exposureBase = 0;
    NYX_ErrorCode r = f.NYX_GetDelayExposureTime(hCamera, &delay, &exposure, &delayBase, &exposureBase);
    if (r != 0) return reportFail(r, "Error in PreStartCam/GETDELAYEXPOSURETIME!\r\n");
    static constexpr std::int64_t kBase[3] = {1, 1000, 1000000};
    // The base code turns the time into nanoseconds: 10 with base 2 becomes 10000000. An unknown
    // base counts as nanoseconds. The product needs 64 bits, as 10 seconds already exceed 32.
    DelayNs = static_cast<std::int64_t>(delay) * kBase[delayBase < 3 ? delayBase : 0];
    ExposureNs = static_cast<std::int64_t>(exposure) * kBase[exposureBase < 3 ? exposureBase : 0];
    // The exposure of the run's images, as the hot-pixel tools read it.
    qwImageExposureNs = ExposureNs;

    if (!bRecTakenOver) {
        DWORD s = 0, ns = 0;
        // This query lets the preparation fail when the runtime cannot be read, because the result
        // of CalcTimeout below is not looked at. A recording taken over keeps the earlier
        // time-out.
        r = f.NYX_GetCOCRuntime(hCamera, &s, &ns);
        if (r != 0) return reportFail(r, "Error in PreStartCam/GETCOCRUNTIME!\r\n");
        CalcTimeout();
    }
    bImageDelivered = 0;
    if (bOneImage) bShowBW = bShowColor = 1;
    PrepareWorkImage();
    return 0;
}

// Hands one of the two buffers to the grabber, with the lent recorder block as its target when
// blocks are in use. An index outside 0 and 1 or a missing buffer counts as success.
int CKamVQ4::queueBuffer(int index) {
    if (index < 0 || index > 1) return 0;
    CCamBuffer* b = pCamBuf[index];
    if (!b) return 0;
    if (!bIntoBlocks || !lentBlocks[index].pixels) return b->AddToList(0, 0, nullptr);
    // The length covers the metadata lines behind the image; prepareRecorderBlocks has checked
    // that the block holds both.
    return b->AddToList(0, 0, lentBlocks[index].pixels, static_cast<std::size_t>(b->iUsableSize) + metadataBytes());
}

// Must make the same choice between lent block and camera buffer as queueBuffer, or readers would
// look where the grabber did not write.
std::uint16_t* CKamVQ4::bufferPixels(int index) const {
    if (index < 0 || index > 1 || !pCamBuf[index]) return nullptr;
    if (bIntoBlocks && lentBlocks[index].pixels) return lentBlocks[index].pixels;
    return static_cast<std::uint16_t*>(pCamBuf[index]->pPixels);
}

// Gives a buffer back to the grabber without disturbing the picture: if the buffer is on show, its
// image is copied to shownImage first and the pointers follow. The lock ends before the buffer is
// queued.
int CKamVQ4::requeueShownBuffer(int index) {
    CCamBuffer* b = index >= 0 && index <= 1 ? pCamBuf[index] : nullptr;
    std::uint16_t* pixels = bufferPixels(index);
    {
        std::lock_guard<std::mutex> lock(csPixel);
        if (b && pixels && stActImage.pixels == pixels && b->iUsableSize > 0) {
            const std::size_t words = static_cast<std::size_t>(b->iUsableSize) / 2;
            growShownImage(words);
            std::memcpy(shownImage.data(), pixels, words * 2);
            // pImageBase is compared with the old image pointer, so it has to move before
            // stActImage.pixels does.
            if (pImageBase == stActImage.pixels) pImageBase = shownImage.data();
            stActImage.pixels = shownImage.data();
        }
    }
    return queueBuffer(index);
}

// Decides for this run whether the grabber writes straight into blocks of the PC recorder, which
// saves a copy for each image. Where that does not fit, bIntoBlocks stays false and the camera's
// own buffers are used.
void CKamVQ4::prepareRecorderBlocks() {
    bIntoBlocks = false;
    CRecorderMemory* memory = Recorder && Recorder->iRecorderType == CRecorderHolder::TypeMemory
                                  ? static_cast<CRecorderMemory*>(Recorder->pRecorder)
                                  : nullptr;
    std::int32_t width = 0, height = 0;
    if (memory) Recorder->GetFormat(&width, &height);
    // Only a plain recording of whole images into a recorder of the camera's
    // format: direct recording, replay and flow files keep the camera's own
    // buffers.
    const bool plain = memory && bRecord && !bOneImage && !bPreview && !bReplay && !bDirectRecord && !bFlowRecord &&
                       (iUseRecorderHolder & 1) && width == iActWidth && height == iActHeight &&
                       memory->GetCapacity() > 0 && memory->GetImageWords() * 2 >= std::size_t(width) * height * 2;
    if (!plain) {
        releaseRecorderBlocks();
        return;
    }
    // blocks of a recorder since reshaped go back first
    for (const LentBlock& lent : lentBlocks)
        if (lent.pixels && lent.bytes != memory->BlockBytes()) releaseRecorderBlocks();
    // Both buffers get a block or neither does. A block left from an earlier run is used again if
    // it is large enough: 4147200 image bytes and one metadata line of 3840 bytes need 4151040.
    for (int i = 0; i < 2; ++i) {
        LentBlock& lent = lentBlocks[i];
        const CCamBuffer* b = pCamBuf[i];
        if (!lent.pixels) lent.pixels = memory->NewBlock(&lent.bytes);
        if (!lent.pixels || !b || b->iUsableSize <= 0 ||
            lent.bytes < static_cast<std::size_t>(b->iUsableSize) + metadataBytes()) {
            releaseRecorderBlocks();
            return;
        }
    }
    // Set last, because queueBuffer and bufferPixels turn to the blocks as soon as it is true.
    bIntoBlocks = true;
}

std::size_t CKamVQ4::metadataBytes() const {
    if (MetaDataMode != 1 || iActWidth <= 0) return 0;
    const std::size_t width = static_cast<std::size_t>(iActWidth);
    // Metadata takes whole image lines of two-byte pixels, and at least one. A size of 100 at a
    // width of 64 gives 163 / 64 = 2 lines, or 256 bytes.
    const std::size_t lines = std::max<std::size_t>(1, (MetaDataSize + width - 1) / width);
    return lines * width * 2;
}

// The same for every run of the camera's width, whether metadata is on or
// not, so that switching it never reshapes a recorder that holds images.
std::size_t CKamVQ4::recorderReserve() const {
    if (!(vq4::caps(CamStruct) & NYX_CAPS_METADATA) || iActWidth <= 0) return 0;
    const std::size_t width = static_cast<std::size_t>(iActWidth);
    // The larger of the two sizes is taken, so there is room for a record even before the camera
    // has told its metadata size.
    const std::size_t size = std::max<std::size_t>(MetaDataSize, NYX_METADATA_RECORD_SIZE);
    return std::max<std::size_t>(1, (size + width - 1) / width) * width * 2;
}

// Takes the lent blocks back in two steps: under the lock the shown image moves to shownImage and
// the entries are emptied, and after it the memory is released. A second call finds empty entries
// and releases nothing.
void CKamVQ4::releaseRecorderBlocks() {
    bIntoBlocks = false;
    LentBlock gone[2];
    {
        // The pointers leave the blocks under the pixel lock; a reader that
        // took the lock before still reads a mapped block.
        std::lock_guard<std::mutex> lock(csPixel);
        for (int i = 0; i < 2; ++i) {
            LentBlock& lent = lentBlocks[i];
            if (!lent.pixels) continue;
            // the image shown from the block stays shown
            if (stActImage.pixels == lent.pixels || pImageBase == lent.pixels) {
                const bool current = stActImage.pixels == lent.pixels;
                growShownImage(lent.bytes / 2);
                // The pixels are copied when the block holds the current image; if just pImageBase
                // lay in it, the pointer moves without a copy.
                if (current) std::memcpy(shownImage.data(), lent.pixels, lent.bytes);
                if (pImageBase == lent.pixels) pImageBase = shownImage.data();
                if (current) stActImage.pixels = shownImage.data();
            }
            gone[i] = lent;
            lent = {};
        }
    }
    for (const LentBlock& lent : gone)
        if (lent.pixels) CRecorderMemory::ReleaseBlock(lent.pixels, lent.bytes);
}

// Shows an image from its recorder slot without copying it. This needs a memory recorder of the
// camera's present size; otherwise the shown image stays as it is.
void CKamVQ4::showRecordedImage() {
    if (!Recorder || Recorder->iRecorderType != CRecorderHolder::TypeMemory) return;
    std::int32_t width = 0, height = 0;
    Recorder->GetFormat(&width, &height);
    if (width != iActWidth || height != iActHeight) return;
    void* slot = nullptr;
    if (Recorder->GetImagePointer(-2, &slot) != 0 || !slot) return;
    std::lock_guard<std::mutex> lock(csPixel);
    // The image base is the camera's own block, as after a copy: what is
    // loaded into it never lands in the recorder.
    for (CCamBuffer* b : pCamBuf) {
        if (!b || !b->pPixels || b->pPixels != stActImage.pixels || b->iUsableSize <= 0) continue;
        // Growing comes before the pointer is moved, because it may put shownImage at another
        // address.
        growShownImage(static_cast<std::size_t>(b->iUsableSize) / 2);
        if (pImageBase == stActImage.pixels) pImageBase = shownImage.data();
    }
    // An image the grabber wrote into the slot's block itself: the image
    // base leaves it the same way.
    if (pImageBase == slot) {
        growShownImage(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        pImageBase = shownImage.data();
    }
    // Readers now use the recorder's own memory; keepShownImage copies the image out when it has
    // to outlive the slot.
    stActImage.pixels = static_cast<std::uint16_t*>(slot);
}

// Called with csPixel held: the vector's block may be what readers read.
void CKamVQ4::growShownImage(std::size_t words) {
    // The block does not shrink, so pointers into it stay valid when it is already large enough.
    if (shownImage.size() >= words) return;
    const std::uint16_t* old = shownImage.data();
    shownImage.resize(words);
    if (!old) return;
    // The resize may have freed the old block. Its address is just compared here and no longer
    // read, and pointers that held it follow to the new one.
    if (pImageBase == old) pImageBase = shownImage.data();
    if (stActImage.pixels == old) stActImage.pixels = shownImage.data();
}

void CKamVQ4::keepShownImage(const CRecorderMemory& recorder) {
    std::lock_guard<std::mutex> lock(csPixel);
    const std::size_t words = recorder.SlotPixelsAt(stActImage.pixels);
    // Zero words mean that the shown image does not lie in a slot of this recorder, so there is
    // nothing to rescue.
    if (words == 0) return;
    const std::size_t shown =
        iActWidth > 0 && iActHeight > 0 ? static_cast<std::size_t>(iActWidth) * static_cast<std::size_t>(iActHeight) : 0;
    // The copy must hold a full image of the present size even if the slot is smaller, as readers
    // go by iActWidth and iActHeight. A slot of 1000000 words at 1200 x 1000 still gives 1200000.
    growShownImage(std::max(words, shown));
    std::memcpy(shownImage.data(), stActImage.pixels, words * 2);
    if (pImageBase == stActImage.pixels) pImageBase = shownImage.data();
    stActImage.pixels = shownImage.data();
    // A save that borrowed the slot now reads the copy.
    bPixelsLent = 0;
}

// Starts the run that PreStartCam prepared. A replay returns early without touching the camera's
// recording state. Otherwise the buffers are queued before or after recording is switched on,
// depending on the camera type, and the first error ends the start with its code.
int CKamVQ4::StartCam() {
    auto& f = SdkFunctions;
    // The thread is woken first; until the camera records and the buffers are
    // queued it must not pass (its time-out branch queues buffers as well).
    std::lock_guard<nyx::os::Mutex> passes(*mxMutex);
    // A camera whose preparation failed stays idle: recording now would leave
    // it running with no run waiting for it, and refusing every setting.
    if (iPrepareResult != 0) return iPrepareResult;
    if (bThreaded) {
        hWakeEvent->set();
        
    }
    const char* mode = "none";
    // Later lines win when several flags are set: a recording that is also a preview is logged as
    // preview.
    if (bRecord) mode = "record";
    if (bOneImage) mode = "single";
    if (bPreview) mode = "preview";
    if (bReplay) mode = "replay";
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char line[400];
    std::snprintf(line, sizeof line, "%02d.%02d.%04d %02d:%02d:%02d Start VQ4 %d in %s mode.\r\n", t.tm_mday,
                  t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, iCamIndex, mode);
    g_LogFile.WriteText(line);

    RecorderDesc& rd = stRecDesc[REC_DESC_ACTIVE];
    if (bReplay) {
        ActBuffer = 0;
        if (pCamBuf[0]) {
            std::lock_guard<std::mutex> lock(csPixel);
            stActImage.pixels = static_cast<std::uint16_t*>(pCamBuf[0]->pPixels);
        }
        rd.dwStartTick = static_cast<std::int32_t>(Tick());
        rd.iRunImages = 0;
        return 0;
    }
    iNextBuffer = 0;
    // The thread is held out now: whatever it summed of buffers an earlier
    // run left filled, between the preparation and this start, is dropped.
    iAvgImages = 0;
    ClearAverage();
    // When a preview shares the external lock, the active camera queues its buffers and a threaded
    // one that is not active leaves them out. Without that lock the buffers are queued whenever
    // images are transferred.
    const bool queue = bTransferImages && (iCamIndex == g_ActiveVq4Camera || (!bRunning && !bThreaded) || !pExtLock);
    const WORD type = vq4::cameraType(CamStructSet);
    // These types get their buffers before recording is switched on, the others after it.
    const bool preQueue = type == 4864 || type == 4880 || type == 4866;
    // The current image leaves a camera buffer before the grabber may refill it.
    if (!stActImage.pixels && pCamBuf[iNextBuffer]) {
        std::lock_guard<std::mutex> lock(csPixel);
        stActImage.pixels = static_cast<std::uint16_t*>(pCamBuf[iNextBuffer]->pPixels);
    }
    auto queueBoth = [&]() -> int {
        // Buffer 0 goes first, matching iNextBuffer = 0 above, and a failure leaves the second
        // buffer unqueued.
        for (int i = 0; i < 2; ++i) {
            const int r = requeueShownBuffer(i);
            if (r != 0)
                return reportFail(static_cast<NYX_ErrorCode>(r),
                            i == 0 ? "Error in StartCam/ADDBUFFER (1)!\r\n" : "Error in StartCam/ADDBUFFER (2)!\r\n");
        }
        return 0;
    };
    // Has to come before either place that queues, as it settles where the grabber will write.
    if (queue) prepareRecorderBlocks();
    if (preQueue && queue) {
        for (auto* b : pCamBuf) {
            if (!b) continue;
            // An event left from an earlier run would pass for a finished image, so it is cleared
            // before the buffer is queued.
            b->ResetEvent();
            if (b->pPixels) std::memset(b->pPixels, 0, static_cast<std::size_t>(iActWidth) * iActHeight * 2);
        }
        if (const int r = queueBoth(); r != 0) return r;
    }
    WORD state = 0;
    NYX_ErrorCode r = f.NYX_GetRecordingState(hCamera, &state);
    if (r != 0) return reportFail(r, "Error in StartCam/GETRECORDINGSTATE!\r\n");
    bStopRecordSent = 0;
    // A camera that already records, such as one taken over, is not switched on again, and its
    // start tick and image count stay as they are.
    if (state == 0) {
        r = f.NYX_SetRecordingState(hCamera, 1);
        if (r != 0) {
            bRecordingUnconfirmed = true;  // the camera may have taken it and lost only its reply
            return reportFail(r, "Error in StartCam/SETRECORDINGSTATE!\r\n");
        }
        rd.dwStopTick = 0;
        rd.iRunImages = 0;
        // The run's own start: replaced by its first image's tick when
        // images pass through the program, kept when none do (a recording
        // into camera memory that leaves through the HD-SDI output).
        rd.dwStartTick = static_cast<std::int32_t>(Tick());
        CamStruct.strRecording.wRecState = 1;
        if (bDialogOpen && f.NYX_SetDialogCam) {
            const int d = f.NYX_SetDialogCam(DialogHandle, &CamStruct);
            if (d != 0) {
                ReportError(d, "Error in StartCam/SETDIALOGCAM!\r\n", 0);
                // A dialog that refuses the new state does not stop the run; it is treated as
                // closed and gets no more updates from here.
                bDialogOpen = 0;
            }
        }
    }
    if (iAvgCount <= 1) {
        DWORD count = 0, maximum = 0, inSegment = 0;
        const int g = GetNumberOfRecordedImages(&count, &maximum, &inSegment, -1, nullptr);
        if (g != 0 && !vq4::notSupported(static_cast<NYX_ErrorCode>(g)))
            return reportFail(static_cast<NYX_ErrorCode>(g), "Error in StartCam/GetNumberOfImagesRecorded!\r\n");
        // A preview does not change the record of the last recording, and direct recording does
        // not take its limits from the camera's segment.
        if (!bPreview && !bDirectRecord) {
            rd.iEndIndex = static_cast<std::int32_t>(maximum);
            rd.iEntryCount = static_cast<std::int32_t>(maximum);
        }
    }
    if (!preQueue && queue) {
        if (const int q = queueBoth(); q != 0) return q;
    }
    // A flow file's first image comes by software trigger: 1 when the camera took it.
    const int result = bFlowRecord ? static_cast<int>(ForceTrigger()) : 0;
    return result;
}
