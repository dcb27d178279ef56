// The wizard's three ways of working on real day files, and its limits: the 500-track program, the
// 300-entry selection table, a pool that can never pass the wanted length, a date that cannot be written.
#include "common/text.h"
#include "playout/wizard/wizardcore.h"
#include "wizardfixture.h"

#include <QDir>
#include <QSet>
#include <gtest/gtest.h>

using namespace veltra;
using namespace veltra::wizard;
using namespace veltra::test;

namespace {

const QDate kFeb12(1999, 2, 12), kFeb13(1999, 2, 13);

// Counts undo-copy requests and keeps every refusal text in order; the limit tests compare the
// full list.
class Recorder : public WizardObserver {
  public:
    void keepUndoCopy() override { ++undo; }
    void refused(const QString& text) override { refusals.append(text); }
    int undo = 0;
    QStringList refusals;
};

// Two dates × two times gives four slots, each of which receives all the given rows in order.
WizardPlan marked(WizardMode mode, std::vector<LibraryRow> rows) {
    WizardPlan plan;
    plan.mode = mode;
    plan.dates = {kFeb12, kFeb13};
    plan.times = {QTime(10, 0), QTime(11, 30)};
    plan.rows = std::move(rows);
    plan.shownDate = kFeb12;
    return plan;
}

// One date and three hourly slots (8:00, 9:00, 10:00); the five kind boxes and the hours:minutes
// length are the criteria, filled in as given.
WizardPlan automatic(std::vector<LibraryRow> rows, int hours, int minutes) {
    WizardPlan plan;
    plan.mode = WizardMode::MusicAuto;
    plan.dates = {kFeb12};
    plan.times = {QTime(8, 0), QTime(9, 0), QTime(10, 0)};
    plan.rows = std::move(rows);
    plan.criteria.kinds = {QStringLiteral("Rock"), QStringLiteral("Λαϊκά"), QStringLiteral("Pop"),
                           QStringLiteral("Jazz"), QStringLiteral("Blues")};
    plan.criteria.hours = hours;
    plan.criteria.minutes = minutes;
    plan.shownDate = kFeb12;
    plan.clockMs = 123456;
    return plan;
}

// The records of one zone, in file order.
QList<ScheduleRecord> zone(const QList<ScheduleRecord>& records, const QTime& t) {
    // Groups records by comparing each zone, formatted as HH:mm, with the given time.
    QList<ScheduleRecord> out;
    for (const ScheduleRecord& r : records)
        if (CUtime(false, r.zone) == t.toString(QStringLiteral("HH:mm"))) out.append(r);
    return out;
}

} // namespace

// Each case runs the two marked spots over two dates and two times. The next flag is 1 only for
// music drawn at random; commercials store 0 even with random set.
TEST(WizardMarked, EveryDateAndTimeGetsTheMarkedTracksInOrder) {
    struct Case {
        const char* name;
        WizardMode mode;
        bool random;
        DayKind kind;
        quint8 next;
    };
    const Case cases[] = {
        {"commercials", WizardMode::Commercials, true, DayKind::Commercials, 0},
        {"music, random next", WizardMode::MusicMarked, true, DayKind::Music, 1},
        {"music, sequential next", WizardMode::MusicMarked, false, DayKind::Music, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestInstallation t;
        WizardPlan plan =
            marked(c.mode, {song(7, QStringLiteral("Spot"), 30), song(3, QStringLiteral("Spot"), 20)});
        plan.random = c.random;
        Recorder seen;
        CountingRandom random;
        const WizardOutcome out = runWizard(t.inst, plan, random, seen);
        // 2 rows × 2 times × 2 dates = 8 tracks in 4 slots, and one undo copy for the whole run.
        EXPECT_EQ(out.tracks, 8);
        EXPECT_EQ(out.filledSlots, 4);
        EXPECT_EQ(seen.undo, 1);
        EXPECT_EQ(out.lastDate, kFeb13);
        for (const QDate& d : {kFeb12, kFeb13}) {
            const QList<ScheduleRecord> day = t.day(d, c.kind);
            ASSERT_EQ(day.size(), 4);
            const qint32 keys[4] = {7, 3, 7, 3};
            const char* zones[4] = {"10:00", "10:00", "11:30", "11:30"};
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(day[i].key, keys[i]);
                EXPECT_EQ(CUtime(false, day[i].zone), QString::fromLatin1(zones[i]));
                EXPECT_EQ(day[i].next, c.next);
            }
            // Each record takes its line from the row's title and its file from the key, and the
            // span from start to end is the 30 seconds in milliseconds.
            EXPECT_EQ(day[0].line, song(7, QStringLiteral("Spot"), 30).gettitle());
            EXPECT_EQ(day[0].file, QStringLiteral("/music/7.wav"));
            EXPECT_EQ(day[0].end - day[0].start, 30000);
        }
        // The other kind of program is left alone.
        EXPECT_TRUE(
            t.day(kFeb12, c.kind == DayKind::Music ? DayKind::Commercials : DayKind::Music).isEmpty());
    }
}

// With no rows, no day file is created, and the single problem says so.
TEST(WizardMarked, NoMarkedRowAddsNothing) {
    TestInstallation t;
    Recorder seen;
    CountingRandom random;
    const WizardOutcome out = runWizard(t.inst, marked(WizardMode::Commercials, {}), random, seen);
    EXPECT_EQ(out.tracks, 0);
    EXPECT_FALSE(QFile::exists(t.inst.dayFilePath(kFeb12, DayKind::Commercials)));
    EXPECT_EQ(out.problems, QStringList{QStringLiteral("No audio track is marked: nothing was added.")});
}

// 350 one-minute songs in a single slot: only the first 300 are written, ending at key 300, and a
// problem mentions the first 300.
TEST(WizardMarked, NoEntryPastTheSelectionTable) {
    TestInstallation t;
    WizardPlan plan = marked(WizardMode::MusicMarked, songs(350, QStringLiteral("Rock"), 60));
    plan.dates = {kFeb12};
    plan.times = {QTime(6, 0)};
    Recorder seen;
    CountingRandom random;
    const WizardOutcome out = runWizard(t.inst, plan, random, seen);
    const QList<ScheduleRecord> day = t.day(kFeb12, DayKind::Music);
    ASSERT_EQ(day.size(), 300);
    EXPECT_EQ(day.last().key, 300);
    EXPECT_TRUE(out.problems.join(QLatin1Char('\n')).contains(QStringLiteral("first 300")));
}

TEST(WizardLimit, AProgramNeverHoldsMoreThan500Tracks) {
    TestInstallation t;
    QList<ScheduleRecord> full;
    for (int i = 0; i < 497; ++i)
        full.append(SETaTRACK(song(1000 + i, QStringLiteral("Rock"), 60), QStringLiteral("05"),
                              QStringLiteral("00"), false));
    // The day is pre-filled with 497 records so that the next slots meet the 500-track limit.
    writeDayFile(t.inst.dayFilePath(kFeb12, DayKind::Music), full);
    WizardPlan plan = marked(WizardMode::MusicMarked, songs(2, QStringLiteral("Rock"), 60));
    plan.times = {QTime(6, 0), QTime(7, 0), QTime(8, 0)};
    Recorder seen;
    CountingRandom random;
    const WizardOutcome out = runWizard(t.inst, plan, random, seen);
    // 12 February: the 6:00 slot takes 2 (499), the 7:00 slot 1 (500) and is refused, 8:00 is refused.
    const QList<ScheduleRecord> day = t.day(kFeb12, DayKind::Music);
    ASSERT_EQ(day.size(), 500);
    EXPECT_EQ(zone(day, QTime(7, 0)).size(), 1);
    EXPECT_TRUE(zone(day, QTime(8, 0)).isEmpty());
    // One refusal per slot that could not take all of its tracks, so the 7:00 and 8:00 slots make
    // 2.
    EXPECT_EQ(seen.refusals, QStringList(2, QStringLiteral("Program can accept up to 500 audio tracks")));
    EXPECT_EQ(out.refusedSlots, 2);
    // 13 February was empty and gets all of it.
    EXPECT_EQ(t.day(kFeb13, DayKind::Music).size(), 6);
}

// The shown date, 12 February, is already full at 500, and the plan writes only to 13 February.
// Gathering is still refused once, leaving an empty pool file and an empty 13 February.
TEST(WizardLimit, GatheringEndsWhenTheShownProgramIsFull) {
    TestInstallation t;
    QList<ScheduleRecord> full;
    for (int i = 0; i < 500; ++i)
        full.append(SETaTRACK(song(1000 + i, QStringLiteral("Rock"), 60), QStringLiteral("05"),
                              QStringLiteral("00"), false));
    writeDayFile(t.inst.dayFilePath(kFeb12, DayKind::Music), full);
    WizardPlan plan = automatic(songs(10, QStringLiteral("Rock"), 240), 0, 15);
    plan.dates = {kFeb13};
    Recorder seen;
    CountingRandom random;
    const WizardOutcome out = runWizard(t.inst, plan, random, seen);
    EXPECT_EQ(seen.refusals, QStringList{QStringLiteral("Program can accept up to 500 audio tracks")});
    EXPECT_EQ(out.poolTracks, 0);
    EXPECT_EQ(readDayFile(poolPath(t.inst))->records.size(), 0);
    EXPECT_TRUE(t.day(kFeb13, DayKind::Music).isEmpty());
}

TEST(WizardAuto, ThePoolHoldsTheCandidatesInLibraryOrder) {
    TestInstallation t;
    std::vector<LibraryRow> rows;
    rows.push_back(song(1, QStringLiteral("Rock"), 200, 1990, 120));  // yes
    rows.push_back(song(2, QStringLiteral("rock"), 200, 1990, 120));  // kind: letter case counts
    rows.push_back(song(3, QStringLiteral("Λαϊκά"), 200, 1950, 0));   // yes: both ends of the ranges
    rows.push_back(song(4, QStringLiteral("Pop"), 200, 2011, 120));   // year above
    rows.push_back(song(5, QStringLiteral("Pop"), 200, 1990, 301));   // beats above
    rows.push_back(song(6, QString(), 200, 1990, 120));               // no kind: no empty box
    rows.push_back(song(7, QStringLiteral("Blues"), 200, 2010, 300)); // yes
    rows.push_back(song(8, QStringLiteral("Jazz"), 200, 1949, 120));  // year below
    // The five kind boxes are Rock, Λαϊκά, Pop, Jazz and Blues. Years 1950 to 2010 and beats up to
    // 300 pass, as the notes on the rows show.
    WizardPlan plan = automatic(rows, 0, 15);
    Recorder seen;
    CountingRandom random;
    const WizardOutcome out = runWizard(t.inst, plan, random, seen);
    const QList<ScheduleRecord> pool = readDayFile(poolPath(t.inst))->records;
    QList<qint32> keys;
    for (const ScheduleRecord& r : pool)
        keys.append(r.key);
    EXPECT_EQ(keys, (QList<qint32>{1, 3, 7}));
    // 3 candidates × 200 s = 600 s.
    EXPECT_EQ(out.poolSeconds, 600);
    EXPECT_EQ(pool[1].line, rows[2].gettitle());

    // With one kind box left empty, the track without a kind is a candidate too.
    plan.criteria.kinds[4].clear();
    runWizard(t.inst, plan, random, seen);
    keys.clear();
    const QList<ScheduleRecord> again = readDayFile(poolPath(t.inst))->records;
    for (const ScheduleRecord& r : again)
        keys.append(r.key);
    EXPECT_EQ(keys, (QList<qint32>{1, 3, 6}));
}

TEST(WizardAuto, EachSlotPassesTheLengthWithDistinctTracksWhenThePoolIsLonger) {
    // 40 tracks of 4 minutes, 1 hour wanted: 15 tracks make 3600 s, which does not pass; the 16th does.
    TestInstallation t;
    // A clock-seeded random lets each slot draw differently, which the comparison of the first two
    // slots relies on.
    engine::ClockSeededRandom random;
    Recorder seen;
    const WizardOutcome out =
        runWizard(t.inst, automatic(songs(40, QStringLiteral("Rock"), 240), 1, 0), random, seen);
    const QList<ScheduleRecord> day = t.day(kFeb12, DayKind::Music);
    // 3 slots × 16 tracks = 48.
    EXPECT_EQ(out.tracks, 48);
    ASSERT_EQ(day.size(), 48);
    QList<QSet<qint32>> slotKeys;
    for (const QTime& time : {QTime(8, 0), QTime(9, 0), QTime(10, 0)}) {
        const QList<ScheduleRecord> block = zone(day, time);
        QSet<qint32> keys;
        for (const ScheduleRecord& r : block) {
            keys.insert(r.key);
            EXPECT_EQ(r.next, 1);
        }
        EXPECT_EQ(block.size(), 16);
        EXPECT_EQ(keys.size(), 16) << "a track twice in one slot";
        slotKeys.append(keys);
    }
    // The 8:00 and 9:00 slots must hold different sets of keys, so the draw is not repeated from
    // one slot to the next.
    EXPECT_NE(slotKeys[0], slotKeys[1]) << "every slot draws anew";
    EXPECT_TRUE(out.problems.isEmpty()) << out.problems.join(QLatin1Char('\n')).toStdString();
}

TEST(WizardAuto, TracksRepeatWhenThePoolIsShorterThanTheLength) {
    TestInstallation t;
    engine::ClockSeededRandom random;
    Recorder seen;
    // Pool of 3 × 240 s = 720 s, below the 1800 s wanted, so tracks must repeat within the slot.
    runWizard(t.inst, automatic(songs(3, QStringLiteral("Rock"), 240), 0, 30), random, seen);
    const QList<ScheduleRecord> block = zone(t.day(kFeb12, DayKind::Music), QTime(8, 0));
    // 30 minutes = 1800 s; 4-minute tracks pass it with the 8th.
    EXPECT_EQ(block.size(), 8);
    QSet<qint32> keys;
    for (const ScheduleRecord& r : block)
        keys.insert(r.key);
    // Only three keys exist, so 8 entries repeat some of them.
    EXPECT_LE(keys.size(), 3);
}

// CALCrandom gets the pool, its total in whole seconds and 900 s wanted. Each case must end with
// the given entry count and reason instead of drawing forever.
TEST(WizardRandom, ASelectionThatCanNeverPassTheLengthEnds) {
    auto pool = [](int count, int ms) {
        QList<ScheduleRecord> p;
        for (int i = 0; i < count; ++i) {
            ScheduleRecord r;
            r.key = i + 1;
            r.file = QStringLiteral("/music/%1.wav").arg(i);
            r.end = ms;
            p.append(r);
        }
        return p;
    };
    struct Case {
        const char* name;
        QList<ScheduleRecord> pool;
        int entries;
        const char* why;
    };
    const Case cases[] = {
        {"empty pool", {}, 0, "the pool of candidate tracks is empty"},
        {"all shorter than a second", pool(5, 999), 0, "every track of the pool is shorter than one second"},
        {"short tracks fill the table", pool(5, 1000), 300,
         "the selection table is full (300 tracks) before the wanted length"},
    };
    for (const Case& c : cases) {
        CountingRandom random;
        QString why;
        qint64 total = 0;
        for (const ScheduleRecord& r : c.pool)
            total += wholeSeconds(r);
        const SelectionTable table = CALCrandom(c.pool, total, 15 * 60, random, 0, &why);
        EXPECT_EQ(table.entries.size(), c.entries) << c.name;
        EXPECT_EQ(why, QString::fromLatin1(c.why)) << c.name;
    }
}

TEST(WizardRandom, EachTrackOnceEndsWhenThePoolRunsOut) {
    // Each track at most once (the total given is above the length), but the tracks drawn never pass it.
    QList<ScheduleRecord> pool;
    for (int i = 0; i < 3; ++i) {
        ScheduleRecord r;
        r.key = i + 1;
        r.file = QStringLiteral("/m/%1").arg(i);
        r.end = 10 * 1000;
        pool.append(r);
    }
    CountingRandom random;
    QString why;
    // A total of 1000 s above the 500 s wanted means each track is drawn at most once; three
    // 10-second tracks make 30 s, so the draw ends after all 3.
    const SelectionTable table = CALCrandom(pool, 1000, 500, random, 0, &why);
    QSet<qint32> keys;
    for (const ScheduleRecord& r : table.entries)
        keys.insert(r.key);
    EXPECT_EQ(table.entries.size(), 3);
    EXPECT_EQ(keys.size(), 3);
    EXPECT_EQ(why, QStringLiteral("every track of the pool was drawn before the wanted length"));
}

TEST(WizardFaults, ADateWhoseFileCannotBeWrittenGetsNothingAndTheOthersGoOn) {
    TestInstallation t;
    // The day file of 12 February is a folder: it can be neither read nor replaced.
    ASSERT_TRUE(QDir().mkpath(t.inst.dayFilePath(kFeb12, DayKind::Commercials)));
    Recorder seen;
    CountingRandom random;
    const WizardOutcome out = runWizard(
        t.inst, marked(WizardMode::Commercials, {song(1, QStringLiteral("Spot"), 30)}), random, seen);
    // Only 12 February is reported as failed. Its folder is left as it was, and 13 February still
    // gets 1 spot × 2 times = 2 records.
    EXPECT_EQ(out.failedDates, QList<QDate>{kFeb12});
    EXPECT_TRUE(QFileInfo(t.inst.dayFilePath(kFeb12, DayKind::Commercials)).isDir());
    EXPECT_EQ(t.day(kFeb13, DayKind::Commercials).size(), 2);
    ASSERT_EQ(out.problems.size(), 1);
    // The single problem names the date in dd/MM/yyyy form.
    EXPECT_TRUE(out.problems[0].startsWith(QStringLiteral("Nothing was added to 12/02/1999")));
}
