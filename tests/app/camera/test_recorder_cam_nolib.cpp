// The camera-memory recorder in a program whose folder holds no VQ4_Cam:
// it is still built, holds nothing and answers 0x80104004 to Prepare.
#include "camera/recorderbase.h"
#include "camera/recordercam.h"

#include <gtest/gtest.h>

namespace {

TEST(RecorderCamWithoutLibrary, IsBuiltAndRefusesToPrepare) {
    CRecorderHolder holder(CRecorderHolder::TypeCamera);
    auto* cam = static_cast<CRecorderCam*>(holder.pRecorder);
    EXPECT_EQ(cam->bLoaded, 0);
    EXPECT_EQ(cam->hLibrary, nullptr);
    EXPECT_EQ(holder.GetCapacity(), 0u);
    EXPECT_EQ(holder.Prepare(), RECORDER_ERR_NO_LIBRARY);
    holder.SetCamera(reinterpret_cast<HANDLE>(0x1234));
    EXPECT_EQ(holder.Prepare(), RECORDER_ERR_NO_LIBRARY);
    std::uint16_t pixel = 5;
    ImageRecord rec{};
    rec.pixels = &pixel;
    EXPECT_EQ(holder.GetImage(0, rec), RECORDER_ERR_PARAMETER);
    EXPECT_EQ(pixel, 5);
}

}  // namespace
