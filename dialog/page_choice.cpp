/*
 * Decides from a camera's type word and capability bits which option pages it gets, and builds the
 * page objects. choosePages gives the choices in tab order; makePage turns one choice into a page,
 * asking an installed factory first and the built-in classes after it. Slot, template and the
 * modulation flag travel together in PageChoice, so both steps agree on the page.
 */
#include "page_choice.h"

#include "option_page.h"
#include "cameralink_page.h"
#include "memory_page.h"
#include "placeholder_page.h"
#include "sensor_misc_page.h"
#include "hwio_page.h"
#include "recording_page.h"
#include "sensor_size_page.h"
#include "timing_page.h"
#include "timing_mod_page.h"

namespace nyx::dlg {
namespace {

constexpr DWORD kCapsNoMemory = 0x1000, kCapsFrameRate = 0x8000, kCapsNoRecordingType = 0x100,
                kCapsExtAcquire = 0x200000, kCapsHwIo = 0x40000000;
constexpr DWORD kCaps2Modulation = 0x1;
constexpr WORD kInterfaceCameraLink = 10, kCameraInterfaceCameraLink = 2;

// A static inside the function is built at first use, so it does not depend on the order in which
// files are initialised. An empty function means the built-in pages.
PageFactory& factory() {
    static PageFactory f;
    return f;
}

// These types get no memory page whatever their capability bits say. The recording page keeps the
// same list in noRecorderType, so a new type belongs in both.
bool noMemoryType(WORD t) {
    switch (t) {
    case 0x0200: case 0x0800: case 0x0820: case 0x0830: case 0x0840:
    case 0x1200: case 0x1210: case 0x1220: case 0x1300: case 0x1310: return true;
    default: return false;
    }
}

}  // namespace

bool isFrameRateCamera(const NYX_Camera& cam) {
    const WORD t = cam.strGeneral.strCamType.wCameraType;
    return t == 0x1000 || t == 0x1010 || t == 0x1020 ||
           (cam.strSensor.strDescription.dwGeneralCapsDESC1 & kCapsFrameRate) != 0;
}

// The order of the push_back calls is the tab order, and each slot is added at most once.
std::vector<PageChoice> choosePages(const NYX_Camera& cam) {
    const DWORD caps = cam.strSensor.strDescription.dwGeneralCapsDESC1;
    const DWORD caps2 = cam.strSensor.strDescription2.dwValuesDESC2[15];
    const WORD type = cam.strGeneral.strCamType.wCameraType;
    std::vector<PageChoice> pages;
    // Exactly one timing page is chosen, and the first match wins: the modulation bit beats the
    // type, and the type beats the frame-rate bit. A 0x1010 camera with the modulation bit gets
    // template 152, not 155.
    if (caps2 & kCaps2Modulation) pages.push_back({PageSlot::Timing, 152, true});
    else if (type == 0x1000 || type == 0x1010 || type == 0x1020) pages.push_back({PageSlot::Timing, 155});
    else if (caps & kCapsFrameRate) pages.push_back({PageSlot::Timing, 154});
    else pages.push_back({PageSlot::Timing, 146});
    pages.push_back({PageSlot::SensorSize, 147});
    pages.push_back({PageSlot::SensorMisc, 148});
    if (!(caps & kCapsNoMemory) && !noMemoryType(type)) pages.push_back({PageSlot::Memory, 149});
    // Only type 0x0900 with this bit loses the page; on other types the bit leaves the page in
    // place.
    if (!(type == 0x0900 && (caps & kCapsNoRecordingType)))
        pages.push_back({PageSlot::Recording, (caps & kCapsExtAcquire) ? 156 : 150});
    if (cam.strAPIManager.wInterfaceType == kInterfaceCameraLink &&
        cam.strGeneral.strCamType.wCameraInterface == kCameraInterfaceCameraLink)
        pages.push_back({PageSlot::CameraLink, 151});
    if (caps & kCapsHwIo) pages.push_back({PageSlot::Hwio, 153});
    return pages;
}

const char* tabText(PageSlot slot) {
    switch (slot) {
    case PageSlot::Timing: return "Timing";
    case PageSlot::SensorSize: return "Sensor (Size)";
    case PageSlot::SensorMisc: return "Sensor (Misc.)";
    case PageSlot::Memory: return "RecBank";
    case PageSlot::Recording: return "Recording";
    case PageSlot::CameraLink: return "Cameralink";
    case PageSlot::Hwio: return "I/O Signals";
    }
    return "";
}

std::unique_ptr<COptionsDlgChildBase> makePage(const PageChoice& choice, QWidget* parent) {
    if (factory()) {
        // A factory may return null for a choice it does not handle, and the built-in page is made
        // instead.
        if (auto p = factory()(choice, parent)) return p;
    }
    if (choice.slot == PageSlot::Timing) {
        if (choice.modulation) return std::make_unique<COptionsDlgTimingMod>(parent);
        return std::make_unique<COptionsDlgTiming>(choice.templateId, parent);
    }
    switch (choice.slot) {
    case PageSlot::Memory: return std::make_unique<COptionsDlgMemory>(parent);
    case PageSlot::SensorMisc: return std::make_unique<COptionsDlgSensorMisc>(parent);
    case PageSlot::Recording: return std::make_unique<COptionsDlgRecording>(choice.templateId, parent);
    case PageSlot::Hwio: return std::make_unique<COptionsDlgHWIO>(parent);
    case PageSlot::CameraLink: return std::make_unique<COptionsDlgCameralink>(parent);
    case PageSlot::SensorSize:
        COptionsDlgSensorSize::registerClasses();
        return std::make_unique<COptionsDlgSensorSize>(parent);
    default: break;
    }
    return std::make_unique<PlaceholderPage>(choice, parent);
}

void setPageFactory(PageFactory f) { factory() = std::move(f); }

}  // namespace nyx::dlg
