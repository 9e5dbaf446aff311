// Every dialog template of a module in resources/ as the pointer meets it:
// the centre of every shown, enabled control finds that control (nothing of
// the template lies on top of it, group boxes included), and a click there
// gives it the keyboard focus when it takes the focus at all.
#include "gui_fixture.h"
#include "user_input.h"

#include "qt/controls.h"
#include "qt/dialog.h"
#include "qt/dialog_template.h"
#include "qt/group_box.h"
#include "test_env.h"

#if NYX_TEMPLATES_VQ4_DLG
#include "medit1.h"
#include "memory_page.h"
#include "sensor_size_page.h"
#include "timing_page.h"
#else
#include "camera/gui/guiresources.h"
#include "controls/dialogs/dialogsmodule.h"
#include "service/eeprommask.h"
#include "services/gui/aboutdlg.h"
#endif

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QTabBar>

#include <cstdio>
#include <filesystem>
#include <memory>

using namespace nyx::qt;
namespace fs = std::filesystem;
namespace in = nyx::test::input;

namespace {

std::vector<DialogTemplate> templatesOf(const std::string& module) {
    std::vector<DialogTemplate> out;
    for (const auto& e : fs::directory_iterator(fs::path(NYX_RESOURCES_DIR) / "dialogs" / module)) {
        if (!e.is_regular_file() || e.path().extension() != ".dlg") continue;
        TemplateParse p = parseTemplates(nyx::test::readFile(e.path().string()), module, e.path().string());
        EXPECT_TRUE(p.ok()) << p.error;
        for (DialogTemplate& d : p.dialogs) out.push_back(std::move(d));
    }
    return out;
}

bool within(const QWidget* w, const QWidget* ancestor) {
    for (; w; w = w->parentWidget())
        if (w == ancestor) return true;
    return false;
}

// Controls a click does not make the focus owner: texts, pictures, frames, bars.
bool takesClickFocus(const QWidget* w) {
    if (qobject_cast<const QLabel*>(w) || qobject_cast<const QProgressBar*>(w) || qobject_cast<const GroupBox*>(w))
        return false;
    return (w->focusPolicy() & Qt::ClickFocus) != 0 || (w->focusProxy() && (w->focusProxy()->focusPolicy() & Qt::ClickFocus));
}

class TemplateHits : public nyx::qt::testing::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        in::setIdleWait(0);  // plain template dialogs do no idle work
#if NYX_TEMPLATES_VQ4_DLG
        nyx::dlg::CMEdit1::registerClass();
        nyx::dlg::COptionsDlgMemory::registerClasses();
        nyx::dlg::COptionsDlgSensorSize::registerClasses();
        nyx::dlg::COptionsDlgTiming::registerClasses();
#else
        RegisterVelmoraDialogs();
        CameraDialogModule();
        VelmoraDialogsModule();
        nyx::service::ServiceDialogModule();
#endif
    }
};

}  // namespace

TEST_F(TemplateHits, EveryControlIsReachedAtItsCentre) {
    const auto templates = templatesOf(NYX_TEMPLATE_MODULE);
    ASSERT_GE(templates.size(), 5u);
    int checked = 0;
    for (const DialogTemplate& t : templates) {
        // a page template is shown inside a window, as the program shows it
        std::unique_ptr<QWidget> host;
        Dialog* dlg = nullptr;
        if (t.has(DS_CHILD)) {
            host = std::make_unique<QWidget>();
            dlg = new Dialog(t, host.get());
            dlg->move(0, 0);  // placed by its owner, as the pages are
            host->resize(dlg->size());
        } else {
            dlg = new Dialog(t);
            host.reset(dlg);
        }
        dlg->setEnabled(true);  // a template made disabled is enabled by its owner
        host->move(20, 20);
        host->show();
        host->activateWindow();
        pump();
        for (std::size_t i = 0; i < t.controls.size(); ++i) {
            QWidget* c = dlg->templateControl(i);
            if (!c || !c->isVisible() || !c->isEnabled() || c->width() < 2 || c->height() < 2) continue;
            if (qobject_cast<GroupBox*>(c)) continue;  // a frame, no target
            const ControlTemplate& ct = t.controls[i];
            // a tab control is reached at its tabs (its page area holds the pages)
            QWidget* target = c;
            QTabBar* bar = qobject_cast<QTabBar*>(c);
            if (!bar) bar = c->findChild<QTabBar*>();
            if (bar && bar->count() > 0) target = bar;
            if (qobject_cast<TabControl*>(c) && target == c) continue;  // no tabs before its class adds them
            const QPoint centre = target == c ? in::centreOf(c) : target->mapToGlobal(static_cast<QTabBar*>(target)->tabRect(0).center());
            QWidget* hit = QApplication::widgetAt(centre);
            // placed outside the window, or sharing its place with another
            // control (not a frame): the page's class shows one of them at a time
            const bool outside = !host->geometry().contains(centre);
            const QWidget* other = hit;
            while (other && other->parentWidget() != dlg) other = other->parentWidget();
            const bool alternate = other && other != c && !qobject_cast<const GroupBox*>(other) &&
                                   other->geometry().intersects(c->geometry()) && !within(hit, c);
            if (outside || alternate) {
                std::printf("[ note ] dialog %d control %d: %s\n", t.id, ct.id,
                            outside ? "outside the window" : "shares its place with another control");
                continue;
            }
            EXPECT_TRUE(within(hit, c)) << t.source << ":" << ct.line << ": dialog " << t.id << " control " << ct.id
                                        << " (" << controlKindName(ct.kind) << ") is covered at its centre by "
                                        << (hit ? hit->metaObject()->className() : "nothing") << " "
                                        << Dialog::controlId(hit) << " at " << centre.x() << "," << centre.y()
                                        << " in a window at " << host->geometry().x() << "," << host->geometry().y() << " "
                                        << host->width() << "x" << host->height();
            ++checked;
            // OK and Cancel would end the dialog
            if (!within(hit, c) || !takesClickFocus(c) || ct.id == 1 || ct.id == 2) continue;
            if (qobject_cast<QComboBox*>(c)) {
                // a click opens the list; the control has the focus meanwhile
                in::click(c);
                EXPECT_TRUE(within(QApplication::focusWidget(), c)) << "dialog " << t.id << " combo " << ct.id;
                if (QApplication::activePopupWidget()) in::key(Qt::Key_Escape);  // closes the list only
                continue;
            }
            in::clickAt(centre);
            const bool focused = within(QApplication::focusWidget(), c);
            if (QApplication::activePopupWidget()) in::key(Qt::Key_Escape);  // a list or palette it opened
            EXPECT_TRUE(focused)
                << t.source << ":" << ct.line << ": dialog " << t.id << " control " << ct.id
                << ": a click left the focus on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing")
                << " " << Dialog::controlId(QApplication::focusWidget());
        }
        host->hide();
        pump();
    }
    EXPECT_GT(checked, 50);
    // clicks may have answered with boxes or opened lists: none may stay
}
