/*
 * Keeps a start and a stop choice in step with four radio buttons. Each click handler copies its
 * button's state into a member at once, and the two clicks that could make both choices equal also
 * move the other one. The buttons are usable only while automatic switching is on; turning it off
 * greys them but keeps the chosen pair.
 */
#include "controls/dialogs/segmentswitching.h"

#include "controls/dialogs/dialogsmodule.h"

namespace {
constexpr int kSegmentswitchingTemplate = 800;
constexpr int IDC_AUTO = 2101, IDC_START1 = 2124, IDC_START2 = 2126, IDC_STOP2 = 2127, IDC_STOP3 = 2128;
}  // namespace

CSegmentSwitching::CSegmentSwitching(QWidget* parent) : nyx::qt::Dialog(VelmoraDialogsModule(), kSegmentswitchingTemplate, parent) {
    using nyx::qt::BN_CLICKED;
    using nyx::qt::Notification;
    onCommand(IDC_AUTO, BN_CLICKED, [this](Notification&) {
        m_AutoSwitching = isButtonChecked(IDC_AUTO) ? 1 : 0;
        EnableRadios();
    });
    // Needs no check against the stop: segment 1 lies below both stops.
    onCommand(IDC_START1, BN_CLICKED, [this](Notification&) { m_StartSegment = isButtonChecked(IDC_START1) ? 1 : 2; });
    onCommand(IDC_START2, BN_CLICKED, [this](Notification&) {
        m_StartSegment = isButtonChecked(IDC_START2) ? 2 : 1;
        // Segment 2 is the one number both sides offer. From 1/2, a click on start 2 would give
        // 2/2, so the stop goes to 3.
        if (m_StopSegment == m_StartSegment) {
            m_StopSegment = 3;
            checkButton(IDC_STOP2, 0);
            checkButton(IDC_STOP3, 1);
        }
    });
    onCommand(IDC_STOP2, BN_CLICKED, [this](Notification&) {
        m_StopSegment = isButtonChecked(IDC_STOP2) ? 2 : 3;
        // The mirror case: from 2/3, a click on stop 2 sends the start back to 1.
        if (m_StartSegment == m_StopSegment) {
            m_StartSegment = 1;
            checkButton(IDC_START1, 1);
            checkButton(IDC_START2, 0);
        }
    });
    onCommand(IDC_STOP3, BN_CLICKED, [this](Notification&) { m_StopSegment = isButtonChecked(IDC_STOP3) ? 3 : 2; });
}

bool CSegmentSwitching::onInitDialog() {
    checkButton(IDC_AUTO, m_AutoSwitching ? 1 : 0);
    EnableRadios();
    checkButton(m_StartSegment == 1 ? IDC_START1 : IDC_START2, 1);
    checkButton(m_StopSegment == 2 ? IDC_STOP2 : IDC_STOP3, 1);
    return true;
}

void CSegmentSwitching::EnableRadios() {
    for (int id : {IDC_START1, IDC_START2, IDC_STOP2, IDC_STOP3}) enableItem(id, m_AutoSwitching != 0);
}
