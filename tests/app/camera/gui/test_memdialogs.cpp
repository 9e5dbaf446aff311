// The recorder memory's dialogs as a user drives them, offscreen: the
// distribution dialog over a real MemDistribution (a fake proc/meminfo keeps
// the block small), its busy window (ticking in real time), the image-count
// dialog's range check and the recorder's progress window during a real
// allocation.
#include "camera/gui/memalloc.h"
#include "camera/gui/memdist.h"
#include "camera/gui/progressdialog.h"
#include "camera/gui/recordermemsetup.h"
#include "camera/memdistribution.h"
#include "camera/recordermemory.h"
#include "controls/pie_chart_ctrl.h"
#include "gui_fixture.h"
#include "qt/controls.h"
#include "qt/message.h"
#include "qt/text_fit.h"
#include "recorder_test_util.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QToolBar>
#include <QFontMetrics>
#include <QProgressBar>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <utility>

using nyx::qt::testing::GuiTest;
using namespace recorder_test;

namespace {

void DeleteValues(std::initializer_list<const char*> names) {
    nyx::os::HKEY key = nullptr;
    if (nyx::os::regOpenKey(nyx::os::HKEY_CURRENT_USER, "Software\\NYX\\Velmora", nyx::os::KEY_ALL_ACCESS, &key) != 0)
        return;
    for (const char* n : names) nyx::os::regDeleteValue(key, n);
    nyx::os::regCloseKey(key);
}

void keep(const QImage& img, const char* name) {
    const char* dir = std::getenv("NYX_SCREENSHOT_DIR");
    if (dir && *dir) img.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

template <class T>
T* shownWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) return t;
    return nullptr;
}

void click(QWidget* dlg, int id) {
    auto* b = qobject_cast<QAbstractButton*>(static_cast<nyx::qt::Dialog*>(dlg)->item(id));
    ASSERT_NE(b, nullptr);
    b->click();
}

class MemDialogs : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        DeleteBudgetValues();
        DeleteValues({"FreeMax", "PhysMax", "MemDisStatus", "MemGetProz"});
        // below 10 MB available: the block stays small
        FakeMemory(kTotal, 9765 * 1024);
        nyx::dlg::CPieChartCtrl::registerClass();
        InstallMemAllocBusyDialog();
        mem = std::make_unique<MemDistribution>();
    }
    void TearDown() override {
        MemDistribution::SetAllocationGateForTest({});
        mem.reset();
        SetMemAllocBusyStarter({});
        GuiTest::TearDown();
    }
    // Cameras 1..n take part with the given bytes per image and shares.
    void cameras(std::initializer_list<std::pair<std::uint32_t, double>> cams, std::uint64_t block) {
        int i = 0;
        for (auto [bytesPerImage, percent] : cams) {
            mem->bCamActive[i] = 1;
            mem->iCamPixels[i] = bytesPerImage / 2;
            mem->dCamPercent[i] = percent;
            ++i;
        }
        mem->iCameraCount = static_cast<std::uint32_t>(i);
        mem->qwMemorySize = block;
    }
    std::unique_ptr<CMemDist> open() {
        auto dlg = std::make_unique<CMemDist>(nullptr, *mem);
        dlg->createModeless();
        pump();
        return dlg;
    }
    static QString text(CMemDist& d, int id) { return d.itemText(id); }
    // The image counts shown are those the distribution gives the cameras
    // for the shares the dialog holds (as its OK hands them over).
    void expectShownAsDistributed(CMemDist& d) {
        for (int i = 0; i < CMemDist::kCameras; ++i) mem->dCamPercent[i] = d.m_dPercent[i];
        const std::int32_t state = std::exchange(mem->iState, 3);
        ASSERT_EQ(mem->qwMemorySize, d.m_qwBytes);
        ASSERT_EQ(mem->Distribute(), 0);
        mem->iState = state;
        std::uint64_t bytes = 0;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(text(d, 1035 + 2 * i), QString::number(mem->iCamImages[i])) << "camera " << i + 1;
            bytes += std::uint64_t(mem->iCamImages[i]) * std::max(mem->iCamPixels[i], MemDistribution::kMinPixels) * 2;
        }
        EXPECT_LE(bytes, d.m_qwBytes);
    }
    std::unique_ptr<MemDistribution> mem;
};

TEST_F(MemDialogs, ManualDistributionNeedsTwoCameras) {
    for (int count : {1, 2}) {
        SCOPED_TRACE(count);
        mem->iMode = 3;
        if (count == 1)
            cameras({{2000000, 100}}, 1000000000);
        else
            cameras({{2000000, 50}, {2000000, 50}}, 1000000000);
        auto dlg = open();
        EXPECT_EQ(dlg->item(1031)->isEnabled(), count == 2);
        EXPECT_EQ(dlg->isButtonChecked(1031), count == 2 ? 1 : 0);
        EXPECT_EQ(mem->iMode, count == 2 ? 3 : 1);
        EXPECT_EQ(dlg->pieChart()->isEnabled(), count == 2);
        EXPECT_EQ(dlg->pieChart()->model().pieces().size(), static_cast<std::size_t>(count));
        // unchecking the box disables the pie chart and clears the bit
        if (count == 2) {
            click(dlg.get(), 1031);
            EXPECT_FALSE(dlg->pieChart()->isEnabled());
            EXPECT_EQ(mem->iMode, 1);
        }
        dlg->close();
    }
}

TEST_F(MemDialogs, ASliceShowsWholeImagesThatFitTheBlock) {
    mem->iMode = 3;
    cameras({{2000000, 50}, {2000000, 50}}, 1000000000);
    auto dlg = open();
    EXPECT_EQ(text(*dlg, 1029), "1000");
    EXPECT_EQ(text(*dlg, 1034), "500000");
    EXPECT_EQ(text(*dlg, 1035), "250");
    EXPECT_EQ(text(*dlg, 1038), "0");  // camera 3 does not take part
    // a border dragged: the chart tells the dialog
    dlg->pieChart()->SetPieceShare(0, 40);
    dlg->pieChart()->SetPieceShare(1, 60);
    nyx::os::postMessage(nyx::qt::handleOf(dlg.get()), WM_MEMDIST_PIE, 0, 0);
    pump();
    EXPECT_EQ(text(*dlg, 1034), "400000");
    EXPECT_EQ(text(*dlg, 1035), "200");
    EXPECT_EQ(text(*dlg, 1037), "300");
    keep(grab(dlg.get()), "dialog103");
    for (const auto& problem : nyx::qt::checkTextFit(dlg->dialogTemplate())) ADD_FAILURE() << problem.describe();
    dlg->close();

    // 60 % and 40 % of a block just short of 500 images: 299 and 199 whole
    // images, as the distribution gives them; the slices stay as set
    mem->dCamPercent[0] = 60;
    mem->dCamPercent[1] = 40;
    mem->qwMemorySize = 999999000;
    dlg = open();
    EXPECT_EQ(text(*dlg, 1035), "299");
    EXPECT_EQ(text(*dlg, 1037), "199");
    expectShownAsDistributed(*dlg);
    EXPECT_NEAR(dlg->pieChart()->GetPieceShare(0), 60, 1e-9);
    dlg->close();
}

TEST_F(MemDialogs, CancelKeepsThePercentages) {
    mem->iMode = 3;
    cameras({{2000000, 50}, {2000000, 50}}, 1000000000);
    auto dlg = open();
    EXPECT_EQ(mem->pOwner, nyx::qt::handleOf(dlg.get()));
    dlg->pieChart()->SetPieceShare(0, 40);
    nyx::os::postMessage(nyx::qt::handleOf(dlg.get()), WM_MEMDIST_PIE, 0, 0);
    pump();
    click(dlg.get(), 2);
    EXPECT_EQ(dlg->result(), nyx::os::IDCANCEL);
    EXPECT_EQ(mem->dCamPercent[0], 50);
    EXPECT_EQ(mem->pOwner, nyx::os::mainWindow());
}

TEST_F(MemDialogs, OkWithTheSliderUnchangedAndABlockClosesAtOnce) {
    mem->iMode = 3;
    cameras({{2000, 50}, {2000, 50}}, 0);
    mem->iAllocPercent = 20;
    ASSERT_EQ(mem->AllocateMemory(20), 0);
    mem->iState = 3;
    auto dlg = open();
    dlg->pieChart()->SetPieceShare(0, 40);
    dlg->pieChart()->SetPieceShare(1, 60);
    nyx::os::postMessage(nyx::qt::handleOf(dlg.get()), WM_MEMDIST_PIE, 0, 0);
    pump();
    nyx::qt::testing::MessageSpy spy;
    click(dlg.get(), 1);
    EXPECT_EQ(dlg->result(), nyx::os::IDOK);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(spy.count(nyx::os::SpyRecord::Post, WM_MEMALLOC_START), 0);
    // the shares as the user set them
    EXPECT_NEAR(mem->dCamPercent[0], 40, 0.2);
    EXPECT_NEAR(mem->dCamPercent[1], 60, 0.2);
    EXPECT_EQ(mem->dCamPercent[0], dlg->m_dPercent[0]);
    EXPECT_EQ(mem->dCamPercent[1], dlg->m_dPercent[1]);
}

// The slider moved: OK allocates behind the busy window and closes when the
// block is there; a message to the dialog meanwhile waits for the end.
TEST_F(MemDialogs, OkWithTheSliderMovedAllocatesFirst) {
    mem->iMode = 1;
    cameras({{2000, 50}, {2000, 50}}, 0);
    mem->iAllocPercent = 20;
    std::mutex m;
    std::condition_variable cv;
    bool release = false, entered = false;
    MemDistribution::SetAllocationGateForTest([&] {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    auto dlg = open();
    int late = 0;
    constexpr std::uint32_t kLate = 0x8000 + 300;
    nyx::qt::onMessage(dlg.get(), kLate, [&](const nyx::os::WndMessage&) -> LRESULT {
        ++late;
        return 0;
    });
    dlg->itemAs<nyx::qt::Trackbar>(1027)->setPos(30);
    nyx::qt::testing::MessageSpy spy;
    click(dlg.get(), 1);
    pump();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->isEnabled());
    CMemAlloc* busy = shownWindow<CMemAlloc>();
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->size(), QSize(254, 119));
    EXPECT_EQ(busy->item(1047)->geometry(), QRect(78, 96, 174, 23));
    // the first tick (real time, whatever the test's clock) starts the allocation
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(m);
            return entered;
        },
        10000));
    nyx::os::postMessage(nyx::qt::handleOf(dlg.get()), kLate, 0, 0);
    pump();
    EXPECT_EQ(late, 0);
    EXPECT_EQ(spy.count(nyx::os::SpyRecord::Post, WM_MEMALLOC_START), 1);
    keep(grab(busy), "dialog104");
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(waitUntil([&] { return !dlg->isVisible(); }, 60000));
    EXPECT_EQ(dlg->result(), nyx::os::IDOK);
    EXPECT_EQ(mem->iAllocPercent, 30u);
    EXPECT_EQ(mem->iState & 1, 1);
    EXPECT_EQ(shownWindow<CMemAlloc>(), nullptr);
    pump();
    EXPECT_EQ(late, 1);
}

TEST_F(MemDialogs, BusyWindowRunsItsBarAndCancelEndsIt) {
    QWidget owner;
    std::vector<std::uint32_t> heard;
    for (std::uint32_t msg : {WM_MEMALLOC_START, WM_MEMALLOC_CANCEL})
        nyx::qt::onMessage(&owner, msg, [&heard](const nyx::os::WndMessage& m) -> LRESULT {
            heard.push_back(m.msg);
            return 0;
        });
    cameras({{2000, 100}}, 0);
    mem->SetOwner(nyx::qt::handleOf(&owner));
    ASSERT_TRUE(mem->StartBusyDialog());
    pump();
    CMemAlloc* busy = shownWindow<CMemAlloc>();
    ASSERT_NE(busy, nullptr);
    for (const auto& problem : nyx::qt::checkTextFit(busy->dialogTemplate())) ADD_FAILURE() << problem.describe();
    // the ticks run in real time, also on the test's virtual clock
    std::vector<int> bar;
    QObject::connect(busy->bar(), &QProgressBar::valueChanged, busy, [&bar](int v) { bar.push_back(v); });
    ASSERT_TRUE(waitUntil([&] { return bar.size() >= 12; }, 20000));
    // by 10 a tick, back to 0 above 100 (the first tick may have come before the test looked)
    for (std::size_t i = 1; i < bar.size(); ++i) EXPECT_EQ(bar[i], bar[i - 1] == 100 ? 0 : bar[i - 1] + 10) << i;
    EXPECT_NE(std::find(bar.begin(), bar.end(), 100), bar.end());
    EXPECT_EQ(heard, std::vector<std::uint32_t>{WM_MEMALLOC_START});
    click(busy, 2);
    pump();
    EXPECT_EQ(shownWindow<CMemAlloc>(), nullptr);
    EXPECT_EQ(heard, (std::vector<std::uint32_t>{WM_MEMALLOC_START, WM_MEMALLOC_CANCEL}));
    mem->hBusy = nullptr;
}

// A busy window whose owner ends before the allocation began (the program
// closing) ends too and gives the frame's parts back, also when the frame
// went first.
TEST_F(MemDialogs, BusyWindowEndsWithItsOwner) {
    auto frame = std::make_unique<QMainWindow>();
    auto* bar = frame->addToolBar(QStringLiteral("bar"));
    frame->show();
    nyx::os::setMainWindow(nyx::qt::handleOf(frame.get()));
    auto owner = std::make_unique<QWidget>();
    cameras({{2000, 100}}, 0);
    mem->SetOwner(nyx::qt::handleOf(owner.get()));
    ASSERT_TRUE(mem->StartBusyDialog());
    pump();
    ASSERT_NE(shownWindow<CMemAlloc>(), nullptr);
    EXPECT_FALSE(bar->isEnabled());
    owner.reset();
    EXPECT_TRUE(waitUntil([] { return shownWindow<CMemAlloc>() == nullptr; }, 60000));
    EXPECT_TRUE(bar->isEnabled());
    // and the frame may go before a busy window that outlives it (no close held for a dead frame)
    auto owner2 = std::make_unique<QWidget>();
    mem->SetOwner(nyx::qt::handleOf(owner2.get()));
    ASSERT_TRUE(mem->StartBusyDialog());
    pump();
    ASSERT_NE(shownWindow<CMemAlloc>(), nullptr);
    frame->close();  // held by the phase
    frame.reset();
    nyx::os::setMainWindow(nullptr);
    owner2.reset();
    EXPECT_TRUE(waitUntil([] { return shownWindow<CMemAlloc>() == nullptr; }, 60000));
    pump();
    mem->hBusy = nullptr;
}

TEST_F(MemDialogs, ImageCountOutsideTheRangeIsRefused) {
    CRecorderMemSetup dlg(nullptr);
    dlg.m_iImages = 50;
    dlg.m_iMaxImages = 100;
    dlg.createModeless();
    pump();
    EXPECT_EQ(dlg.itemText(1143), "100");
    for (const char* bad : {"9", "101"}) {
        dlg.setItemText(1141, bad);
        script().expectMessageBox("Enter an integer between 10 and 100.", nyx::os::IDOK);
        click(&dlg, 1);
        pump();
        EXPECT_TRUE(dlg.isVisible()) << bad;
        EXPECT_EQ(script().remaining(), 0);
    }
    dlg.setItemText(1141, "100");
    keep(grab(&dlg), "dialog187");
    for (const auto& problem : nyx::qt::checkTextFit(dlg.dialogTemplate())) ADD_FAILURE() << problem.describe();
    // the caption holds the whole title in a bold caption font beside the
    // window's icon and three caption buttons, each a caption high, with a margin
    QFont caption = dlg.font();
    caption.setBold(true);
    const int bar = dlg.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    EXPECT_EQ(dlg.windowTitle(), "Memory Allocation Dialog");
    EXPECT_GE(dlg.width(), QFontMetrics(caption).horizontalAdvance(dlg.windowTitle()) + 4 * bar + 16);
    click(&dlg, 1);
    EXPECT_EQ(dlg.result(), nyx::os::IDOK);
    EXPECT_EQ(dlg.m_iImages, 100u);
}

// What the user saw of the progress window.
struct Seen {
    bool cancelEnabledWhileAllocating = false;
    int commits = 0;
    bool made = false;
};

// Forwards to the real window and plays the user: Cancel is clicked while the
// images are allocated (it must be disabled then) and during the zeroing.
class Watched : public IRecorderProgress {
public:
    Watched(std::unique_ptr<IRecorderProgress> real, Seen& seen) : real_(std::move(real)), seen_(seen) {
        dlg_ = dynamic_cast<CProgressDialog*>(real_.get());
        seen_.made = dlg_ != nullptr;
    }
    void SetAllocated(int p) override {
        real_->SetAllocated(p);
        seen_.cancelEnabledWhileAllocating |= dlg_->item(2)->isEnabled();
        clickLater();
    }
    void SetCommitted(int p) override {
        real_->SetCommitted(p);
        if (++seen_.commits == 2) clickLater();
    }
    void EnableCancel() override { real_->EnableCancel(); }
    bool IsCancelled() override { return real_->IsCancelled(); }
    void PumpMessages() override { real_->PumpMessages(); }
    CProgressDialog* dialog() const { return dlg_; }

private:
    // the click arrives with the next pump, as a person's would
    void clickLater() {
        auto* b = qobject_cast<QAbstractButton*>(dlg_->item(2));
        QMetaObject::invokeMethod(b, [b] { b->click(); }, Qt::QueuedConnection);
    }
    std::unique_ptr<IRecorderProgress> real_;
    Seen& seen_;
    CProgressDialog* dlg_ = nullptr;
};

TEST_F(MemDialogs, ProgressWindowCancelsOnlyTheZeroing) {
    FakeMemory(kTotal, AvailFor(kGiB));
    InstallRecorderProgressDialog();
    const RecorderProgressFactory real = SetRecorderProgressFactory({});
    Seen seen;
    SetRecorderProgressFactory([&]() -> std::unique_ptr<IRecorderProgress> {
        auto w = std::make_unique<Watched>(real(), seen);
        for (const auto& problem : nyx::qt::checkTextFit(w->dialog()->dialogTemplate())) ADD_FAILURE() << problem.describe();
        keep(GuiTest::grab(w->dialog()), "dialog105");
        return w;
    });
    {
        CRecorderMemory r;
        r.SetFormat(16, 16, 8);
        r.Prepare();
        EXPECT_TRUE(seen.made);
        EXPECT_FALSE(seen.cancelEnabledWhileAllocating);
        EXPECT_EQ(r.GetCapacity(), 8u);
        EXPECT_EQ(seen.commits, 2);  // the zeroing stopped at the click
    }
    SetRecorderProgressFactory({});
    pump();
    EXPECT_EQ(shownWindow<CProgressDialog>(), nullptr);
}

}  // namespace

// Two cameras of unequal image sizes, 2828 images each in the block by equal
// image counts: the dialog shows both counts as the distribution gives them,
// by its rule and, with Manual distribution ticked, by the pie's slices; with
// Manual distribution cleared by a click the pie is grey like its legend.
TEST_F(MemDialogs, TheFiguresAreTheDistributionsAndThePieGreysWithItsLegend) {
    mem->iMode = 1;
    const std::uint64_t first = 2895360, second = 2912000;  // 1392 x 1040 and 1400 x 1040 pixels of 2 bytes
    const std::uint64_t block = 2828 * (first + second);
    cameras({{static_cast<std::uint32_t>(first), 0.0}, {static_cast<std::uint32_t>(second), 0.0}}, block);
    auto dlg = open();
    EXPECT_EQ(text(*dlg, 1035), "2828");
    EXPECT_EQ(text(*dlg, 1037), "2828");
    expectShownAsDistributed(*dlg);
    auto* pie = dlg->pieChart();
    ASSERT_NE(pie, nullptr);
    EXPECT_EQ(pie->model().pieces().size(), 2u);  // both slices, though no share was stored
    EXPECT_FALSE(pie->isEnabled());
    // Manual distribution ticked: the slices decide
    {
        QWidget* box = dlg->item(1031);
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        pump();
    }
    ASSERT_TRUE(pie->isEnabled());
    expectShownAsDistributed(*dlg);
    const QRect round = pie->model().pieRect();
    auto coloured = [&](const QImage& img) {
        int n = 0;
        for (int y = round.top(); y <= round.bottom(); ++y)
            for (int x = round.left(); x <= round.right(); ++x) {
                const QColor c(img.pixel(x, y));
                if (c.red() != c.green() || c.green() != c.blue()) ++n;
            }
        return n;
    };
    const QImage on = grab(pie);
    EXPECT_GT(coloured(on), round.width() * round.height() / 4);
    keep(grab(dlg.get()), "memory-distribution-2828");

    // the user clears Manual distribution with the mouse
    QWidget* box = dlg->item(1031);
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    pump();
    EXPECT_EQ(dlg->isButtonChecked(1031), 0);
    EXPECT_FALSE(pie->isEnabled());
    EXPECT_EQ(coloured(grab(pie)), 0);
    EXPECT_EQ(text(*dlg, 1035), "2828");  // the rule's figures again
    EXPECT_EQ(text(*dlg, 1037), "2828");
    keep(grab(dlg.get()), "memory-distribution-off");
    dlg->close();
}
