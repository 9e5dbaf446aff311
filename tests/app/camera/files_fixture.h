// A test camera for the file operations: an image of a given size as the
// current image (also pImageBase), the display bitmaps, and the converter
// records filled by hand (no conversion library needed).
#pragma once

#include "convfixture.h"
#include "formats/b16file.h"
#include "formats/imageinfo.h"
#include "formats/textmodule.h"
#include "os/folders.h"
#include "services/logfile.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace filestest {

// Lets file tests reach the recorder, reader and saver state of CKamBase and fill an image with
// known pixels. The pixel buffer stays owned by ConvCam, whose destructor frees it through
// stActImage.pixels.
class FileCam : public convtest::ConvCam {
public:
    using CKamBase::bConvertOnSave;
    using CKamBase::bSixDigits;
    using CKamBase::iMaxFiles;
    using CKamBase::iRecFileOption;
    using CKamBase::iRecImageCount;
    using CKamBase::iSaveCount;
    using CKamBase::iSaveMax;
    using CKamBase::mmFileInfo;
    using CKamBase::mmReader;
    using CKamBase::mmReaderInfo;
    using CKamBase::mmSaver;
    using CKamBase::pTransferImage;
    using CKamBase::strRecExt;
    using CKamBase::stDecompTables;

    // A w x h image (pixel value f(x, y)) as the current image and pImageBase.
    template <class F>
    void Fill(int w, int h, F f) {
        // Frees the previous buffer, so pImageBase has to be pointed at the new one right after;
        // calling SetImage alone would leave it dangling.
        SetImage(w, h);
        pImageBase = stActImage.pixels;
        // The cast keeps the low 16 bits of f's result, so 65536 is stored as 0.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Pixel(x, y) = static_cast<std::uint16_t>(f(x, y));
    }
    // Writes only the stRead side of one half's records. Colour gamma is one above the BW gamma:
    // passing 100 stores 100 for BW and 101 for colour.
    void SetRanges(int half, int bwMin, int bwMax, int colMin, int colMax, int gamma) {
        stConvBW[half].stRead.stDisplay.iMin = bwMin;
        stConvBW[half].stRead.stDisplay.iMax = bwMax;
        stConvBW[half].stRead.stDisplay.iGamma = gamma;
        stConvColor[half].stRead.stDisplay.iMin = colMin;
        stConvColor[half].stRead.stDisplay.iMax = colMax;
        stConvColor[half].stRead.stDisplay.iGamma = gamma + 1;
    }
};

class FilesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InitLib(TEXTMODULE_ROW_VELMORA);
        nyx::os::nyxDataDir();
        g_LogFile.Recreate();
        dir = nyx::test::makeTempDir("files");
        cam = std::make_unique<FileCam>();
        // Must be set before Fill, because SetImage copies the depth into the image info at that
        // moment.
        cam->iBitDepth = 14;
        cam->iColor = 0;
    }
    void TearDown() override {
        cam.reset();
        // The free space source is static and outlives the camera, so it is emptied here to keep
        // one test's source from reaching the next.
        CKamBase::SetFreeSpaceSource({});
        // With an error code, remove_all reports a failed deletion without throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    static std::string log() { return nyx::test::readFile(g_LogFile.GetPath()); }
    // Advances by one character per hit, so overlapping matches count: "aa" occurs twice in "aaa".
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }
    // Output of a python3 snippet run with tifffile and numpy imported.
    static std::string py(const std::string& code, int* status = nullptr) {
        const std::string script = nyx::test::makeTempDir("py") + "/s.py";
        nyx::test::writeFile(script, "import sys, struct, tifffile, numpy\n" + code);
        return nyx::test::runCommand("/usr/bin/python3 " + script + " 2>&1", status);
    }
    // Takes two passes, since the pixel vector must be sized from the header before ReadB16 can
    // fill it. The record only borrows the vector's memory.
    static std::vector<std::uint16_t> readB16(const std::string& path, ImageInfo* info) {
        int w = 0, h = 0, d = 0;
        EXPECT_EQ(ReadB16Size(path.c_str(), &w, &h, &d), 0) << path;
        std::vector<std::uint16_t> pixels(static_cast<std::size_t>(w) * h);
        ImageRecord rec{pixels.data(), {}};
        rec.info.iWidth = w;
        rec.info.iHeight = h;
        EXPECT_EQ(ReadB16(path.c_str(), &rec), 0) << path;
        if (info) *info = rec.info;
        return pixels;
    }

    std::string dir;
    std::unique_ptr<FileCam> cam;
};

}  // namespace filestest
