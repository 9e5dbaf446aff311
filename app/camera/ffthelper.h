// The line spectrum of the test analysis over FFTW 3: a real-to-half-complex
// transform whose magnitudes are accumulated over several lines.
//
// FFTW's planner is process-wide and not thread-safe, while every camera's
// acquisition thread plans its own transform: all planning and destroying
// runs under one process-wide lock, and fftw_cleanup (which would invalidate
// the other cameras' plans) runs only once, at program exit.
#pragma once

#include <cstdint>
#include <vector>

namespace nyx::fft {

// Transform sizes the rounding picks from: every size from 20 to 5940 whose
// prime factors are only 2, 3, 5, 7, 11 and 13, ascending. That rule gives
// 564 sizes beginning 20, 21, 22, 24, 25, 26, 27, 28, 30, 32, 33, 35, 36.
const std::vector<int>& SizeTable();

}  // namespace nyx::fft

class FftHelper {
public:
    FftHelper() = default;
    ~FftHelper() { Free(); }
    FftHelper(const FftHelper&) = delete;
    FftHelper& operator=(const FftHelper&) = delete;

    // Plans a transform of n values from input to output (output receives
    // the half-complex result, so it holds at least as many values as the
    // size); with round, n is rounded down to a table size. The size, or -1
    // when nothing can be planned (a null array, a size below 11 or above
    // 10000). The same n with the same arrays keeps the current plan.
    int Plan(double* input, double* output, int n, std::uint8_t round);
    // Transforms the input and adds the magnitudes to the sum (restart: the
    // sum begins anew); 0, -1 without a plan.
    int AddSpectrum(std::uint8_t restart);
    // out[i] = sum[i] / count for i < size; 0, -1 without a sum.
    int GetAverage(double* out) const;
    // Destroys the plan and frees the sum.
    void Free();

    int Size() const { return m_size; }

private:
    void* m_plan = nullptr;  // fftw_plan
    double* m_input = nullptr;
    double* m_output = nullptr;
    std::vector<double> m_sum;
    std::int32_t m_count = 0;
    std::int32_t m_size = 0;
    std::int32_t m_requested = -1;
    std::uint8_t m_rounding = 0;
};
