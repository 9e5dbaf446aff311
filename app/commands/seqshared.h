// What the recorder sequence commands share inside the frame: the long
// loop's progress bar, wait cursor and busy phase (the string values and
// error texts of the file commands are in filevalues.h).
#pragma once

#include "controls/progressbar.h"
#include "frame/mainframe.h"

#include <QApplication>
#include <QProgressBar>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace velmora_seq {

// Whether a loop's "%d%% complete" text is to be repainted: only when the
// percentage changes, and at most every kPeriod. A small image takes a
// fraction of a millisecond to save, its repaint several times that, and no
// one reads a text that changes faster.
class ProgressTextPace {
public:
    bool Due(int percent) {
        const auto now = std::chrono::steady_clock::now();
        if (percent == shownPercent_ || (shownPercent_ >= 0 && now - shownAt_ < kPeriod)) return false;
        shownPercent_ = percent;
        shownAt_ = now;
        return true;
    }

private:
    int shownPercent_ = -1;
    std::chrono::steady_clock::time_point shownAt_{};
    static constexpr std::chrono::milliseconds kPeriod{40};
};

// When a loop over images hands the GUI its messages: before the first
// image, then at most every kPeriod. A small image takes a fraction of a
// millisecond to save and a message pass (the bar's repaint among it) about
// a quarter of one. Neither the eye nor a hand tells passes apart that come
// faster than this: the bar moves as smoothly, and Esc ends the loop after
// the image in hand when the next pass sees it (at most kPeriod later). The
// "%d%% complete" text changes only at a pass, and only when the percentage
// did.
class LoopPace {
public:
    bool Due() {
        const auto now = std::chrono::steady_clock::now();
        if (passed_ && now - passedAt_ < kPeriod) return false;
        passed_ = true;
        passedAt_ = now;
        return true;
    }
    bool TextDue(int percent) {
        if (percent == shownPercent_) return false;
        shownPercent_ = percent;
        return true;
    }

    static constexpr std::chrono::milliseconds kPeriod{30};

private:
    bool passed_ = false;
    std::chrono::steady_clock::time_point passedAt_{};
    int shownPercent_ = -1;
};

// A loop over images on the GUI thread: the progress bar in pane 0, the wait
// cursor and the frame's busy phase (menus, bars and MDI area off, Esc asks
// the loop to stop, a close waits) from construction to End.
class SequenceLoop {
public:
    SequenceLoop(CMainFrame& frame, int total) : frame_(frame), total_(total > 0 ? total : 1) {
        bar_ = std::make_unique<velmora_controls::CProgressBar>(QStringLiteral("Progress"), 80, kRange, true, 0);
        CMainFrame::PumpMessages();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        busy_ = frame.BeginFileLoop();
        frame.fileLoopState = 1;
    }
    ~SequenceLoop() { End(); }
    // The bar's step: kRange * part / whole.
    void SetStep(int part, int whole) {
        step_ = static_cast<int>(std::int64_t(kRange) * part / (whole > 0 ? whole : 1));
        bar_->SetStep(step_);
    }
    // Before an image: when a message pass is due (LoopPace), "%d%% complete"
    // for the done images and the pending messages (Esc among them).
    void Show(int done) {
        if (!pace_.Due()) return;
        if (moved_) {
            bar_->SetPos(static_cast<int>(position_));
            moved_ = false;
        }
        const int percent = static_cast<int>(std::int64_t(done) * 100 / total_);
        if (pace_.TextDue(percent)) {
            char text[40];
            std::snprintf(text, sizeof text, "%d%% complete", percent);
            bar_->SetText(QString::fromLatin1(text));
        }
        CMainFrame::PumpMessages();
    }
    // One step of the bar. It moves at the next message pass: a progress bar
    // repaints itself on the spot whenever a step moves it by a pixel, which
    // for small images cost more than their files took to write.
    void Step() {
        position_ += step_;
        if (position_ > kRange || position_ < 0) position_ = 0;  // past the end the bar starts over
        moved_ = true;
    }
    void SetTotal(int total) { total_ = total > 0 ? total : 1; }
    bool Escaped() const { return frame_.fileLoopState == 2; }
    // fileLoopState 0, the bar goes, the wait cursor off, the frame's input
    // back. The bar goes first: its pane is repainted at once, and with the
    // frame's parts still as they were that is the pane alone. Enabled again
    // first, the menu, the tool bars and the image windows would be painted
    // on the spot inside that repaint; this way they are painted once, with
    // the next message pass.
    void End() {
        if (ended_) return;
        ended_ = true;
        frame_.fileLoopState = 0;
        bar_.reset();
        QApplication::restoreOverrideCursor();
        busy_.reset();
    }
    // The cursor alone (a question during the loop).
    void CursorOff() {
        if (cursorOff_ || ended_) return;
        cursorOff_ = true;
        QApplication::changeOverrideCursor(Qt::ArrowCursor);
    }

    static constexpr int kRange = 10000000;

private:
    CMainFrame& frame_;
    int total_;
    std::unique_ptr<velmora_controls::CProgressBar> bar_;
    std::unique_ptr<nyx::qt::BusyScope> busy_;
    bool ended_ = false;
    bool cursorOff_ = false;
    LoopPace pace_;
    int step_ = 1;              // the bar's step (its range is kRange)
    std::int64_t position_ = 0;  // where the steps so far put the bar
    bool moved_ = false;         // position_ not shown yet
};

}  // namespace velmora_seq
