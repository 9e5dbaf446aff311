// The camera kinds of the program's camera classes (the low byte of a
// camera's iKamType): what the frame, the windows, the dialogs and the hard
// copy compare a camera's GetCamType() with.
#pragma once

#include <cstdint>

enum KamType : std::int32_t { KAM_NONE = -1, KAM_LORVA = 1, KAM_QORUM = 2, KAM_VQ4 = 3 };
