// The MDI area: normal rectangles that survive maximising and a registry
// round trip of the placement, the Z-order topmost first, "next window",
// the active child while the frame is not active, cascade and tile.
#include "gui_fixture.h"
#include "os/registry.h"
#include "qt/mdi.h"

#include <QLabel>
#include <QMainWindow>
#include <QMdiSubWindow>

#include <utility>

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

class Mdi : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        frame = std::make_unique<QMainWindow>();
        area = new MdiArea;
        frame->setCentralWidget(area);
        frame->resize(800, 600);
        frame->show();
        pump();
    }
    void TearDown() override {
        frame.reset();
        GuiTest::TearDown();
    }
    QMdiSubWindow* child(const QString& title, const QRect& r) {
        QMdiSubWindow* c = area->addChild(new QLabel(title), r);
        c->setWindowTitle(title);
        c->show();
        return c;
    }
    std::unique_ptr<QMainWindow> frame;
    MdiArea* area = nullptr;
};

TEST_F(Mdi, MaximisedChildKeepsItsNormalRectangleThroughTheRegistry) {
    const QRect normal(30, 40, 300, 200);
    QMdiSubWindow* a = child("A", normal);
    child("B", QRect(100, 100, 200, 150));
    area->activate(a);
    a->showMaximized();
    pump();
    EXPECT_NE(a->geometry(), normal);  // maximised fills the area
    EXPECT_EQ(area->normalRect(a), normal);
    WindowPlacement wp = area->placement(a);
    EXPECT_EQ(wp.length, 44u);
    EXPECT_EQ(wp.showCmd, SW_SHOWMAXIMIZED);
    EXPECT_EQ(wp.rcNormalPosition.left, 30);
    EXPECT_EQ(wp.rcNormalPosition.top, 40);
    EXPECT_EQ(wp.rcNormalPosition.right, 330);
    EXPECT_EQ(wp.rcNormalPosition.bottom, 240);
    EXPECT_EQ(wp.ptMaxPosition.x, a->x());
    EXPECT_EQ(wp.ptMinPosition.x, -1);

    os::HKEY key = nullptr;
    ASSERT_EQ(os::regCreateKey(os::HKEY_CURRENT_USER, "Software\\NYX\\Velmora\\Windows", os::KEY_ALL_ACCESS, &key), 0);
    ASSERT_EQ(savePlacement(key, "Placement0", wp), 0);
    // the window moves on: restored elsewhere, then the stored placement comes back
    a->showNormal();
    pump();
    EXPECT_EQ(a->geometry(), normal);
    a->setGeometry(200, 200, 250, 180);
    WindowPlacement back;
    ASSERT_TRUE(loadPlacement(key, "Placement0", &back));
    ASSERT_TRUE(area->setPlacement(a, back));
    pump();
    EXPECT_TRUE(a->isMaximized());
    EXPECT_EQ(area->normalRect(a), normal);
    a->showNormal();
    pump();
    EXPECT_EQ(a->geometry(), normal);

    // damaged values are refused and change nothing
    struct Bad {
        const char* what;
        std::function<void(WindowPlacement&)> damage;
    } bad[] = {
        {"length", [](WindowPlacement& w) { w.length = 40; }},
        {"show command", [](WindowPlacement& w) { w.showCmd = 77; }},
        {"inverted rectangle", [](WindowPlacement& w) { w.rcNormalPosition.right = w.rcNormalPosition.left - 1; }},
        {"absurd size", [](WindowPlacement& w) { w.rcNormalPosition.right = 0x7FFFFFFF; }},
    };
    for (const Bad& b : bad) {
        WindowPlacement w = wp;
        b.damage(w);
        ASSERT_EQ(savePlacement(key, "Damaged", w), 0);
        WindowPlacement out;
        out.flags = 0x55;
        EXPECT_FALSE(loadPlacement(key, "Damaged", &out)) << b.what;
        EXPECT_EQ(out.flags, 0x55u) << b.what;
        EXPECT_FALSE(area->setPlacement(a, w)) << b.what;
    }
    const std::uint8_t shortValue[20] = {};
    ASSERT_EQ(os::regSetValue(key, "Short", os::REG_BINARY, shortValue, sizeof(shortValue)), 0);
    WindowPlacement out;
    EXPECT_FALSE(loadPlacement(key, "Short", &out));
    EXPECT_FALSE(loadPlacement(key, "Missing", &out));
    EXPECT_EQ(a->geometry(), normal);
    os::regCloseKey(key);
}

TEST_F(Mdi, MinimisedChildReportsItsPositions) {
    QMdiSubWindow* a = child("A", QRect(50, 60, 200, 100));
    a->showMinimized();
    pump();
    const WindowPlacement wp = area->placement(a);
    EXPECT_EQ(wp.showCmd, SW_SHOWMINIMIZED);
    EXPECT_EQ(wp.ptMinPosition.x, a->x());
    EXPECT_EQ(wp.ptMinPosition.y, a->y());
    EXPECT_EQ(wp.rcNormalPosition.left, 50);
    EXPECT_EQ(wp.rcNormalPosition.bottom, 160);
}

TEST_F(Mdi, ZOrderFollowsActivationTopmostFirst) {
    QMdiSubWindow* a = child("A", QRect(0, 0, 200, 150));
    QMdiSubWindow* b = child("B", QRect(20, 20, 200, 150));
    QMdiSubWindow* c = child("C", QRect(40, 40, 200, 150));
    for (QMdiSubWindow* w : {c, a, b}) area->activate(w);
    pump();
    EXPECT_EQ(area->zOrder(), (std::vector<QMdiSubWindow*>{b, a, c}));
    EXPECT_EQ(area->activeChild(), b);
    // "next window" goes to the one behind and sends the active one to the bottom
    area->activateNext();
    EXPECT_EQ(area->activeChild(), a);
    EXPECT_EQ(area->zOrder(), (std::vector<QMdiSubWindow*>{a, c, b}));
    area->activateNext();
    area->activateNext();
    EXPECT_EQ(area->activeChild(), b);  // all three visited
}

TEST_F(Mdi, ActiveChildSurvivesTheFrameLosingActivation) {
    QMdiSubWindow* a = child("A", QRect(0, 0, 200, 150));
    QMdiSubWindow* b = child("B", QRect(20, 20, 200, 150));
    std::vector<QMdiSubWindow*> activated;
    QObject::connect(area, &MdiArea::childActivated, [&](QMdiSubWindow* w) { activated.push_back(w); });
    area->activate(a);
    area->activate(b);
    // what Qt reports when another top-level window (a tool window) takes the activation
    emit area->subWindowActivated(nullptr);
    EXPECT_EQ(area->activeChild(), b);
    EXPECT_EQ(activated, (std::vector<QMdiSubWindow*>{a, b}));
    delete b;
    pump();
    EXPECT_NE(area->activeChild(), b);
}

// A child's content that asks for the active child while the child is being
// deleted (a window that reports its close from its destructor) is never
// handed the dying child: the sanitizer build sees any cast of it.
TEST_F(Mdi, AChildBeingDeletedIsNotTheActiveChild) {
    struct Asking : QLabel {
        MdiArea* area = nullptr;
        std::pair<bool, QMdiSubWindow*>* report = nullptr;  // asked, and the answer
        ~Asking() override { *report = {true, area->activeChild()}; }
    };
    std::pair<bool, QMdiSubWindow*> report{false, nullptr};
    QMdiSubWindow* a = child("A", QRect(0, 0, 200, 150));
    auto* asking = new Asking;
    asking->area = area;
    asking->report = &report;
    QMdiSubWindow* b = area->addChild(asking, QRect(20, 20, 200, 150));
    b->show();
    area->activate(a);
    area->activate(b);
    emit area->subWindowActivated(nullptr);  // another top-level window took the activation
    ASSERT_EQ(area->activeChild(), b);
    delete b;
    EXPECT_TRUE(report.first);
    EXPECT_NE(report.second, b);
    pump();
    EXPECT_NE(area->activeChild(), b);
}

TEST_F(Mdi, CascadeAndTilePositions) {
    std::vector<QMdiSubWindow*> kids;
    for (int i = 0; i < 3; ++i) kids.push_back(child(QString("W%1").arg(i), QRect(10 * i, 10 * i, 150, 100)));
    area->cascade();
    pump();
    const QPoint step = kids[1]->pos() - kids[0]->pos();
    EXPECT_GT(step.x(), 0);
    EXPECT_GT(step.y(), 0);
    for (std::size_t i = 1; i < kids.size(); ++i) {
        EXPECT_EQ(kids[i]->pos() - kids[i - 1]->pos(), step);
        EXPECT_EQ(kids[i]->size(), kids[0]->size());
    }
    for (QMdiSubWindow* k : kids) EXPECT_EQ(area->normalRect(k), k->geometry());
    area->tile();
    pump();
    const QRect client = area->viewport()->rect();
    for (std::size_t i = 0; i < kids.size(); ++i) {
        EXPECT_TRUE(client.contains(kids[i]->geometry())) << i;
        EXPECT_EQ(area->normalRect(kids[i]), kids[i]->geometry());
        for (std::size_t j = i + 1; j < kids.size(); ++j) EXPECT_FALSE(kids[i]->geometry().intersects(kids[j]->geometry()));
    }
    int covered = 0;
    for (QMdiSubWindow* k : kids) covered += k->width() * k->height();
    EXPECT_EQ(covered, client.width() * client.height());
    EXPECT_TRUE(grab(frame.get()).save(QString::fromStdString(::testing::TempDir()) + "/mdi_tile.png"));
}

TEST_F(Mdi, ArrangeIconsLinesTheMinimisedChildrenUpAlongTheBottom) {
    std::vector<QMdiSubWindow*> kids;
    for (int i = 0; i < 12; ++i) kids.push_back(child(QString("Window %1").arg(i), QRect(20 * i, 15 * i, 200, 120)));
    QMdiSubWindow* open = kids[5];
    for (QMdiSubWindow* k : kids)
        if (k != open) k->showMinimized();
    pump();
    // the user drags two icons somewhere
    kids[0]->move(300, 40);
    kids[7]->move(120, 200);
    const QRect openBefore = open->geometry();
    area->arrangeIcons();
    pump();
    const QRect client = area->viewport()->rect();
    std::vector<QRect> icons;
    for (QMdiSubWindow* k : kids)
        if (k != open) icons.push_back(k->geometry());
    EXPECT_EQ(icons.front().topLeft(), QPoint(0, client.height() - icons.front().height()));
    for (std::size_t i = 0; i < icons.size(); ++i) {
        EXPECT_TRUE(client.contains(icons[i])) << i;
        for (std::size_t j = i + 1; j < icons.size(); ++j) EXPECT_FALSE(icons[i].intersects(icons[j])) << i << "," << j;
        // left to right, a full row continues in the row above
        if (i > 0) {
            EXPECT_TRUE(icons[i].top() == icons[i - 1].top() ? icons[i].left() > icons[i - 1].left()
                                                               : icons[i].top() < icons[i - 1].top())
                << i;
        }
    }
    EXPECT_LT(icons.back().top(), icons.front().top());  // eleven icons need more than one row of 800 pixels
    EXPECT_EQ(open->geometry(), openBefore);             // a window that is not minimised stays
}
