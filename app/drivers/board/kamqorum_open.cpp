// CKamQorum: construction, the two open stages, closing, destruction and the
// settings tool window's operations.
#include "drivers/board/kamqorum.h"

#include "camera/cambuffer.h"
#include "drivers/board/boardcodes.h"
#include "drivers/board/qorumdialog.h"
#include "drivers/board/qorumdriver.h"
#include "formats/textmodule.h"
#include "os/files.h"
#include "os/folders.h"
#include "os/hwnd.h"
#include "os/library.h"
#include "os/mutex.h"
#include "qt/clock.h"
#include "qt/message.h"
#include "services/logfile.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <string>

using board::kBadCameraIndex;
using board::kDriverMissing;

namespace {

// Takes a camera from construction to a running acquisition thread and back. The constructor binds
// the driver, PreInit opens the board and reads what it can do, and Init, which needs that open
// board, builds the tool window, reads the sizes, prepares the buffers and starts the thread.
// CloseCam undoes only the thread and the window; the board handle lives on until the destructor
// or another PreInit closes it. The window operations and GetStatus work on pDialog, hDialog and
// hBoard, and cope with these being null.
constexpr int kNoBoardFound = -4;

void logLineKamqorumOpen(const char* text) { g_LogFile.WriteText(text); }

// With sub null the key is "Brevisto 0" for index 0; with "LUT" it is "Brevisto 0\LUT". The first
// format has no %s, so snprintf ignores the extra argument.
std::string keyName(int index, const char* sub) {
    char key[40];
    std::snprintf(key, sizeof key, sub ? "Brevisto %d\\%s" : "Brevisto %d", index, sub ? sub : "");
    return key;
}

}  // namespace

CKamQorum::CKamQorum() {
    std::snprintf(strCamName, sizeof strCamName, "%s", "NYX Brevisto");
    strTypeName = "Brevisto";
    // Records whether this object holds a place in the shared driver table. The destructor relies
    // on it to release exactly what was bound, and PreInit, Init and GetStatus test it before any
    // driver call.
    bDriverBound = LoadDriver();
    if (bDriverBound) LoadConvertLibraries();
    bRunning = 0;
    bThreadRun = 0;
    iKamType = KAM_QORUM;
    iSensorParam = 30;
}

// The order matters: the thread ends first because it uses the board and the buffers, then the
// buffers go, then the board, then the binding, and the library last.
CKamQorum::~CKamQorum() {
    EndAcquisitionThread();
    if (bDriverBound) {
        const qorum::DriverTable& d = qorum::driver();
        if (hBoard) {
            d.STOP_CAMERA(hBoard);
            nyx::qt::clock().sleepMs(100);
        }
        // The buffers were created with the board handle and the module, so they are taken off the
        // list and freed while both are still valid.
        for (CCamBuffer*& b : pCamBuf) {
            if (!b) continue;
            b->RemoveFromList();
            b->Free();
            delete b;
            b = nullptr;
        }
        if (hBoard) d.CLOSEBOARD(&hBoard);
        hBoard = nullptr;
        // Comes after the last use of d, which refers to the shared table and may be emptied here,
        // and before the module is unloaded, so the table does not keep pointers into it.
        qorum::releaseDriver();
    }
    board::freeModule(DriverModule);
    delete pDialog;
    pDialog = nullptr;
}

int CKamQorum::PreInit(int board, int index) {
    iBoard = board;
    iCamIndex = index;
    if (!bDriverBound) {
        logLineKamqorumOpen("QORUM.dll not found. Can't init Brevisto!\r\n");
        logLineKamqorumOpen(board::kStarLine);
        return kDriverMissing;
    }
    const qorum::DriverTable& d = qorum::driver();
    if (hBoard) d.CLOSEBOARD(&hBoard);  // a second first stage opens the board anew
    hBoard = nullptr;
    const int r = d.INITBOARD(board, &hBoard);
    // Every result except -4 gets the version block, so the versions are in the log for other
    // INITBOARD failures too.
    if (r != kNoBoardFound) {
        // The version block, once per log: nothing when every text is there.
        std::string texts[6];
        bool all = true;
        for (int c = 1; c <= 6; ++c) {
            char text[100] = "";
            char line[140];
            if (d.READVERSION(hBoard, c, text, sizeof text) == 0) {
                text[sizeof text - 1] = '\0';
                std::snprintf(line, sizeof line, "%s\r\n", text);
            } else {
                std::snprintf(line, sizeof line, "Device %d not found.\r\n", c);
            }
            texts[c - 1] = line;
            // One text not yet in the log is enough to write the whole block again, with all six
            // lines.
            if (!g_LogFile.Contains(line)) all = false;
        }
        if (!all) {
            char line[400];
            std::snprintf(line, sizeof line, "Brevisto Versions (Board %d)\r\n", board);
            logLineKamqorumOpen(line);
            char version[128];
            const std::string lib = nyx::os::libraryPath(DriverModule);
            if (GetDllVersion(lib.c_str(), nullptr, nullptr, nullptr, version, sizeof version) == 0) {
                std::snprintf(line, sizeof line, "Qorum.dll Version String %s\r\n", version);
                logLineKamqorumOpen(line);
            }
            const std::string sys = nyx::os::systemDir();
            const struct {
                std::string file;
                const char* format;
            } files[] = {{sys + "/qorumz.vxd", "Qorumz.vxd Version String %s\r\n"},
                         {sys + "/drivers/qorum.sys", "Qorum.sys Version String %s\r\n"},
                         {sys + "/drivers/qorwdm.sys", "Qorwdm.sys Version String %s\r\n"},
                         {sys + "/drivers/qorwdm2k.sys", "Qorwdm2k.sys Version String %s\r\n"}};
            // A file whose version cannot be read is passed over without a log line.
            for (const auto& f : files) {
                if (GetDllVersion(f.file.c_str(), nullptr, nullptr, nullptr, version, sizeof version) == 0) {
                    std::snprintf(line, sizeof line, f.format, version);
                    logLineKamqorumOpen(line);
                }
            }
            for (const std::string& t : texts) logLineKamqorumOpen(t.c_str());
        }
    }
    if (r != 0) {
        ReportError(r, "Error in PreInit/INITBOARD!", 0);
        logLineKamqorumOpen(board::kStarLine);
        // Clearing the handle makes a later Init answer kDriverMissing and keeps the destructor
        // from stopping or closing a board that did not open.
        iBoard = -1;
        hBoard = nullptr;
        return r;
    }
    char line[60];
    std::snprintf(line, sizeof line, "Found a Brevisto at Board %d\r\n", board);
    logLineKamqorumOpen(line);
    // Each buffer is built with the board handle, so a repeated PreInit must replace them to match
    // the newly opened board.
    for (CCamBuffer*& b : pCamBuf) {
        delete b;
        b = new CCamBuffer(hBoard, DriverModule, KAM_QORUM);
    }

    int v13 = 0, v14 = 0;
    d.GETBOARDVAL(hBoard, 13, &v13);
    d.GETBOARDVAL(hBoard, 14, &v14);
    // Example: value 13 of 0x0201 sets both flags, by bit 0 here and by 0x0200 under the mask
    // 0xFF00 below. Value 14 of 17 is odd and so means a colour sensor; 16 does not.
    bCanDoubleImage = (v13 & 1) ? 1 : 0;
    bColorSensor = (v14 & 1) ? 1 : 0;
    iColor = bColorSensor;
    d.GETBOARDVAL(hBoard, 13, &v13);
    bCanAutoExposure = (v13 & 0xFF00) ? 1 : 0;
    iCameraType = v14;
    iCamVariant = v14;
    // The last test is strictly greater: type 72 falls through to 16000000, while 73 gets
    // 20000000.
    if (v14 == 8 || v14 == 9 || v14 == 16 || v14 == 17 || v14 > 72) iPixelRate = 20000000;
    else if (v14 == 48) iPixelRate = 8000000;
    else iPixelRate = 16000000;

    // This result is what PreInit returns, so a non-zero answer can also mean that only the
    // temperature read failed; the board is open and the buffers exist by then.
    const int t = d.READTEMPERATURE(hBoard, &iTemperature);
    iTemperature2 = iTemperature;
    iCamNumber = -1;
    dwSerialNumber = 0;
    iCamModel = 8;
    CreateConverters();
    return t;
}

// Ignores its argument. The camera index must be 0 to 3 and is checked before the driver and the
// board.
int CKamQorum::Init(int) {
    if (iCamIndex < 0 || iCamIndex > 3) return kBadCameraIndex;
    if (!bDriverBound || !hBoard) return kDriverMissing;
    const qorum::DriverTable& d = qorum::driver();
    // Stays set while sizes and buffers change; each return below has to clear it again.
    bBufferBusy = 1;
    const int row = g_TextModule.iRow;
    // The tool window needs the program's GUI; a host without one has none.
    if (row >= 0 && row <= 2 && !pDialog && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QWidget* main = qobject_cast<QWidget*>(nyx::qt::objectOf(nyx::os::mainWindow()));
        QorumDialogCamera cam;
        cam.index = iCamIndex;
        cam.cameraType = iCameraType;
        cam.doubleImage = bCanDoubleImage != 0;
        cam.autoExposure = bCanAutoExposure != 0;
        // The callbacks capture this, so the window must not outlive the camera. If GetStatus
        // fails it leaves temperature alone, and the window is given 0.
        cam.temperature = [this] {
            int colour = 0, temperature = 0, a = 0, b = 0;
            GetStatus(&colour, &temperature, &a, &b);
            return temperature;
        };
        cam.sensorSize = [this](int& w, int& h) {
            int pixels = 0;
            getccdsize(&pixels, &w, &h);
        };
        pDialog = new CQorumDialog(main, cam);
        pDialog->Create();
        pDialog->hide();
        if (main) main->show();
        hDialog = nyx::qt::handleOf(pDialog);
        SetValues2Cam(0, 0);
    }

    int sw = 0, sh = 0, w = 0, h = 0, bits = 0;
    const int r = d.GETSIZES(hBoard, &sw, &sh, &w, &h, &bits);
    if (r != 0) {
        bBufferBusy = 0;
        return r;
    }
    // The first pair is the full sensor, which also becomes the allocated maximum below; the
    // second pair is the current image size.
    iSensorWidth = sw;
    iSensorHeight = sh;
    iActWidth = w;
    iActHeight = h;
    iBitDepth = bits;
    char line[80];
    std::snprintf(line, sizeof line, " Max X: %d Max Y: %d\r\n", sw, sh);
    logLineKamqorumOpen(line);

    ReloadSize();
    SetBuffer(0);
    // Set before the thread is started, and after ReloadSize and SetBuffer, so the thread begins
    // with sizes and buffers in place. A thread that already exists is kept.
    bThreadRun = 1;
    bRunning = 0;
    if (!pThread) StartAcquisitionThread(THREAD_PRIORITY_TIME_CRITICAL, true);

    iMaxWidth = iSensorWidth;
    iMaxHeight = iSensorHeight;
    LoadDisplaySettings(keyName(iCamIndex, nullptr).c_str(), keyName(iCamIndex, "LUT").c_str());
    for (int half = 0; half < 2; ++half) {
        // A half without a converter skips the read, but its settings are committed all the same.
        if (hConvBW[half]) stConvBW[half].ReadFromConverter(hConvBW[half]);
        stConvBW[half].Commit();
        if (hConvColor[half]) stConvColor[half].ReadFromConverter(hConvColor[half]);
        stConvColor[half].Commit();
    }
    iCamNumber = -1;
    bBufferBusy = 0;
    return 0;
}

int CKamQorum::CloseCam() {
    // Uses the same two keys that Init loads from, so the display settings return at the next
    // open. Without a board nothing is saved.
    if (hBoard) SaveDisplaySettings(keyName(iCamIndex, nullptr).c_str(), keyName(iCamIndex, "LUT").c_str());
    // The thread ends before anything it uses can go.
    EndAcquisitionThread();
    delete pDialog;
    // Init builds a window only while pDialog is null, and GetDialogStatus reports 0 once hDialog
    // is null.
    pDialog = nullptr;
    hDialog = nullptr;
    return 0;
}

// ---- the tool window -----------------------------------------------------------

int CKamQorum::OpenDialog() {
    if (!pDialog) return kDriverMissing;
    bDialogOpen = 1;
    const char* channel = g_TextModule.pszChannel ? g_TextModule.pszChannel : "Camera";
    char title[80];
    if (iNumCameras < 2) {
        std::snprintf(title, sizeof title, "%sControl", channel);
    } else {
        // Numbers shown to the user start at 1: with the fallback channel name and camera index 1
        // the title is "Camera 2 Control".
        const int number = (bUseCamNumber ? iCamNumber : iCamIndex) + 1;
        std::snprintf(title, sizeof title, "%s %d Control", channel, number);
    }
    pDialog->setWindowTitle(QString::fromUtf8(title));
    pDialog->show();
    return 0;
}

int CKamQorum::CloseDialog() {
    bDialogOpen = 0;
    if (pDialog) pDialog->hide();
    return 0;
}

int CKamQorum::LockDialog() {
    return pDialog ? pDialog->Lock(bPreview != 0) : 0;
}

int CKamQorum::UnlockDialog() {
    if (pDialog) pDialog->Unlock();
    return 0;
}

int CKamQorum::GetDialogStatus(int* status, int* second) {
    // Setting bit 0 keeps the status non-zero whenever the window exists, even if the part of the
    // handle that fits an int is 0. A handle of 0x1234 is reported as 0x1235.
    if (status) *status = hDialog ? static_cast<int>(reinterpret_cast<std::uintptr_t>(hDialog) | 1u) : 0;
    if (second) *second = 0;
    return 1;
}

int CKamQorum::GetDialogCam() {
    // Asks the window itself, so bDialogOpen is corrected if the window was hidden other than
    // through CloseDialog.
    bDialogOpen = (pDialog && pDialog->isVisible()) ? 1 : 0;
    return bDialogOpen;
}

// Any pointer may be null. The colour flag and the two zeros are written even without a board; the
// temperature is written only after a successful read, so callers should preset it.
int CKamQorum::GetStatus(int* colour, int* temperature, int* third, int* fourth) {
    if (colour) *colour = bColorSensor;
    if (third) *third = 0;
    if (fourth) *fourth = 0;
    if (!bDriverBound || !hBoard) return kDriverMissing;
    int t = 0;
    const int r = qorum::driver().READTEMPERATURE(hBoard, &t);
    if (r == 0 && temperature) *temperature = t;
    return r;
}
