// The play-log writer: the library look-up that playout uses on the air and in the rehearsal, the order
// of the records, and the drain when the log is closed.
#include "common/librarylookup.h"
#include "common/playlog.h"
#include "support/tempdir.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace veltra;
using veltra::test::TempFolder;
using namespace std::chrono_literals;

namespace {

const QDateTime kNoon(QDate(2026, 12, 13), QTime(12, 0, 0, 250));

// Runs SQL statements on the SQLite file through a connection of this test's own.
void execSql(const QString& file, const QStringList& statements) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test-sql"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        for (const QString& sql : statements) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test-sql"));
}

// A library of two tracks, keys 1 and 2.
void makeLibrary(const QString& file) {
    LibraryDatabase db(LibraryLocation::sqlite(file));
    for (int k = 1; k <= 2; ++k) {
        LibraryRow row;
        row.Title = QStringLiteral("Song %1").arg(k);
        row.Artist = QStringLiteral("Artist %1").arg(k);
        row.Diskos = QStringLiteral("CD");
        db.append(row);
    }
}

std::optional<LibraryRow> memoryLibrary(qint32 key) {
    LibraryRow row;
    row.Aa = key;
    row.Title = QStringLiteral("Song %1").arg(key);
    return row;
}

QList<HistoryRecord> records(const QString& path) {
    const auto f = readHistoryFile(path);
    return f ? f->records : QList<HistoryRecord>{};
}

} // namespace

// The look-up of the air and the rehearsal: a missing row (the track deleted while a program named it) is
// logged with the title the player knew; a library that fails gives the "***ERROR***" record with kind,
// key, date and time.
TEST(PlayLog, TheLibraryLookUpLogsAFailingLibraryAsError) {
    struct Case {
        const char* name;
        std::function<void(const QString& file)> prepare;
        qint32 key;
        const char* title;
    };
    const Case cases[] = {
        {"a row of the library", makeLibrary, 2, "Song 2"},
        {"a key without a row", makeLibrary, 7, "Known title"},
        {"the record table is gone",
         [](const QString& file) {
             makeLibrary(file);
             execSql(file, {QStringLiteral("DROP TABLE record")});
         },
         1, "***ERROR***"},
        {"a file that is no database",
         [](const QString& file) { veltra::test::writeAll(file, QByteArray(4096, 'x')); }, 1, "***ERROR***"},
        {"no library file", [](const QString&) {}, 1, "***ERROR***"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const QString file = dir.file(QStringLiteral("db/library.sqlite"));
        QDir().mkpath(dir.file(QStringLiteral("db")));
        c.prepare(file);
        const QString path = dir.file(QStringLiteral("history.kvr"));
        PlayLog log(path, libraryLookup(LibraryLocation::sqlite(file)));
        log.add(c.key, kCommercial, kNoon, PlayTexts{QStringLiteral("Known title"), {}});
        ASSERT_EQ(log.flush(30s), 0);
        const QList<HistoryRecord> got = records(path);
        ASSERT_EQ(got.size(), 1);
        EXPECT_EQ(got[0].Title, QString::fromUtf8(c.title));
        EXPECT_EQ(got[0].Aa, c.key);
        EXPECT_EQ(got[0].EntryKind, kCommercial);
        EXPECT_EQ(got[0].date(), kNoon.date());
        EXPECT_EQ(got[0].msOfDay(), kNoon.time().msecsSinceStartOfDay());
        if (got[0].Title == kHistoryErrorTitle) {
            EXPECT_TRUE(got[0].Artist.isEmpty() && got[0].Diskos.isEmpty() && got[0].Stixoyrgos.isEmpty() &&
                        got[0].Synueths.isEmpty());
            // Once the library is whole again, the next play finds its row: the look-up opens it afresh.
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(file + QLatin1String(suffix));
            makeLibrary(file);
            log.add(1, kSong, kNoon.addSecs(60));
            ASSERT_EQ(log.flush(30s), 0);
            const QList<HistoryRecord> after = records(path);
            ASSERT_EQ(after.size(), 2);
            EXPECT_EQ(after[1].Title, QStringLiteral("Song 1"));
        } else if (c.key == 2) {
            EXPECT_EQ(got[0].Artist, QStringLiteral("Artist 2"));
            EXPECT_EQ(got[0].Diskos, QStringLiteral("CD"));
        } else { // no row: what the player knew, nothing more
            EXPECT_TRUE(got[0].Artist.isEmpty() && got[0].Diskos.isEmpty());
        }
    }
}

// Closing writes every play handed over, in order; what the file refuses is counted as lost.
TEST(PlayLog, ClosingWritesWhatIsLeftAndCountsWhatCannotBe) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("history.kvr"));
    {
        PlayLog log(path, [] { return LibraryLookup(memoryLibrary); });
        for (int k = 1; k <= 200; ++k)
            log.add(k, quint8(k % 3), kNoon.addMSecs(k));
        EXPECT_EQ(log.close(PlayLog::kExitWait), 0);
        log.add(201, kSong, kNoon); // after the close: dropped
    }
    const QList<HistoryRecord> got = records(path);
    ASSERT_EQ(got.size(), 200);
    for (int k = 1; k <= 200; ++k) {
        EXPECT_EQ(got[k - 1].Aa, k);
        EXPECT_EQ(got[k - 1].EntryKind, k % 3);
    }

    // A folder in the file's place: nothing can be written.
    const QString blocked = dir.file(QStringLiteral("blocked.kvr"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    PlayLog log(blocked, [] { return LibraryLookup(memoryLibrary); });
    log.add(1, kSong, kNoon);
    log.add(2, kSong, kNoon);
    EXPECT_EQ(log.close(5s), 2);
    const std::vector<QString> reports = log.takeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].contains(QStringLiteral("cannot be written"))) << reports[0].toStdString();
}

// The log writes its records a few at a time after the last whole record: a record cut short by a crash
// of an earlier run is overwritten, and every play lands once, in order.
TEST(PlayLog, WritesAfterTheLastWholeRecordInOrder) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("history.kvr"));
    QByteArray before;
    for (int k = 1; k <= 2; ++k) {
        HistoryRecord r;
        r.Aa = 1000 + k;
        r.Title = QStringLiteral("Earlier");
        before += encodeHistoryRecord(r);
    }
    veltra::test::writeAll(path, before + QByteArray(50, 'z'));
    {
        PlayLog log(path, [] { return LibraryLookup(memoryLibrary); });
        for (int k = 1; k <= 150; ++k)
            log.add(k, kSong, kNoon.addSecs(k));
        ASSERT_EQ(log.flush(30s), 0);
    }
    const auto file = readHistoryFile(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->tail, 0);
    ASSERT_EQ(file->records.size(), 152);
    EXPECT_EQ(file->records[1].Aa, 1002);
    for (int k = 1; k <= 150; ++k) {
        EXPECT_EQ(file->records[k + 1].Aa, k);
        EXPECT_EQ(file->records[k + 1].Title, QStringLiteral("Song %1").arg(k));
        EXPECT_EQ(file->records[k + 1].msOfDay(), kNoon.addSecs(k).time().msecsSinceStartOfDay());
    }
}
