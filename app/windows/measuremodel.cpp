/*
 * Feeds each camera test result into the running averages the window shows, and turns those values
 * into limited, tab-separated log lines. AddResult reads the weight set by Damping::Select and,
 * when counting, advances it. LimitLoggedValues changes the values in place, so it has to run
 * before LogLine formats them. MeasLog accepts lines only between a successful Open and Close.
 */
#include "windows/measuremodel.h"

#include "os/files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace measure {

// Counting restarts at N = 1, so the next result replaces the shown values instead of mixing with
// them. A fixed N of 1 needs no average and switches damping off; anything above 10 is held at 10.
void Damping::Select(int k) {
    if (k <= 0) {
        n = 1.0;
        counting = true;
        on = true;
        return;
    }
    n = static_cast<double>(std::min(k, 10));
    counting = false;
    on = k > 1;
}

namespace {
// A variance slightly below zero counts as zero, because its square root would otherwise be NaN
// and stay in every later average.
double Root(double variance) { return std::sqrt(std::max(variance, 0.0)); }
}  // namespace

void AddResult(Values& v, Damping& d, const TestResult& r, bool offsetMode) {
    // The left-right difference comes from this result alone and is not averaged. With left 980,
    // right 1020 and mean 1000 it is 40 / 1000 x 100 = 4 percent. The test on the mean prevents a
    // division by zero.
    v.leftRightPercent = std::fabs(r.dMeanRight - r.dMeanLeft);
    if (r.dMean > 0) v.leftRightPercent /= r.dMean;
    v.leftRightPercent *= 100.0;

    const double rmsCentre = Root(r.dSampleVar[0]);
    const double rms100 = Root(r.dSampleVar[TEST_SAMPLE_COUNT + 1]);
    if (d.on) {
        const double n = d.n;
        // The old value weighs n - 1 and the new one 1: with n = 4, 10 and a new 14 give (30 + 14)
        // / 4 = 11. When N counts up from 1, this is the plain mean: 10, 20, 30 show as 10, 15,
        // 20.
        auto avg = [n](double& value, double next) { value = (value * (n - 1.0) + next) / n; };
        if (offsetMode) {
            avg(v.darkOffset, r.dDarkMean);
            avg(v.rmsOffset, r.dDarkRms);
        } else {
            v.darkOffset = r.dDarkMean;
            v.rmsOffset = r.dDarkRms;
        }
        avg(v.mean, r.dMean);
        avg(v.meanLeft, r.dMeanLeft);
        avg(v.meanRight, r.dMeanRight);
        avg(v.rms, r.dNoiseRms);
        avg(v.electronsPerCount, r.dGain);
        avg(v.meanCentre, r.dSampleMean[0]);
        avg(v.mean100, r.dSampleMean[TEST_SAMPLE_COUNT + 1]);
        avg(v.medianNoise, r.dMedianRms);
        avg(v.rmsNoise, r.dMeanRms);
        avg(v.rmsCentre, rmsCentre);
        avg(v.rms100, rms100);
        // N grows only after all averages are taken, so the next result is the first to see the
        // new weight.
        if (d.counting) d.n += 1.0;
    } else {
        v.darkOffset = r.dDarkMean;
        v.rmsOffset = r.dDarkRms;
        v.mean = r.dMean;
        v.meanLeft = r.dMeanLeft;
        v.meanRight = r.dMeanRight;
        v.rms = r.dNoiseRms;
        v.electronsPerCount = r.dGain;
        v.meanCentre = r.dSampleMean[0];
        v.mean100 = r.dSampleMean[TEST_SAMPLE_COUNT + 1];
        v.medianNoise = r.dMedianRms;
        v.rmsNoise = r.dMeanRms;
        v.rmsCentre = rmsCentre;
        v.rms100 = rms100;
    }
    v.elTemp = r.dTemp[0];
    v.ccdTemp = r.dTemp[1];
    v.pwrTemp = r.dTemp[2];
    v.noiseImages = r.iPixelStatCount;
}

double LimitForLog(double value) {
    // NaN fails both comparisons and is limited as well
    return value >= -kLogLimit && value <= kLogLimit ? value : 0.0;
}

void LimitLoggedValues(Values& v) {
    for (double* p : {&v.leftRightPercent, &v.darkOffset, &v.rmsOffset, &v.mean, &v.meanLeft, &v.meanRight, &v.rms,
                      &v.electronsPerCount, &v.elTemp, &v.ccdTemp, &v.pwrTemp})
        *p = LimitForLog(*p);
}

// The twelve columns must keep the order and number of the fields in LogLine.
const char* const kLogHeader =
    "Time (h:m:s)\t(ms)\tDarkOffs\tRMSOffs\tMean\tMeanL\tMeanR\tRMS\tECnt\tEl.Temp\tCCD Temp\tPwr Temp\r\n";

std::string LogLine(const Values& v, int hour, int minute, int second, int millisecond) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "%02d:%02d:%02d\t%03d\t%9.5f\t%9.5f\t%9.5f\t%9.5f\t%9.5f\t%9.5f\t%9.5f\t%4.2f\t%4.2f\t%4.2f\r\n", hour,
                  minute, second, millisecond, v.darkOffset, v.rmsOffset, v.mean, v.meanLeft, v.meanRight, v.rms,
                  v.electronsPerCount, v.elTemp, v.ccdTemp, v.pwrTemp);
    return line;
}

// A half of 200 reaches 64 and 128 and gives 8. Results run from 10, below 64, down to -1, from
// 65,536 on.
int ZoomForHalf(int half) {
    int k = 0;
    for (int threshold = 64; threshold <= 65536; threshold *= 2)
        if (half >= threshold) ++k;
    return 10 - k;
}

void AverageHistogram(std::int32_t* graph, const std::int32_t* histogram, int top, int images, int from, int to) {
    if (top < 0) return;
    top = std::min(top, 65535);
    const std::int64_t n = std::max(images, 1);
    // The product is formed in 64 bits because a large count times n - 1 can exceed 32 bits. The
    // division truncates: 7 and a new 8 with n = 4 give 29 / 4 = 7.
    for (int j = 0; j <= top; ++j)
        graph[j] = static_cast<std::int32_t>((static_cast<std::int64_t>(graph[j]) * (n - 1) + histogram[j]) / n);
    for (int j = 0; j < std::min(from, top + 1); ++j) graph[j] = 0;
    for (int j = std::max(to + 1, 0); j < top; ++j) graph[j] = 0;
}

MeasLog::~MeasLog() { Close(); }

bool MeasLog::Open(const std::string& folder) {
    Close();
    namespace fs = std::filesystem;
    const std::string path = (fs::path(folder) / "Meas.txt").string();
    // Only a log the user has put in place: a regular file of its own name,
    // opened once without blocking (a FIFO, device or link put there is
    // refused) and read, copied and emptied through that one descriptor, so
    // nothing swapped in at the name meanwhile is ever opened.
    const int fd = nyx::os::openRegularFile(path, O_RDWR);
    if (fd < 0) return false;
    std::string content;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is repeated; other errors give up before anything has
        // been changed.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        content.append(chunk, static_cast<std::size_t>(n));
    }
    const fs::path backup = fs::path(folder) / "Meas.txt.bak";
    // Whatever was planted at the copy's name (a link, a FIFO, a second name
    // of another file) is taken away; a copy of an earlier run is replaced
    // only by one written whole.
    // never empty a log whose content could not be kept
    if (!nyx::os::removePlanted(backup.string()) || !nyx::os::replaceFileContent(backup.string(), content) ||
        ::ftruncate(fd, 0) != 0 ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return false;
    }
    // fdopen does not empty the file even with "wb", hence the ftruncate above. The lseek returns
    // to the start after reading, or the header would land behind a gap of zero bytes. From here
    // on fclose also closes the descriptor.
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        return false;
    }
    Append(kLogHeader);
    return true;
}

void MeasLog::Append(const std::string& line) {
    if (!file_) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    // Flushing after each line hands it to the system at once, so a crash of the program does not
    // lose it.
    std::fflush(file_);
}

void MeasLog::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

}  // namespace measure
