/*
 * Asks the processor through CPUID for its brand and features, and the kernel's text file for its
 * processor name. On other architectures the CPUID functions give "" and false.
 */
#include "machine.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace nyx::test {

std::string cpuidBrandString() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Leaf 0x80000000 returns the highest extended leaf in EAX; below 0x80000004 the brand leaves
    // are incomplete.
    if (!__get_cpuid(0x80000000u, &a, &b, &c, &d) || a < 0x80000004u) return "";
    // Three leaves of 16 bytes make 48, and the zeroed last byte ends the string.
    char brand[49] = {};
    for (unsigned i = 0; i < 3; ++i) {
        __get_cpuid(0x80000002u + i, &a, &b, &c, &d);
        const unsigned regs[4] = {a, b, c, d};
        std::memcpy(brand + 16 * i, regs, 16);
    }
    std::string s(brand);
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
#else
    return "";
#endif
}

bool cpuidHasTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) && (d & (1u << 4)) != 0;
#else
    return false;
#endif
}

std::string kernelProcessorName() {
    const char* seam = std::getenv("NYX_TEST_CPUINFO");
    std::ifstream f(seam && *seam ? seam : "/proc/cpuinfo");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string v = line.substr(colon + 1);
        // A value of blanks only is erased whole, because find_first_not_of then returns npos.
        v.erase(0, v.find_first_not_of(" \t"));
        return v;
    }
    return "";
}

}  // namespace nyx::test
