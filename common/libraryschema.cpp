// The library schema and its versions, the same on SQLite and PostgreSQL:
//   version 1: the tables `record`, `kinds`, `jingles` and `schema_version`;
//   version 2: an index for every ordering of `record` and for `kinds`;
//   version 3: `Title` may hold one character more when its first is the change mark (code 31), so that
//              a title of 30 characters keeps its last character while it carries the mark; and an index
//              of each searched text field with A to Z as a to z, for the grids' prefix search;
//   version 4: the table `loudness`, each track's measured loudness keyed by its `Aa`, removed with its
//              row of `record` (the other tables keep their format).
// An older database is upgraded step by step inside one write transaction when it is opened for writing.
#include "common/library.h"

#include <QSqlError>
#include <QStringList>
#include <optional>

namespace veltra {

namespace {

using Engine = LibraryLocation::Engine;

enum class ColumnType { Text, Real, Int32 };

struct Column {
    const char* name;
    ColumnType type;
    int size; // characters, for Text
};

// `record` in the order its fields are declared; `Aa` comes first and is made separately.
constexpr Column kRecordColumns[] = {
    {"Title", ColumnType::Text, kTitleSize},
    {"Artist", ColumnType::Text, kArtistSize},
    {"Year", ColumnType::Real, 0},
    {"Kind", ColumnType::Text, kKindSize},
    {"Bits", ColumnType::Real, 0},
    {"Start", ColumnType::Int32, 0},
    {"End", ColumnType::Int32, 0},
    {"Diskos", ColumnType::Text, kDiskosSize},
    {"Synueths", ColumnType::Text, kSynuethsSize},
    {"Stixoyrgos", ColumnType::Text, kStixoyrgosSize},
    {"Filename", ColumnType::Text, kFilenameSize},
};

// Text compares by code point on both engines (PostgreSQL's "C" collation, SQLite's BINARY): the change
// mark (code 31) sorts before a space and every letter, and both engines give the same order. A language
// collation would not do: it ignores control characters.
QString columnSql(Engine engine, const QString& name, ColumnType type, int size, bool notNull) {
    const QString q = QLatin1Char('"') + name + QLatin1Char('"');
    const bool lite = engine == Engine::Sqlite;
    QString sql = q + QLatin1Char(' ');
    switch (type) {
    case ColumnType::Text:
        sql += lite ? QStringLiteral("TEXT") : QStringLiteral("text COLLATE \"C\"");
        if (notNull) sql += QStringLiteral(" NOT NULL DEFAULT ''");
        sql += QStringLiteral(" CHECK (length(%1) <= %2)").arg(q).arg(size);
        break;
    case ColumnType::Real:
        sql += lite ? QStringLiteral("REAL") : QStringLiteral("double precision");
        if (notNull) sql += QStringLiteral(" NOT NULL DEFAULT 0");
        break;
    case ColumnType::Int32:
        sql += lite ? QStringLiteral("INTEGER") : QStringLiteral("integer");
        if (notNull) sql += QStringLiteral(" NOT NULL DEFAULT 0");
        // SQLite integers have 64 bits.
        if (lite) sql += QStringLiteral(" CHECK (%1 BETWEEN -2147483648 AND 2147483647)").arg(q);
        break;
    }
    return sql;
}

// An auto-increment key, never reused: SQLite's AUTOINCREMENT keeps the highest key ever given in
// sqlite_sequence; a PostgreSQL identity draws from a sequence that never goes back.
QString keySql(Engine engine, const char* name) {
    const QString q = QStringLiteral("\"%1\"").arg(QLatin1String(name));
    if (engine == Engine::Sqlite)
        return q + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT CHECK (%1 <= 2147483647)").arg(q);
    return q + QStringLiteral(" integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
}

QString createTable(Engine engine, const QString& table, const QStringList& columns) {
    // SQLite STRICT tables refuse a value of the wrong type (a text in `Year`), as PostgreSQL does.
    return QStringLiteral("CREATE TABLE %1 (\n  %2\n)%3")
        .arg(table, columns.join(QStringLiteral(",\n  ")),
             engine == Engine::Sqlite ? QStringLiteral(" STRICT") : QString());
}

QStringList version1(Engine engine) {
    QStringList record{keySql(engine, "Aa")};
    for (const Column& c : kRecordColumns)
        record << columnSql(engine, QLatin1String(c.name), c.type, c.size, true);

    const QStringList kinds{
        columnSql(engine, QStringLiteral("Kind"), ColumnType::Text, kKindsKindSize, true)};

    QStringList jingles{columnSql(engine, QStringLiteral("Titlos"), ColumnType::Text, kTitlosSize, true)};
    for (int n = 0; n < kJingleButtons; ++n)
        jingles << columnSql(engine, QStringLiteral("K%1").arg(n), ColumnType::Int32, 0, false);
    jingles << keySql(engine, "Id"); // the list's own row key, after the list's fields

    return {
        createTable(engine, QStringLiteral("record"), record),
        createTable(engine, QStringLiteral("kinds"), kinds),
        createTable(engine, QStringLiteral("jingles"), jingles),
        QStringLiteral("CREATE TABLE schema_version (version integer NOT NULL)"),
        QStringLiteral("INSERT INTO schema_version (version) VALUES (1)"),
    };
}

QStringList orderingIndexes();

QStringList version2() {
    QStringList sql = orderingIndexes();
    sql << QStringLiteral("CREATE INDEX kinds_by_kind ON kinds (\"Kind\")");
    sql << QStringLiteral("UPDATE schema_version SET version = 2");
    return sql;
}

// The size check of `Title` from version 3 on: 30 characters, not counting a leading change mark.
QString titleCheckSql(Engine engine) {
    return QStringLiteral("CHECK (length(\"Title\") <= %1 OR (substr(\"Title\", 1, 1) = %2 AND "
                          "length(\"Title\") <= %3))")
        .arg(kTitleSize)
        .arg(engine == Engine::Sqlite ? QStringLiteral("char(31)") : QStringLiteral("chr(31)"))
        .arg(kTitleSize + 1);
}

// The searched fields with A to Z as a to z (searchKey() of library.h), indexed so that a prefix search
// reads a range of an index instead of every row.
QStringList searchIndexes(Engine engine) {
    QStringList sql;
    for (const char* field : {"Title", "Artist", "Kind", "Diskos", "Synueths", "Stixoyrgos"})
        sql << QStringLiteral("CREATE INDEX record_search_%1 ON record (%2)")
                   .arg(QString::fromLatin1(field).toLower(),
                        searchKeySql(engine == Engine::Sqlite, QLatin1String(field)));
    return sql;
}

QStringList orderingIndexes() {
    QStringList sql;
    for (const QString& field : LibraryDatabase::orderFields()) {
        if (field == QLatin1String("Aa")) continue; // the primary key
        sql << QStringLiteral("CREATE INDEX record_by_%1 ON record (\"%2\", \"Aa\")")
                   .arg(field.toLower(), field);
    }
    return sql;
}

} // namespace

int LibraryDatabase::readSchemaVersion() {
    QSqlQuery query(m_db);
    const QString exists =
        m_location.engine == Engine::Sqlite
            ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                             "AND name = 'schema_version'")
            : QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE "
                             "schemaname = current_schema() AND tablename = 'schema_version'");
    if (!query.exec(exists) || !query.next())
        fail(QStringLiteral("reading the schema"), query.lastError().text());
    if (query.value(0).toInt() == 0) return 0;
    if (!query.exec(QStringLiteral("SELECT max(version) FROM schema_version")) || !query.next())
        fail(QStringLiteral("reading the schema version"), query.lastError().text());
    if (query.isNull(0))
        fail(QStringLiteral("reading the schema version"), QStringLiteral("no version is stored"));
    return query.value(0).toInt();
}

int LibraryDatabase::schemaVersion() {
    return readSchemaVersion();
}

void LibraryDatabase::prepareSchema(Access access) {
    int version = readSchemaVersion();
    if (version == kLibrarySchemaVersion) return;
    if (version > kLibrarySchemaVersion)
        fail(QStringLiteral("opening"),
             QStringLiteral("its schema version %1 is newer than this program knows (%2); update the program")
                 .arg(version)
                 .arg(kLibrarySchemaVersion));
    if (access == Access::ReadOnly) {
        // The tables of every version so far can be read as they are; only an empty database cannot.
        if (version == 0)
            fail(QStringLiteral("opening read-only"), QStringLiteral("the library has no tables yet"));
        return;
    }
    writeTransaction([&] {
        if (m_location.engine == Engine::Postgres) {
            // Two programs opening a new library at once: the second waits here, then finds it made.
            exec(QStringLiteral("SELECT pg_advisory_xact_lock(7262310)"), "locking the schema");
        }
        version = readSchemaVersion(); // again, under the write lock
        if (version > kLibrarySchemaVersion) return;
        upgradeSchema(version);
    });
    if (version > kLibrarySchemaVersion) prepareSchema(access); // made newer meanwhile: report it
}

void LibraryDatabase::upgradeSchema(int from) {
    const Engine engine = m_location.engine;
    for (int step = from + 1; step <= kLibrarySchemaVersion; ++step) {
        if (step == 3) {
            upgradeTitleCheck();
            continue;
        }
        if (step == 4) {
            createLoudnessTable();
            continue;
        }
        const QStringList statements = step == 1 ? version1(engine) : version2();
        for (const QString& sql : statements)
            exec(sql, step == 1 ? "creating the tables" : "creating the indexes");
    }
}

void LibraryDatabase::upgradeTitleCheck() {
    const char* what = "allowing the change mark on a full title";
    if (m_location.engine == Engine::Postgres) {
        // The column's own check has a name PostgreSQL chose; it is found by what it checks.
        QSqlQuery find(m_db);
        if (!find.exec(QStringLiteral(
                "SELECT conname FROM pg_catalog.pg_constraint WHERE conrelid = 'record'::regclass AND "
                "contype = 'c' AND pg_get_constraintdef(oid) LIKE '%\"Title\"%'")))
            fail(QString::fromLatin1(what), find.lastError().text());
        QStringList names;
        while (find.next())
            names << find.value(0).toString();
        for (const QString& name : names)
            exec(QStringLiteral("ALTER TABLE record DROP CONSTRAINT \"%1\"").arg(name), what);
        exec(QStringLiteral("ALTER TABLE record ADD CONSTRAINT record_title_size ") +
                 titleCheckSql(Engine::Postgres),
             what);
        for (const QString& sql : searchIndexes(Engine::Postgres))
            exec(sql, what);
        exec(QStringLiteral("UPDATE schema_version SET version = 3"), what);
        return;
    }
    // SQLite cannot change a check: the table is made again with the rows, the keys, the highest key
    // ever given (so that keys are still never reused) and the indexes.
    QSqlQuery seq(m_db);
    std::optional<qint64> highest;
    if (seq.exec(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'record'")) && seq.next())
        highest = seq.value(0).toLongLong();
    seq.finish();
    QStringList columns{keySql(Engine::Sqlite, "Aa")};
    for (const Column& c : kRecordColumns) {
        QString sql = columnSql(Engine::Sqlite, QLatin1String(c.name), c.type, c.size, true);
        if (QLatin1String(c.name) == QLatin1String("Title"))
            sql = sql.left(sql.indexOf(QStringLiteral(" CHECK"))) + QLatin1Char(' ') +
                  titleCheckSql(Engine::Sqlite);
        columns << sql;
    }
    exec(createTable(Engine::Sqlite, QStringLiteral("record_new"), columns), what);
    exec(QStringLiteral("INSERT INTO record_new SELECT * FROM record"), what);
    exec(QStringLiteral("DROP TABLE record"), what);
    exec(QStringLiteral("ALTER TABLE record_new RENAME TO record"), what);
    if (highest) {
        exec(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = 'record'"), what);
        QSqlQuery keep =
            prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES ('record', ?)"));
        keep.addBindValue(*highest);
        exec(keep, what);
    }
    for (const QString& sql : orderingIndexes() + searchIndexes(Engine::Sqlite))
        exec(sql, what);
    exec(QStringLiteral("UPDATE schema_version SET version = 3"), what);
}

void LibraryDatabase::createLoudnessTable() {
    const Engine engine = m_location.engine;
    const bool lite = engine == Engine::Sqlite;
    const char* what = "creating the loudness table";
    const QString real = lite ? QStringLiteral("REAL") : QStringLiteral("double precision");
    const QString big = lite ? QStringLiteral("INTEGER") : QStringLiteral("bigint");
    // -infinity (silence) is stored as NULL: both engines keep NULL the same way.
    QStringList columns{
        lite ? QStringLiteral("\"Aa\" INTEGER PRIMARY KEY")
             : QStringLiteral("\"Aa\" integer PRIMARY KEY REFERENCES record (\"Aa\") ON DELETE CASCADE"),
        QStringLiteral("\"Integrated\" ") + real,
        QStringLiteral("\"Range\" ") + real + QStringLiteral(" NOT NULL DEFAULT 0"),
        QStringLiteral("\"TruePeak\" ") + real,
        columnSql(engine, QStringLiteral("Start"), ColumnType::Int32, 0, true),
        columnSql(engine, QStringLiteral("End"), ColumnType::Int32, 0, true),
        columnSql(engine, QStringLiteral("Filename"), ColumnType::Text, kFilenameSize, true),
        QStringLiteral("\"FileSize\" ") + big + QStringLiteral(" NOT NULL DEFAULT -1"),
        QStringLiteral("\"FileModified\" ") + big + QStringLiteral(" NOT NULL DEFAULT 0"),
    };
    // IF NOT EXISTS: a library once made newer and marked older again (by hand) upgrades all the same.
    exec(createTable(engine, QStringLiteral("loudness"), columns)
             .replace(QStringLiteral("CREATE TABLE"), QStringLiteral("CREATE TABLE IF NOT EXISTS")),
         what);
    if (lite) {
        // SQLite enforces foreign keys only when each connection asks; a trigger removes the measurement
        // with its row whatever the connection (an older program's too).
        exec(QStringLiteral(
                 "CREATE TRIGGER IF NOT EXISTS record_removes_loudness AFTER DELETE ON record BEGIN "
                 "DELETE FROM loudness WHERE \"Aa\" = OLD.\"Aa\"; END"),
             what);
    }
    exec(QStringLiteral("UPDATE schema_version SET version = 4"), what);
    m_hasLoudness = true;
}

bool LibraryDatabase::hasLoudnessTable() {
    if (m_hasLoudness) return *m_hasLoudness;
    QSqlQuery query(m_db);
    const QString sql =
        m_location.engine == Engine::Sqlite
            ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'loudness'")
            : QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE "
                             "schemaname = current_schema() AND tablename = 'loudness'");
    if (!query.exec(sql) || !query.next())
        fail(QStringLiteral("reading the schema"), query.lastError().text());
    m_hasLoudness = query.value(0).toInt() > 0;
    return *m_hasLoudness;
}

} // namespace veltra
