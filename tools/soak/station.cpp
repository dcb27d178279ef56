// The generated station: its tracks, its library and its day files.
#include "common/library.h"
#include "common/schedule.h"
#include "common/text.h"
#include "soak.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>

namespace veltra::soak {

bool Soak::prepare() {
    if (m_o.folder.isEmpty()) {
        // Without a folder, the temporary directory is used; this fails only when that directory
        // could not be made.
        if (!m_temp.isValid()) return false;
        m_folder = m_temp.path();
    } else {
        m_folder = QDir(m_o.folder).absolutePath();
        if (!QDir().mkpath(m_folder)) return false;
    }
    m_installation = std::make_unique<Installation>(m_folder, QStringLiteral("dd/MM/yyyy"));
    const QString audio = m_folder + QStringLiteral("/audio");
    QDir().mkpath(audio);
    m_logFolder = m_folder + QStringLiteral("/log");
    if (QFileInfo(m_logFolder).isFile()) QFile::remove(m_logFolder); // left by an interrupted run
    // A folder left renamed aside by the log-folder fault is moved back before mkpath would make a
    // fresh empty one.
    if (QFileInfo::exists(m_logFolder + QStringLiteral(".away")))
        QDir().rename(m_logFolder + QStringLiteral(".away"), m_logFolder);
    QDir().mkpath(m_logFolder);
    m_historyPath = m_logFolder + QStringLiteral("/history.kvr");
    // Each run starts with no play history.
    QFile::remove(m_historyPath);

    // The generated tracks depend only on a fixed seed of their own, so a folder can be reused.
    std::mt19937_64 gen(20270301);
    const auto uniform = [&gen](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    const char* artists[] = {"North", "South", "East", "West", "Harbour", "Hill"};
    std::printf("making the station in %s ...\n", qPrintable(m_folder));
    std::fflush(stdout);
    const auto make = [&](Track& t, const QString& name, double seconds, double freq, bool wav) -> bool {
        // WAV when asked for, or once MP3 has been given up.
        t.wav = wav || !m_o.mp3;
        t.file = audio + u'/' + name + (t.wav ? QStringLiteral(".wav") : QStringLiteral(".mp3"));
        t.ms = qint32(seconds * 1000);
        const QString saved = t.file + QStringLiteral(".saved"); // left by an interrupted run
        // A leftover `.saved` holds the undamaged original, which replaces the possibly damaged
        // file.
        if (QFile::exists(saved)) {
            QFile::remove(t.file);
            QFile::rename(saved, t.file);
        }
        // The length is still drawn and stored, and the fixed seed gives each name the same length
        // it had when the file was made.
        if (QFileInfo(t.file).size() > 0) return true; // made by an earlier run in this folder
        if (!t.wav && writeToneMp3(t.file, seconds, freq)) return true;
        if (!t.wav) {
            m_o.mp3 = false; // lame missing: everything as WAV from here on
            t.wav = true;
            t.file = audio + u'/' + name + QStringLiteral(".wav");
        }
        return writeToneWav(t.file, seconds, freq);
    };
    // 24 songs: 18 MP3 of 2-5 minutes, 6 WAV of 2-2.5 minutes (the WAV header faults need WAV files).
    for (int i = 0; i < 24; ++i) {
        Track t;
        t.title = QStringLiteral("Song %1").arg(i + 1);
        t.artist = QString::fromLatin1(artists[i % 6]);
        // i % 4 == 3 makes songs 4, 8, …, 24 WAV (6 of 24); frequencies 220 + 20·i run from 220 Hz
        // to 680 Hz.
        const bool wav = i % 4 == 3;
        const double seconds = wav ? uniform(120, 150) : uniform(120, 300);
        if (!make(t, QStringLiteral("song%1").arg(i + 1), seconds, 220 + 20 * i, wav)) return false;
        m_songs.push_back(t);
    }
    for (int i = 0; i < 10; ++i) {
        Track t;
        t.title = QStringLiteral("Spot %1").arg(i + 1);
        t.artist = QStringLiteral("Customer %1").arg(i + 1);
        // Even-numbered indexes are WAV: 5 of the 10 spots.
        if (!make(t, QStringLiteral("spot%1").arg(i + 1), uniform(15, 30), 900 + 40 * i, i % 2 == 0))
            return false;
        m_spots.push_back(t);
    }
    for (int i = 0; i < 10; ++i) {
        Track t;
        t.title = QStringLiteral("Jingle %1").arg(i);
        t.artist = QStringLiteral("Station");
        if (!make(t, QStringLiteral("jingle%1").arg(i), 3, 1500 + 50 * i, true)) return false;
        m_jingles.push_back(t);
    }

    // The library: a fresh SQLite database with every track, in rollback-journal mode so that a writer's
    // lock keeps readers out (as a library on a shared disk without WAL would).
    const QString dbFile = m_folder + QStringLiteral("/db/library.sqlite");
    // Removed first, so the appends below start from an empty library.
    QFile::remove(dbFile);
    try {
        LibraryDatabase db(m_folder);
        for (auto* list : {&m_songs, &m_spots, &m_jingles})
            for (Track& t : *list) {
                LibraryRow row;
                row.Title = t.title;
                row.Artist = t.artist;
                row.Kind = QStringLiteral("Pop");
                row.End = t.ms;
                row.Filename = t.file;
                // The key the library assigns, used by the day files and by fileFault's records.
                t.key = db.append(row);
            }
    } catch (const LibraryError& e) {
        std::fprintf(stderr, "veltra-soak: %s\n", e.what());
        return false;
    }
    {
        // A connection of its own for the journal setting, closed at the end of this scope so the
        // name can be removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("soak-setup"));
        db.setDatabaseName(dbFile);
        if (!db.open()) return false;
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=DELETE"))) return false;
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("soak-setup"));

    // Five zones a day of seven songs each, two of them WAV.
    std::vector<int> mp3s, wavs;
    for (int i = 0; i < int(m_songs.size()); ++i)
        (m_songs[size_t(i)].wav ? wavs : mp3s).push_back(i);
    for (size_t z = 0; z < m_zoneSongs.size(); ++z) {
        for (int j = 0; j < 5; ++j)
            m_zoneSongs[z].append(mp3s.empty() ? wavs[(z * 5 + size_t(j)) % wavs.size()]
                                               : mp3s[(z * 5 + size_t(j)) % mp3s.size()]);
        for (int j = 0; j < 2; ++j)
            m_zoneSongs[z].append(wavs[(z * 2 + size_t(j)) % wavs.size()]);
    }
    return true;
}

void Soak::writeDayFiles(const QDate& date) {
    const auto record = [](const Track& t, int minuteOfDay, quint8 next) {
        ScheduleRecord r;
        r.key = t.key;
        // The zone as a fraction of the day: 06:00 gives 360 / 1440 = 0.25.
        r.zone = minuteOfDay / 1440.0;
        r.next = next;
        r.file = t.file;
        r.end = t.ms;
        r.line = displayLine(t.title, t.artist, QStringLiteral("Pop"));
        return r;
    };
    QList<ScheduleRecord> music, spots;
    for (size_t z = 0; z < m_zoneSongs.size(); ++z)
        for (int i : m_zoneSongs[z])
            music.append(record(m_songs[size_t(i)], kZoneMinutes[z], quint8(i % 3 == 0 ? 1 : 0)));
    // 96 breaks a day, each of 2 to 4 spots drawn with repeats allowed. The draws use the run's
    // generator, so they depend on the seed and on every draw before them.
    for (int minute = 0; minute < 1440; minute += 15) {
        Break b;
        const int n = std::uniform_int_distribution<int>(2, 4)(m_rng);
        for (int i = 0; i < n; ++i) {
            const Track& t = m_spots[std::uniform_int_distribution<size_t>(0, m_spots.size() - 1)(m_rng)];
            spots.append(record(t, minute, 0));
            b.keys.append(t.key);
        }
        // One key per date and minute: julian day × 1440 + minute.
        m_breaks[date.toJulianDay() * 1440 + minute] = b;
    }
    writeDayFile(m_installation->dayFilePath(date, DayKind::Music), music);
    writeDayFile(m_installation->dayFilePath(date, DayKind::Commercials), spots);
}

int Soak::zoneAt(qint64 msOfDay) const {
    // The last zone starting at or before the moment wins: 11:00 is past 10:00 but not 15:00, so
    // zone 2.
    int zone = 0;
    for (size_t z = 0; z < kZoneMinutes.size(); ++z)
        if (msOfDay >= qint64(kZoneMinutes[z]) * 60'000) zone = int(z);
    return zone;
}

} // namespace veltra::soak
