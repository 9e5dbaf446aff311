// Camera settings file records: any bytes, cut into 544-byte records as the
// loader cuts a file, are read or refused without a fault. A record read
// gives a text of at most 399 characters without a zero and writes back to
// the same bytes (the text field's tail after the zero aside); a refused one
// leaves the set alone. Merging two read sets for set-to-all keeps the text
// within the cameras' 399 characters and the third analog value the target's.
#include "commands/camsettingsfile.h"
#include "commands/camsettingsmerge.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace velmora_ncs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<CameraSettings> sets;
    for (std::size_t i = 0; i < RecordCount(size); ++i) {
        const std::uint8_t* r = data + i * kRecordSize;
        CameraSettings s;
        s.timing = "kept";
        if (DecodeRecord(r, s) != RecordStatus::Ok) {
            if (s.timing != "kept" || s.mode != 0) std::abort();
            continue;
        }
        if (s.timing.size() > CameraSettings::kMaxTiming || std::memchr(s.timing.data(), 0, s.timing.size()))
            std::abort();
        RecordBytes expected;
        std::memcpy(expected.data(), r, kRecordSize);
        std::memset(expected.data() + 32 + s.timing.size(), 0, 500 - s.timing.size());
        if (EncodeRecord(s) != expected) std::abort();
        sets.push_back(s);
    }
    const std::uint32_t mask = size ? data[0] : 0;
    for (std::size_t i = 0; i + 1 < sets.size(); ++i) {
        const CameraSettings n = MergeForTarget(mask, sets[i], sets[i + 1]);
        if (n.timing.size() > CameraSettings::kMaxTiming || n.analog3 != sets[i + 1].analog3) std::abort();
    }
    return 0;
}
