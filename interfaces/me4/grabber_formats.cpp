// Grabber formats and image size: keeps the grabber matched to what the
// camera sends (transfer format, applet, image size, bit alignment) and reads
// the camera's image modes after every arm.
#include "global_thread.h"
#include "grabber.h"

#include "cl_channel.h"
#include "cl_log.h"
#include "cl_param.h"
#include "converters.h"

#include "nyx_telegram.h"

#include <algorithm>
#include <mutex>

using namespace nyx::cl;

namespace nyx::me4 {

namespace {


// Bits 8 to 15 of a format sit above the transfer code in the low four bits: 0x0105 has them set,
// 0x0005 does not.
bool hasLookupBits(DWORD format)
{
    return (format & 0xFF00u) != 0;
}

// The sibling port must not be open in this process before the grabber
// switches to a full applet: the full applet takes both cables of the board.
bool siblingOpen(const DriverEntry& e)
{
    DriverList& list = driverlist();
    std::lock_guard lock(list.crisec);
    // Ports pair up as 0/1, 2/3 and so on, so port 3 looks for 2 and port 2 looks for 3. The table
    // lock is needed only for the lookup.
    const int sib = (e.port & 1) ? e.port - 1 : e.port + 1;
    return list.findPort(sib) >= 0;
}

// Closes the grabber and opens it again with another applet selection.
DWORD reopen(DriverEntry& e, DWORD selection, DWORD format)
{
    GrabberState& g = grabberOf(e);
    // A failed close leaves the open flags and the format as they were. Once the close succeeds,
    // both are replaced before the open, so open_grabber already finds the new selection and
    // format; a failed open does not bring the former ones back.
    DWORD err = close_grabber(e.handle);
    if (err != 0) return err;
    e.open_flags = (e.open_flags & ~static_cast<DWORD>(GRAB_APPLET_SELECT)) | selection;
    e.transfer.DataFormat = format;
    // Set only around open_grabber, so the open can tell a change of applet from a first open.
    g.reopen_pending = 1;
    err = open_grabber(e.handle);
    g.reopen_pending = 0;
    return err;
}

// Writes one integer parameter on the entry's DMA port. A negative runtime result is logged twice,
// once as the runtime's own error and once as failText, and becomes CL_ERR_DATAFAILURE.
DWORD writeParam(DriverEntry& e, int param, int value, const char* failText)
{
    GrabberState& g = grabberOf(e);
    if (Fg_setParameter(g.fg, param, &value, g.dma_port) >= 0) return 0;
    log_fg_error(g.fg, e.id());
    log_line(LOG_ERROR, e.id(), "%s", failText);
    return CL_ERR_DATAFAILURE;
}

// The camera type goes first, and the format is written only if the type was accepted. After an
// error the grabber may therefore hold the new type with the former format.
DWORD writeCamTypAndFormat(DriverEntry& e, int camtyp, int format)
{
    DWORD err = writeParam(e, FG_CAMERA_LINK_CAMTYP, camtyp, "set_grabber_par: FG_CAMERA_LINK_CAMTYP failed");
    if (err == 0) err = writeParam(e, FG_FORMAT, format, "set_grabber_par: FG_FORMAT failed");
    return err;
}

// The line-sort applet is itself a full applet: it serves a full format whose
// lines come in a readout order, and switching to the standard full applet
// for such a format would drop the sort the caller chose by its open flags.
bool lineSortServes(const GrabberState& g, DWORD format)
{
    // Bits 8 to 15 hold the readout order: 0x0205 gives order 2 and is served, while 0x0005 (order
    // 0) and 0x0505 (order 5) are not.
    const DWORD order = (format >> 8) & 0xFFu;
    return g.hap_type == HAP_LINE_SORT && isFullFormat(format) && order >= 1 && order <= 4;
}

DWORD fullSwitchRefused(const DriverEntry& e)
{
    log_line(LOG_ERROR, e.id(), "set_grabber_par: cannot switch to full because second port is open");
    return CL_ERR_DATAFAILURE;
}

// The parameter file's buffer counts for the camera kind.
int kindIndex(DWORD cameraType)
{
    // The result indexes minbuf, maxmem and maxbuf of the general parameters alike, so those three
    // arrays must keep the same order of camera kinds.
    if (cameraType == 0x1300 || cameraType == 0x1302) return 1;
    if (cameraType == kCameraGlobalShutter) return 2;
    return 0;
}

}  // namespace

// Looks at the low four bits only, so 0x0107 counts as full just as 7 does. Codes 0, 1 and 2 are
// not full.
bool isFullFormat(DWORD code)
{
    code &= 0xF;
    return code == 4 || code == 5 || code == 7 || code == 9 || code == 10;
}

// The packed codes are a subset of the full ones: 4 and 5 are full but carry 16-bit pixels. For a
// packed code the widths below are computed as 1.5 bytes per pixel.
bool isPacked12(DWORD code)
{
    code &= 0xF;
    return code == 7 || code == 9 || code == 10;
}

// Brings applet, camera link type and format in line with the wanted format, then applies the
// image size again through set_actual_size. An applet change goes through reopen, which closes the
// running grabber first, so the tests that can refuse a switch to the full applet come before it.
DWORD set_grabber_par(DriverEntry& e, DWORD format)
{
    GrabberState& g = grabberOf(e);
    const DWORD id = e.id();
    // Size and current format are copied up front: reopen overwrites DataFormat, and act_width is
    // set to 0 on some paths below, yet the closing set_actual_size needs the real width.
    const DWORD w = g.act_width, h = g.act_height;
    const DWORD code = format & 0xF;
    const DWORD current = e.transfer.DataFormat;
    DWORD err = 0;

    if (e.camera_type == kCameraGlobalShutter) {
        log_line(LOG_INFO, id, "set_grabber_par: CAMERATYPE_NYX_VANO_GL found");
        // This camera type is accepted only with transfer code 7; a refusal here comes before
        // anything is changed.
        if (code != 7) {
            log_line(LOG_ERROR, id, "set_grabber_par: format 0x%x not supported with this hap", format);
            return CL_ERR_WRONGVALUE;
        }
        if (generalParams().general_bits & GL_SOFTWARE_CALC) {
            log_line(LOG_INFO, id, "set_grabber_par: set format 5x12 GL_SOFTWARE_CALC");
            if (siblingOpen(e)) return fullSwitchRefused(e);
            if ((err = reopen(e, 0x500, format)) != 0) return err;
            g.act_width = 0;
            e.transfer.DataFormat = format;
            if ((err = writeCamTypAndFormat(e, 310, 3)) != 0) return err;
        } else if (g.hap_type != HAP_GLOBAL_SHUTTER) {
            log_line(LOG_INFO, id, "set_grabber_par: NYX_VQ4_CL_ME4_NYX_HAP_NYXGLSH not loaded");
            // A freshly loaded applet knows nothing of the camera's state, so the grabber is
            // initialised and the modes and region normally read after an arm are fetched at once.
            // A failed post arm is only logged. With the applet already loaded, only the size
            // below is applied.
            if ((err = reopen(e, 0x600, 7)) != 0) return err;
            if ((err = init_grabber(e)) != 0) return err;
            const DWORD pa = grabber_post_arm(e.handle);
            if (pa != 0) log_line(LOG_ERROR, id, "set_grabber_par:: post arm returned errval 0x%x", pa);
        }
        set_actual_size(e, w, h);
        return 0;
    }

    switch (code) {
    case 1:
    case 2: {
        log_line(LOG_INFO, id, code == 1 ? "set_grabber_par: set format 1x16" : "set_grabber_par: set format 2x12");
        // Codes 1 and 2 share one applet, so going from one to the other needs no reopen. Coming
        // from a full format, or from no format at all (code 0), does.
        if ((current & 0xF) == 0 || isFullFormat(current)) {
            if ((err = reopen(e, 0x200, code)) != 0) return err;
            if ((err = init_grabber(e)) != 0) return err;
        }
        e.transfer.DataFormat = code;
        err = writeCamTypAndFormat(e, code == 1 ? 16 : 112, 1);
        break;
    }
    case 4:
        log_line(LOG_INFO, id, "set_grabber_par: set format 4x16");
        // The applet stays if the current format is already full or the line-sort applet serves
        // the new one. Otherwise the sibling is checked before reopen, so a refusal leaves the
        // present grabber open.
        if (!isFullFormat(current) && !lineSortServes(g, format)) {
            if (siblingOpen(e)) return fullSwitchRefused(e);
            if ((err = reopen(e, 0x500, 4)) != 0) return err;
        }
        // Going from packed to 16-bit pixels changes the layout even when the size stays the same.
        // Width 0 makes the size differ from the saved w, so set_actual_size cannot take it as
        // unchanged. After a reopen the format is already 4 and nothing is cleared.
        if (isPacked12(e.transfer.DataFormat)) g.act_width = 0;
        e.transfer.DataFormat = 4;
        err = writeCamTypAndFormat(e, 308, 3);
        break;
    case 5:
    case 7:
    case 9:
    case 10: {
        log_line(LOG_INFO, id,
                 code == 5   ? "set_grabber_par: set format 5x16"
                 : code == 7 ? "set_grabber_par: set format 5x12"
                             : "set_grabber_par: set format 5x12L or 5x12L");
        // Gaining or losing the lookup bits needs a reopen as well: 0x0005 to 0x0105 reopens,
        // 0x0105 to 0x0205 does not. A line-sort applet that serves the new format is kept in
        // either case.
        if ((!isFullFormat(current) || hasLookupBits(current) != hasLookupBits(format)) &&
            !lineSortServes(g, format)) {
            if (siblingOpen(e)) return fullSwitchRefused(e);
            if ((err = reopen(e, 0x500, format)) != 0) return err;
        }
        const bool packedNow = isPacked12(e.transfer.DataFormat);
        // Clears the width only when the packing changes: 5 to 7 or 7 to 5 clears it, 7 to 9 keeps
        // it. As for code 4, this forces the size to be applied again.
        if (code == 5 ? packedNow : !packedNow) g.act_width = 0;
        e.transfer.DataFormat = format;
        err = writeCamTypAndFormat(e, 310, 3);
        break;
    }
    default:
        log_line(LOG_ERROR, id, "set_grabber_par: format 0x%x not supported", format);
        return CL_ERR_WRONGVALUE;
    }
    if (err != 0) return err;
    // The cases for codes 1, 2 and 4 stored the bare code. The whole format, upper bits included,
    // must be in place before set_actual_size, which reads it from the entry and not from an
    // argument.
    e.transfer.DataFormat = format;
    return set_actual_size(e, w, h);
}

// Sets the size in one of four ways, by applet and camera type, and derives act_dmalength (bytes
// per image) and line_width from it. Then come bit alignment, optional preallocation and the line
// buffer. geometryLock is not taken here, but gsLock is, so a caller that needs geometryLock must
// already hold it to keep the lock order.
DWORD set_actual_size(DriverEntry& e, DWORD w, DWORD h)
{
    GrabberState& g = grabberOf(e);
    const DWORD id = e.id();
    // Kept for the preallocation below, which replaces the buffers only if the byte count of an
    // image has changed.
    const DWORD prevDma = g.act_dmalength;
    const DWORD format = e.transfer.DataFormat;
    const DWORD code = format & 0xF;
    log_line(LOG_INFO, id, "set_actual_size: start w:%d h:%d", static_cast<int>(w), static_cast<int>(h));
    // After a refusal the applet may hold part of the refused set-up: any
    // size is applied whole again.
    const bool changed =
        (format & 0xFF00u) != g.lut_bits || w != g.act_width || h != g.act_height || g.size_refused != 0;
    // gw and gh are what the grabber is told; they differ from w and h where pixels are packed or
    // frames come in pairs.
    DWORD gw = w, gh = h;
    DWORD err = 0;

    if (g.hap_type == HAP_LINE_SORT) {
        if (!isFullFormat(code)) {
            // The open sets the grabber up for 1x16 before the camera's format
            // is known; the regions follow when a format the applet sorts arrives.
            log_line(LOG_INFO, id, "set_actual_size: line-sort applet waits for a full format, now 0x%x", format);
            g.act_width = w;
            g.act_height = h;
            g.act_dmalength = 0;
            // The upper bits are compared after masking with 0xFF00, so no format can equal ~0u
            // and the next call counts as changed even for the same w and h.
            g.lut_bits = ~0u;  // no region table yet: the next size applies one
            g.size_refused = 0;
            return 0;
        }
        if (changed) {
            err = set_sccmos_size(e, w, h);
            if (err != 0) {
                log_line(LOG_ERROR, id, "set_actual_size: set_sccmos_size errval 0x%x", err);
                // The act_ values are left alone, so they still describe the size the applet last
                // accepted; size_refused makes the next call apply its size even if it equals that
                // one.
                g.size_refused = err;
                return err;
            }
            g.act_width = w;
            g.act_height = h;
            g.act_dmalength = w * h * 2;
        }
        // The applet hands over lines of w 16-bit words: 16-bit pixels, or the
        // packed 12-bit words of a line (0.75 w) and fill; line_width counts
        // the grabber's units as on the standard full applet (bytes when packed).
        g.line_width = isPacked12(code) ? g.act_width * 2 : g.act_width;
    } else if (g.hap_type == HAP_GLOBAL_SHUTTER) {
        gs_size_changed(e, w, h);  // correction buffer for the new size (action bit 0x100)
        if (changed) {
            err = set_actual_size_global_shutter(e, w, h);
            if (err != 0) {
                log_line(LOG_ERROR, id, "set_actual_size: set_actual_size_global_shutter errval 0x%x", err);
                g.size_refused = err;
                return err;
            }
            g.act_width = w;
            g.act_height = h;
            // Resizing may move the storage, so it happens under the lock that guards the
            // global-shutter data. The lock is held to the end of this block.
            std::lock_guard lock(gsLock(e));
            g.global_buf_camsize.assign(static_cast<size_t>(w) * h, 0);
            log_line(LOG_INFO, id, "GlobalShutter: global_buf_camsize %p allocated",
                     static_cast<void*>(g.global_buf_camsize.data()));
        }
        g.act_dmalength = w * h * 2;
    } else if (e.camera_type == kCameraGlobalShutter && code == 7) {
        // Software correction: two frames per image, packed 12-bit.
        g.act_width = w;
        g.act_height = h;
        // For 1280 x 1024 the grabber gets a width of 1280 * 24 / 16 = 1920 bytes and a height of
        // 2048, which makes act_dmalength 1920 * 2048 = 3932160 bytes for the pair. act_width and
        // act_height keep the size of the single calculated image.
        gh = 2 * h;
        gw = w * 24 / 16;
        g.act_dmalength = gw * 2 * h;
        g.line_width = w;
        if ((err = writeParam(e, FG_WIDTH, static_cast<int>(gw), "set_actual_size: set FG_WIDTH failed")) != 0)
            return g.size_refused = err;
        if ((err = writeParam(e, FG_HEIGHT, static_cast<int>(gh), "set_actual_size: set FG_HEIGHT failed")) != 0)
            return g.size_refused = err;
        // The correction passes work on the calculated image of w x h, so
        // the correction buffer takes that size, not the grabber's.
        gs_size_changed(e, w, h);
        std::lock_guard lock(gsLock(e));
        g.global_buf_camsize.assign(static_cast<size_t>(gw) * gh * 2, 0);
        log_line(LOG_INFO, id, "GlobalShutter: global_buf_camsize %p allocated",
                 static_cast<void*>(g.global_buf_camsize.data()));
    } else {
        g.act_width = g.line_width = w;
        g.act_height = h;
        // Packed pixels take 1.5 bytes each, and the line is then rounded up to a multiple of 8.
        // Width 1004 gives 1506 and then 1512 with code 7, but 1008 with code 5. line_width takes
        // this value before the doublings below, which affect only the grabber's width and the
        // byte count.
        if (isPacked12(code)) gw = w * 24 / 16;
        gw = (gw + 7) / 8 * 8;
        g.line_width = gw;
        if (e.open_flags & GRAB_LINE_APPLET) gw *= 2;
        // Codes 4 and 5 are set up with a width in bytes, two per pixel. Packed widths are in
        // bytes already, and codes 1 and 2 stay in 16-bit units.
        if (code == 4 || code == 5) gw *= 2;
        if ((err = writeParam(e, FG_WIDTH, static_cast<int>(gw), "set_actual_size: set FG_WIDTH failed")) != 0)
            return g.size_refused = err;
        if ((err = writeParam(e, FG_HEIGHT, static_cast<int>(h), "set_actual_size: set FG_HEIGHT failed")) != 0)
            return g.size_refused = err;
        g.act_dmalength = gw * h;
        // With codes 1 and 2 gw counts 16-bit units, so the byte count is doubled here; for the
        // full formats gw * h is already in bytes.
        if (code == 1 || code == 2) g.act_dmalength *= 2;
        if (e.camera_type == kCameraGlobalShutter) {
            // A global-shutter camera that sends finished images (not the
            // 5x12 frame pairs) still runs the global-shutter thread, whose
            // work buffer holds one image of rows of w samples.
            std::lock_guard lock(gsLock(e));
            g.global_buf_camsize.assign(static_cast<size_t>(w) * h, 0);
        }
    }

    g.size_refused = 0;  // the grabber holds the size now
    setlut(e, format);
    log_line(LOG_INFO, id, "set_actual_size: done w:%d h:%d line_width: %d dmalength %d", static_cast<int>(gw),
             static_cast<int>(gh), static_cast<int>(g.line_width), static_cast<int>(g.act_dmalength));
    // Stored only once the size is accepted; the next call compares its own upper format bits with
    // these to find a change.
    g.lut_bits = format & 0xFF00u;

    const GeneralParams gp = generalParams();
    if (gp.general_bits & PRE_ALLOC_BUFFER) {
        log_line(LOG_INFO, id, "set_actual_size: PRE_ALLOC_BUFFER act_dmalength %d prev_dmalength %d",
                 static_cast<int>(g.act_dmalength), static_cast<int>(prevDma));
        // The test against 0 also protects the division below.
        if (g.act_dmalength != prevDma && g.act_dmalength > 0) {
            const int k = kindIndex(e.camera_type);
            int count = gp.minbuf[k];
            // maxmem is in megabytes and is shifted in 64 bits, as 4096 MB would already overflow
            // 32. With 512 MB and 11059200 bytes per image, 48 buffers fit; with minbuf 4 and
            // maxbuf 32 the count becomes 32. If no more than minbuf fit, minbuf is used even when
            // it exceeds maxmem.
            const uint64_t fit = (static_cast<uint64_t>(gp.maxmem[k]) << 20) / g.act_dmalength;
            if (fit > static_cast<uint64_t>(count)) count = static_cast<int>(std::min<uint64_t>(fit, gp.maxbuf[k]));
            log_line(LOG_INFO, id, "set_actual_size: PRE_ALLOC_BUFFER flag bufnum %d, maxmem %dMB maxbuf %d", count,
                     gp.maxmem[k], gp.maxbuf[k]);
            // The old buffers go first, since their frames have the former size and allocation has
            // an error of its own for buffers that already exist. An error from either step is
            // returned at the end, although the grabber has accepted the size and size_refused is
            // 0.
            err = free_framebuffer(e.handle, nullptr);
            if (err == 0) {
                log_line(LOG_INFO, id, "set_actual_size: free_buffer done");
                err = allocate_framebuffer(e.handle, count, nullptr);
                if (err == 0) log_line(LOG_INFO, id, "set_actual_size: %d buffer allocated", count);
            }
        }
    }

    // The line buffer only grows. It is sized from the image width in pixels, not from gw, and
    // growing it may move its storage, which is why linebuf belongs to the data under
    // geometryLock.
    const size_t need = lineBufferBytes(e, g.act_width);
    if (g.linebuf.empty()) {
        g.linebuf.assign(need, 0);
        log_line(LOG_INFO, id, "set_actual_size: allocate linebuf %p size %d", static_cast<void*>(g.linebuf.data()),
                 static_cast<int>(need));
    } else if (g.linebuf.size() < need) {
        g.linebuf.assign(need, 0);
        log_line(LOG_INFO, id, "set_actual_size: free and allocate linebuf %p size %d",
                 static_cast<void*>(g.linebuf.data()), static_cast<int>(need));
    }
    return err;
}

// Reads the size back from the grabber and undoes the conversions of set_actual_size. Each output
// pointer may be null and is then skipped; after an error, outputs already written keep their
// values.
DWORD get_actual_size(DriverEntry& e, DWORD* w, DWORD* h, DWORD* depth)
{
    GrabberState& g = grabberOf(e);
    const DWORD id = e.id();
    // These applets take their size through parameters of their own, so the stored size is the
    // answer and the depth is always 16.
    if (g.hap_type == HAP_LINE_SORT || g.hap_type == HAP_GLOBAL_SHUTTER) {
        if (w) *w = g.act_width;
        if (h) *h = g.act_height;
        if (depth) *depth = 16;
        return 0;
    }
    const DWORD code = e.transfer.DataFormat & 0xF;
    int value = 0;
    if (w) {
        if (Fg_getParameter(g.fg, FG_WIDTH, &value, g.dma_port) < 0) {
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "get_actual_size: get FG_WIDTH failed");
            return CL_ERR_DATAFAILURE;
        }
        DWORD v = static_cast<DWORD>(value);
        if (e.open_flags & GRAB_LINE_APPLET) v /= 2;
        if (code == 4 || code == 5) v /= 2;
        // A grabber width of 3840 gives 2560 pixels with a packed code. The rounding to 8 is not
        // undone: an image 1004 pixels wide was set as 1512 and reads back as 1008.
        if (isPacked12(code)) v = v * 16 / 24;
        *w = v;
    }
    if (h) {
        if (Fg_getParameter(g.fg, FG_HEIGHT, &value, g.dma_port) < 0) {
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "get_actual_size: get FG_HEIGHT failed");
            return CL_ERR_DATAFAILURE;
        }
        *h = static_cast<DWORD>(value);
    }
    if (depth) {
        if (Fg_getParameter(g.fg, FG_PIXELDEPTH, &value, g.dma_port) < 0) {
            log_fg_error(g.fg, id);
            log_line(LOG_ERROR, id, "get_actual_size: get FG_PIXELDEPTH failed");
            return CL_ERR_DATAFAILURE;
        }
        // A depth of 0 from the grabber counts as 16. The full codes then override whatever was
        // read, with 9 reported as 16 bits although its lines are packed; for codes 1 and 2 the
        // grabber's value stands.
        DWORD d = value == 0 ? 16u : static_cast<DWORD>(value);
        if (code == 4 || code == 5 || code == 9) d = 16;
        if (code == 7 || code == 10) d = 12;
        *depth = d;
    }
    return 0;
}

DWORD grabber_format_support(DriverEntry& e, DWORD code)
{
    // The whole value is compared, not just its low four bits, so a caller has to pass the bare
    // code: 0x0105 ends in the default case.
    switch (code) {
    case 1:
    case 2:
    case 5:
    case 7:
    case 10: return 0;
    case 9:
        if (e.lut_format <= 2) return 0;
        log_line(LOG_ERROR, e.id(), "grabber_format_support: LUT_Format 0x%x not supported", e.lut_format);
        return ME4_ERR_FORMAT_LUT;
    default:
        log_line(LOG_ERROR, e.id(), "grabber_format_support: Format 0x%x not supported", code);
        return ME4_ERR_FORMAT;
    }
}

DWORD setlut(DriverEntry& e, DWORD format)
{
    // Without a serial connection the camera cannot be asked for its alignment, so the grabber's
    // setting stays as it is and this counts as success.
    if (e.serialRef == kNoSerialRef) return 0;
    GrabberState& g = grabberOf(e);
    const DWORD id = e.id();
    WORD alignment = 0;
    const DWORD err = get_bit_alignment(e.handle, alignment);
    if (err != 0) return err;
    g.bitAlignment = alignment;
    // The camera's alignment is recorded before this test, so bitAlignment is current even for
    // formats with upper bits, for which the grabber's own setting is not touched.
    if (e.transfer.DataFormat & 0xFF00u) return 0;
    const DWORD code = format & 0xF;
    const bool right = code == 1 || code == 4 || code == 5 || code == 7 || code == 9 || code == 10;
    // Among the supported codes only 2 depends on the camera: MSB (0) selects left, 1, and LSB
    // selects right, 0. The other codes always use 0.
    const int value = right ? 0 : (alignment == 0 ? 1 : 0);
    const char* align = alignment == 0 ? "MSB" : "LSB";
    const char* side = value == 1 ? "LEFT" : "RIGHT";
    log_line(LOG_INFO, id, "setlut: set_lut align %d %s, format %d val %s", alignment, align, static_cast<int>(code),
             side);
    DWORD result = 0;
    if (Fg_setParameter(g.fg, FG_BITALIGNMENT, &value, g.dma_port) < 0) {
        log_line(LOG_ERROR, id, "setlut: set Bitalingment %s failed ", align);
        log_fg_error(g.fg, id);
        result = CL_ERR_DATAFAILURE;
    }
    int depth = 0;
    Fg_getParameter(g.fg, FG_PIXELDEPTH, &depth, g.dma_port);
    log_line(LOG_INFO, id, "setlut: actual PIXELDEPTH %d ", depth);
    return result;
}

DWORD sendTelegram(HANDLE h, WORD code, BYTE* tel, DWORD size, BYTE* reply, DWORD replySize)
{
    // Both words are stored low byte first, the code at offset 0 and the size at offset 2, so tel
    // must have room for at least these four bytes. A size of 5 is stored as 05 00.
    putWord(tel, code);
    putWord(tel + 2, static_cast<WORD>(size));
    return Control_Command_impl(h, tel, size, reply, replySize);
}

namespace {

// A WORD mode query (5 bytes out, 7 back); a camera without the query has
// the mode off.
DWORD getMode(HANDLE h, WORD code, WORD& out, const char* fn, DWORD level)
{
    // Cleared first, so a caller sees the mode as off after any failure. The value itself follows
    // the code and size words of the reply, at offset 4.
    out = 0;
    BYTE tel[5] = {};
    BYTE reply[7] = {};
    const DWORD err = sendTelegram(h, code, tel, sizeof tel, reply, sizeof reply);
    if (err == 0) {
        out = getWord(reply + 4);
        return 0;
    }
    log_line(level, idOf(h), "%s: err 0x%x, com 0x%x", fn, err, static_cast<unsigned>(code));
    // An error with all bits of 0x80001020 set is taken as a query the camera does not know:
    // 0x80331020 matches and returns 0 with the mode off, while 0x80332020 lacks bit 0x1000 and is
    // passed on.
    return (err & 0x80001020u) == 0x80001020u ? 0 : err;
}

// Fills roi in the camera's order x0, y0, x1, y1 from offsets 4, 6, 8 and 10 of the reply. On an
// error roi is left untouched.
DWORD getRoi(HANDLE h, WORD roi[4])
{
    BYTE tel[5] = {};
    BYTE reply[13] = {};
    const DWORD err = sendTelegram(h, GET_ROI, tel, sizeof tel, reply, sizeof reply);
    if (err == 0)
        for (int i = 0; i < 4; ++i) roi[i] = getWord(reply + 4 + 2 * i);
    return err;
}

}  // namespace

DWORD Send_Get_Double_Image_Mode(HANDLE h, WORD& out)
{
    return getMode(h, GET_DOUBLE_IMAGE_MODE, out, "Send_Get_Double_Image_Mode", LOG_PARAM);
}

DWORD Send_Get_Timestamp_Mode(HANDLE h, WORD& out)
{
    return getMode(h, GET_TIMESTAMP_MODE, out, "Send_Get_Timestamp_Mode", LOG_ERROR);
}

// Reads the modes one by one, and most failures do not stop it: region, time stamp and pixel rate
// simply keep their former state. The result comes from the double-image query or, with a
// global-shutter applet of version 12 or later, from the noise filter and time-stamp steps, which
// replace it.
DWORD grabber_post_arm(HANDLE h)
{
    DriverEntry* ep = findEntry(h);
    if (ep == nullptr) return CL_ERR_NODRIVER;
    DriverEntry& e = *ep;
    GrabberState& g = grabberOf(e);
    const DWORD id = e.id();

    WORD roi[4] = {};  // x0, y0, x1, y1 as the camera answers
    // This answer is only logged; if the query fails, the log shows zeros.
    getRoi(h, roi);
    log_line(LOG_INFO, id, "grabber_post_arm: ROI_x0 %d ROI_x1 %d ROI_y0 %d ROI_y1 %d", roi[0], roi[2], roi[1],
             roi[3]);

    WORD mode = 0;
    if (Send_Get_Timestamp_Mode(h, mode) == 0) {
        g.timestamp_mode = mode;
        log_line(LOG_INFO, id, "grabber_post_arm: timestampmode %d", mode);
        // Both bits are cleared first, so mode 0, or a camera without the query, leaves neither
        // set. Mode 1 sets 0x10, mode 2 both and mode 3 0x20. On any other error the former bits
        // remain.
        g.swroiFlags &= ~0x30u;
        if (mode == 1) g.swroiFlags |= 0x10;
        else if (mode == 2) g.swroiFlags |= 0x30;
        else if (mode == 3) g.swroiFlags |= 0x20;
    }

    BYTE tel[5] = {};
    BYTE reply[9] = {};
    if (sendTelegram(h, GET_PIXELRATE, tel, sizeof tel, reply, sizeof reply) == 0) g.pixelrate = getDword(reply + 4);

    DWORD result = Send_Get_Double_Image_Mode(h, mode);
    if (result == 0) {
        g.double_mode = mode;
        log_line(LOG_INFO, id, "grabber_post_arm: Double %s", mode != 0 ? "ON" : "OFF");
        if (g.converters) {
            std::lock_guard lock(gsLock(e));  // the calculation reads it per image
            g.converters->setDoubleImage(mode != 0);
        }
    }

    if (g.hap_type == HAP_GLOBAL_SHUTTER) {
        if (g.hap_version >= 12) {
            result = Send_Get_Noisefilter_Mode(e);
            if (result == 0) result = set_applet_timestamp(e);
        }
        WORD cam[4] = {};
        // Asked again with the error kept, because here the kind of failure decides which region
        // applies.
        const DWORD err = getRoi(h, cam);
        if (err != 0) {
            log_line(LOG_ERROR, id, "Send GET_ROI: err 0x%x, com 0x%x", err, static_cast<unsigned>(GET_ROI));
            // A camera that does not know the query sends the whole image, so the region becomes 0
            // to width - 1 and 0 to height - 1. After other errors the former region stays, and
            // the error does not enter the result.
            if ((err & 0x80001020u) == 0x80001020u) {
                const WORD whole[4] = {0, static_cast<WORD>(g.act_width - 1), 0, static_cast<WORD>(g.act_height - 1)};
                gs_roi_changed(e, whole);
            }
        } else {
            log_line(LOG_INFO, id, "grabber_post_arm: vano globalshutter ROI_x0 %d ROI_x1 %d ROI_y0 %d ROI_y1 %d",
                     cam[0], cam[2], cam[1], cam[3]);
            // The camera counts from 1 in the order x0, y0, x1, y1, while the correction takes x0,
            // x1, y0, y1 from 0: an answer of 1, 1, 1280, 1024 becomes 0, 1279, 0, 1023.
            const WORD next[4] = {static_cast<WORD>(cam[0] - 1), static_cast<WORD>(cam[2] - 1),
                                  static_cast<WORD>(cam[1] - 1), static_cast<WORD>(cam[3] - 1)};
            gs_roi_changed(e, next);  // a changed region sorts the defect list again
        }
    }
    return result;
}

}  // namespace nyx::me4
