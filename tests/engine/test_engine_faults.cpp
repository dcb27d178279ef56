// The engine where settings sit at the ends of their ranges and where the day files or the audio files
// are bad: the air never goes silent and a song never plays on under the commercials.
#include "common/ini.h"
#include "playout/engine/refusedfiles.h"
#include "station.h"

#include <QFile>
#include <cmath>
#include <limits>

using namespace veltra;
using namespace veltra::engine;
using namespace veltra::engine::test;

namespace {

// The day the day files are written for; at() defaults to it.
const QDate kDay(2026, 12, 14);

// Like a kind filter, but keeps whole starts so their times can be read.
QList<Engine::Start> startsOf(const QList<Engine::Start>& starts, quint8 kind) {
    QList<Engine::Start> out;
    for (const Engine::Start& s : starts)
        if (s.kind == kind) out.append(s);
    return out;
}

// Capture seconds (from the station's start) of a logged start.
double when(const QDateTime& begin, const Engine::Start& s) {
    // Converts the start's time into LocalTime for secondsBetween. Example: begin 9:59:50 and a
    // start at 10:00:00.000 give 10.0.
    return secondsBetween(begin, LocalTime{s.at.date, s.at.msOfDay});
}

// The amplitude of a tone relative to the tone at full level (amplitude 0.5).
double level(Station& s, double freq, double from, double to) {
    // Tones are written at amplitude 0.5, so a tone at full level gives about 1.0. The checks
    // treat above 0.5 as heard and below 1e-4 as gone.
    return s.power(freq, from, to) / 0.5;
}

} // namespace

// The song is still playing when the 10:00 spot starts. The song must be heard up to the spot,
// then be gone from t + silentAfter for 1 s, while the spot's 1000 Hz tone plays. With GDel above
// 0 it must still be partly heard in the first second.
TEST(EngineFades, TheSongLeavesBeforeTheFirstCommercialWithinTheSpotFade) {
    struct Case {
        const char* name;
        const char* GDel;
        double silentAfter; // seconds after the first commercial's start
    };
    const Case cases[] = {{"spot fade 0 s: a cut", "0", 0.05}, {"spot fade 5 s", "5", 5.1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        s.track(1, 120, 440);
        s.track(21, 10, 1000);
        s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 58)});
        s.dayFile(kDay, DayKind::Commercials, {s.record(21, 10, 0)});
        PlayoutSettings settings;
        settings.GDel = QString::fromLatin1(c.GDel);
        const QDateTime begin = at(9, 59, 50);
        VirtualStation& v = s.start(begin, settings);
        v.run(18000);
        const auto spots = startsOf(s.starts, kCommercial);
        ASSERT_EQ(spots.size(), 1);
        const double t = when(begin, spots[0]);
        EXPECT_GT(level(s, 440, t - 1.0, t - 0.1), 0.5) << "the song played up to the break";
        EXPECT_LT(level(s, 440, t + c.silentAfter, t + c.silentAfter + 1.0), 1e-4) << "gone under the spot";
        // A cut leaves nothing to measure as a fade, so only the non-zero case checks for one.
        if (std::string(c.GDel) != "0") {
            EXPECT_GT(level(s, 440, t + 0.1, t + 1.0), 0.1) << "faded, not cut";
        }
        EXPECT_GT(level(s, 1000, t + 0.2, t + 1.2), 0.5);
    }
}

// sonClick while a 20 s spot plays at capture second 3: the spot must fall silent within 0.05 s
// for GDel 0, or 5.1 s for 5.
TEST(EngineFades, CommercialsOffStopsThePlayingCommercialWithinTheSpotFade) {
    for (const char* GDel : {"0", "5"}) {
        SCOPED_TRACE(GDel);
        Station s;
        s.track(21, 20, 1000);
        s.dayFile(kDay, DayKind::Commercials, {s.record(21, 10, 0)});
        PlayoutSettings settings;
        settings.GDel = QString::fromLatin1(GDel);
        VirtualStation& v = s.start(at(9, 59, 59), settings);
        v.run(3000); // the commercial started at 10:00:00, 1 s in
        v.engine().sonClick();
        const double off = 3.0;
        const double gone = std::string(GDel) == "0" ? 0.05 : 5.1;
        v.run(8000);
        EXPECT_GT(level(s, 1000, off - 1.0, off - 0.1), 0.5);
        EXPECT_LT(level(s, 1000, off + gone, off + gone + 1.0), 1e-4);
    }
}

// The old 440 Hz song must fall silent within FDel of three different moments. The first is the
// mix point at 20 − 9 = 11 s. The second is MoffClick at 3 s. The third is SpeedButton7Click at 3
// s, with Moff set directly so no click-driven change runs first.
TEST(EngineFades, TheOldSongLeavesWithinTheFadeAtTheMixAndWhenTheOperatorAsks) {
    enum class How { Mix, MusicOff, MixNowWithoutWindow };
    struct Case {
        const char* name;
        How how;
        const char* FDel;
        double gone; // seconds after the moment
    };
    const Case cases[] = {
        {"crossfade, fade 0 s: a cut at the mix point", How::Mix, "0", 0.05},
        {"crossfade, fade 5 s", How::Mix, "5", 5.1},
        {"music off (F8), fade 0 s", How::MusicOff, "0", 0.05},
        {"music off (F8), fade 5 s", How::MusicOff, "5", 5.1},
        {"mix now (F6) with music off, fade 0 s", How::MixNowWithoutWindow, "0", 0.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        s.track(1, 20, 440);
        s.track(2, 60, 660);
        s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0), s.record(2, 9, 0)});
        PlayoutSettings settings;
        settings.FDel = QString::fromLatin1(c.FDel);
        settings.mixi = QStringLiteral("9");
        const QDateTime begin = at(9, 1, 0);
        VirtualStation& v = s.start(begin, settings);
        double moment = 0;
        if (c.how == How::Mix) {
            // 30 s covers the mix at 11 s plus up to 6 s of fade and measurement (11 + 5.1 + 0.9 =
            // 17).
            v.run(30000);
            const auto songs = startsOf(s.starts, kSong);
            ASSERT_GE(songs.size(), 2);
            moment = when(begin, songs[1]);
            EXPECT_NEAR(moment, 11.0, 0.1) << "the mix point: 9 s before the end";
            EXPECT_GT(level(s, 660, moment + 0.1, moment + 1.0), 0.5);
        } else {
            v.run(3000);
            moment = 3.0;
            if (c.how == How::MusicOff) {
                v.engine().MoffClick();
            } else {
                v.engine().settings.Moff = true; // the timer switched music off; the song plays on
                v.engine().SpeedButton7Click();
            }
            // For the cases at 3 s, 9 s more reaches 12 s, past 3 + 5.1 + 0.9 = 9.
            v.run(9000);
        }
        EXPECT_GT(level(s, 440, moment - 1.0, moment - 0.1), 0.5);
        EXPECT_LT(level(s, 440, moment + c.gone, moment + c.gone + 0.9), 1e-4);
    }
}

// A 100 s song ends at 9:59:40, and MUstop is false, so the 10:00 break waits for it. The run
// stops at 9:59:50, so the break must start within this song. mixi 0 starts it at the song's end.
// mixi 9 places it at 91.5 s ± 0.55. A jingle running 2 s past the end must not delay it past the
// end.
TEST(EngineBreaksWait, ABreakWaitingForTheSongStartsAtTheLatestWhenTheSongEnds) {
    struct Case {
        const char* name;
        const char* mixi;
        bool jingleOverTheEnd;
        double wantAfterSongEnd; // the first commercial, seconds after the song's end
        double within;
    };
    const Case cases[] = {
        {"mix lead 0 s", "0", false, 0.0, 0.1},
        {"mix lead 9 s: at the first whole second under 9 s left", "9", false, -8.5, 0.55},
        {"a jingle over the song's last seconds", "5", true, 0.0, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        s.track(1, 100, 440); // from 9:58:00 to 9:59:40
        s.track(21, 5, 1000);
        s.track(31, 8, 1500);
        s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 58)});
        s.dayFile(kDay, DayKind::Commercials, {s.record(21, 10, 0)});
        PlayoutSettings settings;
        settings.MUstop = false;
        settings.prin = 2;
        settings.mixi = QString::fromLatin1(c.mixi);
        const QDateTime begin = at(9, 58, 0);
        VirtualStation& v = s.start(begin, settings);
        JingleList list;
        list[1] = {31, QStringLiteral("J"), 0, 8000, s.record(31, 0, 0).file};
        v.engine().setJingleList(list);
        if (c.jingleOverTheEnd) {
            // Capture second 94: the 8 s jingle runs to 102 s, 2 s past the song's end at 100 s.
            v.run(94000); // 6 s before the song's end: the jingle runs 2 s past it
            v.engine().keypadJingle(1);
        }
        v.runUntil(at(9, 59, 50));
        const auto spots = startsOf(s.starts, kCommercial);
        ASSERT_EQ(spots.size(), 1) << "the break did not wait for the next break";
        // Measured from the song's end, 100 s after begin.
        EXPECT_NEAR(when(begin, spots[0]) - 100.0, c.wantAfterSongEnd, c.within);
    }
}

// Music must return within 100 ms of the end of the second spot, and be heard there, for any
// buffer sizes. The smallest and largest cases are the limits that the range test below clamps to.
TEST(EngineBreaks, MusicReturnsAtOnceAfterTheBreakWhateverTheBuffers) {
    struct Case {
        const char* name;
        int BUFsize, BUFnum;
    };
    const Case cases[] = {
        {"a new installation's buffers", PlayoutSettings{}.BUFsize, PlayoutSettings{}.BUFnum},
        {"an older station's buffers", 7855, 26},
        {"the smallest buffers", 32, 2},
        {"the largest buffers", 20000, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        s.track(1, 300, 440);
        s.track(21, 3, 1000);
        s.track(22, 4, 1200);
        s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0)});
        s.dayFile(kDay, DayKind::Commercials, {s.record(21, 10, 0), s.record(22, 10, 0)});
        PlayoutSettings settings;
        settings.BUFsize = c.BUFsize;
        settings.BUFnum = c.BUFnum;
        const QDateTime begin = at(9, 59, 55);
        VirtualStation& v = s.start(begin, settings);
        v.run(20000);
        const auto spots = startsOf(s.starts, kCommercial);
        ASSERT_EQ(spots.size(), 2);
        // The second spot lasts 4 s, so the break ends 4 s after it starts.
        const double breakEnd = when(begin, spots[1]) + 4.0;
        const auto songs = startsOf(s.starts, kSong);
        ASSERT_FALSE(songs.isEmpty());
        const double back = when(begin, songs.last());
        EXPECT_GT(back, breakEnd - 0.01);
        EXPECT_LT(back, breakEnd + 0.1) << "music returns within 100 ms of the last commercial's end";
        // ...and it is heard then: the song's tone is in the audio from there on.
        EXPECT_GT(level(s, 440, breakEnd + 0.1, breakEnd + 1.0), 0.5);
        // The second spot's tone must not carry on under the returning song.
        EXPECT_LT(level(s, 1200, breakEnd + 0.1, breakEnd + 1.0), 1e-4);
    }
}

// Each case writes one out-of-range key, reads the settings back, and expects the clamped value.
// It also expects exactly one note, and that note must name the key. Example: song length 0 reads
// as 1, and 99 as 15.
TEST(EngineSettings, ValuesOutsideTheirRangesAreBroughtIntoThemAtLoad) {
    struct Case {
        const char* name;
        QString section, key, value;
        // Returns the field as text, so integer fields and string fields compare the same way.
        std::function<QString(const PlayoutSettings&)> read;
        QString want;
    };
    // Turns an integer field into text for the read lambdas.
    const auto n = [](int v) { return QString::number(v); };
    const Case cases[] = {
        {"song length 0", "Program Settings", "song length", "0",
         [&](const PlayoutSettings& s) { return n(s.MAXsong); }, "1"},
        {"song length 99", "Program Settings", "song length", "99",
         [&](const PlayoutSettings& s) { return n(s.MAXsong); }, "15"},
        {"buffer size far up", "Sound Card", "buffer size", "2000000000",
         [&](const PlayoutSettings& s) { return n(s.BUFsize); }, "20000"},
        {"buffer size below", "Sound Card", "buffer size", "-5",
         [&](const PlayoutSettings& s) { return n(s.BUFsize); }, "32"},
        {"number of buffers far up", "Sound Card", "number of buffers", "2000000000",
         [&](const PlayoutSettings& s) { return n(s.BUFnum); }, "500"},
        {"number of buffers 0", "Sound Card", "number of buffers", "0",
         [&](const PlayoutSettings& s) { return n(s.BUFnum); }, "2"},
        {"mix lead 60", "Mix Settings", "seconds", "60", [](const PlayoutSettings& s) { return s.mixi; }, "9"},
        {"fade -3", "Mix Settings", "fade speed", "-3", [](const PlayoutSettings& s) { return s.FDel; }, "0"},
        {"spot fade 40 (no 16-bit wrap)", "Mix Settings", "spot fade speed", "40",
         [](const PlayoutSettings& s) { return s.GDel; }, "5"},
        {"tolerance 1440", "Mix Settings", "tolerance", "1440",
         [&](const PlayoutSettings& s) { return n(s.prin); }, "5"},
        {"fader 99", "Mixer settings", "fader", "99", [&](const PlayoutSettings& s) { return n(s.mixtype); },
         "15"},
        {"jingle length 1", "Program Settings", "jingle length", "1",
         [](const PlayoutSettings& s) { return s.Shma; }, "10"},
        {"jingle volume 300", "Jingles", "volume", "300", [&](const PlayoutSettings& s) { return n(s.CDfade); },
         "255"},
        {"jingle range to 12", "Jingles", "enable to", "12", [](const PlayoutSettings& s) { return s.TOtr; },
         "1"},
        {"automatic jingle minute 75", "Jingles", "number 1", "75",
         [](const PlayoutSettings& s) { return s.autoJingle[0].minute; }, "00"},
        {"timer hour 25", "Timer1", "on hour", "25", [](const PlayoutSettings& s) { return s.timer[0].onHour; },
         "00"},
        {"callback of no kind", "Sound Card", "callback", "Sometimes",
         [](const PlayoutSettings& s) { return s.callback; }, "Window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        veltra::test::TempFolder dir;
        IniFile ini(dir.file(QStringLiteral("radio.ini")));
        ini.write({{c.section, c.key, c.value}});
        QStringList notes;
        const PlayoutSettings s = readPlayoutSettings(ini, dir.path(), &notes);
        EXPECT_EQ(c.read(s), c.want);
        // ASSERT, so notes[0] below is valid.
        ASSERT_EQ(notes.size(), 1) << notes.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(notes[0].contains(c.key)) << notes[0].toStdString();
    }
    // Values inside their ranges, at both ends, are taken as they are and noted by nobody.
    veltra::test::TempFolder dir;
    IniFile ini(dir.file(QStringLiteral("radio.ini")));
    // Values at range ends that the loop above clamps to: song length 1, buffer size 20000 and
    // number of buffers 2. These must be taken as they are, with no note.
    ini.write({{QStringLiteral("Program Settings"), QStringLiteral("song length"), QStringLiteral("1")},
                {QStringLiteral("Sound Card"), QStringLiteral("buffer size"), QStringLiteral("20000")},
                {QStringLiteral("Sound Card"), QStringLiteral("number of buffers"), QStringLiteral("2")},
                {QStringLiteral("Mix Settings"), QStringLiteral("seconds"), QStringLiteral("0")},
                {QStringLiteral("Mix Settings"), QStringLiteral("fade speed"), QStringLiteral("5")},
                {QStringLiteral("Jingles"), QStringLiteral("enable to"), QStringLiteral("9")},
                {QStringLiteral("Jingles"), QStringLiteral("enable from"), QStringLiteral("0")}});
    QStringList notes;
    const PlayoutSettings s = readPlayoutSettings(ini, dir.path(), &notes);
    EXPECT_TRUE(notes.isEmpty()) << notes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(s.MAXsong, 1);
    EXPECT_EQ(s.BUFsize, 20000);
    EXPECT_EQ(s.TOtr, QStringLiteral("9"));
    EXPECT_EQ(s.FROMtr, QStringLiteral("0"));
}

// A new installation's output is heard within 150 ms of a key; a station whose radio.ini has its own
// buffers keeps them, and a file with only one of the two keys takes the default for the other alone.
TEST(EngineSettings, NewInstallationsGetShortBuffersAndStationsKeepTheirOwn) {
    const PlayoutSettings defaults;
    // The default buffers must ask for no more than 150 ms of latency.
    EXPECT_LE(audio::WaveOutput::askedLatency(defaults.BUFsize, defaults.BUFnum), 0.150);
    struct Case {
        const char* name;
        QList<IniFile::Change> entries;
        int BUFsize, BUFnum;
    };
    const QString card = QStringLiteral("Sound Card");
    const Case cases[] = {
        {"no radio.ini", {}, defaults.BUFsize, defaults.BUFnum},
        {"a station's own values",
         {{card, QStringLiteral("buffer size"), QStringLiteral("7855")},
          {card, QStringLiteral("number of buffers"), QStringLiteral("26")}},
         7855,
         26},
        {"only the number of buffers",
         {{card, QStringLiteral("number of buffers"), QStringLiteral("40")}},
         defaults.BUFsize,
         40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        veltra::test::TempFolder dir;
        IniFile ini(dir.file(QStringLiteral("radio.ini")));
        // Nothing is written for the empty case, so that case reads with no radio.ini at all.
        if (!c.entries.isEmpty()) ini.write(c.entries);
        const PlayoutSettings s = readPlayoutSettings(ini, dir.path());
        EXPECT_EQ(s.BUFsize, c.BUFsize);
        EXPECT_EQ(s.BUFnum, c.BUFnum);
    }
}

// A song length of 0 is clamped to 1, as in the range test. A 90 s song must then still be heard
// between 10 s and 50 s of the capture.
TEST(EngineSettings, ASongLengthOfZeroInTheFileStillPlaysMusic) {
    Station s;
    s.track(1, 90, 440);
    s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0)});
    IniFile ini(s.installation().iniPath());
    ini.write({{QStringLiteral("Program Settings"), QStringLiteral("song length"), QStringLiteral("0")}});
    const PlayoutSettings settings = readPlayoutSettings(ini, s.folder());
    VirtualStation& v = s.start(at(9, 0, 0), settings);
    v.run(70000);
    EXPECT_GE(startsOf(s.starts, kSong).size(), 1);
    EXPECT_GT(level(s, 440, 10, 50), 0.5) << "one minute of the song is played";
}

// The music file holds zones of NaN, 1.5 (36:00), −0.25, and infinity, plus one good record of
// track 1 at 16:00. The spot's zone is NaN. Over 150 s only track 1 may start, and at least once.
TEST(EngineDayFiles, ARecordWhoseZoneIsOutsideTheDayNeverPlays) {
    Station s;
    s.track(1, 400, 440);
    s.track(2, 400, 660);
    s.track(21, 3, 1000);
    ScheduleRecord nan = s.record(2, 0, 0);
    nan.zone = std::numeric_limits<double>::quiet_NaN();
    ScheduleRecord late = s.record(2, 0, 0);
    late.zone = 1.5; // 36:00
    ScheduleRecord early = s.record(2, 0, 0);
    early.zone = -0.25;
    ScheduleRecord inf = s.record(2, 0, 0);
    inf.zone = std::numeric_limits<double>::infinity();
    s.dayFile(kDay, DayKind::Music, {nan, late, early, inf, s.record(1, 16, 0)});
    // The only commercial has a NaN zone, so no commercial may start at all.
    ScheduleRecord badSpot = s.record(21, 0, 0);
    badSpot.zone = std::numeric_limits<double>::quiet_NaN();
    s.dayFile(kDay, DayKind::Commercials, {badSpot});
    VirtualStation& v = s.start(at(16, 46, 0)); // a NaN zone used to read as 16:47
    v.run(150000);
    for (const Engine::Start& st : s.starts)
        EXPECT_EQ(st.key, 1) << "only the good record plays";
    EXPECT_FALSE(startsOf(s.starts, kSong).isEmpty());
}

TEST(EngineBrokenFiles, BrokenFilesAreSkippedReportedOnceAndNotLogged) {
    Station s;
    s.track(1, 60, 440);
    // start 5000 after end 100 gives a play of no length.
    ScheduleRecord crossed = s.record(1, 9, 0);
    crossed.start = 5000;
    crossed.end = 100; // cues crossed: a play of no length
    ScheduleRecord garbage = s.record(1, 9, 0);
    garbage.file = s.folder() + QStringLiteral("/audio/garbage.wav");
    {
        QFile f(garbage.file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100000, 'x'));
    }
    s.dayFile(kDay, DayKind::Music, {crossed, garbage});
    QStringList errors;
    VirtualStation& v = s.start(at(9, 0, 0));
    v.engine().onError = [&errors](const QString& e) { errors.append(e); };
    v.run(60000);
    EXPECT_TRUE(s.starts.isEmpty()) << "a play that would end at once is no play";
    // The engine keeps retrying over 60 s, but each of the two broken records is reported once.
    EXPECT_EQ(errors.filter(QStringLiteral("Skipped ")).size(), 2) << errors.join(QLatin1Char('\n')).toStdString();
    // Nothing was played, so the history file is either absent or empty.
    EXPECT_FALSE(QFile::exists(s.historyPath()) && QFile(s.historyPath()).size() > 0);
}

// Four 4 s songs with a mix lead of 9 s, longer than any song. Each song must still play at least
// 2 s, checked as 1950 ms to allow for the tick.
TEST(EngineBrokenFiles, ShortSongsAreNotMixedOverAtTheTickAfterTheirStart) {
    Station s;
    for (int k = 1; k <= 4; ++k)
        s.track(k, 4, 300 + 100 * k);
    s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0), s.record(2, 9, 0), s.record(3, 9, 0), s.record(4, 9, 0)});
    PlayoutSettings settings;
    settings.mixi = QStringLiteral("9"); // longer than every song
    VirtualStation& v = s.start(at(9, 0, 0), settings);
    v.run(10000);
    const auto songs = startsOf(s.starts, kSong);
    ASSERT_GE(songs.size(), 3);
    for (qsizetype i = 1; i < songs.size(); ++i)
        EXPECT_GE(songs[i].at.msOfDay - songs[i - 1].at.msOfDay, 1950) << "each plays at least half of it";
}

// A 60 s memory. The file refused at 1000 stays refused up to 60999 and is free at 61000. A time
// before the refusal, 999, also clears it. refuse reports news only the first time. Rewriting the
// file with different content clears the memory at once.
TEST(RefusedFiles, RememberedForAWhileUnlessTheFileChanges) {
    veltra::test::TempFolder dir;
    const QString path = dir.file(QStringLiteral("broken.wav"));
    // ASSERT inside a lambda returns from the lambda only; the test then carries on.
    const auto write = [&path](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    write("junk");
    RefusedFiles r(60000);
    EXPECT_FALSE(r.refused(path, 1000));
    EXPECT_TRUE(r.refuse(path, 1000)) << "the first refusal is news";
    EXPECT_TRUE(r.refused(path, 1050));
    EXPECT_TRUE(r.refused(path, 60999));
    EXPECT_FALSE(r.refused(path, 61000)) << "tried again after a minute";
    EXPECT_FALSE(r.refused(path, 999)) << "a clock set back ends the memory";
    // The path is still remembered, so a second refusal is not news.
    EXPECT_FALSE(r.refuse(path, 61000)) << "refused again: no news";
    write("other junk, longer");
    EXPECT_FALSE(r.refused(path, 61050)) << "a changed file is tried again at once";
}
