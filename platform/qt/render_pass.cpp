/*
 * Keeps one flag for the whole process, which a scope object raises and then puts back to its
 * earlier value, so nested scopes leave it raised until the outermost ends.
 */
#include "qt/render_pass.h"

#include <QPixmap>
#include <QWidget>

namespace nyx::qt {

namespace {
bool g_renderingOnly = false;
}

bool renderingOnly() { return g_renderingOnly; }

RenderOnlyScope::RenderOnlyScope() : previous_(g_renderingOnly) { g_renderingOnly = true; }
RenderOnlyScope::~RenderOnlyScope() { g_renderingOnly = previous_; }

QImage renderImage(QWidget* widget) {
    if (!widget) return {};
    const RenderOnlyScope scope;
    return widget->grab().toImage();
}

}  // namespace nyx::qt
