// Day files: the record at its exact offsets, the loaders' slot rule, the writer's fields.
#include "common/installation.h"
#include "common/libraryrow.h"
#include "common/recordfile.h"
#include "common/schedule.h"
#include "common/schedulelock.h"
#include "support/tempdir.h"

#include <QSet>
#include <gtest/gtest.h>
#include <thread>

using namespace veltra;
using veltra::test::TempFolder;

namespace {

// Every field is derived from i, so any two numbered records differ and a slot check can tell
// which one landed where. For example, i = 7 gives zone 7/1440 (00:07 as a fraction of a day),
// next 1, start 70 and end 180070.
ScheduleRecord numbered(int i) {
    ScheduleRecord r;
    r.key = i;
    r.zone = (i % 1440) / 1440.0;
    r.next = quint8(i % 2);
    r.file = QStringLiteral("/music/track%1.wav").arg(i);
    r.start = i * 10;
    r.end = i * 10 + 180000;
    r.line = QStringLiteral("line %1").arg(i);
    return r;
}

// Records are simply concatenated with no header. n = 0 still writes a file, an empty one.
void writeRecords(const QString& path, int n) {
    QByteArray bytes;
    for (int i = 1; i <= n; ++i)
        bytes += encodeScheduleRecord(numbered(i));
    veltra::test::writeAll(path, bytes);
}

} // namespace

// The layout the encoder must produce: key at 0, zone as a double at 4, next at 12, the file name
// at 13 and 255 bytes of capacity after its length byte, start at 272, end at 276, and the line at
// 280. That makes 344 bytes in all. All numbers are little-endian.
TEST(ScheduleRecord, ByteExactLayout) {
    ScheduleRecord r;
    r.key = 0x01020304;
    // 0.3125 of a day is 7.5 of 24 hours.
    r.zone = 0.3125; // 07:30
    r.next = 1;
    r.file = QStringLiteral("/m/Α.wav"); // Greek capital alpha: 0xC1 in Windows-1253
    r.start = -2;
    r.end = 200000; // 0x00030D40
    r.line = QStringLiteral("Ωμέγα");

    // Bytes that no field sets are expected to be zero, including unused name capacity and the
    // gaps between fields.
    QByteArray want(344, '\0');
    veltra::test::setBytes(want, 0, {4, 3, 2, 1});
    // 0.3125 = 0x3FD4000000000000
    veltra::test::setBytes(want, 4, {0, 0, 0, 0, 0, 0, 0xD4, 0x3F});
    want[12] = 1;
    // A length byte counts the characters, and one byte per character follows.
    veltra::test::setBytes(want, 13, {8, '/', 'm', '/', 0xC1, '.', 'w', 'a', 'v'});
    // -2 in little-endian two's complement.
    veltra::test::setBytes(want, 272, {0xFE, 0xFF, 0xFF, 0xFF});
    veltra::test::setBytes(want, 276, {0x40, 0x0D, 0x03, 0x00});
    // The line holds up to 60 characters after its length byte, so it ends at 340 and bytes 341 to
    // 343 are a gap.
    veltra::test::setBytes(want, 280, {5, 0xD9, 0xEC, 0xDD, 0xE3, 0xE1});

    const QByteArray got = encodeScheduleRecord(r);
    EXPECT_EQ(got.toHex(' '), want.toHex(' '));
    // Decoding the expected bytes gives back the same record, so the layout holds in both
    // directions.
    EXPECT_EQ(decodeScheduleRecord(want.constData()), r);
}

TEST(ScheduleRecord, ReaderIgnoresGapsClampsLengthsAndCutsOnWrite) {
    QByteArray bytes = encodeScheduleRecord(numbered(7));
    // Byte 270 lies in the gap after the file name's capacity (269 to 271) and byte 342 in the gap
    // after the line. Changing them must not change the decoded record.
    bytes[270] = 'x'; // gap bytes hold whatever the writer's buffer held
    bytes[342] = 'y';
    bytes[280] = char(200); // a line length byte above the capacity of 60
    const ScheduleRecord r = decodeScheduleRecord(bytes.constData());
    EXPECT_EQ(r.key, 7);
    EXPECT_EQ(r.line.size(), 60);
    EXPECT_TRUE(r.line.startsWith(QStringLiteral("line 7")));

    // The encoder cuts a field longer than its capacity (300 to 255, 70 to 60) instead of growing
    // the record, so the record stays 344 bytes.
    ScheduleRecord longOne;
    longOne.file = QString(300, u'f');
    longOne.line = QString(70, u'l');
    const ScheduleRecord back = decodeScheduleRecord(encodeScheduleRecord(longOne).constData());
    EXPECT_EQ(back.file.size(), 255);
    EXPECT_EQ(back.line.size(), 60);
    EXPECT_EQ(encodeScheduleRecord(longOne).size(), 344);
}

TEST(DayArrays, LoaderSlotRule) {
    struct Case {
        const char* name;
        int records; // -1: no file
        int tailBytes;
        int wantCount;
        // The slot just past the regular ones takes every record beyond the limit in turn, so it
        // ends up holding the last of them.
        int wantScratchKey; // key in slot 500, 0 = untouched
    };
    const Case cases[] = {
        {"three records", 3, 0, 3, 0},
        {"empty file", 0, 0, 0, 0},
        {"exactly 500", 500, 0, 500, 0},
        {"501 records", 501, 0, 500, 501},
        {"520 records: slot 500 holds the last", 520, 0, 500, 520},
        {"a record cut short at the end is ignored", 2, 100, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const QString path = dir.file(QStringLiteral("day.mus"));
        writeRecords(path, c.records);
        if (c.tailBytes) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::Append));
            f.write(QByteArray(c.tailBytes, 'z'));
        }
        // Every slot is first marked with key -1 and count is set to 77. This shows that the
        // loader always sets count, even to 0, and never clears slots it has no record for.
        auto arrays = std::make_unique<DayArrays>();
        for (int s = 0; s < kDaySlots; ++s)
            arrays->entries[std::size_t(s)].key = -1; // yesterday's
        arrays->count = 77;
        // An empty file, or one with only a cut tail, still loads successfully.
        ASSERT_TRUE(loadDayArrays(path, *arrays));
        EXPECT_EQ(arrays->count, c.wantCount);
        // Loaded slots hold the file's records in file order, up to the limit of 500.
        for (int s = 0; s < std::min(c.records, kMaxDayRecords); ++s)
            ASSERT_EQ(arrays->entries[std::size_t(s)], numbered(s + 1)) << "slot " << s;
        for (int s = std::min(c.records, kMaxDayRecords); s < kMaxDayRecords; ++s)
            ASSERT_EQ(arrays->entries[std::size_t(s)].key, -1) << "slot " << s << " keeps its old record";
        EXPECT_EQ(arrays->entries[kMaxDayRecords].key, c.wantScratchKey ? c.wantScratchKey : -1);
    }
}

TEST(DayArrays, MissingFileLeavesTheArraysAsTheyWere) {
    TempFolder dir;
    const Installation inst(dir.path(), QStringLiteral("dd/MM/yyyy"));
    auto music = std::make_unique<DayArrays>();
    music->entries[0] = numbered(9);
    music->count = 1;
    // A missing day file returns false and leaves both count and entries as they were.
    EXPECT_FALSE(LOADMarray(inst, QDate(1999, 10, 10), *music));
    EXPECT_EQ(music->count, 1);
    EXPECT_EQ(music->entries[0], numbered(9));
}

TEST(DayArrays, LoadersReadTheFilesOfTheirKindAndDate) {
    TempFolder dir;
    const Installation inst(dir.path(), QStringLiteral("dd/MM/yyyy"));
    // The file name is the date in the installation's short format (dd/MM/yyyy gives 10S10S1999).
    // The extension picks the kind: .mus for music, .spt for commercials.
    writeRecords(dir.file(QStringLiteral("data/10S10S1999.mus")), 4);
    writeRecords(dir.file(QStringLiteral("data/10S10S1999.spt")), 2);
    auto music = std::make_unique<DayArrays>();
    auto spots = std::make_unique<DayArrays>();
    EXPECT_TRUE(LOADMarray(inst, QDate(1999, 10, 10), *music));
    EXPECT_TRUE(LOADSarray(inst, QDate(1999, 10, 10), *spots));
    EXPECT_EQ(music->count, 4);
    EXPECT_EQ(spots->count, 2);
}

TEST(SETaTRACK, FillsTheRecordFromALibraryRow) {
    LibraryRow row;
    row.Aa = 42;
    row.Title = QStringLiteral("Σαν σήμερα");
    row.Artist = QStringLiteral("Artist");
    row.Kind = QStringLiteral("Laika");
    row.Start = 1500;
    row.End = 201500;
    row.Filename = QStringLiteral("/music/") + QString(300, u'a');

    // Hour "07" and minute "30" give zone (7 × 60 + 30) / 1440 = 0.3125. The last argument becomes
    // next: false gives 0, true gives 1.
    const ScheduleRecord r = SETaTRACK(row, QStringLiteral("07"), QStringLiteral("30"), false);
    EXPECT_EQ(r.key, 42);
    EXPECT_DOUBLE_EQ(r.zone, 0.3125);
    EXPECT_EQ(r.next, 0);
    EXPECT_EQ(r.start, 1500);
    EXPECT_EQ(r.end, 201500);
    // The line is the row's 56-character program line from gettitle.
    EXPECT_EQ(r.line.size(), 56);
    EXPECT_EQ(r.line, row.gettitle());
    // A 307-character path is cut to the field's 255.
    EXPECT_EQ(r.file.size(), 255);
    EXPECT_EQ(SETaTRACK(row, QStringLiteral("23"), QStringLiteral("59"), true).next, 1);
    EXPECT_DOUBLE_EQ(SETaTRACK(row, QStringLiteral("00"), QStringLiteral("00"), true).zone, 0.0);
    // Only 0 to 23 is accepted as an hour, and only digits. Anything else throws instead of giving
    // a wrong zone.
    EXPECT_THROW(SETaTRACK(row, QStringLiteral("24"), QStringLiteral("00"), true), std::invalid_argument);
    EXPECT_THROW(SETaTRACK(row, QStringLiteral("ab"), QStringLiteral("00"), true), std::invalid_argument);
}

TEST(ADDaTRACK, AppendsAndReportsTheCountBefore) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("data/1S1S2027.mus")); // folder created on demand
    // The return value is the number of records before the append, so it is also the new record's
    // index.
    EXPECT_EQ(ADDaTRACK(path, numbered(1)), 0);
    EXPECT_EQ(ADDaTRACK(path, numbered(2)), 1);
    EXPECT_EQ(QFileInfo(path).size(), 2 * 344);

    // A record cut short by a crash is overwritten by the next append, not built upon.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // 50 bytes are less than one 344-byte record, like a write cut short by a crash.
        f.write(QByteArray(50, 'z'));
    }
    // Only whole records are counted (2), and the new record is written over the partial bytes, so
    // the file ends exactly on a record boundary.
    EXPECT_EQ(ADDaTRACK(path, numbered(3)), 2);
    const auto file = readDayFile(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->tail, 0);
    ASSERT_EQ(file->records.size(), 3);
    EXPECT_EQ(file->records[2], numbered(3));
}

TEST(ADDaTRACK, UnwritableFileRaisesAnErrorNamingIt) {
    TempFolder dir;
    // A plain file named data sits where the folder must be, so data/x.mus can never be created.
    const QString path = dir.file(QStringLiteral("data"));
    veltra::test::writeAll(path, "a file where the folder should be");
    try {
        ADDaTRACK(path + QStringLiteral("/x.mus"), numbered(1));
        FAIL() << "no error";
    } catch (const RecordFileError& e) {
        EXPECT_NE(std::string(e.what()).find("x.mus"), std::string::npos) << e.what();
    }
}

TEST(DayFile, RewriteIsAtomicAndLeavesNoTemporaryFile) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("data/copy"));
    writeDayFile(path, {numbered(1), numbered(2)});
    // The second write replaces the whole content rather than appending to it.
    writeDayFile(path, {numbered(5)});
    const auto file = readDayFile(path);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->records.size(), 1);
    EXPECT_EQ(file->records[0], numbered(5));
    // Only the file itself remains in the folder, so no temporary copy from the replace is left
    // beside it.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("data"))).entryList(QDir::Files),
              QStringList{QStringLiteral("copy")});
}

// The lock over the schedule files: two writers that each read, change and write a file never lose each
// other's change, a holder that keeps it too long makes the other one fail with a clear reason, and an
// edit that throws leaves the file as it was.
TEST(ScheduleRewrite, TwoWritersAtOnceLoseNoChange) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("data/2026-12-14.mus"));
    constexpr int perWriter = 150;
    // Each call reads the file, appends one record and writes it back. Without the lock, two such
    // read-change-write calls could interleave and one append would be lost.
    const auto writer = [&](int base) {
        for (int i = 0; i < perWriter; ++i)
            rewriteScheduleFile(path, [&](QList<ScheduleRecord>& records) {
                records.append(numbered(base + i));
                return true;
            });
    };
    // Bases 1000 and 2000 give disjoint keys (1000 to 1149 and 2000 to 2149), so a lost append
    // shows up as a missing key.
    std::thread a(writer, 1000), b(writer, 2000);
    a.join();
    b.join();
    const auto file = readDayFile(path);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->records.size(), 2 * perWriter);
    QSet<qint32> keys;
    for (const ScheduleRecord& r : file->records)
        keys.insert(r.key);
    EXPECT_EQ(keys.size(), 2 * perWriter);
}

TEST(ScheduleRewrite, AHolderThatKeepsTheLockMakesTheOtherFailWithItsReason) {
    TempFolder dir;
    const QString data = dir.file(QStringLiteral("data"));
    const QString path = data + QStringLiteral("/COPY");
    writeDayFile(path, {numbered(1)});
    // The lock is taken on the data folder and held until the end of this test.
    const ScheduleLock held(data);
    try {
        rewriteScheduleFile(
            path,
            [](QList<ScheduleRecord>& records) {
                records.clear();
                return true;
            },
            std::chrono::milliseconds(60));
        FAIL() << "the rewrite went on without the lock";
    } catch (const ScheduleBusy& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("another program"))) << e.what();
    }
    // Removal goes through the same lock, and the file keeps its one record.
    EXPECT_THROW(removeScheduleFile(path, std::chrono::milliseconds(20)), ScheduleBusy);
    EXPECT_EQ(readDayFile(path)->records.size(), 1);
}

TEST(ScheduleRewrite, AnEditThatThrowsOrChangesNothingLeavesTheFileAndACutTailIsDropped) {
    TempFolder dir;
    const QString path = dir.file(QStringLiteral("data/2026-12-14.spt"));
    writeRecords(path, 3);
    const QByteArray before = veltra::test::readAll(path);
    EXPECT_THROW(rewriteScheduleFile(path,
                                     [](QList<ScheduleRecord>& records) -> bool {
                                         records.clear();
                                         throw std::runtime_error("refused");
                                     }),
                 std::runtime_error);
    // The edit threw after clearing its list, but nothing was written: the bytes are exactly those
    // from before.
    EXPECT_EQ(veltra::test::readAll(path), before);
    // An edit that returns false writes nothing and gets back the records as read.
    const auto unchanged = rewriteScheduleFile(path, [](QList<ScheduleRecord>&) { return false; });
    EXPECT_EQ(unchanged.size(), 3);
    EXPECT_EQ(veltra::test::readAll(path), before);

    // a crash during an old-style append left part of a record: the rewrite keeps the whole ones only
    veltra::test::writeAll(path, before + QByteArray(100, 'x'));
    const auto now = rewriteScheduleFile(path, [](QList<ScheduleRecord>& records) {
        // Removing index 1 drops numbered(2), so index 1 then holds numbered(3).
        records.removeAt(1);
        return true;
    });
    ASSERT_EQ(now.size(), 2);
    // The rewrite writes only the whole records, so the tail is gone.
    EXPECT_EQ(veltra::test::readAll(path).size(), 2 * kScheduleRecordSize);
    EXPECT_EQ(now[1], numbered(3));

    removeScheduleFile(path);
    EXPECT_FALSE(QFileInfo::exists(path));
    // Removing a file that is already gone neither throws nor fails.
    removeScheduleFile(path); // already gone: nothing to do
}
