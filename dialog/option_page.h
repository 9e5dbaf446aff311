// The base of every option page of the camera control dialog: what a page
// knows of its dialog and camera, the one way it reports an edited setting
// (NotifyChange), and two services several pages share: how many images fit
// into each camera memory segment, and whether a named hardware signal is on.
#pragma once

#include "nyx_structures.h"
#include "nyx_types.h"
#include "qt/dialog.h"

#include <cstdint>

namespace nyx::dlg {

class CVQ4OptionsDlg;

class COptionsDlgChildBase : public nyx::qt::Dialog {
    Q_OBJECT

public:
    COptionsDlgChildBase(int templateId, QWidget* parent);
    ~COptionsDlgChildBase() override;

    void SetContext(NYX_Camera* copy, HWND parent, HANDLE camera, DWORD msgAccept, DWORD msgChange);
    void SetDialog(CVQ4OptionsDlg* dialog) { dialog_ = dialog; }
    void SetDialogHandle(std::uint64_t handle) { dialogHandle_ = handle; }
    void SetTabIndex(int index) { tabIndex_ = index; }
    int GetTabIndex() const { return tabIndex_; }
    void SetStatus(DWORD status) { status_ = status; }
    DWORD status() const { return status_; }
    bool ready() const { return ready_; }

    // Reloads every control from the settings copy.
    virtual void RefreshFromCopy() = 0;
    // The template the page is made from.
    virtual int GetTemplateId() const = 0;
    // The page's section of the translation table ("Options1" ... "Options7").
    virtual const char16_t* Section() const = 0;
    // Another page changed (group, item).
    virtual void OnOtherPageChanged(int group, int item);
    // Each page enables its controls, then calls this.
    virtual void EnablePage(bool enable);
    // The sensor miscellany page shows the temperatures the dialog read.
    virtual void UpdateTemperature(SHORT sensor, SHORT electronics);
    // The memory page: images that fit into the active segment.
    virtual DWORD GetActiveSegmentImages() const { return 0; }

    // The one way a page reports an edited setting (after writing it into the copy).
    // pending false: the caller hears of the item, but nothing changed that
    // the Accept button would take (a choice the page refused).
    void NotifyChange(WORD group, DWORD item, bool pending = true);
    // Images per camera memory segment 1..4; returns 0.
    DWORD EstimateImagesPerSegment(DWORD* images1, DWORD* images2, DWORD* images3, DWORD* images4);
    // 0 and whether the first of signals 0..3 whose selected name contains
    // `text` is on; NYX_ERROR_SDK_NOTAVAILABLE when none.
    DWORD IsSignalEnabled(const char* text, bool* enabled) const;

protected:
    // Base part, RefreshFromCopy, ready flag, translation in Section().
    bool onInitDialog() override;
    // Enter and Escape belong to the camera control dialog, not to a page.
    void keyPressEvent(QKeyEvent* e) override;

    NYX_Camera* copy_ = nullptr;
    HWND callerWindow_ = nullptr;
    HANDLE camera_ = nullptr;
    DWORD msgAccept_ = 0, msgChange_ = 0;
    CVQ4OptionsDlg* dialog_ = nullptr;
    std::uint64_t dialogHandle_ = 0;
    bool ready_ = false;
    bool refreshing_ = false;
    bool enabledLook_ = true;
    int tabIndex_ = -1;
    DWORD status_ = 0;
};

}  // namespace nyx::dlg
