// The NI-IMAQ stand-in: interfaces named by board order and port, sessions
// that acquire the camera's frames into an IMAQ ring through the user table,
// the first-line artefact of 0x1426/0x1428 boards, and the frame wait.
#include "imaq.h"

#include "nyx_telegram.h"
#include "sim/image_source.h"
#include "sim/imaq_link.h"
#include "sim/simulation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nyx::sim::Simulation;

// Clears the control and then loads three boards. Only the two with Type=nat count for the img_nyx
// names: Board.3 is img_nyx_0 with cameras a and b, and Board.7 is img_nyx_1 with b on its single
// port. A failed assertion here returns from this helper only, not from the calling test.
void load()
{
    nyx::sim::ImaqControl::instance().reset();
    ASSERT_TRUE(Simulation::instance().loadText("[Camera.a]\nProfile=ccd\nTimeScale=1000\n[Camera.b]\nProfile=ccd\n"
                                                "[Board.3]\nType=nat\nPort0=a\nPort1=b\n[Board.5]\nType=me4\nPort0=a\n"
                                                "[Board.7]\nType=nat\nPort0=b\n"));
}

// One exchange with a camera: code and WORD parameters.
void command(nyx::sim::Camera& cam, uint16_t code, std::vector<uint16_t> params = {})
{
    // A telegram is five bytes plus two per parameter. With {1} it has 7 bytes: code in 0 and 1,
    // length 7 in 2, zero in 3, the parameter low byte first in 4 and 5, the checksum in 6.
    std::vector<uint8_t> t(5 + 2 * params.size());
    t[0] = static_cast<uint8_t>(code);
    t[1] = static_cast<uint8_t>(code >> 8);
    t[2] = static_cast<uint8_t>(t.size());
    for (size_t i = 0; i < params.size(); ++i) {
        t[4 + 2 * i] = static_cast<uint8_t>(params[i]);
        t[5 + 2 * i] = static_cast<uint8_t>(params[i] >> 8);
    }
    // Computed last, because it covers every byte before it, the length and parameters included.
    t.back() = NYX_TelegramChecksum(t.data(), t.size() - 1);
    auto r = cam.exchange(t.data(), t.size());
    ASSERT_TRUE(r.has_value());
    // The reply must repeat the code with bit 0x80 set in its low byte.
    ASSERT_EQ((*r)[0] | ((*r)[1] << 8), code | 0x80);
}

}  // namespace

TEST(ImaqStandin, InterfacesFollowTheNatBoardsInOrder)
{
    load();
    INTERFACE_ID a = 0, b = 0, c = 0, x = 0;
    ASSERT_EQ(imgInterfaceOpen("img_nyx_0::0", &a), IMG_ERR_GOOD);
    ASSERT_EQ(imgInterfaceOpen("img_nyx_0::1", &b), IMG_ERR_GOOD);
    ASSERT_EQ(imgInterfaceOpen("img_nyx_1::0", &c), IMG_ERR_GOOD);
    EXPECT_EQ(imgInterfaceOpen("img_nyx_0::0", &x), IMG_ERR_ALREADY_OPEN);
    EXPECT_EQ(imgInterfaceOpen("img_nyx_1::1", &x), IMG_ERR_BAD_INTERFACE);  // a one-port board
    EXPECT_EQ(imgInterfaceOpen("img_nyx_2::0", &x), IMG_ERR_BAD_INTERFACE);  // the me4 board is not IMAQ's
    uint32_t ports = 0;
    EXPECT_EQ(imgGetAttribute(a, IMG_ATTR_NUM_PORTS, &ports), IMG_ERR_GOOD);
    EXPECT_EQ(ports, 2u);
    EXPECT_EQ(imgGetAttribute(c, IMG_ATTR_NUM_PORTS, &ports), IMG_ERR_GOOD);
    EXPECT_EQ(ports, 1u);
    char text[256];
    EXPECT_EQ(imgShowError(IMG_ERR_TIMO, text), IMG_ERR_GOOD);
    EXPECT_NE(std::string(text).find("Timeout"), std::string::npos);
    // The interfaces are closed in the order a, b, c, so c's close must be the last event; the
    // refused second close of a may add no entry after it.
    for (INTERFACE_ID i : {a, b, c}) EXPECT_EQ(imgClose(i, 1), IMG_ERR_GOOD);
    EXPECT_EQ(imgClose(a, 1), IMG_ERR_BAD_ID);
    const auto ev = nyx::sim::ImaqControl::instance().events();
    EXPECT_EQ(ev.front(), "open img_nyx_0::0");
    EXPECT_EQ(ev.back(), "close img_nyx_1::0");
}

TEST(ImaqStandin, RingAcquiresFramesThroughTheUserTable)
{
    load();
    nyx::sim::ImaqBoardProps props;
    // This board type is what makes the first line come out shifted in the pixel check below.
    props.interfaceType = 0x1426;
    nyx::sim::ImaqControl::instance().setBoard(0, props);
    auto cam = Simulation::instance().camera("a");  // sends a live image when asked for it
    INTERFACE_ID iid = 0;
    SESSION_ID sid = 0;
    ASSERT_EQ(imgInterfaceOpen("img_nyx_0::0", &iid), IMG_ERR_GOOD);
    ASSERT_EQ(imgSessionOpen(iid, &sid), IMG_ERR_GOOD);
    uint16_t w = 0, h = 0;
    cam->imageSize(w, h);
    // The region takes the camera's whole image. The frame wait is only 50 ms because the first
    // examine is meant to run into it.
    for (auto [attr, v] : {std::pair{IMG_ATTR_ROI_WIDTH, uint32_t{w}}, {IMG_ATTR_ROI_HEIGHT, uint32_t{h}},
                           {IMG_ATTR_FRAMEWAIT_MSEC, 50u}})
        ASSERT_EQ(imgSetAttribute2(sid, attr, v), IMG_ERR_GOOD);
    ASSERT_EQ(imgSetCameraAttributeString(sid, "format", "1tap"), IMG_ERR_GOOD);
    std::vector<uint16_t> lut(65536);
    // Entry 0 becomes 65535 and entry 65535 becomes 0, so pixels that bypassed the table would not
    // match the inverted pattern.
    for (size_t i = 0; i < lut.size(); ++i) lut[i] = static_cast<uint16_t>(~i);  // inverting
    ASSERT_EQ(imgSessionSetUserLUT16bit(sid, 16, lut.data()), IMG_ERR_GOOD);
    void* ring[3] = {};
    ASSERT_EQ(imgRingSetup(sid, 3, ring, 0, 0), IMG_ERR_GOOD);
    ASSERT_EQ(imgSessionStartAcquisition(sid), IMG_ERR_GOOD);
    uint32_t number = 0;
    void* address = nullptr;
    EXPECT_EQ(imgSessionExamineBuffer2(sid, 0, &number, &address), IMG_ERR_TIMO);  // not recording

    // The wait can be changed while acquiring, unlike the region width, which is refused with
    // IMG_ERR_RUNNING further down.
    ASSERT_EQ(imgSetAttribute2(sid, IMG_ATTR_FRAMEWAIT_MSEC, 10000), IMG_ERR_GOOD);  // room for slow builds
    command(*cam, ARM_CAMERA);
    command(*cam, SET_RECORDING_STATE, {1});
    // Read after arming, so the pattern is computed from the settings in effect. The region start
    // counts from 1 and the pattern offset from 0, hence the subtraction: a start of 1 gives
    // offset 0.
    const nyx::sim::Settings s = cam->settings();
    nyx::sim::PatternGeometry g{w, h, static_cast<uint16_t>(s.roiX0 - 1), static_cast<uint16_t>(s.roiY0 - 1),
                                cam->profile().desc.dynBits, s.bitAlignment};
    for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        command(*cam, REQUEST_IMAGE);
        ASSERT_EQ(imgSessionExamineBuffer2(sid, k, &number, &address), IMG_ERR_GOOD);
        EXPECT_EQ(number, k);
        // Frames go round the ring of three, so frame k lies in entry k % 3.
        EXPECT_EQ(address, ring[k % 3]);
        // The search below is capped; if no number fits, n ends at 100000 and the full comparison
        // reports the mismatch. Row 5 is used because row 0 of the first frame is shifted.
        const auto* px = static_cast<const uint16_t*>(address);
        // the camera's own number of the frame, from a pixel off the first line
        uint32_t n = 0;
        while (n < 100000 && static_cast<uint16_t>(~nyx::sim::patternPixel(g, 5, 5, n)) != px[5 * w + 5]) ++n;
        int bad = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint16_t want = static_cast<uint16_t>(~nyx::sim::patternPixel(g, x, y, n));
                // In the shifted line column 0 holds what belongs to column 1, and so on. The last
                // column has no right neighbour and must be plain 0, not an inverted 0, which
                // would be 65535.
                if (k == 0 && y == 0) want = x + 1 < w ? static_cast<uint16_t>(~nyx::sim::patternPixel(g, x + 1, 0, n)) : 0;
                bad += px[y * w + x] != want;
            }
        EXPECT_EQ(bad, 0);  // the first line of the first frame after the start is one pixel to the left
        EXPECT_EQ(imgSessionReleaseBuffer(sid), IMG_ERR_GOOD);
    }
    // Both held buffers were given back in the loop, so there is nothing left to release.
    EXPECT_EQ(imgSessionReleaseBuffer(sid), IMG_ERR_NOT_HELD);
    EXPECT_EQ(imgSetAttribute2(sid, IMG_ATTR_ROI_WIDTH, 64), IMG_ERR_RUNNING);
    EXPECT_EQ(imgSessionStopAcquisition(sid), IMG_ERR_GOOD);
    EXPECT_EQ(imgClose(iid, 1), IMG_ERR_GOOD);  // closes the session too
    EXPECT_EQ(imgSessionStartAcquisition(sid), IMG_ERR_BAD_ID);
}
