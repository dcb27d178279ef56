// How an edit of today's program reaches the air: the editor's model on the engine of a virtual station,
// the tick paused around each change and today's day arrays reloaded; what plays is read from the
// rendered audio and the play history.
#include "enginehost.h"

#include <gtest/gtest.h>

namespace veltra::editor::test {
namespace {

LibraryRow libraryRow(const engine::test::Track& t) {
    LibraryRow r;
    r.Aa = t.key;
    r.Title = t.title;
    r.Artist = t.artist;
    r.Kind = QStringLiteral("Pop");
    r.End = qint32(t.seconds * 1000);
    r.Filename = t.file;
    return r;
}

QList<qint32> startedKeys(const Station& s) {
    QList<qint32> keys;
    for (const Engine::Start& st : s.starts)
        keys << st.key;
    return keys;
}

QList<qint32> loggedKeys(VirtualStation& v, const Station& s) {
    EXPECT_EQ(v.engine().flushPlayLog(), 0);
    QList<qint32> keys;
    if (const auto log = readHistoryFile(s.historyPath()))
        for (const HistoryRecord& r : log->records)
            keys << r.Aa;
    return keys;
}

const QDate kDay(2026, 12, 14);

// Runs the station from 10:00 for one second, lets `edit` change today's music program through the editor,
// then jumps to 10:04:58 and plays until 10:05:12. Returns the seconds of the capture at which 10:05 is.
double editAtTenThenPlayAtFive(Station& s, VirtualStation& v, const std::function<void(ProgramModel&)>& edit,
                               EngineHost& host) {
    v.run(1000);
    ProgramModel model(s.installation(), host);
    model.MusicPROClick(2); // today's music program
    edit(model);
    EXPECT_TRUE(v.engine().tickEnabled()) << "the tick resumes after the change";
    const double before = double(v.framesRendered()) / 44100.0;
    v.jumpTo(at(10, 4, 58, kDay));
    v.runUntil(at(10, 5, 12, kDay));
    return before + 2.0;
}

TEST(EditorOnAir, ATrackAddedAtTenToTheFivePastZonePlaysAtFivePastAndIsLogged) {
    Station s;
    const auto& t = s.track(21, 6, 440);
    VirtualStation& v = s.start(at(10, 0, 0, kDay));
    EngineHost host(v.engine());
    const double five = editAtTenThenPlayAtFive(
        s, v,
        [&](ProgramModel& m) {
            m.setZone(10, 5);
            EXPECT_TRUE(m.addRows({libraryRow(t)}).changed);
            EXPECT_EQ(v.engine().musicDay().count, 1); // in today's arrays at once
        },
        host);
    EXPECT_GE(host.pauses, 2);
    EXPECT_EQ(host.reloadsWhileTicking, 0);
    ASSERT_FALSE(s.starts.isEmpty());
    for (const qint32 key : startedKeys(s))
        EXPECT_EQ(key, 21); // the one song of the zone, over and over
    EXPECT_EQ(s.starts[0].at.date, kDay);
    EXPECT_NEAR(double(s.starts[0].at.msOfDay) / 1000.0, 10 * 3600 + 5 * 60, 1.1);
    EXPECT_LT(s.power(440, five - 1.5, five - 0.2), 0.01); // silence before its zone
    EXPECT_GT(s.power(440, five + 1.5, five + 4.0), 0.3);  // on the air at 10:05
    const QList<qint32> logged = loggedKeys(v, s);
    EXPECT_EQ(logged.size(), s.starts.size());
    EXPECT_EQ(logged.value(0), 21);
}

TEST(EditorOnAir, ATrackDeletedBeforeItsTurnIsNotPlayed) {
    Station s;
    s.track(30, 3, 660); // the 09:00 zone, playing when the edit is made
    s.track(31, 3, 440);
    s.track(32, 3, 1000);
    s.dayFile(kDay, DayKind::Music, {s.record(30, 9, 0), s.record(31, 10, 5), s.record(32, 10, 5)});
    VirtualStation& v = s.start(at(10, 0, 0, kDay));
    EngineHost host(v.engine());
    const double five = editAtTenThenPlayAtFive(
        s, v,
        [&](ProgramModel& m) {
            m.listaClick(m.lineOfRecord(2)); // key 32
            EXPECT_TRUE(m.DELtrackClick().changed);
            EXPECT_EQ(v.engine().musicDay().count, 2);
        },
        host);
    EXPECT_FALSE(startedKeys(s).contains(32));
    EXPECT_TRUE(startedKeys(s).contains(31));
    EXPECT_LT(s.power(1000, five, five + 12.0), 0.01); // never heard
    const QList<qint32> logged = loggedKeys(v, s);
    EXPECT_FALSE(logged.contains(32));
    EXPECT_TRUE(logged.contains(31));
}

TEST(EditorOnAir, DeletingTodaysProgramTakesItOffTheAir) {
    // A program deleted on purpose plays no more: neither the rest of the zone on the air nor a later zone.
    // (The song on the air when it is deleted plays to its end.)
    Station s;
    s.track(40, 3, 660);
    s.track(41, 4, 440);
    s.dayFile(kDay, DayKind::Music, {s.record(40, 9, 0), s.record(41, 10, 5)});
    VirtualStation& v = s.start(at(10, 0, 0, kDay));
    EngineHost host(v.engine());
    qsizetype startsBefore = 0;
    const double five = editAtTenThenPlayAtFive(
        s, v,
        [&](ProgramModel& m) {
            startsBefore = s.starts.size();
            EXPECT_TRUE(m.LresetClick().changed);
            EXPECT_TRUE(m.lista().isEmpty()); // the list empties at once
            EXPECT_FALSE(QFileInfo::exists(s.installation().dayFilePath(kDay, DayKind::Music)));
            EXPECT_EQ(v.engine().musicDay().count, 0); // and so do today's arrays
            EXPECT_FALSE(v.engine().music().loaded());
        },
        host);
    EXPECT_EQ(startedKeys(s).value(0), 40); // the 09:00 zone played until then
    EXPECT_EQ(s.starts.size(), startsBefore);
    EXPECT_FALSE(startedKeys(s).contains(41));
    EXPECT_LT(s.power(440, five + 1.0, five + 4.0), 0.01);
    EXPECT_FALSE(loggedKeys(v, s).contains(41));
}

} // namespace
} // namespace veltra::editor::test
