// `recorder --process FILE... [--keep START_MS END_MS] [--normalize] [--compress FORMAT]`: the audio
// processing pipeline without a window, in place, with the undo copy of each file.
// Thread: the main thread.
#pragma once

#include <QStringList>

namespace veltra::rec {

// Processes each file (the others still when one fails); prints a progress line on standard error and
// the reason for each file that could not be processed. A step that fails (a full disk, a format the
// step does not handle) leaves the file as it was and counts as not processed. In an installation
// folder with a library, every row that names a processed file follows it (its cues within the new
// file, the change mark, and its loudness measured again). Returns 0 when every file was processed, 1 when
// one was not, 2 for a wrong command line, 3 when the library could not be opened or written.
int runProcessCommand(const QStringList& args);

} // namespace veltra::rec
