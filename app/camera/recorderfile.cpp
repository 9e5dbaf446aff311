#include "camera/recorderfile.h"

#include "os/wintypes.h"

#include <cstdint>

namespace {
constexpr std::int32_t kInfoBytes = static_cast<std::int32_t>(sizeof(ImageInfo));
}

std::int32_t CRecorderFile::SetFile(std::int32_t width, std::int32_t height, const char* path) {
    strFilePath = path ? path : "";
    iWidth = width;
    iHeight = height;
    bConfigured = 1;
    bReady = 0;
    return 0;
}

std::int32_t CRecorderFile::Prepare() {
    MMFileInfoRecord info;
    if (fileReader.GetFileInfo(&info) == 0 && !info.strFileName.empty()) fileReader.Close();
    if (fileSaver.IsOpen()) fileSaver.Close(1);
    // A new recording: the image count of the old file no longer holds.
    iCapacity = 0;
    bReady = 0;

    fileSettings.Init();
    fileSettings.strFileName = strFilePath;
    fileSettings.strText = kSoftwareText;
    fileSettings.iWidth = iWidth;
    fileSettings.iHeight = iHeight;
    fileSettings.iBits = 16;
    // A format without a size, or one beyond the writer's slots, makes the
    // writer refuse with its allocation error.
    const std::int64_t imageBytes = std::int64_t(iWidth) * iHeight * 2;
    fileSettings.iImageBytes = iWidth > 0 && iHeight > 0 && imageBytes <= INT32_MAX ? std::int32_t(imageBytes) : 0;
    fileSettings.iSlotCount = kSlots;
    fileSettings.iCompression = 1;
    fileSettings.iMetaDataSize = kInfoBytes;
    fileSettings.iFileType = CMMFileInfo::TypeTif;
    fileSettings.iFlipLines = 0;
    fileSettings.iSwapRedBlue = 0;
    fileSettings.iOverwrite = 1;
    fileSettings.iWithMetaData = 1;
    fileSettings.iCheckFreeSpace = 1;
    fileSettings.iSizeLimitTif = CMMFileInfo::kSizeLimitTif;
    fileSettings.llSizeLimitBigTif = CMMFileInfo::kSizeLimitBigTif;
    fileSettings.iThreadPriority = THREAD_PRIORITY_ABOVE_NORMAL;

    const std::int32_t result = fileSaver.Open(fileSettings);
    if (result == 0) bReady = 1;
    return result;
}

std::int32_t CRecorderFile::AddImage(ImageRecord& image) {
    return fileSaver.SaveImage(&image.pixels, 1, 1, &image.info, kInfoBytes, nullptr);
}

std::int32_t CRecorderFile::GetImage(std::uint32_t index, ImageRecord& image) {
    if (!image.pixels) return RECORDER_ERR_PARAMETER;
    return Read(index, image.pixels, image.info);
}

std::int32_t CRecorderFile::GetImageInfo(std::uint32_t index, ImageRecord& image) {
    return Read(index, nullptr, image.info);
}

std::int32_t CRecorderFile::GetImagePointer(std::int32_t, void** pixels) {
    if (pixels) *pixels = nullptr;
    return 0;
}

std::int32_t CRecorderFile::Read(std::uint32_t index, std::uint16_t* pixels, ImageInfo& info) {
    if (fileSaver.IsOpen()) {
        fileSaver.Close(1);  // waits until every queued image is in the file
        fileSettings.Init();
        fileReader.Open(strFilePath);
        MMFileInfoRecord opened;
        iCapacity = fileReader.GetFileInfo(&opened) == 0 && opened.iImageCount > 0
                        ? static_cast<std::uint32_t>(opened.iImageCount)
                        : 0;
    }
    MMFileInfoRecord file;  // empty when the reader has no file open
    fileReader.GetFileInfo(&file);

    if (index >= iCapacity) {
        if ((bConfigured && bReady) || iCapacity == 0) return RECORDER_ERR_PARAMETER;
        index %= iCapacity;
    }
    std::int64_t bytes = std::int64_t(file.iWidth) * file.iHeight * ((file.iBits + 7) / 8);
    // The caller's buffer holds one image of the recorder's format: a file
    // with larger images is refused by the reader rather than overrunning it.
    if (pixels) {
        const std::int64_t room = std::int64_t(iWidth > 0 ? iWidth : 0) * (iHeight > 0 ? iHeight : 0) * 2;
        if (bytes > room) bytes = room;
    }
    std::int32_t imageBytes = static_cast<std::int32_t>(bytes);
    std::int32_t infoRead = 0;
    return fileReader.GetImageByIndex(pixels, &imageBytes, &info, kInfoBytes, &infoRead,
                                      static_cast<std::int32_t>(index));
}
