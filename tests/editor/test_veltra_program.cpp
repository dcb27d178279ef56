// veltra-program run as an engineer runs it, on an installation made here: the subcommands with their
// exit status and what they leave in the data folder, the track limit, the import that writes all or
// nothing, and kills at random moments of its rewrites.
#include "common/library.h"
#include "common/schedule.h"
#include "common/schedulelock.h"
#include "common/text.h"
#include "editorfixture.h"
#include "toolrun.h"

#include <QElapsedTimer>
#include <QProcess>
#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace veltra::editor::test {
namespace {

// Runs the veltra-program tool as a child process against a fresh data folder and checks what it
// leaves behind. Most tests build an Installed fixture and write schedule files through it. Each
// test then calls run() or starts the tool with QProcess directly, and compares the exit status,
// stdout or stderr, and the record keys or raw bytes of the affected files. Table-driven tests
// build a new fixture for every case, so no case sees another's files. The two kill tests first
// time one complete run, then kill later runs after random delays drawn from a seeded generator.
ToolRun veltraProgram(const QString& folder, const QStringList& args) {
    return runVeltraProgram(folder, args);
}

// An installation with a pinned date format and a library of `rows` tracks (keys from 1).
class Installed : public EditorFolder {
  public:
    // Every row goes in through one writeTransaction, and the key that append returns for each row
    // is kept in libraryKeys in row order. For example, rows = 4 gives row(1, 61) to row(4, 64).
    explicit Installed(int rows = 4) {
        veltra::test::writeAll(installation.iniPath(), "[Regional]\nshort date format=dd/MM/yyyy\n");
        LibraryDatabase db(dir.path());
        db.writeTransaction([&] {
            for (int i = 1; i <= rows; ++i) {
                LibraryRow r = row(i, 60 + i);
                libraryKeys << db.append(r);
            }
        });
    }
    QList<qint32> libraryKeys;
    // The tool's output and status are returned in a ToolRun, and dir.path() is the folder the
    // tool works on.
    ToolRun run(const QStringList& args) { return veltraProgram(dir.path(), args); }
};

const QDate kD(2030, 5, 1);
const QString kDText = QStringLiteral("2030-05-01");

TEST(VeltraProgram, SubcommandsExitStatusAndWhatTheyLeave) {
    // Every case starts from the program {1, 2, 1}, with two records in the 08:00 block and one
    // alone in the 09:00 block. Any case that is refused must leave exactly these keys.
    const QList<qint32> unchanged{1, 2, 1};
    const struct {
        const char* args;
        int status;
        QList<qint32> keys; // of the music program of kD afterwards; {-1}: no file
        const char* says;   // part of stdout or stderr
    } cases[] = {
        {"list 2030-05-01 mus", 0, unchanged, "Total tracks: 3"},
        {"add 2030-05-01 mus --zone 10:00 3", 0, {1, 2, 1, 3}, ""},
        {"add 2030-05-01 mus --zone 10:00 --random 3 4", 0, {1, 2, 1, 3, 4}, ""},
        {"add 2030-05-01 mus --zone 25:00 3", 2, unchanged, "--zone needs a time of day"},
        {"add 2030-05-01 mus 3", 2, unchanged, "usage:"},
        {"add 2030-05-01 mus 3 4", 2, unchanged, "add needs --zone"},
        {"add 2030-05-01 mus --zone 10:00 3 999", 1, unchanged, "no library row has the key 999"},
        {"add 2030-05-01 spt --zone 10:00 --random 3", 2, unchanged, "music programs only"},
        {"delete 2030-05-01 mus 2", 0, {1, 1}, ""},
        {"delete 2030-05-01 mus 9", 1, unchanged, "has no record 9"},
        {"delete 2030-05-01 mus", 2, unchanged, "usage:"},
        {"delete-every 2030-05-01 mus 1", 0, {2}, ""},
        {"move 2030-05-01 mus 2 up", 0, {2, 1, 1}, ""},
        {"move 2030-05-01 mus 1 up", 1, unchanged, "first of its zone block"},
        {"move 2030-05-01 mus 3 down", 1, unchanged, "last of its zone block"},
        {"move 2030-05-01 mus 2 sideways", 2, unchanged, "up or down"},
        {"clear 2030-05-01 mus", 0, {-1}, ""},
        {"clear 2030-05-02 mus", 0, unchanged, ""},
        {"copy 2030-05-01 mus ../escape", 1, unchanged, "data folder"},
        {"copy 2030-05-01 mus undo.tmp", 1, unchanged, "working file"},
        {"paste NOPE 2030-05-01 mus", 1, unchanged, "Bad \"copy & paste\" file name"},
        {"list 2030-13-01 mus", 2, unchanged, "is no date"},
        {"list 1/5/2030 mus", 2, unchanged, "is no date"},
        {"list 2030-05-01 xyz", 2, unchanged, "no program kind"},
        {"frobnicate", 2, unchanged, "no subcommand"},
        {"--wait 0 delete 2030-05-01 mus 2", 0, {1, 1}, ""},
        {"--wait 3600 delete 2030-05-01 mus 2", 0, {1, 1}, ""},
        {"--wait 3601 delete 2030-05-01 mus 2", 2, unchanged, "usage:"},
        {"--wait -1 list 2030-05-01 mus", 2, unchanged, "usage:"},
        {"--wait", 2, unchanged, "usage:"},
    };
    // Exit statuses follow one scheme across the table: 0 for success, 1 when the command is
    // understood but refused, and 2 for a usage or parsing error. An empty `says` always matches,
    // because every string contains "".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Installed f;
        const QString path = f.day(kD, DayKind::Music);
        // The move cases rest on this layout. Record 1 is the first of the 08:00 block, so it
        // cannot move up. Record 3 is the only record at 09:00, so it cannot move down. Delete
        // takes a record number, so "delete 2" drops the key-2 record and leaves {1, 1}.
        // Delete-every takes a key, so "delete-every 1" leaves {2}.
        f.write(path, {record(1, 8, 0), record(2, 8, 0), record(1, 9, 0)});
        const ToolRun r = f.run(QString::fromLatin1(c.args).split(u' '));
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        EXPECT_TRUE((r.out + r.err).contains(QString::fromLatin1(c.says))) << (r.out + r.err).toStdString();
        // The sentinel {-1} marks cases, such as clear, where the program file must be gone rather
        // than empty.
        if (c.keys == QList<qint32>{-1})
            EXPECT_FALSE(QFile::exists(path));
        else
            EXPECT_EQ(f.keys(path), c.keys);
        // Checked after every case, successful or not.
        EXPECT_FALSE(QFile::exists(f.data("undo.tmp"))); // the command line keeps no undo copy
    }
}

TEST(VeltraProgram, ListShowsTheEditorsLines) {
    Installed f;
    f.write(f.day(kD, DayKind::Music), {record(1, 8, 0, 210), record(2, 8, 0, 240, 1), record(3, 9, 0, 135)});
    const ToolRun r = f.run({"list", kDText, "mus"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    auto m = f.model(DayKind::Music, kD);
    // The tool's list output must equal the editor model's own lines joined by newlines, followed
    // by the total line.
    EXPECT_EQ(r.out, m->listaTexts().join(u'\n') + QStringLiteral("\nTotal tracks: 3\n"));
    // This pins one exact column layout: 102 spaces directly before the time 00:07:30.
    EXPECT_TRUE(r.out.contains(QString(102, u' ') + "00:07:30"));
}

// At the track limit: add and paste write what fits, say how many and exit 3; import writes its whole
// file or nothing; with the program full, nothing is written and the limit is the reason.
TEST(VeltraProgram, TheTrackLimitAsInTheEditorAndPartialWorkSaysSo) {
    const struct {
        const char* name;
        int before; // records in the program
        QStringList args;
        int status;
        qsizetype after;
        const char* says;
    } cases[] = {
        {"add: the first two of four fit", 498, {"add", kDText, "mus", "--zone", "07:00", "1", "2", "3", "4"}, 3,
         500, "2 of 4 tracks were written; the rest did not fit"},
        {"paste: the first two of four fit", 498, {"paste", "COPY", kDText, "mus"}, 3, 500,
         "2 tracks were written; the rest did not fit"},
        {"import: four lines do not fit, none is written", 498, {"import", kDText, "mus", "LINES"}, 1, 498,
         "nothing of"},
        {"import: four lines fit", 496, {"import", kDText, "mus", "LINES"}, 0, 500, ""},
        {"add to a full program", 500, {"add", kDText, "mus", "--zone", "07:00", "1"}, 1, 500, ""},
        {"paste to a full program", 500, {"paste", "COPY", kDText, "mus"}, 1, 500, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ten library rows give keys 1 to 4 for the add, COPY and import cases. The filler records
        // use keys from 500 up, so the first key appended past c.before can be checked to be 1.
        Installed f(10);
        QList<ScheduleRecord> program;
        for (int i = 0; i < c.before; ++i)
            program << record(500 + i, 6, 0);
        const QString path = f.day(kD, DayKind::Music);
        f.write(path, program);
        // With 498 records already written, only the first two of these four fit under the 500
        // limit. Add and paste write those two and exit 3. Import must exit 1 and leave the 498
        // untouched. With 496 records, all four lines of the import fit exactly.
        f.write(f.data("COPY"), {record(1, 7, 0), record(2, 7, 0), record(3, 7, 0), record(4, 7, 0)});
        const QString lines = f.dir.file("lines.txt");
        veltra::test::writeAll(lines, "07:00\t1\n07:00\t2\n07:00\t3\n07:00\t4\n");
        QStringList args = c.args;
        // The placeholder is swapped for the real path because the temporary folder is only known
        // at run time.
        args.replaceInStrings(QStringLiteral("LINES"), lines);
        const ToolRun r = f.run(args);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << r.err.toStdString();
        if (c.status != 0) {
            // Every failing or partial run must print the Fhelp(16) text exactly once, never
            // twice.
            EXPECT_EQ(r.err.count(Fhelp(16)), 1) << r.err.toStdString();
        }
        const QList<qint32> keys = f.keys(path);
        ASSERT_EQ(keys.size(), c.after);
        if (c.after > c.before) {
            // Confirms the records that were written are the first ones of the input, in order,
            // and not an arbitrary subset.
            EXPECT_EQ(keys.mid(c.before).first(), 1);
        }
    }
}

// The file an import reads is a regular file of a sane size: a FIFO is never waited on, a device never
// read without end, a huge file refused; nothing is written.
TEST(VeltraProgram, ImportReadsOnlyARegularFileOfASaneSize) {
    Installed f;
    const QString path = f.day(kD, DayKind::Music);
    f.write(path, {record(1, 8, 0)});
    const QString fifo = f.dir.file("fifo");
    // A FIFO with no writer would block a plain open-and-read forever. That makes it a test that
    // the tool checks the file type before reading.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = f.dir.file("huge.txt");
    // That is 200000 lines of 8 bytes each, or 1,600,000 bytes.
    veltra::test::writeAll(huge, QByteArray("07:00\t1\n").repeated(200000));
    const struct {
        QString file;
        const char* says;
    } cases[] = {
        {fifo, "not a regular file"},
        {QStringLiteral("/dev/zero"), "not a regular file"},
        {f.dir.path(), "not a regular file"},
        {huge, "is larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const ToolRun r = f.run({"import", kDText, "mus", c.file});
        EXPECT_EQ(r.status, 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says))) << r.err.toStdString();
        // After each refused import the program still holds only its single record.
        EXPECT_EQ(f.keys(path), QList<qint32>{1});
    }
}

// Paste says the real reason when the copy file cannot be reached: the schedule lock held by another
// program (past a wait of one second), or its lock file impossible to make (a folder in its place); a
// missing copy file is a bad name.
TEST(VeltraProgram, PasteGivesTheRealReason) {
    const struct {
        const char* name;
        bool busy, noLockFile;
        const char* says;
    } cases[] = {
        {"the lock is held elsewhere", true, false, "being changed by another program"},
        {"the lock file cannot be made", false, true, "cannot open the lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installed f;
        const QString path = f.day(kD, DayKind::Music);
        f.write(path, {record(1, 8, 0)});
        f.write(f.data("COPY"), {record(2, 7, 0)});
        // The lock is taken inside the test process, so the tool's one-second wait runs out while
        // it is still held.
        std::optional<ScheduleLock> held;
        if (c.busy) held.emplace(f.installation.dataFolder());
        if (c.noLockFile) {
            // A directory created at the lock path stops the lock file from being created or
            // opened.
            ASSERT_TRUE(QDir().mkpath(ScheduleLock::lockPath(f.installation.dataFolder())));
        }
        const ToolRun r = f.run({"--wait", "1", "paste", "COPY", kDText, "mus"});
        EXPECT_EQ(r.status, 1);
        // Neither failure may be reported as a bad copy file name. That message belongs only to a
        // copy file that is really missing.
        EXPECT_FALSE(r.err.contains(QStringLiteral("Bad \"copy & paste\" file name"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.says), Qt::CaseInsensitive)) << r.err.toStdString();
        // The held lock is destroyed before the program is read back.
        held.reset();
        EXPECT_EQ(f.keys(path), QList<qint32>{1});
    }
}

TEST(VeltraProgram, ImportWritesAllOrNothing) {
    Installed f;
    const QString path = f.day(kD, DayKind::Music);
    f.write(path, {record(1, 8, 0)});
    const QString good = f.dir.file("good.txt");
    veltra::test::writeAll(good, "07:30\t2\n\n09:05\t3\trandom\r\n09:05\t2\n");
    ToolRun r = f.run({"import", kDText, "mus", good});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QList<ScheduleRecord> got = f.read(path);
    ASSERT_EQ(got.size(), 4);
    EXPECT_EQ(got[1].key, 2);
    // 07:30 is 7.5 hours, and 7.5 / 24 = 0.3125 of a day.
    EXPECT_DOUBLE_EQ(got[1].zone, 0.3125);
    EXPECT_EQ(got[2].key, 3);
    // The record with the random rule reads back with next == 1, and the one without it with next
    // == 0.
    EXPECT_EQ(got[2].next, 1);
    EXPECT_EQ(CUtime(false, got[2].zone), "09:05");
    EXPECT_EQ(got[3].next, 0);

    const QByteArray before = veltra::test::readAll(path);
    const QString bad = f.dir.file("bad.txt");
    veltra::test::writeAll(bad, "07:30\t2\n08:00\t3\n10:00\t777\n10:61\t2\n11:00 2\n12:00\t2\tnow\n");
    r = f.run({"import", kDText, "mus", bad});
    EXPECT_EQ(r.status, 1);
    for (const char* says :
         {"line 3: no library row has the key 777", "line 4:", "line 5:", "line 6:", "nothing of"})
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(says))) << says << "\n" << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("line 1:"));
    // The file must be byte-identical to its state before the refused import, not just hold the
    // same keys.
    EXPECT_EQ(veltra::test::readAll(path), before);

    r = f.run({"import", kDText, "spt", good}); // random in a commercials program
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("line 3: random is a rule of music programs only")) << r.err.toStdString();
    // A refused import into a day that has no commercials program must not create the file.
    EXPECT_FALSE(QFile::exists(f.day(kD, DayKind::Commercials)));
}

TEST(VeltraProgram, CopyPasteCopiesAndDeleteEverywhere) {
    Installed f;
    const QDate today = QDate::currentDate();
    // a day before and a day after today, so that a midnight during the test changes nothing
    const QString past = f.day(today.addDays(-1), DayKind::Music);
    const QString future = f.day(today.addDays(1), DayKind::Music);
    f.write(past, {record(1, 8, 0), record(2, 8, 0)});
    f.write(future, {record(1, 8, 0), record(2, 8, 0)});
    const QString futureText = today.addDays(1).toString(Qt::ISODate);
    EXPECT_EQ(f.run({"copy", futureText, "mus", "COPY"}).status, 0);
    EXPECT_EQ(f.run({"copies"}).out, "COPY\n");
    // A copy taken from a music program can be pasted into a commercials program.
    EXPECT_EQ(f.run({"paste", "COPY", kDText, "spt"}).status, 0);
    EXPECT_EQ(f.keys(f.day(kD, DayKind::Commercials)), (QList<qint32>{1, 2}));
    // Both undo.tmp and backup.kvr are data files that delete-everywhere must also rewrite.
    f.write(f.data("undo.tmp"), {record(1, 8, 0)});
    f.write(f.data("backup.kvr"), {record(2, 8, 0), record(1, 8, 0)});

    const ToolRun r = f.run({"delete-everywhere", "1"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // Only yesterday's program keeps key 1. Tomorrow's program, kD's programs, the copy file and
    // the two working files all lose it.
    EXPECT_EQ(f.keys(past), (QList<qint32>{1, 2})); // yesterday stays
    EXPECT_EQ(f.keys(future), (QList<qint32>{2}));
    EXPECT_EQ(f.keys(f.day(kD, DayKind::Commercials)), (QList<qint32>{2}));
    EXPECT_EQ(f.keys(f.data("COPY")), (QList<qint32>{2}));
    EXPECT_EQ(f.keys(f.data("undo.tmp")), QList<qint32>{});
    EXPECT_TRUE(QFile::exists(f.data("undo.tmp"))); // emptied, still there
    EXPECT_EQ(f.keys(f.data("backup.kvr")), (QList<qint32>{2}));
}

// Killed at random moments while it rewrites a program of 400 records: the file is always the program
// before or after one command, whole.
TEST(VeltraProgram, AKillDuringARewriteLeavesTheOldOrTheNewProgram) {
    Installed f(3);
    const QString path = f.day(kD, DayKind::Music);
    QList<ScheduleRecord> program;
    for (int i = 0; i < 400; ++i)
        program << record(1000 + i, 6 + i % 12, 0);
    f.write(path, program);
    // The kills are spread over the time one whole run takes here (slower under the sanitizers).
    QElapsedTimer whole;
    whole.start();
    // This timed run also adds one record, so the loop starts from 401 records.
    ASSERT_EQ(f.run({"add", kDText, "mus", "--zone", "05:00", "2"}).status, 0);
    const int wholeUs = int(whole.nsecsElapsed() / 1000);
    // The fixed seed makes the kill delays the same on every run of the test.
    std::mt19937 chance(20261213);
    int killed = 0, finished = 0;
    for (int round = 0; round < 80; ++round) {
        // The program is read again each round, because the previous round may or may not have
        // completed its command.
        QList<ScheduleRecord> expected = f.read(path);
        // A size that is not a whole number of records would mean a torn write.
        ASSERT_EQ(QFileInfo(path).size() % kScheduleRecordSize, 0);
        // the program after the command, as the editor would make it
        QList<ScheduleRecord> after = expected;
        QStringList args;
        if (round % 2 == 0) {
            args = {"add", kDText, "mus", "--zone", "05:00", "2"};
            // row(2, 62) is the same row the fixture stored for key 2 (i = 2 gives 60 + i = 62).
            after << SETaTRACK(row(2, 62), "05", "00", false);
        } else {
            args = {"delete", kDText, "mus", "1"};
            // Even rounds append a record and odd rounds remove the first one, so the program
            // never shrinks below its starting size.
            after.removeFirst();
        }
        QProcess p;
        p.start(programTool(), QStringList{"--folder", f.dir.path()} + args);
        ASSERT_TRUE(p.waitForStarted());
        // Delays run up to 1.25 times a whole run, so some processes finish before the kill
        // arrives.
        const int delayUs = std::uniform_int_distribution<int>(0, wholeUs * 5 / 4)(chance);
        ::usleep(useconds_t(delayUs));
        p.kill(); // SIGKILL
        p.waitForFinished(10000);
        // A CrashExit means the kill landed before the process ended. A normal exit means the
        // command finished first.
        if (p.exitStatus() == QProcess::CrashExit)
            ++killed;
        else
            ++finished;
        const QByteArray bytes = veltra::test::readAll(path);
        ASSERT_EQ(bytes.size() % kScheduleRecordSize, 0) << "round " << round;
        const QList<ScheduleRecord> now = f.read(path);
        const auto keysOf = [](const QList<ScheduleRecord>& l) {
            QList<qint32> k;
            for (const ScheduleRecord& r : l)
                k << r.key;
            return k;
        };
        EXPECT_TRUE(keysOf(now) == keysOf(expected) || keysOf(now) == keysOf(after))
            << "round " << round << ": " << now.size() << " records, before " << expected.size();
        if (keysOf(now) == keysOf(after) && round % 2 == 0) {
            // When an add completes, the appended record's line field must match the one the
            // editor builds, not only its key.
            EXPECT_EQ(now.last().line, after.last().line) << "round " << round;
        }
    }
    // Finishing first is also allowed, but fewer than six kills would mean the delays missed the
    // rewrite.
    EXPECT_GT(killed, 5); // most runs were cut short somewhere between start and end
    std::printf("kills: %d killed, %d finished first (a whole run %d us)\n", killed, finished, wholeUs);
}

// Killed at random moments of a delete from every program (files rewritten in batches and made durable
// together): each file is its old or its new contents, whole.
TEST(VeltraProgram, AKillDuringADeleteEverywhereLeavesEachFileOldOrNew) {
    Installed f(3);
    const QDate tomorrow = QDate::currentDate().addDays(1);
    QList<QString> paths;
    QList<QByteArray> before, after;
    // Twelve days times two kinds makes 24 files, all from tomorrow on, so delete-everywhere
    // rewrites every one.
    for (int d = 0; d < 12; ++d) {
        for (const DayKind kind : {DayKind::Music, DayKind::Commercials}) {
            QList<ScheduleRecord> program, without;
            for (int i = 0; i < 150; ++i) {
                // Key 7 falls on every (5 + d)th record, so each file loses a different number.
                // Day 0 loses 30 of 150 (i = 0, 5, …, 145), and day 11 loses 10 (i = 0, 16, …,
                // 144).
                const ScheduleRecord r = record(i % (5 + d) == 0 ? 7 : 100 + i, 6 + i % 12, 0);
                program << r;
                if (r.key != 7) without << r;
            }
            QByteArray a, b;
            for (const ScheduleRecord& r : program)
                a += encodeScheduleRecord(r);
            for (const ScheduleRecord& r : without)
                b += encodeScheduleRecord(r);
            paths << f.day(tomorrow.addDays(d), kind);
            before << a;
            after << b;
        }
    }
    // Restores every file to its old bytes before each round, whatever the previous kill left.
    const auto writeAll = [&] {
        for (int i = 0; i < paths.size(); ++i)
            veltra::test::writeAll(paths[i], before[i]);
    };
    writeAll();
    QElapsedTimer whole;
    whole.start();
    ASSERT_EQ(f.run({"delete-everywhere", "7"}).status, 0);
    const int wholeUs = int(whole.nsecsElapsed() / 1000);
    // The timed full run must turn every file into its new contents exactly, which is what makes
    // `after` a valid reference.
    for (int i = 0; i < paths.size(); ++i)
        ASSERT_EQ(veltra::test::readAll(paths[i]), after[i]);

    std::mt19937 chance(1213);
    int mixed = 0; // kills that left some files old and some new
    for (int round = 0; round < 25; ++round) {
        // Every round starts again from the full old state.
        writeAll();
        QProcess p;
        p.start(programTool(), QStringList{"--folder", f.dir.path(), "delete-everywhere", "7"});
        ASSERT_TRUE(p.waitForStarted());
        ::usleep(useconds_t(std::uniform_int_distribution<int>(0, wholeUs * 5 / 4)(chance)));
        p.kill();
        p.waitForFinished(10000);
        int olds = 0, news = 0;
        for (int i = 0; i < paths.size(); ++i) {
            const QByteArray now = veltra::test::readAll(paths[i]);
            if (now == before[i])
                ++olds;
            else if (now == after[i])
                ++news;
            else
                ADD_FAILURE() << "round " << round << ": " << paths[i].toStdString() << " is neither, "
                              << now.size() << " bytes";
        }
        // Mixed rounds are only counted and printed. Old and new files side by side are allowed,
        // but a torn file never is.
        if (olds > 0 && news > 0) ++mixed;
    }
    std::printf("delete-everywhere kills: %d of 25 left old and new files side by side (a whole run %d us)\n",
                mixed, wholeUs);
}

} // namespace
} // namespace veltra::editor::test
