// A small reader for 64-bit little-endian ELF files: named sections and the
// dynamic section's needed libraries and search paths. It reads from a file
// (only the parts asked for) or from a byte buffer, and checks every offset
// and size against the file size, so truncated or garbage files give an
// error text instead of a crash.
#pragma once

#include "os/export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nyx::os {

struct ElfDynamic {
    bool present = false;               // the file has a PT_DYNAMIC segment
    std::vector<std::string> needed;    // DT_NEEDED, in file order
    std::string runpath;                // DT_RUNPATH (raw, ':'-separated)
    std::string rpath;                  // DT_RPATH (raw)
    std::string soname;                 // DT_SONAME
};

class NYXPLAT_API ElfFile {
public:
    ElfFile();
    ~ElfFile();
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    // Opens a file and checks its header and header tables; false with error() set.
    bool open(const std::string& path);
    // The same over a copy of a byte buffer.
    bool parse(const void* data, std::size_t size);

    const std::string& error() const { return error_; }
    std::uint16_t machine() const { return machine_; }
    std::uint16_t type() const { return type_; }
    // True when the file is built for the machine this process runs on.
    bool matchesHost() const;

    // Contents of the first section with this name. False when it is absent
    // (error() empty) or cannot be read (error() says why).
    bool section(const std::string& name, std::string& out);
    // The dynamic section; false with error() set when it is malformed.
    // A file without one answers true with present == false.
    bool dynamic(ElfDynamic& out);

private:
    bool readAt(std::uint64_t off, void* dst, std::uint64_t len);
    bool fail(const char* what);
    bool checkHeader();

    bool valid_ = false;
    int fd_ = -1;
    std::vector<std::uint8_t> buf_;
    std::uint64_t size_ = 0;
    std::string error_;
    std::uint16_t machine_ = 0, type_ = 0;
    std::uint64_t phoff_ = 0, shoff_ = 0;
    std::uint32_t phnum_ = 0, shnum_ = 0, shstrndx_ = 0;
    std::uint16_t phentsize_ = 0, shentsize_ = 0;
};

}  // namespace nyx::os
