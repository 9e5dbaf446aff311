// The microEnable grabber runtime stand-in: boards, applets, parameters and
// the named applet parameters. Memory and acquisition: fglib5_acq.cpp.
#include "fglib5_internal.h"

#include "sim/simulation.h"
#include "os/files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <sys/stat.h>

using namespace nyx::fg;
using nyx::sim::GrabberCall;
using nyx::sim::GrabberControl;

namespace nyx::fg {

// Keeps the set of open board handles, loads applets onto boards and answers reads and writes of
// their parameters. An init call matches a file name to an entry of kApplets, and the handle it
// returns points to that entry, which later decides the channels, the allowed values and the named
// parameters. Numeric parameters are stored per channel; named ones are stored per handle, under
// an id that a lookup by name gives out first. The exports that take a handle hold g_lock and the
// helpers expect it held, since a std::mutex must not be locked twice by one thread. Accepted
// writes are also reported to GrabberControl, which can make some calls fail on request.
std::mutex g_lock;

namespace {

// Never destroyed: an interface library's detach frees its grabbers at
// process exit, after the static destructors have run.
auto& g_handles = *new std::set<Fg_Struct*>;
// Holds the latest error of the runtime, with or without a handle. Calls that succeed do not reset
// it, so it means something only after a call has reported failure.
int g_lastError = 0;
auto& g_lastText = *new std::string("no error");

// Handles keep a pointer into this table, so it has to outlive them. The channel count is the
// bound for every DMA index check and must not exceed the two entries of Fg_Struct::ch. Names are
// compared in lower case.
const AppletInfo kApplets[] = {
    {"DualAreaGray16.dll", AppletKind::DualArea16, 2, 0xA1, false},
    {"SingleLineGray.dll", AppletKind::Line, 1, 0xA2, false},
    {"DualLineGray.dll", AppletKind::Line, 2, 0xA3, false},
    {"FullAreaGray8.dll", AppletKind::FullArea8, 1, 0xA4, false},
    {"FullAreaGray8_HS.dll", AppletKind::FullArea8, 1, 0xA5, false},
    {"NYX_scmos_ls.hap", AppletKind::LineSort, 1, 0xB1, true},
    {"NYX_scmos_gl_x64.hap", AppletKind::GlobalShutter, 1, 0xB2, true},
};

// Named parameters of the maker's applets; field parameters take arrays.
struct NamedParam {
    std::string name;
    // True means that writes need a FieldParameterAccess and that the single-value read refuses
    // the parameter.
    bool field;
    // Writes are refused; a read returns the handle's hapVersion instead of a stored value.
    bool readOnly;
};

// The position in this list is the parameter's id, counted from kNamedBase, and the list is
// rebuilt on each call. The order must therefore be the same each time, and an entry inserted in
// the middle shifts the ids after it. For LineSort, DRAM1 takes 0 to 4 and DRAM2 5 to 9, so
// DRAM2_XOffset gets 0x20000005. The standard applets get an empty list, so typed access to them
// ends in FG_INVALID_PARAMETER.
std::vector<NamedParam> namedParams(AppletKind k)
{
    std::vector<NamedParam> out;
    const std::string p = "Device1_Process0_";
    if (k == AppletKind::LineSort) {
        for (const char* d : {"DRAM1", "DRAM2"}) {
            for (const char* f : {"XOffset", "XLength", "YOffset", "YLength"})
                out.push_back({p + d + "_" + f, true, false});
            out.push_back({p + d + "_NumRoI", false, false});
        }
        out.push_back({p + "ImageHeight_AppendNumber", false, false});
    } else if (k == AppletKind::GlobalShutter) {
        // These regions take single values, unlike the arrays of LineSort. The loops give 2 x 2 x
        // 4 = 16 entries, ids 0 to 15; the eight names below take 16 to 23 and version_Value 24.
        for (const char* b : {"ImageBufferReset", "ImageBufferData"})
            for (const char* d : {"DRAM0", "DRAM1"})
                for (const char* f : {"XOffset", "XLength", "YOffset", "YLength"})
                    out.push_back({p + b + "_" + d + "_" + f, false, false});
        for (const char* n : {"DoubleFrameSplit_Splitter_ImageHeight", "Match16Bit_ConstLGShift4_Value",
                              "Match16Bit_ConstHGShift4_Value", "DoubleShutter_AppendNumber",
                              "NoiseFilter_MedianEnable_Value", "Kernel_SetColour_Value",
                              "SubImages_TimeStamp_Ascii_Enable_Value", "SubImages_TimeStamp_Bin_Enable_Value"})
            out.push_back({p + n, false, false});
        out.push_back({p + "version_Value", false, true});
    }
    return out;
}

constexpr int kNamedBase = 0x20000000;
// Ids for unknown names run from here to 0x2FFFFFFF. Less kNamedBase that is at least 0x0FFF0000,
// far past the end of any parameter list, so the index checks refuse them.
constexpr int kUnknownNamed = 0x2FFF0000;
constexpr uint32_t kMaxField = 8192;

std::string lower(std::string s)
{
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can have for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string baseName(const std::string& path)
{
    // Both separators count, so Windows paths work too. A name without a separator comes back
    // unchanged, and initApplet uses that to tell a bare name from a path.
    const size_t p = path.find_last_of("/\\");
    return p == std::string::npos ? path : path.substr(p + 1);
}

bool fileExists(const std::string& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "Key=value" lines of an applet or configuration file.
std::string fileValue(const std::string& path, const std::string& key)
{
    // a regular file only, and never more of it than any such file holds
    std::string text;
    // An unreadable file gives the same empty result as a missing key, so callers cannot tell the
    // two apart.
    if (!nyx::os::readInputFile(path, 1u << 20, text)) return {};
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // std::getline leaves the carriage return of a CRLF file at the end of the line, where it
        // would become part of the value and spoil the match of an applet name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        // The first matching line wins, and the key's case does not matter. Nothing is trimmed, so
        // "Applet = x" does not match "Applet". The split is at the first equals sign, so the
        // value may contain more of them.
        if (eq != std::string::npos && lower(line.substr(0, eq)) == lower(key)) return line.substr(eq + 1);
    }
    return {};
}

bool versionAtLeast(int a, int b, int c)
{
    int x = 0, y = 0, z = 0;
    // Comparing numbers instead of text puts 5.1.10 after 5.1.4. Parts that the version string
    // lacks stay 0, so "5.2" counts as 5.2.0.
    std::sscanf(nyx::sim::grabberRuntimeVersion().c_str(), "%d.%d.%d", &x, &y, &z);
    if (x != a) return x > a;
    if (y != b) return y > b;
    return z >= c;
}

bool isStandard(const Fg_Struct* fg) { return !fg->applet->maker; }

// For failures before a handle exists: only the runtime-wide error is set, which callers read by
// passing a null handle. Needs g_lock.
int fail(int code, const char* text)
{
    g_lastError = code;
    g_lastText = text;
    return code;
}

// The checks run in a fixed order and the first that fails decides the error code. Nothing is
// allocated until all have passed, so a failed load leaves the board free. The caller holds
// g_lock, because g_handles is searched and then changed.
Fg_Struct* initApplet(const std::string& file, unsigned boardIndex)
{
    const auto boards = nyx::sim::grabberBoards();
    if (boardIndex >= boards.size()) {
        fail(FG_NO_BOARD, "no board at this index");
        return nullptr;
    }
    // A board carries one applet at a time; it is free again once forgetHandle has removed its
    // handle.
    for (Fg_Struct* h : g_handles)
        if (h->boardIndex == boardIndex) {
            fail(FG_BOARD_BUSY, "an applet is already loaded on this board");
            return nullptr;
        }
    // Directory and case are ignored for the match: "/opt/DUALLINEGRAY.DLL" finds
    // DualLineGray.dll.
    const std::string name = lower(baseName(file));
    const AppletInfo* info = nullptr;
    for (const auto& a : kApplets)
        if (lower(a.name) == name) info = &a;
    if (info == nullptr) {
        fail(FG_APPLET_NOT_FOUND, "applet file not found");
        return nullptr;
    }
    // The maker's applets are files of their own; the runtime's standard
    // applets come with it and load by name.
    if (info->maker && (baseName(file) == file || !fileExists(file))) {
        // A bare name equals its own base name, so a maker's applet given without a directory is
        // refused even if such a file lies in the working directory.
        fail(FG_APPLET_NOT_FOUND, "applet file not found");
        return nullptr;
    }
    // The order matters: the scripted failure is asked for last, so a load refused for its board
    // type or runtime version never reaches it.
    if (boards[boardIndex].typeCode != nyx::sim::kBoardTypeMe4 ||
        (std::strcmp(info->name, "FullAreaGray8_HS.dll") == 0 && !versionAtLeast(5, 1, 2)) ||
        GrabberControl::instance().takeFailure(GrabberCall::Init)) {
        fail(FG_APPLET_NOT_LOADABLE, "applet cannot be loaded on this board");
        return nullptr;
    }
    auto* fg = new Fg_Struct;
    fg->boardIndex = boardIndex;
    fg->boardNumber = boards[boardIndex].number;
    fg->applet = info;
    fg->file = file;
    if (info->kind == AppletKind::GlobalShutter) {
        const std::string v = fileValue(file, "Version");
        // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal: "0x10" gives 16 and "010"
        // gives 8. Without a Version line the version is 12; text that is no number gives 0.
        fg->hapVersion = v.empty() ? 12u : static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 0));
    }
    // Both channels are filled even when the applet serves one. The keys set here also define
    // which stored parameters Fg_getParameter knows, and its at(FG_FORMAT) relies on the entry
    // being there.
    for (int d = 0; d < 2; ++d) {
        auto& p = fg->ch[d].params;
        p[FG_WIDTH] = 1024;
        p[FG_HEIGHT] = 1024;
        const bool full = info->kind == AppletKind::FullArea8 || info->maker;
        p[FG_FORMAT] = full ? 3 : 1;
        p[FG_CAMERA_LINK_CAMTYP] = full ? 310 : 16;
        p[FG_TIMEOUT] = 1000000;
        p[FG_LINEPERIOD] = 100.0;
        p[FG_LINEEXPOSURE] = 1.0;
        p[FG_XOFFSET] = p[FG_YOFFSET] = 0;
        p[FG_BITALIGNMENT] = 0;
        p[FG_TRIGGERMODE] = 0;
    }
    // From here on validHandle accepts the pointer, so the handle is registered only when fully
    // set up.
    g_handles.insert(fg);
    GrabberControl::instance().noteLoad(boardIndex, info->name);
    return fg;
}

// Ids not listed give false, so on a standard applet an unknown id is reported as FG_INVALID_VALUE
// by a write but as FG_INVALID_PARAMETER by a read. Each value is judged alone, without regard to
// the channel's other parameters.
bool allowedValue(const Fg_Struct* fg, int id, double v)
{
    const AppletKind k = fg->applet->kind;
    switch (id) {
    case FG_TIMEOUT: return v >= 0;
    case FG_WIDTH: return v >= 1 && v <= 32768;
    case FG_HEIGHT: return v >= 1 && v <= 65535;
    case FG_XOFFSET:
    case FG_YOFFSET: return v >= 0 && v <= 32768;
    case FG_FORMAT:
        // a full applet also runs a base-configuration camera (16-bit taps)
        if (k == AppletKind::FullArea8) return v == 3 || v == 1;
        if (k == AppletKind::Line) return v == 1 || v == 3;
        if (k == AppletKind::LineSort || k == AppletKind::GlobalShutter) return v == 1 || v == 3;
        // Only DualArea16 gets here.
        return v == 1;
    case FG_BITALIGNMENT: return v == 0 || v == 1;
    // A Line applet refuses every write of the trigger mode, though its initial 0 can still be
    // read.
    case FG_TRIGGERMODE: return k != AppletKind::Line && v >= 0 && v <= 3;
    case FG_LINEEXPOSURE:
    case FG_LINEPERIOD: return k == AppletKind::Line && v > 0;
    case FG_CAMERA_LINK_CAMTYP:
        if (k == AppletKind::FullArea8) return v == 308 || v == 310 || v == 16 || v == 112;
        if (k == AppletKind::LineSort || k == AppletKind::GlobalShutter)
            return v == 16 || v == 112 || v == 308 || v == 310;
        return v == 8 || v == 16 || v == 112;
    default: return false;
    }
}

// The maker's applets take, besides the time-out, the Camera Link camera
// type and pixel format the library writes for every transfer format (an open
// starts from 1x16 before it knows the camera's format); their size, offsets
// and regions are applet parameters of their own.
bool makerAccepts(int id)
{
    return id == FG_TIMEOUT || id == FG_CAMERA_LINK_CAMTYP || id == FG_FORMAT;
}

// Decides how the caller's untyped memory is accessed: as a double for these ids, as an int
// otherwise. An id in the wrong group would make the runtime read or write the wrong number of
// bytes.
bool isDoubleParam(int id) { return id == FG_LINEPERIOD || id == FG_LINEEXPOSURE || id == FG_REVNR; }

}  // namespace

// Looks the pointer up without following it, so a handle that has been forgotten can still be
// tested. Needs g_lock.
bool validHandle(Fg_Struct* fg) { return fg != nullptr && g_handles.count(fg) != 0; }

int setError(Fg_Struct* fg, int code, const char* text)
{
    // Tested again here, so callers may pass a null or unknown handle; then only the runtime-wide
    // error is set.
    if (fg != nullptr && g_handles.count(fg) != 0) {
        fg->lastError = code;
        fg->lastText = text;
    }
    g_lastError = code;
    g_lastText = text;
    return code;
}

bool fastStop() { return versionAtLeast(5, 1, 4); }

std::shared_ptr<nyx::sim::Camera> channelCamera(const Fg_Struct* fg, unsigned dma)
{
    // The simulation is asked by the board's own number, not by its index in the board list.
    return nyx::sim::Simulation::instance().boardCamera(fg->boardNumber, dma);
}

// Takes the handle out of the set but does not delete it. Afterwards the checks refuse the pointer
// and the board can be loaded again. Needs g_lock.
void forgetHandle(Fg_Struct* fg) { g_handles.erase(fg); }

}  // namespace nyx::fg

// ---- exports ---------------------------------------------------------------
#define FG_EXPORT extern "C" __attribute__((visibility("default")))

FG_EXPORT const char* Fg_getSWVersion(void)
{
    // Thread-local, so the returned pointer stays good until the same thread calls again, whatever
    // other threads do.
    static thread_local std::string v;
    v = nyx::sim::grabberRuntimeVersion();
    return v.c_str();
}

// Touches no handle and so takes no lock; a bad index is reported only by the return value, not as
// a last error.
FG_EXPORT int Fg_getBoardType(int boardIndex)
{
    const auto boards = nyx::sim::grabberBoards();
    if (boardIndex < 0 || static_cast<size_t>(boardIndex) >= boards.size()) return FG_NO_BOARD;
    return boards[static_cast<size_t>(boardIndex)].typeCode;
}

FG_EXPORT int Fg_getLastErrorNumber(Fg_Struct* fg)
{
    std::lock_guard lock(g_lock);
    // A failed init returns no handle, so its error is fetched with a null one.
    return validHandle(fg) ? fg->lastError : g_lastError;
}

FG_EXPORT const char* Fg_getLastErrorDescription(Fg_Struct* fg)
{
    static thread_local std::string text;
    std::lock_guard lock(g_lock);
    // Copied under the lock, because another call may replace the stored text as soon as the lock
    // is released.
    text = validHandle(fg) ? fg->lastText : g_lastText;
    return text.c_str();
}

FG_EXPORT Fg_Struct* Fg_Init(const char* appletFile, unsigned int boardIndex)
{
    std::lock_guard lock(g_lock);
    if (appletFile == nullptr) {
        setError(nullptr, FG_APPLET_NOT_FOUND, "no applet file given");
        return nullptr;
    }
    return initApplet(appletFile, boardIndex);
}

// A configuration file names its applet in an "Applet=" line.
FG_EXPORT Fg_Struct* Fg_InitConfig(const char* configFile, unsigned int boardIndex)
{
    std::lock_guard lock(g_lock);
    if (configFile == nullptr || !fileExists(configFile)) {
        setError(nullptr, FG_APPLET_NOT_FOUND, "configuration file not found");
        return nullptr;
    }
    const std::string applet = fileValue(configFile, "Applet");
    // Also true for an empty value or a file that could not be read.
    if (applet.empty()) {
        setError(nullptr, FG_APPLET_NOT_LOADABLE, "configuration file names no applet");
        return nullptr;
    }
    // The name passes the same checks as in Fg_Init. A maker's applet therefore needs a path here
    // too, and a relative one is taken from the working directory, not from the configuration
    // file's place.
    return initApplet(applet, boardIndex);
}

// The id decides what value must point to: a double for FG_REVNR, FG_LINEPERIOD and
// FG_LINEEXPOSURE, 200 bytes for FG_HAP_FILE, an int for the rest.
FG_EXPORT int Fg_getParameter(Fg_Struct* fg, int id, void* value, unsigned int dma)
{
    std::lock_guard lock(g_lock);
    if (!validHandle(fg)) return setError(nullptr, FG_ERROR, "invalid grabber handle");
    if (value == nullptr) return setError(fg, FG_INVALID_VALUE, "no value address");
    if (dma >= static_cast<unsigned>(fg->applet->channels)) return setError(fg, FG_INVALID_PORT, "no such DMA channel");
    Channel& c = fg->ch[dma];
    switch (id) {
    case FG_REVNR: *static_cast<double*>(value) = 5.1; return 0;
    case FG_CAMSTATUS: {
        // Asked from the camera at each call, not stored; a channel without a camera reads as 0.
        auto cam = channelCamera(fg, dma);
        *static_cast<int*>(value) = cam && cam->connected() ? 1 : 0;
        return 0;
    }
    // While a scripted value is taken, dmaStatusOf is not called, so the ring's own status counts
    // as unread.
    case FG_CAMSTATUS_EXTENDED: {
        // a scripted status sequence stands in for the ring's own
        int scripted = 0;
        *static_cast<int*>(value) =
            GrabberControl::instance().takeDmaStatus(scripted) ? scripted : dmaStatusOf(c);
        return 0;
    }
    // Only a standard applet in format 3 reports 8 bits; the maker's applets report 16 in any
    // format.
    case FG_PIXELDEPTH:
        *static_cast<int*>(value) = isStandard(fg) && c.params.at(FG_FORMAT) == 3 ? 8 : 16;
        return 0;
    case FG_APPLET_ID: *static_cast<int*>(value) = fg->applet->appletId; return 0;
    case FG_APPLET_VERSION: *static_cast<int*>(value) = 0x0501; return 0;
    case FG_APPLET_REVISION: *static_cast<int*>(value) = fg->applet->maker ? static_cast<int>(fg->hapVersion) : 3; return 0;
    // Writes up to 200 bytes with the terminator, so a longer path is cut to 199 characters.
    // Standard applets give an empty string.
    case FG_HAP_FILE: std::snprintf(static_cast<char*>(value), 200, "%s", fg->applet->maker ? fg->file.c_str() : ""); return 0;
    default: break;
    }
    // A maker's applet also has defaults for width, height and the like in params, but must not
    // show them, hence the second condition.
    const bool known = c.params.count(id) != 0 && (isStandard(fg) || makerAccepts(id));
    if (!known) return setError(fg, FG_INVALID_PARAMETER, "parameter not in this applet");
    if (isDoubleParam(id)) *static_cast<double*>(value) = c.params.at(id);
    else *static_cast<int*>(value) = static_cast<int>(c.params.at(id));
    return 0;
}

FG_EXPORT int Fg_setParameter(Fg_Struct* fg, int id, const void* value, unsigned int dma)
{
    std::lock_guard lock(g_lock);
    if (!validHandle(fg)) return setError(nullptr, FG_ERROR, "invalid grabber handle");
    if (value == nullptr) return setError(fg, FG_INVALID_VALUE, "no value address");
    if (dma >= static_cast<unsigned>(fg->applet->channels)) return setError(fg, FG_INVALID_PORT, "no such DMA channel");
    if (!isStandard(fg) && !makerAccepts(id)) return setError(fg, FG_INVALID_PARAMETER, "parameter not in this applet");
    // Stored as double whatever the type; a double holds every 32-bit int exactly, so the cast
    // back on reading loses nothing.
    const double v = isDoubleParam(id) ? *static_cast<const double*>(value) : *static_cast<const int*>(value);
    if (id == FG_REVNR || !allowedValue(fg, id, v)) return setError(fg, FG_INVALID_VALUE, "value not allowed for this parameter");
    // Asked only after the value has passed the checks, and before the store, so a scripted
    // failure leaves the old value in place.
    if (GrabberControl::instance().takeFailure(GrabberCall::SetParameter))
        return setError(fg, FG_INVALID_VALUE, "parameter write failed");
    fg->ch[dma].params[id] = v;
    GrabberControl::instance().noteParam(fg->boardIndex, dma, id, v);
    return 0;
}

FG_EXPORT int Fg_getParameterIdByName(Fg_Struct* fg, const char* name)
{
    std::lock_guard lock(g_lock);
    // This path records no error and remembers no name; the caller gets an id with which writes
    // fail.
    if (!validHandle(fg) || name == nullptr) return kUnknownNamed;
    const auto params = namedParams(fg->applet->kind);
    // Stays -1 when the name is not in the list or is scripted as missing. Unlike file names,
    // parameter names must match in case.
    int id = -1;
    if (!GrabberControl::instance().appletParameterMissing(name))
        for (size_t i = 0; i < params.size(); ++i)
            if (params[i].name == name) id = kNamedBase + static_cast<int>(i);
    // Unknown names still get an id; writes with it fail.
    if (id < 0) id = kUnknownNamed + static_cast<int>(std::hash<std::string>{}(name) & 0xFFFF);
    // Kept for noteTypedWrite, which reports writes by name. Unknown names share an id when the
    // low 16 bits of their hashes agree; the later lookup then replaces the earlier name.
    fg->lookedUp[id] = name;
    return id;
}

namespace {

// Records a typed write as the caller made it, with the runtime's answer.
int noteTypedWrite(Fg_Struct* fg, int id, const void* value, int type, int result)
{
    GrabberControl::NamedWrite w;
    // An id that was never looked up on this handle is recorded with an empty name.
    if (auto it = fg->lookedUp.find(id); it != fg->lookedUp.end()) w.name = it->second;
    w.type = type;
    w.result = result;
    // Refused writes are recorded as well, so value can still be null here.
    if (value != nullptr) {
        if (type == FG_PARAM_TYPE_STRUCT_FIELDPARAMACCESS) {
            const auto* f = static_cast<const FieldParameterAccess*>(value);
            const auto* e = static_cast<const int32_t*>(f->p_int32_t);
            for (uint32_t i = 0; e != nullptr && i < f->count && i < kMaxField; ++i) w.values.push_back(e[i]);
        } else if (type == FG_PARAM_TYPE_INT32_T) {
            w.values.push_back(*static_cast<const int32_t*>(value));
        } else if (type == FG_PARAM_TYPE_UINT32_T) {
            w.values.push_back(*static_cast<const uint32_t*>(value));
        }
    }
    GrabberControl::instance().noteNamedWrite(fg->boardIndex, std::move(w));
    return result;
}

int setParameterWithType(Fg_Struct* fg, int id, const void* value, unsigned int dma, int type);

}  // namespace

FG_EXPORT int Fg_setParameterWithType(Fg_Struct* fg, int id, const void* value, unsigned int dma, int type)
{
    std::lock_guard lock(g_lock);
    if (!validHandle(fg)) return setError(nullptr, FG_ERROR, "invalid grabber handle");
    // The write is an argument of the call, so it is done before the record is made and its result
    // can be noted. A call with an invalid handle leaves no record.
    return noteTypedWrite(fg, id, value, type, setParameterWithType(fg, id, value, dma, type));
}

namespace {

// Under g_lock, with a valid handle.
int setParameterWithType(Fg_Struct* fg, int id, const void* value, unsigned int dma, int type)
{
    const auto params = namedParams(fg->applet->kind);
    // Reverses Fg_getParameterIdByName: 0x20000005 gives entry 5, and an ordinary id below
    // kNamedBase gives a negative index.
    const int idx = id - kNamedBase;
    if (idx < 0 || static_cast<size_t>(idx) >= params.size() || params[static_cast<size_t>(idx)].readOnly)
        return setError(fg, FG_INVALID_PARAMETER, "parameter not in this applet");
    // Named parameters belong to the handle, not to a channel, so only DMA index 0 is accepted.
    if (value == nullptr || dma != 0) return setError(fg, FG_INVALID_VALUE, "no value or wrong DMA index");
    const NamedParam& p = params[static_cast<size_t>(idx)];
    std::vector<int64_t> values;
    if (type == FG_PARAM_TYPE_STRUCT_FIELDPARAMACCESS) {
        const auto* f = static_cast<const FieldParameterAccess*>(value);
        if (!p.field || f->vtype != FG_PARAM_TYPE_INT32_T || f->p_int32_t == nullptr || f->count == 0 ||
            f->index + f->count > kMaxField)
            return setError(fg, FG_INVALID_VALUE, "field access does not fit this parameter");
        auto& stored = fg->named[id];
        // The field grows as needed and never shrinks; gaps are filled with 0. Writing three
        // elements at index 2 of an empty field gives five, the first two 0.
        if (stored.size() < f->index + f->count) stored.resize(f->index + f->count, 0);
        const auto* e = static_cast<const int32_t*>(f->p_int32_t);
        for (uint32_t i = 0; i < f->count; ++i) stored[f->index + i] = e[i];
        // The whole field is reported, including elements from earlier writes, while
        // noteTypedWrite records just what this call passed.
        values = stored;
    } else if (type == FG_PARAM_TYPE_INT32_T || type == FG_PARAM_TYPE_UINT32_T) {
        if (p.field) return setError(fg, FG_INVALID_VALUE, "field parameter needs a field access");
        const int64_t v = type == FG_PARAM_TYPE_INT32_T ? *static_cast<const int32_t*>(value)
                                                         : *static_cast<const uint32_t*>(value);
        fg->named[id] = {v};
        values = {v};
    } else {
        return setError(fg, FG_INVALID_VALUE, "unknown value type");
    }
    // Reached only by accepted writes.
    GrabberControl::instance().noteNamed(fg->boardIndex, p.name, std::move(values));
    return 0;
}

}  // namespace

FG_EXPORT int Fg_getParameterWithType(Fg_Struct* fg, int id, void* value, unsigned int dma, int type)
{
    std::lock_guard lock(g_lock);
    if (!validHandle(fg)) return setError(nullptr, FG_ERROR, "invalid grabber handle");
    const auto params = namedParams(fg->applet->kind);
    const int idx = id - kNamedBase;
    if (idx < 0 || static_cast<size_t>(idx) >= params.size())
        return setError(fg, FG_INVALID_PARAMETER, "parameter not in this applet");
    if (value == nullptr || dma != 0 || params[static_cast<size_t>(idx)].field ||
        (type != FG_PARAM_TYPE_INT32_T && type != FG_PARAM_TYPE_UINT32_T))
        return setError(fg, FG_INVALID_VALUE, "wrong value type for this parameter");
    int64_t v = 0;
    // A parameter that has not been written yet reads as 0.
    if (params[static_cast<size_t>(idx)].readOnly) v = fg->hapVersion;
    else if (auto it = fg->named.find(id); it != fg->named.end() && !it->second.empty()) v = it->second[0];
    if (type == FG_PARAM_TYPE_INT32_T) *static_cast<int32_t*>(value) = static_cast<int32_t>(v);
    else *static_cast<uint32_t*>(value) = static_cast<uint32_t>(v);
    return 0;
}
