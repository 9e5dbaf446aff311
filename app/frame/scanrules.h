// The rules of the camera scan that need no camera: what a family's probe
// result means for its search, and whether and how the slots are ordered by
// the cameras' own camera numbers.
#pragma once

#include <cstdint>
#include <functional>

enum class CameraFamily { VQ4, Lorvanta, Brevisto };

enum class ProbeVerdict {
    Found,       // the camera opened
    TryNextBoard,  // no camera on this board; the search goes on
    EndSearch,   // the family's search ends
};

// Board numbers of one family run from 0 to this value at most.
inline constexpr int kLastProbeBoard = 8;

ProbeVerdict ClassifyProbeResult(CameraFamily family, int result);

// Whether numbering by camera numbers applies: no slot among the first
// slotCount answers -1, at least two cameras are present, and the number of
// each present camera occurs exactly once among the numbers of slots 0 to 3.
bool UseCameraNumbers(const int* numbers, const std::uint8_t* present, int slotCount);

// The order by camera numbers: for each index f, the last present slot whose
// number is f is moved to index f when it lies below index 4. order[i] gets
// the slot that ends at index i (the identity when nothing moves).
void OrderByCameraNumbers(const int* numbers, const std::uint8_t* present, int slotCount, int* order);

// The probe of the three families: each round tries the first family whose
// search is still on, on slot f with that family's next board number and the
// count of cameras opened so far as index; f and the count advance only when
// a camera opened. A VQ4 camera ends the board families' searches. The probe
// goes on while f < slotCount and the VQ4 or the Brevisto search is on.
// open answers the open's result; found is told of each opened camera (after
// which the VQ4 rule applies); failed of each failed try. Returns the count.
int RunCameraProbe(int slotCount, const std::function<int(CameraFamily, int slot, int board, int index)>& open,
                   const std::function<void(CameraFamily, int slot)>& found,
                   const std::function<void(int slot)>& failed);
