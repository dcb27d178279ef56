// `recorder --import FOLDER [--kind KIND] [--recursive]`: the insertion of a whole folder of audio files
// into the library without a window, one appended row per file, as the hard-disk browser's insertion
// fills a new track (texts from the ID3v1 tag in the station's code page, or from the file's name).
//
// It prints a progress line on the error stream and a summary on the output: the files imported, the
// files skipped with the reason of each (not audio, cannot be decoded, a broken tag, a name that is not
// UTF-8 or holds characters outside the station's code page, which the programs' day files cannot hold,
// the recorder's own undo copies "NAME~" and working files "NAME.~"), and the files already in the
// library by their file name (left as they are, so a run can be repeated). Every file of the folder is
// counted in the summary. Names are shown with control characters and bytes that are not UTF-8 as \xNN;
// titles taken from tags and names carry no control character. A folder on a file system of the
// kernel's own (/proc, /sys) is refused, and a recursive walk does not enter one. One file's
// trouble never stops the run. A library that cannot be written (a full disk) stops it with a message
// that says so; the rows are written in transactions, so no half row is ever left behind. The imported
// tracks' loudness is then measured (on every processor) and kept in the library; the summary says how
// many were measured and why any could not be (which does not change the exit code).
//
// Exit codes: 0 when a file was imported or every audio file was already in the library; 1 when nothing
// could be imported; 2 for a wrong command line (no such folder, a kind not in the list of kinds); 3 when
// the library could not be opened or written.
//
// Thread: the main thread, after the application object exists.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace veltra::rec {

// `args`: the program's arguments without the program's name, from "--import" on. The installation is
// the working directory.
int runImportCommand(const QStringList& args);

// The same for the installation at `installationFolder`, writing to `out` and `err`.
int runImportCommand(const QStringList& args, const QString& installationFolder, QTextStream& out,
                     QTextStream& err, bool progressOnOneLine = false);

} // namespace veltra::rec
