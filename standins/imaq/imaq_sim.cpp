// NI-IMAQ over the simulated hardware: the boards of type "nat" in the
// simulation file are the IMAQ interfaces img_nyx_0, img_nyx_1, ... (board
// order), each port an interface "img_nyx_<n>::<p>". A session acquires the
// frames the port's camera puts on the cable into an IMAQ ring or a buffer
// list, as the grabber would: 16-bit samples in one-tap mode, 12-bit samples
// in two-tap mode, each through the user look-up table when one is loaded,
// and on the boards of type 0x1426 and 0x1428 the first line of the first
// frame after a start shifted left by one pixel.
#include "imaq.h"

#include "sim/camera.h"
#include "sim/grabber_link.h"
#include "sim/imaq_link.h"
#include "sim/simulation.h"
#include "sim/stored_cable.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#define IMAQ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using nyx::sim::Camera;

constexpr uint32_t kMaxWidth = 16384;
constexpr uint32_t kMaxHeight = 65535;

struct Interface {
    uint32_t id = 0;
    std::string name;
    unsigned boardIndex = 0, board = 0, boardPort = 0;
    nyx::sim::ImaqBoardProps props;
};

struct BufList {
    uint32_t id = 0;
    struct Element {
        void* address = nullptr;
        uint64_t size = 0;
        uint32_t command = 0;
    };
    std::vector<Element> elements;
    bool locked = false;
};

struct Session {
    uint32_t id = 0;
    uint32_t iid = 0;
    unsigned boardIndex = 0, boardPort = 0;
    nyx::sim::ImaqBoardProps props;
    std::shared_ptr<Camera> camera;

    std::mutex m;
    std::condition_variable cv;
    // attributes
    uint32_t roiLeft = 0, roiTop = 0, roiWidth = 1280, roiHeight = 1024;
    uint32_t acqWidth = 1280, acqHeight = 1024, rowPixels = 1280;
    uint32_t frameWaitMs = 1000;
    uint32_t binThresholdHigh = 0xFFFF;
    bool twoTap = false;
    std::vector<uint16_t> lut;  // empty: samples pass unchanged
    // buffers: the ring IMAQ owns, or the addresses of a configured list
    std::vector<std::unique_ptr<uint8_t[]>> ringMemory;
    std::vector<void*> buffers;
    uint64_t bufferSize = 0;
    bool listMode = false;
    uint64_t armedNs = 0;  // camera time the acquisition was armed: frames from then on are taken
    bool armed = false;    // the acquisition thread is armed (the start call waits for it)
    std::vector<int64_t> filled;  // buffer number held by each buffer, -1 none
    // whether the frame in each buffer arrived short or with bytes past its
    // end; examining it fails until the ring overwrites it
    std::vector<uint8_t> incomplete;
    int held = -1;                // buffer index held by an examine
    uint32_t nextNumber = 0;      // number of the next frame
    int64_t lastExamined = -1;    // highest buffer number an examine handed out
    uint32_t framesAcquired = 0;
    // acquisition
    bool running = false;
    bool stop = false;
    bool firstAfterStart = false;
    std::thread thread;

    uint32_t bitsPerPixel() const { return twoTap ? 12 : 16; }
    uint64_t frameSize() const { return uint64_t{(bitsPerPixel() + 7) / 8} * roiWidth * roiHeight; }
};

std::mutex g_mutex;
// Never destroyed: an interface library's detach closes its sessions at
// process exit, after the static destructors have run.
auto& g_interfaces = *new std::map<uint32_t, std::shared_ptr<Interface>>;
auto& g_sessions = *new std::map<uint32_t, std::shared_ptr<Session>>;
auto& g_lists = *new std::map<uint32_t, std::shared_ptr<BufList>>;
auto& g_created = *new std::map<void*, std::unique_ptr<uint8_t[]>>;  // imgCreateBuffer memory
uint32_t g_nextId = 1;

std::shared_ptr<Session> sessionOf(uint32_t sid)
{
    std::lock_guard lock(g_mutex);
    auto it = g_sessions.find(sid);
    return it == g_sessions.end() ? nullptr : it->second;
}

std::shared_ptr<BufList> listOf(uint32_t bid)
{
    std::lock_guard lock(g_mutex);
    auto it = g_lists.find(bid);
    return it == g_lists.end() ? nullptr : it->second;
}

// Puts one cable frame into buffer `index` as the grabber delivers it.
void storeFrame(Session& s, const nyx::sim::CableFrame& f, int index, uint16_t cameraAlignment)
{
    auto* out = static_cast<uint8_t*>(s.buffers[static_cast<size_t>(index)]);
    const uint64_t cap = s.bufferSize;
    std::memset(out, 0, cap);
    const uint32_t w = std::min(f.width, s.roiWidth);
    const uint32_t h = std::min(f.height, s.roiHeight);
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = f.bytes.data() + static_cast<size_t>(y) * f.lineBytes;
        for (uint32_t x = 0; x < w; ++x) {
            const uint64_t off = (uint64_t{y} * s.roiWidth + x) * 2;
            if (off + 2 > cap) return;
            const uint16_t v = static_cast<uint16_t>(src[2 * x] | (src[2 * x + 1] << 8));
            // a two-tap camera puts 12 bits of its aligned value on the cable
            uint16_t sample = v;
            if (f.format == 2) sample = cameraAlignment == 1 ? (v & 0xFFF) : static_cast<uint16_t>(v >> 4);
            if (s.twoTap) sample &= 0xFFF;
            if (!s.lut.empty()) sample = s.lut[sample % s.lut.size()];
            out[off] = static_cast<uint8_t>(sample);
            out[off + 1] = static_cast<uint8_t>(sample >> 8);
        }
    }
    if (s.firstAfterStart && (s.props.interfaceType == 0x1426 || s.props.interfaceType == 0x1428) && w > 1) {
        std::memmove(out, out + 2, (static_cast<size_t>(s.roiWidth) - 1) * 2);
        out[(static_cast<size_t>(s.roiWidth) - 1) * 2] = 0;
        out[(static_cast<size_t>(s.roiWidth) - 1) * 2 + 1] = 0;
    }
    s.firstAfterStart = false;
}

// Puts a frame off the cable into the ring's next buffer; under s.m. False
// when the session stops meanwhile.
bool placeFrame(Session& s, const std::shared_ptr<Camera>& cam, const nyx::sim::CableFrame& frame,
                uint16_t alignment, std::unique_lock<std::mutex>& lk)
{
    if (s.buffers.empty()) return true;
    // a camera with flow control waits until the reader has looked at the
    // buffer the frame goes into
    if (cam->flowControl()) {
        s.cv.wait(lk, [&] {
            if (s.stop || s.buffers.empty()) return true;
            const size_t i = s.nextNumber % s.buffers.size();
            return static_cast<int>(i) != s.held && s.filled[i] <= s.lastExamined;
        });
        if (s.stop) return false;
        if (s.buffers.empty()) return true;
    }
    const int index = static_cast<int>(s.nextNumber % s.buffers.size());
    if (index == s.held) {
        ++s.nextNumber;  // the held buffer is not overwritten: the frame is lost
        return true;
    }
    storeFrame(s, frame, index, alignment);
    s.incomplete[static_cast<size_t>(index)] = frame.height < s.roiHeight || frame.trailingBytes != 0;
    s.filled[static_cast<size_t>(index)] = s.nextNumber++;
    ++s.framesAcquired;
    s.cv.notify_all();
    return true;
}

// The board's DMA: on the camera's clock. A camera sending by itself does not
// wait; the frames it no longer holds when this thread comes late, and a
// frame that meets the buffer an examine holds, are lost: their numbers are
// skipped, so the buffer numbers show the gap. Recorded images the camera was
// asked to send from its memory come over the same cable, before live ones.
void acquireLoop(Session* s)
{
    const std::shared_ptr<Camera> cam = s->camera;
    nyx::sim::CableFrame frame;  // its memory serves every frame
    std::unique_lock lk(s->m);
    // armed now that it runs, and the start call returns only then: frames
    // the camera took before are not the board's, the frame of a software
    // trigger right after the start is the first one taken
    s->armedNs = cam ? cam->nowNs() : 0;
    s->armed = true;
    s->cv.notify_all();
    uint64_t after = s->armedNs;
    while (!s->stop) {
        if (!cam) {
            s->cv.wait_for(lk, std::chrono::milliseconds(20));
            continue;
        }
        lk.unlock();
        if (nyx::sim::takeStoredCableFrame(*cam, frame)) {
            const uint16_t alignment = cam->settings().bitAlignment;
            lk.lock();
            if (s->stop || !placeFrame(*s, cam, frame, alignment, lk)) break;
            continue;
        }
        // a requested image is the next frame read out after the request
        if (!(cam->clLink().transmit & 1)) after = std::max(after, cam->nowNs());
        Camera::FrameSlot slot;
        uint32_t missed = 0;
        const bool have = nyx::sim::nextCableFrame(*cam, after, slot, missed);
        bool stopped = false;
        // wait on the camera's clock until the frame is read out
        while (have) {
            const uint64_t now = cam->nowNs();
            if (now >= slot.completeNs) break;
            const uint64_t realNs = std::min<uint64_t>(cam->realNsFor(slot.completeNs - now), 20000000);
            lk.lock();
            s->cv.wait_for(lk, std::chrono::nanoseconds(realNs + 1000), [s] { return s->stop; });
            stopped = s->stop;
            lk.unlock();
            if (stopped) break;
        }
        const bool sent = have && !stopped && nyx::sim::sendCableFrame(*cam, slot, frame);
        if (have) after = slot.completeNs;
        const uint16_t alignment = sent ? cam->settings().bitAlignment : 0;
        lk.lock();
        if (s->stop) break;
        if (!sent) {
            s->cv.wait_for(lk, std::chrono::milliseconds(2));
            continue;
        }
        if (s->buffers.empty()) continue;
        s->nextNumber += missed;
        if (!placeFrame(*s, cam, frame, alignment, lk)) break;
    }
}

IMG_ERR startAcquisition(Session& s)
{
    std::unique_lock lock(s.m);
    if (s.running) return IMG_ERR_RUNNING;
    if (s.buffers.empty()) return IMG_ERR_NO_BUFFERS;
    std::fill(s.filled.begin(), s.filled.end(), -1);
    std::fill(s.incomplete.begin(), s.incomplete.end(), 0);
    s.held = -1;
    s.nextNumber = 0;
    s.lastExamined = -1;
    s.framesAcquired = 0;
    s.stop = false;
    s.running = true;
    s.firstAfterStart = true;
    s.armed = false;
    s.thread = std::thread(acquireLoop, &s);
    s.cv.wait(lock, [&] { return s.armed || s.stop; });
    nyx::sim::ImaqControl::instance().updatePort(s.boardIndex, s.boardPort,
                                                [](auto& p) { ++p.acquisitionStarts; });
    return IMG_ERR_GOOD;
}

// Ends a running acquisition; false when none ran.
bool stopAcquisition(Session& s)
{
    std::thread t;
    {
        std::lock_guard lock(s.m);
        if (!s.running) return false;
        s.stop = true;
        s.running = false;
        t = std::move(s.thread);
        s.cv.notify_all();
    }
    if (t.joinable()) t.join();
    return true;
}

void closeSession(const std::shared_ptr<Session>& s)
{
    stopAcquisition(*s);
    std::lock_guard lock(s->m);
    s->buffers.clear();
    s->ringMemory.clear();
    s->filled.clear();
    s->incomplete.clear();
}

bool parseName(const char* name, unsigned& board, unsigned& port)
{
    char tail = 0;
    return name != nullptr && std::sscanf(name, "img_nyx_%u::%u%c", &board, &port, &tail) == 2;
}

}  // namespace

IMAQ_EXPORT IMG_ERR imgInterfaceOpen(const char* name, INTERFACE_ID* iid)
{
    if (iid == nullptr) return IMG_ERR_BAD_POINTER;
    unsigned index = 0, port = 0;
    if (!parseName(name, index, port)) return IMG_ERR_BAD_INTERFACE;
    const auto boards = nyx::sim::imaqBoards();
    if (index >= boards.size() || port >= boards[index].props.ports) return IMG_ERR_BAD_INTERFACE;
    std::lock_guard lock(g_mutex);
    for (const auto& [id, i] : g_interfaces)
        if (i->name == name) return IMG_ERR_ALREADY_OPEN;
    auto i = std::make_shared<Interface>();
    i->id = 0x1000 + g_nextId++;
    i->name = name;
    i->boardIndex = index;
    i->board = boards[index].number;
    i->boardPort = port;
    i->props = boards[index].props;
    g_interfaces[i->id] = i;
    *iid = i->id;
    nyx::sim::ImaqControl::instance().note(std::string("open ") + name);
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgSessionOpen(INTERFACE_ID iid, SESSION_ID* sid)
{
    if (sid == nullptr) return IMG_ERR_BAD_POINTER;
    std::shared_ptr<Interface> i;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_interfaces.find(iid);
        if (it == g_interfaces.end()) return IMG_ERR_BAD_ID;
        i = it->second;
    }
    auto s = std::make_shared<Session>();
    s->iid = iid;
    s->boardIndex = i->boardIndex;
    s->boardPort = i->boardPort;
    s->props = i->props;
    s->camera = nyx::sim::Simulation::instance().boardCamera(i->board, i->boardPort);
    std::lock_guard lock(g_mutex);
    s->id = 0x2000 + g_nextId++;
    g_sessions[s->id] = s;
    *sid = s->id;
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgClose(uint32_t id, uint32_t)
{
    std::vector<std::shared_ptr<Session>> closing;
    {
        std::lock_guard lock(g_mutex);
        if (auto it = g_sessions.find(id); it != g_sessions.end()) {
            closing.push_back(it->second);
            g_sessions.erase(it);
        } else if (auto ii = g_interfaces.find(id); ii != g_interfaces.end()) {
            nyx::sim::ImaqControl::instance().note("close " + ii->second->name);
            for (auto s = g_sessions.begin(); s != g_sessions.end();) {
                if (s->second->iid == id) {
                    closing.push_back(s->second);
                    s = g_sessions.erase(s);
                } else {
                    ++s;
                }
            }
            g_interfaces.erase(ii);
        } else {
            return IMG_ERR_BAD_ID;
        }
    }
    for (auto& s : closing) closeSession(s);
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgGetAttribute(uint32_t id, uint32_t attribute, void* value)
{
    if (value == nullptr) return IMG_ERR_BAD_POINTER;
    uint32_t v = 0;
    nyx::sim::ImaqBoardProps props;
    std::shared_ptr<Session> s = sessionOf(id);
    if (s) {
        props = s->props;
    } else {
        std::lock_guard lock(g_mutex);
        auto it = g_interfaces.find(id);
        if (it == g_interfaces.end()) return IMG_ERR_BAD_ID;
        props = it->second->props;
    }
    switch (attribute) {
    case IMG_ATTR_INTERFACE_TYPE: v = props.interfaceType; break;
    case IMG_ATTR_NUM_PORTS: v = props.ports; break;
    case IMG_ATTR_CLOCK_FREQ: v = props.clockAttr; break;
    case IMG_ATTR_RAMSIZE: v = props.ramSize; break;
    case IMG_ATTR_HORZ_RESOLUTION: v = kMaxWidth; break;
    case IMG_ATTR_VERT_RESOLUTION: v = kMaxHeight; break;
    default: {
        if (!s) return IMG_ERR_BAD_ATTRIBUTE;
        std::lock_guard lock(s->m);
        switch (attribute) {
        case IMG_ATTR_BITSPERPIXEL: v = s->bitsPerPixel(); break;
        case IMG_ATTR_FRAMEWAIT_MSEC: v = s->frameWaitMs; break;
        case IMG_ATTR_ROI_LEFT: v = s->roiLeft; break;
        case IMG_ATTR_ROI_TOP: v = s->roiTop; break;
        case IMG_ATTR_ROI_WIDTH: v = s->roiWidth; break;
        case IMG_ATTR_ROI_HEIGHT: v = s->roiHeight; break;
        case IMG_ATTR_ACQWINDOW_WIDTH: v = s->acqWidth; break;
        case IMG_ATTR_ACQWINDOW_HEIGHT: v = s->acqHeight; break;
        case IMG_ATTR_ROWPIXELS: v = s->rowPixels; break;
        case IMG_ATTR_BIN_THRESHOLD_HIGH: v = s->binThresholdHigh; break;
        case IMG_ATTR_IMAGES_IN_PROGRESS: v = s->framesAcquired; break;
        default: return IMG_ERR_BAD_ATTRIBUTE;
        }
    }
    }
    std::memcpy(value, &v, sizeof v);
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgSetAttribute2(uint32_t id, uint32_t attribute, uint64_t value)
{
    std::shared_ptr<Session> s = sessionOf(id);
    if (!s) return IMG_ERR_BAD_ID;
    std::lock_guard lock(s->m);
    const uint32_t v = static_cast<uint32_t>(value);
    if (value > 0xFFFFFFFFu) return IMG_ERR_BAD_VALUE;
    // the acquisition window cannot change under a running acquisition
    const bool window = attribute == IMG_ATTR_ROI_WIDTH || attribute == IMG_ATTR_ROI_HEIGHT ||
                        attribute == IMG_ATTR_ACQWINDOW_WIDTH || attribute == IMG_ATTR_ACQWINDOW_HEIGHT ||
                        attribute == IMG_ATTR_ROWPIXELS;
    if (window && s->running) return IMG_ERR_RUNNING;
    switch (attribute) {
    case IMG_ATTR_ROI_LEFT: s->roiLeft = v; break;
    case IMG_ATTR_ROI_TOP: s->roiTop = v; break;
    case IMG_ATTR_FRAMEWAIT_MSEC: s->frameWaitMs = v; break;
    case IMG_ATTR_BIN_THRESHOLD_HIGH:
        if (v > 0xFFFF) return IMG_ERR_BAD_VALUE;
        s->binThresholdHigh = v;
        nyx::sim::ImaqControl::instance().updatePort(s->boardIndex, s->boardPort,
                                                    [v](auto& p) { p.binThresholdHigh = v; });
        break;
    case IMG_ATTR_ROI_WIDTH:
    case IMG_ATTR_ACQWINDOW_WIDTH:
    case IMG_ATTR_ROWPIXELS:
        if (v == 0 || v > kMaxWidth) return IMG_ERR_BAD_VALUE;
        (attribute == IMG_ATTR_ROI_WIDTH ? s->roiWidth : attribute == IMG_ATTR_ROWPIXELS ? s->rowPixels : s->acqWidth) = v;
        break;
    case IMG_ATTR_ROI_HEIGHT:
    case IMG_ATTR_ACQWINDOW_HEIGHT:
        if (v == 0 || v > kMaxHeight) return IMG_ERR_BAD_VALUE;
        (attribute == IMG_ATTR_ROI_HEIGHT ? s->roiHeight : s->acqHeight) = v;
        break;
    default: return IMG_ERR_BAD_ATTRIBUTE;
    }
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgSetCameraAttributeString(SESSION_ID sid, const char* attribute, const char* value)
{
    std::shared_ptr<Session> s = sessionOf(sid);
    if (!s) return IMG_ERR_BAD_ID;
    if (attribute == nullptr || value == nullptr) return IMG_ERR_BAD_POINTER;
    if (std::strcmp(attribute, "format") != 0) return IMG_ERR_BAD_ATTRIBUTE;
    const std::string v = value;
    if (v != "1tap" && v != "2tap") return IMG_ERR_BAD_VALUE;
    std::lock_guard lock(s->m);
    if (s->running) return IMG_ERR_RUNNING;
    s->twoTap = v == "2tap";
    nyx::sim::ImaqControl::instance().updatePort(s->boardIndex, s->boardPort, [&v](auto& p) { p.tapFormat = v; });
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgSessionSetUserLUT16bit(SESSION_ID sid, uint32_t bits, const uint16_t* table)
{
    std::shared_ptr<Session> s = sessionOf(sid);
    if (!s) return IMG_ERR_BAD_ID;
    if (table == nullptr) return IMG_ERR_BAD_POINTER;
    if (bits != 16) return IMG_ERR_BAD_VALUE;
    if (s->props.userLutFails) return IMG_ERR_NO_USER_LUT;
    std::lock_guard lock(s->m);
    // the table covers the samples of the current tap format
    const size_t n = s->twoTap ? 4096 : 65536;
    s->lut.assign(table, table + n);
    nyx::sim::ImaqControl::instance().updatePort(s->boardIndex, s->boardPort, [&](auto& p) {
        p.userLut = s->lut;
        ++p.lutLoads;
    });
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgShowError(IMG_ERR status, char* text)
{
    if (text == nullptr) return IMG_ERR_BAD_POINTER;
    const char* t = "Unknown error";
    switch (status) {
    case IMG_ERR_GOOD: t = "No error"; break;
    case IMG_ERR_TIMO: t = "Timeout: no frame arrived within the frame wait"; break;
    case IMG_ERR_NO_USER_LUT: t = "The board does not support user look-up tables"; break;
    case IMG_ERR_ALREADY_OPEN: t = "The interface is already open"; break;
    case IMG_ERR_BAD_INTERFACE: t = "No interface of this name"; break;
    case IMG_ERR_BAD_ID: t = "Invalid interface, session or buffer list id"; break;
    case IMG_ERR_BAD_ATTRIBUTE: t = "Unknown attribute"; break;
    case IMG_ERR_BAD_VALUE: t = "Attribute value out of range"; break;
    case IMG_ERR_BAD_POINTER: t = "Invalid pointer"; break;
    case IMG_ERR_NO_BUFFERS: t = "No buffers are set up"; break;
    case IMG_ERR_RUNNING: t = "An acquisition is in progress"; break;
    case IMG_ERR_NOT_RUNNING: t = "No acquisition is in progress"; break;
    case IMG_ERR_NO_MEMORY: t = "Not enough memory"; break;
    case IMG_ERR_NOT_HELD: t = "No buffer is held"; break;
    case IMG_ERR_BAD_BUFFER_LIST: t = "The buffer list is incomplete"; break;
    case IMG_ERR_INCOMPLETE_FRAME: t = "The frame in this buffer is incomplete or too long"; break;
    default: break;
    }
    std::snprintf(text, 256, "%s", t);
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgSessionAbort(SESSION_ID sid, uint32_t* bufferNumber)
{
    std::shared_ptr<Session> s = sessionOf(sid);
    if (!s) return IMG_ERR_BAD_ID;
    stopAcquisition(*s);
    std::lock_guard lock(s->m);
    if (bufferNumber != nullptr) *bufferNumber = s->nextNumber;
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgSessionExamineBuffer2(SESSION_ID sid, uint32_t wanted, uint32_t* actual, void** address)
{
    std::shared_ptr<Session> s = sessionOf(sid);
    if (!s) return IMG_ERR_BAD_ID;
    if (actual == nullptr || address == nullptr) return IMG_ERR_BAD_POINTER;
    // A hung driver (test control): the examine waits until the stall ends,
    // then goes on as it would have.
    auto& control = nyx::sim::ImaqControl::instance();
    if (control.examinesStalled()) {
        control.noteExamineWaiting(1);
        while (control.examinesStalled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        control.noteExamineWaiting(-1);
    }
    std::unique_lock lk(s->m);
    if (s->buffers.empty()) return IMG_ERR_NO_BUFFERS;
    s->held = -1;
    int found = -1;
    auto pick = [&] {
        int64_t best = -1;
        for (size_t i = 0; i < s->filled.size(); ++i) {
            const int64_t n = s->filled[i];
            if (n >= static_cast<int64_t>(wanted) && (best < 0 || n < best)) {
                best = n;
                found = static_cast<int>(i);
            }
        }
        return found >= 0;
    };
    if (!s->cv.wait_for(lk, std::chrono::milliseconds(s->frameWaitMs), pick)) return IMG_ERR_TIMO;
    const size_t at = static_cast<size_t>(found);
    s->lastExamined = std::max(s->lastExamined, s->filled[at]);
    if (s->incomplete[at]) {
        // the frame stays in the ring (and fails every examine) until the
        // board overwrites its buffer; looking at it lets the board go on
        s->cv.notify_all();
        *actual = static_cast<uint32_t>(s->filled[at]);
        return IMG_ERR_INCOMPLETE_FRAME;
    }
    s->held = found;
    s->cv.notify_all();
    *actual = static_cast<uint32_t>(s->filled[static_cast<size_t>(found)]);
    *address = s->buffers[static_cast<size_t>(found)];
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgSessionReleaseBuffer(SESSION_ID sid)
{
    std::shared_ptr<Session> s = sessionOf(sid);
    if (!s) return IMG_ERR_BAD_ID;
    std::lock_guard lock(s->m);
    if (s->held < 0) return IMG_ERR_NOT_HELD;
    s->held = -1;
    s->cv.notify_all();
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgCreateBufList(uint32_t count, BUFLIST_ID* bid)
{
    if (bid == nullptr) return IMG_ERR_BAD_POINTER;
    if (count == 0 || count > 100000) return IMG_ERR_BAD_VALUE;
    auto l = std::make_shared<BufList>();
    l->elements.resize(count);
    std::lock_guard lock(g_mutex);
    l->id = 0x3000 + g_nextId++;
    g_lists[l->id] = l;
    *bid = l->id;
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgCreateBuffer(SESSION_ID sid, uint32_t, uint32_t size, void** address)
{
    std::shared_ptr<Session> s = sessionOf(sid);
    if (!s) return IMG_ERR_BAD_ID;
    if (address == nullptr) return IMG_ERR_BAD_POINTER;
    uint64_t n = size;
    if (n == 0) {
        std::lock_guard lock(s->m);
        n = s->frameSize();
    }
    auto mem = std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n]());
    if (!mem) return IMG_ERR_NO_MEMORY;
    *address = mem.get();
    std::lock_guard lock(g_mutex);
    g_created[mem.get()] = std::move(mem);
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgSetBufferElement2(BUFLIST_ID bid, uint32_t element, uint32_t item, uint64_t value)
{
    auto l = listOf(bid);
    if (!l) return IMG_ERR_BAD_ID;
    std::lock_guard lock(g_mutex);
    if (element >= l->elements.size()) return IMG_ERR_BAD_VALUE;
    auto& e = l->elements[element];
    switch (item) {
    case IMG_BUFF_ADDRESS: e.address = reinterpret_cast<void*>(static_cast<uintptr_t>(value)); break;
    case IMG_BUFF_SIZE: e.size = value; break;
    case IMG_BUFF_COMMAND:
        if (value != IMG_CMD_NEXT && value != IMG_CMD_LOOP) return IMG_ERR_BAD_VALUE;
        e.command = static_cast<uint32_t>(value);
        break;
    default: return IMG_ERR_BAD_ATTRIBUTE;
    }
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgMemLock(BUFLIST_ID bid)
{
    auto l = listOf(bid);
    if (!l) return IMG_ERR_BAD_ID;
    std::lock_guard lock(g_mutex);
    l->locked = true;
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgMemUnlock(BUFLIST_ID bid)
{
    auto l = listOf(bid);
    if (!l) return IMG_ERR_BAD_ID;
    std::lock_guard lock(g_mutex);
    l->locked = false;
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgSessionConfigure(SESSION_ID sid, BUFLIST_ID bid)
{
    std::shared_ptr<Session> s = sessionOf(sid);
    auto l = listOf(bid);
    if (!s || !l) return IMG_ERR_BAD_ID;
    std::vector<void*> addresses;
    {
        std::lock_guard lock(g_mutex);
        std::lock_guard slock(s->m);
        if (s->running) return IMG_ERR_RUNNING;
        // the list runs from its first element to the one that loops back
        for (const auto& e : l->elements) {
            if (e.address == nullptr || e.size < s->frameSize()) return IMG_ERR_BAD_BUFFER_LIST;
            addresses.push_back(e.address);
            if (e.command == IMG_CMD_LOOP) break;
        }
        if (addresses.empty() || !l->locked) return IMG_ERR_BAD_BUFFER_LIST;
        s->ringMemory.clear();
        s->buffers = std::move(addresses);
        s->bufferSize = s->frameSize();
        s->filled.assign(s->buffers.size(), -1);
        s->incomplete.assign(s->buffers.size(), 0);
        s->listMode = true;
    }
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgDisposeBuffer(void* address)
{
    std::lock_guard lock(g_mutex);
    auto it = g_created.find(address);
    if (it == g_created.end()) return IMG_ERR_BAD_POINTER;
    // a session still set up on it forgets it
    for (auto& [id, s] : g_sessions) {
        std::lock_guard slock(s->m);
        if (std::find(s->buffers.begin(), s->buffers.end(), address) != s->buffers.end() && s->running)
            return IMG_ERR_RUNNING;
    }
    g_created.erase(it);
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgDisposeBufList(BUFLIST_ID bid, uint32_t)
{
    std::lock_guard lock(g_mutex);
    if (g_lists.erase(bid) == 0) return IMG_ERR_BAD_ID;
    return IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgRingSetup(SESSION_ID sid, uint32_t count, void** table, uint32_t, uint32_t startNow)
{
    std::shared_ptr<Session> s = sessionOf(sid);
    if (!s) return IMG_ERR_BAD_ID;
    if (table == nullptr) return IMG_ERR_BAD_POINTER;
    if (count == 0 || count > 10000) return IMG_ERR_BAD_VALUE;
    {
        std::lock_guard lock(s->m);
        if (s->running) return IMG_ERR_RUNNING;
        const uint64_t size = s->frameSize();
        std::vector<std::unique_ptr<uint8_t[]>> mem;
        for (uint32_t i = 0; i < count; ++i) {
            mem.emplace_back(new (std::nothrow) uint8_t[size]());
            if (!mem.back()) return IMG_ERR_NO_MEMORY;
        }
        s->ringMemory = std::move(mem);
        s->buffers.clear();
        for (auto& m : s->ringMemory) s->buffers.push_back(m.get());
        for (uint32_t i = 0; i < count; ++i) table[i] = s->buffers[i];
        s->bufferSize = size;
        s->filled.assign(count, -1);
        s->incomplete.assign(count, 0);
        s->listMode = false;
        nyx::sim::ImaqControl::instance().updatePort(s->boardIndex, s->boardPort,
                                                    [count](auto& p) { p.ringBuffers = count; });
    }
    return startNow ? startAcquisition(*s) : IMG_ERR_GOOD;
}

IMAQ_EXPORT IMG_ERR imgSessionAcquire(SESSION_ID sid, uint32_t, void*)
{
    std::shared_ptr<Session> s = sessionOf(sid);
    if (!s) return IMG_ERR_BAD_ID;
    {
        std::lock_guard lock(s->m);
        if (!s->listMode) return IMG_ERR_NO_BUFFERS;
    }
    return startAcquisition(*s);
}

IMAQ_EXPORT IMG_ERR imgSessionStartAcquisition(SESSION_ID sid)
{
    std::shared_ptr<Session> s = sessionOf(sid);
    if (!s) return IMG_ERR_BAD_ID;
    return startAcquisition(*s);
}

IMAQ_EXPORT IMG_ERR imgSessionStopAcquisition(SESSION_ID sid)
{
    std::shared_ptr<Session> s = sessionOf(sid);
    if (!s) return IMG_ERR_BAD_ID;
    stopAcquisition(*s);  // stopping a stopped session is no error
    return IMG_ERR_GOOD;
}

// Sessions still running when the library goes are stopped, so no thread
// runs in unmapped code.
__attribute__((destructor)) static void imaq_unload()
{
    std::map<uint32_t, std::shared_ptr<Session>> sessions;
    {
        std::lock_guard lock(g_mutex);
        sessions.swap(g_sessions);
        g_interfaces.clear();
    }
    for (auto& [id, s] : sessions) closeSession(s);
}
