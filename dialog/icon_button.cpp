/*
 * Registers the factory that lets dialog templates create the icon slider button; the static
 * initialiser makes the registration happen once per process, however many pages ask for it.
 */
#include "icon_button.h"

#include "qt/control_classes.h"
#include "qt/resources.h"

namespace nyx::dlg {

void registerSliderButtonClass() {
    static const bool done = [] {
        qt::registerControlClass("CM2ButtonIcon", [](const qt::ControlClassContext& ctx) -> QWidget* {
            auto* b = new SliderButton;
            b->setIconImage(qt::resourceBitmap("vq4_dlg", 970));
            b->Create(QString(), vq4dlg_controls::WS_VISIBLE, QRect(), ctx.parent, static_cast<UINT>(ctx.tpl.id));
            return b;
        });
        return true;
    }();
    (void)done;
}

}  // namespace nyx::dlg
