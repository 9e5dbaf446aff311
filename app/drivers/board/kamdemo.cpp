// The demo camera: a CKamLorva without a board, whose image is the demo
// picture file when there is one, else a test pattern of three grey levels
// in 3 x 3 bands with a stamp near the lower right corner.
#include "drivers/board/kamlorva.h"

#include "camera/cambuffer.h"
#include "os/handles.h"
#include "os/folders.h"
#include "os/library.h"
#include "os/thread.h"
#include "services/logfile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kStampSize = 100;
constexpr double kLogoMin = 100;
constexpr double kLogoMax = 865;

// The stamp: a ring with a cross at its centre, 1,972 of its 100 x 100
// entries 255 (the rest 0, transparent). Built once from its geometry, so
// the table in memory is the constant the program carries.
struct Stamp {
    std::uint16_t v[kStampSize][kStampSize] = {};
    Stamp() {
        // ring: radius 37 to 43 around (49.5, 49.5)
        for (int r = 0; r < kStampSize; ++r)
            for (int c = 0; c < kStampSize; ++c) {
                const double dx = c - 49.5, dy = r - 49.5;
                const double d2 = dx * dx + dy * dy;
                if (d2 >= 37.0 * 37.0 && d2 <= 43.0 * 43.0) v[r][c] = 255;
            }
        // the cross: two bars 6 wide and 42 long
        for (int i = 29; i < 71; ++i)
            for (int w = 47; w < 53; ++w) {
                v[i][w] = 255;
                v[w][i] = 255;
            }
    }
};

const Stamp& stamp() {
    static const Stamp s;
    return s;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

// The program's folder first, then the data folder; the current folder never.
std::string CKamLorva::FindDemoPicture() const {
    const char* name = bDoubleImage ? "logods.b16" : "logo.b16";
    const std::vector<std::string> dirs = nyx::os::librarySearchDirs();
    std::vector<std::string> candidates;
    if (!dirs.empty()) candidates.push_back(withSlash(dirs.front()) + name);
    candidates.push_back(withSlash(nyx::os::nyxDataDir()) + name);
    for (const std::string& path : candidates)
        if (fileExists(path)) return path;
    return {};
}

void CKamLorva::DrawDemoPattern() {
    std::uint16_t* image = stActImage.pixels;
    const int w = iActWidth, h = iActHeight;
    if (!image || w <= 0 || h <= 0) return;
    // 1. scale
    int scale = 0;
    if (iAlignUpper != 1) {
        scale = iBitDepth == 10 ? 1 : 4;
    } else {
        scale = (1 << (16 - iBitDepth)) & 0xFFFF;
        scale = (scale * 4) & 0xFFFF;
    }
    // 2. bands: 300 * (((column band + row band) mod 3) + 1)
    for (int y = 0; y < h; ++y) {
        const int rowBand = y > 2 * h / 3 ? 2 : (y > h / 3 ? 1 : 0);
        std::uint16_t* line = image + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const int colBand = x > 2 * w / 3 ? 2 : (x > w / 3 ? 1 : 0);
            const int level = 300 * (((colBand + rowBand) % 3) + 1);
            line[x] = static_cast<std::uint16_t>(scale * level);
        }
    }
    // 3. the stamp, unscaled, near the lower right corner
    if (w > 300 && h > 300) {
        const Stamp& s = stamp();
        for (int r = 0; r < kStampSize; ++r)
            for (int c = 0; c < kStampSize; ++c)
                if (s.v[r][c]) image[static_cast<std::size_t>(h - 101 + r) * w + (w - 105 + c)] = s.v[r][c];
    }
}

int CKamLorva::PreInitDemo() {
    // 2.
    bRunning = 0;
    const int converters = LoadConvertLibraries();
    if (converters != 0) return converters;
    InitConvertRanges();

    // 3. the set of the whole image
    iMaxWidth = iActWidth;
    iMaxHeight = iActHeight;
    iModelCode = -1;
    iSensorCode = -1;
    CamSettingSet& s = stCamSettings;
    s.Assign(0, 0, 1, iActWidth / 32, 1, iActHeight / 32, 1, 1, "0,100,-1,-1", 0, 0, 0);
    stReqSettings = s;

    // 4. buffer objects without a board; the demo buffer is the image
    for (CCamBuffer*& b : pCamBuf) {
        delete b;
        b = new CCamBuffer(nullptr, DriverModule, iBufferKind);
    }
    SetBuffer(0);

    // 5.-7. the picture, else the pattern
    int flags = 0;
    const std::string picture = FindDemoPicture();
    const bool loaded = !picture.empty() && pImageBase && LoadRawImageFit(1, 0, 0, picture, &flags) == 0;
    if (loaded) {
        for (int half = 0; half < 2; ++half) {
            for (int colour = 0; colour < 2; ++colour) {
                ConvertSettings& set = colour ? stConvColor[half] : stConvBW[half];
                set.Commit();
                set.stApplied.stDisplay.iMin = static_cast<int>(kLogoMin);
                set.stApplied.stDisplay.iMax = static_cast<int>(kLogoMax);
                set.ApplyToConverter(colour ? hConvColor[half] : hConvBW[half]);
            }
            dLastMaxBW[half] = kLogoMax;
            dLastMaxColor[half] = kLogoMax;
            Convert(nullptr, 0);
        }
    } else {
        DrawDemoPattern();
        // the image's information names its size, so the display shows it
        stActImage.info.iWidth = iActWidth;
        stActImage.info.iHeight = iActHeight;
        stActImage.info.iBitDepth = iBitDepth;
        Convert(nullptr, 0);
    }

    // 8. both events set, as for a replay; the thread waits suspended
    bThreadRun = 1;
    for (HANDLE& e : hBufEvent) {
        if (!e) e = nyx_CreateEvent(TRUE, TRUE, nullptr);
    }
    if (!pThread) StartAcquisitionThread(THREAD_PRIORITY_NORMAL, true);

    // 9.-10.
    const int answer = LoadDialogLib() ? 0 : -1;
    g_LogFile.WriteText("***** Running in demo mode! (See errors above in this log.) *****\r\n");
    return answer;
}

// The demo buffer is the only image memory; both buffer objects show it.
bool CKamLorva::setDemoBuffer() {
    // the current image lies in the demo buffer: it moves with it under the pixel lock
    std::lock_guard<std::mutex> lock(csPixel);
    if (stActImage.pixels == pDemoBuffer) stActImage.pixels = nullptr;
    if (pImageBase == pDemoBuffer) pImageBase = nullptr;
    std::free(pDemoBuffer);
    pDemoBuffer = nullptr;
    const std::size_t n = static_cast<std::size_t>(std::max(iActWidth, 0)) * std::max(iActHeight, 0);
    if (n == 0) return false;
    pDemoBuffer = static_cast<std::uint16_t*>(std::calloc(n, 2));
    if (!pDemoBuffer) return false;
    stActImage.pixels = pDemoBuffer;
    pImageBase = pDemoBuffer;
    std::memset(&stActImage.info, 0, sizeof stActImage.info);
    for (CCamBuffer* b : pCamBuf) {
        if (!b) continue;
        b->pPixels = pDemoBuffer;
        b->iUsableSize = static_cast<int>(std::min<std::size_t>(n * 2, 0x7FFFFFFF));
    }
    return true;
}

// The demo's events and buffers go after its thread has ended.
void CKamLorva::releaseDemo() {
    if (!bDemo) return;
    {
        std::lock_guard<std::mutex> lock(csPixel);
        stActImage.pixels = nullptr;
        pImageBase = nullptr;
    }
    for (HANDLE& e : hBufEvent) {
        if (e) nyx_CloseHandle(e);
        e = nullptr;
    }
    for (CCamBuffer*& b : pCamBuf) {
        if (b) b->pPixels = nullptr;  // not the driver's memory
        delete b;
        b = nullptr;
    }
    std::free(pDemoBuffer);
    pDemoBuffer = nullptr;
}
