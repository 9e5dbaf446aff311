// The global-shutter correction data of a port as the configuring calls
// change them: action bits from the transfer parameters and the open, a new
// image size, a new camera region after an arm, and the close.
#include "global_thread.h"

#include "grabber.h"

#include <algorithm>

using namespace nyx::cl;

namespace nyx::me4 {

namespace {

std::mutex g_gsLock[kPortCount];

GsRoi roiOf(const GrabberState& g) { return GsRoi{g.gsRoi[0], g.gsRoi[1], g.gsRoi[2], g.gsRoi[3]}; }

}  // namespace

std::mutex& gsLock(const DriverEntry& e) { return g_gsLock[e.port >= 0 && e.port < kPortCount ? e.port : 0]; }

DWORD gs_action_flag(const DriverEntry& e)
{
    std::lock_guard lock(gsLock(e));
    return grabberOf(e).action_flag;
}

void gs_take_actions(DriverEntry& e, DWORD transmit, bool fromSet)
{
    GrabberState& g = grabberOf(e);
    std::lock_guard lock(gsLock(e));
    if ((transmit & ~0xFFu) == 0 || g.hap_type != HAP_GLOBAL_SHUTTER) {
        g.action_flag = 0;
        return;
    }
    g.action_flag = (g.action_flag & 0xF00000FFu) | (transmit & 0x0FFFFF00u);
    g.gs.serial_number = e.serialNumber.load();
    if (g.action_flag & GS_CALC_LIST) load_calc_list(g.gs, g.action_flag, roiOf(g), e.id());
    if (g.action_flag & GS_CALC_BUFFER) setup_calc_buffer(g.gs, g.action_flag, g.act_width, g.act_height, e.id());
    if (fromSet && (g.action_flag & GS_FREE)) grabber_action_free(g.gs, g.action_flag, e.id());
}

void gs_size_changed(DriverEntry& e, DWORD w, DWORD h)
{
    GrabberState& g = grabberOf(e);
    std::lock_guard lock(gsLock(e));
    if (g.action_flag & GS_CALC_BUFFER) {
        g.gs.serial_number = e.serialNumber.load();
        setup_calc_buffer(g.gs, g.action_flag, w, h, e.id());
    }
}

void gs_roi_changed(DriverEntry& e, const WORD next[4])
{
    GrabberState& g = grabberOf(e);
    std::lock_guard lock(gsLock(e));
    if (std::equal(next, next + 4, g.gsRoi)) return;
    std::copy(next, next + 4, g.gsRoi);
    evaluate_calc_list(g.gs, g.action_flag, roiOf(g), e.id());
}

void gs_release(DriverEntry& e)
{
    GrabberState& g = grabberOf(e);
    std::lock_guard lock(gsLock(e));
    grabber_action_free(g.gs, g.action_flag, e.id());
}

}  // namespace nyx::me4
