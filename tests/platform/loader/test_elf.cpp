// ELF reader over a real library of ours and over damaged copies of it:
// every damage gives an error text, never a crash or an out-of-file read
// (the ci build runs this under AddressSanitizer).
#include "os/elf_file.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <functional>
#include <vector>

using namespace nyx::os;

namespace {

// Reads the file anew on each call, so damage done to one copy reaches neither the next case nor
// the file itself.
std::vector<std::uint8_t> libraryBytes() {
    std::string s = nyx::test::readFile(nyx::test::binDir() + "/libnyxtest_ldver1.so");
    return {s.begin(), s.end()};
}

// No bounds check is made: the offset must lie inside the buffer, so the helpers built on this
// expect an intact copy. The pointer refers into the vector, so a write through it changes the
// bytes, and resizing the vector makes it invalid.
template <class T>
T* at(std::vector<std::uint8_t>& b, std::uint64_t off) {
    return reinterpret_cast<T*>(b.data() + off);
}

Elf64_Ehdr* header(std::vector<std::uint8_t>& b) { return at<Elf64_Ehdr>(b, 0); }

// The header's e_shstrndx picks the section that holds the names; each sh_name is then an offset
// into that section's data, not into the file. The lookup must therefore come before any damage to
// the header or the name table.
Elf64_Shdr* sectionNamed(std::vector<std::uint8_t>& b, const char* name) {
    Elf64_Ehdr* eh = header(b);
    Elf64_Shdr* names = at<Elf64_Shdr>(b, eh->e_shoff + eh->e_shstrndx * sizeof(Elf64_Shdr));
    for (int i = 0; i < eh->e_shnum; ++i) {
        Elf64_Shdr* sh = at<Elf64_Shdr>(b, eh->e_shoff + i * sizeof(Elf64_Shdr));
        if (std::strcmp(at<char>(b, names->sh_offset + sh->sh_name), name) == 0) return sh;
    }
    return nullptr;
}

Elf64_Phdr* dynamicHeader(std::vector<std::uint8_t>& b) {
    Elf64_Ehdr* eh = header(b);
    for (int i = 0; i < eh->e_phnum; ++i) {
        Elf64_Phdr* ph = at<Elf64_Phdr>(b, eh->e_phoff + i * sizeof(Elf64_Phdr));
        if (ph->p_type == PT_DYNAMIC) return ph;
    }
    return nullptr;
}

// Walks the entries by file offset up to DT_NULL and returns the first with the tag, so for
// DT_NEEDED, which may occur several times, the first needed library. The file must have a
// PT_DYNAMIC header, as dynamicHeader's result is used directly.
Elf64_Dyn* dynEntry(std::vector<std::uint8_t>& b, std::int64_t tag) {
    Elf64_Phdr* ph = dynamicHeader(b);
    for (auto* d = at<Elf64_Dyn>(b, ph->p_offset); d->d_tag != DT_NULL; ++d)
        if (d->d_tag == tag) return d;
    return nullptr;
}

}  // namespace

TEST(ElfReader, ReadsSectionAndDynamicFromFileAndBuffer) {
    std::vector<std::uint8_t> bytes = libraryBytes();
    ASSERT_GT(bytes.size(), 1000u);
    ElfFile fromFile, fromBuffer;
    ASSERT_TRUE(fromFile.open(nyx::test::binDir() + "/libnyxtest_ldver1.so")) << fromFile.error();
    ASSERT_TRUE(fromBuffer.parse(bytes.data(), bytes.size())) << fromBuffer.error();
    for (ElfFile* elf : {&fromFile, &fromBuffer}) {
        EXPECT_TRUE(elf->matchesHost());
        EXPECT_EQ(elf->type(), ET_DYN);
        std::string block;
        ASSERT_TRUE(elf->section(".nyx_version", block));
        // A backward search from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(block.rfind("ProductVersion=1.3.9.99\n", 0), 0u) << block;
        // A section that does not exist gives false but leaves the error text empty, which sets
        // plain absence apart from damage.
        EXPECT_FALSE(elf->section(".no_such_section", block));
        EXPECT_EQ(elf->error(), "");
        ElfDynamic dyn;
        ASSERT_TRUE(elf->dynamic(dyn)) << elf->error();
        EXPECT_TRUE(dyn.present);
        EXPECT_EQ(dyn.soname, "libnyxtest_ldver1.so");
        EXPECT_EQ(dyn.runpath, "$ORIGIN");
        EXPECT_NE(std::find(dyn.needed.begin(), dyn.needed.end(), "libc.so.6"), dyn.needed.end());
    }
}

TEST(ElfReader, TruncatedFilesGiveErrors) {
    std::vector<std::uint8_t> bytes = libraryBytes();
    // The section headers sit at the end, so every cut loses them.
    for (std::size_t len : {std::size_t(0), std::size_t(3), std::size_t(16), std::size_t(63), std::size_t(64),
                            std::size_t(65), bytes.size() / 2, bytes.size() - 1}) {
        // The lengths step round the 64-byte ELF64 header: 63 lacks its last byte, 64 holds the
        // header and nothing more. Length 0 may pass a null pointer.
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(len));
        ElfFile elf;
        EXPECT_FALSE(elf.parse(cut.data(), cut.size())) << len;
        EXPECT_FALSE(elf.error().empty()) << len;
        std::string s;
        ElfDynamic d;
        // After a failed parse the queries must fail too, not answer from half-read headers.
        EXPECT_FALSE(elf.section(".nyx_version", s));
        EXPECT_FALSE(elf.dynamic(d));
    }
}

TEST(ElfReader, DamagedFieldsGiveErrors) {
    using Damage = std::function<void(std::vector<std::uint8_t>&)>;
    // The first step that must notice the damage; for the two later stages the open itself has to
    // succeed.
    enum Stage { Open, Section, Dynamic };
    // Offsets near 2^64 test for wrapped sums: e_shoff of ~0 - 8 plus the table size comes out
    // small, and a plain comparison with the file size would accept it. The needed name is set to
    // exactly DT_STRSZ, the first offset outside the string table. Retagging DT_STRTAB as DT_DEBUG
    // removes the entry without shortening the list.
    const struct {
        const char* what;
        Stage failsAt;
        Damage damage;
    } cases[] = {
        {"bad magic", Open, [](auto& b) { b[1] = 'X'; }},
        {"32-bit class", Open, [](auto& b) { b[EI_CLASS] = ELFCLASS32; }},
        {"big-endian", Open, [](auto& b) { b[EI_DATA] = ELFDATA2MSB; }},
        {"section table past the end", Open, [](auto& b) { header(b)->e_shoff = b.size() - 10; }},
        {"section table offset wraps", Open, [](auto& b) { header(b)->e_shoff = ~0ull - 8; }},
        {"too many sections", Open, [](auto& b) { header(b)->e_shnum = 0xfff0; }},
        {"small section entries", Open, [](auto& b) { header(b)->e_shentsize = 8; }},
        {"program headers past the end", Open, [](auto& b) { header(b)->e_phoff = b.size(); }},
        {"name table index", Section, [](auto& b) { header(b)->e_shstrndx = header(b)->e_shnum + 3; }},
        {"section data past the end", Section,
         [](auto& b) { sectionNamed(b, ".nyx_version")->sh_offset = b.size() - 4; }},
        {"section size wraps", Section, [](auto& b) { sectionNamed(b, ".nyx_version")->sh_size = ~0ull; }},
        {"name table past the end", Section,
         [](auto& b) { sectionNamed(b, ".shstrtab")->sh_offset = b.size() + 100; }},
        {"dynamic past the end", Dynamic, [](auto& b) { dynamicHeader(b)->p_offset = b.size() - 8; }},
        {"string table not loaded", Dynamic, [](auto& b) { dynEntry(b, DT_STRTAB)->d_un.d_ptr = 0x7fff0000000ull; }},
        {"string table too long", Dynamic, [](auto& b) { dynEntry(b, DT_STRSZ)->d_un.d_val = b.size(); }},
        {"needed name offset", Dynamic,
         [](auto& b) { dynEntry(b, DT_NEEDED)->d_un.d_val = dynEntry(b, DT_STRSZ)->d_un.d_val; }},
        {"no string table", Dynamic, [](auto& b) { dynEntry(b, DT_STRTAB)->d_tag = DT_DEBUG; }},
    };
    {
        // the damages below change these entries: the library has each of them
        std::vector<std::uint8_t> bytes = libraryBytes();
        ASSERT_NE(sectionNamed(bytes, ".nyx_version"), nullptr);
        ASSERT_NE(sectionNamed(bytes, ".shstrtab"), nullptr);
        ASSERT_NE(dynamicHeader(bytes), nullptr);
        for (std::int64_t tag : {DT_STRTAB, DT_STRSZ, DT_NEEDED}) ASSERT_NE(dynEntry(bytes, tag), nullptr) << tag;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> bytes = libraryBytes();
        c.damage(bytes);
        ElfFile elf;
        bool opened = elf.parse(bytes.data(), bytes.size());
        ASSERT_EQ(opened, c.failsAt != Open) << elf.error();
        std::string s;
        ElfDynamic d;
        if (c.failsAt == Section) {
            EXPECT_FALSE(elf.section(".nyx_version", s));
            EXPECT_TRUE(elf.dynamic(d)) << "the dynamic section is intact";
            // Asked again so that a failed call is the last one: the error check after the
            // branches then does not depend on what the good dynamic call did to the text.
            EXPECT_FALSE(elf.section(".nyx_version", s));
        } else if (c.failsAt == Dynamic) {
            EXPECT_TRUE(elf.section(".nyx_version", s));
            EXPECT_FALSE(elf.dynamic(d));
        }
        EXPECT_FALSE(elf.error().empty());
    }
}
