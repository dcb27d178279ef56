// The engine's commercials, jingles, live input and engine reset, on the virtual clock.
#include "audio/audioformat.h"
#include "playout/engine/streaming.h"
#include "station.h"

using namespace veltra;
using namespace veltra::engine;
using namespace veltra::engine::test;

namespace {

// The day every day file here is written for; at() uses the same day by default, so the virtual
// clock and the files agree.
const QDate kDay(2026, 12, 14);

// Keeps only the starts of one kind, in the order onStart reported them, duplicates included, so a
// test can compare the exact play sequence.
QList<int> keysOf(const QList<Engine::Start>& starts, quint8 kind) {
    QList<int> keys;
    for (const Engine::Start& s : starts)
        if (s.kind == kind) keys.append(s.key);
    return keys;
}

} // namespace

// With prin at 3 the break zoned at 12:00 must be loaded at 11:57 and not a tick earlier. When
// MUstop is false, the first spot waits for the song: the song runs 11:54:30 to 11:58:30, which is
// 90 s after 11:57, less the 2 s of mixi, giving 88 s.
TEST(EngineBreaks, BreakLoadsTheLeadTimeBeforeItsZone) {
    struct Case {
        const char* name;
        bool MUstop;
        // Measured from 11:57:00 with secondsBetween, and compared within 1.1 s, about one tick
        // either way.
        double wantFirstSpotAfter; // seconds after 11:57:00
    };
    const Case cases[] = {
        {"cut music: at once, the song faded", true, 0.0},
        {"wait for the song's mix point (2 s lead, song ends 11:58:30)", false, 88.0},
    };
    // Each case builds a new Station, so it gets its own folder, library, engine and list of
    // starts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        s.track(1, 240, 440); // 4 minutes from 11:54:30: ends 11:58:30
        s.track(21, 5, 1000);
        s.track(22, 5, 1200);
        s.track(23, 5, 1400);
        s.dayFile(kDay, DayKind::Music, {s.record(1, 11, 54)});
        // Three spots share the 12:00 zone; the check below expects them in file order.
        s.dayFile(kDay, DayKind::Commercials,
                  {s.record(21, 12, 0), s.record(22, 12, 0), s.record(23, 12, 0)});
        PlayoutSettings settings;
        settings.prin = 3;
        settings.MUstop = c.MUstop;
        settings.mixi = QStringLiteral("2");
        settings.GDel = QStringLiteral("2");
        VirtualStation& v = s.start(at(11, 54, 30), settings);
        // Stops one second before the lead time so the first check catches a break loaded too
        // early.
        v.runUntil(at(11, 56, 59));
        EXPECT_FALSE(v.engine().spots().loaded());
        // 1100 ms rather than 1000, so at least one tick runs after 11:57:00.
        v.run(1100);
        EXPECT_TRUE(v.engine().spots().loaded()) << "loaded at 11:57";
        // The window records whether it waits for the song, and this is the inverse of MUstop.
        EXPECT_EQ(v.engine().spots().waitForSong, !c.MUstop);
        v.runUntil(at(12, 0, 0));
        const QList<int> spots = keysOf(s.starts, kCommercial);
        // ASSERT, so the timing check never runs on an incomplete break.
        ASSERT_EQ(spots, (QList<int>{21, 22, 23}));
        for (const Engine::Start& st : s.starts) {
            if (st.key == 21) {
                EXPECT_NEAR(secondsBetween(at(11, 57), st.at), c.wantFirstSpotAfter, 1.1);
            }
        }
        // After the break: window empty, logo back, music again.
        EXPECT_FALSE(v.engine().spots().loaded());
        // After the last spot the window is emptied, and the banner goes back to the logo.
        EXPECT_EQ(v.engine().spots().banner, Banner::Logo);
    }
}

// Two 3 s spots zoned 10:00, starting at 9:59:59. After 1.5 s (10:00:00.5) the first is on air;
// after 4.5 s the second has started; after 8.5 s both have ended, and no music file follows.
TEST(EngineBreaks, LastCommercialPictureAndMarks) {
    Station s;
    s.track(21, 3, 1000);
    s.track(22, 3, 1200);
    s.dayFile(kDay, DayKind::Commercials, {s.record(21, 10, 0), s.record(22, 10, 0)});
    VirtualStation& v = s.start(at(9, 59, 59));
    v.run(1500);
    // While the break plays the mark is kMarkSB.
    EXPECT_EQ(v.engine().mark(), kMarkSB);
    EXPECT_EQ(v.engine().spots().banner, Banner::Logo);
    v.run(3000); // the second (last) commercial has started
    EXPECT_EQ(keysOf(s.starts, kCommercial), (QList<int>{21, 22}));
    EXPECT_EQ(v.engine().spots().banner, Banner::LastCommercial);
    v.run(4000);
    EXPECT_EQ(v.engine().spots().banner, Banner::Logo);
    EXPECT_FALSE(v.engine().spots().loaded());
    // Once the last spot ends, the mark returns to kMarkNone together with the empty window.
    EXPECT_EQ(v.engine().mark(), kMarkNone) << "the countdown reached 0:00";
}

// With MANUALplay the break loads and shows CommercialsTime at 10:00:05 but starts nothing.
// MANUALspot must both clear the banner at once and start the spot within the next 100 ms.
TEST(EngineBreaks, ManualBreakWaitsForTheRelease) {
    Station s;
    s.track(1, 600, 440);
    s.track(21, 3, 1000);
    s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0)});
    s.dayFile(kDay, DayKind::Commercials, {s.record(21, 10, 0)});
    PlayoutSettings settings;
    settings.MANUALplay = true;
    VirtualStation& v = s.start(at(9, 59, 30), settings);
    v.run(35000);
    EXPECT_TRUE(v.engine().spots().loaded());
    EXPECT_TRUE(v.engine().spots().SBuEnabled);
    EXPECT_EQ(v.engine().spots().banner, Banner::CommercialsTime);
    EXPECT_TRUE(keysOf(s.starts, kCommercial).isEmpty()) << "nothing plays until Space";
    v.engine().MANUALspot();
    EXPECT_EQ(v.engine().spots().banner, Banner::Logo);
    v.run(100);
    EXPECT_EQ(keysOf(s.starts, kCommercial), (QList<int>{21}));
}

// With soff set and the silence detector off, the due break holds the music back. The song count
// taken after the first 10 s must not grow in the next 10 s. sonClick then releases the break
// within 4 s.
TEST(EngineBreaks, CommercialsOffHoldBackTheMusicInAutomaticMode) {
    Station s;
    s.track(1, 3, 440);
    s.track(21, 3, 1000);
    s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0)});
    s.dayFile(kDay, DayKind::Commercials, {s.record(21, 10, 0)});
    PlayoutSettings settings;
    settings.soff = true;
    settings.silenceDetector = false; // the hold alone (the silence watch ends it: see the faults tests)
    VirtualStation& v = s.start(at(9, 59, 58), settings);
    v.run(10000);
    EXPECT_TRUE(keysOf(s.starts, kCommercial).isEmpty());
    // Taken after the 3 s song is over, so any later song start would show as growth.
    const int songs = int(keysOf(s.starts, kSong).size());
    v.run(10000);
    EXPECT_EQ(keysOf(s.starts, kSong).size(), songs) << "no new song while the break waits";
    v.engine().sonClick();
    v.run(4000);
    EXPECT_EQ(keysOf(s.starts, kCommercial), (QList<int>{21}));
}

// Both players drop to (255 - 70) × 64 = 11840 while the jingle plays and return to 16384
// afterwards. The audio must show the same ratio, 11840 / 16384 ≈ 0.723.
TEST(EngineJingles, MusicIsDuckedUnderAJingleAndRestoredAfter) {
    Station s;
    s.track(1, 60, 440);
    s.track(31, 2, 1500);
    s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0)});
    VirtualStation& v = s.start(at(9, 1));
    JingleList list;
    // The record is used only for the path of track 31's file.
    list[3] = {31, QStringLiteral("Jingle"), 0, 2000, s.record(31, 0, 0).file};
    v.engine().setJingleList(list);
    v.run(1000);
    v.engine().keypadJingle(3);
    // jingleKey reads 99 straight after the keypad press.
    EXPECT_EQ(v.engine().jingleKey(), 99);
    EXPECT_EQ(v.engine().player1().volume(), (255 - 70) * 64);
    EXPECT_EQ(v.engine().player2().volume(), (255 - 70) * 64);
    v.run(1000);
    // The jingle starts at capture second 1 and lasts 2 s, so 1.2–1.9 s lies inside it and 3.5–4.5
    // s after it.
    const double during = s.power(440, 1.2, 1.9);
    v.run(3000);
    const double after = s.power(440, 3.5, 4.5);
    EXPECT_NEAR(during / after, 11840.0 / 16384.0, 0.03) << "ducked to (255 - 70) x 64 in the audio";
    EXPECT_EQ(v.engine().player1().volume(), 16384);
    EXPECT_EQ(v.engine().player2().volume(), 16384);
    EXPECT_EQ(keysOf(s.starts, kJingle), (QList<int>{31}));
}

// At 10:00:00.5 the spot is playing, so the keypad press must start no jingle in the following
// half second.
TEST(EngineJingles, NoJingleDuringABreak) {
    Station s;
    s.track(21, 5, 1000);
    s.track(31, 2, 1500);
    s.dayFile(kDay, DayKind::Commercials, {s.record(21, 10, 0)});
    VirtualStation& v = s.start(at(9, 59, 59));
    JingleList list;
    list[3] = {31, QStringLiteral("Jingle"), 0, 2000, s.record(31, 0, 0).file};
    v.engine().setJingleList(list);
    v.run(1500);
    v.engine().keypadJingle(3);
    v.run(500);
    EXPECT_TRUE(keysOf(s.starts, kJingle).isEmpty());
}

// One automatic jingle an hour at hh:15. In cyclic order the first comes from slot 1, then the
// slots cycle within FROMtr..TOtr. In random order over the range 5..5 every pick is slot 5.
TEST(EngineJingles, AutomaticJinglesInCyclicAndRandomOrder) {
    struct Case {
        const char* name;
        bool random;
        int from, to;
        QList<int> played;
    };
    const Case cases[] = {
        {"cyclic from 2 to 4 starts at slot 1", false, 2, 4, {1, 2, 3, 4, 2, 3, 4}},
        {"random within 5..5", true, 5, 5, {5, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        s.track(1, 60, 440); // the clock jumps: the song stands where it was and plays on
        JingleList list;
        // Slot k holds track 40 + k, so subtracting 40 below turns a played key back into its
        // slot.
        for (int k = 0; k < 10; ++k) {
            s.track(40 + k, 1, 1500);
            list[std::size_t(k)] = {40 + k, QStringLiteral("J%1").arg(k), 0, 1000,
                                    s.record(40 + k, 0, 0).file};
        }
        s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0)});
        PlayoutSettings settings;
        settings.AllA = true;
        settings.RAND = c.random;
        settings.FROMtr = QString::number(c.from);
        settings.TOtr = QString::number(c.to);
        // The loop below expects one jingle per hour at minute 15 from this entry.
        settings.autoJingle[2] = {true, QStringLiteral("15")};
        VirtualStation& v = s.start(at(9, 1), settings);
        v.engine().setJingleList(list);
        for (int h = 0; h < c.played.size(); ++h) {
            // one jingle an hour at hh:15; only a few seconds around it are run, the song plays on
            v.jumpTo(at(9 + h, 14, 58));
            v.run(4000);
        }
        QList<int> played;
        for (int key : keysOf(s.starts, kJingle))
            played.append(key - 40);
        EXPECT_EQ(played, c.played);
    }
}

// A 2 s jingle plays on an otherwise empty output. The output must begin its reset at the sixth
// idle second, not earlier, and close after its queued buffers have drained. Example: 7855 × 26 =
// 204230 bytes are queued.
TEST(EngineOutput, ResetAtTheSixthIdleSecondAndNotBefore) {
    // A new installation's short buffers and an older station's long ones (7855 x 26 bytes, 1.16 s).
    struct Case {
        const char* name;
        int BUFsize, BUFnum;
    };
    const Case cases[] = {
        {"a new installation's buffers", PlayoutSettings{}.BUFsize, PlayoutSettings{}.BUFnum},
        {"an older station's buffers", 7855, 26}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        s.track(31, 2, 1500);
        PlayoutSettings settings;
        settings.BUFsize = c.BUFsize;
        settings.BUFnum = c.BUFnum;
        VirtualStation& v = s.start(at(9, 0, 0), settings);
        JingleList list;
        list[0] = {31, QStringLiteral("J"), 0, 2000, s.record(31, 0, 0).file};
        v.engine().setJingleList(list);
        // The jingle goes in at 0.1 s and ends at 2.1 s, which is the point the stepping loop
        // below starts from.
        v.run(100);
        v.engine().keypadJingle(0);
        ASSERT_EQ(v.engine().gen().state(), audio::OutputState::Playing);
        v.run(2000); // the jingle has ended; the output plays on with nothing on it
        // The reset begins at the sixth idle second and closes the output once the output's buffers have
        // played out; the tick goes on meanwhile. Counted in twentieths of a second.
        const double drain = double(c.BUFsize) * c.BUFnum / audio::kBytesPerSecond;
        // steps counts 50 ms runs from the jingle's end; resetBegan is the first step at which
        // resetPending was seen.
        int steps = 0, resetBegan = -1;
        // The cap of 400 steps (20 s) ends the loop if the output never closes; the Closed check
        // then fails.
        while (v.engine().gen().state() == audio::OutputState::Playing && steps < 400) {
            if (resetBegan < 0 && v.engine().resetPending()) resetBegan = steps;
            if (resetBegan < 0) {
                // Before the reset begins, the idle count must not have reached 6.
                EXPECT_LE(v.engine().idleSeconds(), 5);
            }
            v.run(50);
            ++steps;
        }
        EXPECT_EQ(v.engine().gen().state(), audio::OutputState::Closed);
        ASSERT_GE(resetBegan, 0) << "the reset was seen under way";
        // 5–7 s after the jingle's end; the range absorbs tick timing.
        EXPECT_GE(resetBegan / 20.0, 5);
        EXPECT_LE(resetBegan / 20.0, 7);
        // The time from the start of the reset to Closed must match the drain of BUFsize × BUFnum
        // bytes within 0.5 s.
        EXPECT_NEAR((steps - resetBegan) / 20.0, drain, 0.5);
        EXPECT_FALSE(v.engine().yled());
    }
}

// With mute off and Moff on, the relay in volumes[3] fades to 65535 within 2 s. MoffClick brings
// music back and the relay to 0. The second station keeps mute at its default and must leave the
// relay untouched.
TEST(EngineLive, RelayFadesInWhenAutomationIsIdleAndOutWhenMusicReturns) {
    Station s;
    s.track(1, 30, 440);
    s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0)});
    PlayoutSettings settings;
    settings.mute = false;
    settings.Moff = true;
    settings.FDel = QStringLiteral("1");
    settings.GDel = QStringLiteral("0");
    VirtualStation& v = s.start(at(9, 1), settings);
    v.run(2000);
    EXPECT_EQ(v.live().volumes[3], 65535) << "faded in: music off, no break";
    v.engine().MoffClick();
    v.run(1500);
    EXPECT_EQ(v.live().volumes[3], 0) << "faded out when music came back";

    Station muted;
    muted.track(1, 30, 440);
    PlayoutSettings off;
    off.Moff = true; // mute stays checked: the relay is off
    VirtualStation& m = muted.start(at(9, 1), off);
    // Neither 0 nor 65535, so a write by the engine in either direction would show.
    m.live().volumes[3] = 1234;
    m.run(3000);
    EXPECT_EQ(m.live().volumes[3], 1234);
}

namespace {

// A host whose waits let the timer fire again, as a nested event loop would.
class ReenteringHost final : public Host {
  public:
    // Set after the engine is built; while it is null, wait does nothing.
    Engine* engine = nullptr;
    int nestedStarts = 0;
    // Counts only the waits made while engine is set. Once it passes 3, later waits return at
    // once, so at most four nested ticks are tried.
    int calls = 0;
    void wait(qint64) override {
        if (!engine || calls++ > 3) return;
        // Closing both players makes a song due, so a nested tick that was not guarded would start
        // one.
        engine->Mix().close(1); // a song is due now: a nested tick would start one
        engine->Mix().close(2);
        const int before = starts;
        engine->xronosTimer();
        // Starts counted only during the nested call; the test expects 0.
        nestedStarts += starts - before;
    }
    // Increased by the engine's onStart, which the test hooks up.
    int starts = 0;
};

} // namespace

// The engine is built by hand so the reentering host can be injected. The live input starts up, so
// the first tick fades it out and calls wait in the middle of a step.
TEST(EngineTick, AWaitInsideAStepNeverRunsANestedTick) {
    Station s;
    s.track(1, 30, 440);
    s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0)});
    SimulatedLiveVolume live;
    live.volumes[3] = 65535; // the live input is up: music takes the air with a live fade out
    ReenteringHost host;
    VirtualClock clock(at(9, 1));
    ClockSeededRandom random;
    Engine e(s.installation(), clock, random, std::make_unique<audio::VirtualBackend>(), live, host,
             s.library(), s.historyPath());
    e.settings.mute = false;
    e.onStart = [&host](const Engine::Start&) { ++host.starts; };
    host.engine = &e;
    // FormActivate, then a single tick by hand; no VirtualStation drives the clock here.
    e.FormActivate();
    e.xronosTimer();
    EXPECT_GT(host.calls, 0) << "the live fade waited";
    EXPECT_EQ(host.nestedStarts, 0);
    // The fade still finishes even though the nested ticks did nothing.
    EXPECT_EQ(live.volumes[3], 0);
}

namespace {

// A customer's name longer than the 18 characters a program line holds: the start carries the line's
// cut name at once, and soon after, once the play log has looked the track up, the whole name for the
// same start; the streams' title takes it while that start's title stands. A short name gives nothing more.
TEST(EngineTexts, ACustomersWholeNameFollowsTheStartAndReachesTheStreamTitle) {
    const QString customer = QStringLiteral("Papadopoulos Brothers Bakery"); // 28 characters
    Station s;
    s.track(1, 300, 440, QStringLiteral("Short Artist"));
    s.track(21, 3, 1000, customer);
    s.dayFile(kDay, DayKind::Music, {s.record(1, 9, 0)});
    s.dayFile(kDay, DayKind::Commercials, {s.record(21, 10, 0)});
    VirtualStation& v = s.start(at(9, 59, 55));
    QList<Engine::Start> completed;
    v.engine().onTexts = [&completed](const Engine::Start& c) { completed.append(c); };
    Streaming streaming(s.folder());
    audio::StreamingSettings settings;
    settings.breakTitles = true;
    streaming.apply(settings);
    // Replaces the onStart that Station::start set up, so the starts list is filled here as well
    // as the stream title.
    v.engine().onStart = [&](const Engine::Start& st) {
        s.starts.append(st);
        streaming.nowPlaying(st);
    };
    // 10:00:02 on the virtual clock: the 10:00 spot has started.
    v.run(7000);
    ASSERT_EQ(std::count_if(s.starts.cbegin(), s.starts.cend(),
                            [](const Engine::Start& st) { return st.kind == kCommercial; }),
              1);
    ASSERT_EQ(s.starts.constLast().kind, kCommercial);
    // The first start carries only the first 18 characters.
    EXPECT_EQ(s.starts.constLast().artist, customer.left(18));
    EXPECT_EQ(streaming.title(), customer.left(18) + QStringLiteral(" - Track 21"));

    // The test expects 0 from a flush of the play log within 10 s.
    EXPECT_EQ(v.engine().flushPlayLog(std::chrono::seconds(10)), 0);
    v.run(100); // the tick hands on what the log found
    // The song's 12-character artist fits within 18, so only the spot produces a completed start.
    ASSERT_EQ(completed.size(), 1) << "only the cut name is completed";
    const Engine::Start& whole = completed.first();
    EXPECT_EQ(whole.artist, customer);
    EXPECT_EQ(whole.title, QStringLiteral("Track 21"));
    EXPECT_EQ(whole.key, 21);
    EXPECT_EQ(whole.kind, kCommercial);
    // Same moment as the cut start, which is how the completion is matched to it.
    EXPECT_EQ(whole.at, s.starts.constLast().at);
    streaming.completeTexts(whole);
    EXPECT_EQ(streaming.title(), customer + QStringLiteral(" - Track 21"));

    // Another start's texts leave the title as it is.
    Engine::Start other = whole;
    other.key = 1;
    other.artist = QStringLiteral("Someone Else Entirely Here");
    // A completion for a start other than the current one must not change the title.
    streaming.completeTexts(other);
    EXPECT_EQ(streaming.title(), customer + QStringLiteral(" - Track 21"));
}

} // namespace
