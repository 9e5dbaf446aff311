// An edit box that tells its parent window, by posted messages of the
// parent's choice, when it is clicked and when it loses the focus, and
// remembers whether the user typed into it since it last lost the focus.
// Templates name it as the custom control class "CMEdit1".
#pragma once

#include "nyx_types.h"
#include "qt/controls.h"

namespace nyx::dlg {

class CMEdit1 : public nyx::qt::Edit {
    Q_OBJECT

public:
    CMEdit1(QWidget* parent, nyx::qt::NotifySink* sink, int id);
    ~CMEdit1() override;

    DWORD SetClickMessage(DWORD message) { return clickMessage_ = message; }
    DWORD SetKillFocusMessage(DWORD message) { return killFocusMessage_ = message; }
    bool IsModified() const { return typed_; }
    void ClearModified() { typed_ = false; }

    // Registers the class for templates (once per process).
    static void registerClass();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void postToParent(DWORD message);

    DWORD clickMessage_ = 0;
    DWORD killFocusMessage_ = 0;
    bool typed_ = false;
};

}  // namespace nyx::dlg
