// Rendering a widget into an image (a grab for a snapshot, a print) runs its
// paint event just as a paint for the screen does. Windows that tell others
// they have painted (the image windows pace a camera's replay by it) ask
// renderingOnly() and stay silent during such a rendering. GUI thread only.
#pragma once

#include "qt/export.h"

#include <QImage>

class QWidget;

namespace nyx::qt {

// True while a RenderOnlyScope is alive.
NYXQT_API bool renderingOnly();

class NYXQT_API RenderOnlyScope {
public:
    RenderOnlyScope();
    ~RenderOnlyScope();
    RenderOnlyScope(const RenderOnlyScope&) = delete;
    RenderOnlyScope& operator=(const RenderOnlyScope&) = delete;

private:
    bool previous_;
};

// The widget as an image, rendered under a RenderOnlyScope.
NYXQT_API QImage renderImage(QWidget* widget);

}  // namespace nyx::qt
