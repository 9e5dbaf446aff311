// CKamVQ4: recorded images read back from the camera's memory (one image
// at a time, or read ahead through the two camera buffers while the caller
// steps through a sequence), and showing a recorded image.
#include "drivers/vq4/kamvq4.h"

#include "camera/cambuffer.h"
#include "camera/recorderbase.h"
#include "drivers/vq4/vq4_rules.h"
#include "os/clock.h"
#include "os/handles.h"
#include "os/hwnd.h"
#include "os/thread.h"

#include <algorithm>
#include <cstring>

std::function<DWORD(HANDLE, DWORD)> CKamVQ4::WaitHook;

namespace {

constexpr int kManaged = 0x1;
constexpr int kSetUp = 0x2;
constexpr int kRestore = 0x4;
constexpr int kReadAhead = 0x8;
constexpr int kTries = 5;
constexpr DWORD kBufferWaitMs = 6000;
// Words behind the image for the camera's metadata block, also of an image
// narrower than the block.
constexpr std::size_t kMetaWords = 64;

}  // namespace

DWORD CKamVQ4::WaitBuffer(HANDLE event, DWORD ms) const {
    if (WaitHook) return WaitHook(event, ms);
    return nyx_WaitForSingleObject(event, ms);
}

bool CKamVQ4::DecodeReadBack(std::uint16_t* pixels, std::size_t capacityWords) {
    if (MetaDataMode == 1) return DecodeMetaData(pixels, iActWidth, iActHeight, capacityWords) == 1;
    stActImage.info.stMeta.wMetaValid = 0;
    return CaptureTimeFromStamp(pixels, capacityWords, true);  // read back upper-aligned
}

bool CKamVQ4::CaptureTimeFromStamp(const std::uint16_t* pixels, std::size_t capacityWords, bool upperAligned) {
    if (CamStructSet.strRecording.wTimeStampMode == 0 || CamStructSet.strRecording.wTimeStampMode == 3 || !pixels ||
        capacityWords < static_cast<std::size_t>(TIMESTAMP_PIXELS))
        return false;
    TimeStampRec stamp;
    DecodeTimestamp(&stamp, pixels, upperAligned, iBitDepth > 0 ? iBitDepth : 16);
    TimeStampLast = stamp;
    // an image whose first pixels hold no time stamp keeps the time it has
    if (stamp.iYear < 2000 || stamp.iMonth < 1 || stamp.iMonth > 12 || stamp.iDay < 1 || stamp.iDay > 31 ||
        stamp.iHour > 23 || stamp.iMinute > 59 || stamp.iSecond > 59 || stamp.iMicroSeconds > 999999)
        return false;
    ImageTime& t = stActImage.info.stCaptureTime;
    t.wYear = static_cast<std::uint16_t>(stamp.iYear);
    t.wMonth = static_cast<std::uint16_t>(stamp.iMonth);
    t.wDay = static_cast<std::uint16_t>(stamp.iDay);
    t.wHour = static_cast<std::uint16_t>(stamp.iHour);
    t.wMinute = static_cast<std::uint16_t>(stamp.iMinute);
    t.wSecond = static_cast<std::uint16_t>(stamp.iSecond);
    t.wMilliseconds = static_cast<std::uint16_t>(stamp.iMicroSeconds / 1000);
    return true;
}

std::size_t CKamVQ4::bufferWords(int index) const {
    const CCamBuffer* b = index >= 0 && index <= 1 ? pCamBuf[index] : nullptr;
    if (!b || !b->pPixels || b->iUsableSize <= 0) return 0;
    std::size_t words = static_cast<std::size_t>(b->iUsableSize) / 2;
    // In metadata mode VQ4_Cam adds the lines of the block behind the image
    // to every buffer it allocates (and refuses reads that would not fit).
    if (MetaDataMode == 1 && iActWidth > 0 && iActHeight > 0) {
        const std::size_t w = static_cast<std::size_t>(iActWidth);
        const std::size_t lines = (MetaDataSize + w - 1) / w;
        words = std::max(words, w * (static_cast<std::size_t>(iActHeight) + lines));
    }
    return words;
}

// Called with csPixel held: the current image leaves the copy before it goes.
void CKamVQ4::freeReadAheadCopy() {
    if (pReadAheadCopy && stActImage.pixels == pReadAheadCopy)
        stActImage.pixels = pCamBuf[0] && pCamBuf[0]->pPixels ? static_cast<std::uint16_t*>(pCamBuf[0]->pPixels)
                                                              : pImageBase;
    FreePixels(pReadAheadCopy);
    nReadAheadWords = 0;
}

// Called with csPixel held: it moves the current image and writes its pixels.
int CKamVQ4::readRecorderImage(int index) {
    CCamBuffer* b = pCamBuf[ActBuffer];
    if (!b || !b->pPixels) return KAM_ERR_NO_MEMORY;
    if (Recorder->GetImageWords() > bufferWords(ActBuffer)) {
        ReportError(KAM_ERR_BUFFER_TOO_SMALL, "Error in GetImageFromCam: recorder image larger than the buffer!\r\n",
                    0);
        return KAM_ERR_BUFFER_TOO_SMALL;
    }
    if (bSaveFromRecorder && lendRecorderImage(index)) return 0;
    ImageRecord image = stActImage;
    image.pixels = static_cast<std::uint16_t*>(b->pPixels);
    bPixelsLent = 0;
    const std::int32_t r = Recorder->GetImage(static_cast<std::uint32_t>(index), image);
    if (r != 0) return r;
    if (image.info.iCompression != 0 && !(static_cast<std::uint32_t>(image.info.iCompression) & 0x80000000u)) {
        DecompressImage(&image);
        Recorder->SetImage(static_cast<std::uint32_t>(index), image);
    }
    stActImage = image;
    return 0;
}

bool CKamVQ4::lendRecorderImage(int index) {
    // Only an idle camera's recorder stays as it is, and a running average
    // would change the image in place.
    if (bRunning || bRunAvg) return false;
    void* pixels = nullptr;
    ImageRecord image = stActImage;
    if (Recorder->GetImagePointer(index, &pixels) != 0 || !pixels ||
        Recorder->GetImageInfo(static_cast<std::uint32_t>(index), image) != 0)
        return false;
    // Packed images are unpacked in the camera buffer.
    if (image.info.iCompression != 0 && !(static_cast<std::uint32_t>(image.info.iCompression) & 0x80000000u))
        return false;
    image.pixels = static_cast<std::uint16_t*>(pixels);
    stActImage = image;
    bPixelsLent = 1;
    return true;
}

void CKamVQ4::SaveFromRecorder(bool on) {
    CKamBase::SaveFromRecorder(on);
    bSaveFromRecorder = on;
    std::lock_guard<std::mutex> lock(csPixel);
    if (on || !bPixelsLent) return;
    // The lent image becomes a copy in the camera buffer, as a read leaves it.
    bPixelsLent = 0;
    CCamBuffer* b = pCamBuf[ActBuffer];
    if (!b || !b->pPixels || !Recorder || !stActImage.pixels || stActImage.pixels == b->pPixels) return;
    const std::size_t words = std::min(Recorder->GetImageWords(), bufferWords(ActBuffer));
    std::memcpy(b->pPixels, stActImage.pixels, words * 2);
    stActImage.pixels = static_cast<std::uint16_t*>(b->pPixels);
}

void CKamVQ4::queueReadAhead(int buffer, DWORD image) {
    dwReadAheadImage[buffer] = image;
    CCamBuffer* b = pCamBuf[buffer];
    if (b) b->ResetEvent();
    const int q = b ? b->AddToList(static_cast<int>(image), static_cast<int>(image), nullptr) : -1;
    if (q != 0) ReportError(q, "Error in GetImageFromCam/GETIMAGE!\r\n", 0);
}

void CKamVQ4::waitThreadParked() {
    // After a run the acquisition thread reads the current index once more
    // as it parks: a new index is set only after that (a bounded wait, the
    // thread parks within its pass).
    if (!pThread || bRunning || pThread->id() == nyx::os::currentThreadId()) return;
    for (int i = 0; i < 1000 && !bThreadParked; ++i) nyx::os::sleepMs(1);
}

int CKamVQ4::GetImageFromCam(int index, int flags) {
    waitThreadParked();
    auto& f = SdkFunctions;
    RecorderDesc& rd = stRecDesc[REC_DESC_ACTIVE];
    if (index > rd.iLastValid) index = rd.iLastValid;
    if (index < 0) index = 0;
    iActIndex = index;

    if (rd.szSourceFile[0] || rd.pFileNames) {
        const int r = ReadFileImage();
        bCaptureTimeKnown = true;  // the file's
        std::lock_guard<std::mutex> lock(csPixel);
        WorkImageFollows();
        return r;
    }

    if ((iUseRecorderHolder & 1) && Recorder) {
        std::lock_guard<std::mutex> lock(csPixel);
        const int r = readRecorderImage(index);
        bCaptureTimeKnown = true;  // recorded with the image
        if (r == 0) WorkImageFollows();
        return r == KAM_ERR_BUFFER_TOO_SMALL ? r : 0;
    }

    if (bReplay && iCamIndex != g_ActiveVq4Camera) return 0;

    const bool managed = (flags & kManaged) != 0;
    const bool setUp = !managed || (flags & kSetUp);
    const bool restore = !managed || (flags & kRestore);
    const bool readAhead = (flags & kReadAhead) != 0;
    DWORD timeouts[3] = {200, readAhead ? 5500u : 3000u, managed ? 150u : 10u};
    const std::size_t imageWords = static_cast<std::size_t>(std::max(iActWidth, 0)) * std::max(iActHeight, 0);

    if (setUp) {
        if (const NYX_ErrorCode r = f.NYX_SetTimeouts(hCamera, timeouts, sizeof timeouts); r != 0)
            ReportError(static_cast<int>(r), "Error in GetImageFromCam/SETTIMEOUTS!\r\n", 0);
        SleepMs(90);
        if (readAhead) {
            {
                std::lock_guard<std::mutex> lock(csPixel);
                freeReadAheadCopy();
                nReadAheadWords = imageWords + std::max<std::size_t>(static_cast<std::size_t>(iActWidth), kMetaWords);
                pReadAheadCopy = AllocPixels(nReadAheadWords);
                if (!pReadAheadCopy) {
                    nReadAheadWords = 0;
                    return KAM_ERR_NO_MEMORY;
                }
            }
            // this image, and the next one guessed at a step of 1 (the
            // next call corrects a wrong guess)
            for (int i = 0; i < 2; ++i) {
                dwReadAheadImage[i] = 0;
                if (i == 1 && restore) break;
                queueReadAhead(i, static_cast<DWORD>(index + 1 + i));
            }
            {
                std::lock_guard<std::mutex> lock(csPixel);
                stActImage.pixels = pReadAheadCopy;
            }
            iReadAheadNext = 0;
            iReadAheadIndex = index;
            if (iHdSdiKind == 1) SetHDSDIInterface(false);
        }
    }

    std::uint16_t* decoded = nullptr;
    std::size_t decodedWords = 0;
    if (readAhead) {
        if (!pReadAheadCopy) return KAM_ERR_NO_MEMORY;  // read ahead without its set-up
        // Image index + 1 of the segment is this call's, never another one
        // under its number: a buffer queued for another image (the range
        // goes at a step above 1) gives way to the one asked for.
        const DWORD wanted = static_cast<DWORD>(index + 1);
        const int step = std::max(1, index - iReadAheadIndex);
        if (dwReadAheadImage[iReadAheadNext] != wanted) {
            f.NYX_CancelImages(hCamera);
            dwReadAheadImage[0] = dwReadAheadImage[1] = 0;
            queueReadAhead(iReadAheadNext, wanted);
        }
        // While this image is written the camera sends the next one of the
        // range; after the last one nothing more.
        const int other = iReadAheadNext == 0 ? 1 : 0;
        if (!restore && dwReadAheadImage[other] == 0) queueReadAhead(other, static_cast<DWORD>(index + step + 1));
        iReadAheadIndex = index;
        for (int tries = 0;;) {
            const int next = iReadAheadNext;
            CCamBuffer* b = pCamBuf[next];
            DWORD dll = 0, drv = 0;
            bool ok = b && b->hEvent && WaitBuffer(b->hEvent, kBufferWaitMs) == WAIT_OBJECT_0;
            if (ok) {
                const int s = b->GetStatus(&dll, &drv, 0);
                if (s != 0 || (drv & 0x80000000u)) {
                    ReportError(s != 0 ? s : static_cast<int>(drv), "Error in GetImageFromCam/Bufferstatus!\r\n", 0);
                    ok = false;
                }
            }
            if (ok) {
                {
                    // the copy is the image on screen: written and shown under the lock
                    std::lock_guard<std::mutex> lock(csPixel);
                    const std::size_t n = std::min(nReadAheadWords, bufferWords(next));
                    std::memcpy(pReadAheadCopy, b->pPixels, n * 2);
                    stActImage.pixels = pReadAheadCopy;
                }
                // the buffer is free for the image after the next one
                dwReadAheadImage[next] = 0;
                iReadAheadNext = next == 0 ? 1 : 0;
                decoded = pReadAheadCopy;
                decodedWords = nReadAheadWords;
                break;
            }
            f.NYX_CancelImages(hCamera);
            if (++tries >= kTries) {
                f.NYX_CancelImages(hCamera);
                const int other = next == 0 ? 1 : 0;
                std::lock_guard<std::mutex> lock(csPixel);
                if (pCamBuf[other]) stActImage.pixels = static_cast<std::uint16_t*>(pCamBuf[other]->pPixels);
                freeReadAheadCopy();
                return KAM_ERR_IMAGE_TIMEOUT;
            }
            // asked again, the image waited for first
            for (const int i : {next, next == 0 ? 1 : 0}) {
                if (!pCamBuf[i] || dwReadAheadImage[i] == 0) continue;
                pCamBuf[i]->ResetEvent();
                pCamBuf[i]->AddToList(static_cast<int>(dwReadAheadImage[i]), static_cast<int>(dwReadAheadImage[i]),
                                      nullptr);
            }
        }
    } else {
        if (iHdSdiKind == 1) SetHDSDIInterface(false);
        CCamBuffer* b = pCamBuf[ActBuffer];
        const SHORT number = b ? static_cast<SHORT>(b->iBufNr) : static_cast<SHORT>(ActBuffer);
        const NYX_ErrorCode r =
            f.NYX_GetImageEx(hCamera, ActiveSegment, static_cast<DWORD>(index + 1), static_cast<DWORD>(index + 1),
                             number, static_cast<WORD>(iActWidth), static_cast<WORD>(iActHeight), 16);
        if (r != 0) ReportError(static_cast<int>(r), "Error in GetImageFromCam/GETIMAGE!\r\n", 0);
        if (b && b->pPixels) {
            {
                std::lock_guard<std::mutex> lock(csPixel);
                stActImage.pixels = static_cast<std::uint16_t*>(b->pPixels);
            }
            decoded = static_cast<std::uint16_t*>(b->pPixels);
            decodedWords = bufferWords(ActBuffer);
        }
        if (iHdSdiKind == 1 && wHdSdiFormat != 0) {
            SetHDSDIInterface(true);
            // Shows the image just read on the output: one image, from itself.
            const DWORD n = static_cast<DWORD>(index + 1);
            f.NYX_PlayImagesFromSegmentHDSDI(hCamera, ActiveSegment, static_cast<WORD>(iHdSdiKind), 1, 1, n, n, n);
        }
    }
    stActImage.info.iWidth = iActWidth;
    stActImage.info.iHeight = iActHeight;
    stActImage.info.iBitDepth = iBitDepth;
    if (decoded) bCaptureTimeKnown = DecodeReadBack(decoded, decodedWords);

    int result = 0;
    if (restore) {
        // Back to the interface's usual time-outs.
        DWORD usual[3] = {200, 3000, 250};
        NYX_ErrorCode r = f.NYX_SetTimeouts(hCamera, usual, sizeof usual);
        if (r != 0) ReportError(static_cast<int>(r), "Error in GetImageFromCam/SETTIMEOUTS!\r\n", 0);
        if (readAhead) {
            r = f.NYX_CancelImages(hCamera);
            ActBuffer = 0;
            iReadAheadNext = 1;
            {
                std::lock_guard<std::mutex> lock(csPixel);
                if (pCamBuf[0] && pCamBuf[0]->pPixels) {
                    stActImage.pixels = static_cast<std::uint16_t*>(pCamBuf[0]->pPixels);
                    const std::size_t n = std::min(nReadAheadWords, bufferWords(0));
                    std::memcpy(stActImage.pixels, pReadAheadCopy, n * 2);
                }
                freeReadAheadCopy();
            }
            if (iHdSdiKind == 1 && wHdSdiFormat != 0) {
                SetHDSDIInterface(true);
                r = f.NYX_PlayImagesFromSegmentHDSDI(hCamera, ActiveSegment, static_cast<WORD>(iHdSdiKind), 1, 1, 1,
                                                     1, 1);
            }
        }
        result = static_cast<int>(r);
    }
    if (bRunAvg && stActImage.pixels) RunningAverage(stActImage.pixels);
    {
        std::lock_guard<std::mutex> lock(csPixel);
        WorkImageFollows();
    }
    return result;
}

int CKamVQ4::GetRecorderImage(int index, int /*ignored*/, int flags) {
    bCaptureTimeKnown = false;
    const int r = GetImageFromCam(index, flags);
    // The image keeps the time it was taken: recorded with it in the PC
    // recorder or a file, or the camera's own stamp read back with it. Only
    // an image of camera memory without a stamp takes the time it is read.
    if (r == 0 && !bCaptureTimeKnown) {
        const nyx::os::SystemTime now = nyx::os::localTime();
        stActImage.info.stCaptureTime = ImageTime{now.wYear, now.wMonth,  now.wDayOfWeek, now.wDay,
                                                  now.wHour, now.wMinute, now.wSecond,    now.wMilliseconds};
    }
    return r;
}

void CKamVQ4::ShowRecorderImage(int index, int showOption, int flags) {
    bShowOption = static_cast<std::uint8_t>(showOption);
    if (bContAutoRange) AutoRange(1, 0);
    if (GetImageFromCam(index, flags) == 0) Convert(nullptr, 0);
    bShowOption = 0;
}

int CKamVQ4::SetupRecorder(std::uint16_t* block, int count, int first, int last, int averaging) {
    if (iUseRecorderHolder & 1) {
        // Sizing the PC recorder empties it: the active range must not go on
        // counting the images of the last run.
        const int r = SetRecorderCount(count);
        RecorderDesc& rd = stRecDesc[REC_DESC_ACTIVE];
        rd.iRangeLength = 0;
        rd.iLastValid = 0;
        return r;
    }
    return CKamBase::SetupRecorder(block, count, first, last, averaging);
}

std::int32_t CKamVQ4::RecorderCapacity() {
    const RecorderDesc& rd = stRecDesc[REC_DESC_ACTIVE];
    const bool fromFile = rd.szSourceFile[0] != '\0' || rd.pFileNames != nullptr;  // a loaded sequence has its own count
    if ((iUseRecorderHolder & 1) && Recorder && !bDirectRecord && !fromFile)
        return static_cast<std::int32_t>(Recorder->GetCapacity());
    return CKamBase::RecorderCapacity();
}

void CKamVQ4::OwnRecorderBack() {
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    const RecorderDesc& ring = stRecDesc[REC_DESC_RING];
    active = stOwnRecorder;
    // a block given meanwhile replaced the entries the copy names
    if (active.ppEntries) {
        active.ppEntries = ring.ppEntries;
        active.iEntryCount = ring.iEntryCount;
    }
}

int CKamVQ4::SetActImage(int image, int flags) {
    waitThreadParked();
    RecorderDesc& rd = stRecDesc[REC_DESC_ACTIVE];
    const NYX_Recording& rec = CamStructSet.strRecording;
    if ((flags & 1) && rec.wRecordStopEventMode != 0)
        image = rd.iLastValid - static_cast<int>(rec.dwRecordStopDelayImages);
    if (image > rd.iLastValid) image = rd.iLastValid;
    if (image < 0) image = 0;
    if (ShownSegment != ActiveSegment) {
        ReloadingSize = true;
        ReloadSize();
        ReloadingSize = false;
        ShownSegment = ActiveSegment;
    }
    if (rd.iRangeLength > 0) {
        const int r = GetImageFromCam(image, 0);
        if (r != 0) return r;
    } else {
        // Nothing recorded: no recorder image replaces the current one, so
        // the last image taken stays current (display, export, print).
        iActIndex = image;
    }
    const KamStatus status{0, iActIndex, 5};
    stSetImageStatus.store(status);
    nyx::os::postMessage(nyx::os::mainWindow(), WM_KAM_IMAGE, 0, iCamIndex, nyx::os::WndMessage::makePayload(status));
    return iActIndex;
}
