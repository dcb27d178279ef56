// A tone as the air: a RenderSource of a sine at a frequency that may change while it plays.
#pragma once

#include "audio/rendersource.h"

#include <atomic>
#include <cmath>
#include <numbers>

namespace veltra::stream::test {

class ToneSource final : public audio::RenderSource {
  public:
    explicit ToneSource(double freq, float amplitude = 0.5f) : m_freq(freq), m_amplitude(amplitude) {}
    void setFrequency(double freq) { m_freq.store(freq, std::memory_order_relaxed); }
    void render(float* out, int frames) noexcept override {
        const double step = 2 * std::numbers::pi * m_freq.load(std::memory_order_relaxed) / 44100.0;
        for (int i = 0; i < frames; ++i) {
            const float v = m_amplitude * float(std::sin(m_phase));
            out[2 * i] = v;
            out[2 * i + 1] = v;
            m_phase = std::fmod(m_phase + step, 2 * std::numbers::pi);
        }
    }

  private:
    std::atomic<double> m_freq;
    float m_amplitude;
    double m_phase = 0;
};

} // namespace veltra::stream::test
