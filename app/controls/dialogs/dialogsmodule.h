// The program's option, recorder, camera set-up and image-information
// dialogs: their templates live in the program's resource module; this
// registers the control classes they use (tree, colour picker, speed slider)
// and their help texts. Returns the module name.
#pragma once

const char* VelmoraDialogsModule();
