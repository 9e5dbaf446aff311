// "Codec Setup": bit rate, frame rate, picture size and quality of a video
// export (templates 129 for AVI and WMV, 186 for MPEG with its frame-rate
// list). The values go to the media library's writer at opening and at OK.
#pragma once

#include "qt/dialog.h"

#include <QComboBox>

#include <cstdint>
#include <string>

class CAviMpegDlg : public nyx::qt::Dialog {
public:
    CAviMpegDlg(QWidget* parent, int templateId);

    int m_iBitrate = 1100;
    int m_iQuality = 0;
    double m_dFps = 25.0;
    int m_iXRes = 800;
    int m_iYRes = 600;
    std::string m_strHint;
    int m_iMode = 0;  // 0 AVI, 1 MPEG, 2 WMV
    std::uint64_t m_hMcl = 0;

    QComboBox* sizeList() const { return m_sizeList; }
    QComboBox* fpsList() const { return m_fpsList; }

    void UpdateHint();

protected:
    bool onInitDialog() override;
    void doDataExchange(nyx::qt::DataExchange& dx) override;
    void onOK() override;

private:
    void OnSelchangeSize();
    void OnCodecDlg();
    void OnChangeRes(int id, int& value);
    void TakeValues();
    void OnSelchangeFps();
    void PassBitRate();

    QComboBox* m_sizeList = nullptr;
    QComboBox* m_fpsList = nullptr;
};

// Installs the dialog as the camera base's video export settings dialog.
void InstallVideoExportDialog();
