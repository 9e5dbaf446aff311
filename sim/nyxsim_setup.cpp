// nyxsim_setup: puts the simulated set-up in place as an installation of the
// camera software would, before any program or library looks for it. Reads
// the set-up (the file NYX_SIMULATION names, else simulation.ini in the common
// data folder, else the built-in default) and writes the files its boards
// need into the data folder (the microEnable IV maker applets); a file that
// is there already is kept. Prints the set-up's problems (standard error) and
// each board file with whether it is in place; exits 1 when the set-up file
// could not be read or a board file is missing afterwards.
#include "sim/board_files.h"
#include "sim/simulation.h"

#include "os/files.h"

#include <cstdio>

int main(int argc, char**)
{
    if (argc != 1) {
        std::fprintf(stderr, "usage: nyxsim_setup (the set-up: NYX_SIMULATION or the common data folder)\n");
        return 2;
    }
    nyx::sim::Simulation& sim = nyx::sim::Simulation::instance();
    // a set-up loaded from its file (or the built-in default) provides its
    // boards' files on the way
    const bool read = sim.load();
    for (const std::string& e : sim.errors()) std::fprintf(stderr, "%s\n", e.c_str());
    bool complete = true;
    for (const std::string& f : nyx::sim::boardFiles(sim.boards())) {
        const bool there = nyx::os::isRegularFile(nyx::os::resolvePath(f));
        std::printf("%s %s\n", there ? "in place:" : "missing:", f.c_str());
        complete = complete && there;
    }
    return read && complete ? 0 : 1;
}
