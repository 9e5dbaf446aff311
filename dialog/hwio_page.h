// The hardware I/O page: four signal lines of the camera, each with its on/off
// box, signal name, type, filter and polarity, and for some names a menu of
// which sensor line's timing the signal reports (group 7, item line + 1).
#pragma once

#include "option_page.h"

#include <QString>

#include <array>
#include <memory>

namespace vq4dlg_controls {
class CMButton;
}

namespace nyx::dlg {

class COptionsDlgHWIO : public COptionsDlgChildBase {
    Q_OBJECT

public:
    explicit COptionsDlgHWIO(QWidget* parent);
    ~COptionsDlgHWIO() override;

    void RefreshFromCopy() override;
    int GetTemplateId() const override { return 153; }
    const char16_t* Section() const override { return u"Options7"; }
    void EnablePage(bool enable) override;

    QWidget* menuButton(int line) const;

protected:
    bool onInitDialog() override;

private:
    struct SignalLine {
        std::array<QString, 4> names;
        int nameCount = 0;
        int check = 0, name = 0, type = 0, filter = 0, polarity = 0, menu = 0;
        bool switchable = false, hasTypes = false, hasFilter = false, hasPolarity = false, hasSeveralNames = false;
        bool checkBoxPending = true;
    };
    void BuildLine(int n);
    bool TimingMenuAvailable(int n) const;
    void EnableLine(int n, bool en);
    void OnLineChanged(int n, int control);
    void OnTimingMenu(int n);

    std::array<SignalLine, 4> lines_;
    std::array<vq4dlg_controls::CMButton*, 4> buttons_{};
    bool built_ = false;
};

}  // namespace nyx::dlg
