// Opening the files the programs expect to be plain files (day files, the play history, the settings
// file and its lock, pictures). The kind of file is looked at before the open, and the open itself never
// waits (it is made non-blocking, and blocking again once the file is known to be a plain one): a FIFO, a
// device, a socket or a folder put where such a file belongs is treated as a file that cannot be read,
// never waited on, even when it is swapped in between the look and the open.
//
// Thread: any.
#pragma once

#include <QFile>
#include <QString>
#include <sys/types.h>

namespace veltra {

// The errno of a path that names something other than a regular file (beyond the system's numbers).
inline constexpr int kNotRegularFile = 100000;

// A descriptor of `path` opened with `flags` (O_CLOEXEC and O_NOCTTY are added) when it is a regular file,
// or, with O_CREAT, when it does not exist yet; -1 otherwise, with errno set to the system's reason or to
// kNotRegularFile. Symbolic links are followed.
int openRegularFile(const QString& path, int flags, mode_t mode = 0666);

// Opens `file` on `path` for reading through openRegularFile; false (with `error` set, when given) when
// it is missing, unreadable or not a regular file.
bool openRegularForReading(QFile& file, const QString& path, QString* error = nullptr);

// The system's text for an errno, or "it is not a regular file".
QString fileErrorText(int err);

// Replaces `path` with `bytes` as a file only its owner may read (mode 600 from its creation on, never
// readable by others even for a moment): written beside it, flushed, renamed over it, its folder flushed.
// Returns 0, or the errno of the step that failed (the old file is then left as it was).
int writeOwnerOnlyFile(const QString& path, const QByteArray& bytes);

} // namespace veltra
