// The camera memory page ("RecBank"): segments 1 to 3 as shares of the memory
// left beside segment 4's reserve, as percentages with up-downs and popup
// sliders, sizes in MB, slices of a pie chart whose borders can be dragged,
// and the active segment. Group 4 reports item 1 (sizes) and item 2 (active).
#pragma once

#include "option_page.h"

#include <QPointer>

#include <string>

namespace nyx::dlg {

class CPieChartCtrl;

class COptionsDlgMemory : public COptionsDlgChildBase {
    Q_OBJECT

public:
    explicit COptionsDlgMemory(QWidget* parent);
    ~COptionsDlgMemory() override;
    // The control classes of the page's template (popup buttons, pie chart).
    static void registerClasses();

    void RefreshFromCopy() override;
    int GetTemplateId() const override { return 149; }
    const char16_t* Section() const override { return u"Options4"; }
    void EnablePage(bool enable) override;
    void OnOtherPageChanged(int group, int item) override;
    DWORD GetActiveSegmentImages() const override { return activeImages_; }

    DWORD total() const { return total_; }
    double percent(int k) const { return percent_[k]; }
    int activeIndex() const { return activeIndex_; }
    // False when segment 4 takes the whole memory: nothing can be shared.
    bool usable() const { return usable_; }
    CPieChartCtrl* pie() const { return pie_; }
    QWidget* slider() const { return slider_; }

protected:
    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;
    void showEvent(QShowEvent* e) override;

private:
    void readFields();
    void writeFields();
    void OnPercentEdited(int k, bool leaving);
    void ApplyPercentages(bool write);
    void OnPieChanged();
    void OnActiveSegment();
    void OnSliderPressed(int buttonId);
    void OnSliderMoved(int position);
    void OnSliderClosed();
    void UpdateImageCounts();

    double percent_[3] = {10, 10, 10};
    std::string percentText_[3] = {"10", "10", "10"};
    std::string sizeText_[3] = {"0", "0", "0"};
    bool editing_[3] = {};
    DWORD total_ = 0;
    int activeIndex_ = 0;
    bool usable_ = true;
    CPieChartCtrl* pie_ = nullptr;
    QPointer<QWidget> slider_;
    int sliderField_ = 0;  // the field the slider edits (0: none)
    QPointer<QWidget> sliderButton_;
    double sliderMin_ = 0, sliderMax_ = 100;
    DWORD activeImages_ = 0;
};

}  // namespace nyx::dlg
