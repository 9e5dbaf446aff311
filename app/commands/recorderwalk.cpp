/*
 * Remembers which recorder image a camera shows while a command reads others, then puts the
 * display back. The constructor notes the slot and the image number, a failed Read stores its text
 * through Fail, and Finish, called directly or by the destructor, restores the image before it
 * opens the box.
 */
#include "commands/recorderwalk.h"

#include "commands/filevalues.h"
#include "drivers/board/kamslot.h"
#include "frame/mainframe.h"
#include "services/gui/extmsgbox.h"
#include "services/logfile.h"

#include <cstdio>

namespace velmora_seq {

RecorderWalk::RecorderWalk(CMainFrame& frame, int camera, int total, int step, Kind kind)
    : frame_(frame),
      camera_(camera),
      slot_(camera >= 0 && camera < CMainFrame::kSlots ? frame.camSlots[camera] : nullptr),
      held_(camera >= 0 && camera < CMainFrame::kSlots ? frame.shownRecImage[camera] : 0),
      kind_(kind) {
    // Brief and Quiet leave loop_ empty, so Show, Step, CursorOff and EndLoop do nothing for them
    // and Escaped stays false.
    if (kind != Kind::Loop) return;
    loop_ = std::make_unique<SequenceLoop>(frame, total);
    loop_->SetStep(step, total);
}

bool RecorderWalk::Read(int index, int flags) {
    if (!slot_) return false;
    // The size counts two bytes per pixel: 640 x 480 asks for 614400.
    const int r = slot_->GetRecorderImage(index, slot_->GetWidth() * slot_->GetHeight() * 2, flags);
    if (r == 0) return true;
    // never the image before under the next number
    char line[400];
    std::snprintf(line, sizeof line, "Camera %d: %s!\r\n", camera_ + 1, velmora_file::ErrorText(r).c_str());
    g_LogFile.WriteText(line);
    Fail(MarkupLiteral(line), EMB_ICONSTOP);
    return false;
}

void RecorderWalk::ShowImage(int index, int flags) {
    if (slot_) slot_->ShowRecorderImage(index, 1, flags);
}

void RecorderWalk::Fail(const std::string& text, unsigned icon) {
    // An empty text is refused because an empty failure_ is what stands for no failure.
    if (!failure_.empty() || text.empty()) return;
    failure_ = text;
    icon_ = icon;
}

void RecorderWalk::EndLoop() {
    if (loop_) loop_->End();
}

void RecorderWalk::Finish() {
    if (finished_) return;
    // Set before the work, so that the destructor's call after an explicit Finish does nothing.
    finished_ = true;
    EndLoop();
    if (firstAfter_ && failure_.empty()) {
        // "First Image" itself: its update rule refuses it while the command runs
        frame_.OnFirstImage();
    } else if (slot_) {
        if (kind_ == Kind::Quiet) {
            // Quiet reads and converts the held image directly, because SetActImage would tell the
            // frame.
            slot_->GetRecorderImage(held_, slot_->GetWidth() * slot_->GetHeight() * 2, 0);
            slot_->Convert(nullptr, 0);
        } else {
            // the camera reads it and tells the frame, which shows it and its number
            frame_.recImageRefresh = 1;
            slot_->SetActImage(held_, 0);
        }
    }
    if (!failure_.empty()) ExtMessageBox(failure_.c_str(), EMB_OK | icon_, 0, &frame_);
}

}  // namespace velmora_seq
