// The internet streams of the station: one AirTap per possible stream on the engine's wave output, and a
// StreamSender for each stream that is switched on. The streams carry what the transmitter gets: the
// output's mix, with the live input mixed in while it is relayed (the relay itself, the sound server's
// loopback, does not pass through this program; the sender captures the same source at the same volume).
// The sound card's path is not touched.
//
// Now playing: at every start of a song, commercial or jingle the streams' title becomes "artist - title"
// (just the title when there is no artist); commercials and jingles show the station's name instead when
// the settings say so.
//
// Thread: the engine's thread (the GUI thread on the air); the senders work on threads of their own and
// nothing here waits for the network.
#pragma once

#include "audio/output.h"
#include "audio/streamconfig.h"
#include "audio/streamsender.h"
#include "playout/engine/engine.h"

#include <QString>
#include <array>
#include <memory>
#include <optional>

namespace veltra::engine {

class Streaming {
  public:
    // `folder`: the installation folder (stream.pass).
    explicit Streaming(QString folder);
    ~Streaming();
    Streaming(const Streaming&) = delete;
    Streaming& operator=(const Streaming&) = delete;

    // Taps the output (once; the Streaming object must outlive the output's audio).
    void attach(audio::WaveOutput& output);

    // Starts, restarts (settings changed) and stops the senders. Returns a line for the operator when the
    // passwords cannot be used (no stream is sent then), else empty.
    QString apply(const audio::StreamingSettings& settings);
    const audio::StreamingSettings& settings() const { return m_settings; }

    // The engine's start of a track: the streams' new title.
    void nowPlaying(const Engine::Start& start);
    // The whole texts of a start whose texts were cut short (Engine::onTexts): the title made again from
    // them while that start's title (or, under a jingle, the song's) stands.
    void completeTexts(const Engine::Start& start);
    // A jingle's title stands while the jingle plays over a song: once it has ended (`jinglePlays` false)
    // and the song goes on (`musicPlays`), the song's title returns. Called as often as the window likes.
    void followJingle(bool jinglePlays, bool musicPlays);
    // The title listeners see for a start under these settings.
    static QString titleFor(const Engine::Start& start, const audio::StreamingSettings& settings);
    // The title the streams carry now.
    const QString& title() const { return m_title; }

    // The live input's source while it is relayed, empty otherwise.
    void setLiveSource(const QString& source);

    // The state of each configured stream (Off for one switched off).
    QList<audio::StreamSender::Status> statuses() const;
    // One short line for the window: "Stream: connected", "Stream: reconnecting: <why>", "Stream: off";
    // with several streams their states one after the other. Empty when no stream is configured.
    QString statusLine() const;
    QString problem() const { return m_problem; }
    // The same in brief for the small status beside the lights: the state ("Stream: connected",
    // "Streams: 1/2 connected") and the reason of the first stream that is not connected, in a few
    // words (empty when none).
    struct Brief {
        QString state, reason;
        enum Look { Good, Trying, Off } look = Off;
    };
    Brief brief() const;

    // What the operator's log is told of the streams since the last call, one line each: a stream that
    // loses its connection, or cannot connect at its start, says so once with why ("Stream: reconnecting:
    // <why>"; "Stream 2: ..." with several streams), and says it is back once it has stayed connected for
    // the sender's kSteadyMs ("Stream: connected again"). A server that takes the login and drops the
    // connection at once, again and again, gives the one line, not one per attempt. `nowMs`: a steady
    // clock in ms.
    QStringList takeChanges(qint64 nowMs);

  private:
    // What takeChanges() knows of one stream.
    struct Watch {
        bool down = false;                    // its loss was said, its return not yet
        std::optional<qint64> connectedSince; // since when it is connected without a new attempt
        int attempts = 0;                     // the sender's attempts at the last look
        int losses = 0;                       // the sender's lost connections at the last look
    };
    QString streamLabel(int index) const;

    QString m_folder;
    audio::StreamingSettings m_settings;
    QString m_problem;
    QString m_title, m_live;
    QString m_songTitle;       // the title of the song on the air, kept under a jingle's
    // The starts that m_title and m_songTitle were made of (moment, kind, key).
    struct Made {
        LocalTime at;
        quint8 kind = 0;
        qint32 key = 0;
        bool operator==(const Made&) const = default;
    };
    std::optional<Made> m_titleOf, m_songTitleOf;
    bool m_jingleShown = false; // a jingle's title stands
    std::array<std::unique_ptr<audio::AirTap>, audio::kMaxStreams> m_taps;
    std::array<std::unique_ptr<audio::StreamSender>, audio::kMaxStreams> m_senders;
    std::array<Watch, audio::kMaxStreams> m_watch;
};

} // namespace veltra::engine
