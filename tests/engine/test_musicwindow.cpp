// The music window: zone loads at a minute and at start-up, and the choice of the next song.
#include "common/text.h"
#include "playout/engine/musicwindow.h"
#include "playout/engine/randomsource.h"

#include <gtest/gtest.h>
#include <memory>

using namespace veltra;
using namespace veltra::engine;

namespace {

// Builds a one-song record whose zone is the time of day as a fraction of a day: 07:00 gives 420 /
// 1440 ≈ 0.2917. With no artist given, each key gets its own artist, "Artist <key>", so songs
// never share one unless a test names the same artist twice.
ScheduleRecord rec(int key, int hh, int mm, quint8 next, const QString& artist = QString()) {
    ScheduleRecord r;
    r.key = key;
    r.zone = (hh * 60 + mm) / 1440.0;
    r.next = next;
    r.file = QStringLiteral("/music/%1.wav").arg(key);
    r.start = 0;
    r.end = 180000;
    r.line =
        displayLine(QStringLiteral("Song %1").arg(key),
                    artist.isEmpty() ? QStringLiteral("Artist %1").arg(key) : artist, QStringLiteral("Pop"));
    return r;
}

// Copies the records into entries in the given order, raising count by one for each. Callers keep
// each list within what entries can hold; the largest list in these tests has 300 records.
std::unique_ptr<DayArrays> arraysOf(const QList<ScheduleRecord>& records) {
    auto a = std::make_unique<DayArrays>();
    for (const ScheduleRecord& r : records)
        a->entries[std::size_t(a->count++)] = r;
    return a;
}

// Plays the window as the music step does: the song at the index, then the next choice.
QList<int> playOrder(MusicWindow& w, RandomSource& random, int songs) {
    // Reads the key at index before asking for the next choice, so the first key returned is the
    // song the load itself picked. Each pick gets a different second argument, 1000 + s.
    QList<int> keys;
    for (int s = 0; s < songs; ++s) {
        keys.append(w.slot[std::size_t(w.index)].key);
        w.MusicArrayNo(random, 1000 + s);
    }
    return keys;
}

// Always draws the same number: counts how often it was asked.
class FixedRandom final : public RandomSource {
  public:
    // Returns value % n, which always lies in [0, n), so FixedRandom(0) picks the first candidate
    // on every draw. draws lets a test count how many times the window asked.
    explicit FixedRandom(int value) : m_value(value) {}
    void seed(qint64) override {}
    int below(int n) override {
        ++draws;
        return m_value % n;
    }
    int draws = 0;

  private:
    int m_value;
};

} // namespace

// Only the three 07:00 records form the zone, because the 08:00 record starts another zone. So
// count is 3, and a sequential zone (next 0) plays 1, 2, 3 and then starts again at 1.
TEST(MusicWindow, SequentialEntriesWrapRound) {
    ClockSeededRandom random;
    MusicWindow w;
    const auto day = arraysOf({rec(1, 7, 0, 0), rec(2, 7, 0, 0), rec(3, 7, 0, 0), rec(4, 8, 0, 0)});
    ASSERT_TRUE(w.MUSICload(*day, QStringLiteral("07:00"), random, 0));
    EXPECT_EQ(w.count, 3);
    EXPECT_EQ(w.MB.size(), 3);
    EXPECT_EQ(playOrder(w, random, 7), (QList<int>{1, 2, 3, 1, 2, 3, 1}));
}

// Every group of four in twelve picks, once sorted, must be {1, 2, 3, 4}, so each song plays once
// per round. Since every key has its own artist, checking neighbouring keys also checks
// neighbouring artists.
TEST(MusicWindow, RandomEntriesPlayEachOnceBeforeAnyRepeats) {
    ClockSeededRandom random;
    MusicWindow w;
    const auto day = arraysOf({rec(1, 7, 0, 1), rec(2, 7, 0, 1), rec(3, 7, 0, 1), rec(4, 7, 0, 1)});
    ASSERT_TRUE(w.MUSICload(*day, QStringLiteral("07:00"), random, 0));
    // The load already drew the first song.
    QList<int> order = playOrder(w, random, 12);
    for (int round = 0; round < 3; ++round) {
        QList<int> four = order.mid(round * 4, 4);
        std::sort(four.begin(), four.end());
        EXPECT_EQ(four, (QList<int>{1, 2, 3, 4})) << "round " << round;
    }
    for (int i = 1; i < order.size(); ++i)
        EXPECT_NE(order[i], order[i - 1]) << "no artist twice in a row";
}

// Both songs share the artist "Same". With the draw fixed at 0, the load draws once, because
// lastArtist starts empty. After that, every draw finds the last artist again, so the next choice
// keeps drawing until its limit of kMaxArtistDraws + 1.
TEST(MusicWindow, OnlyTheLastArtistLeftTakesThe1002ndDraw) {
    FixedRandom random(0);
    MusicWindow w;
    const auto day =
        arraysOf({rec(1, 7, 0, 1, QStringLiteral("Same")), rec(2, 7, 0, 1, QStringLiteral("Same"))});
    ASSERT_TRUE(w.MUSICload(*day, QStringLiteral("07:00"), random, 0));
    EXPECT_EQ(random.draws, 1); // the last artist was empty
    // The artist is stored padded or cut to 18 characters.
    EXPECT_EQ(w.lastArtist, padOrCut(QStringLiteral("Same"), 18));
    random.draws = 0;
    w.MusicArrayNo(random, 1);
    EXPECT_EQ(random.draws, kMaxArtistDraws + 1);
}

// 300 records share the 09:00 zone. A load at the minute takes 251, so slot 250 holds key 251.
TEST(MusicWindow, ZoneLoadsTakeAtMost251AtAMinuteAnd250AtStartUp) {
    ClockSeededRandom random;
    QList<ScheduleRecord> zone;
    for (int k = 1; k <= 300; ++k)
        zone.append(rec(k, 9, 0, 0));
    const auto day = arraysOf(zone);

    MusicWindow atMinute;
    ASSERT_TRUE(atMinute.MUSICload(*day, QStringLiteral("09:00"), random, 0));
    EXPECT_EQ(atMinute.count, 251);
    EXPECT_EQ(atMinute.MB.size(), 251);
    EXPECT_EQ(atMinute.slot[250].key, 251);

    MusicWindow atStart;
    // 9 * 3600000 + 5 is 5 ms past 09:00. The start-up load counts 250 songs but keeps writing
    // into slot 250, so that slot ends up holding key 300.
    ASSERT_TRUE(atStart.ANAG(zone, 9 * 3600000 + 5, random, 0));
    EXPECT_EQ(atStart.count, 250);
    EXPECT_EQ(atStart.slot[250].key, 300); // later songs overwrite the last slot
}

// The time is passed in ms of the day as (hh * 60 + mm) * 60000. For example, 08:29 is 509
// minutes: the 07:00 zone has begun and the 08:30 zone has not, so only key 3 loads.
TEST(MusicWindow, StartUpLoadChoosesTheZoneThatHasBegunLast) {
    const QList<ScheduleRecord> records = {rec(1, 6, 0, 0), rec(2, 6, 0, 0), rec(3, 7, 0, 0),
                                           rec(4, 8, 30, 0)};
    struct Case {
        const char* name;
        int hh, mm;
        QList<int> keys;
    };
    const Case cases[] = {
        {"before the first zone: the first zone", 5, 0, {1, 2}},
        {"at a zone's minute", 7, 0, {3}},
        {"between zones: the last begun", 8, 29, {3}},
        {"after the last zone", 23, 59, {4}},
    };
    for (const Case& c : cases) {
        ClockSeededRandom random;
        MusicWindow w;
        ASSERT_TRUE(w.ANAG(records, (c.hh * 60 + c.mm) * 60000, random, 0)) << c.name;
        QList<int> keys;
        for (int i = 0; i < w.count; ++i)
            keys.append(w.slot[std::size_t(i)].key);
        EXPECT_EQ(keys, c.keys) << c.name;
        EXPECT_EQ(w.index, 0) << c.name;
    }
    // A start-up load with no records returns false and leaves the window unloaded.
    ClockSeededRandom random;
    MusicWindow empty;
    EXPECT_FALSE(empty.ANAG({}, 0, random, 0));
    EXPECT_FALSE(empty.loaded());
}

TEST(MusicWindow, AMinuteWithoutAZoneLeavesTheWindowAndANewZoneRestarts) {
    ClockSeededRandom random;
    MusicWindow w;
    const auto day =
        arraysOf({rec(1, 7, 0, 0), rec(2, 7, 0, 0), rec(3, 7, 0, 0), rec(7, 8, 0, 0), rec(8, 8, 0, 0)});
    // The window starts on the 07:00 zone of three songs.
    ASSERT_TRUE(w.MUSICload(*day, QStringLiteral("07:00"), random, 0));
    w.MusicArrayNo(random, 1); // song 1 started; next is 2
    // 07:01 begins no zone, so the load returns false and leaves index and count as the first load
    // set them.
    EXPECT_FALSE(w.MUSICload(*day, QStringLiteral("07:01"), random, 2));
    EXPECT_EQ(w.index, 1);
    EXPECT_EQ(w.count, 3);
    // A new zone replaces the window: its two songs start at index 0, and the old zone's third
    // slot is emptied.
    ASSERT_TRUE(w.MUSICload(*day, QStringLiteral("08:00"), random, 3));
    EXPECT_EQ(w.count, 2);
    EXPECT_EQ(w.index, 0);
    EXPECT_EQ(w.slot[2].file, QString()); // the old zone's slots are cleared
    EXPECT_EQ(playOrder(w, random, 3), (QList<int>{7, 8, 7}));
}

TEST(MusicWindow, ClickedRowIsTheNextSong) {
    ClockSeededRandom random;
    MusicWindow w;
    QList<ScheduleRecord> zone;
    for (int k = 1; k <= 8; ++k)
        zone.append(rec(k, 7, 0, 0));
    ASSERT_TRUE(w.MUSICload(*arraysOf(zone), QStringLiteral("07:00"), random, 0));
    // Rows count from zero, so clicking row 5 makes slot 5, which holds key 6, the next song.
    w.MBClick(5);
    EXPECT_EQ(w.slot[std::size_t(w.index)].key, 6);
    // With eight rows the last row is 7, so row 8 is out of range and index stays at 5.
    w.MBClick(8); // no such row
    EXPECT_EQ(w.index, 5);
}
