// Camera buffers over the board drivers' buffer lists (three builds of one
// test driver: complete, without MAP_BUFFER_EX, without UNMAP_BUFFER), and
// the display palette and bitmaps SetBuffer builds.
#include "camera/cambuffer.h"
#include "ckamtest.h"

#include "formats/bmpfile.h"
#include "formats/textmodule.h"
#include "os/folders.h"
#include "os/bitmap.h"
#include "os/handles.h"
#include "os/library.h"
#include "services/logfile.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

using nyx::test::CKamTest;

namespace {

// One build of the test driver, loaded from the test data folder.
class Driver {
public:
    // When the library does not load, handle() stays null and so do the three function pointers,
    // so a test must check handle() before it calls anything else here.
    explicit Driver(const char* name) {
        const auto r = nyx::os::loadLibrary(std::string(TESTBOARD_DIR) + "/" + name);
        handle_ = r.handle;
        if (!handle_) return;
        setFormat_ = reinterpret_cast<void (*)(int, int, int, int)>(nyx::os::librarySymbol(handle_, "testboard_set_format"));
        takeCalls_ = reinterpret_cast<int (*)(char*, int)>(nyx::os::librarySymbol(handle_, "testboard_take_calls"));
        allocated_ = reinterpret_cast<int (*)()>(nyx::os::librarySymbol(handle_, "testboard_allocated"));
        setFormat(640, 480, 12);
        // Taking the record also empties it, so the first calls() of a test returns only what that
        // test caused.
        calls();
    }
    // Buffers built on handle() call into this library, so they must be destroyed before the
    // Driver is.
    ~Driver() {
        if (handle_) nyx::os::freeLibrary(handle_);
    }
    void* handle() const { return handle_; }
    // A test sets the format before Allocate, because the buffer takes its usable size from what
    // the driver reports and not from the arguments of Allocate.
    void setFormat(int w, int h, int bits, int extra = 0) { setFormat_(w, h, bits, extra); }
    // Returns the requests since the last call as one string, each name followed by a semicolon
    // and in the order made; comparing the whole string therefore checks order as well as content.
    std::string calls() {
        char text[1024] = {};
        takeCalls_(text, sizeof text);
        return text;
    }
    int allocated() { return allocated_(); }

private:
    void* handle_ = nullptr;
    void (*setFormat_)(int, int, int, int) = nullptr;
    int (*takeCalls_)(char*, int) = nullptr;
    int (*allocated_)() = nullptr;
};

int boardHandle = 0;  // the drivers only pass it through

// Each case loads its driver afresh and takes one buffer through its whole life: bind, allocate,
// clear, queue, unqueue, free. The record of driver calls is compared at the points where the
// order matters.
TEST(CamBuffer, BoardBuffersBindMapAndSizeAsTheirDriverAllows) {
    struct Case {
        const char* library;
        int kind;
        std::uint8_t bound;
        const char* allocateCalls;  // what Allocate asks of the driver
    };
    // Kinds 1 and 2 map with MAP_BUFFER_EX where the driver has it, and kind 1 falls back to
    // MAP_BUFFER where it does not. The second generation uses MAP_BUFFER even with the complete
    // driver. Without UNMAP_BUFFER nothing binds, whatever the kind.
    const Case cases[] = {
        {"testboard_full", 1, 1, "ALLOCATE_BUFFER;MAP_BUFFER_EX;SETBUFFER_EVENT;GETSIZES;"},
        {"testboard_full", 2, 1, "ALLOCATE_BUFFER;MAP_BUFFER_EX;SETBUFFER_EVENT;GETSIZES;"},
        {"testboard_full", CCamBuffer::kKindSecondGeneration, 1, "ALLOCATE_BUFFER;MAP_BUFFER;SETBUFFER_EVENT;GETSIZES;"},
        {"testboard_nomapex", 1, 1, "ALLOCATE_BUFFER;MAP_BUFFER;SETBUFFER_EVENT;GETSIZES;"},
        {"testboard_nomapex", CCamBuffer::kKindSecondGeneration, 1, "ALLOCATE_BUFFER;MAP_BUFFER;SETBUFFER_EVENT;GETSIZES;"},
        {"testboard_nounmap", 1, 0, ""},
        {"testboard_nounmap", CCamBuffer::kKindSecondGeneration, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.library) + " kind " + std::to_string(c.kind));
        Driver drv(c.library);
        ASSERT_NE(drv.handle(), nullptr);
        // Declared after drv, so it is destroyed first, while the library is still loaded.
        CCamBuffer buf(&boardHandle, drv.handle(), c.kind);
        EXPECT_EQ(buf.bBound, c.bound);
        EXPECT_EQ(buf.bSecondGen, c.kind == CCamBuffer::kKindSecondGeneration ? 1 : 0);
        // An unbound buffer answers each of these methods with -1, and the empty record afterwards
        // shows that none of them reached the driver.
        if (!c.bound) {
            std::uint32_t status = 0;
            EXPECT_EQ(buf.Allocate(1000000, 640, 480, 12), -1);
            EXPECT_EQ(buf.Free(), -1);
            EXPECT_EQ(buf.AddToList(0, 0, nullptr), -1);
            EXPECT_EQ(buf.RemoveFromList(), -1);
            EXPECT_EQ(buf.GetStatus(&status, nullptr, 4), -1);
            EXPECT_EQ(buf.Clear(), -1);
            EXPECT_EQ(drv.calls(), "");
            continue;
        }
        ASSERT_EQ(buf.Allocate(1000000, 640, 480, 12), 0);
        EXPECT_EQ(drv.calls(), c.allocateCalls);
        EXPECT_EQ(buf.iUsableSize, 614400);  // 640 x 480 x 2, not what was asked
        EXPECT_EQ(buf.iReqSize, 1000000);
        ASSERT_NE(buf.pPixels, nullptr);
        ASSERT_NE(buf.hEvent, nullptr);
        // The refusal leaves the first allocation in place; the steps below go on using its memory
        // and event.
        EXPECT_EQ(buf.Allocate(1000000, 640, 480, 12), -10);  // twice without Free

        // the mapped address is the driver's memory, full width
        std::memset(buf.pPixels, 0xAB, 614400);
        EXPECT_EQ(buf.Clear(), 0);
        // Byte 614399 is the last of the 614400 usable ones, so a Clear that stopped short would
        // leave 0xAB here.
        EXPECT_EQ(static_cast<unsigned char*>(buf.pPixels)[614399], 0);

        // Set by hand first: the timeout below then proves that AddToList reset the event. Without
        // this the wait would time out anyway and show nothing.
        nyx_SetEvent(buf.hEvent);
        EXPECT_EQ(buf.AddToList(0, 0, nullptr), 0);  // resets the event, then queues
        EXPECT_EQ(nyx_WaitForSingleObject(buf.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_EQ(buf.iQueued, 1);
        std::uint32_t status = 0;
        EXPECT_EQ(buf.GetStatus(&status, nullptr, 4), 0);
        EXPECT_EQ(status, 1u);
        EXPECT_EQ(buf.RemoveFromList(), 0);
        EXPECT_EQ(buf.iQueued, 0);
        // Drops the queue and status requests, so that the next record holds those of Free alone.
        drv.calls();

        // Kept aside so that the handle value itself can be tried after Free.
        const HANDLE event = buf.hEvent;
        EXPECT_EQ(buf.Free(), 0);
        // The mapping has to go before the memory behind it is released, hence the fixed order.
        EXPECT_EQ(drv.calls(), "UNMAP_BUFFER;FREE_BUFFER;");
        EXPECT_EQ(nyx_SetEvent(event), FALSE);  // our copy of the driver's event is closed
        EXPECT_EQ(buf.iBufNr, -1);
        EXPECT_EQ(buf.pPixels, nullptr);
        EXPECT_EQ(buf.iUsableSize, 0);
        EXPECT_EQ(drv.allocated(), 0);
    }
}

// The usable size is the smaller of the request and the image size in the driver's format. At 12
// bits a pixel takes two bytes: 640 x 480 x 2 = 614400, which a request of 500000 cuts to 500000.
// At 8 bits it takes one byte, giving 307200.
TEST(CamBuffer, UsableSizeFollowsTheDriversFormatUpToTheRequest) {
    Driver drv("testboard_full");
    struct Case {
        int width, height, bits, requested, usable;
    };
    const Case cases[] = {
        {640, 480, 12, 1000000, 614400}, {640, 480, 12, 500000, 500000}, {640, 480, 8, 1000000, 307200},
        {640, 480, 16, 1000000, 0},  // other depths: as before, 0 after Free
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.requested));
        // The extra 4096 bytes must not show up in iUsableSize: 12 bits still give 614400, not
        // 618496.
        drv.setFormat(c.width, c.height, c.bits, 4096);  // the driver rounds up
        CCamBuffer buf(&boardHandle, drv.handle(), 1);
        // Allocate succeeds at 16 bits too; only the usable size of 0 tells that the depth has no
        // size rule.
        ASSERT_EQ(buf.Allocate(c.requested, c.width, c.height, c.bits), 0);
        EXPECT_EQ(buf.iUsableSize, c.usable);
        EXPECT_EQ(buf.iWidth, c.width);
        EXPECT_EQ(buf.iBits, c.bits);
    }
    EXPECT_EQ(drv.allocated(), 0);  // released with the objects
}

// ---- SetBuffer, palette and bitmaps -------------------------------------------

class KamBuffers : public ::testing::Test {
protected:
    void SetUp() override {
        drv_ = std::make_unique<Driver>("testboard_full");
        for (auto& b : cam_.pCamBuf) b = new CCamBuffer(&boardHandle, drv_->handle(), 1);
    }
    // Runs before the members are destroyed, so the buffers go while the driver is still loaded. A
    // slot that a test has already emptied is harmless, since deleting null does nothing.
    void TearDown() override {
        for (auto& b : cam_.pCamBuf) {
            delete b;
            b = nullptr;
        }
    }
    // Camera and driver must agree on the format, because the buffers are sized from the driver
    // and the bitmaps from the camera. Call it before SetBuffer.
    void format(int w, int h) {
        cam_.iActWidth = w;
        cam_.iActHeight = h;
        cam_.iBitDepth = 12;
        drv_->setFormat(w, h, 12);
    }
    static std::pair<int, int> size(const nyx::Bitmap* b) { return {b->width(), b->height()}; }

    // Declared before cam_ so that the library outlives the camera object.
    std::unique_ptr<Driver> drv_;
    CKamTest cam_;
};

TEST_F(KamBuffers, SetBufferAllocatesBothBuffersAndSixBitmaps) {
    struct Case {
        int w, h;
        std::uint8_t rotate;
        // Expected width and height after rotation. The halving applies to the camera's height
        // before the turn, so 1280 x 1024 rotated gives halves of 512 x 1280, not 1024 x 640.
        std::pair<int, int> whole, half;
    };
    const Case cases[] = {
        {1280, 1024, 0, {1280, 1024}, {1280, 512}},
        {1280, 1024, 1, {1024, 1280}, {512, 1280}},
        {33, 1, 0, {33, 1}, {33, 1}},  // half of height 1 is 1
        {33, 1, 2, {1, 33}, {1, 33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " rot " + std::to_string(c.rotate));
        format(c.w, c.h);
        // The two rotations are separate flags; either one swaps width and height, and 0 sets
        // neither.
        cam_.SetFlipMirrorRotate(0, 0, c.rotate == 1, c.rotate == 2);
        ASSERT_EQ(cam_.SetBuffer(0, c.w * c.h * 2), 1);
        EXPECT_EQ(size(cam_.hDibBW), c.whole);
        EXPECT_EQ(size(cam_.hDibColor), c.whole);
        for (const nyx::Bitmap* half : {cam_.hDibBWA, cam_.hDibBWB, cam_.hDibColorA, cam_.hDibColorB})
            EXPECT_EQ(size(half), c.half);
        EXPECT_EQ(cam_.hDibBW->bitsPerPixel(), 8);
        EXPECT_EQ(cam_.hDibBWB->bitsPerPixel(), 8);
        EXPECT_EQ(cam_.hDibColor->bitsPerPixel(), 24);
        EXPECT_EQ(cam_.hDibColorA->bitsPerPixel(), 24);
        EXPECT_EQ(cam_.pBitsBW, cam_.hDibBW->bits());
        EXPECT_EQ(cam_.pBitsColorB, cam_.hDibColorB->bits());

        // both buffers, their events for the thread, the current image on buffer 0
        EXPECT_EQ(cam_.bBuffersSet, 1);
        EXPECT_EQ(cam_.bBufferBusy, 0);
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(cam_.pCamBuf[i]->pPixels, nullptr);
            // The acquisition thread waits on hBufEvent, so each entry has to be the very handle
            // its buffer was given.
            EXPECT_EQ(cam_.hBufEvent[i], cam_.pCamBuf[i]->hEvent);
            EXPECT_EQ(cam_.pCamBuf[i]->iUsableSize, c.w * c.h * 2);
        }
        EXPECT_EQ(cam_.stActImage.pixels, cam_.pCamBuf[0]->pPixels);
        EXPECT_EQ(cam_.pImageBase, cam_.stActImage.pixels);
        EXPECT_EQ(drv_->allocated(), 2);  // the previous pair was freed first
    }

    // keep: bitmaps only, the buffers stay
    void* before = cam_.pCamBuf[0]->pPixels;
    format(64, 48);
    // With 1 as first argument the size is not used for the buffers, so 0 will do.
    ASSERT_EQ(cam_.SetBuffer(1, 0), 1);
    EXPECT_EQ(cam_.pCamBuf[0]->pPixels, before);
    EXPECT_EQ(size(cam_.hDibBW), (std::pair<int, int>{48, 64}));  // still rotated right
}

TEST_F(KamBuffers, SetBufferResizesTheDecompressedImageAndKeepsTheReference) {
    format(8, 4);
    std::uint16_t* reference = CKamBase::AllocPixels(2);
    reference[0] = 11;
    reference[1] = 22;
    cam_.stRefImage.pixels = reference;
    cam_.stRefImage.info.iWidth = 2;
    cam_.stRefImage.info.iHeight = 1;
    // Starts at two pixels, so SetBuffer has to replace it to hold the 8 x 4 = 32 pixels, 64
    // bytes, of the new format.
    cam_.stDecompImage.pixels = CKamBase::AllocPixels(2);
    // A marker in the current image's info; finding 77 in the decompressed image later shows that
    // the info was carried over.
    cam_.stActImage.info.iImageNumber = 77;
    ASSERT_EQ(cam_.SetBuffer(0, 8 * 4 * 2), 1);
    // the reference as it was: a run at the new size is refused, the old size finds it again
    EXPECT_EQ(cam_.stRefImage.pixels, reference);
    EXPECT_EQ(reference[0], 11);
    EXPECT_EQ(reference[1], 22);
    EXPECT_EQ(cam_.stRefImage.info.iWidth, 2);
    EXPECT_EQ(cam_.stRefImage.info.iHeight, 1);
    // written over its whole new size (the sanitizer build sees an overrun)
    std::memset(cam_.stDecompImage.pixels, 1, 8 * 4 * 2);
    EXPECT_EQ(cam_.stDecompImage.info.iImageNumber, 77);
    EXPECT_EQ(cam_.stWorkImage.pixels, nullptr);  // not made when missing
}

TEST_F(KamBuffers, FailedAllocationIsReportedAndReturnsZero) {
    InitLib(TEXTMODULE_ROW_VELMORA);
    nyx::os::nyxDataDir();  // the log folder; logging is on while the log exists
    g_LogFile.Recreate();
    format(64, 48);
    delete cam_.pCamBuf[1];
    // This driver is local to the test and unloads before TearDown runs, so the buffer built on it
    // must be deleted in the test body. The checks in between are EXPECT and not ASSERT, so a
    // failure cannot skip that delete.
    Driver noUnmap("testboard_nounmap");
    cam_.pCamBuf[1] = new CCamBuffer(&boardHandle, noUnmap.handle(), 1);
    EXPECT_EQ(cam_.SetBuffer(0, 64 * 48 * 2), 0);
    // The number in brackets is the index of the buffer that failed: buffer 0 is on the complete
    // driver, buffer 1 cannot bind.
    EXPECT_TRUE(g_LogFile.Contains("Error in SetBuffer/ALLOCATEBUFFER (1)!\r\n"));
    EXPECT_EQ(cam_.bBufferBusy, 0);
    EXPECT_EQ(cam_.bBuffersSet, 0);
    delete cam_.pCamBuf[1];
    // TearDown deletes both slots, so a pointer left here would be deleted twice.
    cam_.pCamBuf[1] = nullptr;
}

// Sizes 0 and 256 give 224 entries, 128 greys and six colour ramps of 16. Sizes above 256 give the
// greys alone, and -1 gives no palette.
TEST(KamPalette, PaletteFollowsWhatTheDeviceReports) {
    struct Case {
        int deviceSize;
        std::size_t entries;
    };
    for (const Case& c : {Case{0, 224}, Case{256, 224}, Case{257, 128}, Case{1 << 24, 128}, Case{-1, 0}}) {
        SCOPED_TRACE(c.deviceSize);
        CKamTest cam;
        cam.CreatePalette(c.deviceSize);
        ASSERT_EQ(cam.palDisplay.size(), c.entries);
        for (std::size_t i = 0; i < std::min<std::size_t>(c.entries, 128); ++i) {
            // The greys go up in steps of two, so entry 127 is 254 and the value stays within a
            // byte.
            const auto v = static_cast<std::uint8_t>(2 * i);
            EXPECT_EQ(cam.palDisplay[i], (nyx::RgbQuad{v, v, v, 0})) << i;
        }
        if (c.entries == 224) {
            // ramps of 16k + 15: blue, green, red, green + blue, red + blue, red + green
            EXPECT_EQ(cam.palDisplay[128], (nyx::RgbQuad{15, 0, 0, 0}));
            EXPECT_EQ(cam.palDisplay[143], (nyx::RgbQuad{255, 0, 0, 0}));
            // The quads are in the order blue, green, red. Entry 145 is the second of the green
            // ramp that starts at 128 + 16 = 144, so k = 1 and the value is 16 + 15 = 31.
            EXPECT_EQ(cam.palDisplay[145], (nyx::RgbQuad{0, 31, 0, 0}));
            EXPECT_EQ(cam.palDisplay[175], (nyx::RgbQuad{0, 0, 255, 0}));
            EXPECT_EQ(cam.palDisplay[176], (nyx::RgbQuad{15, 15, 0, 0}));
            EXPECT_EQ(cam.palDisplay[207], (nyx::RgbQuad{255, 0, 255, 0}));
            EXPECT_EQ(cam.palDisplay[223], (nyx::RgbQuad{0, 255, 255, 0}));
        }
        if (c.entries) {
            // This size alone would give 128 entries, so a palette of 224 that keeps its size
            // shows that the second call changed nothing.
            cam.CreatePalette(1 << 24);  // built once
            EXPECT_EQ(cam.palDisplay.size(), c.entries);
        }
    }
}

TEST(KamBitmap, EightBitBitmapShowsTwoValuesPerGreyAndWritesAReadableBmp) {
    CKamTest cam;
    // The bitmap's colour table is derived from the display palette, so that has to exist first.
    cam.CreatePalette(0);
    std::uint8_t* bits = nullptr;
    std::unique_ptr<nyx::Bitmap> bmp(cam.CreateBitmap(101, 7, &bits, 0));
    ASSERT_TRUE(bmp);
    ASSERT_EQ(bmp->palette().size(), 256u);
    for (int i : {0, 1, 2, 3, 254, 255}) {
        // Two neighbouring pixel values share one of the 128 greys: 2 and 3 both show as 2, 254
        // and 255 both as 254.
        const auto v = static_cast<std::uint8_t>(2 * (i / 2));
        EXPECT_EQ(bmp->palette()[static_cast<std::size_t>(i)], (nyx::RgbQuad{v, v, v, 0})) << i;
    }
    EXPECT_EQ(bmp->stride(), 104);  // rows padded to 4 bytes, stored bottom-up
    // scanLine counts from the top of the picture: row 0 is filled with 0 and row 6 with 240.
    // These values are all even, so the palette shows them unchanged.
    for (int y = 0; y < 7; ++y) std::memset(bmp->scanLine(y), 40 * y, 101);
    EXPECT_EQ(bits[0], 240);  // the first stored row is the bottom one

    const std::string file = nyx::test::makeTempDir("bmp") + "/bw.bmp";
    ASSERT_EQ(WriteBmp(file.c_str(), 101, 7, 0, bits), 0);
    // identify and convert come from ImageMagick, so the file is judged by a reader that shares no
    // code with WriteBmp.
    EXPECT_EQ(nyx::test::runCommand("identify -format '%w %h %z %[type]' '" + file + "'"), "101 7 8 Grayscale");
    // the top row reads back as the first row of the picture
    EXPECT_EQ(nyx::test::runCommand("convert '" + file + "' -crop 1x1+0+0 -format '%[fx:int(255*p.r)]' info:"), "0");
    EXPECT_EQ(nyx::test::runCommand("convert '" + file + "' -crop 1x1+0+6 -format '%[fx:int(255*p.r)]' info:"),
              "240");
}

}  // namespace
