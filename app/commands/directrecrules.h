// The rules of Direct Record To File that need no window: the file type a
// dialog choice stands for, the question a type asks, the stem, the names
// the cameras get, the start flag word and the fifo's memory check.
#pragma once

#include <cstdint>
#include <string>

struct MainFrameState;

namespace velmora_direct {

// The dialog's filter, its entries numbered from 1 (8 is "All Files").
extern const char* const kFilter;

// The type code and option a choice stands for; `known` is false for an
// extension outside the table (the previous type code stays then).
struct DirectType {
    int type = 0;
    int option = 0;
    bool known = false;
};
// filterIndex: the entry the dialog ended with; ext: lower case, without the dot.
DirectType TypeFor(int filterIndex, const std::string& ext);

// The question asked before a start of this type, or null when none is asked.
const char* QuestionFor(int type);

// The registry's filter index as the dialog starts with it (0 or above 7 reads as 3).
int InitialFilterIndex(std::uint32_t stored);

// The stem the cameras number their files from: a trailing "_" and exactly
// four characters go, unless the choice is one file (multi-image TIFF, nyxraw).
std::string StemFor(const std::string& stem, int filterIndex);

// The file name of camera `camera` (from 0): folder + stem + "." (one slot)
// or "C%d." (several slots, camera number from 1) + ext.
std::string CameraFileName(const std::string& folder, const std::string& stem, const std::string& ext, int camera,
                           int numSlots);

// 0x8090, plus 0x4 with the reference arithmetic, 0x100 with a flow file, 0x200 with damping.
std::uint32_t StartFlags(const MainFrameState& s);

// The fifo of `blocks` images of width x height 16-bit pixels, each block
// rounded up to whole pages.
std::uint64_t FifoBytes(int blocks, int width, int height, std::uint64_t pageSize);
// What stays free beside the fifo, so the program and the system keep room.
inline constexpr std::uint64_t kFifoMargin = 64ull << 20;
// Whether the fifo and the margin fit into the available memory. Linux
// commits memory lazily, so trying to allocate the blocks would always
// succeed; the kernel's available figure is asked instead.
inline bool FifoFits(std::uint64_t fifoBytes, std::uint64_t available) {
    return fifoBytes + kFifoMargin <= available;
}

}  // namespace velmora_direct
