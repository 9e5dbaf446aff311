// Objects a user of the installation can plant in a shared folder (mode 0775)
// under the name of a file the system reads or writes there.
#pragma once

#include <string>

namespace nyx::test {

enum class Planted { Link, Fifo, Device, HardLink, Directory };

// Puts the object at path (a link points at target, a hard link is a second
// name of target; the device is a node of /dev/zero; a directory is empty). False when this machine does not allow it (a device node
// needs CAP_MKNOD); the caller then skips that case.
bool plant(Planted kind, const std::string& path, const std::string& target = "/dev/zero");

const char* plantedName(Planted kind);

}  // namespace nyx::test
