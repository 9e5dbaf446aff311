// The cable between a simulated camera and a microEnable grabber board: the
// boards the grabber runtime lists, the runtime version the simulation file
// names, and each frame as the camera puts it on the Camera Link cable in its
// current transfer format and readout order. Also the runtime stand-in's test
// controls (fault injection and a record of what it was told), kept here so
// that the tests and the stand-in share one instance per process.
#pragma once

#include "sim/camera.h"
#include "sim/export.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace nyx::sim {

// A board of the microEnable runtime (simulation boards of type me3, me4 and
// me5, in board-number order; runtime board index = position in this list).
struct GrabberBoard {
    unsigned number = 0;   // board number in the simulation file
    std::string type;      // "me3", "me4", "me5"
    int typeCode = 0;      // what the runtime's board-type query answers
};
NYXSIM_API std::vector<GrabberBoard> grabberBoards();
// Board-type codes; every microEnable IV code has all bits of 0xA40 set.
constexpr int kBoardTypeMe4 = 0xA41;
constexpr int kBoardTypeMe3 = 0x310;
constexpr int kBoardTypeMe5 = 0x751;

// "a.b.c": the test override, else the first runtime board's Runtime=, else 5.1.4.
NYXSIM_API std::string grabberRuntimeVersion();

// One frame as it travels over the cable.
struct CableFrame {
    uint32_t number = 0;       // camera image number
    uint8_t format = 1;        // transfer format code
    uint16_t readout = 0;      // readout order bits (0x100 .. 0x400), 0 none
    uint32_t width = 0, height = 0;  // camera pixels and lines
    uint32_t lineBytes = 0;    // bytes of one cable line
    std::vector<uint8_t> bytes;  // height lines of lineBytes
    // A global-shutter image as reset and data frames (per half image with
    // a double image); the global-shutter applet combines them.
    bool gsPair = false;
    bool doubleImage = false;
    // A corrupt frame: bytes the camera sent past the frame's end (the
    // grabber counts them in the transfer length).
    uint32_t trailingBytes = 0;
    // The lines went straight into the receiver's memory (sendCableFrame
    // with a landing buffer): `bytes` does not hold this frame.
    bool landed = false;
};

// Whether the camera sends a frame now: it records, and it transmits by
// itself or an image was requested. Fills `slot` with the next frame read
// out after camera time `afterNs`.
NYXSIM_API bool nextCableFrame(Camera& cam, uint64_t afterNs, Camera::FrameSlot& slot);
// The same for a grabber that took the frame completing at `afterNs` last:
// a camera sending by itself runs on its own clock, and `missed` counts the
// frames it no longer holds when the grabber comes late (Camera::nextFrameFor).
// `heldFrames`: frames a receiver with memory of its own keeps for itself
// while its transfer to the host is late (see Camera::nextFrameFor).
NYXSIM_API bool nextCableFrame(Camera& cam, uint64_t afterNs, Camera::FrameSlot& slot, uint32_t& missed,
                               uint32_t heldFrames = kCameraFrameBuffer);
// Sizes `out` (and this thread's pixel buffer) for the camera's current
// frame and builds the pattern its settings render from, so that the first
// frame of a recording costs no more than the next: for a receiver about to
// take frames, before the camera sends them.
NYXSIM_API void prepareCableFrame(Camera& cam, CableFrame& out);
// Renders frame `slot` and packs it for the cable; consumes a pending image
// request. False when the camera no longer sends (request gone, disconnected).
NYXSIM_API bool sendCableFrame(Camera& cam, const Camera::FrameSlot& slot, CableFrame& out);
// The same for a receiver that would store the lines unchanged at `landing`
// (at most `landingBytes`): a frame that is the rendered image as it stands
// (16-bit pixels in sensor order, no pair) and fits is rendered there, with
// out.landed set, instead of into out.bytes and through a second copy.
NYXSIM_API bool sendCableFrame(Camera& cam, const Camera::FrameSlot& slot, CableFrame& out, uint8_t* landing,
                               size_t landingBytes);

// ---- pure helpers of the cable formats ------------------------------------
// Bytes of one cable line of `width` pixels: 2 per pixel, or 12 bits per pixel
// rounded up to whole 16-bit words for the packed formats 7, 9 and 10.
NYXSIM_API uint32_t cableLineBytes(uint32_t width, uint8_t format);
NYXSIM_API bool isPackedFormat(uint8_t format);
// The 12-bit code of a 16-bit value in 5x12L: the value itself below 256,
// floor(sqrt(256 v) + 0.5) above, and 32 values per code at the linear top.
NYXSIM_API uint16_t compressCode(uint16_t value);
// The camera's three compression tables of 5x12L, chosen by the Transmit bits
// of its Camera Link set-up: 0x8 the second square-root table, else 0x4 the
// first, else the old fine table (32 sub-steps per code, codes spread by
// i * i / 256 / 1021 above code 255).
enum class LutLaw : uint8_t { Old, T1, T2 };
NYXSIM_API LutLaw lutLawOfTransmit(uint8_t transmit);
// The code the camera sends for `value` under `law` (for the old table: the
// code whose centre value is nearest, the lower one on a tie).
NYXSIM_API uint16_t compressCode(uint16_t value, LutLaw law);
// The values an expansion of `code` may give under `law` (inclusive): the
// square-root run of the code, or the fine-table values 127 sub-steps around
// the code's centre for the old table.
struct CodeRun {
    uint32_t low = 0, high = 0;
};
NYXSIM_API CodeRun expansionRun(uint16_t code, LutLaw law);
// Transfer line that carries image row `row` for readout order 1 .. 4 (the
// camera sends rows alternately from the middle or the edges); order 0 = row.
NYXSIM_API uint32_t transferLineOfRow(uint32_t row, uint32_t height, unsigned order);
// Packs `width` 12-bit values (four in three little-endian words, MSB first).
NYXSIM_API void pack12(const uint16_t* values, uint32_t width, uint8_t* out);
NYXSIM_API void unpack12(const uint8_t* in, uint32_t width, uint16_t* values);

// ---- test controls of the grabber runtime stand-in ------------------------
enum class GrabberCall { Init, AllocMem, AddMem, Acquire, Stop, SetParameter };

class NYXSIM_API GrabberControl {
public:
    static GrabberControl& instance();
    void reset();  // overrides, faults and records

    void setRuntimeVersion(const std::string& v);  // "" = from the simulation file
    std::string runtimeVersion() const;
    // The next `count` calls of this kind fail.
    void failNext(GrabberCall call, int count = 1);
    bool takeFailure(GrabberCall call);
    // Result the stop calls give (0 normal; e.g. -3010 "not running").
    void setStopResult(int r);
    int stopResult() const;

    // One typed write of an applet parameter, as the caller made it.
    struct NamedWrite {
        std::string name;             // as looked up ("" when the id was never looked up)
        int type = 0;                 // value type of the call
        std::vector<int64_t> values;  // one value, or the elements of a field access
        int result = 0;               // what the runtime answered (0 written)
    };
    // What the runtime was told, per runtime board index.
    struct BoardState {
        std::string applet;   // loaded applet (file base name), "" none
        unsigned loads = 0;   // applet loads so far
        std::map<std::pair<unsigned, int>, double> params;  // (dma, id) -> value written
        std::map<std::string, std::vector<int64_t>> named;   // applet parameter -> values
        std::vector<NamedWrite> writes;  // every typed write since the applet was loaded, in order
    };
    BoardState board(unsigned index) const;
    void noteLoad(unsigned index, const std::string& applet);
    void noteFree(unsigned index);
    void noteParam(unsigned index, unsigned dma, int id, double value);
    void noteNamed(unsigned index, const std::string& name, std::vector<int64_t> values);
    void noteNamedWrite(unsigned index, NamedWrite w);

    // Applet parameters the loaded maker applets lack (a lookup still gives
    // an id; writes with it fail).
    void setMissingAppletParameters(std::vector<std::string> names);
    bool appletParameterMissing(const std::string& name) const;
    // Values the DMA status (FG_CAMSTATUS_EXTENDED) reads give, one per read;
    // the last one stays. Empty (the default, and after reset): the grabber
    // reports its ring's own state.
    void scriptDmaStatus(std::vector<int> values);
    bool takeDmaStatus(int& value);

    // Image fetches waiting in the runtime right now. A test that stops an
    // acquisition under a waiting fetch waits for this first, however slow
    // the machine is to start the fetch.
    void noteFetchWaiting(int delta) { waiting_ += delta; }
    int fetchesWaiting() const { return waiting_.load(); }

    // A hung runtime: while set, every image fetch waits, whatever its
    // time-out, until the stall is lifted (reset lifts it too).
    void stallFetches(bool on) { stalled_ = on; }
    bool fetchesStalled() const { return stalled_.load(); }

    // A slow start of an acquisition: while held, every frame-memory
    // allocation waits before it allocates until the hold is lifted (reset
    // lifts it too).
    void holdAllocations(bool on) { allocHeld_ = on; }
    bool allocationsHeld() const { return allocHeld_.load(); }

    // A slow machine: while held, the DMA engine of a started acquisition
    // waits before it is ready to take frames, until the hold is lifted
    // (reset lifts it too).
    void holdDmaStart(bool on) { dmaHeld_ = on; }
    bool dmaStartHeld() const { return dmaHeld_.load(); }

private:
    GrabberControl() = default;
    mutable std::mutex m_;
    std::string version_;
    std::map<GrabberCall, int> failures_;
    int stopResult_ = 0;
    std::map<unsigned, BoardState> boards_;
    std::vector<std::string> missing_;
    std::vector<int> dmaStatus_;
    std::atomic<int> waiting_{0};
    std::atomic<bool> stalled_{false};
    std::atomic<bool> allocHeld_{false};
    std::atomic<bool> dmaHeld_{false};
};

}  // namespace nyx::sim
