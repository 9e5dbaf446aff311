// The multi-camera window's checks and replay order, and the rows of the
// automatic window arrangement: pure arithmetic, no window.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace multiwin {

// One present and enabled camera, in slot order.
struct Camera {
    int slot = 0;
    int width = 0, height = 0;
    int first = 0, last = 0;  // the recorder range
    bool vq4 = false;         // VQ4 cameras count every entry as image number 0
    std::function<int(int entry)> imageNumber;
};

// 0 and the order (one slot index per shown image), or -1 different image
// sizes, -2 different start and end images, -3 a reversed range, -4 a
// recording in wrap mode (the oldest image is not the first).
struct Order {
    int result = 0;
    std::vector<std::uint8_t> order;
};
Order BuildOrder(const std::vector<Camera>& cameras);

// The refusal text of a result of BuildOrder (null for 0).
const char* RefusalText(int result);

// Rows of the automatic arrangement: width and height of one window.
struct Cell {
    int width = 0, height = 0;
};
// clientWidth/Height: the frame's client area; band: the docked bars and the
// status bar; cameras: the enabled cameras; split: a double-image camera among them.
Cell ArrangeCell(int clientWidth, int clientHeight, int band, int cameras, bool split);

}  // namespace multiwin
