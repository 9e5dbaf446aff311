// The asynchronous writer: ring of slots (full ring, waiting, dropping,
// direct slots), refused arguments, and errors of the writer thread that
// reach the producer at once while the file stays readable.
#include "mm_test_util.h"

#include "formats/slotcopy.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>

using namespace fmt_test;
using namespace mm_test;

namespace {

// Holds the writer thread before each image while closed.
class Gate {
public:
    Gate() {
        CMMFileSaver::SetWriteGateForTest([this] {
            std::unique_lock<std::mutex> l(m_);
            ++arrived_;
            cv_.notify_all();
            cv_.wait(l, [this] { return open_; });
        });
    }
    ~Gate() {
        release();
        CMMFileSaver::SetWriteGateForTest(nullptr);
    }
    void close() {
        std::lock_guard<std::mutex> l(m_);
        open_ = false;
    }
    void release() {
        std::lock_guard<std::mutex> l(m_);
        open_ = true;
        cv_.notify_all();
    }
    void waitArrived(int n) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return arrived_ >= n; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = true;
    int arrived_ = 0;
};

class MMSaver : public ::testing::Test {
protected:
    void SetUp() override { dir_ = nyx::test::makeTempDir("mms"); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::int32_t save(CMMFileSaver& s, int k, int wait, int* queued = nullptr, std::uint32_t metaLen = 896) {
        px_ = image16(w_, h_, k);
        meta_ = metaBlock(metaLen, k);
        std::uint16_t* p = px_.data();
        return s.SaveImage(&p, wait, 1, meta_.data(), metaLen, queued);
    }
    const int w_ = 8, h_ = 4;
    std::vector<std::uint16_t> px_;
    std::vector<std::uint8_t> meta_;
    std::string dir_;
};

}  // namespace

TEST(MMFileBasics, ErrorTextsAndSettings) {
    const std::pair<std::uint32_t, const char*> texts[] = {
        {1, "Cannot open file!"}, {2, "File allready exists!"}, {9, "Invalid file!"},
        {11, "No valid value for bitcount!"}, {22, "Disc is full!"}, {24, "Waiting was unsuccesfully!"},
        {26, "Cannot write to file!"}, {27, "Cannote read from file"}, {31, "Image buffer to small"},
        {42, "Function not implemented!"}, {34, "Unknown Error!"}, {0, "Unknown Error!"}, {10, "Unknown Error!"}};
    for (const auto& [n, text] : texts) EXPECT_STREQ(MMFileErrorText(n), text) << n;

    CMMFileInfo info;
    EXPECT_EQ(info.iBits, 16);
    EXPECT_EQ(info.iSlotCount, 10);
    EXPECT_EQ(info.iMetaDataSize, 1024);
    EXPECT_EQ(info.iWithMetaData, 1);
    EXPECT_EQ(info.iSizeLimitTif, 2144337919);
    EXPECT_EQ(info.llSizeLimitBigTif, 2199023255552LL);
    info.strText = "kept";
    info.iImageBytes = 77;
    info.iFileType = 2;
    info.Init();
    EXPECT_EQ(info.strText, "kept");
    EXPECT_EQ(info.iImageBytes, 77);
    EXPECT_EQ(info.iBits, 0);
    EXPECT_EQ(info.iSlotCount, 0);
    EXPECT_EQ(info.iWithMetaData, 0);
    EXPECT_EQ(info.iFileType, 1);
    EXPECT_EQ(info.iCheckFreeSpace, 1);

    MMFileInfoRecord rec;
    rec.strFileName = "a.tif";
    rec.strText = "t";
    rec.iWidth = 3;
    rec.iHeight = 4;
    rec.iBits = 48;
    rec.iMetaDataSize = 896;
    info.FromRecord(rec);
    const MMFileInfoRecord back = info.ToRecord();
    EXPECT_EQ(back.strFileName, "a.tif");
    EXPECT_EQ(back.iWidth * back.iHeight * back.iBits, 3 * 4 * 48);
    EXPECT_EQ(back.iMetaDataSize, 896);
    EXPECT_EQ(back.iImageCount, 0);
    EXPECT_EQ(info.strText, "t");
}

TEST_F(MMSaver, RefusedSettingsAndArguments) {
    CMMFileSaver s;
    CMMFileInfo info = info16(path("a.tif"), w_, h_);
    info.iBits = 12;
    EXPECT_EQ(s.Open(info), MMFILE_BITCOUNT);
    EXPECT_EQ(s.IsOpen(), 0);
    EXPECT_FALSE(exists(path("a.tif")));
    info.iBits = 16;
    info.iFileType = 3;
    EXPECT_EQ(s.Open(info), MMFILE_UNKNOWN_FORMAT);
    EXPECT_EQ(save(s, 0, 1), MMFILE_NOT_OPEN);

    info.iFileType = 1;
    ASSERT_EQ(s.Open(info), 0);
    EXPECT_EQ(save(s, 0, 1, nullptr, 896), 0);        // the largest block allowed
    EXPECT_EQ(save(s, 1, 1, nullptr, 897), MMFILE_INFO_SIZE);
    std::uint16_t* none = nullptr;
    EXPECT_EQ(s.SaveImage(&none, 1, 1, nullptr, 0, nullptr), MMFILE_MEMORY);
    EXPECT_EQ(s.Close(1), 0);
    CMMFileReader r;
    ASSERT_EQ(r.Open(path("a.tif")), 0);
    MMFileInfoRecord rec;
    ASSERT_EQ(r.GetFileInfo(&rec), 0);
    EXPECT_EQ(rec.iImageCount, 2);  // the refused image was not queued; the null one was

    // The converting copy of an unreadable source reports a memory fault.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    info.strFileName = path("b.tif");
    info.iFlipLines = 1;
    ASSERT_EQ(s.Open(info), 0);
    auto* p = static_cast<std::uint16_t*>(page);
    EXPECT_EQ(s.SaveImage(&p, 1, 1, nullptr, 0, nullptr), MMFILE_MEMORY);
    EXPECT_EQ(s.Close(1), 0);
    ::munmap(page, 4096);
}

TEST_F(MMSaver, FullRingWithoutWaitQueuesNothing) {
    Gate gate;
    gate.close();
    CMMFileSaver s;
    CMMFileInfo info = info16(path("ring.tif"), w_, h_);
    info.iSlotCount = 3;
    ASSERT_EQ(s.Open(info), 0);
    std::uint16_t *p0 = nullptr, *p1 = nullptr;
    s.GetSlotPointers(&p0, &p1);
    ASSERT_NE(p0, nullptr);
    ASSERT_NE(p1, nullptr);
    int queued = -1;
    ASSERT_EQ(save(s, 0, 0, &queued), 0);
    EXPECT_EQ(queued, 0);
    gate.waitArrived(1);  // the writer holds slot 0
    ASSERT_EQ(save(s, 1, 0, &queued), 0);
    EXPECT_EQ(queued, 1);
    ASSERT_EQ(save(s, 2, 0, &queued), 0);
    EXPECT_EQ(queued, 2);
    EXPECT_EQ(save(s, 3, 0), MMFILE_BUFFER_FULL);
    // Head on the last slot: the last and the first slot.
    std::uint16_t *a = nullptr, *b = nullptr;
    s.GetSlotPointers(&a, &b);
    EXPECT_EQ(b, p0);
    EXPECT_NE(a, p0);
    EXPECT_NE(a, p1);
    gate.release();
    ASSERT_EQ(s.Close(1), 0);
    expectRecording(path("ring.tif"), 3, w_, h_);
}

TEST_F(MMSaver, OneSlotWaitsForTheWriter) {
    Gate gate;
    gate.close();
    CMMFileSaver s;
    CMMFileInfo info = info16(path("one.tif"), w_, h_);
    info.iSlotCount = 1;
    ASSERT_EQ(s.Open(info), 0);
    ASSERT_EQ(save(s, 0, 1), 0);
    gate.waitArrived(1);
    EXPECT_EQ(save(s, 1, 0), MMFILE_BUFFER_FULL);
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        gate.release();
    });
    EXPECT_EQ(save(s, 1, 1), 0);  // woken when the slot is free
    opener.join();
    ASSERT_EQ(s.Close(1), 0);
    expectRecording(path("one.tif"), 2, w_, h_);
}

TEST_F(MMSaver, CloseWithoutWaitDropsTheQueue) {
    Gate gate;
    gate.close();
    CMMFileSaver s;
    ASSERT_EQ(s.Open(info16(path("drop.tif"), w_, h_)), 0);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(save(s, k, 1), 0);
    gate.waitArrived(1);
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        gate.release();
    });
    EXPECT_EQ(s.Close(0), 0);  // returns after the write under way
    opener.join();
    EXPECT_EQ(s.IsOpen(), 0);
    expectRecording(path("drop.tif"), 1, w_, h_);
}

TEST_F(MMSaver, CameraFillsSlotsDirectly) {
    CMMFileSaver s;
    CMMFileInfo info = info16(path("direct.tif"), w_, h_);
    ASSERT_EQ(s.Open(info), 0);
    std::uint16_t *first = nullptr, *second = nullptr;
    s.GetSlotPointers(&first, &second);
    const auto px = image16(w_, h_, 5);
    std::copy(px.begin(), px.end(), first);
    const auto meta = metaBlock(896, 5);
    std::uint16_t* next = nullptr;
    ASSERT_EQ(s.SaveImage(&next, 1, 2, meta.data(), 896, nullptr), 0);
    EXPECT_NE(next, nullptr);
    EXPECT_NE(next, first);
    EXPECT_NE(next, second);  // two slots further on
    ASSERT_EQ(s.Close(1), 0);
    expectRecording(path("direct.tif"), 1, w_, h_, 5);
}

TEST_F(MMSaver, ProducerThreadKeepsOrder) {
    CMMFileSaver s;
    CMMFileInfo info = info16(path("stream.tif"), w_, h_, CMMFileInfo::TypeBigTif);
    info.iSlotCount = 3;
    info.llSizeLimitBigTif = 40000;  // a few series switches under way
    ASSERT_EQ(s.Open(info), 0);
    std::atomic<int> failures{0};
    std::thread producer([&] {
        for (int k = 0; k < 300; ++k) {
            auto px = image16(w_, h_, k);
            auto meta = metaBlock(896, k);
            std::uint16_t* p = px.data();
            if (s.SaveImage(&p, 1, 1, meta.data(), 896, nullptr) != 0) ++failures;
        }
    });
    producer.join();
    EXPECT_EQ(failures, 0);
    ASSERT_EQ(s.Close(1), 0);
    EXPECT_TRUE(exists(path("stream@0001.tif")));
    expectRecording(path("stream.tif"), 300, w_, h_);
}

// A write that fails half-way (the file may grow no further, as on a full
// disk): the producer gets the writer's own error with its next call, not a
// time-out after minutes, and every image written before stays readable.
TEST_F(MMSaver, WriteErrorReachesTheCallerAtOnce) {
    const int w = 64, h = 64;
    const std::uint64_t image = w * h * 2 + 4 + 896, firstDir = 2 + 11 * 12 + 4;
    const std::uint64_t limit = 8 + image + firstDir + 10 * image + 8000;  // image 12 breaks off
    CMMFileSaver s;
    ASSERT_EQ(s.Open(info16(path("full.tif"), w, h)), 0);

    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::int32_t r = 0;
    int saved = 0;
    for (int k = 0; k < 200 && r == 0; ++k) {
        auto px = image16(w, h, k);
        auto meta = metaBlock(896, k);
        std::uint16_t* p = px.data();
        r = s.SaveImage(&p, 1, 1, meta.data(), 896, nullptr);
        if (r == 0) ++saved;
    }
    const std::int32_t closed = s.Close(1);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    // the file-size limit fails a write as a full disk does, and is told as one
    EXPECT_EQ(r, MMFILE_DISC_FULL);
    EXPECT_EQ(closed, MMFILE_DISC_FULL);
    EXPECT_GE(saved, 12);
    EXPECT_LE(saved, 12 + 4 + 1);  // the ring holds four more
    expectRecording(path("full.tif"), 11, w, h);
    if (haveTool("/usr/bin/tiffinfo")) {
        EXPECT_EQ(tiffinfoDirectories(path("full.tif")), 11);
    }
}

TEST_F(MMSaver, LowDiscSpaceStopsBeforeTheImage) {
    std::atomic<int> calls{0};
    std::string asked;
    std::mutex askedLock;
    CMMOutputTifFile::SetFreeSpaceQuery([&](const std::string& name) -> std::uint64_t {
        std::lock_guard<std::mutex> l(askedLock);
        asked = name;
        return ++calls <= 5 ? 1000000 : 100;  // little room: asked before every image
    });
    CMMFileSaver s;
    ASSERT_EQ(s.Open(info16(path("disc.tif"), w_, h_)), 0);
    std::int32_t r = 0;
    for (int k = 0; k < 50 && r == 0; ++k) r = save(s, k, 1);
    EXPECT_EQ(r, MMFILE_DISC_FULL);
    EXPECT_EQ(s.Close(1), MMFILE_DISC_FULL);
    CMMOutputTifFile::SetFreeSpaceQuery(nullptr);
    EXPECT_EQ(asked, path("disc.tif"));
    expectRecording(path("disc.tif"), 5, w_, h_);
}

// A file under way is kept from readers; once closed it opens.
TEST_F(MMSaver, ReaderWaitsForTheWriter) {
    CMMFileSaver s;
    ASSERT_EQ(s.Open(info16(path("busy.tif"), w_, h_)), 0);
    ASSERT_EQ(save(s, 0, 1), 0);
    CMMFileReader r;
    EXPECT_EQ(r.Open(path("busy.tif")), MMFILE_CANNOT_OPEN);
    EXPECT_FALSE(r.IsOpen());
    ASSERT_EQ(s.Close(1), 0);
    expectRecording(path("busy.tif"), 1, w_, h_);
}

// The slot copy streams past the caches above a size: every byte arrives,
// whatever the alignment of source and slot, and nothing beyond the slot is
// touched.
TEST(MMSlotCopy, CopiesEveryByteAtAnyAlignment) {
    struct Case {
        std::size_t dstOff, srcOff, n;
    };
    const Case cases[] = {
        {0, 0, 1000},              // below the streaming size
        {0, 0, 256 * 1024},        // page-aligned slot, whole blocks
        {0, 1, 256 * 1024 + 1},    // odd source, one byte behind the blocks
        {3, 5, 256 * 1024 + 63},   // slot not on a 16-byte boundary, 63 bytes behind
        {15, 0, 300000},
        {8, 7, (1u << 20) + 17},
    };
    constexpr std::size_t kGuard = 64;
    for (const Case& c : cases) {
        std::vector<std::uint8_t> src(c.srcOff + c.n), dst(kGuard + c.dstOff + c.n + kGuard, 0xA5);
        for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
        nyx::formats::CopyToSlot(dst.data() + kGuard + c.dstOff, src.data() + c.srcOff, c.n);
        SCOPED_TRACE(testing::Message() << "dst+" << c.dstOff << " src+" << c.srcOff << " n=" << c.n);
        EXPECT_TRUE(std::equal(src.begin() + std::ptrdiff_t(c.srcOff), src.end(),
                               dst.begin() + std::ptrdiff_t(kGuard + c.dstOff)));
        EXPECT_TRUE(std::all_of(dst.begin(), dst.begin() + std::ptrdiff_t(kGuard + c.dstOff),
                                [](std::uint8_t b) { return b == 0xA5; }));
        EXPECT_TRUE(std::all_of(dst.end() - std::ptrdiff_t(kGuard), dst.end(), [](std::uint8_t b) { return b == 0xA5; }));
    }
}

// Camera-sized images take the streaming copy into the slots (odd sizes: a
// tail behind the last whole block): the file holds them exactly, for our
// reader and for libtiff's.
TEST_F(MMSaver, LargeImagesArriveIntact) {
    const CMMFileInfo info = info16(path("large.tif"), 641, 479);
    ASSERT_EQ(writeRecording(info, 6), 0);
    expectRecording(info.strFileName, 6, 641, 479);
    EXPECT_EQ(tiffinfoDirectories(info.strFileName), 6);
}

// Images queued where they are (the caller keeps them until the close) make
// the same files, byte for byte, as copies do: TIFF and BigTIFF, with series
// switches on the way, the writer held so that the ring fills; an output that
// only takes whole slots gets the copy after all.
TEST_F(MMSaver, ImagesQueuedInPlaceMakeTheSameFilesAsCopies) {
    const int w = 33, h = 7, count = 12;
    std::vector<std::vector<std::uint16_t>> images;
    for (int k = 0; k < count; ++k) images.push_back(image16(w, h, k));
    for (const int type : {CMMFileInfo::TypeTif, CMMFileInfo::TypeBigTif}) {
        SCOPED_TRACE(type);
        CMMFileInfo copied = info16(path("copied_" + std::to_string(type) + ".tif"), w, h, type);
        copied.iSlotCount = 3;
        copied.iSizeLimitTif = 6000;
        copied.llSizeLimitBigTif = 6000;  // four images a file
        CMMFileInfo inPlace = copied;
        inPlace.strFileName = path("inplace_" + std::to_string(type) + ".tif");
        ASSERT_EQ(writeRecording(copied, count), 0);
        {
            Gate gate;
            gate.close();
            CMMFileSaver s;
            ASSERT_EQ(s.Open(inPlace, false), 0);
            std::thread release([&] {
                gate.waitArrived(1);
                gate.release();
            });
            for (int k = 0; k < count; ++k) {
                const auto meta = metaBlock(896, k);  // the block is copied: it may go at once
                ASSERT_EQ(s.SaveImageInPlace(images[k].data(), 1, meta.data(), 896), 0) << k;
            }
            release.join();
            ASSERT_EQ(s.Close(1), 0);
        }
        int files = 0;
        for (;; ++files) {
            const std::string suffix = files == 0 ? ".tif" : "@000" + std::to_string(files) + ".tif";
            const std::string a = nyx::test::readFile(path("copied_" + std::to_string(type) + suffix));
            if (a.empty()) break;
            EXPECT_TRUE(a == nyx::test::readFile(path("inplace_" + std::to_string(type) + suffix))) << suffix;
        }
        EXPECT_GE(files, 3);
        expectRecording(inPlace.strFileName, count, w, h);
    }

    // an output of whole slots
    struct Slots final : CMMOutputFile {
        std::vector<std::vector<std::uint8_t>>* got;
        int bytes;
        std::int32_t WriteImage(const std::uint8_t* slot) override {
            got->emplace_back(slot, slot + bytes + 4 + 896);
            return 0;
        }
    };
    std::vector<std::vector<std::uint8_t>> got;
    auto out = std::make_unique<Slots>();
    out->got = &got;
    out->bytes = w * h * 2;
    CMMFileSaver s;
    ASSERT_EQ(s.Open(info16(path("unused.tif"), w, h), std::move(out), false), 0);
    for (int k = 0; k < 2; ++k) {
        const auto meta = metaBlock(896, k);
        ASSERT_EQ(s.SaveImageInPlace(images[k].data(), 1, meta.data(), 896), 0);
    }
    ASSERT_EQ(s.Close(1), 0);
    ASSERT_EQ(got.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        std::vector<std::uint8_t> expected(reinterpret_cast<const std::uint8_t*>(images[k].data()),
                                           reinterpret_cast<const std::uint8_t*>(images[k].data()) + w * h * 2);
        expected.insert(expected.end(), {0x80, 0x03, 0, 0});
        const auto meta = metaBlock(896, k);
        expected.insert(expected.end(), meta.begin(), meta.end());
        EXPECT_EQ(got[k], expected) << k;
    }
}
