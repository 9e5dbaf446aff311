// The notifying edit box: its typed flag and its two posted messages.
#include "gui_fixture.h"
#include "medit1.h"

#include "os/hwnd.h"
#include "qt/message.h"

#include <QApplication>
#include <QFocusEvent>
#include <QWidget>
#include <QtTest/QTest>

namespace {

constexpr DWORD kClick = 0x8201, kKillFocus = 0x8202;

class NotifyingEdit : public nyx::qt::testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        parent_ = std::make_unique<QWidget>();
        edit_ = new nyx::dlg::CMEdit1(parent_.get(), nullptr, 1010);
        for (DWORD m : {kClick, kKillFocus})
            nyx::qt::onMessage(parent_.get(), m, [this](const nyx::os::WndMessage& msg) {
                seen_.push_back({msg.msg, edit_->IsModified()});
                return LRESULT{0};
            });
    }
    void TearDown() override {
        parent_.reset();
        GuiTest::TearDown();
    }
    void loseFocus() {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(edit_, &out);
        pump();
    }
    std::unique_ptr<QWidget> parent_;
    nyx::dlg::CMEdit1* edit_ = nullptr;
    std::vector<std::pair<std::uint32_t, bool>> seen_;
};

TEST_F(NotifyingEdit, TypedFlagIsClearedBeforeTheParentHearsOfTheLostFocus) {
    edit_->SetKillFocusMessage(kKillFocus);
    QTest::keyClicks(edit_, "12");
    EXPECT_TRUE(edit_->IsModified());
    EXPECT_EQ(edit_->text(), "12");
    loseFocus();
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0], std::make_pair(std::uint32_t(kKillFocus), false));
    // navigation keys are not typing
    QTest::keyClick(edit_, Qt::Key_Left);
    EXPECT_FALSE(edit_->IsModified());
}

TEST_F(NotifyingEdit, ClicksPostEvenOnAReadOnlyBoxAndNothingWithoutMessages) {
    edit_->setReadOnly(true);
    QTest::mouseClick(edit_, Qt::LeftButton);
    loseFocus();
    EXPECT_TRUE(seen_.empty());  // both messages 0: a plain edit box
    EXPECT_EQ(edit_->SetClickMessage(kClick), kClick);
    QTest::mouseClick(edit_, Qt::LeftButton);
    pump();
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].first, kClick);
}

}  // namespace
