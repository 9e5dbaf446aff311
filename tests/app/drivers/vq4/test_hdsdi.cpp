// The HD-SDI output of the simulated HD camera: found at the open, switched
// off for the program's own runs, put back at the close, replaying camera
// memory, showing an image read back, and the colour settings of its
// conversion.
#include "vq4_memory_fixture.h"

#include "camera/rawdecompress.h"
#include "os/bitmap.h"

namespace vq4test {
namespace {

constexpr WORD kHdSdi = 1;

class HdSdi : public Vq4Memory {
protected:
    // The output format the camera has in force.
    WORD outputFormat() {
        WORD kind = kHdSdi, format = 0, r1 = 0, r2 = 0;
        EXPECT_EQ(cam_->SdkFunctions.NYX_GetInterfaceOutputFormat(cam_->hCamera, &kind, &format, &r1, &r2), 0u);
        return format;
    }
    // What the last play-out telegram asked for: mode, speed, first, last, start.
    std::vector<DWORD> lastPlay() {
        const auto plays = requests(PLAY_IMAGES_FROM_SEGMENT);
        if (plays.empty()) return {};
        const auto& t = plays.back();
        EXPECT_EQ(u16(t, 4), cam_->ActiveSegment);
        EXPECT_EQ(u16(t, 6), kHdSdi);
        return {u16(t, 8), u16(t, 10), u32(t, 12), u32(t, 16), u32(t, 20)};
    }
    // A format the camera has on when the program opens it.
    void openWithOutputOn(WORD format) {
        ASSERT_TRUE(nyx::sim::Simulation::instance().loadText("[Camera.cam0]\nProfile=hdsdi\n[Interface.USB3]\nPort0=cam0\n"));
        sim()->internal().hdsdiFormat = format;
        makeCamera();
        mem_ = new MemVq4();
        cam_.reset(mem_);
    }
};

TEST_F(HdSdi, OpenFindsTheOutputAndSwitchesItOff) {
    openWithOutputOn(4);
    ASSERT_EQ(cam_->PreInit(0, 0), 0) << newLog();
    EXPECT_EQ(cam_->iHdSdiKind, 1);
    EXPECT_TRUE(wasSent(GET_COLOR_SETTINGS));
    // The colour settings the camera holds are the last ones sent.
    NYX_ColorSet camera{};
    camera.wSize = sizeof camera;
    ASSERT_EQ(cam_->SdkFunctions.NYX_GetColorSettings(cam_->hCamera, &camera), 0u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const BYTE*>(&mem_->stColorSet) + 2, camera.wColorValues,
                          sizeof camera.wColorValues),
              0);
    sim()->clearTranscript();
    ASSERT_EQ(cam_->Init(0), 0) << newLog();
    const auto sets = requests(SET_INTERFACE_OUTPUT_FORMAT);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(u16(sets[0], 4), kHdSdi);
    EXPECT_EQ(u16(sets[0], 6), 0);
    EXPECT_EQ(outputFormat(), 0);
    const auto codes = sent();
    const auto set = std::find(codes.begin(), codes.end(), WORD{SET_INTERFACE_OUTPUT_FORMAT});
    EXPECT_NE(std::find(set, codes.end(), WORD{ARM_CAMERA}), codes.end());

    // The setup record of an HD-SDI camera is its output format: kept for
    // the close (and the next start), written back and armed there.
    DWORD setup[4] = {2, 0, 0, 0};
    EXPECT_EQ(cam_->SetCameraSetup(0, setup, 4), 0);
    WORD type = 0, count = 4;
    DWORD read[4] = {};
    EXPECT_EQ(cam_->GetCameraSetup(&type, read, &count), 0);
    EXPECT_EQ(type, kHdSdi);
    EXPECT_EQ(read[0] & 0xFFFFu, 2u);
    sim()->clearTranscript();
    EXPECT_EQ(cam_->CloseCam(), 0);
    EXPECT_EQ(outputFormat(), 2);
    const auto closing = sent();
    const auto back = std::find(closing.begin(), closing.end(), WORD{SET_INTERFACE_OUTPUT_FORMAT});
    ASSERT_NE(back, closing.end());
    EXPECT_NE(std::find(back, closing.end(), WORD{ARM_CAMERA}), closing.end());
}

// Replay of camera memory onto the output: the replay step picks speed and
// play mode, reverse and one-shot their variants.
TEST_F(HdSdi, ReplayPlaysTheRangeOnTheOutput) {
    open("hdsdi");
    record(3);
    cam_->wHdSdiFormat = 1;
    struct Case {
        int step, flags;
        DWORD mode, speed;
    } cases[] = {
        {-30, 0, 0x103, 3}, {-30, kReverse, 0x104, 3}, {0, 0, 0x103, 1},
        {-5, kOneShot, 3, 1}, {2, 0, 0x101, 2},       {2, kReverse | kOneShot, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        SCOPED_TRACE(c.flags);
        mem_->iReplayStep = c.step;
        sim()->clearTranscript();
        ASSERT_EQ(cam_->PreStartCam(kReplay | kThreaded | c.flags, 0, 1, 2), 0) << newLog();
        EXPECT_EQ(outputFormat(), 1);
        EXPECT_EQ(lastPlay(), (std::vector<DWORD>{c.mode, c.speed, 1, 2, 1}));
        EXPECT_EQ(cam_->bTransferImages, 0);
        EXPECT_EQ(cam_->StopCam(nullptr), 0);
        // The stop ends the play-out.
        EXPECT_EQ(lastPlay(), (std::vector<DWORD>{1, 0, 0, 2, 0xFFFFFFFFu}));
    }
    // A new replay step reaches a running play-out.
    ASSERT_EQ(cam_->PreStartCam(kReplay, 0, 0, 2), 0);
    sim()->clearTranscript();
    EXPECT_EQ(cam_->SetDisplayRate(1, -40), -40);
    EXPECT_EQ(lastPlay(), (std::vector<DWORD>{0x103, 4, 1, 2, 1}));
    EXPECT_EQ(cam_->StopCam(nullptr), 0);
}

// An image read from memory is played as that image; the read itself runs
// with the output off.
TEST_F(HdSdi, ImageReadBackIsShownOnTheOutput) {
    open("hdsdi");
    record(3);
    cam_->wHdSdiFormat = 8;
    ASSERT_EQ(cam_->SetHDSDIInterface(true), 0);
    ASSERT_EQ(outputFormat(), 8);
    sim()->clearTranscript();
    ASSERT_EQ(cam_->GetImageFromCam(1, 0), 0) << newLog();
    const auto codes = sent();
    const auto off = std::find(codes.begin(), codes.end(), WORD{SET_INTERFACE_OUTPUT_FORMAT});
    const auto read = std::find(off, codes.end(), WORD{READ_IMAGES_FROM_SEGMENT});
    const auto on = std::find(read, codes.end(), WORD{SET_INTERFACE_OUTPUT_FORMAT});
    ASSERT_NE(on, codes.end());
    EXPECT_NE(std::find(on, codes.end(), WORD{PLAY_IMAGES_FROM_SEGMENT}), codes.end());
    const auto formats = requests(SET_INTERFACE_OUTPUT_FORMAT);
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(u16(formats[0], 6), 0);
    EXPECT_EQ(u16(formats[1], 6), 8);
    EXPECT_EQ(lastPlay(), (std::vector<DWORD>{1, 1, 2, 2, 2}));
    EXPECT_EQ(outputFormat(), 8);
    EXPECT_EQ(mem_->stActImage.info.stMeta.wMetaValid, 1);
}

TEST_F(HdSdi, ColourSettingsAreSentOnlyWhenTheyChange) {
    open("hdsdi");
    cam_->wHdSdiFormat = 1;
    cam_->GetConvertSettings(0, nullptr, nullptr, nullptr, nullptr);  // the conversion's first values
    sim()->clearTranscript();
    EXPECT_EQ(cam_->GetConvertSettings(0, nullptr, nullptr, nullptr, nullptr), 0);
    cam_->Convert(nullptr, 0);
    EXPECT_TRUE(requests(SET_COLOR_SETTINGS).empty());

    ConvertDisplay& d = mem_->stConvColor[0].stApplied.stDisplay;
    d.iSaturation = d.iSaturation == 40 ? 41 : 40;
    d.iGamma = 150;
    cam_->Convert(nullptr, 0);
    cam_->Convert(nullptr, 0);
    const auto sets = requests(SET_COLOR_SETTINGS);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(static_cast<int>(static_cast<std::int16_t>(u16(sets[0], 4))), d.iSaturation);
    EXPECT_EQ(u16(sets[0], 4 + 16), 150);  // gamma at offset 18 of the record
    // Channel 1 and a camera without a format never send.
    d.iSaturation += 1;
    sim()->clearTranscript();
    cam_->GetConvertSettings(1, nullptr, nullptr, nullptr, nullptr);
    cam_->wHdSdiFormat = 0;
    cam_->Convert(nullptr, 0);
    EXPECT_TRUE(requests(SET_COLOR_SETTINGS).empty());
}

}  // namespace
}  // namespace vq4test

namespace vq4test {
namespace {

// An image the camera delivered compressed: expanded for display (flags bit
// 0: expanded only), and made a plain image by ConvertImage when the base
// expands in place.
TEST_F(HdSdi, CompressedImageIsExpandedForDisplay) {
    open("scmos_rs");
    const int w = cam_->GetWidth(), h = cam_->GetHeight();
    ASSERT_EQ(w % 16, 0);
    std::vector<std::uint16_t> packed(std::size_t(w) * h);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < std::size_t(w) / 16 * 12 * h; ++i) {
        seed = seed * 1103515245u + 12345u;
        packed[i] = static_cast<std::uint16_t>(seed >> 16);
    }
    const std::vector<std::uint16_t> source = packed;
    ImageInfo& info = mem_->stActImage.info;
    mem_->stActImage.pixels = packed.data();
    info.iWidth = w;
    info.iHeight = h;
    info.iCompression = 1;
    info.iCompressionParam = 1234;
    info.iCompressionValue = 77;

    RawDecompressTables tables;
    tables.Build(1234);
    std::vector<std::uint16_t> want(std::size_t(w) * h);
    std::uint32_t offset = 77;
    ASSERT_EQ(::DecompressImage(w, h, want.data(), source.data(), tables.pLut, tables.pRandom, &offset), 0);

    cam_->Convert(nullptr, 1);
    const ImageRecord& expanded = mem_->stWorkImage.pixels ? mem_->stWorkImage : mem_->stDecompImage;
    ASSERT_TRUE(expanded.pixels);
    EXPECT_EQ(std::memcmp(expanded.pixels, want.data(), want.size() * 2), 0);
    EXPECT_NE(static_cast<std::uint32_t>(expanded.info.iCompression) & 0x80000000u, 0u);
    EXPECT_EQ(packed, source);  // the camera's data stay as they came

    cam_->bExpandInPlace = 1;
    cam_->ConvertImage(&mem_->stActImage);
    EXPECT_EQ(info.iCompression, 0);
    EXPECT_EQ(packed, want);
    // A plain image stays as it is.
    const std::vector<std::uint16_t> plain = packed;
    cam_->ConvertImage(&mem_->stActImage);
    EXPECT_EQ(packed, plain);
    cam_->bExpandInPlace = 0;
    mem_->stActImage.pixels = static_cast<std::uint16_t*>(mem_->pCamBuf[0]->pPixels);
}

// Printing and the image browser ask the camera for its display bitmaps
// through the camera base: a compressed image comes out expanded there too,
// pixel for pixel the display of the same image made plain.
TEST_F(HdSdi, CompressedImageIsShownExpandedWhicheverPointerHoldsTheCamera) {
    open("scmos_rs");
    const int w = cam_->GetWidth(), h = cam_->GetHeight();
    std::vector<std::uint16_t> packed(std::size_t(w) * h);
    std::uint32_t seed = 11;
    for (std::size_t i = 0; i < std::size_t(w) / 16 * 12 * h; ++i) {
        seed = seed * 1103515245u + 12345u;
        packed[i] = static_cast<std::uint16_t>(seed >> 17);
    }
    RawDecompressTables tables;
    tables.Build(4321);
    std::vector<std::uint16_t> plain(std::size_t(w) * h);
    std::uint32_t offset = 5;
    ASSERT_EQ(::DecompressImage(w, h, plain.data(), packed.data(), tables.pLut, tables.pRandom, &offset), 0);

    CKamBase* base = cam_.get();
    ImageInfo& info = mem_->stActImage.info;
    info.iWidth = w;
    info.iHeight = h;
    cam_->SetConvertRange(0, 4095, -1, 3);
    auto show = [&](std::vector<std::uint16_t>& pixels, int compression) {
        mem_->stActImage.pixels = pixels.data();
        info.iCompression = compression;
        info.iCompressionParam = 4321;
        info.iCompressionValue = 5;
        const nyx::Bitmap* bw = base->GetBitmapBW(0, 1);
        const nyx::Bitmap* color = base->GetBitmapColor(0, 1);
        std::vector<std::uint8_t> out;
        if (bw) out.assign(bw->bits(), bw->bits() + bw->sizeImage());
        if (color) out.insert(out.end(), color->bits(), color->bits() + color->sizeImage());
        return out;
    };
    std::vector<std::uint16_t> expanded = plain;
    const std::vector<std::uint8_t> want = show(expanded, 0);
    ASSERT_FALSE(want.empty());
    std::vector<std::uint16_t> camera = packed;
    EXPECT_EQ(show(camera, 1), want);
    EXPECT_EQ(camera, packed);  // the camera's data stay as they came
    mem_->stActImage.pixels = static_cast<std::uint16_t*>(mem_->pCamBuf[0]->pPixels);
    info.iCompression = 0;
}

}  // namespace
}  // namespace vq4test
