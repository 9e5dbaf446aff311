// "Setup RecBANK Segment Switching" (template 800): whether recording
// switches between camera-memory segments by itself, and between which. The
// handlers keep the members current (no data exchange) and the pair always
// satisfies start < stop, start 1 or 2, stop 2 or 3.
#pragma once

#include "qt/dialog.h"

#include <cstdint>

class CSegmentSwitching : public nyx::qt::Dialog {
    Q_OBJECT

public:
    explicit CSegmentSwitching(QWidget* parent);
    int DoModal() { return doModal(); }

    std::uint8_t m_AutoSwitching = 0;  // 2101
    int m_StartSegment = 1;            // 2124 / 2126
    int m_StopSegment = 3;             // 2127 / 2128

protected:
    bool onInitDialog() override;

private:
    void EnableRadios();
};
