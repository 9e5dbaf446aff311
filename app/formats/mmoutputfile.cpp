#include "formats/mmoutputfile.h"

#include "formats/fileio.h"
#include "formats/mmfileerror.h"
#include "formats/mmseriesname.h"
#include "os/files.h"
#include "services/registryvalues.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kLong8 = 16;

std::mutex g_queryLock;
CMMOutputTifFile::FreeSpaceQuery g_freeSpaceQuery;

// Free bytes of the file system that holds the file. A query that fails
// (a folder we may not look at) does not stop the recording: real write
// errors are still caught by the writes.
std::uint64_t systemFreeSpace(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
    struct statvfs vs {};
    if (::statvfs(dir.c_str(), &vs) != 0) return std::numeric_limits<std::uint64_t>::max();
    return std::uint64_t(vs.f_bavail) * vs.f_frsize;
}

std::uint64_t freeSpace(const std::string& fileName) {
    CMMOutputTifFile::FreeSpaceQuery q;
    {
        std::lock_guard<std::mutex> lock(g_queryLock);
        q = g_freeSpaceQuery;
    }
    return q ? q(fileName) : systemFreeSpace(fileName);
}

bool transientOpenError(int e) {
    return e == EINTR || e == EAGAIN || e == EBUSY || e == ETXTBSY || e == ENFILE || e == EMFILE;
}

}  // namespace

// ---------------------------------------------------------------- CTifFile

CTifFile::CTifFile() = default;
CTifFile::~CTifFile() { Close(); }

bool CTifFile::Create(const std::string& path, bool writeThrough, bool single, const std::string& beside) {
    Close();
    error_ = 0;
    using Form = nyx::os::ReplacingFile::Form;
    for (int attempt = 0; attempt < 27; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        // never through a link or a second name, never over what was there
        // until the file is whole
        auto file = std::make_unique<nyx::os::ReplacingFile>(path, single ? Form::Single : Form::MultiPage, beside);
        if (file->fd() < 0) {
            error_ = file->error();
            if (transientOpenError(error_)) continue;
            return false;
        }
        file_ = std::move(file);
        fd_ = file_->fd();
        writeThrough_ = writeThrough;
        pos_ = 0;
        started_ = 0;
        dropped_ = 0;
        return true;
    }
    return false;
}

bool CTifFile::Write(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(pos_));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        pos_ += static_cast<std::uint64_t>(w);
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return !writeThrough_ || ::fdatasync(fd_) == 0;
}

bool CTifFile::WriteGather(const iovec* pieces, int count) {
    if (count < 0) return false;
    iovec few[8];
    std::vector<iovec> many;
    iovec* p = few;
    if (count <= 8) {
        std::copy(pieces, pieces + count, few);
    } else {
        many.assign(pieces, pieces + count);
        p = many.data();
    }
    while (count > 0) {
        const ssize_t w = ::pwritev(fd_, p, std::min(count, IOV_MAX), static_cast<off_t>(pos_));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        pos_ += static_cast<std::uint64_t>(w);
        // Skip what was written: whole pieces, then the front of a piece.
        std::size_t done = static_cast<std::size_t>(w);
        while (count > 0 && done >= p->iov_len) {
            done -= p->iov_len;
            ++p;
            --count;
        }
        if (count > 0) {
            p->iov_base = static_cast<std::uint8_t*>(p->iov_base) + done;
            p->iov_len -= done;
        }
    }
    return !writeThrough_ || ::fdatasync(fd_) == 0;
}

bool CTifFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (n > 0) {
        const ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        offset += static_cast<std::uint64_t>(w);
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return !writeThrough_ || ::fdatasync(fd_) == 0;
}

void CTifFile::StreamOut() {
    constexpr std::uint64_t kChunk = 32u << 20;
    // Write-back the writer does not wait for. With only a chunk or two in
    // flight the writer waits on every chunk's round trip to the disk and
    // records at a fraction of the disk's rate; this keeps the disk's queue
    // full, and a disk slower than the camera still holds the writer back.
    constexpr std::uint64_t kInFlight = 8 * kChunk;
    if (fd_ < 0 || pos_ < started_ + kChunk) return;
    const std::uint64_t end = pos_ & ~std::uint64_t(4095);
    ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(end - started_), SYNC_FILE_RANGE_WRITE);
    started_ = end;
    // What was started long enough ago is (nearly) on the disk: wait for it
    // and let it go.
    if (started_ >= dropped_ + kInFlight + kChunk) {
        const std::uint64_t upTo = started_ - kInFlight;
        ::sync_file_range(fd_, static_cast<off_t>(dropped_), static_cast<off_t>(upTo - dropped_),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        ::posix_fadvise(fd_, static_cast<off_t>(dropped_), static_cast<off_t>(upTo - dropped_), POSIX_FADV_DONTNEED);
        dropped_ = upTo;
    }
}

bool CTifFile::Truncate(std::uint64_t offset) {
    if (fd_ < 0) return false;
    pos_ = offset;
    return ::ftruncate(fd_, static_cast<off_t>(offset)) == 0;
}

std::unique_ptr<nyx::os::ReplacingFile> CTifFile::Detach() {
    fd_ = -1;
    pos_ = 0;
    started_ = 0;
    dropped_ = 0;
    return std::move(file_);
}

void CTifFile::Close() { Detach().reset(); }

// ----------------------------------------------------------- output files

std::int32_t CMMOutputFile::WriteImage(const std::uint8_t*) { return MMFILE_UNKNOWN_FORMAT; }
std::int32_t CMMOutputFile::WriteImageFrom(const std::uint8_t*, const std::uint8_t*) { return MMFILE_UNKNOWN_FORMAT; }
std::int32_t CMMOutputFile::WriteImages(const Image*, int, int* written) {
    if (written) *written = 0;
    return MMFILE_UNKNOWN_FORMAT;
}

void CMMOutputTifFile::SetFreeSpaceQuery(FreeSpaceQuery query) {
    std::lock_guard<std::mutex> lock(g_queryLock);
    g_freeSpaceQuery = std::move(query);
}

CMMOutputTifFile::CMMOutputTifFile(const CMMFileInfo& info) : CMMOutputTifFile(info, false) {}

CMMOutputTifFile::CMMOutputTifFile(const CMMFileInfo& info, bool bigTiff)
    : bBig(bigTiff), uOff(bigTiff ? 8 : 4), uEntry(bigTiff ? 20 : 12), uCount(bigTiff ? 8 : 2) {
    SplitSeriesName(nyx::os::nativePath(info.strFileName), &strBase, &strExt);
    strText = info.strText;
    uWidth = static_cast<std::uint32_t>(std::max(info.iWidth, 0));
    uHeight = static_cast<std::uint32_t>(std::max(info.iHeight, 0));
    iBits = info.iBits;
    bRgb = iBits == 24 || iBits == 48;
    const std::uint16_t sample = iBits == 48 ? 16 : 8;
    for (auto& b : wBitsPerSample) b = sample;
    iImageBytes = std::max(info.iImageBytes, 0);
    iCompression = info.iCompression == 4097 ? 4097 : 1;
    iMetaDataSize = std::max(info.iMetaDataSize, 0);
    bWithMetaData = info.iWithMetaData != 0;
    bCheckFree = info.iCheckFreeSpace != 0;
    bOverwrite = info.iOverwrite != 0;
    uLimitTif = info.iSizeLimitTif > 0 ? std::min<std::uint32_t>(CMMFileInfo::kSizeLimitTif, info.iSizeLimitTif)
                                       : CMMFileInfo::kSizeLimitTif;
    ullLimitBigTif = info.llSizeLimitBigTif > 0
                         ? std::min<std::uint64_t>(CMMFileInfo::kSizeLimitBigTif, info.llSizeLimitBigTif)
                         : CMMFileInfo::kSizeLimitBigTif;
    bWriteThrough = GetRegistryDword("DirectUseWriteThrough") == 1;
    bStreamOut = info.iStreamOut != 0;
    bKeepPartial = info.iKeepPartial != 0;
}

CMMOutputTifFile::~CMMOutputTifFile() {
    if (!bFinished) Finish(MMFinish::Failed);
}

std::int32_t CMMOutputTifFile::Finish(MMFinish how) {
    std::int32_t r = bOpen ? Close() : MMFILE_OK;
    file.Close();  // a file whose beginning failed
    bFinished = true;
    outcome_.bReplacing = bReplacing;
    outcome_.iImages = iImagesTotal;
    if (how == MMFinish::Complete && r != MMFILE_OK) how = MMFinish::Failed;
    // What failed half-way leaves nothing that is not whole: an old file
    // stays as it was, a new file keeps its readable pages, a recording
    // beside an old file keeps them under its partial name.
    if (how == MMFinish::Failed && (iImagesTotal == 0 || (bReplacing && !bKeepPartial))) how = MMFinish::Abandoned;
    if (how == MMFinish::Complete) {
        for (auto& member : members_) {
            if (!member->commit() && r == MMFILE_OK) {
                outcome_.iSystemError = errno;
                r = MMFILE_WRITE;
            }
        }
        if (!members_.empty()) {
            outcome_.strPagesAt = SeriesFileName(0);
            // The files of an earlier, longer series of this name go, with
            // what a killed save of theirs left beside them; a gap ends it.
            for (std::int32_t n = static_cast<std::int32_t>(members_.size());; ++n) {
                const std::string name = SeriesFileName(n);
                struct stat st {};
                const bool member = ::lstat(name.c_str(), &st) == 0;
                if (member && S_ISREG(st.st_mode)) ::unlink(name.c_str());
                if (!nyx::os::removeSavingLeftover(name) && !member) break;
            }
        }
    } else if (how == MMFinish::Failed) {
        for (std::size_t i = 0; i < members_.size(); ++i) {
            const std::string at = members_[i]->keep();
            if (i == 0) outcome_.strPagesAt = at;
        }
    } else {
        for (auto& member : members_) member->abandon();
    }
    members_.clear();
    return r;
}

std::string CMMOutputTifFile::SeriesFileName(std::int32_t n) const { return SeriesMemberName(strBase, strExt, n); }

void CMMOutputTifFile::PutOffset(std::uint8_t* p, std::uint64_t v) const {
    nyx::formats::putU32(p, static_cast<std::uint32_t>(v));
    if (bBig) nyx::formats::putU32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

std::uint64_t CMMOutputTifFile::GetOffset(const std::uint8_t* p) const {
    std::uint64_t v = nyx::formats::getU32(p);
    if (bBig) v |= std::uint64_t(nyx::formats::getU32(p + 4)) << 32;
    return v;
}

void CMMOutputTifFile::PutEntry(std::uint8_t* e, std::uint16_t tag, std::uint16_t type, std::uint64_t count,
                                std::uint64_t value) const {
    nyx::formats::putU16(e, tag);
    nyx::formats::putU16(e + 2, type);
    PutOffset(e + 4, count);
    PutOffset(e + 4 + uOff, value);
}

std::uint8_t* CMMOutputTifFile::Entry(DirTemplate& t, int index) {
    return t.bytes.data() + uCount + std::size_t(index) * uEntry;
}

void CMMOutputTifFile::BuildTemplates() {
    const bool withText = !strText.empty();
    // Sizes above 65,535 do not fit a SHORT; LONG keeps such files readable.
    const std::uint16_t sizeType = uWidth > 0xFFFF || uHeight > 0xFFFF ? kLong : kShort;
    const std::uint64_t bytesPerPixel = (std::uint64_t(iBits) + 7) / 8;
    std::uint64_t stripBytes = iCompression == 4097 ? std::uint64_t(iImageBytes)
                                                    : std::uint64_t(uWidth) * uHeight * bytesPerPixel;
    stripBytes = std::min<std::uint64_t>(stripBytes, 0xFFFFFFFFu);

    // The entries in ascending tag order, as TIFF requires; the ones patched
    // per file or per image remember where they end up.
    enum Role { kPlain, kBits, kStripOffsets, kStripBytes, kMetaData, kSoftware };
    struct Field {
        std::uint16_t tag, type;
        std::uint64_t count, value;
        Role role;
    };
    std::vector<Field> fields;
    fields.push_back({254, kLong, 1, 0, kPlain});
    fields.push_back({256, sizeType, 1, uWidth, kPlain});
    fields.push_back({257, sizeType, 1, uHeight, kPlain});
    if (bRgb) {
        // Patched with the offset of the values behind the header in TIFF;
        // BigTIFF holds six bytes in the entry itself.
        std::uint64_t inl = 0;
        for (int k = 2; k >= 0; --k) inl = (inl << 16) | wBitsPerSample[k];
        fields.push_back({258, kShort, 3, bBig ? inl : 0, kBits});
    } else {
        fields.push_back({258, kShort, 1, static_cast<std::uint64_t>(iBits), kBits});
    }
    fields.push_back({259, kShort, 1, bBig ? 1 : static_cast<std::uint64_t>(iCompression), kPlain});
    fields.push_back({262, kShort, 1, static_cast<std::uint64_t>(bRgb ? 2 : 1), kPlain});
    fields.push_back({273, bBig ? kLong8 : kLong, 1, 0, kStripOffsets});
    fields.push_back({277, kShort, 1, static_cast<std::uint64_t>(bRgb ? 3 : 1), kPlain});
    fields.push_back({278, sizeType, 1, uHeight, kPlain});
    fields.push_back({279, kLong, 1, stripBytes, kStripBytes});
    if (bRgb) fields.push_back({284, kShort, 1, 1, kPlain});
    if (withText) fields.push_back({305, kAscii, strText.size() + 1, 0, kSoftware});
    if (bWithMetaData) fields.push_back({50495, kByte, 4, 0, kMetaData});

    // The further directories are the first one without the Software entry.
    auto build = [&](DirTemplate& t, bool software) {
        t = DirTemplate{};
        t.entries = 0;
        for (const Field& f : fields) t.entries += (f.role != kSoftware || software) ? 1 : 0;
        t.bytes.assign(uCount + std::size_t(t.entries) * uEntry + uOff, 0);
        int i = 0;
        for (const Field& f : fields) {
            if (f.role == kSoftware && !software) continue;
            PutEntry(Entry(t, i), f.tag, f.type, f.count, f.value);
            switch (f.role) {
            case kBits: t.idxBits = i; break;
            case kStripOffsets: t.idxStripOffsets = i; break;
            case kStripBytes: t.idxStripBytes = i; break;
            case kMetaData: t.idxMetaData = i; break;
            case kSoftware: t.idxSoftware = i; break;
            case kPlain: break;
            }
            ++i;
        }
        // Entry counts: 16 bits in TIFF, 64 in BigTIFF (the upper bytes stay 0).
        if (bBig) nyx::formats::putU32(t.bytes.data(), static_cast<std::uint32_t>(t.entries));
        else nyx::formats::putU16(t.bytes.data(), static_cast<std::uint32_t>(t.entries));
    };
    build(first, true);
    build(further, false);
}

std::int32_t CMMOutputTifFile::Open() {
    if (bOpen) Close();
    strCurrent = SeriesFileName(iSeries);
    struct stat st {};
    const bool exists = ::lstat(strCurrent.c_str(), &st) == 0;
    if (!bOverwrite && exists && S_ISREG(st.st_mode) && st.st_size != 0) return MMFILE_EXISTS;
    try {
        BuildTemplates();
        dirBuffer.clear();
        dirBuffer.reserve(4096);
    } catch (const std::bad_alloc&) {
        Close();
        return MMFILE_ALLOCATION;
    }
    dirPos = 0;
    iDirsInBuffer = 0;
    linkPos = uOff;
    if (iSeries == 0) {
        bReplacing = exists;
        strPartialBase.clear();
    }
    bool begun;
    if (bKeepPartial && bReplacing) {
        // A recording beside the old series: its files are named as a partial
        // recording (another number when such a file is there already).
        begun = false;
        for (int k = 1; k < 100 && !begun; ++k) {
            if (iSeries == 0) {
                const std::string tag = k == 1 ? std::string("partial") : "partial-" + std::to_string(k);
                std::string ext;
                SplitSeriesName(nyx::os::taggedName(strBase + strExt, tag, 5), &strPartialBase, &ext);
            } else if (k > 1) {
                break;
            }
            std::string base = strPartialBase, ext = strExt;
            begun = file.Create(strCurrent, bWriteThrough, false, SeriesMemberName(base, ext, iSeries));
            if (!begun && file.Error() != EEXIST) break;
        }
    } else {
        // The further files of a series that replaces another are put in
        // place only with the first: until then they are written beside.
        begun = file.Create(strCurrent, bWriteThrough, bReplacing);
    }
    if (!begun) {
        outcome_.iSystemError = file.Error();
        Close();
        return MMFILE_CANNOT_OPEN;
    }
    std::uint8_t header[16] = {0x49, 0x49, 0x2A, 0x00};
    std::size_t headerLen = 8;
    if (bBig) {
        header[2] = 0x2B;
        nyx::formats::putU16(header + 4, 8);
        headerLen = 16;
    }
    if (!file.Write(header, headerLen)) {
        outcome_.iSystemError = errno;
        Close();
        return MMFILE_WRITE;
    }
    if (bRgb) {
        if (!bBig) {
            for (DirTemplate* t : {&first, &further})
                PutOffset(Entry(*t, t->idxBits) + 4 + uOff, file.Position());
        }
        std::uint8_t bits[6];
        for (int k = 0; k < 3; ++k) nyx::formats::putU16(bits + 2 * k, wBitsPerSample[k]);
        if (!file.Write(bits, sizeof bits)) {
            outcome_.iSystemError = errno;
            Close();
            return MMFILE_WRITE;
        }
    }
    if (!strText.empty()) {
        std::uint8_t* value = Entry(first, first.idxSoftware) + 4 + uOff;
        if (strText.size() + 1 <= uOff) std::memcpy(value, strText.c_str(), strText.size() + 1);  // fits the entry
        else PutOffset(value, file.Position());
        if (!file.Write(strText.c_str(), strText.size() + 1)) {
            outcome_.iSystemError = errno;
            Close();
            return MMFILE_WRITE;
        }
    }
    iImagesInFile = 0;
    freeInterval = 1;
    iImagesSinceOpen = 0;
    bOpen = true;
    return MMFILE_OK;
}

std::int32_t CMMOutputTifFile::CheckFreeSpace() {
    const std::uint64_t free = freeSpace(strCurrent);
    if (free < 2 * std::uint64_t(iImageBytes)) return MMFILE_DISC_FULL;
    const std::uint64_t b = std::uint64_t(iImageBytes) + 200;
    std::uint64_t interval;
    if (free > 200000000) interval = 100000000 / b;
    else if (free > 20000000) interval = 10000000 / b;
    else if (free > 4000000) interval = free / b / 2;
    else interval = 1;
    freeInterval = static_cast<std::int64_t>(std::max<std::uint64_t>(interval, 1));
    return MMFILE_OK;
}

std::int32_t CMMOutputTifFile::WriteImage(const std::uint8_t* slot) {
    return WriteImageFrom(slot, slot + std::max(iImageBytes, 0));
}

std::int32_t CMMOutputTifFile::WriteImageFrom(const std::uint8_t* pixels, const std::uint8_t* meta) {
    const Image one{pixels, meta};
    int written = 0;
    return WriteImages(&one, 1, &written);
}

std::int32_t CMMOutputTifFile::BeforeImage(std::uint32_t metaLen) {
    if (metaLen > std::uint32_t(iMetaDataSize)) return MMFILE_INFO_SIZE;
    if (bCheckFree && iImagesSinceOpen % freeInterval == 0) {
        const std::int32_t r = CheckFreeSpace();
        if (r != MMFILE_OK) {
            Flush();
            return r;
        }
    }
    const std::uint64_t limit = bBig ? ullLimitBigTif : uLimitTif;
    if (file.Position() + dirBuffer.size() + std::uint64_t(iImageBytes) + metaLen + 200 > limit &&
        iImagesSinceOpen > 0) {
        ++iSeries;
        std::int32_t r = Close();
        if (r != MMFILE_OK) return r;
        r = Open();
        if (r != MMFILE_OK) return r;
    }
    return Flush();
}

void CMMOutputTifFile::FillDirectory(DirTemplate& t, std::uint64_t start, const std::uint8_t* meta,
                                     std::uint32_t metaLen, std::uint8_t* dir) {
    const bool withBlock = bWithMetaData && metaLen != 0;
    PutOffset(Entry(t, t.idxStripOffsets) + 4 + uOff, start);
    if (bWithMetaData) {
        std::uint8_t* e = Entry(t, t.idxMetaData);
        if (withBlock) {
            const std::uint64_t count = std::uint64_t(metaLen) + 4;
            PutOffset(e + 4, count);
            if (count <= uOff) {
                // Short blocks must sit in the entry itself.
                std::memset(e + 4 + uOff, 0, uOff);
                std::memcpy(e + 4 + uOff, meta, static_cast<std::size_t>(count));
            } else {
                PutOffset(e + 4 + uOff, start + std::uint64_t(iImageBytes));
            }
        } else {
            // No block: a zero length field in the entry.
            PutOffset(e + 4, 4);
            PutOffset(e + 4 + uOff, 0);
        }
    }
    std::memcpy(dir, t.bytes.data(), t.bytes.size());  // its next field is 0: the end of the chain
}

std::int32_t CMMOutputTifFile::WriteImages(const Image* images, int count, int* written) {
    *written = 0;
    if (!bOpen) return MMFILE_NOT_OPEN;
    while (*written < count) {
        int taken = 0;
        const std::int32_t r = WriteBatch(images + *written, count - *written, &taken);
        *written += taken;
        if (r != MMFILE_OK) return r;
    }
    return MMFILE_OK;
}

std::int32_t CMMOutputTifFile::WriteBatch(const Image* images, int count, int* taken) {
    // Images of one write: at most as many as one call of the system takes
    // (three pieces each).
    constexpr int kMostImages = 64;
    *taken = 0;
    if (const std::int32_t r = BeforeImage(nyx::formats::getU32(images[0].meta)); r != MMFILE_OK) return r;
    count = std::min(count, kMostImages);
    const std::size_t dirMost = std::max(first.bytes.size(), further.bytes.size());
    if (batchDirs_.size() < dirMost * std::size_t(count)) {
        try {
            batchDirs_.resize(dirMost * std::size_t(count));
        } catch (const std::bad_alloc&) {
            count = 1;
            if (batchDirs_.size() < dirMost) return MMFILE_ALLOCATION;
        }
    }
    // Pixels, metadata block and directory of each image, one behind the
    // other; each directory's next field points to the one behind it.
    const std::uint64_t limit = bBig ? ullLimitBigTif : uLimitTif;
    const std::uint64_t start = file.Position();
    std::uint64_t pos = start;
    iovec pieces[3 * kMostImages];
    int nPieces = 0;
    std::uint8_t* dir = batchDirs_.data();
    std::uint8_t* lastDir = nullptr;
    std::size_t lastDirSize = 0;
    std::uint64_t firstDir = 0;
    int k = 0;
    for (; k < count; ++k) {
        const std::uint8_t* meta = images[k].meta;
        const std::uint32_t metaLen = nyx::formats::getU32(meta);
        if (k > 0) {
            // An image that needs a check of its own begins the next write.
            if (metaLen > std::uint32_t(iMetaDataSize)) break;
            if (bCheckFree && (iImagesSinceOpen + k) % freeInterval == 0) break;
            if (pos + std::uint64_t(iImageBytes) + metaLen + 200 > limit) break;
        }
        const bool withBlock = bWithMetaData && metaLen != 0;
        const std::size_t n = std::size_t(iImageBytes) + (withBlock ? 4 + std::size_t(metaLen) : 0);
        DirTemplate& t = iImagesInFile + k == 0 ? first : further;
        FillDirectory(t, pos, meta, metaLen, dir);
        if (k == 0) firstDir = pos + n;
        if (lastDir) PutOffset(lastDir + lastDirSize - uOff, pos + n);
        pieces[nPieces++] = {const_cast<std::uint8_t*>(images[k].pixels), static_cast<std::size_t>(iImageBytes)};
        if (withBlock) pieces[nPieces++] = {const_cast<std::uint8_t*>(meta), 4 + std::size_t(metaLen)};
        pieces[nPieces++] = {dir, t.bytes.size()};
        if (withBlock) lastMetaTagSize = metaLen + 4;
        lastDir = dir;
        lastDirSize = t.bytes.size();
        dir += t.bytes.size();
        pos += n + t.bytes.size();
    }
    if (!file.WriteGather(pieces, nPieces)) {
        // A full disk (or quota, or file-size limit) is told as such, so the
        // user learns why the recording ended.
        const int e = errno;
        outcome_.iSystemError = e;
        // Give back what the broken write took: the file stays as it was
        // after the image before.
        file.Truncate(start);
        if (k > 1) {
            // Of several images, as many as fit go one by one.
            for (int j = 0; j < k; ++j) {
                int one = 0;
                if (const std::int32_t r = WriteBatch(images + j, 1, &one); r != MMFILE_OK) return r;
                *taken = j + 1;
            }
            return MMFILE_OK;
        }
        return e == ENOSPC || e == EDQUOT || e == EFBIG ? MMFILE_DISC_FULL : MMFILE_WRITE;
    }
    if (bStreamOut) file.StreamOut();
    // The first directory is linked only now that the images and their
    // directories are completely in the file: a program killed in a
    // recording leaves a file whose every written image is reachable, and
    // none that is not whole.
    std::uint8_t link[8] = {};
    PutOffset(link, firstDir);
    if (!file.WriteAt(linkPos, link, uOff)) {
        outcome_.iSystemError = errno;
        return MMFILE_WRITE;
    }
    linkPos = pos - uOff;
    iImagesInFile += k;
    iImagesSinceOpen += k;
    iImagesTotal += k;
    *taken = k;
    return MMFILE_OK;
}

std::int32_t CMMOutputTifFile::Flush() {
    if (dirBuffer.empty() || iDirsInBuffer == 0 || !file.IsOpen()) return MMFILE_OK;
    const std::uint64_t base = file.Position();
    // Buffer offset x becomes file offset base + x - uOff: the first link
    // goes to the previous next field, the rest behind the data.
    std::size_t at = 0;
    std::uint64_t x = GetOffset(dirBuffer.data());
    while (x != 0 && x + uCount <= dirBuffer.size()) {
        PutOffset(dirBuffer.data() + at, base + x - uOff);
        const std::uint64_t count =
            bBig ? GetOffset(dirBuffer.data() + x) : std::uint64_t(dirBuffer[x] | (dirBuffer[x + 1] << 8));
        at = static_cast<std::size_t>(x + uCount + count * uEntry);
        x = GetOffset(dirBuffer.data() + at);
    }
    // Append first and link afterwards, so a failed append never leaves a
    // chain pointing past the end of the file.
    std::int32_t r = MMFILE_OK;
    if (!file.Write(dirBuffer.data() + uOff, dirBuffer.size() - uOff)) {
        const int e = errno;
        outcome_.iSystemError = e;
        file.Truncate(base);
        r = e == ENOSPC || e == EDQUOT || e == EFBIG ? MMFILE_DISC_FULL : MMFILE_WRITE;
    } else if (!file.WriteAt(linkPos, dirBuffer.data(), uOff)) {
        outcome_.iSystemError = errno;
        r = MMFILE_WRITE;
    } else {
        linkPos = file.Position() - uOff;
    }
    dirBuffer.clear();
    dirPos = 0;
    iDirsInBuffer = 0;
    return r;
}

std::int32_t CMMOutputTifFile::Close() {
    const std::int32_t r = Flush();
    dirBuffer.clear();
    dirBuffer.shrink_to_fit();
    dirPos = 0;
    iDirsInBuffer = 0;
    // the file is put in place with the whole series at its end
    if (auto member = file.Detach()) members_.push_back(std::move(member));
    first = DirTemplate{};
    further = DirTemplate{};
    bOpen = false;
    return r;
}
