/*
 * Decides whether the recordings of several cameras can be replayed together, and in which order
 * their images come. The checks run one after the other; the first that fails sets its negative
 * result and leaves the order empty, and the same number picks the refusal text. When they all
 * pass, a merge by image number yields one slot index per image. Separately, the size of one
 * window in the automatic arrangement is worked out. Nothing here keeps state between calls.
 */
#include "frame/multiorder.h"

#include <climits>

namespace multiwin {

namespace {
int numberAt(const Camera& c, int entry) { return c.vq4 || !c.imageNumber ? 0 : c.imageNumber(entry); }
}  // namespace

Order BuildOrder(const std::vector<Camera>& cameras) {
    Order out;
    if (cameras.empty()) return out;
    const Camera& head = cameras.front();
    for (const Camera& c : cameras)
        if (c.width * c.height != head.width * head.height) {
            out.result = -1;
            return out;
        }
    for (const Camera& c : cameras)
        if (c.first + c.last != head.first + head.last) {
            out.result = -2;
            return out;
        }
    const int n = head.last - head.first;
    if (n < 0) {
        out.result = -3;
        return out;
    }
    // Every camera starts at its oldest image, which must be its first entry.
    std::vector<int> position(cameras.size());
    for (std::size_t k = 0; k < cameras.size(); ++k) {
        const Camera& c = cameras[k];
        int smallest = INT_MAX;
        for (int entry = c.first; entry < n || entry == c.first; ++entry) {
            const int number = numberAt(c, entry);
            if (number >= smallest) continue;
            if (entry > c.first) {
                out.result = -4;
                return out;
            }
            smallest = number;
        }
        position[k] = c.first;
    }
    // Merge by image number: the smallest next, the lower slot on a tie.
    std::vector<int> taken(cameras.size(), 0);
    out.order.reserve(cameras.size() * static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < cameras.size() * static_cast<std::size_t>(n); ++i) {
        int best = -1, bestNumber = 0;
        for (std::size_t k = 0; k < cameras.size(); ++k) {
            if (taken[k] >= n) continue;
            const int number = numberAt(cameras[k], position[k]);
            // Strictly less, so the earlier camera keeps a tie. Image numbers 1, 3 in slot 0 and
            // 2, 4 in slot 1 give 0, 1, 0, 1; two VQ4 cameras, where each number is 0, give 0, 0,
            // 1, 1.
            if (best < 0 || number < bestNumber) {
                best = static_cast<int>(k);
                bestNumber = number;
            }
        }
        // best is set by now: there are as many rounds as images in total, so some camera still
        // has one left.
        out.order.push_back(static_cast<std::uint8_t>(cameras[static_cast<std::size_t>(best)].slot));
        ++taken[static_cast<std::size_t>(best)];
        if (++position[static_cast<std::size_t>(best)] > n) position[static_cast<std::size_t>(best)] = 0;
    }
    return out;
}

const char* RefusalText(int result) {
    switch (result) {
    case -1: return "Different image resolutions!\r\nCan't show multiwindow.";
    case -2: return "Different start and end images!\r\nCan't show multiwindow.";
    case -3: return "Can't reverse play!\r\nSet start image lower than stop image.";
    case -4: return "Start image is not the oldest!\r\nDo not record in wrap mode.";
    default: return nullptr;
    }
}

Cell ArrangeCell(int clientWidth, int clientHeight, int band, int cameras, bool split) {
    // A client area of 1284 x 1002 with band 100, three cameras and split gives 1280 / 2 = 640 by
    // (1000 - 100) / 3 = 300. With no cameras the band is not taken off and the height stays 1000.
    Cell cell{clientWidth - 4, clientHeight - 2};
    if (split) cell.width /= 2;
    if (cameras > 0) cell.height = (cell.height - band) / cameras;
    return cell;
}

}  // namespace multiwin
