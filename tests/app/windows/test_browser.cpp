// The image browser: clicks to recorder images, paging by double click, keys
// and its menu, and its control panel (template 789) with the skip checks.
#include "fake_frame.h"
#include "gui_fixture.h"
#include "os/bitmap.h"
#include "qt/keys.h"
#include "qt/mdi.h"
#include "windows/browsercontrol.h"
#include "windows/camwinrec.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTest>

#include <memory>

using nyx::qt::testing::GuiTest;

// The expected values follow (page * 40 + row * 5 + column) * skip. The cell comes from the
// scrolled position less a margin of 6, divided by a pitch of 126 x 96, with margin and pitch
// scaled by the zoom. First row of the table: (268 - 6) / 126 = 2 and (112 - 6) / 96 = 1, so (2 *
// 40 + 5 + 2) * 3 = 261.
TEST(BrowserGeometry, ClicksMapToCellsOfTheZoomedGrid) {
    struct Row {
        int x, y, scrollX, scrollY;
        double zoom;
        int page, skip, index;
    };
    const Row rows[] = {
        {6 + 126 * 2 + 10, 6 + 96 + 10, 0, 0, 1.0, 2, 3, 261},  // column 2, row 1
        {6, 6, 0, 0, 1.0, 0, 1, 0},
        {131, 101, 0, 0, 1.0, 0, 1, 0},   // last pixel of cell 0
        {132, 102, 0, 0, 1.0, 0, 1, 6},   // first of column 1, row 1
        {128, 50, 0, 0, 0.5, 0, 1, 1},    // zoom 0.5: cells 63 x 48 from 3
        {129, 51, 0, 0, 0.5, 0, 1, 7},
        {2, 2, 0, 0, 0.5, 0, 1, 0},       // margin: truncated towards zero
        {10, 10, 126, 96, 1.0, 1, 2, 80 + 2 * 6},  // scrolled by one cell each way
        {800, 10, 0, 0, 1.0, 0, 1, 6},    // past the fifth column: the next row's cell
    };
    for (const Row& r : rows)
        EXPECT_EQ(browser::ImageIndexAt(r.x, r.y, r.scrollX, r.scrollY, r.zoom, r.page, r.skip), r.index)
            << r.x << ", " << r.y << " at " << r.zoom;
}

// The recorder window is given frame and page by address, so both are fixture members and outlive
// the area, which TearDown destroys first.
class Browser : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        area = std::make_unique<nyx::qt::MdiArea>();
        area->resize(900, 950);
        area->show();
        page.create(655, 777, 24);
        for (int y = 0; y < 777; ++y)
            for (int x = 0; x < 655; ++x) {
                std::uint8_t* p = page.pixel(x, y);
                // A pitch of 126 x 96 leaves a gap of 6 after a cell of 120 x 90. The x >= 6 and y
                // >= 6 tests are needed because % keeps the sign in C++: at x = 2 the remainder is
                // -4, which is below 120 and would colour the margin.
                const bool cell = (x - 6) % 126 < 120 && (y - 6) % 96 < 90 && x >= 6 && y >= 6;
                p[0] = cell ? static_cast<std::uint8_t>(x) : 40;
                p[1] = cell ? static_cast<std::uint8_t>(y) : 40;
                p[2] = cell ? 160 : 40;
            }
        // The final 3 is the skip that the first click's index is multiplied by; the 2 comes back
        // as lParam of the paging message.
        rec = new CCamWinRec(&frame, 2, 0, IDI_CAMWIN_BROWSER, 1, 3);
        rec->Create("Image Browser", true, QRect(0, 0, 720, 880), area.get());
        rec->SetBitmap(&page);
        pump();
    }
    void TearDown() override {
        area.reset();
        pump();
        GuiTest::TearDown();
    }

    FakeFrame frame;
    std::unique_ptr<nyx::qt::MdiArea> area;
    nyx::Bitmap page;
    CCamWinRec* rec = nullptr;
};

TEST_F(Browser, ClickSendsTheRecorderImage) {
    ASSERT_EQ(rec->size(), QSize(655, 777));  // fitted to the page, no bars
    keepGrab(grab(rec->subWindow()), "browser_page");
    rec->iPage = 2;
    // Column 2, row 1 on page 2 is cell 87, and 87 * 3 = 261.
    QTest::mouseClick(rec, Qt::LeftButton, {}, QPoint(268, 112));
    auto shown = frame.of(WM_SHOW_REC_IMAGE);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].wParam, 0u);
    EXPECT_EQ(shown[0].lParam, 261);

    rec->router().execute(41027);  // zoom 0.5
    rec->iPage = 0;
    rec->iSkip = 1;
    // At zoom 0.5 the pitch is 63 x 48 from a margin of 3: (129 - 3) / 63 = 2 and (51 - 3) / 48 =
    // 1, which is cell 7. Skip 1 leaves it unscaled.
    QTest::mouseClick(rec, Qt::LeftButton, {}, QPoint(129, 51));
    EXPECT_EQ(frame.of(WM_SHOW_REC_IMAGE).back().lParam, 7);
}

TEST_F(Browser, DoubleClickPagesWithinTheBounds) {
    rec->iPageCount = 2;
    QTest::mouseDClick(rec, Qt::LeftButton, {}, QPoint(300, 100));  // upper half on page 0
    EXPECT_TRUE(frame.of(WM_BROWSER_PAGE).empty());
    // The client is 777 high, so y = 600 lies in the lower half and pages on, where y = 100 pages
    // back. The message carries the new page in wParam.
    QTest::mouseDClick(rec, Qt::LeftButton, {}, QPoint(300, 600));
    auto pages = frame.of(WM_BROWSER_PAGE);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].wParam, 1u);
    EXPECT_EQ(pages[0].lParam, 2);
    EXPECT_EQ(rec->iPage, 1);
    // With two pages, page 1 is the last one, so the count of messages must stay at one.
    QTest::mouseDClick(rec, Qt::LeftButton, {}, QPoint(300, 600));  // the last page
    EXPECT_EQ(frame.of(WM_BROWSER_PAGE).size(), 1u);
    QTest::mouseDClick(rec, Qt::LeftButton, {}, QPoint(300, 100));
    EXPECT_EQ(frame.of(WM_BROWSER_PAGE).back().wParam, 0u);
}

// The two ends differ: Page Up on the first page is passed on to the frame, Page Down on the last
// page is swallowed. A successful key sends a WM_COMMAND here, not the message that a double click
// sends.
TEST_F(Browser, PageKeysAskTheFrameToRebuild) {
    rec->iPageCount = 2;
    rec->setFocus();
    QTest::keyClick(rec, Qt::Key_PageUp);  // first page: on to the frame's key handling
    EXPECT_EQ(frame.keys, (std::vector<int>{nyx::qt::VK_PRIOR}));
    QTest::keyClick(rec, Qt::Key_PageDown);
    QTest::keyClick(rec, Qt::Key_PageDown);  // last page: ignored
    auto commands = frame.of(nyx::os::WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, 41083u);
    EXPECT_EQ(commands[0].lParam, 0);
    EXPECT_EQ(rec->iPage, 1);
    QTest::keyClick(rec, Qt::Key_PageUp);
    EXPECT_EQ(rec->iPage, 0);
    EXPECT_EQ(frame.of(nyx::os::WM_COMMAND).size(), 2u);
    // Still the one entry from the first Page Up, which shows that the ignored Page Down did not
    // reach the frame either.
    EXPECT_EQ(frame.keys.size(), 1u);
}

TEST_F(Browser, MenuPagesWithTheirRules) {
    rec->iPageCount = 2;
    EXPECT_FALSE(rec->router().update(browser::ID_PAGE_UP).isEnabled());
    EXPECT_TRUE(rec->router().update(browser::ID_PAGE_DOWN).isEnabled());
    // The choice is queued before the event because the menu is opened and answered while
    // sendEvent runs; the checks below follow without a pump. The text includes the & of the
    // mnemonic.
    script().expectMenu("Page &Down");
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(20, 20), rec->mapToGlobal(QPoint(20, 20)));
    QCoreApplication::sendEvent(rec, &e);
    ASSERT_EQ(frame.of(WM_BROWSER_PAGE).size(), 1u);
    EXPECT_EQ(frame.of(WM_BROWSER_PAGE)[0].wParam, 1u);
    // The rules are worked out again from the current page: the menu has moved it to 1, the last
    // of two, so Page Down is now refused.
    EXPECT_FALSE(rec->router().update(browser::ID_PAGE_DOWN).isEnabled());
    EXPECT_TRUE(rec->router().execute(browser::ID_PAGE_UP));
    EXPECT_EQ(frame.of(WM_BROWSER_PAGE).back().wParam, 0u);
}

// ---- the control panel -------------------------------------------------------------------

class BrowserPanel : public GuiTest {
protected:
    // The entries count from 1 while m_uPage and the combo index count from 0, so entry "4" is
    // page 3.
    QStringList pages() const {
        QStringList out;
        for (int i = 0; i < panel->m_cbPage->count(); ++i) out << panel->m_cbPage->itemText(i);
        return out;
    }
    QLineEdit* skipEdit() const { return panel->itemAs<QLineEdit>(IDC_BROWSER_SKIP); }
    // Selecting first makes the first key replace the old number. The edit changes once per key,
    // so "1001" passes through 1, 10 and 100 before it leaves the range.
    void type(const QString& text) {
        skipEdit()->selectAll();
        QTest::keyClicks(skipEdit(), text);
    }
    void TearDown() override {
        panel.reset();
        GuiTest::TearDown();
    }

    // The panel's constructor is not given this frame, yet the tests read the panel's messages
    // from it, so the member has to stay.
    FakeFrame frame;
    std::unique_ptr<CBrowserControl> panel;
};

TEST_F(BrowserPanel, SkipRefillsThePagesAndKeepsThePageOnTheList) {
    panel = std::make_unique<CBrowserControl>(2, 7);
    panel->createModeless();
    // The arguments are skip, page and image count. The list holds the count divided by the skip,
    // rounded up: 7 images at skip 2 make 4 pages.
    panel->SetState(2, 3, 7);
    pump();
    keepGrab(grab(panel.get()), "browser_control");
    EXPECT_EQ(panel->windowTitle(), "Browser Control");
    EXPECT_EQ(pages(), (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(panel->m_cbPage->currentIndex(), 3);
    EXPECT_EQ(skipEdit()->text(), "2");

    // 7 images at skip 3 leave 3 pages, so the selected page 3 no longer exists and is pulled back
    // to the last one, 2.
    type("3");
    EXPECT_EQ(panel->m_uSkip, 3u);
    EXPECT_EQ(pages(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(panel->m_uPage, 2u);
    EXPECT_EQ(panel->m_cbPage->currentIndex(), 2);
    EXPECT_TRUE(frame.of(WM_BROWSER_PAGE).empty());  // typing only refills

    const struct {
        const char* typed;
        unsigned skip;
    } limits[] = {{"0", 1}, {"1001", 1000}};
    // The box is queued before typing and must be used up afterwards, so a limit that raises no
    // question fails too. A value out of range is replaced by the nearer limit, both in m_uSkip
    // and in the edit.
    for (const auto& l : limits) {
        script().expectMessageBox("Enter an integer between 1 and 1000.", nyx::os::IDOK);
        type(l.typed);
        pump();
        EXPECT_EQ(script().remaining(), 0) << l.typed;
        EXPECT_EQ(panel->m_uSkip, l.skip) << l.typed;
        EXPECT_EQ(skipEdit()->text(), QString::number(l.skip));
    }
    EXPECT_EQ(pages(), (QStringList{"1"}));
    EXPECT_EQ(panel->m_uPage, 0u);
}

TEST_F(BrowserPanel, SetStateSelectsThePageAndRefillsOnNewCounts) {
    panel = std::make_unique<CBrowserControl>(1, 5);
    panel->createModeless();
    EXPECT_EQ(pages().size(), 5);
    panel->SetState(1, 3, 5);
    EXPECT_EQ(panel->m_cbPage->currentIndex(), 3);
    EXPECT_EQ(pages().size(), 5);
    // a new skip shown in the edit refills the list through the edit's change
    panel->SetState(4, 1, 5);
    EXPECT_EQ(skipEdit()->text(), "4");
    EXPECT_EQ(pages(), (QStringList{"1", "2"}));
    EXPECT_EQ(panel->m_cbPage->currentIndex(), 1);
    // The skip stays 4, so the edit does not change and cannot trigger the refill; the new count
    // has to do it. 9 images at skip 4 give 3 pages.
    panel->SetState(4, 2, 9);
    EXPECT_EQ(pages(), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(panel->m_cbPage->currentIndex(), 2);
    // Setting the state from outside must not notify the frame, or the panel would answer the
    // frame's own update with a new request.
    EXPECT_TRUE(frame.of(WM_BROWSER_PAGE).empty());
}

TEST_F(BrowserPanel, EnterSelectionAndFocusLossNotifyTheFrame) {
    panel = std::make_unique<CBrowserControl>(1, 3);
    panel->createModeless();
    panel->activateWindow();
    waitUntil([&] { return panel->isActiveWindow(); }, 2000);
    // Drops whatever arrived while the panel was opened and activated, so the counts below start
    // from zero.
    frame.messages.clear();

    QTest::keyClick(skipEdit(), Qt::Key_Return);
    ASSERT_EQ(frame.of(WM_BROWSER_PAGE).size(), 1u);
    // wParam is unsigned, so -1 has to be cast to compare. Both parameters are -1 for Enter, which
    // must also leave the panel open.
    EXPECT_EQ(frame.of(WM_BROWSER_PAGE)[0].wParam, static_cast<WPARAM>(-1));
    EXPECT_EQ(frame.of(WM_BROWSER_PAGE)[0].lParam, -1);
    EXPECT_TRUE(panel->isVisible());

    panel->m_cbPage->setFocus();
    QTest::keyClick(panel->m_cbPage, Qt::Key_Down);
    EXPECT_EQ(panel->m_uPage, 1u);
    EXPECT_EQ(frame.of(WM_BROWSER_PAGE).size(), 2u);

    // A second window takes the activation away from the panel. That change comes through the
    // window system, so the third message is waited for.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    EXPECT_TRUE(waitUntil([&] { return frame.of(WM_BROWSER_PAGE).size() == 3u; }));
    other.hide();
}
