// The main window's placement and the layout of its bars, kept in the
// program's registry key between runs.
#include "frame/mainframe.h"
#include "frame/splash.h"

#include "services/registryvalues.h"

#include <QByteArray>
#include <QDataStream>
#include <QGuiApplication>
#include <QScreen>

#include <vector>

namespace {
constexpr const char* kKey = "Velmora";
constexpr const char* kValue = "Workspace";
// Limits both the read buffer and the write, so SaveWorkspace stores nothing that LoadWorkspace
// has no room for.
constexpr unsigned kMaxWorkspace = 64 * 1024;
// The main window's flags, normal rectangle and screen size, for the splash.
constexpr const char* kRecordValue = "WorkspaceMain";
}  // namespace

// The record is stored as raw bytes, so a value whose size differs from the struct's is refused.
// On failure *out is left untouched.
bool ReadWorkspaceRecord(velmora_splash::WorkspaceRecord* out) {
    velmora_splash::WorkspaceRecord record;
    unsigned size = sizeof record;
    if (ReadRegistryValue(kKey, kRecordValue, &record, &size, nyx::os::HKEY_CURRENT_USER) != 0 ||
        size != sizeof record)
        return false;
    *out = record;
    return true;
}

// Needs the four bars to exist. With no stored value, window and bars stay as they were created.
void CMainFrame::LoadWorkspace() {
    std::vector<char> buf(kMaxWorkspace);
    unsigned size = kMaxWorkspace;
    if (ReadRegistryValue(kKey, kValue, buf.data(), &size, nyx::os::HKEY_CURRENT_USER) != 0 || size == 0) return;
    QByteArray data(buf.data(), static_cast<int>(size));
    QDataStream in(data);
    QByteArray geometry, state;
    in >> geometry >> state;
    if (in.status() != QDataStream::Ok) return;  // a damaged value leaves the defaults
    restoreGeometry(geometry);
    // the bars' visibility is Toolbarflag's: keep it as the creation set it
    const bool shown[4] = {cameraToolsBar->isVisibleTo(this), displayBar->isVisibleTo(this),
                           mathBar->isVisibleTo(this), recorderBar->isVisibleTo(this)};
    // restoreState brings back the saved visibility as well, so the four flags are read before it
    // and applied after it. isVisibleTo gives the right answer even while the frame itself is not
    // shown yet.
    restoreState(state);
    cameraToolsBar->setVisible(shown[0]);
    displayBar->setVisible(shown[1]);
    mathBar->setVisible(shown[2]);
    recorderBar->setVisible(shown[3]);
}

void CMainFrame::SaveWorkspace() {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << saveGeometry() << saveState();
    // A layout over the limit is not written and the earlier value stays; the splash record below
    // is written in either case.
    if (data.size() <= static_cast<int>(kMaxWorkspace))
        WriteRegistryValue(kKey, kValue, nyx::os::REG_BINARY, data.constData(), static_cast<unsigned>(data.size()),
                           nyx::os::HKEY_CURRENT_USER);

    velmora_splash::WorkspaceRecord record;
    const bool maximized = isMaximized();
    // While maximized or minimized, geometry() is not the rectangle the window returns to.
    const QRect normal = maximized || isMinimized() ? normalGeometry() : geometry();
    record.flags = maximized ? velmora_splash::kWorkspaceMaximized : 0;
    record.left = normal.left();
    record.top = normal.top();
    // Left plus width, not QRect::right(), which is one less: left 100 and width 800 give 900, not
    // 899.
    record.right = normal.left() + normal.width();
    record.bottom = normal.top() + normal.height();
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        record.screenWidth = primary->geometry().width();
        record.screenHeight = primary->geometry().height();
    }
    WriteRegistryValue(kKey, kRecordValue, nyx::os::REG_BINARY, &record, sizeof record, nyx::os::HKEY_CURRENT_USER);
}
