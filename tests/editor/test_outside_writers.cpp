// Whoever changes today's programs, the air follows: veltra-program run as a real process, the recorder's
// delete upkeep, playout's own editor (an undo back to an empty program) and a day file removed by a
// fault, each while the editor pane shows today and while it shows another date. The engine runs on a
// virtual clock; what plays and what never does is read from its starts and its play log.
#include "common/library.h"
#include "common/schedulelock.h"
#include "enginehost.h"
#include "recorder/import/upkeep.h"
#include "support/tempdir.h"
#include "toolrun.h"

#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace veltra::editor::test {
namespace {

const QDate kDay(2026, 12, 14);
const QString kDayText = QStringLiteral("2026-12-14");

int veltraProgram(const QString& folder, const QStringList& args) {
    const ToolRun run = runVeltraProgram(folder, args);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    return run.status;
}

// The station of every case: songs 1 (660 Hz) and 2 (1000 Hz), 8 s each, in the 09:00 zone, on the air when the
// change is made at 10:00:01; song 3 (440 Hz) in the 10:05 zone; commercial 4 (1500 Hz) in the 10:03
// break; song 5 (1200 Hz) only in the library. A library with these five rows, for veltra-program and the
// recorder's upkeep.
struct World {
    Station s;
    World() {
        veltra::test::writeAll(s.installation().iniPath(), "[Regional]\nshort date format=dd/MM/yyyy\n");
        const struct {
            double seconds, freq;
        } tracks[] = {{8, 660}, {8, 1000}, {6, 440}, {2, 1500}, {6, 1200}};
        LibraryDatabase db(s.folder());
        for (int k = 1; k <= 5; ++k) {
            const engine::test::Track& t = s.track(k, tracks[k - 1].seconds, tracks[k - 1].freq);
            LibraryRow row;
            row.Title = t.title;
            row.Artist = t.artist;
            row.Kind = QStringLiteral("Pop");
            row.End = qint32(t.seconds * 1000);
            row.Filename = t.file;
            EXPECT_EQ(db.append(row), k);
        }
        s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0), s.record(2, 9, 0), s.record(3, 10, 5)});
        s.dayFile(kDay, DayKind::Commercials, {s.record(4, 10, 3)});
    }
    QString path(DayKind kind) const { return s.installation().dayFilePath(kDay, kind); }
};

struct Case {
    const char* name;
    std::function<void(World&, ProgramModel& pane)> change; // at 10:00:01
    QList<qint32> plays;                                     // start after the change, and are logged
    QList<qint32> never;                                     // never start after the change, nor are logged
    const char* reported = "";                               // part of a fault said to the operator
};

TEST(OutsideWriters, EveryChangeOfTodaysProgramsReachesTheAir) {
    const Case cases[] = {
        {"veltra-program add to a zone to come",
         [](World& w, ProgramModel&) {
             veltraProgram(w.s.folder(), {"add", kDayText, "mus", "--zone", "10:05", "5"});
         },
         {3, 5, 4},
         {}},
        {"veltra-program delete of the song next in the zone on the air",
         [](World& w, ProgramModel&) { veltraProgram(w.s.folder(), {"delete", kDayText, "mus", "2"}); },
         {1, 3, 4},
         {2}},
        {"veltra-program delete of the commercial of the break to come",
         [](World& w, ProgramModel&) { veltraProgram(w.s.folder(), {"delete", kDayText, "spt", "1"}); },
         {1, 2, 3},
         {4}},
        {"veltra-program delete-everywhere",
         [](World& w, ProgramModel&) { veltraProgram(w.s.folder(), {"delete-everywhere", "2"}); },
         {1, 3},
         {2}},
        {"the recorder's delete upkeep",
         [](World& w, ProgramModel&) {
             LibraryDatabase db(w.s.folder());
             const rec::DeleteResult r = rec::deleteALL(db, w.s.installation(), {2, 4}, false);
             EXPECT_TRUE(r.failures.isEmpty()) << r.failures.join(QLatin1Char('\n')).toStdString();
             EXPECT_EQ(r.entriesRemoved, 2);
         },
         {1, 3},
         {2, 4}},
        {"the pane's undo back to an empty program",
         [](World& w, ProgramModel& pane) {
             removeScheduleFile(w.path(DayKind::Commercials)); // today has no commercials
             pane.show(kDay, DayKind::Commercials);
             pane.setZone(10, 3);
             LibraryRow row;
             row.Aa = 4;
             row.Title = QStringLiteral("Track 4");
             row.End = 2000;
             row.Filename = w.s.record(4, 0, 0).file;
             EXPECT_TRUE(pane.addRows({row}).changed);
             const EditorResult undone = pane.SpeedButton9Click();
             EXPECT_TRUE(undone.changed);
             EXPECT_FALSE(undone.shows()) << undone.message.toStdString();
             EXPECT_FALSE(QFile::exists(w.path(DayKind::Commercials)));
         },
         {1, 2, 3},
         {4}},
        {"the music program removed by a fault",
         [](World& w, ProgramModel&) { ASSERT_TRUE(QFile::remove(w.path(DayKind::Music))); },
         {1, 2, 3, 4},
         {},
         "is missing; the program loaded before plays on"},
    };
    for (const bool paneOnToday : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (paneOnToday ? ", the pane on today" : ", the pane on tomorrow"));
            World w;
            VirtualStation& v = w.s.start(at(10, 0, 0, kDay));
            QStringList faults;
            v.engine().onError = [&](const QString& text) { faults << text; };
            EngineHost host(v.engine());
            ProgramModel pane(w.s.installation(), host);
            pane.show(paneOnToday ? kDay : kDay.addDays(1), DayKind::Music);
            v.engine().setEditorDate(pane.date());
            v.run(1000);
            const qsizetype before = w.s.starts.size();
            const qint64 historyBefore = [&] {
                v.engine().flushPlayLog();
                const auto log = readHistoryFile(w.s.historyPath());
                return log ? qint64(log->records.size()) : 0;
            }();
            c.change(w, pane);
            v.runUntil(at(10, 6, 0, kDay));

            QList<qint32> started;
            for (qsizetype i = before; i < w.s.starts.size(); ++i)
                started << w.s.starts[i].key;
            ASSERT_EQ(v.engine().flushPlayLog(), 0);
            QList<qint32> logged;
            if (const auto log = readHistoryFile(w.s.historyPath()))
                for (qsizetype i = historyBefore; i < log->records.size(); ++i)
                    logged << log->records[i].Aa;
            EXPECT_EQ(logged, started);

            for (const qint32 key : c.plays)
                EXPECT_TRUE(started.contains(key)) << "never started: " << key;
            for (const qint32 key : c.never)
                EXPECT_FALSE(started.contains(key)) << "started: " << key;
            if (*c.reported) {
                EXPECT_TRUE(faults.join(QLatin1Char('\n')).contains(QLatin1String(c.reported)))
                    << faults.join(QLatin1Char('\n')).toStdString();
            }
        }
}

// A song of the zone on the air that is deleted while the song before it plays never plays, and the zone
// goes on with the rest in its order; a song added to that zone plays in its turn.
TEST(OutsideWriters, TheZoneOnTheAirIsTakenAgainKeepingItsPlace) {
    World w;
    w.s.dayFile(kDay, DayKind::Music, {w.s.record(1, 9, 0), w.s.record(2, 9, 0), w.s.record(3, 9, 0)});
    VirtualStation& v = w.s.start(at(10, 0, 0, kDay));
    v.run(500);
    ASSERT_EQ(w.s.starts.value(0).key, 1);
    veltraProgram(w.s.folder(), {"delete", kDayText, "mus", "2"});
    veltraProgram(w.s.folder(), {"add", kDayText, "mus", "--zone", "09:00", "5"});
    v.run(20000);
    QList<qint32> keys;
    for (const Engine::Start& st : w.s.starts)
        keys << st.key;
    ASSERT_GE(keys.size(), 5);
    EXPECT_EQ(keys.mid(0, 5), (QList<qint32>{1, 3, 5, 1, 3}));
}

// The real programs: playout on the air (offscreen, the null output keeping real time) and veltra-program
// deleting the song that comes next in the zone playing (songs of 8, 8 and 6 s). The deleted song never reaches the play log.
TEST(OutsideWriters, RealPlayoutFollowsARealVeltraProgram) {
    if (QTime::currentTime() > QTime(23, 58)) GTEST_SKIP() << "the day changes during the run";
    World w;
    Station& s = w.s;
    const QDate today = QDate::currentDate();
    s.dayFile(today, DayKind::Music, {s.record(1, 0, 0), s.record(2, 0, 0), s.record(3, 0, 0)});
    QProcess playout;
    playout.setWorkingDirectory(s.folder());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("VELTRA_OUTPUT"), QStringLiteral("null"));
    playout.setProcessEnvironment(env);
    playout.setProcessChannelMode(QProcess::MergedChannels);
    playout.start(QString::fromUtf8(qgetenv("VELTRA_TEST_BIN")) + QStringLiteral("/playout/app/playout"), {});
    ASSERT_TRUE(playout.waitForStarted());

    const auto logged = [&] {
        QList<qint32> keys;
        if (const auto log = readHistoryFile(s.historyPath()))
            for (const HistoryRecord& r : log->records)
                keys << r.Aa;
        return keys;
    };
    // Song 1 on the air (the zone began at midnight and plays in its order): song 2 is next.
    QElapsedTimer waited;
    waited.start();
    while (logged().isEmpty() && waited.elapsed() < 20000)
        QThread::msleep(50);
    ASSERT_EQ(logged(), (QList<qint32>{1})) << playout.readAll().toStdString();
    veltraProgram(s.folder(), {"delete", today.toString(Qt::ISODate), "mus", "2"});
    waited.restart();
    while (logged().size() < 3 && waited.elapsed() < 20000) // songs 3 and 1 again
        QThread::msleep(50);
    const QList<qint32> keys = logged();
    playout.kill();
    playout.waitForFinished();
    ASSERT_GE(keys.size(), 3) << playout.readAll().toStdString();
    EXPECT_FALSE(keys.contains(2)) << "the deleted song was played";
    EXPECT_EQ(keys.mid(0, 3), (QList<qint32>{1, 3, 1}));
}

} // namespace
} // namespace veltra::editor::test
