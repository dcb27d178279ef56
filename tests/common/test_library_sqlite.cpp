// The audio library in SQLite files: kept statements, damaged, missing and locked files; and the fields
// written as text.
#include "common/librarytest.h"

using namespace veltra;
using namespace veltra::test;

namespace {

// The append statements are prepared once and kept: one that the database refused (a year that is no
// number is stored as nothing, which the table does not take) leaves the next append whole.
TEST(LibrarySqlite, AnAppendAfterARefusedOneIsWhole) {
    QTemporaryDir dir;
    LibraryDatabase db(LibraryLocation::sqlite(dir.filePath(QStringLiteral("library.sqlite"))));
    LibraryRow bad = track(QStringLiteral("Bad"));
    // A NaN year is stored as nothing, which the table refuses.
    bad.Year = std::numeric_limits<double>::quiet_NaN();
    LibraryRow good = track(QStringLiteral("Good"), QStringLiteral("Someone"));
    good.Filename = QStringLiteral("/music/good.mp3");
    good.End = 1234;
    EXPECT_THROW(db.append(bad), LibraryError);
    // The good row comes first, yet the whole call fails, and the zero count shows that it was not
    // kept.
    EXPECT_THROW(db.appendRows({good, bad}), LibraryError);
    EXPECT_EQ(db.rowCount(), 0);
    // The kept statements are reused after both failures, so every field checked below must be the
    // good row's and none left over from the bad one.
    const qint32 key = db.append(good);
    const QList<qint32> keys = db.appendRows({good, good});
    ASSERT_EQ(keys.size(), 2);
    for (const qint32 k : {key, keys[0], keys[1]}) {
        const auto row = db.row(k);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->Title, QStringLiteral("Good"));
        EXPECT_EQ(row->Artist, QStringLiteral("Someone"));
        EXPECT_EQ(row->Filename, QStringLiteral("/music/good.mp3"));
        EXPECT_EQ(row->End, 1234);
    }
}

TEST(LibrarySqlite, AFileThatIsNoDatabaseIsAnErrorNamingIt) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("db/library.sqlite"));
    QDir().mkpath(dir.filePath(QStringLiteral("db")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' make a file that SQLite cannot read as a database.
    f.write(QByteArray(4096, 'x'));
    f.close();
    for (Access access : {Access::ReadWrite, Access::ReadOnly}) {
        try {
            LibraryDatabase db(LibraryLocation::sqlite(file), access);
            ADD_FAILURE() << "opened a text file as the library";
        } catch (const LibraryError& e) {
            // The error text contains the file's path.
            EXPECT_NE(std::string(e.what()).find(file.toStdString()), std::string::npos) << e.what();
        }
    }
    // Neither failed open, not even the writer's, overwrote or grew the file.
    EXPECT_EQ(f.size(), 4096); // untouched
}

TEST(LibrarySqlite, AMissingFileIsCreatedButNotForAReader) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("db/library.sqlite"));
    // A reader does not create the file, and it is still absent after the failure.
    EXPECT_THROW(LibraryDatabase(LibraryLocation::sqlite(file), Access::ReadOnly), LibraryError);
    EXPECT_FALSE(QFile::exists(file));
    {
        // A writer creates the db folder and the file.
        LibraryDatabase db(LibraryLocation::sqlite(file));
        RawConnection raw(db.location());
        // In WAL mode readers keep reading while a writer writes, which the reader-and-writer test
        // above relies on.
        EXPECT_EQ(raw.column(QStringLiteral("PRAGMA journal_mode")), QStringList{QStringLiteral("wal")});
    }
    LibraryDatabase reader(LibraryLocation::sqlite(file), Access::ReadOnly);
    EXPECT_EQ(reader.rowCount(), 0);
}

TEST(LibrarySqlite, ALockedDatabaseWaitsRatherThanFails) {
    QTemporaryDir dir;
    const LibraryLocation location =
        LibraryLocation::sqlite(dir.filePath(QStringLiteral("db/library.sqlite")));
    LibraryDatabase db(location);

    // Another connection, on a thread of its own, holds the write lock for a second.
    std::atomic<bool> locked{false};
    std::thread other([&] {
        RawConnection raw(location);
        // BEGIN IMMEDIATE takes the write lock at once, not at the first write.
        EXPECT_EQ(raw.exec(QStringLiteral("BEGIN IMMEDIATE")), QString());
        EXPECT_EQ(raw.exec(QStringLiteral("INSERT INTO kinds (\"Kind\") VALUES ('Other')")), QString());
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_EQ(raw.exec(QStringLiteral("COMMIT")), QString());
    });
    // Wait until the lock is held, so the append surely meets it.
    while (!locked)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QElapsedTimer waited;
    waited.start();
    EXPECT_NO_THROW(db.append(track(QStringLiteral("Waits"))));
    // At least 500 ms shows that append waited on the lock instead of failing.
    EXPECT_GE(waited.elapsed(), 500);
    other.join();
    EXPECT_EQ(db.rowCount(), 1);
    // The other connection's committed kind is visible after it finishes.
    EXPECT_EQ(db.kinds(), QStringList{QStringLiteral("Other")});
}

TEST(LibraryFields, WritingFieldsAsText) {
    struct Case {
        const char* field;
        QString text;
        bool ok;
        QString readBack;
    } cases[] = {
        {"Year", QStringLiteral("1999"), true, QStringLiteral("1999")},
        {"year", QStringLiteral(" 2024 "), true, QStringLiteral("2024")},
        {"Year", QStringLiteral("nineteen"), false, {}},
        {"Year", QStringLiteral("19x9"), false, {}},
        {"Year", QString(), true, QStringLiteral("0")},
        {"Bits", QStringLiteral("120.5"), true, QStringLiteral("120.5")},
        {"Bits", QStringLiteral("fast"), false, {}},
        {"Start", QStringLiteral("1500"), true, QStringLiteral("1500")},
        {"End", QStringLiteral("1.5"), false, {}},
        {"End", QStringLiteral("99999999999"), false, {}},
        {"Title", kMark + greek(29), true, kMark + greek(29)},
        {"Title", greek(31), false, {}},
        {"Aa", QStringLiteral("5"), false, {}},
        {"length", QStringLiteral("01:00"), false, {}},
        {"Nonsense", QStringLiteral("x"), false, {}},
    };
    // Each case starts from a default row. Field names match without case ("year"), " 2024 " is
    // trimmed, and an empty Year reads back as 0. "1.5" fails for End because End takes only whole
    // numbers, and 99999999999 is beyond 32 bits. Aa, length and unknown names cannot be written.
    for (const Case& c : cases) {
        LibraryRow row;
        const QString field = QLatin1String(c.field);
        if (c.ok) {
            EXPECT_NO_THROW(setFieldText(row, field, c.text)) << c.field << " " << c.text.toStdString();
            EXPECT_EQ(fieldText(row, field), c.readBack) << c.field;
        } else {
            EXPECT_THROW(setFieldText(row, field, c.text), LibraryError)
                << c.field << " " << c.text.toStdString();
        }
    }
}

} // namespace
