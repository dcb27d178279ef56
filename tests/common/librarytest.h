// The audio library tests' fixture, on both engines: SQLite files made by the test, and databases on the
// throwaway PostgreSQL server of the "postgres" fixture (its socket directory is VELTRA_TEST_PG_DIR).
#pragma once

#include "common/library.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <thread>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// Joins the items with '|' inside brackets, so an empty list and a list holding one empty string
// both print as "[]".
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QLatin1Char('|')).toStdString() << ']';
}

namespace veltra::test {

using Engine = LibraryLocation::Engine;
using Access = LibraryDatabase::Access;

inline const QString kMark = QString(QChar(31)); // the change mark

// Combines the prefix, the process id and a counter shared by all calls in the process, so names
// differ across parallel test processes and across calls; the second call with "raw" in process
// 4242 gives "raw_4242_2". The atomic counter keeps concurrent callers from drawing the same
// number.
inline QString uniqueName(const char* prefix) {
    static std::atomic<int> counter{0};
    return QStringLiteral("%1_%2_%3")
        .arg(QLatin1String(prefix))
        .arg(QCoreApplication::applicationPid())
        .arg(++counter);
}

// Reaches the test server through its socket directory given as the host, as user postgres, with
// no password set.
inline LibraryLocation pgServer(const QString& database) {
    LibraryLocation location;
    location.engine = Engine::Postgres;
    location.host = QStringLiteral(VELTRA_TEST_PG_DIR);
    location.user = QStringLiteral("postgres");
    location.database = database;
    return location;
}

// A connection of the test's own, beside the library's, for what the library does not offer.
class RawConnection {
  public:
    // Each instance registers a Qt connection under its own unique name, so it never replaces the
    // library's connection or another RawConnection. On SQLite it waits up to 10 seconds on a lock
    // instead of failing at once. A failed open is only a non-fatal failure and leaves isOpen()
    // false.
    explicit RawConnection(const LibraryLocation& location) : m_name(uniqueName("raw")) {
        const bool lite = location.engine == Engine::Sqlite;
        m_db = QSqlDatabase::addDatabase(lite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), m_name);
        m_db.setDatabaseName(lite ? location.sqliteFile : location.database);
        if (!lite) {
            m_db.setHostName(location.host);
            m_db.setUserName(location.user);
        }
        if (lite) m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        m_open = m_db.open();
        EXPECT_TRUE(m_open) << location.describe().toStdString() << ": "
                            << m_db.lastError().text().toStdString();
    }
    // The handle is released before removeDatabase, because Qt still counts the connection as in
    // use while a QSqlDatabase copy of it lives.
    ~RawConnection() {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_open; }
    // Runs a statement; the error text, empty on success.
    QString exec(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery q(m_db);
        // Without values the SQL runs as it is; with values it is prepared and the values are
        // bound positionally, in list order. Errors get a trailing space, so even an error with
        // empty text differs from the empty string of success.
        if (values.isEmpty()) return q.exec(sql) ? QString() : q.lastError().text() + QStringLiteral(" ");
        if (!q.prepare(sql)) return q.lastError().text() + QStringLiteral(" ");
        for (const QVariant& v : values)
            q.addBindValue(v);
        return q.exec() ? QString() : q.lastError().text() + QStringLiteral(" ");
    }
    // Returns the first column of every row as text. A failing query is recorded as a non-fatal
    // failure and yields an empty list.
    QStringList column(const QString& sql) {
        QSqlQuery q(m_db);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        QStringList values;
        while (q.next())
            values << q.value(0).toString();
        return values;
    }

  private:
    QString m_name;
    QSqlDatabase m_db;
    bool m_open = false;
};

// Bits, Start and End are fixed. Filename comes from the lowercased title, so "Song" gives
// "/srv/music/song.wav", and titles differing only in case share one file name.
inline LibraryRow track(const QString& title, const QString& artist = QStringLiteral("Artist"),
                        const QString& kind = QStringLiteral("Rock"), double year = 1999) {
    LibraryRow row;
    row.Title = title;
    row.Artist = artist;
    row.Kind = kind;
    row.Year = year;
    row.Bits = 120;
    row.Start = 1000;
    row.End = 181000;
    row.Filename = QStringLiteral("/srv/music/") + title.toLower() + QStringLiteral(".wav");
    return row;
}

// The cursor is taken by value and run to its end, collecting each row's Title in order.
inline QStringList titles(LibraryCursor cursor) {
    QStringList result;
    for (; !cursor.atEnd(); cursor.next())
        result << cursor.row().Title;
    return result;
}

inline QString greek(int n) {
    return QString(n, QChar(0x03A9));
} // n capital omegas

// ---------------------------------------------------------------------------------------------------

class LibraryTest : public testing::TestWithParam<Engine> {
  protected:
    // SQLite uses a file in the db subfolder of the temporary directory. PostgreSQL gets a fresh
    // database created through the admin database "postgres". A set m_pgDatabase is what tells
    // TearDown there is a database to drop.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        if (GetParam() == Engine::Sqlite) {
            m_location = LibraryLocation::sqlite(m_dir.filePath(QStringLiteral("db/library.sqlite")));
            return;
        }
        // A database of its own on the fixture's server: a missing server fails here, loudly.
        m_pgDatabase = uniqueName("veltra_test");
        RawConnection admin(pgServer(QStringLiteral("postgres")));
        ASSERT_TRUE(admin.isOpen())
            << "the PostgreSQL server of the \"postgres\" test fixture is not running";
        ASSERT_EQ(admin.exec(QStringLiteral("CREATE DATABASE %1").arg(m_pgDatabase)), QString());
        m_location = pgServer(m_pgDatabase);
    }
    // FORCE drops the database even while connections still hold it; its error text is ignored.
    void TearDown() override {
        if (m_pgDatabase.isEmpty()) return;
        RawConnection admin(pgServer(QStringLiteral("postgres")));
        admin.exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(m_pgDatabase));
    }
    std::unique_ptr<LibraryDatabase> open(Access access = Access::ReadWrite) {
        return std::make_unique<LibraryDatabase>(m_location, access);
    }
    bool lite() const { return GetParam() == Engine::Sqlite; }
    // Lists the index names in sorted order, leaving out SQLite's automatic indexes (whose sql is
    // NULL) and PostgreSQL's primary-key indexes (named ending in "pkey"). This makes the lists of
    // the two engines comparable.
    QStringList indexes(RawConnection& raw) {
        return raw.column(
            lite() ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS "
                                    "NOT NULL ORDER BY name")
                   : QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = "
                                    "current_schema() AND indexname NOT LIKE '%pkey' ORDER BY 1"));
    }

    QTemporaryDir m_dir;
    LibraryLocation m_location;
    QString m_pgDatabase;
};

// Supplies the suffixes "sqlite" and "postgres" for the parameterized test names.
inline std::string engineName(const testing::TestParamInfo<Engine>& engine) {
    return engine.param == Engine::Sqlite ? "sqlite" : "postgres";
}

} // namespace veltra::test
