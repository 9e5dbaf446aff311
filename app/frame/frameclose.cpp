// Closing the frame: the unsaved-recording question, settings, windows and cameras.
#include "frame/mainframe.h"
#include "frame/frametrace.h"

#include "camera/memdistribution.h"
#include "drivers/board/kamslot.h"
#include "os/prompt.h"
#include "services/gui/extmsgbox.h"
#include "windows/camwinanz.h"

void ApplyEditedComments(int numSlots, const std::uint8_t* present,
                         const std::function<bool(int, std::string&)>& editedComment,
                         const std::function<void(int, const std::string&)>& setComment) {
    for (int cam = 0; cam < numSlots && cam < MainFrameState::kSlots; ++cam) {
        if (!present[cam]) continue;
        std::string text;  // fresh for every camera: nothing carries over
        if (editedComment(cam, text)) setComment(cam, text);
    }
}

bool CMainFrame::OnClose() {
    FRAME_TRACE();
    if (scanRunning_) {  // the scan holds the slots: the close follows its end
        closeAfterScan_ = true;
        return false;
    }
    // A preview, a recording or a replay ends before the cameras go: a camera
    // left recording would go on overwriting what it holds, and the images of
    // a stopped recording count as unsaved for the question below.
    if (previewRunning || recording || replaying) {
        if (const nyx::qt::CommandHandler* stop = commands_.handler(ID_STOP_RECORDER)) (*stop)(ID_STOP_RECORDER);
        // A camera still finishing after its record-stop event holds a recording too.
        if (recording && preserveLastRecord) MarkRecordingUnsaved();
    }
    StopRunsBeforeClose(-1);  // a preview or single acquisition still running ends here
    if (recordUnsaved && preserveLastRecord) {
        askingClose_ = true;
        const int answer = ExtMessageBox("Last record is not saved! Really close?",
                                         EMB_NOYES | EMB_ICONQUESTION | EMB_CHECKBOX, 0, this);
        askingClose_ = false;
        if (answer & kExtMsgCheckId) {
            preserveLastRecord = 0;
            ExtMessageBox("This option can be re-enabled in the options dialog.", EMB_OK | EMB_ICONINFORMATION, 0,
                          this);
        }
        if ((answer & ~kExtMsgCheckId) == nyx::os::IDNO) return false;
    }
    if (!startupAbandoned) SaveSettings();
    if (memDistribution) memDistribution->StopBusyDialog();
    continuousRun = 0;
    ReleaseImageWindowsAtClose();
    CloseSettingsViewAtClose();
    CloseCameras();
    demoMode = 0;
    return true;
}

void CMainFrame::CloseCameras() {
    CloseHotPixelDialog();  // it reads a camera's image
    // a read-out an image window still has queued would read a slot that is gone
    for (int c = 0; c < kSlots; ++c)
        for (int ch = 0; ch < 2; ++ch)
            for (CCamWinAnz* w : {bwWindows[c][ch], colorWindows[c][ch]})
                if (IsLiveChild(w)) w->StopPixelReadout();
    for (int cam = 0; cam < numSlots && cam < kSlots; ++cam) {
        CKamSlot* slot = camSlots[cam];
        if (!slot) continue;
        try {
            if (camPresent[cam] || demoMode) {
                if (replaying) {
                    int stopped = 0;
                    slot->StopCam(&stopped);
                }
                camPresent[cam] = 0;
                slot->SetLogging(0x40000000);  // the program closes
                slot->CloseCam();              // a failure changes nothing here
            }
            delete slot;
        } catch (...) {
            // shut-down goes on
        }
        camSlots[cam] = nullptr;
    }
}
