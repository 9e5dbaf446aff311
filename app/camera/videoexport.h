// The values the video export settings dialog shows and returns, and the
// hook through which the GUI host shows that dialog for the camera base.
#pragma once

#include <cstdint>
#include <functional>

#include "os/hwnd.h"

struct VideoExportSettings {
    int templateId = 129;  // 186 for MPEG (frame-rate list), else 129
    int mode = 0;          // 0 AVI, 1 MPEG, 2 WMV
    std::uint64_t writer = 0;  // the media library's writer
    int quality = 1;
    double fps = 25.0;
    int width = 0;
    int height = 0;
    int bitRate = 0;
};

// Shows the dialog modally over the parent; true for OK (the values then
// hold what the user confirmed). No hook installed: the export is cancelled.
using VideoExportDialogHook = std::function<bool(HWND parent, VideoExportSettings& values)>;
