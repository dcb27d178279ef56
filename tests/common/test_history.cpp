// The history file: the record at its exact offsets, the appends of ADDtoHistory, the reader of a date.
#include "common/history.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace veltra;
using veltra::test::TempFolder;

namespace {

// Fills every text field with a distinct value so a test can tell which texts came from the
// library.
LibraryRow row(qint32 key, const QString& title) {
    LibraryRow r;
    r.Aa = key;
    r.Title = title;
    r.Artist = QStringLiteral("Artist %1").arg(key);
    r.Diskos = QStringLiteral("CD");
    r.Stixoyrgos = QStringLiteral("Lyricist");
    r.Synueths = QStringLiteral("Composer");
    return r;
}

// A library of keys 1..9; key 13 is missing.
std::optional<LibraryRow> library(qint32 key) {
    // Any key outside 1 to 9 finds no row.
    if (key >= 1 && key <= 9) return row(key, QStringLiteral("Song %1").arg(key));
    return std::nullopt;
}

// The 250 milliseconds show that a play time keeps its milliseconds through the record.
const QDateTime kNoon(QDate(2026, 12, 13), QTime(12, 0, 0, 250));

} // namespace

// Numbers are little-endian: the kind is at byte 0, the key at 4, the date at 8 and the time at 16
// as doubles. Each text is a length byte followed by Windows-1253 characters, zero-padded: Title
// at 24, Artist at 55, Diskos at 86, Stixoyrgos at 107, Synueths at 138. The 31- and 21-byte
// fields match the 30- and 20-character cuts tested below.
TEST(HistoryRecord, ByteExactLayout) {
    HistoryRecord r;
    r.EntryKind = 2;
    r.Aa = 300;         // 0x012C
    r.PlayDate = 36443; // 10 October 1999 = 0x40E1CB6000000000
    r.PlayTime = 0.5;   // 0x3FE0000000000000
    r.Title = QStringLiteral("Νύχτα");
    r.Artist = QStringLiteral("A");
    r.Diskos = QStringLiteral("CD1");
    r.Stixoyrgos = QStringLiteral("S");
    r.Synueths = QStringLiteral("€"); // 0x80 in Windows-1253

    QByteArray want(172, '\0');
    want[0] = 2;
    want[4] = char(0x2C);
    want[5] = 0x01;
    veltra::test::setBytes(want, 8, {0, 0, 0, 0, 0x60, 0xCB, 0xE1, 0x40});
    veltra::test::setBytes(want, 16, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F});
    veltra::test::setBytes(want, 24, {5, 0xCD, 0xFD, 0xF7, 0xF4, 0xE1});
    want[55] = 1;
    want[56] = 'A';
    veltra::test::setBytes(want, 86, {3, 'C', 'D', '1'});
    want[107] = 1;
    want[108] = 'S';
    want[138] = 1;
    want[139] = char(0x80);

    // Hex with spaces makes a mismatch show which byte differs.
    EXPECT_EQ(encodeHistoryRecord(r).toHex(' '), want.toHex(' '));
    // Decoding the expected bytes must give back the same record.
    EXPECT_EQ(decodeHistoryRecord(want.constData()), r);
    EXPECT_EQ(r.date(), QDate(1999, 10, 10));
}

TEST(ADDtoHistory, FirstPlayCreatesTheFileWithOneRecord) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("history.kvr"));
    EXPECT_TRUE(ADDtoHistory(path, library, 3, kSong, kNoon));
    // One record and nothing more.
    EXPECT_EQ(QFileInfo(path).size(), 172);
    const auto file = readHistoryFile(path);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->records.size(), 1);
    const HistoryRecord& r = file->records[0];
    EXPECT_EQ(r.Aa, 3);
    EXPECT_EQ(r.Title, QStringLiteral("Song 3"));
    EXPECT_EQ(r.Artist, QStringLiteral("Artist 3"));
    EXPECT_EQ(r.date(), kNoon.date());
    EXPECT_EQ(r.msOfDay(), 12 * 3600000 + 250);
}

TEST(ADDtoHistory, RecordsInPlayOrderWithTheirKinds) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("history.kvr"));
    ADDtoHistory(path, library, 1, kJingle, kNoon);
    ADDtoHistory(path, library, 2, kSong, kNoon.addSecs(1));
    ADDtoHistory(path, library, 3, kCommercial, kNoon.addSecs(2));
    const auto file = readHistoryFile(path);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->records.size(), 3);
    // The kinds are stored as given: kJingle as 2, kSong as 0 and kCommercial as 1.
    EXPECT_EQ(file->records[0].EntryKind, 2);
    EXPECT_EQ(file->records[1].EntryKind, 0);
    EXPECT_EQ(file->records[2].EntryKind, 1);
    EXPECT_EQ(file->records[2].Aa, 3);
}

TEST(ADDtoHistory, MissingRowIsLoggedWithWhatThePlayerKnewFailingLookupLeavesAnErrorRecord) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("history.kvr"));
    // A track deleted from the library while a program still named it was on the air all the same.
    EXPECT_TRUE(ADDtoHistory(path, library, 13, kSong, kNoon, PlayTexts{QStringLiteral("Gone"), QStringLiteral("Band")}));
    const auto gone = readHistoryFile(path);
    ASSERT_TRUE(gone.has_value());
    ASSERT_EQ(gone->records.size(), 1);
    EXPECT_EQ(gone->records[0].Aa, 13);
    EXPECT_EQ(gone->records[0].Title, QStringLiteral("Gone"));
    EXPECT_EQ(gone->records[0].Artist, QStringLiteral("Band"));
    // Removed so the second part reads only its own record.
    ASSERT_TRUE(QFile::remove(path));

    const LibraryLookup broken = [](qint32) -> std::optional<LibraryRow> {
        throw std::runtime_error("the library cannot be opened");
    };
    // A lookup that throws is not an error for the caller. The record is still written, with
    // "***ERROR***" as its title, empty texts, and the key, kind and time of the play.
    EXPECT_TRUE(ADDtoHistory(path, broken, 7, kCommercial, kNoon));
    const auto file = readHistoryFile(path);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->records.size(), 1);
    const HistoryRecord& r = file->records[0];
    EXPECT_EQ(r.Title, QStringLiteral("***ERROR***"));
    EXPECT_TRUE(r.Artist.isEmpty() && r.Diskos.isEmpty() && r.Stixoyrgos.isEmpty() && r.Synueths.isEmpty());
    EXPECT_EQ(r.Aa, 7);
    EXPECT_EQ(r.EntryKind, 1);
    EXPECT_EQ(r.date(), kNoon.date());
    EXPECT_EQ(r.msOfDay(), kNoon.time().msecsSinceStartOfDay());
}

TEST(ADDtoHistory, TextsAreCutToTheirCapacity) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("history.kvr"));
    const LibraryLookup longTexts = [](qint32 key) -> std::optional<LibraryRow> {
        LibraryRow r = row(key, QString(40, u'τ'));
        r.Diskos = QString(25, u'd');
        return r;
    };
    ADDtoHistory(path, longTexts, 1, kSong, kNoon);
    const auto file = readHistoryFile(path);
    ASSERT_TRUE(file && file->records.size() == 1);
    // 40 characters are cut to 30 and 25 to 20, silently and not refused.
    EXPECT_EQ(file->records[0].Title, QString(30, u'τ'));
    EXPECT_EQ(file->records[0].Diskos, QString(20, u'd'));
}

TEST(ADDtoHistory, UnwritableFileLosesTheEntrySilently) {
    TempFolder dir;
    veltra::test::writeAll(dir.file(QStringLiteral("notafolder")), "x");
    // A path below a regular file cannot be created; the failure is reported by false, not by an
    // exception.
    EXPECT_FALSE(ADDtoHistory(dir.file(QStringLiteral("notafolder/history.kvr")), library, 1, kSong, kNoon));
}

TEST(HistoryReader, EntriesOfOneDateForASetOfKinds) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("history.kvr"));
    const QDate day(2026, 12, 13);
    struct Play {
        int key;
        quint8 kind;
        QDateTime at;
    };
    // The plays straddle the day. The last millisecond before it and the first moment after it
    // must be left out, while 00:00 and 23:59:59.999 of the day itself are both in.
    const Play plays[] = {
        {1, kSong, QDateTime(day.addDays(-1), QTime(23, 59, 59, 999))},
        {2, kSong, QDateTime(day, QTime(0, 0))},
        {3, kJingle, QDateTime(day, QTime(8, 0))},
        {4, kCommercial, QDateTime(day, QTime(9, 0))},
        {5, kSong, QDateTime(day, QTime(23, 59, 59, 999))},
        {6, kSong, QDateTime(day.addDays(1), QTime(0, 0))},
    };
    for (const Play& p : plays)
        ADDtoHistory(path, library, p.key, p.kind, p.at);
    // a record cut short at the end (a crash during an append) is ignored
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // Less than one 172-byte record, so the end of the file holds a partial record.
        f.write(QByteArray(100, char(0)));
    }

    struct Case {
        std::set<quint8> kinds;
        QDate date;
        QList<int> keys;
    };
    // Entries come back in file order. An empty set of kinds or a date with no plays gives
    // nothing.
    const Case cases[] = {
        {{kSong, kCommercial, kJingle}, day, {2, 3, 4, 5}},
        {{kSong}, day, {2, 5}},
        {{kJingle, kCommercial}, day, {3, 4}},
        {{}, day, {}},
        {{kSong}, day.addDays(1), {6}},
        {{kSong}, QDate(2000, 1, 1), {}},
    };
    for (const Case& c : cases) {
        QList<int> keys;
        for (const HistoryRecord& r : readHistoryOfDate(path, c.date, c.kinds))
            keys.append(r.Aa);
        EXPECT_EQ(keys, c.keys) << c.date.toString(Qt::ISODate).toStdString();
    }
}

TEST(HistoryReader, MissingOrEmptyFileGivesNoEntries) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("history.kvr"));
    EXPECT_TRUE(readHistoryOfDate(path, QDate(2026, 12, 13), {0, 1, 2}).isEmpty());
    veltra::test::writeAll(path, {});
    EXPECT_TRUE(readHistoryOfDate(path, QDate(2026, 12, 13), {0, 1, 2}).isEmpty());
}
