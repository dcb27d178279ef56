// The one lock over the schedule files of an installation's data folder (the day files, the undo and
// backup copies, the copy files and the wizard's pool), and the locked, atomic rewrite of one of them.
//
// Every program that rewrites these files (playout's program editor and wizard, veltra-program, the
// recorder's schedule upkeep) holds the lock from the read of a file to the rename of its new contents,
// so that no program's change is lost under another's: the second one reads what the first one wrote.
// The lock is an advisory lock on the file "schedule.lock" of the data folder; it is released by the
// kernel when its holder dies, so a crash never leaves it taken. Readers (the playout engine's day
// arrays, history, printing) take no lock: a rewrite is a rename, so they see the old or the new file.
//
// Thread: any; one lock object per holder. A program that already holds the lock must not take it again
// (the second take waits for the first one's release and fails when its wait runs out).
#pragma once

#include "common/recordfile.h"
#include "common/schedule.h"

#include <QList>
#include <QString>
#include <chrono>
#include <functional>

namespace veltra {

// The lock could not be had: another program kept it longer than the wait. what() says so.
class ScheduleBusy : public RecordFileError {
  public:
    using RecordFileError::RecordFileError;
};

inline constexpr std::chrono::milliseconds kScheduleLockWait{10000};

class ScheduleLock {
  public:
    // Takes the lock of `dataFolder` (creating the folder and the lock file when missing), waiting up to
    // `wait`. Throws ScheduleBusy when the wait runs out, RecordFileError when the lock file cannot be made.
    // `whileWaiting`, when given, is called between the tries (a few times in every 50 ms) while another
    // holder keeps the lock: a program with a window lets its timers and painting go on there.
    explicit ScheduleLock(const QString& dataFolder, std::chrono::milliseconds wait = kScheduleLockWait,
                          const std::function<void()>& whileWaiting = {});
    ~ScheduleLock(); // releases it
    ScheduleLock(const ScheduleLock&) = delete;
    ScheduleLock& operator=(const ScheduleLock&) = delete;

    static QString lockPath(const QString& dataFolder); // dataFolder + "/schedule.lock"

  private:
    int m_fd = -1;
};

// Under the lock of the file's folder: reads the whole records of the day-format file at `path` (a missing
// file reads as empty; a record cut short at the end is dropped), lets `edit` change them, and, when it
// returns true, writes them back atomically (temporary file, flush, rename). Returns the records as they
// now stand. An exception from `edit` leaves the file untouched and passes through. Throws ScheduleBusy,
// or RecordFileError when the file exists but cannot be read, or cannot be written.
QList<ScheduleRecord> rewriteScheduleFile(const QString& path,
                                          const std::function<bool(QList<ScheduleRecord>& records)>& edit,
                                          std::chrono::milliseconds wait = kScheduleLockWait);
// The same for a caller that holds the lock of the file's folder already.
QList<ScheduleRecord> rewriteScheduleFileLocked(const QString& path,
                                                const std::function<bool(QList<ScheduleRecord>& records)>& edit);

// Under the lock of the file's folder: removes the schedule file at `path` (nothing when it is missing).
// Throws ScheduleBusy, or RecordFileError when it exists and cannot be removed.
void removeScheduleFile(const QString& path, std::chrono::milliseconds wait = kScheduleLockWait);

// The same for a caller that holds the lock of the file's folder already.
void removeScheduleFileLocked(const QString& path);

// Removals on purpose. A program that plays today's programs must tell a day file that was removed on
// purpose (the program deleted, an undo back to an empty program: nothing of it may play any more) from one
// that is missing because of a fault (it keeps what it had loaded). Every removal through the two functions
// above leaves a mark in the folder's file "schedule.removed": one line "<ms since the epoch> <file name>"
// per removal, the newest last, at most kRemovalMarks lines, rewritten atomically under the lock.
inline constexpr int kRemovalMarks = 64;
QString removalMarksPath(const QString& dataFolder); // dataFolder + "/schedule.removed"

// Whether the file at `path` was removed on purpose at or after `sinceMs` (ms since the epoch, for example
// the time of change of the file as it was last seen). Reads the marks without the lock (they are replaced
// by a rename); a mark file that cannot be read counts as no mark.
bool removedOnPurpose(const QString& path, qint64 sinceMs);

} // namespace veltra
