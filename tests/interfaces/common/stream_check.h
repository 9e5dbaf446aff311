// Checks on images recorded from a simulated 16-bit camera with the binary
// time stamp on: the frame counter the stamp carries, and whether the rest of
// the image is that frame of the pattern.
#pragma once

#include "sim/image_source.h"
#include "vq4_cam.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace streamcheck {

// The counter of the binary time stamp (BCD in the first four samples).
inline uint32_t stampCounter(const uint16_t* img)
{
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned b = img[i] & 0xFF;
        n = n * 100 + (b >> 4) * 10 + (b & 15);
    }
    return n;
}

// Samples that differ from frame n of the pattern (the stamp left out).
inline long torn(const uint16_t* img, const nyx::sim::PatternGeometry& g, uint32_t n)
{
    long bad = 0;
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = y == 0 ? 14 : 0; x < g.width; ++x)
            bad += img[y * g.width + x] != nyx::sim::patternPixel(g, x, y, n);
    return bad;
}

inline long occurrences(const std::string& text, const std::string& what)
{
    long n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Opens the stream of an opened camera: the ROI of w x h at (x0, y0), the
// binary time stamp, line-ordered transfer, armed, image parameters set and
// `count` buffers of one image each allocated into nr[] / buf[].
inline void prepareStream(HANDLE h, WORD x0, WORD y0, WORD w, WORD ht, int count, SHORT* nr, WORD** buf)
{
    ASSERT_EQ(NYX_SetROI(h, x0 + 1, y0 + 1, x0 + w, y0 + ht), 0u);
    ASSERT_EQ(NYX_SetTimestampMode(h, 1), 0u);  // binary: the counter in each image
    VQ4_CLTransferParam t{};
    ASSERT_EQ(NYX_GetTransferParameter(h, &t, sizeof t), 0u);
    t.Transmit |= 1;
    ASSERT_EQ(NYX_SetTransferParameter(h, &t, sizeof t), 0u);
    ASSERT_EQ(NYX_ArmCamera(h), 0u);
    ASSERT_EQ(NYX_CamLinkSetImageParameters(h, w, ht), 0u);
    for (int i = 0; i < count; ++i) {
        HANDLE ev = nullptr;
        nr[i] = -1;
        ASSERT_EQ(NYX_AllocateBuffer(h, &nr[i], DWORD{w} * ht * 2, &buf[i], &ev), 0u);
    }
}

}  // namespace streamcheck
