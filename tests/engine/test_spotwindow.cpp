// The commercials window: the break load with its release button, picture and wait flag.
#include "common/text.h"
#include "playout/engine/spotwindow.h"

#include <gtest/gtest.h>
#include <memory>

using namespace veltra;
using namespace veltra::engine;

namespace {

// Builds a day of n commercials keyed 1 to n, all at the same time of day stored as a fraction of
// the day: 12:00 gives 720 / 1440 = 0.5.
std::unique_ptr<DayArrays> breaks(int n, int hh, int mm) {
    auto a = std::make_unique<DayArrays>();
    for (int k = 1; k <= n; ++k) {
        // count is advanced as each record is filled, so it ends equal to n.
        ScheduleRecord& r = a->entries[std::size_t(a->count++)];
        r.key = k;
        r.zone = (hh * 60 + mm) / 1440.0;
        r.file = QStringLiteral("/spots/%1.wav").arg(k);
        r.end = 30000;
        r.line =
            displayLine(QStringLiteral("Spot %1").arg(k), QStringLiteral("Customer"), QStringLiteral("Spot"));
    }
    return a;
}

} // namespace

// Each case loads the same three-commercial break at 12:00 into a fresh window; the table expects
// the wait flag only when the song is not faded at once and music plays, and the release button
// with its picture only in manual mode.
TEST(SpotWindow, BreakLoadByModeAndMusic) {
    struct Case {
        const char* name;
        bool manual, MUstop, musicPlaying;
        bool wantWait, wantSBu;
        Banner wantBanner;
    };
    const Case cases[] = {
        {"automatic, music faded at once", false, true, true, false, false, Banner::Logo},
        {"automatic, waits for the song", false, false, true, true, false, Banner::Logo},
        {"automatic, no song to wait for", false, false, false, false, false, Banner::Logo},
        {"manual: release button and picture", true, true, true, false, true, Banner::CommercialsTime},
        {"manual, waits for the song too", true, false, true, true, true, Banner::CommercialsTime},
    };
    const auto day = breaks(3, 12, 0);
    for (const Case& c : cases) {
        SpotWindow w;
        // Index and release flag are set beforehand so the checks show that the load resets both.
        w.index = 2;
        w.manualStart = true; // a release from before the load does not count
        ASSERT_TRUE(w.SPOTload(*day, QStringLiteral("12:00"), c.manual, c.MUstop, c.musicPlaying)) << c.name;
        EXPECT_TRUE(w.loaded());
        EXPECT_EQ(w.index, 0) << c.name;
        EXPECT_FALSE(w.manualStart) << c.name;
        EXPECT_EQ(w.waitForSong, c.wantWait) << c.name;
        EXPECT_EQ(w.SBuEnabled, c.wantSBu) << c.name;
        EXPECT_EQ(w.banner, c.wantBanner) << c.name;
        EXPECT_EQ(w.SB.size(), 3);
        EXPECT_EQ(w.slot[3].key, 0) << "end marker after the last commercial";
        EXPECT_TRUE(w.slot[3].file.isEmpty());
    }
}

TEST(SpotWindow, OtherMinutesLoadNothingAndAHugeBreakKeeps251) {
    SpotWindow w;
    // 11:59 is not the break's minute, so the load refuses and leaves the window empty.
    EXPECT_FALSE(w.SPOTload(*breaks(3, 12, 0), QStringLiteral("11:59"), false, true, false));
    EXPECT_FALSE(w.loaded());
    // 300 commercials at 00:01 (zone 1 / 1440): slots 0 to 249 take keys 1 to 250, keys 251 to 300
    // all land in slot 250, so 300 is last there and the list holds 251 entries.
    ASSERT_TRUE(w.SPOTload(*breaks(300, 0, 1), QStringLiteral("00:01"), false, true, false));
    EXPECT_EQ(w.slot[249].key, 250);
    EXPECT_EQ(w.slot[250].key, 300); // later ones overwrite the last slot
    EXPECT_EQ(w.SB.size(), 251);
}

TEST(SpotWindow, ReleaseAndReset) {
    SpotWindow w;
    ASSERT_TRUE(w.SPOTload(*breaks(2, 12, 0), QStringLiteral("12:00"), true, true, false));
    w.MANUALspot();
    EXPECT_TRUE(w.manualStart);
    EXPECT_FALSE(w.SBuEnabled);
    EXPECT_EQ(w.banner, Banner::Logo);
    w.SBClick(1);
    EXPECT_EQ(w.index, 1);
    w.waitForSong = true;
    w.banner = Banner::LastCommercial;
    w.ResetSDATA();
    EXPECT_FALSE(w.loaded());
    EXPECT_FALSE(w.manualStart);
    EXPECT_EQ(w.banner, Banner::Logo);
    EXPECT_TRUE(w.SB.isEmpty());
    EXPECT_EQ(w.index, 1);      // kept
    EXPECT_TRUE(w.waitForSong); // kept
}
