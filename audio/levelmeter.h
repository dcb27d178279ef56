// The recorder's input level meter: listens to an input device and publishes, every 50 ms of sound, the
// peak of that interval on the 16-bit sample scale (0...32768, both channels). The window polls it on its
// own timer; nothing is queued, so a slow reader just sees the latest value.
//
// Threads: start and stop from one controlling thread (the window's); peak() and intervals() from any
// thread, wait-free. The measuring runs on the input's own thread and is itself wait-free.
#pragma once

#include "audio/capture.h"

#include <QString>
#include <atomic>
#include <cstdint>

namespace veltra::audio {

class LevelMeter : private InputSink {
  public:
    static constexpr int kIntervalMs = 50;

    explicit LevelMeter(const QString& server = {});
    ~LevelMeter() override;
    LevelMeter(const LevelMeter&) = delete;
    LevelMeter& operator=(const LevelMeter&) = delete;

    // Starts measuring a device (empty: the default input; a name; or a number, as for Capture).
    bool start(const QString& device = {});
    void stop(); // the peak reads 0 afterwards
    bool isRunning() const;
    QString errorString() const { return m_input.errorString(); }

    // The peak of the latest complete 50 ms interval; 0 before the first and after stop.
    int peak() const { return m_peak.load(std::memory_order_relaxed); }
    // How many intervals have completed since start (tells a poller whether peak() is fresh).
    uint64_t intervals() const { return m_intervals.load(std::memory_order_relaxed); }

  private:
    void onInput(const int16_t* samples, int64_t frames) override;

    PulseInput m_input;
    // Input thread only.
    int m_running = 0;
    int64_t m_framesInInterval = 0;
    // Published by the input thread (relaxed: each value stands alone).
    std::atomic<int> m_peak{0};
    std::atomic<uint64_t> m_intervals{0};
};

} // namespace veltra::audio
