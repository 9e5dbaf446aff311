// "Camera Setup Dialog" of the sCMOS cameras (template 799): shutter mode
// and readout mode. Which buttons may be used follows from the camera type,
// its capability flags and its sensor flag; a readout mode other than "Dual
// Outside In" needs the rolling shutter.
#pragma once

#include "qt/dialog.h"

#include <cstdint>

class CSetupVano : public nyx::qt::Dialog {
    Q_OBJECT

public:
    static constexpr std::uint32_t kCapNoGlobalShutter = 0x80000;
    static constexpr std::uint32_t kCapGlobalReset = 0x100000;

    explicit CSetupVano(QWidget* parent);
    int DoModal() { return doModal(); }

    std::int32_t m_TypeCode = 0;  // the camera type, e.g. 0x1300
    std::int32_t m_SensorFlag = 0;
    std::int32_t m_Shutter = 0;   // 2123 rolling, 2124 global shutter, 2125 global reset
    std::int32_t m_Readout = 0;   // 2126..2130
    std::int32_t m_Caps = 0;      // capability flags of the description

protected:
    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;

private:
    void EnableReadout(bool enable);
    void OnShutter();
};
