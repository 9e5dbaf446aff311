// Transfer parameters: the camera's Camera Link settings (baud rate, pixel
// clock, CC line, data format, transmit mode) exchanged with callers and
// applied to camera and grabber together; a grabber that cannot follow puts
// both back to the previous format.
#include "global_thread.h"
#include "grabber.h"

#include "cl_channel.h"
#include "cl_log.h"

#include "nyx_telegram.h"

#include <algorithm>
#include <cstring>
#include <mutex>

// C linkage keeps the exported names unmangled, and default visibility keeps them exported even in
// a build that hides symbols.
#define NYX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace nyx::cl;
using namespace nyx::me4;

namespace nyx::me4 {

// Sends the record in two telegrams: the low bytes of CC line, format and transmit with the clock,
// then bits 8 to 15 of the format. The baud rate is not part of either; Set_Transfer_Parameters
// changes it separately.
DWORD set_cl_config(HANDLE h, const VQ4_CLTransferParam& rec)
{
    const DWORD id = static_cast<DWORD>(reinterpret_cast<uintptr_t>(h));
    log_line(LOG_INFO, id, "set_cl_config: Set_CL_Configuration freq:%dMHz data %08x line %04x transmit %02x",
             static_cast<int>(rec.ClockFrequency / 1000000), rec.DataFormat & 0xFF, rec.CCline & 0xFF,
             rec.Transmit & 0xFF);
    BYTE tel[12] = {};
    BYTE reply[12] = {};
    putDword(tel + 4, rec.ClockFrequency);
    // The casts keep bits 0 to 7 only, so action bits that callers carry higher up in Transmit do
    // not reach the camera.
    tel[8] = static_cast<BYTE>(rec.CCline);
    tel[9] = static_cast<BYTE>(rec.DataFormat);
    tel[10] = static_cast<BYTE>(rec.Transmit);
    DWORD err = sendTelegram(h, SET_CL_CONFIGURATION, tel, sizeof tel, reply, sizeof reply);
    if (err != 0) {
        log_line(LOG_ERROR, id, "set_cl_config: SET_CL_CONFIGURATION failed with 0x%x", err);
        return err;
    }
    BYTE ftel[13] = {};
    BYTE freply[13] = {};
    putWord(ftel + 4, 2);
    // The upper format byte stays in its place: 0x0205 sends 0x05 in the first telegram and 0x0200
    // here.
    putWord(ftel + 6, static_cast<WORD>(rec.DataFormat & 0xFF00u));
    err = sendTelegram(h, SET_INTERFACE_OUTPUT_FORMAT, ftel, sizeof ftel, freply, sizeof freply);
    // This one error counts as success whatever its bits 16 to 27 hold; 0x80331020 passes as well
    // as 0x80001020.
    if (err == 0 || (err & 0xF000FFFFu) == 0x80001020u) return 0;
    log_line(LOG_ERROR, id, "set_cl_config: SCCMOS SET_INTERFACE_OUTPUT_FORMAT failed with 0x%x", err);
    return err;
}

}  // namespace nyx::me4

// Refreshes the entry's record from the camera and hands out a copy, holding the table lock
// throughout so that the entry stays in place meanwhile.
NYX_EXPORT NYX_ErrorCode Get_Transfer_Parameters(HANDLE hIface, void* pBlock, DWORD dwLen)
{
    DriverList& list = driverlist();
    std::lock_guard lock(list.crisec);
    DriverEntry* e = list.find(hIface);
    if (e == nullptr) return CL_ERR_NODRIVER;
    if (pBlock == nullptr && dwLen > 0) {
        log_line(LOG_ERROR, e->id(), "Get_Transfer_Parameters: wrongvalue buffer pointer");
        return CL_ERR_WRONGVALUE;
    }
    get_actual_cl_config(hIface);
    const VQ4_CLTransferParam& t = e->transfer;
    log_line(LOG_PARAM, e->id(),
             "Get_Transfer_Parameters: Baudrate %d, ClockFrequency %d, CCline 0x%x, DataFormat 0x%x, Transmit 0x%x",
             static_cast<int>(t.Baudrate), static_cast<int>(t.ClockFrequency), t.CCline, t.DataFormat, t.Transmit);
    const DWORD action = gs_action_flag(*e);
    // The bits above the low byte are rebuilt on each call, so an action flag that is no longer
    // set does not linger in the record.
    e->transfer.Transmit &= 0xFFu;
    if (action != 0) {
        e->transfer.Transmit |= action;
        log_line(LOG_ACTION, e->id(), "Get_Transfer_Parameters: add action_flag Transmit 0x%x", e->transfer.Transmit);
    }
    // A shorter buffer gets the leading part of the record, and a longer one keeps its remaining
    // bytes unchanged.
    if (dwLen > 0) std::memcpy(pBlock, &e->transfer, std::min<DWORD>(dwLen, sizeof(VQ4_CLTransferParam)));
    return 0;
}

// Works in a fixed order: actions, baud rate, format checks, then camera and grabber under the
// geometry lock, and the LUT last.
NYX_EXPORT NYX_ErrorCode Set_Transfer_Parameters(HANDLE hIface, void* pBlock, DWORD dwLen)
{
    DriverEntry* ep = findEntry(hIface);
    if (ep == nullptr) return CL_ERR_NODRIVER;
    DriverEntry& e = *ep;
    GrabberState& g = grabberOf(e);
    const DWORD id = e.id();
    if (pBlock == nullptr && dwLen > 0) {
        log_line(LOG_ERROR, id, "Set_Transfer_Parameters: wrongvalue buffer pointer");
        return CL_ERR_WRONGVALUE;
    }

    // Starting from the current record lets a short block change only its leading fields. Pending
    // action bits are added before the copy, so they hold unless the block covers Transmit.
    VQ4_CLTransferParam rec = e.transfer;
    rec.Transmit &= 0xFFu;
    if (const DWORD action = gs_action_flag(e); action != 0) {
        rec.Transmit |= action;
        log_line(LOG_ACTION, id, "Set_Transfer_Parameters: add action_flag before buffer copy Transmit 0x%x",
                 rec.Transmit);
    }
    // no block (length 0): the current set-up is applied again
    if (dwLen > 0) std::memcpy(&rec, pBlock, std::min<DWORD>(dwLen, sizeof rec));
    log_line(LOG_PARAM, id,
             "Set_Transfer_Parameters: Baudrate %d, ClockFrequency %d, CCline 0x%x, DataFormat 0x%x, Transmit 0x%x",
             static_cast<int>(rec.Baudrate), static_cast<int>(rec.ClockFrequency), rec.CCline, rec.DataFormat,
             rec.Transmit);

    // Action bits act only on the global-shutter applet: they load, prepare
    // or release the correction data at once.
    gs_take_actions(e, rec.Transmit, true);

    DWORD err = 0;
    if (rec.Baudrate != e.transfer.Baudrate) {
        err = set_baudrate(hIface, rec.Baudrate);
        if (err != 0) return err;
        // Recorded at once, because the rate is already in use and stays so even if a later step
        // refuses the format.
        e.transfer.Baudrate = rec.Baudrate;
    }

    // Refused before the camera is touched.
    const DWORD code = rec.DataFormat & 0xF;
    // Format codes 5 and 4 each need their own bit of this description word, 0x800 and 0x400.
    const DWORD caps = getDword(e.description + 118);
    if (code == 5 && (caps & 0x800) == 0) {
        log_line(LOG_ERROR, id, "Set_Transfer_Parameters: camera does not supports FORMAT_5x16");
        return ME4_ERR_CAMERA_FORMAT;
    }
    if (code == 4 && (caps & 0x400) == 0) {
        log_line(LOG_ERROR, id, "Set_Transfer_Parameters: camera does not supports FORMAT_4x16");
        return ME4_ERR_CAMERA_FORMAT;
    }
    if ((err = grabber_format_support(e, code)) != 0) return err;

    // A new format changes the image geometry the thread copies with.
    std::lock_guard geometry(geometryLock(e));
    // Read again under the lock, so that the comparison and the values kept for going back are the
    // current ones.
    get_actual_cl_config(hIface);
    const DWORD oldClock = e.transfer.ClockFrequency;
    const DWORD oldFormat = e.transfer.DataFormat;

    // CC line and transmit are compared by their low byte, so a call that only carries action bits
    // sends the camera nothing.
    if (rec.ClockFrequency != e.transfer.ClockFrequency || rec.DataFormat != e.transfer.DataFormat ||
        (rec.CCline & 0xFF) != (e.transfer.CCline & 0xFF) || (rec.Transmit & 0xFF) != (e.transfer.Transmit & 0xFF)) {
        err = set_cl_config(hIface, rec);
        if (err != 0) {
            log_line(LOG_ERROR, id, "Set_Transfer_Parameters: SET_CL_CONFIGURATION failed with 0x%x", err);
            return err;
        }
        // The grabber follows the format read back from the camera rather than the one requested.
        get_actual_cl_config(hIface);
        // A caller that left bits 8 to 15 empty gets them cleared in the format handed to the
        // grabber too.
        if ((rec.DataFormat & 0xFF00u) == 0) e.transfer.DataFormat &= ~0xFF00u;
        // set_grabber_par expects the format in use in the entry.
        const DWORD wanted = e.transfer.DataFormat;
        e.transfer.DataFormat = oldFormat;
        err = set_grabber_par(e, wanted);
        if (err != 0) {
            log_line(LOG_ERROR, id, "Set_Transfer_Parameters: set_grabber_par failed with 0x%x", err);
            // With no previous format there is nothing to go back to, and only the error is
            // returned.
            if (oldFormat != 0) {
                // A switch that failed while reloading left the port without
                // an applet: from "no format" the set-up loads the applet of
                // the previous format again.
                e.transfer.DataFormat = g.fg == nullptr ? 0 : oldFormat;
                e.transfer.ClockFrequency = oldClock;
                // The results of the way back are not kept: err still holds the first failure,
                // which is what the caller receives.
                set_grabber_par(e, oldFormat);
                // Has to precede set_cl_config, which sends the entry's record and would otherwise
                // send format 0 after an applet loss.
                e.transfer.DataFormat = oldFormat;
                set_cl_config(hIface, e.transfer);
                get_actual_cl_config(hIface);
            }
        }
    }
    if (gs_action_flag(e) != 0)
        log_line(LOG_ACTION, id, "Set_Transfer_Parameters: add action_flag Transmit 0x%x", rec.Transmit);
    // Also reached when nothing differed, so each successful call sets the LUT for the format in
    // use, and its result becomes the call's.
    if (err == 0) return setlut(e, e.transfer.DataFormat);
    return err;
}
