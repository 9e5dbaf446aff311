// The recording page: recorder mode, time stamp, acquire mode, storage mode,
// bit alignment and the record stop event (group 5). Template 150 chooses the
// acquire mode with three radios, template 156 with a list and an image count.
#pragma once

#include "option_page.h"

namespace nyx::dlg {

class COptionsDlgRecording : public COptionsDlgChildBase {
    Q_OBJECT

public:
    COptionsDlgRecording(int templateId, QWidget* parent);

    void RefreshFromCopy() override;
    int GetTemplateId() const override { return templateId_; }
    const char16_t* Section() const override { return u"Options5"; }
    void EnablePage(bool enable) override;
    void OnOtherPageChanged(int group, int item) override;

    int acquireSelection() const { return acquire_; }
    int activeImages() const { return activeImages_; }

protected:
    bool onInitDialog() override;

private:
    bool extended() const { return templateId_ == 156; }
    bool frameTriggerExists() const;
    bool noRecorder() const;
    bool noTimestamp() const;
    DWORD caps() const;
    DWORD dialogFlags() const;
    void writeFields();
    void readFields();
    void OnStorageChosen(int mode);
    void OnRecorderChosen(int mode);
    void OnTimestampChosen(int mode);
    void OnAlignmentChosen(int mode);
    void OnStopEventChosen();
    void OnAcquireChosen(int mode);
    void OnNumberChanged(int id);
    void OnNumberLeft(int id);
    void showAcquireRefused();
    // The acquire mode of the list's selected text; -1 when none matches.
    int acquireOfSelection() const;

    int templateId_;
    int recorder_ = 0, timestamp_ = 0, storage_ = 0, alignment_ = 0, acquire_ = 0, stopEvent_ = 0;
    int delayImages_ = 0, delayPercent_ = 0, acquireImages_ = 0;
    int activeImages_ = 0;
    bool enabled_ = true;
};

}  // namespace nyx::dlg
