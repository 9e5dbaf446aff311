// The program's build of the custom controls, in namespace velmora_controls.
// The settings dialog library has its own build (vq4dlg_controls.h); both can
// live in one program.
#pragma once

#include "controls/variant_includes.h"

#pragma push_macro("NYX_CTL_NS")
#pragma push_macro("NYX_CTL_VQ4DLG")
#undef NYX_CTL_NS
#undef NYX_CTL_VQ4DLG
#define NYX_CTL_NS velmora_controls
#define NYX_CTL_VQ4DLG 0
#include "controls/variant/variant.h"
#include "controls/variant/mbutton.h"
#include "controls/variant/sliderpopup.h"
#include "controls/variant/timeedit.h"
#include "controls/variant/timewin.h"
#include "controls/variant/timingentries.h"
#pragma pop_macro("NYX_CTL_VQ4DLG")
#pragma pop_macro("NYX_CTL_NS")
