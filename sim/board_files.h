// The files the simulated boards need on this computer, as an installation of
// the camera software leaves them.
#pragma once

#include "sim/simulation.h"

#include <string>
#include <vector>

namespace nyx::sim {

// The maker's applets a microEnable IV board runs the sCMOS cameras with
// (line sort, global shutter): the grabber runtime loads them from the "me4"
// folder of the data folder. Missing ones are written there; a file already
// there is kept as it is. Returns the files written.
NYXSIM_API std::vector<std::string> provideBoardFiles(const std::vector<BoardConfig>& boards);

// The files (paths) those boards need in the data folder.
NYXSIM_API std::vector<std::string> boardFiles(const std::vector<BoardConfig>& boards);

}  // namespace nyx::sim
