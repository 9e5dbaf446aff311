/*
 * Builds the lists of IMAQ boards and ports anew at each call from the simulation's boards and the
 * overrides held in ImaqControl, so a changed override shows in the next list. ImaqControl is one
 * object per process; m_ guards its maps and event list, and readers get copies.
 */
#include "sim/imaq_link.h"

#include "sim/simulation.h"

namespace nyx::sim {

std::vector<ImaqBoard> imaqBoards()
{
    std::vector<ImaqBoard> out;
    for (const auto& b : Simulation::instance().boards()) {
        if (b.type != "nat") continue;
        ImaqBoard ib;
        ib.number = b.number;
        // The index is the number of "nat" boards found so far, not the board number: with board 1
        // of another type and board 3 "nat", board 3 looks up override 0.
        if (!ImaqControl::instance().boardOverride(static_cast<unsigned>(out.size()), ib.props)) ib.props = {};
        if (ib.props.ports == 0) ib.props.ports = b.ports.count(1) ? 2 : 1;
        if (ib.props.ports > 2) ib.props.ports = 2;
        out.push_back(ib);
    }
    return out;
}

// A one-port board followed by a two-port board gives (0,0), (1,0), (1,1), so overall port 2 is
// port 1 of the second board.
std::vector<ImaqPort> imaqPorts()
{
    std::vector<ImaqPort> out;
    const auto boards = imaqBoards();
    for (unsigned i = 0; i < boards.size(); ++i)
        for (unsigned p = 0; p < boards[i].props.ports; ++p) out.push_back({i, boards[i].number, p});
    return out;
}

ImaqControl& ImaqControl::instance()
{
    static ImaqControl& c = *new ImaqControl;  // never destroyed (see Simulation::instance)
    return c;
}

void ImaqControl::reset()
{
    std::lock_guard lock(m_);
    overrides_.clear();
    events_.clear();
    ports_.clear();
    stalled_ = false;
}

void ImaqControl::setBoard(unsigned index, const ImaqBoardProps& props)
{
    std::lock_guard lock(m_);
    overrides_[index] = props;
}

bool ImaqControl::boardOverride(unsigned index, ImaqBoardProps& out) const
{
    std::lock_guard lock(m_);
    auto it = overrides_.find(index);
    if (it == overrides_.end()) return false;
    out = it->second;
    return true;
}

void ImaqControl::note(const std::string& event)
{
    std::lock_guard lock(m_);
    events_.push_back(event);
}

std::vector<std::string> ImaqControl::events() const
{
    std::lock_guard lock(m_);
    return events_;
}

void ImaqControl::clearEvents()
{
    std::lock_guard lock(m_);
    events_.clear();
}

ImaqControl::PortState ImaqControl::port(unsigned boardIndex, unsigned boardPort) const
{
    std::lock_guard lock(m_);
    auto it = ports_.find({boardIndex, boardPort});
    return it == ports_.end() ? PortState{} : it->second;
}

// Creates the port's state on first use. fn runs with m_ held, so calling a locking method of this
// class from it would deadlock.
void ImaqControl::updatePort(unsigned boardIndex, unsigned boardPort, const std::function<void(PortState&)>& fn)
{
    std::lock_guard lock(m_);
    fn(ports_[{boardIndex, boardPort}]);
}

}  // namespace nyx::sim
