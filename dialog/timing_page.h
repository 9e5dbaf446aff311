// The "Timing" page: trigger mode, exposure and delay (and, on frame-rate
// cameras, the frame rate, "FPS based" and the camera synchronisation), edited
// in time entries, spins, step buttons and the timing diagram.
#pragma once

#include "option_page.h"

#include "controls/timingbases.h"
#include "controls/vq4dlg_controls.h"

#include <QPointer>

#include <cstdint>
#include <memory>

namespace nyx::dlg {

class COptionsDlgTiming : public COptionsDlgChildBase {
    Q_OBJECT

public:
    COptionsDlgTiming(int templateId, QWidget* parent);
    explicit COptionsDlgTiming(QWidget* parent) : COptionsDlgTiming(146, parent) {}
    ~COptionsDlgTiming() override;

    void RefreshFromCopy() override;
    int GetTemplateId() const override { return templateId_; }
    const char16_t* Section() const override { return u"Options1"; }
    void EnablePage(bool enable) override;
    void OnOtherPageChanged(int group, int item) override;

    // Registers the time entry's control class for the page templates.
    static void registerClasses();

    vq4dlg_controls::CTimeEdit* exposureEntry() const { return exposure_; }
    vq4dlg_controls::CTimeEdit* delayEntry() const { return delay_; }
    vq4dlg_controls::CTimeEdit* frameRateEntry() const { return frameRate_; }
    vq4dlg_controls::CTimeWin* diagram() const { return diagram_; }
    bool fpsBased() const { return fpsBased_ != 0; }
    // The limits and steps the page holds the values to (ns).
    const nyx::controls::TimingLimits& limits() const { return book_->limits(); }
    // The popup slider while it is open.
    vq4dlg_controls::CSliderPopup* popup() const { return popup_.slider; }
    // Step buttons 15005 (exposure down) ... 15008 (delay up).
    vq4dlg_controls::CMButton* stepButton(int id) const {
        return id >= 15005 && id <= 15008 ? steps_[id - 15005] : nullptr;
    }

protected:
    // initialiseHere false: the derived page loads its limits, refreshes and
    // marks itself initialised in its own onInitDialog.
    COptionsDlgTiming(int templateId, QWidget* parent, bool initialiseHere);
    bool onInitDialog() override;
    // The controls of onInitDialog's first part (entries, diagram, buttons, labels).
    void initControls();

    // A text of the page's section of the translation table.
    static QString options1(const char* text);
    // A unit label that shows the marked-up unit names on the button face.
    void makeUnitLabel(int id);

    bool hasFrameRate() const { return templateId_ == 154 || templateId_ == 155; }
    DWORD caps() const;
    bool noDelay() const;
    NYX_Timing& timing() { return copy_->strTiming; }
    nyx::controls::TimeBases& bases() { return book_->bases(); }
    std::int64_t toDiagram(std::int64_t v, int base) { return nyx::controls::ConvertTime(v, base, bases().diagram); }

    void createStepButtons();
    void connectHandlers();
    void buildEntries();
    void writeEntries();  // the page's texts into the entries, without notifications
    void setUnitLabel(int id, const QString& line);
    void enableGroup(std::initializer_list<int> ids, bool enable);
    void enableExposure(bool en);
    void enableDelay(bool en);
    void enableFrameRate(bool en);
    // Puts a row's control at the row's y; a row label keeps its place
    // relative to the entry.
    void moveControlToY(int id, int y);

    void ApplyFpsBased();
    void ArrangeRows(bool fpsBased);
    void UpdateSyncState(bool keepTrigger, bool enable);
    void onTrigger();
    void onSync();
    void onFpsExposure();
    void onFpsBased();
    void showTriggerBalloon();

    // value editing
    void onEntryChange(int id);
    void onEntryKillFocus(int id);
    void onFrameRateChange();
    void onStep(int id);
    void onSpin(int id, int delta);
    void DiagramChanged(bool report, int which);
    void OpenPopup(int buttonId);
    // The entry a popup button serves.
    virtual vq4dlg_controls::CTimeEdit* popupEntryFor(int buttonId) const;
    virtual void onPopupMoved(int position);
    virtual void onPopupClosed();
    bool checkLimits(std::int64_t& e, std::int64_t& d);

    int templateId_;
    std::unique_ptr<nyx::controls::TimingBook> book_;
    std::unique_ptr<vq4dlg_controls::CTimingEntries> entries_;
    vq4dlg_controls::CTimeWin* diagram_ = nullptr;
    vq4dlg_controls::CTimeEdit* exposure_ = nullptr;
    vq4dlg_controls::CTimeEdit* delay_ = nullptr;
    vq4dlg_controls::CTimeEdit* frameRate_ = nullptr;
    vq4dlg_controls::CMButton* steps_[4] = {};
    int trigger_ = 0, sync_ = 0, fpsExposure_ = 0, fpsBased_ = 0;
    int spinCaret_ = -1;
    // the popup slider, from the press on its button until it closes
    struct Popup {
        vq4dlg_controls::CSliderPopup* slider = nullptr;
        QPointer<vq4dlg_controls::CTimeEdit> entry;
        QPointer<vq4dlg_controls::CMButton> button;
        int field = 0, caret = 0;
        double minimum = 0, range = 0;
    } popup_;
    int exposureRowY_ = 0, delayRowY_ = 0;
    // How far a row's label lies below its entry's top in the template
    // (beside the entry: about none; above it: negative).
    int labelOffsetY_ = 0;
    bool pageEnabled_ = true;
    bool initialised_ = false;
    bool initialiseHere_ = true;
    // the exposure popup rounds to the step in fields 0 ... this one
    int popupExposureRoundField_ = 1;
};

}  // namespace nyx::dlg
