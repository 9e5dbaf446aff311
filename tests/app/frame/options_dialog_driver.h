// What a person does in the Options dialog: pick a page in its tree, set a
// check box of a page, press OK.
#pragma once

#include "controls/dialogs/optionsdlg.h"
#include "controls/dialogs/treectrl.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>
#include <QTreeWidgetItem>

namespace optionsdriver {

inline void SelectPage(COptionsDlg& d, int index) {
    auto* tree = dynamic_cast<CTreeCtrl*>(d.item(2068));
    ASSERT_NE(tree, nullptr);
    QTreeWidgetItem* item = tree->topLevelItem(index);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}
inline void SetCheck(COptionsDlg& d, int page, int id, bool on) {
    SelectPage(d, page);
    auto* b = qobject_cast<QAbstractButton*>(d.page(page)->item(id));
    ASSERT_NE(b, nullptr) << id;
    if (b->isChecked() != on) QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    ASSERT_EQ(b->isChecked(), on) << id;
}
inline void Ok(COptionsDlg& d) { QTest::mouseClick(d.item(1), Qt::LeftButton); }

}  // namespace optionsdriver
