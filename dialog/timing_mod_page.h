// The "Timing" page of a camera with the modulation mode: the timing page
// without frame rate and synchronisation, plus "Modulate", the number of
// exposures, the periodical time (in microseconds) and the monitor offset.
// While modulating it uses the modulation limits and keeps delay + exposure +
// the periodical condition within the periodical time.
#pragma once

#include "timing_page.h"

#include <cstdint>

namespace nyx::dlg {

class COptionsDlgTimingMod : public COptionsDlgTiming {
    Q_OBJECT

public:
    explicit COptionsDlgTimingMod(QWidget* parent);
    ~COptionsDlgTimingMod() override;

    void RefreshFromCopy() override;
    int GetTemplateId() const override { return 152; }
    void EnablePage(bool enable) override;
    void OnOtherPageChanged(int group, int item) override;

    vq4dlg_controls::CTimeEdit* periodEntry() const { return period_; }
    double monitorOffset() const { return monitorOffset_; }
    int numberOfExposures() const { return exposures_; }
    bool modulating() const { return modulate_ != 0; }

protected:
    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;
    vq4dlg_controls::CTimeEdit* popupEntryFor(int buttonId) const override;
    void onPopupMoved(int position) override;
    void onPopupClosed() override;

private:
    // indexes of the description's second block
    enum : int {
        kMinPeriod = 0, kMaxPeriodMs = 1, kPeriodCondition = 2, kMaxExposures = 3, kMinOffset = 4, kMaxOffset = 5,
        kPeriodStep = 6, kMonitorMargin = 7, kOffsetStep = 8, kModMinDelay = 9, kModMaxDelayMs = 10, kModDelayStep = 11,
        kModMinExposure = 12, kModMaxExposureMs = 13, kModExposureStep = 14
    };
    // the description's modulation values
    DWORD desc2(int index) const { return copy_->strSensor.strDescription2.dwValuesDESC2[index]; }
    DWORD caps2() const { return desc2(15); }

    void LoadLimits();
    void BuildPeriodEntry();
    bool CheckPeriodTime(std::int64_t p);
    bool CheckMonitorOffset();
    bool CheckPeriod();
    void EnableModulation(bool enable);
    void enableTriggerRadios(bool en);
    void showPeriodText();
    void writeControls();
    bool readControls();
    std::int64_t diagramNs(std::int64_t v) const;

    void onModulate();
    void onModTrigger();
    void onPeriodChange();
    void onPeriodSpin(int delta);
    void onExposuresChange();
    void onMonitorOffsetChange();
    void onMonitorOffsetSpin(int delta);
    void checkPeriodAfterTimingChange();
    void showModulationBalloon(QWidget* anchor, const QString& text, std::uint32_t timeoutMs);

    vq4dlg_controls::CTimeEdit* period_ = nullptr;
    int modulate_ = 0;
    int exposures_ = 0;
    double monitorOffset_ = 0;
    std::int64_t periodStep_ = 0;
    int periodSpinCaret_ = -1;
    bool fixing_ = false;  // reporting fixed delay and exposure
};

}  // namespace nyx::dlg
