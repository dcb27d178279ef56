// The loudness of the air as it goes out: momentary (the last 400 ms) and short-term (the last 3 s)
// loudness, LUFS, measured with libebur128 on a thread of the meter's own from a tap of the wave output.
// The audio thread only copies its blocks into the tap (wait-free); the measuring never runs there. A
// reader polls the latest figures from any thread.
//
// Threads: attach() and the destructor on the control thread; momentary() and shortTerm() from any thread.
#pragma once

#include "audio/airtap.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veltra::audio {

class WaveOutput;

class AirLoudnessMeter {
  public:
    AirLoudnessMeter();
    ~AirLoudnessMeter();
    AirLoudnessMeter(const AirLoudnessMeter&) = delete;
    AirLoudnessMeter& operator=(const AirLoudnessMeter&) = delete;

    // Listens to what `output` plays (the meter must outlive the output's audio). False when the output
    // takes no more taps.
    bool attach(WaveOutput& output);

    // The latest figures; none while nothing has been played for a while (the output closed or silent
    // below the meter's floor), or before the first 400 ms (3 s) of air.
    std::optional<double> momentary() const { return figure(m_momentary); }
    std::optional<double> shortTerm() const { return figure(m_shortTerm); }

    // How often the figures are brought up to date.
    static constexpr int kIntervalMs = 100;

  private:
    void run();
    static std::optional<double> figure(const std::atomic<double>& v);

    AirTap m_tap;
    std::atomic<double> m_momentary, m_shortTerm; // NaN: none
    std::mutex m_mutex;                           // pairs with m_wake for the quit only
    std::condition_variable m_wake;
    bool m_quit = false;
    std::thread m_thread;
};

// The integrated loudness (LUFS, libebur128; -infinity for a span with nothing above the gate) of spans
// of a 16-bit stereo 44.1 kHz WAV file as the virtual output writes it: span i runs from frame starts[i] of
// its data to ends[i] (at most the end of the file). The spans follow each other: starts[i] <= ends[i] <=
// starts[i + 1]. Empty with *error set when the file cannot be read.
std::vector<double> loudnessOfSpans(const std::string& wavPath, const std::vector<int64_t>& starts,
                                    const std::vector<int64_t>& ends, std::string* error = nullptr);

} // namespace veltra::audio
