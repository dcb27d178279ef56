// The history program without a window: the export file and the PDF report for scripts.
// Thread: main thread, after the application object exists.
#pragma once

#include "history/model/commandline.h"
#include "history/model/historysession.h"

namespace veltra::hist {

// Why the file the command writes (--out, or --screenshot's) may not be written, in one line, or an
// empty string: no file of the installation, an existing file only of the kind written, a folder that
// exists. Touches no file.
QString checkCommandOutput(const Installation& installation, const CommandLine& command);

// Writes the export file (Mode::Export) or the PDF (Mode::Pdf) for the command; messages go to
// stdout (the path written) and stderr (what went wrong). Returns the exit code: 2 when the file in
// the export folder is one that no output replaces.
int runWithoutWindow(HistorySession& session, const CommandLine& command, const QDate& today);

} // namespace veltra::hist
