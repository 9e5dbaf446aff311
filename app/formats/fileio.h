// File access shared by the single-image readers and writers: result codes,
// a bounded byte source (a file or memory) and an output file that removes
// itself unless it was completed.
#pragma once

#include "formats/fileresult.h"
#include "os/files.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nyx::formats {

// Reads from a file or a memory block. Every read states offset and length
// and fails unless all of it lies inside the source.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // True when all n bytes at offset were read.
    virtual bool readAt(std::uint64_t offset, void* dst, std::size_t n) const = 0;
    // Reads up to n bytes; returns how many were read.
    std::size_t readSome(std::uint64_t offset, void* dst, std::size_t n) const;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, std::size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool readAt(std::uint64_t offset, void* dst, std::size_t n) const override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// A file opened for reading; valid() is false when it could not be opened.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const char* path);
    // An open descriptor the caller keeps; reading does not move its position.
    static FileSource borrow(int fd);
    ~FileSource() override;
    FileSource(FileSource&& other) noexcept;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    FileSource& operator=(FileSource&&) = delete;

    bool valid() const { return fd_ >= 0; }
    std::uint64_t size() const override { return size_; }
    bool readAt(std::uint64_t offset, void* dst, std::size_t n) const override;

    // The first kHead bytes are read once, with the first read that lies
    // within them: a reader that looks at a header several times (its size,
    // then the whole of it) costs one read of the disk, not one per look.
    static constexpr std::size_t kHead = 1024;

private:
    FileSource() = default;
    int fd_ = -1;
    bool owned_ = false;
    std::uint64_t size_ = 0;
    mutable std::size_t headHeld_ = 0;  // bytes of head_ read (0: not yet)
    mutable std::uint8_t head_[kHead];
};

// A file written anew. Unless commit() succeeds, what this writer made is
// removed again and a file that was at the path before is left whole (the
// new content goes beside it and replaces it only at a successful commit).
class OutputFile {
public:
    explicit OutputFile(const char* path);
    ~OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool valid() const { return fd_ >= 0; }
    // False on an error or a short write (nothing is then kept at the end).
    bool write(const void* data, std::size_t n);
    // Two pieces one after the other in one call (a header and its data):
    // the disk sees one sequential write. Same result as two write()s.
    bool write2(const void* a, std::size_t na, const void* b, std::size_t nb);
    // Closes the file and puts it in place; true when everything was written
    // and the close succeeded.
    bool commit();

private:
    std::optional<nyx::os::ReplacingFile> file_;
    int fd_ = -1;
    bool failed_ = false;
};

// Little-endian stores into a byte buffer.
inline void putU16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putU32(std::uint8_t* p, std::uint32_t v) {
    putU16(p, v & 0xFFFF);
    putU16(p + 2, v >> 16);
}
inline std::uint32_t getU32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace nyx::formats
