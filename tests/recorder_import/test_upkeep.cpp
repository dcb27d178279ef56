// The schedule upkeep: deleting tracks removes every entry of every deleted track from every schedule
// file; the refresh at Exit rewrites the entries of changed tracks in today's and later files only, and
// neither loses an edit another program makes under the schedule lock at the same time.
#include "common/installation.h"
#include "common/schedule.h"
#include "common/schedulelock.h"
#include "common/text.h"
#include "recorder/import/upkeep.h"
#include "support/tempdir.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace veltra;
using namespace veltra::rec;
using veltra::test::TempFolder;

namespace {

// A fixed "today", so the day-file names and the past-or-future split do not depend on the clock.
const QDate kToday(2026, 12, 13);
// A Title that starts with this character marks a changed track whose schedule entries updateALL
// must refresh; the refresh then removes it.
const QChar kMark(31);

class Upkeep : public ::testing::Test {
  protected:
    void SetUp() override { library = std::make_unique<LibraryDatabase>(dir.path()); }

    // n tracks with their own audio files; returns their keys in order
    QList<qint32> tracks(int n) {
        QList<qint32> keys;
        library->writeTransaction([&] {
            for (int i = 0; i < n; ++i) {
                LibraryRow r;
                r.Title = QStringLiteral("Song %1").arg(i);
                r.Artist = QStringLiteral("Artist %1").arg(i);
                r.Kind = QStringLiteral("Laiko");
                r.Year = 2000;
                r.Start = 10;
                r.End = 180000;
                r.Filename = dir.file(QStringLiteral("audio/%1.wav").arg(i));
                keys.append(library->append(r));
            }
        });
        return keys;
    }
    // The zone and next values are derived from n so that entries differ from each other; the
    // "old" file and line texts let a test see whether a refresh rewrote an entry.
    ScheduleRecord entry(qint32 key, int n) const {
        ScheduleRecord r;
        r.key = key;
        r.zone = n / 1440.0;
        r.next = quint8(n % 2);
        r.file = dir.file(QStringLiteral("audio/old%1.wav").arg(key));
        r.start = 1;
        r.end = 2;
        r.line = QStringLiteral("old line %1").arg(key);
        return r;
    }
    QString day(int offset, DayKind kind = DayKind::Music) const {
        return installation.dayFilePath(kToday.addDays(offset), kind);
    }
    void write(const QString& path, const QList<ScheduleRecord>& records) {
        QDir().mkpath(installation.dataFolder());
        writeDayFile(path, records);
    }
    // A day file that is missing or cannot be read counts as having no entries.
    QList<ScheduleRecord> read(const QString& path) { return readDayFile(path).value_or(DayFile{}).records; }

    TempFolder dir;
    Installation installation{dir.path(), QStringLiteral("d/M/yyyy")};
    std::unique_ptr<LibraryDatabase> library;
};

TEST_F(Upkeep, ScheduleFilesAndTheirDates) {
    // Of these names, the dated day files, the names with no date (undo.tmp, backup.kvr,
    // wizard.kvr, monday) are schedule files; the .tmp copy of a day file, the lock, notes.txt and
    // the hidden file are not. The result comes sorted by name.
    const QString data = installation.dataFolder();
    for (const char* name : {"13S12S2026.mus", "1S1S2020.spt", "undo.tmp", "backup.kvr", "wizard.kvr",
                             "monday", "13S12S2026.mus.tmp", "schedule.lock", "notes.txt", ".hidden"})
        test::writeAll(data + QLatin1Char('/') + QString::fromLatin1(name), {});
    QStringList names;
    for (const QString& f : scheduleFiles(data))
        names.append(QFileInfo(f).fileName());
    EXPECT_EQ(names, (QStringList{QStringLiteral("13S12S2026.mus"), QStringLiteral("1S1S2020.spt"),
                                  QStringLiteral("backup.kvr"), QStringLiteral("monday"),
                                  QStringLiteral("undo.tmp"), QStringLiteral("wizard.kvr")}));
    // DCext reads the date from a name: "1S1S2020" gives 1 January 2020, and a name with no date
    // counts as today.
    EXPECT_EQ(DCext(installation, QStringLiteral("1S1S2020.spt"), kToday), QDate(2020, 1, 1));
    EXPECT_EQ(DCext(installation, QStringLiteral("undo.tmp"), kToday), kToday); // no date: today
}

TEST_F(Upkeep, DeletingManyTracksRemovesEveryEntryOfEveryOneOfThemWhateverTheDate) {
    const QList<qint32> keys = tracks(300);
    const QList<qint32> deleted = keys.mid(0, 250); // more than the 200 the old recorder noted
    const QString past = day(-30), today = day(0, DayKind::Commercials), future = day(7);
    const QString undo = installation.dataFolder() + QStringLiteral("/undo.tmp");
    QList<ScheduleRecord> all;
    // Every 7th key from 0 to 294 gives 43 entries, 36 of them for deleted tracks (keys 0 to 245);
    // 252 to 294 and 299 remain.
    for (int i = 0; i < 300; i += 7)
        all.append(entry(keys[i], i));
    all.append(entry(keys[249], 1)); // the last deleted one
    all.append(entry(keys[299], 2)); // a kept one
    for (const QString& f : {past, today, future, undo})
        write(f, all);
    const QString untouched = day(1);
    // Tomorrow's file holds only kept tracks, so it must not be rewritten: its bytes stay the
    // same, and only 4 files are counted.
    write(untouched, {entry(keys[260], 5), entry(keys[270], 6)});
    const QByteArray untouchedBytes = test::readAll(untouched);

    // false: rows and schedule entries are removed, but no audio file is deleted.
    const DeleteResult result = deleteALL(*library, installation, deleted, false);
    EXPECT_EQ(result.rowsRemoved, 250);
    EXPECT_EQ(library->rowCount(), 50);
    EXPECT_TRUE(result.failures.isEmpty()) << result.failures.join(QLatin1Char('\n')).toStdString();
    QList<ScheduleRecord> kept;
    for (const ScheduleRecord& r : all)
        if (!deleted.contains(r.key)) kept.append(r);
    ASSERT_FALSE(kept.isEmpty());
    for (const QString& f : {past, today, future, undo})
        EXPECT_EQ(read(f), kept) << f.toStdString(); // the others whole and in their order
    EXPECT_EQ(test::readAll(untouched), untouchedBytes);
    EXPECT_EQ(result.filesRewritten.size(), 4);
}

TEST_F(Upkeep, AudioFilesGoWithTheirTracksUnlessAnotherTrackStillPlaysThem) {
    const QList<qint32> keys = tracks(3);
    for (int i = 0; i < 3; ++i)
        test::writeAll(dir.file(QStringLiteral("audio/%1.wav").arg(i)), "audio");
    // track 2 shares its file with track 1's old schedule entry
    ScheduleRecord scheduled = entry(keys[1], 1);
    scheduled.file = dir.file(QStringLiteral("audio/2.wav"));
    ScheduleRecord own = entry(keys[1], 2);
    own.file = dir.file(QStringLiteral("audio/1.wav"));
    write(day(0), {scheduled, own});

    DeleteResult result = deleteALL(*library, installation, {keys[0], keys[1]}, true);
    EXPECT_FALSE(
        QFile::exists(dir.file(QStringLiteral("audio/0.wav")))); // in no schedule: deleted all the same
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("audio/1.wav"))));
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("audio/2.wav")))); // track 2 still plays it
    // 2.wav is still the Filename of track 2, which is not deleted, so it is kept and reported.
    EXPECT_EQ(result.audioFilesKept, QStringList{dir.file(QStringLiteral("audio/2.wav"))});
    EXPECT_TRUE(read(day(0)).isEmpty());

    // without the audio files asked for, they stay
    result = deleteALL(*library, installation, {keys[2]}, false);
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("audio/2.wav"))));
    EXPECT_EQ(library->rowCount(), 0);
}

TEST_F(Upkeep, AScheduleFileThatCannotBeRewrittenKeepsTheAudioFilesAndTheMarks) {
    const QList<qint32> keys = tracks(2);
    test::writeAll(dir.file(QStringLiteral("audio/0.wav")), "audio");
    LibraryRow marked = *library->row(keys[1]);
    marked.Title = QString(kMark) + marked.Title;
    library->update(marked);
    write(day(0), {entry(keys[0], 1), entry(keys[1], 2)});
    write(day(1), {entry(keys[0], 1), entry(keys[1], 2)});
    // the rewrite of tomorrow's file cannot make its temporary file
    QDir().mkpath(day(1) + QStringLiteral(".tmp"));

    const UpdateResult update = updateALL(*library, installation, kToday);
    EXPECT_EQ(update.failures.size(), 1);
    // Because one file failed, the mark stays on the track, so the refresh is tried again at the
    // next Exit.
    EXPECT_FALSE(update.marksRemoved);
    EXPECT_TRUE(library->row(keys[1])->Title.startsWith(kMark)); // tried again at the next Exit

    const DeleteResult result = deleteALL(*library, installation, {keys[0]}, true);
    // The delete meets the same failure: today's file loses key 0's entry, tomorrow's keeps both
    // entries, and although the row is removed, audio/0.wav stays.
    EXPECT_EQ(result.failures.size(), 1);
    EXPECT_EQ(read(day(0)).size(), 1);
    EXPECT_EQ(read(day(1)).size(), 2);                                   // left as it was
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("audio/0.wav")))); // its entry would still play it
    EXPECT_EQ(library->rowCount(), 1);
}

TEST_F(Upkeep, RefreshAtExitRewritesTodayAndLaterAndNeverThePast) {
    const QList<qint32> keys = tracks(3);
    LibraryRow changed = *library->row(keys[1]);
    changed.Title = QString(kMark) + QStringLiteral("Changed cues");
    changed.Start = 1500;
    changed.End = 170000;
    changed.Filename = dir.file(QStringLiteral("audio/new.wav"));
    library->update(changed);

    const QList<ScheduleRecord> before = {entry(keys[0], 1), entry(keys[1], 2), entry(keys[2], 3),
                                          entry(keys[1], 4)};
    const QString yesterday = day(-1), today = day(0), later = day(3, DayKind::Commercials);
    const QString undo = installation.dataFolder() + QStringLiteral("/undo.tmp");
    for (const QString& f : {yesterday, today, later, undo})
        write(f, before);
    const QByteArray pastBytes = test::readAll(yesterday);

    QList<int> progress;
    // The callback packs each (done, total) pair into one number: 104 means file 1 of 4. All four
    // schedule files are counted, yesterday's included, even though it is left as it was.
    const UpdateResult result = updateALL(*library, installation, kToday,
                                          [&](int done, int total) { progress.append(done * 100 + total); });
    EXPECT_EQ(result.marked, 1);
    EXPECT_EQ(result.entriesRefreshed, 6); // two entries in each of three files
    EXPECT_TRUE(result.marksRemoved);
    EXPECT_EQ(progress, (QList<int>{104, 204, 304, 404}));

    EXPECT_EQ(test::readAll(yesterday), pastBytes);
    QList<ScheduleRecord> want = before;
    // Only the two entries of the marked track change: its new file and cues, and a line built
    // from the title without the mark.
    for (ScheduleRecord* r : {&want[1], &want[3]}) {
        r->file = changed.Filename;
        r->start = 1500;
        r->end = 170000;
        r->line = displayLine(QStringLiteral("Changed cues"), changed.Artist, changed.Kind);
    }
    for (const QString& f : {today, later, undo})
        EXPECT_EQ(read(f), want) << f.toStdString();
    EXPECT_EQ(library->row(keys[1])->Title, QStringLiteral("Changed cues")); // the mark removed
    EXPECT_EQ(library->row(keys[0])->Title, QStringLiteral("Song 0"));
}

TEST_F(Upkeep, AnEditMadeUnderTheScheduleLockMeanwhileIsNotLost) {
    const QList<qint32> keys = tracks(2);
    LibraryRow changed = *library->row(keys[0]);
    changed.Title = QString(kMark) + changed.Title;
    changed.End = 99000;
    library->update(changed);
    const QString today = day(0);
    write(today, {entry(keys[0], 1)});

    // playout's editor holds the lock, reads the day, and appends an entry a moment later
    std::atomic<bool> locked{false};
    // The editor holds the schedule lock for the whole read, wait and write, so updateALL has to
    // wait for it; if it read today's file before the lock was released, it would write back one
    // entry and the editor's entry would be lost.
    std::thread editor([&] {
        const ScheduleLock lock(installation.dataFolder());
        QList<ScheduleRecord> records = readDayFile(today)->records;
        locked = true;
        QThread::msleep(300); // meanwhile the upkeep starts
        records.append(entry(keys[1], 9));
        writeDayFile(today, records);
    });
    // updateALL starts only once the editor holds the lock and has read the file.
    while (!locked)
        QThread::msleep(1);
    const UpdateResult result = updateALL(*library, installation, kToday);
    editor.join();

    const QList<ScheduleRecord> now = read(today);
    ASSERT_EQ(now.size(), 2);
    EXPECT_EQ(now[0].end, 99000);         // the refresh
    EXPECT_EQ(now[1], entry(keys[1], 9)); // the editor's entry
    // Only the marked track's entry counts as refreshed; the editor's entry belongs to an unmarked
    // track.
    EXPECT_EQ(result.entriesRefreshed, 1);
}

} // namespace
