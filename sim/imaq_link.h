// The NI IMAQ boards of the simulation: boards of type "nat" in board-number
// order, named img_nyx_0, img_nyx_1, ... by that order, each with one or two
// Camera Link ports, and what the IMAQ stand-in reports about each board
// (interface type, maximum pixel clock, on-board memory, whether it takes a
// user look-up table). Also the stand-in's record of what it was told, kept
// here so that the tests and the stand-in share one instance per process.
#pragma once

#include "sim/export.h"

#include <cstdint>
#include <functional>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace nyx::sim {

struct ImaqBoardProps {
    unsigned ports = 0;               // 1 or 2; 0 = from the simulation file (2 when Port1 is listed)
    uint32_t interfaceType = 0x1429;  // IMAQ board type code
    uint32_t clockAttr = 85000000;    // what the clock attribute answers (below 1,000,000: MHz)
    uint32_t ramSize = 32u << 20;     // on-board memory, bytes
    bool userLutFails = false;        // the board refuses user look-up tables
};

struct ImaqBoard {
    unsigned number = 0;  // board number in the simulation file
    ImaqBoardProps props;
};

// Boards of type "nat" in board-number order (index = N of "img_nyx_N").
NYXSIM_API std::vector<ImaqBoard> imaqBoards();

// The ports of all IMAQ boards numbered across the boards, as the serial
// library and the interface library count them: a one-port board takes one
// number, a two-port board two.
struct ImaqPort {
    unsigned boardIndex = 0;  // index in imaqBoards()
    unsigned board = 0;       // board number in the simulation file
    unsigned boardPort = 0;   // 0 or 1
};
NYXSIM_API std::vector<ImaqPort> imaqPorts();

class NYXSIM_API ImaqControl {
public:
    static ImaqControl& instance();
    void reset();  // overrides and records

    // Properties of the board with this index (replaces the defaults).
    void setBoard(unsigned index, const ImaqBoardProps& props);
    bool boardOverride(unsigned index, ImaqBoardProps& out) const;

    // Interface opens and closes in order ("open img_nyx_0::0", "close img_nyx_0::0").
    void note(const std::string& event);
    std::vector<std::string> events() const;
    void clearEvents();

    // What a port's session was last given.
    struct PortState {
        std::string tapFormat;          // camera attribute "format"
        std::vector<uint16_t> userLut;  // last user look-up table accepted
        uint32_t binThresholdHigh = 0;
        unsigned lutLoads = 0;          // accepted user look-up tables
        unsigned acquisitionStarts = 0;
        unsigned ringBuffers = 0;       // buffers of the last ring set up
    };
    PortState port(unsigned boardIndex, unsigned boardPort) const;
    void updatePort(unsigned boardIndex, unsigned boardPort, const std::function<void(PortState&)>& fn);

    // A hung IMAQ driver: while set, every buffer examine waits, whatever its
    // time-out, until the stall is lifted (reset lifts it too).
    void stallExamines(bool on) { stalled_ = on; }
    bool examinesStalled() const { return stalled_.load(); }
    void noteExamineWaiting(int delta) { waiting_ += delta; }
    int examinesWaiting() const { return waiting_.load(); }

private:
    ImaqControl() = default;
    mutable std::mutex m_;
    std::map<unsigned, ImaqBoardProps> overrides_;
    std::vector<std::string> events_;
    std::map<std::pair<unsigned, unsigned>, PortState> ports_;
    std::atomic<bool> stalled_{false};
    std::atomic<int> waiting_{0};
};

}  // namespace nyx::sim
