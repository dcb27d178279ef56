// Keeping the schedule files of `playout` in step with the library: deleting tracks (deleteALL) removes
// their entries from every schedule file, and at the recorder's Exit (updateALL) the entries of changed
// tracks (their title marked with code 31) are refreshed in the files of today and later dates.
//
// Every schedule file is rewritten only through rewriteScheduleFile (common/schedulelock.h): under the one
// lock of the data folder and by an atomic rename, so that an operator's edit in playout made at the same
// time is never lost under the upkeep's, nor the other way round, and a crash leaves the old or the new
// file. A deletion removes the entries of every deleted track, however many were selected (the recorder
// this follows noted only the first 200 keys and left the entries of the others in the schedules).
//
// Thread: the thread that owns the LibraryDatabase.
#pragma once

#include "common/installation.h"
#include "common/library.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace veltra::rec {

// (done, total) while the upkeep runs.
using UpkeepProgress = std::function<void(int done, int total)>;

// The schedule files of a data folder in name order: "*.mus", "*.spt", "*.tmp", "*.kvr" and names without
// an extension, leaving out the lock file and the temporary files of an atomic rewrite ("X.mus.tmp").
QStringList scheduleFiles(const QString& dataFolder);

// The date of a schedule file's name (`DCext`): every "S" read as "/", the last four characters dropped,
// the rest a date in the installation's short date format; `today` when it is no date.
QDate DCext(const Installation& installation, const QString& fileName, const QDate& today);

struct DeleteResult {
    int rowsRemoved = 0;
    int entriesRemoved = 0;        // schedule entries of the deleted tracks
    QStringList filesRewritten;    // schedule files that held some
    QStringList audioFilesDeleted; // with deleteAudio
    QStringList audioFilesKept;    // named by a deleted track but still named by a remaining row
    QStringList failures;          // schedule or audio files that could not be changed, with the reason
};

// Removes the rows of `keys` from the library, then the entries of those keys from every schedule file
// whatever its date, and, with `deleteAudio`, the audio files of the deleted tracks (their library file
// and the files their entries name) unless a remaining library row still names the file. A schedule
// file that cannot be rewritten (held by another program too long, unwritable) is left as it was and
// listed in `failures`; the others are still done, and then no audio file is deleted (the entries left
// in that file would play them). Throws LibraryError when the rows cannot be removed
// (then no schedule file has been touched).
DeleteResult deleteALL(LibraryDatabase& library, const Installation& installation, const QList<qint32>& keys,
                       bool deleteAudio, const UpkeepProgress& progress = {});

struct UpdateResult {
    int marked = 0; // tracks that carried the change mark
    int entriesRefreshed = 0;
    QStringList filesRewritten;
    QStringList failures;      // schedule files left as they were, with the reason
    bool marksRemoved = false; // false when a failure keeps the marks for the next Exit
};

// The refresh at Exit: in every schedule file dated `today` or later (a name that is no date counts as
// today), each entry of a marked track gets the track's file, cues and display line; then the marks are
// removed. Files of past dates are never touched. When a file could not be refreshed the marks stay, so
// that the next Exit tries again. Throws LibraryError when the library cannot be read or written.
UpdateResult updateALL(LibraryDatabase& library, const Installation& installation, const QDate& today,
                       const UpkeepProgress& progress = {});

} // namespace veltra::rec
