// CKamTest: a camera class on the camera base for tests. Each virtual
// operation records its call (name, arguments, timing text) and answers from
// a script: per operation a queue of answers, then a standing default
// (result 0, outputs untouched). An answer may run an action on the camera
// before it returns (set bRunning, signal an event, ...). Calls may come
// from any thread.
//
// The camera base's members that tests read or set are public here.
#pragma once

#include "camera/kambase.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace nyx::test {

// A test scripts answers, lets the code under test call the virtual operations, and then reads the
// log. The using lines below add no members: they open the base's own, so a value written by a
// test is the one the base code works with. m_lock covers only the log and the script, not those
// base members, so a test that changes them while another thread runs must use whatever locking
// the base expects.
class CKamTest : public CKamBase {
public:
    // What one call gives back. For CamReady, outs {7, 1} puts 7 into imageNumber and 1 into
    // repeat; outs {7} leaves repeat as it was.
    struct Answer {
        int result = 0;
        // Output values in the operation's argument order; missing ones leave
        // the outputs untouched (null output pointers are skipped).
        std::vector<std::int64_t> outs;
        // Text outputs: the timing text of getsettings/testcoc, the error
        // text of GetErrorText (copied truncated to the caller's size).
        std::string text;
        // Runs on the calling thread after the call is logged and with m_lock free, so it may
        // script further answers or call operations. The outputs are written afterwards, so where
        // both set the same variable, outs wins. In a default answer it runs at each call the
        // default serves.
        std::function<void(CKamTest&)> action;
    };
    // One logged call. It holds copies of the values, so it stays valid after ClearCalls() and
    // after the caller's variables are gone, except that ConvertImage logs a bare address.
    struct Call {
        // The method's name, spelled as the operation passes it to take(). Script() and
        // SetDefault() don't check names, so an answer under a misspelled one is stored and never
        // used.
        std::string op;
        std::vector<std::int64_t> args;  // input values (outputs as given on entry, 0 for null)
        // testcoc also logs the timing text it was given on entry here; getsettings leaves it
        // empty, as its timing is output only.
        std::string text;                // timing text of setcoc/setdialogcam
    };

    CKamTest() = default;
    // Answers still queued are dropped without a report, so a test that needs all of them used has
    // to compare CallCount().
    ~CKamTest() override = default;

    // Queues an answer for the next call of op.
    void Script(const std::string& op, Answer answer);
    // The answer for op once its queue is empty.
    void SetDefault(const std::string& op, Answer answer);
    // A snapshot in the order in which the calls got the lock, which across threads is the order
    // of logging.
    std::vector<Call> Calls() const;
    // Keeps the logged order; a name that was never called gives an empty list.
    std::vector<Call> Calls(const std::string& op) const;
    // Counts the calls since the last ClearCalls(), including those made by actions.
    int CallCount(const std::string& op) const;
    void ClearCalls();

    // ---- virtual operations ----------------------------------------------
    int IsRecordStopEventMode() override;
    // Logs no arguments, since all four pointers are outputs; outs follows the parameter order.
    int GetStatus(int* state, int* cameraTemp, int* sensorTemp, int* powerTemp) override;
    int GetDialogCam() override;
    int ConvertImage(ImageRecord* image) override;
    int PreStartCam(int startFlags, int firstIndex, int currentIndex, int lastIndex) override;
    int StopCam(int* out) override;
    // args holds imageNumber on entry, bufferIndex and timedOut. repeat is output only, so its
    // entry value is not logged.
    int CamReady(int* imageNumber, int bufferIndex, std::uint8_t timedOut, std::uint8_t* repeat) override;
    int StartCam() override;
    // segment goes both ways: its entry value is args[0], and outs[0] replaces it.
    int RestartRecInNextSegment(int* segment, int query, int waitMs) override;
    int GetActNumPicAndCamState(int* valid, int* maximum, int* inSegment, int* state, int* option) override;
    // Has no output pointers: outs[0] and outs[1] go into iActWidth and iActHeight, and with empty
    // outs the size stays as it is.
    std::uint8_t ReloadSize() override;
    // timing is logged as the call's text and not in args, so the numbers close up: binVert is
    // args[7], gain args[8], value11 args[9] and value12 args[10].
    int setcoc(int mode, int trigger, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
               const char* timing, int gain, int value11, int value12) override;
    // Without trigger the positions are one lower than in setcoc: gain is args[7] and value11
    // args[8].
    int setdialogcam(int mode, int roiX1, int roiX2, int roiY1, int roiY2, int binHorz, int binVert,
                     const char* timing, int gain, int value11) override;
    // Logs only mode and trigger as inputs, although eleven numbers can be written back. There is
    // no size parameter, so timing must have room for CamSettingSet::kTimingSize characters.
    int getsettings(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                    int* binVert, char* timing, int* gain, int* value11, int* value12) override;
    // Logs all eleven numbers as they were on entry, then writes back through the same pointers,
    // so a script can play a camera that corrects the settings. With outs {0, 0, 5} only mode,
    // trigger and roiX1 change. A timing that is not null must be a terminated string on entry.
    int testcoc(int* mode, int* trigger, int* roiX1, int* roiX2, int* roiY1, int* roiY2, int* binHorz,
                int* binVert, char* timing, int timingSize, int* gain, int* value11, int* value12) override;
    int SetValues2Cam(int value1, int value2) override;
    // Without a scripted text the buffer gets a made-up one with the code in hex, so code 255
    // reads "Test camera error ff". The return value is still the answer's result.
    int GetErrorText(int code, char* buffer, int size) override;
    int GetExposureRangeNs(std::int64_t* minimum, std::int64_t* maximum) override;
    // Both values go both ways: the entry values are logged and outs may replace them, so a script
    // can imitate rounding to what the camera can do.
    int SetExposureDelayNs(std::int64_t* delay, std::int64_t* exposure) override;

    // ---- the camera base's state, open to tests ---------------------------
    using CKamBase::iKamType;
    using CKamBase::iCamModel;
    using CKamBase::iCamVariant;
    using CKamBase::dwSerialNumber;
    using CKamBase::iBoard;
    using CKamBase::iCamNumber;
    using CKamBase::iCamIndex;
    using CKamBase::strCamName;
    using CKamBase::strTypeName;
    using CKamBase::strComment;
    using CKamBase::iNumCameras;
    using CKamBase::iNumCameras2;
    using CKamBase::stReqSettings;
    using CKamBase::stCamSettings;
    using CKamBase::iActWidth;
    using CKamBase::iActHeight;
    using CKamBase::iBitDepth;
    using CKamBase::iAlignUpper;
    using CKamBase::iFormatBits;
    using CKamBase::iFormatAlignUpper;
    using CKamBase::iColor;
    using CKamBase::wColorPattern;
    using CKamBase::bDoubleImage;
    using CKamBase::bFileImage;
    using CKamBase::bFileDoubleImage;
    using CKamBase::stActImage;
    using CKamBase::pImageBase;
    using CKamBase::iActIndex;
    using CKamBase::strOverlay;
    using CKamBase::bOptionFlag;
    using CKamBase::pThread;
    using CKamBase::bThreadRun;
    using CKamBase::bRunning;
    using CKamBase::bThreadParked;
    using CKamBase::mxMutex;
    using CKamBase::hBufEvent;
    using CKamBase::hWakeEvent;
    using CKamBase::csPixel;
    using CKamBase::hWndMain;
    using CKamBase::bWaitTrigger;
    using CKamBase::iDisplayRate;
    using CKamBase::iReplayStep;
    using CKamBase::bReplayAdvance;
    using CKamBase::stSetImageStatus;
    using CKamBase::stImageStatus;
    using CKamBase::stStopStatus;
    using CKamBase::iSuspendCount;
    using CKamBase::iLockWaiters;
    using CKamBase::bReplay;
    using CKamBase::bTestMode;
    using CKamBase::bMedianMode;
    using CKamBase::bDemo;
    using CKamBase::pCamBuf;
    using CKamBase::stRecDesc;
    using CKamBase::bRecorderInvalid;
    using CKamBase::bRecorderDirty;
    using CKamBase::iAvgCount;
    using CKamBase::stAvgSum;
    using CKamBase::stAvgImage;
    using CKamBase::pRunAvg;
    using CKamBase::stRefImage;
    using CKamBase::iMathFunction;
    using CKamBase::iMathOffset;
    using CKamBase::stDecompImage;
    using CKamBase::stWorkImage;
    using CKamBase::stDispImage;
    using CKamBase::hDibBW;
    using CKamBase::hDibBWA;
    using CKamBase::hDibBWB;
    using CKamBase::hDibColor;
    using CKamBase::hDibColorA;
    using CKamBase::hDibColorB;
    using CKamBase::pBitsBW;
    using CKamBase::pBitsBWA;
    using CKamBase::pBitsBWB;
    using CKamBase::pBitsColor;
    using CKamBase::pBitsColorA;
    using CKamBase::pBitsColorB;
    using CKamBase::bShowBW;
    using CKamBase::bShowColor;
    using CKamBase::iDisplayOptions;
    using CKamBase::iColorInterpolation;
    using CKamBase::bUseCamNumber;
    using CKamBase::bDialogOpen;
    using CKamBase::bConvDlgOpenBW;
    using CKamBase::bConvDlgOpenColor;
    using CKamBase::bConvertPending;
    using CKamBase::bExportOption1;
    using CKamBase::bExportOption2;
    using CKamBase::dExportQuality;
    using CKamBase::iOptionValue;
    using CKamBase::dColorMatrix;
    using CKamBase::iSensorParam;
    using CKamBase::iRecFileType;
    using CKamBase::iRecSlots;
    using CKamBase::iMeasureMode;
    using CKamBase::bFftOn;
    using CKamBase::bDarkSubtract;
    using CKamBase::bHannWindow;
    using CKamBase::bFftColumns;
    using CKamBase::bFftAverageLines;
    using CKamBase::bPixelStats;
    using CKamBase::bWriteMedianFile;
    using CKamBase::bRecTakenOver;
    using CKamBase::bNoPreviewSegment;
    using CKamBase::bFlip;
    using CKamBase::bMirror;
    using CKamBase::bRotLeft;
    using CKamBase::bRotRight;
    using CKamBase::WaitWhileSuspended;
    using CKamBase::WakeSuspended;
    using CKamBase::StartAcquisitionThread;
    using CKamBase::EndAcquisitionThread;
    using CKamBase::iNextBuffer;
    using CKamBase::iTimeoutCount;
    using CKamBase::pExtLock;
    using CKamBase::bNoYield;
    using CKamBase::bOneImage;
    using CKamBase::bDirectRecord;
    using CKamBase::bRecord;
    using CKamBase::bProcessImages;
    using CKamBase::bBufferBusy;
    using CKamBase::bBuffersSet;
    using CKamBase::palDisplay;
    using CKamBase::rcAutoRange;
    using CKamBase::iAvgShift;
    using CKamBase::bRunAvgRestart;
    using CKamBase::iRunAvgWidth;
    using CKamBase::iRunAvgHeight;
    using CKamBase::iUseRecorderHolder;
    using CKamBase::iStopPosition;
    using CKamBase::dImagesPerSec;
    using CKamBase::iFirstIndex;
    using CKamBase::bOneShot;
    using CKamBase::bAcquireRef;
    using CKamBase::bMathOn;
    using CKamBase::bPreview;
    using CKamBase::bFlowRecord;
    using CKamBase::bRunAvg;
    using CKamBase::bContAutoRange;
    using CKamBase::bTestOption;
    using CKamBase::bReverse;
    using CKamBase::bThreaded;
    using CKamBase::bPreviewNoLock;
    using CKamBase::bPolledShot;
    using CKamBase::iReplayDir;
    using CKamBase::bEmergencyReset;
    using CKamBase::iCompressionMode;
    using CKamBase::strRecBase;
    using CKamBase::ptCursor;
    using CKamBase::iCursorValue;
    using CKamBase::iCursorRGB;
    using CKamBase::stActRoi;
    using CKamBase::qwImageExposureNs;
    using CKamBase::nAvgPixels;
    using CKamBase::CursorPos;

private:
    // Records the call and takes its answer (action already run).
    Answer take(const std::string& op, std::vector<std::int64_t> args, const char* text = nullptr);

    // Mutable so that the const readers can lock it. It is not recursive, so code holding it must
    // not call a public method of the script or the log.
    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
    // The queues by operation name. An entry stays after its last answer is taken, so an empty
    // queue counts the same as none.
    std::map<std::string, std::deque<Answer>> m_script;
    // Standing answers by operation name, used when the queue has nothing left and never used up.
    std::map<std::string, Answer> m_defaults;
};

}  // namespace nyx::test
