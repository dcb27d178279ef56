// A whole station on a virtual clock: the engine with the virtual-time output, a simulated live input
// and a clock that moves only when the station runs. Tests and the rehearsal of a day run hours of
// playout in seconds, and the audio they render is exactly what the output would have played.
//
// Thread: one thread calls everything.
#pragma once

#include "audio/outputbackend.h"
#include "playout/engine/engine.h"

#include <QDateTime>
#include <array>
#include <memory>
#include <vector>

namespace veltra::engine {

// The live input without a sound card: sixteen volumes that keep what is set.
class SimulatedLiveVolume final : public LiveVolume {
  public:
    int volume(int connection) override;
    void setVolume(int connection, int value) override;
    std::array<int, 16> volumes{};
};

class VirtualStation final : public Host {
  public:
    static constexpr qint64 kTickMs = 50;

    // `library` as for the Engine: a factory of the play log's look-up (called on the log's thread), or a
    // look-up that any thread may call.
    VirtualStation(const Installation& installation, const QDateTime& start, LibraryLookupFactory library,
                   QString historyPath);
    VirtualStation(const Installation& installation, const QDateTime& start, LibraryLookup library,
                   QString historyPath);
    ~VirtualStation() override;

    Engine& engine() { return *m_engine; }
    VirtualClock& clock() { return m_clock; }
    SimulatedLiveVolume& live() { return m_live; }
    audio::VirtualBackend& output() { return *m_backend; }

    // Lets time pass without producing sound (no sound file, no capture): the players only count frames
    // and never decode, so a day runs in seconds. Before the first start.
    void setDry(bool dry);
    bool dry() const { return m_dry; }

    // Keeps what the output renders, 16-bit stereo interleaved (tests).
    void captureAudio(bool on) { m_capturing = on; }
    std::vector<int16_t>& captured() { return m_captured; }
    // Frames of virtual time rendered so far (the capture's frame 0 is the moment capture began).
    qint64 framesRendered() const { return m_frames; }

    // Runs ticks every 50 ms of virtual time, with the output rendered in between, until the clock has
    // moved ms further (waits inside the ticks count); a last part shorter than a tick passes without one.
    void run(qint64 ms);
    // Runs until the clock reaches `until` (a later moment).
    void runUntil(const QDateTime& until);

    // Moves the clock to a later moment at once: no tick runs and no audio is rendered on the way, so the
    // players stand where they were (tests that need only what happens around a few moments of a day).
    void jumpTo(const QDateTime& moment) { m_clock.set(moment); }

    // Host: lets virtual time pass (rendering its audio) without a tick.
    void wait(qint64 ms) override;

  private:
    void advance(qint64 ms);

    VirtualClock m_clock;
    ClockSeededRandom m_random;
    SimulatedLiveVolume m_live;
    audio::VirtualBackend* m_backend = nullptr; // owned by the engine's output
    std::unique_ptr<Engine> m_engine;
    bool m_capturing = false;
    bool m_dry = false;
    std::vector<int16_t> m_captured;
    qint64 m_elapsedMs = 0;
    qint64 m_frames = 0;
};

} // namespace veltra::engine
