// The program's resource module, registered before the first template of a
// camera dialog is built, with the control classes those templates name
// (the pie chart, the hot-pixel list, the countdown bar); returns its name.
#pragma once

const char* CameraDialogModule();
