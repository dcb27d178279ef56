// The sound card's mixer as the playout engine sees it: the live-broadcast input is one of sixteen
// "connections", each a capture source of the sound server (monitors of outputs excluded), with a volume on
// the 0...65535 scale; and the relay that makes the live input heard on the station's output.
//
// Connections are numbered in a stable order: the sources present when the mixer first connects, by their
// server index, then every new source appended in the order it appears. A number belongs to a source name
// for the mixer's lifetime: a source that goes away keeps its number (it reads 0 meanwhile) and gets it back
// when it returns, also after the server restarts. Only numbers 0...15 are reachable.
//
// Volumes: the server's norm 65536 (100 %) and anything above it read as 65535; a set of 65535 or more
// (the live fade's top level is 65536) sets the norm. A read returns the value of the source's last channel.
// Every failure (no server, no such connection, server gone) reads as 0 and makes a set do nothing.
//
// Reads come from a cache that the server's change notifications keep up to date (a change made in any
// mixer program is seen within milliseconds), so a read never waits for the server. A set updates the cache
// at once and sends the change without waiting for the answer. The mixer reconnects by itself when the
// server goes away and comes back.
//
// The relay is the server's own loopback from the live source to the output sink (module-loopback), loaded
// while the relay is on; the source's volume then sets the relayed level. It is loaded again after a
// reconnect, and a loopback this program left behind is removed before a new one is loaded. Like the sound
// card's own path from its line input to its output, the relay outlives the program: closing playout fades
// the live input in so that the station stays on the air; only stopRelay removes it.
//
// Until the first connection is made (a few milliseconds after construction) every read is 0: a caller that
// acts on the value at start-up waits for waitConnected first.
//
// Threads: every method may be called from any thread except the mixer's own server thread; the waits of
// waitConnected, startRelay and stopRelay are bounded by their timeouts, all others return at once.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace veltra::audio {

class SoundCardMixer {
  public:
    static constexpr int kConnections = 16;
    static constexpr int kMaxVolume = 65535;
    static constexpr int kRelayLatencyMs = 40;

    // server: the sound server's address ("unix:/path/native"); empty means the environment's default
    // (PULSE_SERVER, then the user's runtime folder). Connecting starts at once and goes on in the
    // background.
    explicit SoundCardMixer(const QString& server = {});
    ~SoundCardMixer(); // a relay that is on stays on (see above)
    SoundCardMixer(const SoundCardMixer&) = delete;
    SoundCardMixer& operator=(const SoundCardMixer&) = delete;

    // Waits up to timeoutMs until the server is connected and the sources are listed.
    bool waitConnected(int timeoutMs) const;
    bool isConnected() const;

    // Connection numbers 0...15 with the name of their source; a number whose source is gone has an empty
    // name. connectionOf returns the number of a source name, or -1.
    QStringList connections() const;
    QString connectionName(int connection) const;
    int connectionOf(const QString& sourceName) const;

    // The volume of a connection, 0...65535; 0 on any failure.
    int volume(int connection) const;
    // Sets every channel of the connection to value (clamped to 0...65535) and clears its mute.
    void setVolume(int connection, int value);

    // Relays the connection's source to the output sink (empty: the server's default sink). Waits up to
    // timeoutMs for the server to load it; false when it could not (no server, no such connection, bad sink
    // name). While on, the relay is restored after every reconnect.
    bool startRelay(int connection, const QString& sink = {}, int latencyMs = kRelayLatencyMs,
                    int timeoutMs = 2000);
    // Unloads the relay and waits up to timeoutMs for the server to confirm.
    void stopRelay(int timeoutMs = 2000);
    bool isRelaying() const;

  private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace veltra::audio
