// The channel overlay's control panel (template 731), driven the way a user
// drives it: camera lists, the settings word posted to the main window, the
// enable check, and the distances between the two cameras' reference points.
#include "fake_frame.h"
#include "gui_fixture.h"
#include "windows/overlay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <memory>

using nyx::qt::testing::GuiTest;

// The expected order is top left, top right, middle, bottom left, bottom right. Sorting by y alone
// is not enough: in the first row the top right point has y = 9 and the top left y = 11, yet the
// left one comes first.
TEST(OverlayArithmetic, FivePointsSortTopLeftToBottomRight) {
    struct Row {
        int x[5], y[5];
        int sx[5], sy[5];
    };
    const Row rows[] = {
        // scrambled: bottom right, middle, top left, bottom left, top right
        {{90, 50, 10, 12, 88}, {92, 49, 11, 90, 9}, {10, 88, 50, 12, 90}, {11, 9, 49, 90, 92}},
        // already ordered
        {{0, 100, 50, 0, 100}, {0, 0, 50, 100, 100}, {0, 100, 50, 0, 100}, {0, 0, 50, 100, 100}},
        // reversed, the two top points on one row in the wrong x order
        {{100, 0, 50, 100, 0}, {100, 100, 50, 0, 0}, {0, 100, 50, 0, 100}, {0, 0, 50, 100, 100}},
    };
    for (const Row& r : rows) {
        // SortFivePoints works in place and moves x and y together, so it gets copies and the
        // table stays constant.
        int x[5], y[5];
        std::copy(r.x, r.x + 5, x);
        std::copy(r.y, r.y + 5, y);
        overlay::SortFivePoints(x, y);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(x[i], r.sx[i]) << "point " << i;
            EXPECT_EQ(y[i], r.sy[i]) << "point " << i;
        }
    }
    // The word holds the first camera in bits 0 to 3, the second from bit 4, the number from bit
    // 8, the index from bit 24 and the enable flag in bit 28. Here 2, 0, 16, 1 and true add up to
    // 0x2 + 0x1000 + 0x1000000 + 0x10000000.
    EXPECT_EQ(overlay::SettingsWord(2, 0, 16, 1, true), 0x11001002);
    EXPECT_EQ(overlay::SettingsWord(3, 1, 0x12345, 2, false), 0x02234513);  // the number's low 16 bits
}

// Holds the dialog under test together with a fake frame from which the tests read the posted
// messages. The frame is declared before the dialog, so it is destroyed after it.
class Overlay : public GuiTest {
protected:
    // May be called repeatedly in one test. The assignment destroys the previous dialog, but only
    // once the new one has been built.
    void open(std::array<std::uint8_t, 4> present) {
        dlg = std::make_unique<COverlay>(nullptr, present.data());
        dlg->createModeless();
        pump();
    }
    void TearDown() override {
        dlg.reset();
        pump();
        GuiTest::TearDown();
    }
    QComboBox* combo(int id) const { return dlg->itemAs<QComboBox>(id); }
    QStringList entries(int id) const {
        QStringList out;
        for (int i = 0; i < combo(id)->count(); ++i) out << combo(id)->itemText(i);
        return out;
    }
    // Moves a list's selection with the arrow keys, as a user does.
    void selectByKeys(int id, int entry) {
        QComboBox* cb = combo(id);
        cb->setFocus();
        while (cb->currentIndex() < entry) QTest::keyClick(cb, Qt::Key_Down);
        while (cb->currentIndex() > entry) QTest::keyClick(cb, Qt::Key_Up);
        pump();
    }
    // The click lands 5 pixels from the left edge at half height, where a check box has its box,
    // since the item may be wider than the part that reacts.
    void click(int id) {
        QTest::mouseClick(dlg->item(id), Qt::LeftButton, {}, QPoint(5, dlg->item(id)->height() / 2));
        pump();
    }
    std::vector<nyx::os::WndMessage> posts() const { return frame.of(COverlay::WM_OVERLAY_CHANGED); }

    FakeFrame frame;
    std::unique_ptr<COverlay> dlg;
};

TEST_F(Overlay, ListsHoldThePresentCamerasAndTheSecondStartsAtCameraOne) {
    // secondEntry is a position in the list, while secondCamera is the camera's zero-based index.
    // They differ once a camera is missing: with only camera "2" present, entry 0 stands for index
    // 1.
    struct Row {
        std::array<std::uint8_t, 4> present;
        QStringList entries;
        int secondEntry, secondCamera;
    };
    const Row rows[] = {
        {{1, 0, 1, 0}, {"1", "3"}, 0, 0},
        {{1, 1, 1, 0}, {"1", "2", "3"}, 1, 1},
        {{0, 1, 0, 2}, {"2"}, 0, 1},  // 2 is no "present"
    };
    for (const Row& r : rows) {
        open(r.present);
        EXPECT_EQ(entries(IDC_OVERLAY_FIRST), r.entries);
        EXPECT_EQ(entries(IDC_OVERLAY_SECOND), r.entries);
        EXPECT_EQ(combo(IDC_OVERLAY_FIRST)->currentIndex(), 0);
        EXPECT_EQ(combo(IDC_OVERLAY_SECOND)->currentIndex(), r.secondEntry);
        EXPECT_EQ(dlg->m_iSecondCamera, r.secondCamera);
        EXPECT_EQ(dlg->m_iSettings & 0xFF, dlg->m_iFirstCamera | r.secondCamera << 4);
    }
}

// A wParam of 0 marks a change and -1 the closing; the settings word travels in lParam both times.
TEST_F(Overlay, EveryChangePostsTheWordAndClosingPostsMinusOne) {
    open({1, 0, 1, 0});
    keepGrab(grab(dlg.get()), "overlay_dialog");
    EXPECT_EQ(dlg->windowTitle(), "Overlay");
    ASSERT_EQ(posts().size(), 1u);  // the opening
    EXPECT_EQ(posts()[0].wParam, 0u);

    selectByKeys(IDC_OVERLAY_FIRST, 1);  // camera 3 (index 2)
    selectByKeys(IDC_OVERLAY_NUMBER, combo(IDC_OVERLAY_NUMBER)->findText("16"));
    selectByKeys(IDC_OVERLAY_INDEX, 1);
    click(IDC_OVERLAY_ENABLE);
    EXPECT_EQ(dlg->m_iSettings, 0x11001002);
    const auto changes = posts();
    // The opening and the four user actions make at least five posts. The exact number depends on
    // how many entries the arrow keys step through.
    ASSERT_GE(changes.size(), 5u);
    for (const auto& m : changes) EXPECT_EQ(m.wParam, 0u);
    EXPECT_EQ(changes.back().lParam, 0x11001002);
    EXPECT_EQ(changes[1].lParam, 0x00000002);  // the first camera alone

    // settings set by the program are no change of the user's
    combo(IDC_OVERLAY_INDEX)->setCurrentIndex(2);
    pump();
    EXPECT_EQ(posts().size(), changes.size());

    dlg->close();
    pump();
    ASSERT_EQ(posts().size(), changes.size() + 1);
    EXPECT_EQ(posts().back().wParam, static_cast<WPARAM>(-1));
    // The closing post still carries index 1, not the 2 set by the program just before, so a
    // programmatic selection leaves the stored word alone as well.
    EXPECT_EQ(posts().back().lParam, 0x11001002);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(Overlay, EnterKeepsItOpenAndEscClosesLikeTheCloseBox) {
    open({1, 1, 0, 0});
    QTest::keyClick(dlg.get(), Qt::Key_Return);
    pump();
    EXPECT_TRUE(dlg->isVisible());
    // Still just the post from the opening: Enter neither closes the dialog nor reports a change.
    EXPECT_EQ(posts().size(), 1u);
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    pump();
    EXPECT_FALSE(dlg->isVisible());
    ASSERT_EQ(posts().size(), 2u);
    EXPECT_EQ(posts().back().wParam, static_cast<WPARAM>(-1));
}

TEST_F(Overlay, EnableCheckSwitchesTheEightPointControls) {
    open({1, 1, 0, 0});
    const int ids[] = {2170, 2171, 2172, 2173, 2174, 2177, 2178, 2179};
    for (int id : ids) EXPECT_FALSE(dlg->item(id)->isEnabled()) << id;
    EXPECT_TRUE(dlg->item(IDC_OVERLAY_FIRST)->isEnabled());
    click(IDC_OVERLAY_ENABLE);
    for (int id : ids) EXPECT_TRUE(dlg->item(id)->isEnabled()) << id;
    // Bit 28 is the enable flag of the settings word. It has to follow the check box in both
    // directions, like the eight controls.
    EXPECT_TRUE(dlg->m_iSettings & (1 << 28));
    click(IDC_OVERLAY_ENABLE);
    for (int id : ids) EXPECT_FALSE(dlg->item(id)->isEnabled()) << id;
    EXPECT_FALSE(dlg->m_iSettings & (1 << 28));
}

TEST_F(Overlay, DistancesOnlyForFivePointsOnBothCameras) {
    struct Row {
        int countFirst, countSecond;
        QStringList fields;  // 2170..2174
    };
    // camera 0: a square with its middle; camera 2: each point moved by its
    // own offset, given in another order (the middle by sqrt(13), truncated)
    const int x0[] = {100, 10, 55, 10, 100, 1}, y0[] = {100, 10, 55, 100, 10, 1};
    // Sorted, the pairs are (10, 10) to (13, 14), (100, 10) to (108, 16), (55, 55) to (57, 58),
    // (10, 100) to (13, 104) and (100, 100) to (100, 107), at distances 5, 10, 3.6, 5 and 7. The
    // sixth point serves only the row with a count of 6.
    const int x2[] = {57, 13, 100, 108, 13, 1}, y2[] = {58, 104, 107, 16, 14, 1};
    const Row rows[] = {
        {5, 5, {"5", "10", "3", "5", "7"}},
        {4, 5, {"0", "0", "0", "0", "0"}},
        {5, 6, {"0", "0", "0", "0", "0"}},
    };
    for (const Row& r : rows) {
        open({1, 0, 1, 0});
        ASSERT_TRUE(dlg->SetReferencePoints(0, x0, y0, r.countFirst));
        ASSERT_TRUE(dlg->SetReferencePoints(2, x2, y2, r.countSecond));
        // With camera 2 absent the second list starts at camera 1, the same as the first list, so
        // it must be moved before two different cameras are compared.
        selectByKeys(IDC_OVERLAY_SECOND, 1);  // camera 3
        click(IDC_OVERLAY_ENABLE);
        click(IDC_OVERLAY_POINTS);  // points mode on
        EXPECT_EQ(dlg->m_bPointsMode, 1);
        click(IDC_OVERLAY_POINTS);  // off: the distances are computed
        EXPECT_EQ(dlg->m_bPointsMode, 0);
        EXPECT_EQ(dlg->isButtonChecked(IDC_OVERLAY_POINTS), 0);
        EXPECT_EQ(dlg->itemText(IDC_OVERLAY_COUNT_FIRST), QString::number(r.countFirst));
        EXPECT_EQ(dlg->itemText(IDC_OVERLAY_COUNT_SECOND), QString::number(r.countSecond));
        QStringList fields;
        // The five ids follow the sorted order of the points, from top left to bottom right, not
        // the order in which the points were given.
        for (int id = 2170; id <= 2174; ++id) fields << dlg->itemText(id);
        EXPECT_EQ(fields, r.fields) << r.countFirst << " and " << r.countSecond;
        if (r.countFirst == 5 && r.countSecond == 5) keepGrab(grab(dlg.get()), "overlay_distances");
    }
    // The camera is a zero-based index from 0 to 3, so the values just outside on both sides are
    // refused.
    EXPECT_FALSE(dlg->SetReferencePoints(4, x0, y0, 5));
    EXPECT_FALSE(dlg->SetReferencePoints(-1, x0, y0, 5));
}
