// The main frame with camera 2 a simulated CCD through the real VQ4 layers,
// in double-image mode, with an image: what the Print and Print Preview
// command tests share.
#pragma once

#include "frame/mainframe.h"
#include "commands/viewwindow.h"

#include "drivers/board/kamslot.h"
#include "formats/textmodule.h"
#include "os/bitmap.h"
#include "os/folders.h"
#include "os/prompt.h"
#include "print_fixture.h"
#include "print_windows.h"
#include "qt/mdi.h"
#include "qt/message.h"
#include "services/logfile.h"
#include "slot_chain.h"
#include "windows/camwinrec.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QMdiSubWindow>
#include <QTest>

namespace printtest {


class FrameWithCamera : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        InitLib(TEXTMODULE_ROW_VELMORA);
        nyx::os::makeDirs(nyx::os::nyxDataPath());
        g_LogFile.Recreate();
        g_szLibFolder[0] = '\0';
        ASSERT_NO_FATAL_FAILURE(nyx::test::slotchain::PrepareChain(SDK_LIBRARY));
        frame = std::make_unique<CMainFrame>((nyx::test::binDir() + "/").c_str());
        ASSERT_TRUE(frame->Create());
        frame->EnableFrameInput(true);  // as after the camera scan
        frame->show();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        pump();

        // camera 2: the CCD in double-image mode, with an image
        auto slot = std::make_unique<CKamSlot>();
        ASSERT_EQ(slot->OpenVQ4(0, 0, 0), 0);
        int model = 0, variant = 0;
        slot->GetCameraName(nullptr, 0, &model, &variant, &serial);
        ASSERT_EQ(slot->Init(0), 0);
        int s[11] = {};
        char timing[400] = {};
        ASSERT_EQ(slot->getsettings(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7], timing, &s[8], &s[9], &s[10]), 0);
        ASSERT_EQ(slot->setcoc(s[0] | 0x8000, s[1], s[2], s[3], s[4], s[5], s[6], s[7], timing, s[8], s[9], s[10]), 0);
        ASSERT_EQ(nyx::test::slotchain::PollOneImage(*slot), 2);
        std::uint8_t doubleImage = 0;
        ASSERT_EQ(slot->GetDoubleImage(&doubleImage), 0);
        ASSERT_EQ(doubleImage, 1);
        slot->SetNumCameras(2, 0);
        cam = slot.get();
        frame->camSlots[1] = slot.release();  // the frame closes it
        frame->camPresent[1] = 1;
        frame->camDoubleImage[1] = 1;
        frame->camerasFound = 2;
    }
    void TearDown() override {
        // the windows go before the frame they report to
        if (frame)
            for (QMdiSubWindow* c : frame->mdiArea()->subWindowList()) delete c;
        frame.reset();
        nyx::test::slotchain::DeleteCameraKey(serial, NYXREG);
        PrintTest::TearDown();
    }
    void activate(QWidget* w) {
        auto* child = qobject_cast<QMdiSubWindow*>(w->parentWidget());
        ASSERT_TRUE(child);
        // the frame is the active window again after the print dialog
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        pump();
        frame->mdiArea()->activate(child);
        pump();
        ASSERT_EQ(frame->mdiArea()->activeChild(), child);
    }
    // Print as the menu does: the print dialog (scripted) when a page is chosen.
    bool printCommand(const std::string& name, bool expectPage) {
        const std::string pdf = toPdf(name);
        if (expectPage) script().expectDialog("QPrintDialog", QDialog::Accepted);
        EXPECT_TRUE(frame->router().execute(ID_FILE_PRINT));
        EXPECT_EQ(script().remaining(), 0);
        return QFile::exists(QString::fromStdString(pdf));
    }
    std::unique_ptr<CMainFrame> frame;
    CKamSlot* cam = nullptr;
    int serial = 0;
};

}  // namespace printtest
