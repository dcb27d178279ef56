// The play log of the engine: a slow disk or a locked library never holds up the tick, plays the disk
// refuses are kept and land in order when it takes them again, and the end of a run writes what is left.
#include "common/library.h"
#include "common/librarylookup.h"
#include "station.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace veltra;
using namespace veltra::engine;
using namespace veltra::engine::test;
using namespace std::chrono_literals;

namespace {

const QDate kDay(2026, 12, 14);

// Runs SQL statements on an SQLite file through a connection of the calling thread.
void execSql(const QString& file, const QString& connection, const QStringList& statements) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        for (const QString& sql : statements) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// Two songs of 3 s at 10:00, in the day file and in an SQLite library (keys 1 and 2).
void twoSongs(Station& s) {
    s.track(1, 3, 440);
    s.track(2, 3, 550);
    {
        LibraryDatabase db(s.folder());
        for (int k = 1; k <= 2; ++k) {
            LibraryRow row;
            row.Title = QStringLiteral("Track %1").arg(k);
            row.End = 3000;
            db.append(row);
        }
    }
    s.dayFile(kDay, DayKind::Music, {s.record(1, 10, 0), s.record(2, 10, 0)});
}

QList<HistoryRecord> records(const QString& path) {
    const auto f = readHistoryFile(path);
    return f ? f->records : QList<HistoryRecord>{};
}

// The log holds exactly the starts, in order of play.
void expectLogged(const QString& path, const QList<Engine::Start>& starts) {
    const QList<HistoryRecord> log = records(path);
    ASSERT_EQ(log.size(), starts.size());
    for (qsizetype i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].Aa, starts[i].key) << i;
        EXPECT_EQ(log[i].EntryKind, starts[i].kind) << i;
        EXPECT_EQ(log[i].msOfDay(), starts[i].at.msOfDay) << i;
        EXPECT_EQ(log[i].Title, QStringLiteral("Track %1").arg(starts[i].key)) << i;
    }
}

} // namespace

// Another program holds the history file's lock, or a writer holds the library locked (an exclusive
// transaction on a library in rollback-journal mode keeps readers out up to their busy timeout), for
// longer than the station's whole run takes: the ticks go on at once, and once the lock is gone every
// play is in the file with its library texts, in order.
TEST(EngineLog, ASlowDiskOrALockedLibraryDoesNotHoldUpTheTick) {
    constexpr int kHoldMs = 4000; // below the library's 10 s busy timeout: the look-ups then succeed
    using Hold = std::function<void(const Station&, std::promise<void>& held)>;
    struct Case {
        const char* name;
        Hold hold;
    };
    const Case cases[] = {
        {"the history file is locked by another writer",
         [](const Station& s, std::promise<void>& held) {
             const QByteArray name = QFile::encodeName(s.historyPath());
             const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::flock(fd, LOCK_EX), 0);
             held.set_value();
             QThread::msleep(kHoldMs);
             ::flock(fd, LOCK_UN);
             ::close(fd);
         }},
        {"the library is locked by a writer",
         [](const Station& s, std::promise<void>& held) {
             {
                 QSqlDatabase db =
                     QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
                 db.setDatabaseName(s.folder() + QStringLiteral("/db/library.sqlite"));
                 ASSERT_TRUE(db.open());
                 QSqlQuery q(db);
                 ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
                 ASSERT_TRUE(q.exec(QStringLiteral("UPDATE record SET \"Year\" = 1999")));
                 held.set_value();
                 QThread::msleep(kHoldMs);
                 q.exec(QStringLiteral("ROLLBACK"));
                 db.close();
             }
             QSqlDatabase::removeDatabase(QStringLiteral("holder"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        twoSongs(s);
        execSql(s.folder() + QStringLiteral("/db/library.sqlite"), QStringLiteral("journal"),
                {QStringLiteral("PRAGMA journal_mode=DELETE")});
        VirtualStation station(s.installation(), at(10, 1),
                               libraryLookup(LibraryLocation::forInstallation(s.folder())), s.historyPath());
        QList<Engine::Start> starts;
        station.engine().onStart = [&starts](const Engine::Start& st) { starts.append(st); };
        station.setDry(true);
        station.engine().FormActivate();

        std::promise<void> held;
        std::thread holder([&] { c.hold(s, held); });
        held.get_future().wait();
        QElapsedTimer wall;
        wall.start();
        station.run(12000); // 240 ticks and at least three songs while the lock is held
        const qint64 runMs = wall.elapsed();
        holder.join();

        ASSERT_GE(starts.size(), 3);
        EXPECT_LT(runMs, kHoldMs / 2) << "the ticks waited for the lock";
        ASSERT_EQ(station.engine().flushPlayLog(30s), 0);
        expectLogged(s.historyPath(), starts);
    }
}

// The history file cannot be written for a while: the air goes on, the operator hears of it once, the
// plays wait in memory, and when the file can be written again they land in order (retried without a
// new play) and the operator hears that too.
TEST(EngineLog, PlaysTheDiskRefusesLandInOrderWhenItTakesThemAgain) {
    struct Case {
        const char* name;
        QString file; // under the installation folder
        std::function<void(const QString&path)> block, unblock;
    };
    const auto parent = [](const QString& path) { return QFileInfo(path).path(); };
    const Case cases[] = {
        {"a folder in the file's place", QStringLiteral("history.kvr"),
         [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); },
         [](const QString& path) { ASSERT_TRUE(QDir().rmdir(path)); }},
        {"its folder is a file", QStringLiteral("log/history.kvr"),
         [&](const QString& path) { veltra::test::writeAll(parent(path), "not a folder"); },
         [&](const QString& path) { ASSERT_TRUE(QFile::remove(parent(path))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        twoSongs(s);
        const QString path = s.folder() + u'/' + c.file;
        c.block(path);
        VirtualStation station(s.installation(), at(10, 1), s.library(), path);
        QList<Engine::Start> starts;
        QStringList errors;
        station.engine().onStart = [&starts](const Engine::Start& st) { starts.append(st); };
        station.engine().onError = [&errors](const QString& text) { errors.append(text); };
        station.setDry(true);
        station.engine().FormActivate();
        station.run(12000);
        ASSERT_GE(starts.size(), 3);
        // Every play waits; the operator has been told once, with the reason.
        EXPECT_EQ(station.engine().flushPlayLog(30s), starts.size());
        ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("The play log cannot be written")))
            << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(path)) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(QStringLiteral(" wait"))) << errors[0].toStdString();
        EXPECT_FALSE(QFileInfo(path).isFile());

        // The file can be written again: the kept plays land on their own, within a few retries.
        c.unblock(path);
        QElapsedTimer wait;
        wait.start();
        while (records(path).size() < starts.size() && wait.elapsed() < 20000)
            QThread::msleep(50);
        expectLogged(path, starts);

        // The next ticks tell the operator, and later plays are written as usual.
        station.run(6000);
        ASSERT_EQ(station.engine().flushPlayLog(30s), 0);
        ASSERT_EQ(errors.size(), 2) << errors.join(u'\n').toStdString();
        EXPECT_TRUE(errors[1].startsWith(QStringLiteral("The play log %1 is written again").arg(path)))
            << errors[1].toStdString();
        expectLogged(path, starts);
    }
}

// The end of a run writes the plays that are still on their way; the ones the disk refuses are counted
// and reported as lost.
TEST(EngineLog, TheEndOfARunWritesWhatIsLeftOrSaysWhatIsLost) {
    Station s;
    twoSongs(s);
    QList<Engine::Start> starts;
    {
        VirtualStation station(s.installation(), at(10, 1), s.library(), s.historyPath());
        station.engine().onStart = [&starts](const Engine::Start& st) { starts.append(st); };
        station.setDry(true);
        station.engine().FormActivate();
        station.run(12000);
    }
    ASSERT_GE(starts.size(), 3);
    expectLogged(s.historyPath(), starts);

    const QString blocked = s.folder() + QStringLiteral("/blocked.kvr");
    ASSERT_TRUE(QDir().mkpath(blocked));
    VirtualStation station(s.installation(), at(10, 1), s.library(), blocked);
    qsizetype played = 0;
    QStringList errors;
    station.engine().onStart = [&played](const Engine::Start&) { ++played; };
    station.engine().onError = [&errors](const QString& text) { errors.append(text); };
    station.setDry(true);
    station.engine().FormActivate();
    station.run(12000);
    ASSERT_GE(played, 3);
    EXPECT_EQ(station.engine().closePlayLog(5s), played);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.last(), QStringLiteral("%1 plays could not be written to the play log %2 and are lost.")
                                 .arg(played)
                                 .arg(blocked));
}
