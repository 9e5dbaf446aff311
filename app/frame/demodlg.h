// The two dialogs of the camera scan: the demo camera's format when no camera
// was found (725), and the info text shown after the start-up's scan (508).
// Neither touches the registry: the caller passes the values in and out.
#pragma once

#include "qt/dialog.h"

#include <cstdint>
#include <functional>
#include <string>

struct DemoPreset {
    int width;
    int height;
    char name[20];
    int bits;
    int align;  // 0 lower, 1 upper
};
inline constexpr int kDemoPresetCount = 25;
extern const DemoPreset kDemoPresets[kDemoPresetCount];
inline constexpr int kDemoBitList[4] = {10, 12, 14, 16};

// The first preset of the given size, or 0 ("custom") when none has it.
int MatchingDemoPreset(int width, int height, int presetCount = kDemoPresetCount);

class CDemoMode;
// The large picture beside the dialog, modally, until it has faded out (splash.cpp).
void ShowDemoHoverPicture(CDemoMode& dlg);

class CDemoMode : public nyx::qt::Dialog {
public:
    enum { IDD = 725 };
    explicit CDemoMode(QWidget* parent = nullptr);
    ~CDemoMode() override;

    std::int32_t color = 1;
    std::int32_t xRes = 1280;
    std::int32_t yRes = 1024;
    std::int32_t doubleShutter = 0;
    std::int32_t align = 0;
    std::int32_t bits = 12;
    std::uint8_t restartLog = 0;
    std::uint8_t logActive = 0;
    // the cameras the scan met were in use by another program (told in boxes)
    bool camerasHeld = false;
    std::uint8_t hoverArmed = 1;
    std::uint8_t hoverActive = 0;
    std::int32_t hoverTicks = 0;
    std::uintptr_t timerId = 0;
    std::int32_t presetCount = kDemoPresetCount;

    // The hover picture is due (the mouse rested half a second on the small
    // picture); whoever shows the large picture hooks in here.
    std::function<void(CDemoMode&)> onShowHoverPicture = ShowDemoHoverPicture;

protected:
    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void SelectMatchingPreset();
    void OnPresetChosen();
    void OnBitsChosen();
    void OnTimer();
    void OnMouseAt(const QPoint& globalPos);
    bool OnHelp(QWidget* w, const QPoint& globalPos);
};

class CInfo : public nyx::qt::Dialog {
public:
    enum { IDD = 508 };
    CInfo(QWidget* parent, std::uint8_t lockCheck);

    std::string text;
    std::uint8_t dontShowAgain = 0;

protected:
    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;

private:
    std::uint8_t lockCheck_ = 0;
};
