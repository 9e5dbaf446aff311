// View Settings: the "Camera Settings Overview", one item tree per present
// and enabled camera with its name, type, mode, trigger, serial number,
// region, binning and timing, filled again whenever the settings may have
// changed.
#include "commands/overviewtext.h"
#include "frame/frametrace.h"
#include "frame/mainframe.h"

#include "drivers/board/kamslot.h"
#include "qt/mdi.h"
#include "windows/propview.h"

#include <QMdiSubWindow>

#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr DWORD kOverviewStyle = 0x50CE0000;  // child, visible, caption, system menu, sizing border, minimise box

}  // namespace

void CMainFrame::RegisterOverviewCommands() {
    commands_.add(ID_CAMERA_VIEW_SETTINGS, [this](int) { OnViewSettings(); });
}

void CMainFrame::OnViewSettings() {
    FRAME_TRACE();
    if (settingsView) {
        CPropViewWindow* old = settingsView;
        settingsView = nullptr;
        if (IsLiveChild(old)) DestroyChild(old);
    }
    auto* view = new CPropViewWindow(this);
    // left 100, top 100, right 400, bottom 500
    if (!view->Create(QStringLiteral("Camera Settings Overview"), kOverviewStyle, QRect(100, 100, 300, 400),
                      mdiClient_)) {
        delete view;
        return;
    }
    settingsView = view;
    SettingsOverviewText();
}

void CMainFrame::RefreshSettingsView() {
    if (!settingsView) return;
    if (!IsLiveChild(settingsView)) {
        settingsView = nullptr;
        return;
    }
    SettingsOverviewText();
}

void CMainFrame::SettingsOverviewText() {
    if (!settingsView) return;
    settingsView->ClearProperties();
    for (int i = 0; i < numSlots && i < kSlots; ++i) {
        if (!camPresent[i] || !camEnabled[i] || !camSlots[i]) continue;
        CKamSlot* slot = camSlots[i];
        char comment[260] = {};
        slot->GetComment(comment, sizeof comment);
        comment[sizeof comment - 1] = '\0';

        velmora_overview::CameraValues v;
        int x1 = 1, x2 = 2, y1 = 1, y2 = 2, binH = 0, binV = 0, gain = 0, rate = 0, value12 = 0;
        char timing[512] = {};
        if (slot->getsettings(&v.mode, &v.trigger, &x1, &x2, &y1, &y2, &binH, &binV, timing, &gain, &rate,
                              &value12) != 0) {
            v.mode = v.trigger = 0;
            x1 = 1, x2 = 2, y1 = 1, y2 = 2, binH = binV = 0, rate = 0;
            timing[0] = '\0';
        }
        timing[400] = '\0';
        v.timing = timing;
        v.pixelRate = rate;
        v.family = slot->GetCamType() & 0xFF;
        std::unique_ptr<NYX_Camera> record;
        if (v.family == 3) {
            char name[200] = {};
            int variant = 0;
            slot->GetCameraName(name, sizeof name, &v.model, &variant, &v.serial);
            name[sizeof name - 1] = '\0';
            v.reportedName = name;
            record = std::make_unique<NYX_Camera>();
            record->wSize = sizeof(NYX_Camera);
            if (slot->GetCameraStruct(record.get()) != 0) record.reset();
        }
        const velmora_overview::OverviewTexts t = velmora_overview::TextsFor(v);
        settingsView->AddCameraProperties(comment, i, t.mode.c_str(), t.trigger.c_str(), t.type.c_str(),
                                          t.serial.c_str(), x1, y1, x2, y2, binH, binV, t.exposure, t.delay,
                                          t.frameRate, t.pixelRate, camDoubleImage[i] ? kPropDoubleImage : 0,
                                          record.get());
    }
}

void CMainFrame::ApplyOverviewNames() {
    if (!settingsView || !IsLiveChild(settingsView)) return;
    const CPropViewWindow* view = settingsView;
    ApplyEditedComments(
        numSlots, camPresent,
        [this, view](int cam, std::string& text) {
            // The view answers 0 whatever it finds and leaves the buffer alone for a camera it does
            // not list: the buffer starts as the camera's own comment, and only a text that differs
            // from it is an edit.
            char own[260] = {};
            if (!camSlots[cam] || camSlots[cam]->GetComment(own, sizeof own) != 0) own[0] = '\0';
            own[sizeof own - 1] = '\0';
            char buffer[260] = {};
            std::memcpy(buffer, own, sizeof buffer);
            view->GetChangedValue(cam, buffer, sizeof buffer);
            buffer[sizeof buffer - 1] = '\0';
            if (std::strcmp(buffer, own) == 0) return false;
            text = buffer;
            return true;
        },
        [this](int cam, const std::string& text) {
            if (camSlots[cam]) camSlots[cam]->SetComment(text);
        });
}

void CMainFrame::CloseSettingsViewAtClose() {
    if (!settingsView) return;
    ApplyOverviewNames();
    CPropViewWindow* view = settingsView;
    settingsView = nullptr;  // its close notice finds nothing more to do
    if (IsLiveChild(view)) DestroyChild(view);
}
