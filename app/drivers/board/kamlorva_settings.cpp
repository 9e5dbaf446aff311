// CKamLorva: the setting set between the camera base, the driver and the
// model's dialog library; the dialog; region of interest; exposure.
//
// The stored set is stCamSettings (what the camera was last given or read
// back); stReqSettings is the last set setcoc was asked for, and
// stRunSettings the camera's set at the last run's start.
#include "drivers/board/kamlorva.h"

#include "drivers/board/boardcodes.h"
#include "formats/textmodule.h"
#include "drivers/board/kamlorva_table.h"
#include "os/hwnd.h"
#include "os/mutex.h"
#include "os/prompt.h"
#include "services/logfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kDialogMessage = 0x80980001u;  // WM_CAMERA_DIALOG in the high half
// getsettings ends the stored timing text at this index, so at most 390 characters of it stay; the
// value must remain below CamSettingSet::kTimingSize.
constexpr int kTableCut = 390;
// Slots of pDialogFn. Each use casts its slot to that entry's own signature, so renumbering a slot
// without moving its pointer would call a function with the wrong arguments.
enum { kInit, kOpen, kClose, kSet, kGet, kStatus, kLock };

// dst must hold kTimingSize bytes. A null source becomes an empty text, and a longer one is cut
// but still terminated.
void copyTable(char* dst, const char* src) {
    std::snprintf(dst, CamSettingSet::kTimingSize, "%s", src ? src : "");
}

// True for the one named code, or when all the bits of 0xC0003003 are set, whatever the others
// are: 0xC0103003 passes, 0x80003003 does not because bit 30 is missing. The cast keeps the mask
// test in unsigned arithmetic, as such codes are negative ints.
bool valuesChanged(int r) {
    return r == kLorvanValuesChanged || (static_cast<unsigned>(r) & 0xC0003003u) == 0xC0003003u;
}

}  // namespace

// Prints stCamSettings and not an argument, so a caller must store its set before logging it.
void CKamLorva::logSet(const char* what) {
    const CamSettingSet& s = stCamSettings;
    char line[700];
    std::snprintf(line, sizeof line,
                  "CKamLorva::%s: ch %d, mode %x, trig %x, roix %d roix2 %d, roiy %d roiy2 %d hbin %d vbin %d table %s "
                  "gain %d\r\n",
                  what, iBoard, s.iMode, s.iTrigger, s.iRoiX1, s.iRoiX2, s.iRoiY1, s.iRoiY2, s.iBinHorz, s.iBinVert,
                  s.szTiming, s.iGain);
    g_LogFile.WriteText(line);
}

// SET_DIALOG_CAM with a set; 0x80104003 without the dialog library.
static int toDialog(void* fn, int board, const CamSettingSet& s) {
    auto set = reinterpret_cast<PFN_LORVDLG_SET_DIALOG_CAM>(fn);
    if (!set) return board::kDialogMissing;
    // The library gets its own copy of the text, so the caller's const set stays as it was
    // whatever the call does with the buffer.
    char table[CamSettingSet::kTimingSize];
    copyTable(table, s.szTiming);
    return set(board, s.iMode, s.iTrigger, s.iRoiX1, s.iRoiX2, s.iRoiY1, s.iRoiY2, s.iBinHorz, s.iBinVert, table);
}

// Takes no lock itself: setcoc and SetValues2Cam both hold mxMutex around it. Gain and the two
// extra values are not part of the driver call, and stCamSettings is left to the caller.
int CKamLorva::programSet(const CamSettingSet& s) {
    if (!pTable || !hBoard) return board::kDriverMissing;
    char table[CamSettingSet::kTimingSize];
    copyTable(table, s.szTiming);
    return pTable->SET_COC(hBoard, s.iMode, s.iTrigger, s.iRoiX1, s.iRoiX2, s.iRoiY1, s.iRoiY2, s.iBinHorz,
                           s.iBinVert, table);
}

// Compares, programs the camera under the mutex, then tells the dialog, and stores the set last.
// Once the camera has accepted the set, a GUI-thread caller gets the dialog library's code as the
// result, if that library is there.
int CKamLorva::setcoc(int mode, int trigger, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
                      const char* timing, int gain, int value11, int value12) {
    CamSettingSet n{};
    n.Assign(mode, trigger, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, timing, gain, value11, value12);
    const CamSettingSet& c = stCamSettings;
    // An unchanged set returns before the mutex, the driver or the dialog is touched. Gain and the
    // extra values count too, though programSet does not send them. Since getsettings zeroes
    // iValue11 and iValue12 in the stored set, a nonzero value passed for either after a read-back
    // counts as a change.
    if (c.iMode == n.iMode && c.iTrigger == n.iTrigger && c.iRoiX1 == n.iRoiX1 && c.iRoiX2 == n.iRoiX2 &&
        c.iRoiY1 == n.iRoiY1 && c.iRoiY2 == n.iRoiY2 && c.iBinHorz == n.iBinHorz && c.iBinVert == n.iBinVert &&
        c.iGain == n.iGain && c.iValue11 == n.iValue11 && c.iValue12 == n.iValue12 &&
        std::strcmp(c.szTiming, n.szTiming) == 0)
        return 0;

    // The acquisition thread (a flow file's entries) touches no dialog and
    // raises no box: a failure reaches the user as a notice posted to the
    // GUI thread, and the dialog learns the set when the run stops.
    const bool worker = onAcquisitionThread();
    // Called for its side effect: it clears bDialogOpen when the library reports the dialog as
    // closed.
    if (!worker) GetDialogCam();
    // On a timeout the mutex is not owned, so this path must not release it; nothing has been
    // programmed or stored yet.
    if (mxMutex->wait(800) == WAIT_TIMEOUT) return -1;
    int r = programSet(n);
    if (r != 0) {
        char line[80];
        std::snprintf(line, sizeof line, "CKamLorva::setcoc/SETCOC error %x\r\n", static_cast<unsigned>(r));
        g_LogFile.WriteText(line);
    }
    // Released before any message box, which waits for the user: other callers give up on this
    // mutex after 800 ms.
    mxMutex->release();
    if (r != 0) {
        // In a running double-image preview the error goes to the log only. bDoubleImage still
        // describes the previous set here, as it is refreshed further down.
        if (!(bPreview && bRunning && bDoubleImage)) {
            char text[80];
            std::snprintf(text, sizeof text, "Error %d in SETCOC!\n\rTry to restart program.", r);
            if (worker) {
                nyx::os::PromptRequest notice;
                notice.kind = nyx::os::PromptKind::Notice;
                notice.text = text;
                notice.style = nyx::os::MB_OK | nyx::os::MB_ICONERROR;
                notice.fromWorker = true;
                nyx::os::prompt(notice);
            } else {
                nyx::os::messageBox(text, "", nyx::os::MB_OK | nyx::os::MB_ICONERROR);
            }
        }
    } else if (worker) {
        bDialogPending = 1;
    } else if (pDialogFn[kSet]) {
        r = toDialog(pDialogFn[kSet], iBoard, n);
        if (r != 0) {
            char line[80];
            std::snprintf(line, sizeof line, "CKamLorva::setcoc/SETDIALOGCAM error %x\r\n", static_cast<unsigned>(r));
            g_LogFile.WriteText(line);
        }
    }
    // Must come before the two assignments: outside demo mode it reads the camera back into
    // stCamSettings through getsettings. In the other order the read-back, with its zeroed extra
    // values, would replace the set stored here.
    GetNLDoubleShutter();
    stCamSettings = n;
    stReqSettings = n;
    logSet("setcoc");
    return r;
}

// Has two sources. With -1 in both mode and trigger it hands out the last run's set, once there is
// one; otherwise it reads the camera, which also overwrites stCamSettings. Callers that need only
// some values pass null for the rest.
int CKamLorva::getsettings(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                           int* binVert, char* timing, int* gain, int* value11, int* value12) {
    CamSettingSet& s = stCamSettings;
    int r = 0;
    // the run's set; before the first run the camera is asked below
    if (mode && trigger && *mode == -1 && *trigger == -1 && bRunSettingsTaken) {
        // This path reads memory only: neither the driver nor stCamSettings is touched. A timing
        // buffer passed in must hold kTimingSize bytes.
        const CamSettingSet& q = stRunSettings;
        *mode = q.iMode;
        *trigger = q.iTrigger;
        if (roiX1) *roiX1 = q.iRoiX1;
        if (roiX2) *roiX2 = q.iRoiX2;
        if (roiY1) *roiY1 = q.iRoiY1;
        if (roiY2) *roiY2 = q.iRoiY2;
        if (binHorz) *binHorz = q.iBinHorz;
        if (binVert) *binVert = q.iBinVert;
        if (timing) std::snprintf(timing, CamSettingSet::kTimingSize, "%s", q.szTiming);
        if (gain) *gain = q.iGain;
        if (value11) *value11 = q.iValue11;
        if (value12) *value12 = q.iValue12;
        return 0;
    }
    // Demo mode needs no driver: the stored mode, trigger, region and binning are handed out as
    // they stand, with gain set to 0.
    if (!bDemo) {
        if (!pTable || !hBoard) return board::kDriverMissing;
        // The driver writes straight into the stored set, so the text is terminated by hand before
        // anything reads it as a string.
        r = pTable->GET_COC_SETTING(hBoard, &s.iMode, &s.iTrigger, &s.iRoiX1, &s.iRoiX2, &s.iRoiY1, &s.iRoiY2,
                                    &s.iBinHorz, &s.iBinVert, s.szTiming, CamSettingSet::kTimingSize);
        s.szTiming[CamSettingSet::kTimingSize - 1] = '\0';
        char line[80];
        if (r != 0) {
            std::snprintf(line, sizeof line, "CKamLorva::getsettings/GETSETTINGS error %x\r\n", static_cast<unsigned>(r));
            g_LogFile.WriteText(line);
        }
        // The gain is the four bytes at offset 32 of the record. memcpy reads them without
        // alignment trouble, and the zeroed buffer gives gain 0 if the call writes nothing.
        unsigned char record[64] = {};
        r = pTable->GET_CAM_SETTINGS(hBoard, record);
        std::memcpy(&s.iGain, record + 32, 4);
        if (r != 0) {
            std::snprintf(line, sizeof line, "CKamLorva::getsettings/GETCAMSETTINGS error %x\r\n",
                          static_cast<unsigned>(r));
            g_LogFile.WriteText(line);
        }
    } else {
        s.iGain = 0;
    }
    s.iValue11 = 0;
    s.iValue12 = 0;
    s.szTiming[kTableCut] = '\0';
    s.CopyTo(mode, trigger, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, timing, gain, value11, value12);
    logSet("getsettings");
    return r;
}

// The values go in by pointer and the driver may amend them in place; SetValues2Cam and
// SetExposureDelayNs go on with the amended ones. The last three arguments are ignored, so gain
// and the extra values come back unchanged.
int CKamLorva::testcoc(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                       int* binVert, char* timing, int timingSize, int*, int*, int*) {
    if (!pTable || !hBoard) return board::kDriverMissing;
    // The length tells the driver how much room timing has, so timingSize must not exceed the real
    // buffer.
    int length = std::min(timingSize, static_cast<int>(CamSettingSet::kTimingSize));
    const int r =
        pTable->TEST_COC(hBoard, mode, trigger, roiX1, roiX2, roiY1, roiY2, binHorz, binVert, timing, &length);
    if (r != 0) {
        char line[80];
        std::snprintf(line, sizeof line, "CKamLorva::testcoc/TESTCOC error %x\r\n", static_cast<unsigned>(r));
        g_LogFile.WriteText(line);
    }
    return r;
}

// The trigger mode is not among the arguments: the stored set's goes along.
int CKamLorva::setdialogcam(int mode, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
                            const char* timing, int, int) {
    // Works on a copy: only the dialog sees these values, while the camera and stCamSettings keep
    // theirs. The two last arguments are unused.
    CamSettingSet s = stCamSettings;
    s.iMode = mode;
    s.iRoiX1 = roiX1;
    s.iRoiX2 = roiX2;
    s.iRoiY1 = roiY1;
    s.iRoiY2 = roiY2;
    s.iBinHorz = binHorz;
    s.iBinVert = binVert;
    copyTable(s.szTiming, timing);
    return toDialog(pDialogFn[kSet], iBoard, s);
}

// Carries the dialog's values to the camera: read them into stCamSettings, let testcoc check them,
// then stop the run, program the set and restart if a run was on. Neither argument is used.
int CKamLorva::SetValues2Cam(int, int) {
    CamSettingSet& s = stCamSettings;
    int answer = board::kDialogMissing;
    char line[80];
    // Without the library the stored set stays as it is and goes through the steps below.
    if (auto get = reinterpret_cast<PFN_LORVDLG_GET_DIALOG_CAM>(pDialogFn[kGet])) {
        answer = get(iBoard, &s.iMode, &s.iTrigger, &s.iRoiX1, &s.iRoiX2, &s.iRoiY1, &s.iRoiY2, &s.iBinHorz,
                     &s.iBinVert, s.szTiming);
        s.szTiming[CamSettingSet::kTimingSize - 1] = '\0';
    }
    if (answer != 0) {
        std::snprintf(line, sizeof line, "CKamLorva::SetValues2Cam/GETDIALOGCAM error %x\r\n",
                      static_cast<unsigned>(answer));
        g_LogFile.WriteText(line);
    }
    const int t = testcoc(&s.iMode, &s.iTrigger, &s.iRoiX1, &s.iRoiX2, &s.iRoiY1, &s.iRoiY2, &s.iBinHorz,
                          &s.iBinVert, s.szTiming, CamSettingSet::kTimingSize, &s.iGain, &s.iValue11, &s.iValue12);
    if (t != 0) {
        std::snprintf(line, sizeof line, "CKamLorva::SetValues2Cam/testcoc error %x\r\n", static_cast<unsigned>(t));
        g_LogFile.WriteText(line);
        // The test has altered the values, so the dialog is given the amended set and shows what
        // the camera is about to get.
        if (valuesChanged(t)) toDialog(pDialogFn[kSet], iBoard, s);
    }
    if (mxMutex->wait(800) == WAIT_TIMEOUT) return -1;
    // Read before StopCam, which may change bRunning. The mutex stays held from here through the
    // restart, so a setcoc on another thread cannot program the camera in between.
    const bool wasRunning = bRunning != 0;
    // Stays set across both StopCam and restartRun, so it must be cleared only after the restart.
    bInternalStop = 1;
    int stopped = 0;
    StopCam(&stopped);
    answer += programSet(s);
    if (answer != 0) {
        std::snprintf(line, sizeof line, "CKamLorva::SetValues2Cam/SETCOC error %x\r\n", static_cast<unsigned>(answer));
        g_LogFile.WriteText(line);
    }
    // Runs before the restart so that bDoubleImage fits the new mode when the run begins; outside
    // demo mode it also refreshes stCamSettings from the camera.
    GetNLDoubleShutter();
    if (wasRunning) restartRun();
    bInternalStop = 0;
    mxMutex->release();
    logSet("SetValues2Cam");
    return answer;
}

// Returns the library's first status number, or 0 without the library. A 0 clears bDialogOpen, but
// a nonzero number does not set it; only OpenDialog does.
int CKamLorva::GetDialogCam() {
    auto status = reinterpret_cast<PFN_LORVDLG_STATUS_DIALOG_CAM>(pDialogFn[kStatus]);
    int first = 0, second = 0;
    if (status) status(iBoard, &first, &second);
    if (first == 0) bDialogOpen = 0;
    return first;
}

int CKamLorva::OpenDialog() {
    bDialogOpen = 1;
    const char* channel = g_TextModule.pszChannel ? g_TextModule.pszChannel : "";
    char title[128];
    // With several cameras the title carries a number counted from 1, so iCamIndex 1 shows as 2.
    // With one camera the channel text runs straight into "Control", and any space between them
    // must come from that text.
    if (iNumCameras > 1)
        std::snprintf(title, sizeof title, "%s %d Control", channel, (bUseCamNumber ? iCamNumber : iCamIndex) + 1);
    else
        std::snprintf(title, sizeof title, "%sControl", channel);
    auto open = reinterpret_cast<PFN_LORVDLG_OPEN_DIALOG_CAM>(pDialogFn[kOpen]);
    if (!open) return 0;
    // The application's main window is the parent until hWndMain has been set.
    HWND parent = hWndMain.load() ? hWndMain.load() : nyx::os::mainWindow();
    return open(iBoard, parent, kDialogMessage, title);
}

int CKamLorva::CloseDialog() {
    bDialogOpen = 0;
    auto close = reinterpret_cast<PFN_LORVDLG_CLOSE_DIALOG_CAM>(pDialogFn[kClose]);
    return close ? close(iBoard) : 0;
}

// The slot at index must hold a function taking the board and one int, because the cast is the
// same for any index.
int CKamLorva::dialogNumberCall(int index, int value) {
    auto lock = reinterpret_cast<PFN_LORVDLG_LOCK_DIALOG_CAM>(pDialogFn[index]);
    return lock ? lock(iBoard, value) : board::kDialogMissing;
}

// Locking and unlocking share one library entry; the value 1 or 0 tells them apart.
int CKamLorva::LockDialog() { return dialogNumberCall(kLock, 1); }
int CKamLorva::UnlockDialog() { return dialogNumberCall(kLock, 0); }

// Unlike GetDialogCam it leaves bDialogOpen alone and reports a missing library as an error, with
// both outputs untouched.
int CKamLorva::GetDialogStatus(int* status, int* second) {
    auto fn = reinterpret_cast<PFN_LORVDLG_STATUS_DIALOG_CAM>(pDialogFn[kStatus]);
    if (!fn) return board::kDialogMissing;
    return fn(iBoard, status, second);
}

// Double images for (0x20000, 1), (0x10000, 1), (0x20000, 5), and on models
// 7 and 8 for 0x90000.
static bool doubleImageMode(int model, int mode) {
    // Only bits 16 to 19 and the lowest four bits decide; those between are ignored. Mode 0x20031
    // gives 0x20000 and 1, so it is a double-image mode, while 0x10005 is not.
    const int high = mode & 0xF0000, low = mode & 0xF;
    if ((high == 0x20000 && low == 1) || (high == 0x10000 && low == 1) || (high == 0x20000 && low == 5)) return true;
    return (model == 7 || model == 8) && high == 0x90000;
}

// Sets bDoubleImage from the mode the camera reports, or from the file's flag in demo mode. If the
// read fails, the flag keeps its former value.
int CKamLorva::GetNLDoubleShutter() {
    if (bDemo) {
        bDoubleImage = bFileDoubleImage;
        return 0;
    }
    int mode = 0;
    // The null trigger rules out the run-set branch of getsettings, so the mode comes from the
    // camera.
    const int r = getsettings(&mode, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
    if (r != 0) return r;
    bDoubleImage = doubleImageMode(iModelCode, mode) ? 1 : 0;
    return 0;
}

// Takes pixel coordinates in the displayed orientation and programs them as units of 32 pixels
// counted from 1. A negative value in any of the four selects the full sensor.
int CKamLorva::SetNewROI(int x1, int x2, int y1, int y2) {
    if (!bDemo && (!pTable || !hBoard)) return board::kDriverMissing;
    int mode = 0, trigger = 0, ox1 = 0, ox2 = 0, oy1 = 0, oy2 = 0, hb = 1, vb = 1;
    char table[CamSettingSet::kTimingSize] = {};
    // Mode, trigger, binning and table are read first because SET_COC takes a whole set; they go
    // back unchanged around the new region.
    int r = getsettings(&mode, &trigger, &ox1, &ox2, &oy1, &oy2, &hb, &vb, table, nullptr, nullptr, nullptr);
    if (r != 0) return r;
    if (x1 < 0 || x2 < 0 || y1 < 0 || y2 < 0) {
        x1 = 1;
        x2 = iUnitsX;
        y1 = 1;
        y2 = iUnitsY;
    } else {
        x1 /= 32;
        x2 /= 32;
        y1 /= 32;
        y2 /= 32;
        // Mirroring swaps the edges as well as reflecting them, so that x1 stays the lower one.
        // With 40 units, pixels 32 to 640 give units 1 to 20, which become 21 to 40.
        if (bMirror) {
            const int a = iUnitsX + 1 - x2, b = iUnitsX + 1 - x1;
            x1 = a;
            x2 = b;
        }
        if (bFlip) {
            const int a = iUnitsY + 1 - y2, b = iUnitsY + 1 - y1;
            y1 = a;
            y2 = b;
        }
        // Clamped after mirroring because a pixel below 32 divides to 0: unmirrored that is raised
        // to 1, mirrored it has become iUnitsX + 1 and is cut to iUnitsX.
        x1 = std::max(x1, 1);
        y1 = std::max(y1, 1);
        x2 = std::min(x2, iUnitsX);
        y2 = std::min(y2, iUnitsY);
    }
    // Demo mode passes the check at the top without a driver, so the pointers are tested again
    // before the call.
    if (!pTable || !hBoard) return board::kDriverMissing;
    r = pTable->SET_COC(hBoard, mode, trigger, x1, x2, y1, y2, hb, vb, table);
    // The dialog learns the region only once the camera has accepted it; having no dialog library
    // is not an error here.
    if (r == 0 && pDialogFn[kSet]) {
        r = reinterpret_cast<PFN_LORVDLG_SET_DIALOG_CAM>(pDialogFn[kSet])(iBoard, mode, trigger, x1, x2, y1, y2, hb,
                                                                          vb, table);
    }
    return r;
}

// The way back from SetNewROI: the region's origin in displayed pixels, counted from 0.
// Unmirrored, unit 3 gives 64. Mirrored with 40 units, a region of 21 to 40 gives (40 - 40) * 32 =
// 0, the left edge on screen.
void CKamLorva::GetOldROIInPix(int* x, int* y, int* binHorz, int* binVert) {
    int mode = 0, trigger = 0, x1 = 1, x2 = 1, y1 = 1, y2 = 1, hb = 1, vb = 1;
    getsettings(&mode, &trigger, &x1, &x2, &y1, &y2, &hb, &vb, nullptr, nullptr, nullptr, nullptr);
    if (x) *x = bMirror ? (iUnitsX - x2) * 32 : x1 * 32 - 32;
    if (y) *y = bFlip ? (iUnitsY - y2) * 32 : y1 * 32 - 32;
    if (binHorz) *binHorz = hb;
    if (binVert) *binVert = vb;
}

// Writes both times into a one-line table, delay first, in whole milliseconds: 2500000 ns becomes
// 2. The set is tested on a local copy and then programmed through setcoc. With either pointer
// null nothing is done.
int CKamLorva::SetExposureDelayNs(std::int64_t* delay, std::int64_t* exposure) {
    if (!delay || !exposure) return 0;
    const CamSettingSet before = stCamSettings;
    CamSettingSet s = before;
    std::snprintf(s.szTiming, sizeof s.szTiming, "%d, %d,-1,-1\n\r", static_cast<int>(*delay / 1000000),
                  static_cast<int>(*exposure / 1000000));
    const int t = testcoc(&s.iMode, &s.iTrigger, &s.iRoiX1, &s.iRoiX2, &s.iRoiY1, &s.iRoiY2, &s.iBinHorz,
                          &s.iBinVert, s.szTiming, CamSettingSet::kTimingSize, &s.iGain, &s.iValue11, &s.iValue12);
    if (t != 0) {
        int d = 0, e = 0;
        // The test may have rewritten the table, so the caller gets the times now in it: "5,
        // 20,-1,-1" gives 5000000 and 20000000 ns. If two numbers cannot be read, the caller's
        // values stay.
        if (std::sscanf(s.szTiming, "%d,%d", &d, &e) == 2) {
            *delay = static_cast<std::int64_t>(d) * 1000000;
            *exposure = static_cast<std::int64_t>(e) * 1000000;
        }
    }
    // setcoc's unchanged-set test is made against the set as it stood
    // before: the camera and the dialog get the new table.
    stCamSettings = before;
    setcoc(s.iMode, s.iTrigger, s.iRoiX1, s.iRoiX2, s.iRoiY1, s.iRoiY2, s.iBinHorz, s.iBinVert, s.szTiming, s.iGain,
           s.iValue11, s.iValue12);
    logSet("SetExposureDelayNs");
    return 0;
}

// Reads the times from the camera and also keeps them in qwImageExposureNs and qwDelayNs, so it is
// useful even with null pointers. In demo mode both are 0.
int CKamLorva::GetExposureDelayNs(std::int64_t* delay, std::int64_t* exposure) {
    unsigned char values[36] = {};
    int r = 0;
    if (!bDemo) {
        if (!pTable || !hBoard) return board::kDriverMissing;
        r = pTable->GET_CAM_VALUES(hBoard, values);
    }
    float e = 0, d = 0;
    // Exposure is the float at offset 24 and delay the one at 32, which ends exactly at the
    // buffer's 36 bytes.
    std::memcpy(&e, values + 24, 4);
    std::memcpy(&d, values + 32, 4);
    // The fraction is dropped before scaling: 12.7 becomes 12 and then 12000 ns.
    std::int64_t exp = static_cast<std::int64_t>(e) * 1000;
    std::int64_t del = static_cast<std::int64_t>(d) * 1000;
    // A test of one bit, not of the whole mode field: 0x90000 contains 0x10000 and doubles the
    // exposure, 0x20000 does not. The mode is the stored one, as the camera is not asked for it
    // here.
    if (iModelCode != 1 && iModelCode != 5 && (stCamSettings.iMode & 0x10000)) exp *= 2;
    qwImageExposureNs = exp;
    qwDelayNs = del;
    if (exposure) *exposure = exp;
    if (delay) *delay = del;
    return r;
}
