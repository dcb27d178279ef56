// `veltra-program wizard` run over a real library database: marked keys, the automatic music program, and
// the arguments it refuses.
#include "common/library.h"
#include "playout/wizard/wizardcommand.h"
#include "wizardfixture.h"

#include <gtest/gtest.h>

using namespace veltra;
using namespace veltra::test;

namespace {

// Exit code of the command and everything it wrote to its output and error streams.
struct CommandRun {
    int code;
    QString out, err;
};

// Runs the command against the installation folder with a CountingRandom and a fixed clock of 1
// May 2026, 12:00, capturing both streams in strings.
CommandRun runWizardCli(const TestInstallation& t, const QStringList& args) {
    QString out, err;
    QTextStream o(&out), e(&err);
    CountingRandom random;
    const int code = wizard::runWizardCommand(args, t.dir.path(), o, e, &random,
                                              QDateTime(QDate(2026, 5, 1), QTime(12, 0)));
    return {code, out, err};
}

// A library of 30 rock songs of 3 minutes (keys 1..30) and two spots.
QList<qint32> fillLibrary(const TestInstallation& t) {
    LibraryDatabase db(t.dir.path());
    QList<qint32> keys;
    for (int i = 0; i < 30; ++i) {
        // Years come from 1980 + i % 20, so i from 0 to 29 covers 1980–1999 once and 1980–1989 a
        // second time: 20 songs fall in the 1980s.
        LibraryRow r = song(0, QStringLiteral("Rock"), 180, 1980 + i % 20, 100 + i);
        r.Title = QStringLiteral("Song %1").arg(i);
        // Keys are collected in append order, so keys[30] is the 30-second spot and keys[31] the
        // 20-second one.
        keys.append(db.append(r));
    }
    keys.append(db.append(song(0, QStringLiteral("Spot"), 30)));
    keys.append(db.append(song(0, QStringLiteral("Spot"), 20)));
    return keys;
}

} // namespace

// Two dates × two times gives 4 slots with 2 keys each, 8 tracks in all. Each slot keeps the order
// given after --keys.
TEST(WizardCommand, MarkedKeysGoToEveryDateAndTime) {
    TestInstallation t;
    const QList<qint32> keys = fillLibrary(t);
    const CommandRun r = runWizardCli(
        t, {QStringLiteral("wizard"), QStringLiteral("spt"), QStringLiteral("--dates"),
            QStringLiteral("2026-05-02,2026-05-03"), QStringLiteral("--times"), QStringLiteral("10:00,11:30"),
            QStringLiteral("--keys"), QString::number(keys[31]), QString::number(keys[30])});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Added 8 tracks in 4 time slots")))
        << r.out.toStdString() << r.err.toStdString();
    const Installation inst = Installation::open(t.dir.path());
    const auto day = readDayFile(inst.dayFilePath(QDate(2026, 5, 3), DayKind::Commercials));
    ASSERT_TRUE(day);
    ASSERT_EQ(day->records.size(), 4);
    // keys[31] was listed first, so the 20-second spot opens the day even though it was appended
    // last.
    EXPECT_EQ(day->records[0].key, keys[31]);
    EXPECT_EQ(day->records[1].key, keys[30]);
}

// The automatic run with --random writes into the music day of 2 May. The expected 6 records
// follow from 900 s wanted: 5 songs make exactly 900 s, which does not pass the length, and the
// 6th brings it to 1080 s.
TEST(WizardCommand, AutomaticMusicProgram) {
    TestInstallation t;
    fillLibrary(t);
    const CommandRun r =
        runWizardCli(t, {QStringLiteral("mus"), QStringLiteral("--dates"), QStringLiteral("2026-05-02"),
                         QStringLiteral("--times"), QStringLiteral("08:00"), QStringLiteral("--auto"),
                         QStringLiteral("--kinds"), QStringLiteral("Rock"), QStringLiteral("--years"),
                         QStringLiteral("1980-1989"), QStringLiteral("--length"), QStringLiteral("0:15"),
                         QStringLiteral("--random")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Years 1980..1989: 20 of the 30 songs (3 minutes each); 15 minutes are passed by the 6th.
    EXPECT_TRUE(r.out.contains(QStringLiteral("Pool: 20 tracks, 3600 seconds"))) << r.out.toStdString();
    const Installation inst = Installation::open(t.dir.path());
    const auto day = readDayFile(inst.dayFilePath(QDate(2026, 5, 2), DayKind::Music));
    ASSERT_TRUE(day);
    EXPECT_EQ(day->records.size(), 6);
    for (const ScheduleRecord& rec : day->records)
        EXPECT_EQ(rec.next, 1);
}

// Every case must exit with code 2 and state its reason on the error stream; afterwards, neither
// day file of 2 May may exist.
TEST(WizardCommand, RefusedArguments) {
    TestInstallation t;
    fillLibrary(t);
    const QStringList base{QStringLiteral("--dates"), QStringLiteral("2026-05-02"), QStringLiteral("--times"),
                           QStringLiteral("08:00")};
    struct Case {
        const char* name;
        QStringList args;
        const char* says;
    };
    QStringList manyDates, manyTimes;
    // 101 consecutive days from 2 May, and 101 consecutive minutes from 08:00 to 09:40, each one
    // over the limit of 100.
    for (int i = 0; i < 101; ++i) {
        manyDates << QDate(2026, 5, 2).addDays(i).toString(Qt::ISODate);
        manyTimes << QTime(8, 0).addSecs(60 * i).toString(QStringLiteral("HH:mm"));
    }
    const Case cases[] = {
        {"101 dates",
         {QStringLiteral("spt"), QStringLiteral("--dates"), manyDates.join(u','), QStringLiteral("--times"),
          QStringLiteral("08:00"), QStringLiteral("--keys"), QStringLiteral("31")},
         "at most 100 dates, not 101; nothing was written"},
        {"101 times",
         {QStringLiteral("spt"), QStringLiteral("--dates"), QStringLiteral("2026-05-02"),
          QStringLiteral("--times"), manyTimes.join(u','), QStringLiteral("--keys"), QStringLiteral("31")},
         "at most 100 times, not 101; nothing was written"},
        {"no kind",
         QStringList{QStringLiteral("xyz")} + base +
             QStringList{QStringLiteral("--keys"), QStringLiteral("1")},
         "mus or spt"},
        {"neither keys nor auto", QStringList{QStringLiteral("mus")} + base, "either --keys or --auto"},
        {"auto commercials",
         QStringList{QStringLiteral("spt")} + base +
             QStringList{QStringLiteral("--auto"), QStringLiteral("--kinds"), QStringLiteral("Rock"),
                         QStringLiteral("--length"), QStringLiteral("1:00")},
         "music programs only"},
        {"too short",
         QStringList{QStringLiteral("mus")} + base +
             QStringList{QStringLiteral("--auto"), QStringLiteral("--kinds"), QStringLiteral("Rock"),
                         QStringLiteral("--length"), QStringLiteral("0:14")},
         "the shortest length is 0:15"},
        {"six kinds",
         QStringList{QStringLiteral("mus")} + base +
             QStringList{QStringLiteral("--auto"), QStringLiteral("--kinds"), QStringLiteral("a,b,c,d,e,f"),
                         QStringLiteral("--length"), QStringLiteral("1:00")},
         "one to five kinds"},
        {"unknown key",
         QStringList{QStringLiteral("spt")} + base +
             QStringList{QStringLiteral("--keys"), QStringLiteral("999")},
         "no library track has the key \"999\""},
        {"bad date",
         {QStringLiteral("spt"), QStringLiteral("--dates"), QStringLiteral("2026-13-01"),
          QStringLiteral("--times"), QStringLiteral("8"), QStringLiteral("--keys"), QStringLiteral("1")},
         "is no date"},
        {"bad time",
         {QStringLiteral("spt"), QStringLiteral("--dates"), QStringLiteral("2026-01-01"),
          QStringLiteral("--times"), QStringLiteral("25:00"), QStringLiteral("--keys"), QStringLiteral("1")},
         "is no time"},
    };
    // All cases share one installation; the file checks after the loop prove that no case wrote
    // anything.
    for (const Case& c : cases) {
        const CommandRun r = runWizardCli(t, c.args);
        EXPECT_EQ(r.code, 2) << c.name;
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << c.name << ": " << r.err.toStdString();
    }
    // These are the music and commercials day files of 2 May, the date used in the refused
    // arguments.
    EXPECT_FALSE(QDir(t.dir.path() + QStringLiteral("/data")).exists(QStringLiteral("02S05S2026.mus")));
    EXPECT_FALSE(QDir(t.dir.path() + QStringLiteral("/data")).exists(QStringLiteral("02S05S2026.spt")));
}
