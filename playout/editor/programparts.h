// What the parts of the program editor's model share inside the model: the names of its working files,
// the reading of a program under the lock, the comparison of two programs as their files hold them, and the
// tick paused for the life of a change.
//
// Thread: that of the model.
#pragma once

#include "playout/editor/programmodel.h"

namespace veltra::editor {

extern const QString kUndoName;   // undo.tmp: the undo copy
extern const QString kBackupName; // backup.kvr: the copy a change is rebuilt from

// The records of a schedule file, read while the caller holds the lock: a missing file reads as empty.
QList<ScheduleRecord> readProgram(const QString& path);

// Whether two lists hold the same records as a file holds them (a zone that is no number compares equal
// to itself).
bool sameRecords(const QList<ScheduleRecord>& a, const QList<ScheduleRecord>& b);

struct ProgramModel::Pause {
    EditorHost& host;
    explicit Pause(EditorHost& h) : host(h) { host.SETenv(false); }
    ~Pause() {
        try {
            host.SETenv(true);
        } catch (...) { // resuming must not end the program; the host reports its own failures
        }
    }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;
};

} // namespace veltra::editor
