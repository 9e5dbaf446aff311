// The arithmetic of the measurement window without a widget: the running
// average of the test results, the limits of the log, its line format, the
// graph's zoom and the averaged value histogram, and the log file "Meas.txt"
// that is written only when the user has put one in place.
#pragma once

#include "camera/testresult.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace measure {

// The values the window shows.
struct Values {
    double darkOffset = 0, rmsOffset = 0, mean = 0, meanLeft = 0, meanRight = 0, leftRightPercent = 0;
    double rms = 0, electronsPerCount = 0;
    double ccdTemp = 0, elTemp = 0, pwrTemp = 0;
    double meanCentre = 0, mean100 = 0, rmsCentre = 0, rms100 = 0;
    double medianNoise = 0, rmsNoise = 0;
    int noiseImages = 0;
};

// The damping state: N images in the running average; with counting ("N++")
// N grows by one with every measurement.
struct Damping {
    double n = 1.0;
    bool on = false;
    bool counting = false;

    // Selection k of the damping list: 0 "N++", 1 .. 10 a fixed N.
    void Select(int k);
};

// Takes one test result into the shown values (averaging when damping is on,
// then counting N on). offsetMode: the dark offset and its RMS are averaged too.
void AddResult(Values& v, Damping& d, const TestResult& r, bool offsetMode);

// The log's limits: a value outside -123,456.7 .. 123,456.7 becomes 0.
constexpr double kLogLimit = 123456.7;
double LimitForLog(double value);
// Limits the logged values (left-right percent, the offsets, the means, RMS,
// e/cnt and the temperatures) in place.
void LimitLoggedValues(Values& v);

// The log's header and one line of it.
extern const char* const kLogHeader;
std::string LogLine(const Values& v, int hour, int minute, int second, int millisecond);

// 10 less the number of the thresholds 64, 128, .., 65,536 that `half` reaches.
int ZoomForHalf(int half);

// The histogram measurement: value j becomes (value j x (n - 1) + histogram[j]) / n
// for j = 0 .. top (n below 1 counts as 1), then the values below `from` and
// those from `to` + 1 up to, but not including, top are cleared.
void AverageHistogram(std::int32_t* graph, const std::int32_t* histogram, int top, int images, int from, int to);

// "Meas.txt" in a folder: opened only when the file is there. Its earlier
// content is kept as "Meas.txt.bak" before it is emptied and the header is
// written.
class MeasLog {
public:
    MeasLog() = default;
    ~MeasLog();
    MeasLog(const MeasLog&) = delete;
    MeasLog& operator=(const MeasLog&) = delete;

    // folder ends in '/'. True when the log is open.
    bool Open(const std::string& folder);
    bool IsOpen() const { return file_ != nullptr; }
    void Append(const std::string& line);
    void Close();

private:
    std::FILE* file_ = nullptr;
};

}  // namespace measure
