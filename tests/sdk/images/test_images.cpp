// Images through the SDK: live frames of the simulated camera arrive in
// queued buffers (filled by the stand-in's acquisition thread), synchronous
// reads of single images and runs, cancel, freeing around queued buffers,
// and the metadata record of an image.
#include "buffer_fixture.h"

#include "metadata.h"

#include "os/handles.h"
#include "os/page_memory.h"

#include <array>

using nyx::test::BufferTest;

namespace {

constexpr DWORD kCancelled = 0x80342010u;  // the USB 3.0 library's cancel code
constexpr int kWaitMs = 5000;

// Waits until every listed buffer has its event set. The wait returns when
// any listed buffer is done, so each round waits on the ones still open only.
void waitAll(HANDLE ph, const std::vector<SHORT>& numbers, std::vector<NYX_Buflist>& out) {
    out.clear();
    for (SHORT n : numbers) {
        NYX_Buflist e{};
        e.sBufNr = n;
        out.push_back(e);
    }
    for (int round = 0; round < 100; ++round) {
        std::vector<NYX_Buflist> open;
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < out.size(); ++i)
            if (!(out[i].dwStatusDll & NYX_BUFFER_EVENT_SET)) {
                open.push_back(out[i]);
                at.push_back(i);
            }
        if (open.empty()) return;
        ASSERT_EQ(NYX_WaitforBuffer(ph, static_cast<int>(open.size()), open.data(), kWaitMs), 0u);
        for (std::size_t k = 0; k < open.size(); ++k) out[at[k]] = open[k];
    }
    FAIL() << "buffers never completed";
}

}  // namespace

TEST_F(BufferTest, QueuedBuffersReceiveTheCamerasImages) {
    std::vector<SHORT> numbers;
    for (int i = 0; i < 4; ++i) numbers.push_back(allocate(kImageBytes));
    startRecording();
    for (SHORT n : numbers) ASSERT_EQ(NYX_AddBuffer(ph(), 0, 0, n), 0u);
    std::vector<NYX_Buflist> done;
    waitAll(ph(), numbers, done);
    for (const NYX_Buflist& e : done) {
        EXPECT_EQ(e.dwStatusDrv, 0u);
        EXPECT_EQ(e.dwStatusDll, NYX_BUFFER_ALLOCATED | NYX_BUFFER_EVENT_OWNED | NYX_BUFFER_EVENT_SET);
    }
    // the buffers were served oldest first, one camera image each
    const auto sent = imagesSent();
    ASSERT_EQ(sent.size(), numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(sent[i].width, kWidth);
        EXPECT_EQ(sent[i].height, kHeight);
        EXPECT_TRUE(matchesPattern(record(numbers[i]).wBuf, sent[i].imageNumber));
        if (i) {
            EXPECT_GT(sent[i].imageNumber, sent[i - 1].imageNumber);
        }
    }
    // the event the caller waits on is the record's, and it stays set
    WORD* buf = nullptr;
    HANDLE ev = nullptr;
    ASSERT_EQ(NYX_GetBuffer(ph(), numbers[0], &buf, &ev), 0u);
    EXPECT_EQ(nyx_WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_OBJECT_0));

    // queued again at once: the library resets the event, the next image comes
    ASSERT_EQ(NYX_AddBuffer(ph(), 0, 0, numbers[0]), 0u);
    waitAll(ph(), {numbers[0]}, done);
    const auto again = imagesSent();
    ASSERT_EQ(again.size(), numbers.size() + 1);
    EXPECT_TRUE(matchesPattern(buf, again.back().imageNumber));
    stopRecording();
}

TEST_F(BufferTest, ExternalEventAndAddBufferExternReachTheLibrary) {
    startRecording();
    void* mem = nyx::os::allocatePages(kImageBytes);
    HANDLE ev = nyx_CreateEvent(TRUE, FALSE, nullptr);
    DWORD status = 1;
    ASSERT_EQ(NYX_AddBufferExtern(ph(), ev, 1, 0, 0, 1, mem, kImageBytes, &status), 0u);
    ASSERT_EQ(nyx_WaitForSingleObject(ev, kWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(nyx::sdk::loadStatusWord(&status), 0u);
    const auto sent = imagesSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(matchesPattern(static_cast<WORD*>(mem), sent[0].imageNumber));
    stopRecording();
    nyx_CloseHandle(ev);
    nyx::os::freePages(mem, kImageBytes);
}

TEST_F(BufferTest, GetImageReadsSingleImagesAndRuns) {
    // caller memory for four images
    const DWORD four = 4 * kImageBytes;
    void* mem = nyx::os::allocatePages(four);
    SHORT nr = -1;
    WORD* b = static_cast<WORD*>(mem);
    HANDLE e = nullptr;
    ASSERT_EQ(NYX_AllocateBuffer(ph(), &nr, four, &b, &e), 0u);
    startRecording();
    newLog();
    EXPECT_EQ(NYX_GetImage(ph(), 1, 0, 0, nr), NYX_ERROR_SDK_BUFFERSIZE);
    EXPECT_NE(newLog().find("---NYX_GetImage Buffer allocated externally: Please call NYX_GetImageEx!\r\n"),
              std::string::npos);

    ASSERT_EQ(NYX_GetImageEx(ph(), 1, 0, 0, nr, kWidth, kHeight, 14), 0u);
    auto sent = imagesSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(matchesPattern(b, sent[0].imageNumber));
    EXPECT_EQ(record(nr).dwImageSize, kImageBytes);
    EXPECT_NE(newLog().find("NYX_GetImage Handle:"), std::string::npos);

    // a run of four live images, one after the other in the buffer
    sim()->clearTranscript();
    ASSERT_EQ(NYX_GetImage(ph(), 1, 0, 3, nr), 0u);
    sent = imagesSent();
    ASSERT_EQ(sent.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(matchesPattern(b + i * kWidth * kHeight, sent[i].imageNumber)) << i;
        if (i) {
            EXPECT_GT(sent[i].imageNumber, sent[i - 1].imageNumber);
        }
    }

    // five do not fit: refused before the library is asked
    sim()->clearTranscript();
    EXPECT_EQ(NYX_GetImage(ph(), 1, 0, 4, nr), NYX_ERROR_SDK_BUFFERSIZE);
    EXPECT_EQ(NYX_GetImage(ph(), 1, 3, 2, nr), NYX_ERROR_SDK_WRONGVALUE);
    for (WORD seg : {WORD(0), WORD(5)}) EXPECT_EQ(NYX_GetImage(ph(), seg, 0, 0, nr), NYX_ERROR_SDK_WRONGVALUE);
    EXPECT_EQ(NYX_GetImage(ph(), 1, 0, 0, 16), NYX_ERROR_SDK_BUFNR_RANGE);
    EXPECT_TRUE(imagesSent().empty());
    stopRecording();
    ASSERT_EQ(NYX_FreeBuffer(ph(), nr), 0u);
    nyx::os::freePages(mem, four);
}

TEST_F(BufferTest, CancelCompletesEveryQueuedBuffer) {
    // not recording: the buffers stay queued
    std::vector<SHORT> numbers;
    for (int i = 0; i < 3; ++i) numbers.push_back(allocate(kImageBytes));
    for (SHORT n : numbers) ASSERT_EQ(NYX_AddBuffer(ph(), 0, 0, n), 0u);
    int pending = 0;
    ASSERT_EQ(NYX_GetPendingBuffer(ph(), &pending), 0u);
    EXPECT_EQ(pending, 3);
    DWORD dll = 0, drv = 0;
    ASSERT_EQ(NYX_GetBufferStatus(ph(), numbers[1], &dll, &drv), 0u);
    EXPECT_EQ(dll & NYX_BUFFER_EVENT_SET, 0u);
    EXPECT_EQ(drv, 0x80342033u);  // queued

    // a queued buffer is neither freed nor re-allocated
    newLog();
    EXPECT_EQ(NYX_FreeBuffer(ph(), numbers[1]), NYX_ERROR_SDK_BUFFER_QUEUED);
    EXPECT_NE(newLog().find("---NYX_FreeBuffer Buffer is queued."), std::string::npos);
    SHORT re = numbers[2];
    WORD* rb = nullptr;
    HANDLE ignored = nullptr;
    EXPECT_EQ(NYX_AllocateBuffer(ph(), &re, 2 * kImageBytes, &rb, &ignored), NYX_ERROR_SDK_BUFFER_QUEUED);
    EXPECT_TRUE(nyx::sdk::bufferAvailable(cam(), numbers[1]));

    ASSERT_EQ(NYX_CancelImages(ph()), 0u);
    std::vector<NYX_Buflist> done;
    waitAll(ph(), numbers, done);
    for (const NYX_Buflist& e : done) EXPECT_EQ(e.dwStatusDrv, kCancelled);
    ASSERT_EQ(NYX_GetPendingBuffer(ph(), &pending), 0u);
    EXPECT_EQ(pending, 0);

    // freed after the cancel, while the camera goes on recording: nothing is
    // written into the released pages (the sanitizer build would catch it)
    for (SHORT n : numbers) ASSERT_EQ(NYX_FreeBuffer(ph(), n), 0u);
    startRecording();
    const SHORT live = allocate(kImageBytes);
    ASSERT_EQ(NYX_AddBuffer(ph(), 0, 0, live), 0u);
    waitAll(ph(), {live}, done);
    EXPECT_EQ(done[0].dwStatusDrv, 0u);
    EXPECT_EQ(imagesSent().size(), 1u);  // only the one live buffer got an image
    ASSERT_EQ(NYX_RemoveBuffer(ph()), 0u);
    stopRecording();
}

TEST_F(BufferTest, BufferDoneBeforeFreeIsReleasedWhileOthersWait) {
    const SHORT first = allocate(kImageBytes);
    const SHORT second = allocate(kImageBytes);
    startRecording();
    ASSERT_EQ(NYX_AddBuffer(ph(), 0, 0, first), 0u);
    std::vector<NYX_Buflist> done;
    waitAll(ph(), {first}, done);
    stopRecording();
    ASSERT_EQ(NYX_AddBuffer(ph(), 0, 0, second), 0u);  // stays queued
    EXPECT_EQ(NYX_FreeBuffer(ph(), first), 0u);        // its image is in: free to go
    EXPECT_EQ(NYX_FreeBuffer(ph(), second), NYX_ERROR_SDK_BUFFER_QUEUED);
    ASSERT_EQ(NYX_CancelImages(ph()), 0u);
    EXPECT_EQ(NYX_FreeBuffer(ph(), second), 0u);
}

TEST_F(BufferTest, MetadataOfAnImageInBothAlignments) {
    for (WORD alignment : {WORD(0), WORD(1)}) {
        SCOPED_TRACE(alignment);
        command(0x0A15, 7, alignment);  // SET_BIT_ALIGNMENT
        WORD cached = 9;
        ASSERT_EQ(NYX_GetBitAlignment(ph(), &cached), 0u);
        ASSERT_EQ(cached, alignment);
        metadata(true);
        const SHORT nr = allocate(kImageBytes);
        NYX_MetaData meta{};
        meta.wSize = sizeof meta;
        startRecording();
        ASSERT_EQ(NYX_AddBuffer(ph(), 0, 0, nr), 0u);
        std::vector<NYX_Buflist> done;
        waitAll(ph(), {nr}, done);
        stopRecording();
        ASSERT_EQ(done[0].dwStatusDrv, 0u);
        const auto sent = imagesSent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].height, kHeight + 1);  // one metadata line for 58 bytes
        EXPECT_TRUE(matchesPattern(record(nr).wBuf, sent[0].imageNumber));

        ASSERT_EQ(NYX_GetMetaData(ph(), nr, &meta), 0u);
        EXPECT_EQ(meta.wSize, 58);
        EXPECT_EQ(meta.wVersion, 0xC001);
        // the camera's data is handed on unchanged: its image counter in BCD
        uint32_t n = sent[0].imageNumber;
        for (int i = 0; i < 4; ++i, n /= 100) EXPECT_EQ(meta.bData[i], ((n % 100) / 10) << 4 | (n % 10));
        NYX_MetaData again{};
        again.wSize = sizeof again;
        ASSERT_EQ(NYX_GetMetaData(ph(), nr, &again), 0u);
        EXPECT_EQ(std::memcmp(&meta, &again, sizeof meta), 0);

        again.wSize = 60;
        EXPECT_EQ(NYX_GetMetaData(ph(), nr, &again), NYX_ERROR_SDK_STRUCTSIZE);
        ASSERT_EQ(NYX_FreeBuffer(ph(), nr), 0u);
        sim()->clearTranscript();
    }
    metadata(false);
    const SHORT off = allocate(kImageBytes);
    NYX_MetaData meta{};
    meta.wSize = sizeof meta;
    EXPECT_EQ(NYX_GetMetaData(ph(), off, &meta), NYX_ERROR_SDK_NOTAVAILABLE);
}

TEST_F(BufferTest, LyingMetadataBlockIsRefusedInsideTheBuffer) {
    metadata(true);
    const SHORT nr = allocate(kImageBytes);
    NYX_APIBuffer& r = record(nr);
    NYX_MetaData meta{};
    meta.wSize = sizeof meta;
    newLog();
    // no record behind the image: the block holds zeros
    EXPECT_EQ(NYX_GetMetaData(ph(), nr, &meta), NYX_ERROR_SDK_NOTAVAILABLE);
    EXPECT_NE(newLog().find("---NYX_GetMetaData Got zero length. Check availability\r\n"), std::string::npos);
    // a block that claims another size
    BYTE* block = reinterpret_cast<BYTE*>(r.wBuf) + r.dwImageSize;
    block[1] = 0x3B;
    EXPECT_EQ(NYX_GetMetaData(ph(), nr, &meta), NYX_ERROR_SDK_NOTAVAILABLE);
    // an image size that puts the block at or past the end of the buffer:
    // refused without reading there
    for (WORD lines : {WORD(kHeight + 1), WORD(kHeight * 100)}) {
        ASSERT_EQ(NYX_AddBufferEx(ph(), 0, 0, nr, kWidth, lines, 14), 0u);
        ASSERT_EQ(NYX_CancelImages(ph()), 0u);
        EXPECT_GT(r.dwImageSize + nyx::sdk::kMetadataBlockBytes, r.dwBufferSize);
        EXPECT_EQ(NYX_GetMetaData(ph(), nr, &meta), NYX_ERROR_SDK_BADMEMORY);
        EXPECT_NE(newLog().find("---NYX_GetMetaData Check pointer and/or buffer.\r\n"), std::string::npos);
    }
    EXPECT_EQ(NYX_GetMetaData(ph(), nr, nullptr), NYX_ERROR_SDK_BADMEMORY);
}

TEST(MetadataBlock, ExtractsBothPixelFormsAndRefusesOthers) {
    using nyx::sdk::extractMetadata;
    using nyx::sdk::MetadataResult;
    std::array<BYTE, nyx::sdk::kMetadataBlockBytes> high{}, low{};
    const BYTE record[8] = {0x3A, 0x00, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78};
    for (int i = 0; i < 8; ++i) {
        high[2 * i + 1] = record[i];
        low[2 * i] = record[i];
    }
    const BYTE want[8] = {0x3A, 0x00, 0x01, 0xC0, 0x12, 0x34, 0x56, 0x78};
    ASSERT_EQ(extractMetadata(high.data(), false), MetadataResult::Ok);
    EXPECT_EQ(std::memcmp(high.data(), want, 8), 0);
    ASSERT_EQ(extractMetadata(low.data(), true), MetadataResult::Ok);
    EXPECT_EQ(std::memcmp(low.data(), want, 8), 0);
    // extracted already: the same record again
    ASSERT_EQ(extractMetadata(high.data(), true), MetadataResult::Ok);
    EXPECT_EQ(std::memcmp(high.data(), want, 8), 0);
    // the low-byte form is not taken for the high-byte form
    std::array<BYTE, nyx::sdk::kMetadataBlockBytes> lowOnly{};
    for (int i = 0; i < 8; ++i) lowOnly[2 * i] = record[i];
    lowOnly[0] = 0x3B;
    EXPECT_EQ(extractMetadata(lowOnly.data(), true), MetadataResult::NoRecord);
    std::array<BYTE, nyx::sdk::kMetadataBlockBytes> zero{};
    EXPECT_EQ(extractMetadata(zero.data(), false), MetadataResult::NoRecord);
}
