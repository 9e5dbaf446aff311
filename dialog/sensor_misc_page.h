// The sensor settings other than size: AD converters, pixel rate, double
// image, IR sensitivity or CDI mode, offset control, noise filter, conversion
// factor, and the cooling set point over a strip chart of the temperature.
// Changes are reported as group 3.
#pragma once

#include "option_page.h"
#include "scope_ctrl.h"

#include <QString>

namespace nyx::dlg {

class COptionsDlgSensorMisc : public COptionsDlgChildBase {
    Q_OBJECT

public:
    explicit COptionsDlgSensorMisc(QWidget* parent);

    void RefreshFromCopy() override;
    int GetTemplateId() const override { return 148; }
    const char16_t* Section() const override { return u"Options3"; }
    void OnOtherPageChanged(int group, int item) override;
    void EnablePage(bool enable) override;
    void UpdateTemperature(SHORT sensor, SHORT electronics) override;

    COScopeCtrl* chart() const { return chart_; }
    bool noCooling() const { return noCooling_; }
    int setPoint() const { return setPoint_; }

protected:
    bool onInitDialog() override;
    void showEvent(QShowEvent* e) override;

private:
    void connectHandlers();
    void readRadios();
    void writeRadios();
    void onPixelRate(bool report);
    void onConvFactor(bool report);
    void onNoiseFilter(bool report);
    void setSetPoint(int value, bool report);
    void showSetPoint();
    int clampToChart(int value) const;
    bool noiseFilterAvailable() const;
    bool unbinnedOddSensor() const;
    void hideStopTemp();
    int pixelRateCount() const;
    int convFactorCount() const;

    int adcRadio_ = 0, doubleRadio_ = 0, irRadio_ = 0, offsetRadio_ = 0;
    int setPoint_ = 0;
    double lower_ = 0, upper_ = 0, temperature_ = 0;
    bool noCooling_ = false;
    bool writingSetPoint_ = false;
    COScopeCtrl* chart_ = nullptr;
};

}  // namespace nyx::dlg
