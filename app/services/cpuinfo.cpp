/*
 * Identifies the processor from its CPUID answers and keeps the vendor, signature, features, cache
 * sizes, clock and name for later queries. The constructors run Identify(), and the getters only
 * read what it stored. The order inside Identify() matters: vendor, family and model come first
 * because ExtendedLeafAvailable() uses them to decide which further leaves may be asked, and the
 * extended flags come before the name because NameFromTable() reads one of them. CPUID answers
 * come through a CpuidSource, so a different source can supply them, but the time-stamp counter is
 * read directly.
 */
#include "services/cpuinfo.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
// Defined as 1 or 0 rather than left undefined, because Supported() uses it in an ordinary
// expression as well as in #if.
#define NYX_HAVE_CPUID 1
#else
#define NYX_HAVE_CPUID 0
#endif

CCpuInfo* g_CpuInfo = nullptr;

namespace {

// Asks the processor the program runs on. On other architectures it reports no support, and
// Query() returns a default CpuidRegs.
class ProcessorCpuid : public CpuidSource {
public:
    bool Supported() const override { return NYX_HAVE_CPUID != 0; }
    CpuidRegs Query(std::uint32_t leaf) const override {
        CpuidRegs r;
#if NYX_HAVE_CPUID
        // The subleaf is fixed at 0, so leaves that spread their answer over several subleaves
        // give only the first.
        __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
#else
        (void)leaf;
#endif
        return r;
    }
};

std::uint64_t timeStampCounter() {
#if NYX_HAVE_CPUID
    return __rdtsc();
#else
    return 0;
#endif
}

// Nanoseconds from the steady clock, which does not jump when the system time is set. The unit has
// to agree with kCounterFrequency.
std::int64_t counterNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
constexpr std::int64_t kCounterFrequency = 1000000000;

enum Vendor : std::uint32_t {
    kAmd = 0, kIntel = 1, kNsc = 2, kUmc = 3, kCyrix = 4, kNexGen = 5, kCentaur = 6, kRise = 7,
    kTransmeta = 8, kUnknown = 9,
};

// Compares exactly 12 bytes, so v needs no terminator but must have 12 readable bytes. Two vendors
// appear with two spellings each, which share an index.
std::uint32_t vendorIndex(const char* v) {
    static const struct {
        const char* text;
        std::uint32_t index;
    } table[] = {
        {"AuthenticAMD", kAmd}, {"AMD ISBETTER", kAmd}, {"GenuineIntel", kIntel}, {"Geode By NSC", kNsc},
        {"UMC UMC UMC ", kUmc}, {"CyrixInstead", kCyrix}, {"NexGenDriven", kNexGen},
        {"CentaurHauls", kCentaur}, {"RiseRiseRise", kRise}, {"GenuineTMx86", kTransmeta},
        {"TransmetaCPU", kTransmeta},
    };
    for (const auto& e : table) {
        if (std::memcmp(v, e.text, 12) == 0) return e.index;
    }
    return kUnknown;
}

bool bit(std::uint32_t reg, int n) { return (reg >> n) & 1u; }

struct ModelName {
    int model;
    const char* name;
};

// Returns the first entry with this model number, or otherwise if there is none. The result is one
// of the pointers passed in, so nothing is allocated.
const char* lookup(const ModelName* table, std::size_t n, int model, const char* otherwise) {
    for (std::size_t i = 0; i < n; ++i) {
        if (table[i].model == model) return table[i].name;
    }
    return otherwise;
}
// Takes the table length from the array type, so entries can be added to a table without adjusting
// a count.
template <std::size_t N>
const char* lookup(const ModelName (&table)[N], int model, const char* otherwise) {
    return lookup(table, N, model, otherwise);
}

}  // namespace

const CpuidSource& HardwareCpuid() {
    // Created at the first call, so it is ready even if another static object's constructor asks
    // for it.
    static const ProcessorCpuid source;
    return source;
}

CCpuInfo::CCpuInfo() : CCpuInfo(HardwareCpuid()) {}

// Identification happens during construction, which therefore takes about 50 ms when a time-stamp
// counter is reported, because of the clock measurement.
CCpuInfo::CCpuInfo(const CpuidSource& source) : m_source(source) { Identify(); }

CCpuInfo::~CCpuInfo() = default;

bool CCpuInfo::IsCpuidSupported() const { return m_source.Supported(); }

// True if at least one of the features in the mask is present, not only if all are: asking for
// CPU_SSE | CPU_SSE2 succeeds with SSE alone. To require several, call it once for each.
bool CCpuInfo::HasFeature(int mask) const {
    bool r = false;
    r |= (mask & CPU_MMX) && m_mmx;
    r |= (mask & CPU_MMX_EXT_VENDOR) && m_mmxExtVendor;
    r |= (mask & CPU_SSE) && m_sse;
    r |= (mask & CPU_SSE2) && m_sse2;
    r |= (mask & CPU_3DNOW) && m_3dnow;
    r |= (mask & CPU_3DNOW_EXT) && m_3dnowExt;
    r |= (mask & CPU_IA64) && m_ia64;
    r |= (mask & CPU_MP_CAPABLE) && m_mpCapable;
    r |= (mask & CPU_SERIAL) && m_serial;
    r |= (mask & CPU_APIC) && m_apic;
    r |= (mask & CPU_SSE_FP) && m_sseFp;
    r |= (mask & CPU_MMX_EXT) && m_mmxExt;
    r |= (mask & CPU_CMOV) && m_cmov;
    r |= (mask & CPU_MTRR) && m_mtrr;
    // A cache counts as present once its size is known; -1 stands for unknown.
    r |= (mask & CPU_L1_CACHE) && m_l1Cache != -1;
    r |= (mask & CPU_L2_CACHE) && m_l2Cache != -1;
    r |= (mask & CPU_L3_CACHE) && m_l3Cache != -1;
    r |= (mask & CPU_ACPI) && m_acpi;
    r |= (mask & CPU_THERMAL) && m_thermal;
    return r;
}

// Takes one of the cache feature constants, not a level number such as 1 or 2. Other values give
// -1.
int CCpuInfo::GetCacheSize(int level) const {
    switch (level) {
    case CPU_L1_CACHE: return m_l1Cache;
    case CPU_L2_CACHE: return m_l2Cache;
    case CPU_L3_CACHE: return m_l3Cache;
    default: return -1;
    }
}

// m_clock stays null if the processor reports no time-stamp counter, and the result is then -1.
int CCpuInfo::GetClockMHz() const { return m_clock ? *m_clock : -1; }

// Tells whether an extended leaf may be queried. Early models are ruled out by vendor, family and
// model before leaf 0x80000000 is asked for the highest extended leaf. Needs m_vendor, m_family
// and m_model, so Identify() must have stored them first. Vendors without a case go straight to
// the query.
bool CCpuInfo::ExtendedLeafAvailable(std::uint32_t leaf) const {
    const int f = m_family, m = m_model;
    switch (m_vendor) {
    case kAmd:
        if (f < 5 || (f == 5 && m < 6)) return false;
        break;
    case kCyrix:
        if (f < 5 || (f == 5 && m < 4) || (f == 6 && m < 5)) return false;
        break;
    case kCentaur:
        if (f < 5 || (f == 5 && m < 8)) return false;
        break;
    case kTransmeta:
        if (f < 5) return false;
        break;
    case kIntel:
        // Processors of family 6 range from the Pentium Pro to current cores;
        // only their answer to leaf 0x80000000 tells whether the extended
        // leaves exist (the old ones echo a basic leaf without bit 31).
        if (f < 6) return false;
        break;
    default:
        break;
    }
    const std::uint32_t top = m_source.Query(0x80000000u).eax;
    if (!(top & 0x80000000u)) return false;
    // Both have bit 31 set, so the rest decides: with a top of 0x80000004, leaf 0x80000004 is
    // available and 0x80000005 is not.
    return (leaf & 0x7FFFFFFFu) <= (top & 0x7FFFFFFFu);
}

// Returns the time-stamp cycles that pass during a 50 ms wait or, with overhead set, during the
// same framing calls without the wait. The caller subtracts the second from the first.
std::int64_t CCpuInfo::MeasureCycles(bool overhead) const {
    // 1,000,000,000 / 1000 = 1,000,000 ns per millisecond, times 50 gives 50,000,000 ns.
    const std::int64_t target = 50 * (kCounterFrequency / 1000);
    const std::uint64_t before = timeStampCounter();
    const std::int64_t start = counterNow();
    std::int64_t now = start;
    if (overhead) {
        // Repeats only while the elapsed time equals the target exactly, so it normally ends after
        // one reading.
        do {
            now = counterNow();
        } while (now - start == target);
    } else {
        while (now - start < target) now = counterNow();
    }
    const std::uint64_t after = timeStampCounter();
    return static_cast<std::int64_t>(after - before);
}

void CCpuInfo::Identify() {
    // Without CPUID nothing below runs, and the members keep their initial values.
    if (!IsCpuidSupported()) return;

    // Vendor and signature.
    const CpuidRegs l0 = m_source.Query(0);
    // The twelve characters arrive in the order EBX, EDX, ECX: "Genu", "ineI", "ntel". The
    // thirteenth byte stays zero.
    char vendor[13] = {};
    std::memcpy(vendor, &l0.ebx, 4);
    std::memcpy(vendor + 4, &l0.edx, 4);
    std::memcpy(vendor + 8, &l0.ecx, 4);
    m_vendor = vendorIndex(vendor);
    const CpuidRegs l1 = m_source.Query(1);
    // The fields are stored as they are, without adding the extended parts to model or family:
    // 0x000906EA gives stepping 10, model 14, family 6 and extended model 9. The comparisons and
    // name tables below rely on these plain values.
    m_stepping = static_cast<std::int32_t>(l1.eax & 0xF);
    m_model = static_cast<std::int32_t>((l1.eax >> 4) & 0xF);
    m_family = static_cast<std::int32_t>((l1.eax >> 8) & 0xF);
    m_type = static_cast<std::int32_t>((l1.eax >> 12) & 0xF);
    m_extendedModel = static_cast<std::int32_t>((l1.eax >> 16) & 0xF);
    m_extendedFamily = static_cast<std::int32_t>((l1.eax >> 20) & 0xFF);

    // Features.
    m_fpu = bit(l1.edx, 0);
    m_tsc = bit(l1.edx, 4);
    m_apic = bit(l1.edx, 9);
    m_mtrr = bit(l1.edx, 12);
    m_cmov = bit(l1.edx, 15);
    m_serial = bit(l1.edx, 18);
    m_acpi = bit(l1.edx, 22);
    m_mmx = bit(l1.edx, 23);
    m_sse = bit(l1.edx, 25);
    m_sse2 = bit(l1.edx, 26);
    m_thermal = bit(l1.edx, 29);
    m_ia64 = bit(l1.edx, 30);
    m_sseFp = false;

    // Clock: time-stamp cycles of a 50 ms busy wait minus those of the
    // counter reads alone.
    if (m_tsc) {
        const std::int64_t busy = MeasureCycles(false);
        const std::int64_t idle = MeasureCycles(true);
        // Cycles in 50 ms, divided by 50, are cycles per millisecond, and a further 1000 makes
        // them MHz: 150,000,000 cycles give 3,000,000 and then 3000. This is the rate of the
        // time-stamp counter, which need not be the current core clock.
        m_clock = std::make_unique<int>(static_cast<int>((busy - idle) / 50 / 1000));
    }

    // Caches: the extended leaves first, else the descriptors of leaf 2.
    m_l1Cache = -1;
    m_l2Cache = -1;
    m_l3Cache = -1;
    if (ExtendedLeafAvailable(0x80000005u)) {
        const CpuidRegs r = m_source.Query(0x80000005u);
        // The top byte of ECX is the data cache and that of EDX the instruction cache, both in KB:
        // 0x40 in each gives 64 + 64 = 128.
        m_l1Cache = static_cast<std::int32_t>((r.ecx >> 24) + (r.edx >> 24));
    }
    if (ExtendedLeafAvailable(0x80000006u)) {
        // The upper half of ECX is the size in KB, so 0x0200 there means 512.
        m_l2Cache = static_cast<std::int32_t>(m_source.Query(0x80000006u).ecx >> 16);
    }
    // Runs only if neither leaf was available, since it may overwrite all three sizes. The L3 size
    // comes only from there.
    if (m_l1Cache == -1 && m_l2Cache == -1) ReadCacheDescriptors();

    // Extended flags.
    if (m_vendor != kIntel && ExtendedLeafAvailable(0x80000001u)) {
        // Intel processors skip this block, so these flags keep their initial values for them.
        const std::uint32_t edx = m_source.Query(0x80000001u).edx;
        m_3dnow = bit(edx, 31);
        m_3dnowExt = bit(edx, 30);
        m_mpCapable = bit(edx, 19);
        m_mmxExt = bit(edx, 22);
        // The same feature is reported in a different bit by each of the two vendors; for others
        // it is not claimed.
        m_mmxExtVendor = m_vendor == kAmd ? bit(edx, 22) : m_vendor == kCyrix ? bit(edx, 24) : false;
    }

    // Name: the brand string, else the table.
    if (ExtendedLeafAvailable(0x80000002u) && ExtendedLeafAvailable(0x80000003u) &&
        ExtendedLeafAvailable(0x80000004u)) {
        // Three leaves of 16 bytes make 48 characters, and the extra zero byte ends the string
        // even if the processor fills them all.
        char brand[49] = {};
        for (std::uint32_t i = 0; i < 3; ++i) {
            const CpuidRegs r = m_source.Query(0x80000002u + i);
            // Unlike the vendor string, the brand string comes in plain register order. Round i
            // fills bytes 16 * i to 16 * i + 15.
            std::memcpy(brand + 16 * i, &r.eax, 4);
            std::memcpy(brand + 16 * i + 4, &r.ebx, 4);
            std::memcpy(brand + 16 * i + 8, &r.ecx, 4);
            std::memcpy(brand + 16 * i + 12, &r.edx, 4);
        }
        // Leading blanks are skipped for Intel; the loop stops at the terminator at the latest.
        const char* p = brand;
        if (m_vendor == kIntel) {
            while (*p == ' ') ++p;
        }
        // Cuts a name that is too long for m_name and always ends it with a zero.
        std::snprintf(m_name, sizeof m_name, "%s", p);
    } else {
        NameFromTable();
    }
}

// Derives the cache sizes from the one-byte descriptor codes of leaf 2. Sizes are gathered locally
// and stored only after every code was recognised, so an early return leaves the members at the -1
// that Identify() set.
void CCpuInfo::ReadCacheDescriptors() {
    // The kinds double as indexes into size, so kCount must stay last.
    enum { kL1i, kL1d, kTrace, kL2, kL3, kCount };
    std::int32_t size[kCount] = {-1, -1, -1, -1, -1};
    struct Descriptor {
        std::uint8_t code;
        int kind;
        std::int32_t kb;
    };
    static const Descriptor known[] = {
        {0x06, kL1i, 8},    {0x08, kL1i, 16},   {0x15, kL1i, 16},   {0x77, kL1i, 16},   {0x0A, kL1d, 8},
        {0x0C, kL1d, 16},   {0x10, kL1d, 16},   {0x66, kL1d, 8},    {0x67, kL1d, 16},   {0x68, kL1d, 32},
        {0x70, kTrace, 12}, {0x71, kTrace, 16}, {0x72, kTrace, 32}, {0x1A, kL2, 96},    {0x39, kL2, 128},
        {0x3C, kL2, 256},   {0x40, kL2, 0},     {0x41, kL2, 128},   {0x42, kL2, 256},   {0x43, kL2, 512},
        {0x44, kL2, 1024},  {0x45, kL2, 2048},  {0x79, kL2, 128},   {0x7A, kL2, 256},   {0x7B, kL2, 512},
        {0x7C, kL2, 1024},  {0x7E, kL2, 256},   {0x81, kL2, 128},   {0x82, kL2, 256},   {0x83, kL2, 512},
        {0x84, kL2, 1024},  {0x85, kL2, 2048},  {0x22, kL3, 512},   {0x23, kL3, 1024},  {0x25, kL3, 2048},
        {0x29, kL3, 4096},  {0x88, kL3, 2048},  {0x89, kL3, 4096},  {0x8A, kL3, 8192},  {0x8D, kL3, 3072},
    };
    // Codes that are accepted without giving a size. If they were missing here, they would count
    // as unknown and end the search.
    static const std::uint8_t tlb[] = {0x01, 0x02, 0x03, 0x04, 0x50, 0x51, 0x52, 0x5B, 0x5C, 0x5D, 0x90, 0x96, 0x9B};

    int rounds = 1;
    for (int round = 0; round < rounds; ++round) {
        const CpuidRegs r = m_source.Query(2);
        // The low byte of EAX in the first answer tells how often leaf 2 has to be queried; 0 is
        // treated as 1.
        if (round == 0) rounds = (r.eax & 0xFF) ? static_cast<int>(r.eax & 0xFF) : 1;
        // Three bytes of EAX, whose lowest is the count and not a descriptor, plus four each from
        // EBX, ECX and EDX: 3 + 4 * 3 = 15.
        std::uint8_t bytes[15];
        for (int i = 0; i < 3; ++i) bytes[i] = static_cast<std::uint8_t>(r.eax >> (8 * (i + 1)));
        for (int i = 0; i < 4; ++i) {
            bytes[3 + i] = static_cast<std::uint8_t>(r.ebx >> (8 * i));
            bytes[7 + i] = static_cast<std::uint8_t>(r.ecx >> (8 * i));
            bytes[11 + i] = static_cast<std::uint8_t>(r.edx >> (8 * i));
        }
        for (std::uint8_t d : bytes) {
            // A zero byte is an empty slot, not an unknown code.
            if (d == 0) continue;
            bool found = false;
            for (const Descriptor& k : known) {
                if (k.code == d) {
                    // If several codes name the same kind, the largest size wins; a listed size of
                    // 0 still replaces -1.
                    if (size[k.kind] < k.kb) size[k.kind] = k.kb;
                    found = true;
                    break;
                }
            }
            for (std::uint8_t t : tlb) found = found || t == d;
            if (!found) return;  // an unknown descriptor: no size is trusted
        }
    }
    // Data and instruction caches are added up: codes 0x0A and 0x06 give 8 + 8 = 16. The trace
    // cache counts only if neither was listed, so 0x66 with 0x70 gives 8, not 20.
    if (size[kL1d] != -1 && size[kL1i] != -1) {
        m_l1Cache = size[kL1d] + size[kL1i];
    } else if (size[kL1d] != -1) {
        m_l1Cache = size[kL1d];
    } else if (size[kL1i] != -1) {
        m_l1Cache = size[kL1i];
    } else {
        m_l1Cache = size[kTrace];
    }
    m_l2Cache = size[kL2];
    m_l3Cache = size[kL3];
}

// Picks a name from vendor, family and model when the brand string is not available. Each vendor
// has its own fallback text for models that its tables lack.
void CCpuInfo::NameFromTable() {
    const int f = m_family, m = m_model;
    // Keeps the pointer valid for snprintf on a path that sets no name, such as Intel family 15
    // with extended family 2.
    const char* name = "";
    switch (m_vendor) {
    case kAmd:
        if (f == 4) {
            static const ModelName t[] = {{3, "80486DX2"}, {7, "80486DX2 WriteBack"}, {8, "80486DX4"},
                                          {9, "80486DX4 WriteBack"}, {14, "5x86"}, {15, "5x86WB"}};
            name = lookup(t, m, "Unknown 80486 family");
        } else if (f == 5) {
            static const ModelName t[] = {{0, "SSA5 (PR75, PR90, PR100)"}, {1, "5k86 (PR120, PR133)"},
                                          {2, "5k86 (PR166)"}, {3, "5k86 (PR200)"}, {6, "K6 (0.30 µm)"},
                                          {7, "K6 (0.25 µm)"}, {8, "K6-2"}, {9, "K6-III"},
                                          {13, "K6-2+ or K6-III+ (0.18 µm)"}};
            name = lookup(t, m, "Unknown 80586 family");
        } else if (f == 6) {
            static const ModelName t[] = {{1, "Athlon™ (0.25 µm)"}, {2, "Athlon™ (0.18 µm)"},
                                          {3, "Duron™ (SF core)"}, {4, "Athlon™ (Thunderbird core)"},
                                          {6, "Athlon™ (Palomino core)"}, {7, "Duron™ (Morgan core)"}};
            // Model 8 stays out of the table because its name also depends on m_mpCapable, which
            // Identify() has read by now.
            if (m == 8) {
                name = m_mpCapable ? "Athlon™ MP (Thoroughbred core)" : "Athlon™ XP (Thoroughbred core)";
            } else {
                name = lookup(t, m, "Unknown K7 family");
            }
        } else {
            name = "Unknown AMD family";
        }
        break;
    case kIntel:
        if (f == 3) {
            name = "Newer i80386 family";
        } else if (f == 4) {
            static const ModelName t[] = {{0, "i80486DX-25/33"}, {1, "i80486DX-50"}, {2, "i80486SX"},
                                          {3, "i80486DX2"}, {4, "i80486SL"}, {5, "i80486SX2"},
                                          {7, "i80486DX2 WriteBack"}, {8, "i80486DX4"}, {9, "i80486DX4 WriteBack"}};
            name = lookup(t, m, "Unknown 80486 family");
        } else if (f == 5) {
            static const ModelName t[] = {{0, "P5 A-Step"}, {1, "P5"}, {2, "P54C"}, {3, "P24T OverDrive"},
                                          {4, "P55C"}, {7, "P54C"}, {8, "P55C (0.25µm)"}};
            name = lookup(t, m, "Unknown Pentium® family");
        } else if (f == 6) {
            static const ModelName t[] = {
                {0, "P6 A-Step"},
                {1, "P6"},
                {3, "Pentium® II (0.28 µm)"},
                {5, "Pentium® II (0.25 µm)"},
                {6, "Pentium® II With On-Die L2 Cache"},
                {7, "Pentium® III (0.25 µm)"},
                {8, "Pentium® III (0.18 µm) With 256 KB On-Die L2 Cache "},
                {10, "Pentium® III (0.18 µm) With 1 Or 2 MB On-Die L2 Cache "},
                {11, "Pentium® III (0.13 µm) With 256 Or 512 KB On-Die L2 Cache "}};
            name = lookup(t, m, "Unknown P6 family");
        } else if (f == 7) {
            name = "Intel Merced (IA-64)";
        } else if (f == 15) {
            // Family 15 is shared by different processors, and the extended family tells them
            // apart.
            if (m_extendedFamily == 0) {
                static const ModelName t[] = {
                    {0, "Pentium® IV (0.18 µm)"}, {1, "Pentium® IV (0.18 µm)"}, {2, "Pentium® IV (0.13 µm)"}};
                name = lookup(t, m, "Unknown Pentium 4 family");
            } else if (m_extendedFamily == 1) {
                name = "Intel McKinley (IA-64)";
            }
        } else {
            name = "Unknown Intel family";
        }
        break;
    case kNsc:
        // This vendor gets one name, whatever the family and model.
        name = "Cx486SLC \\ DLC \\ Cx486S A-Step";
        break;
    case kUmc: {
        static const ModelName t[] = {{1, "U5D"}, {2, "U5S"}};
        // The table holds model numbers of family 4 only, so the family is checked before the
        // lookup.
        name = f == 4 ? lookup(t, m, "Unknown UMC family") : "Unknown UMC family";
        break;
    }
    case kCyrix:
        if (f == 4) {
            static const ModelName t[] = {{4, "MediaGX GX, GXm"}, {9, "5x86"}};
            name = lookup(t, m, "Unknown Cx5x86 family");
        } else if (f == 5) {
            static const ModelName t[] = {{2, "Cx6x86"}, {4, "MediaGX GXm"}};
            name = lookup(t, m, "Unknown Cx6x86 family");
        } else if (f == 6) {
            static const ModelName t[] = {{0, "6x86MX"}, {5, "Cyrix M2 Core"}, {6, "WinChip C5A Core"},
                                          {7, "WinChip C5B\\C5C Core"}, {8, "WinChip C5C-T Core"}};
            name = lookup(t, m, "Unknown 6x86MX\\Cyrix III family");
        } else {
            name = "Unknown Cyrix family";
        }
        break;
    case kNexGen:
        name = (f == 5 && m == 0) ? "Nx586 or Nx586FPU" : "Unknown NexGen family";
        break;
    case kCentaur:
        if (f == 5) {
            static const ModelName t[] = {{4, "C6"}, {8, "C2"}, {9, "C3"}};
            name = lookup(t, m, "Unknown IDT\\Centaur family");
        } else if (f == 6 && m == 6) {
            name = "VIA Cyrix III - Samuel";
        } else {
            name = "Unknown IDT\\Centaur family";
        }
        break;
    case kRise: {
        static const ModelName t[] = {{0, "mP6 (0.25 µm)"}, {2, "mP6 (0.18 µm)"}};
        name = f == 5 ? lookup(t, m, "Unknown Rise family") : "Unknown Rise family";
        break;
    }
    case kTransmeta:
        if (f == 5) {
            name = m == 4 ? "Crusoe TM3x00 and TM5x00" : "Unknown Crusoe family";
        } else {
            name = "Unknown Transmeta family";
        }
        break;
    default:
        name = "Unknown family";
        break;
    }
    std::snprintf(m_name, sizeof m_name, "%s", name);
}
