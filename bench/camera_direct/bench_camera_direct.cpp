// Direct recording of 2560 x 2160 16-bit frames (11 MB) through the camera
// base's SaveDirectImage, measured against the limit of the disk: write() of
// the same bytes to files in the same folder (one file, or one per frame),
// in the same run.
// - MultiTiff: one multi-image TIFF through the asynchronous writer;
//   reports x_write (recording rate / write() rate, target 0.9 or more) and
//   call_ms, the per-frame cost on the calling (acquisition) thread.
// - B16PerImage: one b16 file per image, through the same asynchronous writer.
// The folder is NYX_BENCH_DIR, else the system's temporary folder. Each timed
// phase starts with the folder's file system written out (settleDisk).
#include "ckamtest.h"
#include "support/settle_disk.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kW = 2560, kH = 2160;
constexpr std::size_t kFrameBytes = std::size_t(kW) * kH * 2;
constexpr int kFrames = 40;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string benchDir() {
    const char* env = std::getenv("NYX_BENCH_DIR");
    std::string base = env && *env ? env : std::filesystem::temp_directory_path().string();
    base += "/nyx_bench_direct";
    std::filesystem::create_directories(base);
    return base;
}

void clearDir(const std::string& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e.path());
}

// Every file of the folder made durable, as at the end of a recording.
void syncFiles(const std::string& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const int fd = ::open(e.path().c_str(), O_RDONLY);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

// Seconds to write() n frames, into one file or (perFile) one file per
// frame, then to make the files durable the way the recording's are: after
// the last frame, file by file.
double writeTime(const std::string& dir, const std::vector<std::uint16_t>& frame, int n, bool perFile) {
    const auto t0 = Clock::now();
    int fd = -1;
    for (int i = 0; i < n; ++i) {
        if (fd < 0 || perFile) {
            if (fd >= 0) ::close(fd);
            const std::string path = dir + "/plain_" + std::to_string(perFile ? i : 0) + ".raw";
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) break;
        }
        const char* p = reinterpret_cast<const char*>(frame.data());
        std::size_t left = kFrameBytes;
        while (left > 0) {
            const ssize_t w = ::write(fd, p, left);
            if (w <= 0) break;
            p += w;
            left -= static_cast<std::size_t>(w);
        }
    }
    if (fd >= 0) ::close(fd);
    syncFiles(dir);
    const double t = seconds(Clock::now() - t0);
    clearDir(dir);
    return t;
}

class BenchCam : public nyx::test::CKamTest {
public:
    void Setup(std::vector<std::uint16_t>& frame) {
        iActWidth = kW;
        iActHeight = kH;
        iBitDepth = 16;
        iColor = 0;
        stActImage.pixels = frame.data();
        stActImage.info.iWidth = kW;
        stActImage.info.iHeight = kH;
        pImageBase = frame.data();
    }
    ~BenchCam() override { stActImage.pixels = nullptr; }
};

void record(benchmark::State& state, int type, int option) {
    const std::string dir = benchDir();
    std::vector<std::uint16_t> frame(kFrameBytes / 2);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint16_t>(i * 2654435761u >> 18);
    double recordTotal = 0, writeTotal = 0, callTotal = 0;
    for (auto _ : state) {
        clearDir(dir);
        BenchCam cam;
        cam.Setup(frame);
        cam.InitDirectRecord(dir + "/run.tif", kFrames, type, 16, option);
        cam.PrepareStart(0x80 | 0x10 | 0x8000, 0, 0, -1);
        cam.Setup(frame);
        nyx::bench::settleDisk(dir);
        const auto t0 = Clock::now();
        for (int i = 0; i < kFrames; ++i) {
            const auto c0 = Clock::now();
            const int r = cam.SaveDirectImage(dir.c_str(), 0);
            callTotal += seconds(Clock::now() - c0);
            if (r != 0 && r != 2) state.SkipWithError("SaveDirectImage failed");
        }
        // The last call closed the file with draining; make it durable as
        // the plain write is.
        syncFiles(dir);
        recordTotal += seconds(Clock::now() - t0);
        clearDir(dir);
        nyx::bench::settleDisk(dir);
        writeTotal += writeTime(dir, frame, kFrames, type != 3);
    }
    const double frames = double(kFrames) * double(state.iterations());
    state.counters["rec_MBps"] = frames * double(kFrameBytes) / recordTotal / 1e6;
    state.counters["write_MBps"] = frames * double(kFrameBytes) / writeTotal / 1e6;
    state.counters["x_write"] = writeTotal / recordTotal;
    state.counters["call_ms"] = callTotal / frames * 1e3;
    clearDir(dir);
}

void MultiTiff(benchmark::State& state) { record(state, 3, 0); }
void B16PerImage(benchmark::State& state) { record(state, 1, 0); }

BENCHMARK(MultiTiff)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(B16PerImage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
