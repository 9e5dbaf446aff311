// Multi-image writer throughput against the limit that matters: plain
// write() of the same bytes into the same folder, and libtiff writing the
// same frames. Frames of a 2560 x 2160 16-bit camera (11 MB). Also the
// producer's time per SaveImage call, paced at 100 frames/s, and a
// recording that switches series files every few frames.
//
// Files go to $NYX_BENCH_DIR (default: a folder below the temp folder) and
// are removed after every iteration. Each timed run ends with the folder's
// file system synced: the rates are those of data on the disk.
#include "formats/mmfilesaver.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 2560, kHeight = 2160;
constexpr std::size_t kFrameBytes = std::size_t(kWidth) * kHeight * 2;
constexpr int kFrames = 48;  // per iteration, about 530 MB
using Clock = std::chrono::steady_clock;

const std::string& benchDir() {
    static const std::string dir = [] {
        const char* env = std::getenv("NYX_BENCH_DIR");
        std::filesystem::path p = env && *env ? std::filesystem::path(env)
                                              : std::filesystem::temp_directory_path() / "nyx_bench_mmfile";
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return dir;
}

const std::vector<std::uint16_t>& frame() {
    static const std::vector<std::uint16_t> f = [] {
        std::vector<std::uint16_t> v(kFrameBytes / 2);
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint16_t>(i * 2654435761u >> 16);
        return v;
    }();
    return f;
}

void removeFiles() {
    for (const auto& e : std::filesystem::directory_iterator(benchDir())) std::filesystem::remove(e.path());
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Every run ends with its data on the disk, so the page cache neither
// flatters one writer nor leaves its write-back to the next.
void syncFolder() {
    const int fd = ::open(benchDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

void BM_PlainWrite(benchmark::State& state) {
    const auto& f = frame();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int fd = ::open((benchDir() + "/plain.raw").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            state.SkipWithError("cannot create file");
            break;
        }
        for (int k = 0; k < kFrames; ++k) {
            const auto* p = reinterpret_cast<const char*>(f.data());
            std::size_t left = kFrameBytes;
            while (left > 0) {
                const ssize_t w = ::write(fd, p, left);
                if (w <= 0) break;
                p += w;
                left -= static_cast<std::size_t>(w);
            }
        }
        ::close(fd);
        syncFolder();
        state.SetIterationTime(seconds(Clock::now() - t0));
        removeFiles();
        syncFolder();
    }
    state.SetBytesProcessed(state.iterations() * kFrames * std::int64_t(kFrameBytes));
}

void BM_LibTiff(benchmark::State& state) {
    const auto& f = frame();
    TIFFSetWarningHandler(nullptr);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        TIFF* tif = TIFFOpen((benchDir() + "/libtiff.tif").c_str(), "w");
        if (!tif) {
            state.SkipWithError("cannot create file");
            break;
        }
        for (int k = 0; k < kFrames; ++k) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
            TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint16_t*>(f.data()), static_cast<tmsize_t>(kFrameBytes));
            TIFFWriteDirectory(tif);
        }
        TIFFClose(tif);
        syncFolder();
        state.SetIterationTime(seconds(Clock::now() - t0));
        removeFiles();
        syncFolder();
    }
    state.SetBytesProcessed(state.iterations() * kFrames * std::int64_t(kFrameBytes));
}

// The saver at full speed (the producer blocks only for a free slot);
// range(0): file type, range(1): frames per series file (0 = one file),
// range(2): frames per second to pace the producer at (0 = unpaced).
void BM_Saver(benchmark::State& state) {
    const auto& f = frame();
    const int type = static_cast<int>(state.range(0));
    const int perFile = static_cast<int>(state.range(1));
    const int fps = static_cast<int>(state.range(2));
    std::vector<double> latency;
    for (auto _ : state) {
        CMMFileInfo info;
        info.strFileName = benchDir() + (type == CMMFileInfo::TypeBigTif ? "/saver.nyxraw" : "/saver.tif");
        info.iWidth = kWidth;
        info.iHeight = kHeight;
        info.iBits = 16;
        info.iImageBytes = static_cast<std::int32_t>(kFrameBytes);
        info.iMetaDataSize = 896;
        info.iSlotCount = 10;
        info.iFileType = type;
        info.iOverwrite = 1;
        info.iThreadPriority = THREAD_PRIORITY_ABOVE_NORMAL;
        if (perFile > 0) {
            const std::int64_t limit = std::int64_t(perFile) * (kFrameBytes + 1100) + 1000;
            info.iSizeLimitTif = static_cast<std::int32_t>(std::min<std::int64_t>(limit, 0x7FCFFFFF));
            info.llSizeLimitBigTif = limit;
        }
        std::vector<std::uint8_t> meta(896, 7);
        // Sustained writing: the ring is set up once per recording, so
        // opening (slot allocation, the first file) is not timed.
        CMMFileSaver saver;
        if (saver.Open(info) != 0) {
            state.SkipWithError("cannot open the saver");
            break;
        }
        const auto t0 = Clock::now();
        auto next = t0;
        for (int k = 0; k < kFrames; ++k) {
            if (fps > 0) {
                next += std::chrono::microseconds(1000000 / fps);
                std::this_thread::sleep_until(next);
            }
            std::uint16_t* p = const_cast<std::uint16_t*>(f.data());
            const auto c0 = Clock::now();
            if (saver.SaveImage(&p, 1, 1, meta.data(), 896, nullptr) != 0) {
                state.SkipWithError("SaveImage failed");
                break;
            }
            latency.push_back(seconds(Clock::now() - c0) * 1e3);
        }
        if (saver.Close(1) != 0) state.SkipWithError("Close failed");
        syncFolder();
        state.SetIterationTime(seconds(Clock::now() - t0));
        removeFiles();
        syncFolder();
    }
    state.SetBytesProcessed(state.iterations() * kFrames * std::int64_t(kFrameBytes));
    if (!latency.empty()) {
        std::sort(latency.begin(), latency.end());
        double sum = 0;
        for (double v : latency) sum += v;
        state.counters["save_ms_mean"] = sum / double(latency.size());
        state.counters["save_ms_p50"] = latency[latency.size() / 2];
        state.counters["save_ms_p99"] = latency[std::min(latency.size() - 1, latency.size() * 99 / 100)];
        state.counters["save_ms_max"] = latency.back();
    }
}

}  // namespace

BENCHMARK(BM_PlainWrite)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibTiff)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Saver)
    ->ArgNames({"type", "perFile", "fps"})
    ->Args({CMMFileInfo::TypeTif, 0, 0})
    ->Args({CMMFileInfo::TypeBigTif, 0, 0})
    ->Args({CMMFileInfo::TypeTif, 12, 0})     // a series switch every 12 frames
    ->Args({CMMFileInfo::TypeTif, 0, 100})    // paced: the producer's cost per frame
    ->Args({CMMFileInfo::TypeTif, 12, 100})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
