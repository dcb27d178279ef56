// Measuring the loudness of library tracks and keeping it in the library (the table `loudness`): after an
// import, for `recorder --measure`, and behind the recorder window whenever a track's cues or file change.
// The tracks are decoded and measured on several threads at once; the library is read and written only
// on the calling thread (its connection belongs to it), the results stored a group at a time.
// Thread: the thread that owns `library`.
#pragma once

#include "common/library.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

namespace veltra::rec {

struct MeasureOptions {
    bool force = false; // measure again a track whose stored measurement still holds
    int threads = 0;    // tracks measured at once; 0: one per processor
    // After each track (measured, failed, or found current): how many of how many, and its file.
    std::function<void(int done, int total, const QString& file)> progress;
    std::function<void(qint32 aa)> stored;   // a track's measurement was stored or removed
    const std::atomic<bool>* stop = nullptr; // true: the measuring ends soon, what is done is kept
};

struct MeasureOutcome {
    int measured = 0;     // measurements stored
    int current = 0;      // tracks whose stored measurement still held (not measured again)
    int gone = 0;         // keys without a row (removed meanwhile)
    QStringList failures; // "FILE: why", one per track that could not be measured
    bool stopped = false; // ended by `stop` before every track was done
    QString libraryError; // not empty: the library could not be read or written, and the measuring ended
};

// Measures the tracks of `keys` between their cues. A track whose measurement no longer holds and that
// cannot be measured (its file gone or unreadable) loses the stored one, so that no figure of another
// sound stays with it.
MeasureOutcome measureTracks(LibraryDatabase& library, const std::vector<qint32>& keys,
                             const MeasureOptions& options = {});

} // namespace veltra::rec
