#pragma once
// Replay steps by speed index (0..14), shared by the recorder settings, the
// speed bar and the main frame. A negative step is the least time in ms each
// replayed image takes, 0 replays as fast as the display allows, a positive
// step advances that many images per image shown.
#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora_replay {

inline constexpr std::array<int32_t, 15> ReplaySpeedTable = {
    -1000, -500, -250, -125, -62, 0, 2, 4, 8, 16, 32, 64, 128, 256, 512};

inline constexpr int kReplaySpeedDefault = 5;

// The step for an index, the index clamped to the table.
constexpr int32_t replayStep(int index) {
    if (index < 0) index = 0;
    if (index >= static_cast<int>(ReplaySpeedTable.size())) index = static_cast<int>(ReplaySpeedTable.size()) - 1;
    return ReplaySpeedTable[static_cast<std::size_t>(index)];
}

}  // namespace velmora_replay
