// PENDING-MERGE: removed when the window management branch lands.
#include "frame/mainframe.h"

void CMainFrame::ApplyMarkerSettings() {}
