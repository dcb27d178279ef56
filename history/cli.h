// The history program without a window: the export file and the PDF report for scripts.
// Thread: main thread, after the application object exists.
#pragma once

#include "history/model/commandline.h"
#include "history/model/historysession.h"

namespace veltra::hist {

// Writes the export file (Mode::Export) or the PDF (Mode::Pdf) for the command; messages go to
// stdout (the path written) and stderr (what went wrong). Returns the exit code.
int runWithoutWindow(HistorySession& session, const CommandLine& command, const QDate& today);

} // namespace veltra::hist
