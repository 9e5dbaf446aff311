// The run's life cycle that every camera family shares: prepare, start, each
// image, stop, and what a run leaves behind (the settings its flow file
// replaced given back, its own image count and rate, one stop line).
#include "camera/kambase.h"

#include "os/hwnd.h"
#include "qt/clock.h"
#include "services/logfile.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace {

DWORD runTick() { return nyx::qt::tickCount(); }

}  // namespace

double CKamBase::RunRate(int images, DWORD elapsedMs) {
    if (images < 1 || elapsedMs == 0) return 0.0;
    return 1000.0 * images / static_cast<double>(elapsedMs);
}

std::string CKamBase::RunName() const {
    char name[64];
    std::snprintf(name, sizeof name, "camera %d", iCamIndex);
    return name;
}

void CKamBase::KeepRunSettings() {
    // PrepareStart has just read the set the run starts from
    stRunKept = stCamSettings;
}

int CKamBase::RestoreRunSettings() {
    const CamSettingSet s = stRunKept;
    const int r = setcoc(s.iMode, s.iTrigger, s.iRoiX1, s.iRoiX2, s.iRoiY1, s.iRoiY2, s.iBinHorz, s.iBinVert, s.szTiming,
                         s.iGain, s.iValue11, s.iValue12);
    setdialogcam(s.iMode, s.iRoiX1, s.iRoiX2, s.iRoiY1, s.iRoiY2, s.iBinHorz, s.iBinVert, s.szTiming, s.iGain,
                 s.iValue11);
    return r;
}

int CKamBase::PrepareRun(int flags, int first, int current, int last) {
    // a run whose end was never taken (its start failed) is over now
    bRunOpen = 0;
    // what the recorder shows before the start preparation drops its file
    const RecorderDesc& held = stRecDesc[REC_DESC_ACTIVE];
    std::string heldFile = held.szSourceFile[0] ? std::string(held.szSourceFile) : std::string();
    const std::int32_t heldType = held.iSourceType;
    const int r = PreStartCam(flags, first, current, last);
    bRunGivesBack = bDirectRecord && !bReplay && !bPreview && !heldFile.empty() ? 1 : 0;
    strRunHeldFile = bRunGivesBack ? std::move(heldFile) : std::string();
    iRunHeldType = heldType;
    if (r != 0) {
        // nothing runs: what a flow file's first line replaced comes back at once
        if (bRunKept && !bRunning) {
            bRunKept = 0;
            RestoreRunSettings();
            nyx::os::postMessage(nyx::os::mainWindow(), WM_KAM_SETTINGS, 0, iCamIndex);
        }
        return r;
    }
    if ((bRecord || bDirectRecord || bOneImage) && !bReplay) {
        // the parameter text of what this run stores names its flow file
        bRunFlow = bFlowRecord && !saFlowLines.empty() ? 1 : 0;
        if (bRunFlow) {
            strRunFlowFile = strFlowFile;
            saRunFlowLines = saFlowLines;
        } else {
            strRunFlowFile.clear();
            saRunFlowLines.clear();
        }
    }
    return 0;
}

int CKamBase::StartRun() {
    iRunImageCount = 0;
    iRunImagesElsewhere = 0;
    dwRunStartTick = runTick();
    dwRunImageTick = dwRunStartTick;
    const int r = StartCam();
    bRunOpen = 1;
    return r;
}

int CKamBase::RunImageReady(int* imageNumber, int bufferIndex, std::uint8_t timedOut, std::uint8_t* repeat) {
    const int r = CamReady(imageNumber, bufferIndex, timedOut, repeat);
    // 1 an image, 2 the run's last, 3 an image summed into an average
    if (r == 1 || r == 2 || r == 3) {
        dwRunImageTick = runTick();
        ++iRunImageCount;
    }
    return r;
}

int CKamBase::StopRun(int* out) {
    int local = 0;
    int* deferred = out ? out : &local;
    *deferred = 0;
    const int r = StopCam(deferred);
    // a stop the camera finishes later, or one that could not take the
    // camera, has not ended the run: its end comes with a later stop
    if (*deferred != 0 || bRunning) return r;

    if (bRunKept) {
        bRunKept = 0;
        RestoreRunSettings();
        nyx::os::postMessage(nyx::os::mainWindow(), WM_KAM_SETTINGS, 0, iCamIndex);
    }
    if (std::exchange(bRunGivesBack, std::uint8_t{0}) && iRecImageCount <= 0) {
        // nothing of this direct recording is on disk: the recorder is the file's again
        const std::string file = std::move(strRunHeldFile);
        strRunHeldFile.clear();
        if (SetRecorderFiles(file.c_str(), 0, 0, iRunHeldType) != 0) {
            char line[400];
            std::snprintf(line, sizeof line, "%s: %s could not be shown again after a direct recording.\r\n",
                          RunName().c_str(), file.c_str());
            g_LogFile.WriteText(line);
        }
    }
    if (!bRunOpen.exchange(0)) return r;  // its end was taken by an earlier stop

    int images = iRunImageCount;
    DWORD end = dwRunImageTick;
    if (images == 0 && iRunImagesElsewhere > 0) {
        images = iRunImagesElsewhere;
        end = runTick();
    }
    if (images < 1) {
        // a run that brought no image has no rate, and leaves none of an earlier run standing
        dImagesPerSec = 0.0;
        return r;
    }
    const double rate = RunRate(images, end - dwRunStartTick);
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char line[200];
    std::snprintf(line, sizeof line, "%02d.%02d.%04d %02d:%02d:%02d Stop -> %6.2f Images/sec. in %s.\r\n", t.tm_mday,
                  t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec, rate, RunName().c_str());
    g_LogFile.WriteText(line);
    dImagesPerSec = rate;
    return r;
}

bool CKamBase::GetRunFlowFile(std::string* path, std::vector<std::string>* lines) const {
    if (!bRunFlow) return false;
    if (path) *path = strRunFlowFile;
    if (lines) *lines = saRunFlowLines;
    return true;
}
