// The program tests that make a recording as the user makes one.
#pragma once

#include "program_fixture.h"

#include "commands/viewwindow.h"
#include "drivers/board/kamslot.h"
#include "frame/mainframe.h"
#include "qt/dialog.h"
#include "qt/mdi.h"
#include "services/registryvalues.h"

#include <QMdiArea>
#include <QMenuBar>
#include <QMdiSubWindow>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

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

    // A recording started with Enter in camera 1's B/W window and stopped
    // after about `ms` on the recorder bar's Stop button (a fast camera may
    // fill its recorder and end the recording before); left marked saved.
    void recordToStopButton(int ms) {
        CMainFrame* f = frame();
        QWidget* image = openBwWindow();
        ASSERT_NE(image, nullptr);
        input::click(image);
        input::key(Qt::Key_Return);
        const auto recorded = [f] {
            int first = 0, act = 0, last = 0, range = 0, count = 0;
            f->camSlots[0]->GetRecorderState(&first, &act, &last, &range, &count, nullptr, nullptr, nullptr);
            return range;
        };
        ASSERT_TRUE(waitUntil([&] { return f->recording != 0 || recorded() > 0; }, 60000));
        waitUntil([] { return false; }, ms);
        input::click(toolButton(ID_STOP_RECORDER));
        ASSERT_TRUE(waitUntil([f] { return f->recording == 0; }, 60000));
        f->recordUnsaved = 0;
    }

    // The frame's key with camera 1's image window active (clicked where no
    // other window covers it).
    void frameKey(Qt::Key k, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        QWidget* image = openBwWindow();
        ASSERT_NE(image, nullptr);
        input::clickLocal(image, input::uncoveredPointOf(image));
        input::key(k, mods);
        pump();
    }

    // File > an item, chosen with the pointer on the frame's menu bar;
    // `then` scripts what the item shows.
    void fileMenu(const std::string& item, const std::function<void()>& then = {}) {
        QMenuBar* bar = frame()->menuBar();
        QAction* file = nullptr;
        for (QAction* a : bar->actions())
            if (a->text() == QLatin1String("&File")) file = a;
        ASSERT_NE(file, nullptr);
        script().expectMenu(item);
        if (then) then();
        input::clickLocal(bar, bar->actionGeometry(file).center());
        pump();
    }

    // The recorder's sequence saved as b16 files named after `file`, its
    // comment dialog ended with OK after typing `comment` (none when null).
    void saveRecorderAsB16(const std::string& file, const char* comment) {
        SetRegistryDword("SaveRecInd", 1);
        script().expectFile({file}, "Save Recorder");
        script().expectDialogEndedByInput("Comment for record", [comment](QWidget* w) {
            auto* d = static_cast<nyx::qt::Dialog*>(w);
            if (comment) {
                input::click(d->item(2006));
                input::type(QString::fromUtf8(comment));
            }
            input::click(d->item(1));
        });
        command(ID_FILE_SAVE_REC_SEQUENCE);
        ASSERT_EQ(script().remaining(), 0);
    }

    // The first (by name) of the b16 files in `dir`; empty when there is none.
    static std::string firstB16(const std::string& dir) {
        std::string first;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".b16" && (first.empty() || e.path().string() < first))
                first = e.path().string();
        return first;
    }

    // Opens the recorder sequence whose first file is `first`: its comment window comes.
    void openSequenceWithComment(const std::string& first) {
        script().expectFile({first}, "Import Recorder");
        script().expectMessageBox("images available!", nyx::os::IDOK);
        command(ID_FILE_OPEN_REC_SEQUENCE);
        ASSERT_EQ(script().remaining(), 0);
        ASSERT_NE(frame()->commentWindow, nullptr);
    }

    // The open sequence's comment window made the active one by a click into it.
    void clickCommentInFront() {
        QMdiSubWindow* comment = frame()->commentWindow->subWindow();
        ASSERT_NE(comment, nullptr);
        input::click(comment->widget());
        ASSERT_EQ(frame()->mdiArea()->activeChild(), comment);
    }
};

}  // namespace nyx::test
