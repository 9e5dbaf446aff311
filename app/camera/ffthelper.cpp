#include "camera/ffthelper.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace {

// FFTW's planner state is process-wide: planning and destroying plans of any
// camera run under this lock; only fftw_execute may run concurrently.
struct Planner {
    std::mutex lock;
    int livePlans = 0;
};

// Never destroyed, so a camera object that outlives static destruction still
// finds it; at program exit the planner's memory goes when no plan is left.
Planner& planner() {
    static Planner* instance = [] {
        auto* p = new Planner;
        std::atexit([] {
            Planner& pl = planner();
            std::lock_guard<std::mutex> guard(pl.lock);
            if (pl.livePlans == 0) fftw_cleanup();
        });
        return p;
    }();
    return *instance;
}

bool smallPrimesOnly(int n) {
    for (int p : {2, 3, 5, 7, 11, 13})
        while (n % p == 0) n /= p;
    return n == 1;
}

}  // namespace

namespace nyx::fft {

const std::vector<int>& SizeTable() {
    static const std::vector<int> table = [] {
        std::vector<int> sizes;
        for (int n = 20; n <= 5940; ++n)
            if (smallPrimesOnly(n)) sizes.push_back(n);
        return sizes;
    }();
    return table;
}

}  // namespace nyx::fft

int FftHelper::Plan(double* input, double* output, int n, std::uint8_t round) {
    // A plan is bound to its arrays: new arrays need a new plan even for the
    // same size.
    if (n == m_requested && input == m_input && output == m_output && round == m_rounding) return m_size;
    m_requested = n;
    m_size = n;
    m_input = input;
    m_output = output;
    m_rounding = round;
    m_sum.clear();
    m_sum.shrink_to_fit();
    m_count = 0;

    if (round) {
        const std::vector<int>& table = nyx::fft::SizeTable();
        const auto it = std::lower_bound(table.begin(), table.end(), n);
        if (it != table.begin() && it != table.end() && *it != n) m_size = *(it - 1);
    }

    Planner& pl = planner();
    std::lock_guard<std::mutex> guard(pl.lock);
    if (m_plan) {
        fftw_destroy_plan(static_cast<fftw_plan>(m_plan));
        m_plan = nullptr;
        --pl.livePlans;
    }
    if (!input || !output || m_size < 11 || m_size > 10000) {
        m_size = 0;
        m_input = m_output = nullptr;
        return -1;
    }
    fftw_plan plan = fftw_plan_r2r_1d(m_size, input, output, FFTW_R2HC, FFTW_PATIENT);
    if (!plan) {
        m_size = 0;
        return -1;
    }
    m_plan = plan;
    ++pl.livePlans;
    return m_size;
}

int FftHelper::AddSpectrum(std::uint8_t restart) {
    if (!m_plan) return -1;
    if (restart || m_sum.size() != static_cast<std::size_t>(m_size)) {
        m_sum.assign(static_cast<std::size_t>(m_size), 0.0);
        m_count = 0;
    }
    fftw_execute(static_cast<fftw_plan>(m_plan));
    ++m_count;
    const int half = m_size / 2;
    for (int k = 0; k < half; ++k) {
        const double re = m_output[k];
        const double im = k == 0 ? 0.0 : m_output[m_size - k];
        m_sum[k] += std::sqrt(re * re + im * im);
        m_sum[half + k] = m_sum[k];
    }
    return 0;
}

int FftHelper::GetAverage(double* out) const {
    if (!out || m_count == 0 || m_sum.size() != static_cast<std::size_t>(m_size)) return -1;
    for (int i = 0; i < m_size; ++i) out[i] = m_sum[i] / m_count;
    return 0;
}

void FftHelper::Free() {
    if (m_plan) {
        Planner& pl = planner();
        std::lock_guard<std::mutex> guard(pl.lock);
        fftw_destroy_plan(static_cast<fftw_plan>(m_plan));
        m_plan = nullptr;
        --pl.livePlans;
    }
    m_sum.clear();
    m_sum.shrink_to_fit();
    m_count = 0;
    m_size = 0;
    m_requested = -1;
    m_input = m_output = nullptr;
}
