// A file handed over by a later start of the program: the extension compared
// exactly, the path bounded to the field the instance block has for it. During
// a run the sender hears "busy" and the file opens once the run has ended,
// instead of being dropped; while a box or dialog is open the file waits
// for it to close. The user asked for it from elsewhere: the frame comes to
// the front with it, its own windows and an open box still above it.
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

namespace {
constexpr std::size_t kHandOverPathMax = 262;
constexpr int kModalPollMs = 100;  // a file waiting for a box to close looks again this often
}  // namespace

int CMainFrame::OnOpenFileRequest(const std::string& ext, const std::string& path) {
    FRAME_TRACE();
    // the extension is compared exactly; a path longer than the block's field is not taken
    if ((ext != "b16" && ext != "tif") || path.empty() || path.size() >= kHandOverPathMax) return 1;
    if (AnyRunActive()) {
        // the sender hears "busy"; the file opens when the run has ended
        pendingHandOver_ = true;
        pendingExt_ = ext;
        pendingPath_ = path;
        return 0;
    }
    if (askingClose_) {
        // The program asks whether to close: taken now, the file would be
        // dropped by a Yes. The sender hears "busy"; after a No it opens.
        pendingHandOver_ = true;
        pendingExt_ = ext;
        pendingPath_ = path;
        ArmHandOverPoll();
        return 0;
    }
    if (QApplication::activeModalWidget()) {
        // a box or dialog is open (About, an error, a Save dialog): it keeps
        // the user's attention, and the file opens once it has closed
        pendingHandOver_ = true;
        pendingExt_ = ext;
        pendingPath_ = path;
        ArmHandOverPoll();
        return 1;
    }
    openFileExt = ext;
    openFilePath = path;
    // answered at once: the load may ask questions, and the sender waits only for the answer
    QTimer::singleShot(0, this, [this, ext, path] { OpenRequestedFile(ext, path, true); });
    return 1;
}

void CMainFrame::ArmHandOverPoll() {
    if (handOverPollArmed_) return;
    handOverPollArmed_ = true;
    QTimer::singleShot(kModalPollMs, this, [this] {
        handOverPollArmed_ = false;
        OpenPendingHandOver();
    });
}

void CMainFrame::BringToFront() {
    if (isMinimized()) showNormal();
    raise();
    // Without a window manager nothing keeps the frame's own windows above it:
    // its tool windows, then the box or dialog that waits for the user, go
    // back on top, and the box keeps the keys.
    // Owners before the windows they own: a panel owned by a tool window
    // stays above that window.
    std::vector<std::pair<int, QWidget*>> owned;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible() || w->isModal() || w->windowType() == Qt::Popup) continue;
        int depth = 0;
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            ++depth;
            if (p == this) {
                owned.emplace_back(depth, w);
                break;
            }
        }
    }
    std::stable_sort(owned.begin(), owned.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [depth, w] : owned) w->raise();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        std::vector<QWidget*> chain;  // a box over a dialog: the dialog first
        for (QWidget* m = modal; m; m = m->parentWidget() ? m->parentWidget()->window() : nullptr) {
            if (m == this) break;
            if (m->isVisible() && m->isModal()) chain.insert(chain.begin(), m);
        }
        for (QWidget* m : chain) m->raise();
        modal->activateWindow();
        return;
    }
    activateWindow();
}

void CMainFrame::OpenRequestedFile(const std::string& ext, const std::string& path, bool bringToFront) {
    if (openFileHandler_) openFileHandler_(ext, path);
    else LoadImageFile(ext, path, bringToFront);
}

void CMainFrame::OpenPendingHandOver() {
    if (!pendingHandOver_ || AnyRunActive()) return;
    if (QApplication::activeModalWidget()) {
        ArmHandOverPoll();
        return;
    }
    pendingHandOver_ = false;
    openFileExt = pendingExt_;
    openFilePath = pendingPath_;
    OpenRequestedFile(openFileExt, openFilePath, true);
}

