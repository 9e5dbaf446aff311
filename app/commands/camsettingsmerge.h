// "Set to all Channels": which parts of the source camera's setting set a
// target camera takes over, by the six switches of the program setting Set2All.
#pragma once

#include "commands/camsettingsfile.h"

#include <cstdint>

namespace velmora_ncs {

enum Set2AllBits : std::uint32_t {
    kCopyTiming = 1,     // "Delay/Exposure": the timing text
    kCopyTrigger = 2,    // "Trigger Mode/Frame Control": trigger mode and mode word
    kCopyBinning = 4,    // "Binning": both binnings
    kCopyRoi = 8,        // "Region of interest (ROI)": the four region values
    kCopyPhosphor = 16,  // "Phosphor/MCP": the two numbers that lead the timing text
    kCopyAnalog = 32,    // "Analog Values": the first and second analog value
    kSet2AllMask = 0x3F,
};

// The set target camera T gets from source S. The mode word also follows S
// whenever the low 8 bits of S's mode word are 1; the third analog value is
// always T's. When bits 0 and 2 of S's mode word are set, the timing text
// starts with two numbers ("%d,%d": from S with the Phosphor/MCP switch, else
// from T) followed by the rest of a base text from its second comma on (S's
// with both the Delay/Exposure and the Trigger switch, else T's); when the
// two numbers cannot be read the base text stays as it is. At most 399 characters.
CameraSettings MergeForTarget(std::uint32_t mask, const CameraSettings& source, const CameraSettings& target);

}  // namespace velmora_ncs
