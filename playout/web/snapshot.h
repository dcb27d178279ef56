// What the status page and the API show of the station: a snapshot taken on the engine's thread at most
// once a second and handed to the web server's thread through a SnapshotBox. The server reads only
// snapshots; it never touches the engine.
//
// Thread: a snapshot is a plain value; SnapshotBox may be called from any thread.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace veltra::web {

// A track on the air or to come. Times are the station's local wall-clock times.
struct WebItem {
    quint8 kind = 0; // 0 song, 1 commercial, 2 jingle (as in the play log)
    qint32 key = 0;
    QString title, artist; // artist: a song's artist, a commercial's customer; may be empty
    QDateTime at;          // started at (on the air) or due at (to come); invalid when not known
    qint64 lengthMs = -1;  // -1 when not known
};

struct WebAlarm {
    enum Level { Warning, Alarm, Fault };
    QDateTime at;
    Level level = Warning;
    QString text;
};

struct WebSnapshot {
    QDateTime at; // the engine's clock when the snapshot was taken
    // The last start still playing, and the others still playing beneath it (a song under a jingle).
    std::optional<WebItem> onAir;
    QList<WebItem> beneath;
    // The next item of each kind as the engine will take it; `ahead` what the programs hold for the next
    // hours (the music window in its order, the zones and breaks to come, the jingle minutes), by time;
    // today's programs only, so the list ends at midnight.
    std::optional<WebItem> nextSong, nextCommercial, nextJingle;
    QList<WebItem> ahead;
    qint64 aheadMinutes = 0;      // how far `ahead` reaches
    QString musicZone, breakZone; // "HH:MM" of the zone and break loaded; empty when none is
    // The operator's switches.
    bool music = true, commercials = true, automaticBreaks = true, liveRelay = false;
    // The internet stream and the sound output.
    QString streamState, streamReason;
    QString streamLook = QStringLiteral("none"); // good, trying, off, none (no stream configured)
    QString output;                              // what plays the air
    bool outputHeard = true;                     // false on the null output or while the output is lost
    // The loudness of the air, LUFS: momentary (400 ms) and short-term (3 s); none while nothing plays.
    std::optional<double> momentaryLoudness, shortTermLoudness;
    // The look-ahead's warnings, the silence alarms and the faults of the message line, newest last.
    QList<WebAlarm> alarms;
};

// The latest snapshot, swapped whole under a mutex: a reader gets a shared pointer it may keep while the
// next one is published. `serial` grows with each publication (0: none yet).
class SnapshotBox {
  public:
    void publish(WebSnapshot snapshot);
    std::shared_ptr<const WebSnapshot> current() const;
    quint64 serial() const;

  private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const WebSnapshot> m_current;
    quint64 m_serial = 0;
};

} // namespace veltra::web
