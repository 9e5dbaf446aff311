/*
 * Simulates a camera's recorder memory without a thread of its own: what a segment holds is worked
 * out from camera time when a caller asks. updateRecording first applies a state change that has
 * fallen due, then adds the frames read out since the last look, so the functions that report on a
 * segment call it first. Segments keep no pixels; sendStoredImages renders them into an outbox,
 * and takeStoredFrame hands them out once their delay is over. All of this state sits in one
 * Memory per camera, guarded by the camera's lock.
 */
#include "sim/camera_memory.h"

#include "sim/group_util.h"
#include "sim/frame_stamps.h"
#include "sim/image_source.h"

#include <algorithm>
#include <array>
#include <deque>

namespace nyx::sim {

namespace {

// The outbox never grows without bound when nobody reads the images.
constexpr size_t kOutboxLimit = 64;
// Once the transcript is longer than this, each image sent pushes out its oldest entry.
constexpr size_t kMemoryTranscriptLimit = 100000;

// Number and time are enough to render the image again on request, so a full segment costs little
// host memory.
struct StoredImage {
    uint32_t number = 0;
    uint64_t timeNs = 0;
};

struct Segment {
    // Copied when a recording starts, so later changes to the camera's settings do not alter how
    // these images are rendered.
    Settings settings;  // the settings its images were taken with
    // Oldest at the front; image i of a 1-based request is images[i - 1].
    std::deque<StoredImage> images;
};

struct Memory {
    // Callers number segments from 1, so every access uses segment - 1.
    std::array<Segment, 4> segments;
    // Fixed at the start, so choosing another active segment does not redirect a running
    // recording.
    uint16_t recordSegment = 1;   // segment of the running recording
    // Also the index of the next frame to store. It is not the segment's image count, since a ring
    // drops old images.
    uint64_t framesDone = 0;      // frames of the running recording already stored
    uint64_t stopAfterFrames = 0; // 0: no stop pending
    bool pending = false;         // a state change the camera has not made yet
    bool pendingOn = false;
    // The change takes effect at this time, even if it is only noticed later.
    uint64_t pendingAtNs = 0;
    uint64_t stateDelayNs = 0;
    uint64_t storedImageDelayNs = 0;
    std::deque<StoredFrame> outbox;
};

// Creates the memory on first use. The cast is unchecked, so the slot must never hold another
// type.
Memory& memoryOf(Camera& c)
{
    auto& slot = c.internal().memory;
    if (!slot) slot = std::make_shared<Memory>();
    return *static_cast<Memory*>(slot.get());
}

// Counts whole images only: 100 pages of 1000 pixels hold 33 images of 3000 pixels. The product is
// formed in 64 bits and the result is capped to fit 32; pixelsPerImage never returns 0, so the
// division is defined.
uint32_t capacityFor(const Camera& c, uint32_t pages, const Settings& s)
{
    const uint64_t cap = static_cast<uint64_t>(pages) * c.profile().pageSize / pixelsPerImage(s);
    return static_cast<uint32_t>(std::min<uint64_t>(cap, 0xFFFFFFFFull));
}

// An empty segment is measured with the current settings, because a recording started now would
// fill it with those.
uint32_t capacityOf(Camera& c, uint16_t segment)
{
    Memory& m = memoryOf(c);
    const Segment& seg = m.segments[segment - 1];
    const Settings& s = seg.images.empty() ? c.internal().settings : seg.settings;
    return capacityFor(c, c.internal().segmentPages[segment - 1], s);
}

// The recording ends at camera time t after `frames` frames of it.
void endRecording(Camera::Internal& in, Memory& m, uint64_t frames)
{
    // Numbering runs on across recordings: base 10 and 5 frames give base 15, so the next
    // recording starts with image 16.
    in.imageCounterBase += static_cast<uint32_t>(frames);
    in.recording = false;
    in.sendFrameLimit = 0;
    m.framesDone = 0;
    m.stopAfterFrames = 0;
}

// Stores the frames of the running recording read out up to camera time t.
void storeFramesUntil(Camera& c, Memory& m, uint64_t t)
{
    auto& in = c.internal();
    if (!in.recording || t <= in.recordStartNs) return;
    const uint64_t period = computeTiming(c.profile(), in.settings).periodNs;
    uint64_t frames = in.framesBy(period, t);
    // Without recorder memory no images are kept, but a pending stop still has to end the
    // recording, at the requested frame count and not at the later one seen now.
    if (!hasMemory(c.profile())) {
        if (m.stopAfterFrames != 0 && frames >= m.stopAfterFrames) endRecording(in, m, m.stopAfterFrames);
        return;
    }
    Segment& seg = m.segments[m.recordSegment - 1];
    const uint32_t capacity = capacityFor(c, in.segmentPages[m.recordSegment - 1], seg.settings);
    const bool ring = in.settings.recorderSubmode == 1;
    // A late look must not store frames past the stop.
    if (m.stopAfterFrames != 0) frames = std::min(frames, m.stopAfterFrames);
    // a ring keeps only the last `capacity` frames: older ones need no visit
    if (ring && capacity > 0 && frames > m.framesDone + capacity) m.framesDone = frames - capacity;
    // With a ring of 10 holding frames 0 to 4 and 100 frames due, framesDone has just jumped to
    // 90; the loop adds 90 to 99 and drops the five old ones.
    for (uint64_t k = m.framesDone; k < frames; ++k) {
        if (seg.images.size() >= capacity) {
            // A capacity of 0 ends a ring as well, since there would be no image to pop from the
            // empty deque.
            if (!ring || capacity == 0) {
                endRecording(in, m, k);  // sequence: a full segment ends the recording
                return;
            }
            seg.images.pop_front();
        }
        seg.images.push_back({in.imageCounterBase + static_cast<uint32_t>(k) + 1u, in.frameDoneNs(period, k)});
        m.framesDone = k + 1;
    }
    m.framesDone = frames;
    if (m.stopAfterFrames != 0 && frames >= m.stopAfterFrames) endRecording(in, m, frames);
    // a sequence that just became full stops at once
    else if (!ring && seg.images.size() >= capacity && capacity > 0) endRecording(in, m, frames);
}

// `at` is the moment the change was due and may lie before now. Asking for the state the camera is
// already in does nothing.
void applyState(Camera& c, Memory& m, bool on, uint64_t at)
{
    auto& in = c.internal();
    if (on && !in.recording) {
        in.recording = true;
        in.recordStartNs = at;
        in.triggeredFrames.clear();
        in.sendFrameLimit = 0;
        m.framesDone = 0;
        m.stopAfterFrames = 0;
        m.recordSegment = in.activeSegment;
        // each recording fills its segment anew
        Segment& seg = m.segments[m.recordSegment - 1];
        seg.images.clear();
        seg.settings = in.settings;
    } else if (!on && in.recording) {
        // Catching up may itself end the recording, through a full segment or a pending stop. The
        // second check keeps endRecording from adding the frames to the image counter twice.
        storeFramesUntil(c, m, at);
        if (in.recording) {
            const uint64_t period = computeTiming(c.profile(), in.settings).periodNs;
            endRecording(in, m, in.framesBy(period, at));
        }
    }
}

}  // namespace

// ROI bounds are inclusive, so 1..100 by 1..50 is 5000 pixels, or 10000 as a double image.
// Metadata lines are added after the doubling, as both halves share one record. A reversed range
// counts as 1.
uint64_t pixelsPerImage(const Settings& s)
{
    const uint64_t w = s.roiX1 >= s.roiX0 ? s.roiX1 - s.roiX0 + 1u : 1u;
    uint64_t h = s.roiY1 >= s.roiY0 ? s.roiY1 - s.roiY0 + 1u : 1u;
    if (s.doubleImage) h *= 2;
    h += metadataLines(static_cast<uint16_t>(w), s.metadataMode & 1);
    return std::max<uint64_t>(1, w * h);
}

void updateRecording(Camera& c)
{
    Memory& m = memoryOf(c);
    const uint64_t now = c.internal().now();
    // This must come before storing up to now: a stop due at 5 ms but seen at 20 ms would
    // otherwise gain 15 ms of frames.
    if (m.pending && now >= m.pendingAtNs) {
        m.pending = false;
        applyState(c, m, m.pendingOn, m.pendingAtNs);
    }
    storeFramesUntil(c, m, now);
}

uint32_t requestRecordingState(Camera& c, bool on)
{
    updateRecording(c);
    auto& in = c.internal();
    Memory& m = memoryOf(c);
    // Only a real start needs valid settings; a stop, or a start while recording, passes.
    if (on && !in.recording && !in.settingsValid) return fw::kNotArmed;
    if (m.stateDelayNs == 0) {
        m.pending = false;
        applyState(c, m, on, in.now());
        return 0;
    }
    // A newer request replaces a waiting one and starts the delay again.
    m.pending = true;
    m.pendingOn = on;
    m.pendingAtNs = in.now() + m.stateDelayNs;
    return 0;
}

uint32_t stopRecordAfter(Camera& c, uint32_t delayImages)
{
    updateRecording(c);
    auto& in = c.internal();
    if (!in.recording || recordStopEventMode(c) == 0) return fw::kNotPossible;
    Memory& m = memoryOf(c);
    const uint64_t period = computeTiming(c.profile(), in.settings).periodNs;
    const uint64_t done = in.framesBy(period, in.now());
    // Counted from the start of the recording: 40 frames done and a delay of 10 end it after frame
    // 50.
    m.stopAfterFrames = done + delayImages;
    in.sendFrameLimit = m.stopAfterFrames;
    // A target of 0 would read as no stop pending, so a stop before the first frame ends the
    // recording here.
    if (m.stopAfterFrames == 0) endRecording(in, m, 0);
    // With no delay the target is already reached, and this call ends the recording.
    updateRecording(c);
    return 0;
}

uint32_t segmentImageCount(Camera& c, uint16_t segment)
{
    updateRecording(c);
    return static_cast<uint32_t>(memoryOf(c).segments[segment - 1].images.size());
}

uint32_t segmentCapacity(Camera& c, uint16_t segment)
{
    updateRecording(c);
    return capacityOf(c, segment);
}

Settings segmentSettings(Camera& c, uint16_t segment)
{
    updateRecording(c);
    const Segment& seg = memoryOf(c).segments[segment - 1];
    return seg.images.empty() ? c.internal().settings : seg.settings;
}

void clearSegment(Camera& c, uint16_t segment)
{
    // framesDone stays as it is, so a running recording goes on with its next frame instead of
    // storing old ones again.
    memoryOf(c).segments[segment - 1].images.clear();
}

uint32_t sendStoredImages(Camera& c, uint16_t segment, uint32_t first, uint32_t last)
{
    updateRecording(c);
    Memory& m = memoryOf(c);
    const Segment& seg = m.segments[segment - 1];
    // The whole range is checked before anything is sent, so a refused request leaves the outbox
    // alone. An empty segment refuses every range.
    if (first == 0 || last < first || last > seg.images.size()) return 31;  // image read not possible
    const Settings& s = seg.settings;
    PatternGeometry g;
    g.width = static_cast<uint16_t>(s.roiX1 - s.roiX0 + 1);
    g.height = static_cast<uint16_t>((s.roiY1 - s.roiY0 + 1) * (s.doubleImage ? 2 : 1));
    g.originX = static_cast<uint16_t>(s.roiX0 - 1);
    g.originY = static_cast<uint16_t>(s.roiY0 - 1);
    g.bits = c.profile().desc.dynBits;
    // Alignment follows the present settings, while the geometry is that of the recording.
    g.alignment = c.internal().settings.bitAlignment;
    const uint16_t meta = metadataLines(g.width, s.metadataMode & 1);
    const size_t imagePixels = static_cast<size_t>(g.width) * g.height;
    for (uint32_t i = first; i <= last; ++i) {
        const StoredImage& img = seg.images[i - 1];
        StoredFrame f;
        f.number = img.number;
        f.timeNs = img.timeNs;
        f.width = g.width;
        f.height = static_cast<uint16_t>(g.height + meta);
        // Must match the size renderCameraImage works out; with a smaller buffer it draws nothing
        // and returns 0.
        f.pixels.assign(imagePixels + static_cast<size_t>(g.width) * meta, 0);
        // As the camera read it out: its time stamps and metadata carry the
        // clock of that moment.
        Settings rendered = s;
        rendered.bitAlignment = g.alignment;
        const StampTime at = stampTimeAt(c.internal().dateTime, c.internal().dateTimeSetNs, img.timeNs);
        const MetadataCamera cam = metadataCameraAt(c.profile(), c.internal(), s, img.timeNs);
        renderCameraImage(c.profile(), rendered, at, img.number, f.pixels.data(), f.pixels.size() * 2, 0, &cam);
        // Logged on sending, so the transcript also lists images that nobody takes from the
        // outbox.
        TranscriptEntry e;
        e.kind = TranscriptEntry::Kind::Image;
        e.sequence = ++c.internal().sequence;
        e.cameraTimeNs = c.internal().now();
        e.imageNumber = img.number;
        e.width = f.width;
        e.height = f.height;
        c.internal().transcript.push_back(std::move(e));
        if (c.internal().transcript.size() > kMemoryTranscriptLimit) c.internal().transcript.pop_front();
        f.onCableNs = c.internal().now() + m.storedImageDelayNs;
        m.outbox.push_back(std::move(f));
        // A request for 100 images into an empty outbox leaves the last 64.
        if (m.outbox.size() > kOutboxLimit) m.outbox.pop_front();
    }
    return 0;
}

bool takeStoredFrame(Camera& c, StoredFrame& out)
{
    bool taken = false;
    c.withLock([&] {
        Memory& m = memoryOf(c);
        // Only the front is looked at, so images leave in the order sent, even if a later one has
        // a shorter delay. On false, `out` is unchanged.
        if (m.outbox.empty() || m.outbox.front().onCableNs > c.internal().now()) return;
        out = std::move(m.outbox.front());
        m.outbox.pop_front();
        taken = true;
    });
    return taken;
}

std::vector<uint32_t> storedImageNumbers(Camera& c, uint16_t segment)
{
    std::vector<uint32_t> numbers;
    if (segment < 1 || segment > 4) return numbers;
    c.withLock([&] {
        updateRecording(c);
        for (const StoredImage& i : memoryOf(c).segments[segment - 1].images) numbers.push_back(i.number);
    });
    return numbers;
}

void setRecordingStateDelay(Camera& c, uint64_t cameraNs)
{
    c.withLock([&] {
        Memory& m = memoryOf(c);
        m.stateDelayNs = cameraNs;
        if (m.pending) m.pendingAtNs = c.internal().now() + cameraNs;  // a waiting change takes the new delay
    });
}

void setStoredImageDelay(Camera& c, uint64_t cameraNs)
{
    // Images already in the outbox keep the time they were given.
    c.withLock([&] { memoryOf(c).storedImageDelayNs = cameraNs; });
}

}  // namespace nyx::sim
