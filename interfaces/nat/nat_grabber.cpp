// vq4_cl_nat: the IMAQ grabber set-up of a port: the port walk across the
// IMAQ boards, the session and its basic attributes, tap format and user
// look-up table for the camera's Camera Link format, the acquisition window,
// frame buffers re-allocated after a size change, and closing.
#include "nat.h"

#include "cl_channel.h"
#include "cl_log.h"
#include "cl_param.h"

#include "vq4_interface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// Opens, configures and closes the IMAQ interface and session of a port, and owns the table that
// gives each shared port entry its IMAQ side. open_grabber finds the interface by walking the
// boards, opens the session, and then sets the first window and the tap format. A new window goes
// through set_actual_size into setlut, which loads the look-up table and, with PRE_ALLOC_BUFFER
// set, replaces frame buffers whose size no longer fits. Those two share geometry_crisec, which
// has to be recursive because the first calls the second while holding it.
#define NYX_EXPORT extern "C" __attribute__((visibility("default")))

using namespace nyx::cl;

namespace nyx::nat {

namespace {

// Heap-held and never destroyed by static destructors: the library's detach
// still closes ports after those have run at process exit.
NatEntry* g_table = nullptr;
// Once true, destroyNatTable leaves the table allocated, because a thread that did not end may
// still use its entry.
bool g_keepTable = false;
// Guards the table pointer and the keep flag, not the contents of the entries.
std::mutex g_tableMutex;

// Creates the table on first use, under the lock so that two first callers cannot both allocate
// it. The pointer is used after the lock is released, so destroyNatTable may run only when no port
// is in use any more.
NatEntry* natTable()
{
    std::lock_guard lock(g_tableMutex);
    if (g_table == nullptr) g_table = new NatEntry[kPortCount];
    return g_table;
}


// Reports a failed IMAQ status and returns success as a bool. Callers that drop the result want
// the failure logged and the work continued.
bool ok(DWORD id, IMG_ERR status)
{
    if (status == IMG_ERR_GOOD) return true;
    imaqError(id, status);
    return false;
}

bool setAttr(DWORD id, uint32_t sid, uint32_t attr, uint32_t value)
{
    return ok(id, imgSetAttribute2(sid, attr, value));
}

bool getAttr(DWORD id, uint32_t sid, uint32_t attr, uint32_t& value)
{
    return ok(id, imgGetAttribute(sid, attr, &value));
}

void closeId(DWORD id, uint32_t imaqId)
{
    // An id of 0 stands for nothing opened. The 1 asks IMAQ to free the resources that belong to
    // the id along with it.
    if (imaqId != 0) ok(id, imgClose(imaqId, 1));
}

}  // namespace

// Returns the entry to its starting values. IMAQ ids are only forgotten, not closed, so
// close_grabber has to come first. The thread must have ended as well, since its events are
// dropped here before the thread object is.
void NatEntry::reset()
{
    iid = sid = bid = 0;
    maxClock = ramSize = interfaceType = 0;
    bitAlignment = 0xFFFF;
    softShift = 0;
    act_width = act_height = act_dmalength = 0;
    size_refused = 0;
    ownTable.clear();
    ownBuffersCreated = false;
    frameBufferSize = 0;
    buffer_count = 0;
    buf_manager_flag = 0;
    aquire_status_flag = 0;
    last_picnr = 0;
    first_image = 0;
    {
        std::lock_guard lock(buffer_entry_crisec);
        // Swapping with an empty vector gives the storage back as well; clear() would destroy the
        // entries but keep the capacity.
        std::vector<BufferEntry>().swap(bufferentries);
        set_count = 0;
    }
    NewBufferEvent.reset();
    Cancel_Event.reset();
    CancelWaitEvent.reset();
    ImageReadyEvent.reset();
    thread.reset();
    threadRun = 0;
    cancelMutex.reset();
}

void keepNatTable()
{
    std::lock_guard lock(g_tableMutex);
    g_keepTable = true;
}

void destroyNatTable()
{
    std::lock_guard lock(g_tableMutex);
    if (g_table == nullptr || g_keepTable) return;
    delete[] g_table;
    g_table = nullptr;
}

NatEntry& natOf(const DriverEntry& e)
{
    // The index comes from the address, so e must refer to an element of driverlist().entries
    // itself. A copy of an entry would give a meaningless index.
    const ptrdiff_t i = &e - driverlist().entries;
    return natTable()[i];
}

Found findEntry(HANDLE h)
{
    auto& list = driverlist();
    // The lock covers the search only; the returned pointers are used after it is released. natOf
    // takes g_tableMutex inside it, so code that holds g_tableMutex must not wait for this lock.
    std::lock_guard lock(list.crisec);
    Found f;
    f.e = list.find(h);
    if (f.e != nullptr) f.n = &natOf(*f.e);
    return f;
}

void imaqError(DWORD id, IMG_ERR status)
{
    char text[258] = {};
    imgShowError(status, text);
    // Ends the text even if the message filled the buffer without a terminator.
    text[sizeof text - 1] = '\0';
    log_line(LOG_ERROR, 1, "Error(0x%x): %s", static_cast<unsigned>(status), text);
    (void)id;
}

DWORD get_actual_size(DWORD id, const NatEntry& n, uint64_t& bytes)
{
    uint32_t w = 0, h = 0, bpp = 0;
    if (!getAttr(id, n.sid, IMG_ATTR_ROI_WIDTH, w)) {
        log_line(LOG_ERROR, id, "get_actual_size: get IMG_ATTR_ROI_WIDTH failed");
        return CL_ERR_DATAFAILURE;
    }
    if (!getAttr(id, n.sid, IMG_ATTR_ROI_HEIGHT, h)) {
        log_line(LOG_ERROR, id, "get_actual_size: get IMG_ATTR_ROI_HEIGHT failed");
        return CL_ERR_DATAFAILURE;
    }
    if (!getAttr(id, n.sid, IMG_ATTR_BITSPERPIXEL, bpp)) {
        log_line(LOG_ERROR, id, "get_actual_size: get IMG_ATTR_BITSPERPIXEL failed");
        return CL_ERR_DATAFAILURE;
    }
    // Bits are rounded up to whole bytes, and the 64-bit first factor keeps the whole product in
    // 64 bits. At 12 bits per pixel, (12 + 7) / 8 is 2, so 1280 x 1024 takes 2621440 bytes.
    bytes = uint64_t{(bpp + 7) / 8} * w * h;
    return 0;
}

// The memory budget in bytes is formed in 64 bits: budgets of 2048 MB and
// more must not turn negative.
DWORD frameBufferCount(DWORD cameraType, uint64_t imageBytes)
{
    const GeneralParams p = generalParams();
    // Picks the camera's group in the maxmem, minbuf and maxbuf parameters; types other than the
    // three tested below use group 0.
    int k = 0;
    if (cameraType == 0x1300 || cameraType == 0x1302) k = 1;
    else if (cameraType == 0x1310) k = 2;
    const int64_t budget = static_cast<int64_t>(p.maxmem[k]) * 1048576;
    // An image size of 0 gives 0 buffers instead of a division by zero and so ends at the minimum.
    // A budget of 64 MB with images of 2621440 bytes gives 67108864 / 2621440, rounded down to 25.
    const int64_t n = imageBytes == 0 ? 0 : budget / static_cast<int64_t>(imageBytes);
    // The minimum holds even when it exceeds the budget, and a negative one counts as 0. With a
    // minimum of 4 and a maximum of 16, a result of 3 becomes 4 and 25 becomes 16.
    if (n <= p.minbuf[k]) return static_cast<DWORD>(std::max(p.minbuf[k], 0));
    return static_cast<DWORD>(std::min<int64_t>(n, p.maxbuf[k]));
}

namespace {

// Prepares a freshly opened session; n.sid must be valid and n must belong to e. A failure to set
// the window origin, read the interface type or set the first window ends it, while the other
// failures are only logged.
DWORD init_grabber(DriverEntry& e, NatEntry& n)
{
    const DWORD id = e.id();
    if (!setAttr(id, n.sid, IMG_ATTR_ROI_LEFT, 0)) {
        log_line(LOG_ERROR, id, "init_grabber: set IMG_ATTR_ROI_LEFT failed");
        return CL_ERR_DATAFAILURE;
    }
    if (!setAttr(id, n.sid, IMG_ATTR_ROI_TOP, 0)) {
        log_line(LOG_ERROR, id, "init_grabber: set IMG_ATTR_ROI_TOP failed");
        return CL_ERR_DATAFAILURE;
    }
    uint32_t type = 0;
    if (!getAttr(id, n.sid, IMG_ATTR_INTERFACE_TYPE, type)) return CL_ERR_DATAFAILURE;
    n.interfaceType = type;
    static const uint32_t kKnown[] = {0x1426, 0x1427, 0x1428, 0x1429, 0x1430, 0x1433, 0x1435};
    // An unlisted type gets a log line and the set-up goes on.
    if (std::find(std::begin(kKnown), std::end(kKnown), type) == std::end(kKnown))
        log_line(LOG_INFO, id, "Warning: Interface type not supported 0x%x", type);
    if (!setAttr(id, n.sid, IMG_ATTR_FRAMEWAIT_MSEC, 100))
        log_line(LOG_ERROR, id, "init_grabber: set IMG_ATTR_FRAMEWAIT_MSEC (200) failed");
    uint32_t w = 0, h = 0, bpp = 0, wait = 0;
    if (!getAttr(id, n.sid, IMG_ATTR_HORZ_RESOLUTION, w))
        log_line(LOG_ERROR, id, "init_grabber: get IMG_ATTR_HORZ_RESOLUTION failed");
    if (!getAttr(id, n.sid, IMG_ATTR_VERT_RESOLUTION, h))
        log_line(LOG_ERROR, id, "init_grabber: get IMG_ATTR_VERT_RESOLUTION failed");
    if (!getAttr(id, n.sid, IMG_ATTR_BITSPERPIXEL, bpp))
        log_line(LOG_ERROR, id, "init_grabber: get IMG_ATTR_BITSPERPIXEL failed");
    if (!getAttr(id, n.sid, IMG_ATTR_FRAMEWAIT_MSEC, wait))
        log_line(LOG_ERROR, id, "init_grabber: get IMG_ATTR_FRAMEWAIT_MSEC failed");
    log_line(LOG_INFO, id, "get resolution w:%d h:%d bpp:%d wait:%d", static_cast<int>(w), static_cast<int>(h),
             static_cast<int>(bpp), static_cast<int>(wait));
    uint32_t clock = 0, ram = 0;
    if (!getAttr(id, n.sid, IMG_ATTR_CLOCK_FREQ, clock)) log_line(LOG_ERROR, id, "init_grabber: get IMG_ATTR_CLOCK_FREQ failed");
    if (!getAttr(id, n.sid, IMG_ATTR_RAMSIZE, ram)) log_line(LOG_ERROR, id, "init_grabber: get IMG_ATTR_RAMSIZE failed");
    // boards that answer in MHz
    if (clock < 1000000) clock *= 1000000;
    // Kept in Hz: an answer of 80 has become 80000000 by now, while one of 1000000 or more is
    // stored as read.
    n.maxClock = clock;
    n.ramSize = ram;
    log_line(LOG_INFO, id, "max freq: %u ramsize: %d", clock, static_cast<int>(ram));
    // set_actual_size looks the entry up again by handle, so the session id must already be stored
    // there.
    return set_actual_size(e.handle, 1280, 1024);
}

}  // namespace

// Returns 0 with interface and session open and both ids in the entry. On failure both ids are 0
// again, which the other functions read as not opened.
DWORD open_grabber(HANDLE h)
{
    const DWORD id = idOf(h);
    Found f = findEntry(h);
    if (!f) {
        log_line(LOG_ERROR, id, "open_grabber: No entry found");
        return CL_ERR_NODRIVER;
    }
    DriverEntry& e = *f.e;
    NatEntry& n = *f.n;
    n.iid = 0;
    n.sid = 0;
    n.bitAlignment = 0xFFFF;

    // The library's own interface of port p, when another entry holds it.
    auto ownInterface = [](int p) -> INTERFACE_ID {
        auto& list = driverlist();
        std::lock_guard lock(list.crisec);
        const int i = list.findPort(p);
        // An interface id of 0 means that no entry holds the port, and openIface then treats the
        // open as failed.
        return i < 0 ? 0 : natOf(list.entries[i]).iid;
    };
    // Opens one interface: its id and whether it was taken over; false ends the walk.
    auto openIface = [&](const char* name, int p, INTERFACE_ID& iid, bool& borrowed) {
        borrowed = false;
        const IMG_ERR r = imgInterfaceOpen(name, &iid);
        if (r == IMG_ERR_GOOD) return true;
        // The interface may be open already because another entry of this library uses it. The
        // walk then borrows that entry's id, so that it can still count the board's ports.
        if (r == IMG_ERR_ALREADY_OPEN) {
            iid = ownInterface(p);
            if (iid != 0) {
                borrowed = true;
                return true;
            }
        }
        imaqError(id, r);
        log_line(LOG_ERROR, id, "open_grabber: imgInterfaceOpen %s failed", name);
        return false;
    };
    auto closeIface = [&](INTERFACE_ID iid, bool borrowed) {
        // A borrowed interface stays open, since closing it would take it away from the port that
        // is using it.
        if (borrowed) return;
        const IMG_ERR r = imgClose(iid, 1);
        if (r != IMG_ERR_GOOD) {
            imaqError(id, r);
            log_line(LOG_ERROR, id, "open_grabber: imgInterfaceClose 0x%x failed", iid);
        }
    };

    INTERFACE_ID found = 0;
    int board = 0;
    // Ports are numbered through all boards in order, with at most two counted on each. If board 0
    // has two ports and board 1 has one, port 2 is reached as img_nyx_1::0: p is 0 and 1 on board
    // 0, and the loop step makes it 2 on board 1.
    for (int p = 0, nb = 0; p <= e.port && found == 0; ++p, ++nb) {
        char name[30];
        std::snprintf(name, sizeof name, "img_nyx_%d::0", nb);
        INTERFACE_ID iid = 0;
        bool borrowed = false;
        // The first interface that cannot be opened ends the walk, so ports on boards behind it
        // are not reached.
        if (!openIface(name, p, iid, borrowed)) break;
        uint32_t ports = 1;
        ok(id, imgGetAttribute(iid, IMG_ATTR_NUM_PORTS, &ports));
        log_line(LOG_INFO, id, "open_grabber: board %d: IMG_ATTR_NUM_PORTS: %d", nb, static_cast<int>(ports));
        if (p == e.port) {
            // The wanted interface leaves the loop before closeIface and stays open for the
            // session.
            found = iid;
            board = nb;
            break;
        }
        closeIface(iid, borrowed);
        if (ports > 1) {
            // The second port uses up a port number of its own, while nb goes up only once for
            // each board.
            ++p;
            std::snprintf(name, sizeof name, "img_nyx_%d::1", nb);
            if (!openIface(name, p, iid, borrowed)) break;
            if (p == e.port) {
                found = iid;
                board = nb;
                break;
            }
            closeIface(iid, borrowed);
        }
    }
    if (found == 0) {
        log_line(LOG_ERROR, id, "open_grabber: imgInterfaceOpen no board %d found", e.port);
        return CL_ERR_NODRIVER;
    }
    n.iid = found;
    log_line(LOG_INFO, id, "open_grabber: imgInterfaceOpen board %d done succesful Iid 0x%x", e.port, n.iid);
    const IMG_ERR r = imgSessionOpen(n.iid, &n.sid);
    if (r != IMG_ERR_GOOD) {
        imaqError(id, r);
        closeId(id, n.iid);
        n.iid = 0;
        n.sid = 0;
        log_line(LOG_ERROR, id, "open_grabber: imgSessionOpen board %d failed", e.port);
        return CL_ERR_NODRIVER;
    }
    log_line(LOG_INFO, id, "open_grabber: imgSessionOpen board %d done Sid 0x%x", e.port, n.sid);
    (void)board;
    // The internal ring is the mode a port starts with. It has to be set before init_grabber,
    // whose first window can already lead to frame buffers being allocated in setlut.
    n.buf_manager_flag |= NYX_VQ4_CL_INTERNAL_BUFFER;
    DWORD err = init_grabber(e, n);
    // Only the low four bits choose the tap format; on success set_grabber_par stores the masked
    // value back into DataFormat.
    if (err == 0) err = set_grabber_par(h, e.transfer.DataFormat & 0xF);
    if (err != 0) {
        log_line(LOG_INFO, id, "open_grabber: Close Session and Interface of board %d", e.port);
        // The session is closed before the interface it was opened on.
        closeId(id, n.sid);
        closeId(id, n.iid);
        n.sid = 0;
        n.iid = 0;
        return err;
    }
    return 0;
}

DWORD set_grabber_par(HANDLE h, DWORD format)
{
    const DWORD id = idOf(h);
    Found f = findEntry(h);
    if (!f) return CL_ERR_NODRIVER;
    NatEntry& n = *f.n;
    log_line(LOG_INFO, id, "set_grabber_par: format:%d ", static_cast<int>(format));
    if (format == 1 || format == 2) {
        const char* tap = format == 1 ? "1tap" : "2tap";
        if (!ok(id, imgSetCameraAttributeString(n.sid, "format", tap))) {
            log_line(LOG_ERROR, id, "set_grabber_par: set format %s failed", tap);
            return CL_ERR_DATAFAILURE;
        }
        // The threshold is the highest pixel value of the format: 0xFFFF for the 65536 values of 1
        // tap, 0xFFF for the 4096 values of 2 tap, matching the table sizes in setlut.
        if (!setAttr(id, n.sid, IMG_ATTR_BIN_THRESHOLD_HIGH, format == 1 ? 0xFFFF : 0xFFF)) {
            log_line(LOG_ERROR, id, "set_grabber_par: set IMG_ATTR_BIN_THRESHOLD_HIGH failed");
            return CL_ERR_DATAFAILURE;
        }
        // A clock of exactly 40000000 still passes. A refusal returns before DataFormat is changed
        // in the entry.
        if (format == 2 && n.interfaceType == 0x1427 && f.e->transfer.ClockFrequency > 40000000) {
            log_line(LOG_ERROR, id, "set_grabber_par: 1427 board cannot handle clockrates > 40MHz");
            return CL_ERR_DATAFAILURE;
        }
        f.e->transfer.DataFormat = format;
        n.act_dmalength = 0;  // the next size or table step finds the frame buffers stale
        return 0;
    }
    log_line(LOG_ERROR, id, "set_grabber_par: FORMAT 0x%x not supported", format);
    return NAT_ERR_FORMAT;
}

// Tests the format number alone, without touching the session; the clock limit that
// set_grabber_par applies to one interface type is not checked here.
DWORD grabber_format_support(HANDLE h, DWORD format)
{
    if (format == 1 || format == 2) return 0;
    log_line(LOG_ERROR, idOf(h), "grabber_format_support: Format 0x%x not supported", format);
    return NAT_ERR_FORMAT;
}

// Brings tap format, threshold and look-up table in line with the format and the camera's bit
// alignment, and settles whether the grabber or the thread shifts the pixels.
DWORD setlut(HANDLE h, DWORD format)
{
    const DWORD id = idOf(h);
    Found f = findEntry(h);
    if (!f) return CL_ERR_NODRIVER;
    NatEntry& n = *f.n;
    std::lock_guard geometry(n.geometry_crisec);
    WORD align = 0;
    const DWORD aerr = get_bit_alignment(h, align);
    if (aerr != 0) return aerr;
    log_line(LOG_INFO, id, "setlut: align:%d format:%d err %d", align, static_cast<int>(format), 0);
    n.bitAlignment = align;
    DWORD err = 0;
    const DWORD low = format & 0xF;
    auto load = [&](const std::vector<uint16_t>& table) {
        const IMG_ERR r = imgSessionSetUserLUT16bit(n.sid, 16, table.data());
        // A board without a user look-up table is an expected case and is not reported; the false
        // result leaves the shift to software.
        if (r != IMG_ERR_GOOD && r != IMG_ERR_NO_USER_LUT) imaqError(id, r);
        return r == IMG_ERR_GOOD;
    };
    if (low == 1) {
        std::vector<uint16_t> table(65536);
        // An identity table, so 1 tap pixels come out unchanged whether or not the board takes it,
        // and no software shift is needed.
        for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(i);
        if (!ok(id, imgSetCameraAttributeString(n.sid, "format", "1tap"))) {
            log_line(LOG_ERROR, id, "setlut: set format 1tap failed");
            err = CL_ERR_DATAFAILURE;
        }
        load(table);
        if (!setAttr(id, n.sid, IMG_ATTR_BIN_THRESHOLD_HIGH, 0xFFFF)) {
            log_line(LOG_ERROR, id, "setlut: set IMG_ATTR_BIN_THRESHOLD_HIGH failed");
            err = CL_ERR_DATAFAILURE;
        }
        n.softShift = 0;
    } else if (low == 2) {
        std::vector<uint16_t> table(4096);
        const bool lsb = align == 1;
        // With an alignment of 1 the values stay as they are. Otherwise the 12 bits move to the
        // top of the 16-bit word: 0xABC becomes 0xABC0, and the largest value, 0xFFF, becomes
        // 0xFFF0 and still fits.
        for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(lsb ? i : i << 4);
        n.softShift = lsb ? 0 : 4;
        if (!ok(id, imgSetCameraAttributeString(n.sid, "format", "2tap"))) {
            log_line(LOG_ERROR, id, "setlut: set format 2tap failed");
            err = CL_ERR_DATAFAILURE;
        }
        // the grabber shifts when it takes the table; otherwise the thread does
        if (load(table)) n.softShift = 0;
        if (!setAttr(id, n.sid, IMG_ATTR_BIN_THRESHOLD_HIGH, 0xFFF)) {
            log_line(LOG_ERROR, id, "setlut: set IMG_ATTR_BIN_THRESHOLD_HIGH failed");
            err = CL_ERR_DATAFAILURE;
        }
    } else {
        log_line(LOG_ERROR, id, low == 3 ? "setlut: FORMAT 3x8 not supported" : "setlut: FORMAT not supported");
        err = CL_ERR_WRONGVALUE;
    }

    if (generalParams().general_bits & PRE_ALLOC_BUFFER) {
        // Counts two bytes for each pixel in both formats, as act_dmalength does, but multiplies
        // in 64 bits.
        const uint64_t image = uint64_t{n.act_height} * n.act_width * 2;
        const DWORD count = frameBufferCount(f.e->camera_type, image);
        log_line(LOG_IMAGE, id, "set_actual_size: PRE_ALLOC_BUFFER flag bufnum %d", static_cast<int>(count));
        log_line(LOG_IMAGE, id, "set_actual_size: act_dmalength %d size_alloc %d", static_cast<int>(n.act_dmalength),
                 static_cast<int>(n.frameBufferSize));
        // Different sizes mean that the buffers were made for another image. Going from 1280 x
        // 1024 to 640 x 480 compares 614400 with 2621440 and replaces them; equal sizes leave them
        // in place.
        if (n.act_dmalength != n.frameBufferSize) {
            // The old buffers have to go first, because allocateFramebuffer refuses while a count
            // or a list id is still set.
            err = freeFramebuffer(id, n, nullptr);
            if (err != 0) return err;
            log_line(LOG_IMAGE, id, "set_actual_size: free_buffer done");
            err = allocateFramebuffer(id, n, count, nullptr);
            if (err == 0) log_line(LOG_IMAGE, id, "set_actual_size: %d buffer allocated", static_cast<int>(count));
        }
    }
    return err;
}

// Gives the session a new window and brings table and frame buffers in line with it. An unchanged
// window that was accepted before returns 0 without stopping the acquisition.
DWORD set_actual_size(HANDLE h, DWORD width, DWORD height)
{
    const DWORD id = idOf(h);
    Found f = findEntry(h);
    if (!f) return CL_ERR_NODRIVER;
    NatEntry& n = *f.n;
    std::lock_guard geometry(n.geometry_crisec);
    log_line(LOG_IMAGE, id, "set_actual_size: start w:%d h:%d", static_cast<int>(width), static_cast<int>(height));
    // After a refusal the session may hold part of the refused window: any
    // window is written whole again.
    if (width == n.act_width && height == n.act_height && n.size_refused == 0) {
        log_line(LOG_IMAGE, id, "set_actual_size: nothing to do");
        return 0;
    }
    uint32_t bufnum = 0;
    // The acquisition is aborted before the window attributes change. A failed abort is logged and
    // the new window is still tried.
    if (ok(id, imgSessionAbort(n.sid, &bufnum)))
        log_line(LOG_IMAGE, id, "Stop_Acquire: imgSessionAbort done");
    else
        log_line(LOG_ERROR, id, "Stop_Acquire: imgSessionAbort failed");
    {
        // The session is stopped now: with no buffer queued the library's
        // acquisition is stopped with it (its queue's frame buffers go, the
        // running mark too), so the next queued buffer starts it again at the
        // new window. Left marked running, the next buffer would wait for
        // images of a session that no longer acquires.
        std::lock_guard lock(n.buffer_entry_crisec);
        if ((n.aquire_status_flag & AQ_RUNNING) && n.set_count == 0) stopAquire(id, n);
    }
    // Written in this order, the acquisition window is in place before the region of interest that
    // has to lie inside it.
    const struct {
        uint32_t attr;
        DWORD value;
        const char* text;
    } steps[] = {
        {IMG_ATTR_ACQWINDOW_WIDTH, width, "set_actual_size: set IMG_ATTR_ACQWINDOW_WIDTH failed"},
        {IMG_ATTR_ROWPIXELS, width, "set_actual_size: set IMG_ATTR_ROWPIXELS failed"},
        {IMG_ATTR_ACQWINDOW_HEIGHT, height, "set_actual_size: set IMG_ATTR_ACQWINDOW_HEIGHT failed"},
        {IMG_ATTR_ROI_WIDTH, width, "set_actual_size: set IMG_ATTR_ROI_WIDTH failed"},
        {IMG_ATTR_ROI_HEIGHT, height, "set_actual_size: set IMG_ATTR_ROI_HEIGHT failed"},
    };
    for (const auto& s : steps) {
        if (!setAttr(id, n.sid, s.attr, s.value)) {
            log_line(LOG_ERROR, id, "%s", s.text);
            // Stores and returns the error in one step. act_width and act_height keep the last
            // accepted window, and the recorded error makes the next call write all attributes
            // even for that same window.
            return n.size_refused = CL_ERR_DATAFAILURE;
        }
    }
    n.size_refused = 0;
    n.act_height = height;
    n.act_width = width;
    // Two bytes for each pixel, so 1280 x 1024 gives 2621440. It has to be set before setlut,
    // which compares it with the size of the existing buffers.
    n.act_dmalength = width * height * 2;
    setlut(h, f.e->transfer.DataFormat & 0xF);
    log_line(LOG_IMAGE, id, "set_actual_size: done return 0x%x", 0u);
    return 0;
}

DWORD close_grabber(HANDLE h)
{
    const DWORD id = idOf(h);
    auto& list = driverlist();
    // Held to the end, so that another port's walk in open_grabber, which looks up interface ids
    // under this lock, cannot borrow the interface while it is being closed.
    std::lock_guard lock(list.crisec);
    DriverEntry* e = list.find(h);
    if (e == nullptr) {
        log_line(LOG_ERROR, id, "close_grabber: No entry found");
        return CL_ERR_NODRIVER;
    }
    NatEntry& n = natOf(*e);
    // The buffers go while the session is still open. The result is not checked, so a failed
    // release does not keep the session and interface open.
    freeFramebuffer(id, n, nullptr);
    if (n.sid != 0) {
        log_line(LOG_INFO, id, "close_grabber: Close Session 0x%x", n.sid);
        ok(id, imgClose(n.sid, 1));
    }
    if (n.iid != 0) {
        log_line(LOG_INFO, id, "close_grabber: Close Interface 0x%x", n.iid);
        ok(id, imgClose(n.iid, 1));
    }
    // Zero ids mark the port as closed, and a second call then skips both imgClose calls.
    n.sid = 0;
    n.iid = 0;
    return 0;
}

}  // namespace nyx::nat

using namespace nyx::nat;

NYX_EXPORT NYX_ErrorCode Set_Image_Parameters(HANDLE hIface, VQ4_ImageParamStruct* pParams, DWORD dwLen)
{
    const DWORD id = static_cast<DWORD>(reinterpret_cast<uintptr_t>(hIface));
    // Limits the copy below to the 16 bytes of block; a shorter length is allowed.
    dwLen = std::min<DWORD>(dwLen, 16);
    Found f = findEntry(hIface);
    if (!f) {
        log_line(LOG_ERROR, id, "Set_Image_Parameters: No entry found");
        return CL_ERR_NODRIVER;
    }
    // A null pointer is accepted only with a length of 0, which asks for the window the session
    // already has.
    if (pParams == nullptr && dwLen > 0) return CL_ERR_WRONGVALUE;
    DWORD block[4] = {0, 0, 0, 0};
    uint32_t w = 0, h = 0;
    if (imgGetAttribute(f.n->sid, IMG_ATTR_ROI_WIDTH, &w) == IMG_ERR_GOOD)
        block[0] = w;
    else
        log_line(LOG_ERROR, id, "get_actual_size: get IMG_ATTR_ROI_WIDTH failed");
    if (imgGetAttribute(f.n->sid, IMG_ATTR_ROI_HEIGHT, &h) == IMG_ERR_GOOD)
        block[1] = h;
    else
        log_line(LOG_ERROR, id, "get_actual_size: get IMG_ATTR_ROI_HEIGHT failed");
    // Overwrites the session's current width and height only as far as dwLen reaches. With 1280 x
    // 1024 set, a length of 4 and a width of 640 give 640 x 1024.
    if (dwLen > 0) std::memcpy(block, pParams, dwLen);
    const DWORD err = set_actual_size(hIface, block[0], block[1]);
    log_line(LOG_IMAGE, id, "Set_Image_Parameters: w:%d h:%d", static_cast<int>(block[0]), static_cast<int>(block[1]));
    return err;
}
