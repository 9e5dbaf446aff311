// Which option pages a camera gets, in tab order, and from which templates;
// the factory that makes them (pages not built yet are plain placeholders).
#pragma once

#include "nyx_structures.h"

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace nyx::dlg {

class COptionsDlgChildBase;

enum class PageSlot { Timing, SensorSize, SensorMisc, Memory, Recording, CameraLink, Hwio };
constexpr int kPageSlots = 7;

struct PageChoice {
    PageSlot slot;
    int templateId;
    bool modulation = false;  // the timing page is the modulation timing page
};

// A frame-rate camera: type 0x1000, 0x1010, 0x1020 or caps bit 15.
bool isFrameRateCamera(const NYX_Camera& cam);
// The camera's pages in tab order.
std::vector<PageChoice> choosePages(const NYX_Camera& cam);
// The untranslated tab text of a page.
const char* tabText(PageSlot slot);

// Makes a page object (not yet created as a window's child).
using PageFactory = std::function<std::unique_ptr<COptionsDlgChildBase>(const PageChoice&, QWidget* parent)>;
std::unique_ptr<COptionsDlgChildBase> makePage(const PageChoice& choice, QWidget* parent);
// Replaces the factory (null restores the built-in one).
void setPageFactory(PageFactory factory);

}  // namespace nyx::dlg
