// A page whose controls are not built yet: an empty child page of the
// template its tab names, so the dialog's tabs, placement and dispatch work
// for every camera.
#pragma once

#include "option_page.h"
#include "page_choice.h"

namespace nyx::dlg {

class PlaceholderPage : public COptionsDlgChildBase {
    Q_OBJECT

public:
    PlaceholderPage(const PageChoice& choice, QWidget* parent);
    void RefreshFromCopy() override {}
    int GetTemplateId() const override { return choice_.templateId; }
    const char16_t* Section() const override;

private:
    PageChoice choice_;
};

// "Options1" ... "Options7" for a slot.
const char16_t* pageSection(PageSlot slot);

}  // namespace nyx::dlg
