// Recorder settings (template 512, no caption): replay range, wrap-around,
// averaging, the IIR low-pass and the replay speed. The caller sets every
// member and the position, runs DoModal and reads them back after OK.
// Releasing the speed slider tells the wait or step of its position in a
// balloon.
#pragma once

#include "qt/dialog.h"

#include <string>

class CRecSet : public nyx::qt::Dialog {
    Q_OBJECT

public:
    explicit CRecSet(QWidget* parent);
    int DoModal() { return doModal(); }

    int m_WrapRec = 0;       // 2034 "Seq.Wrap Rec"
    int m_FirstImage = 1;    // 2030, 1..10000000
    int m_LastImage = 1;     // 2031, 1..10000000
    int m_ReplaySpeed = 0;   // 2033, index of the replay speed table
    int m_Average = 0;       // 2032, averaging of 2^index images
    int m_SetToAll = 0;      // 2053 "Set to all cameras"
    int m_WrapPlay = 0;      // 2054 "Seq.Wrap Play"
    int m_IIR = 0;           // 2071 "IIR lowpass"
    int m_Reverse = 0;       // 2055 "Reverse Play"
    int m_PosX = 0, m_PosY = 0;  // screen position of the top-left corner
    std::string m_GroupTitle;    // 2035: "Camera settings" or "Camera %d settings"
    int m_KamType = 0;

    // The balloon text for a slider position.
    static std::string SpeedInfoText(int index);

protected:
    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;

private:
    void SetGroupTitle();
    void OnSetToAll();
    void OnSliderReleased();
};
