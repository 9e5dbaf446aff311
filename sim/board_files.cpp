/*
 * Puts the applet files of simulated "me4" boards into the data folder and tells which paths those
 * are. Both functions do nothing unless such a board is configured, and both build their paths
 * from the same table, so a new applet needs only a row there.
 */
#include "sim/board_files.h"

#include "os/files.h"
#include "os/folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace nyx::sim {

namespace {

// The stand-in runtime reads the applet's version from its file.
struct AppletFile {
    const char* name;
    const char* text;
};
const AppletFile kMe4Applets[] = {
    {"NYX_scmos_ls.hap", "Version=12\n"},
    {"NYX_scmos_gl_x64.hap", "Version=12\n"},
};

}  // namespace

std::vector<std::string> boardFiles(const std::vector<BoardConfig>& boards)
{
    std::vector<std::string> files;
    // One matching board is enough; several need the same files, so the list does not grow with
    // their number.
    if (std::none_of(boards.begin(), boards.end(), [](const BoardConfig& b) { return b.type == "me4"; }))
        return files;
    for (const AppletFile& a : kMe4Applets) files.push_back(nyx::os::nyxDataDir() + "/me4/" + a.name);
    return files;
}

std::vector<std::string> provideBoardFiles(const std::vector<BoardConfig>& boards)
{
    std::vector<std::string> written;
    if (std::none_of(boards.begin(), boards.end(), [](const BoardConfig& b) { return b.type == "me4"; }))
        return written;
    const std::string dir = nyx::os::nyxDataDir() + "/me4";
    if (!nyx::os::makeSharedDir(dir)) {
        std::fprintf(stderr, "Simulation: %s: cannot be created; the sCMOS applets are missing\n", dir.c_str());
        return written;
    }
    for (const AppletFile& a : kMe4Applets) {
        const std::string path = dir + "/" + a.name;
        if (nyx::os::isRegularFile(nyx::os::resolvePath(path))) continue;
        // exclusive: a file that appeared meanwhile (another process) is kept
        const int fd = nyx::os::createSharedFile(path, O_EXCL);
        if (fd < 0) {
            // EEXIST means another process was quicker: no message, and the file is not counted as
            // written here.
            if (errno != EEXIST) std::fprintf(stderr, "Simulation: %s: cannot be written\n", path.c_str());
            continue;
        }
        const std::string text = a.text;
        // A short write counts as a failure too, not only a result of -1.
        const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (!ok) {
            ::unlink(path.c_str());  // never a half-written applet left as if complete
            std::fprintf(stderr, "Simulation: %s: cannot be written\n", path.c_str());
            continue;
        }
        // Holds only files this call created, so a second call normally returns an empty list.
        written.push_back(path);
    }
    return written;
}

}  // namespace nyx::sim
