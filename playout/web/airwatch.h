// Takes the snapshot the web server shows from the engine's public state: the starts as the engine
// reports them, the players, the music and commercials windows, today's day arrays, the switches, the
// stream's state, and the warnings, alarms and faults with their times.
//
// Thread: the engine's thread calls started(), take() and the constructor; protection() and fault()
// may be called from any thread (the play log's reports can come from its own).
#pragma once

#include "playout/engine/engine.h"
#include "playout/web/snapshot.h"
#include "playout/web/wholenames.h"

#include <functional>
#include <mutex>

namespace veltra::audio {
class AirLoudnessMeter;
}

namespace veltra::web {

class AirWatch {
  public:
    // The stream's state as the window shows it in brief; empty state: no stream is configured.
    struct StreamState {
        QString state, reason;
        QString look = QStringLiteral("none");
    };
    explicit AirWatch(engine::Engine& engine, std::function<StreamState()> stream = {});

    void setOutput(QString text, bool heard);
    // The loudness of the air (not owned; nullptr: none shown).
    void setAirLoudness(const audio::AirLoudnessMeter* meter) { m_airLoudness = meter; }
    // Where the items' whole titles and names come from (not owned; nullptr: the program lines' texts).
    void setWholeNames(WholeNames* names) { m_names = names; }

    // The engine's reports.
    void started(const engine::Engine::Start& start);
    void protection(const engine::Engine::Protection& p);
    void fault(const QString& text);

    // The snapshot of now, with the items due in the next `horizonMinutes`.
    WebSnapshot take(int horizonMinutes = 180) const;

    static inline constexpr int kAlarmsKept = 50;

  private:
    struct Playing {
        WebItem item;
        bool known = false;
    };
    bool stillPlaying(quint8 kind) const;
    WebItem itemOfKey(quint8 kind, qint32 key) const;
    void addAlarm(WebAlarm alarm);
    void addAhead(WebSnapshot& s, const QDateTime& now, const QDateTime& until) const;

    engine::Engine& m_engine;
    std::function<StreamState()> m_stream;
    QString m_output;
    bool m_outputHeard = true;
    const audio::AirLoudnessMeter* m_airLoudness = nullptr;
    WholeNames* m_names = nullptr;
    // The last start of each kind (song, commercial, jingle).
    std::array<Playing, 3> m_last;
    mutable std::mutex m_alarmsMutex;
    QList<WebAlarm> m_alarms;
};

// The title and artist of a display line (title to 28 characters, artist to 18).
QString titleOfLine(const QString& line);
QString artistOfLine(const QString& line);

} // namespace veltra::web
