// Help by the bar under the mouse (shown in the help window), the tool tips that depend on the frame's
// state, and where a command came from.
#include "frame/mainframe.h"
#include "frame/frametrace.h"
#include "controls/monitorrect.h"
#include "frame/helpwindow.h"

#include "qt/resource_tables.h"
#include "qt/status_bar.h"
#include "services/gui/extmsgbox.h"

#include <QHelpEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>


namespace {

bool within(const QWidget* bar, const QWidget* w) { return bar && w && (w == bar || bar->isAncestorOf(w)); }

// The part of the help document a topic opens. The Camera Tools bar's topic
// is the main window's own: its part describes the window and the bar.
QString partOf(int topic) {
    switch (topic) {
    case kHelpCameraTools: return QStringLiteral("main-window");
    case kHelpMathBar: return QStringLiteral("math-bar");
    case kHelpDisplayBar: return QStringLiteral("display-bar");
    case kHelpRecorderBar: return QStringLiteral("recorder-bar");
    default: return QStringLiteral("contents");
    }
}

}  // namespace

int CMainFrame::HelpTopicFor(const QWidget* w) const {
    if (w && w == cameraToolsBar) return kHelpCameraTools;  // the bar itself, not its buttons
    if (within(mathBar, w)) return kHelpMathBar;
    if (within(displayBar, w)) return kHelpDisplayBar;
    if (within(recorderBar, w)) return kHelpRecorderBar;
    return 0;
}

void CMainFrame::OnHelpInfo(QWidget* underMouse, int contextId) {
    FRAME_TRACE();
    if (const int topic = HelpTopicFor(underMouse)) {
        ShowHelp(topic, 1);
    } else if (contextId == 0x20000) {
        ShowHelp(0, 3);
    } else {
        // anywhere else in the frame's windows: the main window's own topic
        ShowHelp(kHelpCameraTools, 1);
    }
}

CHelpWindow* CMainFrame::helpWindow() const { return helpWindow_.data(); }

void CMainFrame::ShowHelp(int topic, int mode) {
    if (mode != 1 && mode != 3 && mode != 11) return;
    lastHelp_ = {topic, mode};
    const bool first = !helpWindow_;
    if (!helpWindow_) {
        auto* window = new CHelpWindow(this);
        if (!window->Load()) {
            delete window;
            ExtMessageBox("The help of Velmora cannot be read.", EMB_OK | EMB_ICONEXCLAMATION, 0, this);
            return;
        }
        helpWindow_ = window;
    }
    if (first) {
        // Opened at the screen's corner it would lie over the frame's menu and
        // tool bars: it opens below them, as tall as the screen leaves room for
        // above the frame's status bar, placed before it shows (the window
        // manager then keeps it there). Until the window manager has framed
        // it, the frame's own frame stands for its frame.
        CHelpWindow* help = helpWindow_.data();
        const QRect bars = MainWindowBars(FrameWindow());
        if (const QScreen* screen = help->screen(); screen && !bars.isEmpty()) {
            int bottom = screen->availableGeometry().bottom();
            if (statusBar_ && statusBar_->isVisible())
                bottom = std::min(bottom, statusBar_->mapToGlobal(QPoint(0, 0)).y() - 1);
            const int room = bottom - bars.bottom();
            const int chrome = frameGeometry().height() - height();
            if (help->height() + chrome > room && room - chrome >= help->minimumSizeHint().height())
                help->resize(help->width(), room - chrome);
        }
        help->move(PlaceNewWindow(help->pos(), help->size(), FrameWindow(), help));
    }
    helpWindow_->ShowPart(mode == 1 ? partOf(topic) : QStringLiteral("contents"));
    if (mode == 11) helpWindow_->StartSearch();
}

int CMainFrame::GetToolTipText(int id, std::string& text) {
    int stringId = 0;
    if (id == ID_MATH_ON_OFF && !mathOn) stringId = IDS_MATH_DISABLED;
    if (id == ID_PLAY_RECORD && singleTriggerMode) stringId = IDS_SINGLE_TRIGGER;
    if (!stringId) return 0;
    const auto s = nyx::qt::loadString("velmora", stringId);
    if (!s) return 0;
    text = s->substr(0, 79);  // the notification's buffer holds 80 characters
    return 1;
}

QString CMainFrame::ToolTipFor(int id) const {
    std::string text;
    if (const_cast<CMainFrame*>(this)->GetToolTipText(id, text)) return QString::fromStdString(text);
    for (const nyx::qt::ToolBar* bar : {cameraToolsBar, static_cast<nyx::qt::ToolBar*>(displayBar),
                                        static_cast<nyx::qt::ToolBar*>(mathBar),
                                        static_cast<nyx::qt::ToolBar*>(recorderBar)})
        if (QAction* a = bar ? bar->button(id) : nullptr) return a->toolTip();
    return {};
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* e) {
    // A command from a tool-bar button opens its camera choice below the button;
    // one from a menu or an accelerator at the cursor (OnCommand).
    if (e->type() == QEvent::MouseButtonRelease && qobject_cast<QToolButton*>(watched)) {
        cameraChoiceAtCursor = 0;
        QTimer::singleShot(0, this, [this] { cameraChoiceAtCursor = 1; });
    }
    if (e->type() == QEvent::ToolTip) {
        if (auto* button = qobject_cast<QToolButton*>(watched); button && button->defaultAction()) {
            const int id = nyx::qt::CommandRouter::commandId(button->defaultAction());
            const QString tip = ToolTipFor(id);
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), tip, button);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}
