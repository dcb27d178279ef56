// The wave output `gen`: plays a source (the mixer) on a device. States closed / open / playing / paused;
// start() opens the device when needed; the running count of bytes played (44.1 kHz 16-bit stereo) since
// the last start. Buffer size and number of buffers are in bytes of that format and become the device's
// period and latency. Device 0 is the system default, n the n-th name of deviceNames().
//
// Losing the device (the sound server went away): state() notices it, reports Closed with deviceLost()
// set, and nothing blocks; the next start() opens the device afresh.
//
// Threads: every method on the control thread; the device's audio thread calls process().
#pragma once

#include "audio/airtap.h"
#include "audio/outputbackend.h"
#include "audio/rendersource.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace veltra::audio {

enum class OutputState { Closed, Open, Playing, Paused };

class WaveOutput final : public DeviceCallback {
  public:
    explicit WaveOutput(std::unique_ptr<OutputBackend> backend);
    ~WaveOutput() override;
    WaveOutput(const WaveOutput&) = delete;
    WaveOutput& operator=(const WaveOutput&) = delete;

    OutputBackend& backend() { return *m_backend; }
    void setSource(RenderSource* source); // while closed

    void setBufferSize(int bytes); // one buffer, bytes (rounded to whole frames)
    int bufferSize() const { return m_bufferSize; }
    void setNumBuffers(int count);
    int numBuffers() const { return m_numBuffers; }
    // What the output asks of the device for a buffer size and a number of buffers (as the setters take
    // them): the seconds of audio queued ahead of what is heard. The device may grant more (see
    // OutputBackend::latencySeconds()).
    static double askedLatency(int bufferBytes, int buffers);
    void setDevice(int device); // takes effect at the next open
    int device() const { return m_device; }
    std::vector<std::string> deviceNames() { return m_backend->deviceNames(); }
    std::string defaultDeviceName() { return m_backend->defaultDeviceName(); }

    OutputState state();
    bool open();  // opens the device without playing
    bool start(); // opens the device if needed and plays; the byte count restarts from 0
    void pause();
    bool resume();
    void close();
    bool deviceLost() const { return m_lost; }
    // Times the device ran dry (the audio was not handed over in time) since the backend began.
    uint64_t deviceUnderruns() const { return m_backend->deviceUnderruns(); }
    std::string lastError() const { return m_backend->lastError(); }

    // The highest sample magnitude (0...32767) of what was played since the last call, and 0 again
    // (the level of the air for a silence watch). Control thread.
    int takePeak() { return m_peak.exchange(0, std::memory_order_relaxed); }

    // Bytes played since the last start, and the same as milliseconds.
    int64_t bytesPlayed() const { return m_bytes.load(std::memory_order_relaxed); }
    int64_t timeMs() const;

    // A copy of every block played goes to each tap (the internet streams); up to kMaxTaps, each added
    // once for the output's life. The tap must outlive the output. Control thread.
    static constexpr int kMaxTaps = 6; // the streams and the loudness meter
    bool addTap(AirTap* tap);

    // DeviceCallback (audio thread).
    void process(int16_t* out, int frames) noexcept override;
    void prepare(int frames) override;
    // Virtual time without listeners: while playing, lets frames pass through the source without
    // producing audio (RenderSource::skip) and counts them as played. Control thread.
    void skip(int64_t frames);

  private:
    std::unique_ptr<OutputBackend> m_backend;
    RenderSource* m_source = nullptr;
    OutputState m_state = OutputState::Closed;
    bool m_lost = false;
    int m_bufferSize = 4096;
    int m_numBuffers = 8;
    int m_device = 0;
    std::vector<float> m_mix; // audio thread's scratch, sized once
    // Set once each by the control thread, read by the audio thread (acquire: the tap is built before).
    std::array<std::atomic<AirTap*>, kMaxTaps> m_taps{};
    // Written only by the audio thread; relaxed: a counter read for display and timing.
    std::atomic<int64_t> m_bytes{0};
    // Written by the audio thread (raised only), taken by the control thread; relaxed: a level for display
    // and watching, ordered with nothing else.
    std::atomic<int> m_peak{0};
};

} // namespace veltra::audio
