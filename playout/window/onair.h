// The engine's surroundings on the air: the Host whose waits keep the window responsive, and the live
// input (the sound server's capture sources, their volumes and the relay to the output).
// Thread: GUI thread.
#pragma once

#include "playout/engine/engine.h"

#include <QString>
#include <memory>

namespace veltra::audio {
class SoundCardMixer;
}

namespace veltra::playout {

// Waits run a local event loop, so the operator's clicks and keys are handled meanwhile; the window's
// tick guard keeps the tick from running inside such a wait.
class GuiHost final : public engine::Host {
  public:
    void wait(qint64 ms) override;
    void busy(bool on) override;

  private:
    int m_busy = 0;
};

// The live-broadcast input as the windows use it: its volumes (for the engine's fades and the live-input
// dialog's search) and the relay that makes it heard, on while "Stop relay" is unchecked.
class LiveInput : public engine::LiveVolume {
  public:
    // Relay on (mute false) or off for a connection.
    virtual void applyRelay(bool mute, int connection) = 0;
    // The sound-server source of the live input while it is relayed (the internet streams mix it in);
    // empty when the relay is off or there is no sound server.
    virtual QString relaySource() const { return {}; }
    // A line for the window when the sound card's mixer cannot be reached; empty when all is well.
    virtual QString problem() const { return {}; }
};

// The live input on the sound server.
class ServerLiveInput final : public LiveInput {
  public:
    ServerLiveInput(); // connects in the background
    ~ServerLiveInput() override;
    bool waitConnected(int timeoutMs);
    int volume(int connection) override;
    void setVolume(int connection, int value) override;
    void applyRelay(bool mute, int connection) override;
    QString relaySource() const override;
    QString problem() const override;

  private:
    std::unique_ptr<audio::SoundCardMixer> m_mixer;
    int m_relayed = -1; // the connection relayed, -1 none
};

// A live input with no sound card mixer behind it: volumes kept in memory, no relay (tests, and the null
// output without a sound server).
class MemoryLiveInput final : public LiveInput {
  public:
    int volume(int connection) override;
    void setVolume(int connection, int value) override;
    void applyRelay(bool mute, int connection) override;
    std::array<int, 16> volumes{};
    bool relayOn = false;
    int relayConnection = -1;
};

} // namespace veltra::playout
