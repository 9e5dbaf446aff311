/*
 * Answers the dialog's questions about template and translation section for a page without
 * controls, from the PageChoice stored at construction.
 */
#include "placeholder_page.h"

namespace nyx::dlg {

const char16_t* pageSection(PageSlot slot) {
    switch (slot) {
    case PageSlot::Timing: return u"Options1";
    case PageSlot::SensorSize: return u"Options2";
    case PageSlot::SensorMisc: return u"Options3";
    case PageSlot::Memory: return u"Options4";
    case PageSlot::Recording: return u"Options5";
    case PageSlot::CameraLink: return u"Options6";
    case PageSlot::Hwio: return u"Options7";
    }
    // Reached only by a value outside the enum; it is the section the dialog's own status texts
    // use.
    return u"Options";
}

PlaceholderPage::PlaceholderPage(const PageChoice& choice, QWidget* parent)
    : COptionsDlgChildBase(choice.templateId, parent), choice_(choice) {}

const char16_t* PlaceholderPage::Section() const { return pageSection(choice_.slot); }

}  // namespace nyx::dlg
