// The date index gives what a plain scan of the file gives: in order, after the clock was set back,
// with a record cut short at the end, while the file grows, and when it is replaced.
#include "history/model/historyindex.h"
#include "historyfixture.h"
#include "support/nowait.h"

#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace veltra;
using veltra::test::entry;
using veltra::test::historyBytes;
using veltra::test::songs;
using veltra::test::TempFolder;

namespace {

// Every kind the records below use.
const std::set<quint8> kAll{0, 1, 2};
const QDate kFirst(2026, 1, 1);

// Ten days of mixed entries, five a day, in play order.
QList<HistoryRecord> tenDays() {
    QList<HistoryRecord> out;
    for (int d = 0; d < 10; ++d)
        for (int i = 0; i < 5; ++i)
            out.append(entry(kFirst.addDays(d), QTime(10, i), quint8(i % 3),
                             QStringLiteral("D%1 E%2").arg(d).arg(i)));
    return out;
}

void expectSameAsScan(HistoryIndex& index, const QString& path, const std::set<quint8>& kinds = kAll) {
    // Days -1 and 11 lie one day outside the ten written days (0 to 9), so empty dates on both
    // sides are compared too.
    for (int d = -1; d <= 11; ++d) {
        const QDate date = kFirst.addDays(d);
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(index.entriesOf(date, kinds), readHistoryOfDate(path, date, kinds));
    }
}

void append(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Append mode makes the file grow in place, which is what the index has to follow without
    // being rebuilt. An ASSERT here ends only this helper.
    ASSERT_TRUE(f.open(QIODevice::Append));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace

TEST(HistoryIndex, InOrderFileOneRunAndOnlyTheDate) {
    TempFolder tmp;
    const QString path = tmp.file(QStringLiteral("history.kvr"));
    veltra::test::writeAll(path, historyBytes(tenDays()));
    HistoryIndex index(path);
    expectSameAsScan(index, path);
    expectSameAsScan(index, path, {1});
    // Dates that only rise give a single run. lastQueryScanned being false shows the answers came
    // from the index, not from a full scan.
    EXPECT_EQ(index.runCount(), 1);
    EXPECT_FALSE(index.lastQueryScanned());
    // Day 4 has kinds 0, 1, 2, 0, 1, so kinds {0, 1} pick four of its five entries.
    const auto got = index.entriesOf(kFirst.addDays(4), {0, 1});
    ASSERT_EQ(got.size(), 4);
    for (const HistoryRecord& r : got)
        EXPECT_TRUE(r.Title.startsWith(QStringLiteral("D4 ")));
    // An empty kind set matches nothing, even on a day that has entries.
    EXPECT_TRUE(index.entriesOf(kFirst.addDays(4), {}).isEmpty());
}

TEST(HistoryIndex, ClockSetBackAndDatesOutOfOrder) {
    struct Case {
        const char* name;
        QList<int> dayOfRecord; // the day of each record, in file order
    };
    const Case cases[] = {
        {"set back by three days", {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 6, 7}},
        {"set back across midnight for a minute", {3, 3, 4, 3, 4, 4, 5}},
        {"a far-future date typed once", {1, 2, 9, 2, 3, 3}},
        {"every record out of order", {5, 1, 7, 0, 3, 3, 9, 2, 8, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        const QString path = tmp.file(QStringLiteral("history.kvr"));
        QList<HistoryRecord> records;
        int n = 0;
        for (int d : c.dayOfRecord) {
            // Each record is one second later than the one before it, so the play times keep
            // rising while the dates fall. In every case a date is lower than the one before it,
            // and runCount must be more than one.
            records.append(entry(kFirst.addDays(d), QTime(12, 0).addSecs(n), quint8(n % 3),
                                 QStringLiteral("R%1").arg(n)));
            ++n;
        }
        veltra::test::writeAll(path, historyBytes(records));
        HistoryIndex index(path);
        expectSameAsScan(index, path);
        EXPECT_GT(index.runCount(), 1);
    }
}

TEST(HistoryIndex, ManyBreaksFallBackToAScan) {
    TempFolder tmp;
    const QString path = tmp.file(QStringLiteral("history.kvr"));
    QList<HistoryRecord> records;
    // Even i goes to day 5 and odd i to day 0, so every record breaks the order. With
    // 2*kMaxRuns+10 records there are more breaks than runs allowed, and exactly kMaxRuns+5
    // records (the odd ones) fall on kFirst.
    for (int i = 0; i < 2 * HistoryIndex::kMaxRuns + 10; ++i)
        records.append(
            entry(kFirst.addDays(i % 2 ? 0 : 5), QTime(1, 0), kSong, QStringLiteral("R%1").arg(i)));
    veltra::test::writeAll(path, historyBytes(records));
    HistoryIndex index(path);
    EXPECT_EQ(index.entriesOf(kFirst, kAll).size(), HistoryIndex::kMaxRuns + 5);
    EXPECT_TRUE(index.lastQueryScanned());
}

TEST(HistoryIndex, DatesThatAreNoNumberMatchNoDay) {
    TempFolder tmp;
    const QString path = tmp.file(QStringLiteral("history.kvr"));
    QList<HistoryRecord> records = songs(kFirst, 3);
    // The NaN date belongs to no day. Two songs plus "after" remain on kFirst, and the scan must
    // agree with the index on every day.
    records[1].PlayDate = std::numeric_limits<double>::quiet_NaN();
    records.append(entry(kFirst, QTime(9, 0), kSong, QStringLiteral("after")));
    veltra::test::writeAll(path, historyBytes(records));
    HistoryIndex index(path);
    EXPECT_EQ(index.entriesOf(kFirst, kAll).size(), 3);
    expectSameAsScan(index, path);
}

TEST(HistoryIndex, LastRecordCutShort) {
    TempFolder tmp;
    const QString path = tmp.file(QStringLiteral("history.kvr"));
    QByteArray bytes = historyBytes(songs(kFirst, 4));
    // Dropping 50 bytes leaves only part of the fourth record. It is ignored, and only the three
    // whole records are indexed.
    bytes.chop(50); // a crash in the middle of the last append
    veltra::test::writeAll(path, bytes);
    HistoryIndex index(path);
    const auto got = index.entriesOf(kFirst, kAll);
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got.last().Title, QStringLiteral("Song 3"));
    EXPECT_EQ(index.indexedRecords(), 3);
}

TEST(HistoryIndex, MissingAndEmptyFilesGiveNothing) {
    TempFolder tmp;
    const QString path = tmp.file(QStringLiteral("history.kvr"));
    // The index is made before the file exists. The same object is then asked again once a
    // zero-length file is in place.
    HistoryIndex index(path);
    EXPECT_TRUE(index.entriesOf(kFirst, kAll).isEmpty());
    veltra::test::writeAll(path, {});
    EXPECT_TRUE(index.entriesOf(kFirst, kAll).isEmpty());
}

TEST(HistoryIndex, AFifoOrAFolderInPlaceOfTheFileGivesNothingAtOnce) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        TempFolder tmp;
        const QString path = tmp.file(QStringLiteral("history.kvr"));
        veltra::test::writeAll(path, historyBytes(songs(kFirst, 3)));
        HistoryIndex index(path);
        ASSERT_EQ(index.entriesOf(kFirst, kAll).size(), 3);
        QFile::remove(path); // replaced by something that is no file
        if (fifo)
            veltra::test::makeFifo(path);
        else
            QDir().mkpath(path);
        // Opening a FIFO for reading blocks until a writer appears. The guard reports whether any
        // open waited on the path.
        veltra::test::NoWaitGuard guard({path});
        EXPECT_TRUE(index.entriesOf(kFirst, kAll).isEmpty());
        // Both the index that had read the real file and a newly made one must return nothing.
        EXPECT_TRUE(HistoryIndex(path).entriesOf(kFirst, kAll).isEmpty());
        EXPECT_FALSE(guard.finish()) << "the index waited on the FIFO";
    }
}

TEST(HistoryIndex, FollowsAppendsAndReplacements) {
    TempFolder tmp;
    const QString path = tmp.file(QStringLiteral("history.kvr"));
    veltra::test::writeAll(path, historyBytes(songs(kFirst, 3)));
    HistoryIndex index(path);
    EXPECT_EQ(index.entriesOf(kFirst, kAll).size(), 3);

    // playout appends two more plays, then the clock goes back a day
    append(path, historyBytes(songs(kFirst, 2, QTime(20, 0))));
    EXPECT_EQ(index.entriesOf(kFirst, kAll).size(), 5);
    // One record on the next day, then one more on kFirst at 23:00. That gives six entries for
    // kFirst, and the fall in date makes a second run.
    append(path, historyBytes(songs(kFirst.addDays(1), 1)) + historyBytes(songs(kFirst, 1, QTime(23, 0))));
    EXPECT_EQ(index.entriesOf(kFirst, kAll).size(), 6);
    EXPECT_EQ(index.runCount(), 2);

    // replaced in place by another file of the same length: indexed anew
    QList<HistoryRecord> other = songs(kFirst.addDays(7), 7);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The earlier file held 3+2+2 records, so these seven records leave the file size unchanged.
    // The index must still see that the content changed.
    ASSERT_EQ(f.write(historyBytes(other)), 7 * kHistoryRecordSize);
    f.close();
    EXPECT_TRUE(index.entriesOf(kFirst, kAll).isEmpty());
    EXPECT_EQ(index.entriesOf(kFirst.addDays(7), kAll), other);

    // shortened (restored from an older copy)
    veltra::test::writeAll(path, historyBytes(songs(kFirst, 2)));
    EXPECT_EQ(index.entriesOf(kFirst, kAll).size(), 2);
    EXPECT_EQ(index.runCount(), 1);
}
