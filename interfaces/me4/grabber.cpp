// Grabber set-up: finds the microEnable IV board of a port, loads the applet
// the open flags select (or shares the sibling port's dual applet), checks
// that a camera clocks the link, applies the basic grabber parameters and
// makes the line buffer and the converters; and releases all of it again.
#include "global_thread.h"
#include "grabber.h"

#include "cl_log.h"
#include "cl_param.h"
#include "converters.h"

#include "nyx_telegram.h"
#include "os/files.h"
#include "os/folders.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>

using namespace nyx::cl;

namespace nyx::me4 {

namespace {

// Freed by the library's detach after it closed the ports, never by the
// static destructors: at process exit those run before the detach.
GrabberState* g_state = new GrabberState[kPortCount];

constexpr const char* kSortLib = "SORTLIB 1,1,0,3";
constexpr const char* kRsCalcLib = "RS_CALCLIB 1,1,0,5";
constexpr const char* kGsCalcLib = "CALCLIB 1,1,0,4";
// Named once because open_grabber later compares the chosen applet with it, to let this one open
// without a camera.
constexpr const char* kFullHs = "FullAreaGray8_HS.dll";
constexpr const char* kLineSortHap = "NYX_scmos_ls.hap";
constexpr const char* kGlobalShutterHap = "NYX_scmos_gl_x64.hap";

// The position in the driver table selects both the grabber state and the geometry lock. It comes
// from the address, so e must be the table's own entry; a copy of an entry would give a
// meaningless index.
size_t indexOf(const DriverEntry& e)
{
    const DriverList& list = driverlist();
    return static_cast<size_t>(&e - list.entries);
}

// A missing path and a folder both give false; a symbolic link is judged by its target.
bool regularFile(const std::string& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A maker applet comes from the "me4" folder of the data folder when it is
// there, else it goes to the runtime by its plain name. Never from the
// current folder: a file planted there would be loaded into the grabber.
std::string makerApplet(const char* name)
{
    const std::string path = nyx::os::resolvePath(nyx::os::nyxDataDir() + "/me4/" + name);
    return regularFile(path) ? path : std::string(name);
}

// Ports pair up per board as 2k and 2k + 1: 4 gives 5, and 5 gives 4.
int siblingPort(int port)
{
    return (port & 1) ? port - 1 : port + 1;
}

// The entry of this process that has the port, or null (table lock held by the caller).
DriverEntry* entryOfPort(int port)
{
    DriverList& list = driverlist();
    const int i = list.findPort(port);
    return i < 0 ? nullptr : &list.entries[i];
}

}  // namespace

GrabberState& grabberOf(const DriverEntry& e)
{
    return g_state[indexOf(e)];
}

// Kept outside GrabberState because resetGrabberState assigns a fresh state over the old one, and
// a std::mutex cannot be assigned.
static std::mutex g_geometry[kPortCount];  // as the global-shutter locks

std::mutex& geometryLock(const DriverEntry& e)
{
    return g_geometry[indexOf(e)];
}

// The assignment drops what the old state's members own, but nothing here calls Fg_FreeGrabber. A
// loaded applet has to be released through close_grabber first.
void resetGrabberState(const DriverEntry& e)
{
    g_state[indexOf(e)] = GrabberState{};
}

// After this grabberOf has no array to index, so it must not be called any more. A second call is
// harmless, as deleting null does nothing.
void freeGrabberStates()
{
    delete[] g_state;
    g_state = nullptr;
}

// The table lock covers the search alone, not the later use of the pointer. close_grabber, which
// already holds the lock, searches the list directly instead.
DriverEntry* findEntry(HANDLE h)
{
    DriverList& list = driverlist();
    std::lock_guard lock(list.crisec);
    return list.find(h);
}

// Lines are logged under the low 32 bits of the grabber handle, or under 1 without a handle, and
// not under the caller's id. A null fg is used after a failed load, when no handle exists to ask.
void log_fg_error(Fg_Struct* fg, DWORD id)
{
    const int num = Fg_getLastErrorNumber(fg);
    const char* text = Fg_getLastErrorDescription(fg);
    log_line(LOG_ERROR, fg != nullptr ? static_cast<DWORD>(reinterpret_cast<uintptr_t>(fg)) : 1u,
             "FG_LastErrNum(%d): %s\n", num, text != nullptr ? text : "");
    (void)id;
}

RuntimeVersion runtimeVersion()
{
    RuntimeVersion v;
    const char* s = Fg_getSWVersion();
    // "5.2.1" gives 5, 2 and 1, while "5.2" fills two fields and leaves patch at its default. A
    // text without a leading number gives the default version.
    if (s != nullptr && std::sscanf(s, "%d.%d.%d", &v.major, &v.minor, &v.patch) < 1) v = RuntimeVersion{};
    return v;
}

// Sets the parameters the loaded applet needs before a camera format is known. It relies on
// hap_type, open_flags, dma_port and fg, so open_grabber must have filled these first. The first
// parameter that fails ends it.
DWORD init_grabber(DriverEntry& e)
{
    GrabberState& g = grabberOf(e);
    const DWORD id = e.id();
    auto set = [&](int param, const void* value, const char* what) {
        if (Fg_setParameter(g.fg, param, value, g.dma_port) >= 0) return true;
        log_fg_error(g.fg, id);
        log_line(LOG_ERROR, id, "init_grabber: set %s failed", what);
        return false;
    };
    // The two maker applets skip this block and get just the time-out and the start size.
    if (g.hap_type == HAP_STANDARD) {
        const int zero = 0;
        if (!set(FG_XOFFSET, &zero, "FG_XOFFSET")) return CL_ERR_DATAFAILURE;
        if (!set(FG_YOFFSET, &zero, "FG_YOFFSET")) return CL_ERR_DATAFAILURE;
        if ((e.open_flags & GRAB_AREA_APPLET) && !set(FG_TRIGGERMODE, &zero, "FG_TRIGGERMODE"))
            return CL_ERR_DATAFAILURE;
        if (e.open_flags & GRAB_LINE_APPLET) {
            const double exposure = 1.0, period = 200.0;
            if (!set(FG_LINEEXPOSURE, &exposure, "FG_LINEEXPOSURE")) return CL_ERR_DATAFAILURE;
            if (!set(FG_LINEPERIOD, &period, "FG_LINEPERIOD")) return CL_ERR_DATAFAILURE;
        }
    }
    const int timeout = 0x0FFFFFFF;
    if (!set(FG_TIMEOUT, &timeout, "FG_TIMEOUT")) return CL_ERR_DATAFAILURE;
    const DWORD r = set_actual_size(e, 1280, 1024);
    // Cleared whatever set_actual_size returned. The global-shutter thread reads zero as length
    // unknown and then starts with its minimum buffer count.
    g.act_dmalength = 0;
    return r;
}

// Runs in fixed stages: runtime version, board search, applet (shared or loaded), camera check,
// parameters, then stop mode and buffers. An error before the applet stage returns at once; after
// it, the common failure block gives the applet back. Line buffer and converters come last, so
// that block has none of them to undo.
DWORD open_grabber(HANDLE h)
{
    DriverEntry* ep = findEntry(h);
    const DWORD id = static_cast<DWORD>(reinterpret_cast<uintptr_t>(h));
    if (ep == nullptr) {
        log_line(LOG_ERROR, id, "open_grabber: No entry found");
        return CL_ERR_NODRIVER;
    }
    DriverEntry& e = *ep;
    GrabberState& g = grabberOf(e);
    // Both are set back first, since the state may still hold values from an earlier open of this
    // port.
    g.hap_type = HAP_STANDARD;
    g.board_index = -1;
    log_line(LOG_INFO, id, "open_grabber: use sortlib %s", kSortLib);
    log_line(LOG_INFO, id, "open_grabber: use rs_calclib %s", kRsCalcLib);
    log_line(LOG_INFO, id, "open_grabber: use gs_calclib %s", kGsCalcLib);

    const char* sw = Fg_getSWVersion();
    log_line(LOG_INFO, id, "open_grabber: FG_SW_VERSION %s", sw != nullptr ? sw : "");
    const RuntimeVersion v = runtimeVersion();
    // 5.0.9 is refused, 5.1.0 and 6.0.0 pass.
    if (v.major < 5 || (v.major == 5 && v.minor < 1)) {
        log_line(LOG_ERROR, id, "open_grabber: Me4 runtime version must at least be 5.1.0");
        return CL_ERR_NODRIVER;
    }

    // The k-th microEnable IV board serves ports 2k and 2k + 1; boards of
    // other kinds that the runtime lists are skipped.
    int me4 = 0;
    for (int j = 0; j < 5; ++j) {
        const int type = Fg_getBoardType(j);
        if (type < 0) break;
        // All bits of 0xA40 must be set, not just some of them.
        if ((type & 0xA40) != 0xA40) continue;
        // Example: the runtime lists another kind at 0 and microEnable IV boards at 1 and 2. Port
        // 3 looks for board 3 / 2 = 1; index 0 is skipped, index 1 raises me4 to 1, and index 2
        // matches, so board_index becomes 2.
        if (e.port / 2 == me4) {
            g.board_index = j;
            break;
        }
        ++me4;
    }
    if (g.board_index < 0) {
        log_line(LOG_ERROR, id, "open_grabber: driver supports only up to 5 boards");
        return CL_ERR_NODRIVER;
    }
    // Even ports use DMA channel 0 of their board, odd ports channel 1.
    g.dma_port = static_cast<DWORD>(e.port & 1);

    bool shared = false;
    const char* applet = nullptr;
    std::string appletPath;
    {
        DriverList& list = driverlist();
        std::lock_guard lock(list.crisec);
        // An open sibling already occupies the board, so no second applet is loaded: this port
        // either joins a dual applet or is refused.
        if (DriverEntry* sib = entryOfPort(siblingPort(e.port))) {
            log_line(LOG_INFO, id, "open_grabber: second_port found");
            if ((sib->open_flags & GRAB_DUAL_APPLET) == 0 || grabberOf(*sib).fg == nullptr) {
                log_line(LOG_ERROR, id, "open_grabber: no DUAL_APPLET loaded get next");
                return CL_ERR_NOCAMERA;
            }
            // Both ports now hold the same handle. It is not counted; the release paths compare
            // the handles to see whether it is still in use.
            g.fg = grabberOf(*sib).fg;
            // The port keeps its own applet selection and takes over the sibling's low 12 bits,
            // which describe what is really loaded. A sibling opened through case 0x400 passes on
            // 0x422, for example.
            e.open_flags = (e.open_flags & GRAB_APPLET_SELECT) | (sib->open_flags & 0x0FFFu);
            shared = true;
        }
    }

    if (!shared) {
        Fg_Struct* fg = nullptr;
        // With a configuration file the flags stay as the caller gave them and applet stays null,
        // so the exception for a missing camera further down does not apply.
        if (e.open_flags & GRAB_CONFIG_NAME) {
            log_line(LOG_INFO, id, "open_grabber: Fg_InitConfig(%s,%d)", e.configFileName, g.board_index);
            fg = Fg_InitConfig(e.configFileName, static_cast<unsigned>(g.board_index));
            if (fg == nullptr) {
                log_fg_error(nullptr, id);
                log_line(LOG_ERROR, id, "open_grabber: Fg_InitConfig(%s,%d) failed", e.configFileName,
                         g.board_index);
                return CL_ERR_NODRIVER;
            }
        } else {
            bool maker = false;
            switch (e.open_flags & GRAB_APPLET_SELECT) {
            case 0x300:
                applet = "SingleLineGray.dll";
                e.open_flags |= 0x12;
                break;
            case 0x400:
                applet = "DualLineGray.dll";
                e.open_flags |= 0x422;
                break;
            case 0x500: {
                // 5.1.2 and 5.2.0 take the HS applet, 5.1.1 does not; the general bit forces the
                // plain one on any version.
                const bool hs = (v.major > 5 || (v.major == 5 && (v.minor > 1 || v.patch >= 2))) &&
                                (generalParams().general_bits & GENERAL_STD_8BIT_APPLET) == 0;
                applet = hs ? kFullHs : "FullAreaGray8.dll";
                // Clearing the dual bit is what makes a later open of the sibling port fail
                // instead of sharing an applet that serves one camera.
                e.open_flags = (e.open_flags & ~GRAB_DUAL_APPLET) | GRAB_AREA_APPLET;
                break;
            }
            case 0x600:
                applet = kGlobalShutterHap;
                maker = true;
                e.open_flags = (e.open_flags & ~GRAB_DUAL_APPLET) | GRAB_AREA_APPLET;
                g.hap_type = HAP_GLOBAL_SHUTTER;
                // Has to be set before the set_grabber_par call below, which is given this format.
                e.transfer.DataFormat = 0x107;
                break;
            case 0x700:
                applet = kLineSortHap;
                maker = true;
                e.open_flags = (e.open_flags & ~GRAB_DUAL_APPLET) | GRAB_AREA_APPLET;
                g.hap_type = HAP_LINE_SORT;
                break;
            default:
                applet = "DualAreaGray16.dll";
                e.open_flags |= 0x21;
                break;
            }
            appletPath = maker ? makerApplet(applet) : std::string(applet);
            log_line(LOG_INFO, id, "open_grabber: Fg_Init(%s,%d)", appletPath.c_str(), g.board_index);
            fg = Fg_Init(appletPath.c_str(), static_cast<unsigned>(g.board_index));
            if (fg == nullptr) {
                if (maker)
                    log_line(LOG_ERROR, id, "open_grabber: Fg_Init(%s,%d) failed with %d", appletPath.c_str(),
                             g.board_index, Fg_getLastErrorNumber(nullptr));
                else
                    log_line(LOG_ERROR, id, "open_grabber: Fg_Init(%s,%d) failed", appletPath.c_str(),
                             g.board_index);
                log_fg_error(nullptr, id);
                return CL_ERR_NODRIVER;
            }
            // A version that cannot be read is logged and the open goes on; hap_version then keeps
            // the value it had.
            if (g.hap_type == HAP_GLOBAL_SHUTTER) {
                const int pid = Fg_getParameterIdByName(fg, "Device1_Process0_version_Value");
                uint32_t version = 0;
                if (Fg_getParameterWithType(fg, pid, &version, 0, FG_PARAM_TYPE_UINT32_T) != 0) {
                    log_line(LOG_ERROR, id, "open_grabber: HAP_NYXGLSH version not avaiable");
                } else {
                    g.hap_version = static_cast<int32_t>(version);
                    log_line(LOG_INFO, id, "open_grabber: HAP_NYXGLSH version %d", g.hap_version);
                }
            }
        }
        g.fg = fg;
    }

    // From here a failure releases what this open loaded.
    DWORD err = 0;
    g.buf_manager_flag = BUF_INTERNAL;
    int camStatus = 0;
    if (Fg_getParameter(g.fg, FG_CAMSTATUS, &camStatus, g.dma_port) < 0) {
        log_fg_error(g.fg, id);
        log_line(LOG_ERROR, id, "open_grabber: Fg_getParameter(,FG_CAMSTATUS,...) failed");
        err = CL_ERR_NOCAMERA;
    } else if (camStatus == 0) {
        // applet is null for a shared handle or a configuration file, hence the test before
        // strcmp.
        if (applet != nullptr && std::strcmp(applet, kFullHs) == 0) {
            log_line(LOG_INFO, id,
                     "open_grabber: Applet FullAreaGray8_HS.dll ignore Fg_getParameter(,FG_CAMSTATUS,...) no camera "
                     "connected");
        } else {
            log_line(LOG_ERROR, id, "open_grabber: Fg_getParameter(,FG_CAMSTATUS,...) no camera connected");
            err = CL_ERR_NOCAMERA;
        }
    }
    if (err == 0) err = init_grabber(e);
    // Skipped while a reopen is pending.
    if (err == 0 && g.reopen_pending == 0) err = set_grabber_par(e, e.transfer.DataFormat);
    if (err != 0) {
        // The sibling may hold the same handle, because this port borrowed it or because the
        // sibling joined in the meantime. Freeing it then would take the applet away from a
        // working port, so fg is merely forgotten here.
        bool sharedNow = false;
        {
            DriverList& list = driverlist();
            std::lock_guard lock(list.crisec);
            if (DriverEntry* sib = entryOfPort(siblingPort(e.port))) sharedNow = grabberOf(*sib).fg == g.fg;
        }
        if (!sharedNow && g.fg != nullptr) Fg_FreeGrabber(g.fg);
        g.fg = nullptr;
        return err;
    }

    double revnr = 0;
    // This and the queries below serve the log alone; one that fails leaves out its line and does
    // not fail the open.
    if (Fg_getParameter(g.fg, FG_REVNR, &revnr, g.dma_port) >= 0)
        log_line(LOG_INFO, id, "open_grabber: FG_REVNR %.3f", revnr);
    int value = 0;
    if (Fg_getParameter(g.fg, FG_APPLET_ID, &value, g.dma_port) >= 0)
        log_line(LOG_INFO, id, "open_grabber: FG_APPLET_ID 0x%x", value);
    if (Fg_getParameter(g.fg, FG_APPLET_VERSION, &value, g.dma_port) >= 0)
        log_line(LOG_INFO, id, "open_grabber: FG_APPLET_VERSION 0x%x", value);
    if (Fg_getParameter(g.fg, FG_APPLET_REVISION, &value, g.dma_port) >= 0)
        log_line(LOG_INFO, id, "open_grabber: FG_APPLET_REVISION 0x%x", value);
    // One byte longer than the 200 characters used, so the text can be terminated whatever the
    // runtime wrote.
    char hap[201] = {};
    if (Fg_getParameter(g.fg, FG_HAP_FILE, hap, g.dma_port) >= 0) {
        hap[200] = '\0';
        log_line(LOG_INFO, id, "open_grabber: FG_HAP_FILE %s", hap);
    }

    // Fast stop: a stop ends a waiting get-image call, so the threads may
    // wait long for an image.
    GeneralParams gp = generalParams();
    // A setting of 2 is replaced by 360000 seconds; other values are taken as they are, so 30
    // waits 30 seconds.
    const DWORD longWait = gp.image_wait_time == 2 ? 360000u : static_cast<DWORD>(gp.image_wait_time);
    // The order decides: the bit against fast stop wins even if both are set, then an explicit
    // fast stop, then the runtime version, where 5.1.4 and 5.2.0 switch it on and 5.1.3 does not.
    // The changed bits are written back, so they hold for the whole process and not just this
    // port.
    if (gp.general_bits & ME4_NO_FAST_STOP) {
        gp.general_bits &= ~static_cast<DWORD>(ME4_FAST_STOP);
        setGeneralParams(gp);
        g.fg_wait_seconds = 2;
        log_line(LOG_INFO, id, "open_grabber: general_bits ME4_NO_FAST_STOP wait %dseconds",
                 static_cast<int>(g.fg_wait_seconds));
    } else if (gp.general_bits & ME4_FAST_STOP) {
        g.fg_wait_seconds = longWait;
        log_line(LOG_INFO, id, "open_grabber: general_bits ME4_FAST_STOP wait %dseconds",
                 static_cast<int>(g.fg_wait_seconds));
    } else if (v.major > 5 || (v.major == 5 && (v.minor > 1 || v.patch >= 4))) {
        gp.general_bits |= ME4_FAST_STOP;
        setGeneralParams(gp);
        g.fg_wait_seconds = longWait;
        log_line(LOG_INFO, id, "open_grabber: Grabber has ME4_FAST_STOP wait %dseconds",
                 static_cast<int>(g.fg_wait_seconds));
    }

    // Must follow init_grabber, which sets the start size. The buffer is replaced when it is too
    // small and otherwise kept.
    const size_t need = lineBufferBytes(e, g.act_width);
    if (g.linebuf.size() < need) {
        g.linebuf.assign(need, 0);
        log_line(LOG_INFO, id, "open_grabber: allocate linebuf %p size %d", static_cast<void*>(g.linebuf.data()),
                 static_cast<int>(need));
    }

    g.converters = Converters::create(id);
    log_line(LOG_INFO, id, "open_grabber: end");
    return 0;
}

// Holds the table lock throughout, so the sibling's entry cannot leave the table between the
// look-up and the comparison of the handles.
DWORD close_grabber(HANDLE h)
{
    DriverList& list = driverlist();
    std::lock_guard lock(list.crisec);
    DriverEntry* e = list.find(h);
    const DWORD id = static_cast<DWORD>(reinterpret_cast<uintptr_t>(h));
    if (e == nullptr) {
        log_line(LOG_ERROR, id, "close_grabber: No entry found");
        return CL_ERR_NODRIVER;
    }
    GrabberState& g = grabberOf(*e);
    log_line(LOG_INFO, id, "close_grabber: Free_Framebuffer");
    // Comes first, while fg is still valid, as the frame buffers belong to the grabber.
    free_framebuffer(h, nullptr);
    // A dual applet stays loaded while the board's other port uses it; a
    // sibling that only has its serial channel open does not keep it.
    const DriverEntry* sib = entryOfPort(siblingPort(e->port));
    // The first port of a shared pair to close leaves the applet loaded and clears its own fg. The
    // second then finds a different handle at its sibling and frees the applet.
    if (g.fg != nullptr && (sib == nullptr || grabberOf(*sib).fg != g.fg)) {
        log_line(LOG_INFO, id, "close_grabber: Fg_FreeGrabber");
        Fg_FreeGrabber(g.fg);
    }
    g.linebuf.clear();
    // clear alone would keep the memory. With the size at zero the next open allocates a new
    // buffer.
    g.linebuf.shrink_to_fit();
    g.converters.reset();
    gs_release(*e);
    // Null marks the port as not using the board, which is what the sibling's open and close test
    // for.
    g.fg = nullptr;
    return 0;
}

// Four bytes per pixel of the widest of three: the width asked for and the two words in the camera
// description. With 1280, 1392 and 2560 that is 4 * 2560 = 10240 bytes, so a later switch to the
// wider image still fits.
size_t lineBufferBytes(const DriverEntry& e, DWORD width)
{
    const DWORD std = getWord(e.description + 8);
    const DWORD ext = getWord(e.description + 12);
    return 4u * static_cast<size_t>(std::max({width, std, ext}));
}

}  // namespace nyx::me4
