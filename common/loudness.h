// A track's loudness as the library keeps it: the EBU R 128 figures of the part of the track between its
// cues, with what it was measured on (the cues, the file's name, size and time of change), so that a
// measurement that no longer fits its track is known as such. The measuring itself is in the audio layer
// (audio/loudnessmeter.h); this layer only stores and compares.
// Thread: any (plain values; loudnessIsCurrent() reads the file's metadata).
#pragma once

#include "common/libraryrow.h"

#include <QString>
#include <QtGlobal>

namespace veltra {

struct LoudnessFigures {   // EBU R 128 figures of the part of a track between its cues
    double integrated = 0; // LUFS; -infinity for silence (nothing above the gate)
    double range = 0;      // LU
    double truePeak = 0;   // dBTP, the highest of the channels; -infinity for silence
};

struct TrackLoudness { // one row of the library's table `loudness`, keyed by the track's Aa
    LoudnessFigures figures;
    qint32 Start = 0, End = 0; // the cues it was measured between (ms)
    QString Filename;          // the file it was measured on
    qint64 fileSize = -1;      // and that file's size and time of last change (ms since the epoch)
    qint64 fileModified = 0;
};

// The size and time of last change (ms since the epoch) of a file as a measurement records them; false
// when the file is gone or is no regular file.
bool loudnessFileIdentity(const QString& file, qint64* size, qint64* modified);

// True when `m` still holds for `row`: same cues, same file name, and the file's size and time of change as
// stored (reads the file's metadata; false when the file is gone).
bool loudnessIsCurrent(const TrackLoudness& m, const LibraryRow& row);

// The integrated loudness as the windows show it: "-18.3" (one decimal, LUFS), "-inf" for silence.
QString loudnessText(double lufs);

} // namespace veltra
