// Export of display images through the media library: JPEG and JPEG 2000
// stills and AVI, MPEG and WMV videos, one recorder image per call, with the
// settings the user confirms in the video export settings dialog.
#include "camera/kambase.h"
#include "formats/textmodule.h"
#include "mcl.h"
#include "os/bitmap.h"
#include "services/logfile.h"
#include "services/registryvalues.h"

#include <algorithm>
#include <mutex>
#include <sched.h>

namespace {

// Takes precedence over KAM_ERR_FILE in SaveMCLVideo when a frame fails and the disk is short of
// space as well.
constexpr std::int32_t kNoDiskSpace = static_cast<std::int32_t>(0x80104008u);

std::mutex hookLock;
// The hook is built at the first use, so it can be set at any point of the program's start.
// Callers must hold hookLock for as long as they use the reference.
VideoExportDialogHook& dialogHook() {
    static VideoExportDialogHook hook;
    return hook;
}

// A DWORD of the program's key; `fallback` when it is missing.
DWORD readDword(const char* name, DWORD fallback) {
    const char* program = g_TextModule.pszProgramShort;
    if (!program || !*program) return fallback;
    DWORD value = 0;
    unsigned size = sizeof value;
    // A value of another size than a DWORD counts as missing, so a half-filled number is never
    // returned.
    if (ReadRegistryValue(program, name, &value, &size, nyx::os::HKEY_CURRENT_USER) != 0 || size != sizeof value)
        return fallback;
    return value;
}

void writeDword(const char* name, DWORD value) { SetRegistryDword(name, value); }

}  // namespace

// Returns the hook that was set before, so that a caller can put it back later.
VideoExportDialogHook CKamBase::SetVideoExportDialogHook(VideoExportDialogHook hook) {
    std::lock_guard lock(hookLock);
    VideoExportDialogHook old = std::move(dialogHook());
    dialogHook() = std::move(hook);
    return old;
}

// Writes one bitmap with a writer and an image of its own; the handles of a video in progress,
// hMclWriter and hMclImage, are not touched. On a failed write the library's reason is left in
// strSaveError.
std::int32_t CKamBase::SaveStillImage(const nyx::Bitmap* bitmap, const std::string& fileName) {
    const MclHandle writer = MclCreate();
    MclVideoSetFileFormat(writer, fileName.find("jpg") != std::string::npos ? kMclFormatJpeg : kMclFormatJpeg2000);
    const MclHandle image = MclImgCreate();
    MclDIBToImg(image, bitmap);
    MclVideoSetFileName(writer, fileName.c_str());
    MclVideoSetCodec(writer, kMclCodecDefault);
    MclVideoSetQuality(writer, dExportQuality);
    MclVideoSetDpi(writer, 300, 300);
    MclVideoSetAspectRatio(writer, 1);
    const int written = MclWriteImage(writer, image);
    MclWriteClose(writer);
    // the media library's reason (what it refused at the name, or could not write) for the user
    if (written != 0) strSaveError = MclGetErrorStr();
    MclImgFree(image);
    MclFree(writer);
    return written == 0 ? 0 : KAM_ERR_FILE;
}

// Adds one recorder image to a video. The first call creates the writer and asks the user for the
// settings; later calls find hMclWriter set and only append frames. Option 0x4 keeps the video
// open for more images, without it the file is closed after this one, and 0x80 closes it without
// adding a frame. After a failure both handles are 0, so the next call starts a new video.
std::int32_t CKamBase::SaveMCLVideo(const std::string& fileName, int type, std::uint32_t options) {
    // The video's end: a write the disk refused shows only when the
    // writer's buffered frames go out, and is told with the writer's reason.
    auto closeWriter = [this]() -> std::int32_t {
        std::int32_t closed = 0;
        if (hMclWriter) {
            if (MclWriteClose(hMclWriter) != 0) {
                strSaveError = MclGetErrorStr();
                closed = KAM_ERR_FILE;
            }
            MclFree(hMclWriter);
        }
        if (hMclImage) MclImgFree(hMclImage);
        // Cleared handles make a second close do nothing and return 0.
        hMclWriter = 0;
        hMclImage = 0;
        return closed;
    };
    // A writer that must not touch the chosen file: freed before any frame,
    // so nothing is written, and named "dummi.avi" as a last guard.
    auto abandonWriter = [this]() {
        MclVideoSetFileName(hMclWriter, "dummi.avi");
        MclFree(hMclWriter);
        if (hMclImage) MclImgFree(hMclImage);
        hMclWriter = 0;
        hMclImage = 0;
    };
    if (options & 0x80) return closeWriter();
    const bool colour = (options & 0x8) != 0;
    const bool rotated = bRotLeft || bRotRight;
    // A quarter turn swaps the sides: a 1392 x 1040 image is shown as 1040 x 1392.
    const int dispW = rotated ? iActHeight : iActWidth;
    const int dispH = rotated ? iActWidth : iActHeight;

    if (!hMclWriter) {
        hMclWriter = MclCreate();
        if (type == 7) {
            MclVideoSetFileFormat(hMclWriter, kMclFormatAvi);
            // The codec chosen last time, or uncompressed frames when none is stored.
            MclVideoSetCodec(hMclWriter, readDword("AVICodec", MclFourCC("DIB ")));
            MclVideoSetFrameRate(hMclWriter, 15.0);
            MclVideoSetKeyFrameRate(hMclWriter, 15);
            int w = dispW, h = dispH;
            if (w > 2048 || h > 2048) {
                // The longer side is brought to 2048 and the other follows in proportion: 4096 x
                // 3000 gives a scale of 0.5 and 2048 x 1500. The lower bound of 1 keeps a very
                // narrow image from losing a side.
                const double scale = 2048.0 / std::max(w, h);
                w = std::max(1, static_cast<int>(w * scale));
                h = std::max(1, static_cast<int>(h * scale));
            }
            MclVideoSetFormat(hMclWriter, w, h, colour ? 24 : 8);
            MclVideoSetKeepDuration(hMclWriter, 1);
            MclSetSplitting(hMclWriter, 2147483648.0);
        } else if (type == 8) {
            const bool mpeg4 = readDword("MPEG4", 0) == 1;
            MclVideoSetFileFormat(hMclWriter, kMclFormatMpeg);
            MclVideoSetCodec(hMclWriter, mpeg4 ? kMclCodecMpeg4 : kMclCodecMpeg1);
            MclSetFormatPreset(hMclWriter, mpeg4 ? 7 : 5, 0);
            writeDword("MPEG4", mpeg4 ? 1 : 0);
            MclVideoSetQuality(hMclWriter, 1.0);
            MclVideoSetKeepDuration(hMclWriter, 1);
        } else {
            MclVideoSetFileFormat(hMclWriter, kMclFormatWmv);
            MclSetFormatPreset(hMclWriter, 10, 0);
        }
        MclVideoSetFileName(hMclWriter, fileName.c_str());
        hMclImage = MclImgCreate();
        MclImgRedim(hMclImage, dispW, dispH, colour ? 24 : 8);

        VideoExportSettings dlg;
        dlg.templateId = fileName.find(".mpg") != std::string::npos ? 186 : 129;
        if (fileName.find(".avi") != std::string::npos) dlg.mode = 0;
        if (fileName.find(".mpg") != std::string::npos) dlg.mode = 1;
        if (fileName.find(".wmv") != std::string::npos) dlg.mode = 2;
        // The dialog gets the writer itself and can change it directly, which is why the codec is
        // read back from the writer below and not from the settings.
        dlg.writer = hMclWriter;
        dlg.quality = readDword("AVIMPGQuality", 1) != 0 ? 1 : 0;
        // Stored as hundredths in a whole number: the default 2500 means 25 frames per second, and
        // 12.5 is stored as 1250.
        dlg.fps = static_cast<int>(readDword("AVIMPGfps", 2500)) / 100.0;
        dlg.width = static_cast<int>(readDword("AVIMPGXRes", static_cast<DWORD>(dispW)));
        dlg.height = static_cast<int>(readDword("AVIMPGYRes", static_cast<DWORD>(dispH)));
        // The default grows with the picture: 1280 x 1024 gives 6.25 * 1310720 / 1000 = 8192.
        dlg.bitRate = static_cast<int>(readDword("AVIMPGBitrate", static_cast<DWORD>(6.25 * dispW * dispH / 1000)));
        const DWORD wasRotated = readDword("AVIRotated", 0);
        // A stored size that is exactly the current one with its sides exchanged follows a change
        // of rotation: 1280 x 1024 becomes 1024 x 1280 once the display is turned. Any other size
        // is kept as the user's own choice.
        if ((wasRotated != 0) != rotated && dlg.width == dispH && dlg.height == dispW) std::swap(dlg.width, dlg.height);

        bool ok = false;
        {
            VideoExportDialogHook hook;
            {
                // The hook is copied under the lock and called without it, so an open dialog does
                // not block SetVideoExportDialogHook, and replacing the hook meanwhile does not
                // destroy the one running.
                std::lock_guard lock(hookLock);
                hook = dialogHook();
            }
            // With no hook set, the export ends as if the user had cancelled.
            ok = hook && hook(hWndMain, dlg);
        }
        if (!ok) {
            abandonWriter();
            return KAM_ERR_FILE;
        }
        // Reached only after the user has confirmed; a cancelled dialog leaves these values as
        // they were.
        writeDword("AVIRotated", rotated ? 1 : 0);
        if (dlg.mode == 0) writeDword("AVICodec", MclVideoGetCodec(hMclWriter));
        writeDword("AVIMPGfps", static_cast<DWORD>(dlg.fps * 100.0));
        writeDword("AVIMPGQuality", static_cast<DWORD>(dlg.quality));
        writeDword("AVIMPGBitrate", static_cast<DWORD>(dlg.bitRate));
        writeDword("AVIMPGXRes", static_cast<DWORD>(dlg.width));
        writeDword("AVIMPGYRes", static_cast<DWORD>(dlg.height));

        const char* codecName = MclVideoGetCodecName(hMclWriter);
        if (!codecName || !*codecName) {
            abandonWriter();
            g_LogFile.WriteText("Error saving file. Codec is missing (CKamBase::SaveMCLVideo).\r\n");
            return KAM_ERR_FILE;
        }
        MclVideoSetKeepDuration(hMclWriter, 0);
        // Done after the dialog, so it overrides what was set there: 5 becomes 20, while 10 stays.
        if (MclVideoGetKeyFrameRate(hMclWriter) < 10) MclVideoSetKeyFrameRate(hMclWriter, 20);
    }

    // Frames: image A then B of a double image, else the whole image.
    nyx::Bitmap* frames[2] = {nullptr, nullptr};
    if (bDoubleImage) {
        frames[0] = colour ? hDibColorA : hDibBWA;
        frames[1] = colour ? hDibColorB : hDibBWB;
    } else {
        frames[0] = colour ? hDibColor : hDibBW;
    }
    std::int32_t result = 0;
    for (nyx::Bitmap* frame : frames) {
        // The second entry is null for a single image, and a bitmap that does not exist is passed
        // over without an error.
        if (!frame) continue;
        MclDIBToImg(hMclImage, frame);
        int w = 0, h = 0, bits = 0;
        // The size comes from the writer, since the video may be smaller than the display or have
        // been given another size in the dialog.
        MclVideoGetFormat(hMclWriter, &w, &h, &bits);
        MclImgResampleToFit(hMclImage, w, h, type == 11 ? 1 : 0, 0);
        result = MclWriteImage(hMclWriter, hMclImage);
        sched_yield();
        // If image A fails, image B is not attempted.
        if (result != 0) break;
    }
    if (result != 0) {
        // The reason is fetched before the writer is closed and freed.
        strSaveError = MclGetErrorStr();
        result = KAM_ERR_FILE;
    }

    // The space is checked after the frames have been handed over, and is measured against one
    // whole uncompressed image: 1280 x 1024 in colour needs 3 * 1310720 + 400 = 3932560 bytes. The
    // starting value of 0 means that a query which stores nothing counts as a full disk.
    std::int64_t freeBytes = 0;
    GetFreeDiskSpace(fileName, &freeBytes, 0);
    const std::int64_t needed =
        static_cast<std::int64_t>(colour ? 3 : 1) * stActImage.info.iWidth * stActImage.info.iHeight + 400;
    if (needed > freeBytes) {
        g_LogFile.WriteText("Error saving file. No disk space left! CKamBase::SaveMCLVideo.\r\n");
        closeWriter();
        return kNoDiskSpace;
    }
    if (result != 0) {
        closeWriter();
        return result;
    }
    // For the last image the result of closing is the result of the call, so frames that fail only
    // when the buffers are written out are still reported.
    if (!(options & 0x4)) return closeWriter();
    return 0;
}
