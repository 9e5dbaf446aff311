// For the sources of the controls, compiled once per build: includes the
// build's header and names its namespace NYX_CTL_BUILD_NS.
#pragma once

#if NYX_CONTROLS_BUILD_VQ4DLG
#include "controls/vq4dlg_controls.h"
#define NYX_CTL_BUILD_NS vq4dlg_controls
#else
#include "controls/velmora_controls.h"
#define NYX_CTL_BUILD_NS velmora_controls
#endif
