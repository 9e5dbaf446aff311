// The camera memory page over the real VQ4_Cam and a simulated ccd camera:
// the initial distribution, typed percentages and the other segments giving
// way, the active segment's floor and its balloon, the refused active
// segment, a slice border dragged, a binning change, and a memory that
// segment 4 takes whole.
#include "camera_dialog_fixture.h"

#include <algorithm>

#include "language_table.h"
#include "memory_page.h"
#include "controls/pie_chart_ctrl.h"
#include "translate_dialog.h"

#include "qt/balloon.h"
#include "qt/controls.h"

#include <QFocusEvent>
#include <QTest>

#include <cmath>

namespace {

using namespace nyx::test;
using nyx::dlg::COptionsDlgMemory;
using nyx::dlg::PageSlot;

constexpr DWORD kKeepSizes = 0x2;

// 1000 pages of 64 pixels; a 40 x 40 extended format reserves 100 pages.
std::function<void(NYX_Camera&)> smallMemory(DWORD s1, DWORD s2, DWORD s3, WORD active = 1) {
    return [=](NYX_Camera& c) {
        c.strStorage.dwRamSize = 1000;
        c.strStorage.wPageSize = 64;
        c.strStorage.dwRamSegSize[0] = s1, c.strStorage.dwRamSegSize[1] = s2, c.strStorage.dwRamSegSize[2] = s3;
        c.strStorage.dwRamSegSize[3] = 100;
        c.strStorage.wActSeg = active;
        c.strSensor.strDescription.wMaxWidthExtDESC = 40;
        c.strSensor.strDescription.wMaxHeightExtDESC = 40;
        c.strSensor.strDescription.wDoubleImageDESC = 0;
    };
}

class MemoryPage : public CameraDialogTest {
protected:
    COptionsDlgMemory* page() const { return dynamic_cast<COptionsDlgMemory*>(dlg_->page(PageSlot::Memory)); }
    nyx::qt::Edit* field(int id) const { return page()->itemAs<nyx::qt::Edit>(id); }
    void type(int id, const char* text) {
        nyx::qt::Edit* f = field(id);
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, text);
        pump();
    }
    void leave(int id) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(field(id), &out);
        pump();
    }
    // The sizes the last SET_CAMERA_RAM_SEGMENT_SIZE carried; empty when none was sent.
    std::vector<DWORD> sentSizes() const {
        std::vector<DWORD> out;
        for (const auto& e : sim()->transcript()) {
            if (e.request.size() < 21 || (e.request[0] | (e.request[1] << 8)) != SET_CAMERA_RAM_SEGMENT_SIZE) continue;
            out.clear();
            for (int i = 0; i < 4; ++i) {
                const uint8_t* p = e.request.data() + 4 + 4 * i;
                out.push_back(DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24);
            }
        }
        return out;
    }
    // The memory page in front, as its tab would show it.
    void showPage() {
        for (std::size_t i = 0; i < dlg_->pageChoice().size(); ++i)
            if (dlg_->pageChoice()[i].slot == PageSlot::Memory) dlg_->itemAs<nyx::qt::TabControl>(1002)->setCurSel(int(i));
        dlg_->page(PageSlot::Timing)->hide();
        page()->show();
        pump();
    }
    std::vector<DWORD> sizes() const {
        const auto& s = dlg_->copy().strStorage.dwRamSegSize;
        return {s[0], s[1], s[2], s[3]};
    }
};

TEST_F(MemoryPage, ReserveAndSharedPagesAtStart) {
    openCamera("ccd");
    makeDialog();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(dlg_->copy().strStorage.dwRamSegSize[3], 5655u);  // four 1392 x 1040 images, doubled
    EXPECT_EQ(page()->total(), 1042921u);
    EXPECT_TRUE(page()->usable());
    closeDialog();

    makeDialog(0, smallMemory(400, 400, 200));
    EXPECT_EQ(page()->total(), 900u);
    EXPECT_EQ(sizes(), (std::vector<DWORD>{900, 0, 0, 100}));
    EXPECT_EQ(page()->itemText(1075), "100");
    EXPECT_EQ(page()->itemText(1076), "0");
    closeDialog();

    // open flag bit 1: sizes as they are, shares above 100 %
    makeDialog(kKeepSizes, smallMemory(400, 400, 200));
    EXPECT_EQ(sizes(), (std::vector<DWORD>{400, 400, 200, 100}));
    EXPECT_GT(page()->percent(0) + page()->percent(1) + page()->percent(2), 100);
    EXPECT_EQ(page()->itemText(1075), "44");
}

TEST_F(MemoryPage, TypedPercentagesAndTheOthersGivingWay) {
    openCamera("ccd");
    makeDialog(0, smallMemory(270, 270, 180, 2));  // 30, 30 and 20 %
    type(1075, "80");
    EXPECT_EQ(page()->itemText(1076), "0");
    EXPECT_EQ(page()->itemText(1077), "20");
    EXPECT_TRUE(nyx::qt::Balloon::live().empty());
    EXPECT_EQ(sentSizes(), (std::vector<DWORD>{720, 0, 180, 100}));
    EXPECT_FALSE(postedOf(kMsgChange).empty());
    EXPECT_EQ(postedOf(kMsgChange).back().lParam, 0x0401);
}

TEST_F(MemoryPage, TheActiveSegmentKeepsFourPercent) {
    openCamera("ccd");
    makeDialog(0, smallMemory(270, 270, 180, 1));
    type(1075, "3");
    EXPECT_EQ(page()->itemText(1075), "3");  // while typing, 0 is the floor
    leave(1075);
    EXPECT_EQ(page()->itemText(1075), "4");
    ASSERT_EQ(nyx::qt::Balloon::live().size(), 1u);
    nyx::qt::Balloon* b = nyx::qt::Balloon::live().front();
    EXPECT_EQ(b->title(), "Memory info!");
    EXPECT_EQ(b->text(), "Memory of seg. 1 adapted!");
    EXPECT_EQ(b->timeoutMs(), 5500u);
    EXPECT_EQ(b->icon(), nyx::qt::BalloonIcon::Information);
    nyx::qt::Balloon::closeAll();
    pump();
    EXPECT_EQ(sentSizes()[0], 36u);  // 4 % of 900

    type(1076, "3");  // not the active segment: stays 3
    leave(1076);
    EXPECT_EQ(page()->itemText(1076), "3");
    EXPECT_TRUE(nyx::qt::Balloon::live().empty());
}

TEST_F(MemoryPage, ASegmentBelowFourPercentCannotBecomeActive) {
    openCamera("ccd");
    makeDialog(0, smallMemory(600, 27, 180, 1));  // segment 2 at 3 %
    script().expectMessageBox("Memory below 4%! Increase memory.", nyx::os::IDOK);
    QTest::mouseClick(page()->item(1089), Qt::LeftButton);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    EXPECT_EQ(page()->isButtonChecked(1088), 1);
    EXPECT_EQ(page()->isButtonChecked(1089), 0);
    EXPECT_EQ(dlg_->copy().strStorage.wActSeg, 1);
    ASSERT_FALSE(postedOf(kMsgChange).empty());
    EXPECT_EQ(postedOf(kMsgChange).back().lParam, 0x0402);

    QTest::mouseClick(page()->item(1090), Qt::LeftButton);  // 20 %: taken
    pump();
    EXPECT_EQ(dlg_->copy().strStorage.wActSeg, 3);
    // the recording page then re-reads the region of interest for its image count
    const std::vector<WORD> sent = codes();
    EXPECT_NE(std::find(sent.begin(), sent.end(), WORD(SET_ACTIVE_RAM_SEGMENT)), sent.end());
}

TEST_F(MemoryPage, ADraggedBorderHandsTheActiveSegmentOn) {
    openCamera("ccd");
    // segment 1 exactly 4 %, segment 2 (active) 10 %, segment 3 the rest: 14.4, 36 and 307.6 degrees
    makeDialog(0, smallMemory(36, 90, 769, 2));
    showPage();
    auto* pie = page()->pie();
    const QRect q = pie->model().pieRect();
    const double cx = (q.left() + q.right()) / 2, cy = (q.top() + q.bottom()) / 2;
    const auto at = [&](double deg) {
        const double a = deg * M_PI / 180;
        return QPoint(int(std::lround(cx + std::sin(a) * 50)), int(std::lround(cy - std::cos(a) * 50)));
    };
    QTest::mousePress(pie, Qt::LeftButton, {}, at(50.5));  // the end of segment 2
    QTest::mouseMove(pie, at(40.5));
    QTest::mouseMove(pie, at(25.5));
    QTest::mouseRelease(pie, Qt::LeftButton, {}, at(25.5));
    pump();
    EXPECT_LT(page()->percent(1), 4);
    EXPECT_DOUBLE_EQ(page()->percent(0), 4);
    EXPECT_EQ(page()->activeIndex(), 2);  // segment 1 at exactly 4 % does not qualify
    EXPECT_EQ(dlg_->copy().strStorage.wActSeg, 3);
    EXPECT_EQ(page()->isButtonChecked(1090), 1);
    const std::vector<DWORD> sent = sentSizes();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], 36u);
    EXPECT_LT(sent[1], 36u);
}

TEST_F(MemoryPage, TheActiveSegmentsSliderStopsAtFour) {
    openCamera("ccd");
    makeDialog(0, smallMemory(270, 270, 180, 1));
    showPage();
    for (int k = 0; k < 2; ++k) {
        const int button = k == 0 ? 1080 : 1083, fieldId = k == 0 ? 1075 : 1076;
        QWidget* b = page()->item(button);
        QCursor::setPos(b->mapToGlobal(b->rect().center()));
        QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
        pump();
        QWidget* slider = page()->slider();
        ASSERT_NE(slider, nullptr);
        QTest::mouseMove(slider, QPoint(-400, 5));  // far beyond the track's left end
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(-400, 5));
        pump();
        EXPECT_EQ(page()->slider(), nullptr);
        EXPECT_EQ(page()->itemText(fieldId), k == 0 ? "4" : "0");
    }
}

TEST_F(MemoryPage, BinningMakesRoomInTheActiveSegment) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) {
        c.strStorage.wPageSize = 256;
        c.strStorage.wActSeg = 2;
        c.strStorage.dwRamSegSize[0] = c.strStorage.dwRamSegSize[1] = c.strStorage.dwRamSegSize[2] = 1000;
    });
    // after the size page's refresh, which fits the ROI to the camera's 1392 x 1040
    NYX_Sensor& s = dlg_->copy().strSensor;
    s.wRoiX0 = 1, s.wRoiY0 = 1, s.wRoiX1 = 2048, s.wRoiY1 = 2048;
    dlg_->page(PageSlot::SensorSize)->NotifyChange(2, 1);
    pump();
    EXPECT_GE(dlg_->copy().strStorage.dwRamSegSize[1], 49152u);
}

TEST_F(MemoryPage, AReserveThatTakesTheMemoryDisablesThePage) {
    openCamera("ccd");
    makeDialog(0, [](NYX_Camera& c) { c.strStorage.dwRamSize = 1000; });  // reserve 5655 pages
    EXPECT_FALSE(page()->usable());
    EXPECT_EQ(page()->total(), 0u);
    for (int id : {1075, 1076, 1077}) EXPECT_EQ(page()->itemText(id), "0");
    for (int id : {1075, 1078, 1080, 1088}) EXPECT_FALSE(page()->item(id)->isEnabled()) << id;
    dlg_->refreshFromCopy();
    dlg_->page(PageSlot::SensorSize)->NotifyChange(2, 1);
    page()->EnablePage(true);
    pump();
    EXPECT_FALSE(page()->item(1075)->isEnabled());
    EXPECT_TRUE(sentSizes().empty());
    closeDialog();

    // no page size: no images, no division
    makeDialog(0, [](NYX_Camera& c) { c.strStorage.wPageSize = 0; });
    EXPECT_EQ(dlg_->page(PageSlot::Memory)->GetActiveSegmentImages(), 0u);
}

TEST_F(MemoryPage, ScreenshotsInEveryLanguage) {
    openCamera("ccd");
    for (const char16_t* language : {u"english", u"german"}) {
        const bool loaded = nyx::dlg::languageTable().setLanguage(language);
        if (language[0] == u'g') {
            ASSERT_TRUE(loaded);
        }
        makeDialog(0, smallMemory(450, 270, 180, 1));
        showPage();
        const QImage shot = grab(dlg_);
        // the slices' colours
        const QImage pie = grab(page()->pie());
        for (QRgb c : {qRgb(0x92, 0xAD, 0xE2), qRgb(0x00, 0x00, 0x90), qRgb(0x7F, 0x9D, 0xB9)}) {
            bool found = false;
            for (int y = 0; y < pie.height() && !found; ++y)
                for (int x = 0; x < pie.width() && !found; ++x) found = (pie.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF);
            EXPECT_TRUE(found) << std::hex << c;
        }
        EXPECT_EQ(page()->itemText(1179),
                  nyx::dlg::translate(QStringLiteral("RecBank Settings"), u"Options4"));
        if (const char* dir = std::getenv("NYX_SCREENSHOT_DIR"))
            shot.save(QString::fromUtf8(dir) + (language[0] == u'g' ? "/vq4_dlg_149_german.png" : "/vq4_dlg_149_english.png"));
        closeDialog();
    }
    nyx::dlg::languageTable().setLanguage(u"english");
}

}  // namespace
