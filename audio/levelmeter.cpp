/*
 * Measures the input peak in 50 ms intervals: onInput, on the input thread, keeps the largest
 * absolute sample over both channels and publishes it when an interval fills. start resets the
 * counters while no input runs, and stop clears the published peak.
 */
#include "audio/levelmeter.h"

#include "audio/audioformat.h"

#include <algorithm>
#include <cstdlib>

namespace veltra::audio {

namespace {
// 44100 × 50 / 1000 = 2205 frames per interval.
constexpr int64_t kIntervalFrames = int64_t{kSampleRate} * LevelMeter::kIntervalMs / 1000; // 2205
}

LevelMeter::LevelMeter(const QString& server) : m_input(*this, server) {}

LevelMeter::~LevelMeter() {
    stop();
}

bool LevelMeter::start(const QString& device) {
    stop();
    m_running = 0;
    m_framesInInterval = 0;
    m_intervals.store(0);
    return m_input.open(device);
}

void LevelMeter::stop() {
    m_input.close(); // the input thread has ended here
    m_peak.store(0);
}

bool LevelMeter::isRunning() const {
    return m_input.isOpen();
}

void LevelMeter::onInput(const int16_t* samples, int64_t frames) {
    while (frames > 0) {
        // Splits a buffer at interval ends, e.g. 2000 frames counted and 500 arriving: 205 finish
        // the interval, 295 start the next.
        const int64_t n = std::min(frames, kIntervalFrames - m_framesInInterval);
        for (int64_t i = 0; i < n * kChannels; ++i)
            m_running = std::max(m_running, std::abs(int{samples[i]}));
        samples += n * kChannels;
        frames -= n;
        m_framesInInterval += n;
        if (m_framesInInterval == kIntervalFrames) {
            m_peak.store(m_running, std::memory_order_relaxed);
            m_intervals.fetch_add(1, std::memory_order_relaxed);
            m_running = 0;
            m_framesInInterval = 0;
        }
    }
}

} // namespace veltra::audio
