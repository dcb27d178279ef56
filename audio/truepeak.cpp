#include "audio/truepeak.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

namespace veltra::audio {

namespace {

constexpr int kPrototype = TruePeakMeter::kFactor * TruePeakMeter::kTaps + 1; // 49
constexpr int kCentre = kPrototype / 2;                                       // 24

using Phases = std::array<std::array<float, TruePeakMeter::kTaps>, TruePeakMeter::kFactor - 1>;

// The prototype: a sinc with its cut at the original rate's half (a zero every kFactor taps), under a
// Hann window over the 49 taps, each phase scaled to a gain of exactly 1 at 0 Hz. Phase p (1...3) holds
// taps p, p + 4, ... of the prototype, reversed in time: coefficient j applies to the sample j places back.
Phases makePhases() {
    std::array<double, kPrototype> h{};
    for (int k = 0; k < kPrototype; ++k) {
        const double t = double(k - kCentre) / TruePeakMeter::kFactor;
        const double sinc = k == kCentre ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(k) / double(kPrototype - 1));
        h[std::size_t(k)] = sinc * window;
    }
    Phases phases{};
    for (int p = 1; p < TruePeakMeter::kFactor; ++p) {
        double sum = 0;
        for (int j = 0; j < TruePeakMeter::kTaps; ++j)
            sum += h[std::size_t(p + TruePeakMeter::kFactor * j)];
        for (int j = 0; j < TruePeakMeter::kTaps; ++j)
            phases[std::size_t(p - 1)][std::size_t(j)] = float(h[std::size_t(p + TruePeakMeter::kFactor * j)] / sum);
    }
    return phases;
}

const Phases& phases() {
    static const Phases p = makePhases();
    return p;
}

// Eight samples at once (the compiler's vector extension: two SSE registers, or one AVX register in the
// AVX2 version below).
using Lanes = float __attribute__((vector_size(32)));
constexpr int kLanes = 8;

// The highest absolute value of the three in-between phases and of the samples themselves, over the
// samples x[0...n) with kTaps - 1 samples of history before x (x[-11]...x[-1]): eight outputs of each
// phase at a time, summed in registers. Built twice below: for processors with AVX2 and for all others.
inline __attribute__((always_inline)) float blockPeakOf(const float* x, int64_t n, const Phases& c) {
    constexpr int kTaps = TruePeakMeter::kTaps;
    Lanes top = {};
    int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        std::array<Lanes, kTaps> back;
        for (int j = 0; j < kTaps; ++j)
            std::memcpy(&back[std::size_t(j)], x + i - j, sizeof(Lanes));
        Lanes a = back[0] < 0 ? -back[0] : back[0];
        top = a > top ? a : top;
        for (const auto& phase : c) {
            Lanes sum = phase[0] * back[0];
            for (int j = 1; j < kTaps; ++j)
                sum += phase[std::size_t(j)] * back[std::size_t(j)];
            a = sum < 0 ? -sum : sum;
            top = a > top ? a : top;
        }
    }
    float peak = 0;
    for (int l = 0; l < kLanes; ++l)
        peak = std::max(peak, top[l]);
    for (; i < n; ++i) { // the last few
        peak = std::max(peak, std::fabs(x[i]));
        for (const auto& phase : c) {
            float sum = 0;
            for (int j = 0; j < kTaps; ++j)
                sum += phase[std::size_t(j)] * x[i - j];
            peak = std::max(peak, std::fabs(sum));
        }
    }
    return peak;
}

__attribute__((target("avx2"))) float avx2BlockPeak(const float* x, int64_t n, const Phases& c) {
    return blockPeakOf(x, n, c);
}

// Without a processor of its own: what every processor runs that has no AVX2 (the tests run it too).
float plainBlockPeak(const float* x, int64_t n, const Phases& c) {
    return blockPeakOf(x, n, c);
}

// Chosen once, by an ordinary test of the processor (no resolver run by the loader, which the
// sanitizers' runtimes cannot follow).
const bool g_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
std::atomic<bool> g_plainOnly{false};

float blockPeak(const float* x, int64_t n, const Phases& c) {
    return g_avx2 && !g_plainOnly.load(std::memory_order_relaxed) ? avx2BlockPeak(x, n, c)
                                                                   : plainBlockPeak(x, n, c);
}

} // namespace

void TruePeakMeter::usePlainVersionOnly(bool plain) {
    g_plainOnly.store(plain, std::memory_order_relaxed);
}

TruePeakMeter::TruePeakMeter(int channels, int measured)
    : m_channels(std::max(channels, 1)), m_measured(std::clamp(measured, 1, std::min(2, m_channels))) {
    for (int c = 0; c < m_measured; ++c)
        m_buffer[std::size_t(c)].assign(kTaps - 1, 0.0f);
    phases();
}

void TruePeakMeter::add(const float* frames, int64_t count) {
    if (count <= 0) return;
    const Phases& c = phases();
    for (int ch = 0; ch < m_measured; ++ch) {
        std::vector<float>& b = m_buffer[std::size_t(ch)];
        b.resize(std::size_t(kTaps - 1 + count));
        for (int64_t i = 0; i < count; ++i)
            b[std::size_t(kTaps - 1 + i)] = frames[i * m_channels + ch];
        m_peak[std::size_t(ch)] = std::max(m_peak[std::size_t(ch)], blockPeak(b.data() + kTaps - 1, count, c));
        // The history of the next call: the last samples of this one.
        std::copy(b.end() - (kTaps - 1), b.end(), b.begin());
    }
}

double TruePeakMeter::peak() const {
    return double(std::max(m_peak[0], m_measured > 1 ? m_peak[1] : 0.0f));
}

} // namespace veltra::audio
