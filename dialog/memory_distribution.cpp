/*
 * Does the page arithmetic for dividing camera memory, on the camera structure or on plain
 * numbers. initialDistribution sets segment 4 apart and yields the total against which percentOf
 * and pagesOf convert; giveWay settles conflicts between the three percentages. Only
 * makeRoomForBinning writes to the camera structure.
 */
#include "memory_distribution.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace nyx::dlg::memory {
namespace {

constexpr DWORD kCapsCdi = 0x10000;

bool binaryMegabytes(WORD type) { return type == 0x1000 || type == 0x1010 || type == 0x1020; }

}  // namespace

unsigned long long reservePixels(const NYX_Camera& c) {
    const NYX_Description& d = c.strSensor.strDescription;
    // The 4ull makes the whole product 64 bits wide before the image sides are multiplied.
    unsigned long long px = 4ull * d.wMaxWidthExtDESC * d.wMaxHeightExtDESC;
    if (d.dwGeneralCapsDESC1 & kCapsCdi) px *= 2;
    if (d.wDoubleImageDESC == 1) px *= 2;
    return px;
}

Distribution initialDistribution(const NYX_Camera& c, bool keepSizes) {
    const NYX_Storage& st = c.strStorage;
    Distribution out;
    out.segment4 = st.dwRamSegSize[3];
    if (st.wPageSize != 0 && !keepSizes) {
        // Rounds up to whole pages: 1001 pixels at 100 per page need 11.
        const unsigned long long pages = (reservePixels(c) + st.wPageSize - 1) / st.wPageSize;
        out.segment4 = static_cast<DWORD>(std::min<unsigned long long>(pages, std::numeric_limits<DWORD>::max()));
    }
    for (int k = 0; k < 3; ++k) out.sizes[k] = st.dwRamSegSize[k];
    // a reserve that takes the whole memory leaves nothing to share (and must not wrap)
    if (out.segment4 >= st.dwRamSize) {
        out.total = 0;
        out.usable = false;
        return out;
    }
    out.total = st.dwRamSize - out.segment4;
    // The leading 0ull widens the sum, since three DWORD sizes could pass 32 bits and seem to fit.
    const unsigned long long sum = 0ull + out.sizes[0] + out.sizes[1] + out.sizes[2];
    if (!keepSizes && sum > out.total) {
        out.sizes[0] = out.total;
        out.sizes[1] = out.sizes[2] = 0;
    }
    return out;
}

QString mbText(double pages, const NYX_Camera& c) {
    const double bytes = pages * c.strStorage.wPageSize * c.strSensor.strDescription.wDynResDESC;
    const double mb = binaryMegabytes(c.strGeneral.strCamType.wCameraType) ? bytes / 8 / 1048576 : bytes / 9 / 1000000;
    return QString::asprintf("%.0f", mb);
}

double percentOf(DWORD pages, DWORD total) { return total == 0 ? 0 : static_cast<double>(pages) / total * 100; }

DWORD pagesOf(double percent, DWORD total) {
    const double pages = percent / 100 * total;
    // Written as a negation so that NaN gives 0 as well.
    if (!(pages > 0)) return 0;
    // Converting a double beyond the range of DWORD is undefined, so it is capped first. The cast
    // then drops the fraction: 12.5 % of 1001 pages gives 125.
    if (pages >= 4294967295.0) return std::numeric_limits<DWORD>::max();
    return static_cast<DWORD>(pages);
}

unsigned giveWay(int k, double p[3]) {
    if (p[0] + p[1] + p[2] <= 100) return 0;
    unsigned changed = 0;
    const auto set = [&](int i, double v) {
        p[i] = std::max(0.0, v);
        changed |= 1u << i;
    };
    // With 50, 60, 20 and k = 1, segment 2 drops to 30 and the mask is 2. With 90, 60, 20, segment
    // 2 drops to 0 and segment 3 to 10, mask 6.
    switch (k) {
    case 1:
        if (100 - p[0] - p[2] > 0) set(1, 100 - p[0] - p[2]);
        else {
            set(1, 0);
            if (100 - p[0] > 0) set(2, 100 - p[0]);
            else {
                set(2, 0);
                set(0, 100);
            }
        }
        break;
    case 2:
        if (100 - p[0] - p[1] > 0) set(2, 100 - p[0] - p[1]);
        else {
            set(2, 0);
            set(1, 100 - p[0]);
        }
        break;
    case 3: set(2, 100 - p[0] - p[1]); break;
    default: break;
    }
    return changed;
}

int firstAbove4(const double p[3]) {
    for (int i = 0; i < 3; ++i)
        if (p[i] > 4) return i;
    return -1;
}

int sliderPosition(int value, double minimum, double maximum) {
    if (maximum <= minimum) return 0;
    // Clamped before the cast, so an extreme field value cannot overflow int.
    return static_cast<int>(std::clamp((value - minimum) * 10000 / (maximum - minimum), -1e9, 1e9));
}

int sliderValue(int position, double minimum, double maximum) {
    // The 0.5 rounds to the nearest value for positive results: from 4 to 100, position 5000 gives
    // 52.
    return static_cast<int>((maximum - minimum) * position / 10000 + 0.5 + minimum);
}

bool makeRoomForBinning(NYX_Camera& c) {
    NYX_Storage& st = c.strStorage;
    if (st.wPageSize == 0 || st.dwRamSegSize[3] >= st.dwRamSize) return false;
    const NYX_Sensor& s = c.strSensor;
    const long long w = static_cast<long long>(s.wRoiX1) - s.wRoiX0 + 1, h = static_cast<long long>(s.wRoiY1) - s.wRoiY0 + 1;
    if (w <= 0 || h <= 0) return false;
    const unsigned long long need64 = (3ull * w * h + st.wPageSize - 1) / st.wPageSize;
    const DWORD need = static_cast<DWORD>(std::min<unsigned long long>(need64, std::numeric_limits<DWORD>::max()));
    if (st.wActSeg < 1 || st.wActSeg > 4) return false;
    DWORD& active = st.dwRamSegSize[st.wActSeg - 1];
    // The active segment only ever grows here.
    if (need <= active) return false;
    active = need;
    const DWORD rest = st.dwRamSize - st.dwRamSegSize[3];
    if (0ull + st.dwRamSegSize[0] + st.dwRamSegSize[1] + st.dwRamSegSize[2] > rest) {
        st.dwRamSegSize[0] = rest;
        st.dwRamSegSize[1] = st.dwRamSegSize[2] = 0;
    }
    return true;
}

}  // namespace nyx::dlg::memory
