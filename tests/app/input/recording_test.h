// The program tests that make a recording as the user makes one.
#pragma once

#include "program_fixture.h"

#include "frame/mainframe.h"

#include <QWidget>

namespace nyx::test {

class RecordingTest : public ProgramTest {
protected:
    enum class ClickAt { Centre, Uncovered };

    // A recording of about `ms` into camera 1's recorder, started and stopped
    // with Enter in its B/W window, which a click (at its centre, or at a
    // point no other window covers) makes active first.
    void recordWithEnter(int ms, ClickAt at = ClickAt::Centre) {
        CMainFrame* f = frame();
        QWidget* image = openBwWindow();
        ASSERT_NE(image, nullptr);
        if (at == ClickAt::Uncovered)
            input::clickLocal(image, input::uncoveredPointOf(image));
        else
            input::click(image);
        input::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([f] { return f->recording != 0; }, 60000));
        waitUntil([] { return false; }, ms);
        input::key(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([f] { return f->recording == 0; }, 60000));
    }
};

}  // namespace nyx::test
