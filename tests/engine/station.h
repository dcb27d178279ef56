// A small station for engine tests: an installation folder with tone tracks, a library of them, day
// files built by the test, and the engine on a virtual clock.
#pragma once

#include "audio/audiotestutil.h"
#include "common/history.h"
#include "common/schedule.h"
#include "common/text.h"
#include "playout/engine/virtualstation.h"
#include "support/tempdir.h"

#include <QMap>
#include <gtest/gtest.h>

namespace veltra::engine::test {

struct Track {
    qint32 key;
    QString title;
    QString artist;
    double seconds;
    double freq;
    QString file;
};

class Station {
  public:
    Station() : m_installation(m_dir.path(), QStringLiteral("dd/MM/yyyy")) {}

    QString folder() const { return m_dir.path(); }
    const Installation& installation() const { return m_installation; }
    QString historyPath() const { return m_installation.historyPath(); }

    // A tone track in the library (a sine at freq, amplitude 0.5).
    const Track& track(qint32 key, double seconds, double freq, const QString& artist = {}) {
        Track t{key,
                QStringLiteral("Track %1").arg(key),
                artist.isEmpty() ? QStringLiteral("Artist %1").arg(key) : artist,
                seconds,
                freq,
                m_dir.file(QStringLiteral("audio/%1.wav").arg(key))};
        QDir().mkpath(m_dir.file(QStringLiteral("audio")));
        EXPECT_TRUE(audio::test::writeWav16(t.file.toStdString(), 44100, 2, int64_t(seconds * 44100),
                                            audio::test::sine(freq, 44100)));
        m_tracks[key] = t;
        return m_tracks[key];
    }

    ScheduleRecord record(qint32 key, int hh, int mm, quint8 next = 0) const {
        const Track& t = m_tracks[key];
        ScheduleRecord r;
        r.key = key;
        r.zone = (hh * 60 + mm) / 1440.0;
        r.next = next;
        r.file = t.file;
        r.start = 0;
        r.end = qint32(t.seconds * 1000);
        r.line = displayLine(t.title, t.artist, QStringLiteral("Pop"));
        return r;
    }

    void dayFile(const QDate& date, DayKind kind, const QList<ScheduleRecord>& records) {
        writeDayFile(m_installation.dayFilePath(date, kind), records);
    }

    LibraryLookup library() const {
        return [this](qint32 key) -> std::optional<LibraryRow> {
            if (!m_tracks.contains(key) || m_deleted.contains(key)) return std::nullopt;
            const Track& t = m_tracks[key];
            LibraryRow row;
            row.Aa = key;
            row.Title = t.title;
            row.Artist = t.artist;
            row.Filename = t.file;
            row.End = qint32(t.seconds * 1000);
            return row;
        };
    }
    void deleteFromLibrary(qint32 key) { m_deleted.insert(key); }

    // The engine on a virtual clock from `start`; settings as given, then the activation steps.
    VirtualStation& start(const QDateTime& at, const PlayoutSettings& settings = {}) {
        m_station = std::make_unique<VirtualStation>(m_installation, at, library(), historyPath());
        m_station->engine().settings = settings;
        m_station->engine().setBUFFS();
        m_station->engine().onStart = [this](const Engine::Start& s) { starts.append(s); };
        m_station->captureAudio(true);
        m_station->engine().FormActivate();
        return *m_station;
    }

    QList<Engine::Start> starts;

    // Seconds of virtual time, as frames of the capture.
    static int64_t frames(double seconds) { return int64_t(seconds * 44100); }
    // Power of a tone in the capture over [from, to) seconds.
    double power(double freq, double from, double to) {
        return audio::test::tonePower(m_station->captured(), frames(from), frames(to), freq, 44100);
    }

  private:
    veltra::test::TempFolder m_dir;
    Installation m_installation;
    QMap<qint32, Track> m_tracks;
    QSet<qint32> m_deleted;
    std::unique_ptr<VirtualStation> m_station;
};

inline QDateTime at(int hh, int mm, int ss = 0, const QDate& d = QDate(2026, 12, 14)) {
    return QDateTime(d, QTime(hh, mm, ss));
}

// Seconds between two moments of the virtual clock.
inline double secondsBetween(const QDateTime& a, const LocalTime& b) {
    return double(a.date().daysTo(b.date) * 86400000 + b.msOfDay - a.time().msecsSinceStartOfDay()) / 1000.0;
}

} // namespace veltra::engine::test
