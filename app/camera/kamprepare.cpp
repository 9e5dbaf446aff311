// Start preparation: the start flag word into the mode bytes, the recorder
// range, the first image of the run and the settings the run works with.
#include "camera/kambase.h"
#include "os/clock.h"
#include "os/hwnd.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kOneShot = 0x1;
constexpr int kAcquireRef = 0x2;
constexpr int kMathOn = 0x4;
constexpr int kReplay = 0x8;
constexpr int kRecord = 0x10;
constexpr int kPreview = 0x20;
constexpr int kOneImage = 0x40;
constexpr int kDirectRecord = 0x80;
constexpr int kFlowRecord = 0x100;
constexpr int kRunAvg = 0x200;
constexpr int kContAutoRange = 0x400;
constexpr int kTestMode = 0x800;
constexpr int kTestOption = 0x1000;
constexpr int kReverse = 0x2000;
constexpr int kThreaded = 0x8000;
constexpr int kPreviewNoLock = 0x10000;
constexpr int kMedianMode = 0x20000;

std::uint8_t bit(int flags, int mask) { return (flags & mask) ? 1 : 0; }

}  // namespace

int CKamBase::PrepareStart(int flags, int first, int current, int last) {
    RecorderDesc& active = stRecDesc[REC_DESC_ACTIVE];
    RecorderDesc& files = stRecDesc[REC_DESC_FILES];

    // 1. Per-run values.
    iTestImageCount = 0;
    bReplayWrapped = 0;
    bConvertBusy.clear();
    stSetImageStatus.store(KamStatus{0, 0, 0});
    iMedianLines = 0;
    hWndMain = nyx::os::mainWindow();

    // 2. The mode bytes; every start rewrites all of them.
    bOneShot = bit(flags, kOneShot);
    bAcquireRef = bit(flags, kAcquireRef);
    bMathOn = bit(flags, kMathOn);
    bReplay = bit(flags, kReplay);
    bRecord = bit(flags, kRecord);
    bPreview = bit(flags, kPreview);
    bOneImage = bit(flags, kOneImage);
    bDirectRecord = bit(flags, kDirectRecord);
    bFlowRecord = bit(flags, kFlowRecord);
    bRunAvg = bit(flags, kRunAvg);
    bContAutoRange = bit(flags, kContAutoRange);
    bTestMode = bit(flags, kTestMode);
    bTestOption = bit(flags, kTestOption);
    bReverse = bit(flags, kReverse);
    bThreaded = bit(flags, kThreaded);
    bPreviewNoLock = bit(flags, kPreviewNoLock);
    bMedianMode = bit(flags, kMedianMode);
    const bool replay = bReplay != 0;

    // 3. A run that neither replays nor previews drops the file sources.
    if (!replay && !bPreview) {
        if (files.pFileNames && files.pFileNames != active.pFileNames) delete[] files.pFileNames;
        delete[] active.pFileNames;
        active.pFileNames = nullptr;
        files.pFileNames = nullptr;
        if (active.szSourceFile[0] || files.szSourceFile[0]) mmReader.Close();
        active.szSourceFile[0] = '\0';
        if (iKamType != KAM_VQ4) active = stRecDesc[REC_DESC_RING];
        files.szSourceFile[0] = '\0';
    }

    // 4. Derived values.
    bRunAvgRestart = bRunAvg;
    if (bPreview || replay) bFlowRecord = 0;
    bPolledShot = (bOneImage && !bThreaded) ? 1 : 0;
    iReplayDir = bPreview ? 0 : ((bReverse && replay) ? -1 : 1);

    // 5. The range and the start index.
    if (replay) {
        const int L = active.iLastValid;
        if (static_cast<std::uint32_t>(last) > static_cast<std::uint32_t>(L)) last = L;
        if (first > last) first = last - 1;
        if (current < first) current = first;
        else if (current > last) current = last;
        if (bOneShot) {
            if (bReverse) {
                if (iActIndex <= first) current = last;
            } else if (iActIndex >= last) {
                current = first;
            }
        }
        active.iFirstIndex = first;
        active.iReplayStart = current;
        active.iLastIndex = last;
    } else {
        const int C = active.iEntryCount;
        if (static_cast<std::uint32_t>(last) > static_cast<std::uint32_t>(C - 1)) last = C - 1;
        if (first > last) first = last - 1;
        if (first < 0) first = 0;
        current = first;
        if (bOneImage) current = iActIndex;
        else bRangeEnd = 0;
        active.iStartIndex = current;
        active.iEndIndex = last;
    }

    // 6. The first image of the run.
    iActIndex = bPolledShot ? 0 : current;
    if (!bEmergencyReset && !bOneImage && !bPreview) iActIndex = replay ? active.iReplayStart : 0;
    iFirstIndex = iActIndex;

    // 7. The current image's information.
    std::memset(stActImage.info.szText, 0, sizeof stActImage.info.szText);
    std::memcpy(stActImage.info.szText, strOverlay, std::min(sizeof strOverlay, sizeof stActImage.info.szText) - 1);
    const nyx::os::SystemTime now = nyx::os::localTime();
    stActImage.info.stCaptureTime = ImageTime{now.wYear, now.wMonth,  now.wDayOfWeek, now.wDay,
                                              now.wHour, now.wMinute, now.wSecond,    now.wMilliseconds};

    // 8. Run counters.
    dwRunStartTick = dwRunLastTick = nyx::os::tickCount();
    iRunImageCount = 0;

    // 9. The camera's settings.
    if (!bEmergencyReset) {
        if (!replay && SettingsChanged()) SetValues2Cam(0, 0);
        ReloadSize();
        if (bRecord || bDirectRecord || bOneImage) {
            CamSettingSet& s = stCamSettings;
            getsettings(&s.iMode, &s.iTrigger, &s.iRoiX1, &s.iRoiX2, &s.iRoiY1, &s.iRoiY2, &s.iBinHorz, &s.iBinVert,
                        s.szTiming, &s.iGain, &s.iValue11, &s.iValue12);
            s.szTiming[CamSettingSet::kTimingSize - 1] = '\0';
            // What a flow file's lines replace comes back when the run has
            // ended; a run whose end never came keeps what was kept before it.
            if (bFlowRecord && !bRunKept) {
                KeepRunSettings();
                bRunKept = 1;
            }
        }
    }

    // 10. Size and pattern into the information, copied to the decompressed
    // and the work image.
    stActImage.info.iWidth = iActWidth;
    stActImage.info.iHeight = iActHeight;
    stActImage.info.iColorPattern = wColorPattern;
    if (!replay) {
        stActImage.info.iCompression = iCompressionMode;
        stActImage.info.iCompressionSet = iCompressionMode != 0 ? 1 : 0;
    }
    stDecompImage.info = stActImage.info;
    stWorkImage.info = stActImage.info;

    // 11. Direct recording always runs until stopped; its multi-image file is
    // opened or its list of file names reserved here.
    if (bDirectRecord) {
        iRecImageCount = 0;
        bOneShot = 0;
        PrepareDirectRecord();
    } else {
        bDirectRecState = 0;
    }

    // 12. Averaging buffers of a recording start from zero.
    if (iAvgCount > 1 && bRecord) {
        const std::size_t n = std::min<std::size_t>(
            nAvgPixels, iActWidth > 0 && iActHeight > 0 ? std::size_t(iActWidth) * std::size_t(iActHeight) : 0);
        if (stAvgImage.pixels) std::memset(stAvgImage.pixels, 0, n * 2);
        if (stAvgSum.pixels) std::memset(stAvgSum.pixels, 0, n * 4);
        if (!bEmergencyReset && !bDirectRecord) {
            iRecFileType = 3;
            strRecBase.clear();
        }
    }

    // 13. The camera's colour matrix for both colour conversions.
    if (iColor != 0 && !replay) {
        for (ConvertSettings& settings : stConvColor) {
            for (ConvertParams* params : {&settings.stRead, &settings.stApplied}) {
                std::memcpy(params->stSensor.dColorMatrix, dColorMatrix, sizeof dColorMatrix);
                params->stSensor.iSensorParam = iSensorParam;
            }
        }
    }
    return 0;
}
