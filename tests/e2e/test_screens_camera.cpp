// Pictures of the dialogs that need a camera: the hot-pixel list, the recorder
// memory distribution, the EEPROM service tool and its input mask, the panels
// of the image file dialogs, and every page of the camera control dialog
// (VQ4_Dlg) on the camera kinds whose pages differ.
#include "screens_fixture.h"

#include "camera/gui/memdist.h"
#include "camera/memdistribution.h"
#include "drivers/vq4/kamvq4.h"
#include "qt/controls.h"
#include "service/eeprommask.h"
#include "service/eepromservice.h"
#include "frame/servicewords.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QTreeWidget>

#include <functional>
#include <set>

namespace {

constexpr int kEepromRead = 1049, kEepromMask = 1054;

void click(QWidget* dialog, int id) {
    auto* b = qobject_cast<QAbstractButton*>(static_cast<nyx::qt::Dialog*>(dialog)->item(id));
    ASSERT_NE(b, nullptr) << id;
    b->click();
}

}  // namespace

TEST_F(Screens, CameraToolDialogsAndFilePanels) {
    // the hot-pixel search wants a dark image of more than 5 s: the camera runs 50 times faster
    ASSERT_NO_FATAL_FAILURE(
        scan("[Camera.cam0]\nProfile=ccd\nTimeScale=50\nHotPixels=10:20\n[Board.0]\nType=me4\nPort0=cam0\n", 1));
    ASSERT_NO_FATAL_FAILURE(setExposure(frame->camSlots[0], 6000));
    ASSERT_NO_FATAL_FAILURE(acquireOne());

    // the hot-pixel list: every column heading readable
    ASSERT_TRUE(run(ID_CAMERA_CREATE_HOTPIXEL));
    auto* hot = static_cast<QWidget*>(frame->hotPixelDialog);
    ASSERT_NE(hot, nullptr);
    // (its list fills on Get Hot Pixel, from a dark image)
    auto* list = hot->findChild<QTreeWidget*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->columnCount(), 5);
    shoot(hot, "hotpixel");
    hot->close();
    pump();

    // the recorder memory's distribution
    {
        CMemDist dist(frame.get(), *frame->memDistribution);
        dist.createModeless();
        ASSERT_TRUE(waitUntil([&dist] { return dist.isVisible(); }));
        shoot(&dist, "memory-distribution");
        dist.hide();
    }

    // the EEPROM tool, read from the camera, and its input mask page by page
    nyx::service::InstallEEPromService();
    int maskPages = 0;
    script().expectDialog("EEProm Dialog (preliminary)", nyx::os::IDCANCEL, [&](QWidget* d) {
        click(d, kEepromRead);
        pump();
        shoot(d, "eeprom-tool");
        script().expectDialog("EEProm Input Mask", nyx::os::IDCANCEL, [&](QWidget* m) {
            auto* mask = dynamic_cast<nyx::service::CEEPromDlg*>(m);
            ASSERT_NE(mask, nullptr);
            for (int i = 0; i < 5; ++i, ++maskPages) {
                mask->selectPage(i);
                pump();
                shoot(mask, "eeprom-mask-page-" + std::to_string(i + 1));
            }
        });
        click(d, kEepromMask);
    });
    frame->RunServiceWord(servicewords::kEepromTool);
    pump();
    EXPECT_EQ(maskPages, 5);
    EXPECT_EQ(script().remaining(), 0);
    CKamVQ4::EEPromDialogHook = nullptr;

    // the image file dialogs with their panels (cancelled), as after a recording of one image
    frame->memDistribution->iCamRange[0] = 1;
    frame->memDistribution->iCamFirst[0] = 0;
    frame->memDistribution->iCamLast[0] = 0;
    // (Save Raw File Set is offered while no recorder memory is allocated: its dialog directly)
    const struct {
        const char* name;
        std::function<void()> command;
    } files[] = {
        {"file-save-raw", [this] { run(ID_FILE_SAVE_RAW); }},
        {"file-save-raw-set", [this] { frame->OnSaveRawFileSet(); }},
        {"file-export", [this] { run(ID_FILE_EXPORT); }},
        {"file-save-sequence", [this] { run(ID_FILE_SAVE_REC_SEQUENCE); }},
        {"file-export-sequence", [this] { run(ID_FILE_EXPORT_SEQUENCE); }},
        {"file-direct-record", [this] { run(ID_FILE_DIRECT_RECORD); }},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        bool shown = false;
        script().expectFile({}, {}, [&](QWidget* w) {
            shown = true;
            shoot(w, f.name);
        });
        f.command();
        pump();
        EXPECT_TRUE(shown);
        script().reset();
    }
}

// The camera control dialog's pages differ by camera kind: the CCD on the
// Camera Link board, the rolling-shutter sCMOS, the global-shutter sCMOS on USB 3.0.
TEST_F(Screens, CameraControlEveryPage) {
    const struct {
        const char* name;
        const char* simulation;
        int memoryQuestions;  // a camera with camera memory asks about it at the first start
    } cameras[] = {
        {"ccd", "[Camera.cam0]\nProfile=ccd\n[Board.0]\nType=me4\nPort0=cam0\n", 1},
        {"scmos-rs", "[Camera.cam0]\nProfile=scmos_rs\n[Board.0]\nType=me4\nPort0=cam0\n", 0},
        {"scmos-gs", "[Camera.c]\nProfile=scmos_gs\n[Interface.USB3]\nPort0=c\n", 0},
    };
    std::set<int> pagesSeen;
    for (const auto& c : cameras) {
        SCOPED_TRACE(c.name);
        if (frame) {
            frame->close();
            pump();
            frame.reset();
        }
        ASSERT_NO_FATAL_FAILURE(scan(c.simulation, c.memoryQuestions));
        run(ID_CAMERA_CONTROL);
        nyx::qt::Dialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->property("nyxTemplateId").toInt() == 145)
                    dialog = qobject_cast<nyx::qt::Dialog*>(w);
            return dialog != nullptr;
        }));
        auto* tab = dialog->itemAs<nyx::qt::TabControl>(1002);
        ASSERT_NE(tab, nullptr);
        for (int i = 0; i < tab->itemCount(); ++i) {
            tab->tabBar()->setCurrentIndex(i);
            pump();
            int shownPage = 0;
            for (auto* p : dialog->findChildren<nyx::qt::Dialog*>())
                if (p->isVisible() && p != dialog) shownPage = p->templateId();
            pagesSeen.insert(shownPage);
            shoot(dialog, std::string("camera-control-") + c.name + "-" + std::to_string(shownPage));
        }
        run(ID_CAMERA_CONTROL);  // closes it again
        pump();
    }
    // the size, sensor and memory pages, a timing page and a recording page at least
    for (int page : {147, 148, 149}) EXPECT_TRUE(pagesSeen.count(page)) << page;
    EXPECT_TRUE(pagesSeen.count(146) || pagesSeen.count(152) || pagesSeen.count(154) || pagesSeen.count(155));
    EXPECT_TRUE(pagesSeen.count(150) || pagesSeen.count(156));
    std::string seen;
    for (int p : pagesSeen) seen += " " + std::to_string(p);
    std::printf("camera control pages shown:%s\n", seen.c_str());
}
