#include "metadata.h"

#include "nyx_structures.h"

#include <cstring>

namespace nyx::sdk {

namespace {

constexpr WORD kRecord = NYX_METADATA_RECORD_SIZE;

WORD word(const BYTE* b, std::size_t i) { return static_cast<WORD>(b[2 * i] | (b[2 * i + 1] << 8)); }
void setWord(BYTE* b, std::size_t i, WORD v) {
    b[2 * i] = static_cast<BYTE>(v);
    b[2 * i + 1] = static_cast<BYTE>(v >> 8);
}

// Bytes 1, 3, ..., 57 (odd) or 0, 2, ..., 56 (even) all zero.
bool zeroBytes(const BYTE* b, std::size_t first) {
    for (std::size_t i = first; i < kRecord; i += 2)
        if (b[i] != 0) return false;
    return true;
}

}  // namespace

MetadataResult extractMetadata(BYTE* b, bool lowByteForm) {
    // Low-byte form: move every byte into the pixel's high byte first, so
    // that one extraction serves both alignments.
    if (lowByteForm && zeroBytes(b, 1) && word(b, 0) == kRecord && word(b, 1) != (NYX_METADATA_VERSION_MARK | 1u)) {
        for (std::size_t i = 0; i < kRecord; ++i) setWord(b, i, static_cast<WORD>(word(b, i) << 8));
    }
    const WORD pixelFormSize = static_cast<WORD>(b[1] | (b[3] << 8));
    if (pixelFormSize != kRecord && word(b, 0) != kRecord) return MetadataResult::NoRecord;
    if (pixelFormSize == kRecord && zeroBytes(b, 0)) {
        for (std::size_t i = 0; i < kRecord; ++i) b[i] = b[2 * i + 1];
    }
    setWord(b, 1, static_cast<WORD>(word(b, 1) | NYX_METADATA_VERSION_MARK));
    return MetadataResult::Ok;
}

}  // namespace nyx::sdk
