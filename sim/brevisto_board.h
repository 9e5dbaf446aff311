// Simulated Brevisto PCI boards with their cameras. The Brevisto driver
// stand-in (libqorum) reaches them; tests control them directly.
//
// A board exists when the simulation file has a section [Brevisto.<n>]
// (schema: sim/README.md). After START_CAMERA the board exposes once per
// trigger (or runs freely in the long-exposure mode 0x30), then reads the
// image out (height x line time of its camera type) into the first queued
// buffer: a known pattern (image_source) with the frame counter, status word
// 0 = 2, word 1 = the exposure in microseconds, and the buffer's event set.
#pragma once

#include "sim/export.h"
#include "os/wintypes.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nyx::os {
class Event;
}

namespace nyx::sim {

// Driver answers the boards give (the driver's own error numbers).
namespace bv {
constexpr int kOk = 0;
constexpr int kWrongParameter = -3;
constexpr int kNoBoard = -4;
constexpr int kInvalidMode = -9;
constexpr int kNotIdle = -111;
constexpr int kBufferNotFound = -133;
constexpr int kNoMoreBuffers = -135;
}  // namespace bv

// Sensor of a camera type: width, height, line time in microseconds.
struct BrevistoSensor {
    int width = 512;
    int height = 512;
    int lineTimeUs = 100;
};
NYXSIM_API BrevistoSensor brevistoSensor(int cameraType);

struct BrevistoConfig {
    unsigned number = 0;
    int cameraType = 16;
    bool doubleImage = true;      // board value 13, bit 0
    int autoExposure = 1;         // board value 13, bits 8-15
    int temperature = 35;         // degrees Celsius
    unsigned components = 0x3F;   // READVERSION components present (bit n-1)
    double timeScale = 1.0;       // board time runs this much faster
};

// Test controls of one board.
struct BrevistoFaults {
    int initError = 0;          // INITBOARD answers this (0: opens)
    int temperatureError = 0;   // READTEMPERATURE answers this
    bool stall = false;         // no image is delivered
    int outOfOrder = 0;         // the next n images go to the second queued buffer
    std::uint32_t statusBits = 0;  // the next statusCount images get this status word 0
    int statusCount = 0;
    int setModeError = 0;       // SETMODE answers this (0: as the mode asks)
    // STOP_CAMERA answers this and the board runs on (0: stops); a hung
    // board: the next successful INITBOARD re-initialises it and clears this
    int stopError = 0;
    // Flow control: the next image waits until every delivered buffer went
    // back to the list (or off it), so a reader that lags never finds two
    // finished buffers and every frame reaches it.
    bool flowControl = false;
};

class NYXSIM_API BrevistoBoard {
public:
    explicit BrevistoBoard(const BrevistoConfig& c);
    ~BrevistoBoard();
    BrevistoBoard(const BrevistoBoard&) = delete;
    BrevistoBoard& operator=(const BrevistoBoard&) = delete;

    const BrevistoConfig& config() const { return config_; }

    // ---- driver side -------------------------------------------------------
    // INITBOARD (counted); opening an open board again re-initialises it:
    // the board stops and empties its queue, its buffers stay allocated
    int open();
    void close(); // CLOSEBOARD
    bool isOpen() const;
    int boardPar(std::int32_t* words, int size);
    int boardVal(int index, std::int32_t* value);
    int setMode(int mode, int level, int exposure, int binning, int vbin, int gain, int eleventh, int size, int zero);
    int trigger();
    int start();
    int stop();
    int sizes(int* sensorW, int* sensorH, int* imageW, int* imageH, int* bits);
    int temperature(int* value);
    int version(int component, char* text, int size);
    int allocate(int* nr, int* size);
    int freeBuffer(int nr);
    int map(int nr, void** address, int offset);
    int unmap(int nr);
    int bufferEvent(int nr, HANDLE* event);
    int addToList(int nr, int size);
    int removeFromList(int nr);
    int bufferStatus(int nr, void* status, int size);

    // ---- test side ---------------------------------------------------------
    void setFaults(const BrevistoFaults& f);
    BrevistoFaults faults() const;
    void setTimeScale(double scale);
    // An external trigger pulse (trigger mode 0).
    void externalTrigger();
    // Every driver call, one line each ("SETMODE 0x32 0 2500 0 0 0 0").
    std::vector<std::string> calls() const;
    void clearCalls();
    std::uint32_t framesDelivered() const;
    // The mode SETMODE applied last (mode word, exposure).
    int modeWord() const;
    int exposure() const;

private:
    struct Buffer {
        std::vector<std::uint16_t> pixels;
        int size = 0;
        std::shared_ptr<nyx::os::Event> event;
        std::int32_t status[3] = {0, 0, 0};
        bool mapped = false;
        bool used = false;
        bool delivered = false;  // filled and not yet queued again
    };
    void log(const std::string& line);
    void worker();
    bool readyLocked() const;
    Buffer* bufferLocked(int nr);
    void imageSize(int& w, int& h) const;
    long long frameTimeUs() const;
    void deliverLocked();
    void stopThreadLocked(std::unique_lock<std::mutex>& lock);

    BrevistoConfig config_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::thread thread_;
    bool quit_ = false;
    int opens_ = 0;
    bool running_ = false;
    bool triggered_ = false;
    int pendingTriggers_ = 0;
    std::uint64_t generation_ = 0;  // bumped by stop: an exposure in progress is dropped
    int mode_ = 0x30 + 1, level_ = 0, exposure_ = 20, binning_ = 0, vbin_ = 0, gain_ = 0, eleventh_ = 0;
    std::vector<Buffer> buffers_;
    std::deque<int> queue_;
    std::uint32_t frames_ = 0;
    BrevistoFaults faults_;
    std::vector<std::string> calls_;
};

// The process-wide set of simulated Brevisto boards, read from the
// simulation file on first use. Boards stay alive for the process (a handle
// the driver gave out never dangles); a reload reconfigures them.
class NYXSIM_API BrevistoBoards {
public:
    static BrevistoBoards& instance();
    bool load(const std::string& path = {});
    bool loadText(const std::string& text);
    std::vector<std::string> errors() const;
    // The board with that number, or null when the file has no section for it.
    BrevistoBoard* board(unsigned number);
    // A board from a driver handle; null for a foreign value.
    BrevistoBoard* fromHandle(void* handle);

private:
    BrevistoBoards() = default;
    bool parse(const std::string& text, const std::string& origin);
    void ensureLoaded();
    mutable std::mutex m_;
    bool loaded_ = false;
    std::vector<std::string> errors_;
    std::vector<std::unique_ptr<BrevistoBoard>> all_;   // every board ever made
    std::vector<BrevistoBoard*> present_;               // by the current file
};

}  // namespace nyx::sim
