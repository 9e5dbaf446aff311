// The timing limits of a simulated camera opened through VQ4_Cam, read from
// the settings dialog's copy of its structure.
#include "controls/timingbases.h"
#include "sdk_open.h"
#include "sim/simulation.h"
#include "vq4_cam.h"

#include <gtest/gtest.h>

namespace {

TEST(TimingCamera, LimitsOfTheCcdProfile) {
    ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=ccd\n[Interface.USB3]\nPort0=cam0\n"));
    HANDLE h = nullptr;
    ASSERT_EQ(nyx::test::openCamera(&h, NYX_INTERFACE_USB3), 0u);
    NYX_Camera copy = *static_cast<const NYX_Camera*>(h);  // the dialog's private copy
    ASSERT_EQ(NYX_CloseCamera(h), 0u);

    nyx::controls::TimingBook book(copy);
    copy.strSensor.wIRSensitivity = 0;
    book.LoadLimits();
    EXPECT_EQ(book.limits().minExposure, 500);
    EXPECT_EQ(book.limits().maxExposure, 2000000LL * 1000000);  // beyond 32 bits
    EXPECT_EQ(book.limits().minDelay, 0);
    EXPECT_EQ(book.limits().maxDelay, 1000000LL * 1000000);
    EXPECT_EQ(book.limits().exposureStep, 100);
    EXPECT_EQ(book.limits().delayStep, 100);

    copy.strSensor.wIRSensitivity = 1;
    book.LoadLimits();
    EXPECT_EQ(book.limits().minExposure, 1000);
    EXPECT_EQ(book.limits().maxExposure, 2000000LL * 1000000);

    // 600 ns in the ns base is inside the ordinary limits but below the IR minimum
    copy.strTiming.wTimeBaseExposure = 0;
    book.RefreshBases();
    EXPECT_EQ(book.bases().maxExposure, 2);
    std::int64_t e = 600, d = 0;
    EXPECT_TRUE(book.CheckLimits(e, d, false));
    EXPECT_EQ(copy.strTiming.dwExposureTable[0], 1000u);
}

}  // namespace
