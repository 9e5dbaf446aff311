// A simulated Lorvanta board camera: the PCI interface board with its camera,
// as the Lorvanta driver stand-in drives it. The board keeps the camera's
// setting set (mode, trigger, region in 32-pixel units, binning, timing
// table), checks a set against the sensor, says how long an image takes and
// renders the test pattern with the board's frame counter.
//
// One board per [Lorvanta.<n>] section of the simulation file (sim/README.md).
#pragma once

#include "sim/export.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nyx::sim {

struct LorvantaConfig {
    unsigned board = 0;
    int model = 2;             // model code (1, 2, 3, 5, 7, 8; 5 a Mirux)
    int sensor = 33;           // sensor code
    int cameraNumber = 0;
    int width = 1280, height = 1024;  // sensor pixels
    int bits = 12;
    int sensorTemp = -12;      // degrees Celsius
    int electronicsTemp = 35;
    int gain = 0;
    std::string dialogLibrary;  // the dialog library the driver names; "" = by model code
    double timeScale = 1.0;
};

// The camera's setting set; the region counts 32-pixel units from 1.
struct LorvantaSet {
    int mode = 0, trigger = 0;
    int x1 = 1, x2 = 1, y1 = 1, y2 = 1;
    int binHorz = 1, binVert = 1;
    std::string table = "0,10,-1,-1";
    bool operator==(const LorvantaSet&) const = default;
};

class NYXSIM_API LorvantaBoard {
public:
    static constexpr int kMaxBinning = 4;
    static constexpr double kPixelClock = 16e6;  // pixels per second read out
    // Error codes of the board (the driver's numbering).
    static constexpr int kErrNoBoard = -4;
    static constexpr int kErrParameter = -3;
    static constexpr int kErrMode = -8;
    static constexpr int kValuesChanged = 103;

    explicit LorvantaBoard(const LorvantaConfig& config);

    LorvantaConfig config() const;
    // Sensor size in 32-pixel units (a part unit counts as one).
    int unitsX() const { return (config_.width + 31) / 32; }
    int unitsY() const { return (config_.height + 31) / 32; }

    // The whole sensor, binning 1, "0,10,-1,-1" (set at power-up).
    LorvantaSet defaultSet() const;
    // Brings a set into the sensor's and the binning's limits; true when
    // anything changed. A table that cannot be read becomes the default one.
    bool correct(LorvantaSet& set) const;
    // Programs the camera: 0, the refusal code when one is injected, or
    // kErrParameter for a set that correct() would change.
    int program(const LorvantaSet& set);
    LorvantaSet current() const;

    // Image size after region and binning.
    void imageSize(int* width, int* height) const;
    // Delay and exposure of the current table in milliseconds.
    void timing(int* delayMs, int* exposureMs) const;
    // Time from a single-image start to its image, and between images of a
    // run, in real nanoseconds (the time scale applied).
    std::int64_t exposureNs() const;
    std::int64_t periodNs() const;

    // Renders the next image into dst (16-bit pixels of the image size) and
    // counts it; returns its number, or -1 when dst is too small. A null
    // dst counts the frame as lost (no buffer was queued, or the board stalls).
    std::int64_t renderNext(std::uint16_t* dst, std::size_t bytes);
    std::uint32_t framesTaken() const;
    std::uint32_t framesLost() const;
    // Pixel (x, y) of image n as renderNext writes it (for checks).
    std::uint16_t pixel(int x, int y, std::uint32_t n) const;

    // ---- fault controls (tests) ----------------------------------------
    void setTimeScale(double scale);
    // Stall: images are taken but never delivered (each counts as lost),
    // until the stall is switched off.
    void setStall(bool on);
    bool stalled() const;
    // Bits (of 0xF000) the status word of every delivered image carries.
    void setErrorStatus(std::uint32_t bits);
    std::uint32_t errorStatus() const;
    // The next `count` programmings (-1: all) answer `code`.
    void refuseSetCoc(int code, int count = -1);
    // INITBOARD answers `code` (0: opens).
    void setInitFailure(int code);
    int initFailure() const;
    void setTemperatures(int sensor, int electronics);
    // Programmings the board accepted so far.
    int programCount() const;

private:
    LorvantaConfig config_;
    mutable std::mutex m_;
    LorvantaSet set_;
    std::uint32_t frames_ = 0;
    std::uint32_t lost_ = 0;
    bool stall_ = false;
    std::uint32_t errorStatus_ = 0;
    int refuseCode_ = 0, refuseCount_ = 0;
    int initFailure_ = 0;
    int programs_ = 0;
};

// Reads one [Lorvanta.<n>] section: value(key) gives a key's text or null.
// On a bad entry *error says why and null is returned.
NYXSIM_API std::shared_ptr<LorvantaBoard> parseLorvantaSection(unsigned board,
                                                               const std::function<const char*(const char*)>& value,
                                                               std::string* error);

// The table text's delay and exposure (the first two numbers after the
// model's leading numbers); false when they cannot be read.
NYXSIM_API bool parseLorvantaTable(const std::string& table, int model, int* delayMs, int* exposureMs);

}  // namespace nyx::sim
