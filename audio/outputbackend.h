// The device behind the wave output: a small interface with three implementations chosen at run time —
// PortAudio (real devices; reaches the sound server through ALSA), a null device paced by the wall clock,
// and a virtual-time renderer that produces exactly the audio of a span of virtual time when asked.
// Threads: every method on the control thread; the device calls DeviceCallback::process() on its own
// audio thread (the virtual renderer on the thread that calls render()).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace veltra::audio {

class DeviceCallback {
  public:
    virtual ~DeviceCallback() = default;
    // Audio thread, wait-free: fills frames of 16-bit stereo.
    virtual void process(int16_t* out, int frames) noexcept = 0;
    // Virtual renderer only, before process(): may wait for decoded audio.
    virtual void prepare(int frames) = 0;
};

// The least a real device is asked to hold, in seconds, whatever the buffers: below it the sound breaks
// up on a busy computer (2 buffers of 20 ms dropped out several times a second on the sound server).
inline constexpr double kShortestLatency = 0.060;

struct DeviceSettings {
    int device = 0;             // 0 the system default, n the n-th device of deviceNames()
    int framesPerBuffer = 1024; // one buffer
    int buffers = 4;            // buffers queued at the device: the latency is framesPerBuffer x buffers
    // Seconds asked of a real device: framesPerBuffer x buffers at the output's rate, at least
    // kShortestLatency.
    double latency() const;
};

class OutputBackend {
  public:
    virtual ~OutputBackend() = default;
    virtual bool open(const DeviceSettings& settings, DeviceCallback* callback) = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual void close() = 0; // never blocks on a device that has gone away
    // The device went away (sound server gone, card unplugged) since start().
    virtual bool lost() const = 0;
    virtual std::vector<std::string> deviceNames() = 0;
    // The name the system gives the device that `device = 0` opens; empty when it gives none.
    virtual std::string defaultDeviceName() { return {}; }
    virtual std::string lastError() const { return {}; }
    // Times the device ran dry since it was opened (0 where the device cannot tell).
    virtual uint64_t deviceUnderruns() const { return 0; }
    // What the open device holds ahead of what is heard, in seconds, as the device reports it once open
    // (the buffer it granted, which may differ from the one asked for); 0 where it cannot tell or is closed.
    virtual double latencySeconds() const { return 0; }
};

std::unique_ptr<OutputBackend> makePortAudioBackend();
std::unique_ptr<OutputBackend> makeNullBackend();

// The virtual-time renderer: nothing plays until render() asks for audio.
class VirtualBackend final : public OutputBackend {
  public:
    VirtualBackend();
    ~VirtualBackend() override;
    // Writes what render() produces to a 16-bit stereo 44.1 kHz WAV file as it goes (the RIFF sizes are
    // brought up to date after every render(), so a crash leaves a readable file). Empty path: no file.
    bool setWavFile(const std::string& path);
    // Produces exactly frames of output (the audio of frames / 44100 s of virtual time), appended to
    // capture when given. Only while started; returns the frames produced.
    int64_t render(int64_t frames, std::vector<int16_t>* capture = nullptr);
    // Frames written to the WAV file so far (the frame the next render() writes first).
    int64_t wavFrames() const { return m_wavFrames; }

    bool open(const DeviceSettings& settings, DeviceCallback* callback) override;
    bool start() override;
    void stop() override;
    void close() override;
    // While lost, the device behaves as a sound server that went away: a started device reports lost()
    // and cannot be opened again until it is back (tests of the engine's recovery).
    void setLost(bool lost) { m_lost = lost; }
    // Counts `count` more times the device ran dry, as a sound server under load reports them.
    void addUnderruns(uint64_t count) { m_underruns += count; }
    uint64_t deviceUnderruns() const override { return m_underruns; }
    bool lost() const override { return m_lost && m_started; }
    std::vector<std::string> deviceNames() override { return {"Virtual output"}; }
    std::string defaultDeviceName() override { return "Virtual output"; }

  private:
    void finishWav();
    DeviceCallback* m_callback = nullptr;
    bool m_started = false;
    bool m_lost = false;
    uint64_t m_underruns = 0;
    int m_fd = -1;
    int64_t m_wavFrames = 0;
    std::vector<int16_t> m_block;
};

} // namespace veltra::audio
