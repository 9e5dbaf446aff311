// A copy of the image a camera's windows show, taken under the camera's pixel
// lock: its readers (histogram, measurements, hot-pixel search) hold it as
// long as they read, while the camera goes on with the next image.
#pragma once

#include <cstdint>
#include <vector>

struct ShownImage {
    std::vector<std::uint16_t> pixels;  // width x height
    int width = 0;
    int height = 0;
    bool doubleLayout = false;  // two halves one above the other
};
