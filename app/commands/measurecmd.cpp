// The frame's end of the live measurement: the measurement windows' requests
// (WM_MEASURE_CMD switches the analysis options of every camera,
// WM_MEASURE2_CMD asks for the active camera's image or says the area
// measurement closes) and the cameras' test results (WM_KAM_TEST), which go
// on to the measurement window.
#include "commands/mathrules.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "drivers/board/kamslot.h"
#include "os/hwnd.h"
#include "qt/message.h"
#include "windows/measure.h"
#include "windows/measure2.h"

#include <cstring>
#include <memory>

void CMainFrame::RegisterMeasureHandlers() {
    nyx::qt::onMessage(this, WM_MEASURE_CMD, [this](const nyx::os::WndMessage& m) -> LRESULT {
        return OnMeasureCommand(m.wParam, m.lParam);
    });
    nyx::qt::onMessage(this, WM_MEASURE2_CMD, [this](const nyx::os::WndMessage& m) -> LRESULT {
        return OnMeasure2Command(m.wParam, m.lParam);
    });
    nyx::qt::onMessage(this, WM_KAM_TEST, [this](const nyx::os::WndMessage& m) -> LRESULT { return OnKamTest(m); });
}

LRESULT CMainFrame::OnMeasureCommand(WPARAM, LPARAM lParam) {
    FRAME_TRACE();
    ForgetClosedMeasureWindows();
    const int code = static_cast<int>(lParam);
    if (!mathrules::ApplyMeasureCode(*this, code)) {
        // the window posts this from its close; its object goes now
        delete static_cast<CMeasure*>(measureWindow);
        measureWindow = nullptr;
        DropMeasureCloseNotice();
        return 0;
    }
    // every camera analyses its own images with the options chosen
    if (measureWindow)
        for (int i = 0; i < numSlots && i < kSlots; ++i)
            if (SlotUsable(i) && camEnabled[i] && camSlots[i])
                camSlots[i]->SetMeasureFlags(static_cast<int>(mathrules::MeasureFlagWord(*this, code)));
    return 0;
}

void CMainFrame::DropMeasureCloseNotice() {
    nyx::os::dropQueued(nyx::qt::handleOf(this), WM_MEASURE_CMD,
                        [](const nyx::os::WndMessage& q) { return q.lParam == 0; });
}

LRESULT CMainFrame::OnMeasure2Command(WPARAM wParam, LPARAM) {
    ForgetClosedMeasureWindows();
    if (wParam != 0) {
        delete static_cast<CMeasure2*>(measure2Window);
        measure2Window = nullptr;
        return 0;
    }
    GetActiveCameraWindow(&activeCamera, &activeChannel, &activeIsColor);
    // no camera enabled at all: nothing to measure
    if (activeCamera < 0 || activeCamera >= kSlots || activeCamera >= numSlots || !camSlots[activeCamera]) return 0;
    CKamSlot* slot = camSlots[activeCamera];
    // the image the windows show, copied under the camera's lock
    const std::shared_ptr<const ShownImage> image = slot->CopyShownImage();
    if (!measure2Window || !image) return 0;
    // the camera's bit layout: a live record's information block is only filled when saved
    static_cast<CMeasure2*>(measure2Window)
        ->SetImageData(image->pixels.data(), static_cast<std::uint16_t>(image->width),
                       static_cast<std::uint16_t>(image->height), slot->GetBitDepth(), slot->GetAlignUpper() == 1);
    return 0;
}

LRESULT CMainFrame::OnKamTest(const nyx::os::WndMessage& m) {
    FRAME_TRACE();
    // A burst comes down to its newest result: the queued copies go, the last one is shown.
    nyx::os::Payload newest = m.payload;
    nyx::os::dropQueued(nyx::qt::handleOf(this), WM_KAM_TEST, [&newest](const nyx::os::WndMessage& q) {
        newest = q.payload;
        return true;
    });
    ForgetClosedMeasureWindows();
    if (!measureWindowOn || !measureWindow || !newest || newest->size() != sizeof(TestResult)) return 0;
    auto result = std::make_unique<TestResult>();
    std::memcpy(static_cast<void*>(result.get()), newest->data(), sizeof(TestResult));
    static_cast<CMeasure*>(measureWindow)->AddMeasurement(*result);
    return 0;
}
