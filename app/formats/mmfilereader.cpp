#include "formats/mmfilereader.h"

#include "formats/fileio.h"
#include "formats/lzwstrip.h"
#include "formats/mmfileerror.h"
#include "formats/mmseriesname.h"
#include "os/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unordered_set>

namespace {

constexpr std::uint64_t kMaxEntries = 4096;  // far above any real directory
constexpr std::size_t kMaxText = 65536;

std::uint64_t le(const std::uint8_t* p, unsigned n) {
    std::uint64_t v = 0;
    for (unsigned i = n; i-- > 0;) v = (v << 8) | p[i];
    return v;
}

unsigned typeSize(std::uint16_t type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                  // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
    case 16: case 17: case 18: return 8;       // LONG8, SLONG8, IFD8
    default: return 0;
    }
}

// Opens a file for reading without keeping writers out; refused while the
// writer of a multi-image file still has it, and unless it is a regular file.
int openShared(const std::string& name) {
    const int fd = nyx::os::openInputFile(name);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    // Images are read one after the other: a larger read-ahead has the next
    // one on its way while this one is handed over.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// True when every page of the file is in the page cache (false when that
// cannot be told). cachestat() is newer than the C library's headers here.
bool wholeFileCached(int fd, std::uint64_t size) {
#ifdef __NR_cachestat
    const long sysno = __NR_cachestat;
#elif defined(__x86_64__) || defined(__aarch64__)
    const long sysno = 451;
#else
    const long sysno = -1;
#endif
    if (sysno < 0 || size == 0) return false;
    struct Range {
        std::uint64_t off, len;
    } range{0, 0};  // len 0: to the end of the file
    struct Stat {
        std::uint64_t cache, dirty, writeback, evicted, recentlyEvicted;
    } st{};
    if (::syscall(sysno, fd, &range, &st, 0) != 0) return false;
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::uint64_t pages = (size + std::uint64_t(page > 0 ? page : 4096) - 1) / std::uint64_t(page > 0 ? page : 4096);
    return st.cache >= pages;
}

// The directories of a file, read for the parse at open. A directory sits
// behind each image's pixels, so the chain is a few hundred bytes every
// image-size apart. Read through the page cache, each small read starts a
// read-ahead of its own and leaves single pages spread over the file; the
// replay's read-ahead then fills the gaps in single pages too, and every
// later read of the images walks and copies page by page (several times
// slower than a read() of the same bytes). So a file that is not in the page
// cache already is parsed with direct reads, which leave the cache as it
// was; a file wholly in the cache, or one whose file system refuses direct
// reads, is read the usual way. Reads are served from a window of the file
// kept here: a directory's count, entries and arrays cost one read.
class ParseSource final : public nyx::formats::ByteSource {
public:
    ParseSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {
        if (size_ > 0 && !wholeFileCached(fd_, size_)) {
            const int flags = ::fcntl(fd_, F_GETFL);
            if (flags >= 0 && ::fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0) {
                flags_ = flags;
                direct_ = true;
            }
        }
    }
    ~ParseSource() override {
        if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_);
        std::free(buf_);
    }
    ParseSource(const ParseSource&) = delete;
    ParseSource& operator=(const ParseSource&) = delete;

    std::uint64_t size() const override { return size_; }

    bool readAt(std::uint64_t offset, void* dst, std::size_t n) const override {
        if (offset > size_ || n > size_ - offset) return false;
        if (n == 0) return true;
        if (offset < winAt_ || offset + n > winAt_ + winLen_) {
            if (!load(offset, n)) return false;
        }
        std::memcpy(dst, buf_ + (offset - winAt_), n);
        return true;
    }

private:
    static constexpr std::uint64_t kAlign = 4096;   // a multiple of any block size direct reads need
    static constexpr std::size_t kWindow = 64 * 1024;

    // The window that holds [offset, offset + n), read in one piece.
    bool load(std::uint64_t offset, std::size_t n) const {
        const std::uint64_t start = offset & ~(kAlign - 1);
        const std::uint64_t end = std::min<std::uint64_t>(size_, std::max<std::uint64_t>(offset + n, start + kWindow));
        const std::size_t want = static_cast<std::size_t>(((end - start) + kAlign - 1) & ~(kAlign - 1));
        if (want > cap_) {
            std::free(buf_);
            buf_ = nullptr;
            cap_ = 0;
            void* p = nullptr;
            if (::posix_memalign(&p, kAlign, want) != 0) throw std::bad_alloc();
            buf_ = static_cast<std::uint8_t*>(p);
            cap_ = want;
        }
        winLen_ = 0;
        std::size_t got = 0;
        const std::size_t need = static_cast<std::size_t>(offset + n - start);
        while (got < need) {
            const ssize_t r = ::pread(fd_, buf_ + got, want - got, static_cast<off_t>(start + got));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && direct_ && errno == EINVAL && got == 0) {
                // the file system took the flag but not the read: the usual way from here on
                ::fcntl(fd_, F_SETFL, flags_);
                flags_ = -1;
                direct_ = false;
                continue;
            }
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
            // direct reads go on from block boundaries only
            if (direct_ && (got & (kAlign - 1)) != 0) break;
        }
        if (got < need) return false;
        winAt_ = start;
        winLen_ = got;
        return true;
    }

    int fd_;
    std::uint64_t size_;
    mutable int flags_ = -1;  // the descriptor's flags before O_DIRECT (-1: not changed)
    mutable bool direct_ = false;
    mutable std::uint8_t* buf_ = nullptr;
    mutable std::size_t cap_ = 0;
    mutable std::uint64_t winAt_ = 0;
    mutable std::size_t winLen_ = 0;
};

bool exists(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct DirEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint64_t count;
    std::uint64_t value;     // the value field, as a number of its own width
    std::uint64_t valuePos;  // file offset of the value field
    std::uint8_t raw[8];     // the value field's bytes (4 or 8 of them)
};

class DirReader {
public:
    DirReader(const nyx::formats::ByteSource& src, bool big)
        : src_(src), big_(big), off_(big ? 8 : 4), entry_(big ? 20 : 12), count_(big ? 8 : 2) {}

    // False for a directory that does not lie completely inside the file.
    bool read(std::uint64_t at, std::vector<DirEntry>* entries, std::uint64_t* next) const {
        const std::uint64_t size = src_.size();
        if (at > size || size - at < count_) return false;
        std::uint8_t c[8];
        if (!src_.readAt(at, c, count_)) return false;
        const std::uint64_t n = le(c, count_);
        if (n > kMaxEntries) return false;
        const std::uint64_t bytes = n * entry_ + off_;
        if (size - at - count_ < bytes) return false;
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(bytes));
        if (!src_.readAt(at + count_, buf.data(), buf.size())) return false;
        entries->clear();
        entries->reserve(static_cast<std::size_t>(n));
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint8_t* e = buf.data() + i * entry_;
            DirEntry d;
            d.tag = static_cast<std::uint16_t>(le(e, 2));
            d.type = static_cast<std::uint16_t>(le(e + 2, 2));
            d.count = le(e + 4, off_);
            d.value = le(e + 4 + off_, off_);
            d.valuePos = at + count_ + i * entry_ + 4 + off_;
            std::memset(d.raw, 0, sizeof d.raw);
            std::memcpy(d.raw, e + 4 + off_, off_);
            entries->push_back(d);
        }
        *next = le(buf.data() + n * entry_, off_);
        return true;
    }

    // A single number of the entry's own type.
    static std::uint64_t scalar(const DirEntry& e) {
        switch (typeSize(e.type)) {
        case 1: return e.value & 0xFF;
        case 2: return e.value & 0xFFFF;
        case 4: return e.value & 0xFFFFFFFF;
        default: return e.value;
        }
    }

    // Up to maxCount elements of a SHORT, LONG or LONG8 array, in the entry
    // or at its offset. False when the array lies outside the file.
    bool array(const DirEntry& e, std::uint64_t maxCount, std::vector<std::uint64_t>* out) const {
        const unsigned sz = typeSize(e.type);
        if (sz != 2 && sz != 4 && sz != 8) return false;
        if (e.count == 0 || e.count > maxCount) return false;
        const std::uint64_t bytes = e.count * sz;
        out->resize(static_cast<std::size_t>(e.count));
        if (bytes <= off_) {  // the values sit in the entry, already read with it
            for (std::size_t i = 0; i < out->size(); ++i) (*out)[i] = le(e.raw + i * sz, sz);
            return true;
        }
        const std::uint64_t at = e.value;
        if (at > src_.size() || src_.size() - at < bytes) return false;
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(bytes));
        if (!src_.readAt(at, raw.data(), raw.size())) return false;
        for (std::size_t i = 0; i < out->size(); ++i) (*out)[i] = le(raw.data() + i * sz, sz);
        return true;
    }

    // Where the data of a BYTE entry of count bytes lie: in the entry
    // itself when they fit there.
    std::uint64_t dataPos(const DirEntry& e) const { return e.count <= off_ ? e.valuePos : e.value; }

private:
    const nyx::formats::ByteSource& src_;
    bool big_;
    unsigned off_, entry_, count_;
};

}  // namespace

// ------------------------------------------------------------- base class

std::int32_t CMMInputFile::Open(const std::string&) { return MMFILE_NOT_IMPLEMENTED; }

std::int32_t CMMInputFile::ReadImage(std::int32_t, void*, std::int32_t*, void*, std::int32_t, std::int32_t*) {
    return MMFILE_NOT_IMPLEMENTED;
}

// ------------------------------------------------------------ one file

std::int32_t CMMInputTifFile::Open(const std::string& fileName) {
    Close();
    fd = openShared(fileName);
    if (fd < 0) return MMFILE_CANNOT_OPEN;
    rec = MMFileInfoRecord{};
    rec.strFileName = fileName;
    std::int32_t r;
    try {
        r = Parse();
    } catch (const std::bad_alloc&) {
        r = MMFILE_ALLOCATION;
    } catch (const std::exception&) {
        r = MMFILE_INVALID_FILE;
    }
    if (r != MMFILE_OK) {
        Close();
        return r;
    }
    bOpen = true;
    return MMFILE_OK;
}

std::int32_t CMMInputTifFile::Parse() {
    const nyx::formats::FileSource file = nyx::formats::FileSource::borrow(fd);
    if (!file.valid()) return MMFILE_INVALID_FILE;
    fileSize = file.size();
    const ParseSource src(fd, fileSize);
    std::uint8_t h[16] = {};
    if (!src.readAt(0, h, 8)) return MMFILE_INVALID_FILE;
    std::uint64_t firstDir;
    if (h[0] == 0x49 && h[1] == 0x49 && h[2] == 0x2A && h[3] == 0) {
        bBig = false;
        firstDir = le(h + 4, 4);
    } else if (h[0] == 0x49 && h[1] == 0x49 && h[2] == 0x2B && h[3] == 0) {
        bBig = true;
        if (!src.readAt(0, h, 16) || le(h + 4, 2) != 8 || le(h + 6, 2) != 0) return MMFILE_INVALID_FILE;
        firstDir = le(h + 8, 8);
    } else if (h[0] == 0x4D && h[1] == 0x4D) {
        return MMFILE_BIG_ENDIAN;
    } else {
        return MMFILE_INVALID_FILE;
    }
    const DirReader dirs(src, bBig);
    std::vector<DirEntry> entries;
    std::uint64_t next = 0;
    if (firstDir == 0 || !dirs.read(firstDir, &entries, &next)) return MMFILE_INVALID_FILE;

    std::uint64_t width = 0, height = 0, bits = 0, sampleBits = 0;
    iSamplesPerPixel = 0;
    iPredictor = 1;
    uRowsPerStrip = 0;
    for (const DirEntry& e : entries) {
        if (e.tag == 0) break;
        switch (e.tag) {
        case 256: width = DirReader::scalar(e); break;
        case 257: height = DirReader::scalar(e); break;
        case 258:
            if (e.count == 1) bits = DirReader::scalar(e);
            else {
                std::vector<std::uint64_t> b;
                if (!dirs.array(e, 16, &b)) return MMFILE_INVALID_FILE;
                sampleBits = b[0];
            }
            break;
        case 259: {
            const std::uint64_t c = DirReader::scalar(e);
            if (c > 1 && c != 5 && c != 4097) return MMFILE_COMPRESSION;
            rec.iCompression = c > 1 ? static_cast<std::int32_t>(c) : 1;
            break;
        }
        case 277: iSamplesPerPixel = static_cast<std::int32_t>(std::min<std::uint64_t>(DirReader::scalar(e), 0xFFFF)); break;
        case 278: uRowsPerStrip = static_cast<std::uint32_t>(std::min<std::uint64_t>(DirReader::scalar(e), 0xFFFFFFFF)); break;
        case 279: {
            std::vector<std::uint64_t> b;
            if (dirs.array(e, 1u << 20, &b))
                rec.iStripBytes = static_cast<std::int32_t>(std::min<std::uint64_t>(b[0], 0x7FFFFFFF));
            break;
        }
        case 305:
            if (e.count > 0 && e.count < fileSize) {
                const std::uint64_t at = dirs.dataPos(e);
                if (at != 0 && at + e.count < fileSize) {
                    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(e.count, kMaxText)), '\0');
                    if (src.readAt(at, text.data(), text.size())) {
                        text.resize(std::strlen(text.c_str()));
                        rec.strText = text;
                    }
                }
            }
            break;
        case 317: iPredictor = static_cast<std::int32_t>(std::min<std::uint64_t>(DirReader::scalar(e), 0xFFFF)); break;
        case 50495:
            rec.iMetaDataSize = e.count >= 4 ? static_cast<std::int32_t>(std::min<std::uint64_t>(e.count - 4, 0x7FFFFFFF)) : 0;
            break;
        default: break;
        }
    }
    if (iSamplesPerPixel == 3) {
        // Colour files report the bits of a whole pixel: 24, or 48 for 16-bit samples.
        const std::uint64_t sample = sampleBits ? sampleBits : bits;
        bits = sample > 8 ? 48 : 24;
    }
    if (width == 0 || height == 0 || bits == 0 || bits > 64) return MMFILE_INVALID_FILE;
    const std::uint64_t needed = width * height * ((bits + 7) / 8);
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || needed > 0x7FFFFFFF) return MMFILE_INVALID_FILE;
    rec.iWidth = static_cast<std::int32_t>(width);
    rec.iHeight = static_cast<std::int32_t>(height);
    rec.iBits = static_cast<std::int32_t>(bits);
    const bool lzw = rec.iCompression == 5;
    if (lzw && iPredictor != 1 && iPredictor != 2) return MMFILE_COMPRESSION;
    if (uRowsPerStrip == 0 || uRowsPerStrip > height) uRowsPerStrip = static_cast<std::uint32_t>(height);
    const std::uint64_t stripsPerImage = (height + uRowsPerStrip - 1) / uRowsPerStrip;

    // The chain: every directory once, each inside the file; a directory
    // visited twice would loop for ever.
    std::unordered_set<std::uint64_t> visited;
    imageOffsets.clear();
    metaOffsets.clear();
    lzwStrips.clear();
    for (std::uint64_t at = firstDir; at != 0 && at < fileSize; at = next) {
        if (!visited.insert(at).second) return MMFILE_INVALID_FILE;
        if (!dirs.read(at, &entries, &next)) return MMFILE_INVALID_FILE;
        std::int64_t meta = 0;
        int offsetTags = 0, countTags = 0;
        std::vector<std::uint64_t> offsets, counts;
        for (const DirEntry& e : entries) {
            if (e.tag == 273) {
                // One image per directory: a second strip table would leave
                // the image list and the strip tables out of step.
                if (++offsetTags > 1) return MMFILE_INVALID_FILE;
                if (!dirs.array(e, stripsPerImage, &offsets)) return MMFILE_INVALID_FILE;
            } else if (e.tag == 279) {
                if (++countTags > 1) return MMFILE_INVALID_FILE;
                if (!dirs.array(e, stripsPerImage, &counts)) counts.clear();
            } else if (e.tag == 50495) {
                // Count 4 with value 0 is an image without a block; shorter
                // blocks sit in the entry itself.
                if (e.count >= 4 && e.value != 0) meta = static_cast<std::int64_t>(dirs.dataPos(e));
            }
        }
        metaOffsets.push_back(meta);
        if (offsetTags == 1) {
            const std::int32_t r = CheckStrips(offsets, counts, lzw, stripsPerImage, height);
            if (r != MMFILE_OK) return r;
            imageOffsets.push_back(static_cast<std::int64_t>(offsets[0]));
            if (lzw) {
                std::vector<Strip> strips;
                for (std::size_t i = 0; i < offsets.size(); ++i)
                    strips.push_back({offsets[i], static_cast<std::uint32_t>(counts[i])});
                lzwStrips.push_back(std::move(strips));
            }
        }
        if (imageOffsets.size() > 0x7FFFFFFF) return MMFILE_INVALID_FILE;
    }
    if (imageOffsets.empty()) return MMFILE_INVALID_FILE;
    if (imageOffsets.size() != metaOffsets.size()) return MMFILE_INTERNAL;
    // Callers allocate for the size the directories claim: the first image
    // must lie in the file whole (only a later page may have been cut short).
    if (!lzw) {
        const std::uint64_t held = fileSize - static_cast<std::uint64_t>(imageOffsets[0]);
        const std::uint64_t least = rec.iCompression == 4097 ? width * height * 3 / 2 : needed;
        if (held < least) return MMFILE_INVALID_FILE;
    }
    rec.iImageCount = static_cast<std::int32_t>(imageOffsets.size());
    rec.pImageOffsets = imageOffsets.data();
    rec.pMetaDataOffsets = metaOffsets.data();
    return MMFILE_OK;
}

// The strips of one image must lie inside the file, one after the other in
// rising order: an uncompressed image is read in one piece from its first
// strip, and an LZW image's strips are read whole, so their sizes together
// stay below the file's length. An LZW strip is also never more than twice
// the bytes it expands to (12-bit codes for single bytes at worst).
std::int32_t CMMInputTifFile::CheckStrips(const std::vector<std::uint64_t>& offsets,
                                          const std::vector<std::uint64_t>& counts, bool lzw,
                                          std::uint64_t stripsPerImage, std::uint64_t height) const {
    if (offsets.empty() || offsets[0] > fileSize) return MMFILE_INVALID_FILE;
    if (!lzw && offsets.size() == 1) return MMFILE_OK;  // no table to check; a short last page is read as far as it goes
    if (counts.size() != offsets.size()) return MMFILE_INVALID_FILE;
    if (lzw && offsets.size() != stripsPerImage) return MMFILE_INVALID_FILE;
    const std::uint64_t rowBytes = std::uint64_t(rec.iWidth) * ((std::uint64_t(rec.iBits) + 7) / 8);
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] > fileSize || counts[i] > fileSize - offsets[i]) return MMFILE_INVALID_FILE;
        if (i > 0 && (lzw ? offsets[i] < end : offsets[i] != end)) return MMFILE_STRIP_ORDER;
        if (lzw) {
            const std::uint64_t rows = std::min<std::uint64_t>(uRowsPerStrip, height - i * uRowsPerStrip);
            if (counts[i] > 2 * rows * rowBytes + 16) return MMFILE_INVALID_FILE;
        }
        end = offsets[i] + counts[i];
    }
    return MMFILE_OK;
}

void CMMInputTifFile::Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    imageOffsets.clear();
    metaOffsets.clear();
    lzwStrips.clear();
    rec.pImageOffsets = nullptr;
    rec.pMetaDataOffsets = nullptr;
    bOpen = false;
}

std::int32_t CMMInputTifFile::ReadImage(std::int32_t index, void* image, std::int32_t* imageSize, void* metaData,
                                        std::int32_t metaDataSize, std::int32_t* metaDataRead) {
    if (!bOpen) return MMFILE_NOT_OPEN;
    if (index < 0 || index >= rec.iImageCount) return MMFILE_INDEX;
    if (metaDataRead) *metaDataRead = 0;
    const std::size_t needed = std::size_t(rec.iWidth) * rec.iHeight * ((std::size_t(rec.iBits) + 7) / 8);
    const auto i = static_cast<std::size_t>(index);
    // A page written as the raw sequence writer lays it out: the pixels, its
    // metadata block right behind them. Both come in one read, checked
    // against the size the file had at open (the program's writers wait
    // while a reader has it, see openShared); a file cut short since then
    // reads short and goes the piece-by-piece way below, which looks again.
    if (image && imageSize && *imageSize >= 0 && std::size_t(*imageSize) >= needed && rec.iCompression != 5 &&
        metaData && metaDataSize > 0 && metaOffsets[i] != 0 &&
        static_cast<std::uint64_t>(metaOffsets[i]) == static_cast<std::uint64_t>(imageOffsets[i]) + needed &&
        static_cast<std::uint64_t>(imageOffsets[i]) + needed + 4 + std::uint64_t(metaDataSize) <= fileSize) {
        metaBlock.resize(4 + static_cast<std::size_t>(metaDataSize));
        iovec parts[2] = {{image, needed}, {metaBlock.data(), metaBlock.size()}};
        const std::size_t want = needed + metaBlock.size();
        ssize_t got = -1;
        do got = ::preadv(fd, parts, 2, static_cast<off_t>(imageOffsets[i]));
        while (got < 0 && errno == EINTR);
        if (got == static_cast<ssize_t>(want)) {
            std::uint32_t len = nyx::formats::getU32(metaBlock.data());
            if (len > 0xFFFF) len = static_cast<std::uint32_t>(le(metaBlock.data(), 2));  // a 2-byte length field
            const std::size_t n = std::min<std::size_t>(len, static_cast<std::size_t>(metaDataSize));
            if (n) std::memcpy(metaData, metaBlock.data() + 4, n);
            if (metaDataRead) *metaDataRead = static_cast<std::int32_t>(n);
            *imageSize = static_cast<std::int32_t>(needed);
            iCurrent = index;
            return MMFILE_OK;
        }
    }
    const nyx::formats::FileSource src = nyx::formats::FileSource::borrow(fd);
    if (image) {
        if (!imageSize || *imageSize < 0 || std::size_t(*imageSize) < needed) return MMFILE_IMAGE_BUFFER;
        auto* out = static_cast<std::uint8_t*>(image);
        if (rec.iCompression == 5) {
            // Each image's own strips, read apart from the caller's buffer.
            if (i >= lzwStrips.size()) return MMFILE_INTERNAL;
            const auto& strips = lzwStrips[i];
            std::uint64_t total = 0;
            std::vector<std::uint32_t> sizes;
            for (const Strip& s : strips) {
                total += s.bytes;
                sizes.push_back(s.bytes);
            }
            std::vector<std::uint8_t> packed(static_cast<std::size_t>(total));
            std::size_t at = 0;
            for (const Strip& s : strips) {
                if (!src.readAt(s.offset, packed.data() + at, s.bytes)) return MMFILE_READ;
                at += s.bytes;
            }
            const LzwLayout layout{static_cast<std::uint32_t>(rec.iWidth), static_cast<std::uint32_t>(rec.iHeight),
                                   static_cast<std::uint32_t>((rec.iBits + 7) / 8), uRowsPerStrip, iPredictor, false};
            if (DecodeLzwStrip(layout, packed.data(), sizes, out, needed) != 0) return MMFILE_COMPRESSION;
            *imageSize = static_cast<std::int32_t>(needed);
        } else {
            // Packed 12-bit pages are read as stored, as many bytes as an
            // unpacked image; the last page of a file may end sooner.
            const std::size_t got = src.readSome(static_cast<std::uint64_t>(imageOffsets[i]), out, needed);
            if (got == 0) return MMFILE_READ;
            std::memset(out + got, 0, needed - got);
            *imageSize = static_cast<std::int32_t>(got);
        }
    }
    if (metaData && metaDataSize > 0 && metaOffsets[i] != 0) {
        const auto at = static_cast<std::uint64_t>(metaOffsets[i]);
        std::uint8_t lenField[4];
        if (!src.readAt(at, lenField, 4)) return MMFILE_READ;
        std::uint32_t len = nyx::formats::getU32(lenField);
        if (len > 0xFFFF) len = static_cast<std::uint32_t>(le(lenField, 2));  // a 2-byte length field
        if (len > 0) {
            const std::size_t n = std::min<std::size_t>(len, static_cast<std::size_t>(metaDataSize));
            const std::size_t got = src.readSome(at + 4, metaData, n);
            if (metaDataRead) *metaDataRead = static_cast<std::int32_t>(got);
        }
    }
    iCurrent = index;
    return MMFILE_OK;
}

// ------------------------------------------------------------- series

std::int32_t CMMMultiInputFile::Open(const std::string& fileName) {
    Close();
    std::string base, ext;
    SplitSeriesName(nyx::os::nativePath(fileName), &base, &ext);
    base = SeriesBaseOf(base);
    const std::string firstName = base + ext;
    // Without its first file the series stays empty (every read then fails).
    if (!exists(firstName)) return MMFILE_OK;
    std::int32_t count = 1;
    while (count < 0x7FFFFFFF && exists(SeriesMemberName(base, ext, count))) ++count;
    try {
        auto first = std::make_unique<CMMInputTifFile>();
        std::int32_t r = first->Open(firstName);
        if (r != MMFILE_OK) return r;
        rec = first->Record();
        rec.strFileName = fileName;
        files.push_back(std::move(first));
        for (std::int32_t n = 1; n < count; ++n) {
            auto f = std::make_unique<CMMInputTifFile>();
            r = f->Open(SeriesMemberName(base, ext, n));
            if (r != MMFILE_OK) {
                Close();
                return r;
            }
            // A member of another image size belongs to another recording.
            if (f->GetWidth() != rec.iWidth || f->GetHeight() != rec.iHeight || f->GetBits() != rec.iBits) break;
            if (rec.iImageCount > 0x7FFFFFFF - f->GetCount()) break;
            rec.iImageCount += f->GetCount();
            files.push_back(std::move(f));
        }
    } catch (const std::bad_alloc&) {
        Close();
        return MMFILE_ALLOCATION;
    }
    bOpen = true;
    iCurrent = -1;
    return MMFILE_OK;
}

void CMMMultiInputFile::Close() {
    files.clear();
    rec = MMFileInfoRecord{};
    bOpen = false;
    iCurrent = -1;
}

std::int32_t CMMMultiInputFile::ReadImage(std::int32_t index, void* image, std::int32_t* imageSize, void* metaData,
                                          std::int32_t metaDataSize, std::int32_t* metaDataRead) {
    if (!bOpen || index < 0 || index >= rec.iImageCount) return MMFILE_INDEX;
    std::int64_t sum = 0;
    for (auto& f : files) {
        sum += f->GetCount();
        if (sum > index) {
            const auto local = static_cast<std::int32_t>(index - (sum - f->GetCount()));
            const std::int32_t r = f->ReadImage(local, image, imageSize, metaData, metaDataSize, metaDataRead);
            if (r == MMFILE_OK) iCurrent = index;
            return r;
        }
    }
    return MMFILE_INTERNAL;
}

// ------------------------------------------------------------- reader

std::int32_t CMMFileReader::Open(const std::string& fileName) {
    Close();
    const std::string path = nyx::os::nativePath(fileName);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return MMFILE_NOT_FOUND;
    if (S_ISREG(st.st_mode) && st.st_size < 6) return MMFILE_EMPTY;
    {
        const int fd = openShared(path);
        if (fd < 0) return MMFILE_CANNOT_OPEN;
        std::uint8_t magic[4] = {};
        const ssize_t got = ::pread(fd, magic, 4, 0);
        ::close(fd);
        if (got != 4) return MMFILE_CANNOT_OPEN;
        const std::uint32_t m = nyx::formats::getU32(magic);
        if (m == 0x2A004D4D || m == 0x2B004D4D) return MMFILE_BIG_ENDIAN;
        if (m != 0x002A4949 && m != 0x002B4949) return MMFILE_UNKNOWN_FORMAT;
    }
    auto series = std::make_unique<CMMMultiInputFile>();
    const std::int32_t r = series->Open(path);
    if (r != MMFILE_OK) return r;
    pFile = std::move(series);
    bOpen = true;
    return MMFILE_OK;
}

std::int32_t CMMFileReader::Close() {
    pFile.reset();
    bOpen = false;
    return MMFILE_OK;
}

std::int32_t CMMFileReader::GetFileInfo(MMFileInfoRecord* info) const {
    if (!bOpen || !pFile || !pFile->IsOpen()) return MMFILE_NOT_OPEN;
    if (info) *info = pFile->Record();
    return MMFILE_OK;
}

std::int32_t CMMFileReader::GetImageByIndex(void* image, std::int32_t* imageSize, void* metaData,
                                            std::int32_t metaDataSize, std::int32_t* metaDataRead,
                                            std::int32_t index) {
    if (!bOpen || !pFile) return MMFILE_NOT_OPEN;
    try {
        return pFile->ReadImage(index, image, imageSize, metaData, metaDataSize, metaDataRead);
    } catch (const std::bad_alloc&) {
        return MMFILE_ALLOCATION;
    } catch (const std::exception&) {
        return MMFILE_INTERNAL;
    }
}
