// What the scenarios share: the frame over the real chain on a simulation
// text of the scenario's own (frame -> slot -> VQ4 class -> SDK -> interface
// library -> simulated camera), the camera control dialog's pages by template
// and control id, and a simulation file for a started program.
#pragma once

#include "../app/frame/frame_scan_fixture.h"

#include "qt/controls.h"
#include "qt/dialog.h"
#include "test_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <functional>

#include <cstdlib>
#include <string>

// (scenarios of a whole session)
#include "qt/message.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace e2e {

// One CCD camera on the simulated microEnable IV board.
inline constexpr const char* kOneCcd = "[Camera.cam0]\nProfile=ccd\n[Board.0]\nType=me4\nPort0=cam0\n";

// Writes the simulation text into the test's own folder and points started programs at it.
inline std::string simulationFile(const std::string& text) {
    const std::string path = nyx::test::makeTempDir("sim") + "/simulation.ini";
    if (!nyx::test::writeFile(path, text)) return {};
    ::setenv("NYX_SIMULATION", path.c_str(), 1);
    return path;
}

class Scenario : public FrameWindows {
protected:
    // Whatever a scenario left running ends before the frame closes, and its
    // recording counts as saved (no question at the close).
    void endRuns() {
        if (!frame) return;
        if (frame->replaying) run(ID_PLAY_RECORD);
        if (frame->directRecording) frame->StopDirectRecording();
        if (frame->recording) run(ID_STOP_RECORDER);
        frame->recordUnsaved = 0;
    }
    // The camera control dialog of the VQ4 dialog library, when it shows.
    static nyx::qt::Dialog* cameraDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->property("nyxTemplateId").toInt() == 145) return qobject_cast<nyx::qt::Dialog*>(w);
        return nullptr;
    }
    static nyx::qt::Dialog* page(int templateId) {
        nyx::qt::Dialog* dlg = cameraDialog();
        if (!dlg || templateId == 145) return dlg;
        for (auto* d : dlg->findChildren<nyx::qt::Dialog*>())
            if (d->templateId() == templateId) return d;
        return nullptr;
    }
    static QWidget* control(int templateId, int id) {
        nyx::qt::Dialog* p = page(templateId);
        return p ? p->item(id) : nullptr;
    }
    void send(int templateId, int id, int code) {
        nyx::qt::Notification n;
        n.msg = nyx::os::WM_COMMAND, n.id = id, n.code = code, n.control = control(templateId, id);
        page(templateId)->notify(n);
        pump();
    }
    // What a person does: click a button, type into an edit and leave it, pick a list entry.
    void click(int templateId, int id) {
        auto* b = qobject_cast<QAbstractButton*>(control(templateId, id));
        ASSERT_NE(b, nullptr) << templateId << "/" << id;
        ASSERT_TRUE(b->isEnabled()) << templateId << "/" << id;
        b->click();
        pump();
    }
    void type(int templateId, int id, const QString& text) {
        auto* e = qobject_cast<nyx::qt::Edit*>(control(templateId, id));
        ASSERT_NE(e, nullptr) << templateId << "/" << id;
        ASSERT_TRUE(e->isEnabled()) << templateId << "/" << id;
        e->setWindowText(text);
        pump();
        send(templateId, id, nyx::qt::EN_KILLFOCUS);
    }
    void choose(int templateId, int id, int index) {
        auto* c = qobject_cast<nyx::qt::ComboBox*>(control(templateId, id));
        ASSERT_NE(c, nullptr) << templateId << "/" << id;
        ASSERT_LT(index, c->count());
        c->setCurSel(index);
        send(templateId, id, nyx::qt::CBN_SELCHANGE);
    }
};

// ---- what the session scenarios share ----

// Whether an independent reader is installed; a check without it is skipped with a message.
inline bool haveTool(const std::string& name) {
    if (name.front() == '/') return std::filesystem::exists(name);
    return nyx::test::runCommand("command -v " + name + " >/dev/null 2>&1 && echo yes") == "yes\n";
}
inline bool haveTifffile() {
    return haveTool("/usr/bin/python3") &&
           nyx::test::runCommand("/usr/bin/python3 -c 'import tifffile,numpy' >/dev/null 2>&1 && echo yes") == "yes\n";
}

// The replayed images the frame receives (camera, image number), in order:
// an event filter sees each camera message before the frame's handler.
class ReplayLog : public QObject {
public:
    explicit ReplayLog(QObject* frame) : frame_(frame) { frame->installEventFilter(this); }
    ~ReplayLog() override { frame_->removeEventFilter(this); }
    std::vector<std::pair<int, int>> images;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (auto* m = nyx::qt::MsgEvent::from(e); m && m->msg() == WM_KAM_IMAGE) {
            KamStatus status{0, 0, 0};
            m->message().payloadAs(&status);
            if (status.iState == 1 || status.iState == 2)
                images.emplace_back(static_cast<int>(m->lParam()), status.iImageNumber);
        }
        return false;
    }

private:
    QObject* frame_;
};

// Files of a folder whose names start with a prefix, sorted.
inline std::vector<std::string> filesStartingWith(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A file dialog's answer: the type box set to `entry` as a person picks it, then the
// dialog's own panel (if any) set by `panel`.
inline std::function<void(QWidget*)> pickType(int entry, std::function<void(nyx::qt::Dialog&)> panel = {}) {
    return [entry, panel](QWidget* w) {
        auto* combo = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(combo, nullptr);
        combo->setCurrentIndex(entry);
        emit combo->activated(entry);
        emit combo->textActivated(combo->itemText(entry));
        if (panel)
            for (auto* d : w->findChildren<nyx::qt::Dialog*>())
                if (d->templateId() != 0) panel(*d);
    };
}

}  // namespace e2e
