// Fuzz target: the ELF reader and the version-text parser over any bytes.
#include "os/elf_file.h"
#include "os/version_info.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nyx::os::ElfFile elf;
    if (elf.parse(data, size)) {
        std::string block;
        if (elf.section(".nyx_version", block)) {
            nyx::os::VersionNumbers v;
            nyx::os::parseVersionText(block, v);
        }
        nyx::os::ElfDynamic dyn;
        elf.dynamic(dyn);
        elf.section(".shstrtab", block);
    }
    return 0;
}
