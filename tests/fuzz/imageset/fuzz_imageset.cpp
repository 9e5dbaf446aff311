// Image set reader: any bytes are read or refused without a fault; the text
// ends where the marker begins, every record came from whole 53 bytes inside
// the input, and a refused file gives no records.
#include "commands/imagesetfile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* p = reinterpret_cast<const char*>(data);
    const velmora_set::ParsedSet set = velmora_set::ParseSetFile(p, size);
    if (set.status != velmora_set::ParsedSet::Ok && !set.records.empty()) std::abort();
    if (set.records.size() * velmora_set::kRecordSize > size) std::abort();
    if (set.status != velmora_set::ParsedSet::NoMarker &&
        std::memcmp(p + set.text.size(), velmora_set::kMarker, std::strlen(velmora_set::kMarker)) != 0)
        std::abort();
    for (const auto& r : set.records)
        if (r.kind != 'N' && r.kind != 'C') std::abort();
    return 0;
}
