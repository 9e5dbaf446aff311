// The recorder of a camera: one interface behind which the images of a
// recording are kept (in PC memory, in a multi-image file, in the camera's
// own memory), and the holder that owns one recorder by its type.
#pragma once

#include "formats/imageinfo.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

// Results of the recorders.
constexpr std::int32_t RECORDER_ERR_PARAMETER = static_cast<std::int32_t>(0xA0104001u);  // index out of range
constexpr std::int32_t RECORDER_WARN_FULL = static_cast<std::int32_t>(0xC0104001u);      // "Memory recorder buffer is full."
// Thrown (as an unsigned value) by a type-specific call on a holder of another type.
constexpr std::uint32_t RECORDER_THROW_WRONG_TYPE = 0xA0104001u;

class CRecorderMemory;

class CRecorderBase {
public:
    CRecorderBase(const CRecorderBase&) = delete;
    CRecorderBase& operator=(const CRecorderBase&) = delete;

    virtual std::int32_t AddImage(ImageRecord& image) = 0;
    virtual std::int32_t GetImage(std::uint32_t index, ImageRecord& image) = 0;
    virtual std::int32_t GetImageInfo(std::uint32_t index, ImageRecord& image) = 0;
    // Negative indices have meanings of their own (see the memory recorder).
    virtual std::int32_t GetImagePointer(std::int32_t index, void** pixels) = 0;
    virtual std::int32_t SetImage(std::uint32_t index, ImageRecord& image) = 0;
    virtual std::int32_t Prepare() = 0;
    virtual std::int32_t Clear() = 0;
    virtual std::uint32_t GetCount() { return iCount; }
    virtual std::uint32_t GetCapacity() { return iCapacity; }
    virtual std::uint32_t GetMaxImages() { return iMaxImages; }
    virtual std::int32_t GetRecorderFlags() { return 0; }
    virtual std::int32_t JoinDoubleImages() { return 0; }
    // Pixels GetImage writes into the caller's buffer: one image of the format.
    virtual std::size_t GetImageWords() {
        return iWidth > 0 && iHeight > 0 ? std::size_t(iWidth) * std::size_t(iHeight) : 0;
    }

    std::int32_t iWidth = 0;
    std::int32_t iHeight = 0;
    std::uint8_t bFormatChanged = 0;  // memory recorder: format or requested count changed since allocation
    std::uint8_t bConfigured = 0;     // file and camera-memory recorders know their file or camera
    std::uint8_t bReady = 0;          // Prepare of the file or camera-memory recorder succeeded
    std::uint32_t iCapacity = 0;
    std::uint32_t iMaxImages = 0;
    // Images held: written by AddImage on the acquisition thread, read by the
    // user-interface thread's recorder state during a run.
    std::atomic<std::uint32_t> iCount{0};
    std::uint32_t iWriteIndex = 0;

protected:
    CRecorderBase() = default;
    // Not virtual: recorders are destroyed only by the holder, which knows their type.
    ~CRecorderBase() = default;
};

// Owns exactly one recorder, chosen by type, and forwards every operation.
// Not thread-safe: AddImage runs on the acquisition thread, set-up on the
// user-interface thread while the camera does not acquire.
class CRecorderHolder {
public:
    enum : std::int32_t { TypeMemory = 1, TypeFile = 2, TypeCamera = 3 };

    // Creates the recorder of the type (1 memory, 2 file, 3 camera memory);
    // any other type throws RECORDER_THROW_WRONG_TYPE.
    explicit CRecorderHolder(std::int32_t type);
    ~CRecorderHolder();
    CRecorderHolder(const CRecorderHolder&) = delete;
    CRecorderHolder& operator=(const CRecorderHolder&) = delete;

    std::int32_t AddImage(ImageRecord& image) { return pRecorder->AddImage(image); }
    std::int32_t GetImage(std::uint32_t index, ImageRecord& image) { return pRecorder->GetImage(index, image); }
    std::int32_t GetImageInfo(std::uint32_t index, ImageRecord& image) {
        return pRecorder->GetImageInfo(index, image);
    }
    std::int32_t GetImagePointer(std::int32_t index, void** pixels) {
        return pRecorder->GetImagePointer(index, pixels);
    }
    std::int32_t SetImage(std::uint32_t index, ImageRecord& image) { return pRecorder->SetImage(index, image); }
    std::int32_t Prepare() { return pRecorder->Prepare(); }
    std::int32_t Clear() { return pRecorder->Clear(); }
    std::uint32_t GetCount() { return pRecorder->GetCount(); }
    std::uint32_t GetCapacity() { return pRecorder->GetCapacity(); }
    std::uint32_t GetMaxImages() { return pRecorder->GetMaxImages(); }
    std::int32_t GetRecorderFlags() { return pRecorder->GetRecorderFlags(); }
    std::int32_t JoinDoubleImages() { return pRecorder->JoinDoubleImages(); }
    std::size_t GetImageWords() { return pRecorder->GetImageWords(); }

    // Type-specific set-up; each throws RECORDER_THROW_WRONG_TYPE on a holder
    // of another type and then changes nothing.
    std::int32_t SetFormat(std::int32_t width, std::int32_t height, std::uint32_t count);
    std::int32_t SetFile(std::int32_t width, std::int32_t height, const char* path);
    std::int32_t SetCamera(void* camera);
    // Memory recorder: called before pixel blocks of the recorder go back
    // (see CRecorderMemory::onRelease); ignored by recorders of other types.
    void SetReleaseHandler(std::function<void(const CRecorderMemory&)> handler);

    // Writes the recorder's width and height into the pointers that are not null; 0.
    std::int32_t GetFormat(std::int32_t* width, std::int32_t* height);
    std::uint8_t IsConfigured() const { return pRecorder->bConfigured; }
    std::uint8_t IsReady() const { return pRecorder->bReady; }

    CRecorderBase* pRecorder = nullptr;
    std::int32_t iRecorderType = 0;
};
