// `recorder --measure [--all] [--threads N]`: the loudness of every track of the library that has no
// measurement, or one that no longer holds (its cues, its file's name, size or time changed since), measured
// between its cues and kept in the library, for a library whose tracks came in before the recorder
// measured them; with --all every track is measured again. Tracks are measured on every processor at
// once (--threads N: on N).
//
// It prints a progress line on the error stream ("Measuring 12/340 FILE") and a summary on the output:
// the tracks measured, those whose measurement still held (--all measures them again), and each track
// that could not be measured with the reason (its file missing or unreadable; a stale measurement of it
// is removed). A run can be stopped (Ctrl+C, SIGTERM) and repeated: what was measured is kept.
//
// Exit codes, as the other commands: 0 when every track asked for has its measurement; 1 when a track
// could not be measured; 2 for a wrong command line; 3 when the library could not be opened or written.
//
// Thread: the main thread, after the application object exists.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace veltra::rec {

// `args`: the program's arguments without the program's name, from "--measure" on. The installation is
// the working directory.
int runMeasureCommand(const QStringList& args);

// The same for the installation at `installationFolder`, writing to `out` and `err`.
int runMeasureCommand(const QStringList& args, const QString& installationFolder, QTextStream& out,
                      QTextStream& err, bool progressOnOneLine = false);

} // namespace veltra::rec
