// A fresh simulated set-up with a microEnable IV board: once it is put in
// place (nyxsim_setup, as an installation), the first direct open of its
// camera finds the global-shutter applet, and VQ4_Cam's log has no warning
// that it is missing; without that step the SDK's check still tells the
// applet is missing (it looks before the simulation has started).
#include "test_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SimulatedSetup, FirstDirectOpenFindsTheAppletOnceTheSetupIsInPlace)
{
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "set-up put in place" : "set-up file only");
        const std::string common = nyx::test::makeTempDir("common");
        ASSERT_TRUE(nyx::test::writeFile(common + "/simulation.ini",
                                         "[Camera.g]\nProfile=scmos_gs\nTimeScale=50\n[Board.0]\nType=me4\nPort0=g\n"));
        const std::string env = "NYX_COMMON_APPDATA='" + common + "' ";
        const std::string applet = common + "/nyx/me4/NYX_scmos_gl_x64.hap";
        if (installed) {
            int status = -1;
            const std::string out = nyx::test::runCommand(env + "'" + nyx::test::binDir() + "/nyxsim_setup' 2>&1", &status);
            EXPECT_EQ(status, 0) << out;
            EXPECT_NE(out.find("in place: " + applet), std::string::npos) << out;
            EXPECT_NE(out.find("in place: " + common + "/nyx/me4/NYX_scmos_ls.hap"), std::string::npos) << out;
        }
        // the SDK logs while its log file exists
        ASSERT_TRUE(nyx::test::writeFile(common + "/nyx/VQ4_Cam.log", ""));
        int status = -1;
        const std::string opened =
            nyx::test::runCommand(env + "'" + nyx::test::binDir() + "/claim_port' me4 </dev/null", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(opened, "00000000\n");
        const std::string log = nyx::test::readFile(common + "/nyx/VQ4_Cam.log");
        ASSERT_NE(log.find("OPEN DONE SUCCESSFULL"), std::string::npos) << log;
        EXPECT_EQ(log.find("Missing NYX_scmos_gl") == std::string::npos, installed) << log;
    }
}

}  // namespace
