// A program that uses the dialog library as an outside program does: the
// library loaded by name through the platform loader (not linked), a ccd
// camera opened through VQ4_Cam on the USB 3.0 stand-in, the dialog opened
// with a parent window that records what it is told, and the dialog's
// controls driven by template and control id.
#pragma once

#include "dlg_test_util.h"
#include "gui_fixture.h"

#include "nyx_telegram.h"
#include "os/library.h"
#include "qt/balloon.h"
#include "qt/controls.h"
#include "qt/dialog.h"
#include "qt/message.h"

#include <QAbstractButton>
#include <QDir>
#include <QTabBar>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace nyx::test {

namespace qt = nyx::qt;

// Drives the camera dialog from a calling program's side for the tests that derive from the
// fixture below. Set-up resolves the dialog library's entry points, opens a camera and makes a
// parent window that collects the two messages declared here in posted_. A test then opens the
// dialog, works its controls by id and compares posted_, the camera's transcript and the dialog's
// own copy of the settings. Opening the dialog and handing it an edited copy both clear posted_
// and the transcript, so a test sees only what its later steps caused.
constexpr DWORD kProgramAccept = 0x8201, kProgramChange = 0x8202;

// What the program takes from the library.
struct DialogLibrary {
    void* handle = nullptr;
    // decltype leaves its operand unevaluated, so the header gives these pointers their signatures
    // without the program needing the entry points at link time. They stay null until load() fills
    // them.
    decltype(&NYX_OpenDialogCam) open = nullptr;
    decltype(&NYX_CloseDialogCam) close = nullptr;
    decltype(&NYX_GetDialogCam) get = nullptr;
    decltype(&NYX_SetDialogCam) set = nullptr;

    bool load() {
        const nyx::os::LoadResult r = nyx::os::loadLibrary("VQ4_Dlg");
        handle = r.handle;
        if (!handle) return false;
        open = reinterpret_cast<decltype(open)>(nyx::os::librarySymbol(handle, "NYX_OpenDialogCam"));
        close = reinterpret_cast<decltype(close)>(nyx::os::librarySymbol(handle, "NYX_CloseDialogCam"));
        get = reinterpret_cast<decltype(get)>(nyx::os::librarySymbol(handle, "NYX_GetDialogCam"));
        set = reinterpret_cast<decltype(set)>(nyx::os::librarySymbol(handle, "NYX_SetDialogCam"));
        // One missing symbol fails the whole load, so later calls through the four pointers need
        // no null checks.
        return open && close && get && set;
    }
};

class DialogProgram : public qt::testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        ASSERT_TRUE(lib_.load());
        cam_ = openSimCamera();
        ASSERT_NE(cam_, nullptr);
        parent_ = std::make_unique<QWidget>();
        // Both messages go into one list, which keeps their order relative to each other, so a
        // test can ask which came last.
        for (std::uint32_t m : {kProgramAccept, kProgramChange})
            qt::onMessage(parent_.get(), m, [this](const nyx::os::WndMessage& msg) {
                posted_.push_back(msg);
                return LRESULT{0};
            });
    }
    void TearDown() override {
        // The dialog goes first, while its camera and parent still exist, and pump() runs before
        // the parent is destroyed. A test that has closed the dialog itself must set dlg_ to null,
        // or it would be closed a second time here.
        if (dlg_) lib_.close(dlg_);
        qt::Balloon::closeAll();
        if (cam_) NYX_CloseCamera(cam_);
        pump();
        parent_.reset();
        GuiTest::TearDown();
    }

    void openDialog(DWORD flags, DWORD msgAccept) {
        ASSERT_EQ(lib_.open(&dlg_, cam_, qt::handleOf(parent_.get()), flags, msgAccept, kProgramChange, 20, 20, "ccd"), 0u);
        pump();
        dialog_ = cameraDialogHere();
        ASSERT_NE(dialog_, nullptr);
        EXPECT_TRUE(changes().empty()) << "opening the dialog changed nothing";
        simCamera()->clearTranscript();
        posted_.clear();
    }
    NYX_Camera dialogCopy() const {
        NYX_Camera c{};
        c.wSize = sizeof(NYX_Camera);
        EXPECT_EQ(lib_.get(dlg_, &c), 0u);
        return c;
    }

    // The dialog's copy, edited by the program and given back to the open dialog.
    void setDialogCopy(const std::function<void(NYX_Camera&)>& edit) {
        // Starts from the current copy, so settings that edit leaves alone go back with the values
        // they had.
        NYX_Camera c = dialogCopy();
        edit(c);
        ASSERT_EQ(lib_.set(dlg_, &c), 0u);
        pump();
        posted_.clear();
        simCamera()->clearTranscript();
    }

    // ---- the dialog's controls by template and control id ----
    qt::Dialog* page(int templateId) const {
        for (auto* d : dialog_->findChildren<qt::Dialog*>())
            if (d->templateId() == templateId) return d;
        return nullptr;
    }
    QWidget* control(int templateId, int id) const {
        // 145 is the dialog itself, which a search among its own children cannot find, so it is
        // taken directly. A missing control is recorded as a failure and returned as null.
        qt::Dialog* p = templateId == 145 ? qobject_cast<qt::Dialog*>(dialog_) : page(templateId);
        QWidget* w = p ? p->item(id) : nullptr;
        EXPECT_NE(w, nullptr) << templateId << "/" << id;
        return w;
    }
    QString text(int templateId, int id) const {
        qt::Dialog* p = page(templateId);
        return p ? p->itemText(id) : QString();
    }
    bool enabled(int templateId, int id) const {
        QWidget* w = control(templateId, id);
        return w && w->isEnabled();
    }
    void click(int templateId, int id) {
        if (auto* b = qobject_cast<QAbstractButton*>(control(templateId, id))) b->click();
        pump();
    }
    void send(int templateId, int id, int code) {
        qt::Notification n;
        n.msg = nyx::os::WM_COMMAND, n.id = id, n.code = code, n.control = control(templateId, id);
        page(templateId)->notify(n);
        pump();
    }
    void type(int templateId, int id, const QString& text, bool leave) {
        if (auto* e = qobject_cast<qt::Edit*>(control(templateId, id))) e->setWindowText(text);
        pump();
        if (leave) send(templateId, id, qt::EN_KILLFOCUS);
    }
    void choose(int templateId, int id, int index) {
        auto* c = qobject_cast<qt::ComboBox*>(control(templateId, id));
        ASSERT_NE(c, nullptr);
        ASSERT_LT(index, c->count());
        // The notification is sent by hand once the new index is in place, so a handler that reads
        // the selection finds the new one.
        c->setCurSel(index);
        send(templateId, id, qt::CBN_SELCHANGE);
    }
    int recordingTemplate() const { return page(156) ? 156 : 150; }

    // One edit on every page, then Accept.
    void editEveryPage() {
        // exposure 30 ms (microseconds: min:s:ms:us), typed and left
        type(152, 1012, QStringLiteral("00:00:030:000"), true);
        click(152, 1126);                                   // Modulate
        choose(147, 1045, 1);                               // horizontal binning 2
        click(147, 1050);                                   // Set to max
        choose(148, 1060, 1);                               // 40 MHz
        type(148, 1062, QStringLiteral("-10"), false);      // cooling set point
        type(149, 1075, QStringLiteral("30"), true);        // segment 1 takes 30 %
        click(recordingTemplate(), 1099);                   // Ring Buffer
        // Picks an index other than the current one, 0 becoming 1 and anything else 0, so the edit
        // is a change whatever the camera started with.
        auto* polarity = qobject_cast<qt::ComboBox*>(control(153, 1139));
        ASSERT_NE(polarity, nullptr);
        choose(153, 1139, polarity->currentIndex() == 0 ? 1 : 0);  // line 2's polarity
        qt::Balloon::closeAll();
        click(145, 1006);                                   // Accept
    }
    void screenshots(const char* prefix) {
        const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
        auto* bar = dialog_->findChild<QTabBar*>();
        // Does nothing unless NYX_SCREENSHOT_DIR is set and the dialog has a tab bar.
        if (!dir || !bar) return;
        for (int i = 0; i < bar->count(); ++i) {
            bar->setCurrentIndex(i);
            pump();
            grab(dialog_).save(QDir(dir).filePath(QStringLiteral("%1_tab%2.png").arg(QLatin1String(prefix)).arg(i)));
        }
    }

    // A telegram's code is its first two bytes, low byte first: 0x34 0x12 gives 0x1234. Shorter
    // requests and entries of another kind are left out.
    std::vector<WORD> codes() const {
        std::vector<WORD> out;
        for (const auto& e : simCamera()->transcript())
            if (e.kind == nyx::sim::TranscriptEntry::Kind::Telegram && e.request.size() >= 2)
                out.push_back(static_cast<WORD>(e.request[0] | (e.request[1] << 8)));
        return out;
    }
    std::vector<LPARAM> changes() const {
        std::vector<LPARAM> out;
        for (const auto& m : posted_)
            if (m.msg == kProgramChange) out.push_back(m.lParam);
        return out;
    }

    DialogLibrary lib_;
    HANDLE cam_ = nullptr;
    HANDLE dlg_ = nullptr;
    QWidget* dialog_ = nullptr;
    std::unique_ptr<QWidget> parent_;
    std::vector<nyx::os::WndMessage> posted_;
};

}  // namespace nyx::test
