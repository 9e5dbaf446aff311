// Direct recording to one file per image: the acquisition thread copies the
// image into a slot of the asynchronous writer (mmSaver) and goes on; the
// writer's thread writes each file whole (a file that fails is deleted).
// The first failure stops the writer; it is returned by the next queueing
// and by the drain at the run's end, which also makes the image count that
// of the files complete on disk.
#include "camera/kambase.h"
#include "formats/b16file.h"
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
    std::int32_t type;        // 1 b16, 3 16-bit TIFF
    std::int32_t alignUpper;  // the TIFF writer's memory alignment
    char name[RecorderDesc::kFileNameSize + 32];
};

class CDirectFileOutput final : public CMMOutputFile {
public:
    CDirectFileOutput(std::int32_t imageBytes, std::shared_ptr<std::atomic<std::int32_t>> written)
        : iImageBytes(imageBytes), written_(std::move(written)) {}

    std::int32_t WriteImage(const std::uint8_t* slot) override {
        DirectFileJob job;
        std::memcpy(&job, slot + iImageBytes + 4, sizeof job);
        ImageRecord record{};
        record.pixels = reinterpret_cast<std::uint16_t*>(const_cast<std::uint8_t*>(slot));
        record.info = job.info;
        const std::int32_t r =
            job.type == 1 ? WriteB16(job.name, &record) : WriteTif16(job.name, &record, job.alignUpper);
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

int CKamBase::OpenDirectFiles(const std::string& firstName) {
    const std::int64_t bytes = std::int64_t(iActWidth) * iActHeight * 2;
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
    f.iBits = 16;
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
    ImageRecord copy{};
    std::uint16_t* oriented = nullptr;
    int r = PrepareRawCopy(iRecFileType, 0, &copy, &oriented);
    if (r == 0 && !copy.pixels) r = KAM_ERR_FILE;
    if (r == 0) r = OpenDirectFiles(name);
    if (r == 0) {
        DirectFileJob job{};
        job.info = copy.info;
        if (rcTimeStamp.left != 0) job.info.iTimeStampArea = 1406;
        job.type = iRecFileType;
        job.alignUpper = iAlignUpper;
        std::snprintf(job.name, sizeof job.name, "%s", name);
        r = mmSaver.SaveImage(&copy.pixels, 1, 1, &job, sizeof job, nullptr);
    }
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

int CKamBase::DrainDirectFiles() {
    if (!bDirectFilesQueued) return 0;
    const std::int32_t r = mmSaver.Close(1);
    bDirectFilesQueued = false;
    iRecImageCount = pDirectFilesWritten->load();
    return r;
}
