// Direct recording to disk through SaveDirectImage and the start
// preparation, and image files as the recorder's source.
#include "files_fixture.h"
#include "formats/mmfilesaver.h"
#include "os/prompt.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

using namespace filestest;

namespace {

using Direct = FilesFixture;

// Starts a direct recording of n images (as the camera classes do: the
// start preparation, then one SaveDirectImage per image); the results.
std::vector<int> Record(FileCam& cam, const std::string& name, int n, int type, int option) {
    cam.InitDirectRecord(name, n, type, 4, option);
    cam.PrepareStart(0x80 | 0x10 | 0x8000, 0, 0, -1);
    std::vector<int> results;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < cam.iActWidth * cam.iActHeight; ++k)
            cam.stActImage.pixels[k] = static_cast<std::uint16_t>(i * 100 + k);
        results.push_back(cam.SaveDirectImage("/nonexistent", 1));
    }
    return results;
}

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Direct, RecordingTable) {
    struct Case {
        const char* name;
        int type, option;
        std::uint8_t six;
        std::vector<std::string> files;
        std::vector<int> results;
    } cases[] = {
        {"run.tif", 3, 0, 0, {"run.tif"}, {0, 0, 2}},
        {"run.tif", 3, 2, 0, {"run_0001.tif", "run_0002.tif", "run_0003.tif"}, {0, 0, 2}},
        {"run.tif", 3, 2, 1, {"run_000001.tif", "run_000002.tif", "run_000003.tif"}, {0, 0, 2}},
        {"run.tif", 13, 0, 0, {"run_0001.b16", "run_0002.b16", "run_0003.b16"}, {0, 0, 2}},
        {"run.tif", 2, 0, 0, {"run_0001.fts", "run_0002.fts", "run_0003.fts"}, {0, 0, 2}},
        {"run.avi", 7, 0, 0, {}, {0, 0, 2}},
        {"run.mpg", 8, 0, 0, {}, {0, 0, 2}},
        {"run.wmv", 11, 0, 0, {}, {0, 0, 2}},
        {"run", 3, 0, 0, {"run.tif"}, {0, 0, 2}},
        {"run.nyxraw", 12, 0, 0, {"run.nyxraw"}, {0, 0, 2}},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string folder = dir + "/case" + std::to_string(i++);
        std::filesystem::create_directories(folder);
        cam = std::make_unique<FileCam>();
        cam->Fill(16, 8, [](int, int) { return 0; });
        cam->bSixDigits = c.six;
        // The recorder's ring with room for the images.
        std::vector<std::uint16_t> block(4096 * 4);
        ASSERT_EQ(cam->SetupRecorder(block.data(), 4, 0, 3, 0), 0);
        EXPECT_EQ(Record(*cam, folder + "/" + c.name, 3, c.type, c.option), c.results) << c.name << " " << c.type;
        EXPECT_EQ(Listing(folder), c.files) << c.name << " " << c.type;
        EXPECT_EQ(cam->iRecImageCount, 3);
        if (c.type == 3 && c.option == 2) {
            const RecorderDesc& active = cam->stRecDesc[REC_DESC_ACTIVE];
            ASSERT_NE(active.pFileNames, nullptr);
            for (int k = 0; k < 3; ++k) EXPECT_EQ(std::string(active.pFileNames[k]), folder + "/" + c.files[k]);
        }
        if (c.files.size() == 1) {
            int status = -1;
            const std::string out =
                py("t = tifffile.TiffFile('" + folder + "/" + c.files[0] +
                       "')\nprint(t.is_bigtiff, len(t.pages), [int(p.asarray()[0,1]) for p in t.pages])\n",
                   &status);
            EXPECT_EQ(status, 0) << out;
            EXPECT_EQ(out, std::string(c.type == 12 ? "True" : "False") + " 3 [1, 101, 201]\n") << c.name;
        }
    }
}

TEST_F(Direct, StartDeletesOnlyTheEarlierSeries) {
    for (const char* name : {"run.tif", "run@0001.tif", "run@0002.tif", "runX@123.tif", "run@note.tif"})
        nyx::test::writeFile(dir + "/" + name, "old");
    cam->Fill(16, 8, [](int, int) { return 1; });
    std::vector<std::uint16_t> block(4096 * 2);
    ASSERT_EQ(cam->SetupRecorder(block.data(), 2, 0, 1, 0), 0);
    EXPECT_EQ(Record(*cam, dir + "/run.tif", 2, 3, 0), (std::vector<int>{0, 2}));
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"run.tif", "run@note.tif", "runX@123.tif"}));
}

TEST_F(Direct, AFileThatCannotBeWrittenOnTheThreadIsLoggedNotShown) {
    cam->Fill(16, 8, [](int, int) { return 1; });
    std::vector<std::uint16_t> block(4096 * 2);
    ASSERT_EQ(cam->SetupRecorder(block.data(), 2, 0, 1, 0), 0);
    int boxes = 0;
    auto previous = nyx::os::setPromptHandler([&](const nyx::os::PromptRequest&) {
        ++boxes;
        return nyx::os::PromptAnswer{nyx::os::IDOK};
    });
    std::vector<int> results;
    std::thread worker([&] { results = Record(*cam, dir + "/missing/run.b16", 2, 1, 0); });
    worker.join();
    nyx::os::setPromptHandler(previous);
    // The files are written behind the thread: the failure of the first
    // comes back from the next call, here the last, which waits for the
    // writer; no file counts as saved.
    EXPECT_EQ(results, (std::vector<int>{0, static_cast<int>(0x80104002u)}));
    EXPECT_EQ(boxes, 0);
    EXPECT_NE(log().find("run_0001.b16 not written"), std::string::npos) << log();
    EXPECT_EQ(log().find("run_0002.b16"), std::string::npos) << log();
    EXPECT_EQ(cam->iRecImageCount, 0);

    // A multi-image file that fails: the log line, the name cleared.
    CKamBase::SetFreeSpaceSource([](const std::string&) { return std::int64_t(0); });
    cam->InitDirectRecord(dir + "/full.tif", 2, 3, 4, 0);
    cam->PrepareStart(0x80 | 0x10 | 0x8000, 0, 0, -1);
    EXPECT_EQ(cam->SaveDirectImage("/tmp", 1), static_cast<int>(0x80104008u));
    EXPECT_NE(log().find("Buffer is full, while writing to multi-tiff.\r\n"), std::string::npos);
    EXPECT_EQ(cam->stRecDesc[REC_DESC_ACTIVE].szSourceFile[0], '\0');
    EXPECT_FALSE(exists(dir + "/full.tif"));
}

// Every form that goes to the writer thread writes the bytes the synchronous
// save writes of the same image, although the acquisition has changed the
// image (and its display bitmap) before the writer gets to it.
TEST_F(Direct, QueuedFilesHoldTheBytesOfTheSynchronousSave) {
    struct Case {
        int type;
        const char* ext;
        int rotate;  // the display turned: the bitmap is h x w
        int doubleImage;
    } const cases[] = {{1, ".b16", 0, 0}, {2, ".fts", 0, 0}, {3, ".tif", 0, 0}, {4, ".tif", 0, 0},
                       {5, ".bmp", 0, 0}, {4, ".tif", 1, 0}, {5, ".bmp", 1, 0}, {5, ".bmp", 0, 1}};
    std::atomic<bool> hold{true};
    CMMFileSaver::SetWriteGateForTest([&hold] {
        while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    struct Ungate {
        ~Ungate() { CMMFileSaver::SetWriteGateForTest(nullptr); }
    } ungate;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " rotated " + std::to_string(c.rotate) + " double " +
                     std::to_string(c.doubleImage));
        const std::string folder = dir + "/q" + std::to_string(n++);
        std::filesystem::create_directories(folder + "/ref");
        cam = std::make_unique<FileCam>();
        cam->iBitDepth = 14;
        cam->iAlignUpper = 1;  // FITS and TIFF store it shifted
        cam->Fill(10, 6, [](int, int) { return 0; });  // bitmap rows of 10 bytes padded to 12
        cam->bRotLeft = static_cast<std::uint8_t>(c.rotate);
        cam->bDoubleImage = static_cast<std::uint8_t>(c.doubleImage);
        cam->MakeBitmaps();
        std::vector<std::uint16_t> block(4096 * 4);
        ASSERT_EQ(cam->SetupRecorder(block.data(), 4, 0, 3, 0), 0);
        cam->InitDirectRecord(folder + "/run" + c.ext, 3, c.type, 4, c.type == 3 ? 2 : 0);  // 3: single TIFFs
        cam->PrepareStart(0x80 | 0x10 | 0x8000, 0, 0, -1);
        const std::size_t bitmapBytes = static_cast<std::size_t>(cam->hDibBW->stride()) * cam->hDibBW->height();
        std::vector<int> results;
        for (int i = 0; i < 3; ++i) {
            cam->Fill(10, 6, [i](int x, int y) { return 1000 * (i + 1) + 37 * y + x; });
            for (std::size_t k = 0; k < bitmapBytes; ++k) cam->pBitsBW[k] = static_cast<std::uint8_t>(40 * i + k);
            for (std::size_t k = 0; k < 12 * 3; ++k) {
                cam->pBitsBWA[k] = static_cast<std::uint8_t>(200 - i);
                cam->pBitsBWB[k] = static_cast<std::uint8_t>(20 + i);
            }
            // the synchronous save of this image first, as the reference
            const std::string ref = folder + "/ref/" + std::to_string(i + 1) + c.ext;
            ASSERT_EQ(cam->SaveImage(c.type, 0, 0, ref, 0), 0);
            if (i == 2) hold = false;  // the last image waits for the writer
            results.push_back(cam->SaveDirectImage("/nonexistent", 1));
        }
        hold = true;
        EXPECT_EQ(results, (std::vector<int>{0, 0, 2}));
        EXPECT_EQ(cam->iRecImageCount, 3);
        for (int i = 1; i <= 3; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/run_%04d%s", i, c.ext);
            // A FITS header dates its file when it is written: the queued file may be a second younger.
            const auto undated = [](std::string bytes) {
                const std::size_t at = bytes.find("DATE    = '");
                if (at != std::string::npos && at % 80 == 0 && at + 30 <= bytes.size()) bytes.replace(at + 11, 19, 19, '-');
                return bytes;
            };
            const std::string made = nyx::test::readFile(folder + name);
            EXPECT_FALSE(made.empty()) << name;
            EXPECT_TRUE(undated(made) == undated(nyx::test::readFile(folder + "/ref/" + std::to_string(i) + c.ext)))
                << name;
        }
        // one fresh display conversion per image for the 8-bit exports (and one per reference save)
        EXPECT_EQ(cam->Calls("ConvertImage").size(), c.type >= 4 ? 6u : 0u);
    }
}

// A file of any queued form that cannot be written: the two lines the
// synchronous save logged, no box, the run's error from the next call, and
// no file counted.
TEST_F(Direct, AFailedFileOfEveryQueuedFormEndsTheRun) {
    int boxes = 0;
    auto previous = nyx::os::setPromptHandler([&](const nyx::os::PromptRequest&) {
        ++boxes;
        return nyx::os::PromptAnswer{nyx::os::IDOK};
    });
    for (const auto& form : std::vector<std::pair<int, std::string>>{{2, ".fts"}, {4, ".tif"}, {5, ".bmp"}}) {
        const int type = form.first;
        const std::string& ext = form.second;
        SCOPED_TRACE(ext);
        g_LogFile.Recreate();
        cam = std::make_unique<FileCam>();
        cam->Fill(16, 8, [](int x, int) { return x; });
        cam->MakeBitmaps();
        std::vector<std::uint16_t> block(4096 * 2);
        ASSERT_EQ(cam->SetupRecorder(block.data(), 2, 0, 1, 0), 0);
        std::vector<int> results;
        std::thread worker([&] { results = Record(*cam, dir + "/missing/run" + ext, 2, type, 0); });
        worker.join();
        EXPECT_EQ(results, (std::vector<int>{0, static_cast<int>(0x80104002u)}));
        EXPECT_NE(log().find("Error saving file!! 0xA0104004 " + dir + "/missing/run_0001" + ext + "\r\n"),
                  std::string::npos) << log();
        EXPECT_NE(log().find("Direct recording: " + dir + "/missing/run_0001" + ext + " not written (0xA0104004).\r\n"),
                  std::string::npos) << log();
        EXPECT_EQ(log().find("run_0002"), std::string::npos) << log();
        EXPECT_EQ(cam->iRecImageCount, 0);
    }
    nyx::os::setPromptHandler(previous);
    EXPECT_EQ(boxes, 0);
}

using FileSource = FilesFixture;

TEST_F(FileSource, ListsAndMultiImageFilesBecomeTheRecorder) {
    cam->Fill(16, 8, [](int, int) { return 0; });
    std::vector<std::uint16_t> block(4096 * 2);
    ASSERT_EQ(cam->SetupRecorder(block.data(), 2, 0, 1, 0), 0);
    const RecorderDesc ring = cam->stRecDesc[REC_DESC_RING];

    // Three b16 files, one TIFF file in a folder named b16data.
    std::filesystem::create_directories(dir + "/b16data");
    std::vector<char> names(4 * RecorderDesc::kFileNameSize, 0);
    for (int i = 0; i < 3; ++i) {
        cam->Fill(16, 8, [i](int x, int) { return 10 * i + x; });
        const std::string n = dir + "/img" + std::to_string(i) + ".B16";
        ASSERT_EQ(cam->SaveImage(1, 0, 0, n, 0), 0);
        std::snprintf(&names[i * RecorderDesc::kFileNameSize], RecorderDesc::kFileNameSize, "%s", n.c_str());
    }
    const std::string tif = dir + "/b16data/img.tif";
    cam->Fill(16, 8, [](int x, int) { return 500 + x; });
    ASSERT_EQ(cam->SaveImage(3, 0, 0, tif, 0), 0);
    std::snprintf(&names[3 * RecorderDesc::kFileNameSize], RecorderDesc::kFileNameSize, "%s", tif.c_str());

    cam->Fill(16, 8, [](int, int) { return 0; });
    ASSERT_EQ(cam->SetRecorderFiles(names.data(), 4, 1, 0), 0);
    EXPECT_EQ(cam->stRecDesc[REC_DESC_FILES].iSourceType, 1);
    EXPECT_EQ(cam->stRecDesc[REC_DESC_ACTIVE].iEntryCount, 4);
    EXPECT_EQ(cam->stRecDesc[REC_DESC_ACTIVE].iLastValid, 3);
    EXPECT_EQ(cam->Pixel(3, 0), 3);
    EXPECT_EQ(cam->SetActImage(2, 0), 2);
    EXPECT_EQ(cam->Pixel(3, 0), 23);
    EXPECT_EQ(cam->GetRecorderImage(3, 16 * 8 * 2, 0), 0) << "TIFF by its extension";
    EXPECT_EQ(cam->Pixel(3, 0), 503);

    // A list whose first name is a TIFF in the b16 folder loads as TIFF.
    std::vector<char> one(RecorderDesc::kFileNameSize, 0);
    std::snprintf(one.data(), one.size(), "%s", tif.c_str());
    ASSERT_EQ(cam->SetRecorderFiles(one.data(), 1, 1, 0), 0);
    EXPECT_EQ(cam->stRecDesc[REC_DESC_FILES].iSourceType, 3);

    // A multi-image file: its images through the file source.
    const std::string multi = dir + "/seq.tif";
    for (int i = 0; i < 3; ++i) {
        cam->Fill(16, 8, [i](int x, int) { return 1000 * i + x; });
        ASSERT_EQ(cam->SaveMulti(multi, 3, i < 2 ? 0x4 : 0, 0, 1, 2), 0);
    }
    ASSERT_EQ(cam->SetRecorderFiles(multi.c_str(), 0, 0, 3), 0);
    EXPECT_EQ(cam->stRecDesc[REC_DESC_ACTIVE].iEntryCount, 3);
    EXPECT_EQ(cam->Pixel(5, 0), 5);
    EXPECT_EQ(cam->GetRecorderImage(2, 16 * 8 * 2, 0), 0);
    EXPECT_EQ(cam->Pixel(5, 0), 2005);

    // An unreadable name: the memory ring comes back with the reader's error.
    std::snprintf(one.data(), one.size(), "%s", (dir + "/absent.b16").c_str());
    EXPECT_EQ(cam->SetRecorderFiles(one.data(), 1, 1, 0), static_cast<int>(0xA0104004u));
    const RecorderDesc& active = cam->stRecDesc[REC_DESC_ACTIVE];
    EXPECT_EQ(active.ppEntries, ring.ppEntries);
    EXPECT_EQ(active.iEntryCount, ring.iEntryCount);
    EXPECT_EQ(active.pFileNames, nullptr);
    EXPECT_EQ(active.szSourceFile[0], '\0');
    EXPECT_EQ(cam->SetRecorderFiles((dir + "/absent.tif").c_str(), 0, 0, 3), static_cast<int>(0xA0104004u));
    EXPECT_EQ(cam->stRecDesc[REC_DESC_ACTIVE].ppEntries, ring.ppEntries);
    // Null restores the ring too.
    ASSERT_EQ(cam->SetRecorderFiles(multi.c_str(), 0, 0, 3), 0);
    ASSERT_EQ(cam->SetRecorderFiles(nullptr, 0, 0, 0), 0);
    EXPECT_EQ(cam->stRecDesc[REC_DESC_ACTIVE].ppEntries, ring.ppEntries);
    EXPECT_EQ(cam->stRecDesc[REC_DESC_ACTIVE].szSourceFile[0], '\0');
}

}  // namespace
