// One walk through a camera's recorder, as every command that reads image
// after image of it walks (save and export of a sequence, Export File, the
// image browser's page): the image shown is held and shown again on every
// way out (through, Esc, a failed read, a refused file, a full disk), so that
// the image on screen, the recorder bar's number and what the next save
// writes agree; a failure is told once, with its reason, after the loop has
// ended and the image is back; the progress bar, the wait cursor, the busy
// phase and Esc are the loop's (SequenceLoop). A command supplies only what
// differs: which image, which writer, what it tells.
#pragma once

#include "commands/seqshared.h"

#include <memory>
#include <string>

class CMainFrame;
class CKamSlot;

namespace velmora_seq {

class RecorderWalk {
public:
    enum class Kind {
        Loop,   // the loop's bar, cursor and busy phase from now on
        Brief,  // a walk over before the user could press a key: the image shown held only
        Quiet,  // as Brief, and the image comes back without telling the frame (a window
                // that draws the recorder's images itself and shows its own)
    };
    // A walk through `camera`'s recorder over `total` images of the range, `step` apart.
    RecorderWalk(CMainFrame& frame, int camera, int total, int step = 1, Kind kind = Kind::Loop);
    ~RecorderWalk() { Finish(); }
    RecorderWalk(const RecorderWalk&) = delete;
    RecorderWalk& operator=(const RecorderWalk&) = delete;

    CKamSlot* slot() const { return slot_; }
    // Esc was pressed: the image in hand is the last one.
    bool Escaped() const { return loop_ && loop_->Escaped(); }
    // Before an image: the progress for the `done` images, pending messages (Esc among them).
    void Show(int done) {
        if (loop_) loop_->Show(done);
    }
    void Step() {
        if (loop_) loop_->Step();
    }
    // A question during the walk: the arrow cursor.
    void CursorOff() {
        if (loop_) loop_->CursorOff();
    }

    // Makes recorder image `index` (from 0) the current image with the read
    // flags; false when it could not be read: the walk then fails with the
    // camera's reason ("Camera %d: %s!", also logged), and the caller stops.
    bool Read(int index, int flags);
    // The display conversion of recorder image `index` (the 8-bit forms).
    void ShowImage(int index, int flags);

    // The failure the walk tells in its one box (the first one given stands).
    void Fail(const std::string& text, unsigned icon);
    bool Failed() const { return !failure_.empty(); }

    // The walk went through (or Esc made its image the last one): afterwards
    // the recorders show their first image ("First Image") instead of the
    // image held.
    void ShowFirstAfter() { firstAfter_ = true; }

    // The loop's bar, cursor and busy phase end; what the command does next
    // (reading its file back, a question) happens with the frame's input back.
    void EndLoop();
    // Ends the loop, shows the image held (or the first one), then the box
    // of a failure. Also on every way out through the destructor.
    void Finish();

private:
    CMainFrame& frame_;
    int camera_;
    CKamSlot* slot_;
    int held_;  // the recorder image shown before the walk
    Kind kind_;
    std::unique_ptr<SequenceLoop> loop_;
    std::string failure_;
    unsigned icon_ = 0;
    bool firstAfter_ = false;
    bool finished_ = false;
};

}  // namespace velmora_seq
