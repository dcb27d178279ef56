// A library for the recorder's tests on either engine: SQLite in a temporary folder, or a database of
// its own on the PostgreSQL server of the "postgres" test fixture.
#pragma once

#include "common/library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>

namespace veltra::test {

using Engine = LibraryLocation::Engine;

// Only Title, Artist, Kind and Year are set; every other field keeps LibraryRow's defaults. The
// tests rely on those defaults, for example in key lookups by Title and Kind.
inline LibraryRow track(const QString& title, const QString& artist = QStringLiteral("Artist"),
                        const QString& kind = QStringLiteral("Rock"), double year = 1999) {
    LibraryRow row;
    row.Title = title;
    row.Artist = artist;
    row.Kind = kind;
    row.Year = year;
    return row;
}

class LibraryPlace {
  public:
    // On SQLite the library is a file inside this object's temporary folder. m_database stays
    // empty, so the destructor drops nothing.
    explicit LibraryPlace(Engine engine) {
        if (engine == Engine::Sqlite) {
            m_location = LibraryLocation::sqlite(m_dir.filePath(QStringLiteral("db/library.sqlite")));
            return;
        }
#ifdef VELTRA_TEST_PG_DIR
        static std::atomic<int> counter{0};
        // The name joins the process id and a counter shared by every LibraryPlace in the process.
        // Concurrent fixtures, and test processes run side by side, each get a database of their
        // own.
        m_database =
            QStringLiteral("veltra_rec_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        // The database is created through the server's "postgres" database, because the new one
        // does not exist yet to connect to.
        admin(QStringLiteral("CREATE DATABASE %1").arg(m_database));
        m_location.engine = Engine::Postgres;
        m_location.host = QStringLiteral(VELTRA_TEST_PG_DIR);
        m_location.user = QStringLiteral("postgres");
        m_location.database = m_database;
#endif
    }
    ~LibraryPlace() {
        // WITH (FORCE) ends any connections a test left open to the database, so the drop does not
        // fail on them.
        if (!m_database.isEmpty()) admin(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(m_database));
    }
    // The location's engine fields are the ones the constructor filled for the chosen engine.
    const LibraryLocation& location() const {
        return m_location;
    }
    QString folder() const {
        return m_dir.path();
    }

  private:
    // admin runs one statement on the server's "postgres" database over its own named connection.
    // Without VELTRA_TEST_PG_DIR it does nothing.
    void admin(const QString& sql) {
#ifdef VELTRA_TEST_PG_DIR
        const QString name = QStringLiteral("rec-admin");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(QStringLiteral(VELTRA_TEST_PG_DIR));
            db.setUserName(QStringLiteral("postgres"));
            db.setDatabaseName(QStringLiteral("postgres"));
            ASSERT_TRUE(db.open())
                << "the PostgreSQL server of the \"postgres\" test fixture is not running: "
                << db.lastError().text().toStdString();
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase(name);
#else
        (void)sql;
#endif
    }

    // Deleted with all its contents when the fixture is destroyed, which also removes the SQLite
    // library file.
    QTemporaryDir m_dir;
    LibraryLocation m_location;
    QString m_database;
};

// Gives each parameterised test a readable suffix, such as /sqlite or /postgres.
inline std::string engineName(const testing::TestParamInfo<Engine>& engine) {
    return engine.param == Engine::Sqlite ? "sqlite" : "postgres";
}

} // namespace veltra::test
