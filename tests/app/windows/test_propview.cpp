// The camera settings view: its item tree as the frame feeds it (from a real
// slot holding a VQ4 camera on the simulated CCD, and from given values), the
// name edited with keystrokes and handed back when the window closes, and the
// name column's share kept across resizes.
#include "drivers/board/kamslot.h"
#include "fake_frame.h"
#include "formats/textmodule.h"
#include "gui_fixture.h"
#include "os/folders.h"
#include "os/prompt.h"
#include "qt/mdi.h"
#include "qt/resources.h"
#include "services/logfile.h"
#include "slot_chain.h"
#include "windows/propview.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

using nyx::qt::testing::GuiTest;

namespace {

// The frame's answer to a closing settings view: every camera's name.
class ViewFrame : public FakeFrame {
public:
    // Collects the names inside the callback, while the view is still there to be asked; a test
    // reads them from the map after the window is gone. The kind is recorded before the early
    // return, so a closing window of another kind shows up in kinds too.
    void ChildWindowClosed(CCamWinBase* w) override {
        FakeFrame::ChildWindowClosed(w);
        kinds.push_back(w->iWindowKind);
        if (w->iWindowKind != kCamWinPropView || !view) return;
        for (int i = 0; i < 3; ++i) {
            char buffer[260];
            // The marker tells an index without an entry, where GetChangedValue leaves the buffer
            // alone, from one whose name is empty.
            std::strcpy(buffer, "untouched");
            view->GetChangedValue(i, buffer, sizeof buffer);
            names[i] = buffer;
        }
    }
    // Not owned, and null until the fixture has created the window; a close before that records
    // its kind and asks for no names.
    CPropViewWindow* view = nullptr;
    std::vector<int> kinds;
    std::map<int, std::string> names;
};

// Looks at direct children only and returns the first match, or null. The second form ignores
// values in a label: "Image Size" finds "Image Size (640, 480)", while "Image" alone finds nothing
// because a blank and a bracket must follow the name.
QTreeWidgetItem* child(QTreeWidgetItem* parent, const QString& name) {
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == name || parent->child(i)->text(0).startsWith(name + " ("))
            return parent->child(i);
    return nullptr;
}

// Accepts null and then returns an empty list, so a group that was not found fails the comparison
// in the test instead of crashing it.
QStringList names(QTreeWidgetItem* group) {
    QStringList out;
    for (int i = 0; group && i < group->childCount(); ++i) out << group->child(i)->text(0);
    return out;
}

}  // namespace

class PropView : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        area = std::make_unique<nyx::qt::MdiArea>();
        area->resize(700, 700);
        area->show();
        view = new CPropViewWindow(&frame);
        // The two points are inclusive corners, so the window is 399 - 100 + 1 = 300 wide and 499
        // - 100 + 1 = 400 high.
        ASSERT_TRUE(view->Create("Camera Settings Overview", 0x50CE0000, QRect(QPoint(100, 100), QPoint(399, 499)),
                                 area.get()));
        // Must come before any close, or the frame would skip asking for names.
        frame.view = view;
        pump();
    }
    // The area goes first, taking its windows along while the frame they report to still exists;
    // the base fixture is torn down last.
    void TearDown() override {
        area.reset();
        pump();
        GuiTest::TearDown();
    }
    QTreeWidget* tree() const { return view->grid()->tree(); }
    // Rows count from zero in the order the cameras were added, whereas the labels count from one:
    // row 0 reads "Camera 1".
    QTreeWidgetItem* camera(int i) const { return tree()->topLevelItem(i); }
    // Fills in what the tests do not vary: a ROI starting at 1, 1, binning 1 x 1, exposure 10000,
    // delay 0 and a pixel rate of 40000000. The record is null, so cameras added this way never
    // show version items.
    void add(const char* name, int index, const char* mode, const char* trigger, const char* serial, double fps,
             int flags = 0, int right = 640, int bottom = 480) {
        view->AddCameraProperties(name, index, mode, trigger, "nyx.test", serial, 1, 1, right, bottom, 1, 1, 10000.0,
                                  0.0, fps, 40000000, flags, nullptr);
    }
    // Types a new name into a camera's "CameraName" item with the keyboard.
    void typeName(int cameraRow, const QString& text) {
        // The failed assertions here leave only this helper, not the calling test, which goes on
        // with its own checks.
        QTreeWidgetItem* item = child(child(camera(cameraRow), "General"), "CameraName");
        ASSERT_NE(item, nullptr);
        tree()->setFocus();
        tree()->setCurrentItem(item, 0);
        QTest::keyClick(tree(), Qt::Key_F2);
        ASSERT_TRUE(view->grid()->IsEditing());
        // Looked up only after F2, because the editor exists just while an item is being edited.
        QLineEdit* editor = openEditor();
        ASSERT_NE(editor, nullptr);
        // Selects the old name so that the typed text replaces it instead of being added to it.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        pump();
        EXPECT_FALSE(view->grid()->IsEditing());
    }

    // The grid's in-place editor (it lives on the tree's viewport).
    QLineEdit* openEditor() const { return tree()->viewport()->findChild<QLineEdit*>(); }

    // Declared before the area, so it is destroyed after it; the view keeps a pointer to this
    // frame.
    ViewFrame frame;
    std::unique_ptr<nyx::qt::MdiArea> area;
    // Belongs to the area through Qt's parent and child relation, so the tests never delete it. It
    // must not be used once the window has closed.
    CPropViewWindow* view = nullptr;
};

TEST_F(PropView, CaptionShowsTheTextWindowsIcon) {
    const auto png = nyx::qt::resourceData("velmora", "png/velmora/693.png");
    ASSERT_TRUE(png);
    QImage icon;
    ASSERT_TRUE(icon.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG"));
    auto* sub = qobject_cast<QMdiSubWindow*>(view->parentWidget());
    ASSERT_NE(sub, nullptr);
    // The pixmap is requested in the picture's own size to avoid scaling, and both sides get the
    // same pixel format, since images of different formats do not compare equal.
    EXPECT_EQ(sub->windowIcon().pixmap(icon.size()).toImage().convertToFormat(QImage::Format_ARGB32),
              icon.convertToFormat(QImage::Format_ARGB32));
}

TEST_F(PropView, GroupsFollowTheGivenValues) {
    add("Cam A", 0, "", "", "", 0.0);
    add("Cam B", 1, "Video", "auto", "4711", 25.0, kPropDoubleImage);
    ASSERT_EQ(tree()->topLevelItemCount(), 2);

    QTreeWidgetItem* a = camera(0);
    EXPECT_EQ(a->text(0), "Camera 1");
    // Empty mode, trigger and serial texts leave their items out altogether rather than showing
    // them blank.
    EXPECT_EQ(names(a), (QStringList{"General", "Image Size (640, 480)", "Timing"}));
    EXPECT_EQ(names(child(a, "General")), (QStringList{"CameraName", "Cameratype"}));
    EXPECT_EQ(names(child(a, "Timing")), (QStringList{"Exposure", "Delay", "Pixelrate"}));

    QTreeWidgetItem* b = camera(1);
    EXPECT_EQ(b->text(0), "Camera 2");
    // a serial number without a camera record gives no version items
    EXPECT_EQ(names(child(b, "General")), (QStringList{"CameraName", "Cameratype", "Mode", "Triggermode", "Serial No."}));
    // A frame rate above zero puts Fps in the place of Delay; camera A, with 0.0, shows Delay
    // instead.
    EXPECT_EQ(names(child(b, "Timing")), (QStringList{"Exposure", "Fps", "Pixelrate"}));
    EXPECT_EQ(child(child(b, "Timing"), "Fps")->text(1), "25");
    QTreeWidgetItem* size = child(b, "Image Size");
    // The double image flag doubles the height in the label only: 2 x 480 = 960, while the ROI
    // below keeps 480.
    EXPECT_EQ(size->text(0), "Image Size (640, 960)");
    EXPECT_EQ(child(size, "ROI")->text(1), "1, 1, 640, 480");
    EXPECT_EQ(names(child(size, "ROI")), (QStringList{"Left", "Top", "Right", "Bottom"}));
    EXPECT_EQ(names(child(size, "Binning")), (QStringList{"Horizontal", "Vertical"}));

    EXPECT_TRUE(child(b, "General")->isExpanded());
    EXPECT_FALSE(size->isExpanded());
    EXPECT_FALSE(child(b, "Timing")->isExpanded());
    // every item but the name is read-only
    std::vector<QTreeWidgetItem*> all{a, b};
    int editable = 0;
    // Walks both trees breadth first while the list grows. It goes by index because push_back can
    // move the elements, which would invalidate iterators.
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (int c = 0; c < all[i]->childCount(); ++c) all.push_back(all[i]->child(c));
        if (CMyPropertyGridCtrl::IsEditable(all[i])) {
            ++editable;
            EXPECT_EQ(all[i]->text(0), "CameraName");
        }
    }
    // One name item for each of the two cameras; a count of zero would mean the check inside the
    // loop never ran.
    EXPECT_EQ(editable, 2);

    // the description area tells what the selected item is
    tree()->setCurrentItem(child(child(b, "General"), "Serial No."));
    EXPECT_TRUE(view->grid()->descriptionLabel()->text().contains("Shows the camera serial number."));
    // These groups start collapsed, so they are opened to have their values in the saved picture.
    child(b, "Timing")->setExpanded(true);
    size->setExpanded(true);
    pump();
    keepGrab(grab(view->subWindow()), "propview_values");
}

TEST_F(PropView, EditedNamesReachTheFrameWhenTheWindowCloses) {
    add("Left camera", 0, "", "", "", 0.0);
    add("Right camera", 1, "", "", "", 0.0);
    typeName(1, "Renamed");
    // This pointer serves only until ClearProperties; after the refresh the items are looked up
    // again.
    QTreeWidgetItem* item = child(child(camera(1), "General"), "CameraName");
    EXPECT_EQ(item->text(1), "Renamed");
    EXPECT_TRUE(item->font(1).bold());  // modified
    EXPECT_FALSE(child(child(camera(0), "General"), "CameraName")->font(1).bold());

    // a refresh puts new entries in front; an edit of the new item wins
    view->ClearProperties();
    add("Left camera", 0, "", "", "", 0.0);
    add("Right camera", 1, "", "", "", 0.0);
    typeName(1, "Newest");

    // a text a C string cannot carry is refused; the item keeps its value
    typeName(0, "Left");
    QTreeWidgetItem* left = child(child(camera(0), "General"), "CameraName");
    tree()->setCurrentItem(left, 1);
    QTest::keyClick(tree(), Qt::Key_F2);
    QLineEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    // A QString carries its length, so all eight characters reach the editor, while a C string
    // would end after "bad". The text is set directly instead of being typed.
    editor->setText(QString("bad") + QChar(0) + "name");
    QTest::keyClick(editor, Qt::Key_Return);
    pump();
    EXPECT_EQ(left->text(1), "Left");

    // From here on only the frame's copies and the global list are checked, because the view is
    // gone.
    view->subWindow()->close();
    pump();
    // Exactly one notification: a second close report would add another element.
    EXPECT_EQ(frame.kinds, (std::vector<int>{kCamWinPropView}));
    EXPECT_EQ(frame.names[1], "Newest");
    EXPECT_EQ(frame.names[0], "Left");
    EXPECT_EQ(frame.names[2], "untouched");  // no entry: the buffer stays
    EXPECT_TRUE(g_ChangedProperties.empty());  // the window went away with its entries
}

TEST_F(PropView, LongNamesArriveCutToTheBuffer) {
    const std::string longName(300, 'n');
    add(longName.c_str(), 0, "", "", "", 0.0);
    char buffer[260];
    std::memset(buffer, 'x', sizeof buffer);
    view->GetChangedValue(0, buffer, sizeof buffer);
    // 259 characters plus the terminator fill the 260 bytes. The buffer was filled with x before,
    // so the length is right only if the terminator was really written.
    EXPECT_EQ(std::strlen(buffer), 259u);
    // a cut never splits a character
    add("\xC3\xA4\xC3\xA4", 1, "", "", "", 0.0);  // two two-byte characters
    char small[4];
    view->GetChangedValue(1, small, sizeof small);
    // Four bytes leave room for three besides the terminator, but the third would be the first
    // half of the second character, so only one whole character of two bytes remains.
    EXPECT_STREQ(small, "\xC3\xA4");
    std::memset(small, 'x', sizeof small);
    // With size 0 not even a terminator may be written.
    view->GetChangedValue(0, small, 0);
    EXPECT_EQ(small[0], 'x');
}

TEST_F(PropView, NameColumnKeepsTheShareTheUserDragged) {
    add("Cam", 0, "", "", "", 0.0);
    CMyPropertyGridCtrl* grid = view->grid();
    // The column starts at 40 percent, rounded to the nearest pixel: a client width of 291 gives
    // 116.4, plus 0.5 is 116.9, cut to 116.
    EXPECT_EQ(grid->LeftColumnWidth(), static_cast<int>(grid->ClientWidth() * 40 / 100.0 + 0.5));
    ASSERT_TRUE(tree()->header()->isVisible());

    // drag the divider in the header to 30 %
    QHeaderView* header = tree()->header();
    const int from = header->sectionSize(0);
    const int to = static_cast<int>(std::lround(grid->ClientWidth() * 0.30));
    const int y = header->height() / 2;
    // Pressing on the last pixel of the first section grabs the divider. Press and release are
    // both one pixel short of the edge, so the pointer travels exactly to - from and the section
    // ends at the width to.
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(from - 1, y));
    QTest::mouseMove(header->viewport(), QPoint((from + to) / 2, y));
    QTest::mouseMove(header->viewport(), QPoint(to - 1, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(to - 1, y));
    pump();
    ASSERT_EQ(header->sectionSize(0), to);
    // The tolerance covers the rounding to whole pixels: half a pixel of a width of 300 is about
    // 0.17 percent.
    EXPECT_NEAR(grid->LeftColumnShare(), 30.0, 0.5);

    // The share as the grid stored it, not the nominal 30, is the basis for every width below;
    // widths that shrink and grow again would reveal a share recomputed from rounded pixels.
    const double share = grid->LeftColumnShare();
    for (int width : {520, 333, 410}) {
        view->subWindow()->resize(width, 380);
        pump();
        EXPECT_EQ(header->sectionSize(0), static_cast<int>(grid->ClientWidth() * share / 100.0 + 0.5)) << width;
    }
    keepGrab(grab(view->subWindow()), "propview_divider");
}

TEST_F(PropView, ResizingEndsAnEditAndKeepsIt) {
    add("Cam", 0, "", "", "", 0.0);
    QTreeWidgetItem* item = child(child(camera(0), "General"), "CameraName");
    tree()->setFocus();
    tree()->setCurrentItem(item, 1);
    QTest::keyClick(tree(), Qt::Key_F2);
    QLineEdit* editor = openEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "Typed");
    // No Return is sent before this, so the resize alone has to end the edit and take over the
    // text.
    view->subWindow()->resize(450, 380);
    pump();
    EXPECT_FALSE(view->grid()->IsEditing());
    EXPECT_EQ(item->text(1), "Typed");
    char buffer[260] = {};
    view->GetChangedValue(0, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Typed");
}

// ---- fed from a real camera ------------------------------------------------------------------

class PropViewVq4 : public PropView {
protected:
    void SetUp() override {
        PropView::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        nyx::os::nyxDataDir();
        g_LogFile.Recreate();
        nyx::os::clearHeadlessHistory();
        g_szLibFolder[0] = '\0';
        // Passes a fatal failure in the helper on to the fixture, so the test body does not run
        // without its chain.
        ASSERT_NO_FATAL_FAILURE(nyx::test::slotchain::PrepareChain(SDK_LIBRARY));
    }
    // Runs after a failed test as well. The slot is released before the registry key of its camera
    // is deleted, and the view goes last.
    void TearDown() override {
        slot.reset();
        nyx::test::slotchain::DeleteCameraKey(serial, NYXREG);
        PropView::TearDown();
    }
    // Kept in the fixture rather than in the test, so that TearDown controls when it is released.
    std::unique_ptr<CKamSlot> slot;
    // Filled in by GetCameraName during the test and needed again in TearDown to name the key to
    // delete.
    int serial = 0;
};

TEST_F(PropViewVq4, VersionItemsFromTheCameraRecord) {
    slot = std::make_unique<CKamSlot>();
    ASSERT_EQ(slot->OpenVQ4(0, 0, 0), 0);
    ASSERT_EQ(slot->Init(0), 0);

    // what the frame reads from the slot
    int mode = 0, trigger = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, bh = 0, bv = 0, gain = 0, pixelRate = 0, v12 = 0;
    char timing[400] = {};
    ASSERT_EQ(slot->getsettings(&mode, &trigger, &x1, &x2, &y1, &y2, &bh, &bv, timing, &gain, &pixelRate, &v12), 0);
    char reported[200] = {};
    int model = 0, variant = 0;
    slot->GetCameraName(reported, sizeof reported, &model, &variant, &serial);
    auto record = std::make_unique<NYX_Camera>();
    std::memset(record.get(), 0, sizeof(NYX_Camera));
    // Set after the clearing, which would otherwise wipe it, and before the structure is handed to
    // the slot.
    record->wSize = sizeof(NYX_Camera);
    ASSERT_EQ(slot->GetCameraStruct(record.get()), 0);
    double delay = 0, exposure = 0;
    std::string table(timing);
    // Turns the separators into blanks so that the stream can read plain numbers: "0,10000"
    // becomes "0 10000", a delay of 0 and an exposure of 10000.
    for (char& c : table)
        if (c == ',' || c == '\'' || c == '\r' || c == '\n') c = ' ';
    std::istringstream(table) >> delay >> exposure;
    const std::string serialText = std::to_string(serial);

    // The order differs from the sources: getsettings gives x1, x2, y1, y2 and the table has the
    // delay first, but this call wants x1, y1, x2, y2 and the exposure before the delay.
    view->AddCameraProperties("Bench camera", 0, "", "auto", reported, serialText.c_str(), x1, y1, x2, y2, bh, bv,
                              exposure, delay, 0.0, pixelRate, 0, record.get());
    // The same record again with an empty serial text, which shows that the record alone does not
    // bring the version items.
    view->AddCameraProperties("Without serial", 1, "", "", reported, "", x1, y1, x2, y2, bh, bv, exposure, delay,
                              0.0, pixelRate, 0, record.get());

    QTreeWidgetItem* general = child(camera(0), "General");
    EXPECT_EQ(names(general), (QStringList{"CameraName", "Cameratype", "Triggermode", "Serial No.", "Main uP",
                                           "Main FPGA", "Head FPGA", "Power CPLD"}));
    // the simulated CCD's main processor runs firmware 2.05, its main FPGA 1.09
    EXPECT_EQ(child(general, "Main uP")->text(1), "V2.05");
    EXPECT_EQ(child(general, "Main FPGA")->text(1), "V1.09");
    EXPECT_EQ(child(general, "Serial No.")->text(1), QString::number(serial));
    // Both ROI corners are inclusive, hence the + 1: from 1 to 640 is 640 pixels.
    EXPECT_EQ(child(camera(0), "Image Size")->text(0), QString::asprintf("Image Size (%d, %d)", x2 - x1 + 1, y2 - y1 + 1));
    EXPECT_EQ(child(child(camera(0), "Timing"), "Pixelrate")->text(1), QString::number(pixelRate));
    // Without this the comparison above would also hold for a rate of 0 that was never filled in.
    EXPECT_GT(pixelRate, 0);
    // no serial text: no versions either
    EXPECT_EQ(names(child(camera(1), "General")), (QStringList{"CameraName", "Cameratype"}));
    keepGrab(grab(view->subWindow()), "propview_vq4");
}
