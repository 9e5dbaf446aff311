// "Common settings to all" (template 504): which groups of settings "Set to
// all Channels" copies from the active camera to the others; flag n is bit n
// of the program setting Set2All.
#pragma once

#include "qt/dialog.h"

#include <array>
#include <cstdint>

class CSet2All : public nyx::qt::Dialog {
    Q_OBJECT

public:
    explicit CSet2All(QWidget* parent);
    int DoModal() { return doModal(); }

    // Bits 0..5: delay/exposure, trigger mode, binning, ROI, phosphor/MCP, analog values.
    std::array<int, 6> m_Flags{};

    void SetBits(std::uint32_t bits);
    std::uint32_t Bits() const;

protected:
    void doDataExchange(nyx::qt::DataExchange& dx) override;
};
