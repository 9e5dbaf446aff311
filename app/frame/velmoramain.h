// The program's main: the QApplication, the GUI host, and the application
// object's start, loop and end. Test programs run the same start with hooks.
#pragma once

#include <functional>

class CCameraApp;

struct VelmoraStartHooks {
    std::function<void(CCameraApp&)> beforeInit;  // after the GUI host is up
    std::function<void(CCameraApp&)> afterInit;   // when the start-up went on to the loop
};

int VelmoraMain(int argc, char** argv, const VelmoraStartHooks& hooks = {});
