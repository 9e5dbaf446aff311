// Multi-image files: appending the current image to a TIFF or BigTIFF
// sequence through the asynchronous writer, and reading image n back.
#include "camera/kambase.h"
#include "camera/cambuffer.h"
#include "camera/kamfiles.h"
#include "formats/mmfileerror.h"
#include "formats/mmoutputfile.h"
#include "os/files.h"
#include "formats/textmodule.h"
#include "os/bitmap.h"
#include "services/logfile.h"
#include "services/registryvalues.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t kMultiNoDiskSpace = static_cast<std::int32_t>(0x80104008u);
constexpr std::int32_t kPerImageOverhead = 600;
constexpr int kLentSlots = 16;
constexpr const char* kDiskFullReason = "No disk space left: the file holds the images written before.";
constexpr const char* kNotWholeReason = "The file could not be written whole (see the log).";
constexpr const char* kPageMissing =
    "Error saving file: the display image of this page is missing or has another size; nothing was written.\r\n";

// Why a multi-image file failed and what its end left, for the user.
std::string multiFailureReason(const std::string& file, const MMFileOutcome& o, bool diskFull) {
    const int e = o.iSystemError;
    const bool refused = e == ELOOP || e == EMLINK || e == EISDIR || e == EINVAL || e == ENXIO || e == EBUSY || e == EEXIST;
    if (refused && o.iImages == 0) return file + " was not written: " + nyx::os::refusalText(e) + ".";
    const bool full = diskFull || e == ENOSPC || e == EDQUOT || e == EFBIG;
    std::string cause = full ? "No disk space left" : e != 0 ? std::string(std::strerror(e)) : "The file could not be written whole";
    if (full && e != 0) cause += std::string(" (") + std::strerror(e) + ")";
    if (o.bReplacing) {
        std::string text = cause + ": ";
        if (!o.strPagesAt.empty())
            text += "the " + std::to_string(o.iImages) + " images written are in " + o.strPagesAt + "; ";
        else
            text += "nothing of this save was kept; ";
        return text + file + ", the file there before, is kept as it was.";
    }
    if (o.strPagesAt.empty()) return cause + ": nothing was written.";
    return full ? kDiskFullReason : kNotWholeReason;
}

void logLine(const char* format, long long value) {
    char line[200];
    std::snprintf(line, sizeof line, format, value);
    g_LogFile.WriteText(line);
}

}  // namespace

int CKamBase::SaveMulti(const std::string& fileName, int type, std::uint32_t options, std::intptr_t /*ignored*/,
                        int wait, std::uint16_t slotCount) {
    const bool colour = (options & 0x8) != 0;
    if (!(options & 0x80)) strSaveError.clear();  // a close keeps the reason of the failure before it
    // 1. A fresh display conversion of the channel being saved. A close
    // request saves nothing (and comes from the destructor too, when the
    // camera's image buffers are already gone).
    if (bConvertOnSave && !(options & 0x80)) ConvertForSave(colour ? 1 : 0);
    // 2. Video belongs to the video export.
    if (type == 7 || type == 8 || type == 11) {
        const std::int32_t r = SaveMCLVideo(fileName, type, options);
        if (r == 0) return 0;
        logLine("Error %d in SaveMCLVideo in CKamBase::SaveMulti.\r\n", r);
        return KAM_ERR_FILE;
    }

    // 3. Close request.
    if (options & 0x80) {
        // Per-image files of a direct recording: every queued file is written
        // first (the writer logged a file that failed).
        if (bDirectFilesQueued) return DrainDirectFiles() != 0 ? KAM_ERR_FILE : 0;
        std::int32_t r = 0;
        const std::string name = mmFileInfo.strFileName;
        if (mmSaver.IsOpen()) {
            r = mmSaver.Close(1);
            strMultiPagesAt = mmSaver.LastOutcome().strPagesAt;
            bMultiKeptOld = r != 0 && mmSaver.LastOutcome().bReplacing;
        }
        mmFileInfo.Init();
        mmFileInfo.strFileName.clear();
        if (r != 0) {
            logLine("Error %d in MMFileSaver.Close in CKamBase::SaveMulti.\r\n", r);
            strSaveError = multiFailureReason(name, mmSaver.LastOutcome(), r == MMFILE_DISC_FULL);
            return KAM_ERR_FILE;
        }
        return 0;
    }

    auto reset = [&]() {
        mmFileInfo.Init();
        mmFileInfo.strFileName.clear();
    };
    // Ends the file after a failure: what it left and why, for the user.
    auto fail = [&](int wait, bool diskFull) {
        const std::string name = mmFileInfo.strFileName;
        mmSaver.Close(wait, MMFinish::Failed);
        strMultiPagesAt = mmSaver.LastOutcome().strPagesAt;
        bMultiKeptOld = mmSaver.LastOutcome().bReplacing;
        strSaveError = multiFailureReason(name.empty() ? fileName : name, mmSaver.LastOutcome(), diskFull);
        reset();
    };
    // A page that cannot be made fails the save before anything of it is
    // written, and a file begun by the earlier pages goes: with fewer pages
    // than asked for it would look complete (an old file there stays).
    auto abandon = [&](const char* why) {
        g_LogFile.WriteText(why);
        if (mmSaver.IsOpen()) mmSaver.Close(0, MMFinish::Abandoned);
        strMultiPagesAt.clear();
        reset();
        return KAM_ERR_FILE;
    };
    const bool openOnly = (options & 0x100) != 0;
    if (type == 515 && !openOnly && ConvertToColor16((options & 0x800) ? 1 : 0) == 0) {
        strSaveError = nyx::camera::kColor16FailedReason;
        return abandon(nyx::camera::kColor16Failed);
    }
    const bool rotated = bRotLeft || bRotRight;

    // 4. Open the file.
    if (mmFileInfo.strFileName.empty()) {
        ConvertToHeader(&stActImage);
        GetLapTime(1);
        ImageInfo& info = stActImage.info;
        if (rcTimeStamp.left != 0) info.iTimeStampArea = 1406;
        info.iWidth = iActWidth;
        info.iHeight = iActHeight;
        info.bDoubleImage = bFileImage ? bFileDoubleImage : bDoubleImage;
        info.bAlignUpper = iAlignUpper == 1 ? 1 : bExportOption1;
        info.iVersion = 308;

        CMMFileInfo& f = mmFileInfo;
        f.Init();
        f.strFileName = fileName;
        f.strText = g_TextModule.pszFileProgram ? g_TextModule.pszFileProgram : "";
        f.iWidth = info.iWidth;
        f.iHeight = info.iHeight;
        // The pages show what the display shows: the display bitmaps' size
        // (turned with the display, a double image's halves one at a time),
        // the 48-bit image turned the same way.
        const bool dib = type == 4;
        if (dib) {
            const nyx::Bitmap* page = info.bDoubleImage ? (colour ? hDibColorA : hDibBWA) : (colour ? hDibColor : hDibBW);
            if (page && !page->isNull()) {
                f.iWidth = page->width();
                f.iHeight = page->height();
            } else if (info.bDoubleImage) {
                f.iHeight /= 2;
            }
        } else if (type == 515 && rotated && !(bDoubleImage || bFileDoubleImage)) {
            std::swap(f.iWidth, f.iHeight);
        }
        f.iBits = type == 4 ? (colour ? 24 : 8) : (type == 515 ? 48 : 16);
        const std::int64_t pixels = std::int64_t(f.iWidth) * f.iHeight;
        f.iCompression = 1;
        if (type == 4) {
            f.iImageBytes = static_cast<std::int32_t>(pixels * (colour ? 3 : 1) * (info.bDoubleImage ? 2 : 1));
        } else if (type == 515) {
            f.iImageBytes = static_cast<std::int32_t>(pixels * 6);
        } else if (info.iCompression == 1) {
            f.iImageBytes = static_cast<std::int32_t>(pixels * 2 * 12 / 16);
            f.iCompression = 4097;
        } else {
            f.iImageBytes = static_cast<std::int32_t>(pixels * 2);
        }
        f.iFlipLines = (type == 4 || type == 515) ? 1 : 0;
        f.iSwapRedBlue = (type == 515 || (type == 4 && colour)) ? 1 : 0;
        f.iMetaDataSize = static_cast<std::int32_t>(sizeof(ImageInfo));
        // Lent recorder images go to the file from where they are: a slot
        // then carries only their metadata (its image pages are never
        // touched), and with more of them the loop hands images on while the
        // writer is busy, instead of waiting on it for every one.
        const bool lent = bPixelsLent && type != 4 && type != 515;
        f.iSlotCount = lent ? std::max<int>(slotCount, kLentSlots) : slotCount;
        f.iStreamOut = bSaveOfRecording ? 0 : 1;
        f.iKeepPartial = bMultiIsRecording ? 1 : 0;
        f.iFileType = type == 12 ? CMMFileInfo::TypeBigTif : CMMFileInfo::TypeTif;
        f.iOverwrite = 1;
        f.iWithMetaData = 1;
        f.iCheckFreeSpace = 1;
        f.iSizeLimitTif = CMMFileInfo::kSizeLimitTif;
        f.llSizeLimitBigTif = CMMFileInfo::kSizeLimitBigTif;
        f.iThreadPriority = THREAD_PRIORITY_ABOVE_NORMAL;

        std::int64_t freeBytes = 0;
        // An earlier file of this name and its series stay until the new one
        // is whole: nothing is deleted to make room.
        GetFreeDiskSpace(fileName, &freeBytes, 0);
        const int pages = (type == 4 && info.bDoubleImage) ? 2 : 1;
        // 95 % of the free bytes, computed without overflow.
        const std::int64_t usable = freeBytes / 100 * 95 + freeBytes % 100 * 95 / 100;
        std::int64_t fit = usable / ((std::int64_t(f.iImageBytes) + kPerImageOverhead) * pages);
        if (fit > 0x7FFFFFF) fit = 0x7FFFFFFF;
        iSaveMax = static_cast<std::int32_t>(fit);
        iSaveCount = 0;
        if (iSaveMax < 1) {
            g_LogFile.WriteText("Error saving file. No disk space left! CKamBase::SaveMulti.\r\n");
            strSaveError = kDiskFullReason;
            reset();
            return kMultiNoDiskSpace;
        }
        // Lent recorder images go to the file from where they are: the
        // saver's slots then only carry their metadata.
        const std::int32_t r = mmSaver.Open(f, !lent);
        if (r != 0) {
            strMultiPagesAt.clear();
            if (r != 5) strSaveError = multiFailureReason(fileName, mmSaver.LastOutcome(), r == MMFILE_DISC_FULL);
            if (r == 5) {
                logLine("Error %d in MMFileSaver.Open in CKamBase::SaveMulti: no memory for the slots; "
                        "reduce the recorder size.\r\n",
                        r);
            } else {
                logLine("Error %d in MMFileSaver.Open in CKamBase::SaveMulti.\r\n", r);
            }
            mmSaver.Close(0);
            reset();
            return r == 5 ? KAM_ERR_NO_MEMORY : KAM_ERR_FILE;
        }
    }

    // 5. Open only.
    if (openOnly) return 0;

    // 6. Queue the image; a page of another size than the file's (the
    // display turned meanwhile) or without pixels is not written.
    std::int32_t r = 0;
    bool missing = false;
    auto queue = [&](const void* data, int w, int h) {
        if (r != 0 || missing) return;
        if (!data || w != mmFileInfo.iWidth || h != mmFileInfo.iHeight) {
            missing = true;
            return;
        }
        std::uint16_t* p = const_cast<std::uint16_t*>(static_cast<const std::uint16_t*>(data));
        // A lent recorder image stays as it is until the save closes the file.
        if (bPixelsLent && wait && p == stActImage.pixels)
            r = mmSaver.SaveImageInPlace(p, wait, &stActImage.info, sizeof(ImageInfo));
        else
            r = mmSaver.SaveImage(&p, wait, 1, &stActImage.info, sizeof(ImageInfo), nullptr);
    };
    auto queueDib = [&](const nyx::Bitmap* dib, const std::uint8_t* bits) {
        queue(dib ? bits : nullptr, dib ? dib->width() : 0, dib ? dib->height() : 0);
    };
    if (type == 4) {
        if (stActImage.info.bDoubleImage) {
            queueDib(colour ? hDibColorA : hDibBWA, colour ? pBitsColorA : pBitsBWA);
            queueDib(colour ? hDibColorB : hDibBWB, colour ? pBitsColorB : pBitsBWB);
        } else {
            queueDib(colour ? hDibColor : hDibBW, colour ? pBitsColor : pBitsBW);
        }
    } else if (type == 515) {
        std::vector<std::uint16_t> turned;
        int w = 0, h = 0;
        const std::uint16_t* rgb = Rgb16AsDisplayed(turned, &w, &h);
        queue(rgb, w, h);
    } else {
        queue(stActImage.pixels, mmFileInfo.iWidth, mmFileInfo.iHeight);
    }
    if (missing) return abandon(kPageMissing);

    // 8. A queueing error; the writer's full disk keeps the images written
    // whole in a new file (a file there before stays as it was).
    if (r == MMFILE_DISC_FULL) {
        g_LogFile.WriteText("Error saving file. No disk space left! CKamBase::SaveMulti.\r\n");
        fail(0, true);
        return kMultiNoDiskSpace;
    }
    if (r != 0) {
        logLine("Error %d in MMFileSaver.SaveImage in CKamBase::SaveMulti.\r\n", r);
        fail(0, false);
        return KAM_ERR_FILE;
    }
    // 7. The disk is full: keep every image accepted so far.
    if (++iSaveCount >= iSaveMax) {
        g_LogFile.WriteText("Error saving file. No disk space left! CKamBase::SaveMulti.\r\n");
        fail(1, true);
        return kMultiNoDiskSpace;
    }
    // 9. The last image closes the file.
    std::int32_t result = 0;
    if (!(options & 0x4)) {
        const std::string name = mmFileInfo.strFileName;
        const std::int32_t c = mmSaver.Close(1);
        strMultiPagesAt = mmSaver.LastOutcome().strPagesAt;
        bMultiKeptOld = c != 0 && mmSaver.LastOutcome().bReplacing;
        reset();
        if (c != 0) {
            logLine("Error %d in MMFileSaver.Close in CKamBase::SaveMulti.\r\n", c);
            strSaveError = multiFailureReason(name, mmSaver.LastOutcome(), c == MMFILE_DISC_FULL);
            result = KAM_ERR_FILE;
        }
        const double seconds = GetLapTime(1);
        const double rate =
            seconds > 0 ? double(iActWidth) * double(iActHeight) * 2.0 * double(iSaveCount) / seconds : 0.0;
        char line[160];
        std::snprintf(line, sizeof line, "Save ready %8.4fs %8.4fB/s %4.0fMB/s\r\n", seconds, rate, rate / 1048576.0);
        g_LogFile.WriteText(line);
    }
    return result;
}

void CKamBase::AbandonMulti() {
    if (mmSaver.IsOpen()) mmSaver.Close(0, MMFinish::Abandoned);
    strMultiPagesAt.clear();
    mmFileInfo.Init();
    mmFileInfo.strFileName.clear();
}

int CKamBase::FailMulti() {
    if (bDirectFilesQueued) return DrainDirectFiles() != 0 ? KAM_ERR_FILE : 0;
    AbandonVideo();
    if (!mmSaver.IsOpen()) return 0;
    mmSaver.Close(1, MMFinish::Failed);
    strMultiPagesAt = mmSaver.LastOutcome().strPagesAt;
    bMultiKeptOld = mmSaver.LastOutcome().bReplacing;
    mmFileInfo.Init();
    mmFileInfo.strFileName.clear();
    return 0;
}

namespace {

struct ReaderLines {
    const char* close;
    const char* open;
    const char* info;
    const char* image;
};

const ReaderLines kReadMultiLines{
    "Error %d in MMFileReader.Close in CKamBase::ReadMulti.\r\n",
    "Error %d in MMFileReader.Open in CKamBase::ReadMulti.\r\n",
    "Error %d in MMFileReader.GetFileInfo in CKamBase::ReadMulti.\r\n",
    "Error %d in MMFileReader.GetImageByIndex in CKamBase::ReadMulti.\r\n",
};
const ReaderLines kFitLines{
    "Error %d in MMFileReader.Close in CKamBase::ReadMultiAndFit.\r\n",
    "Error %d in MMFileReader.Open in CKamBase::ReadMultiAndFit.\r\n",
    "Error %d in MMFileReader.GetFileInfo in CKamBase::ReadMultiAndFit.\r\n",
    "Error %d in MMFileReader.GetImageByIndex in CKamBase::ReadMultiAndFit.\r\n",
};

}  // namespace

int CKamBase::ReadMulti(const std::string& fileName, int, std::uint32_t options, int, int index, int* count) {
    return ReadMultiImpl(false, fileName, options, index, count);
}

int CKamBase::ReadMultiAndFit(const std::string& fileName, int, std::uint32_t options, int, int index, int* count) {
    return ReadMultiImpl(true, fileName, options, index, count);
}

int CKamBase::ReadMultiImpl(bool fit, const std::string& fileName, std::uint32_t options, int index, int* count) {
    const ReaderLines& lines = fit ? kFitLines : kReadMultiLines;
    auto closeReader = [&]() {
        mmReader.Close();
        mmReaderInfo = MMFileInfoRecord{};
    };
    // 1. Close request.
    if (options & 0x80) {
        if (!mmReaderInfo.strFileName.empty() || mmReader.IsOpen()) {
            const std::int32_t r = mmReader.Close();
            mmReaderInfo = MMFileInfoRecord{};
            if (r != 0) {
                logLine(lines.close, r);
                return KAM_ERR_FILE;
            }
        }
        return 0;
    }
    std::int32_t result = 0;
    // 2. Open.
    if (mmReaderInfo.strFileName.empty() || (options & 0x40)) {
        if (mmReader.IsOpen()) {
            const std::int32_t r = mmReader.Close();
            if (r != 0) logLine(lines.close, r);
        }
        mmReaderInfo = MMFileInfoRecord{};
        if (fileName.empty()) return KAM_ERR_FILE;
        result = mmReader.Open(fileName);
        if (result != 0) {
            logLine(lines.open, result);
        } else {
            result = mmReader.GetFileInfo(&mmReaderInfo);
            if (result != 0) logLine(lines.info, result);
        }
    }
    // 3. Count only.
    if (options & 0x100) {
        if (count) *count = mmReaderInfo.iImageCount;
        if (result != 0) closeReader();
        return result != 0 ? KAM_ERR_FILE : 0;
    }
    // 4. Only 16-bit files are images of the camera.
    if (result != 0 || mmReaderInfo.iBits != 16) {
        closeReader();
        return KAM_ERR_FILE;
    }
    const int w = mmReaderInfo.iWidth, h = mmReaderInfo.iHeight;
    if (w <= 0 || h <= 0) {
        closeReader();
        return KAM_ERR_FILE;
    }
    // 5. The file's size.
    std::uint16_t* fitBuffer = nullptr;
    if (w != iActWidth || h != iActHeight) {
        if (fit) {
            fitBuffer = static_cast<std::uint16_t*>(std::calloc(static_cast<std::size_t>(w) * h, 2));
            if (!fitBuffer) return -1;
        } else {
            iActWidth = w;
            iActHeight = h;
            bRecorderDirty = 1;
            ResizeBuffers(0);
        }
    }
    // 6. Read the image and its information.
    ImageInfo info = stActImage.info;
    std::uint16_t* target = fitBuffer ? fitBuffer : stActImage.pixels;
    if (!target) {
        closeReader();
        return KAM_ERR_FILE;
    }
    std::int32_t imageSize = static_cast<std::int32_t>(std::int64_t(w) * h * 2);
    // The current image lives in camera buffer 0: never read past it.
    if (!fitBuffer && pCamBuf[0] && target == pCamBuf[0]->pPixels && pCamBuf[0]->iUsableSize > 0 &&
        imageSize > pCamBuf[0]->iUsableSize) {
        closeReader();
        return KAM_ERR_FILE;
    }
    std::int32_t metaRead = 0;
    {
        std::lock_guard<std::mutex> lock(csPixel);
        result = mmReader.GetImageByIndex(target, &imageSize, &info, sizeof info, &metaRead, index);
    }
    // 7. A read error.
    if (result != 0) {
        logLine(lines.image, result);
        std::free(fitBuffer);
        closeReader();
        return result;
    }
    if (metaRead < static_cast<std::int32_t>(sizeof info)) {
        stActImage.info.iWidth = iActWidth;
        stActImage.info.iHeight = iActHeight;
        ConvertToHeader(&stActImage);
        if (!fit) stActImage.info.iColorPattern = 0;
        const bool doubleImage = stActImage.info.bDoubleImage != 0;
        info = stActImage.info;
        info.bDoubleImage = doubleImage;
    }
    info.iWidth = w;
    info.iHeight = h;
    // Packed pages expand in place; they must not be fitted before that.
    const bool packed = info.iCompression != 0 && !(static_cast<std::uint32_t>(info.iCompression) & 0x80000000u);
    if (fitBuffer) {
        std::lock_guard<std::mutex> lock(csPixel);
        if (packed) {
            ImageRecord rec{fitBuffer, info};
            DecompressImage(&rec);
            info = rec.info;
        }
        stActImage.pixels = pImageBase;
        if (stActImage.pixels) {
            std::memset(stActImage.pixels, 0, static_cast<std::size_t>(iActWidth) * iActHeight * 2);
            nyx::camera::FitImage(stActImage.pixels, iActWidth, iActHeight, fitBuffer, w, h, info.bDoubleImage != 0);
        }
        std::free(fitBuffer);
        stActImage.info = info;
        stActImage.info.iWidth = iActWidth;
        stActImage.info.iHeight = iActHeight;
    } else {
        stActImage.info = info;
    }
    if (!fit) {
        // 8.
        if (count) *count = mmReaderInfo.iImageCount;
    }
    // 9. A new file's first image sets up the display.
    if ((options & 0x40) && index == 0) {
        if (!fit) {
            ResizeBuffers(1);
            AutoRange(0, 1);
            bFileDoubleImage = stActImage.info.bDoubleImage;
            if (bDemo) bDoubleImage = bFileDoubleImage;
        }
        stActImage.info.Rebuild();
    }
    // 10. Packed pages.
    if (!fitBuffer && packed) {
        std::lock_guard<std::mutex> lock(csPixel);
        DecompressImage(&stActImage);
    }
    // 11.
    const int total = mmReaderInfo.iImageCount;
    if (!(options & 0x4)) closeReader();
    // 12.
    const bool multiSource = stRecDesc[REC_DESC_ACTIVE].szSourceFile[0] != '\0';
    if (fit && multiSource) {
        bFileDoubleImage = stActImage.info.bDoubleImage;
        if (bDemo) bDoubleImage = bFileDoubleImage;
    } else if (!multiSource && (options & 0x40) && index == 0) {
        HeaderToConvert(&stActImage);
    }
    if (fit && count) *count = total;
    return 0;
}
