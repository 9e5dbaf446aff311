// The parameter text from a real simulated VQ4 camera: the block its slot's
// answers give after the scan's first image and after a single acquisition
// with other timing, and a disabled camera left out.
#include "../frame/camera_scan_fixture.h"

#include "../camera/recorder_test_util.h"
#include "drivers/board/kamslot.h"

#include <cstdio>

using namespace camscan;

namespace {

std::string vq4Block(const char* timing) {
    return std::string("\r\n\r\nCamera Settings\r\n"
                       "Camera Type             : nyx.camera CCD 1400\r\n"
                       "Picture Size horz./vert.: 1392/1040\r\n"
                       "ROI horz./vert.         : 1-1392/1-1040\r\n"
                       "Binning horz./vert.     : x1/x1\r\n") +
           timing +
           "ADC-Operation           : 1\r\n"
           "Offset Regulation       : auto\r\n"
           "IR-Sensitivity          : off\r\n"
           "Pixelrate               : 10 MHz\r\n"
           "Conversion factor       : 1.00 e/count\r\n"
           "Camera serial number    : 1001\r\n";
}

// Everything after the date line.
std::string blocks(const std::string& text) { return text.substr(text.find("\r\n") + 2); }

}  // namespace

TEST_F(CameraScan, InfoTextOfTheSimulatedCamera) {
    ASSERT_NO_FATAL_FAILURE(create());
    ASSERT_NO_FATAL_FAILURE(recorder_test::FakeMemory(300000000, 150000000));
    script().expectMessageBox(kLogPrompt, nyx::os::IDYES);
    nyx::qt::setClock(nullptr);
    EXPECT_EQ(frame->ScanCameras(0, 0), 0);
    pump();
    // the scan's first image took the snapshot
    EXPECT_EQ(blocks(frame->InfoText(-1)), vq4Block("Exposure / Delay        : 10.000000 ms / 0.000000 ms\r\n"));

    // other timing: the text follows the next single acquisition, not the setting alone
    CKamSlot* slot = frame->camSlots[0];
    int mode = -1, trigger = -1, x1 = 0, x2 = 0, y1 = 0, y2 = 0, bh = 0, bv = 0, a = 0, b = 0, c = 0;
    char timing[512] = {};
    ASSERT_EQ(slot->getsettings(&mode, &trigger, &x1, &x2, &y1, &y2, &bh, &bv, timing, &a, &b, &c), 0);
    ASSERT_EQ(slot->setcoc(mode, trigger, x1, x2, y1, y2, bh, bv, "2.500000, 20.000000, -1, -1", a, b, c), 0);
    EXPECT_NE(frame->InfoText(0).find("10.000000 ms / 0.000000 ms"), std::string::npos);
    frame->WaitFirstImage(0);
    nyx::qt::setClock(&clock_);
    const std::string text = frame->InfoText(0);
    EXPECT_EQ(blocks(text), vq4Block("Exposure / Delay        : 20.000000 ms / 2.500000 ms\r\n"));
    EXPECT_EQ(text.rfind("Record Date: ", 0), 0u);

    // written in one piece at the file's position
    const std::string path = nyx::test::makeTempDir("info") + "/info.txt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("head", f);
    EXPECT_TRUE(frame->WriteInfoText(f, -1));
    std::fclose(f);
    EXPECT_EQ(nyx::test::readFile(path).substr(4 + text.find("\r\n") + 2), blocks(text));

    // a camera not enabled, or another index, gives the date line alone
    EXPECT_EQ(blocks(frame->InfoText(2)), "");
    frame->camEnabled[0] = 0;
    EXPECT_EQ(blocks(frame->InfoText(0)), "");
    frame->camEnabled[0] = 1;
}
