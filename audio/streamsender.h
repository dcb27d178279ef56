// One internet stream: the air (what the wave output plays, through an AirTap), with the live input mixed
// in while it is relayed, encoded (MP3 or Ogg Vorbis) and sent to an Icecast server with libshout.
//
// Everything slow happens on the sender's own thread: connecting, encoding, sending, the title updates.
// The air never waits for it: when the network or the server stalls, the tap's ring fills and the output
// drops the stream's blocks (counted), never its own. libshout runs non-blocking; audio the server has not
// taken after a few seconds is dropped (counted), and a connection that takes nothing for kStallMs is
// closed and made again.
//
// When the server goes away or refuses the stream, the sender tries again after a pause: a server that
// does not answer is tried again soon (1 s, 2 s, then every 3 s), one that refuses (wrong password, mount
// in use) after 10 s, 20 s, 40 s, then every 60 s, so a wrong password causes no storm of logins. A
// connection lost after it had lasted kSteadyMs is made again at once; one lost sooner counts as a failed
// attempt and waits the same pauses, so a server that takes the login and drops the stream at once,
// again and again, causes no storm either. A peer that closes the connection never ends the program:
// the programs ignore SIGPIPE (common/brokenpipe.h) and the failed write is a lost connection.
//
// Threads: the constructor, destructor and setters on one controlling thread; status() from any thread.
#pragma once

#include "audio/airtap.h"
#include "audio/streamconfig.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct shout; // libshout's handle

namespace veltra::audio {

class StreamSender {
  public:
    enum class State { Off, Connecting, Connected, Retrying };
    struct Status {
        State state = State::Off;
        QString reason;            // why it is retrying (plain words; never the password)
        int64_t droppedFrames = 0; // audio not sent because the stream fell behind
        int64_t sentBytes = 0;
        int attempts = 0; // connections tried since the start
        int losses = 0;   // connections lost after they were made
        QString lastLoss; // why the last one was lost
    };
    static constexpr int kStallMs = 15000;
    static constexpr int kSteadyMs = 10000; // a connection that lasted this long was a good one

    // `tap` must outlive the sender; it is enabled while the sender runs. The thread starts at once.
    StreamSender(StreamConfig config, QString password, AirTap& tap);
    ~StreamSender(); // ends the stream and joins the thread (bounded: the thread never blocks long)
    StreamSender(const StreamSender&) = delete;
    StreamSender& operator=(const StreamSender&) = delete;

    const StreamConfig& config() const { return m_config; }
    bool hasPassword(const QString& password) const { return m_password == password.toUtf8(); }
    // The title listeners see from now on ("artist - title").
    void setTitle(const QString& title);
    // The sound-server source of the live input while it is relayed (its audio is mixed into the stream),
    // empty when no live input is on the air.
    void setLiveSource(const QString& source);
    Status status() const;

    // The state as the window's status line says it: "connected", "reconnecting: <reason>", "off".
    static QString describe(const Status& status);
    // The reason in two or three words, for a small status ("login refused", "no server"); empty unless
    // retrying.
    static QString briefReason(const Status& status);

  private:
    class Live;
    void run();
    bool connect();
    ::shout* handle(); // the sender's one libshout handle, made at the first attempt
    void disconnect();
    void sendTitle();
    void setState(State state, const QString& reason = {});
    bool pause(int ms); // false when asked to stop meanwhile

    const StreamConfig m_config;
    const QByteArray m_password;
    AirTap& m_tap;
    std::unique_ptr<Live> m_live;
    void* m_shout = nullptr; // shout_t, the sender thread's only
    bool m_connected = false;

    mutable std::mutex m_mutex; // guards the fields below it; never taken by the audio thread
    std::condition_variable m_wake;
    bool m_stop = false;
    QString m_title;
    bool m_titleChanged = false;
    QString m_liveSource;
    bool m_liveChanged = false;
    Status m_status;

    std::atomic<int64_t> m_dropped{0};
    std::thread m_thread;
};

} // namespace veltra::audio
