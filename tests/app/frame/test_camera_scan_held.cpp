// The camera scan with cameras that another process holds (a second program
// on the same Camera Link port): each held camera is told in one box,
// whichever port or scan order meets it; the free camera opens all the same;
// and when every camera is held, the demo dialog says so rather than that no
// camera was found. A scan of its own beside the other scan tests.
#include "camera_scan_fixture.h"

#include "drivers/board/kamslot.h"
#include "frame/demodlg.h"
#include "os/folders.h"
#include "piped_child.h"

#include <QAbstractButton>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

using namespace camscan;

namespace {

struct HeldCase {
    const char* name;
    const char* simulation;
    const char* held;  // the port the other process holds ("me4:<n>")
    int freeSerial;    // the camera that opens, 0: none (the demo camera)
};

constexpr const char* kTwoCameras =
    "[Camera.cam0]\nProfile=ccd\nSerialNumber=1001\n[Camera.cam1]\nProfile=ccd\nSerialNumber=1002\n"
    "[Board.0]\nType=me4\nPort0=cam0\nPort1=cam1\n";

class HeldCameraScan : public CameraScan, public ::testing::WithParamInterface<HeldCase> {};

}  // namespace

TEST_P(HeldCameraScan, EachHeldCameraIsToldAndTheFreeOneOpens) {
    const HeldCase& c = GetParam();
    // the other process reads the set-up from the common data folder; this one gets the same
    ASSERT_TRUE(nyx::test::writeFile(nyx::os::commonAppDataDir() + "/simulation.ini", c.simulation));
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText(c.simulation));
    nyx::test::PipedChild holder;
    int gate[2];  // its start gate (fd 3), open at once
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    holder.start("claim_port", {c.held}, nullptr, {{gate[0], 3}});
    ::close(gate[0]);
    ::close(gate[1]);
    ASSERT_TRUE(holder.ok());
    ASSERT_EQ(holder.readLine(60000), "00000000");

    ASSERT_NO_FATAL_FAILURE(create());
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
    // one box for the held camera (a second one would be unscripted and fail the test)
    script().expectMessageBox("Device is hold by an other process.", nyx::os::IDOK);
    QString demoText;
    if (c.freeSerial == 0) {
        script().expectDialog("Demo Mode Setup", nyx::os::IDOK, [&demoText](QWidget* w) {
            demoText = static_cast<CDemoMode*>(w)->itemText(2101);
        });
    }
    frame->ScanCameras(0, 0);
    pump();
    EXPECT_EQ(script().remaining(), 0);
    const std::vector<std::string> told = script().answered();
    int boxes = 0;
    for (const std::string& t : told) boxes += t.find("Device is hold by an other process.") != std::string::npos;
    EXPECT_EQ(boxes, 1);
    if (c.freeSerial != 0) {
        EXPECT_FALSE(frame->demoMode);
        EXPECT_EQ(frame->numSlots, 1);
        ASSERT_TRUE(frame->camPresent[0]);
        char name[200] = {};
        int model = 0, variant = 0, serial = 0;
        frame->camSlots[0]->GetCameraName(name, sizeof name, &model, &variant, &serial);
        EXPECT_EQ(serial, c.freeSerial);
    } else {
        EXPECT_TRUE(frame->demoMode);
        EXPECT_FALSE(demoText.isEmpty());
        EXPECT_FALSE(demoText.contains(QStringLiteral("No camera detected"))) << demoText.toStdString();
        EXPECT_TRUE(demoText.contains(QStringLiteral("held by another program"))) << demoText.toStdString();
    }
    frame->recordUnsaved = 0;
    EXPECT_TRUE(frame->close());
    frame.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Held, HeldCameraScan,
    ::testing::Values(HeldCase{"HeldBeforeTheFree", kTwoCameras, "me4:0", 1002},
                      HeldCase{"HeldAfterTheFree", kTwoCameras, "me4:1", 1001},
                      HeldCase{"TheOnlyCameraHeld",
                               "[Camera.cam0]\nProfile=ccd\nSerialNumber=1001\n[Board.0]\nType=me4\nPort0=cam0\n",
                               "me4:0", 0}),
    [](const ::testing::TestParamInfo<HeldCase>& i) { return std::string(i.param.name); });
