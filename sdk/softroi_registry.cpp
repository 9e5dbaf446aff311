/*
 * Stores software ROI rectangles as registry values, under one key per camera, and merges them
 * back into the camera's structures. Both loaders go through readStoredRoi, which reports the four
 * corners separately, so a stored corner can be combined with those already in the structure. The
 * live rectangle is clamped into the sensor ROI, while a segment's rectangle may only shrink; the
 * words they start from must therefore be filled in first. saveSoftRoiSettings writes under the
 * names valueName builds, the same ones the reader looks up.
 */
#include "softroi_registry.h"

#include "family_common.h"
#include "recorder_memory.h"

#include "os/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace nyx::sdk {

namespace {

// The order is shared with StoredRoi::has and v and with the corner numbers passed to put;
// changing it here alone would swap corners.
const char* const kCorner[4] = {"X0", "Y0", "X1", "Y1"};

// A negative segment selects the live rectangle: (-1, 3) gives "Soft ROI Y1", (2, 3) gives "Seg 2
// ROI Y1".
std::string valueName(int segment, int corner) {
    char name[32];
    if (segment < 0)
        std::snprintf(name, sizeof name, "Soft ROI %s", kCorner[corner]);
    else
        std::snprintf(name, sizeof name, "Seg %d ROI %s", segment, kCorner[corner]);
    return name;
}

// The key is created when missing, for reading as for writing.
os::HKEY openKey(const NYX_Camera& camera, os::REGSAM sam) {
    os::HKEY key = nullptr;
    if (os::regCreateKey(os::HKEY_CURRENT_USER, softRoiKeyPath(camera).c_str(), sam, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

// Keeps a rectangle's axis usable: lo..hi inside [min, max] and lo <= hi,
// else the fallback extent.
void clampAxis(WORD& lo, WORD& hi, DWORD vlo, DWORD vhi, WORD min, WORD max, WORD fbLo, WORD fbHi) {
    // The comparison runs on DWORDs, so a stored value above 65535 is clamped instead of losing
    // its upper bits. With limits 1..2048, a stored 0..5000 becomes 1..2048, while 1500..1000
    // stays inverted and takes the fallback.
    const DWORD a = std::min<DWORD>(std::max<DWORD>(vlo, min), max);
    const DWORD b = std::max<DWORD>(std::min<DWORD>(vhi, max), min);
    if (a > b) {
        lo = fbLo;
        hi = fbHi;
        return;
    }
    lo = static_cast<WORD>(a);
    hi = static_cast<WORD>(b);
}

void setSize(NYX_Segment& s) {
    // Corners are inclusive, hence the + 1: 1..1280 is 1280 wide. In double mode the height counts
    // both images, so 1..1024 gives 2048.
    s.wSoftRoiWidth = static_cast<WORD>(s.wSoftRoiX1 - s.wSoftRoiX0 + 1);
    s.wSoftRoiHeight = static_cast<WORD>(s.wSoftRoiY1 - s.wSoftRoiY0 + 1);
    if (s.wSoftRoiDouble == 1) s.wSoftRoiHeight = static_cast<WORD>(s.wSoftRoiHeight * 2);
}

}  // namespace

std::string softRoiKeyPath(const NYX_Camera& camera) {
    const NYX_CameraType& ct = camera.strGeneral.strCamType;
    char last[80];
    // The text identifies the camera's key, serial in decimal and type in hex; with another
    // format, settings already saved would no longer be found.
    std::snprintf(last, sizeof last, "nyx.camera Serial-Nr: %d Type: %x", static_cast<int>(ct.dwSerialNumber),
                  ct.wCameraType);
    return std::string("Software\\NYX\\VQ4_Cam\\") + last;
}

StoredRoi readStoredRoi(const NYX_Camera& camera, int segment) {
    StoredRoi out;
    os::HKEY key = openKey(camera, os::KEY_QUERY_VALUE);
    // Without a key no has flag is set, and callers carry on with their own words.
    if (key == nullptr) return out;
    for (int i = 0; i < 4; ++i) {
        const std::string name = valueName(segment, i);
        // Declared inside the loop because the query overwrites size; each corner starts again
        // with room for four bytes.
        DWORD type = 0, v = 0, size = sizeof v;
        const LONG r = os::regQueryValue(key, name.c_str(), &type, reinterpret_cast<BYTE*>(&v), &size);
        if (r == ERROR_SUCCESS && type == os::REG_DWORD && size == sizeof v) {
            out.has[i] = true;
            out.v[i] = v;
        } else if (r != ERROR_FILE_NOT_FOUND) {
            // a value of another type or size is not a coordinate: left alone
            logFormat(0, "NYX_EnableSoftROI: registry value \"%s\" ignored (not a DWORD).\r\n", name.c_str());
        }
    }
    os::regCloseKey(key);
    return out;
}

void loadLiveSoftRoi(NYX_Camera& camera) {
    const StoredRoi st = readStoredRoi(camera, -1);
    const NYX_Sensor& s = camera.strSensor;
    NYX_APIManagement& api = camera.strAPIManager;
    // A corner that was not stored takes the current word, so a stored X0 alone is still checked
    // against the X1 in use.
    const DWORD x0 = st.has[0] ? st.v[0] : api.wSoftRoiX0, y0 = st.has[1] ? st.v[1] : api.wSoftRoiY0;
    const DWORD x1 = st.has[2] ? st.v[2] : api.wSoftRoiX1, y1 = st.has[3] ? st.v[3] : api.wSoftRoiY1;
    // An axis with nothing stored is left untouched, not even clamped.
    if (st.has[0] || st.has[2])
        clampAxis(api.wSoftRoiX0, api.wSoftRoiX1, x0, x1, s.wRoiX0, s.wRoiX1, s.wRoiX0, s.wRoiX1);
    if (st.has[1] || st.has[3])
        clampAxis(api.wSoftRoiY0, api.wSoftRoiY1, y0, y1, s.wRoiY0, s.wRoiY1, s.wRoiY0, s.wRoiY1);
    // Comparing the result with what was read reports clamped corners as well as those replaced by
    // the fallback extent.
    const WORD after[4] = {api.wSoftRoiX0, api.wSoftRoiY0, api.wSoftRoiX1, api.wSoftRoiY1};
    const DWORD read[4] = {x0, y0, x1, y1};
    for (int i = 0; i < 4; ++i)
        if (st.has[i] && read[i] != after[i])
            logFormat(0, "NYX_EnableSoftROI: Soft ROI %s %u from the registry set to %d.\r\n", kCorner[i],
                      static_cast<unsigned>(read[i]), after[i]);
}

void narrowSegmentSoftRoi(NYX_Camera& camera, int segment) {
    NYX_Segment& s = camera.strImage.strSegment[segment];
    const StoredRoi st = readStoredRoi(camera, segment);
    DWORD x0 = s.wSoftRoiX0, y0 = s.wSoftRoiY0, x1 = s.wSoftRoiX1, y1 = s.wSoftRoiY1;
    // A stored corner counts only if it moves inwards: with X0 at 1, a stored 0 is ignored and a
    // stored 101 is taken.
    if (st.has[0] && st.v[0] >= x0) x0 = st.v[0];
    if (st.has[1] && st.v[1] >= y0) y0 = st.v[1];
    if (st.has[2] && st.v[2] <= x1) x1 = st.v[2];
    if (st.has[3] && st.v[3] <= y1) y1 = st.v[3];
    // narrowing only: a stored corner past the opposite one leaves the axis
    if (x0 <= x1) {
        s.wSoftRoiX0 = static_cast<WORD>(x0);
        s.wSoftRoiX1 = static_cast<WORD>(x1);
    }
    if (y0 <= y1) {
        s.wSoftRoiY0 = static_cast<WORD>(y0);
        s.wSoftRoiY1 = static_cast<WORD>(y1);
    }
    // Recomputed even when no corner moved, so that width and height agree with the corners.
    setSize(s);
}

void saveSoftRoiSettings(NYX_Camera* camera) {
    if (camera == nullptr) return;
    os::HKEY key = openKey(*camera, os::KEY_ALL_ACCESS);
    if (key == nullptr) return;
    auto put = [&](int segment, int corner, WORD v) {
        // Widened to four bytes because readStoredRoi accepts nothing but a REG_DWORD of that
        // size.
        const DWORD d = v;
        os::regSetValue(key, valueName(segment, corner).c_str(), os::REG_DWORD, reinterpret_cast<const BYTE*>(&d),
                        sizeof d);
    };
    if (HasRecorderMemory(*camera)) {
        for (int seg = 0; seg < 4; ++seg) {
            const NYX_Segment& s = camera->strImage.strSegment[seg];
            put(seg, 0, s.wSoftRoiX0);
            put(seg, 1, s.wSoftRoiY0);
            put(seg, 2, s.wSoftRoiX1);
            put(seg, 3, s.wSoftRoiY1);
        }
    }
    const NYX_APIManagement& api = camera->strAPIManager;
    put(-1, 0, api.wSoftRoiX0);
    put(-1, 1, api.wSoftRoiY0);
    put(-1, 2, api.wSoftRoiX1);
    put(-1, 3, api.wSoftRoiY1);
    os::regCloseKey(key);
}

}  // namespace nyx::sdk
