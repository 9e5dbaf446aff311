/*
 * Checks how CCpuInfo turns raw CPUID answers into a processor name, cache sizes, feature flags
 * and a clock rate. A test fills the leaf table of a FakeCpuid, hands it to the constructor and
 * then asks the getters; where the table changes later, a new CCpuInfo is built to see the change.
 * The highest leaf numbers in leaves 0 and 0x80000000 matter as much as the data, since they tell
 * which other leaves exist. Only the last test asks the real processor, so its path depends on the
 * machine.
 */
#include "services/cpuinfo.h"

#include "machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// CPUID answers from a table; leaves that are not listed answer zeros.
class FakeCpuid : public CpuidSource {
public:
    bool supported = true;
    // Keyed by the leaf alone: asking for the same leaf again gives the same registers.
    std::map<std::uint32_t, CpuidRegs> leaves;

    bool Supported() const override { return supported; }
    CpuidRegs Query(std::uint32_t leaf) const override {
        auto it = leaves.find(leaf);
        return it == leaves.end() ? CpuidRegs{} : it->second;
    }

    // CPUID spreads the vendor text over EBX, EDX and ECX in that order: "GenuineIntel" becomes
    // "Genu", "ineI" and "ntel". The array type accepts exactly 12 characters plus the terminator,
    // so a literal of another length does not compile. EAX = 2 makes leaf 2 the highest basic
    // leaf, which keeps the cache descriptors within reach.
    void vendor(const char (&v)[13]) {
        CpuidRegs r;
        r.eax = 2;
        std::memcpy(&r.ebx, v, 4);
        std::memcpy(&r.edx, v + 4, 4);
        std::memcpy(&r.ecx, v + 8, 4);
        leaves[0] = r;
    }
    // Signature without the time-stamp counter, so no clock is measured.
    void signature(int family, int model, int extFamily = 0, std::uint32_t edx = 0) {
        CpuidRegs r;
        // Model goes to bits 4-7, family to bits 8-11, extended family to bit 20 and up:
        // signature(15, 1, 8) gives 0x00800F10. A model above 15 would spill into the family bits.
        r.eax = static_cast<std::uint32_t>(model << 4 | family << 8 | extFamily << 20);
        r.edx = edx & ~(1u << 4);
        leaves[1] = r;
    }
    // Spreads 48 bytes over leaves 0x80000002 to 0x80000004, 16 bytes each. Leaf 0x80000000 is
    // left alone, so a test that wants the string to be read must itself put at least 0x80000004
    // in that leaf's EAX.
    void brand(const char* text) {
        char b[48] = {};
        // strncpy fills the rest with zeros; a text of 48 characters or more gets no terminator,
        // which is harmless because the block is copied out by length.
        std::strncpy(b, text, sizeof b);
        for (std::uint32_t i = 0; i < 3; ++i) {
            CpuidRegs r;
            std::memcpy(&r.eax, b + 16 * i, 4);
            std::memcpy(&r.ebx, b + 16 * i + 4, 4);
            std::memcpy(&r.ecx, b + 16 * i + 8, 4);
            std::memcpy(&r.edx, b + 16 * i + 12, 4);
            leaves[0x80000002u + i] = r;
        }
    }
};

// Leaf 0x80000000 is not listed in these runs and answers zero, so no brand string is on offer and
// the names must follow from vendor, family and model. Rows with an "Unknown ..." name pin the
// fallback for models or families that have no entry.
TEST(CpuInfo, VendorAndFamilyTable) {
    const struct {
        char vendor[13];
        int family, model, extFamily;
        const char* name;
    } cases[] = {
        {"AuthenticAMD", 4, 3, 0, "80486DX2"},
        {"AMD ISBETTER", 4, 15, 0, "5x86WB"},
        {"AuthenticAMD", 5, 6, 0, "K6 (0.30 µm)"},
        {"AuthenticAMD", 6, 2, 0, "Athlon™ (0.18 µm)"},
        {"AuthenticAMD", 6, 12, 0, "Unknown K7 family"},
        {"AuthenticAMD", 9, 0, 0, "Unknown AMD family"},
        {"GenuineIntel", 3, 0, 0, "Newer i80386 family"},
        {"GenuineIntel", 4, 6, 0, "Unknown 80486 family"},
        {"GenuineIntel", 5, 8, 0, "P55C (0.25µm)"},
        {"GenuineIntel", 5, 5, 0, "Unknown Pentium® family"},
        {"GenuineIntel", 6, 11, 0, "Pentium® III (0.13 µm) With 256 Or 512 KB On-Die L2 Cache "},
        {"GenuineIntel", 6, 14, 0, "Unknown P6 family"},
        {"GenuineIntel", 7, 0, 0, "Intel Merced (IA-64)"},
        {"GenuineIntel", 15, 2, 0, "Pentium® IV (0.13 µm)"},
        {"GenuineIntel", 15, 3, 0, "Unknown Pentium 4 family"},
        {"GenuineIntel", 15, 0, 1, "Intel McKinley (IA-64)"},
        {"GenuineIntel", 15, 0, 2, ""},
        {"GenuineIntel", 9, 0, 0, "Unknown Intel family"},
        {"Geode By NSC", 4, 0, 0, "Cx486SLC \\ DLC \\ Cx486S A-Step"},
        {"UMC UMC UMC ", 4, 2, 0, "U5S"},
        {"UMC UMC UMC ", 5, 1, 0, "Unknown UMC family"},
        {"CyrixInstead", 4, 9, 0, "5x86"},
        {"CyrixInstead", 5, 4, 0, "MediaGX GXm"},
        {"CyrixInstead", 6, 7, 0, "WinChip C5B\\C5C Core"},
        {"CyrixInstead", 6, 1, 0, "Unknown 6x86MX\\Cyrix III family"},
        {"CyrixInstead", 7, 0, 0, "Unknown Cyrix family"},
        {"NexGenDriven", 5, 0, 0, "Nx586 or Nx586FPU"},
        {"NexGenDriven", 6, 0, 0, "Unknown NexGen family"},
        {"CentaurHauls", 5, 9, 0, "C3"},
        {"CentaurHauls", 6, 6, 0, "VIA Cyrix III - Samuel"},
        {"CentaurHauls", 6, 7, 0, "Unknown IDT\\Centaur family"},
        {"RiseRiseRise", 5, 2, 0, "mP6 (0.18 µm)"},
        {"RiseRiseRise", 6, 2, 0, "Unknown Rise family"},
        {"GenuineTMx86", 5, 4, 0, "Crusoe TM3x00 and TM5x00"},
        {"TransmetaCPU", 5, 7, 0, "Unknown Crusoe family"},
        {"TransmetaCPU", 6, 0, 0, "Unknown Transmeta family"},
        {"SomeoneElse!", 6, 0, 0, "Unknown family"},
    };
    for (const auto& c : cases) {
        FakeCpuid cpu;
        cpu.vendor(c.vendor);
        cpu.signature(c.family, c.model, c.extFamily);
        CCpuInfo info(cpu);
        EXPECT_STREQ(info.GetName(), c.name) << c.vendor << " family " << c.family << " model " << c.model;
        EXPECT_EQ(info.GetClockMHz(), -1);
    }
}

TEST(CpuInfo, AthlonNameFollowsTheMultiprocessorFlag) {
    for (bool mp : {true, false}) {
        FakeCpuid cpu;
        cpu.vendor("AuthenticAMD");
        cpu.signature(6, 8);
        cpu.leaves[0x80000000u].eax = 0x80000001u;  // extended flags, but no brand string
        // Extended EDX flags: bit 19 is multiprocessor capable, 22 the AMD MMX extensions, 31
        // 3DNow!. Bit 30, extended 3DNow!, stays clear for the negative check below.
        cpu.leaves[0x80000001u].edx = (mp ? 1u << 19 : 0u) | 1u << 22 | 1u << 31;
        CCpuInfo info(cpu);
        EXPECT_STREQ(info.GetName(), mp ? "Athlon™ MP (Thoroughbred core)" : "Athlon™ XP (Thoroughbred core)");
        EXPECT_EQ(info.HasFeature(CCpuInfo::CPU_MP_CAPABLE), mp);
        EXPECT_TRUE(info.HasFeature(CCpuInfo::CPU_MMX_EXT_VENDOR));
        // Leaf 1 reports no SSE here, so this general flag can only follow from the vendor's bit
        // 22.
        EXPECT_TRUE(info.HasFeature(CCpuInfo::CPU_MMX_EXT));
        EXPECT_TRUE(info.HasFeature(CCpuInfo::CPU_3DNOW));
        EXPECT_FALSE(info.HasFeature(CCpuInfo::CPU_3DNOW_EXT));
    }
}

TEST(CpuInfo, AmdCachesFromTheExtendedLeaves) {
    FakeCpuid cpu;
    cpu.vendor("AuthenticAMD");
    cpu.signature(15, 1, 8);
    cpu.leaves[0x80000000u].eax = 0x80000008u;
    // The top byte of ECX is the L1 data cache and that of EDX the L1 instruction cache, both in
    // KB; the L1 size is their sum, 64 + 32 = 96. The L2 size is the upper half of ECX in leaf
    // 0x80000006.
    cpu.leaves[0x80000005u].ecx = 64u << 24;
    cpu.leaves[0x80000005u].edx = 32u << 24;
    cpu.leaves[0x80000006u].ecx = 512u << 16;
    cpu.brand("AMD Test Processor      ");
    CCpuInfo info(cpu);
    EXPECT_EQ(info.GetCacheSize(CCpuInfo::CPU_L1_CACHE), 96);
    EXPECT_EQ(info.GetCacheSize(CCpuInfo::CPU_L2_CACHE), 512);
    EXPECT_EQ(info.GetCacheSize(CCpuInfo::CPU_L3_CACHE), -1);
    EXPECT_TRUE(info.HasFeature(CCpuInfo::CPU_L2_CACHE));
    EXPECT_FALSE(info.HasFeature(CCpuInfo::CPU_L3_CACHE));
    EXPECT_STREQ(info.GetName(), "AMD Test Processor      ");  // only Intel names lose blanks
}

// The value in leaf 0x80000000 is below 0x80000000, so it must not be taken for a highest extended
// leaf. Name and caches then come from the tables and from leaf 2, where L1 is the sum of both
// halves, 16 + 16 = 32.
TEST(CpuInfo, OldP6UsesTheTableAndLeafTwoDescriptors) {
    FakeCpuid cpu;
    cpu.vendor("GenuineIntel");
    cpu.signature(6, 14);
    // An old P6 answers 0x80000000 with a basic leaf's values.
    cpu.leaves[0x80000000u].eax = 0x03020101u;
    cpu.leaves[2].eax = 0x03020101u;   // one round; TLB descriptors 01 02 03
    cpu.leaves[2].edx = 0x220C0843u;   // L2 512, L1i 16, L1d 16, L3 512
    {
        CCpuInfo info(cpu);
        EXPECT_STREQ(info.GetName(), "Unknown P6 family");
        EXPECT_EQ(info.GetCacheSize(CCpuInfo::CPU_L1_CACHE), 32);
        EXPECT_EQ(info.GetCacheSize(CCpuInfo::CPU_L2_CACHE), 512);
        EXPECT_EQ(info.GetCacheSize(CCpuInfo::CPU_L3_CACHE), 512);
    }
    // One unknown descriptor makes all three sizes unknown, although EDX still holds the four
    // valid ones.
    cpu.leaves[2].ebx = 0x000000FFu;  // a descriptor outside the tables
    {
        CCpuInfo info(cpu);
        EXPECT_EQ(info.GetCacheSize(CCpuInfo::CPU_L1_CACHE), -1);
        EXPECT_EQ(info.GetCacheSize(CCpuInfo::CPU_L2_CACHE), -1);
        EXPECT_EQ(info.GetCacheSize(CCpuInfo::CPU_L3_CACHE), -1);
        EXPECT_FALSE(info.HasFeature(CCpuInfo::CPU_L1_CACHE | CCpuInfo::CPU_L2_CACHE | CCpuInfo::CPU_L3_CACHE));
    }
}

// The low byte of EAX asks for two rounds, and the fake gives the same descriptors in both. The
// expected sizes are still 12 and 2048, so repeated descriptors must not add up. The trace cache
// is reported as L1, in K micro-ops.
TEST(CpuInfo, DescriptorRoundsAndTraceCache) {
    FakeCpuid cpu;
    cpu.vendor("GenuineIntel");
    cpu.signature(15, 2);
    cpu.leaves[2].eax = 0x00007002u;  // two rounds; a 12K-op trace cache
    cpu.leaves[2].ecx = 0x00000045u;  // L2 2048
    CCpuInfo info(cpu);
    EXPECT_STREQ(info.GetName(), "Pentium® IV (0.13 µm)");
    EXPECT_EQ(info.GetCacheSize(CCpuInfo::CPU_L1_CACHE), 12);
    EXPECT_EQ(info.GetCacheSize(CCpuInfo::CPU_L2_CACHE), 2048);
}

TEST(CpuInfo, CurrentIntelFamilySixGetsItsBrandString) {
    FakeCpuid cpu;
    cpu.vendor("GenuineIntel");
    cpu.signature(6, 10, 0);
    cpu.leaves[0x80000000u].eax = 0x80000008u;
    cpu.leaves[0x80000006u].ecx = 1280u << 16;
    cpu.brand("      Intel(R) Test CPU @ 3.00GHz");
    cpu.leaves[0x80000001u].edx = 0xFFFFFFFFu;  // ignored for Intel
    CCpuInfo info(cpu);
    EXPECT_STREQ(info.GetName(), "Intel(R) Test CPU @ 3.00GHz");
    // No listed leaf describes an L1 cache, and the result is 0 here, not the -1 of an unknown
    // descriptor.
    EXPECT_EQ(info.GetCacheSize(CCpuInfo::CPU_L1_CACHE), 0);
    EXPECT_EQ(info.GetCacheSize(CCpuInfo::CPU_L2_CACHE), 1280);
    EXPECT_FALSE(info.HasFeature(CCpuInfo::CPU_3DNOW | CCpuInfo::CPU_MP_CAPABLE | CCpuInfo::CPU_MMX_EXT));
}

TEST(CpuInfo, FeatureFlagsAndSelectors) {
    FakeCpuid cpu;
    cpu.vendor("GenuineIntel");
    // Bits of leaf 1 EDX: 0 FPU, 9 APIC, 12 MTRR, 15 CMOV, 18 serial number, 22 ACPI, 23 MMX, 25
    // SSE, 26 SSE2, 29 thermal monitor, 30 IA-64.
    const std::uint32_t edx = 1u << 0 | 1u << 9 | 1u << 12 | 1u << 15 | 1u << 18 | 1u << 22 | 1u << 23 | 1u << 25 |
                              1u << 26 | 1u << 29 | 1u << 30;
    cpu.signature(6, 8, 0, edx);
    CCpuInfo info(cpu);
    for (int mask : {CCpuInfo::CPU_MMX, CCpuInfo::CPU_SSE, CCpuInfo::CPU_SSE2, CCpuInfo::CPU_IA64,
                     CCpuInfo::CPU_SERIAL, CCpuInfo::CPU_APIC, CCpuInfo::CPU_CMOV, CCpuInfo::CPU_MTRR,
                     CCpuInfo::CPU_ACPI, CCpuInfo::CPU_THERMAL}) {
        EXPECT_TRUE(info.HasFeature(mask)) << std::hex << mask;
    }
    // An empty mask counts as absent, and CPU_SSE_FP is not implied by the SSE bit.
    for (int mask : {0, static_cast<int>(CCpuInfo::CPU_SSE_FP), 0x100000, 0x200000, 0x400000}) {
        EXPECT_FALSE(info.HasFeature(mask)) << std::hex << mask;
    }
    for (int selector : {0, 1, 0x4000, 0x40000, 0x18000}) {
        EXPECT_EQ(info.GetCacheSize(selector), -1);
    }
}

// The vendor leaf is filled on purpose: with CPUID reported as unsupported, its content must not
// show up in any result.
TEST(CpuInfo, WithoutCpuidEverythingStaysCleared) {
    FakeCpuid cpu;
    cpu.supported = false;
    cpu.vendor("GenuineIntel");
    CCpuInfo info(cpu);
    EXPECT_FALSE(info.IsCpuidSupported());
    EXPECT_STREQ(info.GetName(), "");
    EXPECT_EQ(info.GetClockMHz(), -1);
    EXPECT_EQ(info.GetCacheSize(CCpuInfo::CPU_L1_CACHE), -1);
    EXPECT_FALSE(info.HasFeature(0x7FFFFFFF));
}

// The processor's own brand string, read here with CPUID: a kernel or a
// hypervisor may report a shortened or other model name.
TEST(CpuInfo, ThisProcessorGivesItsBrandString) {
    CCpuInfo info;
    ASSERT_TRUE(info.IsCpuidSupported());
    const std::string brand = nyx::test::cpuidBrandString();
    if (brand.empty()) GTEST_SKIP() << "this processor has no brand string";
    std::string name = info.GetName();
    // Blanks at both ends go, since a brand string may be padded. For a name of blanks only, the
    // first erase empties it; the next search then returns npos, and npos + 1 wraps to 0, which is
    // a valid position.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    EXPECT_EQ(name, brand) << "the kernel calls it \"" << nyx::test::kernelProcessorName() << "\"";
    if (nyx::test::cpuidHasTimeStampCounter()) {
        EXPECT_GT(info.GetClockMHz(), 0);
    } else {
        EXPECT_EQ(info.GetClockMHz(), -1);
    }
}

}  // namespace
