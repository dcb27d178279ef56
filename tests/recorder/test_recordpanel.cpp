// The record panel's rules: the typing limits of its fields, `ButtonCondition` over the fields of the
// current row and its audio file (a file deleted while listed included), and the message table.
#include "common/libraryrow.h"
#include "recorder/core/messages.h"
#include "recorder/core/recordpanel.h"

#include <gtest/gtest.h>

using namespace veltra;
using namespace veltra::rec;

namespace {

// A limit of 0 means the field has no character cap, and the loop skips the typing checks for it;
// Title and title both get 25.
TEST(TypingLimits, EachFieldTakesAsManyCharactersAsSpecified) {
    const struct {
        const char* field;
        int limit;
    } cases[] = {{"Title", 25}, {"Artist", 15}, {"Diskos", 20}, {"Synueths", 30}, {"Stixoyrgos", 30},
                 {"title", 25}, {"Year", 0},    {"Bits", 0},    {"Kind", 0}};
    for (const auto& c : cases) {
        const QString field = QLatin1String(c.field);
        EXPECT_EQ(typingLimit(field), c.limit) << c.field;
        if (c.limit == 0) continue;
        const QString full(c.limit, QLatin1Char('x'));
        // Reaching the limit exactly is accepted and going one over is not, for example 14 to 15
        // characters passes for Artist and 15 to 16 fails.
        EXPECT_TRUE(typingAccepted(field, full.left(c.limit - 1), full)) << c.field;
        EXPECT_FALSE(typingAccepted(field, full, full + QLatin1Char('y'))) << c.field;
        // A longer text from an import stays whole and can be shortened, but not lengthened.
        const QString imported(c.limit + 3, QLatin1Char('i'));
        // For Title this is 28 characters: going to 27 is accepted and going to 29 is refused.
        EXPECT_TRUE(typingAccepted(field, imported, imported.left(imported.size() - 1))) << c.field;
        EXPECT_FALSE(typingAccepted(field, imported, imported + QLatin1Char('j'))) << c.field;
    }
}

// Start is fixed at 1000 ms and End at 5000 ms, so the marker positions below can be worked out.
LibraryRow row(const char* title, const char* kind, double year, double beats = 0, const char* file = "") {
    LibraryRow r;
    r.Title = QString::fromUtf8(title);
    r.Kind = QString::fromUtf8(kind);
    r.Year = year;
    r.Bits = beats;
    r.Filename = QString::fromUtf8(file);
    r.Start = 1000;
    r.End = 5000;
    return r;
}

// Each case tests one limit: Year 1701 to 2069 after rounding, Bits 0 to 300, and a non-empty
// Title and Kind with no leading space; every failing case here scores 2 and turns record and
// fromExt off.
TEST(ButtonCondition, ScoreOfTheRowEnablesRecordAndExtraction) {
    const struct {
        LibraryRow r;
        int score;
        bool record;
    } cases[] = {
        {row("Song", "Pop", 2069), 3, true},
        {row("Song", "Pop", 2070), 2, false},
        {row("Song", "Pop", 1700), 2, false},
        {row("Song", "Pop", 1701), 3, true},
        {row("Song", "Pop", 2069.4), 3, true}, // rounded
        {row("Song", "Pop", 2069.5), 2, false},
        {row("Song", "Pop", 1999, 300), 3, true},
        {row("Song", "Pop", 1999, 301), 2, false},
        {row("Song", "Pop", 1999, -1), 2, false},
        {row(" Song", "Pop", 1999), 2, false}, // a title that begins with a space
        {row("", "Pop", 1999), 2, false},
        {row("Song", "", 1999), 2, false},
        {row("Song", " Pop", 1999), 2, false},
        {row("Song", "Pop", 0), 2, false}, // an empty year counts as 0
        {row("\x1f"
             "Song",
             "Pop", 1999),
         3, true},
    };
    // No file exists and the probe returns an empty TrackFile, so only the row's fields can
    // matter.
    const auto nothing = [](const QString&) { return false; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.r.Title.toStdString() + " " + c.r.Kind.toStdString() + " " + std::to_string(c.r.Year) +
                     " " + std::to_string(c.r.Bits));
        EXPECT_EQ(audioScore(c.r), c.score);
        const ButtonDecision d = ButtonCondition(
            c.r, {}, [](const QString&) { return TrackFile{}; }, nothing);
        EXPECT_EQ(d.state.record, c.record);
        EXPECT_EQ(d.state.fromExt, c.record);
        EXPECT_FALSE(d.state.audio); // no file
        // Without a file the markers sit at the ends of the bar, 7 and 115, and the sample rate is
        // 0.
        EXPECT_EQ(d.state.startMarker, 7);
        EXPECT_EQ(d.state.endMarker, 115);
        EXPECT_EQ(d.state.sampleRate, 0);
    }
}

TEST(ButtonCondition, TheFileDecidesTheAudioButtons) {
    const QString file = QStringLiteral("/music/_pop/1.wav");
    // Each case sets whether the file and its tilde undo copy exist and what the probe reports,
    // and gives the expected audio, canUndo, fileKept and unchanged results.
    struct Case {
        const char* what;
        bool exists;
        TrackFile::Result result;
        bool undoCopy;
        bool audio, canUndo, fileKept, unchanged;
    } cases[] = {
        {"a playable file", true, TrackFile::Result::Playable, false, true, false, true, false},
        {"with its undo copy", true, TrackFile::Result::Playable, true, true, true, true, false},
        {"deleted from disk while listed", false, TrackFile::Result::Playable, true, false, false, true,
         false},
        {"of no length", true, TrackFile::Result::Empty, false, false, false, false, false},
        {"refused by the player", true, TrackFile::Result::Rejected, false, true, false, true, true},
    };
    // The earlier state is passed in so that a rejected file can leave it as it was.
    ButtonState before;
    before.audio = true; // what the panel showed for the row before
    before.sampleRate = 22050;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the listed file and the same path with a trailing tilde are ever reported as
        // present.
        const auto exists = [&](const QString& path) {
            return path == file ? c.exists : (path == file + QLatin1Char('~') && c.undoCopy);
        };
        const auto probe = [&](const QString& path) {
            EXPECT_EQ(path, file);
            TrackFile f;
            f.result = c.result;
            // Only a playable file has a length, 10400 ms, and that length sets the marker scale.
            f.lengthMs = c.result == TrackFile::Result::Playable ? 10400 : 0;
            f.channels = 1;
            f.sampleRate = 44100;
            f.format = QStringLiteral("PCM 44100 Hz 16 bit mono");
            return f;
        };
        LibraryRow r = row("Song", "Pop", 1999, 0, "/music/_pop/1.wav");
        const ButtonDecision d = ButtonCondition(r, before, probe, exists);
        EXPECT_TRUE(d.state.record); // the row is fit whatever its file
        EXPECT_EQ(d.state.audio, c.audio);
        EXPECT_EQ(d.state.canUndo, c.canUndo);
        EXPECT_EQ(d.fileKept, c.fileKept);
        EXPECT_EQ(d.unchanged, c.unchanged);
        if (c.unchanged) {
            EXPECT_EQ(d.state.sampleRate, 22050); // left as it was
        }
        if (c.result == TrackFile::Result::Playable && c.exists) {
            // Markers map milliseconds onto a 208-step bar starting at 7, in integer arithmetic:
            // 1000*208/10400 = 20 gives 27, and 5000*208/10400 = 100 gives 107.
            EXPECT_EQ(d.state.startMarker, 7 + 1000 * 208 / 10400);
            EXPECT_EQ(d.state.endMarker, 7 + 5000 * 208 / 10400);
            EXPECT_EQ(d.state.start, 1000);
            EXPECT_EQ(d.state.end, 5000);
            // The probe reports one channel, so stereo is off.
            EXPECT_FALSE(d.state.stereo);
            EXPECT_EQ(d.state.sampleRate, 44100);
            EXPECT_TRUE(d.state.runPastEnd);
        }
    }
    // A row that is not fit never opens its file.
    LibraryRow unfit = row("", "Pop", 1999, 0, "/music/_pop/1.wav");
    // The probe fails the test if it is called, and exists answers yes to every path, so only the
    // row's fitness can turn audio off.
    const ButtonDecision d = ButtonCondition(
        unfit, before,
        [](const QString&) -> TrackFile {
            ADD_FAILURE() << "probed";
            return {};
        },
        [](const QString&) { return true; });
    EXPECT_FALSE(d.state.record);
    EXPECT_FALSE(d.state.audio);
}

TEST(MessageTable, LinesByIndex) {
    const std::pair<int, const char*> lines[] = {
        {0, "Are you ready to start recording?"},
        {1, "Are you sure?"},
        {3, "Audio track will be deleted. Are you sure?"},
        {8, "I can't find audio track from external audio extractor"},
        {10, "Continue searching?"},
        {11, "End of search!"},
        {16, "The selected audio file cannot be played!"},
    };
    // The indexes are not consecutive, so only these lines are pinned; -1 and 17 fall outside the
    // table and give an empty string.
    for (const auto& [i, text] : lines)
        EXPECT_EQ(shelp(i), QLatin1String(text)) << i;
    EXPECT_EQ(shelp(-1), QString());
    EXPECT_EQ(shelp(17), QString());
}

} // namespace
