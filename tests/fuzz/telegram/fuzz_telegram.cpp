// Random bytes into the simulated camera's telegram engine: whatever arrives,
// the camera answers with a well-formed reply (the command's reply or a
// 9-byte error reply, checksum valid) or not at all, and never crashes.
#include "sim/camera.h"
#include "sim/profile.h"

#include "nyx_telegram.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* kinds[] = {"ccd", "scmos_rs", "scmos_gs"};
    static std::unique_ptr<nyx::sim::Camera> cams[3];
    if (!cams[0])
        for (int i = 0; i < 3; ++i) cams[i] = std::make_unique<nyx::sim::Camera>(kinds[i], *nyx::sim::builtinProfile(kinds[i]));
    if (size == 0) return 0;
    // first byte picks the camera; the rest is one telegram
    nyx::sim::Camera& cam = *cams[data[0] % 3];
    auto reply = cam.exchange(data + 1, size - 1);
    if (!reply) return 0;
    const auto& r = *reply;
    if (r.size() < NYX_TELEGRAM_MIN_SIZE || r.size() > NYX_TELEGRAM_MAX_SIZE) std::abort();
    if ((r[2] | (r[3] << 8)) != static_cast<int>(r.size())) std::abort();
    if (r.back() != NYX_TelegramChecksum(r.data(), r.size() - 1)) std::abort();
    const uint16_t code = static_cast<uint16_t>(r[0] | (r[1] << 8));
    if (NYX_TelegramIsErrorReply(code) && r.size() != NYX_TELEGRAM_ERROR_REPLY_SIZE) std::abort();
    if (!(code & NYX_TELEGRAM_REPLY_BIT)) std::abort();
    cam.clearTranscript();  // keep memory flat over long runs
    return 0;
}
