// Processor identification through CPUID for the log header: name, clock and
// cache sizes. Computed once in the constructor.
#pragma once

#include <cstdint>
#include <memory>

struct CpuidRegs {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Where CPUID answers come from: the processor, or a table in tests.
class CpuidSource {
public:
    virtual ~CpuidSource() = default;
    virtual bool Supported() const = 0;
    // CPUID with the leaf in EAX and 0 in ECX.
    virtual CpuidRegs Query(std::uint32_t leaf) const = 0;
};

// The processor this program runs on (x86-64: CPUID always exists).
const CpuidSource& HardwareCpuid();

class CCpuInfo {
public:
    // Feature masks of HasFeature.
    enum : int {
        CPU_MMX = 0x1, CPU_MMX_EXT_VENDOR = 0x2, CPU_SSE = 0x4, CPU_SSE2 = 0x8, CPU_3DNOW = 0x10,
        CPU_3DNOW_EXT = 0x20, CPU_IA64 = 0x40, CPU_MP_CAPABLE = 0x80, CPU_SERIAL = 0x200, CPU_APIC = 0x400,
        CPU_SSE_FP = 0x800, CPU_MMX_EXT = 0x1000, CPU_CMOV = 0x2000, CPU_MTRR = 0x4000,
        CPU_L1_CACHE = 0x8000, CPU_L2_CACHE = 0x10000, CPU_L3_CACHE = 0x20000, CPU_ACPI = 0x40000,
        CPU_THERMAL = 0x80000,
    };

    CCpuInfo();
    explicit CCpuInfo(const CpuidSource& source);
    ~CCpuInfo();
    CCpuInfo(const CCpuInfo&) = delete;
    CCpuInfo& operator=(const CCpuInfo&) = delete;

    bool IsCpuidSupported() const;
    bool HasFeature(int mask) const;
    int GetCacheSize(int level) const;
    int GetClockMHz() const;
    const char* GetName() const { return m_name; }

private:
    void Identify();
    bool ExtendedLeafAvailable(std::uint32_t leaf) const;
    void ReadCacheDescriptors();
    void NameFromTable();
    std::int64_t MeasureCycles(bool overhead) const;

    const CpuidSource& m_source;

    std::uint32_t m_vendor = 0;
    bool m_fpu = false, m_tsc = false, m_mmx = false, m_sse = false, m_sseFp = false, m_sse2 = false;
    bool m_ia64 = false, m_apic = false, m_cmov = false, m_mtrr = false, m_acpi = false, m_serial = false;
    bool m_thermal = false;
    std::int32_t m_l1Cache = -1, m_l2Cache = -1, m_l3Cache = -1;
    bool m_3dnow = false, m_3dnowExt = false, m_mpCapable = false, m_mmxExt = false, m_mmxExtVendor = false;
    std::unique_ptr<int> m_clock;
    std::int32_t m_type = 0, m_family = 0, m_model = 0, m_stepping = 0, m_extendedFamily = 0, m_extendedModel = 0;
    char m_name[89] = {};
};

// The program's processor identification; owned by the program log.
extern CCpuInfo* g_CpuInfo;
