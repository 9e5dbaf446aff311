// The analysis window's arithmetic without a window: pixel mapping under zoom,
// scroll and rotation, crosshair and line geometry, the rectangle tool and
// region rectangles, panning, the colour check's hue, auto-exposure rules and
// the image-properties text.
#include "windows/anzinfo.h"
#include "windows/anztools.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace anz;

namespace {

// w and h are the size after zooming: a 640 x 480 image at zoom 2 is passed as 1280, 960.
ViewGeometry view(double zoom, int sx, int sy, int w, int h) { return {zoom, sx, sy, w, h}; }

}  // namespace

TEST(AnzTools, ReadoutPixelFollowsZoomScrollAndRotation) {
    struct Case {
        ViewGeometry v;
        int rx, ry;
        bool left, right;
        Point expect;
    } cases[] = {
        {view(1, 0, 0, 640, 480), 17, 33, false, false, {17, 33}},
        {view(2, 0, 0, 1280, 960), 35, 67, false, false, {17, 33}},      // truncated, not rounded
        {view(0.5, 0, 0, 320, 240), 10, 20, false, false, {20, 40}},
        {view(1, 0, 0, 640, 480), 900, -4, false, false, {639, 0}},      // limited to the image
        // a display turned left shows camera pixel (W - 1 - y, x); turned right (y, H - 1 - x)
        {view(1, 0, 0, 480, 640), 5, 7, true, false, {640 - 1 - 7, 5}},
        {view(1, 0, 0, 480, 640), 5, 7, false, true, {7, 480 - 1 - 5}},
        {view(1, 0, 0, 480, 640), 0, 0, true, false, {639, 0}},           // stays inside the camera image
        {view(1, 0, 0, 480, 640), 0, 0, false, true, {0, 479}},
    };
    // The last two arguments are the size of the camera image before any turn, while the view of a
    // turned display has its sides swapped. Turned left, (5, 7) becomes x = 640 - 1 - 7 = 632, y =
    // 5.
    for (const Case& c : cases)
        EXPECT_EQ(ReadoutPixel(c.v, c.rx, c.ry, c.left, c.right, 640, 480), c.expect)
            << c.rx << "," << c.ry << " zoom " << c.v.zoom << " L" << c.left << " R" << c.right;
    // Coordinates and the b/w value are padded to four places and colour values to three, so the
    // text keeps its length while the mouse moves over smaller images.
    EXPECT_EQ(ReadoutTextBW({3, 1234}, 77), "B/W x:   3 y:1234 Value:  77");
    EXPECT_EQ(ReadoutTextColor({3, 4}, 255, 0, 12), "Col x:   3 y:   4 R:255 G:  0 B: 12");
}

TEST(AnzTools, ClientAndImagePixels) {
    const ViewGeometry v = view(2, 100, 40, 1280, 960);
    // Scroll is added before dividing by the zoom and the fraction is dropped: (11 + 100) / 2 =
    // 55.5 gives 55, (3 + 40) / 2 = 21.5 gives 21.
    EXPECT_EQ(ToImage(v, 11, 3), (Point{55, 21}));
    // The way back gives the first client pixel of the image pixel, 55 * 2 - 100 = 10, not the 11
    // it came from.
    EXPECT_EQ(ToClient(v, {55, 21}), (Point{10, 2}));
    EXPECT_EQ(ToImage(view(0.5, 0, 0, 320, 240), 3, 5), (Point{6, 10}));
}

TEST(AnzTools, CrosshairCentreSetPositionAndReset) {
    // (-1, -1) stands for no set position and gives the centre of the zoomed image less the
    // scroll: 200 / 2 - 10 = 90 and 100 / 2 - 20 = 30. The arm grows with the zoom, 7 * 2 = 14.
    Crosshair c = PlaceCrosshair(view(2, 10, 20, 200, 100), {-1, -1}, 7);
    EXPECT_EQ(c.cx, 90);
    EXPECT_EQ(c.cy, 30);
    EXPECT_EQ(c.arm, 14);
    c = PlaceCrosshair(view(2, 10, 20, 200, 100), {30, 40}, 3);
    // A set position is in image pixels: 30 * 2 - 10 = 50.
    EXPECT_EQ(c.cx, 50);
    EXPECT_EQ(c.cy, 60);
    EXPECT_FALSE(c.backToCentre);
    // a position that no longer lies in the image goes back to the centre
    c = PlaceCrosshair(view(1, 0, 0, 100, 100), {150, 10}, 3);
    // Only x = 150 is outside the 100 pixels; one coordinate is enough to reset both.
    EXPECT_TRUE(c.backToCentre);
    EXPECT_EQ(c.cx, 50);
    EXPECT_EQ(c.cy, 50);
}

TEST(AnzTools, NearnessAndShortLines) {
    // Each axis is compared on its own: 19 and 19 are near, although the straight distance is
    // about 26.9.
    EXPECT_TRUE(NearCrosshair({119, 81}, {100, 100}));
    EXPECT_FALSE(NearCrosshair({120, 100}, {100, 100}));  // 20 is not within 20
    EXPECT_FALSE(NearCrosshair({100, 80}, {100, 100}));
    // A line is too short only if neither axis spans more than 5 pixels. 5 by 5 is too short
    // despite its length of about 7.1, and 6 along one axis is enough.
    EXPECT_TRUE(LineTooShort({10, 10}, {15, 5}));
    EXPECT_FALSE(LineTooShort({10, 10}, {16, 10}));
    EXPECT_FALSE(LineTooShort({10, 10}, {10, 4}));
    EXPECT_EQ(LineLengthText({10, 10}, {40, 50}), "Length: 50.0 pixel.");
    EXPECT_EQ(LineLengthText({0, 0}, {1, 1}), "Length:  1.4 pixel.");
}

TEST(AnzTools, RangeRectangleIsNormalisedAndSpansMoreThanFivePixels) {
    struct Case {
        ViewGeometry v;
        ClientRect band;
        // Expected as x0, x1, y0, y1 and counted from 1, while the band is left, top, right,
        // bottom in client pixels. At zoom 2 and scroll 10, x 10 to 110 gives (10 + 10) / 2 + 1 =
        // 11 to (110 + 10) / 2 + 1 = 61.
        RangeRect expect;
    } cases[] = {
        {view(1, 0, 0, 640, 480), {10, 20, 50, 60}, {11, 51, 21, 61}},
        {view(1, 0, 0, 640, 480), {50, 60, 10, 20}, {11, 51, 21, 61}},   // dragged right to left, bottom to top
        {view(1, 0, 0, 640, 480), {30, 30, 31, 31}, {31, 36, 31, 36}},   // one pixel: x0 .. x0 + 5
        {view(2, 10, 0, 1280, 960), {10, 0, 110, 40}, {11, 61, 1, 21}},
        {view(1, 0, 0, 640, 480), {600, 0, 700, 470}, {601, 640, 1, 471}},  // limited to the image
        {view(1, 0, 0, 640, 480), {700, 0, 800, 100}, {635, 640, 1, 101}},   // wholly right of it
    };
    for (const Case& c : cases) EXPECT_EQ(RangeToolRect(c.v, c.band), c.expect) << c.band.left << "," << c.band.top;
    // Only the two starts are rounded down to even numbers, 11 to 10 and 21 to 20; the ends stay.
    EXPECT_EQ(EvenOrigin({11, 51, 21, 61}), (RangeRect{10, 51, 20, 61}));
}

TEST(AnzTools, RegionRectangleInSensorPixels) {
    // zoom 2 on a 2 x 2 binned camera whose region starts at (64, 32)
    const ViewGeometry v = view(2, 20, 10, 1280, 960);
    // The band is dragged backwards and has to be sorted first. Then x runs from (20 + 20) / 2 * 2
    // + 64 = 104 to (100 + 20) / 2 * 2 + 64 = 184: scroll, zoom, binning, then the origin of the
    // region.
    EXPECT_EQ(SensorRoi(v, {100, 50, 20, 10}, {64, 32, 2, 2}), (SensorRect{104, 184, 52, 92}));
    // Counted from 0, unlike the range rectangle, which would begin at 1 for the same band.
    EXPECT_EQ(SensorRoi(view(1, 0, 0, 640, 480), {0, 0, 99, 49}, {0, 0, 1, 1}), (SensorRect{0, 99, 0, 49}));
}

TEST(AnzTools, PanMovesTheBarsByTheDragOverTheImage) {
    EXPECT_EQ(PanDelta(100, 80, 1000), 200);
    EXPECT_EQ(PanDelta(80, 100, 1000), -200);
    // The drag is scaled by 10000 over the image extent and truncated: 3 * 10000 / 7 = 4285.7
    // gives 4285.
    EXPECT_EQ(PanDelta(3, 0, 7), 4285);
    // An extent of 0 has to give 0 rather than a division by zero.
    EXPECT_EQ(PanDelta(10, 0, 0), 0);
}

TEST(AnzTools, HueAndTheColourCheck) {
    struct Case {
        int r, g, b;
        // Hue runs from 0 up to 1 around the colour circle. Greys and black have no hue of their
        // own and give 0, the same as red.
        double hue;
    } cases[] = {
        {255, 0, 0, 0.0}, {0, 255, 0, 1.0 / 3}, {0, 0, 255, 2.0 / 3}, {128, 128, 128, 0.0},
        {255, 255, 0, 1.0 / 6}, {255, 0, 255, 5.0 / 6}, {0, 0, 0, 0.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(Hue(c.r, c.g, c.b), c.hue, 1e-12) << c.r << "," << c.g << "," << c.b;
    // Hue is a circle, so the shorter way counts: 0.95 - 0.02 = 0.93, and 1 - 0.93 = 0.07.
    EXPECT_NEAR(HueDistance(0.95, 0.02), 0.07, 1e-12);
    EXPECT_FALSE(IsColorError(0.95, 0.02));
    EXPECT_FALSE(IsColorError(0.5, 0.4));   // exactly 0.1 is no error
    EXPECT_TRUE(IsColorError(0.5, 0.38));
    EXPECT_TRUE(IsColorError(Hue(255, 0, 0), Hue(0, 255, 0)));
}

TEST(AnzTools, AutoExposureCamerasAndAnswers) {
    struct Case {
        int type, model;
        // For type 1 the model decides: 2, 7 and 8 are allowed, 5 and 0 are not. Types 2 and 3
        // pass with model 0, and type 4 fails even with model 2.
        bool allowed;
    } cameras[] = {{3, 0, true}, {2, 0, true}, {1, 2, true}, {1, 7, true}, {1, 8, true}, {1, 5, false}, {1, 0, false},
                   {0, 0, false}, {4, 2, false}};
    for (const Case& c : cameras) EXPECT_EQ(AutoExposureAllowed(c.type, c.model), c.allowed) << c.type << "/" << c.model;

    struct Answer {
        int code;
        const char* text;
        unsigned flags;
    } answers[] = {
        {101, "Picture too dark!", 0x30},
        {102, "Picture too bright!", 0x30},
        {-2, "Timeout in Autoexposure!\r\nExposure time possibly very long.\r\nPlease set by hand.", 0x30},
        {-7, "Error -7 in 'AutoExp'", 0x10},
    };
    for (const Answer& a : answers) {
        const auto n = AutoExposureNotice(a.code);
        // Stops the test before n is read if a code gives no notice.
        ASSERT_TRUE(n.has_value()) << a.code;
        EXPECT_EQ(n->text, a.text);
        EXPECT_EQ(n->flags, a.flags);
    }
    EXPECT_FALSE(AutoExposureNotice(0).has_value());
    // An unlisted positive code stays silent like 0, while the unlisted -7 above gives a text that
    // names the code.
    EXPECT_FALSE(AutoExposureNotice(5).has_value());
}

namespace {

ImageInfo metaInfo() {
    ImageInfo i;
    // Sets every field to zero first, so a test depends only on what is assigned below.
    std::memset(&i, 0, sizeof i);
    i.iWidth = 1280;
    i.iHeight = 1024;
    i.iBitDepth = 14;
    i.bAlignUpper = 1;
    // The third value, 1, does not appear in the expected text; the day is the 14 after it. The
    // final 123 is not printed either.
    i.stCaptureTime = {2026, 12, 1, 14, 9, 5, 7, 123};
    CameraMetaData& m = i.stMeta;
    m.wMetaValid = 1;
    m.bBinningX = 2;
    m.bBinningY = 1;
    const std::uint8_t counter[4] = {0x78, 0x56, 0x34, 0x12};  // 12345678, last byte most significant
    std::memcpy(m.bImageCounterBcd, counter, 4);
    // Two decimal digits to a byte, the last byte first: 56 34 12 reads as 123456, the fraction in
    // the time line.
    const std::uint8_t micro[3] = {0x56, 0x34, 0x12};
    std::memcpy(m.bTimeMicroBcd, micro, 3);
    m.bTimeStatus = 1;
    m.dwExposure = 250;
    m.wExposureTimebase = 1;
    m.dwFrameRateMilliHz = 25000;
    m.bTriggerMode = 2;
    m.bCameraSyncMode = 0;
    // This value, the conversion factor 0 and the dark offset 65535 count as not available: the
    // expected long form has no line for any of them.
    m.sSensorTemp = -32768;
    m.dwReadoutFrequency = 95333333;
    m.wConvFactor = 0;
    m.wDarkOffset = 65535;
    return i;
}

}  // namespace

TEST(AnzInfo, LongAndShortFormsWithCameraInformation) {
    ImageInfo i = metaInfo();
    EXPECT_EQ(ImageInfoText(i, true),
              "Resolution: 1280 * 1024\r\n"
              "Binning: 2 horz. 1 vert.\r\n"
              "Bit/Pixel: 14\r\n"
              "Alignment: upper\r\n"
              "Sensor: b/w\r\n"
              "Image cnt: 12345678\r\n"
              "14.12.2026 09:05:07:123456\r\n"
              "Image time: synced by IRIG\r\n"
              "Exposure time: 250 [us]\r\n"
              "Frame rate: 25000 mHz\r\n"
              "Trigger: 2\r\n"
              "Cam.synch.: 0\r\n"
              "Readout frequ.: 95333333\r\n");
    // The short form keeps the resolution, the image counter and the time, and drops the rest even
    // though the camera information is valid.
    EXPECT_EQ(ImageInfoText(i, false),
              "Resolution: 1280 * 1024\r\n"
              "Image cnt: 12345678\r\n"
              "14.12.2026 09:05:07:123456\r\n");
    i.stMeta.sSensorTemp = 21;
    i.stMeta.wConvFactor = 150;
    i.stMeta.wDarkOffset = 100;
    // A readout frequency of 0 leaves its line out, whereas a camera sync mode of 0 is still
    // printed.
    i.stMeta.dwReadoutFrequency = 0;
    i.iColor = 1;
    const std::string text = ImageInfoText(i, true);
    EXPECT_NE(text.find("Sensor: color\r\n"), std::string::npos);
    EXPECT_NE(text.find("Sensor temp: 21\r\nConv.factor: 150\r\nDark offset: 100\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Readout frequ."), std::string::npos);
}

TEST(AnzInfo, WithoutCameraInformationTheCaptureTime) {
    ImageInfo i = metaInfo();
    // Without valid camera information the binning, counter and exposure lines go, although their
    // fields are still filled. The time then comes from stCaptureTime, without a fraction.
    i.stMeta.wMetaValid = 0;
    i.bAlignUpper = 0;
    EXPECT_EQ(ImageInfoText(i, true),
              "Resolution: 1280 * 1024\r\nBit/Pixel: 14\r\nAlignment: lower\r\nSensor: b/w\r\n14.12.2026 09:05:07\r\n");
    EXPECT_EQ(ImageInfoText(i, false), "Resolution: 1280 * 1024\r\n14.12.2026 09:05:07\r\n");
}
