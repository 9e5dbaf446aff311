// Timing texts of the VQ4 setting sets (typed by users, read from flow
// files): any bytes are read or refused without a fault; a text that is read
// has its delay or rate and its exposure, and what the program writes from
// those values reads back to the same values.
#include "drivers/vq4/vq4_setrules.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // the reader sees up to the first NUL
    for (bool frameRateCamera : {false, true}) {
        vq4::TimingText t;
        const bool ok = vq4::parseTimingText(text.c_str(), frameRateCamera, t);
        if (ok != (t.items >= 2)) std::abort();
        if (t.frameRate && !frameRateCamera) std::abort();
        // whatever was read converts to camera units without a fault
        (void)vq4::timeFromMs(t.first);
        (void)vq4::timeFromMs(t.exposure);
        (void)vq4::truncatedDword(t.first * 1000.0);
        (void)vq4::truncatedDword(t.exposure * 1000000.0);
        if (!ok || !std::isfinite(t.first) || !std::isfinite(t.exposure)) continue;
        const std::string again = t.frameRate ? vq4::formatFrameRate(t.first, t.exposure)
                                              : vq4::formatDelayExposure(t.first, t.exposure);
        vq4::TimingText u;
        if (!vq4::parseTimingText(again.c_str(), frameRateCamera, u) || u.items != 4 || u.frameRate != t.frameRate)
            std::abort();
        // "%f" keeps six decimals
        if (std::fabs(u.first - t.first) > 5e-7 * (1.0 + std::fabs(t.first))) std::abort();
        if (std::fabs(u.exposure - t.exposure) > 5e-7 * (1.0 + std::fabs(t.exposure))) std::abort();
    }
    return 0;
}
