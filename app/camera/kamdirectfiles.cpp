// Direct recording to one file per image (b16, FITS, 16-bit TIFF, and the
// 8-bit TIFF and bitmap exports of the display): the acquisition thread
// copies the image, or its display bitmap, into a slot of the asynchronous
// writer (mmSaver) and goes on; the writer's thread writes each file whole
// (a file that fails is deleted).
// The first failure stops the writer; it is returned by the next queueing
// and by the drain at the run's end, which also makes the image count that
// of the files complete on disk.
#include "camera/kambase.h"
#include "formats/b16file.h"
#include "formats/bmpfile.h"
#include "formats/fitsfile.h"
#include "formats/fileio.h"
#include "formats/mmoutputfile.h"
#include "formats/tiffwriter.h"
#include "services/logfile.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// What travels with the pixels in a slot's metadata block.
struct DirectFileJob {
    ImageInfo info;
    std::int32_t type;        // 1 b16, 2 FITS, 3 16-bit TIFF, 4 8-bit TIFF, 5 bitmap
    std::int32_t alignUpper;  // the 16-bit writers' memory alignment
    std::int32_t width;       // the picture written (FITS, 8-bit exports)
    std::int32_t height;
    char name[RecorderDesc::kFileNameSize + 32];
};

// The slot's image: 16-bit pixels, or the 8-bit display bitmap's bits.
std::int32_t writeJob(const DirectFileJob& job, const std::uint8_t* slot) {
    ImageRecord record{};
    record.pixels = reinterpret_cast<std::uint16_t*>(const_cast<std::uint8_t*>(slot));
    record.info = job.info;
    switch (job.type) {
    case 1:
        return WriteB16(job.name, &record);
    case 2:
        return WriteFits(job.name, job.width, job.height, 0, record.pixels, job.alignUpper != 0 ? 1 : 0);
    case 3:
        return WriteTif16(job.name, &record, job.alignUpper);
    case 4:
        return WriteTif8(job.name, job.width, job.height, 0, slot);
    case 5:
        return WriteBmp(job.name, job.width, job.height, 0, slot);
    default:
        return KAM_ERR_FILE;
    }
}

bool queuedType(int type) { return type >= 1 && type <= 5; }

class CDirectFileOutput final : public CMMOutputFile {
public:
    CDirectFileOutput(std::int32_t imageBytes, std::shared_ptr<std::atomic<std::int32_t>> written)
        : iImageBytes(imageBytes), written_(std::move(written)) {}

    std::int32_t WriteImage(const std::uint8_t* slot) override {
        DirectFileJob job;
        std::memcpy(&job, slot + iImageBytes + 4, sizeof job);
        const std::int32_t r = writeJob(job, slot);
        if (r != 0) {
            // The lines the synchronous save writes for a failed file.
            char line[400];
            std::snprintf(line, sizeof line, "Error saving file!! 0x%08X %s\r\n", static_cast<unsigned>(r), job.name);
            g_LogFile.WriteText(line);
            std::snprintf(line, sizeof line, "Direct recording: %s not written (0x%08X).\r\n", job.name,
                          static_cast<unsigned>(r));
            g_LogFile.WriteText(line);
            return r;
        }
        ++*written_;
        return 0;
    }

private:
    const std::int32_t iImageBytes;
    const std::shared_ptr<std::atomic<std::int32_t>> written_;
};

}  // namespace

std::int64_t CKamBase::DirectFileBytes() const {
    if (iRecFileType == 4 || iRecFileType == 5) {
        int w = 0, h = 0;
        return static_cast<std::int64_t>(WholeDisplaySize(0, &w, &h));
    }
    return std::int64_t(iActWidth) * iActHeight * 2;
}

int CKamBase::OpenDirectFiles(const std::string& firstName, std::int64_t bytes) {
    if (bDirectFilesQueued && bytes == llDirectFileBytes) return 0;
    // Opened for another image size: what is queued is written first, and
    // the run's count of files goes on.
    const bool continuing = bDirectFilesQueued;
    if (continuing) {
        const std::int32_t count = iRecImageCount;
        const int r = DrainDirectFiles();
        iRecImageCount = count;
        if (r != 0) return r;
    }
    if (bytes <= 0 || bytes > 0x7FFFFFFF) return KAM_ERR_FILE;
    CMMFileInfo f;
    f.strFileName = firstName;
    f.iWidth = iActWidth;
    f.iHeight = iActHeight;
    f.iBits = iRecFileType == 4 || iRecFileType == 5 ? 8 : 16;
    f.iImageBytes = static_cast<std::int32_t>(bytes);
    f.iMetaDataSize = static_cast<std::int32_t>(sizeof(DirectFileJob));
    f.iSlotCount = iRecSlots > 1 ? iRecSlots : 2;
    f.iThreadPriority = THREAD_PRIORITY_ABOVE_NORMAL;
    if (!continuing) *pDirectFilesWritten = 0;
    const std::int32_t r = mmSaver.Open(f, std::make_unique<CDirectFileOutput>(f.iImageBytes, pDirectFilesWritten));
    if (r != 0) return r == 5 ? KAM_ERR_NO_MEMORY : KAM_ERR_FILE;
    bDirectFilesQueued = true;
    llDirectFileBytes = bytes;
    return 0;
}

int CKamBase::QueueDirectFile(const char* name) {
    DirectFileJob job{};
    job.type = iRecFileType;
    job.alignUpper = iAlignUpper;
    std::snprintf(job.name, sizeof job.name, "%s", name);
    std::uint16_t* oriented = nullptr;
    std::uint16_t* data = nullptr;
    int r = queuedType(iRecFileType) ? 0 : KAM_ERR_FILE;
    if (r == 0 && (iRecFileType == 4 || iRecFileType == 5)) {
        // The 8-bit exports write the display bitmap a fresh conversion
        // makes of the image; the writer gets a copy of its bits.
        if (bConvertOnSave) ConvertForSave(0);
        const std::uint8_t* bits = nullptr;
        r = WholeDisplayBits(0, &bits, &job.width, &job.height);
        data = reinterpret_cast<std::uint16_t*>(const_cast<std::uint8_t*>(bits));
    } else if (r == 0) {
        ImageRecord copy{};
        r = PrepareRawCopy(iRecFileType, 0, &copy, &oriented);
        if (r == 0 && !copy.pixels) r = KAM_ERR_FILE;
        job.info = copy.info;
        if (rcTimeStamp.left != 0) job.info.iTimeStampArea = 1406;
        job.width = iActWidth;
        job.height = iActHeight;
        data = copy.pixels;
    }
    if (r == 0) r = OpenDirectFiles(name, DirectFileBytes());
    if (r == 0) r = mmSaver.SaveImage(&data, 1, 1, &job, sizeof job, nullptr);
    if (oriented) FreePixels(oriented);
    // A file that failed was logged by the writer; anything else is logged here.
    if (r != 0 && !(bDirectFilesQueued && r == mmSaver.WriterError())) {
        char line[400];
        std::snprintf(line, sizeof line, "Direct recording: %s not written (0x%08X).\r\n", name,
                      static_cast<unsigned>(r));
        g_LogFile.WriteText(line);
    }
    return r;
}

bool CKamBase::QueuesDirectFiles() const { return queuedType(iRecFileType); }

int CKamBase::DrainDirectFiles() {
    if (!bDirectFilesQueued) return 0;
    const std::int32_t r = mmSaver.Close(1);
    bDirectFilesQueued = false;
    iRecImageCount = pDirectFilesWritten->load();
    return r;
}
