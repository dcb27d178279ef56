// A library made before a full title could carry the change mark (schema version 2) is upgraded when the
// recorder opens it: its rows and keys stay, a deleted key is still never given again, the orderings
// keep their indexes, and a 30-character title can then be marked.
#include "recorderfixture.h"

using namespace veltra;
using namespace veltra::test;

namespace {

// Runs once for each engine, SQLite and PostgreSQL; m_place supplies where that engine's library
// lives.
class TitleUpgradeTest : public testing::TestWithParam<Engine> {
  protected:
    LibraryPlace m_place{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Engines, TitleUpgradeTest, testing::Values(Engine::Sqlite, Engine::Postgres),
                         engineName);

// Fails with the statement and the driver's error text when exec returns false.
void run(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

TEST_P(TitleUpgradeTest, AVersionTwoLibraryKeepsItsRowsAndTakesAMarkedFullTitle) {
    const bool lite = GetParam() == Engine::Sqlite;
    const LibraryLocation& at = m_place.location();
    const QString name = QStringLiteral("raw-upgrade");
    {
        if (lite) QDir().mkpath(QFileInfo(at.sqliteFile).absolutePath());
        QSqlDatabase db =
            QSqlDatabase::addDatabase(lite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
        db.setDatabaseName(lite ? at.sqliteFile : at.database);
        if (!lite) {
            db.setHostName(at.host);
            db.setUserName(at.user);
        }
        ASSERT_TRUE(db.open());
        // The tables as version 2 made them (text sizes checked, Title at most 30).
        const QString text = lite ? QStringLiteral("TEXT") : QStringLiteral("text COLLATE \"C\"");
        const QString key = lite ? QStringLiteral("\"Aa\" INTEGER PRIMARY KEY AUTOINCREMENT")
                                 : QStringLiteral("\"Aa\" integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY");
        const QString real = lite ? QStringLiteral("REAL") : QStringLiteral("double precision");
        QString record =
            QStringLiteral("CREATE TABLE record (%1, \"Title\" %2 NOT NULL DEFAULT '' CHECK "
                           "(length(\"Title\") <= 30), \"Artist\" %2 NOT NULL DEFAULT '', \"Year\" %3 "
                           "NOT NULL DEFAULT 0, \"Kind\" %2 NOT NULL DEFAULT '', \"Bits\" %3 NOT NULL "
                           "DEFAULT 0, \"Start\" integer NOT NULL DEFAULT 0, \"End\" integer NOT NULL "
                           "DEFAULT 0, \"Diskos\" %2 NOT NULL DEFAULT '', \"Synueths\" %2 NOT NULL "
                           "DEFAULT '', \"Stixoyrgos\" %2 NOT NULL DEFAULT '', \"Filename\" %2 NOT NULL "
                           "DEFAULT '')")
                .arg(key, text, real);
        // The CHECK limits Title to 30 characters, which is the limit the upgrade must lift for
        // marked titles.
        run(db, record);
        run(db, QStringLiteral("CREATE TABLE kinds (\"Kind\" %1 NOT NULL DEFAULT '')").arg(text));
        QString jingles = QStringLiteral("CREATE TABLE jingles (\"Titlos\" %1 NOT NULL DEFAULT ''").arg(text);
        // jingles gets ten integer columns, K0 to K9, before Id.
        for (int n = 0; n < 10; ++n)
            jingles += QStringLiteral(", \"K%1\" integer").arg(n);
        jingles += QStringLiteral(", \"Id\" %1)")
                       .arg(lite ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                 : QStringLiteral("integer GENERATED ALWAYS AS IDENTITY "
                                                  "PRIMARY KEY"));
        run(db, jingles);
        // One index per ordering field, each paired with Aa, for example record_by_title on Title
        // then Aa.
        for (const char* field : {"Title", "Artist", "Year", "Kind"})
            run(db, QStringLiteral("CREATE INDEX record_by_%1 ON record (\"%2\", \"Aa\")")
                        .arg(QString::fromLatin1(field).toLower(), QLatin1String(field)));
        run(db, QStringLiteral("CREATE TABLE schema_version (version integer NOT NULL)"));
        // Recording version 2 is what makes LibraryDatabase upgrade the library when it opens it.
        run(db, QStringLiteral("INSERT INTO schema_version VALUES (2)"));
        for (const char* t : {"One", "Two", "Three"})
            run(db, QStringLiteral("INSERT INTO record (\"Title\", \"Kind\") VALUES ('%1', 'Pop')")
                        .arg(QLatin1String(t)));
        run(db, QStringLiteral("DELETE FROM record WHERE \"Title\" = 'Three'")); // key 3 is never given again
        QSqlQuery q(db);
        // Under version 2 a marked 30-character title is 31 characters long and breaks the CHECK.
        EXPECT_FALSE(q.exec(QStringLiteral("INSERT INTO record (\"Title\") VALUES ('%1')")
                                .arg(QString(kChangeMark) + QString(30, QLatin1Char('x')))));
    }
    QSqlDatabase::removeDatabase(name);

    // Opening through LibraryDatabase performs the upgrade to kLibrarySchemaVersion.
    LibraryDatabase library(at);
    EXPECT_EQ(library.schemaVersion(), kLibrarySchemaVersion);
    // One and Two keep keys 1 and 2 and their order by Title.
    EXPECT_EQ(library.keys(QStringLiteral("Title")), (std::vector<qint32>{1, 2}));
    EXPECT_EQ(library.row(2)->Title, QStringLiteral("Two"));
    LibraryRow full = track(QString(30, QLatin1Char('x')));
    const qint32 key = library.append(full);
    EXPECT_GT(key, 3); // the deleted key is not given again (PostgreSQL may skip more)
    // Marking the 30-character title makes it 31 characters, which the upgraded table accepts.
    EXPECT_TRUE(library.markChanged(key));
    EXPECT_EQ(library.row(key)->Title, QString(kChangeMark) + QString(30, QLatin1Char('x')));
    // An unmarked 31-character title is still refused, so only the mark may take a title past 30.
    EXPECT_THROW(library.append(track(QString(31, QLatin1Char('x')))), LibraryError);
    EXPECT_EQ(library.keys(QStringLiteral("Title")).front(), key); // marked first
    // And a second opening finds it upgraded.
    LibraryDatabase again(at);
    // The second opening still finds all three rows: One, Two and the marked title.
    EXPECT_EQ(again.rowCount(), 3);
}

} // namespace
