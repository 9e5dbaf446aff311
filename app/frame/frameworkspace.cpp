// The main window's placement and the layout of its bars, kept in the
// program's registry key between runs.
#include "frame/mainframe.h"

#include "services/registryvalues.h"

#include <QByteArray>
#include <QDataStream>

#include <vector>

namespace {
constexpr const char* kKey = "Velmora";
constexpr const char* kValue = "Workspace";
constexpr unsigned kMaxWorkspace = 64 * 1024;
}  // namespace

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
    if (data.size() > static_cast<int>(kMaxWorkspace)) return;
    WriteRegistryValue(kKey, kValue, nyx::os::REG_BINARY, data.constData(), static_cast<unsigned>(data.size()),
                       nyx::os::HKEY_CURRENT_USER);
}
