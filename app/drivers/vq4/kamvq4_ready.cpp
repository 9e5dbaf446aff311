// CKamVQ4: completing images of a run (live and replay), stopping a run and
// continuing a recording in the next camera memory segment.
#include "camera/cambuffer.h"
#include "drivers/vq4/camera_hold.h"
#include "camera/rawdecompress.h"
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

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr std::int32_t kErrWatchdog = static_cast<std::int32_t>(0x80104001u);
constexpr std::int32_t kErrRestartBusy = static_cast<std::int32_t>(0x80104009u);

bool matches(DWORD status, DWORD code) { return (status & code) == code; }

// A recording into the PC recorder whose camera no longer answers: what the
// recorder holds is the run's range, as a stop would count it. Images on
// disk or in the camera's memory are not the PC recorder's.
void keepRecorderImages(bool recording, bool toDisk, CRecorderHolder* recorder, std::int32_t holderFlag,
                        RecorderDesc& rd) {
    if (!recording || toDisk || !recorder || !(holderFlag & 1)) return;
    const int valid = static_cast<int>(recorder->GetCount());
    rd.iRunImages = valid;
    rd.iLastValid = valid > 0 ? valid - 1 : 0;
    rd.iRangeLength = valid;
    rd.szSourceFile[0] = 0;
}

}  // namespace

int CKamVQ4::bufferStatus(int index, DWORD* library, DWORD* driver) {
    *library = 0;
    *driver = 0;
    if (index < 0 || index > 1 || !pCamBuf[index]) return 0;
    return pCamBuf[index]->GetStatus(library, driver, 0);
}

int CKamVQ4::GetActNumPicAndCamState(int* valid, int* maximum, int* inSegment, int* state, int* option) {
    DWORD count = 0, m = 0, seg = 0;
    WORD outSeg = 0;
    int r = 0;
    if (bRecStopEvent) {
        r = GetNumberOfRecordedImages(&count, &m, &seg, -1, nullptr);
        if (r != 0 && !vq4::notSupported(static_cast<NYX_ErrorCode>(r))) {
            ReportError(r, "Error in GetActNumPicAndCamState/GetNumberOfImagesRecorded with RecordStopEventMode!\r\n", 0);
        } else {
            WORD rec = 0;
            r = static_cast<int>(SdkFunctions.NYX_GetRecordingState(hCamera, &rec));
            if (r != 0)
                ReportError(r, "Error in GetActNumPicAndCamState/GETRECORDINGSTATE with RecordStopEventMode!\r\n", 0);
            if (state) *state = rec;
        }
    } else {
        r = GetNumberOfRecordedImages(&count, &m, &seg, -1, &outSeg);
        if (r != 0) ReportError(r, "Error in GetActNumPicAndCamState/GetNumberOfImagesRecorded!\r\n", 0);
        int st = 1;
        if (bOneShot && count >= m) {
            WORD rec = 0;
            r = static_cast<int>(SdkFunctions.NYX_GetRecordingState(hCamera, &rec));
            if (r != 0) return reportFail(static_cast<NYX_ErrorCode>(r), "Error in GetActNumPicAndCamState/GETRECORDINGSTATE!\r\n");
            st = rec ? 1 : 0;
        }
        if (iUseRecorderHolder & 1) st |= 0x10;
        if (state) *state = st;
        if (option) *option = outSeg;
    }
    if (valid) *valid = static_cast<int>(count);
    if (maximum) *maximum = static_cast<int>(m);
    if (inSegment) *inSegment = static_cast<int>(seg);
    return r;
}

int CKamVQ4::CamReady(int* imageNumber, int bufferIndex, std::uint8_t timedOut, std::uint8_t* repeat) {
    *imageNumber = -1;
    if (repeat) *repeat = 0;
    const DWORD now = Tick() - g_RecordStartTick;
    if (!bOneImage && !bPreview && !bRecord && !bReplay) {
        dwWaitStart = 0;
        bRunning = 0;
        return 0;
    }
    if (!bThreadRun && !bPolledShot) return 0;
    if (bReplay) return replayReady(imageNumber);
    return liveReady(imageNumber, bufferIndex, timedOut != 0, now, repeat);
}

int CKamVQ4::liveReady(int* imageNumber, int bufferIndex, bool timedOut, DWORD now, std::uint8_t* repeat) {
    auto& f = SdkFunctions;
    if (!bWaitTrigger) {
        if (dwWaitStart == 0) {
            dwWaitStart = now;
        } else {
            dwWaitLast = now;
            if (now > dwWaitStart + static_cast<DWORD>(iTimeoutMs) + 10) {
                bBufferBusy = 1;
                f.NYX_CancelImages(hCamera);
                SleepMs(200);
                requeueShownBuffer(0);
                requeueShownBuffer(1);
                iNextBuffer = 0;  // the grabber fills them in the order queued
                bBufferBusy = 0;
                dwWaitStart = 0;
                if (++iReadyTimeoutCount < 5) return 0;
                iReadyTimeoutCount = 0;
                return kErrWatchdog;
            }
        }
    }
    int pending = 0;
    f.NYX_GetPendingBuffer(hCamera, &pending);
    const int pendingAtStart = pending;
    DWORD lib = 0, drv = 0;
    int result = bufferStatus(bufferIndex, &lib, &drv);
    auto clearSpecial = [&](DWORD& status, const char* lostText) {
        if (matches(status, 0x80001090u)) {
            g_LogFile.WriteText(lostText);
            status = 0;
        } else if (matches(status, 0x80002033u)) {
            // A buffer still queued is no error: the usual "no image yet"
            // of a wait that ran out or of the buffer next in turn, or a
            // buffer queued again after its event came. Only the wait for
            // an external trigger is worth a line.
            if (bWaitTrigger) g_LogFile.WriteText("Waiting for ext. trigger.\r\n");
            status = 0;
        }
    };
    clearSpecial(drv, "Gige (1.): Paket Lost Error. Increase EthernetPacketDelay.\r\n");
    // The first image written to disk dates the direct recording.
    if (bDirectRecord && CamStructSet.strRecording.wTimeStampMode > 0 && iRecImageCount == 0 &&
        bufferIndex >= 0 && bufferIndex <= 1 && pCamBuf[bufferIndex] && pCamBuf[bufferIndex]->pPixels)
        DecodeTimestamp(&TimeStampFirst, static_cast<const std::uint16_t*>(pCamBuf[bufferIndex]->pPixels),
                        iAlignUpper != 0, iBitDepth);
    const int other = iNextBuffer == 0 ? 1 : 0;

    // A driver error on a buffer of a live run.
    auto bufferError = [&](DWORD status) {
        std::tm t{};
        const std::time_t s = std::time(nullptr);
        gmtime_r(&s, &t);
        char line[96];
        std::snprintf(line, sizeof line, "%02d:%02d:%02d:%03d Bufferstatus error %x.\r\n", t.tm_hour, t.tm_min,
                      t.tm_sec, static_cast<int>(nyx::os::tickCount() % 1000), status);
        g_LogFile.WriteText(line);
        // What follows reads the error as the camera's end of the run or
        // as a lost image of a run that goes on. Both need a camera that
        // still answers: one that no longer does (its cable pulled, no
        // device event yet) ends the run with the buffer's error.
        WORD recording = 0;
        const NYX_ErrorCode alive = f.NYX_GetRecordingState(hCamera, &recording);
        if (alive != 0 && !vq4::notSupported(alive)) return static_cast<int>(status);
        int st = 0;
        GetActNumPicAndCamState(nullptr, nullptr, nullptr, &st, nullptr);
        if ((bOneShot || bRecStopEvent) && st == 0) return 2;
        if (st == 1) {
            requeueShownBuffer(other);
            return 1;
        }
        if (matches(status, 0x80002010u) || matches(status, 0x80002014u)) return 2;
        return static_cast<int>(status);
    };

    if (!timedOut) {
        if (drv & 0x80000000u) return bufferError(drv);
        if (iNextBuffer != bufferIndex) {
            // The image steps take the buffer next in turn, not the one whose
            // event came (the second call of a direct recording's pair): it
            // must hold a finished image too, never what an earlier image
            // left in a buffer that failed or is still queued.
            DWORD libNext = 0, drvNext = 0;
            bufferStatus(iNextBuffer, &libNext, &drvNext);
            clearSpecial(drvNext, "Gige (2.): Paket Lost Error. Increase EthernetPacketDelay.\r\n");
            if (drvNext & 0x80000000u) return bufferError(drvNext);
            if (!(libNext & 0x8000u)) return 0;
        }
        if (pending == 0) {
            // Both buffers hold images. A recording, to disk or into the PC
            // recorder, takes the second at once: queued again unread, its
            // image would be lost. A live display shows the newest only.
            const bool intoRecorder = bRecord && Recorder && (iUseRecorderHolder & 1);
            if (bDirectRecord || intoRecorder) {
                if (repeat) *repeat = 1;
            } else {
                requeueShownBuffer(other);
            }
        }
    } else {
        if (bOneShot || bRecStopEvent) {
            int st = 1;
            GetActNumPicAndCamState(nullptr, nullptr, nullptr, &st, nullptr);
            if ((st & 0xF) == 0) return 2;
        }
        if (pending >= 2) return result;
        DWORD lib2 = 0, drv2 = 0;
        bufferStatus(iNextBuffer, &lib2, &drv2);
        clearSpecial(drv2, "Gige (1.): Paket Lost Error. Increase EthernetPacketDelay.\r\n");
        if (drv2 & 0x80000000u) return static_cast<int>(drv2);
        bool found = (lib2 & 0x8000u) != 0;
        if (!found) {
            DWORD lib3 = 0, drv3 = 0;
            bufferStatus(other, &lib3, &drv3);
            clearSpecial(drv3, "Gige (2.): Paket Lost Error. Increase EthernetPacketDelay.\r\n");
            if (drv3 & 0x80000000u) return static_cast<int>(drv3);
            if (lib3 & 0x8000u) {
                // The image came in the other buffer: take that one.
                iNextBuffer = other;
                found = true;
            } else {
                // Nothing delivered: cancel and queue each buffer exactly once.
                f.NYX_CancelImages(hCamera);
                requeueShownBuffer(0);
                requeueShownBuffer(1);
                iNextBuffer = 0;
                return result;
            }
        }
        if (pendingAtStart == 0) requeueShownBuffer(iNextBuffer == 0 ? 1 : 0);
    }
    return imageSteps(imageNumber, repeat);
}

int CKamVQ4::imageSteps(int* imageNumber, std::uint8_t* repeat) {
    const DWORD now = Tick() - g_RecordStartTick;
    iReadyTimeoutCount = 0;
    bBufferBusy = 1;
    dwWaitStart = 0;
    const int buffer = iNextBuffer;
    ImageInfo& info = stActImage.info;
    // when it arrived, to the millisecond; the camera's own time where the image carries one (below)
    const nyx::os::SystemTime arrived = nyx::os::localTime();
    info.stCaptureTime = ImageTime{arrived.wYear, arrived.wMonth,  arrived.wDayOfWeek, arrived.wDay,
                                   arrived.wHour, arrived.wMinute, arrived.wSecond,    arrived.wMilliseconds};
    if (pCamBuf[buffer]) {
        std::lock_guard<std::mutex> lock(csPixel);
        stActImage.pixels = bufferPixels(buffer);
        pImageBase = stActImage.pixels;
    }
    info.iWidth = iActWidth;
    info.iHeight = iActHeight;
    // the record names its depth: the analysis window and the files read it there
    info.iBitDepth = iBitDepth;
    info.stMeta.wMetaValid = 0;
    if (MetaDataMode == 1 && iActWidth > 0) {
        // In metadata mode VQ4_Cam adds the lines of the block behind the
        // image to every buffer it allocates.
        const std::size_t w = static_cast<std::size_t>(iActWidth);
        const std::size_t lines = MetaDataSize ? (MetaDataSize + w - 1) / w : 0;
        DecodeMetaData(stActImage.pixels, iActWidth, iActHeight, w * (static_cast<std::size_t>(iActHeight) + lines));
    } else {
        CaptureTimeFromStamp(stActImage.pixels, bufferWords(buffer), iAlignUpper != 0);
    }
    iNextBuffer = buffer == 0 ? 1 : 0;
    info.iImageNumber = static_cast<std::int32_t>(now);
    info.iColorPattern = wColorPattern;
    // 12-bit codes the program expands: marked with the seed and offset
    // their expansion takes, live, from the recorder and from a file alike
    info.iCompression = iCompressionMode;
    info.iCompressionSet = iCompressionMode != 0 ? 1 : 0;
    if (iCompressionMode != 0) {
        info.iReserved5 = 0;
        info.iCompressionParam = stDecompTables.iDitherSeed;
        info.iCompressionValue = RandomPixelValue(0x20000);
    }
    const int triggered = bProcessImages ? processImage() : -1;
    bBufferBusy = 0;
    RecorderDesc& rd = stRecDesc[REC_DESC_ACTIVE];
    const DWORD tick = Tick();
    if (rd.iRunImages == 0) rd.dwStartTick = static_cast<std::int32_t>(tick);
    rd.dwStopTick = static_cast<std::int32_t>(tick);
    ++rd.iRunImages;

    int result = triggered >= 0 ? triggered : 0;
    // A polled single image is shown as well: the slot's poll ends only on
    // an answer of 2, which a single image gets only when it is shown.
    bool show = true;
    if (iAvgCount > 1) {
        AddToAverage(stActImage.pixels);
        if (++iAvgImages < iAvgCount) {
            show = false;
        } else {
            iFirstIndex = iActIndex;
            FinishAverage(stActImage.pixels, iAvgImages);
            iAvgImages = 0;
        }
    }
    if (show) {
        if (bRunAvg) RunningAverage(stActImage.pixels);
        if ((bProcessImages || bRunAvg || iAvgCount > 1 || bContAutoRange) && stWorkImage.pixels) {
            // the image shown during the run: its readers copy it under the same lock
            std::lock_guard<std::mutex> lock(csPixel);
            std::memcpy(stWorkImage.pixels, stActImage.pixels, static_cast<std::size_t>(iActWidth) * iActHeight * 2);
            stWorkImage.info = stActImage.info;
        }
        if ((bRecord || bOneImage) && bDirectRecord) {
            *imageNumber = iRecImageCount;
            const int r = saveDirectImage(repeat);
            if (r != 0) return r;
        } else if ((bRecord || bOneImage) && Recorder && (iUseRecorderHolder & 1)) {
            // An image the grabber wrote into a recorder block becomes the
            // slot's image as it is; the slot's former block takes its place.
            LentBlock& lent = lentBlocks[buffer];
            const std::int32_t r =
                bIntoBlocks && lent.pixels && stActImage.pixels == lent.pixels
                    ? static_cast<CRecorderMemory*>(Recorder->pRecorder)->ExchangeImage(stActImage, lent.pixels, lent.bytes)
                    : Recorder->AddImage(stActImage);
            if (r == 0 || r == RECORDER_WARN_FULL) showRecordedImage();
            if (r == RECORDER_WARN_FULL && bOneShot) {
                rd.dwStopTick = static_cast<std::int32_t>(Tick());
                SdkFunctions.NYX_CancelImages(hCamera);
                bRecord = 0;
                result = 2;
            }
        }
        if ((bRecord || bOneImage) && result != 2 && iActIndex == rd.iEndIndex && rd.iEndIndex > 0) {
            iActIndex = 0;
            if (bOneShot) {
                rd.dwStopTick = static_cast<std::int32_t>(Tick());
                SdkFunctions.NYX_CancelImages(hCamera);
                bRecord = 0;
                result = 2;
            }
        }
        iActIndex += iReplayDir;
        if (*imageNumber == -1) *imageNumber = iActIndex;
        bImageDelivered = 1;
        if (result == 0) result = 1;
        if (bOneImage) result = 2;
        if (bOneImage || bPreview) {
            if (bConvAvailable) Convert(&stActImage, 0);
            UpdatePixelValue(1, 1);
        }
    } else {
        result = 3;
    }
    if (!bOneImage && result != 2) {
        const int queued = requeueShownBuffer(buffer);
        // A buffer that can no longer be queued (the camera is gone) is never
        // filled again, and its status still tells of its last image: a direct
        // recording would write that image over and over. The run ends here.
        if (queued != 0 && bDirectRecord) {
            if (repeat) *repeat = 0;
            ReportError(queued, "Error in CamReady/AddBuffer!\r\n", 0);
            return queued;
        }
    }
    if (bFlowRecord && ++iFlowIndex > static_cast<int>(saFlowLines.size())) {
        iFlowIndex = 0;
        result = 2;
    }
    return result;
}

int CKamVQ4::replayReady(int* imageNumber) {
    int step = 1;
    const int s = iReplayStep;
    RecorderDesc& rd = stRecDesc[REC_DESC_ACTIVE];
    if (s < 0) {
        const DWORD nowMs = Tick();
        const DWORD since = nowMs - dwLastReplayTick;
        const DWORD wanted = static_cast<DWORD>(-s);
        SleepMs(since > 0 && since < wanted ? wanted - since : 0);
        dwLastReplayTick = Tick();
    } else if (s > 0) {
        step = s;
        const int half = (rd.iLastIndex - rd.iFirstIndex) / 2;
        if (step > half) step = half > 0 ? half : 1;
    }
    if (rd.szSourceFile[0] || rd.pFileNames) {
        // A recording kept in files replays from them.
        const int r = ReadFileImage();
        if (r != 0) {
            ReportError(r, "Error in CamReady/Play/GETIMAGE!\r\n", 0);
            return 0;
        }
    } else if (Recorder && (iUseRecorderHolder & 1)) {
        std::lock_guard<std::mutex> lock(csPixel);
        const int r = readRecorderImage(iActIndex);
        if (r != 0) {
            if (r != KAM_ERR_BUFFER_TOO_SMALL) ReportError(r, "Error in CamReady/Play/GETIMAGE!\r\n", 0);
            return 0;
        }
    } else {
        const NYX_ErrorCode r = SdkFunctions.NYX_GetImageEx(
            hCamera, ActiveSegment, static_cast<DWORD>(iActIndex + 1), static_cast<DWORD>(iActIndex + 1),
            static_cast<SHORT>(ActBuffer), static_cast<WORD>(iActWidth), static_cast<WORD>(iActHeight), 16);
        if (r != 0) {
            ReportError(static_cast<int>(r), "Error in CamReady/Play/GETIMAGE!\r\n", 0);
            return 0;
        }
        if (pCamBuf[ActBuffer]) {
            std::lock_guard<std::mutex> lock(csPixel);
            stActImage.pixels = static_cast<std::uint16_t*>(pCamBuf[ActBuffer]->pPixels);
        }
        if (bRunAvg) RunningAverage(stActImage.pixels);
        stActImage.info.iWidth = iActWidth;
        stActImage.info.iHeight = iActHeight;
        stActImage.info.iBitDepth = iBitDepth;
        DecodeReadBack(stActImage.pixels, bufferWords(ActBuffer));
        if (bContAutoRange) AutoRange(1, 0);
    }
    {
        std::lock_guard<std::mutex> lock(csPixel);
        WorkImageFollows();
    }
    if (bConvAvailable) Convert(&stActImage, 0);
    ++rd.iRunImages;
    *imageNumber = iActIndex;
    int result = 1;
    if (bReplayAdvance) iActIndex += step * iReplayDir;
    const int first = rd.iFirstIndex;
    const int last = rd.iLastIndex;
    if (bReplayWrapped && bOneShot) {
        if (iActIndex < first) iActIndex = first;
        if (iActIndex > last) iActIndex = last;
        return 2;
    }
    bool hit = false;
    if (iReplayDir < 0 && iActIndex < first) {
        iActIndex = bOneShot ? first : last;
        hit = true;
    } else if (iReplayDir > 0 && iActIndex > last) {
        iActIndex = bOneShot ? last : first;
        hit = true;
    }
    bReplayWrapped = hit ? 1 : 0;
    if (hit && bOneShot) result = 2;
    return result;
}

int CKamVQ4::StopCam(int* deferred) {
    auto& f = SdkFunctions;
    if (deferred) *deferred = 0;
    // The thread lets the stop in before its next pass.
    ++iLockWaiters;
    const DWORD waited = mxMutex->wait(StopWaitMs);
    --iLockWaiters;
    if (waited == WAIT_TIMEOUT) {
        // The camera was not stopped: the caller must not take it for stopped,
        // and may try again.
        if (++iStopTimeoutCount < 5) {
            ReportError(0, "Timeout while waiting for mxMutex in StopCam!\r\n", 0);
            return kErrWatchdog;
        }
        iStopTimeoutCount = 0;
        ReportError(kErrWatchdog, "Error in StopCam/WaitForSingleObject!\r\n", 0);
        return kErrWatchdog;
    }
    iStopTimeoutCount = 0;
    bRecTakenOver = 0;
    bForcedTrigger = 0;
    RecorderDesc& rd = stRecDesc[REC_DESC_ACTIVE];
    // A step the camera refuses ends the stop with its code, but never with
    // the run still going: what the run stored is kept and its flags cleared.
    auto failed = [&](NYX_ErrorCode r, const char* text) {
        if (text) ReportError(static_cast<int>(r), text, 0);
        endRunUnconfirmed();
        return static_cast<int>(r);
    };
    auto bad = [](NYX_ErrorCode r) { return r != 0 && !vq4::notSupported(r); };
    int result = 0;
    int valid = 0;
    if (!bReplay) {
        WORD state = 0;
        NYX_ErrorCode r = f.NYX_GetRecordingState(hCamera, &state);
        if (r != 0) return failed(r, "Error in StopCam/GETRECORDINGSTATE!\r\n");
        if (state == 1 && !bPolledShot && bRecStopEvent && !bPreview && !bStopRecordSent) {
            WORD reserved0 = 0;
            DWORD reserved1 = 0;
            r = f.NYX_StopRecord(hCamera, &reserved0, &reserved1);
            if (r != 0) return failed(r, "Error in StopCam/STOPRECORD!\r\n");
            mxMutex->release();
            if (deferred) *deferred = 1;
            bStopRecordSent = 1;
            return 0;
        }
        r = f.NYX_CancelImages(hCamera);
        if (r != 0) {
            ReportError(static_cast<int>(r), "Error in StopCam/CANCELIMAGES!\r\n", 0);
            SleepMs(100);
            r = f.NYX_CancelImages(hCamera);
            if (r != 0) return failed(r, nullptr);
        }
        for (auto* b : pCamBuf)
            if (b) b->ResetEvent();
        // nothing is written into the recorder blocks any more
        releaseRecorderBlocks();
        if (state == 1) {
            if (rd.dwStopTick == 0) rd.dwStopTick = static_cast<std::int32_t>(Tick());
            r = f.NYX_SetRecordingState(hCamera, 0);
            if (r != 0) return failed(r, "Error in StopCam/SETRECORDINGSTATE!\r\n");
        }
        CamStruct.strRecording.wRecState = 0;
        ActBuffer = 0;
        // The last image taken stays current: a buffer handed back to the
        // camera was copied before it was queued again (requeueShownBuffer).
        if (!stActImage.pixels && pCamBuf[0]) {
            std::lock_guard<std::mutex> lock(csPixel);
            stActImage.pixels = static_cast<std::uint16_t*>(pCamBuf[0]->pPixels);
        }

        if (bPreview || bPolledShot) {
            if (bPolledShot) iActIndex = 0;
            // Segment 0 stands for the PC memory: the camera was never told
            // of it, so there is no camera segment to go back to.
            if (SavedSegment >= 1 && SavedSegment <= 4) {
                r = f.NYX_SetActiveRamSegment(hCamera, SavedSegment);
                if (bad(r)) return failed(r, "Error in StopCam/SETACTIVERAMSEGMENT!\r\n");
                ActiveSegment = SavedSegment;
            }
            r = f.NYX_SetAcquireMode(hCamera, AcquireMode);
            if (bad(r)) return failed(r, "Error in StopCam/SETACQUIREMODE!\r\n");
            r = f.NYX_SetRecorderSubmode(hCamera, SavedRecorderSubmode);
            if (bad(r)) return failed(r, "Error in StopCam/SETRECORDERSUBMODE!\r\n");
            r = f.NYX_SetStorageMode(hCamera, SavedStorageMode);
            if (bad(r)) return failed(r, "Error in StopCam/SETSTORAGEMODE!\r\n");
            r = f.NYX_SetTriggerMode(hCamera, TriggerMode);
            if (r != 0) return failed(r, "Error in StopCam/SETTRIGGERMODE!\r\n");
            ReloadingSize = true;
            ReloadSize();
            ReloadingSize = false;
        } else {
            if (bDirectRecord) {
                r = f.NYX_SetStorageMode(hCamera, SavedStorageMode);
                if (bad(r)) return failed(r, "Error in StopCam/SETSTORAGEMODE!\r\n");
                r = f.NYX_SetRecorderSubmode(hCamera, SavedRecorderSubmode);
                if (bad(r)) return failed(r, "Error in StopCam/SETRECORDERSUBMODE!\r\n");
            }
            WORD seg = ActiveSegment;
            r = f.NYX_GetActiveRamSegment(hCamera, &seg);
            if (bad(r)) return failed(r, "Error in StopCam/GETACTIVERAMSEGMENT!\r\n");
            if (r == 0) ActiveSegment = seg;
            if (ActiveSegment == 4 && SavedSegment >= 1 && SavedSegment <= 4) {
                r = f.NYX_SetActiveRamSegment(hCamera, SavedSegment);
                if (bad(r)) return failed(r, "Error in StopCam/SETACTIVERAMSEGMENT!\r\n");
                ActiveSegment = SavedSegment;
            }
            DWORD count = 0, maximum = 0, inSegment = 0;
            const int g = GetNumberOfRecordedImages(&count, &maximum, &inSegment, -1, nullptr);
            if (bad(static_cast<NYX_ErrorCode>(g)))
                return failed(static_cast<NYX_ErrorCode>(g), "Error in StopCam/GetNumberOfImagesRecorded!\r\n");
            valid = static_cast<int>(count);
            if (!bDirectRecord) {
                rd.iRunImages = valid;  // images on disk count as written
                // the run's images, when none passed through the program
                NoteRunImagesElsewhere(valid);
            }
            rd.iLastValid = valid - 1;
            rd.iRangeLength = valid;
        }
        DWORD warnings = 0, errors = 0, status = 0;
        r = f.NYX_GetCameraHealthStatus(hCamera, &warnings, &errors, &status);
        if (r != 0) return failed(r, nullptr);
        if (!(status & 0x2u)) {
            r = f.NYX_ArmCamera(hCamera);
            if (r != 0) {
                ReportError(static_cast<int>(r), "Error in StopCam/ARMCAMERA!\r\n", 0);
                if (!(r & 0x40000000u)) return failed(r, nullptr);
            }
        }
        if (bDialogOpen && f.NYX_SetDialogCam) result = f.NYX_SetDialogCam(DialogHandle, &CamStruct);
        UnlockDialog();
        bShowBW = bShowColor = 1;
    } else if (rd.dwStopTick == 0) {
        rd.dwStopTick = static_cast<std::int32_t>(Tick());
    }
    if (bReplay && iHdSdiKind == 1 && wHdSdiFormat > 0)
        result = static_cast<int>(f.NYX_PlayImagesFromSegmentHDSDI(
            hCamera, ActiveSegment, static_cast<WORD>(iHdSdiKind), 1, 0, static_cast<DWORD>(rd.iFirstIndex),
            static_cast<DWORD>(rd.iLastIndex), 0xFFFFFFFFu));

    // Per-image files still queued are written before the count is read.
    if (bDirectRecord) DrainDirectFiles();
    // The run's rate and its stop line are the camera base's (StopRun).
    const int images = rd.iRunImages;
    if (images >= 1) {
        if ((bOneImage || bRecord) && bDirectRecord) {
            finishDirectRecord();
        } else if (bOneImage || bRecord) {
            rd.szSourceFile[0] = 0;
            rd.iLastValid = valid > 0 ? valid - 1 : 0;
        }
    }
    if (bPolledShot) {
        bPolledShot = 0;
        const RecorderDesc& seg = stRecDesc[ActiveSegment + 1 < REC_DESC_COUNT ? ActiveSegment + 1 : 0];
        rd.iRunImages = seg.iRunImages;
        if (seg.iRangeLength > 0) rd.iLastIndex = seg.iRangeLength - 1;
        rd.iLastValid = rd.iLastIndex;
        rd.iRangeLength = seg.iRangeLength;
    }
    const bool delivered = bImageDelivered != 0;
    bRecord = 0;
    bReplay = 0;
    bOneImage = 0;
    bPreview = 0;
    bDirectRecord = 0;
    bMathOn = 0;
    bRunning = 0;
    bProcessImages = 0;
    if (pExtLock) pExtLock->Release();
    mxMutex->release();
    for (auto* b : pCamBuf)
        if (b && b->hEvent) nyx_SetEvent(b->hEvent);
    if (!bThreadParked) hWakeEvent->set();
    const int u = UnlockDialog();
    if (u != 0) result = u;
    bShowBW = bShowColor = 1;
    {
        std::lock_guard<std::mutex> lock(csPixel);
        if (stActImage.pixels && stActImage.info.iCompression != 0 && !(stActImage.info.iCompression & 0x80000000))
            DecompressImage(&stActImage);
    }
    if (bConvAvailable && stActImage.pixels) Convert(&stActImage, 0);
    if (delivered) {
        stActImage.info.stMeta.dwExposure = static_cast<std::uint32_t>(ExposureNs);
        bAcquireRef = 0;
    }
    iStopEventImage = -1;
    if (bRecStopEvent) {
        const int after = static_cast<int>(CamStructSet.strRecording.dwRecordStopDelayImages);
        iStopEventImage = rd.iEntryCount == rd.iLastValid + 1 ? rd.iEntryCount - after : rd.iLastValid - after + 1;
    }
    return result;
}

int CKamVQ4::EndLostRun() {
    bRunning = 0;  // first: a thread inside an image sees the end as it leaves it
    if (mxMutex->wait(StopWaitMs) == WAIT_TIMEOUT) {
        ReportError(kErrWatchdog, "Error in EndLostRun/WaitForSingleObject!\r\n", 0);
        return kErrWatchdog;
    }
    endRunUnconfirmed();
    return 0;
}

void CKamVQ4::endRunUnconfirmed() {
    bRecordingUnconfirmed = true;
    RecorderDesc& rd = stRecDesc[REC_DESC_ACTIVE];
    const bool storing = (bRecord || bOneImage) && !bReplay;
    const bool toDisk = storing && bDirectRecord;
    // Per-image files still queued are written before the count is read.
    if (toDisk) DrainDirectFiles();
    keepRecorderImages(storing, bDirectRecord, Recorder, iUseRecorderHolder, rd);
    // The thread finds the run ended and reports the last image written
    // (set before the flag it reads first).
    if (toDisk && iRecImageCount > 0) iActIndex = iRecImageCount - 1;
    bRecord = 0;
    bReplay = 0;
    bOneImage = 0;
    bPreview = 0;
    bPolledShot = 0;
    bDirectRecord = 0;
    bMathOn = 0;
    bProcessImages = 0;
    bRunning = 0;
    if (pExtLock) pExtLock->Release();
    mxMutex->release();
    // A thread waiting for an image finds the run ended and reports its end.
    for (auto* b : pCamBuf)
        if (b && b->hEvent) nyx_SetEvent(b->hEvent);
    if (!bThreadParked) hWakeEvent->set();
    // Finishing the file needs no camera, and with the flags cleared the
    // thread writes nothing more into it: the mutex is not held that long.
    if (toDisk) finishDirectRecord();
    UnlockDialog();
    bShowBW = bShowColor = 1;
}

int CKamVQ4::RestartRecInNextSegment(int* segment, int query, int waitMs) {
    auto& f = SdkFunctions;
    const int busy = SegmentRestartBusy ? kErrRestartBusy : 0;
    if (query) {
        if (segment) *segment = CamStructSet.strStorage.wActSeg;
        return busy;
    }
    if (busy) return kErrRestartBusy;
    SegmentRestartBusy = 1;
    bRunning = 0;
    if (!bThreadParked && pThread) {
        SignalEvents();
        while (!bThreadParked) SleepMs(10);
    }
    auto failed = [&](NYX_ErrorCode r, const char* text) {
        ReportError(static_cast<int>(r), text, 0);
        SegmentRestartBusy = 0;
        return static_cast<int>(r);
    };
    WORD state = 0;
    NYX_ErrorCode r = f.NYX_GetRecordingState(hCamera, &state);
    if (r != 0) return failed(r, "Error in RestartRecInNextSegment/GETRECORDINGSTATE!\r\n");
    if (state == 1) {
        r = f.NYX_SetRecordingState(hCamera, 0);
        if (r != 0) return failed(r, "Error in RestartRecInNextSegment/SETRECORDINGSTATE!\r\n");
    }
    NYX_Camera copy{};
    copy.wSize = CamStructSet.wSize;
    GetCameraStruct(&copy);
    copy.strStorage.wActSeg = static_cast<WORD>(copy.strStorage.wActSeg + 1);
    const WORD next = copy.strStorage.wActSeg;
    SetCameraStruct(&copy);
    if (waitMs > 0) SleepMs(static_cast<DWORD>(waitMs));
    if (copy.strAPIManager.wInterfaceType != 5) f.NYX_CancelImages(hCamera);
    iActIndex = 0;
    // The next segment holds a recording of its own, which the stop counts:
    // the run's statistics start again with its first image.
    stRecDesc[REC_DESC_ACTIVE].iRunImages = 0;
    bRunning = 1;
    bRecord = 1;
    r = f.NYX_SetRecordingState(hCamera, 1);
    if (r != 0) return failed(r, "Error in RestartRecInNextSegment/SETRECORDINGSTATE!\r\n");
    int pending = 0;
    f.NYX_GetPendingBuffer(hCamera, &pending);
    hWakeEvent->set();
    if (pending != 2) {
        bool queued[2] = {false, false};
        for (int i = 0; i < 2; ++i) {
            DWORD lib = 0, drv = 0;
            bufferStatus(i, &lib, &drv);
            if (drv != 0 || (lib & 0x8000u)) {
                if (pCamBuf[i]) pCamBuf[i]->ResetEvent();
                requeueShownBuffer(i);
                queued[i] = true;
            }
        }
        // The grabber fills its buffers in the order they were queued: a
        // buffer still queued from before comes first, else buffer 0.
        if (queued[0] != queued[1]) iNextBuffer = queued[0] ? 1 : 0;
        else if (queued[0]) iNextBuffer = 0;
    }
    if (segment) *segment = next;
    ActiveSegment = next;
    SegmentRestartBusy = 0;
    return 0;
}

int CKamVQ4::RestartAndWait() {
    if (!hCamera || !pCamBuf[0]) return KAM_ERR_NO_CAMERA;
    {
        CameraHold hold(*mxMutex, 800);
        if (!hold.held()) return KAM_ERR_TIMEOUT;
        SdkFunctions.NYX_CancelImages(hCamera);
        for (auto* b : pCamBuf)
            if (b) b->ResetEvent();
        iNextBuffer = 0;
        dwWaitStart = 0;
        if (const int r = requeueShownBuffer(0); r != 0) return r;
    }
    // The image time-out in slices of at most 2000 ms.
    const DWORD budget = static_cast<DWORD>(std::max(iTimeoutMs, 0));
    for (DWORD waited = 0; waited < budget;) {
        const DWORD slice = std::min<DWORD>(2000, budget - waited);
        if (nyx_WaitForSingleObject(hBufEvent[0], slice) == WAIT_OBJECT_0) {
            CameraHold hold(*mxMutex, 800);
            if (!hold.held()) return KAM_ERR_TIMEOUT;
            int number = 0;
            std::uint8_t repeat = 0;
            return RunImageReady(&number, 0, 0, &repeat);
        }
        waited += slice;
    }
    return KAM_ERR_IMAGE_TIMEOUT;
}

std::string CKamVQ4::RunName() const { return "VQ4 " + std::to_string(iCamIndex); }
