// The base of the program's modeless tool windows (histogram, measurement,
// board-camera settings): a frameless tool window owned by the frame, whose
// body is the dialog of its template, with a fold button (id 1025) in its
// caption beside the close button.
//
// Fixed, the window keeps its size. In fold mode it shrinks to a strip of its
// caption 100 pixels wide whenever the cursor is not over it, and grows back
// to its full size while it is, both anchored at the top-right corner. A
// 50 ms timer (id 1) polls the cursor and does the folding.
#pragma once

#include "controls/custombitmapbutton.h"

#include "qt/dialog.h"
#include "qt/notify.h"
#include "qt/tool_window.h"

#include <cstdint>
#include <memory>

class CToolWinBase : public nyx::qt::ToolWindow, public nyx::qt::NotifySink {
public:
    static constexpr int kFoldButtonId = 1025;
    static constexpr std::uint32_t kFoldTimerMs = 50;
    static constexpr int kFoldedWidth = 100;

    // The template of the program's resource module.
    CToolWinBase(int templateId, QWidget* parent);
    CToolWinBase(const nyx::qt::DialogTemplate& tpl, QWidget* parent);
    ~CToolWinBase() override;

    // Builds the window (OnInitDialog); the creator places and shows it.
    bool Create();

    nyx::qt::Dialog& body() { return *body_; }
    int templateId() const { return templateId_; }

    // Subclasses call it first from their own.
    virtual bool OnInitDialog();
    // NM_CLICK of the fold button; both null: apply the current mode's look only.
    void OnCaptionButton(const nyx::qt::Notification* hdr, LRESULT* result);
    // Every tick, whatever its id: the fold rule.
    void OnTimer(std::uintptr_t id);
    // Hover detection from hit tests and non-client moves (screen points).
    void OnNcHitTest(QPoint screen);
    void OnNcMouseMove(int hitCode, QPoint screen);
    // Replaces the expanded size (null: back to the one it replaced).
    void SetFullRect(const QRect* r);

    LRESULT notify(nyx::qt::Notification& n) override;

    bool foldMode() const { return foldMode_; }
    bool hover() const { return hover_; }
    bool expanded() const { return expanded_; }
    bool initialised() const { return initialised_; }
    std::uintptr_t timerId() const { return timerId_; }
    QSize fullSize() const { return full_.size(); }
    int foldedHeight() const { return folded_.height(); }
    CCustomBitmapButton* captionButtons() const { return buttons_.get(); }

    // The glyphs of the fold button (13 x 10, 0 = ink).
    static QImage fixedGlyph();
    static QImage foldGlyph();

protected:
    void OnClose();
    void OnDestroy();
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void build(const nyx::qt::DialogTemplate& tpl);

    int templateId_ = 0;
    nyx::qt::Dialog* body_ = nullptr;
    bool foldMode_ = false;
    bool hover_ = false;
    bool expanded_ = false;
    bool initialised_ = false;
    bool destroyed_ = false;
    std::unique_ptr<CCustomBitmapButton> buttons_;
    QRect full_, folded_, saved_;
    std::uintptr_t timerId_ = 0;
};
