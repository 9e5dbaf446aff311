// Buffer bookkeeping over the simulated camera: numbers, the process-wide
// list, events and caller memory registered once, the sizes with metadata
// lines and FireWire pages, re-allocation, status and wait refusals.
#include "buffer_fixture.h"

#include "os/handles.h"
#include "os/page_memory.h"

#include <sys/mman.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using nyx::test::BufferTest;

namespace {

// Page-aligned caller memory, released at the end of the test.
struct CallerMemory {
    // The size is kept beside the pointer because freePages needs both.
    explicit CallerMemory(std::size_t n) : bytes(n), p(nyx::os::allocatePages(n)) {}
    ~CallerMemory() { nyx::os::freePages(p, bytes); }
    WORD* words() const { return static_cast<WORD*>(p); }
    std::size_t bytes;
    void* p;
};

}  // namespace

TEST_F(BufferTest, SixteenNumbersThenExhaustedAndAFreedNumberIsReused) {
    for (SHORT i = 0; i < 16; ++i) {
        WORD* buf = nullptr;
        HANDLE ev = nullptr;
        // Free numbers are handed out from the lowest up, so the call in round i must return i.
        EXPECT_EQ(allocate(kImageBytes, &buf, &ev), i);
        EXPECT_NE(buf, nullptr);
        EXPECT_NE(ev, nullptr);
        // allocate passes a null event and a null buffer pointer, so the SDK makes both. The event
        // is therefore marked as owned, and the external bit stays clear.
        EXPECT_EQ(record(i).dwStatusDll, NYX_BUFFER_ALLOCATED | NYX_BUFFER_EVENT_OWNED);
        EXPECT_EQ(record(i).dwImageSize, kImageBytes);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buf) % 4096, 0u);  // page memory
    }
    EXPECT_EQ(cam().strAPIManager.wBufferCount, 16);
    EXPECT_EQ(nyx::sdk::listCount(), 16u);
    newLog();

    SHORT nr = -1;
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    // An nr of -1 asks for a new number. With 0 to 15 all taken the call is refused, and nr must
    // come back as -1.
    EXPECT_EQ(NYX_AllocateBuffer(ph(), &nr, kImageBytes, &buf, &ev), NYX_ERROR_SDK_BUFFERS_EXHAUSTED);
    EXPECT_NE(newLog().find("---NYX_AllocateBuffer CheckBuffer availability\r\n"), std::string::npos);
    EXPECT_EQ(nr, -1);

    // The handle is copied before the free so that it can be probed afterwards, when setting it
    // has to fail.
    HANDLE old = record(3).hEvent;
    ASSERT_EQ(NYX_FreeBuffer(ph(), 3), 0u);
    EXPECT_EQ(record(3).wBuf, nullptr);
    EXPECT_EQ(record(3).dwStatusDll, 0u);
    EXPECT_EQ(record(3).dwImageSize, kImageBytes);  // kept
    EXPECT_EQ(nyx_SetEvent(old), FALSE);            // the SDK's event is closed
    EXPECT_EQ(cam().strAPIManager.wBufferCount, 15);
    // Number 3 is the only gap among the sixteen, so a new allocation has to land there.
    EXPECT_EQ(allocate(kImageBytes), 3);
    EXPECT_EQ(cam().strAPIManager.wBufferCount, 16);

    // the close releases what is left, the list ends empty
    nyx::sdk::releaseCameraBuffers(&cam());
    EXPECT_EQ(cam().strAPIManager.wBufferCount, 0);
    EXPECT_EQ(nyx::sdk::listCount(), 0u);
    EXPECT_FALSE(nyx::sdk::hasAllocatedBuffers(cam()));
}

TEST_F(BufferTest, NumbersNeverAllocatedOrOutOfRange) {
    // The outputs start as non-null values, so the nullptr checks below prove that NYX_GetBuffer
    // clears them even when it refuses the number.
    WORD* buf = reinterpret_cast<WORD*>(1);
    HANDLE ev = reinterpret_cast<HANDLE>(1);
    NYX_Buflist bl{};
    bl.sBufNr = 2;
    EXPECT_EQ(NYX_FreeBuffer(ph(), 2), NYX_ERROR_SDK_BUFFER_NOTAVAIL);
    EXPECT_EQ(NYX_GetBuffer(ph(), 2, &buf, &ev), NYX_ERROR_SDK_BUFFER_NOTAVAIL);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(ev, nullptr);
    EXPECT_EQ(NYX_WaitforBuffer(ph(), 1, &bl, 0), NYX_ERROR_SDK_BUFFER_NOTAVAIL);
    EXPECT_EQ(NYX_AddBuffer(ph(), 0, 0, 2), NYX_ERROR_SDK_BUFFER_NOTAVAIL);
    bl.sBufNr = 16;
    // 16 and -1 lie just outside the valid numbers 0 to 15. They get the range error, whereas
    // number 2 above is in range but was never allocated and gets NOTAVAIL.
    for (SHORT n : {SHORT(16), SHORT(-1)}) {
        EXPECT_EQ(NYX_FreeBuffer(ph(), n), NYX_ERROR_SDK_BUFNR_RANGE);
        EXPECT_EQ(NYX_GetBuffer(ph(), n, &buf, &ev), NYX_ERROR_SDK_BUFNR_RANGE);
        EXPECT_EQ(NYX_AddBuffer(ph(), 0, 0, n), NYX_ERROR_SDK_BUFNR_RANGE);
        DWORD a = 1, b = 1;
        EXPECT_EQ(NYX_GetBufferStatus(ph(), n, &a, &b), NYX_ERROR_SDK_BUFNR_RANGE);
    }
    EXPECT_EQ(NYX_WaitforBuffer(ph(), 1, &bl, 0), NYX_ERROR_SDK_BUFNR_RANGE);

    // The status query is more lenient than the other calls: an in-range number that was never
    // allocated succeeds and reports zeros. Starting from 7 shows that both outputs are written.
    DWORD dll = 7, drv = 7;
    EXPECT_EQ(NYX_GetBufferStatus(ph(), 5, &dll, &drv), 0u);
    EXPECT_EQ(dll, 0u);
    EXPECT_EQ(drv, 0u);

    // a freed number that still holds its image size is not handed on
    const SHORT nr = allocate(kImageBytes);
    ASSERT_EQ(NYX_FreeBuffer(ph(), nr), 0u);
    EXPECT_EQ(NYX_AddBuffer(ph(), 0, 0, nr), NYX_ERROR_SDK_BUFFER_NOTAVAIL);
    EXPECT_EQ(NYX_AddBufferEx(ph(), 0, 0, nr, kWidth, kHeight, 16), NYX_ERROR_SDK_BUFFER_NOTAVAIL);
    EXPECT_EQ(NYX_GetImage(ph(), 1, 0, 0, nr), NYX_ERROR_SDK_BUFFER_NOTAVAIL);
    // Starting from -1 shows that the count is written, and 0 shows that none of the refused
    // requests was left in the queue.
    int pending = -1;
    EXPECT_EQ(NYX_GetPendingBuffer(ph(), &pending), 0u);
    EXPECT_EQ(pending, 0);
}

TEST_F(BufferTest, SameEventOrMemoryRegisteredTwiceIsRefused) {
    // The event starts signalled, so the time-out of the zero wait further down proves that the
    // allocation reset it.
    HANDLE mine = nyx_CreateEvent(TRUE, TRUE, nullptr);
    SHORT nr = -1;
    WORD* buf = nullptr;
    HANDLE ev = mine;
    ASSERT_EQ(NYX_AllocateBuffer(ph(), &nr, kImageBytes, &buf, &ev), 0u);
    EXPECT_EQ(ev, mine);
    // Without the EVENT_OWNED bit the SDK must leave the handle open, which is why the test closes
    // it at its end.
    EXPECT_EQ(record(nr).dwStatusDll, NYX_BUFFER_ALLOCATED);  // the caller's event stays the caller's
    EXPECT_EQ(nyx_WaitForSingleObject(mine, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // reset

    newLog();
    SHORT nr2 = -1;
    WORD* buf2 = nullptr;
    HANDLE ev2 = mine;
    // The refusal must come before anything is registered: nr2 stays -1, and both the buffer count
    // and the list stay at 1.
    EXPECT_EQ(NYX_AllocateBuffer(ph(), &nr2, kImageBytes, &buf2, &ev2), NYX_ERROR_SDK_EVENT_ASSIGNED);
    EXPECT_NE(newLog().find("---NYX_AllocateBuffer EventAssignment. Event is already assigned.\r\n"),
              std::string::npos);
    EXPECT_EQ(nr2, -1);
    EXPECT_EQ(cam().strAPIManager.wBufferCount, 1);
    EXPECT_EQ(nyx::sdk::listCount(), 1u);

    // a foreign value counts as an event that cannot be reset: a new one replaces it
    ev2 = reinterpret_cast<HANDLE>(0x1234);
    ASSERT_EQ(NYX_AllocateBuffer(ph(), &nr2, kImageBytes, &buf2, &ev2), 0u);
    EXPECT_NE(ev2, reinterpret_cast<HANDLE>(0x1234));
    EXPECT_TRUE(record(nr2).dwStatusDll & NYX_BUFFER_EVENT_OWNED);

    CallerMemory mem(kImageBytes);
    SHORT c = -1;
    WORD* cb = mem.words();
    HANDLE ce = nullptr;
    // A non-null buffer pointer on input registers the caller's pages instead of allocating, and
    // the same address comes back in cb.
    ASSERT_EQ(NYX_AllocateBuffer(ph(), &c, kImageBytes, &cb, &ce), 0u);
    EXPECT_EQ(cb, mem.words());
    EXPECT_EQ(record(c).dwStatusDll, NYX_BUFFER_ALLOCATED | NYX_BUFFER_EVENT_OWNED | NYX_BUFFER_EXTERNAL);
    // For caller memory the image size stays 0 until NYX_AddBufferEx supplies a width, height and
    // bit depth.
    EXPECT_EQ(record(c).dwImageSize, 0u);
    // Despite its name this holds the buffer count, here 3 for nr, nr2 and c. The two refused
    // calls below must leave it there.
    const int eventsBefore = cam().strAPIManager.wBufferCount;
    SHORT again = -1;
    WORD* ab = mem.words();
    HANDLE ae = nullptr;
    newLog();
    EXPECT_EQ(NYX_AllocateBuffer(ph(), &again, kImageBytes, &ab, &ae), NYX_ERROR_SDK_BUFFER_ASSIGNED);
    EXPECT_NE(newLog().find("BufferAssignment. wBuf is already in list."), std::string::npos);
    EXPECT_EQ(ae, nullptr);  // no event was made for the refused call
    // SDK memory of another number is listed as well
    ab = buf;
    EXPECT_EQ(NYX_AllocateBuffer(ph(), &again, kImageBytes, &ab, &ae), NYX_ERROR_SDK_BUFFER_ASSIGNED);
    EXPECT_EQ(cam().strAPIManager.wBufferCount, eventsBefore);

    // caller memory is never released by the SDK
    ASSERT_EQ(NYX_FreeBuffer(ph(), c), 0u);
    // Writing after the free shows that the pages are still mapped and writable; the destructor of
    // mem gives them back.
    mem.words()[0] = 0x55AA;
    EXPECT_EQ(mem.words()[0], 0x55AA);
    nyx_CloseHandle(mine);
}

TEST_F(BufferTest, CallerMemoryNeedsItsImageSizeBeforeQueueing) {
    CallerMemory mem(kImageBytes);
    SHORT nr = -1;
    WORD* b = mem.words();
    HANDLE e = nullptr;
    ASSERT_EQ(NYX_AllocateBuffer(ph(), &nr, kImageBytes, &b, &e), 0u);
    newLog();
    // NYX_AddBuffer takes no dimensions and relies on the recorded image size, which is still 0
    // for caller memory, so it has to refuse.
    EXPECT_EQ(NYX_AddBuffer(ph(), 0, 0, nr), NYX_ERROR_SDK_BUFFERSIZE);
    EXPECT_NE(newLog().find("---NYX_AddBuffer Buffer allocated externally: Please call NYX_AddBufferEx!\r\n"),
              std::string::npos);
    // The image size is worked out from the arguments: 14 bits need 2 bytes per pixel, so 64 * 32
    // * 2 = 4096 bytes, which equals kImageBytes.
    ASSERT_EQ(NYX_AddBufferEx(ph(), 0, 0, nr, kWidth, kHeight, 14), 0u);
    EXPECT_EQ(record(nr).dwImageSize, kImageBytes);
    // No recording was started, so no image completes the request. It is cancelled before the
    // buffer is freed.
    ASSERT_EQ(NYX_CancelImages(ph()), 0u);
    ASSERT_EQ(NYX_FreeBuffer(ph(), nr), 0u);
}

TEST_F(BufferTest, RefusedArgumentsChangeNothing) {
    SHORT nr = -1;
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    // Each of these calls spoils one argument and keeps the others valid, so the error code shows
    // which check refused it.
    EXPECT_EQ(NYX_AllocateBuffer(ph(), &nr, 0, &buf, &ev), NYX_ERROR_SDK_WRONGVALUE);
    EXPECT_EQ(NYX_AllocateBuffer(ph(), &nr, kImageBytes, nullptr, &ev), NYX_ERROR_SDK_BADMEMORY);
    EXPECT_EQ(NYX_AllocateBuffer(ph(), &nr, kImageBytes, &buf, nullptr), NYX_ERROR_SDK_BADMEMORY);
    EXPECT_EQ(NYX_AllocateBuffer(ph(), nullptr, kImageBytes, &buf, &ev), NYX_ERROR_SDK_BADMEMORY);
    // On input nr selects the operation: -1 asks for a new number and 0 to 15 re-allocate that
    // number. A value of 16 is reported as exhausted rather than out of range, while values below
    // -1 give the range error.
    nr = 16;
    EXPECT_EQ(NYX_AllocateBuffer(ph(), &nr, kImageBytes, &buf, &ev), NYX_ERROR_SDK_BUFFERS_EXHAUSTED);
    nr = -2;
    EXPECT_EQ(NYX_AllocateBuffer(ph(), &nr, kImageBytes, &buf, &ev), NYX_ERROR_SDK_BUFNR_RANGE);
    nr = 4;  // re-allocation of a number never allocated
    EXPECT_EQ(NYX_AllocateBuffer(ph(), &nr, kImageBytes, &buf, &ev), NYX_ERROR_SDK_BUFFER_NOTAVAIL);
    EXPECT_EQ(NYX_AllocateBuffer(reinterpret_cast<HANDLE>(0x10), &nr, kImageBytes, &buf, &ev),
              NYX_ERROR_SDK_INVALIDHANDLE);
    EXPECT_EQ(cam().strAPIManager.wBufferCount, 0);
    EXPECT_EQ(nyx::sdk::listCount(), 0u);

    // every output pointer is checked
    const SHORT a = allocate(kImageBytes);
    WORD* wb = nullptr;
    EXPECT_EQ(NYX_GetBuffer(ph(), a, &wb, nullptr), NYX_ERROR_SDK_BADMEMORY);
    DWORD dll = 0;
    EXPECT_EQ(NYX_GetBufferStatus(ph(), a, &dll, nullptr), NYX_ERROR_SDK_BADMEMORY);
    EXPECT_EQ(NYX_GetPendingBuffer(ph(), nullptr), NYX_ERROR_SDK_BADMEMORY);
    EXPECT_EQ(NYX_WaitforBuffer(ph(), 1, nullptr, 0), NYX_ERROR_SDK_BADMEMORY);
    EXPECT_EQ(NYX_GetAPIManagement(ph(), nullptr, nullptr), NYX_ERROR_SDK_BADMEMORY);

    // wait list length and an immediate time-out
    NYX_Buflist bl[17] = {};
    // All the entries name one allocated buffer, so in the next two calls only the list length, 0
    // or 17, can be the reason for the refusal.
    for (NYX_Buflist& e : bl) e.sBufNr = a;
    EXPECT_EQ(NYX_WaitforBuffer(ph(), 0, bl, 0), NYX_ERROR_SDK_WRONGVALUE);
    EXPECT_EQ(NYX_WaitforBuffer(ph(), 17, bl, 0), NYX_ERROR_SDK_WRONGVALUE);
    newLog();
    // Naming the same buffer twice is accepted. Nothing was queued, so its event is not set and
    // the zero time-out ends the wait at once.
    EXPECT_EQ(NYX_WaitforBuffer(ph(), 2, bl, 0), NYX_ERROR_SDK_TIMEOUT);
    EXPECT_NE(newLog().find("---NYX_WaitforBuffer: WaitForMultipleObjects timeout\r\n"), std::string::npos);
}

TEST_F(BufferTest, UnusableCallerAddressFallsBackToSdkMemory) {
    // A PROT_NONE page gives an address that is mapped but can be neither read nor written, so the
    // SDK has to detect this without crashing on it.
    void* none = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(none, MAP_FAILED);
    SHORT nr = -1;
    WORD* buf = static_cast<WORD*>(none);
    HANDLE ev = nullptr;
    newLog();
    ASSERT_EQ(NYX_AllocateBuffer(ph(), &nr, kImageBytes, &buf, &ev), 0u);
    EXPECT_NE(newLog().find("Check pointer *wBuf. No memory allocated. Forced to NULL."), std::string::npos);
    EXPECT_NE(buf, none);
    // After the fallback the record must look like that of any SDK buffer: no external bit, and
    // the image size filled in at once.
    EXPECT_EQ(record(nr).dwStatusDll & NYX_BUFFER_EXTERNAL, 0u);
    EXPECT_EQ(record(nr).dwImageSize, kImageBytes);

    // caller memory smaller than it claims: the clearing write is refused
    char* two = static_cast<char*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // Bytes 0 to 4095 stay writable and the rest is barred. A check of the start of the memory
    // passes, and only clearing the claimed 8192 bytes runs into the second page.
    ASSERT_EQ(mprotect(two + 4096, 4096, PROT_NONE), 0);
    SHORT c = -1;
    WORD* cb = reinterpret_cast<WORD*>(two);
    HANDLE ce = nullptr;
    EXPECT_EQ(NYX_AllocateBuffer(ph(), &c, 8192, &cb, &ce), NYX_ERROR_SDK_BADMEMORY);
    EXPECT_NE(newLog().find("Size does not fit to *wBuf."), std::string::npos);
    munmap(two, 8192);
    munmap(none, 4096);
}

TEST_F(BufferTest, ReallocationKeepsNumberAndEvent) {
    HANDLE ev = nullptr;
    WORD* buf = nullptr;
    SHORT nr = allocate(kImageBytes, &buf, &ev);
    // This marks the old memory, so that reading 0 at the same position after the re-allocation
    // shows that no old content is carried over.
    buf[0] = 0x1234;
    WORD* nb = nullptr;
    HANDLE ignored = reinterpret_cast<HANDLE>(0x77);
    // With nr at 0 the call re-allocates instead of taking a new number. The size grows from 4096
    // to 12288 bytes, and the null nb asks for SDK memory again.
    ASSERT_EQ(NYX_AllocateBuffer(ph(), &nr, 3 * kImageBytes, &nb, &ignored), 0u);
    EXPECT_EQ(nr, 0);
    EXPECT_EQ(record(nr).dwBufferSize, 3 * kImageBytes);
    EXPECT_EQ(record(nr).hEvent, ev);
    EXPECT_EQ(ignored, reinterpret_cast<HANDLE>(0x77));  // not read, not written
    EXPECT_EQ(nb, record(nr).wBuf);
    EXPECT_EQ(nb[0], 0);  // cleared
    // The number is reused in place, so neither the buffer count nor the process-wide list may
    // gain a second entry.
    EXPECT_EQ(cam().strAPIManager.wBufferCount, 1);
    EXPECT_EQ(nyx::sdk::listCount(), 1u);
}

TEST_F(BufferTest, MetadataLinesEnlargeTheSizes) {
    struct Case {
        WORD width;
        DWORD extra;  // 2 * width * ceil(58 / width)
    };
    // For width 24, 58 bytes of metadata need ceil(58 / 24) = 3 lines of 2 * 24 bytes, which is
    // 144. Width 64 needs one line (128), width 56 two (224) and width 8 eight (128).
    for (Case c : {Case{64, 128}, Case{56, 224}, Case{24, 144}, Case{8, 128}}) {
        SCOPED_TRACE(c.width);
        setRoi(c.width, kHeight);
        metadata(true);
        const DWORD image = 2u * c.width * kHeight;
        const SHORT nr = allocate(image);
        EXPECT_EQ(record(nr).dwBufferSize, image + c.extra);
        // The image size leaves the metadata lines out, because requestSize adds them on top of
        // it; counting them here as well would add them twice.
        EXPECT_EQ(record(nr).dwImageSize, image);
        ASSERT_EQ(NYX_FreeBuffer(ph(), nr), 0u);
        metadata(false);
        // This allocation follows a free with metadata switched off again, so it also shows that
        // no enlarged size sticks to the number.
        const SHORT plain = allocate(image);
        EXPECT_EQ(record(plain).dwBufferSize, image);
        ASSERT_EQ(NYX_FreeBuffer(ph(), plain), 0u);
    }
}

TEST_F(BufferTest, RequestLargerThanTheBufferIsRefusedBeforeQueueing) {
    // allocated before metadata was switched on: the metadata lines do not fit
    const SHORT sdk = allocate(kImageBytes);
    // caller memory is registered with its own size, without metadata lines
    CallerMemory mem(kImageBytes);
    SHORT c = -1;
    WORD* cb = mem.words();
    HANDLE ce = nullptr;
    // The order matters: the SDK buffer above was allocated with metadata off and got no room for
    // the extra line. A request now needs 4096 + 128 = 4224 bytes, more than either buffer holds.
    metadata(true);
    ASSERT_EQ(NYX_AllocateBuffer(ph(), &c, kImageBytes, &cb, &ce), 0u);
    EXPECT_EQ(record(c).dwBufferSize, kImageBytes);
    // Clearing the transcript here means that an image found at the end could only come from the
    // four refused calls.
    sim()->clearTranscript();
    newLog();
    EXPECT_EQ(NYX_AddBuffer(ph(), 0, 0, sdk), NYX_ERROR_SDK_BUFFERSIZE);
    EXPECT_EQ(NYX_AddBufferEx(ph(), 0, 0, c, kWidth, kHeight, 14), NYX_ERROR_SDK_BUFFERSIZE);
    EXPECT_EQ(NYX_GetImageEx(ph(), 1, 0, 0, c, kWidth, kHeight, 14), NYX_ERROR_SDK_BUFFERSIZE);
    EXPECT_EQ(NYX_GetImage(ph(), 1, 0, 0, sdk), NYX_ERROR_SDK_BUFFERSIZE);
    EXPECT_NE(newLog().find("---NYX_AddBuffer Buffer too small for the image\r\n"), std::string::npos);
    int pending = -1;
    EXPECT_EQ(NYX_GetPendingBuffer(ph(), &pending), 0u);
    // The size check has to come before queueing. A request left pending could later write past
    // the end of its buffer.
    EXPECT_EQ(pending, 0);
    EXPECT_TRUE(imagesSent().empty());
}

TEST_F(BufferTest, ApiManagementCopiesOnlyItsFields) {
    cam().strAPIManager.wAPIFlags = 0;
    WORD flags = 9;
    // The structure pointer is optional here, but the flags pointer is not: passing null for both
    // is refused with BADMEMORY in RefusedArgumentsChangeNothing.
    ASSERT_EQ(NYX_GetAPIManagement(ph(), &flags, nullptr), 0u);
    EXPECT_EQ(flags, 0);
    NYX_APIManagement copy;
    // The fill pattern makes untouched fields recognisable. A 16-bit field that was not written
    // reads 0xCDCD, which as a signed SHORT is 52685 - 65536 = -12851.
    std::memset(&copy, 0xCD, sizeof copy);
    ASSERT_EQ(NYX_GetAPIManagement(ph(), &flags, &copy), 0u);
    const NYX_APIManagement& api = cam().strAPIManager;
    EXPECT_EQ(copy.hInterface, api.hInterface);
    EXPECT_EQ(copy.wInterfaceType, 8);
    EXPECT_EQ(copy.wCameraNumAtInterface, api.wCameraNumAtInterface);
    EXPECT_EQ(copy.wAPIFlags, 0);
    EXPECT_EQ(copy.wSize, 0xCDCD);          // not written
    EXPECT_EQ(copy.wBufferCount, SHORT(-12851));  // 0xCDCD: not written
    EXPECT_EQ(copy.strNYXBuf[0].wSize, 0xCDCD);
}

class FireWireBuffers : public BufferTest {
protected:
    void SetUp() override {
        module_ = "VQ4_1394";
        type_ = NYX_INTERFACE_FIREWIRE;
        section_ = "1394";
        BufferTest::SetUp();
    }
};

TEST_F(FireWireBuffers, PageRounding) {
    ASSERT_EQ(cam().strAPIManager.wInterfaceType, NYX_INTERFACE_FIREWIRE);
    struct Case {
        DWORD size, allocated;
    };
    // The SDK rounds the size up to whole 4096-byte pages and adds one more page. 5000 becomes
    // 8192 and then 12288; an exact 4096 still gets the extra page and becomes 8192.
    for (Case c : {Case{4096, 8192}, Case{5000, 12288}, Case{8192, 12288}, Case{1, 8192}}) {
        const SHORT nr = allocate(c.size);
        EXPECT_EQ(record(nr).dwBufferSize, c.allocated) << c.size;
        ASSERT_EQ(NYX_FreeBuffer(ph(), nr), 0u);
    }
    CallerMemory mem(8192);
    SHORT nr = -1;
    WORD* b = mem.words();
    HANDLE e = nullptr;
    newLog();
    // The SDK cannot enlarge caller memory, so over FireWire its size must already be a multiple
    // of 4096. 5000 is refused, while 8192 is taken as it is, without the extra page.
    EXPECT_EQ(NYX_AllocateBuffer(ph(), &nr, 5000, &b, &e), NYX_ERROR_SDK_BUFFERSIZE);
    EXPECT_NE(newLog().find("---NYX_AllocateBuffer CheckSizeParameter 4k\r\n"), std::string::npos);
    EXPECT_EQ(NYX_AllocateBuffer(ph(), &nr, 8192, &b, &e), 0u);
    EXPECT_EQ(record(nr).dwBufferSize, 8192u);

    // a FireWire buffer still carries live images through the FireWire library
    const SHORT q = allocate(kImageBytes);
    startRecording();
    ASSERT_EQ(NYX_AddBuffer(ph(), 0, 0, q), 0u);
    NYX_Buflist bl{};
    bl.sBufNr = q;
    ASSERT_EQ(NYX_WaitforBuffer(ph(), 1, &bl, 5000), 0u);
    EXPECT_EQ(bl.dwStatusDrv, 0u);
    const auto sent = imagesSent();
    ASSERT_FALSE(sent.empty());
    // The expected pixels depend on the image number, which is taken from the last image in the
    // transcript.
    EXPECT_TRUE(matchesPattern(record(q).wBuf, sent.back().imageNumber));
    stopRecording();
}

TEST(RequestSize, PictureTransferModeCapAndMetadata) {
    // requestSize is called directly on a zeroed structure, without a simulated camera, so each
    // field that matters is set by hand below.
    auto cam = std::make_unique<NYX_Camera>();
    std::memset(cam.get(), 0, sizeof *cam);
    NYX_Camera& c = *cam;
    c.strSensor.strDescription.wDynResDESC = 16;
    // Segment numbers count from 1, so active segment 2 is strSegment[1], the entry filled in
    // here.
    c.strStorage.wActSeg = 2;
    c.strImage.strSegment[1].wXRes = 2048;
    c.strImage.strSegment[1].wYRes = 2048;
    NYX_APIBuffer b{};
    b.dwImageSize = 2u * 2048 * 2048;
    NYX_APIManagement& api = c.strAPIManager;

    struct Case {
        WORD mode, scale;
        std::uint64_t bytes;
    };
    // Mode 3 would need 3 bytes per pixel, 12582912, and is cut to the image size of 8388608.
    // Modes 4 and 5 divide both sides by the scale: 2048 / 4 = 512 for mode 5. A scale of 0 acts
    // like 1, and the unknown mode 9 is sized like mode 0.
    for (Case k : {Case{0, 0, 2ull * 2048 * 2048}, Case{1, 0, 1024ull * 1024}, Case{2, 0, 1024ull * 1024},
                   Case{3, 0, 2ull * 2048 * 2048} /* capped at the image size */, Case{4, 2, 1024ull * 1024},
                   Case{5, 4, 512ull * 512}, Case{4, 0, 2048ull * 2048}, Case{9, 0, 2ull * 2048 * 2048}}) {
        api.wTransferMode = k.mode;
        api.wScale1 = k.scale;
        EXPECT_EQ(nyx::sdk::requestSize(c, b, 0), k.bytes) << k.mode << "/" << k.scale;
    }
    api.wTransferMode = 3;
    // The largest DWORD lifts the cap, so mode 3 now shows its full 3 bytes per pixel. The real
    // image size is put back afterwards for the checks that follow.
    b.dwImageSize = 0xFFFFFFFFu;
    EXPECT_EQ(nyx::sdk::requestSize(c, b, 0), 3ull * 2048 * 2048);
    api.wTransferMode = 0;
    b.dwImageSize = 2u * 2048 * 2048;

    // metadata lines: ceil(size / width), at least one, b * width bytes each
    c.strRecording.wMetaDataMode = 1;
    c.strRecording.wMetaDataSize = 58;
    // 58 bytes fit into one line of 2048 pixels, which adds 4096 bytes. The sum exceeds
    // dwImageSize, so the cap does not cut off the metadata line.
    EXPECT_EQ(nyx::sdk::requestSize(c, b, 0), 2ull * 2048 * 2048 + 2 * 2048);
    c.strImage.strSegment[1].wXRes = 40;
    c.strImage.strSegment[1].wYRes = 10;
    // At width 40 the 58 bytes need two lines: 800 image bytes plus 2 * 40 * 2 = 160 make 960.
    EXPECT_EQ(nyx::sdk::requestSize(c, b, 0), 2ull * 40 * 10 + 2 * 40 * 2);
    c.strRecording.wMetaDataMode = 0;

    // software ROI of the active segment, else the live one
    api.wAPIFlags = NYX_APIFLAG_SOFTROI;
    c.strImage.strSegment[1].wSoftRoiWidth = 100;
    c.strImage.strSegment[1].wSoftRoiHeight = 50;
    EXPECT_EQ(nyx::sdk::requestSize(c, b, 0), 2ull * 100 * 50);
    // A height of 1 counts as no software ROI in the segment, so the live corners apply. They are
    // inclusive: columns 11 to 30 are 20 and rows 1 to 10 are 10, which gives 400 bytes.
    c.strImage.strSegment[1].wSoftRoiHeight = 1;
    api.wSoftRoiX0 = 11;
    api.wSoftRoiX1 = 30;
    api.wSoftRoiY0 = 1;
    api.wSoftRoiY1 = 10;
    EXPECT_EQ(nyx::sdk::requestSize(c, b, 0), 2ull * 20 * 10);
    // a segment read never looks at the software ROI
    EXPECT_EQ(nyx::sdk::requestSize(c, b, 2), 2ull * 40 * 10);
    api.wAPIFlags = 0;

    // no segment geometry: the sensor ROI, doubled in double image mode
    c.strImage.strSegment[1].wXRes = 1;
    c.strSensor.wRoiX0 = 1;
    c.strSensor.wRoiX1 = 64;
    c.strSensor.wRoiY0 = 1;
    c.strSensor.wRoiY1 = 32;
    c.strSensor.wDoubleImage = 1;
    EXPECT_EQ(nyx::sdk::requestSize(c, b, 0), 2ull * 64 * 64);
    // An explicit segment read takes the width of 1 literally and yields 20 bytes. Only the zero
    // height set next makes it fall back to the sensor ROI, doubling included.
    EXPECT_EQ(nyx::sdk::requestSize(c, b, 2), 2ull * 1 * 10);  // the segment read uses the sensor only for 0
    c.strImage.strSegment[1].wYRes = 0;
    EXPECT_EQ(nyx::sdk::requestSize(c, b, 2), 2ull * 64 * 64);
}

// Faults in the middle of a stream from a USB 3.0 camera: a short and a
// corrupt frame fail their own buffer and the next one comes whole; a pulled
// cable ends the wait of a queued buffer; plugged in again, the camera records.
TEST_F(BufferTest, FaultsInTheMiddleOfAStream) {
    const SHORT q = allocate(kImageBytes);
    startRecording();
    // Queues the one buffer, waits for it and returns the driver status from the list entry. The
    // return code of the wait is not checked, since some of these transfers are meant to fail.
    auto take = [&] {
        EXPECT_EQ(NYX_AddBuffer(ph(), 0, 0, q), 0u);
        NYX_Buflist bl{};
        bl.sBufNr = q;
        NYX_WaitforBuffer(ph(), 1, &bl, 5000);
        return bl.dwStatusDrv;
    };
    EXPECT_EQ(take(), 0u);
    const struct {
        nyx::sim::FaultKind kind;
        DWORD status;
    } faults[] = {{nyx::sim::FaultKind::ShortFrame, 0x80342028u}, {nyx::sim::FaultKind::CorruptFrame, 0x8034200Cu}};
    for (const auto& f : faults) {
        // The fault is injected between two takes, while no buffer is queued, so the next request
        // meets it. The take after that must succeed, which shows that a single image was
        // affected.
        sim()->injectFault({f.kind, 0, 0, 1});
        EXPECT_EQ(take(), f.status);
        EXPECT_EQ(take(), 0u) << "the stream goes on";
    }
    sim()->disconnect();
    EXPECT_EQ(take(), 0x80342015u) << "device disconnected";
    // The buffer survives the disconnection without being allocated again; only the arm and run
    // commands are sent once more before it is queued.
    sim()->reconnect();
    startRecording();
    EXPECT_EQ(take(), 0u);
    EXPECT_TRUE(matchesPattern(record(q).wBuf, imagesSent().back().imageNumber));
    stopRecording();
}

// A camera faster than a deliberately slow caller over the USB 3.0 stand-in:
// frames read out while no buffer is queued are lost, and every image that
// does come is whole, comes once and in order, with the lost ones as gaps in
// its numbers.
TEST_F(BufferTest, SlowCallerLosesFramesButNoImageIsTornOrRepeated) {
    WORD* buf = nullptr;
    const SHORT q = allocate(kImageBytes, &buf);
    startRecording();
    std::vector<uint32_t> numbers;
    for (int k = 0; k < 8; ++k) {
        ASSERT_EQ(NYX_AddBuffer(ph(), 0, 0, q), 0u);
        NYX_Buflist bl{};
        bl.sBufNr = q;
        ASSERT_EQ(NYX_WaitforBuffer(ph(), 1, &bl, 10000), 0u);
        ASSERT_EQ(record(q).dwStatusDrv, 0u);
        const auto sent = imagesSent();
        // Each round adds exactly one image to the transcript, so its last entry is the image that
        // this buffer received.
        ASSERT_EQ(sent.size(), numbers.size() + 1) << "one image read out per buffer";
        numbers.push_back(sent.back().imageNumber);
        EXPECT_TRUE(matchesPattern(buf, numbers.back()));
        // During this pause no buffer is queued while the camera keeps recording, and this is
        // where the lost frames come from.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    stopRecording();
    long gaps = 0;
    for (size_t i = 1; i < numbers.size(); ++i) {
        ASSERT_GT(numbers[i], numbers[i - 1]) << "delivered twice or out of order at " << i;
        // Image 7 following image 3 would add 7 - 3 - 1 = 3 lost frames. The ASSERT_GT above must
        // come first, because the numbers are unsigned and a repeat or step back would wrap around
        // to a huge gap.
        gaps += numbers[i] - numbers[i - 1] - 1;
    }
    EXPECT_GT(gaps, 0) << "the camera outran the caller, so frames must be lost";
}
