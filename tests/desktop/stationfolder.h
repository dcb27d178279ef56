// An installation folder for the tests that run the real programs as processes: tone tracks in a real
// library database, a producer's jingle list, and today's programs by the wall clock (a music zone that
// began at midnight, so the station plays at once).
// Thread: the test's.
#pragma once

#include "audio/audiotestutil.h"
#include "common/ini.h"
#include "common/installation.h"
#include "common/library.h"
#include "common/schedule.h"
#include "support/tempdir.h"
#include "support/tonetrack.h"

#include <QDate>
#include <QDir>
#include <QProcess>
#include <memory>

namespace veltra::test {

class StationFolder {
  public:
    // `songSeconds`: the length of each of the four songs (a steady tone each).
    explicit StationFolder(double songSeconds = 60) : installation(dir.path(), QStringLiteral("dd/MM/yyyy")) {
        QDir().mkpath(dir.file(QStringLiteral("data")));
        {
            IniFile ini(installation.iniPath());
            ini.writeString(QStringLiteral("Regional"), QStringLiteral("short date format"),
                            installation.shortDateFormat());
        }
        db = std::make_unique<LibraryDatabase>(dir.path());
        for (const char* k : {"Pop", "Spot", "Jingle"})
            db->addKind(QString::fromLatin1(k));
        QList<ScheduleRecord> music;
        for (int n = 0; n < 4; ++n) {
            const qint32 key = track(QStringLiteral("Song %1").arg(n), QStringLiteral("Artist %1").arg(n),
                                     QStringLiteral("Pop"), songSeconds, 330 + 110 * n);
            music.append(SETaTRACK(*db->row(key), QStringLiteral("00"), QStringLiteral("00"), false));
        }
        JingleList list;
        list.Titlos = QStringLiteral("Morning Show");
        for (int n = 0; n < 3; ++n)
            list.K[std::size_t(n)] = track(QStringLiteral("Jingle %1").arg(n), QStringLiteral("VELTRA"),
                                           QStringLiteral("Jingle"), 3, 2000 + 200 * n);
        db->appendJingleList(list);
        const QDate today = QDate::currentDate();
        for (const QDate& d : {today, today.addDays(1)})
            writeDayFile(installation.dayFilePath(d, DayKind::Music), music);
    }

    qint32 track(const QString& title, const QString& artist, const QString& kind, double seconds,
                 double freq) {
        return appendToneTrack(*db, dir.path(), ++m_files, title, artist, kind, seconds, freq);
    }

    QString folder() const { return dir.path(); }

    TempFolder dir;
    Installation installation;
    std::unique_ptr<LibraryDatabase> db;

  private:
    int m_files = 0;
};

// A program of the build (playout, recorder, history), started in the folder with `env`.
inline QString programPath(const QString& name) {
    const QString bin = QString::fromUtf8(qgetenv("VELTRA_TEST_BIN"));
    if (name == QLatin1String("playout")) return bin + QStringLiteral("/playout/app/playout");
    if (name == QLatin1String("recorder")) return bin + QStringLiteral("/recorder/recorder");
    return bin + QStringLiteral("/history/history");
}

} // namespace veltra::test
