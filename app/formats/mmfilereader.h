// Reader of multi-image TIFF and BigTIFF files and their series. Opening any
// member of a series opens the whole series from its first file. Each file's
// directory chain is walked once at open (every size and offset checked
// against the file, cycles refused); reading image n is then one seek and
// one read (LZW strips are expanded through the TIFF reader's codec glue).
#pragma once

#include "formats/mmfileinfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMMInputFile {
public:
    virtual ~CMMInputFile() = default;
    virtual std::int32_t Open(const std::string& fileName);
    virtual void Close() {}
    virtual void CloseFiles() {}
    // imageSize: in the buffer's size, out the bytes read. image or metaData
    // may be null to skip that part.
    virtual std::int32_t ReadImage(std::int32_t index, void* image, std::int32_t* imageSize, void* metaData,
                                   std::int32_t metaDataSize, std::int32_t* metaDataRead);

    // -1 while not open.
    std::int32_t GetCount() const { return bOpen ? rec.iImageCount : -1; }
    std::int32_t GetWidth() const { return bOpen ? rec.iWidth : -1; }
    std::int32_t GetHeight() const { return bOpen ? rec.iHeight : -1; }
    std::int32_t GetBits() const { return bOpen ? rec.iBits : -1; }
    bool IsOpen() const { return bOpen; }
    const MMFileInfoRecord& Record() const { return rec; }

protected:
    bool bOpen = false;
    std::int32_t iCurrent = -1;
    MMFileInfoRecord rec;
};

// One TIFF or BigTIFF file.
class CMMInputTifFile : public CMMInputFile {
public:
    ~CMMInputTifFile() override { Close(); }
    std::int32_t Open(const std::string& fileName) override;
    void Close() override;
    void CloseFiles() override { Close(); }
    std::int32_t ReadImage(std::int32_t index, void* image, std::int32_t* imageSize, void* metaData,
                           std::int32_t metaDataSize, std::int32_t* metaDataRead) override;

private:
    struct Strip {
        std::uint64_t offset;
        std::uint32_t bytes;
    };
    std::int32_t Parse();
    std::int32_t CheckStrips(const std::vector<std::uint64_t>& offsets, const std::vector<std::uint64_t>& counts,
                             bool lzw, std::uint64_t stripsPerImage, std::uint64_t height) const;

    int fd = -1;
    std::uint64_t fileSize = 0;
    bool bBig = false;
    std::int32_t iSamplesPerPixel = 0;
    std::int32_t iPredictor = 1;
    std::uint32_t uRowsPerStrip = 0;
    std::vector<std::int64_t> imageOffsets;
    std::vector<std::int64_t> metaOffsets;
    std::vector<std::vector<Strip>> lzwStrips;  // every image's strips (LZW files only)
    std::vector<std::uint8_t> metaBlock;        // a page's metadata block as read with its pixels
};

// The files of one series, read as one.
class CMMMultiInputFile : public CMMInputFile {
public:
    ~CMMMultiInputFile() override { Close(); }
    std::int32_t Open(const std::string& fileName) override;
    void Close() override;
    void CloseFiles() override { Close(); }
    std::int32_t ReadImage(std::int32_t index, void* image, std::int32_t* imageSize, void* metaData,
                           std::int32_t metaDataSize, std::int32_t* metaDataRead) override;
    std::int32_t FileCount() const { return static_cast<std::int32_t>(files.size()); }

private:
    std::vector<std::unique_ptr<CMMInputTifFile>> files;
};

class CMMFileReader {
public:
    CMMFileReader() = default;
    virtual ~CMMFileReader() { Close(); }
    CMMFileReader(const CMMFileReader&) = delete;
    CMMFileReader& operator=(const CMMFileReader&) = delete;

    // Closes an open file, checks the file and opens its series. 0 or an
    // MMFileError number (the reader is then closed).
    std::int32_t Open(const std::string& fileName);
    std::int32_t Close();
    // 21 when not open (or the series has no first file).
    std::int32_t GetFileInfo(MMFileInfoRecord* info) const;
    std::int32_t GetImageByIndex(void* image, std::int32_t* imageSize, void* metaData, std::int32_t metaDataSize,
                                 std::int32_t* metaDataRead, std::int32_t index);
    bool IsOpen() const { return bOpen; }
    // Files of the open series (0 when none).
    std::int32_t FileCount() const { return pFile ? pFile->FileCount() : 0; }

private:
    std::unique_ptr<CMMMultiInputFile> pFile;
    bool bOpen = false;
};
