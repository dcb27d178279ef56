// Where the parts of the recorder that are built separately plug into the window: the import of audio
// files and of the CD extraction, the delete and the schedule refresh at Exit (the upkeep), the
// hard-disk browser, recording, cue editing and processing. Each hook is one small function; the ones not
// built yet say so. (`recorder --import` is recorder/import/importcommand.h.)
// Thread: GUI thread.
#pragma once

#include "recorder/window/trecordin.h"

#include <QStringList>

namespace veltra::rec {

// The hooks of the window, with the preview player's probe of a file.
RecorderHooks programHooks();

} // namespace veltra::rec
