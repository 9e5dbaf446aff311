/*
 * Converts an image window to its QWidget base, which needs the full class.
 */
#include "frame/printwindows.h"

#include "windows/camwinanz.h"

QWidget* ImageWindowWidget(CCamWinAnz* window) { return window; }
