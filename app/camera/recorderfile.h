// The file recorder: a recording kept in a multi-image TIFF file. Images
// go to the asynchronous multi-image writer while recording; the first read
// drains and closes the writer and opens the same file with the reader.
// It holds no images itself: it cannot overwrite an image, hand out a pixel
// address or clear its images.
//
// Threads: AddImage runs on the acquisition thread and only queues the
// image; reads run on the caller's thread. The switch to reading happens
// inside the first read, so nobody may add images while reading.
#pragma once

#include "camera/recorderbase.h"
#include "formats/mmfileinfo.h"
#include "formats/mmfilereader.h"
#include "formats/mmfilesaver.h"

#include <cstdint>
#include <string>

class CRecorderFile final : public CRecorderBase {
public:
    // Software text of every recording file (a placeholder the files have always carried).
    static constexpr const char* kSoftwareText = "noch einbauen";
    static constexpr std::int32_t kSlots = 10;

    CRecorderFile() = default;
    ~CRecorderFile() = default;

    // Stores path and format, marks the recorder configured and not ready; 0.
    std::int32_t SetFile(std::int32_t width, std::int32_t height, const char* path);

    // Closes the reader or the writer and opens the writer on the path
    // (an existing file is overwritten). 0 or the writer's error number.
    std::int32_t Prepare() override;
    // Queues a copy of the image with its information block; the writer's result.
    std::int32_t AddImage(ImageRecord& image) override;
    std::int32_t GetImage(std::uint32_t index, ImageRecord& image) override;
    // Reads only the information block; the caller's pixels stay untouched.
    std::int32_t GetImageInfo(std::uint32_t index, ImageRecord& image) override;
    std::int32_t GetImagePointer(std::int32_t index, void** pixels) override;
    std::int32_t SetImage(std::uint32_t, ImageRecord&) override { return 0; }
    std::int32_t Clear() override { return 0; }

    std::string strFilePath;
    CMMFileSaver fileSaver;
    CMMFileReader fileReader;
    CMMFileInfo fileSettings;

private:
    // Switches to reading when still recording, then reads image index into
    // pixels (null: information only).
    std::int32_t Read(std::uint32_t index, std::uint16_t* pixels, ImageInfo& info);
};
