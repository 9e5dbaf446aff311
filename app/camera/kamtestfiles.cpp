// The text files of the test analysis. All three live in the program's log
// folder, never in whatever the working folder happens to be.
#include "camera/kambase.h"
#include "os/files.h"
#include "services/logfile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

std::string logFolderFile(const char* name) {
    char folder[1024] = {};
    if (CLogFile::GetLogFolder(folder, sizeof folder) != 0) return {};
    return std::string(folder) + name;
}

// Writes and closes; what cannot be written is dropped, as the files are a by-product.
void writeText(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n > 0) out.append(line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1)));
}

// One pixel file: written only when it exists already (the user asks for it
// by creating it); then it is started anew once per program run with its
// header, and every image whose mean stays within 5 of the last one adds a row.
struct PixelFile {
    const char* name;
    std::mutex lock;
    bool started = false;
    double storedMean = 0.0;
};
PixelFile g_varFile{"PixelVar.txt", {}, false, 0.0};
PixelFile g_diffFile{"PixelDiff.txt", {}, false, 0.0};

void writePixelFile(PixelFile& file, bool variance, double mean, const std::uint16_t* image,
                    const std::uint16_t* previous, int width, int height, int bitDepth) {
    if (!image || !previous || width <= 0 || height <= 0) return;
    std::lock_guard<std::mutex> guard(file.lock);
    const std::string path = logFolderFile(file.name);
    if (path.empty()) return;
    if (!file.started) {
        // Only a regular file of that name asks for it; anything else planted
        // there is neither written through nor waited on.
        const int fd = nyx::os::openRegularFile(path, O_WRONLY | O_TRUNC);
        if (fd < 0) return;
        std::string header = "Mean\t";
        for (int i = 0; i < TEST_SAMPLE_COUNT; ++i) appendf(header, "Val%03d\t", i);
        header += "\r\n";
        writeText(fd, header);
        file.started = true;
    }
    if (std::fabs(mean - file.storedMean) > 5.0) {
        file.storedMean = mean;
        return;
    }
    const int shift = std::clamp(16 - bitDepth, 0, 15);
    const long long total = static_cast<long long>(width) * height;
    std::string row;
    appendf(row, "%6.2f\t", mean);
    for (int k = 0; k < TEST_SAMPLE_COUNT; ++k) {
        const auto& pt = nyx::testanalysis::kSamplePoints[k];
        long long index = width / 2 - 500 + 2LL * pt.x + (height / 2 - 500 + 2LL * pt.y) * width;
        index = std::clamp(index, 0LL, total - 1);
        const int d = (image[index] >> shift) - (previous[index] >> shift);
        if (variance) {
            appendf(row, "%06d\t", d * d / 4);
        } else {
            appendf(row, "%6d\t", d);
        }
    }
    row += "\r\n";
    const int fd = nyx::os::openRegularFile(path, O_WRONLY | O_APPEND);
    if (fd >= 0) writeText(fd, row);
}

}  // namespace

int CKamBase::WritePixelVarFile(double mean, const std::uint16_t* image, const std::uint16_t* previous, int width,
                                int height, int bitDepth) {
    writePixelFile(g_varFile, true, mean, image, previous, width, height, bitDepth);
    return 0;
}

int CKamBase::WritePixelDiffFile(double mean, const std::uint16_t* image, const std::uint16_t* previous,
                                 int width, int height, int bitDepth) {
    writePixelFile(g_diffFile, false, mean, image, previous, width, height, bitDepth);
    return 0;
}

void CKamBase::WriteMedianText(double median, double meanVariance) {
    if (!pRmsHistogram) return;
    const std::string path = logFolderFile("median.txt");
    if (path.empty()) return;
    std::string text = "RMS noise [cnt*100.0] (see end of file for Median and RMS value)\r\n\r\n";
    int zeros = 0;
    for (int m = 0; m < 65536; ++m) {
        const int count = pRmsHistogram[m];
        if (zeros < 100) {
            appendf(text, "%d\r\n", count);
            if (m > 4096) zeros = count == 0 ? zeros + 1 : 0;
        } else if (count != 0) {
            appendf(text, "%d @ %d\r\n", count, m);
        }
    }
    appendf(text, "Median %5.2f RMS %5.2f\r\n", median, std::sqrt(meanVariance));
    const int fd = nyx::os::createSharedFile(path, O_TRUNC);
    if (fd >= 0) writeText(fd, text);  // skipped when it cannot be created
}
