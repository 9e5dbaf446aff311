// Camera Link serial library over the simulated hardware: serial port i is
// port i % 2 of the (i / 2)-th grabber board of this library's kind in the
// simulation file; NI IMAQ boards number their ports across the boards
// instead (a one-port board takes one number, a two-port board two). Bytes written reach the board's camera only when the port
// runs at the camera's baud rate; otherwise the camera hears noise and stays
// silent, and a read waits out its time-out (in the camera's time scale).
// Every byte takes 10 bit times at the port's rate: a reply arrives byte by
// byte after the request has crossed the line (153 bytes at 9600 Bd: 160 ms
// of camera time).
#include "sim/imaq_link.h"
#include "sim/simulation.h"


#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <chrono>
#include <thread>

#ifndef NYX_CLSER_BOARD_TYPE
#error "NYX_CLSER_BOARD_TYPE names the kind of board this library serves"
#endif

#define CLSER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Results of the serial API.
constexpr int32_t kNoError = 0;
constexpr int32_t kBufferTooSmall = -10001;
constexpr int32_t kPortInUse = -10003;
constexpr int32_t kTimeout = -10004;
constexpr int32_t kInvalidIndex = -10005;
constexpr int32_t kInvalidReference = -10006;
constexpr int32_t kBaudRateNotSupported = -10008;

// Rate bits of the serial API and the rates they stand for.
constexpr struct {
    uint32_t bit;
    uint32_t baud;
} kRates[] = {{1, 9600}, {2, 19200}, {4, 38400}, {8, 57600}, {16, 115200}, {32, 230400}, {64, 460800}, {128, 921600}};

struct RxByte {
    uint8_t value = 0;
    uint64_t atNs = 0;  // camera time it has arrived
};

struct Port {
    uint32_t index = 0;
    unsigned board = 0;      // board number in the simulation file
    unsigned boardPort = 0;  // 0 or 1
    uint32_t baud = 9600;
    std::deque<RxByte> rx;  // bytes the camera sent, not yet read
    std::mutex mutex;
};

// Camera ns one byte (start, 8 data bits, stop) takes on the line.
uint64_t byteNs(uint32_t baud) { return 10ull * 1000000000ull / std::max<uint32_t>(baud, 1); }

// Sleeps for a span of camera time.
void sleepCamera(const nyx::sim::Camera* cam, uint64_t cameraNs)
{
    if (cameraNs == 0) return;
    const uint64_t real = cam ? cam->realNsFor(cameraNs) : cameraNs;
    std::this_thread::sleep_for(std::chrono::nanoseconds(real));
}

// Open ports by reference. On the heap and freed when the library goes, so
// a caller's late clSerialClose at process exit finds no destroyed map.
std::mutex g_mutex;
std::map<void*, std::shared_ptr<Port>>* g_ports = new std::map<void*, std::shared_ptr<Port>>;

__attribute__((destructor)) void freePorts()
{
    std::lock_guard lock(g_mutex);
    delete g_ports;
    g_ports = nullptr;
}

std::vector<unsigned> boardNumbers()
{
    std::vector<unsigned> out;
    for (const auto& b : nyx::sim::Simulation::instance().boards())
        if (b.type == NYX_CLSER_BOARD_TYPE) out.push_back(b.number);
    std::sort(out.begin(), out.end());
    return out;
}

struct SerialPort {
    unsigned board = 0;
    unsigned boardPort = 0;
};

std::vector<SerialPort> serialPorts()
{
    std::vector<SerialPort> out;
    if (std::strcmp(NYX_CLSER_BOARD_TYPE, "nat") == 0) {
        for (const auto& p : nyx::sim::imaqPorts()) out.push_back({p.board, p.boardPort});
        return out;
    }
    for (unsigned b : boardNumbers()) {
        out.push_back({b, 0});
        out.push_back({b, 1});
    }
    return out;
}

std::shared_ptr<Port> portOf(void* ref)
{
    std::lock_guard lock(g_mutex);
    if (g_ports == nullptr) return nullptr;
    auto it = g_ports->find(ref);
    return it == g_ports->end() ? nullptr : it->second;
}

std::shared_ptr<nyx::sim::Camera> cameraOf(const Port& p)
{
    return nyx::sim::Simulation::instance().boardCamera(p.board, p.boardPort);
}

int32_t copyText(const std::string& text, char* buf, uint32_t* size)
{
    if (size == nullptr) return kBufferTooSmall;
    const uint32_t need = static_cast<uint32_t>(text.size() + 1);
    if (buf == nullptr || *size < need) {
        *size = need;
        return kBufferTooSmall;
    }
    std::memcpy(buf, text.c_str(), need);
    *size = need;
    return kNoError;
}

}  // namespace

CLSER_EXPORT int32_t clGetNumSerialPorts(uint32_t* numSerialPorts)
{
    if (numSerialPorts == nullptr) return kBufferTooSmall;
    *numSerialPorts = static_cast<uint32_t>(serialPorts().size());
    return kNoError;
}

CLSER_EXPORT int32_t clSerialInit(uint32_t serialIndex, void** serialRef)
{
    if (serialRef == nullptr) return kInvalidReference;
    const auto ports = serialPorts();
    if (serialIndex >= ports.size()) return kInvalidIndex;
    std::lock_guard lock(g_mutex);
    if (g_ports == nullptr) return kInvalidIndex;
    for (const auto& [ref, p] : *g_ports)
        if (p->index == serialIndex) return kPortInUse;
    auto p = std::make_shared<Port>();
    p->index = serialIndex;
    p->board = ports[serialIndex].board;
    p->boardPort = ports[serialIndex].boardPort;
    *serialRef = p.get();
    (*g_ports)[p.get()] = p;
    return kNoError;
}

CLSER_EXPORT void clSerialClose(void* serialRef)
{
    std::lock_guard lock(g_mutex);
    if (g_ports != nullptr) g_ports->erase(serialRef);
}

CLSER_EXPORT int32_t clSerialWrite(void* serialRef, char* buffer, uint32_t* bufferSize, uint32_t)
{
    auto p = portOf(serialRef);
    if (!p) return kInvalidReference;
    if (bufferSize == nullptr || (buffer == nullptr && *bufferSize > 0)) return kBufferTooSmall;
    auto cam = cameraOf(*p);
    std::lock_guard lock(p->mutex);
    // The camera hears the bytes only at its own rate; the reply leaves at the
    // rate the request came in, even when the request changes the rate.
    if (cam && cam->clBaudRate() == p->baud) {
        auto reply = cam->exchange(reinterpret_cast<const uint8_t*>(buffer), *bufferSize);
        if (reply) {
            // the camera answers once the request has crossed the line, after
            // what it still sends of an earlier reply
            const uint64_t each = byteNs(p->baud);
            uint64_t at = cam->nowNs() + *bufferSize * each;
            if (!p->rx.empty()) at = std::max(at, p->rx.back().atNs);
            for (uint8_t b : *reply) p->rx.push_back({b, at += each});
        }
    }
    return kNoError;
}

CLSER_EXPORT int32_t clSerialRead(void* serialRef, char* buffer, uint32_t* bufferSize, uint32_t serialTimeout)
{
    auto p = portOf(serialRef);
    if (!p) return kInvalidReference;
    if (bufferSize == nullptr || (buffer == nullptr && *bufferSize > 0)) return kBufferTooSmall;
    const uint32_t want = *bufferSize;
    auto cam = cameraOf(*p);
    const uint64_t now = cam ? cam->nowNs() : 0;
    const uint64_t deadline = now + uint64_t{serialTimeout} * 1000000u;
    bool complete = false;
    uint64_t until = deadline;  // camera time the read returns
    {
        std::lock_guard lock(p->mutex);
        if (want == 0 || p->rx.size() >= want) {
            const uint64_t last = want == 0 ? now : p->rx[want - 1].atNs;
            if (last <= deadline) {
                complete = true;
                until = std::max(now, last);
            }
        }
    }
    // wait on the camera's clock until the bytes are in, or the time-out
    sleepCamera(cam.get(), until - now);
    std::lock_guard lock(p->mutex);
    uint32_t got = 0;
    while (got < want && got < p->rx.size() && (!cam || p->rx[got].atNs <= until)) {
        buffer[got] = static_cast<char>(p->rx[got].value);
        ++got;
    }
    p->rx.erase(p->rx.begin(), p->rx.begin() + got);
    if (complete && got == want) return kNoError;
    *bufferSize = got;
    return kTimeout;
}

CLSER_EXPORT int32_t clFlushPort(void* serialRef)
{
    auto p = portOf(serialRef);
    if (!p) return kInvalidReference;
    std::lock_guard lock(p->mutex);
    p->rx.clear();
    return kNoError;
}

CLSER_EXPORT int32_t clSetBaudRate(void* serialRef, uint32_t baudRate)
{
    auto p = portOf(serialRef);
    if (!p) return kInvalidReference;
    for (const auto& r : kRates) {
        if (r.bit == baudRate) {
            std::lock_guard lock(p->mutex);
            p->baud = r.baud;
            return kNoError;
        }
    }
    return kBaudRateNotSupported;
}

CLSER_EXPORT int32_t clGetSupportedBaudRates(void* serialRef, uint32_t* baudRates)
{
    if (!portOf(serialRef)) return kInvalidReference;
    if (baudRates == nullptr) return kBufferTooSmall;
    uint32_t bits = 0;
    for (const auto& r : kRates) bits |= r.bit;
    *baudRates = bits;
    return kNoError;
}

CLSER_EXPORT int32_t clGetSerialPortIdentifier(uint32_t serialIndex, char* portId, uint32_t* bufferSize)
{
    const auto ports = serialPorts();
    if (serialIndex >= ports.size()) return kInvalidIndex;
    char text[64];
    std::snprintf(text, sizeof text, "%s board %u port %u", NYX_CLSER_BOARD_TYPE, ports[serialIndex].board,
                  ports[serialIndex].boardPort);
    return copyText(text, portId, bufferSize);
}

CLSER_EXPORT int32_t clGetManufacturerInfo(char* manufacturerName, uint32_t* bufferSize, uint32_t* version)
{
    if (version != nullptr) *version = 0x0101;
    return copyText("NYX simulated Camera Link serial line", manufacturerName, bufferSize);
}
