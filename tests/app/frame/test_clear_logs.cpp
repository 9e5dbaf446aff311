// Options > Misc > Clear Logfiles through the frame over the simulated
// chain (frame -> slot -> VQ4 class -> SDK -> interface library -> simulated
// grabber and camera). A file of its own: the interface library starts its
// log when it is first loaded, so this process must not have loaded it before.
#include "frame_scan_fixture.h"
#include "options_dialog_driver.h"

#include "controls/dialogs/optionsdlg.h"
#include "os/files.h"
#include "services/logfile.h"

#include <QAbstractButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace optionsdriver;

namespace {

class ClearLogs : public FrameWindows {};

}  // namespace

// Clear Logfiles with the driver logs on: the logs are made anew, and the
// interface library, which keeps its log open, writes its next lines into
// the new file that the user sees, not into the deleted one.
TEST_F(ClearLogs, TheInterfaceLibraryWritesTheVisibleLogAfterwards) {
    char logFolder[260] = {};
    CLogFile::GetLogFolder(logFolder, sizeof logFolder);
    const std::string folder = logFolder;
    nyx::os::makeSharedDir(folder);
    const std::string me4Log = folder + "VQ4_Cl_me4.log";
    // the library's log exists and logs everything when it is first loaded
    std::ofstream(folder + "VQ4_cl_param.ini") << "[Logging]\nLOGGING=0x0000FFFF\n";
    std::ofstream(me4Log).flush();
    ASSERT_NO_FATAL_FAILURE(scan(nullptr, 1));
    const std::string library = nyx::os::resolvePath(me4Log);
    ASSERT_GT(std::filesystem::file_size(library), 0u) << "the library writes no log";

    script().expectDialog("Options", nyx::os::IDOK, [&](QWidget* w) {
        auto& d = dynamic_cast<COptionsDlg&>(*w);
        SetCheck(d, COptionsDlg::kMisc, 2080, true);
        SelectPage(d, COptionsDlg::kMisc);
        auto* clear = qobject_cast<QAbstractButton*>(d.page(COptionsDlg::kMisc)->item(2078));
        ASSERT_NE(clear, nullptr);
        QTest::mouseClick(clear, Qt::LeftButton);
        Ok(d);
    });
    frame->OnOptions();
    pump();
    ASSERT_EQ(script().remaining(), 0);
    ASSERT_TRUE(std::filesystem::exists(library));
    const auto cleared = std::filesystem::file_size(library);

    // the camera asked for its settings: telegrams through the library, which logs them
    auto cam = std::make_unique<NYX_Camera>();
    cam->wSize = sizeof(NYX_Camera);
    ASSERT_EQ(frame->camSlots[0]->GetCameraStruct(cam.get()), 0);
    ASSERT_EQ(frame->camSlots[0]->SetCameraStruct(cam.get()), 0);
    pump();
    EXPECT_GT(std::filesystem::file_size(library), cleared) << "the library's lines went to the deleted log";
}

