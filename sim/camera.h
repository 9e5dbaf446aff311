// One simulated VQ4 camera: the telegram engine over the command table, the
// settings state, the camera clock with its time scale, the transcript and
// fault injection. Thread-safe: the command channel and the image path of a
// port may call it from different threads.
#pragma once

#include "sim/export.h"
#include "sim/profile.h"

#include <chrono>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nyx::sim {

// The settings a camera keeps; setters change them, getters answer them.
struct Settings {
    // sensor
    uint16_t sensorFormat = 0;
    uint16_t roiX0 = 1, roiY0 = 1, roiX1 = 1, roiY1 = 1;  // 1-based, inclusive
    uint16_t binH = 1, binV = 1;
    uint32_t pixelRate = 0;
    uint16_t convFactor = 0;
    uint16_t doubleImage = 0;
    uint16_t adcOperation = 1;
    uint16_t irSensitivity = 0;
    int16_t coolSet = 0;  // degrees
    uint16_t offsetMode = 0;
    uint16_t noiseFilter = 0;
    uint16_t hotPixelMode = 0;
    uint16_t cdiMode = 0;
    uint16_t dsnuMode = 0;
    // timing; time bases: 0 ns, 1 us, 2 ms
    uint16_t delayTimebase = 1, exposureTimebase = 1;
    uint32_t delay = 0, exposure = 10000;
    uint16_t triggerMode = 0;
    uint16_t powerDownMode = 0;
    uint32_t userPowerDownTime = 0;
    uint16_t frameRateMode = 0;
    uint32_t frameRateMilliHz = 0;
    uint32_t frameRateExposureNs = 0;
    uint16_t syncMode = 0;
    // recording
    uint16_t storageMode = 0, recorderSubmode = 0, acquireMode = 0, timestampMode = 0;
    // image
    uint16_t bitAlignment = 0;  // 0 MSB, 1 LSB
    uint16_t metadataMode = 0;
    // camera setup words by setup type (effective after reboot)
    uint32_t setup[4] = {0, 0, 0, 0};
    uint16_t powerSaveMode = 0, powerSaveValue = 0;
};

// Camera clock as set by SET_DATE_TIME.
struct DateTime {
    uint8_t day = 1, month = 1;
    uint16_t year = 2024;
    uint8_t hour = 0, minute = 0, second = 0;
};

enum class FaultKind {
    NoAnswer,       // the camera stays silent
    WrongChecksum,  // the reply's checksum byte is wrong
    ErrorReply,     // an error reply with a chosen code
    Disconnect,     // the camera is gone until reconnect()
    // images, not telegrams: the next `count` frames the camera sends
    ShortFrame,     // half its lines
    CorruptFrame,   // one line more than the frame has
    PacketLoss      // a network packet of it lost (GigE marks the buffer; other links carry it whole)
};

inline bool isImageFault(FaultKind k)
{
    return k == FaultKind::ShortFrame || k == FaultKind::CorruptFrame || k == FaultKind::PacketLoss;
}

struct Fault {
    FaultKind kind = FaultKind::NoAnswer;
    uint16_t code = 0;    // only telegrams with this code; 0 = any (telegram faults)
    uint32_t error = 0;   // ErrorReply: the whole camera error code
    int count = 1;        // how many telegrams it hits; -1 = until cleared
};

// A head EEPROM access that the camera answers with an error reply.
struct EepromFault {
    bool write = false;     // WRITE_HEAD_EEPROM (else READ_HEAD_EEPROM)
    uint16_t address = 0;
    uint32_t number = 0;    // firmware error number; 0: 90 for writes, 92 for reads
    int count = -1;         // how many accesses it hits; -1 = until cleared
};

struct TranscriptEntry {
    enum class Kind { Telegram, Image };
    Kind kind = Kind::Telegram;
    uint64_t sequence = 0;
    uint64_t processOrder = 0;  // order among the entries of every camera of the process
    uint64_t cameraTimeNs = 0;
    std::vector<uint8_t> request;  // telegram as received
    std::optional<std::vector<uint8_t>> reply;  // nullopt: no answer
    // images: number and geometry of the frame sent
    uint32_t imageNumber = 0;
    uint16_t width = 0, height = 0;
};

// The camera's Camera Link side, as SET_CL_CONFIGURATION and the interface
// output format set it; the grabber link reads it to put frames on the cable.
// At power-up see powerUpClLink.
struct ClLink {
    uint32_t clockFrequency = 80000000;  // pixel clock, Hz
    uint8_t ccLine = 0;
    uint8_t dataFormat = 1;       // transfer format code (1 1x16 ... 10 5x12R)
    uint8_t transmit = 1;         // bit 0: every image leaves by itself
    uint16_t outputFormat = 0;    // sCMOS readout order (0x100 .. 0x400), 0 none
    uint16_t lutFormat = 0;       // compression table of 5x12L
    bool imageRequested = false;  // a REQUEST_IMAGE waits for the next frame
    bool dataLinesDown = false;   // the cable's image lines carry nothing; the serial line still answers
};

// The Camera Link side of a camera at power-up. A camera without
// SET_CL_CONFIGURATION has no transmit mode to switch and no way to report
// one: it sends a live image only when asked for it (REQUEST_IMAGE), as the
// interface libraries expect of a camera whose set-up they cannot read.
NYXSIM_API ClLink powerUpClLink(const Profile& p);

// Frames a camera holds for its link while the receiver is late.
constexpr uint32_t kCameraFrameBuffer = 4;

// Timing of the current settings, in camera nanoseconds.
struct FrameTiming {
    uint64_t exposureNs = 0, delayNs = 0, readoutNs = 0, periodNs = 0;
};

class NYXSIM_API Camera {
public:
    Camera(std::string name, Profile profile);
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    const std::string& name() const { return name_; }
    const Profile& profile() const { return profile_; }

    // One exchange over the command channel: the bytes as received. nullopt
    // when the camera does not answer.
    std::optional<std::vector<uint8_t>> exchange(const uint8_t* data, size_t len);

    // ---- test control ---------------------------------------------------
    void injectFault(const Fault& f);
    void clearFaults();
    bool connected() const;
    // Pulls the cable: no answers and no frames (a recording ends) until reconnect().
    void disconnect();
    // Plugs a disconnected camera in again (settings kept).
    void reconnect();
    // A reset of the camera's bus (USB 3.0, GigE, FireWire): the camera stays
    // connected and its connection generation count goes up by one.
    void busReset();
    std::uint32_t generationCount() const { return generation_.load(); }
    // The image fault the next frame sent carries (consumed), if any.
    bool takeImageFault(FaultKind& kind);
    // Power cycle: default settings, not armed, transcript kept.
    void powerCycle();
    std::vector<TranscriptEntry> transcript() const;
    void clearTranscript();
    // Camera time runs `scale` times faster than real time (1 = real time).
    void setTimeScale(double scale);
    double timeScale() const;
    void setSensorTemperature(int16_t tenths);
    // Health warning and error words GET_CAMERA_HEALTH_STATUS reports (a
    // power cycle keeps them: they stand for a fault of the hardware).
    void setHealth(uint32_t warnings, uint32_t errors);
    // The time-outs an interface library was last given (Set_Timeouts), in ms.
    void setLinkTimeouts(std::vector<uint32_t> ms);
    std::vector<uint32_t> linkTimeouts() const;
    // Flow control: the camera waits for its receiver instead of running on
    // its own clock (tests that need every frame at a high time scale).
    void setFlowControl(bool on);
    bool flowControl() const;
    // Rate of a link that is not Camera Link (USB 3.0, GigE, FireWire), in
    // bytes per camera second; 0 = the Camera Link cable of clLink().
    void setLinkRate(double bytesPerSecond);
    // Camera time one frame of the current settings takes on the link.
    uint64_t linkNs() const;
    // Rate of the Camera Link serial line: the camera hears and answers only
    // bytes sent at this rate (SET_CL_BAUDRATE changes it after its reply).
    uint32_t clBaudRate() const;
    void setClBaudRate(uint32_t baud);

    // ---- head EEPROM (non-volatile: a power cycle keeps it) ------------
    // Presets the contents from address 0 (at most 512 bytes; the rest keeps its bytes).
    void setEeprom(const uint8_t* data, size_t n);
    std::vector<uint8_t> eeprom() const;
    // Error replies at a chosen read or write address.
    void injectEepromFault(const EepromFault& f);
    void clearEepromFaults();
    // A stuck cell: writes to it are acknowledged, its byte stays; -1 = none.
    void setEepromStuck(int address);

    // ---- state (used by the command groups and the image path) ----------
    uint64_t nowNs() const;  // camera clock, ns since power-up
    Settings settings() const;
    bool recording() const;
    bool armed() const;
    uint64_t realNsFor(uint64_t cameraNs) const;  // camera duration -> real duration
    // Runs f with the camera's lock held, for state that lives beside Internal.
    void withLock(const std::function<void()>& f);

    // Image path: the next frame that completes after camera time `afterNs`
    // while recording; false when not recording (or disconnected).
    struct FrameSlot {
        uint32_t number = 0;        // image counter: exposures since arm
        uint64_t completeNs = 0;    // camera time the frame is read out
    };
    // Frames follow each other at the frame period or the link time of a
    // frame, whichever is longer: a camera cannot read out faster than its
    // link carries the images.
    bool nextFrame(uint64_t afterNs, FrameSlot& slot) const;
    // The next frame a receiver gets that last took the frame completing at
    // `afterNs`. On its own clock the camera keeps only its newest
    // kCameraFrameBuffer frames: a receiver that comes later finds the older
    // ones gone, and `missed` counts them. With flow control the camera
    // waits for the receiver (missed stays 0).
    // `heldFrames`: what the link holds besides (at least the camera's own
    // kCameraFrameBuffer frames).
    bool nextFrameFor(uint64_t afterNs, FrameSlot& slot, uint32_t& missed,
                      uint32_t heldFrames = kCameraFrameBuffer) const;
    // Frame period in effect (camera ns): the sensor's, or the link's.
    uint64_t framePeriodNs() const;
    // Geometry of the live images of the current settings (double image
    // doubles the height; with metadata mode on, the metadata lines follow).
    void imageSize(uint16_t& width, uint16_t& height) const;
    // Renders frame `number` into dst (width*height 16-bit pixels) with the
    // current settings and records it in the transcript. Returns the bytes
    // written (0 when dst is too small).
    size_t renderFrame(uint32_t number, uint16_t* dst, size_t dstBytes);
    FrameTiming timing() const;
    // Camera Link side (grabber_link.cpp): the current set-up, and whether the
    // frame `slot` leaves the camera (always when transmitting by itself,
    // else once per REQUEST_IMAGE, which this consumes).
    ClLink clLink() const;
    bool takeCableFrame();

    // ---- used by the command groups while the engine lock is held --------
    struct Internal;
    Internal& internal() { return *in_; }
    uint32_t firmwareError(uint32_t number) const;
    ~Camera();

private:
    std::optional<std::vector<uint8_t>> process(const uint8_t* data, size_t len);
    std::vector<uint8_t> errorReply(uint16_t code, uint32_t error) const;
    bool takeFault(uint16_t code, Fault& out);
    void record(const uint8_t* data, size_t len, const std::optional<std::vector<uint8_t>>& reply);

    std::string name_;
    Profile profile_;
    Internal* in_;
    mutable std::mutex mutex_;
    std::atomic<std::uint32_t> generation_{1};  // connection generation count of the bus
};

// State behind the command groups; only touched under the camera's lock.
struct Camera::Internal {
    Settings settings;
    DateTime dateTime;
    uint64_t dateTimeSetNs = 0;   // camera time when the clock was set
    bool defaultState = true;     // since power-up or reset, until armed
    bool settingsValid = false;   // set by ARM, cleared by any setting change
    bool recording = false;
    uint64_t recordStartNs = 0;
    // frames after which a stopping recording sends no more (0: none); the
    // recording state itself follows when the camera is next asked
    uint64_t sendFrameLimit = 0;
    uint32_t imageCounterBase = 0;
    // Software trigger (trigger mode 1): the camera times at which the frames
    // of the running recording complete, one for each trigger it took.
    std::vector<uint64_t> triggeredFrames;
    bool connected = true;
    std::vector<Fault> faults;
    std::deque<TranscriptEntry> transcript;
    uint64_t sequence = 0;
    double timeScale = 1.0;
    // the camera clock: camera ns = base + (real - realBase) * scale
    std::chrono::steady_clock::time_point realBase;
    uint64_t cameraBaseNs = 0;
    int16_t sensorTempStart = 0;  // tenths, at power-up
    uint64_t coolStartNs = 0;
    uint32_t healthWarnings = 0, healthErrors = 0;
    std::vector<uint32_t> linkTimeouts;
    uint8_t eeprom[512] = {};
    std::vector<EepromFault> eepromFaults;
    int eepromStuck = -1;
    // The firmware error number an access at this address answers (0: none); counts the fault.
    uint32_t takeEepromFault(bool write, uint16_t address);
    uint32_t segmentPages[4] = {0, 0, 0, 0};
    uint16_t activeSegment = 1;
    uint32_t clBaudRate = 9600;
    bool flowControl = false;
    double linkRate = 0;  // bytes per camera second; 0 = Camera Link
    std::shared_ptr<void> memory;  // camera memory contents (camera_memory.cpp); gone at power-off
    ClLink cl;
    uint16_t hdsdiFormat = 0;  // HD-SDI output format (interface selector 1), 0 off

    uint64_t now() const;  // camera clock
    uint64_t linkNs(const Profile& p) const;
    uint64_t periodNs(const Profile& p) const;
    void resetSettings(const Profile& p);
    // Frames of the running recording complete by camera time t, and the
    // camera time frame k (from 0) completes: free running one each period,
    // under the software trigger one for each trigger taken.
    uint64_t framesBy(uint64_t period, uint64_t t) const;
    uint64_t frameDoneNs(uint64_t period, uint64_t k) const;
    void settingChanged() { settingsValid = false; }
};

// Helpers for the groups.
NYXSIM_API FrameTiming computeTiming(const Profile& p, const Settings& s);
// Camera Link cable: bits one clock carries and bits of one pixel in a
// transfer format (1x16: 16 and 16; 5x16: 80 and 16; packed 12-bit: 80 and 12).
NYXSIM_API void clFormatBits(uint8_t format, unsigned& bitsPerClock, unsigned& bitsPerPixel);
// Camera ns that `pixels` take on a Camera Link cable.
NYXSIM_API uint64_t clCableNs(uint64_t pixels, uint8_t format, uint32_t clockHz);
NYXSIM_API uint64_t timebaseNs(uint16_t timebase);
// Sensor temperature (tenths) at camera time t, approaching the set point.
int16_t sensorTemperature(const Profile& p, const Camera::Internal& in, uint64_t t);
// What an image taken at camera time t with settings s says of the camera in
// its metadata record: the settings, the sensor's temperature in degrees and
// the rate the camera runs at.
struct MetadataCamera;
MetadataCamera metadataCameraAt(const Profile& p, const Camera::Internal& in, const Settings& s, uint64_t t);

}  // namespace nyx::sim
