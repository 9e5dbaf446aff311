// The replay speed bar (template 761, modeless, no caption) and its slider.
// A mouse drag's release and every wheel turn send WM_REPLAY_SPEED with the
// slider position to the main frame; the arrow keys move the slider quietly.
// Escape does not close the bar.
#pragma once

#include "qt/controls.h"
#include "qt/dialog.h"

#include <cstdint>

inline constexpr std::uint32_t WM_REPLAY_SPEED = 0x8000 + 141;

// The bar's slider (window class "CMSliderCtrl" in templates): a trackbar
// that also reports the wheel.
class CMSliderCtrl : public nyx::qt::Trackbar {
public:
    CMSliderCtrl(QWidget* parent, nyx::qt::NotifySink* sink, int id, bool ticks);
    static void registerClass();

protected:
    void wheelEvent(QWheelEvent* e) override;
};

class CRecPlaySpeed : public nyx::qt::Dialog {
    Q_OBJECT

public:
    explicit CRecPlaySpeed(QWidget* parent);
    // Creates the bar modeless and shows it.
    void Create() { createModeless(); }

    int m_ReplaySpeed = 0;  // 2033, index of the replay speed table

protected:
    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;
    void onCancel() override {}
};

// Sends WM_REPLAY_SPEED (wParam the speed index) to the main frame.
void SendReplaySpeed(int index);
// Range 0..14 with a tick at every position; the position as a speed index.
void SetupSpeedSlider(nyx::qt::Trackbar* slider);
void ExchangeSpeedSlider(nyx::qt::DataExchange& dx, int id, int& value);
