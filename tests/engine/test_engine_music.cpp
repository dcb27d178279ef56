// The engine's music: crossfades measured in the rendered audio, the song-length cut, missing files,
// the play log, the midnight switch of the day files.
#include "station.h"

#include <QSet>

using namespace veltra;
using namespace veltra::engine;
using namespace veltra::engine::test;

TEST(EngineMusic, MixLeadAndFadeLengthInTheRenderedAudio) {
    struct Case {
        const char* name;
        int mixi, FDel;
        double wantSecondAt;  // second song's start, seconds after the first
        double firstSilentBy; // the first song is silent from here on
    };
    const Case cases[] = {
        {"mix lead 0: no overlap", 0, 3, 6.0, 6.0},
        {"mix lead 2, fade 3: fades over what is left", 2, 3, 4.0, 6.0},
        {"mix lead 2, fade 1: a one-second fade", 2, 1, 4.0, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        s.track(1, 6, 440);
        s.track(2, 6, 1000);
        s.dayFile(QDate(2026, 12, 14), DayKind::Music, {s.record(1, 8, 0), s.record(2, 8, 0)});
        PlayoutSettings settings;
        settings.mixi = QString::number(c.mixi);
        settings.FDel = QString::number(c.FDel);
        const QDateTime t0 = at(8, 1, 0); // in the zone of 08:00, after its first minute
        VirtualStation& v = s.start(t0, settings);
        v.run(9000);

        ASSERT_GE(s.starts.size(), 2);
        EXPECT_EQ(s.starts[0].key, 1);
        EXPECT_EQ(s.starts[1].key, 2);
        const double first = secondsBetween(t0, s.starts[0].at);
        const double second = secondsBetween(t0, s.starts[1].at) - first;
        EXPECT_NEAR(second, c.wantSecondAt, 0.11);

        // In the audio: the first tone at full level before the second starts, gone by the end of its fade.
        const double a = first; // the capture begins at t0
        EXPECT_GT(s.power(440, a + 0.5, a + c.wantSecondAt - 0.2), 0.4);
        EXPECT_LT(s.power(1000, a + 0.5, a + c.wantSecondAt - 0.2), 0.01);
        EXPECT_GT(s.power(1000, a + c.wantSecondAt + 0.2, a + c.wantSecondAt + 1.0), 0.4)
            << "full level at once";
        EXPECT_LT(s.power(440, a + c.firstSilentBy + 0.1, a + c.firstSilentBy + 1.0), 0.01);
        if (c.mixi > 0) { // the old song is still heard while it fades
            EXPECT_GT(s.power(440, a + c.wantSecondAt + 0.1, a + c.wantSecondAt + 0.3), 0.05);
        }
    }
}

TEST(EngineMusic, ASongLongerThanTheLimitIsCut) {
    Station s;
    s.track(1, 70, 440);
    s.track(2, 5, 1000);
    s.dayFile(QDate(2026, 12, 14), DayKind::Music, {s.record(1, 8, 0), s.record(2, 8, 0)});
    PlayoutSettings settings;
    settings.MAXsong = 1;
    settings.mixi = QStringLiteral("0");
    VirtualStation& v = s.start(at(8, 1), settings);
    v.run(62000);
    ASSERT_GE(s.starts.size(), 2);
    EXPECT_NEAR(secondsBetween(at(8, 1), s.starts[1].at) - secondsBetween(at(8, 1), s.starts[0].at), 60.0,
                0.11);
}

TEST(EngineMusic, MissingFilesAreSkippedDeletedRowsAreLoggedAndTheLogFollowsPlayOrder) {
    Station s;
    s.track(1, 3, 440);
    s.track(2, 3, 550);
    s.track(3, 3, 660);
    ScheduleRecord missing = s.record(2, 8, 0);
    missing.file = s.folder() + QStringLiteral("/audio/gone.wav");
    s.deleteFromLibrary(3); // its audio plays, and its play is logged with the title its program line gave
    s.dayFile(QDate(2026, 12, 14), DayKind::Music, {s.record(1, 8, 0), missing, s.record(3, 8, 0)});
    PlayoutSettings settings;
    settings.mixi = QStringLiteral("1");
    VirtualStation& v = s.start(at(8, 1), settings);
    v.run(8000);
    QList<int> started;
    for (const Engine::Start& st : s.starts)
        started.append(st.key);
    EXPECT_EQ(started.mid(0, 3), (QList<int>{1, 3, 1}));

    ASSERT_EQ(v.engine().flushPlayLog(), 0);
    const auto log = readHistoryFile(s.historyPath());
    ASSERT_TRUE(log);
    QList<int> logged;
    for (const HistoryRecord& r : log->records) {
        logged.append(r.Aa);
        EXPECT_EQ(r.EntryKind, kSong);
        EXPECT_EQ(r.date(), QDate(2026, 12, 14));
        if (r.Aa == 3) {
            EXPECT_EQ(r.Title, QStringLiteral("Track 3"));
        }
    }
    EXPECT_EQ(logged, started); // every play that went on the air
}

TEST(EngineMusic, DayFilesSwitchAtMidnight) {
    Station s;
    s.track(1, 2, 440);
    s.track(7, 2, 880);
    const QDate today(2026, 12, 14);
    s.dayFile(today, DayKind::Music, {s.record(1, 23, 59)});
    s.dayFile(today.addDays(1), DayKind::Music, {s.record(7, 0, 0), s.record(7, 0, 1), s.record(7, 0, 2)});
    VirtualStation& v = s.start(at(23, 59, 30, today));
    EXPECT_EQ(v.engine().musicDay().count, 1);
    v.run(31000);
    EXPECT_EQ(v.engine().musicDay().count, 3);
    EXPECT_EQ(v.engine().music().slot[0].key, 7); // the new day's first zone
    ASSERT_FALSE(s.starts.isEmpty());
    EXPECT_EQ(s.starts.last().key, 7);
}

// Started in the first minute of a zone (a restart after a power cut at 10:00:20), playout plays the zone from
// its first song once: the minute's load of the same zone does not start it over.
TEST(EngineMusic, AStartInTheFirstMinuteOfAZonePlaysItsFirstSongOnce) {
    Station s;
    for (int k = 1; k <= 3; ++k)
        s.track(k, 5, 300 + 100 * k);
    s.dayFile(QDate(2026, 12, 14), DayKind::Music, {s.record(1, 10, 0), s.record(2, 10, 0), s.record(3, 10, 0)});
    VirtualStation& v = s.start(at(10, 0, 20));
    v.run(14000);
    QList<int> started;
    for (const Engine::Start& st : s.starts)
        started.append(st.key);
    ASSERT_GE(started.size(), 3);
    EXPECT_EQ(started.mid(0, 3), (QList<int>{1, 2, 3}));
}

TEST(EngineMusic, MusicSwitchAndTimer) {
    Station s;
    s.track(1, 30, 440);
    s.dayFile(QDate(2026, 12, 14), DayKind::Music, {s.record(1, 8, 0)});
    PlayoutSettings settings;
    settings.Moff = true;
    settings.timer[0].on = true;
    settings.timer[0].onHour = QStringLiteral("08");
    settings.timer[0].onMinute = QStringLiteral("30");
    settings.timer[1].off = true;
    settings.timer[1].offHour = QStringLiteral("08");
    settings.timer[1].offMinute = QStringLiteral("31");
    settings.silenceDetector = false; // the timer alone: the silence watch would play music while it is off
    VirtualStation& v = s.start(at(8, 29, 50), settings);
    v.run(9000);
    EXPECT_TRUE(v.engine().settings.Moff);
    EXPECT_TRUE(s.starts.isEmpty());
    v.run(2000); // 08:30:01
    EXPECT_FALSE(v.engine().settings.Moff) << "switched on within the first second of 08:30";
    ASSERT_EQ(s.starts.size(), 1);
    v.engine().MoffClick(); // the operator switches it off by hand at 08:30:01 ...
    v.run(1100);
    EXPECT_FALSE(v.engine().settings.Moff) << "... and the timer switches it on again";
    v.runUntil(at(8, 31, 1));
    EXPECT_TRUE(v.engine().settings.Moff) << "switched off at 08:31";
    EXPECT_EQ(v.engine().mark(), kMarkNone);
}
