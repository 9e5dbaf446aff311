/*
 * Converts implicitly, which needs the full class definition included here.
 */
#include "frame/settingswindow.h"

#include "windows/camwinanz.h"

CCamWinBase* AsCamWinBase(CCamWinAnz* window) { return window; }
