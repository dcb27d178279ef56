// Dead-air protection: what is due in the next minutes is checked long before it airs, and silence on the
// air raises an alarm and starts a fallback, measured in the rendered audio; dead air that nothing can
// fill is said once, reminded every few minutes and its end is said.
#include "station.h"

#include <QFile>
#include <QRegularExpression>

using namespace veltra;
using namespace veltra::engine;
using namespace veltra::engine::test;

namespace {

const QDate kDay(2026, 12, 14);

// The longest run of silence (every sample below -50 dBFS) in the capture, in seconds, from `from` s on.
double longestSilence(const std::vector<int16_t>& pcm, double from = 0) {
    const int threshold = 104; // -50 dBFS of 32767
    const size_t block = 441 * 2; // 10 ms, stereo
    size_t run = 0, longest = 0;
    for (size_t b = size_t(from * 44100) * 2; b + block <= pcm.size(); b += block) {
        int peak = 0;
        for (size_t i = b; i < b + block; ++i)
            peak = std::max(peak, std::abs(int(pcm[i])));
        run = peak < threshold ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return double(longest) / 100.0;
}

struct Reports {
    QList<Engine::Protection> warnings, alarms, back;
    void attach(Engine& e) {
        e.onProtection = [this](const Engine::Protection& p) {
            (p.kind == Engine::Protection::Alarm     ? alarms
             : p.kind == Engine::Protection::AirBack ? back
                                                     : warnings)
                .append(p);
        };
    }
};

qint64 msBetween(const LocalTime& a, const LocalTime& b) {
    return a.date.daysTo(b.date) * 86400000 + b.msOfDay - a.msOfDay;
}

} // namespace

TEST(DeadAir, WhatWillNotPlayIsReportedMinutesBeforeItsTime) {
    Station s;
    s.track(1, 600, 440);
    s.track(2, 60, 660);
    s.track(21, 5, 1000);
    s.track(22, 5, 1200);
    ScheduleRecord missing = s.record(21, 10, 15);
    missing.file = s.folder() + QStringLiteral("/audio/gone.wav");
    ScheduleRecord crossed = s.record(2, 10, 12);
    crossed.start = 90000; // beyond the end of a one-minute song
    ScheduleRecord broken = s.record(22, 10, 15);
    {
        QFile f(broken.file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, '\x55'));
    }
    s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0), crossed});
    s.dayFile(kDay, DayKind::Commercials, {missing, broken, s.record(21, 10, 15)});
    Reports r;
    VirtualStation& v = s.start(at(9, 50, 30));
    r.attach(v.engine());
    v.runUntil(at(10, 1, 0));
    ASSERT_EQ(r.warnings.size(), 3) << "the missing, the broken and the crossed one; the good ones are quiet";
    QStringList texts;
    for (const Engine::Protection& p : r.warnings) {
        texts.append(p.text);
        const QTime zone = QTime::fromString(p.text.left(5), QStringLiteral("HH:mm"));
        ASSERT_TRUE(zone.isValid()) << p.text.toStdString();
        EXPECT_GE(zone.msecsSinceStartOfDay() - p.at.msOfDay, 14 * 60000) << "15 minutes ahead: " << p.text.toStdString();
    }
    EXPECT_TRUE(texts.filter(QStringLiteral("the file is missing")).size() == 1) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("start cue")).size() == 1) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(texts.filter(QStringLiteral("10:15 commercial")).size() == 2) << texts.join(u'\n').toStdString();
    EXPECT_TRUE(r.alarms.isEmpty());
}

TEST(DeadAir, SilenceStartsTheNextPlayableSongAfterTheSetTime) {
    struct Case {
        const char* name;
        int seconds;
    };
    const Case cases[] = {{"after 8 s, the default", 8}, {"after 2 s", 2}, {"after 60 s", 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        s.track(1, 20, 440);
        s.track(2, 300, 660);
        s.track(21, 5, 1000);
        // Commercials are off while a break is loaded in automatic mode: music is held back for the break
        // that never comes.
        s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0), s.record(2, 9, 0)});
        s.dayFile(kDay, DayKind::Commercials, {s.record(21, 10, 0)});
        PlayoutSettings settings;
        settings.soff = true;
        settings.silenceSeconds = c.seconds;
        Reports r;
        const QDateTime begin = at(9, 59, 50);
        VirtualStation& v = s.start(begin, settings);
        r.attach(v.engine());
        v.run(c.seconds * 1000 + 40000);
        ASSERT_GE(r.alarms.size(), 1);
        EXPECT_TRUE(r.alarms[0].text.contains(QStringLiteral("is played instead"))) << r.alarms[0].text.toStdString();
        const double silence = longestSilence(v.captured(), 1.0);
        EXPECT_GE(silence, c.seconds - 0.2);
        EXPECT_LE(silence, c.seconds + 0.2) << "the fallback ends the silence at the set time";
        EXPECT_GT(s.power(660, secondsBetween(begin, r.alarms[0].at) + 0.2,
                          secondsBetween(begin, r.alarms[0].at) + 1.0) / 0.5,
                  0.5)
            << "the next song of the zone is heard";
    }
}

TEST(DeadAir, TheFallbackKindPlaysWhenTheZoneHasNothingPlayable) {
    Station s;
    s.track(1, 60, 440);
    s.track(9, 120, 550);
    ScheduleRecord gone = s.record(1, 9, 0);
    gone.file = s.folder() + QStringLiteral("/audio/missing.wav");
    s.dayFile(kDay, DayKind::Music, {gone});
    Reports r;
    const QDateTime begin = at(9, 5, 0);
    VirtualStation& v = s.start(begin);
    r.attach(v.engine());
    v.engine().setFallbackTracks(QList<LibraryTrack>{{s.record(9, 0, 0).file, 0, 120000, 9}});
    v.run(15000);
    ASSERT_EQ(r.alarms.size(), 1);
    ASSERT_EQ(s.starts.size(), 1);
    EXPECT_EQ(s.starts[0].key, 9) << "the fallback kind's track is logged with its key";
    EXPECT_GT(s.power(550, 9.0, 14.0) / 0.5, 0.5);
}

TEST(DeadAir, QuietWhileTheRelayCarriesTheAirOrWhenSwitchedOff) {
    struct Case {
        const char* name;
        bool relay, detector;
    };
    const Case cases[] = {{"the live relay is on the air", true, true}, {"the watch is switched off", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        s.track(1, 60, 440);
        s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0)});
        PlayoutSettings settings;
        settings.Moff = true; // music off: automation has nothing to play
        settings.mute = !c.relay;
        settings.silenceDetector = c.detector;
        Reports r;
        VirtualStation& v = s.start(at(9, 5, 0), settings);
        r.attach(v.engine());
        v.run(30000);
        EXPECT_TRUE(r.alarms.isEmpty());
        EXPECT_TRUE(s.starts.isEmpty());
    }
}

TEST(DeadAir, WhileTheSoundOutputIsGoneNoOtherSongIsBurnt) {
    Station s;
    s.track(1, 120, 440);
    s.track(2, 120, 660);
    s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0), s.record(2, 9, 0)});
    Reports r;
    VirtualStation& v = s.start(at(9, 5, 0));
    r.attach(v.engine());
    v.run(5000);
    ASSERT_EQ(s.starts.size(), 1);
    v.output().setLost(true);
    v.run(30000);
    v.output().setLost(false);
    v.run(5000);
    EXPECT_EQ(s.starts.size(), 1) << "no song started (and logged) while nothing could be heard";
    ASSERT_EQ(r.alarms.size(), 1);
    EXPECT_TRUE(r.alarms[0].text.contains(QStringLiteral("sound output is gone"))) << r.alarms[0].text.toStdString();
    EXPECT_GT(s.power(440, 37, 40) / 0.5, 0.5) << "the song plays on after the output's return";
}

// An hour of dead air with nothing to play (the zone's only song is missing, no fallback kind): the alarm
// is said once, then a reminder every 5 minutes (not a line every 8 s: 450 in the hour), while the tries
// go on; the air's return, by the live relay or by a fallback track that becomes playable, is said with
// the length of the silence. Every line reaches the operator's log (onError) and nothing more does.
TEST(DeadAir, NothingToPlayIsSaidOnceRemindedAndItsEndIsSaid) {
    struct Case {
        const char* name;
        bool relay; // the live relay comes on the air (music off); else a playable fallback track is given
    };
    const Case cases[] = {{"the live relay comes on the air", true},
                          {"a fallback track can be played", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        s.track(1, 60, 440);
        s.track(9, 600, 550);
        ScheduleRecord gone = s.record(1, 9, 0);
        gone.file = s.folder() + QStringLiteral("/audio/missing.wav");
        s.dayFile(kDay, DayKind::Music, {gone});
        PlayoutSettings settings;
        settings.mute = true; // the live relay is off: the automation is the air
        Reports r;
        QStringList logged;
        const QDateTime begin = at(9, 5, 0);
        VirtualStation& v = s.start(begin, settings);
        v.captureAudio(false); // an hour of it: the inputs that play are the sound
        v.setDry(true);
        r.attach(v.engine());
        v.engine().onError = [&logged](const QString& text) { logged.append(text); };
        v.runUntil(at(10, 5, 0));

        ASSERT_GE(r.alarms.size(), 2);
        EXPECT_EQ(r.alarms[0].text, "Silence on the air for 8 s, and nothing could be played instead.");
        EXPECT_EQ(r.alarms[1].text, "Still silence on the air after 5 min: nothing could be played instead.");
        EXPECT_EQ(r.alarms.size(), 12) << "one alarm and a reminder every 5 minutes of the hour";
        for (qsizetype i = 1; i < r.alarms.size(); ++i) {
            EXPECT_TRUE(r.alarms[i].text.startsWith(QStringLiteral("Still silence on the air after ")))
                << r.alarms[i].text.toStdString();
            const qint64 gap = msBetween(r.alarms[i - 1].at, r.alarms[i].at);
            EXPECT_GE(gap, Engine::kDeadAirReminderMs);
            EXPECT_LT(gap, Engine::kDeadAirReminderMs + 9000) << "at the first try after 5 minutes";
        }
        EXPECT_EQ(r.alarms.last().text,
                  "Still silence on the air after 55 min: nothing could be played instead.");
        EXPECT_TRUE(r.back.isEmpty());
        EXPECT_TRUE(s.starts.isEmpty());

        if (c.relay) { // the operator switches music off and the live input on
            v.engine().MoffClick();
            v.engine().settings.mute = false;
            v.engine().fadei();
        } else
            v.engine().setFallbackTracks(QList<LibraryTrack>{{s.record(9, 0, 0).file, 0, 600000, 9}});
        v.run(30000);
        ASSERT_EQ(r.back.size(), 1);
        const QRegularExpressionMatch back =
            QRegularExpression(QStringLiteral("^The air is back after (\\d+) s of silence\\.$"))
                .match(r.back[0].text);
        ASSERT_TRUE(back.hasMatch()) << r.back[0].text.toStdString();
        const qint64 silence =
            msBetween(LocalTime{begin.date(), begin.time().msecsSinceStartOfDay()}, r.back[0].at) / 1000;
        EXPECT_NEAR(back.captured(1).toLongLong(), silence, 1) << "the silence since the start";
        EXPECT_GE(silence, 3600);
        if (c.relay) {
            EXPECT_EQ(r.alarms.size(), 12);
            EXPECT_TRUE(s.starts.isEmpty());
        } else {
            ASSERT_EQ(r.alarms.size(), 13);
            EXPECT_TRUE(r.alarms.last().text.endsWith(QStringLiteral("is played instead.")))
                << r.alarms.last().text.toStdString();
            ASSERT_EQ(s.starts.size(), 1);
            EXPECT_EQ(s.starts[0].key, 9);
        }
        // The operator's log: these lines, the missing file named once, nothing every 8 s.
        EXPECT_EQ(logged.filter(QStringLiteral("ilence")).size(), r.alarms.size() + r.back.size())
            << logged.join(u'\n').toStdString();
        EXPECT_LE(logged.size(), r.alarms.size() + r.back.size() + 3) << logged.join(u'\n').toStdString();
        EXPECT_EQ(logged.last(), r.back[0].text);
    }
}

// The device running dry now and then is the sound server's business; again and again within a minute,
// the operator is told (once per 10 minutes while it goes on) with what to do about it. The air plays on.
TEST(DeadAir, TheSoundCardRunningDryAgainAndAgainIsSaid) {
    Station s;
    s.track(1, 1800, 440);
    s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0)});
    Reports r;
    VirtualStation& v = s.start(at(9, 5, 0));
    r.attach(v.engine());
    v.run(5000);
    const auto dryWarnings = [&] {
        return std::count_if(r.warnings.begin(), r.warnings.end(),
                             [](const Engine::Protection& p) { return p.text.contains(u"ran dry"); });
    };
    struct Step {
        const char* name;
        int underruns; // added every `every` seconds of the step
        int every;
        int seconds;
        qsizetype said; // warnings about it so far
    };
    const Step steps[] = {
        {"one every 15 s: four a minute", 1, 15, 60, 0},
        {"five within a minute", 1, 1, 5, 1},
        {"more at once: told once per 10 minutes", 3, 1, 120, 1},
        {"quiet for 10 minutes", 0, 1, 600, 1},
        {"again after the quiet", 5, 1, 2, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (int second = 0; second < step.seconds; ++second) {
            if (second % step.every == 0) v.output().addUnderruns(uint64_t(step.underruns));
            v.run(1000);
        }
        EXPECT_EQ(dryWarnings(), step.said);
    }
    ASSERT_FALSE(r.warnings.isEmpty());
    const QString text = r.warnings.last().text;
    EXPECT_TRUE(text.contains(u"Sound card settings")) << text.toStdString();
    EXPECT_TRUE(text.contains(u"ms)")) << text.toStdString();
    EXPECT_TRUE(r.alarms.isEmpty()) << "the air went on";
    EXPECT_EQ(s.starts.size(), 1);
}
