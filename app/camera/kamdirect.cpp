// Direct recording to disk (one multi-image file, or one file per image) and
// image files as the recorder's source.
#include "camera/kambase.h"
#include "camera/kamfiles.h"
#include "formats/mmfilereader.h"
#include "formats/mmoutputfile.h"
#include "os/files.h"
#include "services/logfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <utility>
#include <cstring>

namespace {

// Marks the multi-image file as a recording's while the scope lasts.
struct RecordingToFile {
    bool& flag;
    explicit RecordingToFile(bool& f) : flag(f) { flag = true; }
    ~RecordingToFile() { flag = false; }
    RecordingToFile(const RecordingToFile&) = delete;
    RecordingToFile& operator=(const RecordingToFile&) = delete;
};

constexpr std::int32_t kSingleFileNotWritten = static_cast<std::int32_t>(0x80104002u);

// Extensions of the direct-recording file types (index = type - 1).
const char* const kRecExt[12] = {".b16", ".fts", ".tif", ".tif", ".bmp", ".asc",
                                 ".avi", ".mpg", ".jpg", ".jp2", ".wmv", ".nyxraw"};

void copyName(char* dst, std::size_t size, const std::string& name) {
    std::memset(dst, 0, size);
    std::memcpy(dst, name.data(), std::min(name.size(), size - 1));
}

// Frees a descriptor's file-name list, once even when two descriptors share it.
void freeNameList(RecorderDesc& a, RecorderDesc& b) {
    if (a.pFileNames == b.pFileNames) b.pFileNames = nullptr;
    delete[] a.pFileNames;
    a.pFileNames = nullptr;
}

}  // namespace

void CKamBase::InitDirectRecord(const std::string& fileName, int imageCount, int fileType, int slotCount, int option) {
    // 1. (the reason of an earlier save is not this recording's)
    strSaveError.clear();
    iRecSlots = slotCount;
    // 2. The base name; a name without an extension is a base of its own.
    const std::size_t slash = fileName.find_last_of("/\\");
    const std::size_t dot = fileName.rfind('.');
    const bool hasExt = dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1);
    strRecBase = hasExt ? fileName.substr(0, dot) : fileName;
    // 3.
    iMaxFiles = imageCount;
    if (fileType > 12 || fileType < 1) fileType = 1;
    iRecFileType = fileType;
    iRecFileOption = option;
    strRecExt = kRecExt[fileType - 1];
    // 4.
    bConvertOnSave = (fileType == 4 || fileType == 5 || fileType == 7 || fileType == 8) ? 1 : 0;
    // 5. A file still open from an earlier recording.
    SaveMulti(fileName, 0, 0x80, 0, 1, 0);
}

void CKamBase::PrepareDirectRecord() {
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    RecorderDesc& files = stRecDesc[REC_DESC_FILES];
    // Files of an earlier run still queued belong to that run.
    if (bDirectFilesQueued) {
        const std::int32_t count = iRecImageCount;
        DrainDirectFiles();
        iRecImageCount = count;
    }
    const bool multi = (iRecFileType == 3 && iRecFileOption == 0) || iRecFileType == 12;
    if (multi) {
        const std::string target = strRecBase + strRecExt;
        if (iRecFileType == 3 || iAvgCount > 1) {
            stActImage.info.iCompression = 0;
            stActImage.info.iCompressionSet = 0;
        }
        if (!active.szSourceFile[0] && !strRecBase.empty())
            copyName(active.szSourceFile, sizeof active.szSourceFile, target);
        iDirectOpenError = 0;
        if (active.szSourceFile[0]) {
            // An earlier file of the target's name stays until this
            // recording has ended; it records beside it meanwhile. A name
            // that is refused (what is at it, or the user's rights) is
            // reported with the first image and not tried again from the
            // camera's thread; an open too early for the image's size is.
            const RecordingToFile scope(bMultiIsRecording);
            const int r = SaveMulti(active.szSourceFile, iRecFileType, 0x104, 0, 1, static_cast<std::uint16_t>(iRecSlots));
            const int e = mmSaver.LastOutcome().iSystemError;
            if (r != 0 && (e == ELOOP || e == EMLINK || e == EINVAL || e == EISDIR || e == EBUSY || e == EACCES ||
                           e == EPERM || e == EROFS))
                iDirectOpenError = r;
        }
    } else if (QueuesDirectFiles()) {
        if (iRecFileType == 1 || iRecFileType == 3) {
            files.szSourceFile[0] = '\0';
            freeNameList(active, files);
            if (iMaxFiles > 0) active.pFileNames = new (std::nothrow) char[iMaxFiles][RecorderDesc::kFileNameSize]();
        }
        // A failure here comes back, and is reported, with the first image.
        if (!strRecBase.empty()) OpenDirectFiles(strRecBase + strRecExt, DirectFileBytes());
    }
}

int CKamBase::SaveDirectImage(const char* folder, std::uint32_t number) {
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    // 1. The target of the multi-image file.
    if (!active.szSourceFile[0]) {
        if (!strRecBase.empty()) {
            copyName(active.szSourceFile, sizeof active.szSourceFile, strRecBase + strRecExt);
        } else {
            char temp[260];
            std::snprintf(temp, sizeof temp, "%s/VelmoraTemp_s%u.tif", folder ? folder : ".", number);
            copyName(active.szSourceFile, sizeof active.szSourceFile, temp);
        }
    }
    // 2.
    ++iRecImageCount;
    iActIndex = -1;
    std::uint32_t options = 0x4;
    int result = 0;
    if (iRecImageCount >= iMaxFiles) {
        options = 0;
        iActIndex = iRecImageCount;
        result = 2;
    }
    const bool multi = (iRecFileType == 3 || iRecFileType == 12) && iRecFileOption == 0;
    if (!multi) {
        // 3. One file per image.
        char name[RecorderDesc::kFileNameSize + 32];
        std::snprintf(name, sizeof name, bSixDigits ? "%s_%06d%s" : "%s_%04d%s", strRecBase.c_str(), iRecImageCount,
                      strRecExt.c_str());
        if ((iRecFileType == 1 || iRecFileType == 3) && active.pFileNames && iRecImageCount <= iMaxFiles)
            copyName(active.pFileNames[iRecImageCount - 1], RecorderDesc::kFileNameSize, name);
        if (QueuesDirectFiles()) {
            // These formats go to the writer thread; the last image waits
            // until every file is on disk.
            int r = QueueDirectFile(name);
            if (r == 0 && result == 2) r = DrainDirectFiles();
            if (r != 0) {
                DrainDirectFiles();
                return kSingleFileNotWritten;
            }
            return result;
        }
        int r;
        {
            const nyx::camera::NoSaveBoxScope noBox;
            r = SaveImage(iRecFileType, 0, 0, name, 0);
        }
        if (r != 0) {
            char line[400];
            std::snprintf(line, sizeof line, "Direct recording: %s not written (0x%08X).\r\n", name,
                          static_cast<unsigned>(r));
            g_LogFile.WriteText(line);
            --iRecImageCount;  // the count of the run is the files written whole
            return kSingleFileNotWritten;
        }
    } else {
        // 4. Into the multi-image file (the one the start began).
        int r = std::exchange(iDirectOpenError, 0);
        if (r == 0) {
            const RecordingToFile scope(bMultiIsRecording);
            r = SaveMulti(active.szSourceFile, iRecFileType, options, 0, 1, static_cast<std::uint16_t>(iRecSlots));
        }
        if (r != 0) {
            g_LogFile.WriteText("Buffer is full, while writing to multi-tiff.\r\n");
            // The file is closed with every image written whole: the count of
            // the run is what it holds (read back, the end of a full disk is
            // not predictable), so that the user is told the truth. Beside an
            // old file of the name they are in the partial recording.
            CMMFileReader written;
            MMFileInfoRecord info;
            const std::string at = MultiPagesAt();
            iRecImageCount = !at.empty() && written.Open(at) == 0 && written.GetFileInfo(&info) == 0 ? info.iImageCount : 0;
            written.Close();
            // the recorder shows what the file holds, as after a recording that went through
            if (iRecImageCount > 0) copyName(active.szSourceFile, sizeof active.szSourceFile, at);
            else active.szSourceFile[0] = '\0';
            return r;
        }
    }
    return result;
}

void CKamBase::OwnRecorderBack() { stRecDesc[REC_DESC_ACTIVE] = stRecDesc[REC_DESC_RING]; }

int CKamBase::SetRecorderFiles(const char* names, int count, std::uint8_t isList, int value) {
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    RecorderDesc& files = stRecDesc[REC_DESC_FILES];
    // What the camera records into is kept while files are the source, and
    // comes back whole when they go.
    if (!active.szSourceFile[0] && !active.pFileNames) stOwnRecorder = active;
    const auto backToOwn = [this] { OwnRecorderBack(); };
    // 1.
    freeNameList(active, files);
    active.iSourceType = value;
    if (active.szSourceFile[0]) {
        active.szSourceFile[0] = '\0';
        mmReader.Close();
        mmReaderInfo = MMFileInfoRecord{};
        backToOwn();
    }
    // 2.
    if (!names) {
        backToOwn();
        return 0;
    }
    int result = 0;
    if (isList) {
        // 3. A list of single files; the first is loaded.
        if (count <= 0) return KAM_ERR_FILE;
        files.szSourceFile[0] = '\0';
        freeNameList(files, active);
        files.pFileNames = new (std::nothrow) char[count][RecorderDesc::kFileNameSize];
        if (!files.pFileNames) return KAM_ERR_NO_MEMORY;
        std::memcpy(files.pFileNames, names, static_cast<std::size_t>(count) * RecorderDesc::kFileNameSize);
        for (int i = 0; i < count; ++i) files.pFileNames[i][RecorderDesc::kFileNameSize - 1] = '\0';
        const std::string first = files.pFileNames[0];
        files.iSourceType = nyx::camera::IsB16FileName(first) ? 1 : 3;
        int flags = 0;
        result = LoadRawImage(files.iSourceType, 0, 0, first, &flags);
    } else {
        // 4. One multi-image file.
        freeNameList(files, active);
        copyName(files.szSourceFile, sizeof files.szSourceFile, names);
        files.iSourceType = value;
        count = 0;
        result = ReadMulti(files.szSourceFile, 3, 0x44, 0, 0, &count);
        if (result == 0 && count <= 0) result = KAM_ERR_FILE;
    }
    if (result != 0) {
        // 5.
        active.szSourceFile[0] = '\0';
        files.szSourceFile[0] = '\0';
        freeNameList(files, active);
        if (mmReader.IsOpen()) mmReader.Close();
        mmReaderInfo = MMFileInfoRecord{};
        backToOwn();
        return result;
    }
    // 6.
    files.iWidth = iActWidth;
    files.iHeight = iActHeight;
    files.iPixels = iActWidth * iActHeight;
    files.iFirstIndex = 0;
    files.iStartIndex = 0;
    files.iLastIndex = files.iEndIndex = files.iLastValid = count - 1;
    files.iRangeLength = files.iEntryCount = count;
    files.ppEntries = nullptr;
    active = files;
    iActIndex = 0;
    Convert(nullptr, 0);
    return 0;
}
