// The cue editor's rules with a stand-in player (the real preview player is tested in tests/audio and
// through the sound server in tests/recorder_processing): steps, refusals, the run-past-end flag, the
// real-time buttons, clicks into the bar, and every change stored at once, the cues within the file and
// End never before Start.
#include "recorder/core/cueeditor.h"

#include <gtest/gtest.h>
#include <vector>

using namespace veltra::rec;

namespace {

class FakePlayer : public PreviewTransport {
  public:
    bool play() override {
        playing = true;
        ++starts;
        return !failing;
    }
    void stop() override { playing = false; }
    bool isPlaying() const override { return playing; }
    qint64 positionMs() const override { return position; }
    void setPositionMs(qint64 ms) override { position = ms; }

    bool playing = false;
    bool failing = false;
    int starts = 0;
    qint64 position = 0;
};

// cues is declared after player and stored, so both exist when CueEditor is built with them.
// stored receives every (Start, End) pair the editor hands to its store callback.
struct Fixture {
    FakePlayer player;
    std::vector<std::pair<qint32, qint32>> stored;
    CueEditor cues{player, [this](qint32 s, qint32 e) { stored.emplace_back(s, e); }};
};

// Each tag is a button number passed to press in order. wantPosition is checked only when
// wantPlaying is true.
struct PressCase {
    const char* name;
    qint32 start, end;
    int step;
    std::vector<int> tags;
    qint32 wantStart, wantEnd;
    bool wantPlaying;
    qint64 wantPosition;
};

TEST(CueEditor, ButtonsStepWithinTheFileAndRefuseAtTheirLimits) {
    // The tags used are 4/5 for Start back/forward and 6/7 for End back/forward. 8 and 9 reset
    // Start to 0 and End to L. 0 sets the step to 10. In "start forward", 1000 plus two steps of
    // 50 gives 1100, and the preview plays from there.
    const std::vector<PressCase> cases = {
        {"start rewind stops at 0", 50, 5000, 100, {4}, 0, 5000, true, 0},
        {"then does nothing", 50, 5000, 100, {4, 4}, 0, 5000, false, 0},
        {"start forward stops at End", 4950, 5000, 100, {5}, 5000, 5000, true, 5000},
        {"start forward refused at End", 5000, 5000, 100, {5}, 5000, 5000, false, 0},
        {"end rewind stops at Start", 1000, 1050, 100, {6}, 1000, 1000, true, 1000},
        {"start forward", 1000, 5000, 50, {5, 5}, 1100, 5000, true, 1100},
        {"start forward refused at L", 10000, 10000, 100, {5}, 10000, 10000, false, 0},
        {"end rewind", 1000, 5000, 200, {6}, 1000, 4800, true, 4800},
        {"end rewind refused at Start", 1000, 1000, 100, {6}, 1000, 1000, false, 0},
        {"end forward refused at L", 0, 10000, 100, {7}, 0, 10000, false, 0},
        {"end forward", 0, 9800, 100, {7}, 0, 9900, true, 9900},
        {"end forward stops at L", 0, 9950, 100, {7}, 0, 10000, true, 10000},
        {"reset start", 700, 5000, 100, {8}, 0, 5000, false, 0},
        {"reset end", 700, 5000, 100, {9}, 700, 10000, false, 0},
        {"step 10 then start forward", 0, 5000, 100, {0, 5}, 10, 5000, true, 10},
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // The third argument is the file's length L, which the cases use as the upper limit.
        f.cues.load(c.start, c.end, 10000);
        f.cues.setStep(c.step);
        for (int tag : c.tags)
            f.cues.press(tag);
        EXPECT_EQ(f.cues.start(), c.wantStart);
        EXPECT_EQ(f.cues.end(), c.wantEnd);
        EXPECT_EQ(f.player.playing, c.wantPlaying);
        if (c.wantPlaying) {
            EXPECT_EQ(f.player.position, c.wantPosition);
        }
        // Every press stores both cues, refused or not.
        ASSERT_EQ(f.stored.size(), c.tags.size());
        EXPECT_EQ(f.stored.back(), std::make_pair(c.wantStart, c.wantEnd));
    }
}

// End rewind moves End from 5000 to 4900 and sets the run-past-end flag. tick then ignores a
// position of 6000. play clears the flag and starts from Start (0). After that, tick stops the
// preview once the position reaches End (4900), and not at 4899.
TEST(CueEditor, TheRunPastEndFlagDecidesWhetherTheTimerStopsAtEnd) {
    Fixture f;
    f.cues.load(0, 5000, 10000);
    // After end rewind the preview plays on past the new end.
    f.cues.press(6);
    f.player.position = 6000;
    EXPECT_FALSE(f.cues.tick());
    EXPECT_TRUE(f.player.playing);
    // After Play it stops at End.
    f.cues.play();
    EXPECT_EQ(f.player.position, 0);
    f.player.position = 4899;
    EXPECT_FALSE(f.cues.tick());
    f.player.position = 4900;
    EXPECT_TRUE(f.cues.tick());
    EXPECT_FALSE(f.player.playing);
    EXPECT_EQ(f.player.position, 4900) << "Stop keeps the position";
}

// Button 10 sets Start, and button 11 sets End, to the position less 200 ms. End is held at or
// above Start: 100−200 gives 1300, which is Start. Start is held at or above 0: 150−200 gives 0.
TEST(CueEditor, RealTimeButtonsTakeThePositionLess200AndLeaveThePreviewPlaying) {
    Fixture f;
    f.cues.load(0, 8000, 10000);
    f.cues.play();
    f.player.position = 1500;
    f.cues.press(10);
    EXPECT_EQ(f.cues.start(), 1300);
    EXPECT_TRUE(f.player.playing);
    EXPECT_FALSE(f.cues.runPastEnd());
    f.player.position = 100; // End before Start would cross it: it stops at Start
    f.cues.press(11);
    EXPECT_EQ(f.cues.end(), 1300);
    EXPECT_TRUE(f.cues.runPastEnd());
    f.player.position = 150; // within the first 200 ms: never negative
    f.cues.press(10);
    EXPECT_EQ(f.cues.start(), 0);
    EXPECT_EQ(f.stored.back(), std::make_pair(qint32(0), qint32(1300)));
}

// The x coordinate maps to x × L / 212 ms and is then held between Start and End. x = 212 gives
// 10000, held to 8000. x = 0 gives 0, held to 1000.
TEST(CueEditor, AClickIntoTheBarPlaysFromThereHeldWithinTheCues) {
    Fixture f;
    f.cues.load(1000, 8000, 10000);
    f.cues.clickBar(106); // 106 x 10000 / 212 = 5000
    EXPECT_EQ(f.player.position, 5000);
    EXPECT_TRUE(f.player.playing);
    f.cues.clickBar(212);
    EXPECT_EQ(f.player.position, 8000) << "the far right lands at End";
    f.cues.clickBar(0);
    EXPECT_EQ(f.player.position, 1000);
    EXPECT_TRUE(f.stored.empty()) << "a click changes no cue";
}

// Markers sit at 7 + ms × 208 / L pixels. Start 2500 gives 59, and position 5000 gives 111. The
// progress width is the distance between these two, 52.
TEST(CueEditor, MarkersProgressAndCounter) {
    Fixture f;
    f.cues.load(2500, 7500, 10000);
    EXPECT_EQ(f.cues.startMarker(), 7 + 2500 * 208 / 10000);
    EXPECT_EQ(f.cues.endMarker(), 7 + 7500 * 208 / 10000);
    EXPECT_EQ(f.cues.progressWidth(), 0);
    f.cues.play();
    f.player.position = 5000;
    EXPECT_EQ(f.cues.progressWidth(), (7 + 104) - (7 + 52));
    EXPECT_EQ(counterText(0), QStringLiteral("00:00.0"));
    EXPECT_EQ(counterText(61234), QStringLiteral("01:01.2"));
    EXPECT_EQ(counterText(3600000 + 5000), QStringLiteral("00:05.0")) << "hours are not shown";
    f.player.failing = true;
    EXPECT_FALSE(f.cues.play());
}

// These cases fix the detection boundary at each sensitivity. Sensitivity 10 needs 6 %, 99 needs
// 50 %, and 1 needs 1 %. inputPercent reaches 6 % at exactly 1967.
TEST(CueEditor, SignalRuleAtTheEndsOfTheSensitivity) {
    struct Case {
        int sensitivity, percent;
        bool detected;
    };
    for (const Case& c : {Case{10, 5, false}, Case{10, 6, true}, Case{99, 49, false}, Case{99, 50, true},
                          Case{1, 0, false}, Case{1, 1, true}}) {
        SCOPED_TRACE(std::to_string(c.sensitivity) + " " + std::to_string(c.percent));
        EXPECT_EQ(signalDetected(c.sensitivity, c.percent), c.detected);
    }
    EXPECT_EQ(inputPercent(32768), 100);
    EXPECT_EQ(inputPercent(1966), 5); // 6 % needs 1967
    EXPECT_EQ(inputPercent(1967), 6);
    EXPECT_EQ(outputPercent(255), 100);
}

} // namespace
