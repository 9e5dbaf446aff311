// The simulated hardware of this process: which cameras exist, on which
// interface ports and grabber board ports they sit, with which profile.
// Read from simulation.ini ($NYX_SIMULATION, else the common data folder);
// without that file one CCD-like camera with camera memory sits on port 0
// of one microEnable IV board. Schema: sim/README.md.
#pragma once

#include "sim/camera.h"
#include "sim/export.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nyx::sim {

class LorvantaBoard;

struct BoardConfig {
    unsigned number = 0;
    std::string type;                        // "me4", "nat"; "me3", "me5": other grabber kinds of the me4 runtime
    std::string runtime;                     // Runtime=: version the grabber runtime reports ("" = its default)
    std::map<unsigned, std::string> ports;   // port -> camera name
};

class NYXSIM_API Simulation {
public:
    // The process-wide simulation, loaded on first use.
    static Simulation& instance();

    // Loads the given file ("" = the default location; a missing file gives
    // the built-in default). Cameras are made anew. Problems are collected in
    // errors(); a bad entry is skipped, the rest still loads. Returns false
    // when a file was given or found but could not be read.
    bool load(const std::string& path = {});
    // Loads from INI text (tests).
    bool loadText(const std::string& text);
    void loadBuiltinDefault();

    std::vector<std::string> errors() const;
    std::string source() const;  // file loaded, or "" for the built-in default

    std::shared_ptr<Camera> camera(const std::string& name) const;
    std::vector<std::string> cameraNames() const;
    // Camera on a port of one of the interface sections ("USB3", "GigE",
    // "1394"); null for an empty or unknown port.
    std::shared_ptr<Camera> interfaceCamera(const std::string& iface, unsigned port) const;
    // Ports listed for an interface (highest port + 1; 0 when none).
    unsigned interfacePortCount(const std::string& iface) const;
    std::shared_ptr<Camera> boardCamera(unsigned board, unsigned port) const;
    std::vector<BoardConfig> boards() const;

    // Applies a time scale to every camera.
    void setTimeScale(double scale);

    // Lorvanta board cameras ([Lorvanta.<n>] sections): the board, or null
    // when the file has no section for it.
    std::shared_ptr<LorvantaBoard> lorvantaBoard(unsigned board) const;

private:
    Simulation() = default;
    bool parse(const std::string& text, const std::string& origin);
    void ensureLoaded() const;

    mutable std::mutex mutex_;
    mutable std::mutex loadMutex_;
    bool loaded_ = false;
    std::string source_;
    std::vector<std::string> errors_;
    std::map<std::string, std::shared_ptr<Camera>> cameras_;  // by lower-case name
    std::map<std::string, std::map<unsigned, std::string>> interfaces_;  // lower-case iface
    std::vector<BoardConfig> boards_;
    std::map<unsigned, std::shared_ptr<LorvantaBoard>> lorvanta_;
};

// $NYX_SIMULATION when set, else <common data folder>/simulation.ini.
NYXSIM_API std::string simulationFilePath();
// Reads the simulation file: `path`, or simulationFilePath() when empty.
// Without blocking and only up to its greatest size (*cut: it was longer);
// the file under the common folder's own name must be a regular file, not a
// link. False when it cannot be read; *missing tells that nothing is there.
NYXSIM_API bool readSimulationFile(const std::string& path, std::string& text, bool* cut, bool* missing);

}  // namespace nyx::sim
