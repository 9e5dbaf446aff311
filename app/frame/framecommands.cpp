// The frame's own commands (bars on and off, help, exit, MDI arrangement),
// the application's (About), and accelerator table 544.
#include "frame/mainframe.h"
#include "frame/frametrace.h"

#include "qt/menu_builder.h"
#include "qt/mdi.h"
#include "qt/resource_tables.h"
#include "services/gui/aboutdlg.h"

void CMainFrame::RegisterShellCommands() {
    // The check mark is read from the bar's own visibility at each update, not from a stored flag,
    // so it stays right when a bar is hidden by other means; a bar not yet created counts as
    // unchecked.
    commands_.add(
        ID_VIEW_TOOLBAR,
        [this](int) {
            FRAME_TRACE();
            ToggleBar(cameraToolsBar, kBarCameraTools);
        },
        [this](nyx::qt::CmdUI& ui) { ui.setCheck(cameraToolsBar && cameraToolsBar->isVisible() ? 1 : 0); });
    commands_.add(
        ID_VIEW_DISPLAY_BAR,
        [this](int) {
            FRAME_TRACE();
            ToggleBar(displayBar, kBarDisplay);
        },
        [this](nyx::qt::CmdUI& ui) { ui.setCheck(displayBar && displayBar->isVisible() ? 1 : 0); });
    commands_.add(ID_HELP_CONTENTS, [this](int) {
        FRAME_TRACE();
        ShowHelp(0, 3);
    });
    // Mode 11 opens the same contents part as mode 3 and then starts the search in it.
    commands_.add(ID_HELP_SEARCH, [this](int) {
        FRAME_TRACE();
        ShowHelp(0, 11);
    });
    // close() sends a close event, which can still be refused, so the program may go on running
    // after this command.
    commands_.add(ID_APP_EXIT, [this](int) { close(); });
    commands_.add(ID_WINDOW_CASCADE, [this](int) {
        mdiClient_->cascade();
        // Runs after the children have moved, since it depends on their new places.
        KeepBrowserControlOffCaptions();
    });
    commands_.add(ID_WINDOW_TILE_HORZ, [this](int) {
        mdiClient_->tile();
        KeepBrowserControlOffCaptions();
    });
    commands_.add(ID_WINDOW_ARRANGE, [this](int) { mdiClient_->arrangeIcons(); });
    appCommands_.add(ID_APP_ABOUT, [this](int) {
        // Comes before exec(), which returns only when the box is closed.
        FlushCameraLogs();
        CAboutDlg dlg(this);
        dlg.exec();
    });
}

void CMainFrame::InstallAccelerators() {
    const nyx::qt::AcceleratorTable* table = nyx::qt::findAccelerators("velmora", IDR_MAINFRAME);
    if (!table) return;
    // F1 never reaches the table: the application takes the key and help comes by the window under the mouse
    nyx::qt::AcceleratorTable keys;
    // The table found is const, so the entries are filtered into a copy that keeps its id.
    keys.id = table->id;
    for (const nyx::qt::Accelerator& a : table->entries)
        if (a.command != ID_HELP) keys.entries.push_back(a);
    nyx::qt::installAccelerators(keys, this, router_);
}
