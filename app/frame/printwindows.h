// The widget of an image window, for the Print command's comparison with the
// active MDI child (kept apart: the window's command ids share names with the
// frame's).
#pragma once

class CCamWinAnz;
class QWidget;

QWidget* ImageWindowWidget(CCamWinAnz* window);
