// The Camera Link page: the serial channel's baud rate, the pixel clock, the
// camera-control lines, the data format and continuous transmission, all
// kept in the 20-byte transfer-parameter record (group 6).
#pragma once

#include "option_page.h"

namespace nyx::dlg {

class COptionsDlgCameralink : public COptionsDlgChildBase {
    Q_OBJECT

public:
    explicit COptionsDlgCameralink(QWidget* parent);

    void RefreshFromCopy() override;
    int GetTemplateId() const override { return 151; }
    const char16_t* Section() const override { return u"Options6"; }
    void EnablePage(bool enable) override;

private:
    bool dualTapOffered() const;
    void OnListChanged(int id, int field, DWORD item);
    void OnCheckChanged(int id, int field, DWORD bit, DWORD item);
    void OnFormatChanged();

    bool filled_ = false;
};

}  // namespace nyx::dlg
