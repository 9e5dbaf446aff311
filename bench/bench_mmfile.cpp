// Multi-image writer throughput against the limit that matters: plain
// write() of the same frames into the same folder, and libtiff writing the
// same frames as a multi-page TIFF. Frames of a 2560 x 2160 16-bit camera
// (11 MB), 48 per run (about 530 MB).
//
// BM_Rounds: every round runs each writer once, in an order that rotates
// from round to round, in this one process; each run is timed from its first
// frame until its data are on the disk (fdatasync of every file it wrote).
// The counters are medians over the rounds: the rates (MB/s), and each
// writer's rate as a multiple of plain write() in the same round, so a load
// that comes and goes hits both sides of a ratio alike. Also the producer's
// time per SaveImage of the TIFF run (p50, p99), which at full speed includes
// waiting for a free slot.
// BM_Paced: the producer's time per SaveImage at a camera's frame rate, and
// that of a plain memcpy of one frame.
// BM_BigTiffSequence: a 1,000-frame recording as one BigTIFF file against write().
//
// Files go to $NYX_BENCH_DIR (default: a folder below the temp folder) and
// are removed after every run. $NYX_BENCH_ROUNDS sets the rounds (default 6).
#include "formats/mmfilesaver.h"
#include "os/thread.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 2560, kHeight = 2160;
constexpr std::size_t kFrameBytes = std::size_t(kWidth) * kHeight * 2;
constexpr int kFrames = 48;
constexpr std::uint32_t kMetaBytes = 896;
constexpr int kSeriesFrames = 12;  // frames per file of the series run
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

int rounds() {
    const char* env = std::getenv("NYX_BENCH_ROUNDS");
    const int n = env ? std::atoi(env) : 0;
    return n > 0 ? n : 6;
}

// The frames come from a ring of buffers, as a camera delivers them, so no
// writer reads one frame over and over from the processor's caches.
constexpr int kSources = 16;

const std::uint16_t* frame(int k) {
    static const std::vector<std::vector<std::uint16_t>> ring = [] {
        std::vector<std::vector<std::uint16_t>> r(kSources, std::vector<std::uint16_t>(kFrameBytes / 2));
        std::uint32_t x = 2463534242u;
        for (auto& f : r)
            for (auto& v : f) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                v = static_cast<std::uint16_t>(x);
            }
        return r;
    }();
    return ring[static_cast<std::size_t>(k % kSources)].data();
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, int p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(p) / 100)];
}

// Puts the data of every file in the folder on the disk: that is where a
// run ends. Only the files written, not the whole file system.
bool syncFiles() {
    bool ok = true;
    for (const auto& e : std::filesystem::directory_iterator(benchDir())) {
        const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fdatasync(fd) != 0) ok = false;
        if (fd >= 0) ::close(fd);
    }
    return ok;
}

void removeFiles() {
    for (const auto& e : std::filesystem::directory_iterator(benchDir())) std::filesystem::remove(e.path());
}

// One run of one writer: seconds from the first frame to the data on the
// disk, or a negative value when it failed.
double runPlainWrite(int frames = kFrames) {
    const int fd = ::open((benchDir() + "/plain.raw").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    const auto t0 = Clock::now();
    bool ok = true;
    for (int k = 0; k < frames && ok; ++k) {
        const auto* p = reinterpret_cast<const char*>(frame(k));
        std::size_t left = kFrameBytes;
        while (left > 0) {
            const ssize_t w = ::write(fd, p, left);
            if (w <= 0) {
                ok = false;
                break;
            }
            p += w;
            left -= static_cast<std::size_t>(w);
        }
    }
    ok = ::fdatasync(fd) == 0 && ok;
    const double t = seconds(Clock::now() - t0);
    ::close(fd);
    return ok ? t : -1;
}

double runLibTiff() {
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen((benchDir() + "/libtiff.tif").c_str(), "w");
    if (!tif) return -1;
    const auto t0 = Clock::now();
    bool ok = true;
    for (int k = 0; k < kFrames && ok; ++k) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
        ok = TIFFWriteEncodedStrip(tif, 0, const_cast<std::uint16_t*>(frame(k)),
                                   static_cast<tmsize_t>(kFrameBytes)) >= 0 &&
             TIFFWriteDirectory(tif) == 1;
    }
    ok = TIFFFlush(tif) == 1 && ::fdatasync(TIFFFileno(tif)) == 0 && ok;
    const double t = seconds(Clock::now() - t0);
    TIFFClose(tif);
    return ok ? t : -1;
}

// Our writer, unpaced (the producer blocks only for a free slot) or paced
// at fps; perFile > 0 continues the file as a series every perFile frames;
// priority: the writer thread's.
// latencyMs receives the producer's time of every SaveImage.
double runSaver(int type, int perFile, int fps, int priority, std::vector<double>* latencyMs, int frames = kFrames) {
    CMMFileInfo info;
    info.strFileName = benchDir() + (type == CMMFileInfo::TypeBigTif ? "/saver.nyxraw" : "/saver.tif");
    info.iWidth = kWidth;
    info.iHeight = kHeight;
    info.iBits = 16;
    info.iImageBytes = static_cast<std::int32_t>(kFrameBytes);
    info.iMetaDataSize = kMetaBytes;
    info.iSlotCount = 10;
    info.iFileType = type;
    info.iOverwrite = 1;
    info.iThreadPriority = priority;
    if (perFile > 0) {
        const std::int64_t limit = std::int64_t(perFile) * (kFrameBytes + 1100) + 1000;
        info.iSizeLimitTif = static_cast<std::int32_t>(std::min<std::int64_t>(limit, 0x7FCFFFFF));
        info.llSizeLimitBigTif = limit;
    }
    std::vector<std::uint8_t> meta(kMetaBytes, 7);
    // The ring is set up once per recording and the first file created
    // with it: not part of the sustained rate.
    CMMFileSaver saver;
    if (saver.Open(info) != 0) return -1;
    const auto t0 = Clock::now();
    auto next = t0;
    bool ok = true;
    for (int k = 0; k < frames && ok; ++k) {
        if (fps > 0) {
            next += std::chrono::microseconds(1000000 / fps);
            std::this_thread::sleep_until(next);
        }
        std::uint16_t* p = const_cast<std::uint16_t*>(frame(k));
        const auto c0 = Clock::now();
        ok = saver.SaveImage(&p, 1, 1, meta.data(), kMetaBytes, nullptr) == 0;
        if (latencyMs) latencyMs->push_back(seconds(Clock::now() - c0) * 1e3);
    }
    ok = saver.Close(1) == 0 && ok;
    ok = syncFiles() && ok;
    const double t = seconds(Clock::now() - t0);
    return ok ? t : -1;
}

struct Writer {
    const char* name;
    std::function<double(std::vector<double>*)> run;
};

// The writer thread runs at the priority of the thread that calls write()
// or libtiff: on a loaded machine a higher one would win its rate from the
// other processes, not from the way it writes. (Started under `nice -n -15`
// the whole benchmark runs ahead of the machine's other work.)
int samePriority() {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0) {
        for (int level : {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
                          THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                          THREAD_PRIORITY_TIME_CRITICAL})
            if (nyx::os::niceForPriority(level) == nice) return level;
    }
    return THREAD_PRIORITY_NORMAL;
}
const int kPriority = samePriority();

constexpr std::size_t kTiff = 2;  // the writer whose producer times are reported

const std::array<Writer, 5>& writers() {
    static const std::array<Writer, 5> w{{
        {"write", [](std::vector<double>*) { return runPlainWrite(); }},
        {"libtiff", [](std::vector<double>*) { return runLibTiff(); }},
        {"tiff", [](std::vector<double>* l) { return runSaver(CMMFileInfo::TypeTif, 0, 0, kPriority, l); }},
        {"bigtiff", [](std::vector<double>*) { return runSaver(CMMFileInfo::TypeBigTif, 0, 0, kPriority, nullptr); }},
        {"series",
         [](std::vector<double>*) { return runSaver(CMMFileInfo::TypeTif, kSeriesFrames, 0, kPriority, nullptr); }},
    }};
    return w;
}

void BM_Rounds(benchmark::State& state) {
    const auto& all = writers();
    constexpr std::size_t n = std::tuple_size_v<std::remove_reference_t<decltype(all)>>;
    const double mb = double(kFrames) * double(kFrameBytes) / 1e6;
    std::array<std::vector<double>, n> rate, ratio;
    std::vector<double> latency;
    removeFiles();
    std::size_t round = 0;
    for (auto _ : state) {
        std::array<double, n> t{};
        double total = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t w = (round + i) % n;
            t[w] = all[w].run(w == kTiff ? &latency : nullptr);
            removeFiles();
            if (t[w] <= 0) {
                state.SkipWithError((std::string(all[w].name) + " failed").c_str());
                return;
            }
            total += t[w];
        }
        for (std::size_t w = 0; w < n; ++w) {
            rate[w].push_back(mb / t[w]);
            ratio[w].push_back(t[0] / t[w]);
        }
        state.SetIterationTime(total);
        ++round;
    }
    for (std::size_t w = 0; w < n; ++w) {
        state.counters[std::string(all[w].name) + "_MBps"] = median(rate[w]);
        if (w > 0) state.counters[std::string(all[w].name) + "_x_write"] = median(ratio[w]);
    }
    state.counters["save_ms_p50"] = percentile(latency, 50);
    state.counters["save_ms_p99"] = percentile(latency, 99);
}

// range(0): frames per second, range(1): frames per series file (0 = one file).
void BM_Paced(benchmark::State& state) {
    std::vector<double> latency;
    removeFiles();
    for (auto _ : state) {
        // as the file recorder runs it
        const double t = runSaver(CMMFileInfo::TypeTif, static_cast<int>(state.range(1)),
                                  static_cast<int>(state.range(0)), THREAD_PRIORITY_ABOVE_NORMAL, &latency);
        removeFiles();
        if (t <= 0) {
            state.SkipWithError("the saver failed");
            return;
        }
        state.SetIterationTime(t);
    }
    state.counters["save_ms_p50"] = percentile(latency, 50);
    state.counters["save_ms_p99"] = percentile(latency, 99);
    state.counters["save_ms_max"] = percentile(latency, 100);
    // The least a copying SaveImage can cost: one memcpy of the frame into
    // memory that is already committed.
    std::vector<double> copy;
    std::vector<std::uint16_t> slot(kFrameBytes / 2, 1);
    for (int k = 0; k < kFrames; ++k) {
        const auto c0 = Clock::now();
        std::memcpy(slot.data(), frame(k), kFrameBytes);
        benchmark::DoNotOptimize(slot.data());
        copy.push_back(seconds(Clock::now() - c0) * 1e3);
    }
    state.counters["memcpy_ms_p50"] = percentile(copy, 50);
    state.counters["memcpy_ms_p99"] = percentile(copy, 99);
}

// A long recording saved as one BigTIFF file (NYX_BENCH_SEQUENCE frames,
// default 1,000: about 11 GB, removed at once) against write() of the same
// frames into one file of the same folder, each until its data are on the
// disk; each twice, in the order write(), BigTIFF, BigTIFF, write().
void BM_BigTiffSequence(benchmark::State& state) {
    const char* env = std::getenv("NYX_BENCH_SEQUENCE");
    const int frames = env && std::atoi(env) > 0 ? std::atoi(env) : 1000;
    const double mb = double(frames) * double(kFrameBytes) / 1e6;
    removeFiles();
    for (auto _ : state) {
        // write(), BigTIFF, BigTIFF, write(): what the disk's caches give the
        // one that runs first counts for both alike
        double plain = 0, big = 0;
        for (int k = 0; k < 4 && plain >= 0 && big >= 0; ++k) {
            const bool plainRun = k == 0 || k == 3;
            const double t = plainRun ? runPlainWrite(frames)
                                      : runSaver(CMMFileInfo::TypeBigTif, 0, 0, kPriority, nullptr, frames);
            removeFiles();
            (plainRun ? plain : big) += t > 0 ? t / 2 : -1e9;
        }
        if (plain <= 0 || big <= 0) {
            state.SkipWithError("a writer failed (room on the disk?)");
            return;
        }
        state.SetIterationTime(plain + big);
        state.counters["frames"] = frames;
        state.counters["write_MBps"] = mb / plain;
        state.counters["bigtiff_MBps"] = mb / big;
        state.counters["bigtiff_x_write"] = plain / big;
    }
}

}  // namespace

BENCHMARK(BM_BigTiffSequence)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rounds)->Iterations(rounds())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paced)
    ->ArgNames({"fps", "perFile"})
    ->Args({50, 0})
    ->Args({100, 0})
    ->Args({100, kSeriesFrames})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
