// Group 0x1F (GigE): the camera's IP address in its 64-byte address packet.
// Only a camera whose interface code is 4 (GigE) knows the group; a written
// address is kept and taken into use at the next reboot.
#include "sim/camera.h"
#include "sim/command_table.h"
#include "sim/group_state.h"

#include "nyx_telegram.h"

#include <cstring>

namespace nyx::sim {

namespace {

constexpr uint16_t kInterfaceGigE = 4;
constexpr size_t kPacket = 64;
// The packet's fixed fields: kind tag, then DWORDs at 6, 14, 18, 22, a text at 30.
constexpr char kTag[6] = "NYXIP";
constexpr uint32_t kKind = 0x00010000u;
constexpr uint32_t kFixed[3] = {0x00FFFFFFu, 0x0000C350u, 0x000005DCu};
constexpr char kText[12] = "NYX-GIGE-IP";

struct GigEState {
    explicit GigEState(const Profile&) {}
    uint8_t ip[4] = {192, 168, 1, 20};
};
GroupState<GigEState>& gigeState()
{
    static GroupState<GigEState> s;
    return s;
}

// Twice the byte sum of bytes 0..62: the running sum that ends on byte 63.
uint8_t checksum(const uint8_t* p)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < kPacket; ++i) sum += p[i];
    return static_cast<uint8_t>(2 * sum);
}

void buildPacket(const uint8_t ip[4], uint8_t* p)
{
    std::memset(p, 0, kPacket);
    std::memcpy(p, kTag, sizeof kTag);
    std::memcpy(p + 6, &kKind, 4);
    std::memcpy(p + 10, ip, 4);
    for (int i = 0; i < 3; ++i) std::memcpy(p + 14 + 4 * i, &kFixed[i], 4);
    std::memcpy(p + 30, kText, sizeof kText);
    p[kPacket - 1] = checksum(p);
}

}  // namespace

void registerGigeGroup(CommandTable& t)
{
    t.add(NYX_TG_GET_GIGE_IP_ADDRESS, 5, 4 + kPacket + 1, [](Camera& c, const Request&, ReplyWriter& w) {
        if (c.profile().interfaceCode != kInterfaceGigE) return fw::kNotSupported;
        uint8_t p[kPacket];
        buildPacket(gigeState().of(c).ip, p);
        for (size_t i = 0; i < kPacket; ++i) w.u8(4 + i, p[i]);
        return 0u;
    });

    t.add(NYX_TG_SET_GIGE_IP_ADDRESS, 4 + kPacket + 1, 5, [](Camera& c, const Request& rq, ReplyWriter&) {
        if (c.profile().interfaceCode != kInterfaceGigE) return fw::kNotSupported;
        const uint8_t* p = rq.data() + 4;
        if (p[kPacket - 1] != checksum(p)) return fw::kChecksum;
        uint8_t expect[kPacket];
        buildPacket(p + 10, expect);
        if (std::memcmp(p, expect, kPacket) != 0) return fw::kInvalidParameters;
        for (int i = 0; i < 4; ++i)
            if (p[10 + i] == 0 || p[10 + i] == 255) return fw::kValueRange;
        std::memcpy(gigeState().of(c).ip, p + 10, 4);
        return 0u;
    });
}

}  // namespace nyx::sim
