// `recorder --process FILE... [--keep START_MS END_MS] [--normalize] [--compress FORMAT]`: the audio
// processing pipeline without a window, in place, with the undo copy of each file.
// Thread: the main thread.
#pragma once

#include <QStringList>

namespace veltra::rec {

// Processes each file (the others still when one fails); prints a progress line on standard error and
// the reason for each file that could not be processed. Returns 0 when every file was processed, 1 when
// one was not, 2 for a wrong command line.
int runProcessCommand(const QStringList& args);

} // namespace veltra::rec
