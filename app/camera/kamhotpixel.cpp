// Hot-pixel list and correction. The list is a copy the camera object owns,
// so it is trusted as it stands (no probing of its memory); it is replaced on
// the GUI thread while the acquisition thread may be correcting, so both
// hold mxHotPixels (never while a message box is up).
#include "camera/kambase.h"
#include "os/prompt.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kNotLoaded = "Hot pixel correction file not loaded!";

// Replaces the flagged values among n neighbours (in their order) before
// averaging: a flagged one takes the half of the first pair of unflagged
// others (pairs in the order of the others), else the first unflagged
// single one, else 0. Later replacements see the values already replaced.
void replaceFlagged(int* value, const bool* flagged, int n) {
    for (int k = 0; k < n; ++k) {
        if (!flagged[k]) continue;
        int others[3];
        int count = 0;
        for (int j = 0; j < n; ++j)
            if (j != k) others[count++] = j;
        bool done = false;
        for (int a = 0; a < count && !done; ++a) {
            for (int b = a + 1; b < count && !done; ++b) {
                if (!flagged[others[a]] && !flagged[others[b]]) {
                    value[k] = (value[others[a]] + value[others[b]]) / 2;
                    done = true;
                }
            }
        }
        for (int a = 0; a < count && !done; ++a) {
            if (!flagged[others[a]]) {
                value[k] = value[others[a]];
                done = true;
            }
        }
        if (!done) value[k] = 0;
    }
}

}  // namespace

int CKamBase::SetHotPixelList(const HotPixel* list, int count, std::uint8_t on) {
    std::lock_guard<std::mutex> lock(mxHotPixels);
    if (!on) {
        bHotPixelOn = 0;
        return 0;
    }
    if (list) {
        if (count < 0) return -1;
        std::unique_ptr<HotPixel[]> copy(new (std::nothrow) HotPixel[count > 0 ? count : 1]);
        if (!copy) return -1;
        if (count > 0) std::memcpy(copy.get(), list, sizeof(HotPixel) * static_cast<std::size_t>(count));
        pHotPixels = std::move(copy);
        iHotPixelCount = count;
        bHotPixelOn = 1;
        return 0;
    }
    if (pHotPixels && iHotPixelCount != 0) {
        bHotPixelOn = 1;
        return 0;
    }
    return -1;
}

void CKamBase::CorrectHotPixels(std::uint8_t force) {
    std::unique_lock<std::mutex> lock(mxHotPixels);
    if (!pHotPixels) {
        lock.unlock();
        nyx::os::messageBox(kNotLoaded, "", nyx::os::MB_OK | nyx::os::MB_ICONERROR);
        return;
    }
    if (!bHotPixelOn && !force) return;
    if (stActRoi[8] > 1 || stActRoi[9] > 1) return;

    const long long W = iActWidth;
    const long long H = iActHeight;
    std::uint16_t* img = stActImage.pixels;
    if (!img || W <= 0 || H <= 0) return;

    // The board cameras give their region in blocks of 32 pixels, a VQ4
    // camera in pixels.
    const int unit = iKamType == KAM_VQ4 ? 1 : 32;
    const long long L = static_cast<std::uint16_t>((stActRoi[1] - 1) * unit);
    long long R = static_cast<std::uint16_t>(stActRoi[3] * unit);
    const long long T = static_cast<std::uint16_t>((stActRoi[5] - 1) * unit);
    long long B = static_cast<std::uint16_t>(stActRoi[7] * unit);
    R = std::min(R, L + W);
    B = std::min(B, T + H);
    // A window of one row or column has no neighbours on one axis.
    if (R - L < 2 || B - T < 2) return;

    for (int i = 0; i < iHotPixelCount; ++i) {
        const HotPixel& hp = pHotPixels[i];
        const long long x = hp.x;
        const long long y = hp.y;
        if (x < L || x >= R || y < T || y >= B) continue;
        const long long p = (x - L) + (y - T) * W;
        const std::uint8_t f = hp.neighbours;
        const bool top = y == T, bottom = y == B - 1, left = x == L, right = x == R - 1;
        const int U = top ? 0 : img[p - W];
        const int D = bottom ? 0 : img[p + W];
        const int Lf = left ? 0 : img[p - 1];
        const int Rt = right ? 0 : img[p + 1];
        int result;
        if ((top || bottom) && (left || right)) {
            // Corner: the two direct neighbours and the diagonal between them.
            int v[2];
            bool fl[2];
            long long diag;
            if (top && left) {
                v[0] = Rt, fl[0] = f & HOTPIX_RIGHT, v[1] = D, fl[1] = f & HOTPIX_DOWN, diag = p + W + 1;
            } else if (top) {
                v[0] = D, fl[0] = f & HOTPIX_DOWN, v[1] = Lf, fl[1] = f & HOTPIX_LEFT, diag = p + W - 1;
            } else if (left) {
                v[0] = U, fl[0] = f & HOTPIX_UP, v[1] = Rt, fl[1] = f & HOTPIX_RIGHT, diag = p - W + 1;
            } else {
                v[0] = U, fl[0] = f & HOTPIX_UP, v[1] = Lf, fl[1] = f & HOTPIX_LEFT, diag = p - W - 1;
            }
            replaceFlagged(v, fl, 2);
            result = (v[0] + v[1] + img[diag]) / 3;
        } else if (top || bottom || left || right) {
            int v[3];
            bool fl[3];
            if (top) {
                v[0] = Rt, v[1] = D, v[2] = Lf;
                fl[0] = f & HOTPIX_RIGHT, fl[1] = f & HOTPIX_DOWN, fl[2] = f & HOTPIX_LEFT;
            } else if (bottom) {
                v[0] = U, v[1] = Rt, v[2] = Lf;
                fl[0] = f & HOTPIX_UP, fl[1] = f & HOTPIX_RIGHT, fl[2] = f & HOTPIX_LEFT;
            } else if (left) {
                v[0] = U, v[1] = Rt, v[2] = D;
                fl[0] = f & HOTPIX_UP, fl[1] = f & HOTPIX_RIGHT, fl[2] = f & HOTPIX_DOWN;
            } else {
                v[0] = U, v[1] = D, v[2] = Lf;
                fl[0] = f & HOTPIX_UP, fl[1] = f & HOTPIX_DOWN, fl[2] = f & HOTPIX_LEFT;
            }
            replaceFlagged(v, fl, 3);
            result = (v[0] + v[1] + v[2]) / 3;
        } else {
            int v[4] = {U, Rt, D, Lf};
            const bool fl[4] = {(f & HOTPIX_UP) != 0, (f & HOTPIX_RIGHT) != 0, (f & HOTPIX_DOWN) != 0,
                                (f & HOTPIX_LEFT) != 0};
            replaceFlagged(v, fl, 4);
            result = (v[0] + v[1] + v[2] + v[3]) / 4;
        }
        img[p] = static_cast<std::uint16_t>(result);
    }
}
