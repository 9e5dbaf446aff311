// The steps that close cameras or give the recorder memory a new plan (Close
// camera, Rescan, the re-initialisation after a device change): no run goes
// on in what they free, no recording that was not saved goes without the
// question, and afterwards only the cameras that keep their images count as
// holding a recording not saved.
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "drivers/board/kamslot.h"
#include "os/prompt.h"
#include "qt/clock.h"
#include "services/gui/extmsgbox.h"
#include "services/logfile.h"

namespace {

// How long the cameras may take for the images their record-stop event
// still asks for before a step that frees their memory is given up.
constexpr std::uint64_t kRecordStopEndMs = 20000;

}  // namespace

bool CMainFrame::EndRunsBeforeCamerasGo() {
    // A loop that pumps holds cameras and recorders in its hands (a save or
    // an export, a stop that waits for its cameras, the scan): not now.
    if (sequenceOutputRunning || stoppingCameras || openingWindows || scanRunning_) {
        g_LogFile.WriteText("Cameras busy: the cameras stay as they are.\r\n");
        return false;
    }
    if (directRecording) StopDirectRecording();
    if (recording || replaying) {
        if (const nyx::qt::CommandHandler* stop = commands_.handler(ID_STOP_RECORDER))
            (*stop)(ID_STOP_RECORDER);
        // a camera still finishing after its record-stop event holds a recording too
        if (recording && preserveLastRecord) MarkRecordUnsaved();
    }
    // The images a record-stop event still asks for come in; the run ends with the last of them.
    nyx::qt::Clock& clock = nyx::qt::clock();
    const std::uint64_t start = clock.nowMs();
    while (recording && clock.nowMs() - start < kRecordStopEndMs) {
        PumpMessages();
        clock.sleepMs(10);
    }
    StopRunsBeforeClose(-1);  // the preview, a single acquisition, the queued images
    if (CamerasRunning()) {
        g_LogFile.WriteText("A run did not end: the cameras stay as they are.\r\n");
        return false;
    }
    return true;
}

bool CMainFrame::ConfirmDropRecords(std::uint32_t cameras) {
    if (!preserveLastRecord || !HoldsUnsavedRecord(cameras)) return true;
    const int answer = ExtMessageBox("Last record is not saved! Really close?",
                                     EMB_NOYES | EMB_ICONQUESTION | EMB_CHECKBOX, 0, this);
    if (answer & kExtMsgCheckId) {
        preserveLastRecord = 0;
        ExtMessageBox("This option can be re-enabled in the options dialog.", EMB_OK | EMB_ICONINFORMATION, 0,
                      this);
    }
    return (answer & ~kExtMsgCheckId) != nyx::os::IDNO;
}

void CMainFrame::CamerasGone(std::uint32_t cameras) {
    ForgetUnsavedRecords(cameras);
    for (int c = 0; c < kSlots; ++c) {
        if (!(cameras & (1u << c))) continue;
        ForgetHotPixelList(c);
        ForgetFlowFile(c);
    }
}
