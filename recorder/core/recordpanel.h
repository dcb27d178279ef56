// The rules of the record panel: how much the operator can type into each field, and `ButtonCondition`,
// which decides from the current row and its audio file which record, cue, transport and processing
// buttons are enabled and what the panel's displays show.
// Thread: any (pure functions; the probe is called on the caller's thread).
#pragma once

#include "common/libraryrow.h"

#include <QString>
#include <functional>

namespace veltra::rec {

// Characters the operator can type into a field of the record panel (the field itself may hold more,
// from an import): Title 25, Artist 15, Diskos 20, Synueths and Stixoyrgos 30; 0 for a field without a
// typing limit of its own (Year and Bits take a number; Kind is chosen from the kinds).
int typingLimit(const QString& field);
// Whether typing may turn `before` into `after`: not when `after` is longer than the field's typing limit
// and longer than `before` (a longer text from an import is kept whole and can still be shortened).
bool typingAccepted(const QString& field, const QString& before, const QString& after);

// The score of step 2 of `ButtonCondition`: 1 for a title, 1 for a kind (neither empty nor beginning
// with a space), 1 for a year that rounds to 1701...2069, less 1 for beats that round below 0 or above 300.
int audioScore(const LibraryRow& row);
// A row is fit for audio (Record and the CD extraction may fill it) when its score is 3.
bool fitForAudio(const LibraryRow& row);

// What the preview player makes of a track's file.
struct TrackFile {
    enum class Result { Playable, Rejected, Empty };
    Result result = Result::Rejected; // Empty: the player opened it and reports a length of 0 or less
    qint64 lengthMs = 0;
    int channels = 0;
    int sampleRate = 0;
    QString format; // the file's format description ("Mpeg" for a file that is no WAV file)
};
using TrackProbe = std::function<TrackFile(const QString& path)>;

// The panel's buttons and displays as `ButtonCondition` leaves them.
struct ButtonState {
    bool record = false;     // `rec`
    bool fromExt = false;    // `FROMext`
    bool audio = false;      // the cue buttons, play, stop, the position bar, the step and processing buttons
    bool canUndo = false;    // `CANundo`
    bool runPastEnd = false; // set when the audio buttons are enabled
    int startMarker = 7;     // pixels
    int endMarker = 115;
    qint32 start = 0; // the working cues, from the row
    qint32 end = 0;
    qint64 lengthMs = 0;
    int sampleRate = 0; // the "Hz" display
    bool stereo = false;
    QString format; // the display under the counter
    bool operator==(const ButtonState&) const = default;
};

// What `ButtonCondition` decided, besides the buttons.
struct ButtonDecision {
    ButtonState state;
    bool fileKept = true;   // false: the file has no length and the row's Filename must be emptied
    bool unchanged = false; // the player rejected the file: only Record and FROMext changed
};

// `ButtonCondition` for `row` (not called while recording: the caller does nothing then). `previous` is
// what the panel showed before; a file the player rejects leaves it as it was apart from Record and
// FROMext. `exists` tells whether a path names an existing file (the undo copy is the file name + "~").
ButtonDecision ButtonCondition(const LibraryRow& row, const ButtonState& previous, const TrackProbe& probe,
                               const std::function<bool(const QString&)>& exists);

// The marker position of a cue: 7 + cue x 208 / length (integer arithmetic); 7 for a length of 0.
int markerPixel(qint64 cueMs, qint64 lengthMs);

} // namespace veltra::rec
