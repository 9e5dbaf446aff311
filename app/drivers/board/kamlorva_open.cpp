// CKamLorva: the two open stages, closing, status, the driver's logging
// and the image buffers.
#include "drivers/board/kamlorva.h"

#include "camera/cambuffer.h"
#include "drivers/board/boardcodes.h"
#include "drivers/board/kamlorva_table.h"
#include "os/library.h"
#include "os/mutex.h"
#include "os/thread.h"
#include "services/inifile.h"
#include "services/logfile.h"
#include "services/registryvalues.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kDeviceOptionOffset = 72;
constexpr int kDeviceOptionAdd = 2048;

const char* const kOldDriverBlock[] = {
    "\r\n**********************************************************************\r\n",
    "*Old Lorvanta interface DLL found! Please delete the old driver dlls!*\r\n",
    "*Please delete all old lor*.dlls on your system!                     *\r\n",
    "*  lorntvan.dll is copied to SYSDIR/system32                       *\r\n",
    "*  lorvan.dll   is copied to SYSDIR/system32                       *\r\n",
    "*  lor_mir.dll  is copied to SYSDIR/system32                       *\r\n",
    "*  lor_nof.dll  is copied to SYSDIR/system32                       *\r\n",
    "*  lor_nol.dll  is copied to SYSDIR/system32                       *\r\n",
    "*  lor_qel.dll  is copied to SYSDIR/system32                       *\r\n",
    "*  lor_qff.dll  is copied to SYSDIR/system32                       *\r\n",
    "*  lor_ti.dll   is copied to SYSDIR/system32                       *\r\n",
    "**********************************************************************\r\n\r\n",
};

// Copies the bytes instead of casting, since a field in a raw byte record need not be aligned. The
// caller keeps offset + 4 within the record.
int intAt(const unsigned char* rec, int offset) {
    int v = 0;
    std::memcpy(&v, rec + offset, 4);
    return v;
}

// Rounds up, so a partly filled unit counts: 1280 pixels are 40 units and 1281 are 41.
int units(int pixels) { return pixels / 32 + (pixels % 32 ? 1 : 0); }

}  // namespace

// The driver's board record gets the option of "LorvaMod" = 1, when the
// driver has records and this board's is there.
static void applyLorvaMod(void* module, int board, int index) {
    // The registry key goes by the camera index, while the driver's record further down goes by
    // the board number; the two need not be equal.
    char key[32];
    std::snprintf(key, sizeof key, "Lorvanta %d", index);
    DWORD mod = 0;
    unsigned size = sizeof mod;
    if (ReadRegistryValue(key, "LorvaMod", &mod, &size, nyx::os::HKEY_CURRENT_USER) != 0 || mod != 1) return;
    auto* records = static_cast<void**>(nyx::os::librarySymbol(module, "device"));
    if (!records) {
        g_LogFile.WriteText("LorvaMod: the driver has no board records; not applied\r\n");
        return;
    }
    // The range is tested before records[board] is read, as the short-circuit order requires.
    if (board < 0 || board >= kLorvanMaxBoards || !records[board]) {
        g_LogFile.WriteText("LorvaMod: no record of this board; not applied\r\n");
        return;
    }
    // This points into the driver's own memory, so the sum written back below takes effect in the
    // driver directly.
    auto* option = static_cast<unsigned char*>(records[board]) + kDeviceOptionOffset;
    int value = 0;
    std::memcpy(&value, option, 4);
    value += kDeviceOptionAdd;
    std::memcpy(option, &value, 4);
}

// First open stage: binds a driver, opens the board, reads which camera it is and loads the
// matching dialog library. Init relies on the board handle, the codes and the dialog entries left
// here. When INITBOARD or SETUP_CAMERA fails, iBoard becomes -1.
int CKamLorva::PreInit(int board, int index) {
    closeBoard();  // a reopened camera gives its board back before binding anew
    iBoard = board;
    iCamIndex = index;
    bDriverBound = false;
    if (LoadDriver2()) {
        // Only a probe for an older library beside the newer one: it is freed at once, the warning
        // goes to the log, and the binding stays with the newer driver.
        if (void* old = LoadDllLogged("lorvan")) {
            for (const char* line : kOldDriverBlock) g_LogFile.WriteText(line);
            nyx::os::freeLibrary(old);
        }
        bDriverBound = true;
    } else {
        bDriverBound = LoadDriver();
    }
    // Past this test a real camera has a bound table, so the calls below use pTable without a
    // check. The demo camera may go on without one.
    if (!bDriverBound && !bDemo) {
        g_LogFile.WriteText("Lorvan.dll not found. Can't init Lorvanta!\r\n");
        g_LogFile.WriteText(board::kStarLine);
        return board::kDriverMissing;
    }
    bRunning = 0;
    if (bDemo) return PreInitDemo();

    int r = LoadConvertLibraries();
    if (r != 0) {
        ReportError(r, "Error in PreInit/LoadConvertLibs!\r\n", 0);
        iBoard = -1;
        return r;
    }
    r = pTable->INITBOARD(iBoard, &hBoard);
    if (r != 0) {
        ReportError(r, "Error in PreInit/INITBOARDSEN!", 0);
        iBoard = -1;
        g_LogFile.WriteText(board::kStarLine);
        return r;
    }
    // Placed between INITBOARD and SETUP_CAMERA so the option is already in the board's record
    // when the camera is set up.
    applyLorvaMod(DriverModule, iBoard, iCamIndex);
    r = pTable->SETUP_CAMERA(hBoard);
    if (r != 0) {
        ReportError(r, "Error in PreInit/SETUPCAMERA!\r\n", 0);
        iBoard = -1;
        return r;
    }
    char line[64];
    std::snprintf(line, sizeof line, "Found a Lorvanta/Mirux Pro at Board %d\r\n", iBoard);
    g_LogFile.WriteText(line);

    // Rebuilt on each open because a buffer is made with the board handle, the module and the
    // buffer kind of this binding. The loop variable is a reference, so the new object lands in
    // the array.
    for (CCamBuffer*& b : pCamBuf) {
        delete b;
        b = new CCamBuffer(hBoard, DriverModule, iBufferKind);
    }
    unsigned char param[48] = {};
    // The result is kept until the end: the remaining setup still runs, and a failed dialog
    // library answers -1 in its place. The zeroed record makes fields the driver did not write
    // read as 0.
    const int paramResult = pTable->GET_CAM_PARAM(hBoard, param);
    iCamNumber = intAt(param, 28);
    dwSerialNumber = iCamNumber;
    iSensorCode = intAt(param, 24);
    iModelCode = intAt(param, 20);
    iCamModel = iModelCode;
    iCamVariant = iSensorCode;
    iPixelRate = 16000000;
    // Even sensor codes count as colour except 10, 32 and 34: 8 gives 1, while 9 and 10 give 0.
    iColor = (iSensorCode % 2 == 0 && iSensorCode != 10 && iSensorCode != 32 && iSensorCode != 34) ? 1 : 0;
    InitConvertRanges();
    if (!LoadDialogLib()) return -1;
    return paramResult;
}

// Second open stage, to be called after PreInit. It starts the dialog, reads the settings, starts
// the acquisition thread and then sizes the buffers.
int CKamLorva::Init(std::uint8_t mode) {
    if (iCamIndex < 0 || iCamIndex > 3) return board::kBadCameraIndex;
    char key[32], lut[40];
    std::snprintf(key, sizeof key, "Lorvanta %d", iCamIndex);
    std::snprintf(lut, sizeof lut, "Lorvanta %d\\LUT", iCamIndex);
    if (bDemo) {
        LoadDisplaySettings(key, lut);
        return 0;
    }
    if (!pTable) return board::kDriverMissing;
    // Every return from here on has to set this back to 0, the early error returns included.
    bInitializing = 1;
    // Only model 5 with a non-zero mode adds 256 to the board number: board 2 is passed as 258.
    const int number = iBoard + ((mode && iModelCode == 5) ? 256 : 0);
    auto init = reinterpret_cast<PFN_LORVDLG_INIT_DIALOG_CAM_EXT>(pDialogFn[0]);
    if (!init) {
        bInitializing = 0;
        return board::kDialogMissing;
    }
    if (init(number, DriverModule) != 0) {
        bInitializing = 0;
        return board::kDriverMissing;
    }
    SetValues2Cam(0, 0);
    int r = getsettings(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr);
    if (r != 0) {
        bInitializing = 0;
        return r;
    }
    // Set before the thread starts. An existing thread is kept, so a repeated Init does not start
    // a second one.
    bThreadRun = 1;
    if (!pThread) StartAcquisitionThread(THREAD_PRIORITY_TIME_CRITICAL, true);

    unsigned char param[48] = {};
    r = pTable->GET_CAM_PARAM(hBoard, param);
    // The thread already runs at this point; after a failure here it goes on until CloseCam or the
    // destructor ends it.
    if (r != 0) {
        bInitializing = 0;
        return r;
    }
    iCamNumber = intAt(param, 28);
    if (mode) iCamIndex = iCamNumber;
    iActWidth = intAt(param, 32);
    iActHeight = intAt(param, 36);
    // The maximum has to be known before the two calls below, because SetBuffer computes its size
    // from it. ReloadSize allocates only when the size differs from the one just stored, so
    // SetBuffer(0) covers the unchanged case.
    iMaxWidth = iActWidth;
    iMaxHeight = iActHeight;
    iUnitsX = units(iActWidth);
    iUnitsY = units(iActHeight);
    GetNLDoubleShutter();
    ReloadSize();
    SetBuffer(0);
    LoadDisplaySettings(key, lut);
    bInitializing = 0;
    return 0;
}

// The thread is ended and joined before anything it uses can go.
int CKamLorva::CloseCam() {
    // The board itself stays open: closeBoard runs later, from the next PreInit or from the
    // destructor.
    char key[32], lut[40];
    std::snprintf(key, sizeof key, "Lorvanta %d", iCamIndex);
    std::snprintf(lut, sizeof lut, "Lorvanta %d\\LUT", iCamIndex);
    SaveDisplaySettings(key, lut);
    EndAcquisitionThread();
    return 0;
}

// Returns at once for the demo camera or without an open board, so a second call does nothing. The
// run is stopped and the buffers leave the driver's list before they are deleted, and the board is
// closed last because the earlier steps still depend on it. The destructor ends the acquisition
// thread beforehand, since that thread uses the same buffers.
void CKamLorva::closeBoard() {
    if (!pTable || bDemo || !hBoard) return;
    pTable->STOP_COC(hBoard, 0);
    for (CCamBuffer*& b : pCamBuf) {
        if (!b) continue;
        b->RemoveFromList();
        b->Free();
        delete b;
        b = nullptr;
    }
    if (DialogModule) {
        auto close = reinterpret_cast<PFN_LORVDLG_CLOSE_DIALOG_CAM>(pDialogFn[2]);
        if (close) close(iBoard);
    }
    pTable->CLOSEBOARD(&hBoard);
    hBoard = nullptr;
}

int CKamLorva::GetStatus(int* state, int* electronicsTemp, int* sensorTemp, int* fourth) {
    if (state) *state = 0;
    if (fourth) *fourth = 0;
    if (bDemo) {
        if (electronicsTemp) *electronicsTemp = 23;
        if (sensorTemp) *sensorTemp = -12;
        return 0;
    }
    if (!pTable || !hBoard) return board::kDriverMissing;
    // Zeroed so that a failed call does not hand out stack contents. The temperatures are written
    // whatever the result, so the caller has to look at the returned code before using them.
    unsigned char values[36] = {};
    const int r = pTable->GET_CAM_VALUES(hBoard, values);
    if (electronicsTemp) *electronicsTemp = intAt(values, 12);
    if (sensorTemp) *sensorTemp = intAt(values, 8);
    return r;
}

// The log file is made for the user's group only (never writable by
// everybody); an existing one keeps its contents.
int CKamLorva::SetLogging(DWORD flags) {
    dwLogFlags = flags;
    // With this bit the flags are only remembered; neither driver's logging is touched.
    if (flags & 0x40000000u) return 0;
    if (lorva::olderTableHasInitBoard()) {
        SetDriverLogging("lornt", "Lorvanta.log", (flags & 0x2u) ? 1 : 0);
        return 0;
    }
    char folder[260] = {};
    CLogFile::GetLogFolder(folder, sizeof folder);
    const std::string log = std::string(folder) + "Lor_Van.log";
    if (flags & 0x2u) {
        CLogFile::CreateSharedFile(log);
        const std::string ini = std::string(folder) + "Lor_Van_param.ini";
        char value[64] = "0x0000FFFF";
        IniReadString(ini.c_str(), "Logging", "LOGGING", value, sizeof value);
        // Writes back the value just read, so the ini file holds the key afterwards.
        IniWriteString(ini.c_str(), "Logging", "LOGGING", value);
    }
    // Handled after the creation above, so with both bits set the log is removed last and the
    // stored flags end at 0. The older driver's branch has returned before this.
    if (flags & 0x80000000u) {
        std::remove(log.c_str());
        dwLogFlags = 0;
    }
    return 0;
}

void CKamLorva::InitConvertRanges() {
    CreateConverters();
    // The records of both halves start as their converters are set up.
    for (int h = 0; h < 2; ++h) {
        stConvBW[h].ReadFromConverter(hConvBW[h]);
        stConvColor[h].ReadFromConverter(hConvColor[h]);
        dLastMaxBW[h] = stConvBW[h].stRead.stDisplay.iMax;
        dLastMaxColor[h] = stConvColor[h].stRead.stDisplay.iMax;
        stConvBW[h].Commit();
        stConvColor[h].Commit();
    }
}

// Works out the byte size of the largest image and passes it to the base class. Since it uses the
// maximum and not the current size, a smaller region still fits.
std::uint8_t CKamLorva::SetBuffer(std::uint8_t keep) {
    bBusy = 1;
    // Two bytes a pixel, multiplied in 64 bits: 1280 x 1024 gives 2621440, doubled to 5242880 for
    // the models below. A size of 40000 x 40000 would overflow an int and is capped at 2147483647,
    // because the base class takes an int.
    long long size = 2LL * iMaxWidth * iMaxHeight;
    if (iModelCode == 1 || iModelCode == 5 || iModelCode == 7 || iModelCode == 8) size *= 2;
    if (size > 0x7FFFFFFFLL) size = 0x7FFFFFFFLL;
    if (bDemo) {
        // the demo buffer is the only image memory: the base allocates none
        if (!bSizeFixed && !keep && !setDemoBuffer()) {
            bBusy = 0;
            return 0;
        }
        bBusy = 0;
        return CKamBase::SetBuffer(1, static_cast<int>(size));
    }
    if (pDemoBuffer) {
        // The pointers into the demo image are cleared under the pixel lock before the memory is
        // freed, so a reader holding that lock does not find a freed image.
        std::lock_guard<std::mutex> lock(csPixel);
        if (stActImage.pixels == pDemoBuffer) stActImage.pixels = nullptr;
        if (pImageBase == pDemoBuffer) pImageBase = nullptr;
        std::free(pDemoBuffer);
        pDemoBuffer = nullptr;
    }
    bBusy = 0;
    return CKamBase::SetBuffer(keep, static_cast<int>(size));
}

// The maxima only grow: a width of 1600 against a maximum of 1280 raises the width alone. Clearing
// bSizeFixed lets the demo camera allocate its image anew.
int CKamLorva::ResizeBuffers(int keep) {
    if (iActWidth > iMaxWidth || iActHeight > iMaxHeight) {
        bSizeFixed = 0;
        if (iActWidth > iMaxWidth) iMaxWidth = iActWidth;
        if (iActHeight > iMaxHeight) iMaxHeight = iActHeight;
    }
    return SetBuffer(static_cast<std::uint8_t>(keep));
}

// A 0 can mean no board, a failed query, an unchanged size or a failed SetBuffer, so it does not
// tell an error from nothing to do. The demo camera takes its maximum as the size.
std::uint8_t CKamLorva::ReloadSize() {
    int w = iMaxWidth, h = iMaxHeight;
    if (!bDemo) {
        if (!pTable || !hBoard) return 0;
        int sw = 0, sh = 0, bits = 0;
        if (pTable->GETSIZES(hBoard, &sw, &sh, &w, &h, &bits) != 0) return 0;
    }
    if (w == iActWidth && h == iActHeight) return 0;
    iActWidth = w;
    iActHeight = h;
    bSizeChanged = 1;
    return SetBuffer(0);
}

// Gives the sensor's full size, not the current image size, which GETSIZES returns in w and h. The
// outputs are written even when the driver reports an error.
int CKamLorva::getccdsize(int* pixels, int* width, int* height) {
    if (!pTable || !hBoard) return board::kDriverMissing;
    int sw = 0, sh = 0, w = 0, h = 0, bits = 0;
    const int r = pTable->GETSIZES(hBoard, &sw, &sh, &w, &h, &bits);
    if (width) *width = sw;
    if (height) *height = sh;
    if (pixels) *pixels = sw * sh;
    return r;
}
