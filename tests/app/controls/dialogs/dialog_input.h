// What the dialog tests share: typing into an edit, clicking a control where
// a user would, and keeping a grab of a dialog (NYX_SCREENSHOT_DIR).
#pragma once

#include "control_input.h"
#include "qt/dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QLineEdit>
#include <QTest>

#include <string>

namespace dialogs_test {

// Replaces the edit's text as a user would: select all, type.
inline void typeInto(QWidget* edit, const QString& text) {
    auto* e = qobject_cast<QLineEdit*>(edit);
    ASSERT_NE(e, nullptr);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

// A left click on a button, check box or radio button.
inline void click(nyx::qt::Dialog& d, int id) {
    QWidget* w = d.item(id);
    ASSERT_NE(w, nullptr) << id;
    ASSERT_TRUE(w->isEnabled()) << id;
    // check boxes and radios take clicks on their box and caption only
    const bool boxed = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, boxed ? QPoint(6, w->height() / 2) : w->rect().center());
}

inline void keepGrab(QWidget* w, const std::string& name) { controls_test::saveShot(w->grab().toImage(), name); }

}  // namespace dialogs_test
