// The maker's two sCMOS applets are set up through named applet parameters:
// the line-sort applet's region table (it puts the transferred lines into
// image order itself), the global-shutter applet's buffer regions and frame
// settings, and its noise-filter and time-stamp switches. A failed write is
// counted and the writes after it still go out.
#include "grabber.h"

#include "cl_log.h"

#include "nyx_telegram.h"

#include <string>
#include <vector>

using namespace nyx::cl;

namespace nyx::me4 {

namespace {

// Writer::id puts this in front of each name, so the setters below pass only the part that
// differs.
const std::string kP = "Device1_Process0_";

// Lives for one setter call, so `failed` counts that call's writes alone; each setter turns a
// non-zero count into CL_ERR_DATAFAILURE at its end.
struct Writer {
    Fg_Struct* fg;
    int failed = 0;

    int id(const std::string& name) const { return Fg_getParameterIdByName(fg, (kP + name).c_str()); }
    bool value(const std::string& name, int type, int32_t v)
    {
        // The value goes out through a pointer whose target must match `type`, so an unsigned
        // parameter gets its own uint32_t copy and all other types go out as int32_t.
        const int r = type == FG_PARAM_TYPE_UINT32_T
                          ? [&] {
                                const uint32_t u = static_cast<uint32_t>(v);
                                return Fg_setParameterWithType(fg, id(name), &u, 0, type);
                            }()
                          : Fg_setParameterWithType(fg, id(name), &v, 0, type);
        if (r != 0) ++failed;
        return r == 0;
    }
    // Writes the whole table in one call: the access record names start index 0, the element count
    // and the vector's own storage, so `values` must stay unchanged until the call returns.
    bool field(const std::string& name, std::vector<int32_t>& values)
    {
        FieldParameterAccess f{FG_PARAM_TYPE_INT32_T, 0, static_cast<uint32_t>(values.size()), values.data()};
        const int r = Fg_setParameterWithType(fg, id(name), &f, 0, FG_PARAM_TYPE_STRUCT_FIELDPARAMACCESS);
        if (r != 0) ++failed;
        return r == 0;
    }
};

}  // namespace

// Maps a transferred row to its image line: one half of the rows fills the even lines, the other
// the odd ones. With height 8 (m = 4), rows 0 to 7 go to 0 2 4 6 7 5 3 1 for order 1, 6 4 2 0 1 3
// 5 7 for order 2, 6 4 2 0 7 5 3 1 for order 3 and 0 2 4 6 1 3 5 7 for order 4.
DWORD regionLineOffset(unsigned order, DWORD row, DWORD height)
{
    const DWORD m = height / 2;
    const bool top = row < m;
    switch (order) {
    case 1: return top ? 2 * row : 2 * height - 2 * row - 1;
    case 2: return top ? 2 * (m - row) - 2 : 2 * (row - m) + 1;
    case 3: return top ? 2 * (m - row) - 2 : 2 * height - 2 * row - 1;
    case 4: return top ? 2 * row : 2 * (row - m) + 1;
    default: return 0;
    }
}

DWORD set_sccmos_size(DriverEntry& e, DWORD w, DWORD h)
{
    const DWORD code = e.transfer.DataFormat & 0xF;
    DWORD g = 0, len = 0;
    if (code == 4 || code == 5) {
        g = code;
        len = w;
    } else if (isPacked12(code)) {
        g = 5;
        // Twelve bits per pixel counted in 16-bit units, rounded up: w = 2560 gives 30735 / 16 =
        // 1920, which also passes the multiple-of-5 check below.
        len = (12 * w + 15) / 16;
    } else {
        return CL_ERR_DATAFAILURE;  // the applet serves the full formats only
    }
    if (len % g != 0 || len < g || len > 4095 || h < 1 || h > 4096) return CL_ERR_DATAFAILURE;
    const unsigned order = (e.transfer.DataFormat >> 8) & 0xFF;
    if (order < 1 || order > 4) return CL_ERR_DATAFAILURE;

    // Only the sensor rows come in readout order: the camera's metadata lines
    // behind them keep their places.
    const DWORD meta = metadataLineCount(e.metadata.load(), w);
    // An image no taller than the metadata count is treated as sensor rows throughout, which keeps
    // the unsigned subtraction from wrapping.
    const DWORD sensorRows = h > meta ? h - meta : h;
    Writer wr{grabberOf(e).fg};
    std::vector<int32_t> values(h);
    for (const char* what : {"XOffset", "XLength", "YOffset", "YLength"}) {
        const std::string s = what;
        // Each pass overwrites all h entries, so one vector serves the four tables. With h = 10
        // and two metadata lines, rows 0 to 7 are reordered within height 8, and rows 8 and 9 keep
        // offsets 8 and 9.
        for (DWORD row = 0; row < h; ++row)
            values[row] = s == "XOffset"   ? 0
                          : s == "XLength" ? static_cast<int32_t>(len)
                          : s == "YOffset" ? static_cast<int32_t>(row < sensorRows ? regionLineOffset(order, row, sensorRows)
                                                                                   : row)
                                           : 1;
        wr.field("DRAM1_" + s, values);
        wr.field("DRAM2_" + s, values);
    }
    // Each line is a region of its own (YLength 1), so the region count equals the image height.
    for (const char* n : {"DRAM1_NumRoI", "DRAM2_NumRoI", "ImageHeight_AppendNumber"})
        wr.value(n, FG_PARAM_TYPE_UINT32_T, static_cast<int32_t>(h));
    return wr.failed == 0 ? 0u : static_cast<DWORD>(CL_ERR_DATAFAILURE);
}

DWORD set_actual_size_global_shutter(DriverEntry& e, DWORD w, DWORD h)
{
    GrabberState& gs = grabberOf(e);
    const DWORD id = e.id();
    log_line(LOG_INFO, id, "GlobalShutter: START Double %s", gs.double_mode != 0 ? "ON" : "OFF");
    // In double mode h covers two frames, so the buffers and the splitter get half of it: h = 4096
    // gives f = 2048, and the append number below becomes 2.
    const DWORD f = gs.double_mode != 0 ? h / 2 : h;
    const DWORD code = e.transfer.DataFormat & 0xF;
    const DWORD g = code == 4 ? 4 : (code == 5 || code == 7) ? 5 : 0;
    // g == 0 marks a format this applet is not set up for; it must be tested first, since w % g
    // would otherwise divide by zero.
    if (g == 0 || w % g != 0 || w < g || w > 4095 || h < 1 || h > 8192) {
        log_line(LOG_ERROR, id, "Global Shutter Parameter check failed");
        return CL_ERR_DATAFAILURE;
    }
    log_line(LOG_INFO, id, "Global Shutter Get ID's");
    gs.line_width = w;
    Writer wr{gs.fg};
    for (const char* buffer : {"ImageBufferReset_DRAM0_", "ImageBufferReset_DRAM1_", "ImageBufferData_DRAM0_",
                               "ImageBufferData_DRAM1_"}) {
        const std::string b = buffer;
        wr.value(b + "XOffset", FG_PARAM_TYPE_UINT32_T, 0);
        wr.value(b + "XLength", FG_PARAM_TYPE_UINT32_T, static_cast<int32_t>(w / 10));
        wr.value(b + "YOffset", FG_PARAM_TYPE_UINT32_T, 0);
        wr.value(b + "YLength", FG_PARAM_TYPE_UINT32_T, static_cast<int32_t>(f));
    }
    // Reports on the sixteen region writes so far; a failure here does not stop the remaining
    // ones, and the total is judged at the end.
    log_line(LOG_INFO, id, wr.failed != 0 ? "Single parameter failed" : "Single parameter OK");
    wr.value("DoubleFrameSplit_Splitter_ImageHeight", FG_PARAM_TYPE_UINT32_T, static_cast<int32_t>(f));
    wr.value("Match16Bit_ConstLGShift4_Value", FG_PARAM_TYPE_INT32_T, 128);
    wr.value("Match16Bit_ConstHGShift4_Value", FG_PARAM_TYPE_INT32_T, 13);
    const int32_t append = gs.double_mode != 0 ? 2 : 1;
    if (wr.value("DoubleShutter_AppendNumber", FG_PARAM_TYPE_UINT32_T, append))
        log_line(LOG_INFO, id, "Append Images set to %d ", append);
    if (wr.failed != 0) {
        log_line(LOG_ERROR, id, "Global Shutter Error because some FG_setParameter failed Errcount %d", wr.failed);
        return CL_ERR_DATAFAILURE;
    }
    return 0;
}

// Carries the camera's noise filter mode over to the applet. If the query fails, the error is only
// logged and mode stays 0, so the median filter is switched off; the return value reflects the
// applet writes alone.
DWORD Send_Get_Noisefilter_Mode(DriverEntry& e)
{
    const DWORD id = e.id();
    Writer wr{grabberOf(e).fg};
    BYTE tel[5] = {};
    BYTE reply[7] = {};
    WORD mode = 0;
    const DWORD err = sendTelegram(e.handle, GET_NOISE_FILTER_MODE, tel, sizeof tel, reply, sizeof reply);
    if (err != 0)
        log_line(LOG_ERROR, id, "Send_Get_Noisefilter_Mode: err 0x%x, com 0x%x", err,
                 static_cast<unsigned>(GET_NOISE_FILTER_MODE));
    else
        mode = getWord(reply + 4);
    log_line(LOG_INFO, id, "Global Shutter Noisefilter  %s", mode != 0 ? " ON" : "OFF");
    const int32_t median = mode != 0 ? 1 : 0;
    // The write itself happens inside the argument list, and its result picks the message.
    // Removing or disabling this log call would also remove the parameter write.
    log_line(LOG_INFO, id, wr.value("NoiseFilter_MedianEnable_Value", FG_PARAM_TYPE_INT32_T, median)
                               ? "Noise set %d"
                               : "Failure setting Noise %d",
             median);
    const int32_t colour = getWord(e.description + 4) & 1;
    log_line(LOG_INFO, id, wr.value("Kernel_SetColour_Value", FG_PARAM_TYPE_INT32_T, colour)
                               ? "Noise colour set %d"
                               : "Failure setting colour set %d",
             colour);
    if (wr.failed != 0) {
        log_line(LOG_ERROR, id, "Global Shutter error because some FG_setParameter failed Errcount %d", wr.failed);
        return CL_ERR_DATAFAILURE;
    }
    return 0;
}

// Mode 1 enables the binary stamp, 3 the ASCII stamp and 2 both; any other mode turns both off. As
// in Send_Get_Noisefilter_Mode, the writes are made inside the log calls.
DWORD set_applet_timestamp(DriverEntry& e)
{
    GrabberState& gs = grabberOf(e);
    const DWORD id = e.id();
    Writer wr{gs.fg};
    log_line(LOG_INFO, id, "Global Shutter Timestamp %d", gs.timestamp_mode);
    const int32_t bin = gs.timestamp_mode == 1 || gs.timestamp_mode == 2 ? 1 : 0;
    const int32_t ascii = gs.timestamp_mode == 2 || gs.timestamp_mode == 3 ? 1 : 0;
    log_line(LOG_INFO, id, wr.value("SubImages_TimeStamp_Bin_Enable_Value", FG_PARAM_TYPE_INT32_T, bin)
                               ? "Timestamp Binary %d"
                               : "Failure setting Timestamp Binary %d",
             bin);
    log_line(LOG_INFO, id, wr.value("SubImages_TimeStamp_Ascii_Enable_Value", FG_PARAM_TYPE_INT32_T, ascii)
                               ? "Timestamp ASCII %d"
                               : "Failure setting Timestamp ASCII set %d",
             ascii);
    if (wr.failed != 0) {
        log_line(LOG_ERROR, id, "Global Shutter error because some FG_setParameter failed Errcount %d", wr.failed);
        return CL_ERR_DATAFAILURE;
    }
    return 0;
}

}  // namespace nyx::me4
