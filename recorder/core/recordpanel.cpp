/*
 * Holds the record panel's rules as free functions: typing limits per field, a row's audio score,
 * and ButtonCondition. ButtonCondition combines the row's fitness, the `exists` check and the
 * probe's view of the file into a ButtonDecision, and turns the row's cues into marker pixels with
 * markerPixel.
 */
#include "recorder/core/recordpanel.h"

#include <cmath>

namespace veltra::rec {

int typingLimit(const QString& field) {
    static const struct {
        const char* field;
        int limit;
    } kLimits[] = {{"Title", 25}, {"Artist", 15}, {"Diskos", 20}, {"Synueths", 30}, {"Stixoyrgos", 30}};
    // Field names match without regard to case, so "title" and "TITLE" both give 25; an unlisted
    // name falls through to 0.
    for (const auto& l : kLimits)
        if (field.compare(QLatin1String(l.field), Qt::CaseInsensitive) == 0) return l.limit;
    return 0;
}

bool typingAccepted(const QString& field, const QString& before, const QString& after) {
    const int limit = typingLimit(field);
    // An edit passes when there is no limit, when the result fits, or when it does not lengthen
    // the text. Example: Artist (15), before 20 characters, after 19 passes because it shrank;
    // after 21 fails.
    return limit <= 0 || after.size() <= limit || after.size() <= before.size();
}

namespace {
bool filled(const QString& s) {
    return !s.isEmpty() && !s.startsWith(QLatin1Char(' '));
}
// Rounded to a whole number as the database layer rounds (half away from zero).
double whole(double v) {
    return std::round(v);
}
} // namespace

int audioScore(const LibraryRow& row) {
    int score = 0;
    if (filled(row.Title)) ++score;
    if (filled(row.Kind)) ++score;
    // Year and Bits are rounded before the range tests, so 1700.6 rounds to 1701 and counts, while
    // 2069.5 rounds to 2070 and does not.
    const double year = whole(row.Year);
    if (year > 1700 && year < 2070) ++score;
    const double beats = whole(row.Bits);
    // Beats out of range take a point away, so a row with title, kind and year but beats of 301
    // scores 2 and is not fit.
    if (beats < 0 || beats > 300) --score;
    return score;
}

bool fitForAudio(const LibraryRow& row) {
    return audioScore(row) == 3;
}

int markerPixel(qint64 cueMs, qint64 lengthMs) {
    // A length of zero or less cannot be divided by, so the marker stays at the start position.
    if (lengthMs <= 0) return 7;
    // Example: cue 1000 ms in a 4000 ms file gives 7 + 1000 * 208 / 4000 = 7 + 52 = 59.
    return int(7 + cueMs * 208 / lengthMs);
}

ButtonDecision ButtonCondition(const LibraryRow& row, const ButtonState& previous, const TrackProbe& probe,
                               const std::function<bool(const QString&)>& exists) {
    ButtonDecision d;
    const bool fit = fitForAudio(row);
    // Only a fit row whose named file exists is probed; every other row falls to the end, where
    // Record and FROMext follow fitness and all other members keep their defaults.
    if (fit && !row.Filename.isEmpty() && exists(row.Filename)) {
        const TrackFile file = probe(row.Filename);
        // A rejected file keeps the previous display whole; only Record and FROMext are forced on.
        if (file.result == TrackFile::Result::Rejected) {
            d.unchanged = true;
            d.state = previous;
            d.state.record = d.state.fromExt = true;
            return d;
        }
        // A file with no length clears fileKept so the caller empties Filename; the state is the
        // defaults apart from Record and FROMext.
        if (file.result == TrackFile::Result::Empty || file.lengthMs <= 0) {
            d.fileKept = false;
            d.state.record = d.state.fromExt = true;
            return d;
        }
        ButtonState& s = d.state;
        s.record = s.fromExt = true;
        s.audio = true;
        s.runPastEnd = true;
        s.start = row.Start;
        s.end = row.End;
        s.lengthMs = file.lengthMs;
        s.startMarker = markerPixel(row.Start, file.lengthMs);
        s.endMarker = markerPixel(row.End, file.lengthMs);
        // Any channel count other than 1, including 0, is shown as stereo.
        s.stereo = file.channels != 1;
        s.sampleRate = file.sampleRate;
        s.format = file.format;
        // Undo is offered when the file name with "~" appended exists.
        s.canUndo = exists(row.Filename + QLatin1Char('~'));
        return d;
    }
    d.state.record = d.state.fromExt = fit;
    return d;
}

} // namespace veltra::rec
