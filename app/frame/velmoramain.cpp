/*
 * Runs the program from desktop settings to exit code: the Qt application and GUI host come up
 * first, then the camera application is initialised, looped and ended between them.
 */
#include "frame/velmoramain.h"

#include "frame/cameraapp.h"
#include "frame/crashreport.h"
#include "qt/gui_host.h"
#include "qt/look.h"
#include "service/eepromservice.h"
#include "services/logfile.h"

#include <QApplication>
#include <QScreen>

#include <filesystem>
#include <string>
#include <vector>

int VelmoraMain(int argc, char** argv, const VelmoraStartHooks& hooks) {
    nyx::qt::prepareDesktopSettings();
    GuardedApplication qapp(argc, argv);
    nyx::qt::applyPinnedLook();
    nyx::qt::startGuiHost();
    // The VQ4 cameras' EEPROM service runs its dialog.
    nyx::service::InstallEEPromService();
    if (const QScreen* s = QGuiApplication::primaryScreen())
        SetLogScreenInfo({s->geometry().width(), s->geometry().height(), s->depth()});

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    // With an error code current_path does not throw; on failure cwd is empty.
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();

    int rc = 0;
    {
        // The inner block destroys theApp before the GUI host stops.
        CCameraApp theApp;
        theApp.InstallSignalHandlers();
        if (hooks.beforeInit) hooks.beforeInit(theApp);
        int loop = 0;
        if (theApp.InitInstance(args, cwd)) {
            if (hooks.afterInit) hooks.afterInit(theApp);
            loop = theApp.Run();
        }
        // ExitInstance also runs when InitInstance refused the start, then with loop at 0.
        rc = theApp.ExitInstance(loop);
    }
    nyx::qt::stopGuiHost();
    return rc;
}
