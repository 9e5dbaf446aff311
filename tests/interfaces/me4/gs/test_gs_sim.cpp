// The simulated global-shutter camera's frame pairs, combined by the
// library's software calculation, give back the camera's image.
#include "gs_convert.h"

#include "nyx_telegram.h"
#include "sim/camera.h"
#include "sim/gs_pairs.h"
#include "sim/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace nyx;

namespace {

// Builds a camera telegram: code and total size, both low byte first, then the parameters and a
// closing checksum byte.
std::vector<uint8_t> telegram(uint16_t code, std::vector<uint8_t> params)
{
    std::vector<uint8_t> t = {uint8_t(code), uint8_t(code >> 8), 0, 0};
    t.insert(t.end(), params.begin(), params.end());
    t.push_back(0);
    // The size is taken once the checksum's place is appended, so it counts that byte: 5 without
    // parameters, 12 with seven. The checksum comes last because it covers the size bytes too.
    t[2] = uint8_t(t.size());
    t[3] = uint8_t(t.size() >> 8);
    t.back() = NYX_TelegramChecksum(t.data(), t.size() - 1);
    return t;
}

// The calculation over a pair, with the library's random offsets.
std::vector<WORD> calculate(const std::vector<uint8_t>& pair, uint32_t w, uint32_t h, bool dbl)
{
    me4::C_GS_CONVERT gs;
    EXPECT_EQ(gs.Build_Random(1, 65536), 0u);
    gs.setDoubleImage(dbl);
    std::vector<WORD> src(pair.size() / 2), out(size_t(w) * h, 0);
    std::memcpy(src.data(), pair.data(), src.size() * 2);
    EXPECT_EQ(gs.NYX_Calculate_GS(w, h, src, out), 0u);
    return out;
}

// The random offsets spread a result over the counts its code stands for, so it may be off by one
// less than that width: 3 of 4, or 39 of 40. A failed assertion leaves only this helper, at the
// first bad pixel; the calling test runs on.
void expectClose(const std::vector<WORD>& got, const std::vector<uint16_t>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const int d = int(got[i]) - int(want[i]);
        // below the range bit a code is 4 counts; with it 40
        const int tol = want[i] < 7900 ? 3 : 39;
        ASSERT_LE(std::abs(d), tol) << i << ": " << got[i] << " for " << want[i];
    }
}

}  // namespace

TEST(GsSim, PairsGiveBackTheImage)
{
    for (const bool dbl : {false, true}) {
        // The double image needs an even height, as it is split into two halves of h / 2 rows.
        const uint32_t w = 64, h = dbl ? 12 : 10;
        std::vector<uint16_t> img(w * h);
        for (uint32_t i = 0; i < img.size(); ++i)
            img[i] = uint16_t(i % 7 == 0 ? (i * 977) % 65536 : (i * 131) % 9000);  // dark, mid and bright
        img[0] = 0;
        // The formula gives 131 here; the override puts full scale next to the 0 of pixel 0.
        img[1] = 65535;
        std::vector<uint8_t> pair;
        sim::packGlobalShutterPair(img.data(), w, h, dbl, 16, 2, pair);
        ASSERT_EQ(pair.size(), size_t(2) * h * sim::cableLineBytes(w, 7));
        // frame A carries the reset pattern of the sensor position: line 1 is row n - 1
        std::vector<uint16_t> a(w);
        const uint32_t n = dbl ? h / 2 : h;
        sim::unpack12(pair.data() + sim::cableLineBytes(w, 7), w, a.data());
        for (uint32_t x = 0; x < w; ++x)
            ASSERT_EQ(a[x], sim::gsResetCode(16 + x, 2 + n - 1));
        expectClose(calculate(pair, w, h, dbl), img);
    }
}

TEST(GsSim, CameraSendsPairsOfItsFrames)
{
    sim::Camera cam("gs", *sim::builtinProfile("scmos_gs"));
    sim::Camera::FrameSlot slot;
    slot.number = 7;
    sim::CableFrame f;
    EXPECT_FALSE(sim::sendGlobalShutterPair(cam, slot, f));  // not recording

    // The first four bytes are the clock, low byte first: 0x04C4B400 = 80000000. The 7 is the data
    // format checked below.
    std::vector<uint8_t> cl = telegram(SET_CL_CONFIGURATION, {0x00, 0xB4, 0xC4, 0x04, 0, 7, 1});  // 80 MHz, 5x12, continuous
    const auto r = cam.exchange(cl.data(), cl.size());
    ASSERT_TRUE(r.has_value());
    // Only both top bits together mark an error.
    ASSERT_NE((*r)[0] & 0xC0, 0xC0) << "error reply";
    ASSERT_EQ(cam.clLink().dataFormat, 7);
    for (const auto& t : {telegram(ARM_CAMERA, {}), telegram(SET_RECORDING_STATE, {1, 0})}) {
        const auto r = cam.exchange(t.data(), t.size());
        ASSERT_TRUE(r.has_value());
        ASSERT_NE((*r)[0] & 0xC0, 0xC0) << "error reply";
    }
    ASSERT_TRUE(sim::sendGlobalShutterPair(cam, slot, f));
    uint16_t w = 0, h = 0;
    cam.imageSize(w, h);
    EXPECT_EQ(f.format, 7);
    EXPECT_EQ(f.number, 7u);
    // Every image row travels twice, once as reset and once as data.
    EXPECT_EQ(f.height, 2u * h);
    EXPECT_EQ(f.lineBytes, sim::cableLineBytes(w, 7));
    std::vector<uint16_t> img(size_t(w) * h);
    // Frame 7 is rendered again under the slot's number, to serve as the reference for the pair
    // sent.
    ASSERT_GT(cam.renderFrame(7, img.data(), img.size() * 2), 0u);
    expectClose(calculate(f.bytes, w, h, false), img);
}
