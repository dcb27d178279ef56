// The loudness tests' reference: libebur128 run by the test itself over the samples a track is made of,
// as the air carries them (a mono track on both channels, the first two channels of more), and a signal
// scaled to a given integrated loudness.
#pragma once

#include "common/loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ebur128.h>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace veltra::test {

// A sample generator: value of channel ch at frame i, in -1...1.
using LoudnessSignal = std::function<double(int64_t i, int ch)>;

inline LoudnessFigures referenceLoudness(const LoudnessSignal& s, int rate, int channels, int64_t from,
                                         int64_t to) {
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(rate),
                                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    std::vector<double> frames(size_t(to - from) * 2);
    for (int64_t i = from; i < to; ++i)
        for (int ch = 0; ch < 2; ++ch)
            frames[size_t(i - from) * 2 + size_t(ch)] = s(i, channels == 1 ? 0 : ch);
    ebur128_add_frames_double(st, frames.data(), size_t(to - from));
    LoudnessFigures f;
    ebur128_loudness_global(st, &f.integrated);
    ebur128_loudness_range(st, &f.range);
    double p0 = 0, p1 = 0;
    ebur128_true_peak(st, 0, &p0);
    ebur128_true_peak(st, 1, &p1);
    f.truePeak = 20 * std::log10(std::max(p0, p1));
    ebur128_destroy(&st);
    return f;
}

// A deterministic noise in -1...1 whose energy lies below some 5 kHz, as music's mostly does (an MP3
// encoder drops the top octave of white noise, which K-weighting counts), the same for a given seed.
inline LoudnessSignal bandNoise(uint32_t seed) {
    auto values = std::make_shared<std::vector<float>>();
    return [=](int64_t i, int ch) {
        const size_t at = size_t(i) * 2 + size_t(ch & 1);
        if (at >= values->size()) {
            std::mt19937 gen(seed);
            std::uniform_real_distribution<float> d(-1.0f, 1.0f);
            values->resize(std::max(at + 1, values->size() * 2 + 1024));
            float y[2][2] = {};
            for (size_t k = 0; k < values->size(); ++k) {
                float* s = y[k & 1]; // two one-pole low-passes in a row, per channel
                s[0] += 0.45f * (d(gen) - s[0]);
                s[1] += 0.45f * (s[0] - s[1]);
                (*values)[k] = 2.5f * s[1];
            }
        }
        return double(std::clamp((*values)[at], -1.0f, 1.0f));
    };
}

// The signal scaled to `lufs` integrated over its first `frames` (stereo).
inline LoudnessSignal atLoudness(const LoudnessSignal& s, double lufs, int rate, int64_t frames) {
    const double gain = std::pow(10.0, (lufs - referenceLoudness(s, rate, 2, 0, frames).integrated) / 20.0);
    return [=](int64_t i, int ch) { return gain * s(i, ch); };
}

} // namespace veltra::test
