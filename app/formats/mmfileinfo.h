// Settings of one multi-image file (TIFF or BigTIFF, continued as a series
// at a size limit) and the file information the multi-image reader reports.
#pragma once

#include "os/wintypes.h"

#include <cstdint>
#include <string>

// What CMMFileReader::GetFileInfo reports for an open file or series. The
// two tables belong to the reader's first file and stay valid only while
// the reader is open; copying a record copies their addresses.
struct MMFileInfoRecord {
    std::string strFileName;        // the path given to Open
    std::string strText;            // Software text of the first directory; empty when absent
    std::int32_t iImageCount = 0;   // images in the whole series
    std::int32_t iWidth = 0;
    std::int32_t iHeight = 0;
    std::int32_t iBits = 0;         // 8, 16, 24 or 48
    std::int32_t iStripBytes = 0;
    std::int32_t iCompression = 1;  // 1, 5 (LZW) or 4097 (packed 12-bit)
    std::int32_t iMetaDataSize = 0;
    const std::int64_t* pImageOffsets = nullptr;     // data of every image
    const std::int64_t* pMetaDataOffsets = nullptr;  // metadata length field, 0 = none
};

class CMMFileInfo {
public:
    static constexpr std::int32_t kSizeLimitTif = 0x7FCFFFFF;                 // 2,144,337,919 bytes
    static constexpr std::int64_t kSizeLimitBigTif = 0x20000000000LL;         // 2 TiB
    enum FileType : std::int32_t { TypeTif = 1, TypeBigTif = 2 };

    CMMFileInfo() = default;
    virtual ~CMMFileInfo() = default;
    CMMFileInfo(const CMMFileInfo&) = default;
    CMMFileInfo& operator=(const CMMFileInfo&) = default;

    // Back to empty settings; the text, image bytes and compression stay.
    void Init();

    // File name, width, height, bits and metadata size (image count 0).
    MMFileInfoRecord ToRecord() const;
    // Takes file name, text, width, height, bits and metadata size.
    void FromRecord(const MMFileInfoRecord& record);

    std::string strFileName;   // full path of the first file
    std::string strText;       // Software text stored once per file; empty: none
    std::int32_t iWidth = 0;
    std::int32_t iHeight = 0;
    std::int32_t iBits = 16;          // 8, 16, 24 (RGB 8-bit) or 48 (RGB 16-bit)
    std::int32_t iImageBytes = 0;     // bytes of one image in a slot and in the file
    std::int32_t iSlotCount = 10;     // ring slots of the writer
    std::int32_t iCompression = 1;    // 1, or 4097 for packed 12-bit images (TIFF only)
    std::int32_t iMetaDataSize = 1024;  // largest metadata block per image
    std::int32_t iFileType = TypeTif;
    std::int32_t iFlipLines = 0;      // source images bottom-up with padded lines
    std::int32_t iSwapRedBlue = 0;    // swap first and third sample of colour pixels
    std::int32_t iOverwrite = 0;      // zero: an existing non-empty file is refused
    std::int32_t iWithMetaData = 1;   // every directory carries the metadata tag
    std::int32_t iCheckFreeSpace = 1;
    std::int32_t iSizeLimitTif = kSizeLimitTif;
    std::int64_t llSizeLimitBigTif = kSizeLimitBigTif;
    std::int32_t iThreadPriority = THREAD_PRIORITY_NORMAL;
    // Nonzero: the writer sends what it wrote on to the disk as it goes and
    // drops it from the page cache (a recording that may outrun the memory).
    // Zero: the images go to the page cache as write() leaves them, and the
    // system writes them out (a save of images that are in memory already).
    std::int32_t iStreamOut = 1;
    // Nonzero (a recording): over an existing file the pages go to a file
    // named as a partial recording beside it, which keeps them should the
    // recording not finish; the old file is replaced only at its end.
    std::int32_t iKeepPartial = 0;
};
