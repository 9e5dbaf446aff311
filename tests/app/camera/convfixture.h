// A test camera with its conversion libraries bound and its converters
// created, display bitmaps of the image size, and an image to convert.
#pragma once

#include "ckamtest.h"
#include "formats/textmodule.h"
#include "os/bitmap.h"
#include "os/folders.h"
#include "services/logfile.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace convtest {

class ConvCam : public nyx::test::CKamTest {
public:
    using CKamBase::bConvAvailable;
    using CKamBase::bContAutoRange;
    using CKamBase::bConvertBusy;
    using CKamBase::dLastMaxBW;
    using CKamBase::dLastMaxColor;
    using CKamBase::hConvBW;
    using CKamBase::hConvColor;
    using CKamBase::hConvColor16;
    using CKamBase::hConvDlgBW;
    using CKamBase::hConvLib;
    using CKamBase::hConvPseudo;
    using CKamBase::iActiveHalf;
    using CKamBase::iConvCheck;
    using CKamBase::ptConvDlgBW;
    using CKamBase::rcAutoRange;
    using CKamBase::rcTimeStamp;
    using CKamBase::stConvBW;
    using CKamBase::stConvColor;
    using CKamBase::stConvFn;
    using CKamBase::stRotBW;
    using CKamBase::hConvDlgColor;

    ~ConvCam() override { std::free(stActImage.pixels); }

    // Image of the given size (zeroed) as the current image.
    void SetImage(int width, int height) {
        std::free(stActImage.pixels);
        stActImage.pixels = static_cast<std::uint16_t*>(std::calloc(static_cast<std::size_t>(width) * height, 2));
        stActImage.info.iWidth = width;
        stActImage.info.iHeight = height;
        stActImage.info.iBitDepth = iBitDepth;
        iActWidth = width;
        iActHeight = height;
    }
    std::uint16_t& Pixel(int x, int y) { return stActImage.pixels[y * stActImage.info.iWidth + x]; }

    // The six display bitmaps for the current image (rotated: swapped), as
    // SetBuffer makes them.
    void MakeBitmaps() {
        const int w = stActImage.info.iWidth, h = stActImage.info.iHeight;
        auto make = [&](nyx::Bitmap*& bitmap, std::uint8_t*& bits, int bh, std::uint8_t colour) {
            delete bitmap;
            bitmap = CreateBitmap(w, bh, &bits, colour);
        };
        make(hDibBW, pBitsBW, h, 0);
        make(hDibBWA, pBitsBWA, h / 2, 0);
        make(hDibBWB, pBitsBWB, h / 2, 0);
        make(hDibColor, pBitsColor, h, 1);
        make(hDibColorA, pBitsColorA, h / 2, 1);
        make(hDibColorB, pBitsColorB, h / 2, 1);
    }
};

class ConvFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InitLib(TEXTMODULE_ROW_VELMORA);
        nyx::os::nyxDataDir();
        g_LogFile.Recreate();
    }
    void TearDown() override { g_szLibFolder[0] = '\0'; }

    static std::string log() { return nyx::test::readFile(g_LogFile.GetPath()); }

    // A demo camera as its open and initialisation leave it: libraries bound,
    // converters created, settings loaded, every record read back.
    std::unique_ptr<ConvCam> Open(int bits, int color, int alignUpper, int width, int height,
                                  const std::string& key = "Demo 0") {
        auto cam = std::make_unique<ConvCam>();
        cam->bDemo = 1;
        cam->iFormatBits = bits;
        cam->iFormatAlignUpper = alignUpper;
        cam->iColor = color;
        EXPECT_EQ(cam->LoadConvertLibraries(), 0);
        cam->CreateConverters();
        cam->LoadDisplaySettings(key.c_str(), (key + "\\LUT").c_str());
        for (int h = 0; h < 2; ++h) {
            cam->stConvBW[h].ReadFromConverter(cam->hConvBW[h]);
            cam->stConvBW[h].Commit();
            cam->stConvColor[h].ReadFromConverter(cam->hConvColor[h]);
            cam->stConvColor[h].Commit();
        }
        cam->SetImage(width, height);
        cam->MakeBitmaps();
        return cam;
    }
};

// Byte of a stored bitmap row (bottom row first).
inline std::uint8_t storedByte(const nyx::Bitmap* bitmap, int storedRow, int byte) {
    return bitmap->bits()[static_cast<std::size_t>(storedRow) * bitmap->stride() + byte];
}

}  // namespace convtest
