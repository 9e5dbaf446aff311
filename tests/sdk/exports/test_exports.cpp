// Each library exports its own C names and nothing else: no C++ symbol (the
// standard library's template instances included) and no internal test
// seam, which a program could otherwise bind to.
#include "test_env.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

// Names of the defined dynamic symbols of a library in the bin folder.
std::set<std::string> dynamicExports(const std::string& library)
{
    int status = -1;
    const std::string out =
        nyx::test::runCommand("nm -D --defined-only '" + nyx::test::binDir() + "/" + library + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    std::set<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t space = line.rfind(' ');
        if (space != std::string::npos) names.insert(line.substr(space + 1));
    }
    return names;
}

TEST(Exports, TheSdkExportsOnlyTheFunctionsOfItsHeader)
{
    const std::string header = nyx::test::readFile(std::string(NYX_INCLUDE_DIR) + "/vq4_cam.h");
    ASSERT_FALSE(header.empty());
    const std::set<std::string> names = dynamicExports("libvq4_cam.so");
    EXPECT_GT(names.size(), 100u);
    for (const std::string& n : names) {
        EXPECT_EQ(n.rfind("NYX_", 0), 0u) << n;
        EXPECT_NE(header.find(" " + n + "("), std::string::npos) << n << " is not declared in vq4_cam.h";
    }
    for (const char* n : {"NYX_OpenCamera", "NYX_OpenCameraEx", "NYX_CloseCamera", "NYX_ResetLib"})
        EXPECT_EQ(names.count(n), 1u) << n;
}

TEST(Exports, CameraLinkLibrariesExportTheirEntryPointsOnly)
{
    const std::set<std::string> common = {
        "Allocate_Framebuffer", "Cancel_Images", "Check_Device_Availability", "Close_Cam",
        "Control_Command", "Enable_Error_Messages", "Enable_Message_Log", "Free_Framebuffer",
        "Get_Byterate_Data", "Get_Camera_Error", "Get_Generation_Count", "Get_Image_Queued",
        "Get_Pending_Buffer", "Get_Protocol", "Get_Transfer_Parameters", "Get_image_buffer_adr",
        "Open_Cam", "Open_Cam_Ext", "Save_Protocol", "Set_Driver_Event",
        "Set_Image_Buffer", "Set_Image_Parameters", "Set_Protocol", "Set_Timeouts",
        "Set_Transfer_Parameters", "Set_buffer_management", "Start_Aquire", "Stop_Aquire",
        "Unblock_image_buffer", "Wait_for_image"};
    std::set<std::string> me4 = common;
    me4.insert("Set_SoftROI_Parameters");
    EXPECT_EQ(dynamicExports("libvq4_cl_me4.so"), me4);
    EXPECT_EQ(dynamicExports("libvq4_cl_nat.so"), common);
}

// The seam that binds a camera object without the open sequence lives in
// the tests' link of the SDK's internals, not in the library.
TEST(Exports, TheTestSeamIsNotInTheSdk)
{
    int status = -1;
    const std::string all =
        nyx::test::runCommand("nm -C '" + nyx::test::binDir() + "/libvq4_cam.so' 2>&1", &status);
    ASSERT_EQ(status, 0) << all.substr(0, 200);
    for (const char* n : {"bindTestCamera", "unbindTestCamera", "SeamCamera"})
        EXPECT_EQ(all.find(n), std::string::npos) << n;
}

}  // namespace
