// Where the parts of the recorder that are built separately plug into the window: the import of audio
// files and of the CD extraction, the delete and the schedule refresh at Exit (the upkeep), the
// hard-disk browser, recording, cue editing and processing. Each hook is one small function; the ones not
// built yet say so.
// Thread: GUI thread (the command-line import: the main thread).
#pragma once

#include "recorder/window/trecordin.h"

#include <QStringList>

namespace veltra::rec {

// The hooks of the window, with the preview player's probe of a file.
RecorderHooks programHooks();

// `recorder --import ARGS...`: the import without a window. Returns the exit code.
int runImportCommand(const QStringList& args);

} // namespace veltra::rec
