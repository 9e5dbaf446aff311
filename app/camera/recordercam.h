// The camera-memory recorder: reads the images of the camera's active RAM
// segment through VQ4_Cam. The camera fills its segment while it records;
// this recorder stores nothing itself. Reading an image asks the camera for
// it into SDK buffer 0 and copies it from there into the caller's buffer.
// It binds the five VQ4_Cam entry points it needs on its own.
//
// Threads: buffer 0 is the one the camera's acquisition uses too, so reads
// must not run while the camera acquires. No lock of its own.
#pragma once

#include "camera/recorderbase.h"
#include "vq4_cam.h"

#include <cstdint>

constexpr std::int32_t RECORDER_ERR_NO_LIBRARY = static_cast<std::int32_t>(0x80104004u);  // "A DLL could not be found."
constexpr std::int32_t RECORDER_ERR_NO_CAMERA = static_cast<std::int32_t>(0xA0104007u);   // "The called module is not initialized."

class CRecorderCam final : public CRecorderBase {
public:
    // Loads "vq4_cam" by its bare name (the program's folder first) and binds
    // the five names; without the library or a name the recorder is still built.
    CRecorderCam();
    ~CRecorderCam();

    // Stores the camera, marks the recorder configured and not ready; 0.
    std::int32_t SetCamera(HANDLE camera);

    // Reads the active segment's counts, image size and buffer 0's address.
    // 0x80104004 without the library, 0xA0104007 without a camera, else the
    // first failing VQ4_Cam result unchanged.
    std::int32_t Prepare() override;
    std::int32_t GetImage(std::uint32_t index, ImageRecord& image) override;
    // Range check only: the camera keeps no information block.
    std::int32_t GetImageInfo(std::uint32_t index, ImageRecord& image) override;
    std::int32_t GetImagePointer(std::int32_t index, void** pixels) override;
    std::int32_t AddImage(ImageRecord&) override { return 0; }
    std::int32_t SetImage(std::uint32_t, ImageRecord&) override { return 0; }
    std::int32_t Clear() override { return 0; }

    std::uint8_t bLoaded = 0;
    WORD wSegment = 0;
    void* hLibrary = nullptr;
    HANDLE hCamera = nullptr;
    WORD* pBuffer = nullptr;
    decltype(&NYX_GetActiveRamSegment) pGetActiveRamSegment = nullptr;
    decltype(&NYX_GetNumberOfImagesInSegment) pGetNumberOfImagesInSegment = nullptr;
    decltype(&NYX_GetImage) pGetImage = nullptr;
    decltype(&NYX_GetSegmentImageSettings) pGetSegmentImageSettings = nullptr;
    decltype(&NYX_GetBuffer) pGetBuffer = nullptr;
};
