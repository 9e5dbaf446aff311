/*
 * Looks up picture size and rate by output format number, and works out what a recording camera's
 * output is sending at the moment of the call. No stream state is kept: the picture count is
 * derived each time from the nanoseconds since the recording started, read under the camera's lock
 * together with the format.
 */
#include "sim/hdsdi_output.h"

#include <array>

namespace nyx::sim {

namespace {

// Rates divided by 1.001 and rounded to whole mHz: 24000 / 1.001 = 23976.02 gives 23976.
constexpr uint32_t k2398 = 23976, k2997 = 29970, k4795 = 47952, k5994 = 59940;

// Index = format - 1, as the camera numbers its modes.
constexpr std::array<HdSdiMode, kHdSdiModes> kModes = {{
    {1920, 1080, 25000}, {1920, 1080, 25000}, {1920, 1080, 50000}, {1920, 1080, 50000},  // 1-4
    {2048, 1536, 25000}, {2048, 1536, 50000},                                            // 5-6
    {1280, 720, 50000},  {1280, 720, 50000},  {1920, 1080, 25000}, {1280, 720, 50000},   // 7-10
    {1920, 1080, 30000}, {1920, 1080, k2997}, {1920, 1080, 24000}, {1920, 1080, k2398},  // 11-14
    {1920, 1080, 30000}, {1920, 1080, k2997}, {1920, 1080, 24000}, {1920, 1080, k2398},  // 15-18
    {1920, 1080, 48000}, {1920, 1080, k4795}, {1920, 1080, 48000}, {1920, 1080, k4795},  // 19-22
    {1280, 720, 24000},  {1280, 720, k2398},  {1280, 720, 24000},  {1280, 720, k2398},   // 23-26
    {1920, 1080, 30000}, {1920, 1080, k2997}, {1920, 1080, 24000}, {1920, 1080, k2398},  // 27-30
    {1920, 1080, 60000}, {1920, 1080, 60000},                                            // 31-32
    {1280, 720, k2398},  {1280, 720, 24000},  {1280, 720, 25000},  {1280, 720, 25000},   // 33-36
    {1280, 720, k2997},  {1280, 720, k2997},  {1280, 720, k5994},  {1280, 720, k5994},   // 37-40
}};

}  // namespace

const HdSdiMode* hdsdiMode(uint16_t format)
{
    // 0 has to go before the subtraction below, which would wrap to a huge index; format 40 reads
    // the last entry, index 39.
    if (format == 0 || format > kHdSdiModes) return nullptr;
    return &kModes[format - 1u];
}

HdSdiStream hdsdiStream(Camera& cam)
{
    HdSdiStream s;
    cam.withLock([&] {
        const Camera::Internal& in = cam.internal();
        const HdSdiMode* mode = hdsdiMode(in.hdsdiFormat);
        // Leaves only the lambda, so s is returned with all fields still 0.
        if (!mode || !in.recording || !in.connected) return;
        s.format = in.hdsdiFormat;
        s.width = mode->width;
        s.height = mode->height;
        s.frameRateMilliHz = mode->frameRateMilliHz;
        const uint64_t now = in.now();
        // The difference is unsigned, so a start later than now counts as 0 instead of wrapping.
        // Example: 2 s in mode 1 gives 2e9 x 25000 / 1e12 = 50 pictures.
        const uint64_t elapsedNs = now > in.recordStartNs ? now - in.recordStartNs : 0;
        // whole pictures at the mode's rate (elapsed ns x mHz / 10^12)
        s.pictures = static_cast<uint64_t>(static_cast<double>(elapsedNs) * mode->frameRateMilliHz / 1e12);
    });
    return s;
}

}  // namespace nyx::sim
