// Multi-image TIFF and BigTIFF output files. Each image goes to the file with
// its pixels, its metadata block and its directory behind them; several
// images queued together go in one write, their directories linked to each
// other in memory. Only once that write is whole is the directory before it
// linked to the first of them (a few bytes), so a program killed in a
// recording leaves a file whose every written image is reachable and none
// that is not whole. At the size limit the file continues as a series: base +
// "@%04d" + extension.
#pragma once

#include "formats/mmfileinfo.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct iovec;

namespace nyx::os {
class ReplacingFile;
}

// The raw file handle of an output file: begun through the one writer rule
// (over an existing file beside it, a new one at its name), locked against
// readers while it is written, with the write position kept here.
class CTifFile {
public:
    CTifFile();
    ~CTifFile();
    CTifFile(const CTifFile&) = delete;
    CTifFile& operator=(const CTifFile&) = delete;

    // Begins the file (see nyx::os::ReplacingFile: `single` the form of a
    // single file, `beside` the name of the file beside an existing one);
    // up to 27 attempts 250 ms apart while the system is short of a
    // resource. False with Error() when it could not be begun.
    bool Create(const std::string& path, bool writeThrough, bool single = false, const std::string& beside = {});
    int Error() const { return error_; }
    // Appends at the write position; true only when every byte was written.
    // The position advances by the bytes that were written.
    bool Write(const void* data, std::size_t n);
    // Appends the pieces one after the other in one call (the kernel may
    // take fewer bytes; the rest follows); true only when every byte was
    // written. The position advances by the bytes that were written.
    // Any number of pieces (more than the system takes in one call go in
    // several).
    bool WriteGather(const struct iovec* pieces, int count);
    // Writes at an earlier offset; the write position stays.
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t n);
    // Cuts the file back to offset (a write that failed half-way) and moves
    // the write position there.
    bool Truncate(std::uint64_t offset);
    std::uint64_t Position() const { return pos_; }
    // Starts write-back of what was appended and drops pages written long
    // ago from the page cache, so dirty data never piles up into a stall.
    void StreamOut();
    bool IsOpen() const { return fd_ >= 0; }
    // Ends writing and hands the file over, still to be put in place
    // (null when none is open).
    std::unique_ptr<nyx::os::ReplacingFile> Detach();
    // Ends writing and gives the file up (what it began is removed).
    void Close();

private:
    std::unique_ptr<nyx::os::ReplacingFile> file_;
    int fd_ = -1;
    int error_ = 0;
    bool writeThrough_ = false;
    std::uint64_t pos_ = 0;
    std::uint64_t started_ = 0;  // write-back started up to here
    std::uint64_t dropped_ = 0;  // pages before this are written and dropped
};

// How a multi-image file ends: written whole (or cut by the user, who keeps
// what was written), after a failure, or given up.
enum class MMFinish { Complete, Failed, Abandoned };

// What the end left.
struct MMFileOutcome {
    bool bReplacing = false;    // a file was at the name: it stays unless the file was written whole
    std::string strPagesAt;     // where this file's pages are now ("": nowhere)
    std::int32_t iImages = 0;   // images written whole
    int iSystemError = 0;       // the system's error of what failed (0: none known)
};

class CMMOutputFile {
public:
    virtual ~CMMOutputFile() = default;
    virtual std::int32_t Open() { return 0; }
    virtual std::int32_t Close() { return 0; }
    // Closes and ends the file as `how` says: written whole, it takes the
    // place of what was at its name; after a failure a file that replaces
    // another is removed and the old one stays (a new one, or a recording's,
    // keeps the pages written whole); given up, nothing of it stays.
    virtual std::int32_t Finish(MMFinish) { return Close(); }
    virtual MMFileOutcome Outcome() const { return {}; }
    // slot: the image bytes, a 4-byte little-endian metadata length, the metadata.
    virtual std::int32_t WriteImage(const std::uint8_t* slot);
    // The same with the image bytes elsewhere: meta is the 4-byte length and
    // the metadata. Outputs that cannot do it refuse (MMFILE_UNKNOWN_FORMAT).
    virtual std::int32_t WriteImageFrom(const std::uint8_t* pixels, const std::uint8_t* meta);
    // One image of a batch: its pixels and its metadata (length and block).
    struct Image {
        const std::uint8_t* pixels;
        const std::uint8_t* meta;
    };
    // Several images in order, as WriteImageFrom would write them one by
    // one; *written receives the images written whole (also on an error).
    // Outputs that cannot do it refuse at once (MMFILE_UNKNOWN_FORMAT,
    // nothing written).
    virtual std::int32_t WriteImages(const Image* images, int count, int* written);
    bool IsOpen() const { return bOpen; }

protected:
    bool bOpen = false;
};

class CMMOutputTifFile : public CMMOutputFile {
public:
    explicit CMMOutputTifFile(const CMMFileInfo& info);
    // Ends a file that was not finished as after a failure.
    ~CMMOutputTifFile() override;

    std::int32_t Open() override;
    std::int32_t Close() override;
    // Written whole: every file of the series takes its place, then the
    // files of an earlier, longer series of the same name go.
    std::int32_t Finish(MMFinish how) override;
    MMFileOutcome Outcome() const override { return outcome_; }
    std::int32_t WriteImage(const std::uint8_t* slot) override;
    std::int32_t WriteImageFrom(const std::uint8_t* pixels, const std::uint8_t* meta) override;
    std::int32_t WriteImages(const Image* images, int count, int* written) override;

    // Name of file n of the series: base + extension for 0, else base +
    // "@%04d" + extension.
    std::string SeriesFileName(std::int32_t n) const;
    std::int32_t SeriesCounter() const { return iSeries; }

    // Free bytes for a file name; tests replace it to simulate a filling disk.
    using FreeSpaceQuery = std::function<std::uint64_t(const std::string& fileName)>;
    static void SetFreeSpaceQuery(FreeSpaceQuery query);

protected:
    CMMOutputTifFile(const CMMFileInfo& info, bool bigTiff);

private:
    // One directory as written (count, entries, next field) and where its
    // patched entries sit.
    struct DirTemplate {
        std::vector<std::uint8_t> bytes;
        int entries = 0;
        int idxStripOffsets = -1, idxSoftware = -1, idxMetaData = -1, idxStripBytes = -1, idxBits = -1;
    };

    std::int32_t Flush();
    std::int32_t CheckFreeSpace();
    // The checks before the first image of a write (metadata size, free
    // space, the next file of the series).
    std::int32_t BeforeImage(std::uint32_t metaLen);
    // Images [0, count) in one write from the write position, the first
    // one checked by BeforeImage; *taken: how many went (they end where
    // the next one would need a check of its own).
    std::int32_t WriteBatch(const Image* images, int count, int* taken);
    // The directory of an image at `start` into `dir` (its next field 0).
    void FillDirectory(DirTemplate& t, std::uint64_t start, const std::uint8_t* meta, std::uint32_t metaLen,
                       std::uint8_t* dir);
    void BuildTemplates();
    std::uint8_t* Entry(DirTemplate& t, int index);
    void PutEntry(std::uint8_t* e, std::uint16_t tag, std::uint16_t type, std::uint64_t count, std::uint64_t value) const;
    void PutOffset(std::uint8_t* p, std::uint64_t v) const;
    std::uint64_t GetOffset(const std::uint8_t* p) const;

    const bool bBig;          // BigTIFF layout
    const unsigned uOff;      // bytes of an offset: 4 or 8
    const unsigned uEntry;    // bytes of an entry: 12 or 20
    const unsigned uCount;    // bytes of a directory's entry count: 2 or 8

    std::int32_t iSeries = 0;
    std::string strCurrent;
    std::string strBase;
    std::string strExt;
    std::string strText;
    std::uint16_t wBitsPerSample[3] = {8, 8, 8};
    std::int32_t iImagesInFile = 0;
    std::int32_t iImageBytes = 0;
    std::int32_t iCompression = 1;
    std::int32_t iMetaDataSize = 0;
    CTifFile file;
    std::uint32_t uWidth = 0;
    std::uint32_t uHeight = 0;
    DirTemplate first, further;
    bool bRgb = false;
    std::vector<std::uint8_t> dirBuffer;
    std::vector<std::uint8_t> batchDirs_;   // the directories of the images of one write
    std::size_t dirPos = 0;           // the next field of the last buffered directory
    std::int32_t iDirsInBuffer = 0;
    std::uint64_t linkPos = 0;        // the file's next field to patch at the next flush
    std::uint32_t lastMetaTagSize = 0;
    std::int64_t freeInterval = 1;
    bool bWithMetaData = true;
    bool bCheckFree = true;
    std::uint32_t uLimitTif = 0;
    std::uint64_t ullLimitBigTif = 0;
    bool bOverwrite = false;
    std::int32_t iImagesSinceOpen = 0;
    std::int32_t iBits = 16;
    bool bWriteThrough = false;
    bool bStreamOut = true;
    // The files of the series written so far, to be put in place at the end.
    std::vector<std::unique_ptr<nyx::os::ReplacingFile>> members_;
    bool bReplacing = false;       // the first file replaces one that was there
    bool bKeepPartial = false;
    std::string strPartialBase;    // the series of a recording beside an existing one
    std::int32_t iImagesTotal = 0;
    MMFileOutcome outcome_;
    bool bFinished = false;
};

// The BigTIFF form (also the raw sequence format ".nyxraw"): 64-bit offsets,
// 20-byte entries, compression always 1.
class CMMOutputBigTifFile : public CMMOutputTifFile {
public:
    explicit CMMOutputBigTifFile(const CMMFileInfo& info) : CMMOutputTifFile(info, true) {}
};
