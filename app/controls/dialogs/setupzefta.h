// "Camera Setup Dialog" of the high-speed cameras (template 793): the HD-SDI
// output mode, chosen from a list of 41 modes. The list cannot be typed into,
// so OK never hands an index outside the list to the camera.
#pragma once

#include "qt/dialog.h"

#include <array>

class CSetupZefta : public nyx::qt::Dialog {
    Q_OBJECT

public:
    static constexpr int kModeCount = 41;
    static const std::array<const char*, kModeCount> kModes;

    explicit CSetupZefta(QWidget* parent);
    int DoModal() { return doModal(); }

    int m_Mode = 0;  // HD-SDI mode, the index in the list

protected:
    bool onInitDialog() override;
    void onOK() override;
};
