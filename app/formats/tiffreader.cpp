/*
 * Reads the first image of a TIFF file into 16-bit pixels. A caller first asks ReadTifSize for the
 * dimensions, allocates the pixels, and then calls ReadTif, which demands the same dimensions.
 * Both go through IsTifFileFrom for the byte order and through Ifd for the directory, whose
 * offsets and counts are checked against the source size before pixel data is read. readBody then
 * gathers the strips in one byte image, unpacks them if needed, converts them to the record's
 * pixels and stores the information block last. The only shared state is g_bTifOldFile.
 */
#include "formats/tiffreader.h"

#include "formats/b16file.h"
#include "formats/lzwstrip.h"
#include "formats/tiffwriter.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using nyx::formats::ByteSource;
using nyx::formats::FileSource;

// The information block is copied byte for byte into ImageInfo, so the host must share its byte
// order. Directory values and samples are assembled by hand and do not depend on this.
static_assert(std::endian::native == std::endian::little);

// Holds the answer for the last little-endian file tested; a big-endian file or one that is no
// TIFF leaves it as it was.
std::atomic<bool> g_bTifOldFile{false};

namespace {

enum : std::uint16_t { T_BYTE = 1, T_SHORT = 3, T_LONG = 4 };
enum SampleKind { KIND_NONE = 0, KIND_8 = 1, KIND_16 = 2, KIND_RGB = 3, KIND_RGBA = 4 };
constexpr std::uint32_t kCompNone = 1, kCompLzw = 5, kCompPackBits = 32773;
// Largest image read (pixels); callers allocate what ReadTifSize reports.
constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 30;
// No LZW code (9 bits at least) stands for more than 4096 bytes, no PackBits
// pair for more than 128: a compressed byte expands at most this much.
constexpr std::uint64_t kMaxExpansion = 4096;

// One directory entry with tag, type and count already in host order. The field stays as raw
// bytes, because whether it holds a value or an offset, and how wide, depends on type and count.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint8_t field[4];
};

// Byte-order aware access to the first directory; every read is bounded by
// the source.
class Ifd {
public:
    // Keeps a reference only, so the source must outlive this object.
    Ifd(const ByteSource& src, bool bigEndian) : src_(src), be_(bigEndian) {}

    std::uint16_t u16(const std::uint8_t* p) const {
        return static_cast<std::uint16_t>(be_ ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8));
    }
    std::uint32_t u32(const std::uint8_t* p) const {
        // The top byte is widened to unsigned before the shift: a byte of 0x80 or more moved up by
        // 24 as an int would reach the sign bit.
        return be_ ? (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]
                   : std::uint32_t(p[0]) | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
    }

    // Reads the entries of the first directory; false when it lies outside the file.
    bool load(std::vector<Entry>& entries) const {
        // Bytes 4 to 7 of the file hold the offset of the first directory, which is a 16-bit entry
        // count followed by 12 bytes per entry.
        std::uint8_t b[4];
        if (!src_.readAt(4, b, 4)) return false;
        const std::uint32_t offset = u32(b);
        if (!src_.readAt(offset, b, 2)) return false;
        const std::uint16_t n = u16(b);
        std::vector<std::uint8_t> raw(std::size_t(n) * 12);
        // The sum is made in 64 bits, so an offset near 4 GB cannot wrap round to the start of the
        // file.
        if (!src_.readAt(std::uint64_t(offset) + 2, raw.data(), raw.size())) return false;
        entries.resize(n);
        for (std::uint16_t i = 0; i < n; ++i) {
            const std::uint8_t* p = &raw[std::size_t(i) * 12];
            entries[i] = {u16(p), u16(p + 2), u32(p + 4), {p[8], p[9], p[10], p[11]}};
        }
        return true;
    }

    // The single value of a SHORT or LONG entry.
    bool value(const Entry& e, std::uint32_t& v) const {
        if (e.count < 1) return false;
        // A SHORT occupies the first two bytes of the field in either byte order, so it is read
        // from there and not taken from the low half of a LONG.
        if (e.type == T_SHORT) v = u16(e.field);
        else if (e.type == T_LONG) v = u32(e.field);
        else return false;
        return true;
    }

    // The data of an entry: inline when it fits the four bytes of the field,
    // else at the offset the field holds. At most maxBytes are read.
    bool data(const Entry& e, std::size_t elemSize, std::vector<std::uint8_t>& out, std::size_t maxBytes) const {
        // A 32-bit product could wrap: 0x40000000 LONG values would come out as 0 bytes.
        const std::uint64_t bytes = std::uint64_t(e.count) * elemSize;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, maxBytes));
        out.assign(n, 0);
        if (n == 0) return true;
        // The full size decides where the data lies, not the size cut to maxBytes. Two SHORT
        // values (4 bytes) are inline, three (6 bytes) are at an offset.
        if (bytes <= 4) {
            std::memcpy(out.data(), e.field, n);
            return true;
        }
        return src_.readAt(u32(e.field), out.data(), n);
    }

    // A table of SHORT or LONG values; its size is bounded by the file.
    std::int32_t table(const Entry& e, std::vector<std::uint32_t>& out) const {
        const std::size_t size = e.type == T_SHORT ? 2 : e.type == T_LONG ? 4 : 0;
        if (!size || e.count == 0) return FILE_UNSUPPORTED;
        // Checked before the allocations below, so a huge count in a small file is refused instead
        // of reserving gigabytes.
        if (std::uint64_t(e.count) * size > src_.size()) return FILE_UNSUPPORTED;
        std::vector<std::uint8_t> raw;
        if (!data(e, size, raw, std::size_t(e.count) * size)) return FILE_UNSUPPORTED;
        out.resize(e.count);
        for (std::uint32_t i = 0; i < e.count; ++i)
            out[i] = size == 2 ? u16(&raw[std::size_t(i) * 2]) : u32(&raw[std::size_t(i) * 4]);
        return FILE_OK;
    }

private:
    const ByteSource& src_;
    bool be_;
};

// Reads the information block of tag 50495 into info when it is stored with
// version 200 or more. False for a tag of another type or one that lies
// outside the file.
std::int32_t readInfoTag(const Ifd& ifd, const Entry& e, ImageInfo& info, bool& replaced) {
    // start is the number of bytes in front of the block within the tag data. WriteTif16 stores
    // type BYTE with the block at 4, which is the first case.
    std::size_t elem = 0, start = 0;
    switch (e.type) {
        case T_BYTE: elem = 1; start = 4; break;
        case T_SHORT: elem = 2; start = 2; break;
        case T_LONG: elem = 4; start = 4; break;
        default: return FILE_ERROR;
    }
    std::vector<std::uint8_t> raw;
    if (!ifd.data(e, elem, raw, 920)) return FILE_UNSUPPORTED;
    // Zero-filled, so the fields that a shorter tag does not reach read as 0.
    std::uint8_t buffer[920] = {};
    if (!raw.empty()) std::memcpy(buffer, raw.data(), raw.size());
    ImageInfo stored;
    std::memcpy(&stored, buffer + start, sizeof stored);
    replaced = false;
    // An older block is no error: info keeps the caller's values and replaced stays false.
    if (stored.iVersion >= 200) {
        info = stored;
        info.Rebuild();
        replaced = true;
    }
    return FILE_OK;
}

// Keeps 16 minus the depth within 0 to 15, a valid shift for 16-bit pixels whatever depth a file's
// block claims.
int clampDepth(int bits) { return std::clamp(bits, 1, 16); }

}  // namespace

// The ranges must not overlap: reversing in place would overwrite bytes of the second half's
// source before they are read.
void ReverseBytes(const void* src, void* dst, std::size_t count) {
    const auto* s = static_cast<const std::uint8_t*>(src);
    auto* d = static_cast<std::uint8_t*>(dst);
    for (std::size_t i = 0; i < count; ++i) d[i] = s[count - 1 - i];
}

std::size_t UnpackBits(const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst, std::size_t dstSize) {
    std::size_t in = 0, out = 0;
    while (in < srcSize && out < dstSize) {
        // The control byte is signed. 2 copies the next three bytes, -3 repeats the next byte four
        // times, and -128 does nothing.
        const auto n = static_cast<std::int8_t>(src[in++]);
        if (n >= 0) {
            std::size_t len = std::size_t(n) + 1;
            // Clipped to what is left on both sides, so a damaged length ends the loop instead of
            // running past a buffer.
            len = std::min({len, srcSize - in, dstSize - out});
            std::memcpy(dst + out, src + in, len);
            in += len;
            out += len;
        } else if (n != -128) {
            // A repeat code as the very last byte has no value to repeat.
            if (in >= srcSize) break;
            const std::size_t len = std::min<std::size_t>(std::size_t(1 - n), dstSize - out);
            std::memset(dst + out, src[in++], len);
            out += len;
        }
    }
    return out;
}

int IsTifFileFrom(const ByteSource& src, bool* oldFile) {
    char head[64] = {};
    // A source shorter than 64 bytes leaves zeros behind its data, so the signature tests below
    // fail cleanly on an empty file.
    src.readSome(0, head, sizeof head);
    // Ends the text for the searches below, which therefore see only bytes 8 to 39.
    head[40] = 0;
    int kind = 0;
    // The results 1 and 3 differ in bit 1, which callers test with "& 2" to learn that the file is
    // big-endian.
    if (head[0] == 'I' && head[1] == 'I' && head[2] == '*' && head[3] == 0) kind = 1;
    else if (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == '*') kind = 3;
    if (kind == 1 && oldFile) {
        *oldFile = false;
        const char* program = std::strstr(head + 8, "Velmora File-Program");
        if (program) {
            const char* v = std::strstr(program + 20, "2.");
            // The number after "2." is compared as an integer: "2.19" gives 19 and counts as old,
            // "2.20" gives 20 and does not.
            if (v && std::strtol(v + 2, nullptr, 10) < 20) *oldFile = true;
        }
    }
    return kind;
}

int IsTifFile(const char* fileName) {
    if (!fileName) return 0;
    FileSource src(fileName);
    if (!src.valid()) return 0;
    bool old = false;
    const int kind = IsTifFileFrom(src, &old);
    if (kind == 1) g_bTifOldFile = old;
    return kind;
}

int IsTifFile(int fd) {
    FileSource src = FileSource::borrow(fd);  // pread: the position stays
    if (!src.valid()) return 0;
    bool old = false;
    const int kind = IsTifFileFrom(src, &old);
    if (kind == 1) g_bTifOldFile = old;
    return kind;
}

// Looks only at the tags that decide the size and whether the strips can fill it; unsupported
// layouts are left for readBody to refuse. The outputs are untouched when the source is no TIFF
// and 0 on later failures, though doubleImage may already be set from the block.
std::int32_t ReadTifSizeFrom(const ByteSource& src, int* width, int* height, int* doubleImage) {
    const int kind = IsTifFileFrom(src, nullptr);
    if (kind == 0) return FILE_ERROR;
    if (width) *width = 0;
    if (height) *height = 0;
    if (doubleImage) *doubleImage = 0;
    Ifd ifd(src, kind & 2);
    std::vector<Entry> entries;
    if (!ifd.load(entries)) return FILE_ERROR;
    std::uint32_t w = 0, h = 0, bytesPerPixel = 1, compression = kCompNone;
    std::vector<std::uint32_t> offsets, counts;
    for (const Entry& e : entries) {
        std::uint32_t v = 0;
        if (e.tag == 256 && ifd.value(e, v)) w = v;
        else if (e.tag == 257 && ifd.value(e, v)) h = v;
        else if (e.tag == 258) bytesPerPixel = e.count >= 3 ? e.count : (ifd.value(e, v) && v > 8 ? 2 : 1);
        else if (e.tag == 259 && ifd.value(e, v)) compression = v;
        else if (e.tag == 273 && ifd.table(e, offsets) != FILE_OK) return FILE_ERROR;
        else if (e.tag == 279 && ifd.table(e, counts) != FILE_OK) return FILE_ERROR;
        else if (e.tag == TIFF_TAG_IMAGEINFO) {
            ImageInfo info{};
            bool replaced = false;
            if (readInfoTag(ifd, e, info, replaced) == FILE_OK && replaced && doubleImage)
                *doubleImage = info.bDoubleImage ? 1 : 0;
        }
    }
    if (w == 0 || h == 0 || std::uint64_t(w) * h > kMaxPixels) return FILE_ERROR;
    // Callers allocate for the size given here: the strips in the file must
    // be able to hold that many pixels (compressed strips expand at most
    // kMaxExpansion times), else the file is refused before anything is allocated.
    const bool infoTagLong = std::any_of(entries.begin(), entries.end(),
                                         [](const Entry& e) { return e.tag == TIFF_TAG_IMAGEINFO && e.type == T_LONG; });
    // With an information tag of type LONG the first byte count is replaced by the size of the
    // whole image. readBody does the same, so both judge the file alike.
    if (infoTagLong && !counts.empty()) counts[0] = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                            std::uint64_t(w) * h * bytesPerPixel, 0xFFFFFFFFull));  // as read below
    std::uint64_t held = 0;
    for (std::size_t i = 0; i < std::min(offsets.size(), counts.size()); ++i) {
        if (std::uint64_t(offsets[i]) + counts[i] > src.size()) return FILE_ERROR;
        held += counts[i];
    }
    if (compression != kCompNone) held *= kMaxExpansion;
    // A 100 x 100 image of 16 bits needs 20000 bytes: uncompressed strips must hold them all,
    // while five compressed bytes pass, as 5 * 4096 is 20480.
    if (held < std::uint64_t(w) * h * bytesPerPixel) return FILE_ERROR;
    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
    return FILE_OK;
}

std::int32_t ReadTifSize(const char* fileName, int* width, int* height, int* doubleImage) {
    FileSource src(fileName);
    if (!src.valid()) return FILE_ERROR;
    return ReadTifSizeFrom(src, width, height, doubleImage);
}

namespace {

// Does the work of ReadTifFrom, which turns a failed allocation here into an error code. The order
// is parse, check, load, convert; record is written only in the last stage.
std::int32_t readBody(const ByteSource& src, ImageRecord* record, int keepUpperAlign) {
    if (!record || !record->pixels) return FILE_ERROR;
    // A working copy that the file's block may replace. record->info keeps the caller's
    // dimensions, against which the file is checked later.
    ImageInfo info = record->info;
    // Taken from the caller's block before the tags are read, so 8-bit data follows the alignment
    // and depth described there: with 12 bits and upper alignment the shift is 4, and 200 becomes
    // 3200.
    const int shift = info.bAlignUpper ? 16 - clampDepth(info.iBitDepth) : 0;

    bool oldFile = false;
    const int byteOrder = IsTifFileFrom(src, &oldFile);
    if (byteOrder == 0) return FILE_ERROR;
    if (byteOrder == 1) g_bTifOldFile = oldFile;
    const bool bigEndian = byteOrder & 2;
    Ifd ifd(src, bigEndian);
    std::vector<Entry> entries;
    if (!ifd.load(entries)) return FILE_ERROR;

    std::uint32_t width = 0, height = 0, compression = kCompNone, predictor = 1;
    // These values stand when a tag is absent: 0 samples means not stated, and the largest
    // rowsPerStrip puts all rows in one strip.
    std::uint32_t samples = 0, rowsPerStrip = 0xFFFFFFFF;
    SampleKind kind = KIND_NONE;
    std::vector<std::uint32_t> offsets, counts;
    bool infoTagLong = false, alignCheck = false;

    for (const Entry& e : entries) {
        std::uint32_t v = 0;
        std::int32_t err = FILE_OK;
        switch (e.tag) {
            case 256:
            case 257:
                if (!ifd.value(e, v)) err = FILE_UNSUPPORTED;
                else (e.tag == 256 ? width : height) = v;
                break;
            case 258:
                if (e.count == 1) {
                    // Depths 9 to 16 all count as 16-bit samples, stored in two bytes each.
                    if (!ifd.value(e, v) || v < 8 || v > 16) err = FILE_ERROR;
                    else kind = v == 8 ? KIND_8 : KIND_16;
                } else if ((e.count == 3 || e.count == 4) && e.type == T_SHORT) {
                    std::vector<std::uint32_t> bits;
                    err = ifd.table(e, bits);
                    // Only 8 bits per channel are read as colour.
                    for (std::uint32_t b : bits)
                        if (b != 8) err = FILE_UNSUPPORTED;
                    kind = e.count == 3 ? KIND_RGB : KIND_RGBA;
                } else {
                    err = FILE_UNSUPPORTED;
                }
                break;
            case 259:
                if (!ifd.value(e, v) || (v != kCompNone && v != kCompLzw && v != kCompPackBits)) err = FILE_UNSUPPORTED;
                else compression = v;
                break;
            case 262:
                // 1 is grey with black as zero and 2 is RGB; inverted grey and palette images are
                // refused, since the conversion below has no case for them.
                if (!ifd.value(e, v) || (v != 1 && v != 2)) err = FILE_UNSUPPORTED;
                break;
            case 273: err = ifd.table(e, offsets); break;
            case 277:
                if (!ifd.value(e, v) || (v != 1 && v != 3 && v != 4)) err = FILE_UNSUPPORTED;
                else samples = v;
                break;
            case 278:
                if (!ifd.value(e, v)) err = FILE_UNSUPPORTED;
                else rowsPerStrip = v;
                break;
            case 279: err = ifd.table(e, counts); break;
            case 284:
                // Only interleaved channels are accepted, because the colour loop finds the
                // channels of a pixel side by side.
                if (!ifd.value(e, v) || v != 1) err = FILE_UNSUPPORTED;
                break;
            case 317:
                if (!ifd.value(e, v) || (v != 1 && v != 2)) err = FILE_UNSUPPORTED;
                else predictor = v;
                break;
            case TIFF_TAG_IMAGEINFO: {
                bool replaced = false;
                err = readInfoTag(ifd, e, info, replaced);
                infoTagLong = e.type == T_LONG;
                // Old files need their alignment flag tested against the pixels themselves, which
                // happens in the 16-bit loop.
                if (replaced && oldFile && info.bAlignUpper) alignCheck = true;
                break;
            }
            default: break;
        }
        if (err != FILE_OK) return err;
    }

    if (kind == KIND_NONE) return FILE_ERROR;  // BitsPerSample missing: 1 bit
    const std::uint32_t bpp = kind == KIND_8 ? 1 : kind == KIND_16 ? 2 : kind == KIND_RGB ? 3 : 4;
    const std::uint32_t expectSamples = kind == KIND_RGB ? 3 : kind == KIND_RGBA ? 4 : 1;
    // A stated sample count must agree with BitsPerSample, from which the bytes per pixel were
    // derived.
    if (samples != 0 && samples != expectSamples) return FILE_UNSUPPORTED;
    if (offsets.size() != counts.size() || offsets.empty()) return FILE_UNSUPPORTED;
    if (width == 0 || height == 0) return FILE_ERROR;
    // The caller's buffer is sized for the record: a file of another size is
    // refused before anything is read.
    if (std::int64_t(width) != record->info.iWidth || std::int64_t(height) != record->info.iHeight) return FILE_ERROR;
    const std::uint64_t pixels = std::uint64_t(width) * height;
    if (pixels > kMaxPixels) return FILE_ERROR;
    const std::uint64_t imageBytes = pixels * bpp;
    // At the largest size, 2^30 pixels of four bytes, imageBytes is 2^32 and no longer fits a
    // count, hence the second test.
    if (infoTagLong && counts[0] != imageBytes && imageBytes <= 0xFFFFFFFFull)
        counts[0] = static_cast<std::uint32_t>(imageBytes);

    std::uint64_t total = 0;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // Runs after counts[0] was replaced, so the new value is held to the file size too.
        if (std::uint64_t(offsets[i]) + counts[i] > src.size()) return FILE_UNSUPPORTED;
        total += counts[i];
    }
    // Strips may each lie in the file and still overlap. The limit on their sum bounds the packed
    // buffer allocated below.
    if (total > src.size()) return FILE_UNSUPPORTED;

    // At most 4 GB, as pixels and bpp are limited above. It starts zeroed, so bytes that a decoder
    // does not write read as 0.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(imageBytes), 0);
    if (compression == kCompNone) {
        std::uint64_t at = 0;
        for (std::size_t i = 0; i < offsets.size() && at < imageBytes; ++i) {
            // Surplus bytes are dropped: with 100 bytes missing, a strip of 128 supplies only its
            // first 100.
            const std::uint64_t n = std::min<std::uint64_t>(counts[i], imageBytes - at);
            if (!src.readAt(offsets[i], image.data() + at, static_cast<std::size_t>(n)))
                return FILE_ERROR;
            at += n;
        }
        if (at < imageBytes) return FILE_ERROR;  // the strips hold fewer pixels than the image
    } else {
        // The strips are joined without gaps in table order. counts goes along to the LZW decoder,
        // because the joined data no longer shows where a strip ends.
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(total));
        std::uint64_t at = 0;
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            if (!src.readAt(offsets[i], packed.data() + at, counts[i])) return FILE_ERROR;
            at += counts[i];
        }
        if (compression == kCompPackBits) {
            UnpackBits(packed.data(), packed.size(), image.data(), image.size());
        } else {
            const LzwLayout layout{width, height, bpp, rowsPerStrip, static_cast<int>(predictor), bigEndian};
            const std::int32_t err = DecodeLzwStrip(layout, packed.data(), counts, image.data(), image.size());
            if (err != FILE_OK) return err;
        }
    }

    // From here on no path returns an error. A new check that can fail belongs above this line, or
    // a refused file would leave the caller's pixels half overwritten.
    std::uint16_t* out = record->pixels;
    const std::uint8_t* in = image.data();
    switch (kind) {
        case KIND_8:
            for (std::uint64_t i = 0; i < pixels; ++i) out[i] = static_cast<std::uint16_t>(in[i] << shift);
            break;
        case KIND_16: {
            // Covers the bits that upper alignment leaves empty: 15 for 12-bit data. A value such
            // as 0x0123 has some of them set, so the image must be lower-aligned.
            const std::uint16_t mask = static_cast<std::uint16_t>((1u << (16 - clampDepth(info.iBitDepth))) - 1);
            for (std::uint64_t i = 0; i < pixels; ++i) {
                const std::uint8_t* p = in + 2 * i;
                const auto v = static_cast<std::uint16_t>(bigEndian ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8));
                out[i] = v;
                // Old program versions marked lower-aligned images as upper.
                if (alignCheck && (v & mask)) {
                    // One such pixel settles it. Clearing the flag also keeps the shift after the
                    // loop from being applied.
                    info.bAlignUpper = 0;
                    alignCheck = false;
                }
            }
            break;
        }
        default: {
            const bool mosaic = info.iColor == 1;
            for (std::uint32_t y = 0; y < height; ++y) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::size_t i = std::size_t(y) * width + x;
                    const std::uint8_t* p = in + i * bpp;
                    if (mosaic) {
                        // Picks one channel per pixel in a 2 x 2 colour pattern: red and green
                        // alternate in even rows, green and blue in odd rows.
                        const int c = (y & 1) ? ((x & 1) ? 2 : 1) : ((x & 1) ? 1 : 0);
                        out[i] = static_cast<std::uint16_t>((p[c] + 100) << shift);
                    } else {
                        // The weights add up to 100, so equal channels keep their value: 200, 200,
                        // 200 gives 200.
                        out[i] = static_cast<std::uint16_t>((30 * p[0] + 59 * p[1] + 11 * p[2]) / 100);
                    }
                }
            }
            break;
        }
    }

    info.Rebuild();
    // Set after the block was taken over, so the dimensions from the directory win over those
    // stored in the block.
    info.iWidth = static_cast<std::int32_t>(width);
    // The block's flag describes how the file stores its values, keepUpperAlign how the caller
    // wants them in memory. The pixels are moved down while the flag stays set, and WriteTif16
    // makes the same distinction when it saves the record.
    info.iHeight = static_cast<std::int32_t>(height);
    if (kind == KIND_16 && info.bAlignUpper && !keepUpperAlign)
        ShiftPixels(out, static_cast<std::size_t>(pixels), 0, 16 - clampDepth(info.iBitDepth));
    record->info = info;
    return FILE_OK;
}
}  // namespace

std::int32_t ReadTifFrom(const ByteSource& src, ImageRecord* record, int keepUpperAlign) {
    // The byte image and the packed strips are allocated before the record is touched, so it is
    // still unchanged when their allocation fails.
    try {
        return readBody(src, record, keepUpperAlign);
    } catch (const std::bad_alloc&) {
        return FILE_ERROR;  // the image does not fit into memory
    }
}

std::int32_t ReadTif(const char* fileName, ImageRecord* record, int keepUpperAlign) {
    FileSource src(fileName);
    if (!src.valid()) return FILE_ERROR;
    return ReadTifFrom(src, record, keepUpperAlign);
}
