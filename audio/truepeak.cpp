#include "audio/truepeak.h"

#include <algorithm>
#include <cmath>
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

// The highest absolute value of the three in-between phases and of the samples themselves, over the
// samples x[0...n) with kTaps - 1 samples of history before x (x[-11]...x[-1]).
float blockPeak(const float* x, int64_t n, const Phases& c) {
    float peak = 0;
    for (int64_t i = 0; i < n; ++i) {
        const float a = std::fabs(x[i]);
        peak = a > peak ? a : peak;
    }
    constexpr int64_t kChunk = 1024;
    float out[kChunk];
    for (const auto& phase : c) {
        for (int64_t at = 0; at < n; at += kChunk) {
            const int64_t m = std::min(kChunk, n - at);
            const float* s = x + at;
            for (int64_t i = 0; i < m; ++i)
                out[i] = phase[0] * s[i];
            for (int j = 1; j < TruePeakMeter::kTaps; ++j) {
                const float k = phase[std::size_t(j)];
                const float* back = s - j;
                for (int64_t i = 0; i < m; ++i)
                    out[i] += k * back[i];
            }
            for (int64_t i = 0; i < m; ++i) {
                const float a = std::fabs(out[i]);
                peak = a > peak ? a : peak;
            }
        }
    }
    return peak;
}

} // namespace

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
