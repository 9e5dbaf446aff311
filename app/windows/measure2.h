// CMeasure2: the area noise measurement dialog. A press on "Calc. DSNU" or
// "Calc. PRNU" asks the frame for the active camera's image
// (WM_MEASURE2_CMD (0, 0), posted); the frame answers with SetImageData,
// which measures on a copy of the image (areanoise.h).
#pragma once

#include "windows/areanoise.h"
#include "windows/camwinframe.h"

#include "qt/dialog.h"

#include <cstdint>

inline constexpr int IDD_MEASURE2 = 790;

namespace measure {
inline constexpr std::uint32_t WM_MEASURE2_CMD = 0x8000 + 201;
}

class CMeasure2 : public nyx::qt::Dialog {
public:
    enum : int {
        kDsnuInput = 2108, kLeft = 2007, kRight = 2009, kOffset = 2008, kTop = 2010, kBottom = 2011,
        kIncludeExtremes = 2101, kHighPass = 2109, kPrnu = 2012, kRms = 2017, kDsnuResult = 2018, kMean = 2019,
        kBeyond5 = 2014, kBeyond6 = 2016, kCalcDsnu = 2106, kCalcPrnu = 2107,
    };

    explicit CMeasure2(ICamWinFrame* mainFrame, QWidget* parent = nullptr);
    ~CMeasure2() override;

    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;

    void SetImageData(const std::uint16_t* pixels, std::uint16_t width, std::uint16_t height, int bits,
                      bool upperAligned);

    areanoise::Kind measurement() const { return measurement_; }
    const areanoise::State& state() const { return state_; }
    const areanoise::Image& image() const { return image_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void OnCalc(areanoise::Kind kind);
    void Post(WPARAM w);
    void ShowResults();
    void SavePosition();

    areanoise::Kind measurement_ = areanoise::Kind::None;
    ICamWinFrame* mainFrame_;
    areanoise::Image image_;
    areanoise::State state_;
    int includeExtremes_ = 0, highPass_ = 1;
    bool positionSaved_ = false;
    bool initialised_ = false;
};
