/*
 * Provides the replay speed bar and the slider helpers that the recorder settings also use. A
 * speed travels as an index into the replay speed table: the exchange moves it between member and
 * slider, and SendReplaySpeed passes it to the main window in wParam. The bar sends on release of
 * the slider, the slider class itself on a wheel turn.
 */
#include "controls/dialogs/recplayspeed.h"

#include "controls/dialogs/dialogsmodule.h"
#include "controls/replayspeedtable.h"
#include "qt/control_classes.h"
#include "qt/exchange.h"
#include "qt/message.h"

#include <mutex>

namespace {
constexpr int kRecplayspeedTemplate = 761;
constexpr int IDC_SPEED_RECPLAYSPEED = 2033;
}  // namespace

void SendReplaySpeed(int index) {
    nyx::os::sendMessage(nyx::os::mainWindow(), {WM_REPLAY_SPEED, static_cast<WPARAM>(index), 0, {}}, {}, nullptr);
}

void SetupSpeedSlider(nyx::qt::Trackbar* slider) {
    if (!slider) return;
    // Positions are table indices, so the last one is the size less one: 15 entries give 0 to 14.
    slider->setRange(0, static_cast<int>(velmora_replay::ReplaySpeedTable.size()) - 1);
    slider->setTickInterval(1);
    slider->setSingleStep(1);
    slider->setPageStep(1);
}

void ExchangeSpeedSlider(nyx::qt::DataExchange& dx, int id, int& value) {
    auto* slider = dynamic_cast<nyx::qt::Trackbar*>(dx.prepareCtrl(id));
    if (!slider) return;
    // The direction follows dx.save: true reads the slider into the value, false moves the slider
    // to it.
    if (dx.save) value = slider->pos();
    else slider->setPos(value);
}

// ---- the slider ------------------------------------------------------------------------------

CMSliderCtrl::CMSliderCtrl(QWidget* parent, nyx::qt::NotifySink* sink, int id, bool ticks)
    : nyx::qt::Trackbar(parent, sink, id, false, ticks) {}

void CMSliderCtrl::wheelEvent(QWheelEvent* e) {
    nyx::qt::Trackbar::wheelEvent(e);  // the trackbar moves first
    // Read after the base call, so the new position is sent.
    SendReplaySpeed(pos());
}

void CMSliderCtrl::registerClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        nyx::qt::registerControlClass("CMSliderCtrl", [](const nyx::qt::ControlClassContext& ctx) -> QWidget* {
            return new CMSliderCtrl(ctx.parent, ctx.sink, ctx.tpl.id, ctx.tpl.has(nyx::qt::CF_TICKS));
        });
    });
}

// ---- the bar ---------------------------------------------------------------------------------

CRecPlaySpeed::CRecPlaySpeed(QWidget* parent) : nyx::qt::Dialog(VelmoraDialogsModule(), kRecplayspeedTemplate, parent) {
    onNotify(IDC_SPEED_RECPLAYSPEED, nyx::qt::NM_RELEASEDCAPTURE, [this](nyx::qt::Notification&) -> LRESULT {
        if (auto* slider = itemAs<nyx::qt::Trackbar>(IDC_SPEED_RECPLAYSPEED)) SendReplaySpeed(slider->pos());
        return 0;
    });
}

bool CRecPlaySpeed::onInitDialog() {
    // The range must be set before the base initialisation, so that the exchanged position falls
    // within it.
    SetupSpeedSlider(itemAs<nyx::qt::Trackbar>(IDC_SPEED_RECPLAYSPEED));
    return Dialog::onInitDialog();
}

void CRecPlaySpeed::doDataExchange(nyx::qt::DataExchange& dx) { ExchangeSpeedSlider(dx, IDC_SPEED_RECPLAYSPEED, m_ReplaySpeed); }
