// The maker's interface libraries for USB 3.0, GigE and FireWire cameras,
// carried over the simulated hardware. One source, built once per interface:
// NYX_IF_SECTION names the simulation file's section with its ports,
// NYX_IF_DEVICE is the driver device byte of every code it returns.
//
// Each open port has a queue of caller buffers and one acquisition thread
// that fills them, oldest first, with the camera's live images and sets
// their events.
#include "vq4_interface.h"
#include "nyx_structures.h"
#include "nyx_telegram.h"

#include "os/handles.h"
#include "sim/camera.h"
#include "sim/camera_memory.h"
#include "sim/simulation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#ifndef NYX_IF_SECTION
#error "NYX_IF_SECTION must name the interface section of the simulation file"
#endif
#ifndef NYX_IF_DEVICE
#error "NYX_IF_DEVICE must give the driver device byte"
#endif
#ifndef NYX_IF_LINK_RATE
#define NYX_IF_LINK_RATE 0  // image bytes per second of the link; 0: a Camera Link cable
#endif
#ifndef NYX_IF_TRANSFER_SIZE
#define NYX_IF_TRANSFER_SIZE 20  // bytes of the transfer parameter record
#endif

namespace {

constexpr DWORD kDevice = static_cast<DWORD>(NYX_IF_DEVICE) << 16;
constexpr DWORD driverError(DWORD n) { return 0x80000000u | kDevice | 0x2000u | n; }
constexpr DWORD commonError(DWORD n) { return 0xA0000000u | kDevice | 0x2000u | n; }

constexpr DWORD kNoCamera = driverError(0x01);     // no camera at this port / port busy
constexpr DWORD kIoFailed = driverError(0x07);     // the camera did not answer
constexpr DWORD kChecksum = driverError(0x08);     // reply checksum wrong
constexpr DWORD kCancelled = driverError(0x10);    // buffer was cancelled
constexpr DWORD kOutputSmall = driverError(0x12);  // reply larger than the caller's buffer
constexpr DWORD kNotSupported = driverError(0x13); // function not supported by this driver
constexpr DWORD kDisconnected = driverError(0x15); // device disconnected or powered off
constexpr DWORD kNoResource = driverError(0x16);   // no free queue entry
constexpr DWORD kQueued = driverError(0x33);       // status word while a buffer is queued
constexpr DWORD kBoardIo = driverError(0x0C);      // a frame with more data than it should have
constexpr DWORD kShortImage = driverError(0x28);   // not enough data transferred
// GigE: a packet of the image was lost on the network; the image is still
// handed over, marked with this status
constexpr DWORD kPacketLost = 0x80000000u | kDevice | 0x1090u;
constexpr bool kGigELink = std::string_view(NYX_IF_SECTION) == "GigE";

// The status a frame with an injected image fault completes its buffer with.
DWORD imageFaultStatus(nyx::sim::FaultKind f)
{
    switch (f) {
    case nyx::sim::FaultKind::ShortFrame: return kShortImage;
    case nyx::sim::FaultKind::PacketLoss: return kGigELink ? kPacketLost : 0;  // only a network loses packets
    default: return kBoardIo;
    }
}
constexpr DWORD kWrongValue = commonError(0x01);
constexpr DWORD kInvalidHandle = commonError(0x02);
constexpr DWORD kTimeout = commonError(0x05);

constexpr size_t kQueueLimit = 32;
constexpr auto kIdlePoll = std::chrono::milliseconds(2);

std::atomic<DWORD> g_lastCameraError{0};

// The caller reads its status word from its own thread once the event is set,
// or polls it before: written atomically.
void writeStatus(DWORD* status, DWORD value)
{
    if (status) std::atomic_ref<DWORD>(*status).store(value, std::memory_order_release);
}

struct QueuedBuffer {
    HANDLE event = nullptr;
    void* buffer = nullptr;
    DWORD len = 0;
    DWORD* status = nullptr;
    uint64_t queuedAtNs = 0;  // camera time: the buffer takes a frame finished after this
};

class Port {
public:
    Port(unsigned number, std::shared_ptr<nyx::sim::Camera> cam) : number_(number), cam_(std::move(cam))
    {
        putAddress();
    }
    ~Port() { stop(); }

    unsigned number() const { return number_; }
    nyx::sim::Camera& camera() { return *cam_; }
    std::mutex& commandMutex() { return commandMutex_; }

    DWORD queue(HANDLE ev, void* buf, DWORD len, DWORD* status);
    void cancelAll();
    DWORD pending()
    {
        std::lock_guard lock(m_);
        return static_cast<DWORD>(q_.size());
    }
    DWORD requiredBytes();
    void stop();
    // The second value of Set_Timeouts: the image time-out in ms.
    std::atomic<DWORD> imageTimeoutMs{3000};

    // One image of a camera memory segment: asked for with
    // READ_IMAGES_FROM_SEGMENT and filled at once, beside the live queue.
    DWORD readStored(HANDLE ev, WORD segment, DWORD number, void* buf, DWORD len, DWORD* status);
    DWORD setSoftRoi(const VQ4_SoftROIStruct& r);
    void setImageParameters(const VQ4_ImageParamStruct& p)
    {
        std::lock_guard lock(m_);
        imageParams_ = p;
        softRoiActive_ = false;
    }
    DWORD setTransferMode(const NYX_ImageTransferModeParam& p);
    NYX_ImageTransferModeParam transferMode()
    {
        std::lock_guard lock(m_);
        return mode_;
    }
    void setTransferBlock(const void* p, DWORD len)
    {
        std::lock_guard lock(m_);
        std::memcpy(transfer_, p, std::min<DWORD>(len, sizeof(transfer_)));
        putAddress();  // the camera's own: not a setting
    }
    void getTransferBlock(void* p, DWORD len)
    {
        std::lock_guard lock(m_);
        std::memcpy(p, transfer_, std::min<DWORD>(len, sizeof(transfer_)));
    }

private:
    void run();
    // Output geometry of one delivered image from a camera frame w x h.
    void outputSize(uint16_t w, uint16_t h, DWORD& ow, DWORD& oh, DWORD& bpp) const;
    size_t convert(const std::vector<uint16_t>& frame, uint16_t w, uint16_t h, uint8_t* dst, size_t len) const;
    // The software ROI of a plain 16-bit image: the rectangle, the camera's
    // time stamps back in its top-left corner, then the metadata lines.
    void cutSoftRoi(const std::vector<uint16_t>& frame, uint16_t w, uint16_t h, uint16_t* dst) const;

    unsigned number_;
    std::shared_ptr<nyx::sim::Camera> cam_;
    std::mutex commandMutex_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<QueuedBuffer> q_;
    bool stopping_ = false;
    std::thread thread_;
    uint64_t lastFrameNs_ = 0;
    VQ4_SoftROIStruct softRoi_{};
    bool softRoiActive_ = false;
    VQ4_ImageParamStruct imageParams_{};
    NYX_ImageTransferModeParam mode_{};
    // GigE: the camera's 6-byte network address at byte 24.
    void putAddress()
    {
        if constexpr (sizeof(transfer_) >= kAddressAt + 6 && kIsGigE)
            std::memcpy(transfer_ + kAddressAt, cam_->profile().macAddress, 6);
    }
    static constexpr size_t kAddressAt = 24;
    static constexpr bool kIsGigE = kGigELink;
    BYTE transfer_[NYX_IF_TRANSFER_SIZE] = {};
};

std::mutex g_portsMutex;
std::set<Port*> g_ports;

Port* findPort(HANDLE h)
{
    std::lock_guard lock(g_portsMutex);
    auto it = g_ports.find(static_cast<Port*>(h));
    return it == g_ports.end() ? nullptr : *it;
}

void Port::outputSize(uint16_t w, uint16_t h, DWORD& ow, DWORD& oh, DWORD& bpp) const
{
    ow = w;
    oh = h;
    bpp = 2;
    if (softRoiActive_) {
        ow = softRoi_.dwX;
        oh = softRoi_.dwY;
        if (mode_.wMode == 0 && (softRoi_.dwFlags & VQ4_SOFTROI_METADATA)) oh += softRoi_.dwMetaLines;
    }
    const DWORD s = mode_.wScale1 ? mode_.wScale1 : 1;
    switch (mode_.wMode) {
    case 1: ow = (ow / 8) * 4; oh = (oh / 4) * 2; bpp = 1; break;
    case 2: ow /= 2; oh /= 2; bpp = 1; break;
    case 3: bpp = 3; break;
    case 4:
    case 5: ow = (ow / (4 * s)) * 4; oh = (oh / (2 * s)) * 2; bpp = 1; break;
    default: break;
    }
}

DWORD Port::requiredBytes()
{
    uint16_t w = 0, h = 0;
    cam_->imageSize(w, h);
    std::lock_guard lock(m_);
    DWORD ow = 0, oh = 0, bpp = 0;
    outputSize(w, h, ow, oh, bpp);
    return ow * oh * bpp;
}

size_t Port::convert(const std::vector<uint16_t>& frame, uint16_t w, uint16_t h, uint8_t* dst, size_t len) const
{
    DWORD ow = 0, oh = 0, bpp = 0;
    outputSize(w, h, ow, oh, bpp);
    const DWORD x0 = softRoiActive_ ? softRoi_.dwSkipX : 0;
    const DWORD y0 = softRoiActive_ ? softRoi_.dwSkipY : 0;
    DWORD step = 1;
    if (mode_.wMode == 1 || mode_.wMode == 2) step = 2;
    if (mode_.wMode == 4 || mode_.wMode == 5) step = mode_.wScale1 ? mode_.wScale1 : 1;
    const size_t need = static_cast<size_t>(ow) * oh * bpp;
    if (need > len) return 0;
    if (softRoiActive_ && mode_.wMode == 0) {
        cutSoftRoi(frame, w, h, reinterpret_cast<uint16_t*>(dst));
        return need;
    }
    for (DWORD y = 0; y < oh; ++y) {
        for (DWORD x = 0; x < ow; ++x) {
            const size_t sx = x0 + static_cast<size_t>(x) * step, sy = y0 + static_cast<size_t>(y) * step;
            const uint16_t v = sx < w && sy < h ? frame[sy * w + sx] : 0;
            const size_t o = (static_cast<size_t>(y) * ow + x) * bpp;
            if (bpp == 2) {
                std::memcpy(dst + o, &v, 2);
            } else {
                const uint8_t b = static_cast<uint8_t>(v >> 8);  // the top 8 bits of the MSB-aligned value
                for (DWORD i = 0; i < bpp; ++i) dst[o + i] = b;
            }
        }
    }
    return need;
}

void Port::cutSoftRoi(const std::vector<uint16_t>& frame, uint16_t w, uint16_t h, uint16_t* dst) const
{
    const VQ4_SoftROIStruct& r = softRoi_;
    const size_t ow = r.dwX, oh = r.dwY;
    auto src = [&](size_t x, size_t y) -> uint16_t { return x < w && y < h ? frame[y * w + x] : 0; };
    for (size_t y = 0; y < oh; ++y)
        for (size_t x = 0; x < ow; ++x) dst[y * ow + x] = src(r.dwSkipX + x, r.dwSkipY + y);

    // The stamps sit in the camera image's corner, which the cut may leave out.
    const uint16_t stamp = cam_->settings().timestampMode;
    const bool moved = r.dwSkipX != 0 || r.dwSkipY != 0;
    if (stamp == 2 || stamp == 3) {
        size_t start = 20;
        for (size_t c = 14; c <= 27; ++c)
            if (src(c, 7) == 0) {
                start = c;
                break;
            }
        if ((ow > start && r.dwSkipX != 0) || r.dwSkipY != 0) {
            const size_t rows = std::min<size_t>(8, oh);
            for (size_t y = 0; y < rows; ++y)
                for (size_t x = 0; x < std::min(start, ow); ++x) dst[y * ow + x] = 0;
            const size_t end = std::min<size_t>(ow, start + 272);
            for (size_t y = 0; y < rows; ++y)
                for (size_t x = start; x < end; ++x) dst[y * ow + x] = src(x, y);
        }
    }
    if ((stamp == 1 || stamp == 2) && moved)
        for (size_t x = 0; x < std::min<size_t>(ow, 14); ++x) dst[x] = src(x, 0);

    // The record runs on through the camera's metadata lines; the caller's
    // lines of its own width take it on in the same order.
    if (r.dwFlags & VQ4_SOFTROI_METADATA) {
        const size_t from = static_cast<size_t>(r.dwMetaOffset) * w;
        uint16_t* out = dst + oh * ow;
        const size_t n = static_cast<size_t>(r.dwMetaLines) * ow;
        for (size_t i = 0; i < n; ++i) out[i] = from + i < frame.size() ? frame[from + i] : 0;
    }
}

DWORD Port::queue(HANDLE ev, void* buf, DWORD len, DWORD* status)
{
    std::unique_lock lock(m_);
    if (q_.size() >= kQueueLimit) return kNoResource;
    if (!nyx_ResetEvent(ev)) return kWrongValue;
    QueuedBuffer b;
    b.event = ev;
    b.buffer = buf;
    b.len = len;
    b.status = status;
    b.queuedAtNs = cam_->nowNs();
    writeStatus(status, kQueued);
    q_.push_back(b);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    cv_.notify_all();
    return 0;
}

void Port::cancelAll()
{
    std::lock_guard lock(m_);
    for (QueuedBuffer& b : q_) {
        writeStatus(b.status, kCancelled);
        nyx_SetEvent(b.event);
    }
    q_.clear();
    cv_.notify_all();
}

void Port::stop()
{
    {
        std::lock_guard lock(m_);
        stopping_ = true;
        cv_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    cancelAll();
}

DWORD Port::setSoftRoi(const VQ4_SoftROIStruct& r)
{
    if (r.dwCameraX == 0 || r.dwCameraY == 0 || r.dwX == 0 || r.dwY == 0) return kWrongValue;
    if (r.dwSkipX > r.dwCameraX || r.dwSkipY > r.dwCameraY || r.dwX > r.dwCameraX - r.dwSkipX ||
        r.dwY > r.dwCameraY - r.dwSkipY)
        return kWrongValue;
    std::lock_guard lock(m_);
    softRoi_ = r;
    softRoiActive_ = r.dwSkipX != 0 || r.dwSkipY != 0 || r.dwX != r.dwCameraX || r.dwY != r.dwCameraY;
    return 0;
}

DWORD Port::setTransferMode(const NYX_ImageTransferModeParam& p)
{
    if (p.wMode > 5) return kWrongValue;
    if (p.wMode == 4 || p.wMode == 5) {
        const WORD s = p.wScale1;
        if (s != 1 && s != 2 && s != 4 && s != 8 && s != 16) return kWrongValue;
    }
    std::lock_guard lock(m_);
    mode_ = p;
    return 0;
}

DWORD Port::readStored(HANDLE ev, WORD segment, DWORD number, void* buf, DWORD len, DWORD* status)
{
    uint8_t t[15] = {};
    const WORD code = READ_IMAGES_FROM_SEGMENT;
    t[0] = static_cast<uint8_t>(code);
    t[1] = static_cast<uint8_t>(code >> 8);
    t[2] = sizeof t;
    t[4] = static_cast<uint8_t>(segment);
    t[5] = static_cast<uint8_t>(segment >> 8);
    for (int i = 0; i < 4; ++i) t[6 + i] = t[10 + i] = static_cast<uint8_t>(number >> (8 * i));
    t[sizeof t - 1] = NYX_TelegramChecksum(t, sizeof t - 1u);
    std::optional<std::vector<uint8_t>> reply;
    {
        std::lock_guard lock(commandMutex_);
        reply = cam_->exchange(t, sizeof t);
    }
    if (!reply) return cam_->connected() ? kIoFailed : kDisconnected;
    const std::vector<uint8_t>& r = *reply;
    if (r.size() >= NYX_TELEGRAM_ERROR_REPLY_SIZE && NYX_TelegramIsErrorReply(static_cast<WORD>(r[0] | (r[1] << 8))))
        return r[4] | (r[5] << 8) | (r[6] << 16) | (static_cast<DWORD>(r[7]) << 24);
    nyx::sim::StoredFrame frame;
    if (!nyx::sim::takeStoredFrame(*cam_, frame)) return kIoFailed;
    if (!nyx_ResetEvent(ev)) return kWrongValue;
    DWORD result = 0;
    {
        std::lock_guard lock(m_);
        if (convert(frame.pixels, frame.width, frame.height, static_cast<uint8_t*>(buf), len) == 0) result = kWrongValue;
    }
    writeStatus(status, result);
    nyx_SetEvent(ev);
    return 0;
}

// Takes the oldest buffer, waits (in camera time) for the next frame that is
// read out after it was queued, and fills it. A cancel or close wakes it. The
// camera does not wait: a frame read out while no buffer is queued is lost,
// unless the camera runs with flow control.
void Port::run()
{
    std::vector<uint16_t> frame;
    std::unique_lock lock(m_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !q_.empty(); });
        if (stopping_) return;
        // a camera that waits for its receiver keeps its next frame until a buffer takes it
        const uint64_t after =
            cam_->flowControl() ? lastFrameNs_ : std::max(q_.front().queuedAtNs, lastFrameNs_);
        if (!cam_->connected()) {
            QueuedBuffer b = q_.front();
            q_.pop_front();
            writeStatus(b.status, kDisconnected);
            nyx_SetEvent(b.event);
            continue;
        }
        nyx::sim::Camera::FrameSlot slot;
        uint32_t missed = 0;  // frames gone before a buffer took them: the caller sees the gap in the numbers
        if (!cam_->nextFrameFor(after, slot, missed)) {
            // not recording: images start once the camera records
            cv_.wait_for(lock, kIdlePoll);
            continue;
        }
        const uint64_t now = cam_->nowNs();
        if (slot.completeNs > now) {
            const auto wait = std::chrono::nanoseconds(cam_->realNsFor(slot.completeNs - now));
            cv_.wait_for(lock, std::min<std::chrono::nanoseconds>(wait, std::chrono::milliseconds(50)));
            if (stopping_ || q_.empty() || cam_->nowNs() < slot.completeNs) continue;  // cancelled, or not yet
        }
        QueuedBuffer b = q_.front();
        uint16_t w = 0, h = 0;
        cam_->imageSize(w, h);
        frame.assign(static_cast<size_t>(w) * h, 0);
        DWORD result = 0;
        if (cam_->renderFrame(slot.number, frame.data(), frame.size() * 2) == 0 ||
            convert(frame, w, h, static_cast<uint8_t*>(b.buffer), b.len) == 0)
            result = kWrongValue;  // the frame no longer fits the buffer (settings changed)
        nyx::sim::FaultKind fault;
        if (result == 0 && cam_->takeImageFault(fault))
            result = imageFaultStatus(fault);
        lastFrameNs_ = slot.completeNs;
        q_.pop_front();
        writeStatus(b.status, result);
        nyx_SetEvent(b.event);
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) NYX_ErrorCode Open_Cam(DWORD dwFlags, HANDLE* phIface)
{
    if (phIface == nullptr) return kWrongValue;
    *phIface = nullptr;
    const unsigned port = dwFlags & NYX_OPENFLAG_PORT_MASK;
    auto cam = nyx::sim::Simulation::instance().interfaceCamera(NYX_IF_SECTION, port);
    if (!cam || !cam->connected()) return kNoCamera;
    std::lock_guard lock(g_portsMutex);
    for (Port* p : g_ports)
        if (p->number() == port) return kNoCamera;  // held by another open
    cam->setLinkRate(NYX_IF_LINK_RATE);
    Port* p = new Port(port, std::move(cam));
    g_ports.insert(p);
    *phIface = p;
    return 0;
}

__attribute__((visibility("default"))) NYX_ErrorCode Open_Cam_Ext(DWORD dwFlags, HANDLE* phIface, VQ4_OpenStruct*)
{
    return Open_Cam(dwFlags, phIface);
}

__attribute__((visibility("default"))) NYX_ErrorCode Close_Cam(HANDLE* phIface)
{
    if (phIface == nullptr) return kWrongValue;
    Port* p = nullptr;
    {
        std::lock_guard lock(g_portsMutex);
        auto it = g_ports.find(static_cast<Port*>(*phIface));
        if (it == g_ports.end()) return kInvalidHandle;
        p = *it;
        g_ports.erase(it);
    }
    delete p;  // stops its thread; queued buffers complete as cancelled
    *phIface = nullptr;
    return 0;
}

__attribute__((visibility("default"))) NYX_ErrorCode Control_Command(HANDLE hIface, void* pTelegram, DWORD dwSizeIn,
                                                                     void* pReply, DWORD dwSizeOut)
{
    Port* p = findPort(hIface);
    if (p == nullptr) return kInvalidHandle;
    if (pTelegram == nullptr || pReply == nullptr) return kWrongValue;
    auto* t = static_cast<uint8_t*>(pTelegram);
    if (dwSizeIn < NYX_TELEGRAM_MIN_SIZE || dwSizeIn > NYX_TELEGRAM_MAX_SIZE) return kWrongValue;
    const WORD size = static_cast<WORD>(t[2] | (t[3] << 8));
    if (size != dwSizeIn) return kWrongValue;
    const WORD code = static_cast<WORD>(t[0] | (t[1] << 8));
    t[size - 1] = NYX_TelegramChecksum(t, size - 1u);

    std::lock_guard lock(p->commandMutex());
    g_lastCameraError = 0;
    auto reply = p->camera().exchange(t, size);
    if (!reply) return p->camera().connected() ? kIoFailed : kDisconnected;
    const std::vector<uint8_t>& r = *reply;
    if (r.size() < NYX_TELEGRAM_MIN_SIZE || r.back() != NYX_TelegramChecksum(r.data(), r.size() - 1))
        return kChecksum;
    const WORD rcode = static_cast<WORD>(r[0] | (r[1] << 8));
    const WORD rsize = static_cast<WORD>(r[2] | (r[3] << 8));
    if (rsize != r.size()) return kIoFailed;
    if (NYX_TelegramIsErrorReply(rcode)) {
        if (r.size() < NYX_TELEGRAM_ERROR_REPLY_SIZE) return kIoFailed;
        const DWORD err = r[4] | (r[5] << 8) | (r[6] << 16) | (static_cast<DWORD>(r[7]) << 24);
        g_lastCameraError = err;
        std::memcpy(pReply, r.data(), std::min<size_t>(r.size(), dwSizeOut));
        return err;
    }
    if (rcode != NYX_TelegramReplyCode(code)) return kIoFailed;
    if (r.size() > dwSizeOut) return kOutputSmall;
    std::memcpy(pReply, r.data(), r.size());
    return 0;
}

__attribute__((visibility("default"))) DWORD Get_Camera_Error(void)
{
    return g_lastCameraError;
}

__attribute__((visibility("default"))) NYX_ErrorCode Set_Image_Buffer(HANDLE hIface, HANDLE hEvent, WORD wSegment, DWORD dwStart,
                                                                      DWORD dwEnd, DWORD, void* pBuffer, DWORD dwLen,
                                                                      DWORD* pdwStatus)
{
    Port* p = findPort(hIface);
    if (p == nullptr) return kInvalidHandle;
    if (hEvent == nullptr || pBuffer == nullptr) return kWrongValue;
    if (dwStart != 0 && dwStart != dwEnd) return kWrongValue;
    if (dwStart != 0) return p->readStored(hEvent, wSegment, dwStart, pBuffer, dwLen, pdwStatus);
    if (dwLen < p->requiredBytes()) return kWrongValue;
    return p->queue(hEvent, pBuffer, dwLen, pdwStatus);
}

__attribute__((visibility("default"))) NYX_ErrorCode Set_Image_Buffer_M(HANDLE hIface, HANDLE hEvent, WORD wSegment,
                                                                        DWORD dwStart, DWORD dwEnd, DWORD dwSynch,
                                                                        void* pBuffer, DWORD dwLen, DWORD* pdwStatus)
{
    return Set_Image_Buffer(hIface, hEvent, wSegment, dwStart, dwEnd, dwSynch, pBuffer, dwLen, pdwStatus);
}

__attribute__((visibility("default"))) NYX_ErrorCode Cancel_Images(HANDLE hIface)
{
    Port* p = findPort(hIface);
    if (p == nullptr) return kInvalidHandle;
    p->cancelAll();
    return 0;
}

__attribute__((visibility("default"))) NYX_ErrorCode Get_Pending_Buffer(HANDLE hIface, DWORD* pdwCount)
{
    Port* p = findPort(hIface);
    if (p == nullptr) return kInvalidHandle;
    if (pdwCount == nullptr) return kWrongValue;
    *pdwCount = p->pending();
    return 0;
}

// Synchronous read through the queue, waited for here: one live image, or
// as many live images as the buffer holds whole (len / image size), one after
// the other. A time-out of 0 stands for twice the image time-out.
__attribute__((visibility("default"))) NYX_ErrorCode Get_Image_Queued(HANDLE hIface, DWORD dwTimeoutMs, WORD wSegment,
                                                                      DWORD dwStart, DWORD dwEnd, DWORD dwSynch,
                                                                      void* pBuffer, DWORD dwLen)
{
    Port* p = findPort(hIface);
    if (p == nullptr) return kInvalidHandle;
    if (pBuffer == nullptr) return kWrongValue;
    if (dwStart != 0 && dwStart != dwEnd) return kNotSupported;  // no camera memory images here
    const DWORD image = p->requiredBytes();
    if (image == 0 || dwLen < image) return kWrongValue;
    const DWORD count = dwStart != 0 ? 1 : dwLen / image;
    const DWORD timeout = dwTimeoutMs ? dwTimeoutMs : 2 * p->imageTimeoutMs.load();
    HANDLE ev = nyx_CreateEvent(TRUE, FALSE, nullptr);
    if (ev == nullptr) return kNoResource;
    DWORD r = 0;
    for (DWORD k = 0; k < count && r == 0; ++k) {
        DWORD status = 0;
        r = Set_Image_Buffer(hIface, ev, wSegment, dwStart, dwEnd, dwSynch,
                             static_cast<uint8_t*>(pBuffer) + static_cast<size_t>(k) * image, image, &status);
        if (r != 0) break;
        if (nyx_WaitForSingleObject(ev, timeout) != WAIT_OBJECT_0) {
            p->cancelAll();
            r = kTimeout;
        } else {
            r = std::atomic_ref<DWORD>(status).load(std::memory_order_acquire);
        }
    }
    nyx_CloseHandle(ev);
    return r;
}

__attribute__((visibility("default"))) NYX_ErrorCode Get_Image_Queued_M(HANDLE hIface, DWORD dwTimeoutMs,
                                                                        WORD wSegment, DWORD dwStart, DWORD dwEnd,
                                                                        DWORD dwSynch, void* pBuffer, DWORD dwLen)
{
    return Get_Image_Queued(hIface, dwTimeoutMs, wSegment, dwStart, dwEnd, dwSynch, pBuffer, dwLen);
}

__attribute__((visibility("default"))) NYX_ErrorCode Check_Device_Availability(WORD wNum)
{
    auto cam = nyx::sim::Simulation::instance().interfaceCamera(NYX_IF_SECTION, wNum);
    if (!cam) return kNoCamera;
    return cam->connected() ? 0 : kDisconnected;
}

__attribute__((visibility("default"))) NYX_ErrorCode Get_Generation_Count(HANDLE hIface, DWORD* pdwCount)
{
    Port* p = findPort(hIface);
    if (p == nullptr) return kInvalidHandle;
    if (pdwCount == nullptr) return kWrongValue;
    if (!p->camera().connected()) return kDisconnected;
    *pdwCount = p->camera().generationCount();
    return 0;
}

__attribute__((visibility("default"))) NYX_ErrorCode Set_Transfer_Parameters(HANDLE hIface, void* pBlock, DWORD dwLen)
{
    Port* p = findPort(hIface);
    if (p == nullptr) return kInvalidHandle;
    if (pBlock == nullptr) return dwLen == 0 ? 0 : kWrongValue;  // nothing new: the current set-up stays
#ifdef NYX_IF_CL_BLOCK
    // As a Camera Link library: the compressed 12-bit format needs a lookup
    // table the library knows (formats 0 to 2).
    if (dwLen >= sizeof(VQ4_CLTransferParam)) {
        VQ4_CLTransferParam cl{};
        std::memcpy(&cl, pBlock, sizeof cl);
        if ((cl.DataFormat & NYX_CL_FORMAT_MASK) == NYX_CL_FORMAT_5x12L && p->camera().clLink().lutFormat > 2)
            return driverError(0x26);
    }
#endif
    p->setTransferBlock(pBlock, dwLen);
    return 0;
}

__attribute__((visibility("default"))) NYX_ErrorCode Get_Transfer_Parameters(HANDLE hIface, void* pBlock, DWORD dwLen)
{
    Port* p = findPort(hIface);
    if (p == nullptr) return kInvalidHandle;
    if (pBlock == nullptr) return kWrongValue;
    p->getTransferBlock(pBlock, dwLen);
    return 0;
}

__attribute__((visibility("default"))) NYX_ErrorCode Set_Timeouts(HANDLE hIface, DWORD* pdwTimeouts, DWORD dwSize)
{
    Port* p = findPort(hIface);
    if (p == nullptr) return kInvalidHandle;
    if (pdwTimeouts == nullptr || dwSize < sizeof(DWORD)) return kWrongValue;
    // The simulated link answers at once; the command time-out never expires.
    if (dwSize >= 2 * sizeof(DWORD) && pdwTimeouts[1] != 0) p->imageTimeoutMs = pdwTimeouts[1];
    // a shorter record sets only its leading time-outs (the command time-out
    // alone, for a long command); the others stay
    std::vector<uint32_t> all = p->camera().linkTimeouts();
    const size_t n = dwSize / sizeof(DWORD);
    if (all.size() < n) all.resize(n);
    std::copy(pdwTimeouts, pdwTimeouts + n, all.begin());
    p->camera().setLinkTimeouts(std::move(all));
    return 0;
}

__attribute__((visibility("default"))) NYX_ErrorCode Set_Image_Parameters(HANDLE hIface, VQ4_ImageParamStruct* pParams,
                                                                          DWORD dwLen)
{
    Port* p = findPort(hIface);
    if (p == nullptr) return kInvalidHandle;
    if (pParams == nullptr) return kWrongValue;
    VQ4_ImageParamStruct v{};
    std::memcpy(&v, pParams, std::min<DWORD>(dwLen, sizeof(v)));
    p->setImageParameters(v);
    return 0;
}

__attribute__((visibility("default"))) NYX_ErrorCode Set_SoftROI_Parameters(HANDLE hIface, VQ4_SoftROIStruct* pRoi,
                                                                            DWORD dwLen)
{
    Port* p = findPort(hIface);
    if (p == nullptr) return kInvalidHandle;
    if (pRoi == nullptr) return kWrongValue;
    VQ4_SoftROIStruct r{};
    std::memcpy(&r, pRoi, std::min<DWORD>(dwLen, sizeof(r)));
    return p->setSoftRoi(r);
}

__attribute__((visibility("default"))) NYX_ErrorCode Set_Image_Transfer_Mode(HANDLE hIface, void* pMode, DWORD dwLen)
{
    Port* p = findPort(hIface);
    if (p == nullptr) return kInvalidHandle;
    if (pMode == nullptr || dwLen < 4 || dwLen > sizeof(NYX_ImageTransferModeParam)) return kWrongValue;
    NYX_ImageTransferModeParam m{};
    std::memcpy(&m, pMode, dwLen);
    return p->setTransferMode(m);
}

__attribute__((visibility("default"))) NYX_ErrorCode Get_Image_Transfer_Mode(HANDLE hIface, void* pMode, DWORD dwLen)
{
    Port* p = findPort(hIface);
    if (p == nullptr) return kInvalidHandle;
    if (pMode == nullptr || dwLen < 4 || dwLen > sizeof(NYX_ImageTransferModeParam)) return kWrongValue;
    NYX_ImageTransferModeParam m = p->transferMode();
    m.wSize = static_cast<WORD>(dwLen);
    std::memcpy(pMode, &m, dwLen);
    return 0;
}

}  // extern "C"
