// The global-shutter correction files on arbitrary bytes, each read as every
// one of the three: the parameter file ("calcpar.ini"), the defect list
// ("calclist.defpix", sorted for a region and applied to a small image) and
// the correction image ("calcima.b16", in memory and through the file
// reader). Nothing may fault, and whatever is accepted must be consistent.
#include "gs_data.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

using namespace nyx::me4;

namespace {

void checkParameters(std::string_view text)
{
    GsCorrection c;
    c.calc_ima_filename = "default";
    c.calc_list_filename = "default";
    apply_calc_param_text(c, text, 1);
    if (c.calc_average_num < 1 || c.calc_average_num > kGsAverageMax)
        std::abort();
    for (const std::string* name : {&c.calc_ima_filename, &c.calc_list_filename}) {
        if (*name == "default")
            continue;
        const size_t slash = name->rfind('/');
        const std::string base = name->substr(slash + 1);
        if (slash == std::string::npos || name->compare(0, slash, gsConfinedPath("x").substr(0, slash)) != 0 ||
            base.empty() || base == ".." || base.size() > kGsNameMax || base.find('\\') != std::string::npos)
            std::abort();
    }
}

void checkList(std::string_view text)
{
    GsCorrection c;
    c.raw_list.assign(kGsListMax, 0);
    c.calc_list.assign(kGsListMax, 0);
    c.calc_list_read = parse_calc_list(text, c.raw_list);
    if (c.calc_list_read > kGsListMax)
        std::abort();
    DWORD action = GS_CALC_LIST | GS_LIST_VALID | GS_REPLACE;
    const GsRoi roi{2, 33, 1, 17};
    evaluate_calc_list(c, action, roi, 1);
    uint32_t sorted = c.calc_list_count + c.outsideRoi;
    for (const GsBorderList& b : c.border)
        sorted += b.count;
    if (sorted > c.calc_list_read)
        std::abort();
    // An image exactly the size of the region, and one smaller.
    std::vector<WORD> image(32 * 17, 500);
    apply_calc_list(c, image, 32, 17, 1);
    std::vector<WORD> small(5 * 3, 500);
    apply_calc_list(c, small, 5, 3, 1);
}

uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void checkImage(const uint8_t* data, size_t size)
{
    // The caller knows its size; take the header's when it is small, else a fixed one.
    DWORD w = 16, h = 8;
    if (size >= 20 && u32(data + 12) * uint64_t(u32(data + 16)) <= 4096) {
        w = u32(data + 12);
        h = u32(data + 16);
    }
    uint32_t offset = 0;
    const DWORD r = check_b16_header({data, size}, size, w, h, offset);
    if (r == 0 && (offset < kGsB16Header || uint64_t(offset) + uint64_t(w) * h * 2 > size))
        std::abort();

    char path[] = "/tmp/fuzz_gs_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return;
    const bool written = size == 0 || ::write(fd, data, size) == ssize_t(size);
    ::close(fd);
    std::vector<uint16_t> px(size_t(w) * h + 1, 0xABCD);
    const DWORD rf = written ? read_b16_data(path, w, h, std::span<uint16_t>(px).first(size_t(w) * h)) : r;
    ::unlink(path);
    if (rf != r || px.back() != 0xABCD)
        std::abort();
    if (rf == 0 && std::memcmp(px.data(), data + offset, size_t(w) * h * 2) != 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkParameters(text);
    checkList(text);
    checkImage(size ? data : reinterpret_cast<const uint8_t*>(""), size);
    return 0;
}
