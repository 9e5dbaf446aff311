// Controls of our own in templates, created by class name in the template's
// place: the dialog addresses them by id like any control (item, enabling,
// text, data exchange, notifications), and the text-fit audit measures them.
#include "gui_fixture.h"
#include "qt/control_classes.h"
#include "qt/dialog.h"
#include "qt/exchange.h"
#include "qt/text_fit.h"

#include <QLabel>

#include <stdexcept>

using namespace nyx;
using namespace nyx::qt;
using nyx::qt::testing::GuiTest;

namespace {

// A level display of our own: a label that reports code 0x42 when poked.
class LevelLabel : public QLabel, public ControlLink {
public:
    LevelLabel(QWidget* parent, NotifySink* sink, int id) : QLabel(parent), ControlLink(this, sink, id) {}
    void poke() { sendCommand(0x42); }
};

DialogTemplate parsed(const char* text) {
    auto p = parseTemplates(text, "custom", "inline");
    EXPECT_TRUE(p.ok()) << p.error;
    return p.ok() ? p.dialogs[0] : DialogTemplate{};
}

const char* kTemplate =
    "dialog 9200 \"Custom\" 160 60\n"
    "  custom 31 \"Level\" 10 10 40 10 class=TestLevel disabled\n"
    "  custom 32 \"A text far too long for this small custom control\" 10 25 30 10 class=testlevel\n"
    "  edit   33 \"\" 60 10 40 12\n"
    "end\n";

}  // namespace

class CustomControls : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        registerControlClass("TestLevel", [this](const ControlClassContext& ctx) -> QWidget* {
            made_.push_back(ctx.tpl.id);
            return new LevelLabel(ctx.parent, ctx.sink, ctx.tpl.id);
        });
    }
    void TearDown() override {
        registerControlClass("TestLevel", {});
        GuiTest::TearDown();
    }
    std::vector<int> made_;
};

TEST_F(CustomControls, TakeTheTemplatesPlaceAndAnswerByTheirId) {
    Dialog dlg(parsed(kTemplate));
    EXPECT_EQ(made_, (std::vector<int>{31, 32}));  // class names ignore letter case
    auto* level = dynamic_cast<LevelLabel*>(dlg.item(31));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->parentWidget(), &dlg);
    EXPECT_EQ(level->geometry(), dluToPixels(QRect(10, 10, 40, 10)));
    EXPECT_EQ(level->text(), "Level");
    EXPECT_FALSE(level->isEnabled());  // the template's flags apply
    EXPECT_TRUE(dlg.enableItem(31, true));
    EXPECT_TRUE(level->isEnabled());
    EXPECT_TRUE(dlg.setItemText(31, "Level 2"));
    EXPECT_EQ(dlg.itemText(31), "Level 2");

    // data exchange binds and reads it
    LevelLabel* bound = nullptr;
    std::string text;
    dlg.exchange = [&](DataExchange& dx) {
        ddxControl(dx, 31, bound);
        ddxText(dx, 31, text);
    };
    EXPECT_TRUE(dlg.updateData(true));
    EXPECT_EQ(bound, level);
    EXPECT_EQ(text, "Level 2");
    // a control of another class ends the walk
    QLabel* wrong = nullptr;
    Edit* edit = nullptr;
    dlg.exchange = [&](DataExchange& dx) {
        ddxControl(dx, 33, edit);
        ddxControl(dx, 33, wrong);
    };
    EXPECT_FALSE(dlg.updateData(true));
    EXPECT_NE(edit, nullptr);

    // its notifications reach the dialog's table
    int pokes = 0;
    dlg.onCommand(31, 0x42, [&](Notification& n) {
        ++pokes;
        EXPECT_EQ(n.control, level);
    });
    level->poke();
    EXPECT_EQ(pokes, 1);

    // the audit measures the real control
    const auto problems = checkTextFit(parsed(kTemplate));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].controlId, 32);
    EXPECT_GT(problems[0].needWidth, problems[0].haveWidth);
}

TEST_F(CustomControls, UnregisteredClassIsAClearError) {
    const DialogTemplate tpl = parsed(
        "dialog 9201 \"Custom\" 100 40\n"
        "  custom 41 \"\" 5 5 40 10 class=NoSuchControl\n"
        "end\n");
    try {
        Dialog dlg(tpl);
        ADD_FAILURE() << "built a dialog with an unknown control class";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "inline:2: dialog 9201: control class 'NoSuchControl' is not registered");
    }
    const auto problems = checkTextFit(tpl);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].describe().find("'NoSuchControl' is not registered"), std::string::npos);
}
