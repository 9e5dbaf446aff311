/*
 * Reads ELF headers, named sections and dynamic entries from either an open file or a copied
 * buffer. Opening or parsing first runs the header check, which stores the table positions and
 * sets valid_; the section and dynamic lookups refuse to work without it. Bytes are fetched
 * through one bounds-checked read that hides which source is in use. Failures leave a text in
 * error_ and return false, and one object can be reused for another file, which replaces the
 * earlier one.
 */
#include "os/elf_file.h"

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the ELF reader maps little-endian structures directly");

namespace nyx::os {

ElfFile::ElfFile() = default;

ElfFile::~ElfFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool ElfFile::fail(const char* what) {
    error_ = what;
    return false;
}

// A non-negative fd_ selects the file, otherwise buf_ is the source. Testing off first keeps size_
// - off from wrapping, which a plain off + len could do: with size 100, off 90 and len 20, 20
// exceeds the 10 bytes left and the read is refused.
bool ElfFile::readAt(std::uint64_t off, void* dst, std::uint64_t len) {
    if (off > size_ || len > size_ - off) return false;
    if (fd_ < 0) {
        if (len) std::memcpy(dst, buf_.data() + off, len);
        return true;
    }
    auto* p = static_cast<char*>(dst);
    while (len > 0) {
        ssize_t n = ::pread(fd_, p, len, static_cast<off_t>(off));
        // A signal before any byte arrived is no error; the same range is asked for again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // shrank under us or I/O error
        p += n;
        off += static_cast<std::uint64_t>(n);
        len -= static_cast<std::uint64_t>(n);
    }
    return true;
}

bool ElfFile::open(const std::string& path) {
    if (fd_ >= 0) ::close(fd_);
    buf_.clear();
    error_.clear();
    valid_ = false;
    size_ = 0;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // never hang on a FIFO
    if (fd_ < 0) {
        error_ = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // On failure the descriptor stays in fd_; the next open or parse, or the destructor, closes
    // it.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return fail("not a regular file");
    size_ = static_cast<std::uint64_t>(st.st_size);
    return checkHeader();
}

bool ElfFile::parse(const void* data, std::size_t size) {
    if (fd_ >= 0) ::close(fd_);
    // Without this readAt would go on using the closed descriptor instead of the buffer.
    fd_ = -1;
    error_.clear();
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Null data counts as an empty buffer whatever the size says, and the header check then
    // reports it as too short.
    buf_.assign(p, p + (p ? size : 0));
    size_ = buf_.size();
    return checkHeader();
}

bool ElfFile::checkHeader() {
    valid_ = false;
    Elf64_Ehdr eh{};
    // The identification bytes are read on their own first, so that a small file of another kind
    // is reported as not ELF rather than as truncated.
    if (!readAt(0, &eh, EI_NIDENT)) return fail("file too short for an ELF header");
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) return fail("not an ELF file");
    if (eh.e_ident[EI_CLASS] != ELFCLASS64) return fail("not a 64-bit ELF file");
    if (eh.e_ident[EI_DATA] != ELFDATA2LSB) return fail("not a little-endian ELF file");
    if (!readAt(0, &eh, sizeof eh)) return fail("truncated ELF header");
    machine_ = eh.e_machine;
    type_ = eh.e_type;
    phoff_ = eh.e_phoff;
    shoff_ = eh.e_shoff;
    phnum_ = eh.e_phnum;
    shnum_ = eh.e_shnum;
    shstrndx_ = eh.e_shstrndx;
    phentsize_ = eh.e_phentsize;
    shentsize_ = eh.e_shentsize;

    if (phnum_ > 0) {
        // Entries larger than the structure are accepted: the tables are walked in steps of the
        // stated entry size, and only the known leading part is read.
        if (phentsize_ < sizeof(Elf64_Phdr)) return fail("bad program header size");
        // A 32-bit count times a 16-bit size fits in 64 bits, so the product cannot wrap.
        if (phoff_ > size_ || std::uint64_t(phnum_) * phentsize_ > size_ - phoff_)
            return fail("program headers lie outside the file");
    }
    if (shoff_ != 0) {
        if (shentsize_ < sizeof(Elf64_Shdr)) return fail("bad section header size");
        Elf64_Shdr first{};
        if (!readAt(shoff_, &first, sizeof first)) return fail("section headers lie outside the file");
        // Very large counts and indexes live in the first section header.
        if (shnum_ == 0) {
            // shnum_ has 32 bits; a larger count would be cut by the cast below.
            if (first.sh_size > 0xffffffffull) return fail("bad section count");
            shnum_ = static_cast<std::uint32_t>(first.sh_size);
        }
        if (shstrndx_ == SHN_XINDEX) shstrndx_ = first.sh_link;
        // The successful read of the first header proved shoff_ is within the file, so the
        // subtraction cannot wrap.
        if (std::uint64_t(shnum_) * shentsize_ > size_ - shoff_) return fail("section headers lie outside the file");
    } else {
        shnum_ = 0;
    }
    valid_ = true;
    return true;
}

// Compares a field that is stored only after the identification checks pass, so the answer
// describes the current file only after a successful open or parse. On other architectures no file
// matches.
bool ElfFile::matchesHost() const {
#if defined(__x86_64__)
    return machine_ == EM_X86_64;
#elif defined(__aarch64__)
    return machine_ == EM_AARCH64;
#else
    return false;
#endif
}

bool ElfFile::section(const std::string& name, std::string& out) {
    out.clear();
    if (!valid_) return fail("no ELF file open");
    // Cleared here so that a plain false at the end, with no text, means the section is absent.
    error_.clear();
    if (shnum_ == 0) return false;
    if (shstrndx_ >= shnum_) return fail("section name table index out of range");
    Elf64_Shdr strh{};
    if (!readAt(shoff_ + std::uint64_t(shstrndx_) * shentsize_, &strh, sizeof strh)) return fail("truncated section header");
    if (strh.sh_type == SHT_NOBITS) return fail("section name table has no data");
    std::string names;
    // The size is checked before the resize, so a garbage value cannot ask for more memory than
    // the file has bytes.
    if (strh.sh_offset > size_ || strh.sh_size > size_ - strh.sh_offset) return fail("section name table lies outside the file");
    names.resize(strh.sh_size);
    if (!readAt(strh.sh_offset, names.data(), names.size())) return fail("cannot read section name table");

    for (std::uint32_t i = 0; i < shnum_; ++i) {
        Elf64_Shdr sh{};
        if (!readAt(shoff_ + std::uint64_t(i) * shentsize_, &sh, sizeof sh)) return fail("truncated section header");
        if (sh.sh_name >= names.size()) continue;  // a broken name matches nothing
        const char* nm = names.c_str() + sh.sh_name;
        std::size_t maxLen = names.size() - sh.sh_name;
        // A name that reaches the end of the table without a terminator is skipped, not compared.
        if (strnlen(nm, maxLen) == maxLen || name != nm) continue;
        if (sh.sh_type == SHT_NOBITS) return true;  // present, no bytes in the file
        if (sh.sh_offset > size_ || sh.sh_size > size_ - sh.sh_offset) return fail("section lies outside the file");
        out.resize(sh.sh_size);
        if (!readAt(sh.sh_offset, out.data(), out.size())) {
            out.clear();
            return fail("cannot read section");
        }
        return true;
    }
    return false;
}

// Works from program headers alone, so a file stripped of its section headers can still be read.
// The first pass collects the loaded segments and the first dynamic segment, the second the tags,
// and the last resolves the strings.
bool ElfFile::dynamic(ElfDynamic& out) {
    out = ElfDynamic{};
    if (!valid_) return fail("no ELF file open");
    error_.clear();
    std::vector<Elf64_Phdr> loads;
    Elf64_Phdr dyn{};
    bool haveDyn = false;
    for (std::uint32_t i = 0; i < phnum_; ++i) {
        Elf64_Phdr ph{};
        if (!readAt(phoff_ + std::uint64_t(i) * phentsize_, &ph, sizeof ph)) return fail("truncated program header");
        if (ph.p_type == PT_LOAD) loads.push_back(ph);
        if (ph.p_type == PT_DYNAMIC && !haveDyn) {
            dyn = ph;
            haveDyn = true;
        }
    }
    if (!haveDyn) return true;
    out.present = true;
    if (dyn.p_offset > size_ || dyn.p_filesz > size_ - dyn.p_offset) return fail("dynamic section lies outside the file");

    std::uint64_t strtab = 0, strsz = 0;
    bool haveStrtab = false, haveStrsz = false;
    // Offsets are kept until the loop ends because the string table's address and size may come
    // after the entries that refer to it.
    std::vector<std::pair<std::int64_t, std::uint64_t>> strings;  // tag, offset in the string table
    // An incomplete entry at the end is ignored: 40 bytes hold two entries of 16.
    for (std::uint64_t n = 0; n < dyn.p_filesz / sizeof(Elf64_Dyn); ++n) {
        Elf64_Dyn d{};
        if (!readAt(dyn.p_offset + n * sizeof d, &d, sizeof d)) return fail("truncated dynamic section");
        if (d.d_tag == DT_NULL) break;
        switch (d.d_tag) {
            case DT_STRTAB: strtab = d.d_un.d_ptr; haveStrtab = true; break;
            case DT_STRSZ: strsz = d.d_un.d_val; haveStrsz = true; break;
            case DT_NEEDED:
            case DT_RUNPATH:
            case DT_RPATH:
            case DT_SONAME: strings.emplace_back(d.d_tag, d.d_un.d_val); break;
            default: break;
        }
    }
    // A dynamic segment that names no strings needs no string table.
    if (strings.empty()) return true;
    if (!haveStrtab || !haveStrsz) return fail("dynamic section has no string table");

    // DT_STRTAB is an address: find the loaded segment that holds it.
    std::uint64_t strOff = 0;
    bool mapped = false;
    for (const auto& ph : loads) {
        // Only the part backed by file bytes counts, hence p_filesz. For a segment at address
        // 0x400000 and file offset 0x1000, a table at 0x400300 has rel 0x300 and so lies at file
        // offset 0x1300.
        if (strtab >= ph.p_vaddr && strtab - ph.p_vaddr < ph.p_filesz) {
            std::uint64_t rel = strtab - ph.p_vaddr;
            // Leaves mapped false, so the failure below reports it; it also guarantees strOff <=
            // size_ for the subtraction that follows.
            if (ph.p_offset > size_ || rel > size_ - ph.p_offset) break;
            strOff = ph.p_offset + rel;
            mapped = true;
            break;
        }
    }
    if (!mapped) return fail("dynamic string table is not in a loaded segment");
    if (strsz > size_ - strOff) return fail("dynamic string table lies outside the file");
    std::string table(strsz, '\0');
    if (!readAt(strOff, table.data(), strsz)) return fail("cannot read dynamic string table");

    for (const auto& [tag, off] : strings) {
        if (off >= table.size()) return fail("dynamic string offset out of range");
        const char* s = table.c_str() + off;
        std::size_t maxLen = table.size() - off;
        std::size_t len = strnlen(s, maxLen);
        // No terminator was found before the table's end, so the string would run past it.
        if (len == maxLen) return fail("unterminated dynamic string");
        std::string v(s, len);
        // Needed libraries add up in file order, while for the other tags a later entry replaces
        // an earlier one.
        if (tag == DT_NEEDED) out.needed.push_back(std::move(v));
        else if (tag == DT_RUNPATH) out.runpath = std::move(v);
        else if (tag == DT_RPATH) out.rpath = std::move(v);
        else out.soname = std::move(v);
    }
    return true;
}

}  // namespace nyx::os
