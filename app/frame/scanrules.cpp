/*
 * Decides what each answer from opening a camera means for the search, and arranges slots by the
 * numbers the cameras carry. RunCameraProbe drives the search: it hands each open result to
 * ClassifyProbeResult and keeps board counters and on/off flags that last for one call. The
 * numbering functions stand apart from the probe and work on the arrays the caller passes.
 */
#include "frame/scanrules.h"

namespace {

bool hasAllBits(int result, std::uint32_t bits) { return (static_cast<std::uint32_t>(result) & bits) == bits; }

}  // namespace

ProbeVerdict ClassifyProbeResult(CameraFamily family, int result) {
    if (result == 0) return ProbeVerdict::Found;
    switch (family) {
    case CameraFamily::VQ4:
        return ProbeVerdict::EndSearch;
    case CameraFamily::Lorvanta:
        if (result == -22) return ProbeVerdict::TryNextBoard;
        if (result == -4 || result == -100 || hasAllBits(result, 0x80004004u) || hasAllBits(result, 0x80002006u))
            return ProbeVerdict::EndSearch;
        return ProbeVerdict::TryNextBoard;
    case CameraFamily::Brevisto:
        // This must come before the mask test: -113 is 0xFFFFFF8F, which holds all bits of
        // 0x80004004 and would end the search.
        if (result == -113) return ProbeVerdict::TryNextBoard;
        if (result == -4 || hasAllBits(result, 0x80004004u)) return ProbeVerdict::EndSearch;
        return ProbeVerdict::TryNextBoard;
    }
    return ProbeVerdict::EndSearch;
}

bool UseCameraNumbers(const int* numbers, const std::uint8_t* present, int slotCount) {
    int presentCount = 0;
    for (int i = 0; i < slotCount; ++i) {
        // One -1 refuses the numbering even when that slot holds no camera.
        if (numbers[i] == -1) return false;
        if (present[i]) ++presentCount;
    }
    if (presentCount < 2) return false;
    const int checked = slotCount < 4 ? slotCount : 4;
    for (int i = 0; i < slotCount; ++i) {
        if (!present[i]) continue;
        int occurrences = 0;
        // Numbers of absent slots count too, so {1, 0, 1} with slot 2 absent is refused.
        for (int j = 0; j < checked; ++j)
            if (numbers[j] == numbers[i]) ++occurrences;
        if (occurrences != 1) return false;
    }
    return true;
}

void OrderByCameraNumbers(const int* numbers, const std::uint8_t* present, int slotCount, int* order) {
    int number[8] = {};
    std::uint8_t isPresent[8] = {};
    const int n = slotCount < 8 ? slotCount : 8;
    for (int i = 0; i < n; ++i) {
        order[i] = i;
        number[i] = numbers[i];
        isPresent[i] = present[i];
    }
    for (int f = 0; f < n; ++f) {
        int from = -1;
        for (int i = 0; i < n; ++i)
            if (isPresent[i] && number[i] == f) from = i;
        if (from < 0 || from >= 4 || from == f) continue;
        auto swap = [&](auto& a) {
            auto t = a[from];
            a[from] = a[f];
            a[f] = t;
        };
        // All three arrays move together so that later rounds search the current places: {2, 0,
        // 1}, all present, becomes {0, 2, 1}, then {0, 1, 2}, with order {1, 2, 0}.
        swap(order);
        swap(number);
        swap(isPresent);
    }
}

int RunCameraProbe(int slotCount, const std::function<int(CameraFamily, int, int, int)>& open,
                   const std::function<void(CameraFamily, int)>& found, const std::function<void(int)>& failed) {
    constexpr CameraFamily kFamilies[3] = {CameraFamily::VQ4, CameraFamily::Lorvanta, CameraFamily::Brevisto};
    int counter[3] = {0, 0, 0};
    bool on[3] = {true, true, true};
    int f = 0, opened = 0;
    // Brevisto's turn comes only after Lorvanta's search has ended, so on[2] covers both.
    while (f < slotCount && (on[0] || on[2])) {
        const int family = on[0] ? 0 : (on[1] ? 1 : 2);
        // The board number is used up whether or not the open succeeds, so the next slot carries
        // on with the next board.
        const int board = counter[family]++;
        const ProbeVerdict verdict = ClassifyProbeResult(kFamilies[family], open(kFamilies[family], f, board, opened));
        if (verdict != ProbeVerdict::Found) {
            if (verdict == ProbeVerdict::EndSearch || counter[family] > kLastProbeBoard) {
                counter[family] = kLastProbeBoard;
                on[family] = false;
            }
            if (failed) failed(f);
            if (!on[0] && !on[1] && !on[2]) break;
            continue;
        }
        if (counter[family] > kLastProbeBoard) on[family] = false;
        if (family == 0) on[1] = on[2] = false;  // after a VQ4 camera only VQ4 cameras are sought
        if (found) found(kFamilies[family], f);
        ++opened;
        ++f;
    }
    return opened;
}
