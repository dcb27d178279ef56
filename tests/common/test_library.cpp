// The audio library tables on both engines: rows, keys, orders, kinds, jingle lists, the schema's
// versions, a reader beside a writer and the installation's library (fixture: librarytest.h).
#include "common/librarytest.h"

using namespace veltra;
using namespace veltra::test;

namespace {

// Each TEST_P below runs once for SQLite and once for Postgres, and engineName gives each instance
// its name, so a failure shows which engine it came from.
INSTANTIATE_TEST_SUITE_P(Engines, LibraryTest, testing::Values(Engine::Sqlite, Engine::Postgres), engineName);

TEST_P(LibraryTest, AppendedRowReadsBackByKeyWithItsCalculatedFields) {
    auto db = open();
    EXPECT_EQ(db->schemaVersion(), kLibrarySchemaVersion);
    LibraryRow row =
        track(QStringLiteral("Σαν σήμερα"), QStringLiteral("Νταλάρας"), QStringLiteral("Λαϊκό"), 1987.0);
    row.Bits = 98.5;
    row.Diskos = QStringLiteral("Τα τραγούδια");
    row.Synueths = QStringLiteral("Μίκης");
    row.Stixoyrgos = QStringLiteral("Γκάτσος");
    row.Start = 250;
    row.End = 250 + 65000;
    row.Aa = 12345; // ignored: the database assigns the key
    const qint32 aa = db->append(row);
    EXPECT_GT(aa, 0);

    const auto got = db->row(aa);
    ASSERT_TRUE(got);
    // The key that append returned goes into the expected row, so the Aa comparison checks the
    // stored key and not the 12345 that append ignored.
    row.Aa = aa;
    for (const char* field : {"Aa", "Title", "Artist", "Year", "Kind", "Bits", "Start", "End", "Diskos",
                              "Synueths", "Stixoyrgos", "Filename", "length", "gettitle"})
        EXPECT_EQ(fieldText(*got, QLatin1String(field)), fieldText(row, QLatin1String(field))) << field;
    // Start 250 and End 65250 are 65000 ms apart, and that length reads as 01:05 in minutes and
    // seconds.
    EXPECT_EQ(got->length(), QStringLiteral("01:05"));
    // The key after the only row finds nothing, and exactly one row exists.
    EXPECT_FALSE(db->row(aa + 1));
    EXPECT_EQ(db->rowCount(), 1);
}

TEST_P(LibraryTest, LengthOfStoredCuePoints) {
    struct Case {
        qint32 start, end;
        const char* length;
    } cases[] = {{0, 0, "00:00"}, {5000, 4000, "00:00"}, {0, 61 * 60000, "01:00"}, {1000, 600999, "09:59"}};
    auto db = open();
    for (const Case& c : cases) {
        LibraryRow row = track(QStringLiteral("T"));
        row.Start = c.start;
        row.End = c.end;
        // The length is read from the row that was stored and read back, so it comes from the
        // stored cue points and not from the row in memory.
        EXPECT_EQ(db->row(db->append(row))->length(), QLatin1String(c.length)) << c.start << ".." << c.end;
    }
}

TEST_P(LibraryTest, KeysAreNeverReused) {
    auto db = open();
    const qint32 a = db->append(track(QStringLiteral("A")));
    const qint32 b = db->append(track(QStringLiteral("B")));
    // Removing the highest key is the case where taking the largest key plus one would hand b out
    // again.
    ASSERT_TRUE(db->remove(b)); // the last row
    const qint32 c = db->append(track(QStringLiteral("C")));
    EXPECT_GT(c, b);
    ASSERT_TRUE(db->remove(a));
    ASSERT_TRUE(db->remove(c)); // the table is empty now
    // Closing and reopening drops everything the object held, so whatever keeps keys rising must
    // live in the database itself.
    db.reset();
    db = open(); // and the key survives closing
    EXPECT_GT(db->append(track(QStringLiteral("D"))), c);
}

TEST_P(LibraryTest, ManyRowsAppendedTogetherKeepTheirOrderOrAreNotAppendedAtAll) {
    auto db = open();
    db->append(track(QStringLiteral("Before")));
    // more than one statement's group of rows, and a last group that is not full
    std::vector<LibraryRow> rows;
    for (int i = 0; i < 150; ++i)
        rows.push_back(track(QStringLiteral("Row %1").arg(i)));
    // The keys come back in the order of the rows given, which the title of each key's row
    // confirms.
    const QList<qint32> keys = db->appendRows(rows);
    ASSERT_EQ(keys.size(), 150);
    for (int i = 0; i < 150; ++i)
        EXPECT_EQ(db->row(keys[i])->Title, QStringLiteral("Row %1").arg(i));
    // Keys rise along the input order, and an empty input gives an empty list rather than an
    // error.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_TRUE(db->appendRows({}).isEmpty());

    // a row that does not fit its field, in the second group: none of the rows is appended
    rows.resize(100);
    // The title has 31 characters, one more than the 30 that Title takes (see the sizes test
    // below).
    rows[99].Title = QString(31, QLatin1Char('x'));
    EXPECT_THROW(db->appendRows(rows), LibraryError);
    // 151 is the "Before" row plus the 150 from the first call, so the failed call of 100 rows
    // stored none of its rows, not even those of its first, valid group.
    EXPECT_EQ(db->rowCount(), 151);
}

TEST_P(LibraryTest, UpdateAndRemoveByKey) {
    auto db = open();
    LibraryRow row = track(QStringLiteral("Old"));
    row.Aa = db->append(row);
    row.Title = kMark + QStringLiteral("New");
    row.End = 90000;
    // update finds the row by the key in the row it is given and writes the changed Title and End.
    EXPECT_TRUE(db->update(row));
    EXPECT_EQ(db->row(row.Aa)->Title, row.Title);
    EXPECT_EQ(db->row(row.Aa)->End, 90000);

    LibraryRow missing = row;
    missing.Aa = row.Aa + 100;
    // A key with no row makes update and remove return false rather than throw.
    EXPECT_FALSE(db->update(missing));
    EXPECT_FALSE(db->remove(missing.Aa));
    EXPECT_TRUE(db->remove(row.Aa));
    EXPECT_EQ(db->rowCount(), 0);
}

TEST_P(LibraryTest, StringSizesAreCountedInCharacters) {
    struct Case {
        const char* table;
        const char* field;
        int size;
    } cases[] = {{"record", "Title", 30},     {"record", "Artist", 30},   {"record", "Kind", 20},
                 {"record", "Diskos", 20},    {"record", "Synueths", 30}, {"record", "Stixoyrgos", 30},
                 {"record", "Filename", 255}, {"kinds", "Kind", 15},      {"jingles", "Titlos", 20}};
    auto db = open();
    // RawConnection reaches the same tables without the library, standing for another program that
    // writes them.
    RawConnection raw(m_location);
    for (const Case& c : cases) {
        const QString field = QLatin1String(c.field);
        // Through the library: a clear error before the database is asked.
        if (QLatin1String(c.table) == QLatin1String("record")) {
            LibraryRow row = track(QStringLiteral("T"));
            // A text exactly at the limit is accepted when set and when appended. One more
            // character throws from setFieldText itself, before any database call.
            EXPECT_NO_THROW(setFieldText(row, field, greek(c.size))) << c.field;
            EXPECT_NO_THROW(db->append(row)) << c.field;
            EXPECT_THROW(setFieldText(row, field, greek(c.size + 1)), LibraryError) << c.field;
        }
        // And by the database itself, for any other writer.
        const QString insert =
            QStringLiteral("INSERT INTO %1 (\"%2\") VALUES (?)").arg(QLatin1String(c.table), field);
        // exec returns an empty text on success and the database's error text on failure, so these
        // two lines check the column's own limit.
        EXPECT_EQ(raw.exec(insert, {greek(c.size)}), QString()) << c.table << "." << c.field;
        EXPECT_NE(raw.exec(insert, {greek(c.size + 1)}), QString()) << c.table << "." << c.field;
    }
    // Fourteen characters and one more letter make a different kind of the same 15 characters, so
    // this tests the size and not the duplicate.
    EXPECT_TRUE(db->addKind(greek(14) + QStringLiteral("α"))); // greek(15) is in already
    // 16 characters is over the 15 that kinds.Kind takes.
    EXPECT_THROW(db->addKind(greek(16)), LibraryError);
    JingleList list;
    // 21 characters is over the 20 of jingles.Titlos.
    list.Titlos = greek(21);
    EXPECT_THROW(db->appendJingleList(list), LibraryError);
    LibraryRow row = track(QStringLiteral("T"));
    // Title is set directly and not through setFieldText, so append must check the size itself.
    row.Title = greek(31);
    EXPECT_THROW(db->append(row), LibraryError);
}

TEST_P(LibraryTest, DatabaseRefusesATextWhereANumberBelongs) {
    auto db = open();
    RawConnection raw(m_location);
    EXPECT_NE(
        raw.exec(QStringLiteral("INSERT INTO record (\"Year\") VALUES (?)"), {QStringLiteral("nineteen")}),
        QString());
    // Both inserts bypass the library, so the refusal of the text and the acceptance of a double
    // come from the table.
    EXPECT_EQ(raw.exec(QStringLiteral("INSERT INTO record (\"Year\") VALUES (?)"), {1999.0}), QString());
}

TEST_P(LibraryTest, ChangeMarkedTitlesComeFirst) {
    auto db = open();
    // The titles written with a leading \x1f read back prefixed with kMark, as the expected list
    // shows.
    for (const char* t : {"alpha", "Alpha", " space", "Ωμέγα", "\x1fZulu", "Beta", "\x1f aardvark", "1999"})
        db->append(track(QString::fromUtf8(t)));
    // After the marked titles the order is by code point and case-sensitive: space, then digits,
    // then capitals, then lower case, then Greek. So "Alpha" and "Beta" both come before "alpha".
    const QStringList expected{kMark + QStringLiteral(" aardvark"),
                               kMark + QStringLiteral("Zulu"),
                               QStringLiteral(" space"),
                               QStringLiteral("1999"),
                               QStringLiteral("Alpha"),
                               QStringLiteral("Beta"),
                               QStringLiteral("alpha"),
                               QStringLiteral("Ωμέγα")};
    EXPECT_EQ(titles(db->rows(QStringLiteral("Title"))), expected);

    // The refresh walks from the first row and removes the marks as it goes: every row once.
    int visited = 0;
    // Each update removes a mark and so moves its row later in the title order while the cursor is
    // walking. A count of 8 shows that no row was visited twice and none was skipped.
    for (LibraryCursor cursor = db->rows(QStringLiteral("Title")); !cursor.atEnd(); cursor.next()) {
        ++visited;
        LibraryRow row = cursor.row();
        if (!row.Title.startsWith(kMark)) continue;
        // Dropping the first character removes the single mark character.
        row.Title.remove(0, 1);
        ASSERT_TRUE(db->update(row));
    }
    EXPECT_EQ(visited, expected.size());
    // filter keeps the titles that contain the mark, so an empty list means every mark was
    // removed.
    EXPECT_EQ(titles(db->rows(QStringLiteral("Title"))).filter(kMark), QStringList());
}

TEST_P(LibraryTest, EveryOrderingFieldOrdersTheRows) {
    auto db = open();
    db->append(track(QStringLiteral("B"), QStringLiteral("Zorba"), QStringLiteral("Pop"), 2001));
    db->append(track(QStringLiteral("A"), QStringLiteral("Anna"), QStringLiteral("Rock"), 1975));
    db->append(track(QStringLiteral("C"), QStringLiteral("Mimis"), QStringLiteral("Jazz"), 1990));
    db->append(track(QStringLiteral("D"), QStringLiteral("Anna"), QStringLiteral("Pop"), 1975));
    for (const QString& field : LibraryDatabase::orderFields()) {
        // The field name is passed in upper case, and the four rows must still come back.
        const std::vector<LibraryRow> rows = db->allRows(field.toUpper()); // names match without case
        ASSERT_EQ(rows.size(), 4u) << field.toStdString();
        for (size_t i = 1; i < rows.size(); ++i) {
            const QString a = fieldText(rows[i - 1], field), b = fieldText(rows[i], field);
            // Year, Bits and Aa are compared as numbers, because as text "10" would sort before
            // "9".
            const bool number = field == QLatin1String("Year") || field == QLatin1String("Bits") ||
                                field == QLatin1String("Aa");
            // This gives -1 when a < b, 1 when a > b (the bool converts to 1) and 0 when they are
            // equal.
            const int order = number ? (a.toDouble() < b.toDouble() ? -1 : a.toDouble() > b.toDouble())
                                     : QString::compare(a, b);
            // Equal values are ordered by key. For example, Artist "Anna" in rows A and D: A was
            // appended first, so it has the smaller key and comes first.
            EXPECT_TRUE(order < 0 || (order == 0 && rows[i - 1].Aa < rows[i].Aa))
                << field.toStdString() << " " << i;
        }
    }
    // Start, End and length are fields but not orderings. A name that carries SQL and an empty
    // name are refused too, and the row count after them shows that the table is intact.
    for (const char* bad : {"Start", "End", "length", "Title; DROP TABLE record", ""})
        EXPECT_THROW(db->rows(QLatin1String(bad)), LibraryError) << bad;
    EXPECT_EQ(db->rowCount(), 4);

    RawConnection raw(m_location);
    // One for each ordering but the key's, one of the kinds, one of each field the prefix search reads.
    EXPECT_EQ(indexes(raw).size(), 9 + 1 + 6) << indexes(raw).join(QLatin1Char(' ')).toStdString();
}

TEST_P(LibraryTest, KindRangeHoldsOneKindInKeyOrder) {
    auto db = open();
    const qint32 a = db->append(track(QStringLiteral("A"), {}, QStringLiteral("Pop")));
    db->append(track(QStringLiteral("B"), {}, QStringLiteral("Rock")));
    const qint32 c = db->append(track(QStringLiteral("C"), {}, QStringLiteral("Pop")));
    // The lower-case "pop" is not in the Pop range, so kinds match with case.
    db->append(track(QStringLiteral("D"), {}, QStringLiteral("pop")));
    std::vector<qint32> keys;
    for (LibraryCursor cursor = db->rowsOfKind(QStringLiteral("Pop")); !cursor.atEnd(); cursor.next())
        keys.push_back(cursor.row().Aa);
    // Only A and C, in key order; B's Rock and D's pop are left out.
    EXPECT_EQ(keys, (std::vector<qint32>{a, c}));
    // A kind that has no rows gives a cursor that is already at its end.
    EXPECT_TRUE(db->rowsOfKind(QStringLiteral("Jazz")).atEnd());
}

TEST_P(LibraryTest, KindsListAddAndRemove) {
    auto db = open();
    EXPECT_TRUE(db->addKind(QStringLiteral("Ρεμπέτικο")));
    EXPECT_TRUE(db->addKind(QStringLiteral("Jazz")));
    // A duplicate kind returns false, while an empty kind throws.
    EXPECT_FALSE(db->addKind(QStringLiteral("Jazz")));
    EXPECT_THROW(db->addKind(QString()), LibraryError);
    // The list is sorted, "Jazz" before the Greek name, and not in the order the kinds were added.
    EXPECT_EQ(db->kinds(), (QStringList{QStringLiteral("Jazz"), QStringLiteral("Ρεμπέτικο")}));
    // removeKind returns how many rows it removed: 1, then 0 once the kind is gone.
    EXPECT_EQ(db->removeKind(QStringLiteral("Jazz")), 1);
    EXPECT_EQ(db->removeKind(QStringLiteral("Jazz")), 0);
    EXPECT_EQ(db->kinds(), QStringList{QStringLiteral("Ρεμπέτικο")});
}

TEST_P(LibraryTest, JingleListsResolveTheirKeys) {
    auto db = open();
    LibraryRow jingle = track(QStringLiteral("Station ID"));
    jingle.Start = 120;
    jingle.End = 4500;
    jingle.Aa = db->append(jingle);
    // This row is stored in the list and then removed, to test a key whose row no longer exists.
    const qint32 gone = db->append(track(QStringLiteral("Gone")));

    JingleList list;
    list.Titlos = QStringLiteral("Πρωινή ζώνη");
    list.K[0] = jingle.Aa; // resolves
    list.K[2] = 999999;    // matches no row; K1 stays empty
    list.K[3] = gone;
    list.id = db->appendJingleList(list);
    ASSERT_TRUE(db->remove(gone)); // a key whose row was removed since

    const auto got = db->jingleList(list.id);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Titlos, list.Titlos);
    // K reads back unchanged even for keys that resolve to no row; only lookup shows whether each
    // key resolved.
    EXPECT_EQ(got->K, list.K);
    const JingleLookup& found = got->lookup[0];
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.title, jingle.Title);
    EXPECT_EQ(found.startpos, 120);
    EXPECT_EQ(found.endpos, 4500);
    EXPECT_EQ(found.filename, jingle.Filename);
    // Every other button, including 2 and 3 with their dead keys, has a lookup that is blank and
    // zeroed.
    for (int n = 1; n < kJingleButtons; ++n) {
        const JingleLookup& empty = got->lookup[n];
        EXPECT_FALSE(empty.found) << n;
        EXPECT_TRUE(empty.title.isEmpty() && empty.filename.isEmpty() && empty.startpos == 0 &&
                    empty.endpos == 0)
            << n;
    }

    // Button 9 is accepted and 10 throws, so button indexes end at 9. A list id with no list
    // returns false instead.
    EXPECT_TRUE(db->setJingleKey(list.id, 9, jingle.Aa));
    // std::nullopt clears the key of button 0.
    EXPECT_TRUE(db->setJingleKey(list.id, 0, std::nullopt));
    EXPECT_THROW(db->setJingleKey(list.id, 10, jingle.Aa), LibraryError);
    EXPECT_FALSE(db->setJingleKey(list.id + 1, 0, jingle.Aa));
    auto changed = *db->jingleList(list.id);
    EXPECT_FALSE(changed.K[0] || changed.lookup[0].found);
    EXPECT_TRUE(changed.lookup[9].found);

    JingleList second;
    second.Titlos = QStringLiteral("Απογευματινή");
    second.id = db->appendJingleList(second);
    changed.Titlos = QStringLiteral("Βραδινή");
    EXPECT_TRUE(db->updateJingleList(changed));
    std::vector<QString> names;
    for (const JingleList& l : db->jingleLists())
        names.push_back(l.Titlos);
    // Lists are ordered by title, not by when they were added: "Απογευματινή" was appended after
    // the renamed list yet comes first, since Α precedes Β.
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Απογευματινή"), QStringLiteral("Βραδινή")}));
    EXPECT_TRUE(db->removeJingleList(second.id));
    EXPECT_FALSE(db->removeJingleList(second.id));
    EXPECT_EQ(db->jingleLists().size(), 1u);
}

TEST_P(LibraryTest, VersionOneLibraryIsUpgradedKeepingItsRows) {
    qint32 aa = 0;
    QStringList v2Indexes;
    {
        auto db = open();
        aa = db->append(track(QStringLiteral("Kept")));
    }
    {
        // Make it what the first version of the schema left: the tables without the indexes.
        RawConnection raw(m_location);
        // The current schema's indexes are kept here to compare with the set that the upgrade
        // recreates.
        v2Indexes = indexes(raw);
        ASSERT_FALSE(v2Indexes.isEmpty());
        for (const QString& index : v2Indexes)
            ASSERT_EQ(raw.exec(QStringLiteral("DROP INDEX ") + index), QString());
        ASSERT_EQ(raw.exec(QStringLiteral("UPDATE schema_version SET version = 1")), QString());
    }
    {
        // A read-only open does not upgrade: it still reports version 1 and reads the row.
        auto reader = open(Access::ReadOnly); // a reader reads it as it is
        EXPECT_EQ(reader->schemaVersion(), 1);
        EXPECT_EQ(reader->row(aa)->Title, QStringLiteral("Kept"));
    }
    auto db = open();
    EXPECT_EQ(db->schemaVersion(), kLibrarySchemaVersion);
    EXPECT_EQ(db->row(aa)->Title, QStringLiteral("Kept"));
    RawConnection raw(m_location);
    // The writer's upgrade restores exactly the same set of indexes.
    EXPECT_EQ(indexes(raw), v2Indexes);
}

TEST_P(LibraryTest, NewerSchemaIsRefused) {
    // Opening and closing at once just creates the current schema.
    open().reset();
    {
        RawConnection raw(m_location);
        ASSERT_EQ(raw.exec(QStringLiteral("UPDATE schema_version SET version = 7")), QString());
    }
    // Both a writer and a reader must refuse the newer version, and the error names it.
    for (Access access : {Access::ReadWrite, Access::ReadOnly}) {
        try {
            open(access);
            ADD_FAILURE() << "opened a library of a newer schema";
        } catch (const LibraryError& e) {
            EXPECT_NE(std::string(e.what()).find("schema version 7 is newer"), std::string::npos) << e.what();
        }
    }
}

TEST_P(LibraryTest, ReaderSeesCommittedRowsWhileAWriterWrites) {
    auto writer = open();
    writer->append(track(QStringLiteral("First")));
    auto reader = open(Access::ReadOnly);
    // writeTransaction runs the lambda in one transaction and commits when the lambda returns.
    writer->writeTransaction([&] {
        writer->append(track(QStringLiteral("Second")));
        EXPECT_EQ(writer->rowCount(), 2);
        EXPECT_EQ(reader->rowCount(), 1); // not committed yet, and the reader is not blocked
    });
    EXPECT_EQ(reader->rowCount(), 2);
    // A read-only library refuses writes with LibraryError.
    EXPECT_THROW(reader->append(track(QStringLiteral("No"))), LibraryError);

    // A failed transaction leaves nothing behind.
    EXPECT_THROW(writer->writeTransaction([&] {
        writer->append(track(QStringLiteral("Third")));
        throw LibraryError("abandoned");
    }),
                 LibraryError);
    EXPECT_EQ(reader->rowCount(), 2);
}

TEST_P(LibraryTest, OpensTheInstallationsLibraryFromTheEnvironment) {
    // The previous value is restored at the end, so later tests see the environment unchanged.
    const QByteArray saved = qgetenv("VELTRA_LIBRARY");
    const QString folder = m_dir.path();
    if (lite()) {
        // With the variable unset, the library is a SQLite file under db/ in the given folder, and
        // opening creates it.
        qunsetenv("VELTRA_LIBRARY");
        LibraryDatabase db(folder);
        EXPECT_EQ(db.location().sqliteFile, folder + QStringLiteral("/db/library.sqlite"));
        EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/db/library.sqlite")));
    } else {
        qputenv("VELTRA_LIBRARY", "postgres");
        // libpq reads PGHOST, PGUSER, PGDATABASE and PGPASSWORD, so the library connects with no
        // settings of its own.
        qputenv("PGHOST", VELTRA_TEST_PG_DIR);
        qputenv("PGUSER", "postgres");
        qputenv("PGDATABASE", m_pgDatabase.toUtf8());
        qputenv("PGPASSWORD", "s3cret-pass"); // the server trusts local users; the text must not show
        LibraryDatabase db(folder);
        EXPECT_EQ(db.location().engine, Engine::Postgres);
        EXPECT_EQ(db.schemaVersion(), kLibrarySchemaVersion);
        // The description of the location must not contain the password.
        EXPECT_FALSE(db.location().describe().contains(QStringLiteral("s3cret")));
        // The error for a missing database must name that database and still hide the password.
        qputenv("PGDATABASE", "no_such_database");
        try {
            LibraryDatabase missing(folder);
            ADD_FAILURE() << "connected to a missing database";
        } catch (const LibraryError& e) {
            EXPECT_NE(std::string(e.what()).find("no_such_database"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
        }
        // Unset so that no later test inherits the password.
        qunsetenv("PGPASSWORD");
    }
    // An engine name the library does not know makes the constructor throw.
    qputenv("VELTRA_LIBRARY", "oracle");
    EXPECT_THROW(LibraryDatabase{folder}, LibraryError);
    qputenv("VELTRA_LIBRARY", saved);
}

} // namespace
